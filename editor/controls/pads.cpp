// The performance pads (tap or step, hold, slow, choke, catch, next) and the small perform chips.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/perform_controls.h"
#include "editor/controls/pad_parts.h"
#include "editor/controls/control_access.h"
#include "editor/controls/perform_math.h"
#include "editor/layout_data/layout_record.h"
#include "engine/loop_lanes.h"
#include "kit/graphics/igraphics.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorInk;
using Palette::ColorShell;
using Palette::ColorWhite;

// The mark under an unlit hold or slow pad's label.
constexpr kit::IColor kHoldMark{255, 47, 45, 43};
constexpr kit::IColor kSlowMark{255, 22, 88, 100};

using kit::IBlend;
using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// record.style selects which of these a KindPerfPad plays.
enum PadStyle { kChoke = 0, kCatch = 1, kNext = 2 };
// The order also indexes kCatchTexts in LookNow, so it must match the four catch subtitles.
enum PadState { kIdle = 0, kActive = 1, kLatched = 2, kUnavailable = 3 };

// A large pad with a face image, a title and a subtitle. Taps are momentary; a shift press latches CHOKE
// or CATCH until the next press. Every press is a press however fast it follows the last: the second
// press of a double click reaches OnMouseDown like any other, so fast tapping never loses a tap or a step. Whatever a press holds (Hold, Next Step, choke, catch) it lets go at its
// release, and also when the touch is cancelled, the pad is hidden or the editor closes; and from the
// press to the release the host sees one edit of the parameter the press moves.
class Pad : public kit::IControl, public Laid {
public:
    // The bounds are padded 16 px beyond the record's rectangle. The target rect, set next, stays
    // at the record's size, and Draw fits the face bitmap to the padded bounds.
    Pad(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h).GetPadded(16), record.param), mModel(model),
          kind(record.kind), style(record.style), textSize(record.size) {
        SetTargetRECT(IRECT::MakeXYWH(record.x, record.y, record.w, record.h));
        SetDblAsSingleClick(true);
    }
    // Release is guarded by pressed, so this call does nothing when a release or cancel already
    // came.
    ~Pad() override {
        // The surface cancels its captures before it destroys the controls; this is the last resort for a
        // press that reached neither a release nor a cancel.
        Release();
    }

    void OnMouseDown(float, float, const IMouseMod& mod) override;
    void OnMouseUp(float, float, const IMouseMod&) override { Release(); }
    void OnTouchCancelled(float x, float y, const IMouseMod& mod) override { OnMouseUp(x, y, mod); }
    void Draw(IGraphics& g) override;
    // Always true; whether the pad has changed is reported through DrawInputs.
    bool IsDirty() override { return true; }
    // Adds pressed and every field of LookNow, so a change of state, text or beat dot shows up in
    // the inputs.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        const Look look = LookNow();
        list.Add(kind).Add(style).Add(textSize).Add(pressed);
        list.Add(look.state).Add(std::string_view(look.title)).Add(std::string_view(look.subtitle)).Add(look.beat);
        return true;
    }
    void ApplyLayout(const LayoutRecord& record) override { textSize = record.size; }

private:
    // What the pad shows now: its state, its texts and, on the tap pad, the beat's dot.
    struct Look {
        int state = kIdle;
        const char* title = "";
        std::string subtitle;
        bool beat = false;
    };
    // Shared by Draw and DrawInputs so both see the same state and texts.
    Look LookNow() const;
    void PressPerform(const IMouseMod& mod);
    void ReleasePerform();
    void Release();
    // Any style other than choke maps to the catch parameter; only choke and catch call it.
    int PerformParam() const { return style == kChoke ? kPerfChoke : kPerfCatch; }
    // The flags live in the model's shared GestureFlags, where PerfChip's catch arm also reads and
    // clears the catch flags.
    std::atomic<std::uint8_t>& HeldFlag() const {
        GestureFlags& f = mModel->Gestures();
        return style == kChoke ? f.chokeHeld : f.catchHeld;
    }
    std::atomic<std::uint8_t>& LatchedFlag() const {
        GestureFlags& f = mModel->Gestures();
        return style == kChoke ? f.chokeLatched : f.catchLatched;
    }
    const kit::IBitmap& FaceBitmap(IGraphics& g, int skin, const IRECT& rect, bool down);

    IEditorModel* mModel;
    int kind;
    int style;
    float textSize;
    bool pressed = false;
    PadFaceCache faceCache;
    // Begun by the presses that hold a parameter and ended in Release, so the on and off values
    // fall inside one edit.
    kit::HeldEdit edit;
};

void Pad::OnMouseDown(float, float, const IMouseMod& mod) {
    // A second press with no release in between first lets go of whatever the last one held.
    if (pressed) Release();  // a release that never came
    pressed = true;
    switch (kind) {
        case KindPerfPad: PressPerform(mod); break;
        case KindTapPad:
            // Only "Sequence Mode" chooses between stepping and tapping here, not the MIDI mode.
            if (TruncatedValue(*mModel, kMode) == 1) {
                edit.Begin(*mModel, {kStepAdv});
                Send(*mModel, {{kStepAdv, 1}});
            } else {
                mModel->TapTempoNow();
            }
            break;
        case KindHoldPad:
            edit.Begin(*mModel, {kHold});
            Send(*mModel, {{kHold, 1}});
            break;
        // The toggle is sent as its own gesture and no held edit is begun.
        default:  // KindSlowPad: each press toggles
            SendWithGesture(*mModel, {{kSlowdown, IsOn(*mModel, kSlowdown) ? 0.0 : 1.0}});
            break;
    }
}

// pressed makes this idempotent across mouse up, touch cancel, Hide and the destructor.
void Pad::Release() {
    if (!pressed) return;
    pressed = false;
    if (kind == KindPerfPad) {
        ReleasePerform();
    } else if (kind == KindTapPad) {
        // kStepAdv is sent back to 0 only if it is still on, which covers the tapping case where
        // it was never set.
        if (IsOn(*mModel, kStepAdv)) Send(*mModel, {{kStepAdv, 0}});
    } else if (kind == KindHoldPad) {
        Send(*mModel, {{kHold, 0}});
    }
    // The edit ends after the releasing sends, so the 0 lands in the same edit as the 1.
    edit.End();
}

void Pad::PressPerform(const IMouseMod& mod) {
    // NEXT acts only in step mode; otherwise the press only marks the pad pressed.
    if (style == kNext) {
        if (IsStepMode(*mModel)) {
            edit.Begin(*mModel, {kStepAdv});
            Send(*mModel, {{kStepAdv, 1}});
        }
        return;
    }
    // An unarmed CATCH begins no edit and sends nothing.
    if (style == kCatch && !IsOn(*mModel, kPerfCatchArm)) return;
    const int p = PerformParam();
    edit.Begin(*mModel, {p});
    // A press on a latched pad clears both flags and turns it off. Otherwise shift latches.
    // Example: a shift press sets latched and held and sends 1. Its release sees latched and
    // leaves the parameter on. The next press finds latched set and sends 0.
    if (Flag(LatchedFlag())) {
        SetFlag(HeldFlag(), false);
        SetFlag(LatchedFlag(), false);
        Send(*mModel, {{p, 0}});
    } else {
        SetFlag(LatchedFlag(), mod.S);
        SetFlag(HeldFlag(), true);
        Send(*mModel, {{p, 1}});
    }
}

void Pad::ReleasePerform() {
    if (style == kNext) {
        if (IsOn(*mModel, kStepAdv)) Send(*mModel, {{kStepAdv, 0}});
        return;
    }
    if (style != kChoke && style != kCatch) return;
    // Only a held, unlatched press turns off at release; a latched one waits for the next press.
    if (Flag(HeldFlag()) && !Flag(LatchedFlag())) {
        SetFlag(HeldFlag(), false);
        Send(*mModel, {{PerformParam(), 0}});
    }
}

// The loader runs only for a name the cache has not seen; the file name comes from the skin, the
// target size and the press state.
const kit::IBitmap& Pad::FaceBitmap(IGraphics& g, int skin, const IRECT& rect, bool down) {
    return faceCache.Get(PadFaceName(skin, rect.W(), rect.H(), down),
                         [&g](const std::string& name) { return g.LoadBitmap(name.c_str(), 1, false); });
}

Pad::Look Pad::LookNow() const {
    const IEditorModel& model = *mModel;
    const GestureFlags& flags = mModel->Gestures();
    Look look;
    int& s = look.state;
    const char*& title = look.title;
    std::string& subtitle = look.subtitle;
    // Indexes into the view's lanes and laneFromLoop arrays; -1 for pads no lane can light.
    int lane = -1;  // the looper lane that can light the pad
    switch (kind) {
        case KindTapPad:
            if (TruncatedValue(model, kMode) == 1) {
                title = "STEP";
                subtitle = "Next step";
            } else {
                title = "TAP";
                if (TruncatedValue(model, kSync) == 1) {
                    subtitle = "Tap to set Free time";
                } else if (model.GetHost() == kit::kHostStandalone) {
                    char bpm[32];
                    // kTimeMs is one beat in ms, so 60000 divided by it is the tempo. Example: 500
                    // ms gives "120 BPM".
                    std::snprintf(bpm, sizeof bpm, "%.0f BPM", 60000 / ParamValue(model, kTimeMs));
                    subtitle = bpm;
                } else {
                    subtitle = "Tap to set time";
                }
            }
            break;
        case KindHoldPad:
            title = "HOLD";
            s = IsOn(model, kHold) ? kActive : kIdle;
            subtitle = s == kActive ? "Runaway" : "Hold for runaway";
            lane = 5;
            break;
        case KindSlowPad:
            title = "SLOW";
            s = IsOn(model, kSlowdown) ? kLatched : kIdle;
            subtitle = s == kLatched ? "Latched" : "Sequence 1/2";
            lane = 6;
            break;
        // Any other kind is a perform pad, split by style.
        default:
            if (style == kChoke) {
                title = "CHOKE";
                // On counts as latched or active depending on the latch flag; off is idle.
                s = IsOn(model, kPerfChoke) ? (Flag(flags.chokeLatched) ? kLatched : kActive) : kIdle;
                subtitle = s == kLatched ? "Latched" : "Dump the echoes";
                lane = 2;
            } else if (style == kCatch) {
                title = "CATCH";
                // Unarmed overrides the parameter's value.
                if (!IsOn(model, kPerfCatchArm)) s = kUnavailable;
                else s = IsOn(model, kPerfCatch) ? (Flag(flags.catchLatched) ? kLatched : kActive) : kIdle;
                static constexpr const char* kCatchTexts[4] = {"Hold, or touch the pad", "Throwing", "Latched",
                                                               "THROW to use"};
                subtitle = kCatchTexts[s];
                lane = 4;
            } else {
                title = "NEXT";
                s = IsStepMode(model) ? kIdle : kUnavailable;
                subtitle = s == kIdle ? "Next step" : "Step mode only";
            }
            break;
    }
    // While the looper replays a recorded press on the pad's lane, the pad lights with it.
    if (lane >= 0 && (s == kIdle || (lane == 4 && s == kUnavailable))) {
        const SequenceView view = mModel->ReadSequenceView();
        if ((view.looperState == LoopPlaying || view.looperState == LoopOverdubbing) && view.laneFromLoop[lane] &&
            view.lanes[lane].on) {
            subtitle = "Loop";
            s = kActive;
        }
    }
    if (kind == KindTapPad) {
        // The dot is on for the first 12 % of each beat. Example: beat 3.05 is on, beat 3.5 is
        // off.
        const double beat = model.Status().beatPosition.load(std::memory_order_relaxed);
        look.beat = beat - std::floor(beat) < 0.12;
    }
    return look;
}

void Pad::Draw(IGraphics& g) {
    const Look look = LookNow();
    const int s = look.state;
    const char* title = look.title;
    const std::string& subtitle = look.subtitle;
    const bool lit = s == kActive || s == kLatched;

    IRECT f = GetTargetRECT();
    // A pressed pad draws 2 px lower.
    if (pressed) f = f.GetVShifted(2);
    const float W = f.W(), H = f.H(), cy = f.MH(), t = textSize;
    IColor textColour = lit ? ColorWhite : ColorInk;
    // The coral skin is used while lit. The face is sized from the target rect, and without a
    // valid image a raised card is drawn in its place.
    const kit::IBitmap& face = FaceBitmap(g, lit ? kPadSkinCoral : kPadSkinCream, GetTargetRECT(), pressed);
    if (face.IsValid()) {
        const IBlend dim(0.45f);
        // An unavailable pad dims its face with a 0.45 blend and its text to alpha 127 just below.
        g.DrawFittedBitmap(face, GetRECT(), s == kUnavailable ? &dim : nullptr);
    } else {
        DrawRaisedCard(g, f, lit ? ColorCoral : ColorShell, 10, pressed);
    }
    if (s == kUnavailable) textColour = textColour.WithAlpha(127);
    // Only unlit HOLD and SLOW pads get the bar near their bottom edge.
    if ((kind == KindHoldPad || kind == KindSlowPad) && !lit) {
        const float b = std::min(0.3f * W, 64.f), y = f.B - (H < 100 ? 10 : 14);
        g.FillRoundRect(kind == KindHoldPad ? kHoldMark : kSlowMark, IRECT(f.MW() - b / 2, y - 4, f.MW() + b / 2, y),
                        2);
    }
    // A latched pad gets a white dot with a faint ring in its top-left corner, smaller on pads
    // under 100 px high.
    if (s == kLatched) {
        const float r = H < 100 ? 4 : 5, o = H < 100 ? 13 : 18;
        g.FillCircle(ColorWhite, f.L + o, f.T + o, r);
        g.DrawCircle(ColorWhite.WithAlpha(153), f.L + o, f.T + o, r + 3.5f, nullptr, 1.2f);
    }
    if (look.beat) g.FillCircle(ColorCoral, f.R - 18, f.T + 18, 5);
    const kit::IText titleStyle = TextStyle(kFontBold, t, textColour);
    // Pads under 100 px high show only the centred title.
    if (H < 100) {
        g.DrawText(titleStyle, title, f);
        return;
    }
    const float s2 = 0.7f * t;
    const kit::IText subStyle = TextStyle(kFontMedium, s2, textColour.WithAlpha(224));
    IRECT measured;
    const float width = g.MeasureText(subStyle, subtitle.c_str(), measured);
    const std::size_t split = FindSplitBlank(subtitle);
    // The subtitle breaks onto two lines only when it is wider than the pad less 16 px and has a
    // blank to break at.
    if (width > W - 16 && split != std::string::npos) {
        g.DrawText(titleStyle, title, IRECT(f.L, cy - 1.75f * t, f.R, cy - 0.5f * t));
        g.DrawText(subStyle, subtitle.substr(0, split).c_str(), IRECT(f.L, cy + 2, f.R, cy + 2 + 1.4f * s2));
        g.DrawText(subStyle, subtitle.substr(split + 1).c_str(),
                   IRECT(f.L, cy + 2 + 1.4f * s2, f.R, cy + 2 + 2.8f * s2));
    } else {
        g.DrawText(titleStyle, title, IRECT(f.L, cy - 1.37f * t, f.R, cy - 0.11f * t));
        g.DrawText(subStyle, subtitle.c_str(), IRECT(f.L, cy + 0.26f * t, f.R, cy + 1.3f * t));
    }
}

// Chosen by record.style; any value past kBendLatch behaves as the catch arm.
enum ChipStyle { kXyLatch = 0, kXySet = 1, kBendSnap = 2, kBendLatch = 3, kCatchArm = 4 };

// A small chip beside the dub pad, the ribbon and the CATCH pad: latches, SET, snap and the catch arm.
class PerfChip : public kit::IControl, public Laid {
public:
    PerfChip(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h)), mModel(model), style(record.style),
          textSize(record.size), onDark(record.onDark) {}

    void OnMouseDown(float, float, const IMouseMod&) override;
    void Draw(IGraphics& g) override;
    bool IsDirty() override { return true; }
    // SET's flash counts down as it is drawn: the count is an input, so the flash is drawn out and then
    // rests.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(style).Add(textSize).Add(onDark).Add(flashFrames).Add(Lit());
        return true;
    }
    void ApplyLayout(const LayoutRecord& record) override {
        textSize = record.size;
        onDark = record.onDark;
    }

private:
    bool Lit() const;

    static constexpr int kSetFlashFrames = 12;  // 0.2 s at 60 frames per second

    IEditorModel* mModel;
    int style;
    int flashFrames = 0;
    float textSize;
    bool onDark;
};

// Each chip acts on press alone; no OnMouseUp is overridden, so nothing is held.
void PerfChip::OnMouseDown(float, float, const IMouseMod&) {
    IEditorModel& model = *mModel;
    GestureFlags& f = model.Gestures();
    switch (style) {
        case kXyLatch: {
            // Unlatching while the pad is not touched also sends kPerfXyOn 0, so a latched
            // position does not stay on.
            const bool was = Flag(f.xyLatched);
            SetFlag(f.xyLatched, !was);
            // Unlatching an untouched pad lets it go.
            if (was && !Flag(f.xyHeld) && IsOn(model, kPerfXyOn)) SendWithGesture(model, {{kPerfXyOn, 0}});
            break;
        }
        case kXySet: {
            // SET does nothing while the XY pad is off. Otherwise it commits X and Y as cutoff and
            // feedback, turns the pad off, and clears both XY flags in one gesture, then starts
            // the flash.
            if (!IsOn(model, kPerfXyOn)) break;
            const double y = ParamValue(model, kPerfY);
            SendWithGesture(
                model, {{kLpf, DubPadCutoff(ParamValue(model, kPerfX))}, {kRegen, DubPadFeedback(y)}, {kPerfXyOn, 0}});
            SetFlag(f.xyLatched, false);
            SetFlag(f.xyHeld, false);
            flashFrames = kSetFlashFrames;
            break;
        }
        case kBendSnap: SetFlag(f.bendSnap, !Flag(f.bendSnap)); break;
        case kBendLatch: {
            const bool was = Flag(f.bendLatched);
            SetFlag(f.bendLatched, !was);
            // Same rule as the XY latch: unlatching an untouched bend lets it go.
            if (was && !Flag(f.bendHeld) && IsOn(model, kPerfBendOn)) SendWithGesture(model, {{kPerfBendOn, 0}});
            break;
        }
        default: {  // catch arm
            // Disarming also drops any held, latched or XY catch and sends kPerfCatch 0 in the
            // same gesture as the arm change. changes has room for two entries, and n counts those
            // used.
            const bool arm = !IsOn(model, kPerfCatchArm);
            SetFlag(f.catchArmed, arm);
            ParamChange changes[2] = {{kPerfCatchArm, arm ? 1.0 : 0.0}, {}};
            int n = 1;
            if (!arm && (Flag(f.catchHeld) || Flag(f.catchLatched) || Flag(f.xyCatch))) {
                SetFlag(f.catchHeld, false);
                SetFlag(f.catchLatched, false);
                SetFlag(f.xyCatch, false);
                changes[n++] = {kPerfCatch, 0};
            }
            model.ApplyParamChangesWithGesture(std::span<const ParamChange>(changes, n));
            break;
        }
    }
}

// SET is lit only while its flash counts down; the catch arm follows the parameter, the others
// follow their flags.
bool PerfChip::Lit() const {
    const GestureFlags& f = mModel->Gestures();
    switch (style) {
        case kXyLatch: return Flag(f.xyLatched);
        case kXySet: return flashFrames > 0;
        case kBendSnap: return Flag(f.bendSnap);
        case kBendLatch: return Flag(f.bendLatched);
        default: return IsOn(*mModel, kPerfCatchArm);
    }
}

void PerfChip::Draw(IGraphics& g) {
    const IEditorModel& model = *mModel;
    const IRECT in = GetRECT().GetPadded(-2);
    const float wi = in.W(), hi = in.H();
    // Only SET can be disabled, and only while the XY pad is off.
    const bool lit = Lit(), enabled = style != kXySet || IsOn(model, kPerfXyOn);
    const char* label = style == kXySet                            ? "SET"
                        : style == kBendSnap                       ? (lit ? "Snap on" : "Snap off")
                        : style == kXyLatch || style == kBendLatch ? (lit ? "Latch on" : "Latch off")
                                                                   : "THROW";
    // The catch arm draws as a card with an LED. The other four draw as pills whose radius, min(30
    // % w, 50 % h), rounds them fully.
    if (style != kXyLatch && style != kXySet && style != kBendSnap && style != kBendLatch) {
        if (lit) DrawRaisedCard(g, in, ColorCoral, 10, false);
        else DrawInsetPanel(g, in, enabled, 10);
        DrawLed(g, in.MW(), in.T + 0.3f * hi, std::max(0.f, std::min(0.1f * wi, 10.f)), lit);
        g.DrawText(TextStyle(kFontBold, textSize, lit ? ColorWhite : ColorInk), label,
                   IRECT(in.L, in.MH(), in.R, in.B - 8));
    } else {
        const IColor base = onDark ? ColorCream : ColorInk;
        const float r = std::max(0.f, std::min(0.3f * wi, 0.5f * hi));
        IColor labelColour = ColorWhite;
        if (lit) {
            DrawRaisedCard(g, in, ColorCoral, r, false);
        } else {
            // Unlit pills are outlined; a disabled one has a fainter outline and a label at 40 %.
            g.DrawRoundRect(base.WithAlpha(static_cast<int>(255 * (enabled ? 0.45 : 0.2))), in, r, nullptr, 1.6f);
            labelColour = base.WithAlpha(enabled ? 255 : static_cast<int>(255 * 0.4));
        }
        g.DrawText(TextStyle(kFontBold, textSize, labelColour), label, in);
    }
    // Each draw counts the flash down by one, so SET stays lit for kSetFlashFrames draws, and
    // DrawInputs sees each step.
    if (flashFrames > 0) --flashFrames;
}

}  // namespace

std::unique_ptr<kit::IControl> MakePad(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Pad>(record, model);
}

std::unique_ptr<kit::IControl> MakePerfChip(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<PerfChip>(record, model);
}
