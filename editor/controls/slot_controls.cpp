// The A/B controls: recall buttons on the main page, recall pads on the perform page, store buttons.
#include <algorithm>
#include <memory>

#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/perform_controls.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"
#include "plugin/editor_model.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorInk;
using Palette::ColorInkMuted;
using Palette::ColorWhite;

using kit::EAlign;
using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IRECT;

// What a recall control shows of its slot.
struct SlotLook {
    // playing is only ever true for a filled slot.
    bool filled, playing;
    IColor text;
};

SlotLook LookOf(const IEditorModel& model, int slot) {
    SlotLook look;
    look.filled = model.IsSlotFilled(slot);
    look.playing = look.filled && model.SlotMatchesCurrent(slot);
    // The text is white on the raised card of a playing slot, ink for a filled slot and muted for
    // an empty one.
    look.text = look.playing ? ColorWhite : look.filled ? ColorInk : ColorInkMuted;
    return look;
}

// The base of the three: a slot and a text size from the record, drawn every frame.
class SlotControl : public kit::IControl, public Laid {
public:
    // Style 1 selects slot B and any other style selects A, so the slot is always 0 or 1; the
    // bounds are set once here.
    SlotControl(const LayoutRecord& record, IEditorModel* model)
        : IControl(IRECT::MakeXYWH(record.x, record.y, record.w, record.h)), mModel(model),
          slot(record.style == 1 ? 1 : 0), textSize(record.size) {}

    bool IsDirty() override { return true; }
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        const SlotLook look = LookOf(*mModel, slot);
        // The slot's filled and playing states are listed, so storing or a changed sound alters
        // the list; AddOwnInputs then lets a subclass append its own.
        list.Add(slot).Add(textSize).Add(look.filled).Add(look.playing);
        AddOwnInputs(list);
        return true;
    }
    // A new layout changes only the text size, not the bounds or the slot.
    void ApplyLayout(const LayoutRecord& record) override { textSize = record.size; }

protected:
    // What a kind of slot control draws from besides its slot's look.
    virtual void AddOwnInputs(DrawInputList&) const {}

    const char* Letter() const { return slot == 0 ? "A" : "B"; }
    // An empty slot has nothing to recall.
    void Recall() {
        if (mModel->IsSlotFilled(slot)) mModel->RecallFromSlot(slot);
    }

    IEditorModel* mModel;
    int slot;
    float textSize;
};

class SlotButton : public SlotControl {
public:
    using SlotControl::SlotControl;
    void OnMouseDown(float, float, const IMouseMod&) override { Recall(); }
    void Draw(IGraphics& g) override;
};

void SlotButton::Draw(IGraphics& g) {
    const IRECT& r = GetRECT();
    const SlotLook look = LookOf(*mModel, slot);
    if (look.playing) DrawRaisedCard(g, r, ColorCoral, 8, false);
    else DrawInsetPanel(g, r, true, 8);
    const kit::IText letter = TextStyle(kFontBold, textSize, look.text);
    // A button narrower than 120 shows just the centred letter.
    if (r.W() < 120) {
        g.DrawText(letter, Letter(), r);
        return;
    }
    kit::IText left = letter;
    left.mAlign = EAlign::Near;
    g.DrawText(left, Letter(), IRECT(r.L + 24, r.T, r.L + 80, r.B));
    // The status text depends on the state and width; for example, an empty button 250 wide reads
    // "Empty", and one 300 or wider gets the longer hint.
    const char* status =
        look.filled ? (look.playing ? "Playing" : "Recall") : (r.W() < 300 ? "Empty" : "Empty: store a sound first");
    // The status text is 15 for text sizes under 30, else 17, at alpha 216.
    g.DrawText(TextStyle(kFontMedium, textSize < 30 ? 15.f : 17.f, look.text.WithAlpha(216), EAlign::Far), status,
               IRECT(r.L + 22, r.T, r.R - 22, r.B));
}

class RecallPad : public SlotControl {
public:
    using SlotControl::SlotControl;
    void OnMouseDown(float, float, const IMouseMod&) override { Recall(); }
    void Draw(IGraphics& g) override;
};

void RecallPad::Draw(IGraphics& g) {
    const IRECT in = GetRECT().GetPadded(-2);
    // s2 is never below 13; a text size of 20 gives 13, and 40 gives 16.
    const float wi = in.W(), hi = in.H(), s = textSize, s2 = std::max(13.f, 0.4f * s);
    const SlotLook look = LookOf(*mModel, slot);
    if (look.playing) DrawRaisedCard(g, in, ColorCoral, 12, false);
    else DrawInsetPanel(g, in, look.filled, 12);
    const char* status = look.playing  ? "Playing"
                         : look.filled ? (wi < 200 ? "Recall" : "Tap to recall")
                                       : (wi < 200 ? "Empty" : "Empty: store on Main");
    const kit::IText letter = TextStyle(kFontBold, s, look.text, EAlign::Near);
    const IColor statusColour = look.text.WithAlpha(216);
    // There are three arrangements: narrow but wide for its height (for example, 180 by 100) puts
    // both texts on one row; wider than 2.4 times the height (for example, 300 by 100) does too,
    // with a fixed letter box; anything else (for example, 150 by 150) puts the letter at the top
    // and the status at the bottom.
    if (wi < 200 && wi > 1.6f * hi) {
        g.DrawText(letter, Letter(), IRECT(in.L + 14, in.T, in.R, in.B));
        g.DrawText(TextStyle(kFontMedium, s2, statusColour, EAlign::Far), status,
                   IRECT(in.L + 10, in.T, in.R - 10, in.B));
    } else if (wi > 2.4f * hi) {
        g.DrawText(letter, Letter(), IRECT(in.L + 18, in.T, in.L + 18 + 1.6f * s, in.B));
        g.DrawText(TextStyle(kFontMedium, s2, statusColour, EAlign::Far), status,
                   IRECT(in.L + 16, in.T, in.R - 16, in.B));
    } else {
        g.DrawText(letter, Letter(), IRECT(in.L + 20, in.T + 12, in.R, in.T + 12 + 1.3f * s));
        g.DrawText(TextStyle(kFontMedium, s2, statusColour, EAlign::Near), status,
                   IRECT(in.L + 20, in.B - 2.4f * s2, in.R - 12, in.B - 10));
    }
}

// Stores the current sound into its slot and confirms for 1.2 s; a second press starts the 1.2 s again.
class StoreButton : public SlotControl {
public:
    static constexpr double kConfirmSeconds = 1.2;

    using SlotControl::SlotControl;
    void OnMouseDown(float, float, const IMouseMod&) override {
        mModel->StoreToSlot(slot);
        // The deadline is set from now each press, so a second press during the confirmation
        // restarts the full 1.2 s.
        flashUntil = mModel->SteadyNowSeconds() + kConfirmSeconds;
    }
    void Draw(IGraphics& g) override;

private:
    bool Flashing() const { return mModel->SteadyNowSeconds() < flashUntil; }
    // Listing the flash state makes the list differ once the deadline passes, even with no press.
    void AddOwnInputs(DrawInputList& list) const override { list.Add(Flashing()); }

    double flashUntil = 0;  // steady-clock seconds; the confirmation shows before it
};

void StoreButton::Draw(IGraphics& g) {
    const IRECT& r = GetRECT();
    const bool flashing = Flashing();
    if (flashing) DrawRaisedCard(g, r, ColorCoral, 7, false);
    else DrawInsetPanel(g, r, true, 7);
    // The text follows the slot letter and whether the confirmation is still showing.
    const char* text = slot == 0 ? (flashing ? "Stored in A" : "Store A") : (flashing ? "Stored in B" : "Store B");
    g.DrawText(TextStyle(kFontSemiBold, textSize, flashing ? ColorWhite : ColorInk), text, r);
}

}  // namespace

std::unique_ptr<kit::IControl> MakeSlotButton(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<SlotButton>(record, model);
}

std::unique_ptr<kit::IControl> MakeRecallPad(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<RecallPad>(record, model);
}

std::unique_ptr<kit::IControl> MakeStoreButton(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<StoreButton>(record, model);
}
