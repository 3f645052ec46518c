#pragma once
#include <cstdint>
#include <vector>

#include "engine/delay_engine.h"
#include "plugin/preset_record.h"

// The built-in presets: global index 0 is "Init" (every parameter at its default), 1 to 14 are the
// factory rows (row = index - 1). Presets never touch the global parameters (IsGlobalParam).

inline constexpr int kNumFactoryPresets = 14;

struct PresetPair {
    std::int32_t index;
    double value;  // in the parameter's own unit; list and toggle parameters carry their entry
};

struct FactoryPresetRow {
    const char* name;
    const char* tags;  // travel with the table; nothing reads them
    const char* description;
    const PresetPair* pairs;
    std::int32_t pairCount;
};

// Row 0 .. 13; no range check beyond that.
const FactoryPresetRow& FactoryPresetRowAt(int row);

// Sync, Trails, Bypass, MIDI Mode, MIDI Root, the five trigger parameters and the performance and
// loop parameters: the parameters that presets and their restore leave alone.
bool IsGlobalParam(int index);

// Every non-global parameter to its default, then the row's pairs in order (clamped to their range).
void ApplyFactoryPreset(DelayEngine& engine, int row);

// "Init" for 0, the row's name for 1 .. 14, empty otherwise.
const char* FactoryPresetName(int index);

// The 69 values of built-in preset 0 .. 14 (preset 0 is exactly the defaults; other indices too).
void FactoryPresetValues(int index, double values[kNumParams]);

// The content of a user preset file (and of a built-in preset's chunk): a state chunk of the values
// (clamped; a non-finite one as the default), empty slots, a preset-file header of the record with the
// given editor page, and no lanes field.
std::vector<std::uint8_t> PresetFileBytes(const double values[kNumParams], const PresetRecord& record, int page);
