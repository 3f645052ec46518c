// The edit controller's parameters and the MIDI controller mapping.
#include "kit/vst3/iplug_vst3.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/vst3/iplug_vst3_internal.h"
#include "kit/vst3/vst3_strings.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kit::vst3::detail;

namespace kit {
namespace {

// Gives the hidden parameter for each controller number its title: the two VST3 pseudo-controllers
// for channel pressure and pitch bend get their own names, and any other number is shown as a CC,
// so 7 becomes "MIDI CC 7".
std::string ControllerName(int controller) {
    if (controller == kAfterTouch) return "MIDI Channel Pressure";
    if (controller == kPitchBend) return "MIDI Pitch Bend";
    return "MIDI CC " + std::to_string(controller);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// IEditController

int32 PLUGIN_API IPlugVST3::getParameterCount() { return ControllerParamStart() + (mMidiIn ? kNumMidiControllers : 0); }

// Indexes run in a fixed order: the plug-in's parameters (the id equals the index), then the
// wrapper's bypass unless the plug-in owns one, then the preset parameter, then one hidden
// parameter per MIDI controller from ControllerParamStart() on.
tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    try {
        info = ParameterInfo();
        info.unitId = 0;  // the root unit
        if (paramIndex < mNParams) {
            const vst3::ParamDesc desc = mPlug->DescribeParam(paramIndex);
            info.id = static_cast<ParamID>(paramIndex);
            vst3::CopyToField(info.title, 128, desc.name);
            vst3::CopyToField(info.shortTitle, 128, desc.name);
            vst3::CopyToField(info.units, 128, desc.units);
            // A negative step count from the plug-in is reported as 0, which the host treats as
            // continuous.
            info.stepCount = std::max(0, desc.stepCount);
            info.defaultNormalizedValue = std::clamp(desc.defaultNormalized, 0.0, 1.0);
            info.flags = (desc.automatable ? ParameterInfo::kCanAutomate : 0) |
                         (desc.isList ? ParameterInfo::kIsList : 0) | (desc.hidden ? ParameterInfo::kIsHidden : 0);
            // The plug-in's own bypass parameter is flagged, so the host never sees two bypass
            // parameters.
            if (paramIndex == mBypassParam) info.flags |= ParameterInfo::kIsBypass;
        } else if (paramIndex == mNParams && !OwnBypass()) {
            info.id = kBypassParamId;
            vst3::CopyToField(info.title, 128, "Bypass");
            vst3::CopyToField(info.shortTitle, 128, "Bypass");
            info.stepCount = 1;
            info.defaultNormalizedValue = 0;
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass | ParameterInfo::kIsList;
        } else if (paramIndex < ControllerParamStart()) {
            info.id = kProgramParamId;
            vst3::CopyToField(info.title, 128, "Preset");
            vst3::CopyToField(info.shortTitle, 128, "Preset");
            // One step fewer than the preset count, so 8 presets give steps 0 to 7.
            info.stepCount = mNPresets - 1;
            info.defaultNormalizedValue = 0;
            info.unitId = kRootUnitId;
            info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        } else {
            const int controller = paramIndex - ControllerParamStart();
            info.id = kMidiCCParamBase + static_cast<ParamID>(controller);
            vst3::CopyToField(info.title, 128, ControllerName(controller));
            vst3::CopyToField(info.shortTitle, 128, ControllerName(controller));
            info.stepCount = 0;
            // Pitch bend rests at its centre, so its default is 0.5; every other controller rests
            // at 0.
            info.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
            // Hidden, so these parameters stay out of the host's parameter list and are reached
            // through getMidiControllerAssignment.
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
        }
    } catch (...) {
        // Anything thrown, such as a failed string allocation, is reported as out of memory
        // instead of leaving the call.
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (!string) return kInvalidArgument;
    double v = 0;
    // A value that CleanNormalized refuses gets no text; otherwise v holds the value that is
    // displayed.
    if (!CleanNormalized(valueNormalized, v)) return kInvalidArgument;
    try {
        std::string text;
        if (IsPlugParam(id)) text = mPlug->DisplayText(static_cast<int>(id), v);
        else if (IsWrapperBypass(id)) text = v >= 0.5 ? "on" : "off";
        else if (id == kProgramParamId && mNPresets > 0) text = mPlug->PresetName(PresetIndex(v));
        else if (MidiController(id) >= 0)
            text = std::to_string(MidiController(id) == kPitchBend ? std::lround(v * 16383.0)
                                                                   : static_cast<long>(Round127(v)));
        else return kInvalidArgument;
        // Text longer than the 128-character field is cut by CopyToField.
        vst3::CopyToField(string, 128, text);
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

// Only plug-in parameters and the wrapper's bypass can be parsed; preset and controller ids reach
// the final kResultFalse.
tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (!string) return kInvalidArgument;
    try {
        const std::string text = vst3::ToUtf8(string, 128);
        if (IsPlugParam(id)) {
            double v = 0;
            if (!mPlug->TextToNormalized(static_cast<int>(id), text, v)) return kResultFalse;
            valueNormalized = v;
            return kResultOk;
        }
        if (IsWrapperBypass(id)) {
            // The match is exact, so "On" or " on" is refused.
            if (text == "on" || text == "1") valueNormalized = 1.0;
            else if (text == "off" || text == "0") valueNormalized = 0.0;
            else return kResultFalse;
            return kResultOk;
        }
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultFalse;
}

// For every parameter the wrapper owns, the plain value is the normalized one; an invalid input is
// read as 0.
ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    double v = 0;
    if (!CleanNormalized(valueNormalized, v)) v = 0;
    return IsPlugParam(id) ? mPlug->ToPlain(static_cast<int>(id), v) : v;
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    // Plug-in parameters are converted by the plug-in without the validation that the wrapper's
    // own parameters get.
    if (IsPlugParam(id)) return mPlug->ToNormalized(static_cast<int>(id), plainValue);
    double v = 0;
    return CleanNormalized(plainValue, v) ? v : 0.0;
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id) {
    if (IsPlugParam(id)) return mPlug->GetParamNormalized(static_cast<int>(id));
    // The reads return what setParamNormalized stored; an unknown id reads as 0.
    if (IsWrapperBypass(id)) return mHostBypass.load(std::memory_order_relaxed) ? 1.0 : 0.0;
    if (id == kProgramParamId && mNPresets > 0) return mProgramValue.load(std::memory_order_relaxed);
    if (const int controller = MidiController(id); controller >= 0)
        return mControllerValues[static_cast<std::size_t>(controller)].load(std::memory_order_relaxed);
    return 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    double v = 0;
    if (!CleanNormalized(value, v)) return kInvalidArgument;
    if (IsPlugParam(id)) {
        try {
            InsidePlug inside(*this);
            // The change is noted before the plug-in applies it.
            NoteChangeAfterProgram(static_cast<int>(id), v);
            mPlug->SetParameterFromHost(static_cast<int>(id), v, -1);
        } catch (...) {
            return kInternalError;
        }
        return kResultOk;
    }
    if (IsWrapperBypass(id)) {
        // The threshold is inclusive, so 0.5 already means bypassed.
        mHostBypass.store(v >= 0.5, std::memory_order_relaxed);
        return kResultOk;
    }
    if (id == kProgramParamId && mNPresets > 0) {
        // The raw value is stored so that getParamNormalized returns exactly what the host set,
        // not the rounded preset.
        mProgramValue.store(v, std::memory_order_relaxed);
        const int preset = PresetIndex(v);
        try {
            InsidePlug inside(*this);
            if (TakeTwin(mQueueAwaitingPick, preset)) {
                // The change the audio thread saw first: loaded once, now if the idle task has not yet.
                LoadPendingProgram(true);
                return kResultOk;
            }
            // A pick of its own, even of the current preset (the user drops the edits): it overrides a
            // program change still waiting and the changes made before it.
            mPendingProgram.store(0);
            ForgetChangesAfterProgram();
            // A failed load returns before the stamp is set, so no queued twin is expected for it.
            if (!LoadPreset(preset, true)) return kResultFalse;
            // Stamped after the load, so a matching program change that arrives later from the
            // audio thread is recognised and not loaded a second time.
            mPickAwaitingQueue.store(TwinStamp(preset));
            return kResultOk;
        } catch (...) {
            return kInternalError;
        }
    }
    if (const int controller = MidiController(id); controller >= 0) {
        // The controller's value for the host's display; the message itself reaches the plug-in through
        // the processing call.
        mControllerValues[static_cast<std::size_t>(controller)].store(v, std::memory_order_relaxed);
        return kResultOk;
    }
    return kInvalidArgument;
}

int IPlugVST3::MidiController(ParamID id) const {
    // Returns -1 when MIDI input is off or the id lies outside the controller block; otherwise the
    // offset, so kMidiCCParamBase + 7 gives 7.
    if (!mMidiIn || id < kMidiCCParamBase || id >= kMidiCCParamBase + kNumMidiControllers) return -1;
    return static_cast<int>(id - kMidiCCParamBase);
}

tresult PLUGIN_API IPlugVST3::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                          CtrlNumber midiControllerNumber, ParamID& id) {
    // Only the first bus and channel 0 are mapped, so controllers on other channels get no
    // parameter.
    if (!mMidiIn || busIndex != 0 || channel != 0) return kResultFalse;
    if (midiControllerNumber < 0 || midiControllerNumber >= kNumMidiControllers) return kResultFalse;
    // The number is used as the offset directly, which matches the layout that MidiController
    // decodes.
    id = kMidiCCParamBase + static_cast<ParamID>(midiControllerNumber);
    return kResultTrue;
}

}  // namespace kit
