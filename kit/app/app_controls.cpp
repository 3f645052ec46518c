#include "kit/app/app_controls.h"

#include <algorithm>
#include <utility>

namespace heron::app {
namespace {

kit::IText Style(float size, const kit::IColor& color, kit::EAlign align = kit::EAlign::Center) {
    kit::IText t(size, color, "Roboto-Regular", align);
    t.mTextEntryBGColor = AppColors::Field();
    t.mTextEntryFGColor = AppColors::Text();
    return t;
}

} // namespace

TextLabel::TextLabel(const kit::IRECT& bounds, std::string text, const kit::IText& style)
    : kit::IControl(bounds), text_(std::move(text)), style_(style) {
    SetIgnoreMouse(true);
}

void TextLabel::Draw(kit::IGraphics& g) { g.DrawText(style_, text_.c_str(), mRECT); }

void TextLabel::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    SetDirty(false);
}

void FocusableControl::SetFocus(bool focused) {
    if (focused == mFocused) return;
    mFocused = focused;
    SetDirty(false);
}

void FocusableControl::DrawFocusMark(kit::IGraphics& g, float cornerRadius) const {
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
    const int n = static_cast<int>(mControls.size());
    if (n == 0) return;
    // Before the first Tab, forwards starts at the first control and backwards at the last.
    int i = mFocus >= 0 ? mFocus : (direction > 0 ? -1 : 0);
    for (int k = 0; k < n; ++k) {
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
    if (key.vk == kit::EVirtualKey::None && key.utf8 == " ") return focused && focused->Activate();
    return false;
}

PushButton::PushButton(const kit::IRECT& bounds, std::string label, std::function<void()> action, bool primary)
    : FocusableControl(bounds), label_(std::move(label)), action_(std::move(action)), primary_(primary) {}

void PushButton::Draw(kit::IGraphics& g) {
    const kit::IColor face = pressed_ ? AppColors::Hover() : (primary_ ? AppColors::Accent() : AppColors::Field());
    g.FillRoundRect(face, mRECT, 4.f);
    g.DrawRoundRect(AppColors::Border(), mRECT, 4.f);
    g.DrawText(Style(15.f, primary_ && !pressed_ ? kit::IColor(255, 24, 24, 26) : AppColors::Text()), label_.c_str(),
               mRECT);
    DrawFocusMark(g, 4.f);
}

void PushButton::OnMouseDown(float, float, const kit::IMouseMod& mod) {
    if (!mod.L) return;
    pressed_ = true;
    SetDirty(false);
}

void PushButton::OnMouseUp(float x, float y, const kit::IMouseMod&) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    SetDirty(false);
    if (wasPressed && mTargetRECT.Contains(x, y) && action_) action_();
}

void PushButton::OnTouchCancelled(float, float, const kit::IMouseMod&) {
    pressed_ = false;
    SetDirty(false);
}

bool PushButton::Activate() {
    if (IsDisabled() || !action_) return false;
    action_();
    return true;
}

ChoiceBox::ChoiceBox(const kit::IRECT& bounds, std::function<void(int)> onChoose)
    : FocusableControl(bounds), onChoose_(std::move(onChoose)) {}

std::string ChoiceBox::SelectedText() const {
    return selected_ >= 0 && selected_ < static_cast<int>(choices_.size()) ? choices_[selected_] : placeholder_;
}

void ChoiceBox::Draw(kit::IGraphics& g) {
    g.FillRoundRect(IsDisabled() ? AppColors::Background() : AppColors::Field(), mRECT, 3.f);
    g.DrawRoundRect(AppColors::Border(), mRECT, 3.f);
    const kit::IRECT text(mRECT.L + 10.f, mRECT.T, mRECT.R - 28.f, mRECT.B);
    g.DrawText(Style(14.f, IsDisabled() || selected_ < 0 ? AppColors::DimText() : AppColors::Text(), kit::EAlign::Near),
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
    if (IsDisabled() || choices_.empty() || !GetUI()) return false;
    menu_.Clear();
    for (const std::string& c : choices_) menu_.AddItem(c.c_str());
    if (selected_ >= 0) menu_.CheckItemAlone(selected_);
    GetUI()->CreatePopupMenu(*this, menu_, mRECT);
    return true;
}

bool ChoiceBox::Step(int direction) {
    if (IsDisabled() || choices_.empty()) return false;
    const int last = static_cast<int>(choices_.size()) - 1;
    // Nothing chosen yet (a placeholder shown): either key takes the first entry.
    const int next = selected_ < 0 ? 0 : std::clamp(selected_ + direction, 0, last);
    if (next != selected_) Choose(next);
    return true;
}

void ChoiceBox::OnPopupMenuSelection(kit::IPopupMenu* menu, int) {
    if (menu && menu->GetChosenItemIdx() >= 0) Choose(menu->GetChosenItemIdx());
}

void ChoiceBox::Choose(int index) {
    if (index < 0 || index >= static_cast<int>(choices_.size())) return;
    selected_ = index;
    SetDirty(false);
    if (onChoose_) onChoose_(index);
}

void ChoiceBox::SetChoices(std::vector<std::string> choices, int selected, std::string placeholder) {
    choices_ = std::move(choices);
    placeholder_ = std::move(placeholder);
    selected_ = selected >= 0 && selected < static_cast<int>(choices_.size()) ? selected : -1;
    SetDirty(false);
}

MenuBarTitle::MenuBarTitle(const kit::IRECT& bounds, std::string title, std::function<void(const kit::IRECT&)> onOpen)
    : kit::IControl(bounds), title_(std::move(title)), onOpen_(std::move(onOpen)) {}

void MenuBarTitle::Draw(kit::IGraphics& g) {
    if (open_) g.FillRect(AppColors::Hover(), mRECT);
    g.DrawText(Style(15.f, AppColors::Text()), title_.c_str(), mRECT);
}

void MenuBarTitle::OnMouseDown(float, float, const kit::IMouseMod& mod) {
    if (mod.L && onOpen_) onOpen_(mRECT);
}

void MenuBarTitle::SetOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    SetDirty(false);
}

MenuAnchor::MenuAnchor() : kit::IControl(kit::IRECT(0, 0, 0, 0)) { SetIgnoreMouse(true); }

void MenuAnchor::OnPopupMenuSelection(kit::IPopupMenu* menu, int) {
    // Taken first: the answer may open another menu through this anchor.
    std::function<void(int)> answer = std::move(onAnswer_);
    onAnswer_ = nullptr;
    if (answer) answer(menu ? menu->GetChosenItemIdx() : -1);
}

void MenuAnchor::Show(kit::IPopupMenu& menu, const kit::IRECT& bounds, std::function<void(int)> onAnswer) {
    if (!GetUI()) return;
    // Opening dismisses a menu still open, whose answer (-1) goes to the old callback first.
    GetUI()->CreatePopupMenu(*this, menu, bounds);
    onAnswer_ = std::move(onAnswer);
}

} // namespace heron::app
