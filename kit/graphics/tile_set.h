#pragma once
// A tile set: a large image stored a second time as separately compressed tiles, so that a drawing which
// needs one tile decodes that tile alone instead of the whole image (a knob filmstrip of 3072 x 2816
// pixels draws one 256-pixel frame at a time, and decoding all of it stalls the first opening).
//
// Tile (column, row) holds (tileW + 2 pad) x (tileH + 2 pad) pixels whose pixel (pad, pad) is the image's
// pixel (column x tileW, row x tileH); the pad ring holds the neighbouring pixels (transparent outside
// the image), so a filtered draw near a tile's edge samples what it would from the whole image.
// A pixel is premultiplied ARGB as one 32-bit word, stored little-endian (bytes B, G, R, A).
//
// Each tile is one zlib stream. Tile 0 holds its pixel bytes; every other tile holds the bytewise
// difference (modulo 256) of its bytes from tile 0's: the frames of a filmstrip share most of their
// pixels, which the difference turns into long runs of zeros.
//
// Layout, every number an unsigned 32-bit little-endian value:
//   "HRNTILES" (8 bytes), width, height, tileW, tileH, pad, columns, rows,
//   then per tile, row after row: offset (from the start of the set) and size of its stream,
//   then the streams.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

struct TileSetView {
    int width = 0, height = 0;
    int tileW = 0, tileH = 0, pad = 0;
    int columns = 0, rows = 0;
    const unsigned char* data = nullptr;  // the whole set, as parsed

    int TileCount() const { return columns * rows; }
    // Bytes of one unpacked tile: (tileW + 2 pad) x (tileH + 2 pad) x 4.
    size_t TileBytes() const;
};

// Checks the header and that every tile's stream lies inside the set; false leaves `out` unspecified.
bool ParseTileSet(const unsigned char* data, size_t size, TileSetView& out);

// Unpacks tile `index` (row x columns + column) into `out` (TileBytes() bytes). Every tile but 0 needs
// tile 0's unpacked bytes as `first`. False when the stream is damaged or the index is out of range.
bool UnpackTile(const TileSetView& set, int index, const unsigned char* first, unsigned char* out);

// The set of the given tiles (columns x rows of them, row after row, each TileBytes() bytes as above);
// empty when the numbers do not describe a grid that covers the image or a tile has the wrong size.
std::vector<unsigned char> PackTileSet(int width, int height, int tileW, int tileH, int pad, int columns, int rows,
                                       const std::vector<std::vector<unsigned char>>& tiles);

}  // namespace kit
