/*
 * Implements the non-drawing helpers of the loop strip: the REC press tracker's bookkeeping, the
 * split of the strip into three buttons and a progress band, and the length texts. The tracker
 * keeps its live presses in the first count entries of the parallel ids and times arrays. Press,
 * PollLongPress and Release each expire, compact or reset those entries, and longId is cleared
 * whenever its own entry is dropped or another touch joins. The layout helpers work in plain
 * LoopRect floats, so they carry no dependency on the graphics kit.
 */
#include "editor/controls/loop_strip_parts.h"

#include <cstdio>

void PressTracker::Reset() {
    count = 0;
    longId = -1;
    fired = false;
}

// Compacts in place and keeps the arrival order. Dropping the entry of longId also cancels its
// pending long press.
void PressTracker::Expire(double now) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (now - times[i] < kExpirySeconds) {
            ids[kept] = ids[i];
            times[kept] = times[i];
            ++kept;
        } else if (ids[i] == longId) {
            longId = -1;
        }
    }
    count = kept;
}

// A mouse press, or a repeat of an id that is already listed, resets the tracker first, so it
// always counts as a fresh first press. Once kMaxTouches entries are held, further presses still
// return kFurtherPress but are not recorded.
int PressTracker::Press(std::int64_t id, bool multi, double now) {
    Expire(now);
    bool listed = false;
    for (int i = 0; i < count; ++i) listed = listed || ids[i] == id;
    if (!multi || listed) Reset();
    if (count > 0) {
        longId = -1;
        if (count < kMaxTouches) {
            ids[count] = id;
            times[count] = now;
            ++count;
        }
        return kFurtherPress;
    }
    ids[0] = id;
    times[0] = now;
    count = 1;
    longId = id;
    pressTime = now;
    fired = false;
    return kFirstPress;
}

int PressTracker::PollLongPress(double now) {
    Expire(now);
    // fired latches after the first kLongPress, so a press held longer never clears twice.
    if (longId < 0 || fired || now - pressTime < kLongPressSeconds) return 0;
    fired = true;
    return kLongPress;
}

void PressTracker::Release(std::int64_t id) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == id) continue;
        ids[kept] = ids[i];
        times[kept] = times[i];
        ++kept;
    }
    count = kept;
    if (longId == id) longId = -1;
}

// LEN's width is w - 2w/3 rather than w/3, so the three widths sum exactly to w despite float
// rounding.
std::array<LoopRect, 4> LoopThirdRects(LoopRect r) {
    const float third = r.w / 3, upper = 0.9f * r.h;
    return {{
        {r.x, r.y, third, upper},
        {r.x + third, r.y, third, upper},
        {r.x + 2 * r.w / 3, r.y, r.w - 2 * r.w / 3, upper},
        {r.x, r.y + upper, r.w, 0.1f * r.h},
    }};
}

int LoopThirdAt(LoopRect r, float px, float py) {
    // The right and bottom edges are excluded, so a point exactly on r.y + r.h maps to -1.
    if (!(px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h)) return -1;
    if (px < r.x + r.w / 3) return 0;
    if (px < r.x + r.w / 3 + r.w / 3) return 1;
    return 2;
}

std::string FormatLoopSeconds(int bars, double freeTimeMs) {
    // Example: 2 bars at 500 ms gives 2 * 4 * 0.5 = 4.0, shown as "4.0 s". The 9.95 and 0.995
    // thresholds switch format where rounding would otherwise print "10.0 s" or "1.00 s".
    const double s = bars * 4 * freeTimeMs * 0.001;
    char text[32];
    std::snprintf(text, sizeof text, s >= 9.95 ? "%.0f s" : s >= 0.995 ? "%.1f s" : "%.2f s", s);
    return text;
}

std::string FormatLoopBars(int bars, bool withSeconds, double freeTimeMs) {
    std::string text = std::to_string(bars) + (bars == 1 ? " BAR" : " BARS");
    if (withSeconds) text += " \u00b7 " + FormatLoopSeconds(bars, freeTimeMs);
    return text;
}
