#pragma once
// The few controls the standalone program's own surfaces need: its menu bar, the About box and the
// preferences dialog. Drawn with the kit like the editor, in the dark grey of a device's back panel.
#include <functional>
#include <string>
#include <vector>

#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/platform_window.h"

namespace kit::app {

// Colours of the program's own surfaces.
struct AppColors {
    static kit::IColor Background() { return kit::IColor(255, 38, 40, 44); }
    static kit::IColor Bar() { return kit::IColor(255, 30, 31, 34); }
    static kit::IColor Text() { return kit::IColor(255, 232, 230, 225); }
    static kit::IColor DimText() { return kit::IColor(255, 160, 158, 152); }
    static kit::IColor Field() { return kit::IColor(255, 54, 57, 63); }
    static kit::IColor Border() { return kit::IColor(255, 84, 88, 97); }
    static kit::IColor Hover() { return kit::IColor(255, 66, 70, 78); }
    static kit::IColor Accent() { return kit::IColor(255, 214, 128, 58); }
};

// A line of text.
class TextLabel final : public kit::IControl {
public:
    TextLabel(const kit::IRECT& bounds, std::string text, const kit::IText& style);
    void Draw(kit::IGraphics& g) override;
    void SetText(std::string text);
    const std::string& GetText() const { return mText; }

private:
    std::string mText;
    kit::IText mStyle;
};

// A control of a dialog that the keyboard reaches: the dialog's FocusRing moves the focus over these.
class FocusableControl : public kit::IControl {
public:
    using kit::IControl::IControl;
    // Tab stops only at a control that is shown and enabled.
    bool TakesFocus() const { return !IsHidden() && !IsDisabled(); }
    bool HasFocus() const { return mFocused; }
    void SetFocus(bool focused);
    // Space with the focus here (and Enter, where TakesEnter): true when it did something.
    virtual bool Activate() = 0;
    // Up (-1) or Down (+1) with the focus here: true when used.
    virtual bool Step(int) { return false; }
    // Enter acts on this control itself instead of the dialog's default button (a button does).
    virtual bool TakesEnter() const { return false; }

protected:
    // The focus mark: a 2-unit ring of the accent colour just outside the control, drawn while it has
    // the focus and takes it.
    void DrawFocusMark(kit::IGraphics& g, float cornerRadius) const;

private:
    bool mFocused = false;
};

// The keyboard focus of one dialog: its focusable controls in reading order. No control has the focus
// (and none shows the mark) until the first Tab. The dialog hands it every key before its surface:
// - Tab and Shift+Tab move the focus to the next and previous control that takes it, wrapping;
// - Space activates the focused control (a button runs, a choice opens its list);
// - Up and Down step a focused choice;
// - Enter runs a focused button, anywhere else the dialog's default (OK);
// - Escape is the dialog's Cancel.
// While the surface shows an open list or text entry, the keys are that one's (OnKey returns false).
class FocusRing {
public:
    struct Actions {
        std::function<void()> accept;  // Enter away from a button
        std::function<void()> cancel;  // Escape
    };
    FocusRing(kit::IGraphics& surface, Actions actions) : mSurface(surface), mActions(std::move(actions)) {}

    // Appends c (attached to the ring's surface, which owns it) to the order.
    void Add(FocusableControl* c);
    // The focused control, null before the first Tab.
    FocusableControl* Focused() const { return mFocus >= 0 ? mControls[static_cast<std::size_t>(mFocus)] : nullptr; }
    // Moves the focus by one stop forwards (+1) or backwards (-1), skipping controls that take none.
    void Move(int direction);
    // A key of the dialog's window; true when used.
    bool OnKey(const kit::IWindowKey& key);

private:
    kit::IGraphics& mSurface;
    Actions mActions;
    std::vector<FocusableControl*> mControls;
    int mFocus = -1;
};

// A button that runs its action on a release over it.
class PushButton final : public FocusableControl {
public:
    PushButton(const kit::IRECT& bounds, std::string label, std::function<void()> action, bool primary = false);
    void Draw(kit::IGraphics& g) override;
    void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const kit::IMouseMod& mod) override;
    void OnTouchCancelled(float x, float y, const kit::IMouseMod& mod) override;
    bool Activate() override;
    bool TakesEnter() const override { return true; }

private:
    std::string mLabel;
    std::function<void()> mAction;
    bool mPrimary;
    bool mPressed = false;
};

// A field showing one of a list of choices; a press opens the list as a popup menu.
class ChoiceBox final : public FocusableControl {
public:
    ChoiceBox(const kit::IRECT& bounds, std::function<void(int index)> onChoose);
    void Draw(kit::IGraphics& g) override;
    void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
    void OnPopupMenuSelection(kit::IPopupMenu* menu, int valIdx) override;
    // Space opens the list; Up and Down choose the neighbouring entry, stopping at the ends.
    bool Activate() override;
    bool Step(int direction) override;

    // The choices and the one shown (-1 shows `placeholder`).
    void SetChoices(std::vector<std::string> choices, int selected, std::string placeholder = "");
    int Selected() const { return mSelected; }
    const std::vector<std::string>& Choices() const { return mChoices; }
    std::string SelectedText() const;
    // What a press does, for tests that drive the dialog without a pointer.
    void Choose(int index);

private:
    std::vector<std::string> mChoices;
    std::string mPlaceholder;
    int mSelected = -1;
    std::function<void(int)> mOnChoose;
    kit::IPopupMenu mMenu;
};

// One title of the menu bar ("File"); a press runs its action with the title's bounds.
class MenuBarTitle final : public kit::IControl {
public:
    MenuBarTitle(const kit::IRECT& bounds, std::string title, std::function<void(const kit::IRECT&)> onOpen);
    void Draw(kit::IGraphics& g) override;
    void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
    void SetOpen(bool open);

private:
    std::string mTitle;
    std::function<void(const kit::IRECT&)> mOnOpen;
    bool mOpen = false;
};

// An invisible control that owns a popup menu shown on another surface than the one that asked for it
// (the menu bar's menus drop into the editor's surface) and passes the answer on.
class MenuAnchor final : public kit::IControl {
public:
    MenuAnchor();
    void Draw(kit::IGraphics&) override {}
    void OnPopupMenuSelection(kit::IPopupMenu* menu, int valIdx) override;
    // Shows menu below bounds (design units of the anchor's surface); onAnswer gets the chosen item's
    // index, or -1 when the menu was dismissed.
    void Show(kit::IPopupMenu& menu, const kit::IRECT& bounds, std::function<void(int)> onAnswer);

private:
    std::function<void(int)> mOnAnswer;
};

}  // namespace kit::app
