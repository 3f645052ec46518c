/*
 * Implements the editor's model interface as plain public state that tests set and read directly.
 * Value edits pass through one private helper that appends a Call to the log and then stores the
 * value. Begin and end calls only append to the log, so a checker can replay the log to match
 * performs against open edits. Gesture bytes, status, spec and page are members returned by
 * reference or value, so whatever a control writes is visible to the test at once.
 */
#pragma once
#include <span>
#include <string>
#include <vector>

#include "plugin/editor_model.h"

// A stand-in for the plug-in behind the editor: parameter values in their own units (all 0 at the
// start), gesture bytes and a log of every edit call in order. Edits change the values at once, so a
// control reads back what it sent. Presets, slots and the looper are inert.
class FakeEditorModel : public IEditorModel {
public:
    // One logged entry; begin and end entries leave value at 0 because they set only kind and
    // param.
    struct Call {
        enum Kind { kBegin, kEnd, kPerform, kEditWithGesture } kind;
        int param;
        double value = 0;
    };

    // An index outside 0..kNumParams-1 reads as 0 instead of indexing past values.
    double ParamValue(int index) const override { return Valid(index) ? values[index] : 0.0; }
    // The fake keeps no parameter shapes: a value is its own normalised position.
    double ParamNormalized(int index) const override { return ParamValue(index); }
    // For example, ParamFromNormalized(3, 0.4) returns 0.4, while an out-of-range index returns 0.
    double ParamFromNormalized(int index, double normalized) const override { return Valid(index) ? normalized : 0.0; }
    // Both apply paths share Apply and differ only in the logged kind, which is how a perform is
    // told apart from an edit that brings its own gesture.
    void ApplyParamChanges(std::span<const ParamChange> changes) override { Apply(changes, Call::kPerform); }
    void ApplyParamChangesWithGesture(std::span<const ParamChange> changes) override {
        Apply(changes, Call::kEditWithGesture);
    }
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override { calls.push_back({Call::kBegin, paramIdx}); }
    void EndInformHostOfParamChangeFromUI(int paramIdx) override { calls.push_back({Call::kEnd, paramIdx}); }
    // Returns the public flags member itself, so a control's gesture writes show up in flags for
    // the test to check.
    GestureFlags& Gestures() override { return flags; }
    const PublishedStatus& Status() const override { return status; }
    int GetHost() const override { return 0; }
    double SteadyNowSeconds() const override { return now; }

    void TapTempoNow() override {}
    void RequestStep(int) override {}
    bool PressMomentary(int) override { return false; }
    void RequestLoopAction() override {}
    void SetLoopBars(int) override {}
    SequenceView ReadSequenceView() const override { return {}; }

    void SetRequestedPage(int page) override { requestedPage = page; }
    int RequestedPage() const override { return requestedPage; }
    const LayoutSpec& GetLayoutSpec() const override { return spec; }

    void StoreToSlot(int) override {}
    bool RecallFromSlot(int) override { return false; }
    bool SlotMatchesCurrent(int) const override { return false; }
    bool IsSlotFilled(int) const override { return false; }

    std::string PresetNameAt(int) const override { return {}; }
    int CurrentPresetIndex() const override { return 0; }
    bool IsPresetModified() const override { return false; }
    PresetRecord CopyCurrentPreset() const override { return {}; }
    const std::vector<std::string>& UserPresetNames() const override { return presetNames; }
    void RefreshUserPresetList() override {}
    bool LoadPreset(int) override { return false; }
    std::string SaveCurrentPreset() override { return {}; }
    std::string SavePresetAs(const std::string&) override { return {}; }
    std::string RenameCurrentPreset(const std::string&) override { return {}; }
    std::string DeleteCurrentPreset() override { return {}; }

    double values[kNumParams] = {};
    GestureFlags flags;
    PublishedStatus status;
    LayoutSpec spec;
    std::vector<std::string> presetNames;
    // SetRequestedPage stores any page without checking it.
    int requestedPage = PageMain;
    double now = 0;
    std::vector<Call> calls;

private:
    static bool Valid(int index) { return index >= 0 && index < kNumParams; }
    // Each change is logged in span order, even one with an invalid index, but only valid indices
    // are stored; a span of two changes to one parameter leaves the second value.
    void Apply(std::span<const ParamChange> changes, Call::Kind kind) {
        for (const ParamChange& c : changes) {
            calls.push_back({kind, c.index, c.value});
            if (Valid(c.index)) values[c.index] = c.value;
        }
    }
};
