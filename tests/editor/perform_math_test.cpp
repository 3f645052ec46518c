/*
 * Checks the pure geometry and value curves behind the perform controls. Each test feeds a table
 * of inputs to one function and compares the results, including out-of-range, empty and NaN
 * inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/controls/perform_math.h"

namespace {

TEST(DubPadCutoff, RunsExponentiallyOverTheFilterRangeAndClamps) {
    struct Case {
        double x, hz;
    } cases[] = {{0, 300}, {1, 12000}, {-0.2, 300}, {1.7, 12000}, {0.5, 1897.3666}, {0.25, 754.4600578}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(DubPadCutoff(c.x), c.hz, 1e-3);
    }
    EXPECT_EQ(DubPadCutoff(std::numeric_limits<double>::quiet_NaN()), 300);
}

// SET commits the pad to the knobs: below the knee the knob shows the engine's knee curve on its own
// scale (DubKnee(y) / 0.767, 0.9 at the knee), and the whole runaway band is full Feedback.
TEST(DubPadFeedback, FollowsTheKneeCurveBelowTheBandAndIsFullInIt) {
    // Below 0.87 the expected value is y / 0.87 · 0.9, so y = 0.435 gives 0.45. From 0.87 up,
    // including y > 1, it is 1. Negative y gives 0.
    struct Case {
        double y, feedback;
    } cases[] = {{-0.4, 0}, {0, 0}, {0.435, 0.45}, {0.6, 0.6 / 0.87 * 0.9}, {0.869, 0.869 / 0.87 * 0.9}, {0.87, 1},
                 {0.95, 1}, {1, 1}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_DOUBLE_EQ(DubPadFeedback(c.y), c.feedback);
    }
}

// The scale is not linear: 3.5 semitones maps to 0.65, while a straight map over ±24 would give
// about 0.57. Only 0 → 0.5 and the clamps at ±24 sit on fixed points.
TEST(BendToRibbonPosition, InvertsTheIntervalScaleAndClamps) {
    struct Case {
        double s, t;
    } cases[] = {{-30, 0}, {-24, 0}, {0, 0.5}, {3.5, 0.65}, {30, 1}, {24, 1}, {-7, 0.2}, {-3.8, 0.34}, {18, 0.95}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_NEAR(BendToRibbonPosition(c.s), c.t, 1e-12);
    }
}

// The default ribbon: 178 x 254 at (909, 380), taller than wide.
constexpr float L = 909, T = 380, R = 909 + 178, B = 380 + 254;

// With T = 380 and B = 634, usable = 254 − 36 = 218. So t = 0.5 lies at y = 634 − 18 − 109 = 507.
// Snapping moves the free value −3.8 at t = 0.34 to −5, not to the nearest semitone.
TEST(BendAt, TallRibbonRunsUpFromTheBottomInset) {
    const float usable = (B - T) - 36;
    auto yAt = [&](double t) { return static_cast<float>(B - 18 - usable * t); };
    struct Case {
        double t;
        bool snap;
        double semitones;
    } cases[] = {
        {0, true, -24},      {0.5, true, 0},     {1, true, 24},       {0.34, true, -5},
        {0.34, false, -3.8}, {0.65, false, 3.5}, {0.96, false, 19.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << (c.snap ? " snap" : " linear"));
        EXPECT_NEAR(BendAt(L, T, R, B, 1000, yAt(c.t), c.snap), c.semitones, 1e-4);
    }
    // Beyond the insets and outside the ribbon the bend stays at the ends.
    EXPECT_EQ(BendAt(L, T, R, B, 1000, B + 40, false), -24);
    // B − 5 lies inside the 18-pixel bottom inset, so it reads as the −24 end even with snapping
    // on.
    EXPECT_EQ(BendAt(L, T, R, B, 1000, T - 40, false), 24);
    EXPECT_EQ(BendAt(L, T, R, B, 1000, B - 5, true), -24);
}

TEST(BendAt, WideRibbonRunsRightFromTheLeftInset) {
    // This ribbon is 300 × 60, so it runs along x with 300 − 36 = 264 usable pixels.
    const float l = 100, t = 50, r = 400, b = 110;
    EXPECT_EQ(BendAt(l, t, r, b, l + 18, 80, true), -24);
    EXPECT_EQ(BendAt(l, t, r, b, (l + r) / 2, 80, true), 0);
    EXPECT_EQ(BendAt(l, t, r, b, r - 18, 80, false), 24);
    // y = 0 is above the ribbon, yet the bend follows x alone. Position 0.65 gives back 3.5, as
    // BendToRibbonPosition(3.5) = 0.65 predicts.
    EXPECT_NEAR(BendAt(l, t, r, b, l + 18 + 264 * 0.65f, 0, false), 3.5, 1e-4);
}

TEST(BendAt, RibbonWithoutUsableLengthSitsInTheMiddle) {
    struct Case {
        float w, h;
    } cases[] = {{20, 36}, {36, 30}, {10, 0}, {0, 0}, {-20, -50}, {30, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        for (bool snap : {false, true}) {
            const double s = BendAt(0, 0, c.w, c.h, 5, 5, snap);
            EXPECT_EQ(s, 0);
        }
    }
}

TEST(PadFraction, ClampsAndSurvivesAnEmptyPad) {
    // The first argument is divided by the second and clamped to [0, 1]. A zero or negative extent
    // and a NaN position give 0 rather than a division result.
    EXPECT_EQ(PadFraction(50, 100), 0.5f);
    EXPECT_EQ(PadFraction(150, 100), 1.0f);
    EXPECT_EQ(PadFraction(-3, 100), 0.0f);
    EXPECT_EQ(PadFraction(5, 0), 0.0f);
    EXPECT_EQ(PadFraction(5, -10), 0.0f);
    EXPECT_EQ(PadFraction(std::numeric_limits<float>::quiet_NaN(), 10), 0.0f);
}

}  // namespace
