// The base delay panel: the "Host" / "Free" switch of "Sync", the value box with the note division
// (synced) or the free time (free), and a line with the resulting delay.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "editor/controls/control_access.h"
#include "editor/controls/delay_module_rects.h"
#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/free_time_text.h"
#include "editor/controls/main_controls.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorInk;
using Palette::ColorInkMuted;
using Palette::ColorPaper;
using Palette::ColorStone;
using Palette::ColorWhite;

using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// A typed or wheeled free time stays inside the parameter's range.
double ClampTimeMs(double ms) {
    // Used by the wheel and by typed text, which work in milliseconds. A drag works on the
    // normalized 0..1 value and is bounded by its own clamp instead.
    const ParamDef& time = GetParamDef(kTimeMs);
    return std::clamp(ms, time.minValue, time.maxValue);
}

// The base delay panel as one control. It reads "Sync", the division and the free time through the
// model, and takes `size` and `strip` from the record both at construction and in ApplyLayout.
// Every event checks Synced() again, because automation can switch "Sync" between a press and its
// release.
class DelayModule final : public kit::IControl, public Laid {
public:
    DelayModule(const LayoutRecord& r, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(r.x, r.y, r.w, r.h)), mModel(model), size(r.size), strip(r.altShape) {}

    void ApplyLayout(const LayoutRecord& r) override {
        size = r.size;
        strip = r.altShape;
    }

    // A truncated "Sync" of 1 means "Host"; any other value counts as "Free".
    bool Synced() const { return TruncatedValue(*mModel, kSync) == 1; }

    void OnMouseDown(float x, float y, const IMouseMod&) override {
        const DelayModuleRects rects = SubRects();
        if (Inside(rects.modeSwitch, x, y)) {
            // Closes a free-time drag that is still open, so its edit is not left open across the
            // switch. A click on the left half sets 1 ("Host") and a click on the right half sets
            // 0.
            EndDrag();
            SetParamWithGesture(kSync, x < rects.modeSwitch.MW() ? 1 : 0);  // left half "Host"
        } else if (Inside(rects.valueBox, x, y)) {
            if (Synced()) {
                OpenDivisionMenu();
            } else {
                // The drag starts from the current normalized value and then accumulates in
                // dragValue. It does not read the model again while dragging.
                dragValue = mModel->ParamNormalized(kTimeMs);
                drag.Begin(*mModel, {kTimeMs});  // ends first an edit whose release was lost
            }
        }
    }

    void OnMouseDrag(float, float, float, float dy, const IMouseMod& mod) override {
        if (!drag.IsOpen()) return;
        // If "Sync" turned on while a drag was running, the held edit ends and the value stops
        // following the mouse.
        if (Synced()) {
            EndDrag();
            return;
        }
        // One full range takes 300 units of vertical travel, or 3000 with shift held. For example,
        // dy = -30 with no shift adds 0.1. The change is sent without its own gesture because
        // `drag` already holds the edit open.
        const double gearing = mod.S ? 3000.0 : 300.0;
        dragValue = std::clamp(dragValue - dy / gearing, 0.0, 1.0);
        const ParamChange change[] = {{kTimeMs, mModel->ParamFromNormalized(kTimeMs, dragValue)}};
        mModel->ApplyParamChanges(change);
    }

    void OnMouseUp(float, float, const IMouseMod&) override { EndDrag(); }
    // Also reached when the control is hidden or the surface torn down during a drag.
    void OnTouchCancelled(float, float, const IMouseMod&) override { EndDrag(); }

    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override {
        // Ignored when synced, outside the value box, or for a wheel delta that is not finite.
        if (Synced() || !Inside(SubRects().valueBox, x, y) || !std::isfinite(d)) return;
        // 10 ms per wheel unit, or 1 ms with shift held. For example, 250 ms with d = 1.5 becomes
        // 265 ms before clamping. Each wheel event is its own host edit.
        const double step = mod.S ? 1.0 : 10.0;
        const double next = ClampTimeMs(ParamValue(*mModel, kTimeMs) + d * step);
        SetParamWithGesture(kTimeMs, next);
    }

    void OnMouseDblClick(float x, float y, const IMouseMod&) override {
        const DelayModuleRects rects = SubRects();
        if (!Inside(rects.valueBox, x, y)) return;
        // The first press of a double click began a drag, so the drag is closed before the menu or
        // text entry opens.
        EndDrag();
        if (Synced()) {
            OpenDivisionMenu();
            return;
        }
        if (IGraphics* ui = GetUI()) {
            // The entry starts from the current time in the text that ParseFreeTime reads back, at
            // the same size + 2 as the drawn value.
            const std::string text = FormatFreeTime(ParamValue(*mModel, kTimeMs));
            ui->CreateTextEntry(*this, TextStyle(kFontSemiBold, size + 2, ColorInk, kit::EAlign::Center),
                                rects.valueBox, text.c_str());
        }
    }

    void OnPopupMenuSelection(kit::IPopupMenu* chosen, int) override {
        // A selection that arrives after "Sync" has turned off is dropped. So is an index outside
        // the division list.
        if (!chosen || !Synced()) return;
        const int index = chosen->GetChosenItemIdx();
        if (index >= 0 && index < GetParamDef(kDiv).count) SetParamWithGesture(kDiv, index);
    }

    void OnTextEntryCompletion(const char* str, int) override {
        if (Synced() || !str) return;
        const std::optional<double> ms = ParseFreeTime(str);
        // Text that does not parse leaves the time unchanged. Text that parses is clamped into the
        // parameter's range.
        if (!ms) return;
        SetParamWithGesture(kTimeMs, ClampTimeMs(*ms));
    }

    void Draw(IGraphics& g) override;

    // Always dirty; skipping a redraw relies on DrawInputs instead. Besides the common inputs, it
    // names the tempo and host, which Draw reads, and the two style fields.
    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(mModel->Status().tempo.load(std::memory_order_relaxed)).Add(mModel->GetHost());
        list.Add(size).Add(strip);
        return true;
    }

private:
    // A zero rectangle never counts as hit.
    static bool Inside(const IRECT& r, float x, float y) { return !r.IsZero() && r.Contains(x, y); }

    DelayModuleRects SubRects() const { return DelayModuleSubRects(mRECT, strip); }

    // Each call is one host edit (begin, perform, end).
    void SetParamWithGesture(int param, double value) { ApplyEdit(*mModel, param, value); }

    void EndDrag() { drag.End(); }

    // Rebuilt on every opening, so the labels and the check mark follow the current division. The
    // choice comes back through OnPopupMenuSelection.
    void OpenDivisionMenu() {
        divisionMenu.Clear();
        const int current = TruncatedValue(*mModel, kDiv);
        for (int i = 0; i < GetParamDef(kDiv).count; ++i) {
            divisionMenu.AddItem(FormatChoiceLabel(kDiv, i).c_str(), -1,
                                 i == current ? kit::IPopupMenu::Item::kChecked : 0);
        }
        if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, divisionMenu, SubRects().valueBox);
    }

    double dragValue = 0;
    IEditorModel* mModel;
    kit::IPopupMenu divisionMenu;
    float size;
    bool strip;
    kit::HeldEdit drag;  // the free time's edit from a press in the value box; ends with the control at the latest
};

void DelayModule::Draw(IGraphics& g) {
    const DelayModuleRects rects = SubRects();
    const bool synced = Synced();
    const float s = size;
    // The paper card and its outline are drawn only outside the strip arrangement.
    if (!strip) {
        g.FillRoundRect(ColorPaper, mRECT, 8);
        g.DrawRoundRect(ColorStone, mRECT, 8, nullptr, 1);
    }
    g.DrawText(TextStyle(kFontBold, s, ColorInk, kit::EAlign::Near), "Base delay", rects.title);

    const IRECT& sw = rects.modeSwitch;
    DrawInsetPanel(g, sw, true, 7);
    const float half = sw.W() / 2;
    // Each half of the switch is inset by 1 unit. The coral card sits behind the active half,
    // whose label is drawn white.
    const IRECT left(sw.L + 1, sw.T + 1, sw.L + half - 1, sw.B - 1);
    const IRECT right(sw.L + half + 1, sw.T + 1, sw.L + 2 * half - 1, sw.B - 1);
    DrawRaisedCard(g, synced ? left : right, ColorCoral, 6, false);
    g.DrawText(TextStyle(kFontSemiBold, s, synced ? ColorWhite : ColorInk, kit::EAlign::Center), "Host", left);
    g.DrawText(TextStyle(kFontSemiBold, s, synced ? ColorInk : ColorWhite, kit::EAlign::Center), "Free", right);

    const IRECT& v = rects.valueBox;
    DrawInsetPanel(g, v, true, 7);
    const int division = TruncatedValue(*mModel, kDiv);
    const double timeMs = ParamValue(*mModel, kTimeMs);
    const std::string value = synced ? FormatChoiceLabel(kDiv, division) : FormatParamValue(kTimeMs, timeMs);
    g.DrawText(TextStyle(kFontBold, s + 2, ColorInk, kit::EAlign::Center), value.c_str(),
               IRECT(v.L + 2, v.T, v.R - 18, v.B));

    const double tempo = mModel->Status().tempo.load(std::memory_order_relaxed);
    std::string secondary;
    if (synced) {
        DrawCaret(g, v.R - 18, v.MH(), ColorInk);
        // A tempo of 1 or less, or a NaN, falls back to 120. The line shows
        // DivisionBeats(division) × 60000 / tempo; for example, a result of 1 at 120 BPM gives 500
        // ms.
        const double t = tempo > 1 ? tempo : 120;
        secondary = FormatParamValue(kTimeMs, DivisionBeats(division) * 60000 / t);
    } else {
        // In free mode the caret is replaced by two chevrons: one above the middle pointing up,
        // one below pointing down.
        const float x0 = v.R - 15, m = v.MH();
        g.DrawLine(ColorInkMuted, x0 - 4, m - 4, x0, m - 8, nullptr, 1.2f);
        g.DrawLine(ColorInkMuted, x0, m - 8, x0 + 4, m - 4, nullptr, 1.2f);
        g.DrawLine(ColorInkMuted, x0 - 4, m + 4, x0, m + 8, nullptr, 1.2f);
        g.DrawLine(ColorInkMuted, x0, m + 8, x0 + 4, m + 4, nullptr, 1.2f);
    }
    if (mModel->GetHost() == kit::kHostStandalone) {
        // Standalone only. Synced mode shows the tempo; free mode shows 60000 / time, so 500 ms
        // reads as 120 BPM. A time of 0 gives an infinite value, which prints as 0.
        const double bpm = synced ? tempo : 60000 / timeMs;
        char text[32];
        std::snprintf(text, sizeof text, "%.0f BPM", std::isfinite(bpm) ? bpm : 0.0);
        if (!secondary.empty()) secondary += " \u00B7 ";
        secondary += text;
    }
    // The line is never smaller than 11. It is left-aligned in the strip and centred otherwise.
    g.DrawText(
        TextStyle(kFontSemiBold, std::max(s - 3, 11.f), ColorInkMuted, strip ? kit::EAlign::Near : kit::EAlign::Center),
        secondary.c_str(), rects.secondary);
}

}  // namespace

std::unique_ptr<kit::IControl> MakeDelayModule(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<DelayModule>(record, model);
}
