/*
 * Maps positions on the perform page's dub pad and bend ribbon to parameter values (filter cutoff,
 * feedback, bend in semitones), with an inverse from bend back to ribbon position. Each function
 * keeps its result in range, NaN input included.
 */
#include "editor/controls/perform_math.h"

#include <algorithm>
#include <cmath>

#include "engine/modulation.h"
#include "engine/params.h"

namespace {
constexpr float kRibbonInset = 18;  // px at each end of the long axis
}

double DubPadCutoff(double x) {
    const ParamDef& filter = GetParamDef(kLpf);
    const double t = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    // Geometric interpolation: t = 0.5 gives the geometric mean of the range ends, about 1897 Hz
    // for 300 to 12000 Hz.
    return filter.minValue * std::pow(filter.maxValue / filter.minValue, t);
}

double DubPadFeedback(double y) {
    // The knee's feedback on the knob's scale: 0.6903 / 0.767 is 0.9 to the last bit.
    constexpr double kKneeSetting = kDubKneeFeedback / kFeedbackScale;
    return y < kDubKneeY ? std::max(0.0, y) / kDubKneeY * kKneeSetting : 1.0;
}

double BendAt(float left, float top, float right, float bottom, float x, float y, bool snap) {
    const float w = right - left, h = bottom - top;
    const bool tall = h > w;
    const float usable = (tall ? h : w) - 2 * kRibbonInset;
    double t = 0.5;
    if (usable > 0) {
        // A tall ribbon counts up from its bottom inset.
        t = tall ? (bottom - kRibbonInset - y) / usable : (x - left - kRibbonInset) / usable;
        t = std::isnan(t) ? 0.5 : std::clamp(t, 0.0, 1.0);
    }
    const double h10 = 10 * t;
    if (snap) return IntervalSemitones(static_cast<int>(std::round(h10)));
    // The cap at 9 makes t = 1 (h10 = 10) use the last pair, intervals 9 and 10, at fraction 1.
    const int i = std::min(static_cast<int>(h10), 9);
    const double a = IntervalSemitones(i), b = IntervalSemitones(i + 1);
    return a + (b - a) * (h10 - i);
}

double BendToRibbonPosition(double s) {
    for (int i = 0; i < 10; ++i) {
        const double a = IntervalSemitones(i), b = IntervalSemitones(i + 1);
        // The first pair whose upper end reaches s holds it; s below -24 lands in pair 0 and
        // clamps to position 0.
        if (s <= b) return (i + std::clamp((s - a) / (b - a), 0.0, 1.0)) / 10;
    }
    return 1;  // above +24, or not a number
}

float PadFraction(float offset, float extent) {
    // Written as a negation so that a NaN extent also gives 0.
    if (!(extent > 0)) return 0;
    const float f = offset / extent;
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}
