#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/loop_lanes.h"

// The byte image of one looper slot ("OWML"), little-endian, fields without gaps:
//   magic "OWML" | version u16 = 1 | bars u8 (1, 2, 4, 8) | frames u32 = bars x 384 | laneCount u8
//   then laneCount blocks: id u16 | extra u8 (0..3) | type u8 (0 value, 1 trigger with extra 0)
//                          | frames x (extra + 1) u16 values, frame after frame, on flag first.
// The block header puts extra before type, the reverse of LaneDescriptor. An empty blob means no loop.

constexpr std::size_t kLoopBlobHeaderSize = 12;
constexpr std::size_t kLoopBlobLaneHeaderSize = 4;
constexpr std::uint16_t kLoopBlobVersion = 1;

// True when data holds exactly one well-formed blob; then `bars` receives its loop length. Rejects a
// null or short header, another magic or version, bars other than 1, 2, 4, 8, frames other than
// bars x 384, a lane of unknown type, extra above 3, a trigger lane with extra, a repeated lane id, a
// block that does not fit and any trailing byte. `bars` is left alone on failure.
bool ValidateLoopBlob(const std::uint8_t* data, std::size_t size, std::int32_t& bars);
