/*
 * Holds the fourteen built-in preset rows as sparse lists of parameter index/value pairs and turns
 * them into engine settings, full value arrays or preset-file bytes. A row names only the
 * parameters it changes. ApplyFactoryPreset first resets every non-global parameter to its
 * default, so whatever a row leaves out reads as the default, while global parameters keep what
 * the engine held. FactoryPresetValues runs this on a fresh heap engine seeded with all defaults.
 * PresetFileBytes loads values into a fresh engine with empty recall slots before serialising it
 * behind a preset header.
 */
#include "plugin/factory_presets.h"

#include <cmath>
#include <algorithm>
#include <iterator>
#include <memory>

#include "plugin/preset_header.h"
#include "plugin/state_chunk.h"

namespace {

// Each row lists only parameters that move away from their defaults. Pairs are applied in order,
// so if an index appeared twice its later value would win.
constexpr PresetPair kRow1[] = {{kStep1On, 0}, {kInt1, 5}, {kRegen, 0.55}, {kFilterPeak, 0.1}, {kMix, 0.35}, {kOut, 0}};
constexpr PresetPair kRow2[] = {{kInt1, 2}, {kRegen, 0.3}, {kMix, 0.4}, {kOut, 0}};
constexpr PresetPair kRow3[] = {{kStep2On, 1}, {kInt1, 1},    {kInt2, 1},     {kDiv, 7},    {kLenBase, 5},
                                {kLenInt1, 5}, {kLenInt2, 5}, {kRegen, 0.45}, {kMix, 0.45}, {kOut, 1.8}};
constexpr PresetPair kRow4[] = {{kStep2On, 1}, {kInt1, 1},          {kInt2, 9},   {kDiv, 2}, {kRegen, 0.8},
                                {kLpf, 9000},  {kFilterPeak, 0.45}, {kMix, 0.35}, {kOut, 0}};
constexpr PresetPair kRow5[] = {{kStep2On, 1}, {kInt1, 2},    {kInt2, 7},  {kLenInt1, 4},
                                {kLenInt2, 9}, {kRegen, 0.4}, {kMix, 0.4}, {kOut, 0}};
constexpr PresetPair kRow6[] = {{kStep2On, 1}, {kMode, 1},          {kInt1, 0},   {kInt2, 0},
                                {kRegen, 0.6}, {kFilterPeak, 0.45}, {kMix, 0.45}, {kOut, 0}};
constexpr PresetPair kRow7[] = {{kStep2On, 1}, {kMode, 1},         {kInt1, 1},  {kInt2, 1},  {kRegen, 0.91},
                                {kLpf, 3000},  {kFilterPeak, 0.5}, {kMix, 0.4}, {kOut, -0.2}};
constexpr PresetPair kRow8[] = {{kStep2On, 1}, {kInt1, 9},         {kInt2, 9},    {kDiv, 2},
                                {kLenBase, 8}, {kLenInt1, 8},      {kLenInt2, 8}, {kRegen, 0.7},
                                {kLpf, 12000}, {kFilterPeak, 0.2}, {kMix, 0.4},   {kOut, -0.9}};
constexpr PresetPair kRow9[] = {{kStep1On, 0},    {kInt1, 5},     {kRegen, 0.6}, {kBn1Target, 3},
                                {kBn1Rate, 0.07}, {kBn1Depth, 1}, {kMix, 0.35},  {kOut, 0}};
constexpr PresetPair kRow10[] = {{kStep1On, 0},    {kInt1, 5},         {kDiv, 0},          {kRegen, 0.15},
                                 {kMix, 0.8},      {kLpf, 6000},       {kFilterPeak, 0.6}, {kBn1Target, 2},
                                 {kBn1Rate, 0.25}, {kBn1Depth, -0.85}, {kOut, -1.9}};
constexpr PresetPair kRow11[] = {{kStep2On, 1},    {kInt1, 2},       {kInt2, 7},    {kGlide, 250}, {kBn1Target, 4},
                                 {kBn1Rate, 0.12}, {kBn1Depth, 0.6}, {kRegen, 0.4}, {kMix, 0.4},   {kOut, 0}};
constexpr PresetPair kRow12[] = {{kStep2On, 1},     {kInt1, 2},     {kInt2, 8},  {kBn1Target, 5}, {kBn1Rate, 0.04},
                                 {kBn1Depth, 0.45}, {kRegen, 0.35}, {kMix, 0.4}, {kOut, 0}};
constexpr PresetPair kRow13[] = {{kInt1, 7}, {kStereo, 1}, {kWidth, 0.35}, {kRegen, 0.6}, {kMix, 0.4}, {kOut, 1.4}};
constexpr PresetPair kRow14[] = {{kStep1On, 0},       {kInt1, 5},         {kModDepth, 0.4}, {kModSpeed, 0.7},
                                 {kModRand, 1},       {kCharacter, 0.85}, {kRegen, 0.55},   {kLpf, 3500},
                                 {kFilterPeak, 0.15}, {kMix, 0.4},        {kOut, 0.9}};

// A row's position here is its row number; the global preset index is row + 1, because index 0 is
// Init. Each pair count comes from std::size of its own array, so the count and the list cannot
// drift apart.
constexpr FactoryPresetRow kFactoryRows[kNumFactoryPresets] = {
    {"Plain Analog", "delay, plain, everyday",
     "A dark, slightly hissy analog delay: every step off. The one to keep on.", kRow1, std::size(kRow1)},
    {"Friendly Fifths", "sequence, 2-step, gentle",
     "Echoes alternate between your note and a fifth below; low regen keeps it tidy enough for chords.", kRow2,
     std::size(kRow2)},
    {"Call & Response", "sequence, 3-step, texture",
     "Two octaves down then a two-octave leap back: phrases come back as murky texture, then a sped-up refrain. Play, "
     "wait, answer.",
     kRow3, std::size(kRow3)},
    {"Birdfeeder", "sequence, 3-step, regen, bright",
     "Octave down, octave up, fast ⅛ clock and high regen: one note becomes an ascending flock of chirps.", kRow4,
     std::size(kRow4)},
    {"Slanted", "sequence, 3-step, odd lengths",
     "Each step a different length (¼, ¼., ⅛T) so the melody limps and swings; feed it sparse chords.", kRow5,
     std::size(kRow5)},
    {"Decimator", "step mode, degraded, performance",
     "A plain delay until you tap STEP: each tap drops two more octaves into churning noise. End-of-song button.",
     kRow6, std::size(kRow6)},
    {"Hackertronics", "step mode, regen, looping",
     "Regen just under the edge with octave-down steps: notes don't fade, they slowly stretch into computer loops.",
     kRow7, std::size(kRow7)},
    {"Running Water", "sequence, up-shift, bright, fx",
     "Octave-up steps on a fast clock push the chip past sense: burbles, birds and streams. Filter open.", kRow8,
     std::size(kRow8)},
    {"Teetering", "bounce, regen, unstable",
     "Regen bounces up to the brink of self-oscillation and backs off, so the echo swells and threatens.", kRow9,
     std::size(kRow9)},
    {"Rolling Clouds", "bounce, filter, ambient",
     "Dense 1/16 echoes mostly wet with the filter bouncing down and up: a moving wash.", kRow10, std::size(kRow10)},
    {"Slip & Slide", "sequence, glide, bounce",
     "Glide that comes and goes: some steps bend into place, others land crisp.", kRow11, std::size(kRow11)},
    {"Generative Steps", "sequence, bounce, evolving",
     "INT 1 slowly wanders through its detents, so the melody keeps changing while staying familiar.", kRow12,
     std::size(kRow12)},
    {"Ping-Pong Fourths", "stereo, ping-pong, sequence",
     "Echoes bounce side to side while every other step lifts a fourth. The stereo showcase.", kRow13,
     std::size(kRow13)},
    {"Seasick Tape", "modulation, worn, warble",
     "An old, hissy chip with twitchy wow: the second half of every wobble flutters like failing tape.", kRow14,
     std::size(kRow14)},
};

}  // namespace

// No bounds check: callers keep row within 0 .. kNumFactoryPresets - 1.
const FactoryPresetRow& FactoryPresetRowAt(int row) { return kFactoryRows[row]; }

// The trigger, performance and loop parameters form one contiguous index range from kTap to
// kPerfLoopClear, so a single range test covers them all; the other globals are tested one by one.
bool IsGlobalParam(int index) {
    return index == kSync || index == kTrails || index == kBypass || index == kMidiMode || index == kMidiRoot ||
           (index >= kTap && index <= kPerfLoopClear);
}

// Resetting first makes the result independent of what was loaded before: row 3 loaded after row 8
// gives the same values as row 3 loaded after Init. The global filter applies only to the reset;
// the row's pairs go through SetParam as listed.
void ApplyFactoryPreset(DelayEngine& engine, int row) {
    for (int i = 0; i < kNumParams; ++i) {
        if (!IsGlobalParam(i)) engine.SetParam(i, GetParamDef(i).defaultValue);
    }
    const FactoryPresetRow& r = FactoryPresetRowAt(row);
    for (int p = 0; p < r.pairCount; ++p) engine.SetParam(r.pairs[p].index, r.pairs[p].value);
}

// Maps the global preset index, for example 2 to kFactoryRows[1] ("Friendly Fifths"). An
// out-of-range index gives an empty string, never a null pointer.
const char* FactoryPresetName(int index) {
    if (index == 0) return "Init";
    if (index >= 1 && index <= kNumFactoryPresets) return kFactoryRows[index - 1].name;
    return "";
}

// Every parameter, globals included, is first set to its default, so the result does not depend on
// a DelayEngine's initial params. An index outside 1 .. 14 leaves just those defaults, the same as
// Init. The copy reads engine->params, so the values come back as SetParam stored them.
void FactoryPresetValues(int index, double values[kNumParams]) {
    auto engine = std::make_unique<DelayEngine>();
    for (int i = 0; i < kNumParams; ++i) engine->SetParam(i, GetParamDef(i).defaultValue);
    if (index >= 1 && index <= kNumFactoryPresets) ApplyFactoryPreset(*engine, index - 1);
    std::copy(std::begin(engine->params), std::end(engine->params), values);
}

// Goes through a scratch engine so the chunk holds the values as SetParam stores them. Both recall
// slots are reset to empty, so a preset file never carries A/B snapshots. The header bytes are
// handed to WriteStateChunk to precede the state, and the null last argument leaves out the lanes
// field.
std::vector<std::uint8_t> PresetFileBytes(const double values[kNumParams], const PresetRecord& record, int page) {
    auto engine = std::make_unique<DelayEngine>();
    for (int i = 0; i < kNumParams; ++i) {
        // A non-finite value is stored as the default rather than as whatever the engine held before.
        engine->SetParam(i, std::isfinite(values[i]) ? values[i] : GetParamDef(i).defaultValue);
    }
    engine->recallA = RecallSlot{};
    engine->recallB = RecallSlot{};
    std::vector<std::uint8_t> header, bytes;
    WritePresetHeader(header, true, record, page);
    WriteStateChunk(*engine, header, bytes, nullptr);
    return bytes;
}
