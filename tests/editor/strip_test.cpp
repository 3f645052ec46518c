/*
 * Tests the interval strip in two layers. The first layer is its pure helpers: FormatSemitones
 * turns a semitone sum into text, BuildStepLabels turns a step count, per-step flags and running
 * sums into step texts, move texts and enabled marks, and StripGeometry places the strip's rows
 * and columns from a layout spec. The second layer is drawing, through the PerformTest fixture:
 * each test sets parameters, attaches the "strip" control, runs four blocks, draws one frame and
 * then searches the recorded draw calls for texts and colours.
 */
#include <gtest/gtest.h>

#include "editor/controls/strip.h"

namespace {

// The cases show two different tolerances. Values within 5e-7 of a whole number print as that
// number, so 7 ± 5e-7 gives "+7 st", while 2.34 keeps one decimal as "+2.3 st". Only values within
// 5e-10 of zero print the unsigned "0 st"; 1e-8 already gets a sign as "+0 st".
TEST(FormatSemitones, RoundsNearWholeNumbersAndKeepsOneDecimalOtherwise) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {0, "0 st"},       {5e-10, "0 st"},     {-5e-10, "0 st"},    {7, "+7 st"},
        {-12, "-12 st"},   {7 + 5e-7, "+7 st"}, {7 - 5e-7, "+7 st"}, {0.5, "+0.5 st"},
        {-0.5, "-0.5 st"}, {2.34, "+2.3 st"},   {24, "+24 st"},      {1e-8, "+0 st"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(FormatSemitones(c.x), c.text);
    }
}

// Slot k of moveText holds the move into the next enabled step after k, and slot count-1 holds the
// return to the base. In "steps 1 and 3" (sums 0,7,_,5), slot 0 is 0→7 = "+7 st", slot 2 is 7→5 =
// "-2 st" and slot 3 is 5→0 = "-5 st". An equal pair gives "hold". Step 0 is always enabled
// whatever its flag. Steps at or above count are disabled, and count is clamped to the range 0..4.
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
        {"steps 1 and 3",
         4,
         {true, true, false, true},
         {0, 7, 12, 5},
         {"+7 st", "", "-2 st", "-5 st"},
         {true, true, false, true}},
        {"equal sums hold",
         4,
         {true, true, true, false},
         {0, 5, 5, 0},
         {"+5 st", "hold", "", "-5 st"},
         {true, true, true, false}},
        {"return from 0 st",
         4,
         {true, true, false, false},
         {0, 0, 0, 0},
         {"hold", "", "", "hold"},
         {true, true, false, false}},
        {"count 2 cuts steps 2 and 3",
         2,
         {true, true, true, true},
         {0, -12, 3, 4},
         {"-12 st", "+12 st", "", ""},
         {true, true, false, false}},
        {"count 0 means the base alone",
         0,
         {true, true, true, true},
         {0, 1, 2, 3},
         {"", "", "", ""},
         {true, false, false, false}},
        {"count above 4 is 4",
         9,
         {false, true, true, true},
         {0, 2, 4.5, 7},
         {"+2 st", "+2.5 st", "+2.5 st", "-7 st"},
         {true, true, true, true}},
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

// Step 0 always reads "0 st", even though its sum here is 99; the other steps show FormatSemitones
// of their sums. Note that -4.25 comes out as "-4.2 st".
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

#include "editor/layout_data/layout_variants.h"
#include "plugin/editor_state.h"
#include "tests/editor/perform_fixture.h"

namespace {

// Expected coordinates for the default layout. The last loop ties the strip's four columns to
// StepColumnX, so the strip stays aligned with the sequence columns if either one moves.
TEST(StripGeometry, DefaultLayoutPlacesTheRowsFromTheStripRecord) {
    const StripMetrics m = StripGeometry(LayoutSpec{});
    EXPECT_FLOAT_EQ(m.headerY, 349);
    EXPECT_FLOAT_EQ(m.flowY + 2 * m.lineWidth, 531);
    EXPECT_FLOAT_EQ(m.labelTop, 597);
    EXPECT_FLOAT_EQ(m.resultTop, 643);
    EXPECT_FLOAT_EQ(m.returnY, 759);
    EXPECT_FLOAT_EQ(m.colX[0], 246);
    EXPECT_NEAR(m.colX[1], 593.3333f, 1e-3);
    EXPECT_FLOAT_EQ(m.colX[2], 940);
    EXPECT_FLOAT_EQ(m.returnLeft, 87);
    EXPECT_FLOAT_EQ(m.returnRight, 1452);
    EXPECT_TRUE(m.fromBase);
    // The columns are the sequence columns of the layout.
    for (int n = 0; n < 4; ++n) EXPECT_NEAR(m.colX[n], StepColumnX(n), 1e-3);
}

// Margins shift everything by their amount: marginX 8 moves colX[0] from 246 to 254, and marginY
// 12 moves headerY from 349 to 361.
TEST(StripGeometry, MarginsMoveEverythingAndTheCompactFormDropsRowsBracketAndReturn) {
    LayoutSpec spec;
    spec.marginX = 8;
    spec.marginY = 12;
    const StripMetrics moved = StripGeometry(spec);
    EXPECT_FLOAT_EQ(moved.colX[0], 254);
    EXPECT_FLOAT_EQ(moved.headerY, 361);

    // The compact variant zeroes the header, result and return rows and their sizes, and turns
    // fromBase off; the columns and the flow row are still placed.
    const StripMetrics compact = StripGeometryForRect(LayoutSpec{VariantCompact}, 100, 200, 300);
    EXPECT_EQ(compact.headerY, 0);
    EXPECT_EQ(compact.resultSize, 0);
    EXPECT_EQ(compact.returnY, 0);
    EXPECT_EQ(compact.returnTextSize, 0);
    EXPECT_FALSE(compact.fromBase);
    EXPECT_FLOAT_EQ(compact.colX[0], 164);
    EXPECT_FLOAT_EQ(compact.flowY, 286);

    // The dual variant keeps its header and return rows but, like compact, turns fromBase off.
    const StripMetrics dual = StripGeometryForRect(LayoutSpec{VariantDual}, 0, 238, 544);
    EXPECT_FALSE(dual.fromBase);
    EXPECT_FLOAT_EQ(dual.headerY, 318);
    EXPECT_FLOAT_EQ(dual.returnY, 742);
}

// A zero rectangle must still give a flowY, and the expected value is written out as the
// arithmetic the geometry applies to it.
TEST(StripGeometry, NoStripRecordMeansTheZeroRectangle) {
    const StripMetrics m = StripGeometryForRect(LayoutSpec{}, 0, 0, 0);
    EXPECT_FLOAT_EQ(m.flowY, (0 - 544) / 2.f - 238 + 488);
}

class StripTest : public PerformTest {};

// Step 2 is switched off but still set to an interval, so the strip must mark it "Skipped" and
// keep its interval name. Result "+12 st" and the return "-12 st" are checked together, so the sum
// and the return to base must agree.
TEST_F(StripTest, DrawsResultsDelaysAndSkippedSteps) {
    Set(kSync, 0);
    Set(kTimeMs, 1250);  // the base delay in seconds
    Set(kStep1On, 1);
    Set(kInt1, 9);  // +oct: half the delay, in milliseconds
    Set(kStep2On, 0);
    Set(kInt2, 6);  // +2nd
    Set(kStep3On, 1);
    Set(kInt3, 5);  // hold
    Attach("strip");
    for (int i = 0; i < 4; ++i) Block();
    Frame();
    EXPECT_TRUE(Drew("Interval change"));
    EXPECT_TRUE(Drew("REFERENCE"));
    EXPECT_TRUE(Drew("From"));
    EXPECT_TRUE(Drew("Delay 1.25 s"));
    EXPECT_TRUE(Drew("Delay 625 ms"));
    EXPECT_TRUE(Drew("Result +12 st"));
    EXPECT_TRUE(Drew("Skipped"));
    EXPECT_TRUE(Drew("+oct"));
    EXPECT_TRUE(Drew("Hold"));
    EXPECT_TRUE(Drew("Return to base  \u00b7  -12 st"));
    // The skipped step still shows its interval name, faded.
    const kit::IDrawRecord* skipped = FindText("+2nd");
    ASSERT_NE(skipped, nullptr);
    // Alpha 114 is the faded foreground that marks a skipped step.
    EXPECT_EQ(skipped->textStyle.mFGColor.A, 114);
}

// kIntFree switches on continuous intervals, so kInt1Free 24 shows as "+24 st" and returns "-24
// st". The time is four times 49.6 so that +24 (a quarter of the delay) lands on 49.6 ms, which
// shows rounded as "Delay 50 ms". That text must be drawn in the exact colour given here.
TEST_F(StripTest, ShortDelaysShowInCoralLightAndContinuousIntervalsShowTheMoves) {
    Set(kSync, 0);
    Set(kTimeMs, 49.6 * 4);  // two octaves up: 49.6 ms
    Set(kIntFree, 1);
    Set(kStep1On, 1);
    Set(kInt1Free, 24);
    Attach("strip");
    for (int i = 0; i < 4; ++i) Block();
    Frame();
    const kit::IDrawRecord* fast = FindText("Delay 50 ms");
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->textStyle.mFGColor, kit::IColor(255, 244, 183, 163));
    EXPECT_TRUE(Drew("+24 st"));
    EXPECT_TRUE(Drew("Return to base  \u00b7  -24 st"));
}

}  // namespace
