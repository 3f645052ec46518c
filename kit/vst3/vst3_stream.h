#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace kit::vst3 {

// Largest state the wrapper reads from a host stream; a stream that goes on beyond it is refused rather
// than read until memory runs out.
constexpr std::size_t kMaxStateBytes = 64u << 20;

// Reads the stream from its current position to its end in pieces of 128 bytes, appending to `out`.
// False when a read fails, or the stream is longer than `limit`.
bool ReadStream(Steinberg::IBStream* stream, std::vector<std::uint8_t>& out, std::size_t limit = kMaxStateBytes);

// Writes all `size` bytes; false when the stream takes fewer.
bool WriteStream(Steinberg::IBStream* stream, const std::uint8_t* data, std::size_t size);

}  // namespace kit::vst3
