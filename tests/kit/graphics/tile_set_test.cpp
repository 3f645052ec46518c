// Tile sets: a bitmap with one draws each frame from its own tile, and must draw exactly what the whole
// image draws; a damaged set must not cost the picture.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "graphics_fixture.h"
#include "kit/graphics/resources.h"
#include "kit/graphics/tile_set.h"

namespace {

using kit::IGraphics;
using kit::IRECT;

constexpr int kCell = 16, kColumns = 3, kRows = 2, kPad = 4;
constexpr int kWidth = kCell * kColumns, kHeight = kCell * kRows;

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A sheet of 3 x 2 frames painted right up to their edges with gradients and half-transparent stripes,
// so a tile whose ring, origin or frame were wrong would draw different pixels.
std::vector<unsigned char> SheetPng() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < kColumns * kRows; ++i) {
        const double x = (i % kColumns) * kCell, y = (i / kColumns) * kCell;
        cairo_pattern_t* p = cairo_pattern_create_linear(x, y, x + kCell, y + kCell);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.1 * i, 0.9, 0.2, 1);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.9, 0.1 * i, 0.7, 0.6);
        cairo_set_source(cr, p);
        cairo_rectangle(cr, x, y, kCell, kCell);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.4);
        cairo_rectangle(cr, x + i, y, 2, kCell);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(s, Append, &png);
    cairo_surface_destroy(s);
    return png;
}

// The tiles of a PNG as the drawing layer decodes it: premultiplied words, little-endian, with the ring.
std::vector<std::vector<unsigned char>> TilesOf(const std::vector<unsigned char>& png) {
    struct Reader {
        const std::vector<unsigned char>& bytes;
        size_t at;
    } reader{png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            std::memcpy(out, r->bytes.data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s), side = kCell + 2 * kPad;
    std::vector<std::vector<unsigned char>> tiles;
    for (int t = 0; t < kColumns * kRows; ++t) {
        std::vector<unsigned char> bytes(side * side * 4, 0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int ix = (t % kColumns) * kCell - kPad + x, iy = (t / kColumns) * kCell - kPad + y;
                if (ix < 0 || iy < 0 || ix >= kWidth || iy >= kHeight) continue;
                std::uint32_t p;
                std::memcpy(&p, data + iy * stride + ix * 4, 4);
                for (int i = 0; i < 4; ++i) bytes[(y * side + x) * 4 + i] = static_cast<unsigned char>(p >> (8 * i));
            }
        tiles.push_back(std::move(bytes));
    }
    cairo_surface_destroy(s);
    return tiles;
}

std::vector<unsigned char> SheetTiles(const std::vector<unsigned char>& png) {
    return kit::PackTileSet(kWidth, kHeight, kCell, kCell, kPad, kColumns, kRows, TilesOf(png));
}

// Embeds files for the rest of the process under the given names, as the build embeds the editor's art.
void Embed(const std::string& name, std::vector<unsigned char> bytes) {
    static std::deque<std::vector<unsigned char>> files;
    static std::deque<std::string> names;
    static std::deque<kit::EmbeddedResource> resources;
    const size_t size = bytes.size();
    bytes.push_back(0);
    files.push_back(std::move(bytes));
    names.push_back(name);
    resources.push_back({names.back().c_str(), files.back().data(), size});
    kit::RegisterEmbeddedResources(&resources.back(), 1);
}

std::vector<uint8_t> Pixels(const IGraphics& g) {
    const uint8_t* p = g.GetPixels();
    return {p, p + static_cast<size_t>(g.GetPixelStride()) * g.GetPixelHeight()};
}

int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

struct Draw {
    const char* name;
    int srcX, srcY;
    float w, h;    // the source rectangle's size
    float scale;   // of the frame on the surface
    float degrees;
    float blend;
};

// Turned or blended, Cairo samples the small tile and the big image along slightly different rounding
// paths: a level or two apart on a few pixels, where a wrong tile, ring or origin is far off.
int Tolerance(const Draw& d) { return d.degrees != 0 || d.blend < 1 ? 2 : 0; }

// Draws as a knob draws its frame: moved, scaled and turned about the frame's centre.
void DrawFrame(IGraphics& g, const kit::IBitmap& b, const Draw& d) {
    const kit::IBlend blend(d.blend);
    g.PathTransformSave();
    g.PathTransformTranslate(13.3f, 9.7f);
    g.PathTransformScale(d.scale);
    g.PathTransformTranslate(d.w / 2, d.h / 2);
    g.PathTransformRotate(d.degrees);
    g.PathTransformTranslate(-d.w / 2, -d.h / 2);
    g.DrawBitmap(b, IRECT(0, 0, d.w, d.h), d.srcX, d.srcY, &blend);
    g.PathTransformRestore();
}

class TiledBitmap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const bool embedded = [] {
            const std::vector<unsigned char> png = SheetPng();
            Embed("sheet-whole.png", png);
            Embed("sheet-tiled.png", png);
            Embed("sheet-tiled.tiles", SheetTiles(png));
            return true;
        }();
        (void)embedded;
    }

    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    IGraphics tiled{plug, 90, 90, 60, 1.5f}, whole{plug, 90, 90, 60, 1.5f};
};

TEST_F(TiledBitmap, EveryFrameDrawsAsTheWholeImageDraws) {
    const kit::IBitmap t = tiled.LoadBitmap("sheet-tiled.png"), w = whole.LoadBitmap("sheet-whole.png");
    ASSERT_TRUE(t.IsValid());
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
    const std::vector<uint8_t> blank = Pixels(tiled);
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        for (auto [g, b] : {std::pair{&tiled, &t}, std::pair{&whole, &w}}) {
            g->Paint();
            DrawFrame(*g, *b, d);
        }
        EXPECT_LE(LargestDifference(Pixels(tiled), Pixels(whole)), Tolerance(d));
        EXPECT_NE(Pixels(tiled), blank);
    }
    tiled.Paint();
    whole.Paint();
    tiled.DrawFittedBitmap(t, IRECT(2, 3, 80, 70));
    whole.DrawFittedBitmap(w, IRECT(2, 3, 80, 70));
    EXPECT_EQ(LargestDifference(Pixels(tiled), Pixels(whole)), 0);
}

// Two editors on two threads draw the frames of one image, whose tiles are decoded once for both: each
// sees whole, finished tiles.
TEST_F(TiledBitmap, TwoThreadsDrawTheSameTilesAsTheyFirstDecode) {
    const std::vector<unsigned char> png = SheetPng();
    Embed("sheet-shared.png", png);
    Embed("sheet-shared.tiles", SheetTiles(png));
    const kit::IBitmap w = whole.LoadBitmap("sheet-whole.png");
    std::vector<std::vector<uint8_t>> expected;
    for (int frame = 0; frame < kColumns * kRows; ++frame) {
        whole.Paint();
        DrawFrame(whole, w, {"", (frame % kColumns) * kCell, (frame / kColumns) * kCell, kCell, kCell, 2, 0, 1});
        expected.push_back(Pixels(whole));
    }
    std::atomic<int> ready{0};
    auto drawAll = [&](IGraphics& g, std::vector<int>& wrong) {
        const kit::IBitmap t = g.LoadBitmap("sheet-shared.png");
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both start decoding together
        for (int frame = kColumns * kRows - 1; frame >= 0; --frame) {
            g.Paint();
            DrawFrame(g, t, {"", (frame % kColumns) * kCell, (frame / kColumns) * kCell, kCell, kCell, 2, 0, 1});
            if (Pixels(g) != expected[frame]) wrong.push_back(frame);
        }
    };
    IGraphics other{plug, 90, 90, 60, 1.5f};
    std::vector<int> wrongHere, wrongThere;
    std::thread there([&] { drawAll(other, wrongThere); });
    drawAll(tiled, wrongHere);
    there.join();
    EXPECT_TRUE(wrongHere.empty());
    EXPECT_TRUE(wrongThere.empty());
}

// A set that does not fit its image, or whose tiles cannot be unpacked, falls back to the whole image.
TEST_F(TiledBitmap, ADamagedSetDrawsTheWholeImage) {
    const std::vector<unsigned char> png = SheetPng(), good = SheetTiles(png);
    auto with = [&](size_t at, unsigned char v) {
        std::vector<unsigned char> s = good;
        s[at] = v;
        return s;
    };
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
        const std::string name = "sheet-damaged-" + std::to_string(n++);
        Embed(name + ".png", png);
        Embed(name + ".tiles", c.set);
        const kit::IBitmap t = tiled.LoadBitmap((name + ".png").c_str());
        ASSERT_TRUE(t.IsValid());
        EXPECT_EQ(t.W(), kWidth);
        for (const Draw& d : {Draw{"first", 0, 0, kCell, kCell, 2, 10, 1}, Draw{"last", 32, 16, kCell, kCell, 2, 0, 1}}) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> set =
            kit::PackTileSet(c.width, c.height, kCell, kCell, c.pad, c.columns, c.rows, c.tiles);
        EXPECT_EQ(!set.empty(), c.packs);
        kit::TileSetView view;
        EXPECT_EQ(kit::ParseTileSet(set.data(), set.size(), view), c.packs);
        if (!c.packs) continue;
        std::vector<unsigned char> out(tile.size());
        EXPECT_TRUE(kit::UnpackTile(view, 0, nullptr, out.data()));
        const std::vector<unsigned char> first = out;
        EXPECT_TRUE(kit::UnpackTile(view, 5, first.data(), out.data()));
        EXPECT_EQ(out, tile);
        EXPECT_FALSE(kit::UnpackTile(view, 6, first.data(), out.data()));
    }
}

}  // namespace
