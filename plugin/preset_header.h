#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/preset_record.h"

// The preset header inside every state chunk: which preset the sound belongs to, the editor page, and
// whether the chunk is a state (host project) or a preset (user file, built-in preset chunk).
//
// Layout (version 2, little-endian): page u8, version u8 = 2, flags u8 (bit 0: preset), kind u8,
// index u8 (clamped 0..255), name length u8 + bytes, file name length u8 + bytes (each cut to 255
// bytes, even inside a UTF-8 sequence), values-valid u8, count u16 = 69, count doubles.
// A written header is 562 + name bytes + file name bytes long. An older form is any blob whose second
// byte is not 2 (or a single byte): only its first byte, the page, is used.

inline constexpr std::uint8_t kPresetHeaderVersion = 2;
inline constexpr std::uint8_t kPresetHeaderFlagPreset = 0x01;
inline constexpr std::size_t kPresetHeaderFixedBytes = 562;  // all but the two strings

// Fills out (cleared first) with a version-2 header for the record, the preset-file flag and the
// editor page (its low byte is stored); returns out.
std::vector<std::uint8_t>& WritePresetHeader(std::vector<std::uint8_t>& out, bool presetFile,
                                             const PresetRecord& record, int page);

// Parses a header. presetFileOut is always written: true only for a version-2 header with the preset
// flag. pageOut receives the page to restore (a state header, or an older form), else -1; it is set
// as soon as the page byte has been read, so a state header that fails later still restores its page
// (the caller exchanges it into its requested page and releases held gestures when leaving the
// perform page). True when recordOut was filled; on false the record is untouched.
//
// Beyond the plain layout: a non-finite value reads as the parameter's default; a file name holding a
// control character (NUL included) refuses the whole header, so it can never name another file; a
// factory kind with an index above 14 reads as no preset (PresetCustom, index 0).
bool ReadPresetHeader(const std::uint8_t* data, std::size_t size, bool& presetFileOut, PresetRecord& recordOut,
                      int& pageOut);

inline bool ReadPresetHeader(const std::vector<std::uint8_t>& blob, bool& presetFileOut, PresetRecord& recordOut,
                             int& pageOut) {
    return ReadPresetHeader(blob.data(), blob.size(), presetFileOut, recordOut, pageOut);
}
