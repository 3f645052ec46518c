/*
 * Encodes and decodes the preset header, a small little-endian blob giving the preset behind a
 * sound, the editor page and whether the chunk is a preset file. WritePresetHeader lays out fixed
 * bytes, two length-prefixed strings and the parameter values. ReadPresetHeader walks the same
 * layout, checking each read against the size first. A blob without the current version byte is
 * read as a page-only form. Both sides use the same double and short-string helpers, so a written
 * header reads back to the same record.
 */
#include "plugin/preset_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kMaxStringBytes = 255;
constexpr std::int32_t kNumBuiltInPresets = 15;  // "Init" and the 14 factory presets

void AppendDoubleLE(std::vector<std::uint8_t>& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

double ReadDoubleLE(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void AppendShortString(std::vector<std::uint8_t>& out, const std::string& text) {
    // Longer text is cut so its length fits the single length byte; a 300-byte name stores only
    // its first 255 bytes.
    const std::size_t length = std::min(text.size(), kMaxStringBytes);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// A length byte inside the blob, then that many bytes, all inside the blob.
bool ReadShortString(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::string& out) {
    if (pos >= size) return false;
    const std::size_t length = data[pos];
    // pos < size holds here, so size - pos - 1 cannot wrap; with size 10, pos 5 and length 5 only
    // 4 bytes remain and the read fails.
    if (size - pos - 1 < length) return false;
    out.assign(reinterpret_cast<const char*>(data + pos + 1), length);
    pos += 1 + length;
    return true;
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

std::vector<std::uint8_t>& WritePresetHeader(std::vector<std::uint8_t>& out, bool presetFile,
                                             const PresetRecord& record, int page) {
    out.clear();
    out.reserve(kPresetHeaderFixedBytes + 2 * kMaxStringBytes);
    // Only the low byte of the page is kept: page 258 is stored as 2.
    out.push_back(static_cast<std::uint8_t>(page & 0xFF));
    out.push_back(kPresetHeaderVersion);
    out.push_back(presetFile ? kPresetHeaderFlagPreset : 0);
    out.push_back(static_cast<std::uint8_t>(record.kind & 0xFF));
    // An index of -3 stores 0 and one of 300 stores 255.
    out.push_back(static_cast<std::uint8_t>(std::clamp(record.index, 0, 255)));
    AppendShortString(out, record.name);
    AppendShortString(out, record.fileName);
    out.push_back(record.valuesValid ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(kNumParams & 0xFF));
    out.push_back(static_cast<std::uint8_t>(kNumParams >> 8));
    for (double value : record.values) AppendDoubleLE(out, value);
    return out;
}

bool ReadPresetHeader(const std::uint8_t* data, std::size_t size, bool& presetFileOut, PresetRecord& recordOut,
                      int& pageOut) {
    presetFileOut = false;
    pageOut = -1;
    if (data == nullptr || size == 0) return false;

    // An older blob yields only its page and a Custom record with index 0; presetFileOut stays
    // false.
    if (size == 1 || data[1] != kPresetHeaderVersion) {
        pageOut = data[0];
        PresetRecord legacy;
        legacy.kind = PresetCustom;
        legacy.index = 0;
        legacy.name = "Custom";
        recordOut = legacy;
        return true;
    }
    if (size < 5) return false;

    presetFileOut = (data[2] & kPresetHeaderFlagPreset) != 0;
    // A preset-file header leaves pageOut at -1, so only a state header restores a page.
    if (!presetFileOut) pageOut = data[0];

    PresetRecord record;
    record.kind = data[3];
    record.index = data[4];
    record.name = "Init";
    std::size_t pos = 5;
    if (!ReadShortString(data, size, pos, record.name)) return false;
    if (!ReadShortString(data, size, pos, record.fileName)) return false;
    // A file name is later joined to the preset folder; a NUL would cut the path short inside the
    // system call and a line break or escape has no business in a file name we wrote.
    if (HasControlCharacter(record.fileName)) return false;

    if (size - pos < 3) return false;
    const bool validByte = data[pos] != 0;
    const std::size_t count = static_cast<std::size_t>(data[pos + 1]) | (static_cast<std::size_t>(data[pos + 2]) << 8);
    pos += 3;
    // Dividing the bytes left avoids multiplying count by 8, which could overflow; 20 bytes left
    // hold 2 doubles, so a count of 3 fails.
    if ((size - pos) / 8 < count) return false;

    // A count above kNumParams reads only the first kNumParams values; a shorter one leaves the
    // rest at zero and valuesValid false.
    const std::size_t used = std::min<std::size_t>(count, kNumParams);
    for (std::size_t i = 0; i < used; ++i) {
        const double value = ReadDoubleLE(data + pos + 8 * i);
        record.values[i] = std::isfinite(value) ? value : GetParamDef(static_cast<int>(i)).defaultValue;
    }
    record.valuesValid = validByte && count == kNumParams;

    if (record.kind == PresetFactory && record.index >= kNumBuiltInPresets) {
        record.kind = PresetCustom;
        record.index = 0;
    }
    recordOut = std::move(record);
    return true;
}
