#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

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
    void ClearState() {
        ic1eq = 0;
        ic2eq = 0;
    }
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

// std::floor, without the library call the x86-64 baseline makes for it (it has no rounding
// instruction, and the wider set's per-function target does not inline it either): below 2^52 in
// magnitude the truncation through int64 is exact, and stepping down once where it rounded up gives the
// floor; copysign keeps floor's sign of zero. Larger, infinite and NaN values go to std::floor (they
// are whole numbers or not numbers). A positive x, the common case (the bucket clock's times), takes the
// truncation alone.
inline double Floor(double x) {
    if (x > 0.0 && x < 0x1p52) return static_cast<double>(static_cast<std::int64_t>(x));
    if (!(std::abs(x) < 0x1p52)) return std::floor(x);
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1 : std::copysign(t, x);
}

// 1 / x for the x whose bits key holds: a cache for a divisor that rests between samples (the clock
// period, a ramp's width). Keyed on the bits, so it can never go stale (NaN and -0 included) and
// nothing has to clear it; the defaults are the entry for +0.
struct CachedReciprocal {
    std::uint64_t key = 0;
    double value = std::numeric_limits<double>::infinity();

    double Of(double x) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
        if (bits != key) {
            key = bits;
            value = 1.0 / x;
        }
        return value;
    }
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

// 2^(j / 128) for j = 0..127, each the double nearest to it.
inline constexpr double kExp2Steps[128] = {
    0x1.0000000000000p+0, 0x1.0163da9fb3335p+0, 0x1.02c9a3e778061p+0, 0x1.04315e86e7f85p+0, 0x1.059b0d3158574p+0,
    0x1.0706b29ddf6dep+0, 0x1.0874518759bc8p+0, 0x1.09e3ecac6f383p+0, 0x1.0b5586cf9890fp+0, 0x1.0cc922b7247f7p+0,
    0x1.0e3ec32d3d1a2p+0, 0x1.0fb66affed31bp+0, 0x1.11301d0125b51p+0, 0x1.12abdc06c31ccp+0, 0x1.1429aaea92de0p+0,
    0x1.15a98c8a58e51p+0, 0x1.172b83c7d517bp+0, 0x1.18af9388c8deap+0, 0x1.1a35beb6fcb75p+0, 0x1.1bbe084045cd4p+0,
    0x1.1d4873168b9aap+0, 0x1.1ed5022fcd91dp+0, 0x1.2063b88628cd6p+0, 0x1.21f49917ddc96p+0, 0x1.2387a6e756238p+0,
    0x1.251ce4fb2a63fp+0, 0x1.26b4565e27cddp+0, 0x1.284dfe1f56381p+0, 0x1.29e9df51fdee1p+0, 0x1.2b87fd0dad990p+0,
    0x1.2d285a6e4030bp+0, 0x1.2ecafa93e2f56p+0, 0x1.306fe0a31b715p+0, 0x1.32170fc4cd831p+0, 0x1.33c08b26416ffp+0,
    0x1.356c55f929ff1p+0, 0x1.371a7373aa9cbp+0, 0x1.38cae6d05d866p+0, 0x1.3a7db34e59ff7p+0, 0x1.3c32dc313a8e5p+0,
    0x1.3dea64c123422p+0, 0x1.3fa4504ac801cp+0, 0x1.4160a21f72e2ap+0, 0x1.431f5d950a897p+0, 0x1.44e086061892dp+0,
    0x1.46a41ed1d0057p+0, 0x1.486a2b5c13cd0p+0, 0x1.4a32af0d7d3dep+0, 0x1.4bfdad5362a27p+0, 0x1.4dcb299fddd0dp+0,
    0x1.4f9b2769d2ca7p+0, 0x1.516daa2cf6642p+0, 0x1.5342b569d4f82p+0, 0x1.551a4ca5d920fp+0, 0x1.56f4736b527dap+0,
    0x1.58d12d497c7fdp+0, 0x1.5ab07dd485429p+0, 0x1.5c9268a5946b7p+0, 0x1.5e76f15ad2148p+0, 0x1.605e1b976dc09p+0,
    0x1.6247eb03a5585p+0, 0x1.6434634ccc320p+0, 0x1.6623882552225p+0, 0x1.68155d44ca973p+0, 0x1.6a09e667f3bcdp+0,
    0x1.6c012750bdabfp+0, 0x1.6dfb23c651a2fp+0, 0x1.6ff7df9519484p+0, 0x1.71f75e8ec5f74p+0, 0x1.73f9a48a58174p+0,
    0x1.75feb564267c9p+0, 0x1.780694fde5d3fp+0, 0x1.7a11473eb0187p+0, 0x1.7c1ed0130c132p+0, 0x1.7e2f336cf4e62p+0,
    0x1.80427543e1a12p+0, 0x1.82589994cce13p+0, 0x1.8471a4623c7adp+0, 0x1.868d99b4492edp+0, 0x1.88ac7d98a6699p+0,
    0x1.8ace5422aa0dbp+0, 0x1.8cf3216b5448cp+0, 0x1.8f1ae99157736p+0, 0x1.9145b0b91ffc6p+0, 0x1.93737b0cdc5e5p+0,
    0x1.95a44cbc8520fp+0, 0x1.97d829fde4e50p+0, 0x1.9a0f170ca07bap+0, 0x1.9c49182a3f090p+0, 0x1.9e86319e32323p+0,
    0x1.a0c667b5de565p+0, 0x1.a309bec4a2d33p+0, 0x1.a5503b23e255dp+0, 0x1.a799e1330b358p+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ac36bbfd3f37ap+0, 0x1.ae89f995ad3adp+0, 0x1.b0e07298db666p+0, 0x1.b33a2b84f15fbp+0, 0x1.b59728de5593ap+0,
    0x1.b7f76f2fb5e47p+0, 0x1.ba5b030a1064ap+0, 0x1.bcc1e904bc1d2p+0, 0x1.bf2c25bd71e09p+0, 0x1.c199bdd85529cp+0,
    0x1.c40ab5fffd07ap+0, 0x1.c67f12e57d14bp+0, 0x1.c8f6d9406e7b5p+0, 0x1.cb720dcef9069p+0, 0x1.cdf0b555dc3fap+0,
    0x1.d072d4a07897cp+0, 0x1.d2f87080d89f2p+0, 0x1.d5818dcfba487p+0, 0x1.d80e316c98398p+0, 0x1.da9e603db3285p+0,
    0x1.dd321f301b460p+0, 0x1.dfc97337b9b5fp+0, 0x1.e264614f5a129p+0, 0x1.e502ee78b3ff6p+0, 0x1.e7a51fbc74c83p+0,
    0x1.ea4afa2a490dap+0, 0x1.ecf482d8e67f1p+0, 0x1.efa1bee615a27p+0, 0x1.f252b376bba97p+0, 0x1.f50765b6e4540p+0,
    0x1.f7bfdad9cbe14p+0, 0x1.fa7c1819e90d8p+0, 0x1.fd3c22b8f71f1p+0,
};

// e^y for y <= 0, inline and without a branch: the library's exp is a call that the compiler cannot
// schedule around (nor build for the wider instruction set), twice per sample in every line. Within
// about one ulp of std::exp: y = (128 n + j) ln 2 / 128 + r with |r| <= ln 2 / 256 (ln 2 / 128 in two
// parts, the first with trailing zero bits so that k = 128 n + j times it is exact), e^y = 2^n 2^(j/128)
// e^r, e^r - 1 by its Taylor series to r^5 (the first term left out is under 6e-19). y below -700 is
// taken as -700 (e^-700 is 1e-304, still normal, and nothing of it survives the 1 +- t it is used in);
// NaN passes through.
inline double ExpNonPositive(double y) {
    y = std::max(y, -700.0);                            // max returns its first argument for a NaN
    constexpr double kScale = 0x1.71547652b82fep+7;     // 128 / ln 2
    constexpr double kShift = 0x1.8p52;                 // adding it rounds to an integer, which lands in the low bits
    constexpr double kStepHigh = 0x1.62e42fee00000p-8;  // ln 2 / 128 = kStepHigh + kStepLow
    constexpr double kStepLow = 0x1.a39ef35793c76p-40;
    const double shifted = y * kScale + kShift;
    const double kf = shifted - kShift;
    const double r = (y - kf * kStepHigh) - kf * kStepLow;
    // shifted and kShift share their exponent, so their bit patterns differ by k itself (-129000..0).
    const std::int64_t k =
        static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(shifted) - std::bit_cast<std::uint64_t>(kShift));
    const double twoToN = std::bit_cast<double>(static_cast<std::uint64_t>((k >> 7) + 1023) << 52);
    const double base = twoToN * kExp2Steps[k & 127];
    const double r2 = r * r;
    const double expm1 = r + r2 * (0.5 + r * (1.0 / 6.0)) + (r2 * r2) * (1.0 / 24.0 + r * (1.0 / 120.0));
    return base + base * expm1;
}

// tanh for the line's saturator and soft limit, about three times cheaper than std::tanh and within a
// few ulp of it (the unit test holds the bound). Above 0.35 it is (1 - e^-2|x|) / (1 + e^-2|x|): one
// exp (ExpNonPositive), and 1 - e^-2|x| > 0.5 there, so nothing cancels. Below, that difference would cancel, and the
// [7/6] Pade rational of TanhPade takes over (its error there is under 2e-18), written as
// |x| - |x| x^2 S / Q with Q - P = x^2 S, so that |x| passes exactly and rounding touches only a
// correction of at most 4 %. Both halves are computed and a mask picks one: an audio signal crosses
// 0.35 at random for a branch. Odd, +-1 at +-inf, NaN for NaN.
inline double FastTanh(double x) {
    const double a = std::abs(x);
    const double t = ExpNonPositive(-2.0 * a);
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
