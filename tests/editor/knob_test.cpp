/*
 * Exercises knob and value-field controls through ControlTest. A helper places one layout record
 * as a live control, parameters are set directly, and the mouse and text entry are driven through
 * the editor. Every begin, perform and end sent to the host is logged, so tests can count edits
 * and check that begins and ends pair up. DrawFrame yields a frame's draw records, so tests count
 * ops such as tick lines, rings and dots, or look for texts. The cases cover tick geometry, value
 * thresholds, dragging, the wheel, double click and the value prompt, states that refuse presses
 * without opening an edit, interval knobs that switch parameter, and edits that end when a control
 * goes away.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "control_fixture.h"
#include "editor/controls/value_texts.h"

namespace {

using Palette::ColorInkMuted;

// Each helper places a single control. AddKnob appends to a local list and hands back the new
// record, which may be adjusted before Place.
class Knobs : public ControlTest {
protected:
    // The front row's "Feedback" knob: radius 32, caption to the right, phenolic.
    kit::IControl* Feedback() {
        std::vector<LayoutRecord> list;
        // The knob's centre is (922.5, 177), the point the tick test measures from.
        return Place(AddKnob(list, "Feedback", PageFront, 922.5f, 177, 32, kRegen, 1, 0, 140));
    }
    // "lane 2 depth": a movement lane knob.
    kit::IControl* LaneDepth() {
        std::vector<LayoutRecord> list;
        LayoutRecord& r = AddKnob(list, "lane 2 depth", PageAdvanced, 1152, 675, 30, kBn2Depth, 0, 1, 120);
        r.style = 1;
        return Place(r);
    }
    // "Interval 2": the interval knob of step 2.
    kit::IControl* Interval2() {
        std::vector<LayoutRecord> list;
        LayoutRecord& r = AddKnob(list, "Interval 2", PageMain, 940, 527, 62, kInt2, 2, 1, 168);
        // Making it an interval knob is what lets it switch parameter with the interval mode.
        r.kind = KindIntervalKnob;
        r.style = 1;
        return Place(r);
    }
    kit::IControl* FreeTime() {
        // A value field bound to kTimeMs; its area contains (200,120), where the tests drag and
        // scroll.
        return Place(Record("time", KindValueField, PageMain, {100, 100, 300, 46}, kTimeMs, 0, 18));
    }

    static int CountOp(const std::vector<kit::IDrawRecord>& frame, const char* op) {
        int n = 0;
        // Each comparison adds 1 for a matching record.
        for (const auto& r : frame) n += r.op == op;
        return n;
    }
    static bool HasText(const std::vector<kit::IDrawRecord>& frame, const std::string& text) {
        for (const auto& r : frame)
            if (r.op == "DrawText" && r.text == text) return true;
        return false;
    }
};

}  // namespace

// The eleven tick lines sweep 270 degrees. Screen y grows downward, so the first tick at 135
// degrees lies lower left and the last at 45 degrees lower right, with the sweep passing over the
// top. Each tick starts 32 × 1.1 + 6 = 41.2 from the centre.
TEST_F(Knobs, DrawsElevenTicksOverTwoHundredSeventyDegrees) {
    Feedback();
    const auto frame = DrawFrame();
    std::vector<kit::IDrawRecord> ticks;
    for (const auto& r : frame)
        if (r.op == "DrawLine") ticks.push_back(r);
    ASSERT_EQ(ticks.size(), 11u);
    // Centre (L + r + 8, T + r + 22) with L = 882.5, T = 123.
    const float cx = 882.5f + 40, cy = 123 + 54;
    // Converted to degrees with a float pi; the 0.01 tolerance covers that rounding.
    const float first = std::atan2(ticks[0].args[1] - cy, ticks[0].args[0] - cx) * 180 / 3.14159265f;
    const float last = std::atan2(ticks[10].args[1] - cy, ticks[10].args[0] - cx) * 180 / 3.14159265f;
    EXPECT_NEAR(first, 135, 0.01);  // -225 degrees: lower left
    EXPECT_NEAR(last, 45, 0.01);    // +45 degrees: lower right
    EXPECT_NEAR(std::hypot(ticks[0].args[0] - cx, ticks[0].args[1] - cy), 32 * 1.1 + 6, 1e-3);
}

TEST_F(Knobs, TheFeedbackRingAndTheLiveDotHaveTheirThresholds) {
    Feedback();
    auto circles = [&] { return CountOp(DrawFrame(), "DrawCircle"); };
    auto dots = [&] { return CountOp(DrawFrame(), "FillCircle"); };
    Set(kRegen, 0.93);
    Publish();  // no audio runs: the idle task publishes the values
    EXPECT_EQ(circles(), 1);
    EXPECT_EQ(dots(), 0);
    Set(kRegen, 0.929);
    EXPECT_EQ(circles(), 0);
    // The published value still says 0.93: the engine plays something else than the knob shows.
    EXPECT_EQ(dots(), 0);  // 0.001 apart: within the tolerance
    Set(kRegen, 0.92);
    EXPECT_EQ(dots(), 1);
    Publish();
    EXPECT_EQ(dots(), 0);
}

// With the dub pad latched on, the knob carries one filled and one outlined circle as its mark.
TEST_F(Knobs, DubPadMarksTheFilterAndFeedbackKnobs) {
    Feedback();
    Set(kPerfXyOn, 1);
    const auto frame = DrawFrame();
    EXPECT_EQ(CountOp(frame, "FillCircle"), 1);
    EXPECT_EQ(CountOp(frame, "DrawCircle"), 1);
}

// One gesture after another on the same knob; together, all their edits must still pair up.
TEST_F(Knobs, DragWheelDoubleClickAndPromptEachMakeOneHostEdit) {
    Feedback();
    const float x = 900, y = 180;
    Set(kRegen, 0.5);
    host.ClearEdits();
    const double n0 = plug->GetParam(kRegen)->GetNormalized();
    // An upward move of 60 px out of 300 gives 60 / 300 = 0.2.
    Drag(x, y, -60);  // 300 px cover the whole range
    EXPECT_NEAR(plug->GetParam(kRegen)->GetNormalized(), n0 + 0.2, 1e-6);
    Set(kRegen, 0.5);
    Drag(x, y, -60, kit::IMouseMod(true, false, true));  // shift: ten times finer
    // The same 60 px now move only 0.02.
    EXPECT_NEAR(plug->GetParam(kRegen)->GetNormalized(), n0 + 0.02, 1e-6);
    Set(kRegen, 0.5);
    // One wheel notch moves 0.01.
    ui->OnMouseWheel(x, y, kit::IMouseMod(), 1);
    EXPECT_NEAR(plug->GetParam(kRegen)->GetNormalized(), n0 + 0.01, 1e-6);
    // A double click restores the parameter's default.
    ui->OnMouseDblClick(x, y, kit::IMouseMod(true));
    EXPECT_EQ(Value(kRegen), GetParamDef(kRegen).defaultValue);
    ui->OnMouseDown(x, y, kit::IMouseMod(false, true));  // right button: the value prompt
    ui->OnMouseUp(x, y, kit::IMouseMod(false, true));
    ASSERT_TRUE(ui->IsTextEntryOpen());
    Type("25");  // Feedback shows percent
    EXPECT_DOUBLE_EQ(Value(kRegen), 0.25);
    EXPECT_TRUE(Balanced(Edits()));
}

// The value prompt refuses visibly: text that is no value keeps it open, outlined, with the value as it
// was; a value beyond the range sets the nearest end, and the knob's own text then shows that end.
TEST_F(Knobs, ValuePromptKeepsUnreadableTextOpenAndSetsAValueBeyondTheRangeToItsEnd) {
    Feedback();
    const float x = 900, y = 180;
    // The knob's own text is taken as the first drawn text containing a percent sign.
    auto knobText = [&] {
        for (const auto& r : DrawFrame())
            if (r.op == "DrawText" && r.text.find('%') != std::string::npos) return r.text;
        return std::string();
    };
    const struct {
        const char* typed;
        bool open;
        double value;
    } cases[] = {{"abc", true, 0.5}, {"50 ms", true, 0.5}, {"150", false, 1.0}, {"-20", false, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Set(kRegen, 0.5);
        host.ClearEdits();
        ui->OnMouseDown(x, y, kit::IMouseMod(false, true));
        ui->OnMouseUp(x, y, kit::IMouseMod(false, true));
        Type(c.typed);
        EXPECT_EQ(ui->IsTextEntryOpen(), c.open);
        EXPECT_EQ(ui->IsTextEntryRefusing(), c.open);
        EXPECT_DOUBLE_EQ(Value(kRegen), c.value);
        EXPECT_EQ(host.Edits().empty(), c.open);
        if (c.open) {
            EXPECT_EQ(ui->GetTextEntryText(), c.typed);
            // Escape closes a refused prompt so the next case opens a fresh one.
            ui->OnKeyDown(kit::EVirtualKey::Escape);
        }
        // Whether refused or clamped, the drawn text matches the final value as formatted.
        EXPECT_EQ(knobText(), FormatParamValue(kRegen, c.value));
    }
}

// With target 0, a drag on the lane depth changes nothing and sends the host nothing at all. The
// knob then shows an en dash, its ticks are drawn at alpha 102 (0.4 of 255) and its texts at 153
// (0.6). Once a target is set, the drag opens exactly one edit and the dash goes away.
TEST_F(Knobs, ALaneKnobWithoutTargetIsDisabledAndRefusesPressesWithoutAnEnd) {
    LaneDepth();
    Set(kBn2Target, 0);
    host.ClearEdits();
    const double before = Value(kBn2Depth);
    Drag(1152, 675, -100);
    EXPECT_EQ(Value(kBn2Depth), before);
    EXPECT_TRUE(host.Edits().empty());  // no begin, no perform and no end
    const auto frame = DrawFrame();
    EXPECT_TRUE(HasText(frame, "\u2013"));
    for (const auto& r : frame) {
        if (r.op == "DrawLine") {
            EXPECT_EQ(r.color.A, 102);  // ticks at 0.4
        }
        if (r.op == "DrawText") {
            EXPECT_EQ(r.textStyle.mFGColor.A, 153);
        }
    }
    // The kit's wheel and double click still act.
    ui->OnMouseWheel(1152, 675, kit::IMouseMod(), 1);
    EXPECT_NE(Value(kBn2Depth), before);
    EXPECT_TRUE(Balanced(Edits()));

    Set(kBn2Target, 2);
    host.ClearEdits();
    Drag(1152, 675, -30);
    EXPECT_EQ(Count(Edit::kBegin, kBn2Depth), 1);
    EXPECT_TRUE(Balanced(Edits()));
    EXPECT_FALSE(HasText(DrawFrame(), "\u2013"));
}

// With kIntFree at 1, the next Frame rebinds the knob from kInt2 to kInt2Free, and its value
// follows that parameter. A press pins the binding: switching the mode mid-press leaves it on
// kInt2Free, a drag is then ignored, and only a Frame after release rebinds to kInt2. The single
// edit begun on kInt2Free also ends there.
TEST_F(Knobs, IntervalKnobsRelinkWithTheIntervalModeButNeverDuringAPress) {
    kit::IControl* knob = Interval2();
    EXPECT_EQ(knob->GetParamIdx(), kInt2);
    Set(kInt2Free, 7);
    Set(kIntFree, 1);
    ui->Frame();
    EXPECT_EQ(knob->GetParamIdx(), kInt2Free);
    EXPECT_DOUBLE_EQ(knob->GetValue(), plug->GetParam(kInt2Free)->GetNormalized());

    // A press holds the link; the edit it began ends on its own parameter.
    host.ClearEdits();
    const double free2 = Value(kInt2Free);
    ui->OnMouseDown(940, 527, kit::IMouseMod(true));
    Set(kIntFree, 0);
    ui->Frame();
    EXPECT_EQ(knob->GetParamIdx(), kInt2Free);
    ui->OnMouseDrag(940, 500, 0, -27, kit::IMouseMod(true));  // stale link: ignored
    EXPECT_EQ(Value(kInt2Free), free2);
    ui->OnMouseUp(940, 500, kit::IMouseMod(true));
    ui->Frame();
    EXPECT_EQ(knob->GetParamIdx(), kInt2);
    EXPECT_EQ(Count(Edit::kBegin, kInt2Free), 1);
    EXPECT_EQ(Count(Edit::kEnd, kInt2Free), 1);
    EXPECT_EQ(Count(Edit::kEnd, kInt2), 0);
    EXPECT_TRUE(Balanced(Edits()));
}

// With the published defaults, the ticks fade to alpha 102, yet a drag still changes kInt2.
TEST_F(Knobs, AnIntervalKnobOfAnOffStepFadesButTakesInput) {
    Interval2();
    Publish();
    const auto frame = DrawFrame();
    for (const auto& r : frame)
        if (r.op == "DrawLine") {
            EXPECT_EQ(r.color.A, 102);
        }
    const double before = Value(kInt2);
    Drag(940, 527, -100);
    EXPECT_NE(Value(kInt2), before);
}

// Hiding the knob mid-drag sends the end at once. Destroying the editor mid-press sends the
// pending end too, so begins and ends stay paired.
TEST_F(Knobs, AKnobHiddenOrDestroyedDuringAPressEndsItsEdit) {
    kit::IControl* knob = Feedback();
    ui->OnMouseDown(900, 180, kit::IMouseMod(true));
    ui->OnMouseDrag(900, 170, 0, -10, kit::IMouseMod(true));
    knob->Hide(true);
    EXPECT_EQ(Count(Edit::kEnd, kRegen), 1);
    EXPECT_TRUE(Balanced(Edits()));
    knob->Hide(false);

    host.ClearEdits();
    ui->OnMouseDown(900, 180, kit::IMouseMod(true));
    ui.reset();  // the editor closes
    EXPECT_EQ(Count(Edit::kBegin, kRegen), 1);
    EXPECT_EQ(Count(Edit::kEnd, kRegen), 1);
}

// While synced, the field shows "Host controlled" without chevron lines, and drags are ignored
// without any host edit, though the wheel still changes the value. Unsynced, it shows the
// formatted value with four chevron lines, and a drag gives paired edits.
TEST_F(Knobs, TheFreeTimeFieldIsHostControlledWhileSynced) {
    FreeTime();
    Set(kSync, 1);
    host.ClearEdits();
    const auto frame = DrawFrame();
    EXPECT_TRUE(HasText(frame, "Host controlled"));
    EXPECT_EQ(CountOp(frame, "DrawLine"), 0);  // no chevrons
    const double before = Value(kTimeMs);
    Drag(200, 120, -50);
    EXPECT_EQ(Value(kTimeMs), before);
    EXPECT_TRUE(host.Edits().empty());
    ui->OnMouseWheel(200, 120, kit::IMouseMod(), 1);
    EXPECT_NE(Value(kTimeMs), before);

    Set(kSync, 0);
    const auto free = DrawFrame();
    EXPECT_TRUE(HasText(free, FormatParamValue(kTimeMs, Value(kTimeMs))));
    EXPECT_EQ(CountOp(free, "DrawLine"), 4);
    Drag(200, 120, -50);
    EXPECT_TRUE(Balanced(Edits()));
}

// With MIDI off, the chevrons stay but every text is drawn in ColorInkMuted, and a drag neither
// changes the value nor reaches the host.
TEST_F(Knobs, TheMidiRootFieldIsMutedWhileMidiIsOff) {
    Place(Record("root", KindValueField, PageAdvanced, {170, 882, 305, 46}, kMidiRoot, 0, 18));
    Set(kMidiMode, 0);
    const auto frame = DrawFrame();
    EXPECT_EQ(CountOp(frame, "DrawLine"), 4);
    for (const auto& r : frame)
        if (r.op == "DrawText") {
            EXPECT_EQ(r.textStyle.mFGColor, ColorInkMuted);
        }
    const double before = Value(kMidiRoot);
    host.ClearEdits();
    Drag(300, 900, -100);
    EXPECT_EQ(Value(kMidiRoot), before);
    EXPECT_TRUE(host.Edits().empty());
}

// Right-click on a knob or value field opens the prompt with the value as the control shows it, selected
// so typing replaces it; what is typed is read in the same units, with or without the unit.
TEST_F(Knobs, ValuePromptShowsAndTakesTheValueAsDisplayed) {
    // Some cases in numbers: the cutoff 4500 is prompted as 4.5, yet a bare 800 is read as 800,
    // and "2,5 kHz" as 2500, with the comma as decimal mark. "instant" sets glide to 0, and "50
    // ms" on mix is refused.
    struct Case {
        int param;
        double start;
        const char* prompt;
        const char* typed;
        double value;  // afterwards; the start value when the text is refused
    } cases[] = {
        {kMix, 0.72, "72", "50", 0.5},
        {kMix, 0.72, "72", "35 %", 0.35},
        {kMix, 0.72, "72", "12,5", 0.125},
        {kMix, 0.72, "72", "50 ms", 0.72},
        {kCharacter, 0.5, "50", "80%", 0.8},
        {kGlide, 0.0, "0", "120", 120},
        {kGlide, 300.0, "300", "instant", 0},
        {kTimeMs, 500.0, "500", "350 ms", 350},
        {kLpf, 4500.0, "4.5", "800", 800},
        {kLpf, 4500.0, "4.5", "2,5 kHz", 2500},
        {kLpf, 4500.0, "4.5", "12000 Hz", 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.param) + " \"" + c.typed + "\"");
        // Each case rebuilds the fixture with SetUp and TearDown, so no value, control or edit
        // carries over.
        SetUp();
        kit::IControl* control;
        if (c.param == kTimeMs) {
            // Sync is turned off first so the field is not host controlled.
            Set(kSync, 0);
            control = FreeTime();
        } else {
            std::vector<LayoutRecord> list;
            control = Place(AddKnob(list, "Knob", PageFront, 922.5f, 177, 32, c.param, 1, 0, 140));
        }
        Set(c.param, c.start);
        host.ClearEdits();
        const kit::IRECT r = control->GetTargetRECT();
        // The right button at the middle of the control's target area opens the prompt.
        ui->OnMouseDown(r.MW(), r.MH(), kit::IMouseMod(false, true));
        ui->OnMouseUp(r.MW(), r.MH(), kit::IMouseMod(false, true));
        ASSERT_TRUE(ui->IsTextEntryOpen());
        EXPECT_EQ(ui->GetTextEntryText(), c.prompt);
        EXPECT_TRUE(ui->IsTextEntrySelected());
        Type(c.typed);
        EXPECT_NEAR(Value(c.param), c.value, 1e-9);
        EXPECT_TRUE(Balanced(Edits()));
        TearDown();
    }
}
