/*
 * Places the four parts of the base delay panel inside its bounds. The strip uses fixed offsets
 * from the left edge, a panel narrower than 240 stacks them, and wider panels set them in columns.
 */
#include "editor/controls/delay_module_rects.h"

DelayModuleRects DelayModuleSubRects(const kit::IRECT& b, bool strip) {
    const float L = b.L, T = b.T, R = b.R, B = b.B, W = b.W();
    if (strip) {
        return {{L + 18, T + 8, L + 154, B - 8},
                {L + 164, T + 8, L + 394, B - 8},
                {L + 418, T + 8, L + 600, B - 8},
                {L + 622, T + 8, R - 12, B - 8}};
    }
    if (W < 240) {
        return {{L + 8, T + 4, R - 8, T + 28},
                {L + 6, T + 33, R - 6, T + 71},
                {L + 6, T + 80, R - 6, T + 122},
                {L + 4, T + 125, R - 4, B - 3}};
    }
    const bool large = W >= 580;
    const float h = large ? 145.f : 108.f;  // title column
    const float w = large ? 200.f : 156.f;  // switch column
    const float a = L + h, bEdge = a + w, c = bEdge + 20;
    // The small value box takes the width that remains. For W = 400, c = L + 284 and d = L + 390.
    const float d = large ? c + 210 : c + W - h - w - 30;
    return {{L + 12, T + 6, a, B - 6}, {a, T + 8, bEdge, B - 8}, {c, T + 6, d, B - 20}, {c, B - 20, d, B - 1}};
}
