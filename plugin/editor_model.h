#pragma once
// What the editor reads of the plug-in and asks of it, and nothing else: parameter values and edits, host
// edit gestures, the perform gesture bytes, presets, the A/B slots, the page, the published status and the
// looper's view. Kestrel implements it; the editor's controls see only this, so a control can be built,
// driven and tested against a small stand-in. Every call comes from the user-interface thread.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/params.h"
#include "kit/core/iplug_base.h"
#include "plugin/editor_state.h"
#include "plugin/preset_record.h"

// One edit from the editor: a parameter index (0..68) and a value in the parameter's own unit.
struct ParamChange {
    std::int32_t index;
    double value;
};

// Gestures held or latched by the perform controls, one byte each. The perform controls write them on
// the user-interface thread; ReleaseGestures and a state restore clear them; the block processing may
// read them. Atomic bytes, so any of those threads may touch them.
struct GestureFlags {
    std::atomic<std::uint8_t> xyLatched{0};    // dub pad latched (shift-press or latch chip)
    std::atomic<std::uint8_t> xyHeld{0};       // dub pad touched
    std::atomic<std::uint8_t> bendLatched{0};  // ribbon latched
    std::atomic<std::uint8_t> bendHeld{0};     // ribbon touched
    std::atomic<std::uint8_t> bendSnap{1};     // ribbon snaps back; survives ReleaseGestures
    std::atomic<std::uint8_t> chokeHeld{0};    // choke pressed (stays set while latched)
    std::atomic<std::uint8_t> chokeLatched{0};
    std::atomic<std::uint8_t> catchHeld{0};
    std::atomic<std::uint8_t> catchLatched{0};
    std::atomic<std::uint8_t> catchArmed{0};
    std::atomic<std::uint8_t> xyCatch{0};  // dub pad pressed while catch arm is on

    // Clears every byte but bendSnap.
    void ClearHeld();
};

// One looper lane as the editor shows it.
struct LaneView {
    bool on = false;       // the lane's output is active
    float values[3] = {};  // the lane's output values
    bool trigger = false;  // the lane's trigger flag
};

// The editor's copy of the looper's view, read without a lock: a torn read shows for one tick.
struct SequenceView {
    std::uint8_t looperState = 0;  // LoopState
    std::int32_t bars = 2;         // 1, 2, 4 or 8
    double position = 0;           // loop playhead, 0..1
    bool laneFromLoop[16] = {};    // the looper, not the user, drives the lane
    LaneView lanes[16];
};

// What the block processing publishes for the editor after every block. Written by the audio thread
// only; the editor reads each field on its own (relaxed), so values of two fields may come from two
// different blocks for one frame.
struct PublishedStatus {
    std::atomic<std::int32_t> stepIndex{0};  // current sequence step 0..3
    std::atomic<double> stepPhase{0};        // progress 0..1 through the step
    std::atomic<bool> stepEnabled[4] = {true, false, false, false};
    std::atomic<double> stepSums[4] = {0, 0, 0, 0};     // cumulative interval per step, semitones
    std::atomic<double> stepDelayMs[4] = {0, 0, 0, 0};  // delay time per step, ms
    std::atomic<double> beatPosition{0};                // host position (Sync host) or free-running position
    std::atomic<double> tempo{120};                     // beats per minute of the last block
    std::atomic<double> bendSemitones{0};               // live bend
    std::atomic<double> publishedParams[kNumParams];    // effective value of every parameter
};

class IEditorModel : public kit::IEditGestures {
public:
    // Built-in presets; global preset index kNumPresets + i is the i-th user preset file.
    static constexpr int kNumPresets = 15;

    ~IEditorModel() override = default;

    // A parameter's current value in its own unit, its normalised position 0..1, and the value at a
    // normalised position; 0 for an index outside the parameters.
    virtual double ParamValue(int index) const = 0;
    virtual double ParamNormalized(int index) const = 0;
    virtual double ParamFromNormalized(int index, double normalized) const = 0;
    // A number that changes whenever any parameter's value changes (kit::IEditorDelegate's); false when
    // the model keeps none.
    virtual bool ParamChangeSerial(std::uint64_t& serial) const {
        (void)serial;
        return false;
    }
    // Edits in the parameters' own units, informing the host (performs) and sending the edited values to
    // the editor. The second form brackets the list as one host edit: every parameter begun, the changes
    // performed, every parameter ended. The brackets of an edit held over a press are IEditGestures'.
    virtual void ApplyParamChanges(std::span<const ParamChange> changes) = 0;
    virtual void ApplyParamChangesWithGesture(std::span<const ParamChange> changes) = 0;
    virtual GestureFlags& Gestures() = 0;
    virtual const PublishedStatus& Status() const = 0;
    // The host (kit::kHostStandalone for the program).
    virtual int GetHost() const = 0;
    // Seconds of the plug-in's steady clock.
    virtual double SteadyNowSeconds() const = 0;

    // Tap tempo, sequence steps and the looper.
    virtual void TapTempoNow() = 0;
    virtual void RequestStep(int step) = 0;
    virtual bool PressMomentary(int index) = 0;
    virtual void RequestLoopAction() = 0;
    virtual void SetLoopBars(int bars) = 0;
    virtual SequenceView ReadSequenceView() const = 0;

    // Pages and layout.
    virtual void SetRequestedPage(int page) = 0;
    virtual int RequestedPage() const = 0;
    virtual const LayoutSpec& GetLayoutSpec() const = 0;

    // A/B recall slots.
    virtual void StoreToSlot(int slot) = 0;
    virtual bool RecallFromSlot(int slot) = 0;
    virtual bool SlotMatchesCurrent(int slot) const = 0;
    virtual bool IsSlotFilled(int slot) const = 0;

    // Presets by global index (0..14 built-in, 15 + i user files, -1 none). The actions return an empty
    // text on success, else the status-line text.
    virtual std::string PresetNameAt(int globalIndex) const = 0;
    virtual int CurrentPresetIndex() const = 0;
    virtual bool IsPresetModified() const = 0;
    virtual PresetRecord CopyCurrentPreset() const = 0;
    virtual const std::vector<std::string>& UserPresetNames() const = 0;
    virtual void RefreshUserPresetList() = 0;
    virtual bool LoadPreset(int globalIndex) = 0;
    virtual std::string SaveCurrentPreset() = 0;
    virtual std::string SavePresetAs(const std::string& name) = 0;
    virtual std::string RenameCurrentPreset(const std::string& newName) = 0;
    virtual std::string DeleteCurrentPreset() = 0;

    // The page the editor's controls draw while the editor prepares another page ahead of a switch to it
    // (-1: none; they draw the requested page). Set and read by the editor's drawing alone, on the thread
    // that draws; the model's requested page, and so what the host and the presets see, stays as it is.
    int PageDrawnAhead() const { return mPageDrawnAhead; }
    void SetPageDrawnAhead(int page) const { mPageDrawnAhead = page; }

private:
    mutable int mPageDrawnAhead = -1;
};
