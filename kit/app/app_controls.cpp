/*
 * Implements the standalone program's dialog and menu-bar controls on the kit, with FocusRing
 * routing a dialog's keys to them. A key reaches FocusRing::OnKey, which moves the focus over the
 * FocusableControls in their added order or calls the focused one's Activate or Step. A mouse
 * press on a button or choice ends in the same actions. Choice lists and menus open through the
 * surface's CreatePopupMenu, and the pick comes back to the OnPopupMenuSelection of the control
 * that opened them. Most setters mark the control dirty only when its shown state actually
 * changes.
 */
#include "kit/app/app_controls.h"

#include <algorithm>
#include <utility>

namespace kit::app {
namespace {

// The one text style of buttons, choices and titles, with the text-entry colours set to the
// program's field and text colours.
kit::IText Style(float size, const kit::IColor& color, kit::EAlign align = kit::EAlign::Center) {
    kit::IText t(size, color, "Roboto-Regular", align);
    t.mTextEntryBGColor = AppColors::Field();
    t.mTextEntryFGColor = AppColors::Text();
    return t;
}

}  // namespace

TextLabel::TextLabel(const kit::IRECT& bounds, std::string text, const kit::IText& style)
    : kit::IControl(bounds), mText(std::move(text)), mStyle(style) {
    // A label takes no mouse events.
    SetIgnoreMouse(true);
}

void TextLabel::Draw(kit::IGraphics& g) { g.DrawText(mStyle, mText.c_str(), mRECT); }

void TextLabel::SetText(std::string text) {
    // Setting the text it already shows marks nothing dirty.
    if (text == mText) return;
    mText = std::move(text);
    SetDirty(false);
}

void FocusableControl::SetFocus(bool focused) {
    if (focused == mFocused) return;
    mFocused = focused;
    SetDirty(false);
}

void FocusableControl::DrawFocusMark(kit::IGraphics& g, float cornerRadius) const {
    // The check on TakesFocus hides the mark on a control that was disabled or hidden after it
    // took the focus.
    if (!mFocused || !TakesFocus()) return;
    // 3 units out, so that the ring stays clear of the control's own border and of its neighbours (the
    // dialogs keep at least 10 units between controls).
    constexpr float kGap = 3.f;
    g.DrawRoundRect(AppColors::Accent(), mRECT.GetPadded(kGap), cornerRadius + kGap, nullptr, 2.f);
}

void FocusRing::Add(FocusableControl* c) {
    if (c) mControls.push_back(c);
}

void FocusRing::Move(int direction) {
    // With no controls, Tab does nothing.
    const int n = static_cast<int>(mControls.size());
    if (n == 0) return;
    // Before the first Tab, forwards starts at the first control and backwards at the last.
    int i = mFocus >= 0 ? mFocus : (direction > 0 ? -1 : 0);
    // Each control is tried at most once. If none takes the focus, the focus stays where it was.
    for (int k = 0; k < n; ++k) {
        // The double modulo keeps i in 0..n-1 for a negative direction, since % of a negative
        // number is negative. Example: n = 3, no focus yet, Shift+Tab: i starts at 0 and becomes
        // ((0 - 1) % 3 + 3) % 3 = 2, the last control.
        i = ((i + direction) % n + n) % n;
        if (!mControls[static_cast<std::size_t>(i)]->TakesFocus()) continue;
        if (FocusableControl* old = Focused()) old->SetFocus(false);
        mFocus = i;
        mControls[static_cast<std::size_t>(i)]->SetFocus(true);
        return;
    }
}

bool FocusRing::OnKey(const kit::IWindowKey& key) {
    if (mSurface.IsPopupMenuOpen() || mSurface.IsTextEntryOpen()) return false;
    if (key.ctrl || key.alt) return false;  // chords are the window's (accelerators)
    FocusableControl* focused = Focused();
    // Such a control counts as unfocused, so Enter falls to the dialog's accept and the arrows and
    // Space do nothing.
    if (focused && !focused->TakesFocus()) focused = nullptr;  // disabled or hidden since it took the focus
    switch (key.vk) {
        case kit::EVirtualKey::Tab: Move(key.shift ? -1 : 1); return true;
        case kit::EVirtualKey::Escape:
            if (mActions.cancel) mActions.cancel();
            return true;
        case kit::EVirtualKey::Return:
            if (focused && focused->TakesEnter()) focused->Activate();
            else if (mActions.accept) mActions.accept();
            return true;
        case kit::EVirtualKey::Up: return focused && focused->Step(-1);
        case kit::EVirtualKey::Down: return focused && focused->Step(1);
        default: break;
    }
    // Space comes as text with no virtual key. It counts as used only when the focused control's
    // Activate did something.
    if (key.vk == kit::EVirtualKey::None && key.utf8 == " ") return focused && focused->Activate();
    return false;
}

PushButton::PushButton(const kit::IRECT& bounds, std::string label, std::function<void()> action, bool primary)
    : FocusableControl(bounds), mLabel(std::move(label)), mAction(std::move(action)), mPrimary(primary) {}

void PushButton::Draw(kit::IGraphics& g) {
    const kit::IColor face = mPressed ? AppColors::Hover() : (mPrimary ? AppColors::Accent() : AppColors::Field());
    g.FillRoundRect(face, mRECT, 4.f);
    g.DrawRoundRect(AppColors::Border(), mRECT, 4.f);
    g.DrawText(Style(15.f, mPrimary && !mPressed ? kit::IColor(255, 24, 24, 26) : AppColors::Text()), mLabel.c_str(),
               mRECT);
    DrawFocusMark(g, 4.f);
}

void PushButton::OnMouseDown(float, float, const kit::IMouseMod& mod) {
    // Only a left press arms the button.
    if (!mod.L) return;
    mPressed = true;
    SetDirty(false);
}

void PushButton::OnMouseUp(float x, float y, const kit::IMouseMod&) {
    const bool wasPressed = mPressed;
    mPressed = false;
    SetDirty(false);
    // The action runs only for a release inside the target that follows a press on the button, so
    // dragging off before releasing cancels it.
    if (wasPressed && mTargetRECT.Contains(x, y) && mAction) mAction();
}

void PushButton::OnTouchCancelled(float, float, const kit::IMouseMod&) {
    mPressed = false;
    SetDirty(false);
}

bool PushButton::Activate() {
    // A disabled button ignores Space and Enter as it would a click.
    if (IsDisabled() || !mAction) return false;
    mAction();
    return true;
}

ChoiceBox::ChoiceBox(const kit::IRECT& bounds, std::function<void(int)> onChoose)
    : FocusableControl(bounds), mOnChoose(std::move(onChoose)) {}

std::string ChoiceBox::SelectedText() const {
    // A selection of -1, or one past the list, shows the placeholder.
    return mSelected >= 0 && mSelected < static_cast<int>(mChoices.size()) ? mChoices[mSelected] : mPlaceholder;
}

void ChoiceBox::Draw(kit::IGraphics& g) {
    g.FillRoundRect(IsDisabled() ? AppColors::Background() : AppColors::Field(), mRECT, 3.f);
    g.DrawRoundRect(AppColors::Border(), mRECT, 3.f);
    // The text stops 28 units short of the right edge, clear of the arrow centred 15 units in.
    const kit::IRECT text(mRECT.L + 10.f, mRECT.T, mRECT.R - 28.f, mRECT.B);
    g.DrawText(Style(14.f, IsDisabled() || mSelected < 0 ? AppColors::DimText() : AppColors::Text(), kit::EAlign::Near),
               SelectedText().c_str(), text);
    // The drop-down arrow.
    const float cx = mRECT.R - 15.f, cy = (mRECT.T + mRECT.B) * 0.5f;
    g.FillTriangle(AppColors::DimText(), cx - 5.f, cy - 2.5f, cx + 5.f, cy - 2.5f, cx, cy + 3.5f);
    DrawFocusMark(g, 3.f);
}

void ChoiceBox::OnMouseDown(float, float, const kit::IMouseMod& mod) {
    if (mod.L) Activate();
}

bool ChoiceBox::Activate() {
    // The menu is rebuilt from mChoices on each opening, with the shown choice checked. The pick
    // returns through OnPopupMenuSelection.
    if (IsDisabled() || mChoices.empty() || !GetUI()) return false;
    mMenu.Clear();
    for (const std::string& c : mChoices) mMenu.AddItem(c.c_str());
    if (mSelected >= 0) mMenu.CheckItemAlone(mSelected);
    GetUI()->CreatePopupMenu(*this, mMenu, mRECT);
    return true;
}

bool ChoiceBox::Step(int direction) {
    if (IsDisabled() || mChoices.empty()) return false;
    const int last = static_cast<int>(mChoices.size()) - 1;
    // Nothing chosen yet (a placeholder shown): either key takes the first entry.
    const int next = mSelected < 0 ? 0 : std::clamp(mSelected + direction, 0, last);
    if (next != mSelected) Choose(next);
    return true;
}

void ChoiceBox::OnPopupMenuSelection(kit::IPopupMenu* menu, int) {
    // A dismissed menu reports a negative index and changes nothing.
    if (menu && menu->GetChosenItemIdx() >= 0) Choose(menu->GetChosenItemIdx());
}

void ChoiceBox::Choose(int index) {
    // An out-of-range index is ignored. An index equal to the current one still calls mOnChoose.
    if (index < 0 || index >= static_cast<int>(mChoices.size())) return;
    mSelected = index;
    SetDirty(false);
    if (mOnChoose) mOnChoose(index);
}

void ChoiceBox::SetChoices(std::vector<std::string> choices, int selected, std::string placeholder) {
    mChoices = std::move(choices);
    mPlaceholder = std::move(placeholder);
    // A selected index outside the new list shows the placeholder.
    mSelected = selected >= 0 && selected < static_cast<int>(mChoices.size()) ? selected : -1;
    SetDirty(false);
}

MenuBarTitle::MenuBarTitle(const kit::IRECT& bounds, std::string title, std::function<void(const kit::IRECT&)> onOpen)
    : kit::IControl(bounds), mTitle(std::move(title)), mOnOpen(std::move(onOpen)) {}

void MenuBarTitle::Draw(kit::IGraphics& g) {
    if (mOpen) g.FillRect(AppColors::Hover(), mRECT);
    g.DrawText(Style(15.f, AppColors::Text()), mTitle.c_str(), mRECT);
}

void MenuBarTitle::OnMouseDown(float, float, const kit::IMouseMod& mod) {
    if (mod.L && mOnOpen) mOnOpen(mRECT);
}

void MenuBarTitle::SetOpen(bool open) {
    if (open == mOpen) return;
    mOpen = open;
    SetDirty(false);
}

// Zero-sized and deaf to the mouse: it exists only to own popup menus.
MenuAnchor::MenuAnchor() : kit::IControl(kit::IRECT(0, 0, 0, 0)) { SetIgnoreMouse(true); }

void MenuAnchor::OnPopupMenuSelection(kit::IPopupMenu* menu, int) {
    // Taken first: the answer may open another menu through this anchor.
    std::function<void(int)> answer = std::move(mOnAnswer);
    // A moved-from std::function is left valid but unspecified, so it is emptied explicitly.
    mOnAnswer = nullptr;
    if (answer) answer(menu ? menu->GetChosenItemIdx() : -1);
}

void MenuAnchor::Show(kit::IPopupMenu& menu, const kit::IRECT& bounds, std::function<void(int)> onAnswer) {
    // Without a UI the menu is not shown, and onAnswer is dropped uncalled.
    if (!GetUI()) return;
    // Opening dismisses a menu still open, whose answer (-1) goes to the old callback first.
    GetUI()->CreatePopupMenu(*this, menu, bounds);
    mOnAnswer = std::move(onAnswer);
}

}  // namespace kit::app
