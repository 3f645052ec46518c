/*
 * Checks the parameter table that engine/params.h exposes, through GetParamDef, FindParamByKey and
 * the three index-to-value lookups. One test compares a sample of rows with literal definitions.
 * Others check which rows belong to the snapshot, the label texts, each row's internal
 * consistency, exact key lookup, and clamping at both ends of the lookup tables. The helper
 * SplitLabels turns a row's label string into the list the tests compare against.
 */
#include "engine/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Splits on the three-character separator " / " and always returns at least one entry, so "a / b"
// gives {"a", "b"} and an empty string gives one empty label.
std::vector<std::string> SplitLabels(const char* labels) {
    std::vector<std::string> out;
    std::string text = labels;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(" / ", start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 3;
    }
}

// Bounds and defaults are compared with exact equality, so the table's values must equal these
// literals bit for bit.
TEST(ParamTable, SampledRowsMatchTheirDefinition) {
    struct Row {
        int index;
        const char* key;
        const char* name;
        double min, max, def;
        ParamKind kind;
        int count;
        bool inSnapshot;
    };
    const Row rows[] = {
        {kMix, "mix", "Mix", 0, 1, 0.45, ParamContinuous, 0, true},
        {kLpf, "lpf", "Filter", 300, 12000, 4500, ParamContinuous, 0, true},
        {kInt1, "int1", "Interval 1", 0, 10, 2, ParamList, 11, true},
        {kDiv, "div", "Base Delay", 0, 8, 5, ParamList, 9, true},
        {kTimeMs, "time_ms", "Free Time", 20, 2000, 500, ParamContinuous, 0, true},
        {kSync, "sync", "Sync", 0, 1, 1, ParamList, 2, false},
        {kStepAdv, "step_adv", "Next Step", 0, 1, 0, ParamToggle, 2, false},
        {kModSpeed, "mod_speed", "Wobble Speed", 0.05, 12, 0.6, ParamContinuous, 0, true},
        {kDrive, "drive", "Drive", -12, 12, 0, ParamContinuous, 0, true},
        {kMidiRoot, "midi_root", "MIDI Root", 0, 127, 60, ParamContinuous, 0, false},
        {kBn1Target, "bn1_target", "Movement 1 Target", 0, 9, 0, ParamList, 10, true},
        {kBn2Depth, "bn2_depth", "Movement 2 Depth", -1, 1, 0, ParamContinuous, 0, true},
        {kOut, "out", "Output", -24, 6, 0, ParamContinuous, 0, false},
        {kInt1Free, "int1_free", "Interval 1 (Continuous)", -24, 24, -7, ParamContinuous, 0, true},
        {kInt3, "int3", "Interval 3", 0, 10, 5, ParamList, 11, true},
        {kFilterType, "filter_type", "Filter Type (unused)", 0, 5, 0, ParamList, 6, true},
        {kStep1On, "step1_on", "Step 1 On", 0, 1, 1, ParamToggle, 2, true},
        {kTap, "tap", "Tap Tempo", 0, 1, 0, ParamToggle, 2, false},
        {kPerfX, "perf_x", "Perf Filter", 0, 1, 0.73, ParamContinuous, 0, false},
        {kPerfY, "perf_y", "Perf Feedback", 0, 1, 0.29, ParamContinuous, 0, false},
        {kPerfLoopClear, "perf_loop_clear", "Perf Loop Clear", 0, 1, 0, ParamToggle, 2, false},
        {kDirInt3, "dir_int3", "Step 3 Direction", 0, 1, 0, ParamList, 2, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const ParamDef& d = GetParamDef(r.index);
        EXPECT_STREQ(d.key, r.key);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.minValue, r.min);
        EXPECT_EQ(d.maxValue, r.max);
        EXPECT_EQ(d.defaultValue, r.def);
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.count, r.count);
        EXPECT_EQ(d.inSnapshot, r.inSnapshot);
    }
    // With 69 rows, index 68 being kDirInt3 makes it the table's last row.
    EXPECT_EQ(kNumParams, 69);
    EXPECT_EQ(kDirInt3, 68);
}

TEST(ParamTable, SnapshotSetIsEverythingButGlobalsTriggersAndGestures) {
    // Nine single indices plus the sixteen from 49 to 64 make 25 rows outside the snapshot. Every
    // other row must be inside it, so moving any row in or out breaks this test.
    std::set<int> outside = {11, 13, 14, 15, 24, 25, 27, 28, 38};
    for (int i = 49; i <= 64; ++i) outside.insert(i);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(GetParamDef(i).inSnapshot, outside.count(i) == 0) << i;
}

TEST(ParamTable, DivisionTextsKeepTheirFractionCharacters) {
    // These nine labels match kDiv's count of 9. Each interval length row carries the thirteen
    // labels below.
    const std::vector<std::string> expected = {"1/16",   "\u215BT", "\u215B", "\u215B.", "\u00BCT",
                                               "\u00BC", "\u00BC.", "\u00BD", "1/1"};
    EXPECT_EQ(SplitLabels(GetParamDef(kDiv).labels), expected);
    const std::vector<std::string> lengths = {"2/1",  "1/1", "1/2.", "1/2",  "1/4.",  "1/4", "1/8.",
                                              "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
    for (int p : {kLenBase, kLenInt1, kLenInt2, kLenInt3}) EXPECT_EQ(SplitLabels(GetParamDef(p).labels), lengths);
}

TEST(ParamTable, EveryRowIsConsistent) {
    std::set<std::string> keys;
    for (int i = 0; i < kNumParams; ++i) {
        const ParamDef& d = GetParamDef(i);
        SCOPED_TRACE(d.key);
        EXPECT_TRUE(keys.insert(d.key).second) << "duplicate key";
        EXPECT_LE(d.minValue, d.defaultValue);
        EXPECT_GE(d.maxValue, d.defaultValue);
        // Continuous rows carry neither a count nor label text, whatever their range.
        if (d.kind == ParamContinuous) {
            EXPECT_EQ(d.count, 0);
            EXPECT_EQ(d.labels, nullptr);
            continue;
        }
        // List and toggle rows have integer defaults, and their count spans the whole range:
        // kDiv's 0 to 8 gives 9.
        EXPECT_EQ(d.defaultValue, std::floor(d.defaultValue));
        EXPECT_EQ(d.maxValue - d.minValue + 1, d.count);
        // The three interval lists have no label text and always 11 entries, matching the interval
        // lookup's indices 0 to 10.
        if (i == kInt1 || i == kInt2 || i == kInt3) {
            EXPECT_EQ(d.labels, nullptr);
            EXPECT_EQ(d.count, 11);
        } else {
            // ASSERT returns from the whole test, so one row without labels skips the checks of
            // every later row.
            ASSERT_NE(d.labels, nullptr);
            EXPECT_EQ(static_cast<int>(SplitLabels(d.labels).size()), d.count);
        }
    }
}

TEST(ParamTable, KeyLookupFindsEachRowAndRejectsUnknownKeys) {
    // Lookup is exact: a different case, a trailing space or an empty key all give -1.
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(FindParamByKey(GetParamDef(i).key), i);
    EXPECT_EQ(FindParamByKey("perf_loop_play"), kPerfLoopPlay);
    EXPECT_EQ(FindParamByKey(""), -1);
    EXPECT_EQ(FindParamByKey("Mix"), -1);
    EXPECT_EQ(FindParamByKey("mix "), -1);
}

TEST(ParamTable, LookupTablesClampAtBothEnds) {
    struct Case {
        int index;
        double interval, length, division;
    };
    // Indices below 0 clamp to entry 0, which gives -24 semitones, 8 beats and 0.25. The interval
    // table saturates from 10 (24), the division table from 8 (4) and the length table from 12
    // (0.125).
    const Case cases[] = {
        {-100, -24, 8, 0.25},   {-1, -24, 8, 0.25}, {0, -24, 8, 0.25},     {4, -2, 1.5, 2.0 / 3.0},
        {7, 5, 2.0 / 3.0, 2},   {8, 7, 0.5, 4},     {9, 12, 1.0 / 3.0, 4}, {10, 24, 0.25, 4},
        {11, 24, 1.0 / 6.0, 4}, {12, 24, 0.125, 4}, {13, 24, 0.125, 4},    {1000, 24, 0.125, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(IntervalSemitones(c.index), c.interval);
        EXPECT_EQ(StepLengthBeats(c.index), c.length);
        EXPECT_EQ(DivisionBeats(c.index), c.division);
    }
    // Index 4's division is spelled out as the double nearest 2/3, so the table entry must round
    // to that same value.
    EXPECT_EQ(DivisionBeats(3), 0.75);
    EXPECT_EQ(DivisionBeats(4), 0.6666666666666666);
}

}  // namespace
