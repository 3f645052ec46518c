/*
 * Tests the two performance controls on the editor surface: the "dub pad" XY pad and the "bend
 * ribbon". Each fixture attaches its control by name through PerformTest and keeps its rectangle.
 * Tests drive the control with Press, Drag and Release, or with direct mouse calls. Assertions
 * read parameter values, the host's begin/perform/end edit log, the plugin's shared gesture
 * atomics (latched, held, catch, snap) and the draw records of the last Frame. Together they cover
 * position mapping and clamping, one host edit per touch, shift latching and double-click release,
 * letting go on hide or editor close, degenerate sizes, and the trails and bands drawn on the pad.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/editor/perform_fixture.h"

namespace {

class XYPadTest : public PerformTest {
protected:
    // Attaching in SetUp gives every pad test the pad control and its rectangle before the test
    // body runs.
    void SetUp() override {
        PerformTest::SetUp();
        pad = Attach("dub pad");
        r = pad->GetRECT();
    }
    // Trail segments drawn in the last frame: the live trail's colour and the looper ghost's colour.
    int Segments(int red, int green, int blue) const {
        int n = 0;
        for (const auto& rec : ui->GetRecords())
            if (rec.op == "DrawLine" && rec.color.R == red && rec.color.G == green && rec.color.B == blue) ++n;
        return n;
    }
    int LiveSegments() const { return Segments(255, 176, 138); }
    // The runaway stripes share the ghost's red and green, and Segments ignores alpha, so they are
    // subtracted here.
    int GhostSegments() const { return Segments(217, 105, 74) - RunawayStripes(); }
    // The runaway band's stripes share the coral colour at alpha 70.
    int RunawayStripes() const {
        int n = 0;
        for (const auto& rec : ui->GetRecords())
            if (rec.op == "DrawLine" && rec.color.R == 217 && rec.color.G == 105 && rec.color.A == 70) ++n;
        return n;
    }

    kit::IControl* pad = nullptr;
    kit::IRECT r;
};

// X grows to the right and Y grows upward from the bottom edge: a press 0.75 of the height above
// r.B reads as Y 0.75. Points outside the pad clamp to 0 or 1 on each axis. Pressing turns
// kPerfXyOn on, and releasing turns it off.
TEST_F(XYPadTest, TouchMovesFilterAndFeedbackClampedAtTheEdges) {
    Press(r.L + 0.25f * r.W(), r.B - 0.75f * r.H());
    EXPECT_EQ(Value(kPerfXyOn), 1);
    EXPECT_NEAR(Value(kPerfX), 0.25, 1e-6);
    EXPECT_NEAR(Value(kPerfY), 0.75, 1e-6);
    struct Case {
        float x, y;
        double px, py;
    } cases[] = {{r.R + 50, r.B + 50, 1, 0}, {r.L - 50, r.T - 50, 0, 1}, {r.L, r.B, 0, 0}, {r.MW(), r.MH(), 0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Drag(c.x, c.y);
        EXPECT_NEAR(Value(kPerfX), c.px, 1e-6);
        EXPECT_NEAR(Value(kPerfY), c.py, 1e-6);
    }
    Release(r.MW(), r.MH());
    EXPECT_EQ(Value(kPerfXyOn), 0);
}

// The press plus ten drags give eleven performs of kPerfX. Each of the three parameters gets
// exactly one begin and one end around them, so the host sees the whole touch as one edit.
TEST_F(XYPadTest, PressDragReleaseIsOneHostEdit) {
    host.ClearEdits();
    Press(r.MW(), r.MH());
    for (int i = 0; i < 10; ++i) Drag(r.L + 30.f * i, r.MH());
    Release(r.MW(), r.MH());
    for (int p : {kPerfXyOn, kPerfX, kPerfY}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Count(Edit::kBegin, p), 1);
        EXPECT_EQ(Count(Edit::kEnd, p), 1);
    }
    EXPECT_EQ(Count(Edit::kPerform, kPerfX), 11);
    // Begins come before every perform, ends after.
    const auto edits = host.Edits();
    EXPECT_EQ(edits.front().kind, Edit::kBegin);
    EXPECT_EQ(edits.back().kind, Edit::kEnd);
}

// The press and 30 drags make 31 points, but only the last 24 are kept, drawn as 23 segments.
// After a new press and one drag there are 2 points, so 1 segment.
TEST_F(XYPadTest, TrailKeepsTheLastTwentyFourPoints) {
    Press(r.L + 10, r.MH());
    for (int i = 0; i < 30; ++i) Drag(r.L + 10 + 20.f * i, r.MH());
    Frame();
    EXPECT_EQ(LiveSegments(), 23);
    // A new touch starts a new trail.
    Release(r.MW(), r.MH());
    Press(r.MW(), r.MH());
    Drag(r.MW() + 5, r.MH());
    Frame();
    EXPECT_EQ(LiveSegments(), 1);
}

// A shift press and release latches the pad, so kPerfXyOn stays 1 after release. A plain touch
// while latched performs kPerfXyOn only as 1, never 0. A second shift press clears the latch at
// once, and its release then turns the pad off.
TEST_F(XYPadTest, LatchedPadKeepsSoundingUntilAShiftTouchUnlatchesIt) {
    Press(r.MW(), r.MH(), Mouse(true));  // shift: latch
    Release(r.MW(), r.MH(), Mouse(true));
    EXPECT_EQ(plug->Gestures().xyLatched.load(), 1);
    EXPECT_EQ(Value(kPerfXyOn), 1);
    host.ClearEdits();
    Press(r.L + 20, r.T + 20);  // a plain touch moves it and leaves it latched
    Release(r.L + 20, r.T + 20);
    EXPECT_TRUE(PerformsOf(kPerfXyOn) == std::vector<double>{1});
    EXPECT_EQ(Value(kPerfXyOn), 1);
    Press(r.MW(), r.MH(), Mouse(true));  // shift again: unlatch; the release lets go
    EXPECT_EQ(plug->Gestures().xyLatched.load(), 0);
    Release(r.MW(), r.MH(), Mouse(true));
    EXPECT_EQ(Value(kPerfXyOn), 0);
}

// With the catch armed, a touch throws the catch at press and drops it at release. Each change is
// its own begin/end pair, giving two begins and two ends. If the catch is already on, the touch
// sends no catch performs and leaves it at 1.
TEST_F(XYPadTest, TouchThrowsAnArmedCatchForItsDuration) {
    Set(kPerfCatchArm, 1);
    host.ClearEdits();
    Press(r.MW(), r.MH());
    EXPECT_EQ(Value(kPerfCatch), 1);
    EXPECT_EQ(plug->Gestures().xyCatch.load(), 1);
    Release(r.MW(), r.MH());
    EXPECT_EQ(Value(kPerfCatch), 0);
    EXPECT_EQ(PerformsOf(kPerfCatch), (std::vector<double>{1, 0}));
    EXPECT_EQ(Count(Edit::kBegin, kPerfCatch), 2);
    EXPECT_EQ(Count(Edit::kEnd, kPerfCatch), 2);

    // Catch already on (held on its pad): the touch leaves it alone.
    Set(kPerfCatch, 1);
    host.ClearEdits();
    Press(r.MW(), r.MH());
    Release(r.MW(), r.MH());
    EXPECT_TRUE(PerformsOf(kPerfCatch).empty());
    EXPECT_EQ(Value(kPerfCatch), 1);
}

// A double click after a shift latch turns the pad off and clears the latch. It also sets X and Y
// to 0.73 and 0.29, and afterwards a plain touch is momentary again.
TEST_F(XYPadTest, DoubleClickLetsTheLatchGoWithThePad) {
    Press(r.MW(), r.MH(), Mouse(true));
    Release(r.MW(), r.MH(), Mouse(true));
    ASSERT_EQ(plug->Gestures().xyLatched.load(), 1);
    ui->OnMouseDblClick(r.MW(), r.MH(), Mouse());
    EXPECT_EQ(Value(kPerfXyOn), 0);
    EXPECT_NEAR(Value(kPerfX), 0.73, 1e-9);
    EXPECT_NEAR(Value(kPerfY), 0.29, 1e-9);
    EXPECT_EQ(plug->Gestures().xyLatched.load(), 0);
    // So a plain touch is momentary again.
    Press(r.MW(), r.MH());
    Release(r.MW(), r.MH());
    EXPECT_EQ(Value(kPerfXyOn), 0);
}

// Hiding the pad mid-touch must release everything the touch took: kPerfXyOn, the thrown catch and
// xyHeld. Closing the editor mid-touch and destroying the surface must leave the pad off, and
// every begin must have a matching end.
TEST_F(XYPadTest, HidingOrClosingLetsATouchedPadGo) {
    Set(kPerfCatchArm, 1);
    Press(r.MW(), r.MH());
    ASSERT_EQ(Value(kPerfXyOn), 1);
    pad->Hide(true);
    EXPECT_EQ(Value(kPerfXyOn), 0);
    EXPECT_EQ(Value(kPerfCatch), 0);
    EXPECT_EQ(plug->Gestures().xyHeld.load(), 0);
    pad->Hide(false);

    host.OpenEditor();
    host.ClearEdits();
    Press(r.MW(), r.MH());
    host.CloseEditor();
    ui.reset();
    EXPECT_EQ(Value(kPerfXyOn), 0);
    for (int p : {kPerfXyOn, kPerfX, kPerfY}) EXPECT_EQ(Count(Edit::kBegin, p), Count(Edit::kEnd, p));
}

// Zero and negative sizes: press, drag and drawing must still leave X and Y finite.
TEST_F(XYPadTest, EmptyPadNeverDividesByZero) {
    for (float size : {0.f, -40.f}) {
        SCOPED_TRACE(size);
        LayoutRecord empty = DefaultRecord("dub pad");
        empty.w = size;
        empty.h = size;
        MakeSurface(Backend::kRecorder);
        kit::IControl* c = Attach(empty);
        c->OnMouseDown(empty.x + 5, empty.y + 5, Mouse());
        c->OnMouseDrag(empty.x + 50, empty.y - 50, 45, -55, Mouse());
        EXPECT_TRUE(std::isfinite(Value(kPerfX)));
        EXPECT_TRUE(std::isfinite(Value(kPerfY)));
        Frame();
        c->OnMouseUp(empty.x, empty.y, Mouse());
    }
}

// At the default size both the word and the coral stripes are drawn. At height 160 the word is
// dropped but the stripes remain.
TEST_F(XYPadTest, SmallPadDropsTheRunawayWordButKeepsTheBand) {
    Frame();
    EXPECT_TRUE(Drew("RUNAWAY"));
    EXPECT_GT(RunawayStripes(), 0);
    LayoutRecord low = DefaultRecord("dub pad");
    low.h = 160;
    MakeSurface(Backend::kRecorder);
    Attach(low);
    Frame();
    EXPECT_FALSE(Drew("RUNAWAY"));
    EXPECT_GT(RunawayStripes(), 0);
}

// The looper records one bar while the puck circles, which takes at most 399 ticks. After that,
// the 420 ticks of playback draw the ghost every frame. A wrap is detected when the play position
// drops by more than 0.5. longest checks that the ghost holds at most 24 points (23 segments).
// atWrap keeps the count seen at the last wrap, which must be 0.
TEST_F(XYPadTest, GhostTrailFollowsTheLoopAndRestartsWhenItWraps) {
    // Circle the puck slowly through a whole one-bar take; the take completes on its own after a bar.
    const float cx = r.MW(), cy = r.MH(), radius = 30;
    plug->SetLoopBars(1);
    Tick();
    ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
    Tick();
    Tick();
    ASSERT_EQ(plug->ReadSequenceView().looperState, LoopArmed);
    Press(cx + radius, cy);
    for (int i = 1; i < 400 && plug->ReadSequenceView().looperState != LoopPlaying; ++i) {
        const double a = 2 * 3.14159265358979 * i / 188;  // one turn per bar of 512-frame blocks
        Drag(cx + radius * static_cast<float>(std::cos(a)), cy + radius * static_cast<float>(std::sin(a)));
        Tick();
    }
    ASSERT_EQ(plug->ReadSequenceView().looperState, LoopPlaying);
    Release(cx, cy);
    // Now the looper replays the circle: the ghost grows to 24 points and starts afresh at every wrap,
    // though the circle has no jump there.
    int longest = 0, wraps = 0, atWrap = -1;
    double lastPhase = plug->ReadSequenceView().position;
    for (int i = 0; i < 420; ++i) {
        Tick();
        Frame();
        const double phase = plug->ReadSequenceView().position;
        const int n = GhostSegments();
        longest = std::max(longest, n);
        if (phase + 0.5 < lastPhase) {
            ++wraps;
            atWrap = n;
        }
        lastPhase = phase;
    }
    EXPECT_EQ(longest, 23);
    EXPECT_GE(wraps, 1);
    EXPECT_EQ(atWrap, 0);
}

// YAt maps t from 0 to 1 onto the ribbon, leaving an 18 px inset at each end, with t = 0 at the
// bottom. For example, a 236 px ribbon has 200 px of travel, and t = 0.5 sits 118 px above its
// bottom.
class RibbonTest : public PerformTest {
protected:
    void SetUp() override {
        PerformTest::SetUp();
        ribbon = Attach("bend ribbon");
        r = ribbon->GetRECT();
    }
    float YAt(double t) const { return static_cast<float>(r.B - 18 - (r.H() - 36) * t); }

    kit::IControl* ribbon = nullptr;
    kit::IRECT r;
};

TEST_F(RibbonTest, SnapsToIntervalsOrBendsLinearly) {
    struct Case {
        bool snap;
        double t;
        double semitones;
    } cases[] = {{true, 0, -24},   {true, 0.5, 0},      {true, 1, 24},
                 {true, 0.34, -5}, {false, 0.34, -3.8}, {false, 0.65, 3.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << (c.snap ? " snap" : " linear"));
        plug->Gestures().bendSnap.store(c.snap ? 1 : 0);
        Press(r.MW(), YAt(c.t));
        EXPECT_EQ(Value(kPerfBendOn), 1);
        EXPECT_NEAR(Value(kPerfBend), c.semitones, 1e-3);
        Release(r.MW(), YAt(c.t));
        EXPECT_EQ(Value(kPerfBendOn), 0);
        EXPECT_NEAR(Value(kPerfBend), c.semitones, 1e-3) << "the amount stays after the release";
    }
}

// The first perform must be the amount and the second the switch, so the bend is set before it
// turns on. Dragging 100 px above the top clamps the bend to +24. Each parameter still gets
// exactly one begin/end pair.
TEST_F(RibbonTest, TouchSendsTheAmountFirstAndIsOneHostEdit) {
    plug->Gestures().bendSnap.store(0);
    host.ClearEdits();
    Press(r.MW(), YAt(0.7));
    Drag(r.MW(), YAt(0.8));
    Drag(r.MW(), r.T - 100);
    EXPECT_NEAR(Value(kPerfBend), 24, 1e-9);
    Release(r.MW(), r.T);
    const auto performs = Performs();
    ASSERT_GE(performs.size(), 2u);
    EXPECT_EQ(performs[0].first, kPerfBend);
    EXPECT_EQ(performs[1].first, kPerfBendOn);
    for (int p : {kPerfBendOn, kPerfBend}) {
        EXPECT_EQ(Count(Edit::kBegin, p), 1);
        EXPECT_EQ(Count(Edit::kEnd, p), 1);
    }
}

// A shift touch latches the bend on. A double click then clears the latch and zeroes both the
// switch and the amount.
TEST_F(RibbonTest, LatchWithShiftAndDoubleClickLetsItGo) {
    Press(r.MW(), YAt(0.9), Mouse(true));
    Release(r.MW(), YAt(0.9), Mouse(true));
    EXPECT_EQ(plug->Gestures().bendLatched.load(), 1);
    EXPECT_EQ(Value(kPerfBendOn), 1);
    ui->OnMouseDblClick(r.MW(), YAt(0.9), Mouse());
    EXPECT_EQ(Value(kPerfBendOn), 0);
    EXPECT_EQ(Value(kPerfBend), 0);
    EXPECT_EQ(plug->Gestures().bendLatched.load(), 0);
}

// Heights of 36 px and below leave no travel between the two 18 px insets. A press there must give
// a bend of 0, and drawing must still work.
TEST_F(RibbonTest, ShortRibbonSitsAtZeroInsteadOfDividingByZero) {
    for (float h : {36.f, 20.f, 0.f, -10.f}) {
        SCOPED_TRACE(h);
        LayoutRecord flat = DefaultRecord("bend ribbon");
        flat.w = 30;
        flat.h = h;
        MakeSurface(Backend::kRecorder);
        kit::IControl* c = Attach(flat);
        plug->Gestures().bendSnap.store(0);
        c->OnMouseDown(flat.x + 5, flat.y + 5, Mouse());
        EXPECT_EQ(Value(kPerfBend), 0);
        Frame();
        c->OnMouseUp(flat.x + 5, flat.y + 5, Mouse());
    }
}

TEST_F(RibbonTest, DrawsTheLiveBendAndThePuck) {
    plug->Gestures().bendSnap.store(1);
    Press(r.MW(), YAt(0.8));  // +7
    for (int i = 0; i < 40; ++i) Block();
    Frame();
    EXPECT_GT(plug->Status().bendSemitones.load(), 0.01);
    int bars = 0, pucks = 0;
    for (const auto& rec : ui->GetRecords()) {
        if (rec.op == "FillRoundRect" && rec.color.A == 140) ++bars;
        if (rec.op == "FillCircle" && rec.color == kit::IColor(255, 255, 244, 236)) ++pucks;
    }
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(pucks, 1);
    EXPECT_TRUE(Drew("+7"));
    EXPECT_TRUE(Drew("-24"));
    Release(r.MW(), YAt(0.8));
}

}  // namespace

namespace {

class RibbonReleaseTest : public PerformTest {};

// Same release rules as the pad: hiding the ribbon mid-touch clears kPerfBendOn and bendHeld.
// Closing the editor mid-touch leaves the bend off, with begins and ends balanced.
TEST_F(RibbonReleaseTest, HidingOrClosingLetsATouchedRibbonGo) {
    kit::IControl* ribbon = Attach("bend ribbon");
    const kit::IRECT r = ribbon->GetRECT();
    Press(r.MW(), r.T + 40);
    ASSERT_EQ(Value(kPerfBendOn), 1);
    ribbon->Hide(true);
    EXPECT_EQ(Value(kPerfBendOn), 0);
    EXPECT_EQ(plug->Gestures().bendHeld.load(), 0);
    ribbon->Hide(false);

    host.OpenEditor();
    host.ClearEdits();
    Press(r.MW(), r.T + 40);
    host.CloseEditor();
    ui.reset();
    EXPECT_EQ(Value(kPerfBendOn), 0);
    for (int p : {kPerfBendOn, kPerfBend}) EXPECT_EQ(Count(Edit::kBegin, p), Count(Edit::kEnd, p));
}

}  // namespace
