/*
 * Maps a normalised knob position to a filmstrip frame with a leftover rotation, and picks the
 * interval parameter of a sequence step.
 */
#include "editor/controls/knob_math.h"

#include <algorithm>
#include <cmath>

#include "engine/params.h"

KnobFrame KnobFrameFor(double pos) {
    if (!std::isfinite(pos)) pos = 0;
    const double q = std::clamp(pos, 0.0, 1.0) * (kKnobFrames - 1);
    KnobFrame frame;
    frame.index = static_cast<int>(std::lround(q));  // halves away from zero
    frame.column = frame.index % kKnobFramesPerRow;
    frame.row = frame.index / kKnobFramesPerRow;
    // pos 0.501 gives q = 64.128, frame 64 at column 4, row 5, turned 0.128 × 270 / 128 ≈ 0.27
    // degrees.
    frame.turnDegrees = (q - frame.index) * kKnobSweepDegrees / (kKnobFrames - 1);
    return frame;
}

int StepIntervalParam(int step, bool continuous) {
    static constexpr int kMusical[3] = {kInt1, kInt2, kInt3};
    static constexpr int kContinuous[3] = {kInt1Free, kInt2Free, kInt3Free};
    // Steps outside 1..3 are clamped, so 0 yields kInt1 or kInt1Free.
    const int s = std::clamp(step, 1, 3) - 1;
    return continuous ? kContinuous[s] : kMusical[s];
}
