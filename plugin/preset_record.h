#pragma once
#include <cstdint>
#include <string>

#include "engine/params.h"

enum PresetKind : std::int32_t { PresetCustom = 0, PresetFactory = 1, PresetUser = 2 };

// Which preset the current sound came from, and its values as last applied or saved.
struct PresetRecord {
    std::int32_t kind = PresetFactory;
    std::int32_t index = 0;  // global preset index 0..14 for built-in presets, 0 otherwise
    std::string name = "Init";
    std::string fileName;  // user presets: the file name with its extension
    bool valuesValid = false;
    double values[kNumParams] = {};
};
