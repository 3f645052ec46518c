/*
 * Reads, unpacks and writes the tile-set format: a fixed header, a table of per-tile offsets and
 * sizes, then one zlib stream per tile. ParseTileSet checks the header and table once and fills a
 * TileSetView that points into the caller's bytes, so those bytes must outlive the view.
 * UnpackTile then decodes single tiles through that view; tile 0 must be unpacked first, because
 * every other tile needs its bytes. PackTileSet builds the same layout from raw tiles and checks
 * the grid with the same GridFits as the parser.
 */
#include "kit/graphics/tile_set.h"

#include <zlib.h>

#include <cstring>

namespace kit {

namespace {

constexpr char kMagic[8] = {'H', 'R', 'N', 'T', 'I', 'L', 'E', 'S'};
// The eight magic bytes plus seven 32-bit header numbers: 8 + 28 = 36 bytes before the tile table.
constexpr size_t kHeaderBytes = 8 + 7 * 4;
constexpr int kMaxSide = 1 << 15;
constexpr int kMaxPad = 64;

std::uint32_t Read32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Write32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The grid covers the image with whole tiles, plus at most one partial tile per row and column, so
// every image pixel belongs to exactly one tile.
bool GridFits(std::int64_t width, std::int64_t height, std::int64_t tileW, std::int64_t tileH, std::int64_t pad,
              std::int64_t columns, std::int64_t rows) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    if (tileW < 1 || tileH < 1 || tileW > width || tileH > height || pad < 0 || pad > kMaxPad) return false;
    // Columns and rows must equal the rounded-up quotients. For example, width 3000 with tileW 256
    // gives (3000 + 255) / 256 = 12 columns, and the last column is partial.
    return columns == (width + tileW - 1) / tileW && rows == (height + tileH - 1) / tileH;
}

size_t TileBytesFor(int tileW, int tileH, int pad) {
    // With tileW = tileH = 256 and pad 2, a tile takes 260 x 260 x 4 = 270400 bytes.
    return static_cast<size_t>(tileW + 2 * pad) * static_cast<size_t>(tileH + 2 * pad) * 4;
}

}  // namespace

size_t TileSetView::TileBytes() const { return TileBytesFor(tileW, tileH, pad); }

bool ParseTileSet(const unsigned char* data, size_t size, TileSetView& out) {
    if (!data || size < kHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
    std::uint32_t v[7];
    for (int i = 0; i < 7; ++i) v[i] = Read32(data + 8 + 4 * i);
    if (!GridFits(v[0], v[1], v[2], v[3], v[4], v[5], v[6])) return false;
    const size_t count = static_cast<size_t>(v[5]) * v[6];
    const size_t tableEnd = kHeaderBytes + count * 8;
    if (tableEnd > size) return false;
    for (size_t i = 0; i < count; ++i) {
        // Offset and length are widened to 64 bits, so offset + length cannot wrap around before
        // it is compared with size.
        const std::uint64_t offset = Read32(data + kHeaderBytes + i * 8);
        const std::uint64_t length = Read32(data + kHeaderBytes + i * 8 + 4);
        // A stream may not start inside the header or table, may not be empty, and must end within
        // the data.
        if (offset < tableEnd || length == 0 || offset + length > size) return false;
    }
    out = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
           static_cast<int>(v[4]), static_cast<int>(v[5]), static_cast<int>(v[6]), data};
    return true;
}

bool UnpackTile(const TileSetView& set, int index, const unsigned char* first, unsigned char* out) {
    if (!set.data || index < 0 || index >= set.TileCount() || !out || (index > 0 && !first)) return false;
    const unsigned char* entry = set.data + kHeaderBytes + static_cast<size_t>(index) * 8;
    const size_t bytes = set.TileBytes();
    uLongf unpacked = static_cast<uLongf>(bytes);
    // A stream that inflates to any size other than exactly one tile is rejected.
    if (uncompress(out, &unpacked, set.data + Read32(entry), Read32(entry + 4)) != Z_OK || unpacked != bytes)
        return false;
    if (index > 0)
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(out[i] + first[i]);
    return true;
}

std::vector<unsigned char> PackTileSet(int width, int height, int tileW, int tileH, int pad, int columns, int rows,
                                       const std::vector<std::vector<unsigned char>>& tiles) {
    if (!GridFits(width, height, tileW, tileH, pad, columns, rows)) return {};
    const size_t count = static_cast<size_t>(columns) * rows, bytes = TileBytesFor(tileW, tileH, pad);
    if (tiles.size() != count) return {};
    std::vector<std::vector<unsigned char>> streams;
    std::vector<unsigned char> difference(bytes);
    for (size_t t = 0; t < count; ++t) {
        if (tiles[t].size() != bytes) return {};
        for (size_t i = 0; i < bytes; ++i)
            difference[i] = static_cast<unsigned char>(t == 0 ? tiles[t][i] : tiles[t][i] - tiles[0][i]);
        // compressBound gives zlib's worst-case output size, so compress2 has room for any input;
        // the stream is then shrunk to its real length.
        uLongf packed = compressBound(static_cast<uLong>(bytes));
        std::vector<unsigned char> stream(packed);
        if (compress2(stream.data(), &packed, difference.data(), static_cast<uLong>(bytes), 6) != Z_OK) return {};
        stream.resize(packed);
        streams.push_back(std::move(stream));
    }
    std::vector<unsigned char> out(kMagic, kMagic + sizeof kMagic);
    for (int v : {width, height, tileW, tileH, pad, columns, rows}) Write32(out, static_cast<std::uint32_t>(v));
    size_t offset = kHeaderBytes + count * 8;
    for (const auto& stream : streams) {
        // Every offset and size must fit an unsigned 32-bit field; a set whose streams would end
        // past that range yields an empty result.
        if (offset + stream.size() > 0xFFFFFFFFu) return {};
        Write32(out, static_cast<std::uint32_t>(offset));
        Write32(out, static_cast<std::uint32_t>(stream.size()));
        offset += stream.size();
    }
    // The streams follow the table in tile order, which matches the offsets written above; those
    // offsets start at 36 + count x 8.
    for (const auto& stream : streams) out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

}  // namespace kit
