#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// Small signal blocks shared by the delay line and the loop-filter flavours. All run one sample at a
// time, allocate nothing and flush tiny states to zero so that denormals never reach the audio path.

// Zero-delay-feedback state-variable section, low-pass output. Coefficients are public because owners
// set them directly (g = tan(pi fc / fs), k = 1/Q, a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2).
// A new section has g 0 and passes nothing until its coefficients are set.
struct TwoPoleLowpass {
    double g = 0;
    double k = 1.0;
    double a1 = 0;
    double a2 = 0;
    double a3 = 0;
    double ic1eq = 0;
    double ic2eq = 0;

    // Clears the integrator states; the coefficients stay.
    void ClearState() { ic1eq = 0; ic2eq = 0; }
    // Sets g, k and a1..a3 from a prewarped g and a damping k.
    void SetCoefficients(double gValue, double kValue);
    double Tick(double x) {
        const double d = x - ic2eq;
        const double band = a1 * ic1eq + a2 * d;
        const double low = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0 * band - ic1eq;
        ic2eq = 2.0 * low - ic2eq;
        // One compare on the magnitude: a sign test would branch at random on audio.
        if (std::abs(ic1eq) < 1e-20) ic1eq = 0;
        if (std::abs(ic2eq) < 1e-20) ic2eq = 0;
        return low;
    }
};

// Damping 1/Q1 of the first section of a fourth-order Butterworth low-pass.
inline constexpr double kButterworthDamping1 = 1.8477590655217213;
// Q of the second section of a fourth-order Butterworth low-pass.
inline constexpr double kButterworthQ2 = 1.30656296;

// Two sections in series (first, then second). SetCutoff recomputes the coefficients only when the
// cutoff changed since the last call; lastCutoff -1 means "no coefficients yet". The first section
// keeps the Butterworth damping; the second uses 1/q2, so a larger q2 gives a resonant corner.
// The cutoff is not clamped here: the caller keeps it below 0.5 x sampleRate.
struct FourPoleLowpass {
    TwoPoleLowpass first;
    TwoPoleLowpass second;
    double lastCutoff = -1.0;
    double q2 = kButterworthQ2;

    // Clears both sections' states and forgets the cutoff, so the next SetCutoff recomputes.
    void ClearState();
    void SetCutoff(double cutoff, double sampleRate) {
        if (cutoff != lastCutoff) Recompute(cutoff, sampleRate);
    }
    // Sets lastCutoff and both sections' coefficients for a new cutoff.
    void Recompute(double cutoff, double sampleRate);
    double Tick(double x) { return second.Tick(first.Tick(x)); }
};

// A signal that holds `from` until time `start` (in samples, relative to the start of the current
// sample), then moves linearly to `to` over `width` samples and holds `to` afterwards.
struct BucketRamp {
    double from = 0;
    double to = 0;
    double start = 0;
    double width = 1.0;

    // The ramp's value at time t.
    double ValueAt(double t) const { return ValueAt(t, 1.0 / width); }
    // The same with 1 / width supplied by a caller that evaluates many ramps of one width.
    double ValueAt(double t, double invWidth) const { return Lerp(Fraction(t, invWidth)); }
    // The ramp's value at a fraction 0..1 of its way.
    double Lerp(double fraction) const { return from + (to - from) * fraction; }
    // Its integral over a span of time in which the unit ramp's integral is shape (see RampShape).
    double Integral(double shape, double span) const { return (to - from) * shape + span * from; }
    // How far the ramp has moved from `from` toward `to` at time t, 0..1. It depends on start and width
    // alone, so ramps that share them (lines clocked in step) share it.
    double Fraction(double t, double invWidth) const {
        // min/max rather than ifs: at a clock step t sits right at the ramp's end, where a branch
        // would go either way at random.
        return std::min(std::max((t - start) * invWidth, 0.0), 1.0);
    }
};

// J(d): the integral over [0, d] of a unit ramp that rises over w and then holds: d^2 / (2 w) while
// d <= w, else d - w / 2, written without a branch (d lands next to w at every clock step).
// halfInvWidth = 0.5 / w.
inline double RampShape(double d, double w, double halfInvWidth) {
    const double rising = std::min(d, w);
    return rising * rising * halfInvWidth + (d - rising);
}

// Integral of the ramp signal from time a to time b, with invWidth = 1 / r.width. Needs a >= r.start.
// It is (to - from) x shape + (b - a) x from, where the shape depends on start and width alone.
inline double RampIntegral(const BucketRamp& r, double invWidth, double a, double b) {
    const double halfInvWidth = 0.5 * invWidth;
    const double shape = RampShape(b - r.start, r.width, halfInvWidth) - RampShape(a - r.start, r.width, halfInvWidth);
    return r.Integral(shape, b - a);
}

// The same from the ramp's own start (a = r.start), where the lower end contributes nothing.
inline double RampIntegralFromStart(const BucketRamp& r, double invWidth, double b) {
    const double d = b - r.start;
    return r.Integral(RampShape(d, r.width, 0.5 * invWidth), d);
}

// Integral of the ramp signal from time a to time b. Needs a >= r.start.
inline double RampIntegral(const BucketRamp& r, double a, double b) { return RampIntegral(r, 1.0 / r.width, a, b); }

// xorshift64* step: advances state and returns noise of zero mean and unit variance (uniform).
// A state of 0 stays 0, so seeds must be non-zero.
inline double NextNoise(std::uint64_t& state) {
    std::uint64_t s = state;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    state = s;
    // The top 53 bits fit a signed integer, whose conversion to double is one instruction.
    const double u = static_cast<double>(static_cast<std::int64_t>((s * 0x2545F4914F6CDD1DULL) >> 11)) * 0x1.0p-53;
    return (u - 0.5) * 3.4641016151377544;  // 2 sqrt 3: unit variance
}

// NextNoise(state) x scale folded into one multiply and one add: the 53-bit integer times
// 2^-53 x 2 sqrt 3 x scale, plus -sqrt 3 x scale. Rounds differently from NextNoise(state) x scale
// (by a few ulp of the noise), which the line's hiss does not care for; it saves a multiply and a
// subtraction per bucket write.
struct NoiseScale {
    double step = 0;    // per unit of the 53-bit integer
    double offset = 0;  // the value of integer 0
};
inline NoiseScale ScaleNoise(double scale) {
    return NoiseScale{0x1.0p-53 * 3.4641016151377544 * scale, -0.5 * 3.4641016151377544 * scale};
}
inline double NextNoiseScaled(std::uint64_t& state, const NoiseScale& k) {
    std::uint64_t s = state;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    state = s;
    return static_cast<double>(static_cast<std::int64_t>((s * 0x2545F4914F6CDD1DULL) >> 11)) * k.step + k.offset;
}

// [7/6] Pade approximant of tanh, clamped to +-1 beyond +-4.97.
inline double TanhPade(double x) {
    if (x < -4.97) return -1.0;
    if (x > 4.97) return 1.0;
    const double x2 = x * x;
    return x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2))) /
           (135135.0 + x2 * (62370.0 + x2 * (3150.0 + x2 * 28.0)));
}

// tanh for the line's saturator and soft limit, about three times cheaper than std::tanh and within a
// few ulp of it (the unit test holds the bound). Above 0.35 it is (1 - e^-2|x|) / (1 + e^-2|x|): one
// exp, and 1 - e^-2|x| > 0.5 there, so nothing cancels. Below, that difference would cancel, and the
// [7/6] Pade rational of TanhPade takes over (its error there is under 2e-18), written as
// |x| - |x| x^2 S / Q with Q - P = x^2 S, so that |x| passes exactly and rounding touches only a
// correction of at most 4 %. Both halves are computed and a mask picks one: an audio signal crosses
// 0.35 at random for a branch. Odd, +-1 at +-inf, NaN for NaN.
inline double FastTanh(double x) {
    const double a = std::abs(x);
    const double t = std::exp(-2.0 * a);
    const double x2 = a * a;
    const double padeCorrection = a * x2 * (45045.0 + x2 * (2772.0 + x2 * 27.0));
    const double padeDen = 135135.0 + x2 * (62370.0 + x2 * (3150.0 + x2 * 28.0));
    // All ones where the rational applies. NaN compares false and takes the exp form, which keeps it.
    const std::uint64_t small = 0 - static_cast<std::uint64_t>(a < 0.35);
    const auto pick = [small](double ifSmall, double otherwise) {
        return std::bit_cast<double>((std::bit_cast<std::uint64_t>(ifSmall) & small) |
                                     (std::bit_cast<std::uint64_t>(otherwise) & ~small));
    };
    // base + num / den: |x| - correction / Q, or 0 + (1 - t) / (1 + t).
    const double r = pick(a, 0.0) + pick(-padeCorrection, 1.0 - t) / pick(padeDen, 1.0 + t);
    return std::copysign(r, x);
}
