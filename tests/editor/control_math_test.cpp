/*
 * Tests the editor's knob-frame arithmetic, the mapping from a step number to its interval
 * parameter, and the text form of the free delay time. FreeTimeText is checked both in the C
 * locale and under a decimal-comma locale that CommaLocale installs for one scope and then
 * restores.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "editor/controls/free_time_text.h"
#include "editor/controls/knob_math.h"
#include "engine/params.h"

namespace {

// Switches LC_NUMERIC to a locale with a decimal comma for the scope, as a host may do; skips the test
// when the machine has no such locale.
class CommaLocale {
public:
    // Tries the names in order and keeps the first one setlocale accepts. The previous name is
    // copied into a string because a later setlocale call may overwrite the buffer it returned.
    CommaLocale() {
        if (const char* old = std::setlocale(LC_NUMERIC, nullptr)) old_ = old;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                break;
            }
        }
    }
    // Runs on every exit, skips included; old_ stays "C" if the first query returned null.
    ~CommaLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string old_ = "C";
    bool active_ = false;
};

}  // namespace

// The position is clamped to 0–1 (NaN to 0) and scaled by 128, with 12 frames per row. For
// example, 64 = 5 × 12 + 4 gives row 5, column 4, and 38 = 3 × 12 + 2 gives row 3, column 2. Any
// rounding remainder turns the frame by that fraction of a 270/128-degree step.
TEST(KnobFrameFor, PicksTheNearestFrameAndTurnsByTheRest) {
    struct Case {
        double pos;
        int index, column, row;
        double turn;
    } cases[] = {
        {0.0, 0, 0, 0, 0.0},
        {0.5, 64, 4, 5, 0.0},
        {1.0, 128, 8, 10, 0.0},
        {-3.0, 0, 0, 0, 0.0},
        {7.0, 128, 8, 10, 0.0},
        // 0.3 x 128 = 38.4: frame 38 turned by 0.4 of a 270/128-degree step.
        {0.3, 38, 2, 3, 0.4 * 270.0 / 128.0},
        // 100.5 / 128: a half rounds away from zero, so the frame turns back by half a step.
        {100.5 / 128.0, 101, 5, 8, -0.5 * 270.0 / 128.0},
        {std::nan(""), 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        const KnobFrame f = KnobFrameFor(c.pos);
        EXPECT_EQ(f.index, c.index);
        EXPECT_EQ(f.column, c.column);
        EXPECT_EQ(f.row, c.row);
        EXPECT_NEAR(f.turnDegrees, c.turn, 1e-9);
    }
}

// Step numbers are clamped to 1–3, so 0 maps to the first interval and 9 to the third. The flag
// picks the Free set of parameters.
TEST(StepIntervalParam, FollowsTheIntervalModeAndClampsTheStep) {
    EXPECT_EQ(StepIntervalParam(1, false), kInt1);
    EXPECT_EQ(StepIntervalParam(2, false), kInt2);
    EXPECT_EQ(StepIntervalParam(3, false), kInt3);
    EXPECT_EQ(StepIntervalParam(1, true), kInt1Free);
    EXPECT_EQ(StepIntervalParam(2, true), kInt2Free);
    EXPECT_EQ(StepIntervalParam(3, true), kInt3Free);
    EXPECT_EQ(StepIntervalParam(0, false), kInt1);
    EXPECT_EQ(StepIntervalParam(9, true), kInt3Free);
}

// Only a finite decimal (optional sign and exponent) is accepted. Leading blanks are allowed, and
// a trailing space passes but a trailing tab does not. Units, commas, hex, two numbers, inf, nan
// and an overflowing 1e999 all give nullopt.
TEST(FreeTimeText, ParsesDecimalNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"350", 350.0},
        {" 350 ", 350.0},
        {"\t350", 350.0},
        {"350.5", 350.5},
        {"+350", 350.0},
        {"1e3", 1000.0},
        {"-5", -5.0},
        {"5", 5.0},
        {"350ms", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"350,5", std::nullopt},
        {"0x20", std::nullopt},
        {"+-5", std::nullopt},
        {"350 1", std::nullopt},
        {"350\t", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFreeTime(c.text), c.value);
    }
}

TEST(FreeTimeText, FormatsAndParsesWithAFullStopWhateverTheLocale) {
    CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // This confirms snprintf really uses the comma, so the full-stop results below come from
    // FreeTime itself and not from the C locale.
    ASSERT_STREQ(probe, "1,5");  // the locale really is in force
    EXPECT_EQ(FormatFreeTime(350), "350.0");
    EXPECT_EQ(FormatFreeTime(1234.56), "1234.6");
    EXPECT_EQ(ParseFreeTime("350.5"), 350.5);
    EXPECT_EQ(ParseFreeTime("350,5"), std::nullopt);
}
