// Tile sets: a bitmap with one draws each frame from its own tile, and must draw exactly what the whole
// image draws; a damaged set must not cost the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tile_sheet.h"

namespace {

using namespace tile_sheet;
using kit::IGraphics;
using kit::IRECT;

// Each draw is painted on both surfaces, one loaded with the tile set and one from the plain
// image, and the two pixel buffers are compared.
TEST_F(TiledBitmap, EveryFrameDrawsAsTheWholeImageDraws) {
    // Both names hold the same PNG; only the tiled one has a tiles file embedded beside it.
    const kit::IBitmap t = tiled.LoadBitmap("sheet-tiled.png"), w = whole.LoadBitmap("sheet-whole.png");
    ASSERT_TRUE(t.IsValid());
    // The tiled bitmap must still report the full sheet's size, 48 x 32, not a tile's.
    EXPECT_EQ(t.W(), kWidth);
    EXPECT_EQ(t.H(), kHeight);
    const Draw draws[] = {
        {"first frame as it is", 0, 0, kCell, kCell, 1, 0, 1},
        {"a frame of the last row, enlarged and turned", 32, 16, kCell, kCell, 3.1f, 33, 1},
        {"a middle frame shrunk and turned", 16, 0, kCell, kCell, 0.55f, -71, 1},
        {"a middle frame half blended", 16, 16, kCell, kCell, 2.2f, 12, 0.5f},
        {"part of a frame", 20, 4, 9, 7, 4, 5, 1},
        {"two frames at once", 0, 16, 2 * kCell, kCell, 1.7f, 8, 1},
        {"a rectangle across four frames", 8, 8, kCell, kCell, 2.5f, 0, 1},
        {"beyond the sheet", 40, 24, kCell, kCell, 2, 20, 1},
    };
    tiled.Paint();
    // A painted surface with nothing drawn; compared below so that two blank surfaces can't pass
    // as equal.
    const std::vector<uint8_t> blank = Pixels(tiled);
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        // Each surface is cleared before its draw, so only this case's pixels are compared.
        for (auto [g, b] : {std::pair{&tiled, &t}, std::pair{&whole, &w}}) {
            g->Paint();
            DrawFrame(*g, *b, d);
        }
        // The limit is 0 for plain moves and scales, and 2 once a draw is turned or blended.
        EXPECT_LE(LargestDifference(Pixels(tiled), Pixels(whole)), Tolerance(d));
        // The tiled draw has to put something on the surface, including the case that reaches
        // beyond the sheet.
        EXPECT_NE(Pixels(tiled), blank);
    }
    // Fitting the whole image into a rectangle must give exactly the same pixels either way.
    tiled.Paint();
    whole.Paint();
    tiled.DrawFittedBitmap(t, IRECT(2, 3, 80, 70));
    whole.DrawFittedBitmap(w, IRECT(2, 3, 80, 70));
    EXPECT_EQ(LargestDifference(Pixels(tiled), Pixels(whole)), 0);
}

// A set that does not fit its image, or whose tiles cannot be unpacked, falls back to the whole image.
TEST_F(TiledBitmap, ADamagedSetDrawsTheWholeImage) {
    const std::vector<unsigned char> png = SheetPng(), good = SheetTiles(png);
    // Copies the good set and changes one byte, so each case damages just one place.
    auto with = [&](size_t at, unsigned char v) {
        std::vector<unsigned char> s = good;
        s[at] = v;
        return s;
    };
    // The offset the test takes as the start of the first tile's stream: an 8-byte header, seven
    // 4-byte fields, then an 8-byte entry per tile, 8 + 28 + 6 × 8 = 84.
    const size_t firstStream = 8 + 7 * 4 + kColumns * kRows * 8;
    struct Case {
        const char* name;
        std::vector<unsigned char> set;
    } cases[] = {
        {"wrong magic", with(0, 'X')},
        {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2)},
        {"width not the image's", with(8, kWidth - 2)},
        {"grid not covering the image", with(8 + 5 * 4, kColumns - 1)},
        {"a stream outside the set", with(8 + 7 * 4 + 8 + 3, 0x7F)},
        {"first tile's stream damaged", with(firstStream + 2, good[firstStream + 2] ^ 0x5A)},
        {"last tile's stream damaged", with(good.size() - 3, good[good.size() - 3] ^ 0x5A)},
        {"empty", {}},
    };
    const kit::IBitmap w = whole.LoadBitmap("sheet-whole.png");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own names, since Embed keeps files registered for the rest of the
        // process.
        const std::string name = "sheet-damaged-" + std::to_string(n++);
        Embed(name + ".png", png);
        Embed(name + ".tiles", c.set);
        const kit::IBitmap t = tiled.LoadBitmap((name + ".png").c_str());
        // A damaged set must still load a valid bitmap of the image's full width.
        ASSERT_TRUE(t.IsValid());
        EXPECT_EQ(t.W(), kWidth);
        // Both ends of the set are drawn, because the damaged cases cover the first and the last
        // tile's stream.
        for (const Draw& d :
             {Draw{"first", 0, 0, kCell, kCell, 2, 10, 1}, Draw{"last", 32, 16, kCell, kCell, 2, 0, 1}}) {
            SCOPED_TRACE(d.name);
            tiled.Paint();
            whole.Paint();
            DrawFrame(tiled, t, d);
            DrawFrame(whole, w, d);
            EXPECT_LE(LargestDifference(Pixels(tiled), Pixels(whole)), Tolerance(d));
        }
    }
}

TEST(TileSet, PackingRefusesGridsThatDoNotCoverTheImage) {
    // One padded tile, (16 + 2 × 4)² pixels × 4 bytes = 2304 bytes, all set to 7.
    const std::vector<unsigned char> tile((kCell + 2 * kPad) * (kCell + 2 * kPad) * 4, 7);
    const std::vector<std::vector<unsigned char>> six(6, tile), five(5, tile);
    struct Case {
        const char* name;
        int width, height, columns, rows, pad;
        std::vector<std::vector<unsigned char>> tiles;
        bool packs;
    } cases[] = {
        {"exact grid", kWidth, kHeight, kColumns, kRows, kPad, six, true},
        {"partial last column", kWidth - 5, kHeight, kColumns, kRows, kPad, six, true},
        {"a column short", kWidth + 1, kHeight, kColumns, kRows, kPad, six, false},
        {"a column too many", kWidth - kCell, kHeight, kColumns, kRows, kPad, six, false},
        {"a tile missing", kWidth, kHeight, kColumns, kRows, kPad, five, false},
        {"a tile of the wrong size", kWidth, kHeight, kColumns, kRows, kPad + 1, six, false},
        {"negative pad", kWidth, kHeight, kColumns, kRows, -1, six, false},
    };
    // Widths 43 and 48 both need three 16-pixel columns; 49 needs four and 32 only two, so those
    // grids are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> set =
            kit::PackTileSet(c.width, c.height, kCell, kCell, c.pad, c.columns, c.rows, c.tiles);
        // An empty result means the pack was refused, and parsing it must fail too.
        EXPECT_EQ(!set.empty(), c.packs);
        kit::TileSetView view;
        EXPECT_EQ(kit::ParseTileSet(set.data(), set.size(), view), c.packs);
        if (!c.packs) continue;
        std::vector<unsigned char> out(tile.size());
        // The first tile is unpacked with no earlier tile; later tiles get the first tile's bytes.
        EXPECT_TRUE(kit::UnpackTile(view, 0, nullptr, out.data()));
        const std::vector<unsigned char> first = out;
        EXPECT_TRUE(kit::UnpackTile(view, 5, first.data(), out.data()));
        EXPECT_EQ(out, tile);
        // Index 6 is one past the six tiles and must be refused.
        EXPECT_FALSE(kit::UnpackTile(view, 6, first.data(), out.data()));
    }
}

}  // namespace
