// The surface paints only the pixels a frame changed. A partly painted frame must be pixel for pixel the
// frame a full repaint gives, whatever the primitives under the changed part: some of them (scaled
// bitmaps, gradients along a row, anti-aliased edges, text) are computed along the painted span, so a
// repaint that starts a span elsewhere must still land on the same pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics_fixture.h"

namespace {

using kit::IColor;
using kit::IRECT;

// Draws what it is given, every frame.
class Painter : public kit::IControl {
public:
    Painter(const IRECT& r, std::function<void(kit::IGraphics&, const IRECT&)> draw)
        : kit::IControl(r), mDraw(std::move(draw)) {}
    void Draw(kit::IGraphics& g) override { mDraw(g, GetRECT()); }
    bool IsDirty() override { return true; }

private:
    std::function<void(kit::IGraphics&, const IRECT&)> mDraw;
};

// A small square that moves one unit per frame: damage whose edges cut through what lies beneath.
class Mover : public kit::IControl {
public:
    explicit Mover(const IRECT& r) : kit::IControl(r) {}
    void Draw(kit::IGraphics& g) override {
        const IRECT r = GetRECT().GetTranslated(float(step), 0.37f * float(step));
        g.FillRect(IColor(255, 200, 40, 40), IRECT(r.L, r.T, r.L + 7.3f, r.T + 5.1f));
    }
    bool IsDirty() override { return true; }
    int step = 0;
};

// A headless surface of the given size and scale over the tests' paper colour.
struct Surface {
    Surface(float scale, int width = 900, int height = 600, bool paper = true) : g(plug, width, height, 60, scale) {
        if (paper) g.SetBackgroundColor(IColor(255, 230, 225, 210));
    }
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    kit::IGraphics g;
};

struct DrawCase {
    const char* name;
    std::function<void(kit::IGraphics&, const IRECT&)> draw;
};

TEST(SurfaceDamage, PartlyPaintedFramesEqualAFullRepaintOverEveryPrimitive) {
    const DrawCase cases[] = {
        {"solid shapes",
         [](kit::IGraphics& g, const IRECT& r) {
             g.FillRoundRect(IColor(255, 40, 120, 200), r.GetPadded(-3.3f), 9.f);
             g.DrawRoundRect(IColor(255, 10, 10, 10), r.GetPadded(-6.1f), 7.f, nullptr, 1.7f);
             g.FillCircle(IColor(160, 250, 200, 20), r.MW(), r.MH(), r.H() * 0.41f);
             g.DrawLine(IColor(255, 0, 90, 0), r.L, r.B, r.R, r.T, nullptr, 2.3f);
         }},
        {"vertical gradient",
         [](kit::IGraphics& g, const IRECT& r) {
             g.PathRoundRect(r.GetPadded(-2.2f), 11.f);
             g.PathFill(kit::IPattern::CreateVerticalGradient(
                 r, {{IColor(255, 250, 240, 220), 0.f}, {IColor(255, 30, 60, 90), 1.f}}));
         }},
        {"diagonal gradient",
         [](kit::IGraphics& g, const IRECT& r) {
             g.PathRect(r);
             g.PathFill(kit::IPattern::CreateLinearGradient(
                 r.L, r.T, r.R, r.B, {{IColor(255, 250, 40, 20), 0.f}, {IColor(255, 30, 60, 190), 1.f}}));
         }},
        {"radial gradient with alpha",
         [](kit::IGraphics& g, const IRECT& r) {
             g.PathCircle(r.MW(), r.MH(), r.H() * 0.45f);
             g.PathFill(kit::IPattern::CreateRadialGradient(
                 r.MW() - 3.1f, r.MH() - 2.7f, r.H() * 0.5f,
                 {{IColor(150, 255, 150, 80), 0.f}, {IColor(0, 255, 120, 60), 1.f}}));
         }},
        {"text",
         [](kit::IGraphics& g, const IRECT& r) {
             g.DrawText(kit::IText(23.f, IColor(255, 20, 20, 20), "Roboto-Regular"), "Feedback 42 %", r);
         }},
        {"scaled and rotated bitmap",
         [](kit::IGraphics& g, const IRECT& r) {
             static const kit::IBitmap b = g.LoadBitmap("two-frames.png");
             g.DrawFittedBitmap(b, r);
             g.PathTransformSave();
             g.PathTransformTranslate(r.MW(), r.MH());
             g.PathTransformRotate(23.f);
             g.DrawFittedBitmap(b, IRECT(-30.f, -20.f, 30.f, 20.f));
             g.PathTransformRestore();
         }},
        {"drop shadow",
         [](kit::IGraphics& g, const IRECT& r) { g.DrawFastDropShadow(r.GetPadded(-12.f), r, 3.3f, 8.f, 9.f); }},
        {"outlines and arcs under a rotation",
         [](kit::IGraphics& g, const IRECT& r) {
             g.PathTransformSave();
             g.PathTransformTranslate(r.MW(), r.MH());
             g.PathTransformRotate(31.f);
             g.DrawRoundRect(IColor(200, 120, 20, 60), IRECT(-150.3f, -90.1f, 150.7f, 90.9f), 14.f, nullptr, 3.1f);
             g.DrawCircle(IColor(255, 20, 20, 120), 0.f, 0.f, 70.3f, nullptr, 2.2f);
             g.DrawArc(IColor(180, 250, 250, 250), 0.f, 0.f, 55.1f, -135.f, 100.f, nullptr, 5.3f);
             g.PathTransformRestore();
         }},
    };
    for (float scale : {0.72f, 1.f}) {
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Surface surface(scale);
            kit::IGraphics& g = surface.g;
            g.AttachControl(new Painter(IRECT(13.3f, 9.7f, 587.1f, 391.9f), c.draw));
            auto* mover = static_cast<Mover*>(g.AttachControl(new Mover(IRECT(140.f, 130.f, 150.f, 140.f))));
            g.Frame();
            for (int frame = 0; frame < 12; ++frame) {
                mover->step = 1 + frame * 23;
                ASSERT_TRUE(g.Frame());
                double area = 0;
                for (const kit::IPixelRect& d : g.GetDamage()) area += double(d.w) * d.h;
                EXPECT_LT(area, 0.25 * g.GetPixelWidth() * g.GetPixelHeight());
                const size_t bytes = size_t(g.GetPixelStride()) * g.GetPixelHeight();
                const std::vector<std::uint8_t> partial(g.GetPixels(), g.GetPixels() + bytes);
                g.RepaintLastFrame();
                size_t differing = 0;
                for (size_t i = 0; i < bytes; i += 4) differing += std::memcmp(&partial[i], g.GetPixels() + i, 4) != 0;
                EXPECT_EQ(differing, 0u) << "frame " << frame;
            }
        }
    }
}

// A layer that draws a shape in the colour it is given, so a test decides when it changes.
class Swatch : public kit::IControl {
public:
    explicit Swatch(const IRECT& r) : kit::IControl(r) {}
    void Draw(kit::IGraphics& g) override {
        g.FillRoundRect(color, GetRECT(), 6.3f);
        g.DrawText(kit::IText(19.f, IColor(255, 250, 250, 250), "Roboto-Regular"), "Swatch", GetRECT());
    }
    bool IsDirty() override { return true; }
    IColor color{255, 60, 90, 140};
};

// Layers that paint the same frame after frame are kept composited and not painted again beneath a
// change; the kept pixels must give exactly what painting them gives, also when one of those layers
// changes again later (at the bottom, in the middle) and when a moving layer passes over them.
TEST(SurfaceDamage, LayersAtRestKeptBeneathAChangeGiveTheSamePixels) {
    for (float scale : {0.72f, 1.f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Surface surface(scale);
        kit::IGraphics& g = surface.g;
        auto* bottom = static_cast<Swatch*>(g.AttachControl(new Swatch(IRECT(11.3f, 7.9f, 611.7f, 433.1f))));
        g.AttachControl(new Painter(IRECT(33.3f, 29.7f, 587.1f, 391.9f), [](kit::IGraphics& gfx, const IRECT& r) {
            gfx.PathRoundRect(r.GetPadded(-2.2f), 11.f);
            gfx.PathFill(kit::IPattern::CreateLinearGradient(
                r.L, r.T, r.R, r.B, {{IColor(200, 250, 40, 20), 0.f}, {IColor(120, 30, 60, 190), 1.f}}));
            static const kit::IBitmap b = gfx.LoadBitmap("two-frames.png");
            gfx.DrawFittedBitmap(b, IRECT(r.MW() - 85.f, r.MH() - 55.f, r.MW() + 85.f, r.MH() + 55.f));
        }));
        auto* middle = static_cast<Swatch*>(g.AttachControl(new Swatch(IRECT(180.4f, 150.2f, 320.6f, 230.8f))));
        auto* mover = static_cast<Mover*>(g.AttachControl(new Mover(IRECT(120.f, 110.f, 130.f, 120.f))));
        g.Frame();
        for (int frame = 0; frame < 90; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            mover->step = 1 + frame * 3;
            if (frame == 30) middle->color = IColor(255, 200, 150, 20);
            if (frame == 36) middle->color = IColor(255, 20, 150, 200);
            if (frame == 60) bottom->color = IColor(255, 90, 60, 40);
            ASSERT_TRUE(g.Frame());
            const size_t bytes = size_t(g.GetPixelStride()) * g.GetPixelHeight();
            const std::vector<std::uint8_t> partial(g.GetPixels(), g.GetPixels() + bytes);
            g.RepaintLastFrame();
            size_t differing = 0;
            for (size_t i = 0; i < bytes; i += 4) differing += std::memcmp(&partial[i], g.GetPixels() + i, 4) != 0;
            ASSERT_EQ(differing, 0u);
        }
    }
}

// Pixels of the surface, and whether a frame left every changed pixel inside its damage and equals a full
// repaint of the same drawing.
std::vector<std::uint8_t> PixelsOf(const kit::IGraphics& g) {
    return {g.GetPixels(), g.GetPixels() + size_t(g.GetPixelStride()) * g.GetPixelHeight()};
}
void ExpectFrameMatchesFullRepaint(kit::IGraphics& g) {
    const std::vector<std::uint8_t> before = PixelsOf(g);
    g.Frame();
    const std::vector<std::uint8_t> partial = PixelsOf(g);
    const int stride4 = g.GetPixelStride() / 4;
    size_t unpresented = 0;
    for (size_t i = 0; i < partial.size(); i += 4) {
        if (std::memcmp(&partial[i], &before[i], 4) == 0) continue;
        const int x = int(i / 4) % stride4, y = int(i / 4) / stride4;
        bool inside = false;
        for (const kit::IPixelRect& r : g.GetDamage())
            inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
        unpresented += !inside;
    }
    EXPECT_EQ(unpresented, 0u) << "changed pixels outside the damage";
    g.RepaintLastFrame();
    size_t differing = 0;
    for (size_t i = 0; i < partial.size(); i += 4) differing += std::memcmp(&partial[i], g.GetPixels() + i, 4) != 0;
    EXPECT_EQ(differing, 0u);
}

// Two pages of swatches over one another and a header above both: a page switch keeps the frame it
// leaves, and coming back starts from it. What changed on the page while it was away (a swatch, one
// shown or hidden, the header) must show as a full repaint shows it.
TEST(SurfaceDamage, ASwitchBackToAKeptPageShowsWhatChangedWhileAway) {
    struct Away {
        const char* name;
        std::function<void(std::vector<Swatch*>& pageA, Swatch& header)> change;
    };
    const Away cases[] = {
        {"nothing", [](std::vector<Swatch*>&, Swatch&) {}},
        {"a swatch of the page", [](std::vector<Swatch*>& a, Swatch&) { a[3]->color = IColor(255, 200, 30, 60); }},
        {"the header", [](std::vector<Swatch*>&, Swatch& h) { h.color = IColor(255, 20, 160, 60); }},
        {"a swatch of the page hidden meanwhile", [](std::vector<Swatch*>& a, Swatch&) { a[5]->Hide(true); }},
    };
    for (float scale : {0.72f, 1.f}) {
        for (const Away& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Surface surface(scale);
            kit::IGraphics& g = surface.g;
            auto* header = static_cast<Swatch*>(g.AttachControl(new Swatch(IRECT(10.3f, 5.1f, 880.7f, 40.9f))));
            std::vector<Swatch*> pages[2];
            for (int p = 0; p < 2; ++p) {
                for (int i = 0; i < 12; ++i) {
                    const float x = 20.3f + 70.1f * float(i % 6) + 13.7f * float(p), y = 60.9f + 150.3f * float(i / 6);
                    auto* s = static_cast<Swatch*>(g.AttachControl(new Swatch(IRECT(x, y, x + 60.2f, y + 130.6f))));
                    s->color = IColor(255, 40 + 100 * p, 90, 140 + 5 * i);
                    s->Hide(p == 1);
                    pages[p].push_back(s);
                }
            }
            auto show = [&](int page) {
                for (int p = 0; p < 2; ++p)
                    for (Swatch* s : pages[p]) s->Hide(p != page);
            };
            for (int i = 0; i < 12; ++i) g.Frame();  // the page settles into the base
            show(1);
            ExpectFrameMatchesFullRepaint(g);
            EXPECT_GT(g.KeptViewBytes(), 0u) << "the first page was not kept";
            c.change(pages[0], *header);
            ExpectFrameMatchesFullRepaint(g);
            show(0);
            if (std::string(c.name) == "a swatch of the page hidden meanwhile") pages[0][5]->Hide(true);
            ExpectFrameMatchesFullRepaint(g);
            for (int i = 0; i < 3; ++i) ExpectFrameMatchesFullRepaint(g);
        }
    }
}

// A kept page is a frame at one scale: after the scale changes it is dropped, and the way back paints.
TEST(SurfaceDamage, AScaleChangeDropsTheKeptPages) {
    Surface surface(0.72f, 900, 600, false);
    kit::IGraphics& g = surface.g;
    std::vector<Swatch*> swatches;
    for (int i = 0; i < 20; ++i)
        swatches.push_back(static_cast<Swatch*>(
            g.AttachControl(new Swatch(IRECT(10.f + 40.f * float(i), 20.f, 45.f + 40.f * float(i), 300.f)))));
    g.Frame();
    for (Swatch* s : swatches) s->Hide(true);
    g.Frame();
    ASSERT_GT(g.KeptViewBytes(), 0u);
    ASSERT_TRUE(g.SetScale(1.f));
    EXPECT_EQ(g.KeptViewBytes(), 0u);
    g.Frame();
    for (Swatch* s : swatches) s->Hide(false);
    ExpectFrameMatchesFullRepaint(g);
}

// A layer that paints the same calls as in the frame before keeps that frame's analysis; one argument
// changed anywhere (a number, a colour, a text, a gradient stop, a stroke's or fill's options, a bitmap's
// frame) must still count as a change and be painted.
TEST(SurfaceDamage, ALayerChangedInOneArgumentIsPainted) {
    struct Change {
        const char* name;
        std::function<void(kit::IGraphics&, const IRECT&, bool)> draw;
    };
    const Change cases[] = {
        {"a rectangle's edge", [](kit::IGraphics& g, const IRECT& r,
                                  bool b) { g.FillRect(IColor(255, 40, 90, 160), r.GetPadded(b ? -10.f : -10.5f)); }},
        {"a colour", [](kit::IGraphics& g, const IRECT& r,
                        bool b) { g.FillCircle(IColor(255, b ? 41 : 40, 90, 160), r.MW(), r.MH(), 30.f); }},
        {"a text of the same length",
         [](kit::IGraphics& g, const IRECT& r, bool b) {
             g.DrawText(kit::IText(21.f, IColor(255, 20, 20, 20), "Roboto-Regular"), b ? "Gain 42" : "Gain 41", r);
         }},
        {"a text's size",
         [](kit::IGraphics& g, const IRECT& r, bool b) {
             g.DrawText(kit::IText(b ? 21.5f : 21.f, IColor(255, 20, 20, 20), "Roboto-Regular"), "Gain", r);
         }},
        {"a gradient's stop",
         [](kit::IGraphics& g, const IRECT& r, bool b) {
             g.PathRect(r);
             g.PathFill(kit::IPattern::CreateLinearGradient(
                 r.L, r.T, r.R, r.B, {{IColor(255, 250, 40, 20), 0.f}, {IColor(255, 30, 60, b ? 191 : 190), 1.f}}));
         }},
        {"a stroke's dash",
         [](kit::IGraphics& g, const IRECT& r, bool b) {
             kit::IStrokeOptions o;
             o.mDash = {6.f, b ? 5.f : 4.f};
             o.mNDash = 2;
             g.PathMoveTo(r.L + 5.f, r.MH());
             g.PathLineTo(r.R - 5.f, r.MH());
             g.PathStroke(IColor(255, 20, 20, 20), 3.f, o);
         }},
        {"a fill's rule",
         [](kit::IGraphics& g, const IRECT& r, bool b) {
             kit::IFillOptions o;
             o.mFillRule = b ? kit::EFillRule::EvenOdd : kit::EFillRule::Winding;
             g.PathRect(r.GetPadded(-5.f));
             g.PathRect(r.GetPadded(-25.f));
             g.PathFill(IColor(255, 200, 60, 30), o);
         }},
        {"a bitmap's frame",
         [](kit::IGraphics& g, const IRECT& r, bool b) {
             static const kit::IBitmap bitmap = g.LoadBitmap("two-frames.png", 2, true);
             g.DrawBitmap(bitmap, IRECT(r.L, r.T, r.L + 16.f, r.T + 16.f), b ? 16 : 0, 0);
         }},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface(1.f, 400, 300);
        kit::IGraphics& g = surface.g;
        bool changed = false;
        g.AttachControl(new Painter(IRECT(20.f, 20.f, 220.f, 120.f),
                                    [&](kit::IGraphics& gfx, const IRECT& r) { c.draw(gfx, r, changed); }));
        for (int i = 0; i < 3; ++i) g.Frame();
        changed = true;
        const std::vector<std::uint8_t> before = PixelsOf(g);
        ExpectFrameMatchesFullRepaint(g);
        EXPECT_NE(PixelsOf(g), before) << "the change shows nothing: the case tests nothing";
    }
}

// A layer that names its drawing's inputs (unless told not to): the input decides what it draws (the
// colour of its swatch), and it counts its drawings.
class Keyed : public kit::IControl {
public:
    Keyed(const IRECT& r, bool names) : kit::IControl(r), named(names) {}
    void Draw(kit::IGraphics& g) override {
        ++drawn;
        g.FillRoundRect(IColor(255, 40 + 20 * (input % 8), 90, 140), GetRECT(), 6.3f);
        g.DrawText(kit::IText(19.f, IColor(255, 250, 250, 250), "Roboto-Regular"), "Keyed", GetRECT());
    }
    bool IsDirty() override {
        ++asked;
        return true;
    }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        inputs.push_back(std::uint64_t(input));
        return named;
    }
    const bool named;
    int input = 0, drawn = 0, asked = 0;
};

// A layer whose inputs rest keeps its drawing and is not drawn again, but is still asked IsDirty every
// frame; it is drawn again when an input changes, when it is shown again after being hidden, and on a
// full repaint. Every frame equals a full repaint of itself and the frame of a surface where the same
// layer draws every frame, with a moving layer above it.
TEST(SurfaceDamage, ALayerWhoseInputsRestKeepsItsDrawingUntilOneChanges) {
    struct Step {
        const char* name;
        std::function<void(kit::IGraphics&, Keyed&)> act;
        bool drawsAgain;
    };
    const Step steps[] = {
        {"nothing changes", [](kit::IGraphics&, Keyed&) {}, false},
        {"an input changes", [](kit::IGraphics&, Keyed& k) { k.input = 3; }, true},
        {"it rests again", [](kit::IGraphics&, Keyed&) {}, false},
        {"hidden", [](kit::IGraphics&, Keyed& k) { k.Hide(true); }, false},
        {"shown again", [](kit::IGraphics&, Keyed& k) { k.Hide(false); }, true},
        {"a full repaint", [](kit::IGraphics& g, Keyed&) { g.SetScale(g.GetDrawScale()); }, true},
        {"an input changes after it", [](kit::IGraphics&, Keyed& k) { k.input = 5; }, true},
    };
    for (float scale : {0.72f, 1.f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Surface surface(scale), every(scale);
        Keyed* keyed[2];
        Mover* mover[2];
        kit::IGraphics* g[2] = {&surface.g, &every.g};
        for (int s = 0; s < 2; ++s) {
            keyed[s] =
                static_cast<Keyed*>(g[s]->AttachControl(new Keyed(IRECT(100.3f, 90.7f, 260.1f, 170.9f), s == 0)));
            mover[s] = static_cast<Mover*>(g[s]->AttachControl(new Mover(IRECT(90.f, 80.f, 100.f, 90.f))));
            g[s]->Frame();
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            for (int frame = 0; frame < 12; ++frame) {
                const int drawn = keyed[0]->drawn, asked = keyed[0]->asked;
                for (int s = 0; s < 2; ++s) {
                    if (frame == 0) step.act(*g[s], *keyed[s]);
                    mover[s]->step = 1 + (mover[s]->step + 2) % 120;
                }
                ExpectFrameMatchesFullRepaint(*g[0]);
                g[1]->Frame();
                EXPECT_EQ(keyed[0]->asked, asked + 1);
                EXPECT_EQ(keyed[0]->drawn, drawn + (frame == 0 && step.drawsAgain ? 1 : 0)) << "frame " << frame;
                ASSERT_EQ(PixelsOf(*g[0]), PixelsOf(*g[1])) << "frame " << frame;
            }
        }
    }
}

// The shapes painted in one colour (rounded rectangles, lines, circles, arcs) are kept as their coverage
// and composited again; they must still paint as Cairo paints the same shape (Cairo itself paints them
// where a clip region cuts them), up to rounding, over what lies beneath. The surface is one tile, so
// that Cairo's painting is not cut at a tile's edge either.
TEST(Shapes, KeptShapesPaintAsCairoPaintsThem) {
    const DrawCase cases[] = {
        {"rounded rectangles",
         [](kit::IGraphics& g, const IRECT& r) {
             g.FillRoundRect(IColor(255, 40, 120, 200), IRECT(r.L + 3.3f, r.T + 4.1f, r.L + 60.7f, r.T + 27.9f), 6.f);
             g.FillRoundRect(IColor(120, 240, 120, 20), IRECT(r.L + 20.2f, r.T + 14.4f, r.L + 93.3f, r.T + 66.6f), 9.f,
                             0.f, 14.f, 3.f);
             g.DrawRoundRect(IColor(255, 10, 10, 10), IRECT(r.L + 70.5f, r.T + 6.2f, r.L + 130.9f, r.T + 40.3f), 7.f,
                             nullptr, 1.7f);
             g.DrawRoundRect(IColor(90, 250, 250, 250), IRECT(r.L + 5.5f, r.T + 50.2f, r.L + 150.9f, r.T + 90.3f), 3.f,
                             nullptr, 6.3f);
         }},
        {"lines",
         [](kit::IGraphics& g, const IRECT& r) {
             g.DrawLine(IColor(255, 0, 90, 0), r.L, r.B, r.R, r.T, nullptr, 2.3f);
             g.DrawLine(IColor(130, 200, 0, 0), r.L + 10.f, r.T + 20.5f, r.R - 10.f, r.T + 20.5f, nullptr, 1.f);
             g.DrawLine(IColor(255, 250, 250, 250), r.L + 40.3f, r.T, r.L + 40.3f, r.B, nullptr, 4.f);
         }},
        {"circles and arcs",
         [](kit::IGraphics& g, const IRECT& r) {
             g.FillCircle(IColor(160, 250, 200, 20), r.MW(), r.MH(), 31.3f);
             g.DrawCircle(IColor(255, 20, 20, 120), r.MW() + 9.2f, r.MH(), 22.7f, nullptr, 2.2f);
             g.DrawArc(IColor(200, 250, 250, 250), r.MW(), r.MH(), 40.1f, -135.f, 100.f, nullptr, 5.3f);
         }},
        {"under a rotation",
         [](kit::IGraphics& g, const IRECT& r) {
             g.PathTransformSave();
             g.PathTransformTranslate(r.MW(), r.MH());
             g.PathTransformRotate(-23.f);
             g.FillRoundRect(IColor(255, 40, 120, 200), IRECT(-50.3f, -20.1f, 50.7f, 20.9f), 8.f);
             g.DrawLine(IColor(255, 250, 250, 250), -30.f, 0.f, 30.f, 0.f, nullptr, 3.f);
             g.PathTransformRestore();
         }},
        {"filled and stroked paths",
         [](kit::IGraphics& g, const IRECT& r) {
             g.PathRoundRect(IRECT(r.L + 8.3f, r.T + 6.1f, r.L + 110.7f, r.T + 60.9f), 9.f);
             g.PathFill(kit::IPattern::CreateVerticalGradient(
                 r, {{IColor(255, 250, 240, 220), 0.f}, {IColor(160, 30, 60, 90), 1.f}}));
             g.PathCircle(r.L + 120.2f, r.T + 90.6f, 30.3f);
             g.PathFill(kit::IPattern::CreateRadialGradient(
                            r.L + 115.1f, r.T + 85.3f, 33.f,
                            {{IColor(200, 255, 150, 80), 0.f}, {IColor(0, 255, 120, 60), 1.f}}),
                        kit::IFillOptions{kit::EFillRule::Winding, true});
             kit::IStrokeOptions dashed;
             dashed.mCapOption = kit::ELineCap::Round;
             dashed.SetDash({6.f, 4.f}, 1.5f);
             g.PathStroke(IColor(255, 20, 20, 20), 2.4f, dashed);
             g.PathMoveTo(r.L + 20.4f, r.T + 120.2f);
             g.PathLineTo(r.L + 70.9f, r.T + 80.3f);
             g.PathCubicBezierTo(r.L + 90.f, r.T + 120.f, r.L + 40.f, r.T + 140.f, r.L + 30.2f, r.T + 100.f);
             g.PathClose();
             g.PathFill(IColor(180, 200, 40, 40), kit::IFillOptions{kit::EFillRule::EvenOdd, false});
         }},
    };
    // Stripes beneath, so that blending over colour and over white and black is seen.
    auto stripes = [](kit::IGraphics& g, const IRECT& r) {
        for (int i = 0; i < 9; ++i)
            g.FillRect(i % 3 == 0   ? IColor(255, 0, 0, 0)
                       : i % 3 == 1 ? IColor(255, 255, 255, 255)
                                    : IColor(255, 60, 140, 90),
                       IRECT(r.L + i * 20.f, r.T, r.L + i * 20.f + 20.f, r.B));
    };
    for (float scale : {0.72f, 0.6f}) {
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Surface kept(scale, 170, 155), cut(scale, 170, 155);
            const IRECT area(4.3f, 3.9f, 165.7f, 150.1f);
            kept.g.AttachControl(new Painter(area, [&](kit::IGraphics& g, const IRECT& r) {
                stripes(g, r);
                c.draw(g, r);
            }));
            cut.g.AttachControl(new Painter(area, [&](kit::IGraphics& g, const IRECT& r) {
                stripes(g, r);
                g.PathClipRegion(IRECT(0.f, 0.f, 170.f, 155.f));
                c.draw(g, r);
                g.PathClipRegion();
            }));
            kept.g.Paint();
            cut.g.Paint();
            const std::vector<std::uint8_t> a = PixelsOf(kept.g), b = PixelsOf(cut.g);
            ASSERT_EQ(a.size(), b.size());
            int most = 0;
            size_t differing = 0, inked = 0;
            const std::vector<std::uint8_t> paper = [&] {
                Surface bare(scale, 170, 155);
                bare.g.AttachControl(new Painter(area, stripes));
                bare.g.Paint();
                return PixelsOf(bare.g);
            }();
            for (size_t i = 0; i < a.size(); ++i) {
                most = std::max(most, std::abs(int(a[i]) - int(b[i])));
                differing += a[i] != b[i];
                inked += a[i] != paper[i];
            }
            EXPECT_GT(inked, 1000u) << "the shapes were painted";
            EXPECT_LE(most, 3) << "levels apart at most";
            EXPECT_LT(differing, inked / 10) << "bytes apart, of " << inked << " painted";
        }
    }
}

// A horizontal or vertical line is filled as the box Cairo's stroker makes of it, which must paint exactly
// the pixels Cairo's own stroke of that line paints: any width, any place between pixels, either
// direction, under a scale and a translation, clipped or not.
TEST(Shapes, AnAxisLinePaintsExactlyWhatCairosStrokePaints) {
    struct Line {
        float x1, y1, x2, y2, width;
    } lines[] = {
        {40.3f, 10.2f, 40.3f, 90.7f, 2.f},     // vertical
        {41.f, 90.7f, 41.f, 10.2f, 5.f},       // drawn upwards
        {10.6f, 30.5f, 110.1f, 30.5f, 1.f},    // horizontal
        {110.1f, 52.25f, 10.6f, 52.25f, .7f},  // leftwards, thinner than a pixel
        {70.125f, 5.f, 70.125f, 60.f, 9.3f},   // wide
    };
    const IColor colours[] = {IColor(255, 226, 120, 90), IColor(89, 226, 120, 90)};
    for (float scale : {0.72f, 1.f, 1.5f, 2.f}) {
        for (bool clipped : {false, true}) {
            for (const Line& l : lines) {
                for (const IColor& colour : colours) {
                    SCOPED_TRACE("scale " + std::to_string(scale) + (clipped ? " clipped" : "") + " line at " +
                                 std::to_string(l.x1) + "," + std::to_string(l.y1) + " width " +
                                 std::to_string(l.width) + " alpha " + std::to_string(colour.A));
                    Surface kit(scale, 120, 100);
                    kit.g.AttachControl(
                        new Painter(IRECT(0.f, 0.f, 120.f, 100.f), [&](kit::IGraphics& g, const IRECT&) {
                            g.PathTransformSave();
                            g.PathTransformTranslate(0.5f, 0.25f);
                            if (clipped) g.PathClipRegion(IRECT(20.3f, 20.6f, 100.2f, 80.9f));
                            g.DrawLine(colour, l.x1, l.y1, l.x2, l.y2, nullptr, l.width);
                            if (clipped) g.PathClipRegion();
                            g.PathTransformRestore();
                        }));
                    kit.g.Paint();

                    const int w = kit.g.GetPixelWidth(), h = kit.g.GetPixelHeight();
                    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
                    cairo_t* cr = cairo_create(surface);
                    cairo_set_source_rgba(cr, 230 / 255.0, 225 / 255.0, 210 / 255.0, 1.0);
                    cairo_paint(cr);
                    cairo_scale(cr, scale, scale);
                    cairo_translate(cr, 0.5, 0.25);
                    if (clipped) {
                        cairo_rectangle(cr, 20.3f, 20.6f, 100.2f - 20.3f, 80.9f - 20.6f);
                        cairo_clip(cr);
                    }
                    cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, colour.A / 255.0);
                    cairo_set_line_width(cr, l.width);
                    cairo_move_to(cr, l.x1, l.y1);
                    cairo_line_to(cr, l.x2, l.y2);
                    cairo_stroke(cr);
                    cairo_surface_flush(surface);

                    const std::uint8_t* theirs = cairo_image_surface_get_data(surface);
                    const int theirStride = cairo_image_surface_get_stride(surface);
                    size_t differing = 0, inked = 0;
                    for (int y = 0; y < h; ++y) {
                        const std::uint8_t* a = kit.g.GetPixels() + size_t(y) * kit.g.GetPixelStride();
                        const std::uint8_t* b = theirs + size_t(y) * theirStride;
                        for (int x = 0; x < w * 4; x += 4) {
                            differing += std::memcmp(a + x, b + x, 4) != 0;
                            inked += b[x] != 210 || b[x + 1] != 225 || b[x + 2] != 230;
                        }
                    }
                    cairo_destroy(cr);
                    cairo_surface_destroy(surface);
                    EXPECT_GT(inked, 10u) << "the line was painted";
                    EXPECT_EQ(differing, 0u) << "pixels apart, of " << inked << " painted";
                }
            }
        }
    }
}

// Kept shapes and paths are told apart by everything that shapes them: a surface that has painted one
// paints a variant of it (one number, the kind, the transform, the colour or an option changed) as a
// fresh surface does.
TEST(Shapes, AVariantOfAKeptShapeIsPaintedAfresh) {
    using Draw = std::function<void(kit::IGraphics&)>;
    const IColor ink(200, 30, 60, 150);
    const IRECT box(40.3f, 30.7f, 140.1f, 90.9f);
    const Draw outline = [&](kit::IGraphics& g) { g.DrawRoundRect(ink, box, 9.f, nullptr, 2.5f); };
    const auto card = [&](kit::IGraphics& g, const IRECT& r, const IColor& top, kit::EFillRule rule) {
        g.PathRoundRect(r, 9.f);
        g.PathRect(r.GetPadded(-12.f));
        g.PathFill(kit::IPattern::CreateVerticalGradient(r, {{top, 0.f}, {IColor(255, 30, 60, 90), 1.f}}),
                   kit::IFillOptions{rule, false});
    };
    const IColor top(255, 250, 240, 220);
    const Draw filled = [&](kit::IGraphics& g) { card(g, box, top, kit::EFillRule::EvenOdd); };
    const auto dashedLine = [&](kit::IGraphics& g, float offset, float x) {
        kit::IStrokeOptions o;
        o.SetDash({5.f, 3.f}, offset);
        g.PathMoveTo(20.2f, 120.4f);
        g.PathLineTo(x, 130.7f);
        g.PathStroke(ink, 3.f, o);
    };
    const Draw dashed = [&](kit::IGraphics& g) { dashedLine(g, 0.f, 170.3f); };
    const struct {
        const char* name;
        Draw base, variant;
    } cases[] = {
        {"stroke width", outline, [&](kit::IGraphics& g) { g.DrawRoundRect(ink, box, 9.f, nullptr, 4.5f); }},
        {"one corner", outline,
         [&](kit::IGraphics& g) { g.DrawRoundRect(ink, box, 9.f, 9.f, 9.f, 2.f, nullptr, 2.5f); }},
        {"rectangle", outline,
         [&](kit::IGraphics& g) { g.DrawRoundRect(ink, box.GetTranslated(0.4f, 0.f), 9.f, nullptr, 2.5f); }},
        {"filled", outline, [&](kit::IGraphics& g) { g.FillRoundRect(ink, box, 9.f); }},
        {"colour", outline,
         [&](kit::IGraphics& g) { g.DrawRoundRect(IColor(90, 200, 20, 20), box, 9.f, nullptr, 2.5f); }},
        {"transform", outline,
         [&](kit::IGraphics& g) {
             g.PathTransformSave();
             g.PathTransformTranslate(0.3f, 0.f);
             g.DrawRoundRect(ink, box, 9.f, nullptr, 2.5f);
             g.PathTransformRestore();
         }},
        {"blend", outline,
         [&](kit::IGraphics& g) {
             const kit::IBlend half(0.5f);
             g.DrawRoundRect(ink, box, 9.f, &half, 2.5f);
         }},
        {"path's point", filled,
         [&](kit::IGraphics& g) { card(g, box.GetTranslated(0.f, 0.3f), top, kit::EFillRule::EvenOdd); }},
        {"gradient's stop", filled,
         [&](kit::IGraphics& g) { card(g, box, IColor(255, 250, 200, 220), kit::EFillRule::EvenOdd); }},
        {"fill rule", filled, [&](kit::IGraphics& g) { card(g, box, top, kit::EFillRule::Winding); }},
        {"path built under two transforms", filled,
         [&](kit::IGraphics& g) {
             g.PathTransformSave();
             g.PathTransformTranslate(0.f, 5.f);
             g.PathRoundRect(box, 9.f);
             g.PathTransformRestore();
             g.PathRect(box.GetPadded(-12.f));
             g.PathFill(kit::IPattern::CreateVerticalGradient(box, {{top, 0.f}, {IColor(255, 30, 60, 90), 1.f}}),
                        kit::IFillOptions{kit::EFillRule::EvenOdd, false});
         }},
        {"dash offset", dashed, [&](kit::IGraphics& g) { dashedLine(g, 2.f, 170.3f); }},
        {"path's end", dashed, [&](kit::IGraphics& g) { dashedLine(g, 0.f, 150.3f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface used(0.72f, 200, 150), fresh(0.72f, 200, 150);
        bool varied = false;
        used.g.AttachControl(new Painter(IRECT(0, 0, 200, 150),
                                         [&](kit::IGraphics& g, const IRECT&) { (varied ? c.variant : c.base)(g); }));
        fresh.g.AttachControl(
            new Painter(IRECT(0, 0, 200, 150), [&](kit::IGraphics& g, const IRECT&) { c.variant(g); }));
        used.g.Paint();
        const std::vector<std::uint8_t> before = PixelsOf(used.g);
        varied = true;
        used.g.Paint();
        fresh.g.Paint();
        EXPECT_NE(PixelsOf(used.g), before) << "the variant shows";
        EXPECT_EQ(PixelsOf(used.g), PixelsOf(fresh.g));
    }
}

// A part that moves (a playhead) leaves a kept painting at every place it passed. What no painting frame
// used for about a second is let go, so an animating editor's memory stays flat, while a shape that every
// frame paints stays kept and still paints as before.
TEST(Shapes, PaintingsNoFrameUsedForASecondAreLetGo) {
    Surface surface(1.f);
    kit::IGraphics& g = surface.g;
    int step = 0;
    const IRECT card(600.3f, 350.7f, 860.1f, 560.9f);
    g.AttachControl(new Painter(IRECT(0.f, 0.f, 900.f, 600.f), [&](kit::IGraphics& gfx, const IRECT&) {
        gfx.FillRoundRect(IColor(255, 30, 60, 90), card, 9.f);
        const float x = 20.f + 0.37f * float(step);
        gfx.FillRoundRect(IColor(255, 40, 90, 200), IRECT(x, 40.f, x + 60.f, 300.f), 6.f);
    }));
    size_t afterTwoSeconds = 0;
    for (step = 0; step < 1200; ++step) {
        ASSERT_TRUE(g.Frame());
        if (step == 120) afterTwoSeconds = g.KeptPaintingBytes();
    }
    ASSERT_GT(afterTwoSeconds, 0u);
    // Twenty seconds of frames at 60 Hz keep what two seconds kept (a playhead's painting is a few
    // kilobytes; without the ageing the twenty seconds would hold ten times as many).
    EXPECT_LT(g.KeptPaintingBytes(), afterTwoSeconds * 3 / 2);
    const std::vector<std::uint8_t> partial = PixelsOf(g);
    g.RepaintLastFrame();
    EXPECT_EQ(partial, PixelsOf(g));
}

// A large outline stores little of the many pixels it covers and takes long to make again: one that no
// frame used for a while stays kept (a plate's outline, needed again whenever a tile beneath a moving
// part is painted from its start), and all such kept past the ageing hold at most 1 MB together.
TEST(Shapes, LargeOutlinesOutliveTheAgeingWithinTheirBudget) {
    struct Case {
        const char* name;
        int outlines;  // frames, each with an outline of another size
    };
    const Case cases[] = {{"one outline", 1}, {"eighty outlines", 80}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Surface surface(1.f);
        kit::IGraphics& g = surface.g;
        int step = 0;
        g.AttachControl(new Painter(IRECT(0.f, 0.f, 900.f, 600.f), [&](kit::IGraphics& gfx, const IRECT&) {
            if (step < k.outlines)
                gfx.DrawRoundRect(IColor(255, 60, 50, 40), IRECT(20.5f, 20.5f, 820.5f + step, 520.5f), 14.f, nullptr,
                                  1.f);
            // Something moves all along, so that every frame paints (and ages what is kept).
            const float x = 20.f + float(step % 400);
            gfx.FillRect(IColor(255, 40, 90, 200), IRECT(x, 560.f, x + 10.f, 570.f));
        }));
        size_t made = 0, oneOutline = 0;
        for (step = 0; step < k.outlines; ++step) {
            ASSERT_TRUE(g.Frame());
            if (step == 0) oneOutline = g.KeptPaintingBytes();
            made = std::max(made, g.KeptPaintingBytes());
        }
        for (; step < k.outlines + 240; ++step) ASSERT_TRUE(g.Frame());  // four seconds without an outline
        ASSERT_GT(oneOutline, 0u);
        EXPECT_GE(g.KeptPaintingBytes(), oneOutline) << "the outlines were let go";
        EXPECT_LE(g.KeptPaintingBytes(), size_t(1) << 20);
        if (k.outlines > 1) {
            EXPECT_GT(made, size_t(1) << 20) << "the case stays within the budget anyway";
        }
        const std::vector<std::uint8_t> partial = PixelsOf(g);
        g.RepaintLastFrame();
        EXPECT_EQ(partial, PixelsOf(g));
    }
}

// What another view will need is prepared between frames also while a part of the view on screen moves
// every frame (the default page does, as long as the editor is open), so the first switch finds it ready;
// it is never prepared while the user holds a control.
TEST(SurfaceDamage, AnAnimatingViewStillPreparesTheOthersAhead) {
    class Ahead : public kit::IControl {
    public:
        explicit Ahead(const IRECT& r) : kit::IControl(r) {}
        void Draw(kit::IGraphics&) override {}
        bool DrawAhead(kit::IGraphics& g, int piece) override {
            if (piece > 0) return false;
            static const kit::IBitmap b = g.LoadBitmap("two-frames.png");
            g.DrawFittedBitmap(b, GetRECT());
            ++pieces;
            return true;
        }
        int pieces = 0;
    };
    Surface surface(0.72f);
    kit::IGraphics& g = surface.g;
    auto* mover = static_cast<Mover*>(g.AttachControl(new Mover(IRECT(120.f, 110.f, 130.f, 120.f))));
    auto* ahead = static_cast<Ahead*>(g.AttachControl(new Ahead(IRECT(300.3f, 200.1f, 701.9f, 480.7f))));
    for (int frame = 0; frame < 10 && ahead->pieces == 0; ++frame) {
        mover->step = frame;
        ASSERT_TRUE(g.Frame());
    }
    EXPECT_GT(ahead->pieces, 0) << "nothing was prepared while the view animated";
}

// Three pages of swatches under one header that names the page shown (as a page's tabs do), with the
// pages told to the surface as its other views. Every control draws only when something changed.
struct ThreePages : kit::IViewsAhead {
    class Card : public kit::IControl {
    public:
        Card(const IRECT& r, const ThreePages& pages) : kit::IControl(r), mPages(pages) {}
        void Draw(kit::IGraphics& g) override {
            ++draws;
            // The header's colour tells which page it is drawn on.
            const IColor c = header ? IColor(255, 30 + 80 * mPages.Drawn(), 160, 90) : color;
            g.FillRoundRect(c, GetRECT(), 6.3f);
            g.DrawText(kit::IText(19.f, IColor(255, 250, 250, 250), "Roboto-Regular"), "Swatch", GetRECT());
            g.PathCircle(GetRECT().MW(), GetRECT().MH(), 0.3f * GetRECT().H());
            g.PathFill(kit::IPattern::CreateLinearGradient(GetRECT().L, GetRECT().T, GetRECT().R, GetRECT().B,
                                                           {{IColor(200, 250, 240, 20), 0.f}, {color, 1.f}}));
        }
        IColor color{255, 60, 90, 140};
        bool header = false;
        int draws = 0;

    private:
        const ThreePages& mPages;
    };

    explicit ThreePages(kit::IGraphics& surface) : g(surface) {
        header = static_cast<Card*>(g.AttachControl(new Card(IRECT(10.3f, 5.1f, 880.7f, 40.9f), *this)));
        header->header = true;
        for (int p = 0; p < 3; ++p) {
            for (int i = 0; i < 12; ++i) {
                const float x = 20.3f + 70.1f * float(i % 6) + 13.7f * float(p), y = 60.9f + 150.3f * float(i / 6);
                auto* c = static_cast<Card*>(g.AttachControl(new Card(IRECT(x, y, x + 60.2f, y + 130.6f), *this)));
                c->color = IColor(255, 40 + 90 * p, 90, 140 + 5 * i);
                c->Hide(p != 0);
                cards[p].push_back(c);
            }
        }
        g.SetViewsAhead(this);
    }
    ~ThreePages() override { g.SetViewsAhead(nullptr); }

    void Show(int page) {
        shown = page;
        for (int p = 0; p < 3; ++p)
            for (Card* c : cards[p]) c->Hide(p != page);
        header->SetDirty(false);
    }
    int Drawn() const { return drawnAhead >= 0 ? drawnAhead : shown; }
    int PageOf(int view) const { return view < shown ? view : view + 1; }

    int NViewsAhead() const override { return 2; }
    bool ShownInViewAhead(int view, const kit::IControl& control) const override {
        for (int p = 0; p < 3; ++p)
            for (const Card* c : cards[p])
                if (c == &control) return p == PageOf(view);
        return !control.IsHidden();
    }
    void EnterViewAhead(int view) override { drawnAhead = PageOf(view); }
    void LeaveViewAhead() override { drawnAhead = -1; }

    // Frames at rest until everything is prepared; false when that never comes.
    bool PrepareAll() {
        for (int i = 0; i < 400; ++i) {
            g.Frame();
            if (g.PreparedAhead()) return true;
        }
        return false;
    }
    int Draws(int page) const {
        int n = 0;
        for (const Card* c : cards[page]) n += c->draws;
        return n;
    }

    kit::IGraphics& g;
    Card* header = nullptr;
    std::vector<Card*> cards[3];
    int shown = 0, drawnAhead = -1;
};

// The other pages are made ahead between frames; the first switch to one then shows exactly what a
// full repaint of that page shows, also when something changed after (or while) it was prepared, when
// the page's controls differ from those prepared, and after a scale change.
TEST(ViewsAhead, AFirstSwitchToAPreparedPageShowsWhatAFullRepaintShows) {
    struct Case {
        const char* name;
        std::function<void(ThreePages&)> afterPreparing;
        int framesBeforeChange;  // -1: the change after the preparation is done
    };
    const Case cases[] = {
        {"nothing", [](ThreePages&) {}, -1},
        {"a card of the page entered", [](ThreePages& t) { t.cards[1][4]->color = IColor(255, 200, 30, 60); }, -1},
        {"a card of the page entered, while it is prepared",
         [](ThreePages& t) { t.cards[1][7]->color = IColor(255, 20, 200, 60); }, 3},
        {"a card of the page entered hidden",
         [](ThreePages& t) {
             t.Show(1);
             t.cards[1][2]->Hide(true);
         },
         -1},
        {"the scale", [](ThreePages& t) { ASSERT_TRUE(t.g.SetScale(1.f)); }, -1},
        {"a switch to the third page while the second is prepared", [](ThreePages& t) { t.Show(2); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface(0.72f);
        kit::IGraphics& g = surface.g;
        ThreePages pages(g);
        const int before = pages.Draws(1);  // a hidden page's cards are drawn by nothing but preparing
        g.Frame();
        if (c.framesBeforeChange >= 0) {
            for (int i = 0; i < c.framesBeforeChange; ++i) g.Frame();
            c.afterPreparing(pages);
            ASSERT_TRUE(pages.PrepareAll());
        } else {
            ASSERT_TRUE(pages.PrepareAll());
            EXPECT_GT(pages.Draws(1), before) << "the next page was not drawn ahead";
            const size_t bytes = size_t(g.GetPixelStride()) * size_t(g.GetPixelHeight());
            EXPECT_EQ(g.KeptViewBytes(), 2 * bytes) << "both other pages are kept";
            c.afterPreparing(pages);
            ASSERT_TRUE(pages.PrepareAll());
        }
        pages.Show(1);
        if (std::string(c.name) == "a card of the page entered hidden") pages.cards[1][2]->Hide(true);
        ExpectFrameMatchesFullRepaint(g);
        pages.Show(2);
        ExpectFrameMatchesFullRepaint(g);
        pages.Show(0);
        ExpectFrameMatchesFullRepaint(g);
    }
}

// Preparing ahead waits while the user holds a control and ends: once the other pages are ready, a frame
// at rest draws no control, and so do the frames after it. The prepared pages stay within the kept views' memory: none above the scale where a
// page no longer fits it.
TEST(ViewsAhead, PreparingStopsWhenDoneAndKeepsToTheKeptViewsMemory) {
    const struct {
        float scale;
        size_t pages;
    } cases[] = {{1.f, 2}, {1.8f, 1}, {2.1f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Surface surface(c.scale, 1000, 1000);
        kit::IGraphics& g = surface.g;
        ThreePages pages(g);
        // Nothing is prepared while the user holds a control.
        const IRECT held = pages.cards[0][0]->GetRECT();
        g.OnMouseDown(held.MW(), held.MH(), kit::IMouseMod(true));
        for (int i = 0; i < 20; ++i) g.Frame();
        EXPECT_EQ(pages.Draws(1) + pages.Draws(2), 0) << "prepared while a control was held";
        g.OnMouseUp(held.MW(), held.MH(), kit::IMouseMod(true));
        ASSERT_TRUE(pages.PrepareAll());
        const size_t bytes = size_t(g.GetPixelStride()) * size_t(g.GetPixelHeight());
        EXPECT_EQ(g.KeptViewBytes(), c.pages * bytes);
        EXPECT_LE(g.KeptViewBytes(), size_t(16) << 20);
        const int draws[3] = {pages.Draws(0), pages.Draws(1), pages.Draws(2)};
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(g.Frame());
            EXPECT_TRUE(g.DrawnControls().empty());
        }
        for (int p = 0; p < 3; ++p) EXPECT_EQ(pages.Draws(p), draws[p]) << "page " << p << " drawn at rest";
    }
}

}  // namespace
