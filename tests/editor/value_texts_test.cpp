/*
 * Checks the editor's value texts. FormatParamValue prints a parameter value with its unit.
 * FormatChoiceLabel and the list helpers name choice entries, and RoundToInt rounds.
 * FormatPromptValue and ParsePromptValue give and read back the value-entry prompt text. Most
 * checks are tables looped under SCOPED_TRACE, so a failure names the parameter and value that
 * broke. The value table also runs under a comma-decimal locale when one is installed, to show the
 * formatting does not follow the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editor/controls/value_texts.h"
#include "engine/params.h"

namespace {

// One row of the value table: a raw parameter index, the value, and the text expected for it.
struct ValueCase {
    int param;
    double value;
    const char* text;
};

const ValueCase kValueCases[] = {
    {0, 0.45, "45 %"},      {2, 1.0, "100 %"},        {45, 0.005, "1 %"},   {1, 999.6, "1000 Hz"},
    {1, 1000.0, "1.0 kHz"}, {1, 4500.0, "4.5 kHz"},   {1, 300.0, "300 Hz"}, {3, 0.49, "Instant"},
    {3, 0.5, "1 ms"},       {10, 437.5, "438 ms"},    {4, 5.0, "0"},        {4, 12.0, "+2 oct"},
    {5, -3.0, "-2 oct"},    {41, 2.0, "-5 th"},       {16, 1.5, "1.50 Hz"}, {31, 0.125, "0.12 Hz"},
    {35, 10.0, "10.00 Hz"}, {23, 0.04, "0 dB"},       {23, -0.04, "0 dB"},  {23, -3.0, "-3.0 dB"},
    {38, 6.0, "+6.0 dB"},   {28, 60.0, "C3"},         {28, 0.0, "C-2"},     {28, 127.0, "G8"},
    {28, 61.0, "C#3"},      {28, -1.0, "B-2"},        {28, -13.0, "B-3"},   {32, 0.0, "+0 %"},
    {36, -0.35, "-35 %"},   {32, 0.5, "+50 %"},       {39, -7.0, "-7.00"},  {69, 1.5, "1.50"},
    {-1, 2.0, "2.00"},      {0, std::nan(""), "0 %"}, {10, 1e300, "0 ms"},  {17, 0.3, "30 %"},
    {20, 1.0, "100 %"},     {22, 0.5, "50 %"},        {26, 0.254, "25 %"},
};

// Every text checked twice: in the C locale and in a locale whose decimal mark is a comma, which must
// change nothing.
TEST(ValueTexts, FormatParamValueTable) {
    // "C" always runs. At most one more locale is added: the first in the list that setlocale
    // accepts. When none is installed, only "C" is checked.
    std::vector<std::string> locales = {"C"};
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            locales.push_back(name);
            break;
        }
    for (const std::string& locale : locales) {
        std::setlocale(LC_ALL, locale.c_str());
        for (const ValueCase& c : kValueCases) {
            SCOPED_TRACE(locale + " param " + std::to_string(c.param) + " value " + std::to_string(c.value));
            EXPECT_EQ(FormatParamValue(c.param, c.value), c.text);
        }
    }
    // Puts the process back in "C", so later tests do not inherit the comma locale.
    std::setlocale(LC_ALL, "C");
}

// 1e300 would print as hundreds of digits; the formatter must keep even these texts within 31
// bytes.
TEST(ValueTexts, HugeValuesStayWithin31Bytes) {
    EXPECT_LE(FormatParamValue(39, 1e300).size(), 31u);
    EXPECT_LE(FormatParamValue(1, 1e300).size(), 31u);
}

struct LabelCase {
    int param;
    int index;
    const char* label;
};

// Out-of-range indices behave per list. Some clamp to an end entry: param 9 with 20 or -3, and 42
// with 99. Others give "": 11 with 5, and 12 with -1. Indices of non-choice parameters, and
// unknown ids such as -5 and 69, give "".
const LabelCase kLabelCases[] = {
    {9, 20, "1/1"},  {9, -3, "1/16"}, {9, 3, "1/8."},      {11, 5, ""},       {11, 0, "Free"},       {11, 1, "Host"},
    {18, 3, "S&H"},  {18, 0, "Tri"},  {18, 5, "Saw down"}, {33, 3, "S&h"},    {21, 1, "Ping-pong"},  {13, 1, "On"},
    {15, 0, "0"},    {6, 7, "1/4T"},  {42, 99, "1/32"},    {44, 9, "Scream"}, {30, 9, "Interval 3"}, {34, -1, "None"},
    {27, 2, "Step"}, {0, 0, ""},      {4, 0, ""},          {69, 0, ""},       {-5, 0, ""},           {12, -1, ""},
};

TEST(ValueTexts, FormatChoiceLabelTable) {
    for (const LabelCase& c : kLabelCases) {
        SCOPED_TRACE("param " + std::to_string(c.param) + " index " + std::to_string(c.index));
        EXPECT_EQ(FormatChoiceLabel(c.param, c.index), c.label);
    }
}

// ChoiceMenuOrder may reorder a list: param 30 shows 9 between 6 and 7. It is empty for non-choice
// and unknown ids. IntervalName clamps its index, so -4 and 40 give the ends "-2 oct" and "+2
// oct". StepLengthName(99) still names an entry.
TEST(ValueTexts, ListsAndNames) {
    EXPECT_EQ(ChoiceMenuOrder(19), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ChoiceMenuOrder(30), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 9, 7, 8}));
    EXPECT_TRUE(ChoiceMenuOrder(0).empty());
    EXPECT_TRUE(ChoiceMenuOrder(69).empty());
    EXPECT_TRUE(ChoiceMenuOrder(-1).empty());
    EXPECT_EQ(ChoiceMenuOrder(4).size(), 11u);
    EXPECT_EQ(SplitChoiceLabels(20 - 9).size(), 2u);
    EXPECT_TRUE(SplitChoiceLabels(4).empty());
    EXPECT_TRUE(SplitChoiceLabels(0).empty());
    EXPECT_TRUE(SplitChoiceLabels(1000).empty());
    EXPECT_EQ(SplitChoiceLabels(9)[1], "\u215BT");

    EXPECT_EQ(IntervalName(5), "Hold");
    EXPECT_EQ(IntervalName(-4), "-2 oct");
    EXPECT_EQ(IntervalName(40), "+2 oct");
    EXPECT_EQ(StepLengthName(4), "1\u00BD beats");
    EXPECT_EQ(StepLengthName(7), "\u2154 beat");
    EXPECT_EQ(StepLengthName(99), "\u215B beat");
    EXPECT_EQ(DivisionName(-1), "2/1");
    EXPECT_EQ(DivisionName(11), "1/16T");
}

// Halves round away from zero. Values outside the int range and infinities give 0.
TEST(ValueTexts, RoundingGoesAwayFromZeroAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(RoundToInt(0.5), 1);
    EXPECT_EQ(RoundToInt(-0.5), -1);
    EXPECT_EQ(RoundToInt(2.4999), 2);
    EXPECT_EQ(RoundToInt(3e9), 0);
    EXPECT_EQ(RoundToInt(-std::numeric_limits<double>::infinity()), 0);
}

}  // namespace

// The value prompt offers the number as the value text shows it, without its unit, and reads back what a
// user types as that text would mean it: with or without the unit, '.' or ',' as the decimal mark.
TEST(ValueTexts, PromptShowsAndReadsTheValueAsDisplayed) {
    // Each row's prompt text is what the value text shows without its unit. Reading that prompt
    // back must display the same as the original value; for example, kLpf 4500 is offered as "4.5"
    // and must read back as 4.5 kHz.
    const struct {
        int param;
        double value;
        const char* prompt;
    } shown[] = {
        {kMix, 0.72, "72"},         {kCharacter, 0.5, "50"},   {kGlide, 0.0, "0"},       {kGlide, 250.0, "250"},
        {kTimeMs, 500.0, "500"},    {kLpf, 4500.0, "4.5"},     {kLpf, 800.0, "800"},     {kDrive, 6.0, "+6.0"},
        {kModSpeed, 0.6, "0.60"},   {kBn1Depth, -0.35, "-35"}, {kMidiRoot, 61.0, "C#3"}, {kInt1, 7.0, "+4 th"},
        {kInt1Free, -7.0, "-7.00"},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(std::to_string(c.param) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatPromptValue(c.param, c.value), c.prompt);
        // A sentinel far outside every range, so an untouched output would be noticed.
        double back = -1e9;
        ASSERT_TRUE(ParsePromptValue(c.param, c.prompt, back)) << "the prompt reads its own text";
        // The round trip compares displayed texts rather than doubles, since the prompt keeps only
        // the displayed precision.
        EXPECT_EQ(FormatParamValue(c.param, back), FormatParamValue(c.param, c.value));
    }

    // These rows accept the bare number, the number with its unit, a ',' decimal mark and
    // surrounding spaces. A unit that belongs to another parameter is refused ("50 ms" for kMix).
    // A kMix percent is divided by 100 (50 → 0.5). "1,5 s" on kGlide converts to 1500. Note names
    // ignore case ("a#-1" → 22), and interval names are read too ("+5th" → 8, "HOLD" → 5). "inf"
    // and the overflowing "1e999" are refused.
    const struct {
        int param;
        const char* typed;
        bool ok;
        double value;
    } typed[] = {
        {kMix, "50", true, 0.5},
        {kMix, "50 %", true, 0.5},
        {kMix, "12,5%", true, 0.125},
        {kMix, " 7.5 ", true, 0.075},
        {kMix, "50 ms", false, 0},
        {kMix, "abc", false, 0},
        {kMix, "", false, 0},
        {kMix, "5 0", false, 0},
        {kMix, "1,2,3", false, 0},
        {kCharacter, "80", true, 0.8},
        {kGlide, "120 ms", true, 120},
        {kGlide, "Instant", true, 0},
        {kGlide, "1,5 s", true, 1500},
        {kTimeMs, "350", true, 350},
        {kTimeMs, "350ms", true, 350},
        {kTimeMs, "350 Hz", false, 0},
        {kLpf, "800", true, 800},
        {kLpf, "2.5", true, 2500},
        {kLpf, "3 kHz", true, 3000},
        {kLpf, "4500 Hz", true, 4500},
        {kLpf, "4,5 kHz", true, 4500},
        {kDrive, "-3,5 dB", true, -3.5},
        {kDrive, "+2", true, 2},
        {kModSpeed, "1.25 Hz", true, 1.25},
        {kBn1Depth, "-35 %", true, -0.35},
        {kMidiRoot, "C3", true, 60},
        {kMidiRoot, "a#-1", true, 22},
        {kMidiRoot, "64", true, 64},
        {kInt1, "+5th", true, 8},
        {kInt1, "HOLD", true, 5},
        {kInt1, "+9th", false, 0},
        {kInt1Free, "-7,25", true, -7.25},
        {kMix, "inf", false, 0},
        {kMix, "1e999", false, 0},
    };
    // Each typed text must be accepted or refused as listed. An accepted text must give the listed
    // value exactly, up to double rounding.
    for (const auto& c : typed) {
        SCOPED_TRACE(std::to_string(c.param) + " \"" + c.typed + "\"");
        double value = -1e9;
        EXPECT_EQ(ParsePromptValue(c.param, c.typed, value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        } else EXPECT_EQ(value, -1e9) << "a refused text leaves the value alone";
    }
}
