#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/delay_engine.h"
#include "engine/params.h"
#include "kit/core/iplug_base.h"
#include "plugin/editor_model.h"
#include "plugin/editor_state.h"
#include "plugin/preset_record.h"
#include "plugin/program_icon.h"

// The momentary parameters, kTap .. kStoreB: each fires on its rising edge through 0.5. The kit's preset
// slots hold them at 0 and a state restore sets them to 0, so neither fires one.
inline bool IsTriggerParam(int index) { return index >= kTap && index <= kStoreB; }

// A momentary looper press (record or clear); times in seconds of the steady clock. UI thread only.
struct MomentaryPress {
    bool pressed = false;
    double pressTime = -1e9;
    double releaseTime = -1e9;
};

// The plug-in object of an instance: registers the parameters, owns the audio engine and all plug-in
// state, and translates between the kit and the engine. The same class serves the VST3 plug-in and the
// standalone program; what differs reaches it through the kit's InstanceInfo.
class Kestrel : public kit::IPlug, public IEditorModel {
public:
    static constexpr int kMidiQueueCapacity = 512;
    static constexpr int kMinWorkFrames = 512;
    // Work buffers never grow beyond this; longer host blocks run in sub-blocks anyway.
    static constexpr int kMaxWorkFrames = 1 << 16;
    static constexpr double kTapMaxGapSeconds = 2.5;
    // The icon group of the standalone program's resources (Windows) that OnUIOpen puts on its window.
    static constexpr int kProgramIconGroup = HERON_RES_ICON;

    // The kit configuration, the same in both deliverables.
    static kit::IPlugConfig Config();

    explicit Kestrel(const kit::InstanceInfo& info);
    ~Kestrel() override;

    // Registration of parameter `index` from its table row.
    static void InitParamFromDef(kit::IParam& param, int index);
    // Cuts a table label list at every " / "; a slash without blanks stays inside its piece.
    static std::vector<std::string> SplitLabels(const char* text);
    // Initial editor scale for a work area in units of 1/96 inch: fits the canvas with room for the
    // window frame and task bar, clamped to 0.3..0.72; 0.72 (kDefaultEditorScale) when the area is unknown.
    static float FitEditorScale(float width, float height);
    static constexpr float kDefaultEditorScale = 0.72f;

    // Processing (audio thread) and reset (wrapper, while no block runs).
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    void ProcessMidiMsg(const kit::IMidiMsg& msg) override;
    void OnReset() override;
    bool SupportsSampleRate(double sampleRate) const override;

    // Parameter changes, from any thread: caches the value and latches trigger parameters. Every path of a
    // change (editor, host, preset, state) reaches it once per parameter it changes.
    using kit::IPlugAPIBase::OnParamChange;
    void OnParamChange(int index) override;

    // Editor requests; user-interface thread.
    void ApplyParamChanges(std::span<const ParamChange> changes) override;
    void ApplyParamChangesWithGesture(std::span<const ParamChange> changes) override;
    void TapTempoNow() override;
    void ApplyTapTime(double seconds);
    // Milliseconds between the previous tap and now (lastTap moves to now), or 0 when the gap is not in
    // 0 < gap <= 2.5 s.
    static double TapInterval(double& lastTap, double now);
    void SetRequestedPage(int page) override;
    int RequestedPage() const override { return requestedPage.load(std::memory_order_relaxed); }
    void ReleaseGestures();
    bool PressMomentary(int index) override;
    void RequestLoopAction() override;
    SequenceView ReadSequenceView() const override;
    void FollowLooperState();
    void OnIdle() override;
    void OnUIOpen() override;
    void OnUIClose() override;
    // A step chosen in the editor, taken by the next block (-1 for none).
    void RequestStep(int step) override { pendingStep.store(step, std::memory_order_relaxed); }
    // Loop length in bars chosen in the editor (1, 2, 4 or 8; other values are ignored).
    void SetLoopBars(int bars) override;
    int LoopBars() const { return loopBars.load(std::memory_order_relaxed); }
    // A loop action is waiting for the next block.
    bool LoopActionRequested() const { return loopActionRequest.load(std::memory_order_relaxed); }

    // A/B recall slots; user-interface thread (the host's thread for state).
    void StoreToSlot(int slot) override;
    bool RecallFromSlot(int slot) override;
    bool SlotMatchesCurrent(int slot) const override;
    // Whether a slot holds a stored sound; lock-free, for the editor's texts.
    bool IsSlotFilled(int slot) const override;
    // Every parameter at once (a preset or a recalled slot): each performed to the host, then every value
    // sent to the editor once.
    void SetAllParams(const double values[kNumParams]);

    // The restored loop's hand-over: applied to the audio engine when it is ready, kept for the first
    // reset otherwise. Empty bytes clear the loop.
    void HandOverLanesBlob(const std::uint8_t* data, std::size_t size);

    // Built-in presets: the 15 kit preset slots and the values of built-in preset i (0 is "Init", every
    // parameter at its default).
    void BuildBuiltInPresets();
    static void BuildFactoryPresetValues(int i, double values[kNumParams]);
    void RefreshUserPresetList() override;

    // Host state: an int32 length and a state chunk (parameters, A/B slots, preset identity, editor
    // page, loop). Runs on the host's or the kit's thread; restoring posts what belongs to the
    // user-interface side (gesture release, editor resend) to the next idle tick.
    bool SerializeState(kit::IByteChunk& chunk) const override;
    int UnserializeState(const kit::IByteChunk& chunk, int startPos) override;

    // Presets by global index: 0..14 built-in, 15 + i the i-th user preset file, -1 none.
    // User-interface thread. The actions return an empty text on success, else the status-line text.
    std::string PresetNameAt(int globalIndex) const override;
    bool IsUserPreset() const;
    int CurrentPresetIndex() const override;
    bool IsPresetModified() const override;
    // True when the preset was applied. A failed load (no such index, a missing, unreadable or malformed
    // file) changes nothing.
    bool LoadPreset(int globalIndex) override;
    void ApplyPresetRecord(const double values[kNumParams], const PresetRecord& record);
    std::vector<std::uint8_t> MakePresetFileBytes(const double values[kNumParams], const PresetRecord& record) const;
    std::string SaveCurrentPreset() override;
    std::string SavePresetAs(const std::string& name) override;
    std::string RenameCurrentPreset(const std::string& newName) override;
    std::string DeleteCurrentPreset() override;

    // For the editor (IEditorModel).
    double ParamValue(int index) const override;
    bool ParamChangeSerial(std::uint64_t& serial) const override { return kit::IPlug::ParamChangeSerial(serial); }
    double ParamNormalized(int index) const override;
    double ParamFromNormalized(int index, double normalized) const override;
    int GetHost() const override { return kit::IPlug::GetHost(); }
    double SteadyNowSeconds() const override { return kit::IPlug::SteadyNowSeconds(); }
    // Both bases declare the gesture brackets; the kit's implementation serves both.
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
        kit::IPlug::BeginInformHostOfParamChangeFromUI(paramIdx);
    }
    void EndInformHostOfParamChangeFromUI(int paramIdx) override {
        kit::IPlug::EndInformHostOfParamChangeFromUI(paramIdx);
    }
    const PublishedStatus& Status() const override { return status; }
    GestureFlags& Gestures() override { return gestureFlags; }
    const LayoutSpec& GetLayoutSpec() const override { return layoutSpec; }
    // The plug-in itself keeps the default layout; tests and tools may choose another one while no editor
    // is open (the editor reads it every frame, on the user-interface thread).
    void SetLayoutSpec(const LayoutSpec& spec) { layoutSpec = spec; }
    double CachedValue(int index) const { return paramCache[index].load(std::memory_order_relaxed); }
    std::int64_t ProcessedFrames() const { return processedFrames.load(std::memory_order_relaxed); }
    PresetRecord CopyCurrentPreset() const override;
    const std::vector<std::string>& UserPresetNames() const override { return userPresetNames; }
    // MIDI messages dropped because the queue was full.
    std::uint64_t DroppedMidiMessages() const { return midiDropped.load(std::memory_order_relaxed); }

    // Read-only view of the audio engine, for tests and benchmarks only: not thread-safe.
    const DelayEngine& AudioEngine() const { return engine; }

private:
    static constexpr int kNumTriggers = 5;  // parameters kTap .. kStoreB

    // Whether two values of a parameter make the same sound, as the modified mark and the A/B match see
    // it: continuous parameters within 1e-6 in normalised units (where a host keeps them, often as 32-bit
    // floats), list, toggle and integer parameters by the whole value the parameter would take.
    static bool SameParamValue(const kit::IParam& param, double a, double b);
    void LatchTrigger(int index, double value);
    void LatchStepPress(int index, double value);
    double TakeStepPress(double value);
    void Publish(double tempo);
    void PublishWithoutAudio();  // user-interface thread, while no block runs
    // Under lanesMutex only.
    bool ApplyLanesBlobToEngine(const std::uint8_t* data, std::size_t size);

    DelayEngine engine;
    double lastSampleRate = 0;
    DelayEngine scratchEngine;
    kit::IMidiQueue midiQueue{kMidiQueueCapacity};
    std::array<std::atomic<double>, kNumParams> paramCache{};
    RecallSlot recallSlots[2];
    mutable std::mutex recallMutex;
    std::atomic<bool> slotFilled[2] = {false, false};  // mirrors recallSlots[i].filled
    std::int64_t lastSeenFrames = 0;                   // processedFrames at the last idle tick (no audio yet: 0)
    double lastAudioSeconds = -1e9;                    // steady clock of the idle tick that last saw new audio frames
    std::atomic<std::int32_t> requestedPage{PageMain};
    GestureFlags gestureFlags;
    LayoutSpec layoutSpec;
    mutable std::mutex presetMutex;
    PresetRecord currentPreset;
    std::vector<std::string> userPresetNames;
    PublishedStatus status;
    std::atomic<std::int32_t> pendingStep{-1};
    // Presses of "Next Step" (rising edges through 0.5) that the audio side has not yet shown the engine:
    // a press shorter than a block would otherwise fall between two parameter reads. stepPressLevel is
    // the edge detector on the writing side; stepAdvGiven (audio thread only) is the value the engine got.
    std::atomic<bool> stepPressLevel{false};
    std::atomic<std::int32_t> pendingStepPresses{0};
    double stepAdvGiven = 0;
    std::atomic<bool> triggerLatches[kNumTriggers] = {false, false, false, false, false};
    std::atomic<bool> pendingTriggers[kNumTriggers] = {false, false, false, false, false};
    std::atomic<double> tapTime{0};
    double lastTapTime = -1e9;
    std::vector<float> workInL, workInR, workOutL, workOutR;
    std::atomic<std::int64_t> processedFrames{0};
    mutable std::mutex lanesMutex;
    bool engineReady = false;
    bool lanesBlobPending = false;
    std::vector<std::uint8_t> pendingLanesBlob;
    std::atomic<std::int32_t> loopBars{2};
    std::atomic<bool> loopActionRequest{false};
    std::atomic<double> seenLoopPlay{0}, seenLoopRecord{0}, seenLoopClear{0};
    MomentaryPress momentaryRecord, momentaryClear;
    bool loopActionDeferred = false;
    std::uint8_t lastLooperState = 0;
    std::atomic<std::uint64_t> midiDropped{0};

    // State restore, possibly off the user-interface thread: what it leaves for the next OnIdle.
    void RunPostedRestoreTasks();
    void RestorePage(int page);
    std::vector<std::uint8_t> ReadLoopBlobFromEngine() const;
    std::atomic<bool> postedGestureRelease{false};
    std::atomic<bool> postedEditorResend{false};
};
