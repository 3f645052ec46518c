// The length bar under each sequence column: how long the step plays, as 16 cells of one bar, with a
// playhead while the step plays (a control of its own, drawn over the bar) and a menu of the 13 lengths.
#include <algorithm>
#include <cmath>
#include <string>

#include "editor/controls/control_access.h"
#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/length_info.h"
#include "editor/controls/main_controls.h"
#include "editor/controls/resets_to_default.h"
#include "editor/controls/shown_entry.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorInk;
using Palette::ColorInkMuted;
using Palette::ColorSage;
using Palette::ColorStone;

// An empty cell's face on a dark panel, and its outline there and on the plate.
constexpr kit::IColor kCellDark{255, 13, 50, 58};
constexpr kit::IColor kCellRimDark{255, 64, 118, 128};
constexpr kit::IColor kCellRim{255, 190, 180, 162};

using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// Halves away from zero.
double Nearest(double x) { return std::isfinite(x) ? std::round(x) : 0.0; }

struct StepColours {
    IColor fill, deep;
};

StepColours ColoursOfStep(int step) {
    static const StepColours kColours[4] = {
        {IColor(255, 90, 160, 171), IColor(255, 47, 115, 128)},
        {IColor(255, 226, 162, 132), IColor(255, 184, 104, 74)},
        {IColor(255, 201, 214, 166), IColor(255, 127, 143, 85)},
        {IColor(255, 185, 167, 209), IColor(255, 125, 106, 153)},
    };
    return kColours[std::clamp(step, 0, 3)];
}

// Where a bar's parts lie in its rectangle (design units).
struct BarGeometry {
    explicit BarGeometry(const IRECT& b) : L(b.L), T(b.T), R(b.R) {
        h = static_cast<float>(Nearest(b.H() * 0.25f));
        Bb = T + h;
        W = R - L;
        gap = std::min(W / 16 * 0.2f, 2.f);
        groupGap = std::min(W / 16 * 0.5f, 5.f);
        c = (W - 12 * gap - 3 * groupGap) / 16;
    }
    // From the bar's left edge to the left edge of cell pos.
    float CellOffset(int pos) const { return pos * c + (pos - pos / 4) * gap + (pos / 4) * groupGap; }
    // The filled part of the bar for a step that plays, empty for one that fills nothing.
    IRECT Filled(const LengthInfo& info) const {
        if (info.fraction <= 0) return IRECT();
        float f;
        const int n = info.cells;
        if (n < 16 && std::fabs(16 * info.fraction - n) < 1e-4) {
            // The length ends on a cell border: the right edge of the last filled cell.
            f = CellOffset(n) - (n % 4 == 0 ? groupGap : gap);
        } else {
            f = static_cast<float>(W * info.fraction - 2);
        }
        f = std::max(f, 2.f);
        return info.reverse ? IRECT(R - f, T, R, Bb) : IRECT(L, T, L + f, Bb);
    }

    float L, T, R, h, Bb, W, gap, groupGap, c;
};

// What a bar and its playhead share: the step, the layout's style fields and what the step plays.
class BarFields : public Laid {
public:
    BarFields(const LayoutRecord& r, IEditorModel* model) : mBarModel(model), param(r.param), step(r.style) {
        CopyFields(r);
        textSize = 14;  // the record's size arrives with the first layout pass
    }

    void ApplyLayout(const LayoutRecord& r) override { CopyFields(r); }

protected:
    struct Plays {
        LengthInfo info;
        bool on = false;        // the step plays
        bool stepMode = false;  // steps advance by hand
    };

    Plays WhatPlays() const {
        const IEditorModel& model = *mBarModel;
        const int s = std::clamp(step, 0, 3);
        const int index = ShownEntry(live, PublishedValue(model, param), TruncatedValue(model, param));
        Plays p;
        p.on = step == 0 || StepEnabled(model, step);
        p.stepMode = TruncatedValue(model, kMode) == 1 || TruncatedValue(model, kMidiMode) == 2;
        const int dirParam = kDirBase + s;
        const bool reverse = Nearest(live ? PublishedValue(model, dirParam) : ParamValue(model, dirParam)) == 1;
        p.info = MakeLengthInfo(index, p.on, p.stepMode, reverse);
        return p;
    }

    void AddBarInputs(const kit::IControl& control, DrawInputList& list) const {
        const IEditorModel& model = *mBarModel;
        AddCommonDrawInputs(control, model, list);
        list.Add(PublishedValue(model, param)).Add(PublishedValue(model, kDirBase + std::clamp(step, 0, 3)));
        list.Add(step == 0 || StepEnabled(model, step));
        list.Add(step).Add(onDark).Add(live).Add(textSize);
    }

    IEditorModel* mBarModel;
    int param;
    int step;
    bool onDark = false;
    bool live = false;
    float textSize = 14;

private:
    void CopyFields(const LayoutRecord& r) {
        onDark = r.onDark;
        live = ShowsPublishedEntry(r.page);
        textSize = r.size;
    }
};

class LengthBarCtl final : public ResetsToDefault<kit::IControl>, public BarFields {
public:
    LengthBarCtl(const LayoutRecord& r, IEditorModel* model)
        : ResetsToDefault(model, IRECT::MakeXYWH(r.x, r.y, r.w, r.h).GetPadded(6), r.param), BarFields(r, model) {
        SetTargetRECT(IRECT::MakeXYWH(r.x, r.y, r.w, r.h));
    }

    // The menu opens whatever the step's state: an off step's length is ready when it comes on.
    void OnMouseDown(float, float, const IMouseMod&) override {
        const int cur = TruncatedValue(*mModel, GetParamIdx());
        menu.Clear();
        const std::string title =
            step == 0 ? std::string("Base plays for") : "Step " + std::to_string(step) + " plays for";
        menu.AddTitle(title.c_str());
        const int n = ListSize();
        for (int i = 0; i < n; ++i) {
            const std::string text = DivisionName(i) + "  \u00B7  " + StepLengthName(i);
            menu.AddItem(text.c_str(), -1, i == cur ? kit::IPopupMenu::Item::kChecked : 0);
        }
        if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, menu, mTargetRECT);
    }

    void OnPopupMenuSelection(kit::IPopupMenu* chosen, int) override {
        if (!chosen) return;
        const int i = chosen->GetChosenItemIdx() - 1;  // item 0 is the title
        if (i >= 0 && i < ListSize()) ApplyEdit(*mModel, GetParamIdx(), i);
    }

    void Draw(IGraphics& g) override;

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddBarInputs(*this, list);
        return true;
    }

private:
    int ListSize() const {
        const int p = GetParamIdx();
        return p >= 0 && p < kNumParams ? GetParamDef(p).count : 0;
    }

    kit::IPopupMenu menu;
};

void LengthBarCtl::Draw(IGraphics& g) {
    const Plays plays = WhatPlays();
    const LengthInfo& info = plays.info;
    const int s = std::clamp(step, 0, 3);
    const int a = info.faded ? 114 : 255;
    const StepColours colours = ColoursOfStep(s);

    // Geometry: cells and the band are snapped to device pixels of the current scale.
    const BarGeometry geo(mTargetRECT);
    const float L = geo.L, R = geo.R, h = geo.h, Bb = geo.Bb;
    const float K = std::max(g.GetDrawScale() * g.GetScreenScale(), 1e-3f);
    auto snap = [K](float v) { return static_cast<float>(Nearest(v * K)) / K; };
    const float m = std::max(static_cast<float>(Nearest(0.12f * h)), 1.f);
    const float cw = std::max(snap(geo.c), 1 / K);
    const float ct = snap(geo.T + m), cb = snap(Bb - m);
    const float cr = std::min(cw / 3, 2.f);
    auto cellLeft = [&](int pos) { return snap(L + geo.CellOffset(pos)); };

    const IColor emptyFill = onDark ? kCellDark : ColorStone;
    const IColor emptyOutline = onDark ? kCellRimDark : kCellRim;
    for (int i = info.cells; i < 16; ++i) {
        const int pos = info.reverse ? 15 - i : i;
        const IRECT cell(cellLeft(pos), ct, cellLeft(pos) + cw, cb);
        g.FillRoundRect(emptyFill.WithAlpha(a), cell, cr);
        if (cw >= 6) g.DrawRoundRect(emptyOutline.WithAlpha(a), cell.GetPadded(-0.5f), cr, nullptr, 1);
    }

    if (info.fraction > 0) {
        const IRECT F = geo.Filled(info);
        g.FillRoundRect((info.overBar ? colours.deep : colours.fill).WithAlpha(a), F, 3);
        if (!onDark) g.DrawRoundRect(colours.deep.WithAlpha(a), F.GetPadded(-0.5f), 3, nullptr, 1);
        if (info.overBar) {
            // The point size is the bar's, not raised by the text rule.
            kit::IText style(0.62f * h, ColorCream.WithAlpha(a), kFontBold,
                             info.reverse ? kit::EAlign::Near : kit::EAlign::Far);
            g.DrawText(style, "\u00D72", IRECT(F.L + 5, F.T, F.R - 5, F.B));
        }
        if (info.reverse && F.W() > 1.4f * h) {
            DrawDirectionGlyph(g, true, colours.deep.WithAlpha(a), F.R - 0.8f * h, F.MH(), 0.28f * h);
        }
    }

    if (GetMouseIsOver()) {
        const IColor ring = onDark ? ColorCream.WithAlpha(153) : ColorInk.WithAlpha(89);
        g.DrawRoundRect(ring, IRECT(L - 3, geo.T - 3, R + 3, Bb + 3), 5, nullptr, 1.2f);
    }

    if (!info.name.empty()) {
        g.DrawText(
            TextStyle(kFontMedium, textSize, (onDark ? ColorSage : ColorInkMuted).WithAlpha(a), kit::EAlign::Center),
            info.name.c_str(), IRECT(L, Bb + 3, R, Bb + 3 + 1.7f * textSize));
    }
}

// The playhead over a bar while its step plays. It moves every frame; drawn in a layer of its own, above
// the bar, it leaves the bar's drawing as it was, so a frame repaints the playhead's few pixels over the
// bar's kept ones instead of drawing the bar again.
class LengthBarPlayhead final : public kit::IControl, public BarFields {
public:
    LengthBarPlayhead(const LayoutRecord& r, IEditorModel* model)
        : kit::IControl(IRECT::MakeXYWH(r.x, r.y, r.w, r.h).GetPadded(6)), BarFields(r, model) {
        SetTargetRECT(IRECT::MakeXYWH(r.x, r.y, r.w, r.h));
        SetIgnoreMouse(true);  // the bar beneath takes the clicks and shows the hover
    }

    void Draw(IGraphics& g) override {
        const Plays plays = WhatPlays();
        const IEditorModel& model = *mBarModel;
        if (plays.info.fraction <= 0 || !plays.on || plays.stepMode ||
            model.Status().stepIndex.load(std::memory_order_relaxed) != step)
            return;
        const IRECT F = BarGeometry(mTargetRECT).Filled(plays.info);
        double q = model.Status().stepPhase.load(std::memory_order_relaxed);
        q = std::isfinite(q) ? std::clamp(q, 0.0, 1.0) : 0.0;
        float px = plays.info.reverse ? F.R - F.W() * static_cast<float>(q) : F.L + F.W() * static_cast<float>(q);
        px = std::clamp(px, F.L + 1, std::max(F.L + 1, F.R - 1));
        g.PathClipRegion(IRECT(F.L, F.T - 3, F.R, F.B + 3));
        g.DrawLine(ColorCoral.WithAlpha(89), px, F.T - 3, px, F.B + 3, nullptr, 5);
        g.PathClipRegion();
        g.DrawLine(ColorCoral, px, F.T - 3, px, F.B + 3, nullptr, 2);
    }

    bool IsDirty() override { return true; }
    // The phase counts only while this step plays, so the other bars' playheads rest.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddBarInputs(*this, list);
        const PublishedStatus& status = mBarModel->Status();
        const int playing = status.stepIndex.load(std::memory_order_relaxed);
        list.Add(playing);
        if (playing == step) list.Add(status.stepPhase.load(std::memory_order_relaxed));
        return true;
    }
};

}  // namespace

std::unique_ptr<kit::IControl> MakeLengthBar(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<LengthBarCtl>(record, model);
}

std::unique_ptr<kit::IControl> MakeLengthBarPlayhead(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<LengthBarPlayhead>(record, model);
}
