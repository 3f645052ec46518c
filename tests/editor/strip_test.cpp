#include <gtest/gtest.h>

#include "editor/controls/strip.h"

namespace {

TEST(FormatSemitones, RoundsNearWholeNumbersAndKeepsOneDecimalOtherwise) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {0, "0 st"},        {5e-10, "0 st"},     {-5e-10, "0 st"},   {7, "+7 st"},
        {-12, "-12 st"},    {7 + 5e-7, "+7 st"}, {7 - 5e-7, "+7 st"}, {0.5, "+0.5 st"},
        {-0.5, "-0.5 st"},  {2.34, "+2.3 st"},   {24, "+24 st"},     {1e-8, "+0 st"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(FormatSemitones(c.x), c.text);
    }
}

TEST(BuildStepLabels, MovesRunBetweenEnabledStepsAndBackToTheBase) {
    struct Case {
        const char* what;
        int count;
        bool flags[4];
        double sums[4];
        const char* move[4];
        bool enabled[4];
    } cases[] = {
        {"only the base", 4, {true, false, false, false}, {0, 7, 12, 5}, {"", "", "", ""}, {true, false, false, false}},
        {"steps 1 and 3", 4, {true, true, false, true}, {0, 7, 12, 5}, {"+7 st", "", "-2 st", "-5 st"}, {true, true, false, true}},
        {"equal sums hold", 4, {true, true, true, false}, {0, 5, 5, 0}, {"+5 st", "hold", "", "-5 st"}, {true, true, true, false}},
        {"return from 0 st", 4, {true, true, false, false}, {0, 0, 0, 0}, {"hold", "", "", "hold"}, {true, true, false, false}},
        {"count 2 cuts steps 2 and 3", 2, {true, true, true, true}, {0, -12, 3, 4}, {"-12 st", "+12 st", "", ""}, {true, true, false, false}},
        {"count 0 means the base alone", 0, {true, true, true, true}, {0, 1, 2, 3}, {"", "", "", ""}, {true, false, false, false}},
        {"count above 4 is 4", 9, {false, true, true, true}, {0, 2, 4.5, 7}, {"+2 st", "+2.5 st", "+2.5 st", "-7 st"}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StepLabels labels = BuildStepLabels(c.count, c.flags, c.sums);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(labels.moveText[i], c.move[i]);
            EXPECT_EQ(labels.enabled[i], c.enabled[i]);
        }
    }
}

TEST(BuildStepLabels, StepTextsAreTheSumsWithTheBaseAtZero) {
    const bool flags[4] = {true, true, true, true};
    const double sums[4] = {99, 7, -4.25, 0};
    const StepLabels labels = BuildStepLabels(4, flags, sums);
    EXPECT_EQ(labels.count, 4);
    EXPECT_EQ(labels.stepText[0], "0 st");
    EXPECT_EQ(labels.stepText[1], "+7 st");
    EXPECT_EQ(labels.stepText[2], "-4.2 st");
    EXPECT_EQ(labels.stepText[3], "0 st");
}

}  // namespace
