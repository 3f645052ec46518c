// The LED and caption of a sequence step, and the on / off switch of an interval step.
#include <algorithm>
#include <memory>

#include "editor/controls/foundation.h"
#include "editor/controls/perform_controls.h"
#include "editor/controls/control_access.h"
#include "editor/controls/draw_inputs.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorShadow;
using Palette::ColorShell;
using Palette::ColorSwitchRim;
using Palette::ColorSwitchWell;
using Palette::ColorTealLight;
using Palette::ColorWhite;

using kit::EAlign;
using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// Step 0 is always on; steps 1 to 3 read the engine's published flag, and any other step is off.
// The relaxed load reads only that flag, with no ordering against other published values.
bool StepIsOn(const IEditorModel& model, int step) {
    return step == 0 || (step > 0 && step < 4 && model.Status().stepEnabled[step].load(std::memory_order_relaxed));
}

// Lights while the engine plays its step; in step mode a click makes that step the current one.
class StepLed : public kit::IControl, public Laid {
public:
    // The drawn bounds reach 12 beyond the record on each side, so the hover ring fits, while the
    // target rectangle, which is the record itself, receives clicks and places the drawing.
    StepLed(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h).GetPadded(12)), mModel(model),
          step(record.style), altShape(record.altShape), textSize(record.size) {
        SetTargetRECT(IRECT::MakeXYWH(record.x, record.y, record.w, record.h));
    }

    // The step is on and steps advance by hand.
    bool IsSelectable() const { return StepIsOn(*mModel, step) && IsStepMode(*mModel); }

    void OnMouseDown(float, float, const IMouseMod&) override {
        // Clicks on an off step, or outside step mode, are ignored.
        if (IsSelectable()) mModel->RequestStep(step);
    }
    void OnMouseOver(float x, float y, const IMouseMod& mod) override {
        // The base handlers still run, so the kit's own mouse-over state stays in step with hover.
        hover = true;
        IControl::OnMouseOver(x, y, mod);
    }
    void OnMouseOut() override {
        hover = false;
        IControl::OnMouseOut();
    }
    void Draw(IGraphics& g) override;
    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        const PublishedStatus& status = mModel->Status();
        // The published playing step is listed, so the LED lighting up or going dark changes the
        // list.
        list.Add(StepIsOn(*mModel, step)).Add(status.stepIndex.load(std::memory_order_relaxed));
        // hover is combined with the kit's state exactly as Draw does, so a stale flag does not
        // alter the list.
        list.Add(hover && GetMouseIsOver()).Add(altShape).Add(textSize).Add(step);
        return true;
    }
    void ApplyLayout(const LayoutRecord& record) override {
        altShape = record.altShape;
        textSize = record.size;
    }

private:
    IEditorModel* mModel;
    int step;
    bool hover = false;
    bool altShape;
    float textSize = 26;
};

void StepLed::Draw(IGraphics& g) {
    // The kit clears its mouse-over state without an OnMouseOut when the control moves, is hidden or the
    // pointer leaves the surface; the ring follows that state so it never sticks.
    if (!GetMouseIsOver()) hover = false;
    const IRECT& r = GetTargetRECT();
    static constexpr const char* kCaptions[4] = {"BASE", "1", "2", "3"};
    // The step is clamped for the caption, so -1 shows "BASE" and 7 shows "3".
    const char* caption = kCaptions[std::clamp(step, 0, 3)];
    const bool on = StepIsOn(*mModel, step);
    const IColor captionColour = ColorCream.WithAlpha(on ? 255 : 114);
    float cx, cy, radius, ring;
    // In the default shape, the caption fills the top 34, and below it the LED of radius 11 is
    // centred 54 below the top, with a ring of 16.
    if (!altShape) {
        g.DrawText(TextStyle(kFontBold, (step == 0 ? 0.88f : 1.23f) * textSize, captionColour), caption,
                   IRECT(r.L, r.T, r.R, r.T + 34));
        cx = r.MW();
        cy = r.T + 54;
        radius = 11;
        ring = 16;
    } else {
        // In the alt shape, the LED radius is 28% of the height, capped at 9 and never negative;
        // for example, a height of 20 gives 5.6, and the caption starts past the LED at L + 2
        // radius + 9.
        radius = std::max(0.f, std::min(0.28f * r.H(), 9.f));
        cx = r.L + radius + 3;
        cy = r.MH();
        ring = radius + 5;
        g.DrawText(TextStyle(kFontBold, (step == 0 ? 0.8f : 1.f) * textSize, captionColour, EAlign::Near), caption,
                   IRECT(r.L + 2 * radius + 9, r.T, r.R, r.B));
    }
    // The LED lights when the engine's published step index equals this step.
    DrawLed(g, cx, cy, radius, mModel->Status().stepIndex.load(std::memory_order_relaxed) == step);
    if (hover && IsSelectable()) g.DrawCircle(ColorCream.WithAlpha(153), cx, cy, ring, nullptr, 1.2f);
}

// The "On" / "Off" switch of an interval step. It shows the state the engine uses (published), and
// switching on a step whose musical interval is "Hold" also gives it "+4th", so the step is heard.
class StepToggle : public kit::IControl, public Laid {
public:
    StepToggle(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h), record.param), mModel(model),
          textSize(record.size), step(record.style), altShape(record.altShape) {}

    void OnMouseDown(float, float, const IMouseMod&) override;
    void Draw(IGraphics& g) override;
    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(StepIsOn(*mModel, step)).Add(textSize).Add(altShape).Add(step);
        return true;
    }
    void ApplyLayout(const LayoutRecord& record) override {
        textSize = record.size;
        altShape = record.altShape;
    }

private:
    IEditorModel* mModel;
    float textSize;
    int step;
    bool altShape;
};

void StepToggle::OnMouseDown(float, float, const IMouseMod&) {
    const int param = GetParamIdx();
    // A control without a valid parameter, such as kNoParameter, ignores clicks.
    if (param < 0 || param >= kNumParams) return;
    // The click decides from the parameter through IsOn, while Draw shows the published flag, so
    // the two can differ briefly.
    const bool on = IsOn(*mModel, param);
    // Only the first n entries are sent; the second is filled only when the interval has to change
    // too.
    ParamChange changes[2] = {{param, on ? 0.0 : 1.0}, {}};
    int n = 1;
    if (!on) {
        // kStep1On maps to kInt1, kStep2On to kInt2, and any other parameter to kInt3.
        const int interval = param == kStep1On ? kInt1 : param == kStep2On ? kInt2 : kInt3;
        static constexpr int kHoldEntry = 5, kFourthUp = 7;
        // The interval is raised only while kIntFree reads 0 and the step's interval is the Hold
        // entry; switching a step off never touches its interval.
        if (TruncatedValue(*mModel, kIntFree) == 0 && TruncatedValue(*mModel, interval) == kHoldEntry)
            changes[n++] = {interval, kFourthUp};
    }
    // One click is one host edit of each parameter it changes.
    mModel->ApplyParamChangesWithGesture(std::span<const ParamChange>(changes, n));
}

void StepToggle::Draw(IGraphics& g) {
    const IRECT& b = GetRECT();
    // r is half the height, floored at 0, so a degenerate rectangle gives no negative radius.
    const float r = std::max(0.f, b.H() / 2);
    // The alt shape sets two corner radii to 0.
    const float rr = altShape ? 0 : r;
    const bool on = StepIsOn(*mModel, step);
    g.PathRoundRect(b, r, rr, r, rr);
    g.PathFill(on ? ColorCoral : ColorSwitchWell);
    g.PathRoundRect(b.GetPadded(-0.6f), r, rr, r, rr);
    g.PathStroke(on ? ShiftColor(ColorCoral, -51) : ColorSwitchRim, 1.2f);
    // The thumb sits at the right end when on and at the left when off, with radius r - 4; a
    // height of 24 gives r 12 and thumb 8.
    const float tx = on ? b.R - r : b.L + r, ty = b.MH(), tr = std::max(0.f, r - 4);
    g.FillCircle(ColorShadow.WithAlpha(70), tx, ty + 1.5f, tr);
    g.FillCircle(ColorShell, tx, ty, tr);
    // The label is placed in the part of the switch away from the thumb.
    const IRECT text = on ? IRECT(b.L + 4, b.T, b.R - 2 * r + 4, b.B) : IRECT(b.L + 2 * r - 4, b.T, b.R - 4, b.B);
    g.DrawText(TextStyle(kFontSemiBold, textSize, on ? ColorWhite : ColorTealLight), on ? "On" : "Off", text);
}

}  // namespace

// Each factory hands ownership of the new control to the caller.
std::unique_ptr<kit::IControl> MakeStepLed(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<StepLed>(record, model);
}

std::unique_ptr<kit::IControl> MakeStepToggle(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<StepToggle>(record, model);
}
