// The gesture looper's strip on the perform page: REC (or DUB), PLAY / STOP and LEN over a progress bar.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/perform_controls.h"
#include "editor/controls/loop_strip_parts.h"
#include "editor/controls/pad_parts.h"
#include "editor/controls/control_access.h"
#include "editor/layout_data/layout_record.h"
#include "engine/loop_lanes.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/ipopupmenu.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorHaloCore;
using Palette::ColorHaloEdge;
using Palette::ColorInk;
using Palette::ColorWhite;

// The part of the loop already played, while not recording.
constexpr kit::IColor kPlayedTrack{255, 192, 92, 62};

using kit::EAlign;
using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// The strip never talks to the looper: it reads the looper's view and acts through the plug-in's
// momentary presses, loop action, the loop-play parameter and the loop length.
class LoopStrip : public kit::IControl, public Laid {
public:
    // Window after a LEN click in which the strip's own last choice overrides the bars the view
    // reports, so rapid clicks keep stepping through the lengths before the looper catches up.
    static constexpr double kQuickLenSeconds = 0.5;
    // How long a LEN press shows the clear hint in place of LEN while a loop exists.
    static constexpr double kHintSeconds = 2.0;

    LoopStrip(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h)), mModel(model), textSize(record.size),
          onDark(record.onDark) {
        // The item order is the index OnPopupMenuSelection matches: 0 Clear, 1 Undo.
        contextMenu.AddItem("Clear");
        contextMenu.AddItem("Undo");
        // Lets a second finger on REC reach OnMouseDown with its own touchID while the first is
        // still held.
        SetWantsMultiTouch(true);
    }

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    // Drops only this touch, so a release of another finger leaves the first press's long-press
    // candidate alone.
    void OnMouseUp(float, float, const IMouseMod& mod) override { tracker.Release(mod.touchID); }
    void OnTouchCancelled(float x, float y, const IMouseMod& mod) override { OnMouseUp(x, y, mod); }
    void OnPopupMenuSelection(kit::IPopupMenu* menu, int) override;
    void Draw(IGraphics& g) override;
    void Hide(bool hide) override {
        if (hide) tracker.Reset();  // leaving the page cancels a pending clear
        IControl::Hide(hide);
    }
    bool IsDirty() override;
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override;
    // A new layout also drops any pending hold on REC.
    void ApplyLayout(const LayoutRecord& record) override {
        textSize = record.size;
        onDark = record.onDark;
        tracker.Reset();
    }

private:
    // panel holds REC, PLAY and LEN in that order; track is the progress bar below them; rr is the
    // panels' corner radius and rt the track's.
    struct Geometry {
        IRECT panel[3];
        IRECT track;
        float rr, rt;
    };
    Geometry Layout() const;
    // How far the hold-to-clear bar has filled (0 to 1), 0 while it does not show.
    double ClearBar(double now) const {
        // The bar only shows for a long-press candidate that has not fired, and stays hidden for
        // the first quarter of the hold so a tap never flashes it. Example: 0.3 s into the 0.6 s
        // hold gives 0.5; at 0.1 s it gives 0.17, which returns 0.
        if (tracker.longId < 0 || tracker.fired) return 0;
        const double f = std::min((now - tracker.pressTime) / PressTracker::kLongPressSeconds, 1.0);
        return f > 0.25 ? f : 0;
    }
    // Even 300 ms periods are on. Example: now 0.65 gives 650 / 300 = 2, on; now 0.35 gives 1,
    // off.
    static bool BlinkOn(double now) { return static_cast<long long>(std::floor(now * 1000)) / 300 % 2 == 0; }
    double Now() const { return mModel->SteadyNowSeconds(); }
    IRECT DrawRoundButton(IGraphics& g, const IRECT& area, float d, const char* label, const IColor& colour) const;
    void DrawHint(IGraphics& g, const IRECT& r, const std::string& text, const IColor& colour) const;

    IEditorModel* mModel;
    double hintUntil = 0;
    float textSize;
    kit::IPopupMenu contextMenu;
    bool onDark;
    PressTracker tracker;
    double lenClickTime = 0;
    int lastLen = 0;
};

// Builds the panels from LoopThirdRects and insets each side by g, which is half of 1.2 % of the
// width clamped to 3 to 6. Example: a width of 400 gives 4.8, so g is 2.4 px. rr is 16 % of the
// height, capped at 10.
LoopStrip::Geometry LoopStrip::Layout() const {
    const IRECT& r = GetRECT();
    const auto parts = LoopThirdRects({r.L, r.T, r.W(), r.H()});
    Geometry geo;
    const float g = std::max(3.f, std::min(6.f, 0.012f * r.W())) / 2;
    geo.rr = std::max(0.f, std::min(0.16f * r.H(), 10.f));
    const LoopRect& strip = parts[3];
    for (int i = 0; i < 3; ++i) {
        const LoopRect& t = parts[i];
        // Each panel's bottom stops short of the strip by at least 2 px, or by 35 % of the strip's
        // height, to leave a gap above the track.
        geo.panel[i] = IRECT(t.x + g, t.y + 1, t.x + t.w - g, t.y + t.h - std::max(2.f, 0.35f * strip.h));
    }
    geo.track = IRECT(strip.x + g, strip.y + 0.2f * strip.h, strip.x + strip.w - g, strip.y + strip.h - 1);
    // Capping rt at half the track's height keeps the rounded ends within the bar.
    geo.rt = std::max(0.f, std::min(4.f, geo.track.H() / 2));
    return geo;
}

void LoopStrip::OnMouseDown(float px, float py, const IMouseMod& mod) {
    const IRECT& r = GetRECT();
    const SequenceView view = mModel->ReadSequenceView();
    // The y is clamped inside the rectangle, because LoopThirdAt excludes the bottom edge. The max
    // with r.T covers a zero-height rectangle. A press outside horizontally still gives -1 and
    // does nothing.
    const float y = std::clamp(py, r.T, std::max(r.T, r.B - 0.01f));
    const int third = LoopThirdAt({r.L, r.T, r.W(), r.H()}, px, y);
    if (third == 0) {
        // Left with right or ctrl gives the same loop action as a second finger. The tracker is
        // reset so the press cannot also start a hold-to-clear.
        if (mod.touchID == 0 && mod.L && (mod.R || mod.C)) {
            tracker.Reset();
            mModel->RequestLoopAction();
        } else if (mod.touchID == 0 && mod.R && !mod.L) {
            tracker.Reset();
            // The menu is anchored on the REC panel.
            if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, contextMenu, Layout().panel[0]);
        } else {
            // Touch id 0 is treated as a mouse press, which Press always restarts. A touch while
            // another is held returns kFurtherPress and cancels the first touch's long press.
            const int press = tracker.Press(mod.touchID, mod.touchID != 0, Now());
            if (press == PressTracker::kFirstPress) mModel->PressMomentary(kPerfLoopRec);
            else mModel->RequestLoopAction();  // a second finger on REC undoes
        }
    } else if (third == 1) {
        // Ignored in any state ordered before LoopRecording, so PLAY does nothing until a loop is
        // being recorded.
        if (view.looperState < LoopRecording) return;
        const bool playing = view.looperState == LoopPlaying || view.looperState == LoopOverdubbing;
        // Stops when playing or overdubbing, otherwise starts. This relies on the looper to move
        // the state.
        SendWithGesture(*mModel, {{kPerfLoopPlay, playing ? 0.0 : 1.0}});
    } else if (third == 2) {
        const double now = Now();
        // The length only changes while the looper is empty.
        if (view.looperState == LoopEmpty) {
            int bars = view.bars;
            // A quick second press continues from the length just chosen, before the looper reports it.
            if (lastLen > 0 && lastLen != bars && now - lenClickTime < kQuickLenSeconds) bars = lastLen;
            // Cycles 1, 2, 4, 8, then back to 1; any other value goes to 1. Example: the view
            // shows 1 and a click sends 2. A second click 0.3 s later, while the view still shows
            // 1, takes bars from lastLen, so it sends 4.
            const int next = bars == 1 ? 2 : bars == 2 ? 4 : bars == 4 ? 8 : 1;
            lastLen = next;
            lenClickTime = now;
            mModel->SetLoopBars(next);
        } else if (view.looperState != LoopArmed) {
            hintUntil = now + kHintSeconds;
        }
    }
}

// A null menu, which is a dismissed one, is ignored.
void LoopStrip::OnPopupMenuSelection(kit::IPopupMenu* menu, int) {
    if (!menu) return;
    const int item = menu->GetChosenItemIdx();
    if (item == 0) mModel->PressMomentary(kPerfLoopClear);
    else if (item == 1) mModel->RequestLoopAction();
}

// Every path returns true. The method doubles as the per-frame poll of a REC hold, which is why
// the long press fires here rather than in a mouse handler.
bool LoopStrip::IsDirty() {
    if (tracker.count == 0) return true;
    const IGraphics* ui = GetUI();
    // Polls only while this control holds the capture.
    if (ui && ui->ControlIsCaptured(this)) {
        // A single press held on REC for 0.6 s clears the loop, once.
        if (tracker.PollLongPress(Now()) == PressTracker::kLongPress) mModel->PressMomentary(kPerfLoopClear);
    } else {
        tracker.Reset();  // the press ended without reaching OnMouseUp
    }
    return true;
}

// Lists every value Draw reads. The position and the hint flag are added only while a loop exists,
// and the blink phase only while armed, so neither changes the inputs in other states. ClearBar is
// included so the hold bar animates.
bool LoopStrip::DrawInputs(std::vector<std::uint64_t>& inputs) const {
    DrawInputList list(inputs);
    AddCommonDrawInputs(*this, *mModel, list);
    const SequenceView view = mModel->ReadSequenceView();
    const int s = view.looperState;
    const bool loopExists = s >= LoopRecording && s <= LoopOverdubbing;
    const double now = Now();
    list.Add(textSize).Add(onDark).Add(s).Add(view.bars).Add(ClearBar(now));
    if (loopExists) list.Add(view.position).Add(hintUntil > now);
    if (s == LoopArmed) list.Add(BlinkOn(now));
    return true;
}

// Returns the icon's square of side d. In a tall panel (taller than 2.6 text sizes plus d), the
// icon sits above the label and the pair is centred as a block d + 6 + 1.2 text sizes high.
// Otherwise the icon sits left of the label and the pair, wl + d + 8 wide, is centred
// horizontally. Example: with a text size of 10 and d of 11, the stacked layout needs a height
// above 37.
IRECT LoopStrip::DrawRoundButton(IGraphics& g, const IRECT& a, float d, const char* label, const IColor& colour) const {
    const kit::IText style = TextStyle(kFontBold, 0.8f * textSize, colour);
    IRECT measured;
    const float wl = g.MeasureText(style, label, measured);
    if (a.H() > 2.6f * textSize + d) {
        const float th = 1.2f * textSize;
        const float top = a.MH() - (d + 6 + th) / 2;
        g.DrawText(style, label, IRECT(a.L, top + d + 6, a.R, top + d + 6 + th));
        return IRECT(a.MW() - d / 2, top, a.MW() + d / 2, top + d);
    }
    const float m = wl + d + 8, left = a.MW() - m / 2;
    g.DrawText(style, label, IRECT(left + d + 8, a.T, left + m + 2, a.B));
    return IRECT(left, a.MH() - d / 2, left + d, a.MH() + d / 2);
}

void LoopStrip::DrawHint(IGraphics& g, const IRECT& r, const std::string& text, const IColor& colour) const {
    const kit::IText style = TextStyle(kFontMedium, 0.8f * textSize, colour);
    IRECT measured;
    const float width = g.MeasureText(style, text.c_str(), measured);
    const std::size_t split = FindSplitBlank(text);
    // One line when the text fits with 8 px to spare on each side, or when there is no blank to
    // break at. Otherwise two lines around the vertical centre, each 1.3 times max(13, 0.8 text
    // size) high.
    if (r.W() - 16 >= width || split == std::string::npos) {
        g.DrawText(style, text.c_str(), r);
        return;
    }
    const float lh = std::max(13.f, 0.8f * textSize) * 1.3f, cy = r.MH();
    g.DrawText(style, text.substr(0, split).c_str(), IRECT(r.L, cy - lh, r.R, cy));
    g.DrawText(style, text.substr(split + 1).c_str(), IRECT(r.L, cy, r.R, cy + lh));
}

void LoopStrip::Draw(IGraphics& g) {
    const SequenceView view = mModel->ReadSequenceView();
    const int s = view.looperState;
    const bool recording = s == LoopRecording || s == LoopOverdubbing;
    const bool playing = s == LoopPlaying || s == LoopOverdubbing;
    const bool loopExists = s >= LoopRecording && s <= LoopOverdubbing;
    const float t = textSize;
    const Geometry geo = Layout();
    const IRECT* panel = geo.panel;
    // The icon diameter is the least of 34 % of the panel height, 1.1 text sizes and 22. Example:
    // a height of 60 and a text size of 14 give min(20.4, 15.4, 22) = 15.4.
    const float dR = std::max(0.f, std::min({0.34f * panel[0].H(), 1.1f * t, 22.f}));
    const float dP = std::max(0.f, std::min({0.34f * panel[1].H(), 1.1f * t, 22.f}));
    const double now = Now();

    g.FillRoundRect(onDark ? ColorCream.WithAlpha(63) : ColorInk.WithAlpha(70), geo.track, geo.rt);
    // The position is clamped to 0 to 1 so the fill never passes the track. It is coral while
    // recording or overdubbing, otherwise the played colour.
    if (loopExists && view.position > 0) {
        const float w = geo.track.W() * static_cast<float>(std::clamp(view.position, 0.0, 1.0));
        g.FillRoundRect(recording ? ColorCoral : kPlayedTrack,
                        IRECT(geo.track.L, geo.track.T, geo.track.L + w, geo.track.B), geo.rt);
    }

    // REC, with its dot: glowing while recording, blinking while armed, a ring otherwise.
    DrawInsetPanel(g, panel[0], true, geo.rr);
    const IRECT icon = DrawRoundButton(g, panel[0], dR, s == LoopOverdubbing ? "DUB" : "REC", ColorInk);
    const float cx = icon.MW(), cy = icon.MH();
    const bool blinkOn = BlinkOn(now);  // 300 ms on, 300 off
    if (recording) {
        g.PathCircle(cx, cy, 0.95f * dR);
        g.PathFill(kit::IPattern::CreateRadialGradient(cx, cy, 0.95f * dR, {{ColorHaloCore, 0}, {ColorHaloEdge, 1}}));
        g.FillCircle(ColorCoral, cx, cy, dR / 2);
    } else if (s == LoopArmed && blinkOn) {
        g.FillCircle(ColorCoral, cx, cy, dR / 2);
    } else {
        g.DrawCircle(ColorCoral, cx, cy, std::max(0.f, dR / 2 - 1), nullptr, 2);
    }

    // The hold-to-clear bar: from a quarter of the hold, full when the clear fires.
    if (const double f = ClearBar(now); f > 0) {
        const IRECT& p = panel[0];
        g.FillRoundRect(ColorCoral, IRECT(p.L + 6, p.B - 6, p.L + 6 + (p.W() - 12) * static_cast<float>(f), p.B - 3),
                        1.5f);
    }

    // wide spans PLAY and LEN. While armed, the hint covers both and returns early, so neither
    // button is drawn.
    const IRECT wide(panel[1].L, panel[1].T, panel[2].R, panel[1].B);
    if (s == LoopArmed) {
        DrawInsetPanel(g, wide, true, geo.rr);
        DrawHint(g, wide, "Recording starts on your first move", ColorInk);
        return;
    }

    IColor label = ColorInk;
    if (playing) {
        DrawRaisedCard(g, panel[1], ColorCoral, geo.rr, false);
        label = ColorWhite;
    } else {
        DrawInsetPanel(g, panel[1], true, geo.rr);
        // With no loop, the PLAY label drops to alpha 102 because presses do nothing then.
        if (!loopExists) label = label.WithAlpha(102);
    }
    const IRECT playIcon = DrawRoundButton(g, panel[1], dP, playing ? "STOP" : "PLAY", label);
    if (playing) {
        // The stop square is 80 % of the icon. If the icon has no height, sy falls back to sx.
        const float sx = std::max(1.f, 0.8f * playIcon.W());
        const float sy = 0.8f * playIcon.H() > 0 ? 0.8f * playIcon.H() : sx;
        g.FillRoundRect(
            label,
            IRECT(playIcon.MW() - sx / 2, playIcon.MH() - sy / 2, playIcon.MW() + sx / 2, playIcon.MH() + sy / 2), 2);
    } else {
        // The play triangle starts 18 % in from the icon's left edge and points right.
        g.PathMoveTo(playIcon.L + 0.18f * playIcon.W(), playIcon.T);
        g.PathLineTo(playIcon.R, playIcon.MH());
        g.PathLineTo(playIcon.L + 0.18f * playIcon.W(), playIcon.B);
        g.PathClose();
        g.PathFill(label);
    }

    // The clear hint covers PLAY and LEN for kHintSeconds after a LEN press.
    if (loopExists && hintUntil > now) {
        DrawInsetPanel(g, wide, true, geo.rr);
        DrawHint(g, wide, "Hold REC to clear, then set LEN", ColorInk);
        return;
    }

    // LEN: the length, with its seconds in free time; dimmed while a loop holds it.
    const IRECT& p = panel[2];
    DrawInsetPanel(g, p, true, geo.rr);
    // Free time is kSync truncating to 0, and only then are seconds shown.
    const bool free = TruncatedValue(*mModel, kSync) == 0;
    const double ms = ParamValue(*mModel, kTimeMs);
    const int bars = view.bars;
    const std::string longText = FormatLoopBars(bars, free, ms), shortText = FormatLoopBars(bars, false, ms);
    // Dimmed to 40 % while a loop holds the length, since LEN presses then only show the hint.
    const IColor c = ColorInk.WithAlpha(loopExists ? static_cast<int>(255 * 0.4) : 255);
    const kit::IText main = TextStyle(kFontBold, t, c);
    IRECT measured;
    const float cyP = p.MH();
    // Falls back in this order. First, the long text on one line with 5 px to spare. Then, in free
    // time, the short text above the seconds. Then, in a synced panel under three text sizes high,
    // the short text alone. Last, a large number with the seconds or BAR/BARS below it.
    if (p.W() - 10 >= g.MeasureText(main, longText.c_str(), measured)) {
        g.DrawText(main, longText.c_str(), p);
    } else if (free && p.W() - 10 >= g.MeasureText(main, shortText.c_str(), measured)) {
        g.DrawText(main, shortText.c_str(), IRECT(p.L, cyP - 1.2f * t, p.R, cyP));
        g.DrawText(TextStyle(kFontMedium, 0.8f * t, c), FormatLoopSeconds(bars, ms).c_str(),
                   IRECT(p.L, cyP, p.R, cyP + 1.1f * t));
    } else if (p.H() < 3 * t && !free) {
        g.DrawText(main, shortText.c_str(), p);
    } else {
        g.DrawText(TextStyle(kFontBold, 1.3f * t, c), std::to_string(bars).c_str(),
                   IRECT(p.L, cyP - 1.7f * t, p.R, cyP + 0.1f * t));
        const std::string below = free ? FormatLoopSeconds(bars, ms) : bars == 1 ? "BAR" : "BARS";
        g.DrawText(TextStyle(kFontBold, 0.8f * t, c), below.c_str(), IRECT(p.L, cyP + 0.2f * t, p.R, cyP + 1.4f * t));
    }
}

}  // namespace

std::unique_ptr<kit::IControl> MakeLoopStrip(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<LoopStrip>(record, model);
}
