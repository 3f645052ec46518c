#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/resources.h"

// One full editor frame of a scene with the editor's primitives, drawn on the image surface at the two
// ends of the editor's scale range: 30 knob bitmaps from a large sprite (a base square and a turned
// frame each, under a transform, as the knobs draw), 200 texts in the three weights and 300 paths
// (gradient cards and their outlines, radial-gradient LEDs, stroked curves). The target: one frame at
// scale 0.72 under 4 ms on one core.

namespace {

// A 1536 x 1408 sprite of 12 x 11 frames of 128 px, made once and embedded like the editor's art.
std::vector<unsigned char>& SpritePng() {
    static std::vector<unsigned char> png = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1536, 1408);
        cairo_t* cr = cairo_create(s);
        for (int i = 0; i < 132; ++i) {
            double x = (i % 12) * 128 + 64, y = (i / 12) * 128 + 64;
            cairo_pattern_t* p = cairo_pattern_create_radial(x - 20, y - 20, 5, x, y, 60);
            cairo_pattern_add_color_stop_rgb(p, 0, 0.35, 0.32, 0.3);
            cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.07, 0.07);
            cairo_set_source(cr, p);
            cairo_arc(cr, x, y, 58, 0, 6.283);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            double a = (270.0 * i / 128 - 225) * 3.14159265 / 180;
            cairo_set_source_rgb(cr, 0.95, 0.91, 0.84);
            cairo_set_line_width(cr, 6);
            cairo_move_to(cr, x + 20 * std::cos(a), y + 20 * std::sin(a));
            cairo_line_to(cr, x + 52 * std::cos(a), y + 52 * std::sin(a));
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        std::vector<unsigned char> out;
        cairo_surface_write_to_png_stream(
            s,
            [](void* closure, const unsigned char* data, unsigned int length) {
                auto* v = static_cast<std::vector<unsigned char>*>(closure);
                v->insert(v->end(), data, data + length);
                return CAIRO_STATUS_SUCCESS;
            },
            &out);
        cairo_surface_destroy(s);
        out.push_back(0);  // embedded files end with a 0 byte not counted in their size
        return out;
    }();
    return png;
}

void RegisterSprite() {
    static bool done = [] {
        static kit::EmbeddedResource res{"bench-sprite.png", SpritePng().data(), SpritePng().size() - 1};
        kit::RegisterEmbeddedResources(&res, 1);
        return true;
    }();
    (void)done;
}

class NoParams : public kit::IEditorDelegate {
public:
    kit::IParam* GetParam(int) override { return nullptr; }
    const kit::IParam* GetParam(int) const override { return nullptr; }
    int NParams() const override { return 0; }
    void SendParameterValueFromUI(int, double) override {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

class Scene : public kit::IControl {
public:
    enum Parts { kCards = 1, kLeds = 2, kCurves = 4, kKnobs = 8, kTexts = 16, kAll = 31 };
    Scene(const kit::IRECT& r, int parts) : kit::IControl(r), mParts(parts) {}
    void OnInit() override { mSprite = GetUI()->LoadBitmap("bench-sprite.png", 132); }
    void Draw(kit::IGraphics& g) override {
        using namespace kit;
        g.FillRect(IColor(255, 238, 231, 215), mRECT);
        // 300 paths: 50 cards (a gradient fill and an outline each), 100 LEDs, 100 curves.
        for (int i = 0; i < 50 && (mParts & kCards); ++i) {
            IRECT r = IRECT::MakeXYWH(20.f + (i % 10) * 150.f, 20.f + (i / 10) * 200.f, 120.f, 44.f);
            IColor c(255, 217, 105, 74);
            g.PathClear();
            g.PathRoundRect(r, 10.f);
            g.PathFill(IPattern::CreateVerticalGradient(
                r, {{IColor(255, 232, 120, 89), 0.f}, {c, 0.55f}, {IColor(255, 200, 88, 57), 1.f}}));
            g.DrawRoundRect(IColor(255, 154, 42, 11), r, 10.f, nullptr, 1.2f);
        }
        for (int i = 0; i < 100 && (mParts & kLeds); ++i) {
            float cx = 40.f + (i % 20) * 74.f, cy = 80.f + (i / 20) * 190.f;
            g.PathClear();
            g.PathCircle(cx, cy, 7.f);
            g.PathFill(IPattern::CreateRadialGradient(cx - 2, cy - 2, 8.4f,
                                                      {{IColor(255, 255, 236, 190), 0.f},
                                                       {IColor(255, 252, 160, 70), 0.45f},
                                                       {IColor(255, 214, 92, 40), 1.f}}));
        }
        for (int i = 0; i < 100 && (mParts & kCurves); ++i) {
            float x = 30.f + (i % 10) * 150.f, y = 60.f + (i / 10) * 95.f;
            g.PathClear();
            g.PathMoveTo(x, y);
            g.PathQuadraticBezierTo(x + 30, y - 30, x + 60, y);
            g.PathLineTo(x + 100, y + 20);
            g.PathStroke(IColor(255, 24, 80, 90), 2.2f);
        }
        // 30 knobs from the sprite.
        const IBlend weight(1.f);
        const int F = mSprite.FW();
        for (int i = 0; i < 30 && (mParts & kKnobs); ++i) {
            float D = 84.f, x = 40.f + (i % 10) * 150.f, y = 120.f + (i / 10) * 300.f;
            int frame = (i * 37) % 129;
            g.PathTransformSave();
            g.PathTransformTranslate(x, y);
            g.PathTransformScale(D / F);
            g.DrawBitmap(mSprite, IRECT(0, 0, F, F), 0, 0, &weight);
            g.PathTransformTranslate(F / 2.f, F / 2.f);
            g.PathTransformRotate(1.3f);
            g.PathTransformTranslate(-F / 2.f, -F / 2.f);
            g.DrawBitmap(mSprite, IRECT(0, 0, F, F), F * (frame % 12), F * (frame / 12), &weight);
            g.PathTransformRestore();
        }
        // 200 texts.
        static const char* fonts[] = {"Jost-500", "Jost-600", "Jost-700"};
        for (int i = 0; i < 200 && (mParts & kTexts); ++i) {
            IText t(15.6f + (i % 4) * 3.f, IColor(255, 46, 42, 38), fonts[i % 3], EAlign::Center);
            IRECT r = IRECT::MakeXYWH(10.f + (i % 10) * 152.f, 10.f + (i / 10) * 50.f, 140.f, 30.f);
            g.DrawText(t, i % 2 ? "Feedback 45 %" : "1\xC2\xBD beats \xC2\xB7 4.5 kHz", r);
        }
    }

private:
    kit::IBitmap mSprite;
    int mParts;
};

// range(0): scale x 100; range(1): the parts of the scene drawn (Scene::Parts).
void BM_FullFrame(benchmark::State& state) {
    RegisterSprite();
    const float scale = state.range(0) / 100.f;
    const int parts = state.range(1);
    NoParams dlg;
    kit::IGraphics g(dlg, 1536, 1024, 60, scale);
    g.LoadFont("Jost-500", "Jost-Medium.ttf");
    g.LoadFont("Jost-600", "Jost-SemiBold.ttf");
    g.LoadFont("Jost-700", "Jost-Bold.ttf");
    g.AttachControl(std::make_unique<Scene>(g.GetBounds(), parts));
    g.Paint();  // warm the font and glyph caches
    for (auto _ : state) {
        g.Paint();
        benchmark::DoNotOptimize(g.GetPixels());
    }
}
BENCHMARK(BM_FullFrame)->Args({30, Scene::kAll})->Args({72, Scene::kAll})->Unit(benchmark::kMillisecond);
// The parts alone at 0.72 (the background fill alone with 0), to see where a frame's time goes.
BENCHMARK(BM_FullFrame)
    ->Args({72, 0})
    ->Args({72, Scene::kCards})
    ->Args({72, Scene::kLeds})
    ->Args({72, Scene::kCurves})
    ->Args({72, Scene::kKnobs})
    ->Args({72, Scene::kTexts})
    ->Unit(benchmark::kMillisecond);

// A second editor instance finds the decoded sprite in the process cache.
void BM_LoadBitmapShared(benchmark::State& state) {
    RegisterSprite();
    NoParams dlg;
    kit::IGraphics g(dlg, 100, 100, 60, 1.f, kit::IGraphics::EBackend::kRecorder);
    benchmark::DoNotOptimize(g.LoadBitmap("bench-sprite.png", 132));
    for (auto _ : state) benchmark::DoNotOptimize(g.LoadBitmap("bench-sprite.png", 132));
}
BENCHMARK(BM_LoadBitmapShared);

}  // namespace
