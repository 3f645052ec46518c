#pragma once
#include <array>
#include <cstdint>
#include <string>

// The pieces of the loop strip that do not draw: the press tracker of its REC button, its geometry and
// its length texts.

// Tells a first press on REC from further simultaneous touches, and detects the long press of a single
// press. Times are steady-clock seconds; a press older than 5 s is forgotten, so a touch whose release
// was lost cannot block the button for ever.
struct PressTracker {
    static constexpr int kMaxTouches = 8;
    static constexpr double kExpirySeconds = 5.0;
    static constexpr double kLongPressSeconds = 0.6;

    std::int64_t ids[kMaxTouches] = {};
    double times[kMaxTouches] = {};
    std::int32_t count = 0;
    std::int64_t longId = -1;  // the single press that may become a long press, -1 for none
    double pressTime = 0;
    bool fired = false;  // the long press of longId has fired

    enum PressKind { kFirstPress = 1, kLongPress = 2, kFurtherPress = 3 };

    // A press of touch id; multi tells a touch from a mouse press (which always starts afresh).
    // Returns kFirstPress, or kFurtherPress while another touch is held (which cancels the long press).
    int Press(std::int64_t id, bool multi, double now);
    // Drops presses of 5 s and older.
    void Expire(double now);
    // kLongPress once per press, when the single press has been held 0.6 s; else 0.
    int PollLongPress(double now);
    // The touch ended: removes every entry of id.
    void Release(std::int64_t id);
    void Reset();
};

// A rectangle as (x, y, w, h), design pixels.
struct LoopRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The three buttons of the strip's upper 90 % (0 REC, 1 PLAY, 2 LEN; the last takes the rounding rest)
// and, last, the progress strip below them.
std::array<LoopRect, 4> LoopThirdRects(LoopRect r);
// The button under (px, py): -1 outside the rectangle, else 0, 1 or 2 by thirds of the width.
int LoopThirdAt(LoopRect r, float px, float py);

// A loop's length in seconds in free time: four beats per bar, one beat per Free Time (ms).
std::string FormatLoopSeconds(int bars, double freeTimeMs);
// "1 BAR", "2 BARS", ..., with " · " and the seconds appended when asked.
std::string FormatLoopBars(int bars, bool withSeconds, double freeTimeMs);
