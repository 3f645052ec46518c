/*
 * Holds the parameter table and three lookup tables and answers index and key queries on them.
 * kParamTable's rows sit in ParamIndex order, so GetParamDef is a plain array read, while
 * FindParamByKey scans the rows for a matching key. IntervalSemitones, StepLengthBeats and
 * DivisionBeats turn a list parameter's entry index into its value through ClampedEntry, which
 * pins any index outside a table to its first or last entry, so these three lookups never read
 * past their arrays.
 */
#include "engine/params.h"

#include <algorithm>
#include <iterator>

namespace {

// Row i must describe parameter i of ParamIndex, because the array is sized by kNumParams and read
// by index. Inserting or reordering a row would shift the identity of every parameter after it.
// For lists and toggles, count is the number of entries, and it matches the labels text wherever
// that text is given.
constexpr ParamDef kParamTable[kNumParams] = {
    {"mix", "Mix", 0.0, 1.0, 0.45, ParamContinuous, 0, nullptr, true},
    {"lpf", "Filter", 300.0, 12000.0, 4500.0, ParamContinuous, 0, nullptr, true},
    {"regen", "Feedback", 0.0, 1.0, 0.3, ParamContinuous, 0, nullptr, true},
    {"glide", "Glide", 0.0, 4000.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"int1", "Interval 1", 0.0, 10.0, 2.0, ParamList, 11, nullptr, true},
    {"int2", "Interval 2", 0.0, 10.0, 5.0, ParamList, 11, nullptr, true},
    {"len_base", "Base Length", 0.0, 12.0, 5.0, ParamList, 13,
     "2/1 / 1/1 / 1/2. / 1/2 / 1/4. / 1/4 / 1/8. / 1/4T / 1/8 / 1/8T / 1/16 / 1/16T / 1/32", true},
    {"len_int1", "Step 1 Length", 0.0, 12.0, 5.0, ParamList, 13,
     "2/1 / 1/1 / 1/2. / 1/2 / 1/4. / 1/4 / 1/8. / 1/4T / 1/8 / 1/8T / 1/16 / 1/16T / 1/32", true},
    {"len_int2", "Step 2 Length", 0.0, 12.0, 8.0, ParamList, 13,
     "2/1 / 1/1 / 1/2. / 1/2 / 1/4. / 1/4 / 1/8. / 1/4T / 1/8 / 1/8T / 1/16 / 1/16T / 1/32", true},
    {"div", "Base Delay", 0.0, 8.0, 5.0, ParamList, 9, "1/16 / ⅛T / ⅛ / ⅛. / ¼T / ¼ / ¼. / ½ / 1/1", true},
    {"time_ms", "Free Time", 20.0, 2000.0, 500.0, ParamContinuous, 0, nullptr, true},
    {"sync", "Sync", 0.0, 1.0, 1.0, ParamList, 2, "free / host", false},
    {"mode", "Sequence Mode", 0.0, 1.0, 0.0, ParamList, 2, "auto / step", true},
    {"slowdown", "Slow", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"hold", "Hold", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"step_adv", "Next Step", 0.0, 1.0, 0.0, ParamToggle, 2, "0 / 1", false},
    {"mod_speed", "Wobble Speed", 0.05, 12.0, 0.6, ParamContinuous, 0, nullptr, true},
    {"mod_depth", "Wobble Depth", 0.0, 1.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"mod_shape", "Wobble Shape", 0.0, 5.0, 1.0, ParamList, 6, "tri / sine / square / s&h / saw up / saw down", true},
    {"mod_rand", "Wobble Motion", 0.0, 2.0, 0.0, ParamList, 3, "steady / twitchy / abrupt", true},
    {"width", "Width", 0.0, 1.0, 0.5, ParamContinuous, 0, nullptr, true},
    {"stereo", "Stereo Mode", 0.0, 1.0, 0.0, ParamList, 2, "dual / ping-pong", true},
    {"character", "Chip Age", 0.0, 1.0, 0.5, ParamContinuous, 0, nullptr, true},
    {"drive", "Drive", -12.0, 12.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"trails", "Keep Tails", 0.0, 1.0, 1.0, ParamToggle, 2, "off / on", false},
    {"bypass", "Bypass", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"duck", "Ducking", 0.0, 1.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"midi_mode", "MIDI Mode", 0.0, 2.0, 0.0, ParamList, 3, "off / play / step", false},
    {"midi_root", "MIDI Root", 0.0, 127.0, 60.0, ParamContinuous, 0, nullptr, false},
    {"int_free", "Continuous Intervals", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", true},
    {"bn1_target", "Movement 1 Target", 0.0, 9.0, 0.0, ParamList, 10,
     "none / mix / cutoff / feedback / glide / interval 1 / interval 2 / width / chip age / interval 3", true},
    {"bn1_rate", "Movement 1 Rate", 0.02, 8.0, 0.25, ParamContinuous, 0, nullptr, true},
    {"bn1_depth", "Movement 1 Depth", -1.0, 1.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"bn1_shape", "Movement 1 Shape", 0.0, 5.0, 0.0, ParamList, 6, "tri / sine / square / s&h / saw up / saw down",
     true},
    {"bn2_target", "Movement 2 Target", 0.0, 9.0, 0.0, ParamList, 10,
     "none / mix / cutoff / feedback / glide / interval 1 / interval 2 / width / chip age / interval 3", true},
    {"bn2_rate", "Movement 2 Rate", 0.02, 8.0, 0.25, ParamContinuous, 0, nullptr, true},
    {"bn2_depth", "Movement 2 Depth", -1.0, 1.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"bn2_shape", "Movement 2 Shape", 0.0, 5.0, 0.0, ParamList, 6, "tri / sine / square / s&h / saw up / saw down",
     true},
    {"out", "Output", -24.0, 6.0, 0.0, ParamContinuous, 0, nullptr, false},
    {"int1_free", "Interval 1 (Continuous)", -24.0, 24.0, -7.0, ParamContinuous, 0, nullptr, true},
    {"int2_free", "Interval 2 (Continuous)", -24.0, 24.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"int3", "Interval 3", 0.0, 10.0, 5.0, ParamList, 11, nullptr, true},
    {"len_int3", "Step 3 Length", 0.0, 12.0, 8.0, ParamList, 13,
     "2/1 / 1/1 / 1/2. / 1/2 / 1/4. / 1/4 / 1/8. / 1/4T / 1/8 / 1/8T / 1/16 / 1/16T / 1/32", true},
    {"int3_free", "Interval 3 (Continuous)", -24.0, 24.0, 0.0, ParamContinuous, 0, nullptr, true},
    {"filter_type", "Filter Type (unused)", 0.0, 5.0, 0.0, ParamList, 6,
     "classic / cream / acid / twin / liquid / scream", true},
    {"filter_peak", "Resonance", 0.0, 1.0, 0.3, ParamContinuous, 0, nullptr, true},
    {"step1_on", "Step 1 On", 0.0, 1.0, 1.0, ParamToggle, 2, "off / on", true},
    {"step2_on", "Step 2 On", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", true},
    {"step3_on", "Step 3 On", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", true},
    {"tap", "Tap Tempo", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"recall_a", "Recall A", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"recall_b", "Recall B", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"store_a", "Store A", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"store_b", "Store B", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_bend_on", "Perf Bend", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_bend", "Perf Bend Amount", -24.0, 24.0, 0.0, ParamContinuous, 0, nullptr, false},
    {"perf_xy_on", "Perf Dub Pad", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_x", "Perf Filter", 0.0, 1.0, 0.73, ParamContinuous, 0, nullptr, false},
    {"perf_y", "Perf Feedback", 0.0, 1.0, 0.29, ParamContinuous, 0, nullptr, false},
    {"perf_choke", "Perf Choke", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_catch_arm", "Perf Catch Arm", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_catch", "Perf Catch", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_loop_rec", "Perf Loop Record", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_loop_play", "Perf Loop Play", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"perf_loop_clear", "Perf Loop Clear", 0.0, 1.0, 0.0, ParamToggle, 2, "off / on", false},
    {"dir_base", "Base Direction", 0.0, 1.0, 0.0, ParamList, 2, "forward / reverse", true},
    {"dir_int1", "Step 1 Direction", 0.0, 1.0, 0.0, ParamList, 2, "forward / reverse", true},
    {"dir_int2", "Step 2 Direction", 0.0, 1.0, 0.0, ParamList, 2, "forward / reverse", true},
    {"dir_int3", "Step 3 Direction", 0.0, 1.0, 0.0, ParamList, 2, "forward / reverse", true},
};

// Indexed by the Interval lists' entry index 0..10. For example, Interval 1's default 2 reads -7
// semitones and Interval 2's default 5 reads 0.
constexpr std::int32_t kIntervalSemitones[] = {-24, -12, -7, -5, -2, 0, 2, 5, 7, 12, 24};
constexpr double kStepLengthBeats[] = {8.0,       4.0, 3.0,       2.0,  1.5,       1.0,  0.75,
                                       2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
// Follows the "div" list texts, so it is not sorted by length: 0.75 ("⅛.") comes before 2/3 ("¼T").
constexpr double kDivisionBeats[] = {0.25, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0, 4.0};

// N is deduced from the array reference, so the clamp bound always follows the table's real size
// and needs no separate count.
template <typename T, std::size_t N>
T ClampedEntry(const T (&table)[N], int index) {
    // With N at least 1, the clamp range 0..N-1 is valid. For example, index -3 reads table[0],
    // and index 20 on the 13-entry step table reads table[12].
    return table[std::clamp(index, 0, static_cast<int>(N) - 1)];
}

}  // namespace

// No bounds check. An index outside 0..kNumParams-1, including FindParamByKey's -1, would read
// outside kParamTable, so callers check first.
const ParamDef& GetParamDef(int index) { return kParamTable[index]; }

int FindParamByKey(std::string_view key) {
    // A linear scan over all 69 rows, comparing the string_view with each row's C-string key. Keys
    // are unique, so the first match is the only one.
    for (int i = 0; i < kNumParams; ++i)
        if (key == kParamTable[i].key) return i;
    // Returned for any key no row carries, so callers can tell an unknown key from row 0 ("mix").
    return -1;
}

std::int32_t IntervalSemitones(int index) { return ClampedEntry(kIntervalSemitones, index); }
// Step 2 Length's default 8 ("1/8") reads 0.5 beat through this lookup.
double StepLengthBeats(int index) { return ClampedEntry(kStepLengthBeats, index); }
// Base Delay's default 5 ("¼") reads 1.0 beat. Index 3 ("⅛.") reads 0.75, because the table keeps
// the list's order rather than sorting by length.
double DivisionBeats(int index) { return ClampedEntry(kDivisionBeats, index); }
