/*
 * Tests IParam's conversions between a value and its normalised 0 to 1 position for each shape,
 * and how they clamp or reject out-of-range and non-finite input. They also check how enumerated
 * and integer parameters round to whole values, and what GetDisplay shows for labelled entries and
 * for numbers at the precision their step gives. Each test builds its own parameter, so none
 * depends on another.
 */
#include "kit/core/iparam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kit::IParam;

TEST(IParam, NormaliseAndDenormaliseRoundTripForEveryShape) {
    struct Case {
        const char* what;
        IParam::Shape shape;
        double min, max;
        double value;       // a value in range
        // Worked examples: 200 in 20 to 2000 exponential is 0.5, because 200 / 20 = 10 and 2000 /
        // 20 = 100 = 10². 500 in 0 to 4000 with a cube curve is 0.5, because 500 / 4000 = 0.125 =
        // 0.5³.
        double normalized;  // where it sits
    };
    const Case cases[] = {
        {"linear middle", IParam::ShapeLinear(), -12, 12, 0, 0.5},
        {"linear end", IParam::ShapeLinear(), 0, 1, 1, 1.0},
        {"exp geometric middle", IParam::ShapeExp(), 300, 12000, std::sqrt(300.0 * 12000.0), 0.5},
        {"exp start", IParam::ShapeExp(), 20, 2000, 20, 0.0},
        {"exp decade", IParam::ShapeExp(), 20, 2000, 200, 0.5},
        {"power curve cube", IParam::ShapePowCurve(3.0), 0, 4000, 500, 0.5},
        {"power curve end", IParam::ShapePowCurve(3.0), 0, 4000, 4000, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IParam p;
        p.InitDouble("p", c.min, c.min, c.max, 0.001, "", 0, "", c.shape);
        EXPECT_NEAR(p.ToNormalized(c.value), c.normalized, 1e-12);
        EXPECT_NEAR(p.FromNormalized(c.normalized), c.value, 1e-9 * (c.max - c.min));
        // Steps of 0.125 are exact in binary, so the loop lands on 1.0 exactly and checks nine
        // points.
        for (double n = 0; n <= 1.0; n += 0.125) EXPECT_NEAR(p.ToNormalized(p.FromNormalized(n)), n, 1e-12);
    }
}

TEST(IParam, ConversionsClampAndRefuseNonFiniteInput) {
    IParam p;
    p.InitDouble("Filter", 4500, 300, 12000, 1, "Hz", 0, "", IParam::ShapeExp(), IParam::kUnitFrequency);
    EXPECT_EQ(p.ToNormalized(100), 0.0);
    EXPECT_EQ(p.ToNormalized(1e9), 1.0);
    // Out-of-range input clamps to the range ends. A NaN position gives the default, 4500, and an
    // infinite value gives the default's position.
    EXPECT_EQ(p.FromNormalized(-3), 300);
    EXPECT_EQ(p.FromNormalized(7), 12000);
    EXPECT_EQ(p.FromNormalized(std::numeric_limits<double>::quiet_NaN()), 4500);
    EXPECT_NEAR(p.ToNormalized(std::numeric_limits<double>::infinity()), p.GetDefaultNormalized(), 1e-15);

    p.Set(1e6);
    EXPECT_EQ(p.Value(), 12000);
    // NaN leaves the stored value at its last setting.
    p.Set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.Value(), 12000);
    p.SetNormalized(std::numeric_limits<double>::infinity());
    EXPECT_EQ(p.Value(), 12000);
}

TEST(IParam, ExponentialShapeWithoutPositiveMinimumFallsBackToLinear) {
    IParam p;
    // A minimum of 0 leaves the exponential shape no logarithm to take, so the shape falls back to
    // linear and the midpoint is 5.
    p.InitDouble("p", 0, 0, 10, 0.1, "", 0, "", IParam::ShapeExp());
    EXPECT_EQ(p.GetShape().kind, IParam::Shape::kLinear);
    EXPECT_DOUBLE_EQ(p.FromNormalized(0.5), 5.0);
}

TEST(IParam, SettingTheCurrentNormalisedValueKeepsTheExactValue) {
    IParam p;
    p.InitDouble("Free Time", 500, 20, 2000, 0.1, "ms", 0, "", IParam::ShapeExp());
    p.Set(333.3);
    // Converting the value to its position and back could drift by a rounding error, but the value
    // must stay exactly 333.3.
    p.SetNormalized(p.GetNormalized());
    EXPECT_EQ(p.Value(), 333.3);
}

TEST(IParam, EnumeratedAndIntegerParametersHoldWholeValues) {
    IParam e;
    e.InitEnum("Sync", 1, 2);
    EXPECT_EQ(e.Type(), IParam::kTypeEnum);
    EXPECT_EQ(e.Value(), 1);
    EXPECT_EQ(e.GetStepCount(), 1);
    // Two entries span one step, so 0.4 rounds to entry 0.
    e.SetNormalized(0.4);
    EXPECT_EQ(e.Value(), 0);
    e.SetNormalized(0.5);  // halves away from zero
    EXPECT_EQ(e.Value(), 1);
    e.Set(0.2);
    EXPECT_EQ(e.Value(), 0);

    IParam i;
    i.InitInt("MIDI Root", 60, 0, 127, "note");
    EXPECT_EQ(i.Type(), IParam::kTypeInt);
    EXPECT_EQ(i.GetLabel(), "note");
    // The values 0 to 127 span 127 steps.
    EXPECT_EQ(i.GetStepCount(), 127);
    i.Set(300);
    EXPECT_EQ(i.Value(), 127);
    EXPECT_EQ(i.FromNormalized(60.0 / 127.0), 60);
}

TEST(IParam, DisplayTextsAndNumbers) {
    IParam e;
    e.InitEnum("Base Delay", 5, 9);
    e.SetDisplayText(0, "1/16");
    e.SetDisplayText(8, "1/1");
    e.SetDisplayText(8, "whole");  // a second text for an entry replaces the first
    EXPECT_EQ(e.NDisplayTexts(), 2);
    EXPECT_EQ(e.GetDisplay(0), "1/16");
    EXPECT_EQ(e.GetDisplay(8), "whole");
    EXPECT_EQ(e.GetDisplay(5), "5");  // an entry without a text shows its number
    EXPECT_EQ(e.GetDisplayText(3), nullptr);

    IParam d;
    d.InitDouble("Drive", 0, -12, 12, 0.1, "dB");
    // A step of 0.1 gives one decimal place, and a step of 0.001 gives three.
    EXPECT_EQ(d.GetDisplay(-3.25), "-3.2");
    IParam m;
    m.InitDouble("Mix", 0.45, 0, 1, 0.001);
    EXPECT_EQ(m.GetDisplay(), "0.450");
    IParam f;
    f.InitDouble("Filter", 4500, 300, 12000, 1.0);
    // The value is clamped to 12000 before it is shown.
    EXPECT_EQ(f.GetDisplay(99999), "12000");
}

}  // namespace
