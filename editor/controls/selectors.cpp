// The selectors and page buttons: segmented switches and page tabs (Seg), the six modulation shapes
// (ShapeIcons), a step's playback direction (DirToggle), and the two page buttons (HoodButton,
// PerfToggle). Each reads what it shows from the plug-in on every frame and changes parameters or the
// page only through it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/controls/control_access.h"
#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/main_controls.h"
#include "editor/controls/resets_to_default.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorCoralLight;
using Palette::ColorCream;
using Palette::ColorInk;
using Palette::ColorInkMuted;
using Palette::ColorOutline;
using Palette::ColorSage;
using Palette::ColorShell;
using Palette::ColorSwitchRim;
using Palette::ColorSwitchWell;
using Palette::ColorTeal;
using Palette::ColorTealDeep;
using Palette::ColorTealLight;
using Palette::ColorWhite;

using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// Builds the control's bounds from the record's top-left corner and size; for example, x 10, y 20,
// w 100 and h 30 give the rectangle from (10, 20) to (110, 50).
IRECT RecordRect(const LayoutRecord& r) { return IRECT::MakeXYWH(r.x, r.y, r.w, r.h); }

// rfind with a start position of 0 matches only at the front of the name, so "lane 2" passes while
// "plane" and "Lane 1" do not.
bool NameStartsWithLane(const std::string& name) { return name.rfind("lane ", 0) == 0; }

// The target parameter of a movement lane: lane 0 is "Movement 1 Target", any other lane the second.
int LaneTarget(int lane) { return lane == 0 ? kBn1Target : kBn2Target; }

// The page tabs, HoodButton and PerfToggle all take the page through this one function, so they
// agree on which page counts as shown for the current layout variant.
int ShownPage(const IEditorModel& model) { return EffectivePage(model.GetLayoutSpec().variant, DrawnPage(model)); }

// Segmented switch over a list parameter, or the page tabs.
class Seg final : public ResetsToDefault<kit::IControl>, public Laid {
public:
    // Tabs are built with kit::kNoParameter and so link no parameter; the page number in each
    // item's value is what they select.
    Seg(const LayoutRecord& r, IEditorModel* model, bool isTabs)
        : ResetsToDefault(model, RecordRect(r), isTabs ? kit::kNoParameter : r.param), tabs(isTabs) {
        // ApplyLayout runs the same copy, so a new layout replaces the items, orientation, text
        // size and lane together.
        CopyFields(r);
    }

    void ApplyLayout(const LayoutRecord& r) override { CopyFields(r); }

    // A movement-shape switch works only while its lane has a target.
    bool IsEnabled() const {
        // The lane comes from the record's style field; lane 0 checks Movement 1's target and any
        // other lane checks Movement 2's.
        const int p = GetParamIdx();
        if (tabs || (p != kBn1Shape && p != kBn2Shape)) return true;
        return TruncatedValue(*mModel, LaneTarget(lane)) >= 1;
    }

    void OnMouseDown(float x, float y, const IMouseMod&) override {
        const int n = static_cast<int>(items.size());
        // Every layout gives a Seg items; a press on one without any has nothing to choose.
        if (n < 1 || !IsEnabled()) return;
        const IRECT& b = mRECT;
        // A stacked switch splits its height, and a flat one its width; for example, with H 100, a
        // press 65 below the top and three items, the fraction is 0.65 and the index is int(1.95)
        // = 1.
        const float fraction = stacked ? (y - b.T) / b.H() : (x - b.L) / b.W();
        // A zero-sized rectangle makes the division infinite or NaN; that case falls back to the
        // first item.
        int index = std::isfinite(fraction) ? static_cast<int>(n * fraction) : 0;
        // A press on the far edge gives fraction 1.0 and so index n, and a press left of or above
        // the bounds gives a negative index; clamping maps both onto a real item.
        index = std::clamp(index, 0, n - 1);
        if (tabs) {
            // Tabs request the page stored as the item's value, not the item's position, so tabs
            // can be listed in any order.
            mModel->SetRequestedPage(items[index].value);
        } else {
            // Sent even when already selected: the host sees the edit again.
            ApplyEdit(*mModel, GetParamIdx(), items[index].value);
        }
    }

    void Draw(IGraphics& g) override {
        const IRECT& b = mRECT;
        const int n = static_cast<int>(items.size());
        // Items are matched by value rather than by index, so a stored value that no item carries
        // leaves every cell unselected.
        const int selected = tabs ? ShownPage(*mModel) : TruncatedValue(*mModel, GetParamIdx());
        const bool enabled = IsEnabled();
        // Only a flat, enabled switch gets one shared inset background; a stacked switch draws an
        // inset panel per cell instead.
        if (!stacked && enabled) DrawInsetPanel(g, b, true, 7);
        // With no items the switch still shows its background, but there are no cells to draw.
        if (n < 1) return;
        // For example, a flat switch 300 wide with three items has c = 100, so cell 1 spans from L
        // + 102 to L + 198.
        const float c = stacked ? b.H() / n : b.W() / n;
        for (int i = 0; i < n; ++i) {
            const IRECT cell = stacked ? IRECT(b.L, b.T + i * c + 5, b.R, b.T + (i + 1) * c - 5)
                                       : IRECT(b.L + i * c + 2, b.T + 2, b.L + (i + 1) * c - 2, b.B - 2);
            const bool isSelected = enabled && items[i].value == selected;
            if (isSelected) {
                DrawRaisedCard(g, cell, ColorCoral, 6, false);
            } else if (enabled && stacked) {
                DrawInsetPanel(g, cell, true, 7);
            } else if (!enabled) {
                const float w = b.W() / n;
                g.FillRoundRect(ColorTeal, IRECT(b.L + i * w + 1, b.T + 1, b.L + (i + 1) * w - 1, b.B - 1), 6);
            }
            // A divider is drawn at the boundary between two cells only when neither of them is
            // selected, so no line touches the raised card.
            if (!stacked && enabled && i > 0 && !isSelected && items[i - 1].value != selected) {
                g.DrawLine(ColorOutline, cell.L - 2, cell.T + 6, cell.L - 2, cell.B - 6, nullptr, 1);
            }
            const IColor colour = isSelected ? ColorWhite : enabled ? ColorInk : ColorTealLight;
            g.DrawText(TextStyle(kFontSemiBold, textSize, colour, kit::EAlign::Center), items[i].label.c_str(), cell);
        }
    }

    // IsDirty asks for a redraw on every frame; the list below names what this switch draws from
    // beyond the common inputs.
    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(static_cast<int>(items.size()));
        // Each value and label is added, so renaming or reordering items changes the list even
        // when the count stays the same.
        for (const OptionItem& item : items) list.Add(item.value).Add(std::string_view(item.label));
        // lane is listed because it decides IsEnabled, which changes both colours and cell shapes.
        list.Add(stacked).Add(tabs).Add(textSize).Add(lane);
        return true;
    }

private:
    // Note the field mapping: the record's size is the text size and its style is the movement
    // lane.
    void CopyFields(const LayoutRecord& r) {
        items = r.items;
        stacked = r.stacked;
        textSize = r.size;
        lane = r.style;
    }

    std::vector<OptionItem> items;
    bool stacked = false;
    bool tabs = false;
    float textSize = 16;
    int lane = 0;
};

// The modulation shape of the wobble or a movement lane, as six icons.
class ShapeIcons final : public ResetsToDefault<kit::IControl>, public Laid {
public:
    // The shape values from left to right: sine, tri, square, saw up, saw down, s&h.
    static constexpr int kOrder[6] = {1, 0, 2, 4, 5, 3};

    // A record whose name does not start with "lane " gets lane -1, and LaneActive treats that as
    // always active.
    ShapeIcons(const LayoutRecord& r, IEditorModel* model)
        : ResetsToDefault(model, RecordRect(r), r.param), lane(NameStartsWithLane(r.name) ? r.style : -1) {}

    // The lane is fixed at construction; a new layout changes nothing here.
    void ApplyLayout(const LayoutRecord&) override {}

    void OnMouseDown(float x, float, const IMouseMod&) override {
        if (!LaneActive()) return;
        const IRECT& b = mRECT;
        const float fraction = (x - b.L) / b.W();
        // There are six equal cells; a press at 40% of the width gives int(2.4) = 2, and a
        // non-finite fraction gives 0.
        const int index = std::clamp(std::isfinite(fraction) ? static_cast<int>(6 * fraction) : 0, 0, 5);
        // The shape value in kOrder is sent, not the cell position; the press above, for example,
        // sends 2.
        ApplyEdit(*mModel, GetParamIdx(), kOrder[index]);
    }

    void Draw(IGraphics& g) override {
        const IRECT& b = mRECT;
        const int current = TruncatedValue(*mModel, GetParamIdx());
        DrawInsetPanel(g, b, true, 7);
        const float c = b.W() / 6;
        for (int i = 0; i < 6; ++i) {
            const IRECT cell(b.L + i * c + 2, b.T + 2, b.L + (i + 1) * c - 2, b.B - 2);
            const bool selected = kOrder[i] == current;
            if (selected) DrawRaisedCard(g, cell, ColorCoral, 6, false);
            // The glyph is 64% of the cell width, and its height is the smaller of three quarters
            // of that and 40% of the cell height; a 50 by 40 cell gives a glyph 32 by 16.
            const float gw = 0.64f * cell.W();
            const float gh = std::min(0.75f * gw, 0.4f * cell.H());
            const IRECT glyph(cell.MW() - gw / 2, cell.MH() - gh / 2, cell.MW() + gw / 2, cell.MH() + gh / 2);
            DrawShapeGlyph(g, kOrder[i], glyph, selected ? ColorWhite : ColorInk);
        }
        // The translucent cover is drawn after the icons, so a lane without a target still shows
        // its shape, only dimmed.
        if (!LaneActive()) g.FillRoundRect(ColorTealDeep.WithAlpha(140), b.GetPadded(1), 8);
    }

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(lane);
        return true;
    }

private:
    // A lane of -1 skips the target check.
    bool LaneActive() const { return lane < 0 || TruncatedValue(*mModel, LaneTarget(lane)) >= 1; }

    int lane;
};

// Forward or reverse playback of one sequence step.
class DirToggle final : public ResetsToDefault<kit::IControl>, public Laid {
public:
    // The step is fixed at construction, while onDark and altShape follow new layouts; step 0
    // always counts as active.
    DirToggle(const LayoutRecord& r, IEditorModel* model)
        : ResetsToDefault(model, RecordRect(r), r.param), step(r.style), onDark(r.onDark), altShape(r.altShape) {}

    void ApplyLayout(const LayoutRecord& r) override {
        onDark = r.onDark;
        altShape = r.altShape;
    }

    // Taken also while the step is off: the direction is ready when the step comes on.
    void OnMouseDown(float, float, const IMouseMod&) override {
        const int p = GetParamIdx();
        // Any stored value other than 1 becomes 1, so the switch always lands on one of the two
        // directions.
        ApplyEdit(*mModel, p, TruncatedValue(*mModel, p) == 1 ? 0 : 1);
    }

    void Draw(IGraphics& g) override {
        const IRECT& b = mRECT;
        const bool reverse = TruncatedValue(*mModel, GetParamIdx()) == 1;
        const bool stepActive = step == 0 || StepEnabled(*mModel, step);
        // r is half the height, which gives pill-shaped ends; s sizes the glyph at 22% of the
        // height.
        const float r = b.H() / 2;
        const float s = 0.22f * b.H();
        const float cx = b.MW() - (altShape ? 2.f : 0.f), cy = b.MH();
        const IColor base = onDark ? ColorSage : ColorInkMuted;
        const IColor frameDim = ColorSwitchRim;
        // An inactive step's glyph is drawn at alpha 114 of 255.
        const int glyphAlpha = stepActive ? 255 : 114;
        if (altShape) {
            // In the alt shape, only two corners are rounded, with radius r.
            g.FillRoundRect(ColorSwitchWell, b, 0, r, 0, r);
            // The coral rim marks reverse only on an active step; an inactive reversed step keeps
            // the dim rim.
            if (reverse && stepActive) {
                g.DrawRoundRect(ColorCoral, b.GetPadded(-0.6f), 0, r, 0, r, nullptr, 1.6f);
            } else {
                g.DrawRoundRect(frameDim, b.GetPadded(-0.6f), 0, r, 0, r, nullptr, 1.2f);
            }
            DrawDirectionGlyph(g, reverse, (reverse ? ColorCoralLight : base).WithAlpha(glyphAlpha), cx, cy, s);
            if (GetMouseIsOver()) g.DrawRoundRect(ColorCream.WithAlpha(127), b.GetPadded(2), r + 2, nullptr, 1.2f);
            return;
        }
        // An inactive step in the plain shape shows only its dimmed glyph, with no frame and no
        // hover ring.
        if (!stepActive) {
            DrawDirectionGlyph(g, reverse, base.WithAlpha(114), cx, cy, s);
            return;
        }
        if (reverse) {
            g.FillRoundRect(ColorCoral.WithAlpha(35), b, r);
            g.DrawRoundRect(ColorCoral, b.GetPadded(-0.8f), r, nullptr, 1.6f);
            DrawDirectionGlyph(g, true, onDark ? ColorCoralLight : ColorCoral, cx, cy, s);
        } else {
            g.DrawRoundRect(onDark ? frameDim : ColorOutline, b.GetPadded(-0.5f), r, nullptr, 1);
            DrawDirectionGlyph(g, false, base, cx, cy, s);
        }
        if (GetMouseIsOver()) {
            g.DrawRoundRect((onDark ? ColorCream : ColorInk).WithAlpha(127), b.GetPadded(2), r + 2, nullptr, 1.2f);
        }
    }

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        // The step's active state is listed because Draw reads it from the model rather than from
        // a field.
        list.Add(step == 0 || StepEnabled(*mModel, step)).Add(step).Add(onDark).Add(altShape);
        return true;
    }

private:
    int step;
    bool onDark;
    bool altShape;
};

// Switches between the front pages (main, perform) and the sub-page last shown.
class HoodButton final : public kit::IControl, public Laid {
public:
    // It links no parameter and is not a ResetsToDefault, so it changes only the requested page.
    HoodButton(const LayoutRecord& r, IEditorModel* model) : IControl(RecordRect(r)), mModel(model) {}

    void ApplyLayout(const LayoutRecord&) override {}

    void OnMouseDown(float, float, const IMouseMod&) override {
        // From a sub-page, it remembers that page and returns to the last front page; from a front
        // page, it opens the remembered sub-page. For example, pressing on Main first opens
        // PageAdvanced, and pressing again there returns to Main.
        const int page = ShownPage(*mModel);
        int target;
        if (page != PageMain && page != PagePerform) {
            lastSubPage = page;
            target = lastFrontPage;
        } else {
            target = lastSubPage;
            // The front page to return to is read from the requested page, not from the shown one.
            lastFrontPage = mModel->RequestedPage() == PagePerform ? PagePerform : PageMain;
        }
        mModel->SetRequestedPage(target);
    }

    void Draw(IGraphics& g) override {
        const IRECT& b = mRECT;
        const int page = ShownPage(*mModel);
        const bool onSub = page != PageMain && page != PagePerform;
        if (onSub) {
            DrawRaisedCard(g, b, ColorCoral, 7, false);
        } else {
            DrawInsetPanel(g, b, true, 7);
        }
        const float s = 0.3f * std::min(b.H(), b.W());
        const float cx = b.MW(), cy = b.MH();
        const IColor line = onSub ? ColorWhite : ColorInk;
        const float ys[3] = {cy - 0.6f * s, cy, cy + 0.6f * s};
        const float knobs[3] = {cx + 0.4f * s, cx - 0.45f * s, cx + 0.15f * s};
        for (int i = 0; i < 3; ++i) {
            g.DrawLine(line, cx - s, ys[i], cx + s, ys[i], nullptr, 1.8f);
            g.FillCircle(onSub ? ColorCoral : ColorShell, knobs[i], ys[i], 0.24f * s);
            g.DrawCircle(line, knobs[i], ys[i], 0.24f * s, nullptr, 1.8f);
        }
    }

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        return true;
    }

private:
    IEditorModel* mModel;
    // These defaults hold until the first press, and they live in this control instance only.
    int lastSubPage = PageAdvanced;
    int lastFrontPage = PageMain;
};

// Switches the perform page on and off.
class PerfToggle final : public kit::IControl, public Laid {
public:
    PerfToggle(const LayoutRecord& r, IEditorModel* model) : IControl(RecordRect(r)), mModel(model) {}

    void ApplyLayout(const LayoutRecord&) override {}

    void OnMouseDown(float, float, const IMouseMod&) override {
        // Any page other than perform, sub-pages included, goes to perform; perform goes back to
        // Main.
        mModel->SetRequestedPage(ShownPage(*mModel) == PagePerform ? PageMain : PagePerform);
    }

    void Draw(IGraphics& g) override {
        const bool on = ShownPage(*mModel) == PagePerform;
        const IRECT box = mRECT.GetPadded(-3);
        if (on) {
            DrawRaisedCard(g, box, ColorCoral, 8, false);
        } else {
            DrawInsetPanel(g, box, true, 8);
        }
        const IColor line = on ? ColorWhite : ColorInk;
        // The icon's half-size f is 42% of the shorter side of the box, which is inset by 3
        // pixels.
        const float f = 0.42f * std::min(box.H(), box.W());
        const float cx = box.MW(), cy = box.MH();
        g.DrawRoundRect(line, IRECT(cx - f, cy - f, cx + f, cy + f), 4, nullptr, 2);
        g.DrawLine(line.WithAlpha(153), cx - 0.6f * f, cy + 0.5f * f, cx + 0.25f * f, cy - 0.2f * f, nullptr, 2);
        g.FillCircle(on ? ColorWhite : ColorCoral, cx + 0.3f * f, cy - 0.3f * f, 0.24f * f);
    }

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        return true;
    }

private:
    IEditorModel* mModel;
};

}  // namespace

// The tabs and the choice switches share Seg, and the flag picks page or parameter; each factory
// hands ownership of the new control to the caller.
std::unique_ptr<kit::IControl> MakeTabs(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Seg>(record, model, true);
}

std::unique_ptr<kit::IControl> MakeChoiceSeg(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Seg>(record, model, false);
}

std::unique_ptr<kit::IControl> MakeShapeIcons(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<ShapeIcons>(record, model);
}

std::unique_ptr<kit::IControl> MakeDirToggle(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<DirToggle>(record, model);
}

std::unique_ptr<kit::IControl> MakeHoodButton(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<HoodButton>(record, model);
}

std::unique_ptr<kit::IControl> MakePerfToggle(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<PerfToggle>(record, model);
}
