#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/params.h"

// Which preset the current sound came from.
enum PresetKind : std::int32_t {
    PresetCustom = 0,   // belongs to no preset: after a delete, or from an old header
    PresetFactory = 1,  // a built-in preset, global index 0 .. 14
    PresetUser = 2,     // a file in the user preset folder
};

inline constexpr int kNumBuiltInPresets = 15;  // "Init" and the 14 factory presets

// The identity of the current sound and the values it had when last applied or saved. Any kind other
// than PresetFactory and PresetUser counts as no identified preset.
struct PresetRecord {
    std::int32_t kind = PresetFactory;
    std::int32_t index = 0;      // global preset index for PresetFactory, 0 otherwise
    std::string name = "Init";   // UTF-8, shown in the editor
    std::string fileName;        // PresetUser: the listed file name with its extension; empty otherwise
    bool valuesValid = false;
    std::array<double, kNumParams> values{};
};
