/*
 * Tests the performance pads and chips in three groups. The first covers pure helpers for the face
 * image names, the face cache and where a subtitle splits; the second covers pad behaviour through
 * the perform fixture; the third covers the chips and how the faces are drawn. Pad tests press and
 * release controls attached by layout name. They then check parameter values, the host edits
 * recorded since ClearEdits, the atomic GestureFlags read with load(), and the texts a Frame
 * draws. Several tests loop over cases and call SetUp and TearDown themselves, so each case starts
 * from a new plugin and surface.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/controls/pad_parts.h"
#include "tests/editor/perform_fixture.h"

namespace {

using Changes = std::vector<std::pair<int, double>>;

// PadSizeClass returns the row whose size is nearest the pad; PadFaceName joins the skin, that
// row's suffix and the pressed mark. Zero and negative sizes both land on row 3, the compact face.
TEST(PadFaces, SizeClassPicksTheNearestRowAndTheFirstOnATie) {
    struct Case {
        float w, h;
        int row;
        const char* name;  // cream, not pressed
    } cases[] =
        {
            {226, 122, 0, "pad-cream.png"},      {262, 122, 0, "pad-cream.png"},  // 36 against 100
            {226, 186, 1, "pad-cream-tall.png"}, {170, 78, 3, "pad-cream-compact.png"},
            {284, 122, 0, "pad-cream.png"},      {164, 320, 7, "pad-cream-foldtall.png"},
            {226, 154, 0, "pad-cream.png"},  // 32 from row 0 and 32 from "-tall": the first wins
            {0, 0, 3, "pad-cream-compact.png"},  {-50, -50, 3, "pad-cream-compact.png"},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(PadSizeClass(c.w, c.h), c.row);
        EXPECT_EQ(PadFaceName(kPadSkinCream, c.w, c.h, false), c.name);
    }
    // The parts go in this order: coral skin, the tall row's suffix, then -down for pressed.
    EXPECT_EQ(PadFaceName(kPadSkinCoral, 226, 186, true), "pad-coral-tall-down.png");
}

// The cache stores a failed load too, so three frames of two names call the loader only twice, and
// a later Get returns the same invalid bitmap without loading again.
TEST(PadFaces, EachNameIsLoadedOnceEvenWhenItHasNoImage) {
    PadFaceCache cache;
    int loads = 0;
    auto loader = [&](const std::string&) {
        ++loads;
        return kit::IBitmap();  // no such image
    };
    for (int frame = 0; frame < 3; ++frame) {
        cache.Get("pad-cream.png", loader);
        cache.Get("pad-coral.png", loader);
    }
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_FALSE(cache.Get("pad-cream.png", loader).IsValid());
}

// The search starts at half the length minus two. The 22 characters of the first text give 11 - 2
// = 9, and the first blank from 9 is at 14. "Dump the echoes" (15) starts at 5 and finds 8, "ab c"
// starts at 0 and finds 2, and "Runaway" has no blank.
TEST(PadTexts, SplitPointIsTheFirstBlankFromTheMiddleLessTwo) {
    EXPECT_EQ(FindSplitBlank("Hold, or touch the pad"), 14u);  // search from index 9
    EXPECT_EQ(FindSplitBlank("a b"), std::string::npos);       // shorter than 4: never split
    EXPECT_EQ(FindSplitBlank("Dump the echoes"), 8u);
    EXPECT_EQ(FindSplitBlank("Runaway"), std::string::npos);
    EXPECT_EQ(FindSplitBlank("ab c"), 2u);
}

class PadTest : public PerformTest {};

// Each step starts from a cleared edit log and is checked four ways: the changes sent, whether the
// parameter reads on, the latch flag and whether Latched is drawn. A shift press latches; the next
// press of either kind sends 0 and unlatches, and the release after it sends nothing.
TEST_F(PadTest, ChokeAndCatchLatchWithShiftUntilTheNextPress) {
    struct Step {
        bool press;  // else release
        bool shift;
        Changes sent;
        bool lit;  // parameter on afterwards
        bool latched;
    };
    struct Case {
        const char* pad;
        int param;
        std::vector<Step> steps;
    } cases[] = {
        {"choke",
         kPerfChoke,
         {{true, false, {{kPerfChoke, 1}}, true, false},
          {false, false, {{kPerfChoke, 0}}, false, false},
          {true, true, {{kPerfChoke, 1}}, true, true},
          {false, false, {}, true, true},
          {true, false, {{kPerfChoke, 0}}, false, false},
          {false, false, {}, false, false},
          {true, true, {{kPerfChoke, 1}}, true, true},
          {false, true, {}, true, true},
          {true, true, {{kPerfChoke, 0}}, false, false},
          {false, true, {}, false, false}}},
        {"catch",
         kPerfCatch,
         {{true, true, {{kPerfCatch, 1}}, true, true},
          {false, false, {}, true, true},
          {true, false, {{kPerfCatch, 0}}, false, false},
          {false, false, {}, false, false},
          {true, false, {{kPerfCatch, 1}}, true, false},
          {false, false, {{kPerfCatch, 0}}, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pad);
        // Each case restarts the fixture, so choke's latch cannot carry into the catch case; catch
        // is armed first because an unarmed catch ignores presses.
        SetUp();
        Set(kPerfCatchArm, 1);
        kit::IControl* pad = Attach(c.pad);
        const GestureFlags& f = plug->Gestures();
        // A reference to the live atomic, read again with load() at each step.
        const auto& latched = c.param == kPerfChoke ? f.chokeLatched : f.catchLatched;
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(i++);
            host.ClearEdits();
            if (s.press) PressOn(pad, Mouse(s.shift));
            else ReleaseOn(pad, Mouse(s.shift));
            EXPECT_EQ(Performs(), s.sent);
            EXPECT_EQ(Value(c.param) >= 0.5, s.lit);
            EXPECT_EQ(latched.load() != 0, s.latched);
            Frame();
            EXPECT_EQ(Drew("Latched"), s.latched);
        }
        TearDown();
    }
}

// Unarmed, CATCH draws its title at alpha 127 with the THROW hint, and a press and release record
// no edit and leave the parameter at 0.
TEST_F(PadTest, CatchIgnoresPressesUntilArmed) {
    kit::IControl* pad = Attach("catch");
    Frame();
    EXPECT_TRUE(Drew("THROW to use"));
    const kit::IDrawRecord* title = FindText("CATCH");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textStyle.mFGColor.A, 127);
    host.ClearEdits();
    PressOn(pad);
    ReleaseOn(pad);
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_EQ(Value(kPerfCatch), 0);
}

// With the default settings TAP reads as a tempo tap for the free time; in step mode (kMode 1) the
// same pad becomes STEP and sends Next Step 1 and then 0 inside one begin and end.
TEST_F(PadTest, TapOrStepBySequenceModeOnly) {
    kit::IControl* tap = Attach("tap");
    Frame();
    EXPECT_TRUE(Drew("TAP"));
    EXPECT_TRUE(Drew("Tap to set Free time")) << "synchronised to the host, a tap moves the free time";
    // MIDI step mode alone still taps the tempo: two taps 0.4 s apart set a 400 ms free time.
    Set(kMidiMode, 2);
    Click(tap);
    host.Advance(0.4);
    Click(tap);
    EXPECT_EQ(Value(kSync), 0);
    EXPECT_NEAR(Value(kTimeMs), 400, 1e-6);
    EXPECT_EQ(Value(kStepAdv), 0);
    Frame();
    EXPECT_TRUE(Drew("Tap to set time"));

    Set(kMode, 1);
    Frame();
    EXPECT_TRUE(Drew("STEP"));
    EXPECT_TRUE(Drew("Next step"));
    host.ClearEdits();
    PressOn(tap);
    EXPECT_EQ(Value(kStepAdv), 1);
    ReleaseOn(tap);
    EXPECT_EQ(PerformsOf(kStepAdv), (std::vector<double>{1, 0}));
    EXPECT_EQ(Count(Edit::kBegin, kStepAdv), 1);
    EXPECT_EQ(Count(Edit::kEnd, kStepAdv), 1);
    // A release while Next Step is already 0 sends nothing.
    Set(kMode, 0);
    host.ClearEdits();
    Click(tap);
    EXPECT_TRUE(PerformsOf(kStepAdv).empty());
}

// The window reports every second press of a fast pair as a double click; each is still a tap.
TEST_F(PadTest, EveryTapCountsHoweverFastTheTapsFollow) {
    // Taps k = 1 and k = 3 arrive as double clicks. From the second tap on, the free time must
    // equal the gap: 0.2 s gives 200 ms.
    struct Case {
        double seconds;  // between taps
        double ms;       // the free time they set
    } cases[] = {{0.35, 350}, {0.3, 300}, {0.2, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        SetUp();
        kit::IControl* tap = Attach("tap");
        const kit::IRECT r = tap->GetTargetRECT();
        for (int k = 0; k < 4; ++k) {
            if (k % 2 == 0) {
                Click(tap);
            } else {
                ui->OnMouseDblClick(r.MW(), r.MH(), Mouse());
                ui->OnMouseUp(r.MW(), r.MH(), Mouse());
            }
            if (k > 0) {
                EXPECT_EQ(Value(kSync), 0) << "tap " << k;
                EXPECT_NEAR(Value(kTimeMs), c.ms, 1e-6) << "tap " << k;
            }
            // The clock moves after every tap, so the next tap measures exactly c.seconds.
            host.Advance(c.seconds);
        }
        TearDown();
    }
}

// In step mode each press of STEP or NEXT, the second of a double click too, is one step.
TEST_F(PadTest, DoubleClickOnStepOrNextIsASecondPress) {
    // Step mode is set once; both pads are attached to the same surface in turn.
    Set(kMode, 1);
    for (const char* name : {"tap", "next"}) {
        SCOPED_TRACE(name);
        kit::IControl* pad = Attach(name);
        const kit::IRECT r = pad->GetTargetRECT();
        Click(pad);
        host.ClearEdits();
        // The double click alone must set Next Step to 1, and its mouse-up sets it back to 0: the
        // same 1, 0 pair a plain click sends.
        ui->OnMouseDblClick(r.MW(), r.MH(), Mouse());
        EXPECT_EQ(Value(kStepAdv), 1);
        ui->OnMouseUp(r.MW(), r.MH(), Mouse());
        EXPECT_EQ(Value(kStepAdv), 0);
        EXPECT_EQ(PerformsOf(kStepAdv), (std::vector<double>{1, 0}));
    }
}

// Rebuilds the plugin for a standalone host. In free time, 500 ms reads as 60000 / 500 = 120 BPM;
// once synced, the pad shows the tap hint instead.
TEST_F(PadTest, TapShowsFreeTimeAsTempoInTheStandaloneProgram) {
    plug.reset();
    ui.reset();
    plug = std::make_unique<Kestrel>(host.Info(kit::kHostStandalone));
    host.Attach(plug.get());
    Reset();
    MakeSurface(Backend::kRecorder);
    Attach("tap");
    Set(kSync, 0);
    Set(kTimeMs, 500);
    Frame();
    EXPECT_TRUE(Drew("120 BPM"));
    Set(kSync, 1);
    Frame();
    EXPECT_TRUE(Drew("Tap to set Free time"));
}

// SLOW latches on one press and needs a second click to turn off, which makes two edit pairs
// carrying 1 then 0. HOLD is on only while pressed, and its press and release share one edit pair.
TEST_F(PadTest, SlowTogglesOnPressAndHoldIsStrictlyMomentary) {
    kit::IControl* slow = Attach("slow");
    kit::IControl* hold = Attach("hold");
    host.ClearEdits();
    PressOn(slow);
    EXPECT_EQ(Value(kSlowdown), 1);
    ReleaseOn(slow);
    EXPECT_EQ(Value(kSlowdown), 1);
    Frame();
    EXPECT_TRUE(Drew("Latched"));
    Click(slow);
    EXPECT_EQ(Value(kSlowdown), 0);
    EXPECT_EQ(PerformsOf(kSlowdown), (std::vector<double>{1, 0}));
    EXPECT_EQ(Count(Edit::kBegin, kSlowdown), 2);
    EXPECT_EQ(Count(Edit::kEnd, kSlowdown), 2);

    PressOn(hold);
    EXPECT_EQ(Value(kHold), 1);
    Frame();
    EXPECT_TRUE(Drew("Runaway"));
    ReleaseOn(hold);
    EXPECT_EQ(Value(kHold), 0);
    Frame();
    EXPECT_TRUE(Drew("Hold for runaway"));
    // The press and its release are one host edit.
    EXPECT_EQ(PerformsOf(kHold), (std::vector<double>{1, 0}));
    EXPECT_EQ(Count(Edit::kBegin, kHold), 1);
    EXPECT_EQ(Count(Edit::kEnd, kHold), 1);
}

// With no step mode NEXT sends nothing; MIDI mode 2 alone is enough to enable it.
TEST_F(PadTest, NextWorksInEitherStepMode) {
    kit::IControl* next = Attach("next");
    Frame();
    EXPECT_TRUE(Drew("Step mode only"));
    Click(next);
    EXPECT_TRUE(PerformsOf(kStepAdv).empty());
    Set(kMidiMode, 2);
    Frame();
    EXPECT_TRUE(Drew("Next step"));
    PressOn(next);
    EXPECT_EQ(Value(kStepAdv), 1);
    ReleaseOn(next);
    EXPECT_EQ(Value(kStepAdv), 0);
}

// For each held pad, closing the editor and destroying the surface brings the parameter back to 0
// and matches every begin edit with an end.
TEST_F(PadTest, HeldGesturesLetGoWhenTheEditorCloses) {
    struct Case {
        const char* pad;
        int param;
    } cases[] = {{"hold", kHold}, {"choke", kPerfChoke}, {"next", kStepAdv}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pad);
        SetUp();
        // Step mode lets NEXT send its 1 on press, so all three cases start from a value of 1.
        Set(kMode, 1);
        host.OpenEditor();
        kit::IControl* pad = Attach(c.pad);
        host.ClearEdits();
        PressOn(pad);
        ASSERT_EQ(Value(c.param), 1);
        host.CloseEditor();
        ui.reset();  // the window closes with the finger still down
        EXPECT_EQ(Value(c.param), 0);
        EXPECT_EQ(Count(Edit::kBegin, c.param), Count(Edit::kEnd, c.param));
        TearDown();
    }
}

// Hide releases the held pad at once, before any mouse-up arrives.
TEST_F(PadTest, HidingAPadReleasesIt) {
    kit::IControl* hold = Attach("hold");
    PressOn(hold);
    ASSERT_EQ(Value(kHold), 1);
    hold->Hide(true);
    EXPECT_EQ(Value(kHold), 0);
    // The release that the window still delivers later changes nothing.
    host.ClearEdits();
    ReleaseOn(hold);
    EXPECT_TRUE(host.Edits().empty());
}

// Cancelling the touch at the pad's centre drops HOLD to 0 just as lifting the finger would.
TEST_F(PadTest, CancelledTouchReleasesLikeALift) {
    kit::IControl* hold = Attach("hold");
    const kit::IRECT r = hold->GetTargetRECT();
    Press(r.MW(), r.MH(), Touch(5));
    ASSERT_EQ(Value(kHold), 1);
    ui->OnTouchCancelled(r.MW(), r.MH(), Touch(5));
    EXPECT_EQ(Value(kHold), 0);
}

// A shift press and release latches the choke. The double click then counts as the releasing
// press, clearing the value, the latch and the held flag, so the plain press after it chokes
// again.
TEST_F(PadTest, DoubleClickOnALatchedChokeIsThePressThatReleasesIt) {
    kit::IControl* choke = Attach("choke");
    const kit::IRECT r = choke->GetTargetRECT();
    PressOn(choke, Mouse(true));
    ReleaseOn(choke, Mouse(true));
    ASSERT_EQ(plug->Gestures().chokeLatched.load(), 1);
    ui->OnMouseDblClick(r.MW(), r.MH(), Mouse());
    EXPECT_EQ(Value(kPerfChoke), 0);
    EXPECT_EQ(plug->Gestures().chokeLatched.load(), 0);
    EXPECT_EQ(plug->Gestures().chokeHeld.load(), 0);
    ui->OnMouseUp(r.MW(), r.MH(), Mouse());
    // The next press chokes again instead of sending another off.
    PressOn(choke);
    EXPECT_EQ(Value(kPerfChoke), 1);
    ReleaseOn(choke);
    EXPECT_EQ(Value(kPerfChoke), 0);
}

// At 140 px wide the catch subtitle is drawn as two lines split at a blank, and never as the whole
// string.
TEST_F(PadTest, SubtitleBreaksOnANarrowPadAndLowPadsShowTheTitleAlone) {
    Set(kPerfCatchArm, 1);
    LayoutRecord narrow = DefaultRecord("catch");
    narrow.w = 140;
    Attach(narrow);
    Frame();
    EXPECT_TRUE(Drew("Hold, or touch"));
    EXPECT_TRUE(Drew("the pad"));
    EXPECT_FALSE(Drew("Hold, or touch the pad"));

    // The records are cleared and the surface rebuilt, so only the low pad's texts are read.
    ui->ClearRecords();
    MakeSurface(Backend::kRecorder);
    LayoutRecord low = DefaultRecord("catch");
    low.h = 78;
    Attach(low);
    Frame();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"CATCH"}));
}

// 170 x 78 falls on the compact row; the check accepts either a path fill or a rounded-rectangle
// fill as the card, and the title must still be drawn.
TEST_F(PadTest, PadWithoutFaceImageDrawsACard) {
    LayoutRecord odd = DefaultRecord("hold");
    odd.w = 170;
    odd.h = 78;  // "-compact": no image exists for it
    Attach(odd);
    Frame();
    bool card = false;
    for (const auto& r : ui->GetRecords()) card = card || r.op == "PathFill" || r.op == "FillRoundRect";
    EXPECT_TRUE(card);
    EXPECT_TRUE(Drew("HOLD"));
}

// RecordLoop captures one press and release of choke, and the value is back at 0 afterwards. Up to
// 400 rounds of Tick and Frame then wait for the replayed press to draw Loop.
TEST_F(PadTest, PadsLightWhileTheLooperReplaysTheirLane) {
    kit::IControl* choke = Attach("choke");
    RecordLoop([&] { PressOn(choke); }, [&] { ReleaseOn(choke); });
    ASSERT_EQ(Value(kPerfChoke), 0);
    // The replayed press lights the pad with "Loop" once the loop comes round to it.
    bool sawLoop = false;
    for (int i = 0; i < 400 && !sawLoop; ++i) {
        Tick();
        Frame();
        sawLoop = Drew("Loop");
    }
    EXPECT_TRUE(sawLoop);
}

}  // namespace

namespace {

class PerfChipTest : public PerformTest {
protected:
    // The SET chip lights on a raised coral card; unlit it is an outline.
    bool SetLit() {
        // A fresh Frame comes first so the colour reflects the current state; if no SET text was
        // drawn, the chip counts as unlit.
        Frame();
        const kit::IDrawRecord* set = FindText("SET");
        return set && set->textStyle.mFGColor == kit::IColor(255, 252, 249, 243);
    }
};

// With the dub pad off, SET records no edit, stays unlit and draws its label at alpha 102.
TEST_F(PerfChipTest, SetDoesNothingWhileTheDubPadIsOff) {
    kit::IControl* set = Attach("xy set");
    Set(kPerfX, 1);
    host.ClearEdits();
    Click(set);
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_FALSE(SetLit());
    const kit::IDrawRecord* label = FindText("SET");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textStyle.mFGColor.A, 102) << "dimmed while the pad is off";
}

// A latched (shift) drag past the right edge holds x at 1 with y at 0.9. SET then writes the pad
// position into kLpf and kRegen, turns the pad off and unlatches it, each parameter in one begin
// and one end edit.
TEST_F(PerfChipTest, SetCopiesThePadIntoTheKnobsAndLetsThePadGo) {
    kit::IControl* set = Attach("xy set");
    kit::IControl* pad = Attach("dub pad");
    const kit::IRECT r = pad->GetRECT();
    Press(r.R - 1, r.B - 0.9f * r.H(), Mouse(true));  // latched, dragged past the right edge: x = 1, y = 0.9
    Drag(r.R + 20, r.B - 0.9f * r.H(), Mouse(true));
    Release(r.R + 20, r.B - 0.9f * r.H(), Mouse(true));
    ASSERT_EQ(Value(kPerfXyOn), 1);
    host.ClearEdits();
    Click(set);
    EXPECT_NEAR(Value(kLpf), 12000, 1e-6);
    EXPECT_NEAR(Value(kRegen), 1.0, 1e-9);
    EXPECT_EQ(Value(kPerfXyOn), 0);
    EXPECT_EQ(plug->Gestures().xyLatched.load(), 0);
    for (int p : {kLpf, kRegen, kPerfXyOn}) {
        EXPECT_EQ(Count(Edit::kBegin, p), 1);
        EXPECT_EQ(Count(Edit::kEnd, p), 1);
    }
    // The chip confirms for 12 frames.
    for (int frame = 0; frame < 12; ++frame) EXPECT_TRUE(SetLit()) << frame;
    // The thirteenth frame is unlit again.
    EXPECT_FALSE(SetLit());
}

TEST_F(PerfChipTest, SetBelowTheRunawayBandScalesFeedback) {
    Attach("xy set");
    Set(kPerfXyOn, 1);
    Set(kPerfX, 0.5);
    Set(kPerfY, 0.435);
    Click(ui->GetControl(0));
    EXPECT_NEAR(Value(kLpf), 1897.3666, 1e-3);
    EXPECT_NEAR(Value(kRegen), 0.45, 1e-9);
}

// The XY latch chip sets xyLatched; unlatching it while kPerfXyOn is on turns the pad off with one
// begin edit. The bend latch leaves the bend on when it latches and turns it off when it
// unlatches. Snap starts at 1, and one click clears it.
TEST_F(PerfChipTest, LatchChipsToggleAndUnlatchingAnUntouchedSurfaceLetsItGo) {
    kit::IControl* xyLatch = Attach("xy latch");
    kit::IControl* bendLatch = Attach("bend latch");
    kit::IControl* snap = Attach("bend snap");
    Click(xyLatch);
    EXPECT_EQ(plug->Gestures().xyLatched.load(), 1);
    Frame();
    EXPECT_TRUE(Drew("Latch on"));
    Set(kPerfXyOn, 1);
    Set(kPerfBendOn, 1);
    host.ClearEdits();
    Click(xyLatch);
    EXPECT_EQ(Value(kPerfXyOn), 0);
    EXPECT_EQ(Count(Edit::kBegin, kPerfXyOn), 1);

    Click(bendLatch);
    EXPECT_EQ(Value(kPerfBendOn), 1) << "latching leaves the bend alone";
    Click(bendLatch);
    EXPECT_EQ(Value(kPerfBendOn), 0);

    EXPECT_EQ(plug->Gestures().bendSnap.load(), 1);
    Click(snap);
    EXPECT_EQ(plug->Gestures().bendSnap.load(), 0);
    Frame();
    EXPECT_TRUE(Drew("Snap off"));
}

// Disarming sends the arm 0 first and catch 0 second, then clears both the latch flag and the held
// flag.
TEST_F(PerfChipTest, DisarmingCatchDropsEveryCatchItHeld) {
    kit::IControl* arm = Attach("catch arm");
    kit::IControl* catchPad = Attach("catch");
    Click(arm);
    EXPECT_EQ(Value(kPerfCatchArm), 1);
    EXPECT_EQ(plug->Gestures().catchArmed.load(), 1);
    PressOn(catchPad, Mouse(true));
    ReleaseOn(catchPad, Mouse(true));
    ASSERT_EQ(Value(kPerfCatch), 1);
    host.ClearEdits();
    Click(arm);
    EXPECT_EQ(Performs(), (Changes{{kPerfCatchArm, 0}, {kPerfCatch, 0}}));
    EXPECT_EQ(plug->Gestures().catchLatched.load(), 0);
    EXPECT_EQ(plug->Gestures().catchHeld.load(), 0);
    Frame();
    EXPECT_TRUE(Drew("THROW to use"));
}

}  // namespace

namespace {

class PadFaceTest : public PerformTest {
protected:
    // Returns the text of the first DrawFittedBitmap record, which holds the face file name, or an
    // empty string when no face was drawn.
    std::string FaceDrawn() const {
        for (const auto& r : ui->GetRecords())
            if (r.op == "DrawFittedBitmap") return r.text;
        return "";
    }
};

// The hold pad's rectangle has its left edge at 24, its top at 808 and a height of 122. The face
// is drawn 16 px larger on every side, so its left is 8 and its bottom is 946.
TEST_F(PadFaceTest, FaceFollowsStateAndPressOverTheGrownRectangle) {
    kit::IControl* hold = Attach("hold");  // 262 x 122: the plain size class
    Frame();
    EXPECT_EQ(FaceDrawn(), "pad-cream.png");
    for (const auto& r : ui->GetRecords())
        if (r.op == "DrawFittedBitmap") {
            ASSERT_EQ(r.args.size(), 4u);
            EXPECT_EQ(r.args[0], 24 - 16);  // the draw rectangle: 16 larger on every side
            EXPECT_EQ(r.args[3], 808 + 122 + 16);
        }
    PressOn(hold);
    Frame();
    EXPECT_EQ(FaceDrawn(), "pad-coral-down.png");
    ReleaseOn(hold);
    Frame();
    EXPECT_EQ(FaceDrawn(), "pad-cream.png");
}

// An unarmed catch pad draws each face with blend 0.45 but keeps the cream image.
TEST_F(PadFaceTest, UnavailablePadDrawsItsFaceAtReducedWeight) {
    Attach("catch");
    Frame();
    for (const auto& r : ui->GetRecords())
        if (r.op == "DrawFittedBitmap") {
            EXPECT_FLOAT_EQ(r.blend, 0.45f);
        }
    EXPECT_EQ(FaceDrawn(), "pad-cream.png");
}

}  // namespace
