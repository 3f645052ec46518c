// The built-in presets: the program change parameter's loads and the unit with its program list.
#include "kit/vst3/iplug_vst3.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "kit/vst3/vst3_strings.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kit {

// ---------------------------------------------------------------------------------------------------
// Program changes

int IPlugVST3::PresetIndex(double normalized) const {
    if (mNPresets <= 1) return 0;
    return static_cast<int>(std::lround(std::clamp(normalized, 0.0, 1.0) * (mNPresets - 1)));
}

bool IPlugVST3::LoadPreset(int index, bool reportFirst) {
    std::lock_guard<std::recursive_mutex> lock(mUiMutex);
    if (index < 0 || index >= mNPresets || !mPlug->RestorePreset(index)) return false;
    // Never from inside the host's call: queued, and delivered after it.
    if (reportFirst) AskPickReport();
    else CallHost({HostCall::kRestart, 0, 0.0});
    return true;
}

void IPlugVST3::AskPickReport() {
    mPickReport.store(kPickReportAsked);
    mPickReportWait = 0;
}

void IPlugVST3::WritePickReport(IParameterChanges* out) {
    if (!out || mPickReport.load() != kPickReportAsked) return;
    for (int i = 0; i < mNParams; ++i) {
        int32 queueIndex = 0, pointIndex = 0;
        if (IParamValueQueue* queue = out->addParameterData(static_cast<ParamID>(i), queueIndex))
            queue->addPoint(0, mPlug->GetParamNormalized(i), pointIndex);
    }
    // A pick made while this was written asks again: the next block reports its values.
    int asked = kPickReportAsked;
    mPickReport.compare_exchange_strong(asked, kPickReportWritten);
}

void IPlugVST3::NotePickReportRead() {
    // The host began this block after it had read the last one's output changes.
    int written = kPickReportWritten;
    mPickReport.compare_exchange_strong(written, kPickReportRead);
}

void IPlugVST3::RestartAfterPickReport() {
    if (mPickReportWait < 0) return;
    int read = kPickReportRead;
    if (mPickReport.compare_exchange_strong(read, kNoPickReport)) {
        // The host has every new value from the report. A restart would tell it nothing more, and a
        // host comparing its 32-bit copy with our values would find most of them changed.
        mPickReportWait = -1;
        return;
    }
    if (++mPickReportWait <= kPickReportTicks) return;
    mPickReportWait = -1;
    CallHost({HostCall::kRestart, 0, 0.0});
}

std::uint64_t IPlugVST3::TwinStamp(int preset) const {
    const auto frames = static_cast<std::uint64_t>(mFramesProcessed.load());
    return (frames << 16) | (static_cast<std::uint64_t>(preset) + 1);
}

bool IPlugVST3::TakeTwin(std::atomic<std::uint64_t>& slot, int preset) {
    std::uint64_t twin = slot.load();
    if (twin == 0 || (twin & 0xFFFF) != static_cast<std::uint64_t>(preset) + 1) return false;
    const auto age = mFramesProcessed.load() - static_cast<std::int64_t>(twin >> 16);
    if (age > mTwinWindowFrames.load()) return false;
    return slot.compare_exchange_strong(twin, 0);
}

void IPlugVST3::LoadPendingProgram(bool hostPick) {
    for (std::uint64_t pending = mPendingProgram.load(); pending != 0; pending = mPendingProgram.load()) {
        LoadPreset(static_cast<int>(pending & 0xFFFF) - 1, hostPick);
        // A newer program change arrived during the load: it is loaded next, and the changes made
        // after it are its own.
        if (!mPendingProgram.compare_exchange_strong(pending, 0)) continue;
        for (std::size_t w = 0; w < mChangedAfterProgram.size(); ++w) {
            for (std::uint64_t bits = mChangedAfterProgram[w].exchange(0); bits != 0; bits &= bits - 1) {
                const int index = static_cast<int>(w * 64) + std::countr_zero(bits);
                mPlug->SetParameterFromHost(index, mHostValues[static_cast<std::size_t>(index)].load(), -1);
            }
        }
        return;
    }
}

void IPlugVST3::NoteChangeAfterProgram(int index, double normalized) {
    // Marked before the parameter is set: the load either comes first and is followed by this change,
    // or sees the mark and sets the value again after itself.
    if (mPendingProgram.load() == 0) return;
    mHostValues[static_cast<std::size_t>(index)].store(normalized);
    mChangedAfterProgram[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t(1) << (index % 64));
}

void IPlugVST3::ForgetChangesAfterProgram() {
    for (auto& word : mChangedAfterProgram) word.store(0);
}

// ---------------------------------------------------------------------------------------------------
// IUnitInfo

tresult PLUGIN_API IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    info = UnitInfo();
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    vst3::CopyToField(info.name, 128, "Root");
    info.programListId = mNPresets > 0 ? kPresetListId : kNoProgramListId;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0 || mNPresets == 0) return kInvalidArgument;
    info = ProgramListInfo();
    info.id = kPresetListId;
    vst3::CopyToField(info.name, 128, "Presets");
    info.programCount = mNPresets;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kPresetListId || programIndex < 0 || programIndex >= mNPresets || !name) return kInvalidArgument;
    try {
        vst3::CopyToField(name, 128, mPlug->PresetName(programIndex));
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getProgramInfo(ProgramListID, int32, Vst::CString, String128) { return kNotImplemented; }

tresult PLUGIN_API IPlugVST3::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult PLUGIN_API IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }

tresult PLUGIN_API IPlugVST3::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kInvalidArgument; }

tresult PLUGIN_API IPlugVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) {
    unitId = kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }

}  // namespace kit
