// The bitmap knob of every continuous parameter (Knob) and the dragged number field (ValueField). Both
// change their one parameter through the kit's knob base, which brackets every press, wheel notch and
// double click as one host edit.
#include <algorithm>
#include <cmath>
#include <string>

#include "editor/controls/control_access.h"
#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/knob_math.h"
#include "editor/controls/main_controls.h"
#include "editor/controls/resets_to_default.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorCoralLight;
using Palette::ColorCream;
using Palette::ColorInk;
using Palette::ColorInkMuted;

using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

constexpr float kKnobPad = 26;  // room around the record for the ticks, the live dot and the marks

IRECT RecordRect(const LayoutRecord& r) { return IRECT::MakeXYWH(r.x, r.y, r.w, r.h); }

// An upward drag of 300 px covers the whole range whatever the control's height.
double GearingFor(const LayoutRecord& r) { return r.h > 0 ? 300.0 / r.h : kit::IKnobControlBase::kDefaultGearing; }

// Characters the value prompt takes: a value with its unit typed out ("12000 Hz", "-24.0 dB").
constexpr int kPromptLength = 12;

// Draws a filmstrip frame over a base bitmap, with a ring of ticks, a live-value dot and a
// caption. Interval knobs rebind to the parameter that kIntFree selects. Knobs whose record name
// starts with "lane " refuse input while their lane has no target.
class Knob final : public ResetsToDefault<kit::IKnobControlBase>, public Laid {
public:
    // The control's rectangle is the record padded by kKnobPad on each side so the ticks, dot and
    // badges fit inside it; SetTargetRECT narrows the hit area to the record itself, which Draw
    // also uses as its frame.
    Knob(const LayoutRecord& r, IEditorModel* model)
        : ResetsToDefault(model, RecordRect(r).GetPadded(kKnobPad), r.param, kit::EDirection::Vertical, GearingFor(r)),
          knobSkin(r.knobSkin) {
        SetTargetRECT(RecordRect(r));
        SetTextEntryLength(kPromptLength);
        CopyFields(r);
    }

    void ApplyLayout(const LayoutRecord& r) override {
        CopyFields(r);
        // The bitmaps are reloaded through OnInit only when the skin changes while the control is
        // attached to a UI.
        if (r.knobSkin != knobSkin && GetUI()) {
            knobSkin = r.knobSkin;
            OnInit();
        }
    }

    void OnInit() override {
        // Skin 1 selects the cream art and any other value the phenolic art; each has a strip
        // image and a "-base" image.
        const std::string skin = knobSkin == 1 ? "cream-big" : "phenolic-big";
        sprite = GetUI()->LoadBitmap((skin + ".png").c_str());
        base = GetUI()->LoadBitmap((skin + "-base.png").c_str());
    }

    // Interval knobs follow the interval mode; the link waits while a press holds the knob, so an open
    // host edit always ends on the parameter where it began.
    bool IsDirty() override {
        if (intervalStep > 0 && !IsDragging()) {
            const int wanted = WantedIntervalParam();
            if (wanted != GetParamIdx()) {
                SetParamIdx(wanted);
                // Take the newly bound parameter's normalised value, so the knob shows that
                // parameter's position instead of the previous one's.
                if (const kit::IParam* p = GetParam()) SetValue(p->GetNormalized());
            }
        }
        return true;
    }

    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        // Refusing the press keeps a targetless lane knob from starting a host edit.
        if (!LaneHasTarget()) return;
        IKnobControlBase::OnMouseDown(x, y, mod);
    }

    void OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& mod) override {
        if (!LaneHasTarget()) return;
        // If the interval mode flips during a press, drags are dropped until release, because the
        // binding stays put while dragging and would otherwise edit the parameter the knob no
        // longer stands for.
        if (intervalStep > 0 && WantedIntervalParam() != GetParamIdx()) return;
        IKnobControlBase::OnMouseDrag(x, y, dx, dy, mod);
    }

    // The value prompt offers and takes the value as the control shows it (72 for "72 %").
    std::string GetPromptText(int valIdx) override {
        const kit::IParam* p = GetParam(valIdx);
        return p ? FormatPromptValue(GetParamIdx(valIdx), p->Value()) : std::string();
    }
    bool ParsePromptText(const char* text, int valIdx, double& value) override {
        // A null text fails without calling the parser, leaving value as it was.
        return text && ParsePromptValue(GetParamIdx(valIdx), text, value);
    }

    void Draw(IGraphics& g) override;
    // Collects what Draw depends on beyond the common inputs: the published value, whether the
    // interval step plays, the skin, both bitmap widths (Draw skips the art while either is 0),
    // radius, caption style, lane and step.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(PublishedValue(*mModel, GetParamIdx()));
        list.Add(intervalStep > 0 && StepEnabled(*mModel, intervalStep));
        list.Add(static_cast<int>(knobSkin)).Add(sprite.W()).Add(base.W()).Add(radius).Add(captionStyle);
        list.Add(lane).Add(intervalStep);
        return true;
    }

private:
    void CopyFields(const LayoutRecord& r) {
        radius = r.knobRadius;
        captionStyle = r.captionStyle;
        // The rfind at position 0 is a prefix test; a name beginning with "lane " makes style the
        // lane number, and any other name gives -1.
        lane = r.name.rfind("lane ", 0) == 0 ? r.style : -1;
        // Interval knobs store style + 1, so style 0 means step 1; 0 marks a knob that is not an
        // interval knob.
        intervalStep = r.kind == KindIntervalKnob ? r.style + 1 : 0;
        SetGearing(GearingFor(r));
    }

    // kIntFree at 0.5 or above chooses the continuous semitone parameter, below it the musical
    // list: step 2 with kIntFree at 1 gives kInt2Free.
    int WantedIntervalParam() const { return StepIntervalParam(intervalStep, ParamValue(*mModel, kIntFree) >= 0.5); }

    // Lane 0 reads kBn1Target and any other lane kBn2Target; a truncated target below 1 means
    // none. Knobs outside a lane (lane -1) always pass.
    bool LaneHasTarget() const { return lane < 0 || TruncatedValue(*mModel, lane == 0 ? kBn1Target : kBn2Target) >= 1; }

    kit::IBitmap sprite, base;
    std::uint8_t knobSkin;
    float radius = 0;
    int captionStyle = 0;
    int lane = -1;
    int intervalStep = 0;
};

void Knob::Draw(IGraphics& g) {
    const IRECT& b = mTargetRECT;
    const float r = radius;
    const int p = GetParamIdx();
    const kit::IParam* param = GetParam();
    // Caption style 1 puts the centre r + 8 from the left edge, leaving room for text to its
    // right; other styles centre it horizontally. The centre sits r + 22 below the top.
    const float cx = captionStyle == 1 ? b.L + r + 8 : b.MW();
    const float cy = b.T + r + 22;

    const bool enabled = LaneHasTarget();
    float alpha = 1;
    // A targetless lane knob, or an interval knob whose step is off, draws at 40% opacity.
    if (!enabled || (intervalStep > 0 && !StepEnabled(*mModel, intervalStep))) alpha = 0.4f;

    const IColor tick = (knobSkin == 1 ? ColorCream : ColorInkMuted).WithOpacity(alpha);
    // The tick ring grows with the knob: for r = 40, ticks run from radius 50 to 58.2.
    const float ri = r + 0.1f * r + 6, ro = ri + 0.08f * r + 5;
    constexpr float kDeg = 3.14159265358979f / 180.f;
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks 27 degrees apart span the 270-degree sweep, from -225 degrees for tick 0 to
        // 45 degrees for tick 10, matching the filmstrip's angles.
        const float a = (27.f * i - 225.f) * kDeg;
        g.DrawLine(tick, cx + ri * std::cos(a), cy + ri * std::sin(a), cx + ro * std::cos(a), cy + ro * std::sin(a),
                   nullptr, 1.6f);
    }

    const double own = GetValue();
    const double live = param ? param->ToNormalized(PublishedValue(*mModel, p)) : own;
    // Interval knobs draw the published value, since their binding can change under them; other
    // knobs draw their own value.
    const double pos = intervalStep > 0 ? live : own;
    // The coral dot just outside the ticks marks the published position when it differs from the
    // knob's own by more than 0.004, about half a frame of the 128 steps.
    if (enabled && intervalStep == 0 && std::fabs(live - own) > 0.004) {
        const float a = static_cast<float>(270.0 * live - 225.0) * kDeg;
        g.FillCircle(ColorCoral, cx + (ro + 6) * std::cos(a), cy + (ro + 6) * std::sin(a), 4.5f);
    }

    if (sprite.W() > 0 && base.W() > 0) {
        // F is the side of one square cell; the strip holds kKnobFramesPerRow cells per row.
        const int F = sprite.W() / kKnobFramesPerRow;
        const KnobFrame frame = KnobFrameFor(pos);
        // D is the drawn width of a whole cell, of which the face covers the skin's ratio: a cream
        // knob of r = 40 gets D = 80 / 0.918, about 87.1.
        const float D = 2 * r / static_cast<float>(knobSkin == 1 ? kKnobFaceCream : kKnobFacePhenolic);
        if (F > 0 && D > 0) {
            const kit::IBlend blend(std::clamp(alpha, 0.f, 1.f));
            const IRECT cellRect(0, 0, static_cast<float>(F), static_cast<float>(F));
            // The transform maps an F-wide cell onto a D-wide square centred on the knob. The base
            // is drawn unturned; the frame's cell is then rotated by turnDegrees about its centre,
            // so the pointer moves between frames.
            g.PathTransformSave();
            g.PathTransformTranslate(cx - D / 2, cy - D / 2);
            g.PathTransformScale(D / F);
            g.DrawBitmap(base, cellRect, 0, 0, &blend);
            g.PathTransformTranslate(F / 2.f, F / 2.f);
            g.PathTransformRotate(static_cast<float>(frame.turnDegrees));
            g.PathTransformTranslate(-F / 2.f, -F / 2.f);
            g.DrawBitmap(sprite, cellRect, F * frame.column, F * frame.row, &blend);
            g.PathTransformRestore();
        }
    }

    const double value = ParamValue(*mModel, p);
    // Regen at 0.93 or above gets a coral ring around the knob.
    if (p == kRegen && value >= 0.93) g.DrawCircle(ColorCoral, cx, cy, r + 4, nullptr, 2);
    // Phenolic Lpf and Regen knobs carry a coral badge at their upper right while kPerfXyOn is 0.5
    // or above.
    if ((p == kLpf || p == kRegen) && knobSkin == 0 && ParamValue(*mModel, kPerfXyOn) >= 0.5) {
        g.FillCircle(ColorCoral, cx + r + 10, cy - r - 4, 5);
        g.DrawCircle(ColorCoralLight, cx + r + 10, cy - r - 4, 8, nullptr, 1.2f);
    }

    if (captionStyle == 2) return;
    // A targetless lane knob shows an en dash instead of its value.
    const std::string text = enabled ? FormatParamValue(p, value) : std::string("\u2013");
    const IColor colour = (knobSkin == 1 ? ColorCream : ColorInk).WithOpacity(enabled ? 1.f : 0.6f);
    if (captionStyle == 0) {
        // Captions centred below the knob use 24, 21 or 17 point for radii of at least 44, at
        // least 26, or less.
        const float size = r >= 44 ? 24.f : r >= 26 ? 21.f : 17.f;
        g.DrawText(TextStyle(kFontBold, size, colour, kit::EAlign::Center), text.c_str(),
                   IRECT(b.L - 10, cy + r + 14, b.R + 10, cy + r + 46));
    } else {
        const float size = r >= 26 ? 19.f : 16.f;
        // For style 1 the text starts 18 past the knob's edge when r < 30, otherwise 6, in a band
        // just above the bottom.
        g.DrawText(TextStyle(kFontBold, size, colour, kit::EAlign::Near), text.c_str(),
                   IRECT(r < 30 ? cx + r + 18 : cx + r + 6, b.B - 34, b.R + 20, b.B - 8));
    }
}

// The dragged number field of "Free Time" and "MIDI Root": disabled while its parameter has no effect.
class ValueField final : public ResetsToDefault<kit::IKnobControlBase>, public Laid {
public:
    ValueField(const LayoutRecord& r, IEditorModel* model)
        : ResetsToDefault(model, RecordRect(r), r.param, kit::EDirection::Vertical, GearingFor(r)), size(r.size) {
        SetTextEntryLength(kPromptLength);
    }

    void ApplyLayout(const LayoutRecord& r) override {
        size = r.size;
        SetGearing(GearingFor(r));
    }

    // Free Time (kTimeMs) is enabled only while kSync is 0, and MIDI Root only while kMidiMode is
    // nonzero; any other parameter is always enabled.
    bool IsEnabled() const {
        const int p = GetParamIdx();
        if (p == kTimeMs) return TruncatedValue(*mModel, kSync) == 0;
        if (p == kMidiRoot) return TruncatedValue(*mModel, kMidiMode) != 0;
        return true;
    }

    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        // Presses and drags do nothing while the field is disabled.
        if (IsEnabled()) IKnobControlBase::OnMouseDown(x, y, mod);
    }

    void OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& mod) override {
        if (IsEnabled()) IKnobControlBase::OnMouseDrag(x, y, dx, dy, mod);
    }

    // The value prompt offers and takes the value as the control shows it (72 for "72 %").
    std::string GetPromptText(int valIdx) override {
        const kit::IParam* p = GetParam(valIdx);
        return p ? FormatPromptValue(GetParamIdx(valIdx), p->Value()) : std::string();
    }
    bool ParsePromptText(const char* text, int valIdx, double& value) override {
        return text && ParsePromptValue(GetParamIdx(valIdx), text, value);
    }

    void Draw(IGraphics& g) override {
        const IRECT& rect = mRECT;
        const int p = GetParamIdx();
        const bool enabled = IsEnabled();
        DrawInsetPanel(g, rect, enabled, 7);
        // Only a disabled Free Time shows "Host controlled"; a disabled MIDI Root still shows its
        // value, muted.
        const bool hostControlled = p == kTimeMs && !enabled;
        const std::string text =
            hostControlled ? std::string("Host controlled") : FormatParamValue(p, ParamValue(*mModel, p));
        const IColor colour = enabled ? ColorInk : ColorInkMuted;
        g.DrawText(TextStyle(kFontMedium, size, colour, kit::EAlign::Near), text.c_str(),
                   IRECT(rect.L + 16, rect.T, rect.R - 16, rect.B));
        if (hostControlled) return;
        // The up and down chevrons, 22 units from the right edge, are left out when the host
        // controls the time.
        const float x0 = rect.R - 22, my = rect.MH();
        g.DrawLine(colour, x0 - 5, my - 4, x0, my - 9, nullptr, 1.4f);
        g.DrawLine(colour, x0, my - 9, x0 + 5, my - 4, nullptr, 1.4f);
        g.DrawLine(colour, x0 - 5, my + 4, x0, my + 9, nullptr, 1.4f);
        g.DrawLine(colour, x0, my + 9, x0 + 5, my + 4, nullptr, 1.4f);
    }

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(size);
        return true;
    }

private:
    float size;
};

}  // namespace

// The factories keep the concrete control classes private to this file.
std::unique_ptr<kit::IControl> MakeKnob(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Knob>(record, model);
}

std::unique_ptr<kit::IControl> MakeValueField(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<ValueField>(record, model);
}
