/*
 * Checks the delay module control of the editor. The first test gives DelayModuleSubRects a table
 * of bounds and expects the four sub-rects it lays out: title, mode switch, value box and
 * secondary line. The fixture places one module in the strip and computes the same sub-rects from
 * the control's own rect, so each click, drag, wheel step and double click lands on a part the
 * control draws. The tests then check values, clamping and menu contents. They also check that
 * host edits stay balanced as begin, perform and end, and what the secondary line shows from the
 * published tempo.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "control_fixture.h"
#include "editor/controls/delay_module_rects.h"

// Each case pairs bounds and the strip flag with the four expected rects. In the medium case the
// switch spans 108 to 264, and the value box starts 20 px past it, at 284, and runs 106 wide to
// 390. The secondary line sits beneath it over the same columns, from 80 to 99.
TEST(DelayModuleSubRects, ArrangesByWidth) {
    struct Case {
        const char* name;
        kit::IRECT bounds;
        bool strip;
        DelayModuleRects expected;
    } cases[] = {
        {"strip",
         {21, 242, 961, 306},
         true,
         {{39, 250, 175, 298}, {185, 250, 415, 298}, {439, 250, 621, 298}, {643, 250, 949, 298}}},
        {"stacked, 200 wide",
         {0, 0, 200, 160},
         false,
         {{8, 4, 192, 28}, {6, 33, 194, 71}, {6, 80, 194, 122}, {4, 125, 196, 157}}},
        // 400 wide: title 108, switch 156, value box to 400 - 108 - 156 - 30 past its left edge.
        {"medium, 400 wide",
         {0, 0, 400, 100},
         false,
         {{12, 6, 108, 94}, {108, 8, 264, 92}, {284, 6, 390, 80}, {284, 80, 390, 99}}},
        {"large, 700 wide",
         {0, 0, 700, 100},
         false,
         {{12, 6, 145, 94}, {145, 8, 345, 92}, {365, 6, 575, 80}, {365, 80, 575, 99}}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure, since all four cases share the same four expectations.
        SCOPED_TRACE(c.name);
        const DelayModuleRects r = DelayModuleSubRects(c.bounds, c.strip);
        EXPECT_EQ(r.title, c.expected.title);
        EXPECT_EQ(r.modeSwitch, c.expected.modeSwitch);
        EXPECT_EQ(r.valueBox, c.expected.valueBox);
        EXPECT_EQ(r.secondary, c.expected.secondary);
    }
}

namespace {

// The default layout's strip: "delay module" at (21, 242), 940 x 64.
class DelayModuleTest : public ControlTest {
protected:
    // Set by PlaceModule each time a module is placed.
    kit::IControl* module = nullptr;
    // Taken from the placed control's own rect, not from the record, so helpers aim where the
    // control really draws.
    DelayModuleRects rects;

    // Binds the module to kTimeMs at size 18 and asks for the sub-rects in strip form. If the
    // control keeps the record's rect, its bounds run 21..961 by 242..306. That is the table's
    // strip case, so the value box centre is (530, 274) and the switch spans 185..415.
    void PlaceModule() {
        LayoutRecord r = Record("delay module", KindDelayModule, PageMain, {21, 242, 940, 64}, kTimeMs, 0, 18);
        r.altShape = true;
        module = Place(r);
        rects = DelayModuleSubRects(module->GetRECT(), true);
    }
    void SetUp() override {
        ControlTest::SetUp();
        // Every test starts with the module already placed and its rects filled in.
        PlaceModule();
    }
    // Centre of the value box, the target for clicks, drags, wheel steps and double clicks. In
    // strip form the switch shares the value box's top and bottom, so ValueY also hits the switch.
    float ValueX() const { return rects.valueBox.MW(); }
    float ValueY() const { return rects.valueBox.MH(); }

    // Paints a frame and returns the text of the first DrawText call whose first argument equals
    // the secondary line's left edge. "(none)" means no such call was made, so no secondary line
    // was drawn.
    std::string Secondary() {
        for (const auto& r : DrawFrame())
            if (r.op == "DrawText" && r.args.size() >= 4 && r.args[0] == rects.secondary.L) return r.text;
        return "(none)";
    }
    // Restarts the host at 48 kHz with 512-sample blocks, plays the transport at the given tempo
    // and runs one block, so the plug-in publishes that tempo for the next frame. A tempo of 0
    // exercises the case with no tempo.
    void Publish(double tempo) {
        host.Reset(48000, 512);
        host.SetTransport(true, tempo, 0);
        host.ProcessBlock(512);
    }
    void OpenEntry() {
        ui->OnMouseDblClick(ValueX(), ValueY(), kit::IMouseMod(true));
        // A fatal assertion inside a helper returns only from the helper, so the test goes on and
        // its later expectations still report.
        ASSERT_TRUE(ui->IsTextEntryOpen());
    }
    void ClearEntry() {
        // End then ten Backspaces empty any entry of up to ten characters, such as the five of
        // "777.0"; longer text would leave a remainder.
        ui->OnKeyDown(kit::EVirtualKey::End);
        for (int i = 0; i < 10; ++i) ui->OnKeyDown(kit::EVirtualKey::Backspace);
    }
};

}  // namespace

TEST_F(DelayModuleTest, TheSwitchSetsSyncAsOneHostEdit) {
    Set(kSync, 0);
    // Clearing after Set means the counts below see only the two clicks.
    host.ClearEdits();
    // Ten pixels inside each end pick the switch's two halves: the left one sets sync to 1, the
    // right one back to 0.
    Click(rects.modeSwitch.L + 10, ValueY());
    EXPECT_EQ(Value(kSync), 1);
    Click(rects.modeSwitch.R - 10, ValueY());
    EXPECT_EQ(Value(kSync), 0);
    EXPECT_TRUE(Balanced(Edits()));
    // One begin per click, since each click is a complete gesture of its own.
    EXPECT_EQ(Count(Edit::kBegin, kSync), 2);
}

TEST_F(DelayModuleTest, TheDivisionMenuListsNineDivisionsWhileSynced) {
    Set(kSync, 1);
    // Division 5 is the sixth label in the list below, "1/4", which is why it alone is ticked.
    Set(kDiv, 5);
    Click(ValueX(), ValueY());
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    const auto frame = DrawFrame();
    EXPECT_EQ(TickedItems(frame), std::vector<std::string>{"1/4"});
    const auto texts = Texts(frame);
    for (const char* label : {"1/16", "1/8T", "1/8", "1/8.", "1/4T", "1/4", "1/4.", "1/2", "1/1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
    host.ClearEdits();
    // Item 7 counts from 0 in the listed order, so it is "1/2", stored as division 7.
    ChooseMenuItem(7);
    EXPECT_EQ(Value(kDiv), 7);
    EXPECT_TRUE(Balanced(Edits()));
    // Opening the menu again and dismissing it must leave the division as it was.
    Click(ValueX(), ValueY());
    DismissMenu();
    EXPECT_EQ(Value(kDiv), 7);
}

TEST_F(DelayModuleTest, AFreeTimeDragKeepsOneHostEditOpen) {
    Set(kSync, 0);
    Set(kTimeMs, 500);
    host.ClearEdits();
    // n0 is read after Set, so the expectation is relative to 500 ms whatever the parameter's
    // mapping.
    const double n0 = plug->GetParam(kTimeMs)->GetNormalized();
    const kit::IMouseMod left(true);
    ui->OnMouseDown(ValueX(), ValueY(), left);
    // Five moves of 6 px up make 30 px and raise the normalized value by 0.1, so the full range
    // takes 300 px.
    for (int i = 0; i < 5; ++i) ui->OnMouseDrag(ValueX(), ValueY() - i, 0, -6, left);
    ui->OnMouseDrag(ValueX(), ValueY(), 0, -30, kit::IMouseMod(true, false, true));  // shift: a tenth
    ui->OnMouseUp(ValueX(), ValueY(), left);
    // 0.1 from the plain moves plus 0.01 from the 30 px shifted move.
    EXPECT_NEAR(plug->GetParam(kTimeMs)->GetNormalized(), n0 + 0.1 + 0.01, 1e-9);
    const auto edits = Edits();
    EXPECT_TRUE(Balanced(edits));
    EXPECT_EQ(Count(Edit::kBegin, kTimeMs), 1);
    // Six performs, one per drag event including the shifted one, all inside a single begin and
    // end.
    EXPECT_EQ(Count(Edit::kPerform, kTimeMs), 6);
    EXPECT_EQ(Count(Edit::kEnd, kTimeMs), 1);

    // Dragging up by 150 px from the middle reaches the top.
    Set(kTimeMs, plug->GetParam(kTimeMs)->FromNormalized(0.5));
    // From 0.5, 150 px at 1/300 per px adds 0.5 and reaches 1.0, the top of the range, which is
    // 2000 ms.
    Drag(ValueX(), ValueY(), -150);
    EXPECT_EQ(Value(kTimeMs), 2000);
}

TEST_F(DelayModuleTest, SwitchingToHostDuringADragEndsItsEditFirst) {
    Set(kSync, 0);
    host.ClearEdits();
    // The press on the value box opens a kTimeMs edit.
    ui->OnMouseDown(ValueX(), ValueY(), kit::IMouseMod(true));
    // Sent to the module directly, so the switch press arrives while the value-box gesture is
    // still held.
    module->OnMouseDown(rects.modeSwitch.L + 5, ValueY(), kit::IMouseMod(true));
    const auto edits = Edits();
    ASSERT_GE(edits.size(), 2u);
    EXPECT_EQ(edits[0].kind, Edit::kBegin);
    // The second edit must close kTimeMs, so the time edit ends before any later edit begins.
    EXPECT_EQ(edits[1].kind, Edit::kEnd);
    EXPECT_EQ(edits[1].param, kTimeMs);
    ui->OnMouseUp(ValueX(), ValueY(), kit::IMouseMod(true));
    EXPECT_EQ(Value(kSync), 1);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(DelayModuleTest, ADragEndsAtTheFirstMoveAfterTheHostTookOver) {
    Set(kSync, 0);
    Set(kTimeMs, 500);
    host.ClearEdits();
    ui->OnMouseDown(ValueX(), ValueY(), kit::IMouseMod(true));
    // Set from outside the editor while the button is still down.
    Set(kSync, 1);  // automation switches to host sync mid-drag
    ui->OnMouseDrag(ValueX(), ValueY() - 30, 0, -30, kit::IMouseMod(true));
    // The first move after the switch leaves the time alone and closes the time edit once.
    EXPECT_EQ(Value(kTimeMs), 500);
    EXPECT_EQ(Count(Edit::kEnd, kTimeMs), 1);
    ui->OnMouseDrag(ValueX(), ValueY() - 60, 0, -30, kit::IMouseMod(true));
    ui->OnMouseUp(ValueX(), ValueY() - 60, kit::IMouseMod(true));
    // Later moves and the release change nothing.
    EXPECT_EQ(Value(kTimeMs), 500);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(DelayModuleTest, HiddenOrDestroyedDuringADragEndsTheEdit) {
    Set(kSync, 0);
    host.ClearEdits();
    ui->OnMouseDown(ValueX(), ValueY(), kit::IMouseMod(true));
    ui->OnMouseDrag(ValueX(), ValueY(), 0, -5, kit::IMouseMod(true));
    // Hiding the control mid-gesture must close the open edit.
    module->Hide(true);
    EXPECT_TRUE(Balanced(Edits()));
    module->Hide(false);
    host.ClearEdits();
    ui->OnMouseDown(ValueX(), ValueY(), kit::IMouseMod(true));
    // Destroying the whole editor with the button still down must close it too, exactly once.
    ui.reset();
    EXPECT_TRUE(Balanced(Edits()));
    EXPECT_EQ(Count(Edit::kEnd, kTimeMs), 1);
}

TEST_F(DelayModuleTest, TheWheelStepsTenOrOneMilliseconds) {
    Set(kSync, 0);
    Set(kTimeMs, 1995);
    // Without modifiers a step is 10 ms, but 1995 + 10 passes the 2000 ms top and is clamped to
    // it.
    ui->OnMouseWheel(ValueX(), ValueY(), kit::IMouseMod(), 1);
    EXPECT_EQ(Value(kTimeMs), 2000);
    Set(kTimeMs, 1995);
    // With shift a step is 1 ms, so 1995 becomes 1996.
    ui->OnMouseWheel(ValueX(), ValueY(), kit::IMouseMod(false, false, true), 1);
    EXPECT_EQ(Value(kTimeMs), 1996);
    // Two steps down at 10 ms each: 1996 - 20 = 1976.
    ui->OnMouseWheel(ValueX(), ValueY(), kit::IMouseMod(), -2);
    EXPECT_EQ(Value(kTimeMs), 1976);
    ui->OnMouseWheel(rects.title.MW(), ValueY(), kit::IMouseMod(), 1);  // outside the value box
    EXPECT_EQ(Value(kTimeMs), 1976);
    Set(kSync, 1);
    // While synced, the free time ignores the wheel.
    ui->OnMouseWheel(ValueX(), ValueY(), kit::IMouseMod(), 1);
    EXPECT_EQ(Value(kTimeMs), 1976);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(DelayModuleTest, TypedFreeTimes) {
    struct Case {
        const char* text;
        double expected;  // 777 when nothing may change
    } cases[] = {
        {" 350 ", 350}, {"350.5", 350.5}, {"350ms", 777}, {"abc", 777},   {"inf", 777},
        {"5", 20},      {"99999", 2000},  {"1e3", 1000},  {"350,5", 777}, {"-40", 20},
    };
    // Free mode, where the value box edits kTimeMs.
    Set(kSync, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from the sentinel 777, so any other value means the text was accepted
        // and clamped to 20..2000. "5" and "-40" give 20, and "99999" gives 2000. Units, letters,
        // "inf" and a decimal comma are refused.
        Set(kTimeMs, 777);
        OpenEntry();
        // The entry opens on the current time to one decimal place.
        EXPECT_EQ(ui->GetTextEntryText(), "777.0");
        ClearEntry();
        Type(c.text);
        EXPECT_EQ(Value(kTimeMs), c.expected);
    }
    // An empty entry changes nothing either.
    Set(kTimeMs, 777);
    OpenEntry();
    ClearEntry();
    // Return on an empty entry commits nothing, and no edit may be left open.
    ui->OnKeyDown(kit::EVirtualKey::Return);
    EXPECT_EQ(Value(kTimeMs), 777);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(DelayModuleTest, FreeTimeTextIgnoresTheHostsLocale) {
    // Copied into a string because the pointer setlocale returns can be overwritten by the next
    // setlocale call.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // Windows' C runtime knows German as "de_DE" but not with a code set of UTF-8.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE")) {
        GTEST_SKIP() << "no German locale";
    }
    // Under a German LC_NUMERIC the C library's own formatting uses a decimal comma, but the entry
    // must still show and read a dot.
    Set(kSync, 0);
    Set(kTimeMs, 350.5);
    OpenEntry();
    EXPECT_EQ(ui->GetTextEntryText(), "350.5");
    ClearEntry();
    Type("420.5");
    EXPECT_EQ(Value(kTimeMs), 420.5);
    OpenEntry();
    ClearEntry();
    // A comma is refused even though the German locale uses it.
    Type("99,5");
    EXPECT_EQ(Value(kTimeMs), 420.5);
    // Restores the process's numeric locale for the tests that follow.
    std::setlocale(LC_NUMERIC, old.c_str());
}

TEST_F(DelayModuleTest, TheSecondaryLineShowsTheDelayFromTheTempo) {
    // Sync on, so the secondary line shows the synced delay.
    Set(kSync, 1);
    Set(kDiv, 5);  // one beat
    Publish(120);
    // At 120 BPM a beat lasts 60000 / 120 = 500 ms.
    EXPECT_EQ(Secondary(), "500 ms");
    Publish(0);
    EXPECT_EQ(Secondary(), "500 ms");  // no tempo: 120 stands in
    Set(kSync, 0);
    EXPECT_EQ(Secondary(), "(none)");  // free: no line in the plug-in
}

TEST_F(DelayModuleTest, TheStandaloneProgramAddsTheTempo) {
    // The editor is dropped before the plug-in is remade as the standalone program, and the module
    // is then placed again.
    ui.reset();
    MakePlug(kit::kHostStandalone);
    PlaceModule();
    Set(kSync, 1);
    Set(kDiv, 5);
    Publish(120);
    // The standalone line adds the published tempo after a middle dot.
    EXPECT_EQ(Secondary(), "500 ms \u00B7 120 BPM");
    Publish(0);
    // With tempo 0 the delay is still worked out at 120, while the tempo part shows the 0 that was
    // published.
    EXPECT_EQ(Secondary(), "500 ms \u00B7 0 BPM");
    Set(kSync, 0);
    Set(kTimeMs, 500);
    // In free mode only the tempo part remains, and it reads 120 BPM even though 0 was the last
    // tempo published.
    EXPECT_EQ(Secondary(), "120 BPM");
}
