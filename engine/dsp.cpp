/*
 * Coefficient setters: the two-pole section derives its zero-delay-feedback gains from g and k,
 * and the four-pole filter prewarps one cutoff and gives it to both sections.
 */
#include "engine/dsp.h"

#include <cmath>
#include <numbers>

void TwoPoleLowpass::SetCoefficients(double gValue, double kValue) {
    g = gValue;
    k = kValue;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void FourPoleLowpass::ClearState() {
    first.ClearState();
    second.ClearState();
    lastCutoff = -1.0;
}

void FourPoleLowpass::Recompute(double cutoff, double sampleRate) {
    lastCutoff = cutoff;
    // Bilinear prewarp; for example, a 12 kHz cutoff at 48 kHz gives tan(pi/4) = 1.
    const double g = std::tan(std::numbers::pi * cutoff / sampleRate);
    first.SetCoefficients(g, kButterworthDamping1);
    second.SetCoefficients(g, 1.0 / q2);
}
