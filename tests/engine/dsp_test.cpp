#include "engine/dsp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace {


// Steady-state gain of a filter for a sine of frequency f (Hz) at sample rate fs: runs 1 s to settle,
// then measures the peak over the next 0.2 s.
template <typename Filter>
double SineGain(Filter& filter, double f, double fs) {
    double peak = 0;
    const int settle = static_cast<int>(fs);
    const int measure = static_cast<int>(0.2 * fs);
    for (int n = 0; n < settle + measure; ++n) {
        const double y = filter.Tick(std::sin(2 * std::numbers::pi * f * n / fs));
        if (n >= settle) peak = std::max(peak, std::abs(y));
    }
    return peak;
}

TEST(TanhPade, FollowsTanhUpToTheClampAndClampsBeyond) {
    for (double x = -4.97; x <= 4.97; x += 1e-3) {
        ASSERT_NEAR(TanhPade(x), std::tanh(x), 1e-4) << "x = " << x;
        ASSERT_DOUBLE_EQ(TanhPade(-x), -TanhPade(x));
    }
    // Exactly at the edge the rational formula still applies (it stays just below 1).
    const double x = 4.97, x2 = x * x;
    const double rational = x * (135135 + 17325 * x2 + 378 * x2 * x2 + x2 * x2 * x2) /
                            (135135 + 62370 * x2 + 3150 * x2 * x2 + 28 * x2 * x2 * x2);
    EXPECT_DOUBLE_EQ(TanhPade(4.97), rational);
    EXPECT_LT(TanhPade(4.97), 1.0);
    EXPECT_DOUBLE_EQ(TanhPade(-4.97), -rational);
    EXPECT_EQ(TanhPade(std::nextafter(4.97, 5.0)), 1.0);
    EXPECT_EQ(TanhPade(-4.9700001), -1.0);
    EXPECT_EQ(TanhPade(1e300), 1.0);
    EXPECT_EQ(TanhPade(-1e300), -1.0);
}

// FastTanh stands in for std::tanh in the line; within this many units in the last place of it.
constexpr double kFastTanhUlps = 4;

// |a - b| in units of the last place of b (b finite).
double UlpsApart(double a, double b) {
    if (a == b) return 0;
    const double ulp = std::nextafter(std::abs(b), std::numeric_limits<double>::infinity()) - std::abs(b);
    return std::abs(a - b) / ulp;
}

TEST(FastTanh, WithinAFewUlpOfTheLibraryTanh) {
    const double kSwitch = 0.35;  // where the rational hands over to the exp form
    const double table[] = {5e-324,  1e-300,
                            1e-20,   1e-10,
                            4.7e-7,  1e-3,
                            0.1,     std::nextafter(kSwitch, 0.0),
                            kSwitch, std::nextafter(kSwitch, 1.0),
                            0.36,    0.5,
                            0.549,   1.0,
                            2.0,     4.97,
                            10.0,    18.0,
                            19.1,    22.0,
                            400.0,   1e300};
    for (const double v : table)
        for (const double x : {v, -v}) {
            SCOPED_TRACE(testing::Message() << "x = " << x);
            EXPECT_LE(UlpsApart(FastTanh(x), std::tanh(x)), kFastTanhUlps);
        }
    // A dense sweep over the range where neither half is trivially exact.
    double worst = 0, worstAt = 0;
    for (double x = 1e-9; x < 25.0; x *= 1.00007) {
        const double e = UlpsApart(FastTanh(x), std::tanh(x));
        if (e > worst) worst = e, worstAt = x;
        ASSERT_EQ(FastTanh(-x), -FastTanh(x)) << "x = " << x;
    }
    EXPECT_LE(worst, kFastTanhUlps) << "at x = " << worstAt;
}

// FastTanh's exp: within an ulp of the library's over the whole range it is used on, and safe beyond.
TEST(ExpNonPositive, WithinAnUlpOfTheLibraryExpAndSafeAtTheEnds) {
    double worst = 0, worstAt = 0;
    for (double y = -1e-12; y > -700.0; y *= 1.00003) {
        const double e = UlpsApart(ExpNonPositive(y), std::exp(y));
        if (e > worst) worst = e, worstAt = y;
    }
    EXPECT_LE(worst, 1.0) << "at y = " << worstAt;
    EXPECT_EQ(ExpNonPositive(0.0), 1.0);
    EXPECT_EQ(ExpNonPositive(-0.0), 1.0);
    // Far below the range: held at e^-700, positive and normal, never 0 or garbage from the exponent.
    for (const double y : {-700.0, -745.0, -1e300, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(y);
        EXPECT_GT(ExpNonPositive(y), 0.0);
        EXPECT_LE(ExpNonPositive(y), 1e-303);
    }
    EXPECT_TRUE(std::isnan(ExpNonPositive(std::nan(""))));
}

TEST(FastTanh, KeepsTheSignOfZeroAndTheLimitsAndPassesNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(FastTanh(0.0)), std::bit_cast<std::uint64_t>(0.0));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(FastTanh(-0.0)), std::bit_cast<std::uint64_t>(-0.0));
    EXPECT_EQ(FastTanh(inf), 1.0);
    EXPECT_EQ(FastTanh(-inf), -1.0);
    EXPECT_TRUE(std::isnan(FastTanh(std::nan(""))));
    EXPECT_TRUE(std::isnan(FastTanh(-std::nan(""))));
    // Saturates to exactly 1, never past it.
    EXPECT_EQ(FastTanh(40.0), 1.0);
    for (double x = 0.0; x < 40.0; x += 0.01) ASSERT_LE(FastTanh(x), 1.0) << "x = " << x;
}

// The inline floor takes three paths (positive, small of either sign, large or not a number); each must
// give the library's bits, signed zeros included.
TEST(Floor, GivesTheLibraryFloorsBitsOnEveryPath) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            0.25,
                            std::nextafter(1.0, 0.0),
                            1.0,
                            8192.75,
                            -0.25,
                            -1.0,
                            -2.5,
                            std::nextafter(0x1p52, 0.0),
                            -std::nextafter(0x1p52, 0.0),
                            0x1p52,
                            -0x1p52,
                            1e300,
                            -1e300,
                            inf,
                            -inf};
    for (double x : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(Floor(x)), std::bit_cast<std::uint64_t>(std::floor(x)));
    }
    EXPECT_TRUE(std::isnan(Floor(std::nan(""))));
}

TEST(RampIntegral, MatchesNumericIntegrationOfTheRampSignal) {
    struct Case {
        BucketRamp r;
        double a, b;
    };
    const Case cases[] = {
        {{0.0, 1.0, 0.0, 1.0}, 0.0, 1.0},    // full unit ramp: 0.5
        {{0.2, 0.6, -0.5, 1.0}, 0.0, 1.0},   // ramp already half done at 0
        {{1.0, -1.0, 0.3, 0.25}, 0.3, 1.0},  // ramp ends inside the span
        {{0.5, 0.5, 0.0, 2.0}, 0.1, 0.9},    // flat
        {{0.0, 2.0, 0.0, 4.0}, 0.25, 0.75},  // slow ramp (clock slower than samples)
        {{-0.3, 0.7, -3.5, 4.0}, 0.0, 1.0},  // slow ramp finishing at 0.5
        {{0.3, 0.9, 0.5, 1e-3}, 0.5, 1.0},   // nearly a step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.r.from << " to " << c.r.to << " start " << c.r.start
                                        << " width " << c.r.width);
        const int n = 200000;
        double numeric = 0;
        for (int i = 0; i < n; ++i) {
            const double t = c.a + (c.b - c.a) * (i + 0.5) / n;
            numeric += c.r.ValueAt(t) * (c.b - c.a) / n;
        }
        EXPECT_NEAR(RampIntegral(c.r, c.a, c.b), numeric, 1e-6);
    }
}

TEST(NextNoise, IsZeroMeanUnitVarianceAndRepeatsForASeed) {
    std::uint64_t s = 0x5EED0001;
    std::uint64_t again = 0x5EED0001;
    double sum = 0, sumSq = 0, lo = 0, hi = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double v = NextNoise(s);
        ASSERT_EQ(v, NextNoise(again));
        sum += v;
        sumSq += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sumSq / n, 1.0, 0.01);
    EXPECT_GE(lo, -std::sqrt(3.0));
    EXPECT_LT(hi, std::sqrt(3.0));
    EXPECT_LT(lo, -1.7);
    EXPECT_GT(hi, 1.7);
}

TEST(FourPoleLowpass, ButterworthIsThreeDecibelsDownAtTheCutoff) {
    const double fs = 48000;
    struct Case {
        double cutoff, probe, gain, tolerance;
    };
    const Case cases[] = {
        {1000, 1000, std::sqrt(0.5), 0.01},
        {1000, 100, 1.0, 0.01},
        {1000, 8000, 0.0, 0.001},  // 3 octaves up: -72 dB and more
        {10000, 10000, std::sqrt(0.5), 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " probe " << c.probe);
        FourPoleLowpass f;
        f.SetCutoff(c.cutoff, fs);
        EXPECT_NEAR(SineGain(f, c.probe, fs), c.gain, c.tolerance);
    }
}

TEST(FourPoleLowpass, ResonantSecondSectionPeaksBelowTheCutoff) {
    const double fs = 48000;
    FourPoleLowpass flat, peaked;
    peaked.q2 = 2.6;
    flat.SetCutoff(2000, fs);
    peaked.SetCutoff(2000, fs);
    EXPECT_GT(SineGain(peaked, 1800, fs), 1.5);
    EXPECT_LT(SineGain(flat, 1800, fs), 1.0);
}

TEST(FourPoleLowpass, SetCutoffKeepsStatesAndSkipsAnUnchangedCutoff) {
    const double fs = 48000;
    FourPoleLowpass f;
    f.SetCutoff(1000, fs);
    for (int i = 0; i < 10; ++i) f.Tick(1.0);
    const double s1 = f.first.ic1eq, s2 = f.second.ic2eq;
    f.SetCutoff(2000, fs);
    EXPECT_EQ(f.first.ic1eq, s1);
    EXPECT_EQ(f.second.ic2eq, s2);
    EXPECT_DOUBLE_EQ(f.first.g, std::tan(std::numbers::pi * 2000 / fs));
    // A new q2 alone takes effect only with a new cutoff (or after lastCutoff is forgotten).
    f.q2 = 2.6;
    f.SetCutoff(2000, fs);
    EXPECT_DOUBLE_EQ(f.second.k, 1.0 / 1.30656296);
    f.ClearState();
    EXPECT_EQ(f.first.ic1eq, 0.0);
    EXPECT_EQ(f.lastCutoff, -1.0);
    f.SetCutoff(2000, fs);
    EXPECT_DOUBLE_EQ(f.second.k, 1.0 / 2.6);
    EXPECT_DOUBLE_EQ(f.first.k, 1.8477590655217213);
}

TEST(TwoPoleLowpass, FlushesTinyStatesToZero) {
    TwoPoleLowpass f;
    f.SetCoefficients(std::tan(std::numbers::pi * 1000 / 48000), std::sqrt(2.0));
    f.Tick(1.0);
    double y = 1;
    for (int i = 0; i < 200000 && y != 0; ++i) y = f.Tick(0.0);
    EXPECT_EQ(f.ic1eq, 0.0);
    EXPECT_EQ(f.ic2eq, 0.0);
    EXPECT_FALSE(std::fpclassify(y) == FP_SUBNORMAL);
}

}  // namespace
