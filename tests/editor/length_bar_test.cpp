/*
 * Tests `MakeLengthInfo`, which turns a step-length index into filled cells, a fraction of one
 * bar, a name and display flags. It also tests the length bar control placed through the
 * `ControlTest` fixture. The fixture tests place a bar record, publish parameter values, draw a
 * frame and filter the recorded draw operations by name. They then check cell fills, the playhead
 * lines, the texts, and how the popup menu maps its items to parameter edits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "control_fixture.h"
#include "editor/controls/length_info.h"
#include "editor/controls/value_texts.h"

// A bar is 16 cells, so one beat is 4 cells. A 2/3 beat gives 2/3 / 4 = 1/6 of the bar, which is
// 2.67 cells, shown as 3. Lengths over one bar cap the fraction at 1.0 and set `overBar`.
TEST(MakeLengthInfo, FillsCellsToTheStepLength) {
    struct Case {
        int index;
        int cells;
        double fraction;
        bool overBar;
    } cases[] = {
        {0, 16, 1.0, true},          // 2 bars
        {1, 16, 1.0, false},         // 1 bar
        {2, 12, 0.75, false},        // 3 beats
        {5, 4, 0.25, false},         // 1 beat
        {6, 3, 0.1875, false},       // 3/4 beat: exactly three cells
        {7, 3, 2.0 / 3 / 4, false},  // 2/3 beat: two cells and part of a third
        {12, 1, 0.03125, false},     // 1/8 beat: half a cell still shows one
        {-4, 16, 1.0, true},         // clamped to 2 bars
        {40, 1, 0.03125, false},     // clamped to 1/8 beat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The second argument true marks the step as on, and the last true comes back as
        // `reverse`.
        const LengthInfo info = MakeLengthInfo(c.index, true, false, true);
        EXPECT_EQ(info.cells, c.cells);
        EXPECT_DOUBLE_EQ(info.fraction, c.fraction);
        EXPECT_EQ(info.overBar, c.overBar);
        EXPECT_EQ(info.name, StepLengthName(c.index));
        EXPECT_FALSE(info.faded);
        EXPECT_TRUE(info.reverse);
    }
}

TEST(MakeLengthInfo, OffStepsAreEmptyAndFadedAndStepModeFades) {
    // An off step is empty and faded, and `reverse` is cleared even though the last argument is
    // true.
    const LengthInfo off = MakeLengthInfo(3, false, false, true);
    EXPECT_EQ(off.cells, 0);
    EXPECT_EQ(off.fraction, 0);
    EXPECT_TRUE(off.name.empty());
    EXPECT_TRUE(off.faded);
    EXPECT_FALSE(off.reverse);
    EXPECT_FALSE(off.overBar);
    EXPECT_TRUE(MakeLengthInfo(3, true, true, false).faded);
}

namespace {

using Palette::ColorCoral;

class LengthBar : public ControlTest {
protected:
    static constexpr float kL = 503.333f, kT = 698, kW = 180, kH = 68;

    // Step 0 is the base-length bar on `kLenBase`, and steps 1 to 3 use `kLenInt1` to `kLenInt3`.
    // Only 0 to 3 index `params`.
    kit::IControl* PlaceBar(int step = 1, bool onDark = true) {
        static const int params[4] = {kLenBase, kLenInt1, kLenInt2, kLenInt3};
        LayoutRecord r = Record(step == 0 ? "base length" : "step length", KindLengthBar, PageMain, {kL, kT, kW, kH},
                                params[step], step, 17);
        r.onDark = onDark;
        return Place(r);
    }

    static std::vector<kit::IDrawRecord> Ops(const std::vector<kit::IDrawRecord>& all, const char* op) {
        std::vector<kit::IDrawRecord> out;
        for (const auto& r : all)
            if (r.op == op) out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(LengthBar, AnOffStepDrawsSixteenFadedCellsAndNoLabel) {
    PlaceBar(2);  // step 2 is off at start
    Publish();
    const auto frame = DrawFrame();
    const auto fills = Ops(frame, "FillRoundRect");
    // With no length drawn, all 16 cells come out as faded fills with alpha 114.
    ASSERT_EQ(fills.size(), 16u);
    for (const auto& f : fills) EXPECT_EQ(f.color.A, 114);
    EXPECT_TRUE(Texts(frame).empty());
}

TEST_F(LengthBar, StepModeFadesAndHidesThePlayhead) {
    PlaceBar(0);
    Publish();
    auto coralLines = [&](const std::vector<kit::IDrawRecord>& frame) {
        int n = 0;
        // Only red and green are compared, which is enough to pick out coral lines.
        for (const auto& r : Ops(frame, "DrawLine")) n += r.color.R == ColorCoral.R && r.color.G == ColorCoral.G;
        return n;
    };
    EXPECT_EQ(coralLines(DrawFrame()), 2);  // the playhead and its glow: step 0 plays
    // Both mode 1 and MIDI mode 2 fade the cells and hide the playhead.
    Set(kMode, 1);
    Publish();
    const auto frame = DrawFrame();
    EXPECT_EQ(coralLines(frame), 0);
    for (const auto& f : Ops(frame, "FillRoundRect")) EXPECT_EQ(f.color.A, 114);
    Set(kMode, 0);
    Set(kMidiMode, 2);
    Publish();
    EXPECT_EQ(coralLines(DrawFrame()), 0);
}

TEST_F(LengthBar, TwoBarsFillInTheDeepColourWithTheMark) {
    PlaceBar(0);
    Set(kLenBase, 0);
    Publish();
    const auto frame = DrawFrame();
    const auto fills = Ops(frame, "FillRoundRect");
    // Two bars fill the whole bar, so the only fill is the coloured one.
    ASSERT_EQ(fills.size(), 1u);  // no empty cells
    EXPECT_EQ(fills[0].color, kit::IColor(255, 47, 115, 128));
    const auto texts = Texts(frame);
    ASSERT_EQ(texts.size(), 2u);
    // The mark is drawn before the name, and only for lengths over one bar: one bar gives a single
    // text.
    EXPECT_EQ(texts[0], "\u00D72");
    EXPECT_EQ(texts[1], "2 bars");

    Set(kLenBase, 1);
    Publish();
    const auto oneBar = DrawFrame();
    EXPECT_EQ(Ops(oneBar, "FillRoundRect")[0].color, kit::IColor(255, 90, 160, 171));
    EXPECT_EQ(Texts(oneBar), std::vector<std::string>{"1 bar"});
}

TEST_F(LengthBar, ATwoThirdBeatEndsInsideACellAndReverseFillsFromTheRight) {
    PlaceBar(0);
    Set(kLenBase, 7);
    Publish();
    auto filled = [&] {
        const auto fills = Ops(DrawFrame(), "FillRoundRect");
        // The filled part is drawn after the 13 empty cells.
        EXPECT_EQ(fills.size(), 14u);
        return fills.back();
    };
    const auto forward = filled();
    // args: left, top, right, bottom, radius
    EXPECT_FLOAT_EQ(forward.args[0], kL);
    // One sixth of the 180-wide bar is 30, and the filled part is 28 wide, so it ends inside a
    // cell.
    EXPECT_NEAR(forward.args[2] - forward.args[0], kW / 6 - 2, 1e-3);

    Set(kDirBase, 1);
    Publish();
    const auto reversed = filled();
    // Reverse direction anchors the fill at the bar's right edge, 683.333, while keeping the same
    // width.
    EXPECT_FLOAT_EQ(reversed.args[2], kL + kW);
    EXPECT_NEAR(reversed.args[2] - reversed.args[0], kW / 6 - 2, 1e-3);
}

TEST_F(LengthBar, TheMenuIgnoresItsTitleAndMapsItemsToLengths) {
    PlaceBar(1);
    Click(kL + 10, kT + 10);
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    host.ClearEdits();
    // Item 0 is the title and sends no edit, so item 6 selects length index 5.
    ChooseMenuItem(0);  // the title: not choosable
    EXPECT_EQ(Count(Edit::kPerform, kLenInt1), 0);
    if (ui->IsPopupMenuOpen()) DismissMenu();
    Click(kL + 10, kT + 10);
    ChooseMenuItem(6);
    EXPECT_EQ(Value(kLenInt1), 5);
    EXPECT_TRUE(Balanced(Edits()));
    EXPECT_EQ(Count(Edit::kPerform, kLenInt1), 1);
}

TEST_F(LengthBar, TheMenuListsDivisionsWithNamesUnderItsTitle) {
    PlaceBar(2);
    Set(kLenInt2, 3);
    Click(kL + 1, kT + 1);  // the step is off: the menu opens anyway
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    const auto frame = DrawFrame();
    // The ticked item is the one for the current value 3, and the title names the step.
    EXPECT_EQ(TickedItems(frame), std::vector<std::string>{"1/2  \u00B7  2 beats"});
    const auto texts = Texts(frame);
    auto shown = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(shown("Step 2 plays for"));
    EXPECT_TRUE(shown("2/1  \u00B7  2 bars"));
    EXPECT_TRUE(shown("1/32  \u00B7  \u215B beat"));
    DismissMenu();
    // Dismissing the menu must leave no edits behind.
    EXPECT_TRUE(host.Edits().empty());

    PlaceBar(0);  // on top of the first
    Click(kL + 1, kT + 1);
    const auto base = Texts(DrawFrame());
    EXPECT_NE(std::find(base.begin(), base.end(), "Base plays for"), base.end());
}
