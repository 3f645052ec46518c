#pragma once
#include <cstdint>
#include <string>

// What a sequence step's length bar draws: a bar of 16 cells (one bar of four beats, a sixteenth per
// cell) filled to the step's length.
struct LengthInfo {
    double fraction = 0;     // part of one bar the step fills, 0..1
    bool overBar = false;    // longer than one bar (only "2 bars")
    std::int32_t cells = 0;  // cells the length reaches, 0..16
    std::string name;        // the length's name; empty for a step that is off
    bool faded = true;       // draw at alpha 114 instead of 255
    bool reverse = false;    // the step plays backwards: the bar fills from the right
};

// `index` is a step length list index (clamped to 0..12); `on` whether the step plays; `stepMode` whether
// steps advance by hand (then every bar is faded).
LengthInfo MakeLengthInfo(int index, bool on, bool stepMode, bool reverse);
