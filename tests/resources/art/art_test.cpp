// The art generator: what the editor relies on in the images (sizes, frame order and pointer angle,
// transparent margins, the pressed pad face sitting lower) and that the output is reproducible.

#include "resources/art/images.h"
#include "resources/art/knobs.h"
#include "resources/art/pads.h"
#include "resources/art/plates.h"

#include "editor/layout_data/layout_record.h"
#include "editor/layout_data/layout_variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

struct Pixel {
    int a, r, g, b;  // straight (not premultiplied) 0..255
};

Pixel At(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    const std::uint32_t p = row[x];
    const int a = static_cast<int>(p >> 24);
    auto un = [&](int v) { return a == 0 ? 0 : (v * 255 + a / 2) / a; };
    return {a, un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255)};
}

int Luma(Pixel p) { return (p.r * 3 + p.g * 6 + p.b) / 10; }

struct Surface {
    cairo_surface_t* s;
    explicit Surface(cairo_surface_t* surface) : s(surface) {}
    ~Surface() { cairo_surface_destroy(s); }
    int Width() const { return cairo_image_surface_get_width(s); }
    int Height() const { return cairo_image_surface_get_height(s); }
};

// A point at distance `radius` from the centre of frame `frame`'s cell, at angle `angle` (screen
// coordinates, radians).
Pixel FramePoint(const Surface& strip, int cell, int frame, double angle, double radius) {
    const int x0 = cell * (frame % kKnobFramesPerRow), y0 = cell * (frame / kKnobFramesPerRow);
    const double c = cell / 2.0;
    return At(strip.s, x0 + static_cast<int>(c + radius * std::cos(angle)),
              y0 + static_cast<int>(c + radius * std::sin(angle)));
}

TEST(KnobStrip, FramesSweepThePointerFromLowerLeftToLowerRight) {
    struct Case {
        art::KnobSkin skin;
        double pointerRadius;  // where the pointer line lies, in pixels of a 256 cell
        bool lightPointer;     // cream inlay on black, or a charcoal line on cream
    } cases[] = {
        {art::KnobSkin::Phenolic, 55, true},
        {art::KnobSkin::PhenolicSmall, 55, true},
        {art::KnobSkin::Cream, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.skin));
        Surface strip(art::DrawKnobStrip(c.skin));
        const int cell = art::KnobCellSize(c.skin);
        ASSERT_EQ(strip.Width(), cell * 12);
        ASSERT_EQ(strip.Height(), cell * 11);
        const double k = cell / 256.0;
        // Frame 0 at -225 degrees, frame 64 straight up, frame 128 at +45 degrees.
        for (int frame : {0, 32, 64, 100, 128}) {
            SCOPED_TRACE(frame);
            const double angle = (-225.0 + 270.0 * frame / 128) * M_PI / 180;
            EXPECT_NEAR(art::KnobFrameAngle(frame), angle, 1e-12);
            const Pixel on = FramePoint(strip, cell, frame, angle, c.pointerRadius * k);
            const Pixel off = FramePoint(strip, cell, frame, angle + M_PI, c.pointerRadius * k);
            EXPECT_EQ(on.a, 255);
            if (c.lightPointer) {
                EXPECT_GT(Luma(on), Luma(off) + 80);
            } else {
                EXPECT_LT(Luma(on) + 80, Luma(off));
            }
        }
        // Cells 129 to 131 and every cell's corners stay empty, so no frame bleeds into the panel.
        for (int frame = 0; frame < 132; frame += 1) {
            const int x0 = cell * (frame % 12), y0 = cell * (frame / 12);
            EXPECT_EQ(At(strip.s, x0, y0).a, 0);
            EXPECT_EQ(At(strip.s, x0 + cell - 1, y0 + cell - 1).a, 0);
            if (frame >= 129) {
                EXPECT_EQ(At(strip.s, x0 + cell / 2, y0 + cell / 2).a, 0);
            }
        }
    }
}

TEST(KnobStrip, KnobFillsTheSizeTheControlScalesFor) {
    // The control draws a cell at 2 r / ratio for the skin's face ratio, so the knob's edge must sit at
    // that fraction of the half cell: opaque just inside, clear just outside.
    struct Case {
        art::KnobSkin skin;
        double fraction;
    } cases[] = {{art::KnobSkin::Cream, kKnobFaceCream}, {art::KnobSkin::Phenolic, kKnobFacePhenolic}};
    for (const Case& c : cases) {
        Surface strip(art::DrawKnobStrip(c.skin));
        const double edge = 128 * c.fraction;
        for (double angle : {0.3, 1.9, 3.5, 5.0}) {
            EXPECT_EQ(FramePoint(strip, 256, 40, angle, edge - 2).a, 255);
            EXPECT_EQ(FramePoint(strip, 256, 40, angle, edge + 2).a, 0);
        }
    }
}

TEST(KnobBase, IsOneCellOfShadowThatFadesBeforeTheCellEdge) {
    for (art::KnobSkin skin : {art::KnobSkin::Cream, art::KnobSkin::Phenolic, art::KnobSkin::PhenolicSmall}) {
        Surface base(art::DrawKnobBase(skin));
        const int cell = art::KnobCellSize(skin);
        ASSERT_EQ(base.Width(), cell);
        ASSERT_EQ(base.Height(), cell);
        EXPECT_GT(At(base.s, cell / 2, cell / 2).a, 0);
        for (int i = 0; i < cell; ++i) {
            EXPECT_EQ(At(base.s, i, 0).a, 0);
            EXPECT_EQ(At(base.s, 0, i).a, 0);
            EXPECT_EQ(At(base.s, i, cell - 1).a, 0);
            EXPECT_EQ(At(base.s, cell - 1, i).a, 0);
        }
    }
}

TEST(PadFace, SizesAndThePressedFaceSitsLower) {
    for (const char* skin : {"cream", "coral", "dark", "teal", "teal-on"}) {
        for (bool tall : {false, true}) {
            SCOPED_TRACE(std::string(skin) + (tall ? " tall" : ""));
            Surface up(art::DrawPad(skin, tall, false));
            Surface down(art::DrawPad(skin, tall, true));
            // Twice the draw rectangle of a 226 x 122 or 226 x 186 pad grown by 16 on every side.
            EXPECT_EQ(up.Width(), 516);
            EXPECT_EQ(up.Height(), tall ? 436 : 308);
            EXPECT_EQ(down.Width(), up.Width());
            EXPECT_EQ(down.Height(), up.Height());
            EXPECT_EQ(At(up.s, 0, 0).a, 0);
            EXPECT_EQ(At(up.s, up.Width() / 2, up.Height() / 2).a, 255);
            // The face's top edge: the first row from the top, down the middle, that is as bright as the
            // face's centre region. The pressed face starts lower.
            auto faceTop = [](const Surface& s) {
                const int x = s.Width() / 2;
                const int target = Luma(At(s.s, x, s.Height() / 2));
                for (int y = 0; y < s.Height() / 2; ++y) {
                    if (std::abs(Luma(At(s.s, x, y)) - target) < 25 && At(s.s, x, y).a == 255) {
                        return y;
                    }
                }
                return -1;
            };
            EXPECT_GT(faceTop(down), faceTop(up));
        }
    }
}

TEST(Plate, CarriesThePanelRecordsOfItsPage) {
    struct Case {
        int variant, page;
    } cases[] = {{VariantDefault, PageMain}, {VariantDefault, PagePerform}, {VariantDefault, PageAdvanced},
                 {VariantTall, PageMain},    {VariantTall, PagePerform},    {VariantTall, PageAdvanced}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.variant) + " page " + std::to_string(c.page));
        Surface plate(art::DrawPlate(c.variant, c.page));
        ASSERT_EQ(plate.Width(), static_cast<int>(CanvasWidth(c.variant)));
        ASSERT_EQ(plate.Height(), static_cast<int>(CanvasHeight(c.variant)));
        // Transparent outside the frame's rounded corners, opaque everywhere else.
        EXPECT_EQ(At(plate.s, 0, 0).a, 0);
        EXPECT_EQ(At(plate.s, plate.Width() - 1, plate.Height() - 1).a, 0);
        EXPECT_EQ(At(plate.s, plate.Width() / 2, 3).a, 255);
        LayoutSpec spec;
        spec.variant = c.variant;
        int dark = 0, light = 0;
        for (const LayoutRecord& r : BuildLayout(spec)) {
            if (r.kind != KindPanel) {
                continue;
            }
            // Just inside the panel's left edge, half way down: clear of the panel's texts.
            const Pixel p = At(plate.s, static_cast<int>(r.x + 12), static_cast<int>(r.y + r.h / 2));
            const bool shown = IsVisibleOn(r.page, c.page);
            const bool teal = p.b > p.r + 30;
            if (shown && r.style == 1) {
                EXPECT_TRUE(teal) << r.x << "," << r.y;
                ++dark;
            } else if (shown) {
                EXPECT_GT(Luma(p), 225) << r.x << "," << r.y;
                ++light;
            }
        }
        EXPECT_GT(dark, 0);
        EXPECT_GT(light, 0);
    }
    // Where the main page has its light timing strip the perform page has its dark sequence-line well:
    // each plate carries only its own page's panels.
    Surface main(art::DrawPlate(VariantDefault, PageMain)), perform(art::DrawPlate(VariantDefault, PagePerform));
    const Pixel onMain = At(main.s, 500, 268), onPerform = At(perform.s, 500, 268);
    EXPECT_GT(Luma(onMain), 225);
    EXPECT_GT(onPerform.b, onPerform.r + 30);
}

TEST(ArtGenerator, NamesAreUniqueAndDrawingIsReproducible) {
    std::set<std::string> names;
    for (const art::ImageJob& job : art::AllImages()) {
        EXPECT_TRUE(names.insert(job.name).second) << job.name;
    }
    // Every name the editor asks for.
    for (const char* name :
         {"cream-big", "cream-big-base", "phenolic-big", "phenolic-big-base", "phenolic-small", "pad-cream",
          "pad-cream-down", "pad-cream-tall", "pad-cream-tall-down", "pad-coral", "pad-coral-down", "pad-coral-tall",
          "pad-coral-tall-down", "pad-dark", "pad-teal", "pad-teal-on", "pad-teal-on-tall-down"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
    // Two drawings of the same image are identical to the byte (the build's cache relies on it).
    Surface a(art::DrawKnobStrip(art::KnobSkin::PhenolicSmall)), b(art::DrawKnobStrip(art::KnobSkin::PhenolicSmall));
    Surface c(art::DrawPad("coral", false, true)), d(art::DrawPad("coral", false, true));
    auto same = [](const Surface& x, const Surface& y) {
        const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(x.s)) * x.Height();
        cairo_surface_flush(x.s);
        cairo_surface_flush(y.s);
        return std::memcmp(cairo_image_surface_get_data(x.s), cairo_image_surface_get_data(y.s), bytes) == 0;
    };
    EXPECT_TRUE(same(a, b));
    EXPECT_TRUE(same(c, d));
}

}  // namespace

#if HERON_ART_EMBEDDED
#include "kit/graphics/resources.h"
#include "kit/graphics/tile_set.h"

namespace {

struct PngReader {
    const unsigned char* data;
    size_t size, at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->size - r->at) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

TEST(EmbeddedArt, EveryImageIsFoundByItsLowerCaseNameAndDecodes) {
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {
        {"cream-big.png", 3072, 2816},
        {"phenolic-big.png", 3072, 2816},
        {"cream-big-base.png", 256, 256},
        {"phenolic-big-base.png", 256, 256},
        {"phenolic-small.png", 768, 704},
        {"pad-cream.png", 516, 308},
        {"pad-coral-tall-down.png", 516, 436},
        {"pad-teal-on-down.png", 516, 308},
        {"wordmark.png", 906, 168},
        {"plate-perform.png", 1536, 1024},
        {"plate-surface-tall.png", 1536, 1152},
        {"plate-advanced.png", 1536, 1024},
        {"icon-256.png", 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kit::EmbeddedResource* res = kit::FindResource(c.name);
        ASSERT_NE(res, nullptr);
        ASSERT_GT(res->size, 8u);
        EXPECT_EQ(std::memcmp(res->data, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(res->data[res->size], 0);  // the terminating byte the registry promises
        PngReader reader{res->data, res->size};
        Surface image(cairo_image_surface_create_from_png_stream(ReadPng, &reader));
        ASSERT_EQ(cairo_surface_status(image.s), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
    }
    // Every image the generator draws is embedded.
    for (const art::ImageJob& job : art::AllImages()) {
        EXPECT_NE(kit::FindResource(job.name + ".png"), nullptr) << job.name;
    }
}

// The editor draws a filmstrip frame from its tile alone: every tile, ring included, must hold exactly the
// pixels that decoding the whole strip gives (transparent beyond the strip's edge).
TEST(EmbeddedArt, EveryFilmstripTileHoldsTheDecodedStripsPixels) {
    int tiled = 0;
    for (const art::ImageJob& job : art::AllImages()) {
        if (job.tile == 0) {
            continue;
        }
        SCOPED_TRACE(job.name);
        ++tiled;
        const kit::EmbeddedResource* png = kit::FindResource(job.name + ".png");
        const kit::EmbeddedResource* tiles = kit::FindResource(job.name + ".tiles");
        ASSERT_NE(png, nullptr);
        ASSERT_NE(tiles, nullptr);
        PngReader reader{png->data, png->size};
        Surface strip(cairo_image_surface_create_from_png_stream(ReadPng, &reader));
        ASSERT_EQ(cairo_surface_status(strip.s), CAIRO_STATUS_SUCCESS);
        kit::TileSetView set;
        ASSERT_TRUE(kit::ParseTileSet(tiles->data, tiles->size, set));
        EXPECT_EQ(set.width, strip.Width());
        EXPECT_EQ(set.height, strip.Height());
        EXPECT_EQ(set.tileW, job.tile);
        EXPECT_EQ(set.tileH, job.tile);
        EXPECT_EQ(set.columns * set.tileW, strip.Width());
        EXPECT_EQ(set.rows * set.tileH, strip.Height());
        EXPECT_GE(set.pad, 1);

        const unsigned char* data = cairo_image_surface_get_data(strip.s);
        const int stride = cairo_image_surface_get_stride(strip.s), side = set.tileW + 2 * set.pad;
        std::vector<unsigned char> first(set.TileBytes()), tile(set.TileBytes());
        ASSERT_TRUE(kit::UnpackTile(set, 0, nullptr, first.data()));
        int mismatches = 0;
        for (int index = 0; index < set.TileCount(); ++index) {
            ASSERT_TRUE(kit::UnpackTile(set, index, first.data(), tile.data())) << index;
            const int left = (index % set.columns) * set.tileW - set.pad;
            const int top = (index / set.columns) * set.tileH - set.pad;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const int ix = left + x, iy = top + y;
                    std::uint32_t want = 0;
                    if (ix >= 0 && iy >= 0 && ix < strip.Width() && iy < strip.Height()) {
                        std::memcpy(&want, data + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * 4, 4);
                    }
                    const unsigned char* b = &tile[(static_cast<size_t>(y) * side + x) * 4];
                    const std::uint32_t got = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                              std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
                    mismatches += got != want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_GE(tiled, 2);  // both big strips at least
}

}  // namespace
#endif
