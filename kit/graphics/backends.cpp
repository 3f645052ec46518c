// The two drawing back-ends: Cairo on an image surface, and the recorder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/visual_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Our angles: degrees, 0 pointing up, clockwise on the screen. Cairo's: radians, 0 pointing right,
// clockwise on the screen (y grows downwards).
double ToCairoAngle(float degrees) { return (degrees - 90.0) * kPi / 180.0; }

void SetColor(cairo_t* cr, const IColor& c, float blend) {
    IColor k = c.Clamped();
    cairo_set_source_rgba(cr, k.R / 255.0, k.G / 255.0, k.B / 255.0, k.A / 255.0 * blend);
}

// Corner radii limited to half the shorter side, so opposite corners never overlap.
void RoundRectPath(cairo_t* cr, const IRECT& r, float tl, float tr, float bl, float br) {
    double maxR = std::min(r.W(), r.H()) * 0.5;
    auto lim = [&](float v) { return std::clamp<double>(v, 0.0, std::max(0.0, maxR)); };
    double a = lim(tl), b = lim(tr), c = lim(br), d = lim(bl);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.R - b, r.T + b, b, -kPi / 2, 0);
    cairo_arc(cr, r.R - c, r.B - c, c, 0, kPi / 2);
    cairo_arc(cr, r.L + d, r.B - d, d, kPi / 2, kPi);
    cairo_arc(cr, r.L + a, r.T + a, a, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void ApplyStroke(cairo_t* cr, float thickness, const IStrokeOptions& o) {
    cairo_set_line_width(cr, thickness);
    cairo_set_line_cap(cr, o.mCapOption == ELineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : o.mCapOption == ELineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, o.mJoinOption == ELineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : o.mJoinOption == ELineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, o.mMiterLimit > 1.f && std::isfinite(o.mMiterLimit) ? o.mMiterLimit : 10.0);
    double dash[8];
    for (int i = 0; i < o.mNDash; ++i) dash[i] = o.mDash[i];
    cairo_set_dash(cr, dash, o.mNDash, o.mDashOffset);
}

cairo_pattern_t* MakePattern(const IPattern& p, float blend) {
    cairo_pattern_t* pat;
    if (p.mType == EPatternType::Linear) pat = cairo_pattern_create_linear(p.x1, p.y1, p.x2, p.y2);
    else if (p.mType == EPatternType::Radial)
        pat = cairo_pattern_create_radial(p.x1, p.y1, 0.0, p.x1, p.y1, std::max(p.r, 0.f));
    else {
        IColor c = p.GetColor().Clamped();
        return cairo_pattern_create_rgba(c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0 * blend);
    }
    for (int i = 0; i < p.NStops(); ++i) {
        IColor c = p.GetStop(i).mColor.Clamped();
        cairo_pattern_add_color_stop_rgba(pat, p.GetStop(i).mOffset, c.R / 255.0, c.G / 255.0, c.B / 255.0,
                                          c.A / 255.0 * blend);
    }
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    return pat;
}

class CairoBackend final : public DrawBackend {
public:
    CairoBackend(int w, int h, float scale) { Resize(w, h, scale); }
    ~CairoBackend() override { Release(); }

    bool Resize(int w, int h, float scale) override {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return false;
        }
        Release();
        mSurface = s;
        mTargetRect = {0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
        mCr = cairo_create(mSurface);
        mScale = scale;
        ResetBase();
        return true;
    }
    cairo_surface_t* Surface() const override { return mSurface; }
    size_t SetPreparing(bool preparing) override {
        mPreparing = preparing;
        const size_t made = mPreparedBytes;
        mPreparedBytes = 0;
        return made;
    }
    void SetTargetRect(const IPixelRect* rect, std::uint8_t* pixels, int pixelStride) override {
        if (mTarget) cairo_surface_destroy(mTarget);
        mTarget = nullptr;
        mTargetRect =
            rect ? *rect
                 : IPixelRect{0, 0, cairo_image_surface_get_width(mSurface), cairo_image_surface_get_height(mSurface)};
        if (!rect) {
            // Drawing outside a frame goes to the whole surface again.
            cairo_destroy(mCr);
            mCr = cairo_create(mSurface);
            mDepth = 0;
            mSavedDepth.clear();
            mClipped = false;
            mClipSaved.clear();
            ResetBase();
            return;
        }
        cairo_surface_flush(mSurface);
        int stride = cairo_image_surface_get_stride(mSurface);
        unsigned char* data = cairo_image_surface_get_data(mSurface) + size_t(rect->y) * stride + size_t(rect->x) * 4;
        if (pixels) data = pixels, stride = pixelStride;
        mTarget = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, rect->w, rect->h, stride);
        cairo_surface_set_device_offset(mTarget, -rect->x, -rect->y);
    }

    void BeginFrame(const IColor& bg) override {
        BeginFrameOverPixels();
        cairo_set_operator(mCr, CAIRO_OPERATOR_SOURCE);
        SetColor(mCr, bg, 1.f);
        cairo_paint(mCr);
        cairo_set_operator(mCr, CAIRO_OPERATOR_OVER);
    }
    void BeginFrameOverPixels() override {
        // A control that left saves open must not leak them into the next frame.
        cairo_destroy(mCr);
        mCr = cairo_create(mTarget ? mTarget : mSurface);
        mDepth = 0;
        mSavedDepth.clear();
        mClipped = false;
        mClipSaved.clear();
        ResetBase();
    }
    void FlushTarget() override { cairo_surface_flush(mTarget ? mTarget : mSurface); }
    void MarkTargetDirty() override { cairo_surface_mark_dirty(mTarget ? mTarget : mSurface); }
    void EndFrame() override {
        if (mTarget) cairo_surface_flush(mTarget);
        cairo_surface_flush(mSurface);
        cairo_surface_mark_dirty(mSurface);
    }
    void SaveState() override {
        Save();
        mSavedDepth.push_back(mDepth);
        mDepth = 0;
    }
    void RestoreState() override {
        while (mDepth > 0) TransformRestore();
        Restore();
        if (!mSavedDepth.empty()) {
            mDepth = mSavedDepth.back();
            mSavedDepth.pop_back();
        }
        cairo_new_path(mCr);
    }

    void FillRect(const IColor& c, const IRECT& r, float blend) override {
        cairo_new_path(mCr);
        cairo_rectangle(mCr, r.L, r.T, r.W(), r.H());
        Fill(c, blend);
    }
    void DrawRect(const IColor& c, const IRECT& r, float blend, float t) override {
        cairo_new_path(mCr);
        cairo_rectangle(mCr, r.L, r.T, r.W(), r.H());
        Stroke(c, blend, t);
    }
    void FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                       bool) override {
        PaintShape(kFillRoundRect, {r.L, r.T, r.R, r.B, tl, tr, bl, br}, 0.f, r, c, blend,
                   [&] { RoundRectPath(mCr, r, tl, tr, bl, br); });
    }
    void DrawRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend, float t,
                       bool) override {
        PaintShape(kDrawRoundRect, {r.L, r.T, r.R, r.B, tl, tr, bl, br}, t, r, c, blend,
                   [&] { RoundRectPath(mCr, r, tl, tr, bl, br); });
    }
    void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t) override {
        if (FillAxisLine(c, x1, y1, x2, y2, blend, t)) return;
        const IRECT box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
        PaintShape(kDrawLine, {x1, y1, x2, y2}, t, box, c, blend, [&] {
            cairo_move_to(mCr, x1, y1);
            cairo_line_to(mCr, x2, y2);
        });
    }
    void DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t,
                        float dashLen) override {
        cairo_new_path(mCr);
        cairo_move_to(mCr, x1, y1);
        cairo_line_to(mCr, x2, y2);
        IStrokeOptions o;
        o.SetDash({dashLen, dashLen});
        SetColor(mCr, c, blend);
        ApplyStroke(mCr, t, o);
        cairo_stroke(mCr);
    }
    void DrawCircle(const IColor& c, float cx, float cy, float r, float blend, float t) override {
        PaintShape(kDrawCircle, {cx, cy, r}, t, IRECT(cx - r, cy - r, cx + r, cy + r), c, blend, [&] {
            cairo_arc(mCr, cx, cy, r, 0, 2 * kPi);
            cairo_close_path(mCr);
        });
    }
    void FillCircle(const IColor& c, float cx, float cy, float r, float blend) override {
        PaintShape(kFillCircle, {cx, cy, r}, 0.f, IRECT(cx - r, cy - r, cx + r, cy + r), c, blend, [&] {
            cairo_arc(mCr, cx, cy, r, 0, 2 * kPi);
            cairo_close_path(mCr);
        });
    }
    void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float blend, float t) override {
        PaintShape(kDrawArc, {cx, cy, r, a1, a2}, t, IRECT(cx - r, cy - r, cx + r, cy + r), c, blend,
                   [&] { ArcPath(cx, cy, r, a1, a2); });
    }
    void DrawTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float blend,
                      float t) override {
        TrianglePath(x1, y1, x2, y2, x3, y3);
        Stroke(c, blend, t);
    }
    void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                      float blend) override {
        TrianglePath(x1, y1, x2, y2, x3, y3);
        Fill(c, blend);
    }
    void DrawFastDropShadow(const IRECT& inner, const IRECT& outer, float drop, float roundness, float blur,
                            float blend) override {
        // Layers from the outer rectangle in to the inner one, each adding a little black, so the shadow
        // darkens towards the inner edge over `blur` units; then the inner part in full.
        constexpr int kLayers = 8;
        const float alpha = 0.35f * blend / kLayers;
        float growL = inner.L - outer.L, growT = inner.T - outer.T, growR = outer.R - inner.R,
              growB = outer.B - inner.B;
        float spread = std::max({growL, growT, growR, growB, 0.f});
        float reach = blur > 0.f ? std::min(blur, spread) : spread;
        cairo_new_path(mCr);
        for (int i = 0; i < kLayers; ++i) {
            float f = 1.f - float(i) / kLayers;  // 1 .. 1/kLayers
            IRECT r(inner.L - growL * f * (reach / std::max(spread, 1e-6f)),
                    inner.T - growT * f * (reach / std::max(spread, 1e-6f)) + drop,
                    inner.R + growR * f * (reach / std::max(spread, 1e-6f)),
                    inner.B + growB * f * (reach / std::max(spread, 1e-6f)) + drop);
            float rad = roundness + reach * f;
            RoundRectPath(mCr, r, rad, rad, rad, rad);
            cairo_set_source_rgba(mCr, 0, 0, 0, alpha);
            cairo_fill(mCr);
        }
        IRECT core = inner.GetVShifted(drop);
        RoundRectPath(mCr, core, roundness, roundness, roundness, roundness);
        cairo_set_source_rgba(mCr, 0, 0, 0, 0.35 * blend);
        cairo_fill(mCr);
    }

    void PathClear() override { cairo_new_path(mCr); }
    void PathMoveTo(float x, float y) override {
        NotePath(1, {x, y});
        cairo_move_to(mCr, x, y);
    }
    void PathLineTo(float x, float y) override {
        NotePath(2, {x, y});
        if (cairo_has_current_point(mCr)) cairo_line_to(mCr, x, y);
        else cairo_move_to(mCr, x, y);
    }
    void PathQuadraticBezierTo(float cx, float cy, float x2, float y2) override {
        NotePath(3, {cx, cy, x2, y2});
        double x0, y0;
        if (!cairo_has_current_point(mCr)) cairo_move_to(mCr, cx, cy);
        cairo_get_current_point(mCr, &x0, &y0);
        cairo_curve_to(mCr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x2 + 2.0 / 3.0 * (cx - x2),
                       y2 + 2.0 / 3.0 * (cy - y2), x2, y2);
    }
    void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) override {
        NotePath(4, {c1x, c1y, c2x, c2y, x2, y2});
        if (!cairo_has_current_point(mCr)) cairo_move_to(mCr, c1x, c1y);
        cairo_curve_to(mCr, c1x, c1y, c2x, c2y, x2, y2);
    }
    void PathClose() override {
        NotePath(5, {});
        cairo_close_path(mCr);
    }
    void PathRect(const IRECT& r) override {
        NotePath(6, {r.L, r.T, r.R, r.B});
        cairo_rectangle(mCr, r.L, r.T, r.W(), r.H());
    }
    void PathRoundRect(const IRECT& r, float tl, float tr, float bl, float br, bool) override {
        NotePath(7, {r.L, r.T, r.R, r.B, tl, tr, bl, br});
        RoundRectPath(mCr, r, tl, tr, bl, br);
    }
    void PathCircle(float cx, float cy, float r) override {
        NotePath(8, {cx, cy, r});
        cairo_move_to(mCr, cx, cy - r);
        cairo_arc(mCr, cx, cy, r, -kPi / 2, 3 * kPi / 2);
        cairo_close_path(mCr);
    }
    void PathArc(float cx, float cy, float r, float a1, float a2) override {
        NotePath(9, {cx, cy, r, a1, a2});
        ArcPath(cx, cy, r, a1, a2);
    }
    void PathFill(const IPattern& p, const IFillOptions& o, float blend) override {
        if (PaintPath(
                kFillPath, p, blend, o.mPreserve,
                [&](std::vector<std::uint32_t>& key) {
                    key.push_back(o.mFillRule == EFillRule::EvenOdd ? 1u : 0u);
                    return 0.0;
                },
                [&](cairo_t* cr) {
                    cairo_set_fill_rule(
                        cr, o.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                    cairo_fill(cr);
                    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                }))
            return;
        cairo_pattern_t* pat = MakePattern(p, blend);
        cairo_set_source(mCr, pat);
        cairo_set_fill_rule(mCr,
                            o.mFillRule == EFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (o.mPreserve) cairo_fill_preserve(mCr);
        else cairo_fill(mCr);
        cairo_set_fill_rule(mCr, CAIRO_FILL_RULE_WINDING);
        cairo_pattern_destroy(pat);
    }
    void PathStroke(const IPattern& p, float thickness, const IStrokeOptions& o, float blend) override {
        if (PaintPath(
                kStrokePath, p, blend, o.mPreserve,
                [&](std::vector<std::uint32_t>& key) {
                    key.push_back(2u + unsigned(o.mCapOption) * 4u + unsigned(o.mJoinOption) * 16u);
                    for (float v : {thickness, o.mMiterLimit, o.mDashOffset, float(o.mNDash)}) key.push_back(Bits(v));
                    for (int i = 0; i < o.mNDash; ++i) key.push_back(Bits(o.mDash[size_t(i)]));
                    // How far the stroke reaches beyond its path: half its width, a mitre's or a square
                    // cap's more.
                    const double limit = o.mJoinOption == ELineJoin::Miter && std::isfinite(o.mMiterLimit)
                                             ? std::max(1.0, double(o.mMiterLimit))
                                             : 1.0;
                    return std::fabs(double(thickness)) * 0.75 * limit;
                },
                [&](cairo_t* cr) {
                    ApplyStroke(cr, thickness, o);
                    cairo_stroke(cr);
                }))
            return;
        cairo_pattern_t* pat = MakePattern(p, blend);
        cairo_set_source(mCr, pat);
        ApplyStroke(mCr, thickness, o);
        if (o.mPreserve) cairo_stroke_preserve(mCr);
        else cairo_stroke(mCr);
        cairo_pattern_destroy(pat);
    }

    void TransformSave() override {
        Save();
        ++mDepth;
    }
    void TransformRestore() override {
        if (mDepth == 0) return;
        // cairo_restore would also drop the path; keep the path built across a restore.
        cairo_path_t* path = cairo_copy_path(mCr);
        cairo_matrix_t before;
        cairo_get_matrix(mCr, &before);
        Restore();
        --mDepth;
        cairo_matrix_t after;
        cairo_get_matrix(mCr, &after);
        cairo_new_path(mCr);
        if (path->status == CAIRO_STATUS_SUCCESS && path->num_data > 0) {
            // The copied path is in the old user space; append it in device space.
            cairo_set_matrix(mCr, &before);
            cairo_append_path(mCr, path);
            cairo_set_matrix(mCr, &after);
        }
        cairo_path_destroy(path);
    }
    void TransformReset() override {
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, mScale, mScale);
        cairo_set_matrix(mCr, &m);
    }
    void TransformTranslate(float x, float y) override { cairo_translate(mCr, x, y); }
    void TransformScale(float x, float y) override { cairo_scale(mCr, x, y); }
    void TransformRotate(float degrees) override { cairo_rotate(mCr, degrees * kPi / 180.0); }
    void ClipRegion(const IRECT& r) override {
        cairo_path_t* path = cairo_copy_path(mCr);
        cairo_reset_clip(mCr);
        mClipped = !r.Empty();
        if (!r.Empty()) {
            cairo_new_path(mCr);
            cairo_rectangle(mCr, r.L, r.T, r.W(), r.H());
            cairo_clip(mCr);
        }
        cairo_new_path(mCr);
        if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(mCr, path);
        cairo_path_destroy(path);
    }

    void DrawBitmap(const IBitmap& b, const IRECT& r, int srcX, int srcY, float blend) override {
        if (!b.IsValid()) return;
        int originX = 0, originY = 0;
        cairo_surface_t* source = b.GetImage()->Source(srcX, srcY, r.W(), r.H(), originX, originY);
        if (!source) return;
        ThroughCache(b.GetImage(), {b.GetImage().get(), false, srcX, srcY, {r.L, r.T, r.R, r.B}, {}, blend}, r, [&] {
            // A filled rectangle with the image as its source: one composite, no clip mask (a clip under
            // a rotation costs a mask surface per call).
            cairo_save(mCr);
            cairo_new_path(mCr);
            cairo_rectangle(mCr, r.L, r.T, r.W(), r.H());
            SetImageSource(source, r.L - srcX + originX, r.T - srcY + originY);
            FillWithWeight(blend);
            cairo_restore(mCr);
        });
    }
    void DrawFittedBitmap(const IBitmap& b, const IRECT& r, float blend) override {
        if (!b.IsValid()) return;
        cairo_surface_t* source = b.GetImage()->Whole();
        if (!source) return;
        ThroughCache(b.GetImage(), {b.GetImage().get(), true, 0, 0, {r.L, r.T, r.R, r.B}, {}, blend}, r, [&] {
            cairo_save(mCr);
            cairo_new_path(mCr);
            cairo_translate(mCr, r.L, r.T);
            cairo_scale(mCr, r.W() / b.W(), r.H() / b.H());
            cairo_rectangle(mCr, 0, 0, b.W(), b.H());
            SetImageSource(source, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(mCr), CAIRO_EXTEND_PAD);  // no faded edges when stretched
            FillWithWeight(blend);
            cairo_restore(mCr);
        });
    }
    void DrawText(const IText& style, const std::string& str, const IRECT& r, float blend) override {
        cairo_font_face_t* face = GetFontFace(style.mFont);
        if (!face) return;
        cairo_save(mCr);
        cairo_new_path(mCr);
        cairo_set_font_face(mCr, face);
        cairo_set_font_size(mCr, style.mSize);
        cairo_set_font_options(mCr, FontOptions());
        if (const GlyphRun* run = Glyphs(face, style.mSize, str)) {
            TextPlacement p = PlaceText(style, run->advance, run->ascent, run->descent, r);
            if (p.rotated) {
                cairo_translate(mCr, p.cx, p.cy);
                cairo_rotate(mCr, style.mAngle * kPi / 180.0);
            }
            SetColor(mCr, style.mFGColor, blend);
            size_t from = 0;
            for (const auto& [runFace, end] : run->faces) {
                mPlaced.assign(run->glyphs.begin() + long(from), run->glyphs.begin() + long(end));
                for (cairo_glyph_t& g : mPlaced) {
                    g.x += p.x;
                    g.y += p.y;
                }
                cairo_set_font_face(mCr, runFace);
                cairo_show_glyphs(mCr, mPlaced.data(), int(mPlaced.size()));
                from = end;
            }
        }
        cairo_restore(mCr);
    }

private:
    // A text's glyphs (placed from the origin) and metrics in the scaled font of the current state: the
    // same text is drawn in every tile it reaches and in every frame, and mapping it to glyphs and
    // measuring them cost as much as drawing them. Kept by face, size, transform (without its
    // translation, which the scaled font does not depend on) and text. The text is drawn in its visual
    // order (VisualText: right-to-left runs turned, Arabic joined). Characters the face lacks come
    // from the system's fonts (SplitByFace), in runs of one face each, one after the other; the
    // vertical metrics stay the text's own face's, so a line sits where it always does.
    struct GlyphRun {
        std::vector<cairo_glyph_t> glyphs;
        std::vector<std::pair<cairo_font_face_t*, size_t>> faces;  // each run's face and end in glyphs
        double advance = 0, ascent = 0, descent = 0;
    };
    const GlyphRun* Glyphs(cairo_font_face_t* face, float size, const std::string& str) {
        cairo_matrix_t m;
        cairo_get_matrix(mCr, &m);
        const double numbers[] = {double(size), m.xx, m.yx, m.xy, m.yy};
        // The key holds the face's address itself, hence the size of the pointer.
        // NOLINTBEGIN(bugprone-sizeof-expression)
        std::string key(sizeof face + sizeof numbers, '\0');
        std::memcpy(key.data(), &face, sizeof face);
        std::memcpy(key.data() + sizeof face, numbers, sizeof numbers);
        // NOLINTEND(bugprone-sizeof-expression)
        key += str;
        if (auto it = mGlyphRuns.find(key); it != mGlyphRuns.end()) return &it->second;
        // Glyphs and metrics from one lookup in the target's own scaled font: measuring through a second
        // context would map the text twice.
        GlyphRun run;
        cairo_font_extents_t fe;
        cairo_scaled_font_extents(cairo_get_scaled_font(mCr), &fe);
        run.ascent = fe.ascent, run.descent = fe.descent;
        const std::string visual = VisualText(str);
        SplitByFace(face, visual, mRuns);
        double x = 0;
        for (const FaceRun& piece : mRuns) {
            cairo_set_font_face(mCr, piece.face);
            cairo_scaled_font_t* font = cairo_get_scaled_font(mCr);
            cairo_glyph_t* glyphs = nullptr;
            int n = 0;
            if (cairo_scaled_font_text_to_glyphs(font, x, 0, visual.data() + piece.begin, int(piece.end - piece.begin),
                                                 &glyphs, &n, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
                cairo_glyph_free(glyphs);
                cairo_set_font_face(mCr, face);
                return nullptr;
            }
            cairo_text_extents_t te;
            cairo_scaled_font_glyph_extents(font, glyphs, n, &te);
            x += te.x_advance;
            run.glyphs.insert(run.glyphs.end(), glyphs, glyphs + n);
            run.faces.emplace_back(piece.face, run.glyphs.size());
            cairo_glyph_free(glyphs);
        }
        cairo_set_font_face(mCr, face);
        run.advance = x;
        // An editor draws a few hundred texts; a surface whose texts keep changing starts again.
        if (mGlyphRuns.size() >= 4096) mGlyphRuns.clear();
        return &mGlyphRuns.emplace(std::move(key), std::move(run)).first->second;
    }
    std::vector<FaceRun> mRuns;
    std::unordered_map<std::string, GlyphRun> mGlyphRuns;
    std::vector<cairo_glyph_t> mPlaced;

    // A bitmap drawn under a scale or rotation, kept as device pixels: drawn once, in full, onto a
    // transparent surface of its own, then composited 1:1 wherever it is drawn again with the same
    // transform (the plates and the knob frames of every frame), instead of being resampled each time.
    // Compositing those pixels gives what drawing the bitmap gives, except for rounding in its
    // anti-aliased edges.
    struct BitmapKey {
        const void* image;  // kept alive by the entry, so the address is never another image's
        bool fitted;
        int srcX, srcY;
        float rect[4];
        double matrix[6];
        float blend;
        bool operator==(const BitmapKey& o) const {
            return image == o.image && fitted == o.fitted && srcX == o.srcX && srcY == o.srcY &&
                   std::equal(rect, rect + 4, o.rect) && std::equal(matrix, matrix + 6, o.matrix) && blend == o.blend;
        }
    };
    struct CachedBitmap {
        BitmapKey key;
        std::shared_ptr<const IBitmap::Image> image;
        cairo_surface_t* surface;
        int x, y, w, h;  // device pixels of the whole surface
        std::uint64_t lastUse;
        // Per row, the run of opaque pixels that starts at the row's first opaque one, [from, to) in
        // device pixels of the whole surface (empty: none). Found at the first draw after the one that
        // made the entry, for large bitmaps only (a plate, not a knob's frame): replacing instead of
        // compositing saves time in proportion to the pixels.
        std::vector<int> opaqueFrom, opaqueTo;
        bool runsFound = false;
    };
    static void FindOpaqueRuns(CachedBitmap& c) {
        c.runsFound = true;
        const unsigned char* data = cairo_image_surface_get_data(c.surface);
        const int stride = cairo_image_surface_get_stride(c.surface);
        c.opaqueFrom.assign(size_t(c.h), 0);
        c.opaqueTo.assign(size_t(c.h), 0);
        for (int y = 0; y < c.h; ++y) {
            const unsigned char* row = data + size_t(y) * size_t(stride);
            auto opaque = [row](int i) {
                std::uint32_t px;
                std::memcpy(&px, row + size_t(i) * 4, 4);
                return px >> 24 == 255;
            };
            int from = 0;
            while (from < c.w && !opaque(from)) ++from;
            int to = from;
            while (to < c.w && opaque(to)) ++to;
            c.opaqueFrom[size_t(y)] = c.x + from;
            c.opaqueTo[size_t(y)] = c.x + to;
        }
    }
    // Whether every pixel the cached bitmap is about to paint (under the identity transform) is opaque:
    // then replacing the pixels beneath gives what compositing over them gives, for less.
    bool PaintsOpaque(CachedBitmap& c) {
        if (!c.runsFound) return false;
        // First the runs within the pixels being painted (cheap), then the clip.
        auto opaqueIn = [&c](int x0, int y0, int x1, int y1) {
            x0 = std::max(c.x, x0), y0 = std::max(c.y, y0);
            x1 = std::min(c.x + c.w, x1), y1 = std::min(c.y + c.h, y1);
            bool opaque = x0 < x1 && y0 < y1;
            for (int y = y0; opaque && y < y1; ++y)
                opaque = c.opaqueFrom[size_t(y - c.y)] <= x0 && c.opaqueTo[size_t(y - c.y)] >= x1;
            return opaque;
        };
        if (!opaqueIn(mTargetRect.x, mTargetRect.y, mTargetRect.x + mTargetRect.w, mTargetRect.y + mTargetRect.h))
            return false;
        cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(mCr);
        bool opaque = false;
        if (clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles == 1) {
            const cairo_rectangle_t& k = clips->rectangles[0];
            // A clip of whole pixels only: a partly covered pixel would be blended either way, but with
            // different rounding.
            if (k.x == std::floor(k.x) && k.y == std::floor(k.y) && k.width == std::floor(k.width) &&
                k.height == std::floor(k.height))
                opaque = opaqueIn(int(k.x), int(k.y), int(k.x + k.width), int(k.y + k.height));
        }
        cairo_rectangle_list_destroy(clips);
        return opaque;
    }
    static constexpr size_t kMaxCachedBytes = size_t(64) << 20;
    static constexpr int kOpaqueSearchPixels = 256 * 256;

    template <class Draw>
    void ThroughCache(const std::shared_ptr<const IBitmap::Image>& image, BitmapKey key, const IRECT& r,
                      const Draw& draw) {
        cairo_matrix_t m;
        cairo_get_matrix(mCr, &m);
        if (m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0) {
            if (!mPreparing) draw();  // 1:1 samples are exact wherever the painted area starts
            return;
        }
        key.matrix[0] = m.xx, key.matrix[1] = m.yx, key.matrix[2] = m.xy, key.matrix[3] = m.yy;
        key.matrix[4] = m.x0, key.matrix[5] = m.y0;
        CachedBitmap* hit = nullptr;
        for (CachedBitmap& c : mBitmapCache)
            if (c.key == key) hit = &c;
        if (!hit) {
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (double ux : {double(r.L), double(r.R)})
                for (double uy : {double(r.T), double(r.B)}) {
                    const double dx = m.xx * ux + m.xy * uy + m.x0, dy = m.yx * ux + m.yy * uy + m.y0;
                    x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx), y1 = std::max(y1, dy);
                }
            if (!(x1 - x0 < 16384.0 && y1 - y0 < 16384.0)) return;
            const int ix = int(std::floor(x0)) - 1, iy = int(std::floor(y0)) - 1;
            const int w = int(std::ceil(x1)) + 1 - ix, h = int(std::ceil(y1)) + 1 - iy;
            if (mPreparing && mCachedBytes + size_t(std::max(w, 1)) * size_t(std::max(h, 1)) * 4 > kMaxCachedBytes)
                return;
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(surface);
                return;
            }
            cairo_surface_set_device_offset(surface, -ix, -iy);
            cairo_t* target = mCr;
            mCr = cairo_create(surface);
            cairo_set_matrix(mCr, &m);
            cairo_set_antialias(mCr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_set_tolerance(mCr, 0.5);
            draw();
            cairo_destroy(mCr);
            mCr = target;
            cairo_surface_flush(surface);
            mBitmapCache.push_back({key, image, surface, ix, iy, w, h, 0, {}, {}, false});
            hit = &mBitmapCache.back();
            mCachedBytes += size_t(w) * size_t(h) * 4;
            if (mPreparing) {
                if (hit->w * hit->h >= kOpaqueSearchPixels) FindOpaqueRuns(*hit);
                mPreparedBytes += size_t(w) * size_t(h) * 4;
                hit->lastUse = ++mUses;
                return;
            }
        } else if (mPreparing) {
            return;
        } else if (!hit->runsFound && hit->w * hit->h >= kOpaqueSearchPixels) {
            FindOpaqueRuns(*hit);
        }
        hit->lastUse = ++mUses;
        cairo_save(mCr);
        cairo_identity_matrix(mCr);
        cairo_new_path(mCr);
        cairo_rectangle(mCr, hit->x, hit->y, hit->w, hit->h);
        cairo_set_source_surface(mCr, hit->surface, 0, 0);  // its device offset places it
        cairo_pattern_set_filter(cairo_get_source(mCr), CAIRO_FILTER_NEAREST);
        if (PaintsOpaque(*hit)) cairo_set_operator(mCr, CAIRO_OPERATOR_SOURCE);
        cairo_fill(mCr);
        cairo_restore(mCr);
        // The least recently used go first once the cache grows past its budget.
        while (mCachedBytes > kMaxCachedBytes && mBitmapCache.size() > 1) {
            auto oldest =
                std::min_element(mBitmapCache.begin(), mBitmapCache.end(),
                                 [](const CachedBitmap& a, const CachedBitmap& b) { return a.lastUse < b.lastUse; });
            mCachedBytes -= size_t(oldest->w) * size_t(oldest->h) * 4;
            cairo_surface_destroy(oldest->surface);
            mBitmapCache.erase(oldest);
        }
    }
    void ClearBitmapCache() {
        for (CachedBitmap& c : mBitmapCache) cairo_surface_destroy(c.surface);
        mBitmapCache.clear();
        mCachedBytes = 0;
    }

    void Release() {
        ClearBitmapCache();
        ClearKept();
        if (mCr) cairo_destroy(mCr);
        if (mTarget) cairo_surface_destroy(mTarget);
        mTarget = nullptr;
        if (mSurface) cairo_surface_destroy(mSurface);
        mCr = nullptr;
        mSurface = nullptr;
    }
    void ResetBase() {
        cairo_identity_matrix(mCr);
        cairo_scale(mCr, mScale, mScale);
        cairo_set_antialias(mCr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_tolerance(mCr, 0.5);
    }
    // The image (or one tile of it) as the source at (x, y).
    void SetImageSource(cairo_surface_t* image, double x, double y) {
        cairo_set_source_surface(mCr, image, x, y);
        // Bilinear: Cairo's "good" filter convolves the whole source when scaling down and costs a
        // hundred times more per bitmap; sprite frames are drawn near their own size.
        cairo_pattern_set_filter(cairo_get_source(mCr), CAIRO_FILTER_BILINEAR);
    }
    // Fills the current path with the source at the blend weight: a plain fill when opaque, else
    // through the path as a clip with a constant alpha.
    void FillWithWeight(float blend) {
        if (blend >= 1.f) {
            cairo_fill(mCr);
            return;
        }
        cairo_clip(mCr);
        cairo_paint_with_alpha(mCr, blend);
    }
    void Save() {
        cairo_save(mCr);
        mClipSaved.push_back(mClipped);
    }
    void Restore() {
        cairo_restore(mCr);
        if (!mClipSaved.empty()) {
            mClipped = mClipSaved.back();
            mClipSaved.pop_back();
        }
    }

    // What painting a shape or a path gives is kept, keyed by everything that shapes it, and composited
    // again wherever the same is painted under the same transform. The editor paints the same few
    // hundred rounded rectangles, lines, cards, panels and gradients every frame, tile by tile, and
    // Cairo's set-up of a fill or a stroke costs far more than compositing their pixels. Each is painted
    // once, whole, on a scratch surface, so a pixel comes out the same whatever part of the surface is
    // being painted. A painting in one colour is kept as its coverage (the colour is applied when it is
    // composited), one with a gradient as its premultiplied pixels. Per row, only the segments it touches
    // are kept, and a coverage's wholly covered runs without their values.
    enum ShapeKind : std::uint32_t {
        kFillRoundRect = 1,
        kDrawRoundRect,
        kDrawLine,
        kDrawCircle,
        kFillCircle,
        kDrawArc,
        kFillPath,
        kStrokePath
    };
    struct Segment {
        std::int32_t x, n;  // in pixels of the kept box
        std::int32_t at;    // the index of its first value, or -1 for a coverage's wholly covered run
        bool whole;         // wholly covered: coverage 255, or opaque pixels
    };
    struct Kept {
        bool image = false;
        int x = 0, y = 0, w = 0, h = 0;   // the box, in device pixels of the whole surface
        std::vector<std::uint32_t> rows;  // per row, its first segment (h + 1 entries)
        std::vector<Segment> segments;
        std::vector<std::uint8_t> cover;    // a coverage's values
        std::vector<std::uint32_t> pixels;  // an image's values
        size_t bytes = 0;
        std::uint64_t lastUse = 0;
        std::uint64_t lastFrame = 0;  // the painting frame that used it last
    };
    struct WordsHash {
        size_t operator()(const std::vector<std::uint32_t>& k) const {
            std::uint64_t h = 0x9E3779B97F4A7C15ull;
            for (std::uint32_t w : k) h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            return size_t(h ^ (h >> 29));
        }
    };
    // A painting larger than a surface at 0.72 is painted directly.
    static constexpr double kMaxKeptPixels = 1200.0 * 800.0;
    // The least recently used go first once the kept ones pass this.
    static constexpr size_t kMaxKeptBytes = size_t(24) << 20;

    static std::uint32_t Bits(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    static void AddMatrix(std::vector<std::uint32_t>& key, const cairo_matrix_t& m) {
        for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
            std::uint64_t u;
            std::memcpy(&u, &v, sizeof u);
            key.push_back(std::uint32_t(u)), key.push_back(std::uint32_t(u >> 32));
        }
    }
    static bool SameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
        return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
    }
    // The device box of the user box (x0, y0)-(x1, y1) grown by `grow` user units, under m.
    struct DeviceBounds {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    };
    static DeviceBounds BoundsOf(const cairo_matrix_t& m, double x0, double y0, double x1, double y1, double grow) {
        DeviceBounds b;
        for (double ux : {x0 - grow, x1 + grow})
            for (double uy : {y0 - grow, y1 + grow}) {
                const double dx = m.xx * ux + m.xy * uy + m.x0, dy = m.yx * ux + m.yy * uy + m.y0;
                b.x0 = std::min(b.x0, dx), b.y0 = std::min(b.y0, dy);
                b.x1 = std::max(b.x1, dx), b.y1 = std::max(b.y1, dy);
            }
        return b;
    }

    // Paints the shape that path() adds to a fresh path, filled, or stroked `stroke` wide when the kind
    // is an outline; box holds it (before the stroke's width) in user units.
    template <class Path>
    void PaintShape(ShapeKind kind, std::initializer_list<float> numbers, float stroke, const IRECT& box,
                    const IColor& c, float blend, const Path& path) {
        const bool stroked = kind != kFillRoundRect && kind != kFillCircle;
        cairo_new_path(mCr);
        const Kept* kept = nullptr;
        if (!mClipped) {  // under a clip it is painted directly, as it is cut there
            cairo_matrix_t m;
            cairo_get_matrix(mCr, &m);
            std::vector<std::uint32_t>& key = mKey;
            key.assign({std::uint32_t(kind), Bits(stroke)});
            for (float v : numbers) key.push_back(Bits(v));
            AddMatrix(key, m);
            kept = FindOrKeep(
                false,
                [&] {
                    // A mitred corner of a square rectangle reaches sqrt(2) half widths beyond it.
                    return BoundsOf(m, box.L, box.T, box.R, box.B, stroked ? std::fabs(double(stroke)) : 0.0);
                },
                [&] {
                    path();
                    if (stroked) Stroke(IColor(255, 255, 255, 255), 1.f, stroke);
                    else Fill(IColor(255, 255, 255, 255), 1.f);
                });
        }
        if (kept) {
            CompositeCover(*kept, c, blend);
            return;
        }
        path();
        if (stroked) Stroke(c, blend, stroke);
        else Fill(c, blend);
    }

    // A horizontal or vertical line under a transform without rotation: Cairo strokes it as one box (its
    // butt ends flush, its sides half the width from the line, each rounded to Cairo's fixed point as
    // its stroker rounds them), and that box is filled here directly, which paints the same pixels
    // without the stroker's setup or a kept painting. Returns false for any other line.
    bool FillAxisLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t) {
        if ((x1 == x2) == (y1 == y2) || !(t > 0.f) || !std::isfinite(t)) return false;  // slanted or a point
        for (float v : {x1, y1, x2, y2})
            if (!std::isfinite(v)) return false;
        cairo_matrix_t m;
        cairo_get_matrix(mCr, &m);
        if (m.xy != 0.0 || m.yx != 0.0) return false;
        double ax = x1, ay = y1, bx = x2, by = y2;
        cairo_user_to_device(mCr, &ax, &ay);
        cairo_user_to_device(mCr, &bx, &by);
        // Cairo's fixed point: 24.8, rounded half to even (as its conversion from double rounds).
        auto fixed = [](double v) { return std::nearbyint(v * 256.0); };
        ax = fixed(ax), ay = fixed(ay), bx = fixed(bx), by = fixed(by);
        double l = std::min(ax, bx), r = std::max(ax, bx), top = std::min(ay, by), bottom = std::max(ay, by);
        if (x1 == x2) {
            const double half = fixed(std::fabs(m.xx) * t / 2.0);
            l -= half, r += half;
        } else {
            const double half = fixed(std::fabs(m.yy) * t / 2.0);
            top -= half, bottom += half;
        }
        if (!(std::fabs(l) < 8e8 && std::fabs(r) < 8e8 && std::fabs(top) < 8e8 && std::fabs(bottom) < 8e8))
            return false;  // beyond the fixed point's range: Cairo's own path copes
        cairo_save(mCr);
        cairo_identity_matrix(mCr);
        cairo_new_path(mCr);
        cairo_rectangle(mCr, l / 256.0, top / 256.0, (r - l) / 256.0, (bottom - top) / 256.0);
        Fill(c, blend);
        cairo_restore(mCr);
        return true;
    }

    // Before a call that adds to the path: notes the call, so that what painting the path gives can be
    // kept (see PaintPath). A path without a current point is empty (every call that ends a path leaves
    // none, every call that adds to one leaves one), so the notes start again there.
    void NotePath(std::uint32_t call, std::initializer_list<float> numbers) {
        cairo_matrix_t m;
        cairo_get_matrix(mCr, &m);
        if (!cairo_has_current_point(mCr)) {
            mPathCalls.clear();
            mPathMatrix = m;
            mPathKeyable = true;
        } else if (!SameMatrix(m, mPathMatrix)) {
            mPathKeyable = false;  // built under two transforms
        }
        mPathCalls.push_back(call);
        for (float v : numbers) mPathCalls.push_back(Bits(v));
    }

    // Fills or strokes the current path with p through what is kept (see above). Returns false, having
    // painted nothing, for a path it does not keep: empty, clipped, built under two transforms, too
    // large. keyOf adds the painting's options to the key and returns how far the paint reaches beyond
    // the path, in user units; paint fills or strokes the path with the source set.
    template <class KeyOf, class Paint>
    bool PaintPath(ShapeKind kind, const IPattern& p, float blend, bool preserve, const KeyOf& keyOf,
                   const Paint& paint) {
        if (mClipped || !mPathKeyable || !cairo_has_current_point(mCr)) return false;
        cairo_matrix_t m;
        cairo_get_matrix(mCr, &m);
        if (!SameMatrix(m, mPathMatrix)) return false;
        const bool solid = p.mType == EPatternType::Solid;
        std::vector<std::uint32_t>& key = mKey;
        key.assign({std::uint32_t(kind)});
        const double reach = keyOf(key);
        if (!solid) {
            key.push_back(Bits(blend));
            key.push_back(std::uint32_t(p.mType));
            for (float v : {p.x1, p.y1, p.x2, p.y2, p.r}) key.push_back(Bits(v));
            for (int i = 0; i < p.NStops(); ++i) {
                const IColorStop& stop = p.GetStop(i);
                const IColor c = stop.mColor.Clamped();
                key.push_back(Bits(stop.mOffset));
                key.push_back(std::uint32_t(c.A) << 24 | std::uint32_t(c.R) << 16 | std::uint32_t(c.G) << 8 |
                              std::uint32_t(c.B));
            }
        }
        AddMatrix(key, m);
        key.insert(key.end(), mPathCalls.begin(), mPathCalls.end());
        cairo_t* own = mCr;
        const Kept* kept = FindOrKeep(
            !solid,
            [&] {
                double x0, y0, x1, y1;
                cairo_path_extents(own, &x0, &y0, &x1, &y1);
                return BoundsOf(m, x0, y0, x1, y1, reach);
            },
            [&] {
                cairo_path_t* path = cairo_copy_path(own);
                if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(mCr, path);
                cairo_path_destroy(path);
                cairo_pattern_t* pat = solid ? cairo_pattern_create_rgba(1, 1, 1, 1) : MakePattern(p, blend);
                cairo_set_source(mCr, pat);
                paint(mCr);
                cairo_pattern_destroy(pat);
            });
        if (!kept) return false;
        if (solid) CompositeCover(*kept, p.GetColor(), blend);
        else CompositeImage(*kept);
        if (!preserve) cairo_new_path(mCr);
        return true;
    }

    // The kept painting of mKey; made first if there is none (draw paints it with mCr on the scratch,
    // the path empty, the transform moved to the kept box). Null when it would be too large or no
    // scratch can be had: the caller paints directly.
    template <class Bounds, class Draw>
    const Kept* FindOrKeep(bool image, const Bounds& bounds, const Draw& draw) {
        auto it = mKept.find(mKey);
        if (it == mKept.end()) {
            const DeviceBounds b = bounds();
            // (Not a number fails here too.)
            if (!((b.x1 - b.x0 + 3.0) * (b.y1 - b.y0 + 3.0) <= kMaxKeptPixels)) return nullptr;
            const int ix = int(std::floor(b.x0)) - 1, iy = int(std::floor(b.y0)) - 1;
            const int w = int(std::ceil(b.x1)) + 1 - ix, h = int(std::ceil(b.y1)) + 1 - iy;
            cairo_surface_t*& scratch = image ? mImageScratch : mCoverScratch;
            cairo_t*& scratchCr = image ? mImageCr : mCoverCr;
            if (!ScratchFits(scratch, scratchCr, image ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8, w, h)) return nullptr;
            unsigned char* data = cairo_image_surface_get_data(scratch);
            const size_t stride = size_t(cairo_image_surface_get_stride(scratch));
            const size_t rowBytes = size_t(w) * (image ? 4 : 1);
            cairo_surface_flush(scratch);
            for (int y = 0; y < h; ++y) std::memset(data + size_t(y) * stride, 0, rowBytes);
            cairo_surface_mark_dirty(scratch);
            // The device's origin moved to the box's: a whole number of pixels, so the painting lands
            // on the pixel grid as it does on the surface.
            cairo_matrix_t moved;
            cairo_get_matrix(mCr, &moved);
            moved.x0 -= ix, moved.y0 -= iy;
            cairo_t* own = mCr;
            mCr = scratchCr;
            cairo_new_path(mCr);
            cairo_set_matrix(mCr, &moved);
            draw();
            mCr = own;
            cairo_surface_flush(scratch);
            Kept kept;
            kept.image = image;
            kept.x = ix, kept.y = iy, kept.w = w, kept.h = h;
            if (image) {
                KeepSegments(
                    kept, data, stride, [](std::uint32_t v) { return v >> 24 == 255; }, kept.pixels, true);
            } else {
                KeepSegments(
                    kept, data, stride, [](std::uint8_t v) { return v == 255; }, kept.cover, false);
            }
            kept.bytes = kept.cover.size() + kept.pixels.size() * 4 + kept.segments.size() * sizeof(Segment) +
                         kept.rows.size() * 4 + mKey.size() * 4;
            mKeptBytes += kept.bytes;
            it = mKept.emplace(mKey, std::move(kept)).first;
            if (mKeptBytes > kMaxKeptBytes) {
                Trim(it->first);
                it = mKept.find(mKey);
            }
        }
        it->second.lastUse = ++mUses;
        it->second.lastFrame = mFrame;
        return &it->second;
    }
    // Splits each row of the scratch (its data and stride, T a pixel) into segments: runs of untouched
    // pixels (value 0) of four or more are left out, wholly covered runs of eight or more are segments
    // of their own, the rest are kept pixel by pixel. storeWhole: whether a wholly covered run keeps its
    // values. The segments come first, then the values, in storage of their exact size made once (a
    // large painting's would otherwise be grown and copied several times).
    template <class T, class Whole>
    static void KeepSegments(Kept& k, const unsigned char* data, size_t stride, const Whole& whole,
                             std::vector<T>& values, bool storeWhole) {
        const int w = k.w, h = k.h;
        auto rowOf = [&](int y) { return reinterpret_cast<const T*>(data + size_t(y) * stride); };
        k.rows.assign(size_t(h) + 1, 0);
        size_t count = 0;
        for (int y = 0; y < h; ++y) {
            const T* row = rowOf(y);
            k.rows[size_t(y)] = std::uint32_t(k.segments.size());
            auto add = [&](int x, int n, bool isWhole) {
                Segment s{x, n, -1, isWhole};
                if (!isWhole || storeWhole) s.at = int(count), count += size_t(n);
                k.segments.push_back(s);
            };
            int x = 0;
            while (true) {
                while (x < w && row[x] == 0) ++x;
                if (x >= w) break;
                int e = x;
                while (e < w && whole(row[e])) ++e;
                if (e - x >= 8) {
                    add(x, e - x, true);
                    x = e;
                    continue;
                }
                // A mixed run: up to untouched pixels of four or more, or wholly covered ones of eight
                // or more.
                while (e < w) {
                    int f = e;
                    if (row[e] == 0) {
                        while (f < w && row[f] == 0) ++f;
                        if (f - e >= 4 || f == w) break;
                    } else if (whole(row[e])) {
                        while (f < w && whole(row[f])) ++f;
                        if (f - e >= 8) break;
                    } else {
                        ++f;
                    }
                    e = f;
                }
                add(x, e - x, false);
                x = e;
            }
        }
        k.rows[size_t(h)] = std::uint32_t(k.segments.size());
        values.reserve(count);
        for (int y = 0; y < h; ++y) {
            const T* row = rowOf(y);
            for (std::uint32_t i = k.rows[size_t(y)]; i < k.rows[size_t(y) + 1]; ++i) {
                const Segment& s = k.segments[i];
                if (s.at >= 0) values.insert(values.end(), row + s.x, row + s.x + s.n);
            }
        }
    }
    // Calls f(d, segment, from, to) for the kept segments' parts inside the target, d the target's row
    // indexed by device x, from/to device x.
    template <class F>
    void ForEachPart(const Kept& k, const F& f) {
        const IPixelRect& t = mTargetRect;
        const int x0 = std::max(k.x, t.x), x1 = std::min(k.x + k.w, t.x + t.w);
        const int y0 = std::max(k.y, t.y), y1 = std::min(k.y + k.h, t.y + t.h);
        if (x1 <= x0 || y1 <= y0) return;
        cairo_surface_t* target = mTarget ? mTarget : mSurface;
        cairo_surface_flush(target);
        unsigned char* data = cairo_image_surface_get_data(target);
        const size_t stride = size_t(cairo_image_surface_get_stride(target));
        for (int y = y0; y < y1; ++y) {
            auto* d = reinterpret_cast<std::uint32_t*>(data + size_t(y - t.y) * stride) - t.x;
            const size_t row = size_t(y - k.y);
            for (std::uint32_t i = k.rows[row]; i < k.rows[row + 1]; ++i) {
                const Segment& s = k.segments[i];
                const int from = std::max(x0, k.x + s.x), to = std::min(x1, k.x + s.x + s.n);
                if (from < to) f(d, s, from, to);
            }
        }
        cairo_surface_mark_dirty_rectangle(target, x0 - t.x, y0 - t.y, x1 - x0, y1 - y0);
    }
    // A kept coverage in a colour over the target, as Cairo composites a solid colour through a mask
    // (the colour premultiplied and reduced to 8 bits as Cairo does it).
    void CompositeCover(const Kept& k, const IColor& c, float blend) {
        const IColor col = c.Clamped();
        const double alpha = std::clamp(col.A / 255.0 * double(blend), 0.0, 1.0);
        auto channel = [](double v) { return std::uint32_t(std::uint16_t(v * 65535.0 + 0.5) >> 8); };
        const std::uint32_t sa = channel(alpha);
        if (sa == 0) return;
        const std::uint32_t src = sa << 24 | channel(col.R / 255.0 * alpha) << 16 |
                                  channel(col.G / 255.0 * alpha) << 8 | channel(col.B / 255.0 * alpha);
        ForEachPart(k, [&](std::uint32_t* d, const Segment& s, int from, int to) {
            if (s.whole) {
                if (sa == 255) std::fill(d + from, d + to, src);
                else OverRun(d + from, to - from, src, 255 - sa);
                return;
            }
            const std::uint8_t* m = k.cover.data() + s.at - (k.x + s.x);  // indexed by device x
            for (int x = from; x < to; ++x)
                if (m[x]) d[x] = OverMasked(d[x], src, m[x]);
        });
    }
    // A kept image over the target (premultiplied over, as Cairo composites).
    void CompositeImage(const Kept& k) {
        ForEachPart(k, [&](std::uint32_t* d, const Segment& s, int from, int to) {
            const std::uint32_t* p = k.pixels.data() + s.at - (k.x + s.x);  // indexed by device x
            if (s.whole) std::memcpy(d + from, p + from, size_t(to - from) * 4);
            else OverPixels(d + from, p + from, to - from);
        });
    }
    // The four channels of p each times a / 255, rounded (a in 0..255).
    static std::uint32_t Scale(std::uint32_t p, std::uint32_t a) {
        std::uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        std::uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
        ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        return rb | ag;
    }
    // Premultiplied src, covering a pixel by cover / 255, over the pixel d.
    static std::uint32_t OverMasked(std::uint32_t d, std::uint32_t src, std::uint32_t cover) {
        const std::uint32_t s = Scale(src, cover);
        return s + Scale(d, 255 - (s >> 24));
    }
    // src over n pixels wholly covered, back = 255 - its alpha.
    static void OverRun(std::uint32_t* d, int n, std::uint32_t src, std::uint32_t back) {
        int i = 0;
#if defined(__SSE2__)
        const __m128i s = _mm_set1_epi32(int(src)), zero = _mm_setzero_si128();
        const __m128i b = _mm_set1_epi16(short(back)), half = _mm_set1_epi16(128);
        auto scale = [&](__m128i v) {
            v = _mm_add_epi16(_mm_mullo_epi16(v, b), half);
            return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
        };
        for (; i + 4 <= n; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const __m128i lo = scale(_mm_unpacklo_epi8(v, zero)), hi = scale(_mm_unpackhi_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), s));
        }
#endif
        for (; i < n; ++i) d[i] = src + Scale(d[i], back);
    }
    // n premultiplied pixels s over d.
    static void OverPixels(std::uint32_t* d, const std::uint32_t* s, int n) {
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
        // Two pixels in 16-bit channels: d times (255 - s's alpha) / 255, rounded, plus s.
        auto over = [&](__m128i dd, __m128i ss) {
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(ss, 0xFF), 0xFF);
            __m128i v = _mm_add_epi16(_mm_mullo_epi16(dd, _mm_sub_epi16(full, alpha)), half);
            v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
            return _mm_add_epi16(v, ss);
        };
        for (; i + 4 <= n; i += 4) {
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i lo = over(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
            const __m128i hi = over(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; i < n; ++i)
            if (s[i]) d[i] = s[i] + Scale(d[i], 255 - (s[i] >> 24));
    }
    // Drops the least recently used down to three quarters of the budget, keeping `keep`.
    void Trim(const std::vector<std::uint32_t>& keep) {
        std::vector<std::pair<std::uint64_t, const std::vector<std::uint32_t>*>> byUse;
        byUse.reserve(mKept.size());
        for (const auto& [key, kept] : mKept)
            if (&key != &keep) byUse.emplace_back(kept.lastUse, &key);
        std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::vector<std::uint32_t>> gone;
        size_t bytes = mKeptBytes;
        for (const auto& [use, key] : byUse) {
            if (bytes <= kMaxKeptBytes / 4 * 3) break;
            bytes -= mKept.find(*key)->second.bytes;
            gone.push_back(*key);
        }
        for (const auto& key : gone) {
            auto it = mKept.find(key);
            mKeptBytes -= it->second.bytes;
            mKept.erase(it);
        }
    }
    // Whether the scratch holds w x h pixels, grown (or made) if not.
    static bool ScratchFits(cairo_surface_t*& scratch, cairo_t*& cr, cairo_format_t format, int w, int h) {
        const int sw = scratch ? cairo_image_surface_get_width(scratch) : 0;
        const int sh = scratch ? cairo_image_surface_get_height(scratch) : 0;
        if (w <= sw && h <= sh) return true;
        cairo_surface_t* s = cairo_image_surface_create(format, std::max({w, sw, 64}), std::max({h, sh, 64}));
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return false;
        }
        if (cr) cairo_destroy(cr);
        if (scratch) cairo_surface_destroy(scratch);
        scratch = s;
        cr = cairo_create(s);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_tolerance(cr, 0.5);
        return true;
    }
    void AgeKept(std::uint64_t frames) override {
        ++mFrame;
        // Looked over every kAgeStride frames only: the walk costs a few microseconds, and a painting
        // kept a few frames longer costs nothing.
        static constexpr std::uint64_t kAgeStride = 16;
        if (mFrame % kAgeStride != 0 || mFrame <= frames) return;
        const std::uint64_t oldest = mFrame - frames;
        std::vector<std::pair<std::uint64_t, const std::vector<std::uint32_t>*>> lasting;
        for (auto it = mKept.begin(); it != mKept.end();) {
            const Kept& k = it->second;
            if (k.lastFrame >= oldest) {
                ++it;
            } else if (Lasting(k)) {
                lasting.emplace_back(k.lastUse, &it->first);
                ++it;
            } else {
                mKeptBytes -= k.bytes;
                it = mKept.erase(it);
            }
        }
        // The most recently used of the lasting ones stay, up to their budget.
        std::sort(lasting.begin(), lasting.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        size_t bytes = 0;
        for (const auto& [use, key] : lasting) {
            auto it = mKept.find(*key);
            bytes += it->second.bytes;
            if (bytes <= kMaxLastingBytes) continue;
            mKeptBytes -= it->second.bytes;
            mKept.erase(it);
        }
    }
    // A large painting that stores little of what it covers (a plate's outline or its shadow: hundreds of
    // thousands of pixels, tens of kilobytes) takes milliseconds to make again, in the frame that needs
    // it, and next to nothing to keep; the ageing leaves such paintings kept, the most recently used
    // up to kMaxLastingBytes. A part that moves is small, or stores much of what it covers.
    static bool Lasting(const Kept& k) {
        const double pixels = double(k.w) * double(k.h);
        return pixels >= kLastingPixels && pixels >= kLastingPixelsPerByte * double(k.bytes);
    }
    static constexpr double kLastingPixels = 256.0 * 256.0;
    static constexpr double kLastingPixelsPerByte = 8.0;
    static constexpr size_t kMaxLastingBytes = size_t(1) << 20;
    size_t KeptPaintingBytes() const override { return mKeptBytes; }
    void ClearKept() {
        mKept.clear();
        mKeptBytes = 0;
        for (cairo_t** cr : {&mCoverCr, &mImageCr}) {
            if (*cr) cairo_destroy(*cr);
            *cr = nullptr;
        }
        for (cairo_surface_t** s : {&mCoverScratch, &mImageScratch}) {
            if (*s) cairo_surface_destroy(*s);
            *s = nullptr;
        }
    }

    void Fill(const IColor& c, float blend) {
        SetColor(mCr, c, blend);
        cairo_fill(mCr);
    }
    void Stroke(const IColor& c, float blend, float t) {
        SetColor(mCr, c, blend);
        ApplyStroke(mCr, t, IStrokeOptions());
        cairo_stroke(mCr);
    }
    void TrianglePath(float x1, float y1, float x2, float y2, float x3, float y3) {
        cairo_new_path(mCr);
        cairo_move_to(mCr, x1, y1);
        cairo_line_to(mCr, x2, y2);
        cairo_line_to(mCr, x3, y3);
        cairo_close_path(mCr);
    }
    void ArcPath(float cx, float cy, float r, float a1, float a2) {
        if (a2 >= a1) cairo_arc(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
        else cairo_arc_negative(mCr, cx, cy, r, ToCairoAngle(a1), ToCairoAngle(a2));
    }

    cairo_surface_t* mSurface = nullptr;
    cairo_t* mCr = nullptr;
    float mScale = 1.f;
    int mDepth = 0;  // open TransformSave levels inside the current state
    std::vector<int> mSavedDepth;
    cairo_surface_t* mTarget = nullptr;  // aliases a rectangle of mSurface's pixels while set
    IPixelRect mTargetRect;              // the device pixels painted into: mTarget's, else the surface's
    std::vector<CachedBitmap> mBitmapCache;
    size_t mCachedBytes = 0;
    std::unordered_map<std::vector<std::uint32_t>, Kept, WordsHash> mKept;
    size_t mKeptBytes = 0;
    std::vector<std::uint32_t> mKey;           // the key being looked up, kept for its capacity
    cairo_surface_t* mCoverScratch = nullptr;  // where coverages are painted (A8)
    cairo_t* mCoverCr = nullptr;
    cairo_surface_t* mImageScratch = nullptr;  // where images are painted (ARGB)
    cairo_t* mImageCr = nullptr;
    // The path being built, as the calls that built it and the transform they were made under.
    std::vector<std::uint32_t> mPathCalls;
    cairo_matrix_t mPathMatrix{};
    bool mPathKeyable = false;
    bool mClipped = false;         // a clip region is set (shapes are then painted directly)
    std::vector<char> mClipSaved;  // mClipped at each open save
    std::uint64_t mUses = 0;
    std::uint64_t mFrame = 0;  // painting frames so far (see AgeKept)
    bool mPreparing = false;
    size_t mPreparedBytes = 0;  // made while preparing, since SetPreparing last reported
};

class RecorderBackend final : public DrawBackend {
public:
    std::vector<IDrawRecord>* Records() override { return &mRecords; }

    void BeginFrame(const IColor& bg) override { Add("BeginFrame", {}, bg); }
    void SaveState() override {}
    void RestoreState() override {}

    void FillRect(const IColor& c, const IRECT& r, float blend) override {
        Add("FillRect", {r.L, r.T, r.R, r.B}, c, blend);
    }
    void DrawRect(const IColor& c, const IRECT& r, float blend, float t) override {
        Add("DrawRect", {r.L, r.T, r.R, r.B, t}, c, blend);
    }
    void FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                       bool uniform) override {
        if (uniform) Add("FillRoundRect", {r.L, r.T, r.R, r.B, tl}, c, blend);
        else Add("FillRoundRect", {r.L, r.T, r.R, r.B, tl, tr, bl, br}, c, blend);
    }
    void DrawRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend, float t,
                       bool uniform) override {
        if (uniform) Add("DrawRoundRect", {r.L, r.T, r.R, r.B, tl, t}, c, blend);
        else Add("DrawRoundRect", {r.L, r.T, r.R, r.B, tl, tr, bl, br, t}, c, blend);
    }
    void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t) override {
        Add("DrawLine", {x1, y1, x2, y2, t}, c, blend);
    }
    void DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t,
                        float dashLen) override {
        Add("DrawDottedLine", {x1, y1, x2, y2, t, dashLen}, c, blend);
    }
    void DrawCircle(const IColor& c, float cx, float cy, float r, float blend, float t) override {
        Add("DrawCircle", {cx, cy, r, t}, c, blend);
    }
    void FillCircle(const IColor& c, float cx, float cy, float r, float blend) override {
        Add("FillCircle", {cx, cy, r}, c, blend);
    }
    void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float blend, float t) override {
        Add("DrawArc", {cx, cy, r, a1, a2, t}, c, blend);
    }
    void DrawTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float blend,
                      float t) override {
        Add("DrawTriangle", {x1, y1, x2, y2, x3, y3, t}, c, blend);
    }
    void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                      float blend) override {
        Add("FillTriangle", {x1, y1, x2, y2, x3, y3}, c, blend);
    }
    void DrawFastDropShadow(const IRECT& i, const IRECT& o, float drop, float roundness, float blur,
                            float blend) override {
        Add("DrawFastDropShadow", {i.L, i.T, i.R, i.B, o.L, o.T, o.R, o.B, drop, roundness, blur}, {}, blend);
    }
    void PathClear() override { Add("PathClear", {}); }
    void PathMoveTo(float x, float y) override { Add("PathMoveTo", {x, y}); }
    void PathLineTo(float x, float y) override { Add("PathLineTo", {x, y}); }
    void PathQuadraticBezierTo(float cx, float cy, float x2, float y2) override {
        Add("PathQuadraticBezierTo", {cx, cy, x2, y2});
    }
    void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) override {
        Add("PathCubicBezierTo", {c1x, c1y, c2x, c2y, x2, y2});
    }
    void PathClose() override { Add("PathClose", {}); }
    void PathRect(const IRECT& r) override { Add("PathRect", {r.L, r.T, r.R, r.B}); }
    void PathRoundRect(const IRECT& r, float tl, float tr, float bl, float br, bool uniform) override {
        if (uniform) Add("PathRoundRect", {r.L, r.T, r.R, r.B, tl});
        else Add("PathRoundRect", {r.L, r.T, r.R, r.B, tl, tr, bl, br});
    }
    void PathCircle(float cx, float cy, float r) override { Add("PathCircle", {cx, cy, r}); }
    void PathArc(float cx, float cy, float r, float a1, float a2) override { Add("PathArc", {cx, cy, r, a1, a2}); }
    void PathFill(const IPattern& p, const IFillOptions& o, float blend) override {
        IDrawRecord& rec = Add("PathFill", {}, p.GetColor(), blend);
        rec.pattern = p;
        rec.fill = o;
    }
    void PathStroke(const IPattern& p, float thickness, const IStrokeOptions& o, float blend) override {
        IDrawRecord& rec = Add("PathStroke", {thickness}, p.GetColor(), blend);
        rec.pattern = p;
        rec.stroke = o;
    }
    void TransformSave() override { Add("PathTransformSave", {}); }
    void TransformRestore() override { Add("PathTransformRestore", {}); }
    void TransformReset() override { Add("PathTransformReset", {}); }
    void TransformTranslate(float x, float y) override { Add("PathTransformTranslate", {x, y}); }
    void TransformScale(float x, float y) override { Add("PathTransformScale", {x, y}); }
    void TransformRotate(float degrees) override { Add("PathTransformRotate", {degrees}); }
    void ClipRegion(const IRECT& r) override { Add("PathClipRegion", {r.L, r.T, r.R, r.B}); }
    void DrawBitmap(const IBitmap& b, const IRECT& r, int srcX, int srcY, float blend) override {
        Add("DrawBitmap", {r.L, r.T, r.R, r.B, float(srcX), float(srcY)}, {}, blend).text = b.GetResourceName();
    }
    void DrawFittedBitmap(const IBitmap& b, const IRECT& r, float blend) override {
        Add("DrawFittedBitmap", {r.L, r.T, r.R, r.B}, {}, blend).text = b.GetResourceName();
    }
    void DrawText(const IText& style, const std::string& str, const IRECT& r, float blend) override {
        IDrawRecord& rec = Add("DrawText", {r.L, r.T, r.R, r.B}, style.mFGColor, blend);
        rec.textStyle = style;
        rec.text = str;
    }

private:
    IDrawRecord& Add(const char* op, std::initializer_list<float> args, const IColor& c = {}, float blend = 1.f) {
        IDrawRecord& rec = mRecords.emplace_back();
        rec.op = op;
        rec.args.assign(args);
        rec.color = c;
        rec.blend = blend;
        return rec;
    }
    std::vector<IDrawRecord> mRecords;
};

}  // namespace

std::unique_ptr<DrawBackend> MakeCairoBackend(int pixelW, int pixelH, float scale) {
    return std::make_unique<CairoBackend>(pixelW, pixelH, scale);
}
std::unique_ptr<DrawBackend> MakeRecorderBackend() { return std::make_unique<RecorderBackend>(); }

namespace {

struct Measures {
    double width, ascent, descent;
};
struct TextMeasures {
    std::mutex mutex;
    std::unordered_map<std::string, Measures> measured;
    cairo_t* cr = nullptr;  // measures on a 1 x 1 surface; until ReleaseTextMeasures
    std::vector<FaceRun> runs;
};

TextMeasures& TheTextMeasures() {
    static TextMeasures cache;
    return cache;
}

}  // namespace

void ReleaseTextMeasures() {
    TextMeasures& cache = TheTextMeasures();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Keyed by font face address: a face made after this may take a freed one's address.
    cache.measured.clear();
    if (cache.cr) cairo_destroy(cache.cr);
    cache.cr = nullptr;
}

TextPlacement PlaceText(const IText& style, const std::string& str, const IRECT& bounds) {
    cairo_font_face_t* face = GetFontFace(style.mFont);
    if (!face) return {};
    // An editor places the same texts every frame: their measures are kept by face, size and text (the
    // font options never change), a few thousand at most, for every thread under one lock. Not per thread:
    // a thread_local object with a destructor pins a MinGW-built plug-in module until the drawing thread
    // (the host's user-interface thread) exits, so the host's FreeLibrary leaves it loaded and the
    // thread's exit then unloads it from inside the loader, which deadlocks.
    TextMeasures& cache = TheTextMeasures();
    // The key holds the face's address itself, hence the size of the pointer.
    // NOLINTBEGIN(bugprone-sizeof-expression)
    std::string key(sizeof face + sizeof style.mSize, '\0');
    std::memcpy(key.data(), &face, sizeof face);
    std::memcpy(key.data() + sizeof face, &style.mSize, sizeof style.mSize);
    // NOLINTEND(bugprone-sizeof-expression)
    key += str;
    const Measures m = [&] {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (auto it = cache.measured.find(key); it != cache.measured.end()) return it->second;
        if (cache.measured.size() >= 4096) cache.measured.clear();
        if (!cache.cr) {
            cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            cache.cr = cairo_create(scratch);
            cairo_surface_destroy(scratch);  // the context holds its own reference
        }
        cairo_t* cr = cache.cr;
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, style.mSize);
        cairo_set_font_options(cr, FontOptions());
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        // The advance of every run in its own face, as drawing places them one after the other.
        const std::string visual = VisualText(str);
        SplitByFace(face, visual, cache.runs);
        double width = 0;
        for (const FaceRun& run : cache.runs) {
            cairo_set_font_face(cr, run.face);
            const std::string piece = visual.substr(run.begin, run.end - run.begin);
            cairo_text_extents_t te;
            cairo_text_extents(cr, piece.c_str(), &te);
            width += te.x_advance;
        }
        const Measures made{width, fe.ascent, fe.descent};
        cache.measured.emplace(std::move(key), made);
        return made;
    }();
    return PlaceText(style, m.width, m.ascent, m.descent, bounds);
}

TextPlacement PlaceText(const IText& style, double width, double ascent, double descent, const IRECT& bounds) {
    TextPlacement p;
    p.width = width;
    p.ascent = ascent;
    p.descent = descent;
    IRECT r = bounds;
    p.rotated = style.mAngle != 0.f;
    if (p.rotated) {
        // Lay out in the rectangle as the rotated text sees it, centred on the origin.
        p.cx = bounds.MW();
        p.cy = bounds.MH();
        bool quarter = std::fmod(std::fabs(style.mAngle), 180.f) == 90.f;
        float w = quarter ? bounds.H() : bounds.W(), h = quarter ? bounds.W() : bounds.H();
        r = IRECT(-w / 2, -h / 2, w / 2, h / 2);
    }
    switch (style.mAlign) {
        case EAlign::Near: p.x = r.L; break;
        case EAlign::Center: p.x = r.MW() - p.width / 2; break;
        case EAlign::Far: p.x = r.R - p.width; break;
    }
    switch (style.mVAlign) {
        case EVAlign::Top: p.y = r.T + p.ascent; break;
        case EVAlign::Middle: p.y = r.MH() + (p.ascent - p.descent) / 2; break;
        case EVAlign::Bottom: p.y = r.B - p.descent; break;
    }
    return p;
}

}  // namespace kit
