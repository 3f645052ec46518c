/*
 * Moves state bytes between host streams and byte vectors: reading appends the stream's rest in
 * 128-byte pieces under a cap, and writing loops until every byte is taken.
 */
#include "kit/vst3/vst3_stream.h"

#include <algorithm>

using namespace Steinberg;

namespace kit::vst3 {

bool ReadStream(IBStream* stream, std::vector<std::uint8_t>& out, std::size_t limit) {
    if (!stream) return false;
    constexpr int32 kPiece = 128;
    std::uint8_t piece[kPiece];
    const std::size_t start = out.size();
    for (;;) {
        int32 got = 0;
        const tresult result = stream->read(piece, kPiece, &got);
        if (result != kResultOk && result != kResultFalse) return false;
        if (got < 0 || got > kPiece) return false;
        if (got == 0) break;
        // Counts only bytes this call appended; what `out` held before is outside the limit.
        if (out.size() - start + static_cast<std::size_t>(got) > limit) return false;
        out.insert(out.end(), piece, piece + got);
        if (result == kResultFalse) break;  // some streams report their end this way
    }
    return true;
}

bool WriteStream(IBStream* stream, const std::uint8_t* data, std::size_t size) {
    if (!stream) return false;
    std::size_t done = 0;
    while (done < size) {
        // Pieces of at most 2^30 bytes keep each count within int32.
        const int32 want = static_cast<int32>(std::min<std::size_t>(size - done, 1u << 30));
        int32 wrote = 0;
        if (stream->write(const_cast<std::uint8_t*>(data + done), want, &wrote) != kResultOk) return false;
        // A write that takes nothing would loop forever, so it fails.
        if (wrote <= 0 || wrote > want) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace kit::vst3
