/*
 * Saves and restores the host state, builds the kit's built-in presets, tracks which preset is
 * current and carries out the user preset file actions. Host state and preset files share one byte
 * format: WritePresetHeader and WriteStateChunk turn a DelayEngine container plus a header into
 * bytes, and ReadStateChunk fills a container back. Both host state and kit presets wrap those
 * bytes in an int32 length. presetMutex guards currentPreset, recallMutex the A/B slots and
 * lanesMutex the loop hand-over. A restore may run off the user-interface thread, so the gesture
 * release and the editor resend are posted as flags for RunPostedRestoreTasks.
 */
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "plugin/factory_presets.h"
#include "plugin/kestrel.h"
#include "plugin/preset_header.h"
#include "plugin/state_chunk.h"
#include "plugin/user_preset_store.h"

// Host state, the built-in presets, the current preset and the user preset actions.

namespace {

// Only the pages the editor can show are restored; 2, 6 and 8 are visibility classes and anything above
// 8 would be an index no layout knows.
bool IsRequestablePage(int page) {
    return page == PageMain || page == PageAdvanced || page == PageMotion || page == PageOut || page == PageTone ||
           page == PagePerform;
}

// The layout UnserializeState reads: an int32 length, then the chunk.
void AppendLengthPrefixed(kit::IByteChunk& chunk, const std::vector<std::uint8_t>& bytes) {
    // The prefix and the chunk are gathered in one buffer and handed to PutBytes in a single call.
    // For example, 100 chunk bytes give 104 bytes, the first four holding 100 in little-endian
    // order.
    std::vector<std::uint8_t> framed;
    framed.reserve(4 + bytes.size());
    AppendInt32LE(framed, static_cast<std::int32_t>(bytes.size()));
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    chunk.PutBytes(framed.data(), static_cast<int>(framed.size()));
}

// Only a starting record: the values are left to the caller.
PresetRecord FactoryRecord(int index) {
    PresetRecord r;
    r.kind = PresetFactory;
    r.index = index;
    r.name = FactoryPresetName(index);
    return r;
}

}  // namespace

// ---- Built-in presets --------------------------------------------------------------------------------

void Kestrel::BuildFactoryPresetValues(int i, double values[kNumParams]) { FactoryPresetValues(i, values); }

// Each built-in preset is turned into a preset-file byte image, which also records the current
// editor page. It is registered with the kit in the same length-prefixed layout that
// UnserializeState reads.
void Kestrel::BuildBuiltInPresets() {
    for (int g = 0; g < kNumPresets; ++g) {
        PresetRecord record = FactoryRecord(g);
        BuildFactoryPresetValues(g, record.values);
        record.valuesValid = true;
        const std::vector<std::uint8_t> bytes = MakePresetFileBytes(record.values, record);
        kit::IByteChunk chunk;
        AppendLengthPrefixed(chunk, bytes);
        MakePresetFromChunk(record.name.c_str(), chunk);
    }
}

// The list holds file names. Global index kNumPresets + i maps into it, and CurrentPresetIndex
// matches fileName against it, so every file action refreshes it.
void Kestrel::RefreshUserPresetList() { userPresetNames = ListUserPresets(); }

std::vector<std::uint8_t> Kestrel::MakePresetFileBytes(const double values[kNumParams],
                                                       const PresetRecord& record) const {
    return PresetFileBytes(values, record, RequestedPage());
}

// ---- Host state --------------------------------------------------------------------------------------

std::vector<std::uint8_t> Kestrel::ReadLoopBlobFromEngine() const {
    // The looper's copy runs under its sequence counter and never blocks the audio thread; an
    // unconfigured looper (no reset yet) or one without lanes gives no bytes.
    std::vector<std::uint8_t> blob;
    if (const LoopLanes* lanes = engine.Looper()) lanes->ReadLoopBlob(blob);
    return blob;
}

// Trigger parameters are written as 0, so restoring this state fires none of them. Each shared
// piece is copied under its own mutex, one lock at a time.
bool Kestrel::SerializeState(kit::IByteChunk& chunk) const {
    // A container of our own rather than the shared scratch engine, so saving never races a restore.
    auto container = std::make_unique<DelayEngine>();
    for (int i = 0; i < kNumParams; ++i) container->SetParam(i, IsTriggerParam(i) ? 0.0 : GetParam(i)->Value());
    {
        std::lock_guard<std::mutex> lock(recallMutex);
        container->recallA = recallSlots[0];
        container->recallB = recallSlots[1];
    }
    // Only a default, replaced at once by the current preset.
    PresetRecord record = FactoryRecord(0);
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        record = currentPreset;
    }
    std::vector<std::uint8_t> lanes;
    {
        std::lock_guard<std::mutex> lock(lanesMutex);
        // A loop restored before audio ever ran is saved as it came, not lost.
        lanes = lanesBlobPending ? pendingLanesBlob : ReadLoopBlobFromEngine();
    }
    std::vector<std::uint8_t> header, bytes;
    // The false mirrors the presetFile flag that UnserializeState reads back, so this chunk
    // restores the loop and the A/B slots.
    WritePresetHeader(header, false, record, RequestedPage());
    WriteStateChunk(*container, header, bytes, &lanes);
    AppendLengthPrefixed(chunk, bytes);
    return true;
}

// Pages the editor cannot show are ignored. Leaving the Perform page posts a gesture release
// instead of performing it here.
void Kestrel::RestorePage(int page) {
    if (!IsRequestablePage(page)) return;
    const int old = requestedPage.exchange(page);
    // Releasing gestures edits parameters and informs the host: user-interface work, done at idle.
    if (old == PagePerform && page != PagePerform) postedGestureRelease.store(true);
}

void Kestrel::RunPostedRestoreTasks() {
    // exchange clears each flag as it is read, so a posted task runs once per posting.
    if (postedGestureRelease.exchange(false)) ReleaseGestures();
    if (postedEditorResend.exchange(false)) SendCurrentParamValuesFromDelegate();
}

// The four bytes of the length must fit after startPos, and the length must be positive and fit in
// the chunk. For example, size 100, startPos 10 and length 90 give 10 + 4 + 90 = 104 > 100, so the
// result is -1. On success the position after the chunk is returned.
int Kestrel::UnserializeState(const kit::IByteChunk& chunk, int startPos) {
    const auto size = static_cast<std::int64_t>(chunk.Size());
    std::int32_t length = 0;
    if (startPos < 0 || static_cast<std::int64_t>(startPos) + 4 > size || chunk.Get(&length, startPos) < 0 ||
        length <= 0 || static_cast<std::int64_t>(startPos) + 4 + length > size) {
        return -1;
    }
    const std::uint8_t* data = chunk.GetData() + startPos + 4;
    std::vector<std::uint8_t> header, lanes;
    // The shared scratch engine is used only here; SerializeState uses its own container so the
    // two never race.
    if (!ReadStateChunk(scratchEngine, data, static_cast<std::size_t>(length), &header, &lanes)) return -1;

    PresetRecord record = FactoryRecord(0);
    bool presetFile = false;
    int page = -1;
    const bool headerAccepted = ReadPresetHeader(header, presetFile, record, page);
    // The page is applied whenever one was read, whether or not the header was accepted.
    if (page >= 0) RestorePage(page);

    // A preset file leaves the global parameters as they are; triggers are always set to 0.
    for (int i = 0; i < kNumParams; ++i) {
        if (IsTriggerParam(i)) {
            GetParam(i)->Set(0.0);
        } else if (!(presetFile && IsGlobalParam(i))) {
            GetParam(i)->Set(scratchEngine.params[i]);
        }
    }
    // A trigger latched before the restore must not fire against the restored values.
    for (auto& latch : triggerLatches) latch.store(false);

    if (headerAccepted) {
        std::lock_guard<std::mutex> lock(presetMutex);
        currentPreset = record;
        // The stored values are replaced by what the parameters actually took, so the loaded
        // preset starts unmodified.
        if (presetFile) {
            for (int i = 0; i < kNumParams; ++i) currentPreset.values[i] = GetParam(i)->Value();
            currentPreset.valuesValid = true;
        }
    }
    // Only host state carries the loop and the A/B slots; a preset file leaves both untouched.
    // slotFilled is updated under the same lock as the slots it mirrors.
    if (!presetFile) {
        HandOverLanesBlob(lanes.data(), lanes.size());
        std::lock_guard<std::mutex> lock(recallMutex);
        recallSlots[0] = scratchEngine.recallA;
        recallSlots[1] = scratchEngine.recallB;
        slotFilled[0].store(recallSlots[0].filled);
        slotFilled[1].store(recallSlots[1].filled);
    }
    // Each parameter is reported once, after all of them have been set, so caches and latches only
    // see the final values.
    for (int i = 0; i < kNumParams; ++i) OnParamChange(i, kit::kPresetRecall, -1);
    postedEditorResend.store(true);
    return startPos + 4 + length;
}

// ---- The current preset ------------------------------------------------------------------------------

std::string Kestrel::PresetNameAt(int globalIndex) const {
    // A negative index, or one past the end of the user list, gives an empty name.
    if (globalIndex < 0) return {};
    if (globalIndex < kNumPresets) return FactoryPresetName(globalIndex);
    const auto i = static_cast<std::size_t>(globalIndex - kNumPresets);
    return i < userPresetNames.size() ? PresetDisplayName(userPresetNames[i]) : std::string();
}

bool Kestrel::IsUserPreset() const {
    std::lock_guard<std::mutex> lock(presetMutex);
    return currentPreset.kind == PresetUser;
}

int Kestrel::CurrentPresetIndex() const {
    std::lock_guard<std::mutex> lock(presetMutex);
    // A factory index outside 0..kNumPresets-1 gives -1. A user preset whose file is no longer in
    // the list also ends at -1.
    if (currentPreset.kind == PresetFactory) {
        return currentPreset.index >= 0 && currentPreset.index < kNumPresets ? currentPreset.index : -1;
    }
    if (currentPreset.kind == PresetUser) {
        for (std::size_t i = 0; i < userPresetNames.size(); ++i) {
            if (userPresetNames[i] == currentPreset.fileName) return kNumPresets + static_cast<int>(i);
        }
    }
    return -1;
}

bool Kestrel::IsPresetModified() const {
    std::lock_guard<std::mutex> lock(presetMutex);
    // With no valid stored values the preset never counts as modified. Global parameters are left
    // out of the comparison.
    if (!currentPreset.valuesValid) return false;
    for (int i = 0; i < kNumParams; ++i) {
        if (IsGlobalParam(i)) continue;
        if (!SameParamValue(*GetParam(i), GetParam(i)->Value(), currentPreset.values[i])) return true;
    }
    return false;
}

void Kestrel::ApplyPresetRecord(const double values[kNumParams], const PresetRecord& record) {
    double v[kNumParams];
    // Global parameters keep their current values, and triggers are forced to 0 so applying a
    // preset fires none of them.
    for (int i = 0; i < kNumParams; ++i) v[i] = IsGlobalParam(i) ? GetParam(i)->Value() : values[i];
    for (int i = kTap; i <= kStoreB; ++i) v[i] = 0.0;
    SetAllParams(v);
    std::lock_guard<std::mutex> lock(presetMutex);
    currentPreset = record;
    // The values as the parameters took them (clamped and stepped), so the preset starts unmodified.
    for (int i = 0; i < kNumParams; ++i) currentPreset.values[i] = GetParam(i)->Value();
    currentPreset.valuesValid = true;
}

bool Kestrel::LoadPreset(int globalIndex) {
    if (globalIndex < 0) return false;
    // Factory presets always succeed. A user file that is empty, unreadable or malformed returns
    // false before any parameter changes.
    if (globalIndex < kNumPresets) {
        double values[kNumParams];
        BuildFactoryPresetValues(globalIndex, values);
        ApplyPresetRecord(values, FactoryRecord(globalIndex));
        return true;
    }
    const auto i = static_cast<std::size_t>(globalIndex - kNumPresets);
    if (i >= userPresetNames.size()) return false;
    const std::string fileName = userPresetNames[i];
    const std::vector<std::uint8_t> bytes = ReadPresetFile(fileName);
    if (bytes.empty()) return false;
    auto container = std::make_unique<DelayEngine>();
    std::vector<std::uint8_t> header;
    // A null lanes pointer: loading a user preset never touches the loop.
    if (!ReadStateChunk(*container, bytes.data(), bytes.size(), &header, nullptr)) return false;
    PresetRecord record;
    record.kind = PresetUser;
    record.index = 0;
    record.name = PresetDisplayName(fileName);
    record.fileName = fileName;
    ApplyPresetRecord(container->params, record);
    return true;
}

// ---- User preset actions -----------------------------------------------------------------------------

std::string Kestrel::SaveCurrentPreset() {
    // Only a user preset has a file to overwrite. The stored values change only after the write
    // succeeded, so a failed save leaves the preset marked as modified.
    const PresetRecord record = CopyCurrentPreset();
    if (record.kind != PresetUser) return "Save As to name a new preset.";
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = GetParam(i)->Value();
    std::string message = OverwritePresetFile(record.fileName, MakePresetFileBytes(values, record));
    if (!message.empty()) return message;
    std::lock_guard<std::mutex> lock(presetMutex);
    std::copy(std::begin(values), std::end(values), std::begin(currentPreset.values));
    currentPreset.valuesValid = true;
    return {};
}

std::string Kestrel::SavePresetAs(const std::string& name) {
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = GetParam(i)->Value();
    PresetRecord record;
    record.kind = PresetUser;
    record.index = 0;
    record.name = name;
    // The file name the store will write (trimmed, form C), so the header inside names the real file.
    const std::string fileName = WideToUtf8(PresetFileNameFromName(name));
    record.fileName = fileName.empty() ? name + std::string(kPresetExtension) : fileName;
    std::string written;
    std::string message = CreatePresetFile(name, MakePresetFileBytes(values, record), &written);
    if (!message.empty()) return message;
    RefreshUserPresetList();
    // The name the store really wrote replaces the predicted one, so CurrentPresetIndex finds it
    // in the refreshed list.
    record.fileName = written;
    std::lock_guard<std::mutex> lock(presetMutex);
    currentPreset = record;
    std::copy(std::begin(values), std::end(values), std::begin(currentPreset.values));
    currentPreset.valuesValid = true;
    return {};
}

std::string Kestrel::RenameCurrentPreset(const std::string& newName) {
    const PresetRecord record = CopyCurrentPreset();
    if (record.kind != PresetUser) return "Only your own presets can be renamed.";
    std::string newFileName;
    // The current preset is renamed only after the file rename succeeded; its values stay as they
    // were.
    std::string message = RenamePresetFile(record.fileName, newName, &newFileName);
    if (!message.empty()) return message;
    RefreshUserPresetList();
    std::lock_guard<std::mutex> lock(presetMutex);
    currentPreset.name = newName;
    currentPreset.fileName = newFileName;
    return {};
}

std::string Kestrel::DeleteCurrentPreset() {
    const PresetRecord record = CopyCurrentPreset();
    if (record.kind != PresetUser) return "Only your own presets can be deleted.";
    std::string message = DeletePresetFile(record.fileName);
    if (!message.empty()) return message;
    RefreshUserPresetList();
    std::lock_guard<std::mutex> lock(presetMutex);
    // Becomes Custom with no valid values, so it never shows as modified and CurrentPresetIndex
    // gives -1.
    currentPreset.kind = PresetCustom;
    currentPreset.name = "Custom";
    currentPreset.fileName.clear();
    currentPreset.valuesValid = false;
    return {};
}
