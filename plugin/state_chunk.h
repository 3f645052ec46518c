#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/delay_engine.h"

// The one byte format of a whole sound (little-endian, nothing aligned):
//
//   0     4    magic "KSTR"
//   4     4    version, int32 (written 4)
//   8     4    count, int32 (written 69): values per vector
//   12    552  69 parameter values, IEEE-754 doubles
//   564   1    slot A filled (1 or 0)      565   552  slot A values
//   1117  1    slot B filled               1118  552  slot B values
//   1670  4    header length N, int32      1674  N    preset header
//   1674+N 4   lanes length M, int32       1678+N M   loop blob   (host state only)
//
// A DelayEngine is the in-memory container: its params are the chunk's values, recallA and recallB
// its slots. Parameters 54 to 64 (performance gestures and loop controls) are always stored as their
// defaults and always read back as defaults. Older versions (1 to 3) are migrated on reading; a later
// version reads as version 4.

inline constexpr std::int32_t kStateChunkMagic = 0x5254534B;  // "KSTR" read as a little-endian int32
inline constexpr std::int32_t kStateChunkVersion = 4;
inline constexpr std::int32_t kStateChunkMaxCount = 4096;
inline constexpr std::size_t kStateChunkFixedBytes = 1674;  // everything before the header bytes

void AppendInt32LE(std::vector<std::uint8_t>& bytes, std::int32_t value);

// A read position over a byte range. Reads past the end return 0, move nothing and clear ok.
struct ReadCursor {
    const std::uint8_t* data = nullptr;
    std::size_t pos = 0;
    std::size_t left = 0;
    bool ok = true;
};
std::int32_t ReadInt32LE(ReadCursor& cursor);

// Fills out (cleared first). With lanes null no lanes field is written (preset files and built-in
// preset chunks); with lanes given, even empty, the length field and its bytes are.
void WriteStateChunk(const DelayEngine& container, const std::vector<std::uint8_t>& header,
                     std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>* lanes);

// Parses a chunk into the container. A malformed chunk (too short, wrong magic, version 0, a count
// outside 1..4096, a value or filled byte cut off, a header length that is negative or runs past the
// end) gives false and leaves the container and headerOut untouched. lanesOut is cleared on entry and
// receives the loop blob when a complete one follows the header; a missing, negative or overlong lanes
// length is no loop, not an error. Values are clamped to their ranges; a non-finite value, an index
// the chunk lacks and indices 54..64 read as the parameter's default, in the slots too.
bool ReadStateChunk(DelayEngine& container, const std::uint8_t* data, std::size_t size,
                    std::vector<std::uint8_t>* headerOut, std::vector<std::uint8_t>* lanesOut);
