#pragma once
// A small sheet of 3 x 2 frames embedded twice, as a plain PNG and with a tile set, and the drawing
// helpers the tile set tests share.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/resources.h"
#include "kit/graphics/tile_set.h"

namespace tile_sheet {

using kit::IGraphics;
using kit::IRECT;

inline constexpr int kCell = 16, kColumns = 3, kRows = 2, kPad = 4;
inline constexpr int kWidth = kCell * kColumns, kHeight = kCell * kRows;

inline cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A sheet of 3 x 2 frames painted right up to their edges with gradients and half-transparent stripes,
// so a tile whose ring, origin or frame were wrong would draw different pixels.
inline std::vector<unsigned char> SheetPng() {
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
inline std::vector<std::vector<unsigned char>> TilesOf(const std::vector<unsigned char>& png) {
    cairo_surface_t* s = kit::DecodePng(png.data(), png.size());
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

inline std::vector<unsigned char> SheetTiles(const std::vector<unsigned char>& png) {
    return kit::PackTileSet(kWidth, kHeight, kCell, kCell, kPad, kColumns, kRows, TilesOf(png));
}

// Embeds files for the rest of the process under the given names, as the build embeds the editor's art.
inline void Embed(const std::string& name, std::vector<unsigned char> bytes) {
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

inline std::vector<uint8_t> Pixels(const IGraphics& g) {
    const uint8_t* p = g.GetPixels();
    return {p, p + static_cast<size_t>(g.GetPixelStride()) * g.GetPixelHeight()};
}

inline int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

struct Draw {
    const char* name;
    int srcX, srcY;
    float w, h;   // the source rectangle's size
    float scale;  // of the frame on the surface
    float degrees;
    float blend;
};

// Turned or blended, Cairo samples the small tile and the big image along slightly different rounding
// paths: a level or two apart on a few pixels, where a wrong tile, ring or origin is far off.
inline int Tolerance(const Draw& d) { return d.degrees != 0 || d.blend < 1 ? 2 : 0; }

// Draws as a knob draws its frame: moved, scaled and turned about the frame's centre.
inline void DrawFrame(IGraphics& g, const kit::IBitmap& b, const Draw& d) {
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

}  // namespace tile_sheet
