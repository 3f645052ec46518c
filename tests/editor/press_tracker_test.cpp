/*
 * Checks PressTracker, which classes each press as first or further, reports at most one long
 * press per first press, and forgets presses once they are five seconds old. The same file checks
 * the loop strip's hit areas and its bar and seconds texts. Press takes an id, a touch flag and a
 * time in seconds, and PollLongPress and Expire take the current time, so the tests drive the
 * clock by hand. The tracker holds at most eight ids in ids and count, and longId names the press
 * still waiting to become a long press, or -1.
 */
#include <gtest/gtest.h>

#include "editor/controls/loop_strip_parts.h"

namespace {

TEST(PressTracker, FirstPressMayBecomeALongPressThatFiresOnce) {
    PressTracker t;
    EXPECT_EQ(t.Press(7, true, 10.0), PressTracker::kFirstPress);
    EXPECT_EQ(t.PollLongPress(10.3), 0);
    EXPECT_EQ(t.PollLongPress(10.599), 0);
    // The long press threshold lies between 0.599 and 0.61 s after the press, and it fires once,
    // so every later poll returns 0.
    EXPECT_EQ(t.PollLongPress(10.61), PressTracker::kLongPress);
    EXPECT_EQ(t.PollLongPress(10.7), 0);
    EXPECT_EQ(t.PollLongPress(12.0), 0);
}

TEST(PressTracker, FurtherTouchCancelsTheLongPress) {
    PressTracker t;
    EXPECT_EQ(t.Press(1, true, 10.0), PressTracker::kFirstPress);
    EXPECT_EQ(t.Press(2, true, 10.2), PressTracker::kFurtherPress);
    EXPECT_EQ(t.longId, -1);
    EXPECT_EQ(t.PollLongPress(11.0), 0);
    // Lifting the second finger does not bring the first one's long press back.
    t.Release(2);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.PollLongPress(11.5), 0);
}

TEST(PressTracker, NinthTouchCountsAsFurtherPressButIsNotRecorded) {
    PressTracker t;
    EXPECT_EQ(t.Press(100, true, 1.0), PressTracker::kFirstPress);
    // Ids 101 to 107 fill the remaining seven slots, which reaches the limit of eight.
    for (int id = 101; id < 108; ++id) EXPECT_EQ(t.Press(id, true, 1.0), PressTracker::kFurtherPress);
    EXPECT_EQ(t.count, 8);
    EXPECT_EQ(t.Press(108, true, 1.0), PressTracker::kFurtherPress);
    EXPECT_EQ(t.count, 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(t.ids[i], 108);
}

TEST(PressTracker, PressesOlderThanFiveSecondsAreForgotten) {
    PressTracker t;
    EXPECT_EQ(t.Press(1, true, 10.0), PressTracker::kFirstPress);  // its release is lost
    EXPECT_EQ(t.Press(2, true, 14.9), PressTracker::kFurtherPress);
    // At 15.0 the first press is 5 s old and drops out; the second is still held.
    EXPECT_EQ(t.Press(3, true, 15.0), PressTracker::kFurtherPress);
    EXPECT_EQ(t.count, 2);
    t.Expire(20.0);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.Press(4, true, 20.0), PressTracker::kFirstPress);
}

TEST(PressTracker, ExpiredLongPressNeverFires) {
    PressTracker t;
    t.Press(1, true, 10.0);
    EXPECT_EQ(t.PollLongPress(15.5), 0);  // the press dropped out before anyone polled
    EXPECT_EQ(t.longId, -1);
}

TEST(PressTracker, MousePressesAndRepeatedIdsStartAfresh) {
    PressTracker t;
    EXPECT_EQ(t.Press(0, false, 1.0), PressTracker::kFirstPress);
    EXPECT_EQ(t.Press(0, false, 1.1), PressTracker::kFirstPress);  // a mouse press is never further
    EXPECT_EQ(t.Press(5, true, 1.2), PressTracker::kFurtherPress);
    EXPECT_EQ(t.Press(5, true, 1.3), PressTracker::kFirstPress);  // id 5 again: a lost release
    EXPECT_EQ(t.count, 1);
    // The repeated id restarted the tracker, so only id 5 remains and it is again the candidate
    // for a long press.
    EXPECT_EQ(t.longId, 5);
}

TEST(LoopThirds, SplitTheUpperNinetyPercentAndFindTheButton) {
    const LoopRect r{1115, 666, 400, 122};
    const auto parts = LoopThirdRects(r);
    // Each of the three columns takes a third of the width and the top 90% of the height, and
    // parts[3] is the bottom 10% band across the full width.
    EXPECT_FLOAT_EQ(parts[0].w, 400.0f / 3);
    EXPECT_FLOAT_EQ(parts[1].x, 1115 + 400.0f / 3);
    EXPECT_FLOAT_EQ(parts[2].x + parts[2].w, 1515);
    EXPECT_FLOAT_EQ(parts[0].h, 0.9f * 122);
    EXPECT_FLOAT_EQ(parts[3].y, 666 + 0.9f * 122);
    EXPECT_FLOAT_EQ(parts[3].h, 0.1f * 122);

    struct Case {
        float x, y;
        int third;
    } cases[] = {{1114.9f, 700, -1}, {1115, 700, 0},    {1248, 700, 0},    {1249, 700, 1},
                 {1381.6f, 700, 1},  {1381.7f, 700, 2}, {1514.9f, 700, 2}, {1515, 700, -1},
                 {1200, 665.9f, -1}, {1200, 787.9f, 0}, {1200, 788, -1}};
    // Column edges fall at 1248.33 and 1381.67. The cases show that left and top edges are
    // inclusive and right and bottom edges exclusive, and that a point in the bottom band (y
    // 787.9) still reports the column above it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(LoopThirdAt(r, c.x, c.y), c.third);
    }
}

TEST(LoopTexts, SecondsAndBars) {
    struct Case {
        int bars;
        double ms;
        const char* seconds;
    } cases[] = {{2, 400, "3.2 s"}, {1, 20, "0.08 s"},    {4, 2000, "32 s"},    {1, 248.5, "0.99 s"},
                 {1, 249, "1.0 s"}, {2, 1243.7, "9.9 s"}, {2, 1243.75, "10 s"}, {2, 1244, "10 s"}};
    // The cases fit seconds = bars × 4 × ms / 1000, shown to about two significant figures. For
    // example, 1 bar at 248.5 gives 0.994 s, shown as 0.99 s, while 249 gives 0.996 s, which
    // rounds up to 1.0 s; 2 bars at 1243.75 give 9.95 s, which rounds to 10 s and drops its
    // decimal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FormatLoopSeconds(c.bars, c.ms), c.seconds);
    }
    // FormatLoopBars uses BAR for one bar and BARS otherwise, and appends the seconds after a
    // middle dot only when its second argument is true.
    EXPECT_EQ(FormatLoopBars(1, false, 500), "1 BAR");
    EXPECT_EQ(FormatLoopBars(8, false, 500), "8 BARS");
    EXPECT_EQ(FormatLoopBars(2, true, 400), "2 BARS \u00b7 3.2 s");
}

}  // namespace
