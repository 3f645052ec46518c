// The dub pad (XY pad) and the bend ribbon of the perform page.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/perform_controls.h"
#include "editor/controls/control_access.h"
#include "editor/controls/perform_math.h"
#include "editor/layout_data/layout_record.h"
#include "engine/loop_lanes.h"
#include "engine/modulation.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorApricot;
using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorShadow;

// The dub pad's face, top to bottom; the "RUNAWAY" word; the puck's glow and face; the ember that the
// live bend and the glows fade into.
constexpr kit::IColor kSurfaceTop{255, 29, 98, 112};
constexpr kit::IColor kSurfaceBottom{255, 18, 63, 72};
constexpr kit::IColor kRunawayText{255, 240, 165, 138};
constexpr kit::IColor kPuckGlow{200, 255, 190, 160};
constexpr kit::IColor kPuckFace{255, 255, 244, 236};
constexpr kit::IColor kEmber{255, 232, 106, 67};

using kit::EAlign;
using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

struct TrailPoint {
    float x, y;
};

// Keeps the last kMaxTrail points.
constexpr std::size_t kMaxTrail = 24;
void AppendTrail(std::vector<TrailPoint>& trail, TrailPoint p) {
    trail.push_back(p);
    if (trail.size() > kMaxTrail) trail.erase(trail.begin());
}

// The dub pad: a touch switches "Perf Dub Pad" on and moves "Perf Filter" (left to right) and "Perf
// Feedback" (bottom to top); shift at the touch-down toggles the latch; a touch while CATCH is armed throws
// the catch for as long as it lasts. From the touch-down to the release the host sees one edit of the
// three parameters.
class XYPad : public kit::IControl, public Laid {
public:
    XYPad(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h), {kPerfXyOn, kPerfX, kPerfY}), mModel(model),
          textSize(record.size) {}
    ~XYPad() override { Release(); }

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float, float, const IMouseMod&) override { Release(); }
    void OnMouseDrag(float x, float y, float, float, const IMouseMod&) override {
        if (touching) PushPoint(x, y, false);
    }
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnTouchCancelled(float x, float y, const IMouseMod& mod) override { OnMouseUp(x, y, mod); }
    void Draw(IGraphics& g) override;
    bool IsDirty() override { return true; }
    // The trails grow and clear as they are drawn: they are inputs, so a drawing is kept only when drawing
    // again would leave them as they are.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(textSize);
        const SequenceView view = mModel->ReadSequenceView();
        const bool replaying = Replaying(view);
        list.Add(replaying);
        if (replaying) list.Add(view.lanes[0].values[0]).Add(view.lanes[0].values[1]).Add(view.position);
        list.Add(lastLoopPhase);
        for (const auto* t : {&trail, &loopTrail}) {
            list.Add(static_cast<int>(t->size()));
            for (const TrailPoint& p : *t) list.Add(p.x).Add(p.y);
        }
        return true;
    }
    void ApplyLayout(const LayoutRecord& record) override { textSize = record.size; }

private:
    // The looper replays a recorded dub-pad motion.
    static bool Replaying(const SequenceView& view) {
        return (view.looperState == LoopPlaying || view.looperState == LoopOverdubbing) && view.laneFromLoop[0] &&
               view.lanes[0].on;
    }
    void PushPoint(float x, float y, bool touchDown);
    void Release();

    IEditorModel* mModel;
    float textSize;
    std::vector<TrailPoint> trail, loopTrail;
    double lastLoopPhase = 0;
    bool touching = false;
    kit::HeldEdit edit;
};

void XYPad::PushPoint(float x, float y, bool touchDown) {
    const IRECT& r = GetRECT();
    const float nx = PadFraction(x - r.L, r.W()), ny = PadFraction(r.B - y, r.H());
    AppendTrail(trail, {r.L + nx * r.W(), r.B - ny * r.H()});
    if (touchDown) Send(*mModel, {{kPerfX, nx}, {kPerfY, ny}, {kPerfXyOn, 1}});
    else Send(*mModel, {{kPerfX, nx}, {kPerfY, ny}});
}

void XYPad::OnMouseDown(float x, float y, const IMouseMod& mod) {
    GestureFlags& f = mModel->Gestures();
    if (touching) Release();  // a release that never came
    if (mod.S) SetFlag(f.xyLatched, !Flag(f.xyLatched));
    SetFlag(f.xyHeld, true);
    touching = true;
    trail.clear();
    edit.Begin(*mModel, {kPerfX, kPerfY, kPerfXyOn});
    PushPoint(x, y, true);
    if (IsOn(*mModel, kPerfCatchArm) && !IsOn(*mModel, kPerfCatch)) {
        SetFlag(f.xyCatch, true);
        SendWithGesture(*mModel, {{kPerfCatch, 1}});
    } else {
        SetFlag(f.xyCatch, false);
    }
}

void XYPad::Release() {
    if (!touching) return;
    touching = false;
    GestureFlags& f = mModel->Gestures();
    SetFlag(f.xyHeld, false);
    if (!Flag(f.xyLatched)) Send(*mModel, {{kPerfXyOn, 0}});  // a latched pad keeps sounding
    if (Flag(f.xyCatch)) {
        SetFlag(f.xyCatch, false);
        SendWithGesture(*mModel, {{kPerfCatch, 0}});
    }
    edit.End();
}

void XYPad::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseDblClick(x, y, mod);  // the three parameters back to their defaults: the pad is off
    // The latch mirrors "Perf Dub Pad": left set, the chip would read "Latch on" over a silent pad.
    FollowGestureFlags(*mModel, kPerfXyOn);
}

void XYPad::Draw(IGraphics& g) {
    const IRECT& r = GetRECT();
    const float L = r.L, T = r.T, R = r.R, B = r.B, W = r.W(), H = r.H(), t = textSize;

    g.PathRoundRect(r, 12);
    g.PathFill(kit::IPattern::CreateVerticalGradient(r, {{kSurfaceTop, 0}, {kSurfaceBottom, 1}}));
    for (int i = 1; i <= 7; ++i) {
        const float x = L + W * i / 8, y = T + H * i / 8;
        g.DrawLine(ColorCream.WithAlpha(17), x, T, x, B, nullptr, 1);
        g.DrawLine(ColorCream.WithAlpha(17), L, y, R, y, nullptr, 1);
    }

    // The runaway band along the top, with 45-degree stripes clipped to it.
    const float zy = T + 0.13f * H;
    g.PathRoundRect(IRECT(L, T, R, zy), 12, 12, 0, 0);
    g.PathFill(ColorCoral.WithAlpha(40));
    if (W > 0 && H > 0) {
        for (float u = L - H; u < R; u += 14) {
            const float x1 = std::max(u, L), x2 = std::min(u + (zy - T), R);
            if (x2 > x1) g.DrawLine(ColorCoral.WithAlpha(70), x1, zy - (x1 - u), x2, zy - (x2 - u), nullptr, 4);
        }
    }
    g.DrawDottedLine(ColorCoral.WithAlpha(190), L, zy, R, zy, nullptr, 1.5f, 5);
    if (H > 160) g.DrawText(TextStyle(kFontBold, t, kRunawayText, EAlign::Far), "RUNAWAY", IRECT(L, T, R - 14, zy));

    // Axis names with their arrows.
    const IColor axis = ColorCream.WithAlpha(153);
    const kit::IText axisText = TextStyle(kFontSemiBold, 0.9f * t, axis, EAlign::Near);
    IRECT measured;
    const float wF = g.MeasureText(axisText, "FILTER", measured);
    g.DrawText(axisText, "FILTER", IRECT(L + 12, B - 2.2f * t, R, B - 4));
    const float ya = B - 1.1f * t - 2;
    DrawArrow(g, L + 20 + wF, ya, L + 60 + wF, ya, axis, 1.5f, 7);
    const float wB = g.MeasureText(axisText, "FEEDBACK", measured);
    const float xc = L + 1.2f * t, yb = B - 2.8f * t;
    kit::IText upright = axisText;
    upright.mAngle = -90;
    g.DrawText(upright, "FEEDBACK", IRECT(xc - t, yb - wB, xc + t, yb));
    DrawArrow(g, xc, yb - wB - 8, xc, yb - wB - 48, axis, 1.5f, 7);

    // Where the Filter and Feedback knobs would sit on the pad: a dashed ring.
    const IEditorModel& model = *mModel;
    const ParamDef& filter = GetParamDef(kLpf);
    const double fx = L + W * std::clamp(std::log(ParamValue(model, kLpf) / filter.minValue) /
                                             std::log(filter.maxValue / filter.minValue),
                                         0.0, 1.0);
    const double gy = DubKneeInverse(kFeedbackScale * ParamValue(model, kRegen));
    const float fyk = static_cast<float>(B - H * gy);
    for (int j = 0; j < 12; ++j)
        g.DrawArc(ColorCream.WithAlpha(204), static_cast<float>(fx), fyk, 11, j * 30.f, j * 30.f + 16, nullptr, 2);

    // The looper's replay of a recorded dub-pad motion: a ghost trail and puck.
    const SequenceView view = mModel->ReadSequenceView();
    if (Replaying(view)) {
        const float gx = L + W * std::clamp(view.lanes[0].values[0], 0.f, 1.f);
        const float gyy = B - H * std::clamp(view.lanes[0].values[1], 0.f, 1.f);
        const double phase = view.position;
        const bool wrapped = lastLoopPhase - 0.5 > phase;
        bool jump = false;
        if (!loopTrail.empty()) {
            const TrailPoint& last = loopTrail.back();
            jump = std::hypot(last.x - gx, last.y - gyy) > 0.25f * std::min(W, H);
        }
        if (wrapped || jump) loopTrail.clear();
        lastLoopPhase = phase;
        AppendTrail(loopTrail, {gx, gyy});
        const int n = static_cast<int>(loopTrail.size());
        for (int i = 1; i < n; ++i)
            g.DrawLine(ColorCoral.WithAlpha(150 * i / n), loopTrail[i - 1].x, loopTrail[i - 1].y, loopTrail[i].x,
                       loopTrail[i].y, nullptr, 2.f * i / n + 1.5f);
        g.DrawCircle(ColorShadow.WithAlpha(110), gx, gyy + 1.5f, 11, nullptr, 3);
        g.DrawCircle(ColorCoral, gx, gyy, 11, nullptr, 3);
    } else {
        loopTrail.clear();
        lastLoopPhase = 0;
    }

    // The live puck follows the parameters (also when the host or a latch moves them); the trail only
    // this editor's touches.
    if (IsOn(model, kPerfXyOn)) {
        const float px = static_cast<float>(L + W * ParamValue(model, kPerfX)),
                    py = static_cast<float>(B - H * ParamValue(model, kPerfY));
        const int n = static_cast<int>(trail.size());
        for (int i = 1; i < n; ++i)
            g.DrawLine(ColorApricot.WithAlpha(200 * i / n), trail[i - 1].x, trail[i - 1].y, trail[i].x, trail[i].y,
                       nullptr, 3.f * i / n + 2);
        g.PathCircle(px, py, 34);
        g.PathFill(kit::IPattern::CreateRadialGradient(px, py, 34, {{kPuckGlow, 0}, {kEmber.WithAlpha(0), 1}}));
        g.FillCircle(kPuckFace, px, py, 11);
        g.DrawCircle(ColorCoral, px, py, 11, nullptr, 3);
    } else {
        trail.clear();
    }
}

// The bend ribbon: a touch switches "Perf Bend" on and sets "Perf Bend Amount" from the position along
// the ribbon, snapped to the musical intervals while bend snap is on.
class Ribbon : public kit::IControl, public Laid {
public:
    Ribbon(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h), {kPerfBendOn, kPerfBend}), mModel(model),
          textSize(record.size) {}
    ~Ribbon() override { Release(); }

    double BendAt(float x, float y) const {
        const IRECT& r = GetRECT();
        return ::BendAt(r.L, r.T, r.R, r.B, x, y, Flag(mModel->Gestures().bendSnap));
    }

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float, float, const IMouseMod&) override { Release(); }
    void OnMouseDrag(float x, float y, float, float, const IMouseMod&) override {
        if (touching) Send(*mModel, {{kPerfBend, BendAt(x, y)}});
    }
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnTouchCancelled(float x, float y, const IMouseMod& mod) override { OnMouseUp(x, y, mod); }
    void Draw(IGraphics& g) override;
    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(textSize).Add(mModel->Status().bendSemitones.load(std::memory_order_relaxed));
        return true;
    }
    void ApplyLayout(const LayoutRecord& record) override { textSize = record.size; }

private:
    void Release();

    IEditorModel* mModel;
    float textSize;
    bool touching = false;
    kit::HeldEdit edit;
};

void Ribbon::OnMouseDown(float x, float y, const IMouseMod& mod) {
    GestureFlags& f = mModel->Gestures();
    if (touching) Release();
    if (mod.S) SetFlag(f.bendLatched, !Flag(f.bendLatched));
    SetFlag(f.bendHeld, true);
    touching = true;
    edit.Begin(*mModel, {kPerfBend, kPerfBendOn});
    Send(*mModel, {{kPerfBend, BendAt(x, y)}, {kPerfBendOn, 1}});
}

void Ribbon::Release() {
    if (!touching) return;
    touching = false;
    GestureFlags& f = mModel->Gestures();
    SetFlag(f.bendHeld, false);
    // The amount stays; the engine ramps the bend out.
    if (!Flag(f.bendLatched)) Send(*mModel, {{kPerfBendOn, 0}});
    edit.End();
}

void Ribbon::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseDblClick(x, y, mod);  // bend off, amount 0
    FollowGestureFlags(*mModel, kPerfBendOn);
}

void Ribbon::Draw(IGraphics& g) {
    const IRECT& r = GetRECT();
    const float L = r.L, T = r.T, R = r.R, B = r.B, W = r.W(), H = r.H(), t = textSize;
    const bool tall = H > W;
    const float xm = r.MW();
    auto p = [&](double pos) { return static_cast<float>(tall ? B - 18 - (H - 36) * pos : L + 18 + (W - 36) * pos); };
    const IColor edge(255, 28, 51, 55), middle(255, 20, 39, 42);
    g.PathRoundRect(r, 10);
    g.PathFill(tall ? kit::IPattern::CreateLinearGradient(L, r.MH(), R, r.MH(), {{edge, 0}, {middle, 0.5f}, {edge, 1}})
                    : kit::IPattern::CreateVerticalGradient(r, {{edge, 0}, {middle, 0.5f}, {edge, 1}}));

    static constexpr const char* kLabels[11] = {"-24", "-12", "-7", "-5", "-2", "0", "+2", "+5", "+7", "+12", "+24"};
    for (int i = 0; i <= 10; ++i) {
        const float pi = p(i / 10.0);
        const bool zero = i == 5;
        const IColor tick = ColorCream.WithAlpha(static_cast<int>(255 * (zero ? 0.9 : 0.35)));
        const float width = zero ? 2.4f : 1.3f;
        if (tall) {
            g.DrawLine(tick, xm, pi, R - 10, pi, nullptr, width);
            g.DrawText(TextStyle(zero ? kFontBold : kFontSemiBold, t,
                                 ColorCream.WithAlpha(zero ? 255 : static_cast<int>(255 * 0.65)), EAlign::Far),
                       kLabels[i], IRECT(L, pi - t, xm - 8, pi + t));
        } else {
            g.DrawLine(tick, pi, T + 8, pi, B - 1.6f * t, nullptr, width);
            g.DrawText(
                TextStyle(kFontSemiBold, 0.85f * t, ColorCream.WithAlpha(zero ? 255 : static_cast<int>(255 * 0.6))),
                kLabels[i], IRECT(pi - 20, B - 1.6f * t, pi + 20, B - 2));
        }
    }

    // What the engine plays, release ramp included.
    const double b = mModel->Status().bendSemitones.load(std::memory_order_relaxed);
    const float pc = p(0.5), pb = p(BendToRibbonPosition(b));
    if (std::fabs(b) > 0.01) {
        const IColor live = kEmber.WithAlpha(140);
        if (tall) g.FillRoundRect(live, IRECT(xm + 12, std::min(pb, pc), xm + 22, std::max(pb, pc)), 5);
        else g.FillRoundRect(live, IRECT(std::min(pb, pc), T + 0.35f * H, std::max(pb, pc), T + 0.35f * H + 8), 4);
    }
    if (IsOn(*mModel, kPerfBendOn)) {
        const float pp = p(BendToRibbonPosition(ParamValue(*mModel, kPerfBend)));
        const float cx = tall ? xm + 17 : pp, cy = tall ? pp : T + 0.35f * H + 4;
        g.PathCircle(cx, cy, 26);
        g.PathFill(
            kit::IPattern::CreateRadialGradient(cx, cy, 26, {{kEmber.WithAlpha(170), 0}, {kEmber.WithAlpha(0), 1}}));
        g.FillCircle(kPuckFace, cx, cy, 10);
        g.DrawCircle(ColorCoral, cx, cy, 10, nullptr, 3);
    }
}

}  // namespace

std::unique_ptr<kit::IControl> MakeXYPad(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<XYPad>(record, model);
}

std::unique_ptr<kit::IControl> MakeRibbon(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Ribbon>(record, model);
}
