// Feeds arbitrary bytes to the preset header reader. Whatever it accepts must survive a write and a
// second read unchanged, and nothing it reads may carry a control character in the file name or a
// non-finite value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/preset_header.h"

namespace {

bool SameRecord(const PresetRecord& a, const PresetRecord& b) {
    if (a.kind != b.kind || a.index != b.index || a.name != b.name || a.fileName != b.fileName ||
        a.valuesValid != b.valuesValid) {
        return false;
    }
    for (int i = 0; i < kNumParams; ++i) {
        if (a.values[i] != b.values[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PresetRecord record;
    bool presetFile = false;
    int page = -1;
    if (!ReadPresetHeader(data, size, presetFile, record, page)) return 0;
    if (page < -1 || page > 255) __builtin_trap();
    for (double v : record.values) {
        if (!std::isfinite(v)) __builtin_trap();
    }
    for (char c : record.fileName) {
        if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
    }
    if (record.kind == PresetFactory && (record.index < 0 || record.index > 14)) __builtin_trap();

    std::vector<std::uint8_t> blob;
    WritePresetHeader(blob, presetFile, record, page < 0 ? 0 : page);
    if (blob.size() != kPresetHeaderFixedBytes + record.name.size() + record.fileName.size()) __builtin_trap();
    PresetRecord again;
    bool presetFileAgain = false;
    int pageAgain = -1;
    if (!ReadPresetHeader(blob, presetFileAgain, again, pageAgain)) __builtin_trap();
    if (presetFileAgain != presetFile) __builtin_trap();
    // An old-form blob reads as a "Custom" record without valid values; written again it is a full
    // version-2 header of that record, which reads back the same.
    if (!SameRecord(record, again)) __builtin_trap();
    return 0;
}
