/*
 * Drives the looper strip through simulated taps, touches and mouse clicks, then checks the
 * plugin's loop length, its sequence view, the performance parameters it sent and the text it
 * drew. SetUp puts three tap points in one row, 40% down the strip: REC a sixth of the way in from
 * the left, PLAY at the middle and LEN a sixth of the way in from the right. The tests move the
 * clock with host.Advance, let the audio side run with Block or Tick, and read drawing only after
 * Frame. The order of these calls stands for what the looper has or has not yet reported.
 */
#include <gtest/gtest.h>

#include "tests/editor/perform_fixture.h"

namespace {

class LoopStripTest : public PerformTest {
protected:
    void SetUp() override {
        PerformTest::SetUp();
        // Attach returns the control built for the layout entry named "loop"; its rectangle fixes
        // the three tap points below.
        strip = Attach("loop");
        const kit::IRECT& r = strip->GetRECT();
        // Example: a strip with T = 100 and height 50 gives y = 100 + 20 = 120 for all three
        // points.
        const float y = r.T + 0.4f * r.H();
        rec = {r.L + r.W() / 6, y};
        play = {r.MW(), y};
        len = {r.R - r.W() / 6, y};
    }
    struct Point {
        float x, y;
    };
    // A press and a release at the same point with no clock advance between them, so a Tap never
    // reaches any hold time.
    void Tap(Point p, const kit::IMouseMod& mod = Mouse()) {
        Press(p.x, p.y, mod);
        Release(p.x, p.y, mod);
    }
    // Read from the plugin's sequence view; the tests run Tick after a tap before they expect the
    // state to change.
    int State() { return plug->ReadSequenceView().looperState; }
    // The values the momentary presses sent to the loop record and clear parameters.
    std::vector<double> RecordSent() const { return PerformsOf(kPerfLoopRec); }
    std::vector<double> ClearSent() const { return PerformsOf(kPerfLoopClear); }
    // The hold-to-clear bar: a coral rounded rectangle 3 px high at the bottom of REC.
    bool ClearBarDrawn() const {
        // Scans the recorded draw calls for a fill in that colour where args[3] minus args[1] is
        // 3; the 0.01 tolerance absorbs float rounding.
        for (const auto& r : ui->GetRecords())
            if (r.op == "FillRoundRect" && r.color == kit::IColor(255, 217, 105, 74) && r.args.size() >= 4 &&
                std::abs((r.args[3] - r.args[1]) - 3) < 0.01f)
                return true;
        return false;
    }

    kit::IControl* strip = nullptr;
    Point rec, play, len;
};

// LEN steps 2, 4, 8 and then back to 1 while the looper is empty. A second touch 0.3 s after the
// first counts on from the value just requested (4 to 8), although the sequence view still reports
// 2.
TEST_F(LoopStripTest, LenCyclesWhileEmptyAndAQuickSecondTouchContinues) {
    Frame();
    EXPECT_TRUE(Drew("2 BARS"));
    Tap(len, Touch(1));
    EXPECT_EQ(plug->LoopBars(), 4);
    host.Advance(0.3);
    Tap(len, Touch(2));  // before the looper reports 4
    EXPECT_EQ(plug->ReadSequenceView().bars, 2);
    EXPECT_EQ(plug->LoopBars(), 8);
    // Block lets the looper take the requested 8 bars, so the touch 0.6 s later starts from 8 and
    // wraps round to 1.
    Block();
    host.Advance(0.6);
    Tap(len, Touch(3));
    EXPECT_EQ(plug->LoopBars(), 1) << "8 bars go round to 1";
    Block();
    Frame();
    EXPECT_TRUE(Drew("1 BAR"));
    // Without a block in between, a slow second touch continues from what the looper reports.
    host.Advance(0.6);
    Tap(len, Touch(4));
    host.Advance(0.6);
    // Touch 4 asked for 2 but no Block ran, so the looper still reports 1; touch 5, 0.6 s later,
    // counts on from that 1 and asks for 2 again rather than 4.
    Tap(len, Touch(5));
    EXPECT_EQ(plug->LoopBars(), 2);
}

// The double click that arrives 0.2 s after a click must not count as one more LEN step, so the
// length stays at 4.
TEST_F(LoopStripTest, MouseDoubleClickOnLenLeavesTheLength) {
    Tap(len);
    EXPECT_EQ(plug->LoopBars(), 4);
    host.Advance(0.2);
    ui->OnMouseDblClick(len.x, len.y, Mouse());
    EXPECT_EQ(plug->LoopBars(), 4);
}

TEST_F(LoopStripTest, LenInFreeTimeShowsTheSeconds) {
    Set(kSync, 0);
    Set(kTimeMs, 400);
    Block();
    Frame();
    // The three alternatives accept the bars and the seconds drawn as one string or as separate
    // texts.
    EXPECT_TRUE(Drew("2 BARS \u00b7 3.2 s") || (Drew("2 BARS") && Drew("3.2 s")) || (Drew("2") && Drew("3.2 s")));
}

// The record press goes out on touch-down. The bar appears once more than a quarter of the 0.6 s
// hold (0.15 s) has passed, and the clear is sent once, between 0.59 and 0.61 s, when the bar goes
// away.
TEST_F(LoopStripTest, RecHeldSendsRecordThenClearAtSixTenthsWithTheBarFromAQuarter) {
    host.ClearEdits();
    Press(rec.x, rec.y, Touch(7));
    EXPECT_EQ(RecordSent(), (std::vector<double>{1}));
    Frame();
    EXPECT_FALSE(ClearBarDrawn());
    host.Advance(0.14);
    Frame();
    EXPECT_FALSE(ClearBarDrawn());
    host.Advance(0.02);  // 0.16 s: past a quarter of the hold
    Frame();
    EXPECT_TRUE(ClearBarDrawn());
    host.Advance(0.43);  // 0.59 s
    Frame();
    EXPECT_TRUE(ClearSent().empty());
    host.Advance(0.02);  // 0.61 s
    Frame();
    EXPECT_EQ(ClearSent(), (std::vector<double>{1}));
    EXPECT_FALSE(ClearBarDrawn());
    // Five more frames, up to 1.11 s with the finger still down, must not send a second clear.
    for (int i = 0; i < 5; ++i) {
        host.Advance(0.1);
        Frame();
    }
    EXPECT_EQ(ClearSent(), (std::vector<double>{1})) << "a long press clears once";
    Release(rec.x, rec.y, Touch(7));
}

TEST_F(LoopStripTest, LiftingBeforeSixTenthsClearsNothing) {
    host.ClearEdits();
    Press(rec.x, rec.y, Touch(7));
    host.Advance(0.5);
    Frame();
    Release(rec.x, rec.y, Touch(7));
    host.Advance(0.5);
    Frame();
    EXPECT_TRUE(ClearSent().empty());
}

// Once Tick has let the audio side take the record press, a second finger on REC requests a loop
// action, and the clear that would fire at 0.6 s never comes.
TEST_F(LoopStripTest, SecondFingerUndoesAndCancelsTheLongPress) {
    host.ClearEdits();
    Press(rec.x, rec.y, Touch(1));
    host.Advance(0.1);
    EXPECT_FALSE(plug->LoopActionRequested());
    Tick();  // the audio side takes the record press
    Press(rec.x + 10, rec.y, Touch(2));
    EXPECT_TRUE(plug->LoopActionRequested());
    host.Advance(1.0);
    Frame();
    EXPECT_TRUE(ClearSent().empty());
    EXPECT_EQ(RecordSent(), (std::vector<double>{1, 0})) << "one record press, released by the idle task";
    Release(rec.x + 10, rec.y, Touch(2));
    Release(rec.x, rec.y, Touch(1));
}

// Hiding REC 0.3 s into the hold drops the pending clear, so nothing is sent even though 0.9 s
// pass in all.
TEST_F(LoopStripTest, HidingCancelsThePendingClear) {
    host.ClearEdits();
    Press(rec.x, rec.y, Touch(3));
    host.Advance(0.3);
    Frame();
    strip->Hide(true);
    host.Advance(0.5);
    Frame();
    strip->Hide(false);
    host.Advance(0.1);
    Frame();
    EXPECT_TRUE(ClearSent().empty());
}

// A right press on REC opens a menu instead of recording; its first item sends a single clear.
TEST_F(LoopStripTest, RightClickOpensClearAndUndo) {
    Press(rec.x, rec.y, kit::IMouseMod(false, true));
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    EXPECT_TRUE(RecordSent().empty());
    // Choose "Clear" (item 0).
    const kit::IRECT item = ui->GetPopupMenuItemBounds(0);
    ui->OnMouseDown(item.MW(), item.MH(), Mouse());
    ui->OnMouseUp(item.MW(), item.MH(), Mouse());
    EXPECT_EQ(ClearSent(), (std::vector<double>{1}));
    // Right on PLAY or LEN does what a left click does.
    Press(len.x, len.y, kit::IMouseMod(false, true));
    Release(len.x, len.y, kit::IMouseMod(false, true));
    EXPECT_FALSE(ui->IsPopupMenuOpen());
    EXPECT_EQ(plug->LoopBars(), 4);
}

// IMouseMod(true, true) holds left and right together; this requests a loop action without any
// record press.
TEST_F(LoopStripTest, LeftWithRightOrControlUndoes) {
    Tap(rec, kit::IMouseMod(true, true));
    EXPECT_TRUE(plug->LoopActionRequested());
    EXPECT_TRUE(RecordSent().empty());
}

// PLAY sends nothing while the loop is empty. After RecordLoop fills it, a tap sends Perf Loop
// Play 0 inside one begin and one end edit, and after a Tick the looper reports LoopStopped.
TEST_F(LoopStripTest, PlayTogglesTheLoopWithTheHostGesture) {
    Tap(play);
    EXPECT_TRUE(PerformsOf(kPerfLoopPlay).empty()) << "nothing to play while empty";
    RecordLoop([&] { Set(kPerfChoke, 1); }, [&] { Set(kPerfChoke, 0); });
    Tick();  // the idle task follows the looper: "Perf Loop Play" on
    Tick();  // and the engine sees it
    Frame();
    EXPECT_TRUE(Drew("STOP"));
    EXPECT_TRUE(Drew("DUB") == false);
    host.ClearEdits();
    Tap(play);
    EXPECT_EQ(PerformsOf(kPerfLoopPlay), (std::vector<double>{0}));
    EXPECT_EQ(Count(Edit::kBegin, kPerfLoopPlay), 1);
    EXPECT_EQ(Count(Edit::kEnd, kPerfLoopPlay), 1);
    Tick();
    EXPECT_EQ(State(), LoopStopped);
    Frame();
    EXPECT_TRUE(Drew("PLAY"));
    // LEN explains for 2 s that a loop holds the length.
    Tap(len);
    Frame();
    EXPECT_TRUE(Drew("Hold REC to clear, then set LEN") || Drew("Hold REC to clear,"));
    // 2.01 s is just past the 2 s the hint stays up.
    host.Advance(2.01);
    Frame();
    EXPECT_FALSE(Drew("Hold REC to clear, then set LEN") || Drew("Hold REC to clear,"));
}

// A tap on REC followed by Tick arms the looper; from then on the hint is drawn and LEN leaves the
// length at 2.
TEST_F(LoopStripTest, ArmedLooperShowsItsHint) {
    Tap(rec, Touch(4));
    Tick();
    ASSERT_EQ(State(), LoopArmed);
    Frame();
    EXPECT_TRUE(Drew("Recording starts on your first move") || Drew("Recording starts"));
    Tap(len, Touch(5));
    EXPECT_EQ(plug->LoopBars(), 2) << "LEN does nothing while armed";
}

}  // namespace
