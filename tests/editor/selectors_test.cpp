/*
 * Tests the editor's selector controls, placed through the ControlTest fixture: segmented and
 * stacked choices, page tabs, shape icons, direction toggles, the hood button and the perform
 * toggle. Each test builds a LayoutRecord with Record and places it, then presses or clicks at
 * surface coordinates. It then checks the parameter value, the requested page, the host edit
 * stream or the draw records of a frame. Parameter presses must give balanced begin, perform and
 * end edits, while page selectors must give no host edits at all. Double clicks are checked across
 * every parameter kind to show that the gesture latches follow a reset.
 */
#include <gtest/gtest.h>

#include "control_fixture.h"

namespace {

using Palette::ColorInk;
using Palette::ColorTealLight;
using Palette::ColorWhite;

// Adds ready-made layout records and a search of draw records, shared by the tests below.
class Selectors : public ControlTest {
protected:
    // "midi mode": three items side by side over 428 px.
    LayoutRecord MidiMode() {
        // At 428 px wide each of the three cells spans about 142.7 px, so x 170 lies in the first
        // cell and x 598 is the right edge.
        LayoutRecord r = Record("midi mode", KindChoiceSeg, PageAdvanced, {170, 820, 428, 48}, kMidiMode, 0, 19);
        r.items = MidiModeItems();
        return r;
    }
    LayoutRecord Tabs() {
        LayoutRecord r = Record("tabs", KindTabs, PageAlways, {1000, 26, 502, 54}, -1, 0, 20);
        // Tabs map labels to page ids rather than to parameter values, and the record's parameter
        // is -1.
        r.items = {{"Main", PageMain}, {"Perform", PagePerform}, {"Advanced", PageAdvanced}};
        return r;
    }
    // The colour a label was drawn in, or transparent when it was not drawn.
    static kit::IColor LabelColour(const std::vector<kit::IDrawRecord>& records, const std::string& label) {
        // Returns the first matching DrawText record, so a label drawn twice reports its first
        // colour.
        for (const auto& r : records)
            if (r.op == "DrawText" && r.text == label) return r.textStyle.mFGColor;
        return kit::COLOR_TRANSPARENT;
    }
};

}  // namespace

TEST_F(Selectors, PressPositionPicksTheItemAndEdgesGiveTheLastItem) {
    kit::IControl* seg = Place(MidiMode());
    LayoutRecord stackedRecord =
        Record("stereo mode", KindChoiceSeg, PageAdvanced, {1328, 182, 158, 108}, kStereo, 0, 18);
    stackedRecord.items = StereoModeItems();
    // The stacked variant picks its item from y instead of x: over 108 px, y 182 gives the first
    // item and y 237 the second.
    stackedRecord.stacked = true;
    kit::IControl* stacked = Place(stackedRecord);
    struct Case {
        kit::IControl* control;
        int param;
        float x, y;
        double expected;
    } cases[] = {
        {seg, kMidiMode, 170, 844, 0},    {seg, kMidiMode, 170 + 428 / 3.f + 1, 844, 1},
        {seg, kMidiMode, 597.9f, 844, 2}, {seg, kMidiMode, 598, 844, 2},  // exactly on the right edge
        {seg, kMidiMode, 900, 844, 2},                                    // beyond it: clamped
        {seg, kMidiMode, 100, 844, 0},                                    // before it: clamped
        {stacked, kStereo, 1400, 182, 0}, {stacked, kStereo, 1400, 237, 1},
        {stacked, kStereo, 1400, 290, 1},  // exactly on the bottom edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        // Starts from a value other than the expected one, so a press that changed nothing cannot
        // pass.
        Set(c.param, c.expected == 0 ? 1 : 0);
        c.control->OnMouseDown(c.x, c.y, kit::IMouseMod(true));
        EXPECT_EQ(Value(c.param), c.expected);
    }
}

TEST_F(Selectors, EverySegPressIsOneHostEditEvenWhenAlreadySelected) {
    Place(MidiMode());
    // Both clicks land in the third cell, and the second must still begin and perform a host edit
    // although the value is already 2.
    Click(500, 844);
    Click(500, 844);
    EXPECT_EQ(Value(kMidiMode), 2);
    EXPECT_TRUE(Balanced(Edits()));
    EXPECT_EQ(Count(Edit::kBegin, kMidiMode), 2);
    EXPECT_EQ(Count(Edit::kPerform, kMidiMode), 2);
}

TEST_F(Selectors, TabsRequestPagesAndShowTheEffectivePage) {
    Place(Tabs());
    // The middle of the 502 px strip falls in the second of the three tabs, which is Perform.
    Click(1000 + 502 * 0.5f, 50);
    EXPECT_EQ(plug->RequestedPage(), PagePerform);
    Click(1490, 50);
    EXPECT_EQ(plug->RequestedPage(), PageAdvanced);
    // Motion, Out and Tone have no tab of their own, and each of them highlights Advanced in white
    // while Main stays ink.
    for (int page : {PageMotion, PageOut, PageTone}) {
        SCOPED_TRACE(page);
        plug->SetRequestedPage(page);
        const auto frame = DrawFrame();
        EXPECT_EQ(LabelColour(frame, "Advanced"), ColorWhite);
        EXPECT_EQ(LabelColour(frame, "Main"), ColorInk);
    }
    // Tabs only request pages, so no host edits are recorded.
    EXPECT_TRUE(host.Edits().empty());
}

TEST_F(Selectors, AValueThatMatchesNoItemSelectsNothingAndSeparatesEveryCell) {
    LayoutRecord r = MidiMode();
    // Item values 5 to 7 cannot match the midi mode value, so no cell is selected.
    r.items = {{"A", 5}, {"B", 6}, {"C", 7}};
    Place(r);
    const auto frame = DrawFrame();
    int separators = 0;
    for (const auto& rec : frame) separators += rec.op == "DrawLine";
    // Three cells with none selected give one separator between each neighbouring pair, two in
    // all.
    EXPECT_EQ(separators, 2);
    EXPECT_EQ(LabelColour(frame, "A"), ColorInk);
}

TEST_F(Selectors, MovementShapesOfALaneWithoutTargetIgnorePresses) {
    LayoutRecord seg = Record("lane shape seg", KindChoiceSeg, PageAdvanced, {100, 100, 300, 48}, kBn2Shape, 1);
    seg.items = {{"a", 0}, {"b", 1}, {"c", 2}};
    kit::IControl* segControl = Place(seg);
    kit::IControl* icons =
        Place(Record("lane 1 shape", KindShapeIcons, PageAdvanced, {1260, 505, 212, 50}, kBn1Shape, 0, 18));
    // Target 0 leaves both lanes without a target, which disables their shape selectors.
    Set(kBn1Target, 0);
    Set(kBn2Target, 0);
    // Clears the edits made by the Set calls, so only the presses are checked.
    host.ClearEdits();
    const double shape1 = Value(kBn1Shape), shape2 = Value(kBn2Shape);
    // x 390 lies in the last of the seg's three 100 px cells, and x 1470 lies in the last icon of
    // the 212 px strip.
    segControl->OnMouseDown(390, 120, kit::IMouseMod(true));
    icons->OnMouseDown(1470, 530, kit::IMouseMod(true));
    EXPECT_EQ(Value(kBn2Shape), shape2);
    EXPECT_EQ(Value(kBn1Shape), shape1);
    EXPECT_TRUE(host.Edits().empty());
    // The disabled seg is drawn in teal cells without a panel; the icons under a veil.
    const auto veiled = DrawFrame();
    EXPECT_EQ(LabelColour(veiled, "c"), ColorTealLight);

    // With targets set, the same presses now take effect.
    Set(kBn1Target, 3);
    Set(kBn2Target, 9);
    segControl->OnMouseDown(390, 120, kit::IMouseMod(true));
    icons->OnMouseDown(1471, 530, kit::IMouseMod(true));
    EXPECT_EQ(Value(kBn2Shape), 2);
    EXPECT_EQ(Value(kBn1Shape), 3);  // the last icon is s&h
}

TEST_F(Selectors, ShapeIconsMapPositionsToTheirOrder) {
    kit::IControl* icons = Place(Record("shape", KindShapeIcons, PageAdvanced, {86, 696, 216, 48}, kModShape, 0, 19));
    // 216 px over six icons gives 36 px each. The loop presses each centre, and the expected
    // values show that the icons do not appear in value order.
    const int expected[6] = {1, 0, 2, 4, 5, 3};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        icons->OnMouseDown(86 + 36 * i + 18, 696, kit::IMouseMod(true));
        EXPECT_EQ(Value(kModShape), expected[i]);
    }
    // x 302 is exactly the right edge, 86 + 216, and still picks the last icon.
    icons->OnMouseDown(302, 720, kit::IMouseMod(true));  // right edge
    EXPECT_EQ(Value(kModShape), 3);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(Selectors, DirectionTogglesFlipAlsoWhileTheStepIsOff) {
    LayoutRecord r = Record("step 2 direction", KindDirToggle, PageMain, {1048, 382, 44, 32}, kDirInt2, 2, 15);
    r.onDark = true;
    r.altShape = true;
    Place(r);
    // Step 2 is off, so the toggle must flip without the step being enabled.
    ASSERT_FALSE(plug->Status().stepEnabled[2].load());
    Click(1060, 398);
    EXPECT_EQ(Value(kDirInt2), 1);
    Click(1060, 398);
    EXPECT_EQ(Value(kDirInt2), 0);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(Selectors, HoodButtonRemembersTheFrontAndTheSubPage) {
    kit::IControl* hood = Place(Record("hood", KindHoodButton, PageAlways, {10, 10, 50, 50}));
    // Starting from Main, presses alternate between Advanced and Main.
    hood->OnMouseDown(30, 30, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PageAdvanced);
    hood->OnMouseDown(30, 30, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PageMain);

    // From Perform the hood goes to Advanced, and from there it returns to Perform, the front page
    // it left.
    plug->SetRequestedPage(PagePerform);
    hood->OnMouseDown(30, 30, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PageAdvanced);
    plug->SetRequestedPage(PageMotion);  // shown as the advanced page in this variant
    hood->OnMouseDown(30, 30, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PagePerform);
    hood->OnMouseDown(30, 30, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PageAdvanced);  // the sub-page shown last, as the variant shows it
}

TEST_F(Selectors, PerfToggleSwitchesThePerformPage) {
    kit::IControl* toggle = Place(Record("perform toggle", KindPerfToggle, PageAlways, {10, 10, 60, 60}));
    plug->SetRequestedPage(PageAdvanced);
    toggle->OnMouseDown(40, 40, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PagePerform);
    toggle->OnMouseDown(40, 40, kit::IMouseMod(true));
    EXPECT_EQ(plug->RequestedPage(), PageMain);
}

TEST_F(Selectors, ADoubleClickedDefaultKeepsTheGestureBytesInStep) {
    // Every control over one parameter takes a double click as the kit does (the default) and then lets
    // the gesture bytes follow: linked to a gesture's parameter, the latch that mirrored the old value must
    // not survive it.
    const struct {
        const char* name;
        int kind;
    } kinds[] = {{"choice", KindChoiceSeg}, {"dropdown", KindChoiceDropdown}, {"knob", KindKnob},
                 {"field", KindValueField}, {"shapes", KindShapeIcons},       {"direction", KindDirToggle},
                 {"length", KindLengthBar}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // A fresh plug for each kind keeps the latches and edits of one case out of the next.
        MakePlug(kit::kHostUnknown);
        LayoutRecord r = Record("choke switch", k.kind, PagePerform, {100, 100, 200, 40}, kPerfChoke);
        r.items = {{"Off", 0}, {"On", 1}};
        Place(r);
        const ParamChange on[] = {{kPerfChoke, 1}};
        // Switches choke on through a gesture and sets both gesture bytes, as a held and latched
        // gesture would leave them.
        plug->ApplyParamChangesWithGesture(on);
        plug->Gestures().chokeHeld.store(1);
        plug->Gestures().chokeLatched.store(1);
        ui->Frame();
        ASSERT_EQ(Value(kPerfChoke), 1);
        host.ClearEdits();
        // x 200, y 120 is the centre of the control. The double click must reset choke to 0, clear
        // both bytes and keep the edits balanced.
        ui->OnMouseDblClick(200, 120, kit::IMouseMod(true));
        EXPECT_EQ(Value(kPerfChoke), 0);
        EXPECT_EQ(plug->Gestures().chokeHeld.load(), 0);
        EXPECT_EQ(plug->Gestures().chokeLatched.load(), 0);
        EXPECT_TRUE(Balanced(Edits()));
    }
}
