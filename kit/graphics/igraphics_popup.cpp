// The kit's own popup menu, drawn over every control.
#include <algorithm>
#include <cmath>

#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/text_fit.h"

namespace kit {

namespace {

// The menu's text, in pixels at the screen's scale (see kMenuRowHeight).
constexpr float kMenuTextSize = 16.f;
// The widest text column a menu grows to; a longer item (a preset name of 200 characters) ends in "…"
// instead of stretching the menu over the whole window.
constexpr float kMenuMaxTextWidth = 360.f;
constexpr const char* kKitFont = "Roboto-Regular";

}  // namespace

// The height of one menu row in surface units, scaled by MenuUnit.
float IGraphics::GetPopupMenuRowHeight() const { return MenuUnit() * kMenuRowHeight; }

void IGraphics::CreatePopupMenu(IControl& caller, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
    // Any open menu is answered as not chosen and any entry is cancelled first, so at most one of
    // them is open at a time.
    if (mMenu.menu) AnswerMenu(false, -1);
    if (mEntry.caller) CompleteEntry(false);
    menu.SetChosenItemIdx(-1);
    mMenu = MenuState();
    mMenu.caller = &caller;
    mMenu.menu = &menu;
    mMenu.valIdx = valIdx;
    // A non-finite anchor becomes the all-zero rectangle, so the menu opens at the top-left
    // corner.
    mMenu.anchor = bounds.AllFinite() ? bounds : IRECT();
    LayoutMenu();
    mRepaintPending = true;
    NotifyInvalidate();
}

void IGraphics::LayoutMenu() {
    const IPopupMenu& menu = *mMenu.menu;
    IText style(MenuUnit() * kMenuTextSize, COLOR_BLACK, kKitFont, EAlign::Near);
    float textW = 0.f;
    for (int i = 0; i < menu.NItems(); ++i) {
        IRECT r;
        textW = std::max(textW, MeasureText(style, menu.GetItemText(i), r));
    }
    textW = std::min(textW, kMenuMaxTextWidth * MenuUnit());
    // The width is the larger of the anchor's width and the widest item's text (capped) plus 56
    // units of margin, but no wider than the surface. At unit 1 with items up to 500 wide, this
    // gives 360 + 56 = 416.
    float w = std::min(float(mWidth), std::max(mMenu.anchor.W(), textW + 56.f * MenuUnit()));
    // An empty menu still gets a frame one row high.
    int n = std::max(menu.NItems(), 1);
    // At least one row, even when the surface is shorter than a row.
    int fit = std::max(1, int((mHeight - 2 * MenuUnit() * kMenuPad) / (MenuUnit() * kMenuRowHeight)));
    mMenu.rowsShown = std::min(n, fit);
    float h = mMenu.rowsShown * MenuUnit() * kMenuRowHeight + 2 * MenuUnit() * kMenuPad;
    float top = mMenu.anchor.B;
    if (top + h > mHeight) top = mMenu.anchor.T - h;  // above the anchor when it does not fit below
    // After the above-or-below choice, the frame is clamped into the surface. If the menu is
    // taller than the surface, it is pinned to the top.
    top = std::clamp(top, 0.f, std::max(0.f, mHeight - h));
    float left = std::clamp(mMenu.anchor.L, 0.f, std::max(0.f, mWidth - w));
    mMenu.frame = IRECT(left, top, left + w, top + h);
    // Start with the ticked item in view.
    for (int i = 0; i < menu.NItems(); ++i) {
        if (menu.IsItemChecked(i)) {
            // Only the first ticked item counts. It becomes the top row, but the scroll never goes
            // past the last full page: with 10 rows shown and 30 items, a tick on item 25 gives
            // scroll 20.
            if (i >= mMenu.rowsShown) mMenu.scroll = std::min(i, menu.NItems() - mMenu.rowsShown);
            break;
        }
    }
}

IRECT IGraphics::GetPopupMenuItemBounds(int idx) const {
    // Items scrolled out of view get an all-zero rectangle.
    if (!mMenu.menu || idx < mMenu.scroll || idx >= mMenu.scroll + mMenu.rowsShown) return {};
    float top = mMenu.frame.T + MenuUnit() * kMenuPad + (idx - mMenu.scroll) * MenuUnit() * kMenuRowHeight;
    return {mMenu.frame.L, top, mMenu.frame.R, top + MenuUnit() * kMenuRowHeight};
}

void IGraphics::AnswerMenu(bool chosen, int index) {
    MenuState m = mMenu;
    // The state is reset before the caller is told, so a new menu the caller opens from its
    // handler is not wiped out afterwards.
    mMenu = MenuState();
    mRepaintPending = true;
    if (!m.menu) return;
    // The chosen index is stored before the callback so the caller can read it. A dismissal passes
    // a null menu.
    m.menu->SetChosenItemIdx(chosen ? index : -1);
    m.caller->OnPopupMenuSelection(chosen ? m.menu : nullptr, m.valIdx);
}

// Requires an open menu. The drawing state is saved and restored so that the menu's paint settings
// do not carry over to later drawing.
void IGraphics::DrawPopupMenu() {
    const IPopupMenu& menu = *mMenu.menu;
    const IRECT& f = mMenu.frame;
    const float u = MenuUnit();
    mDraw->SaveState();
    DrawFastDropShadow(f, f.GetPadded(10.f * u), 4.f * u, 6.f * u, 10.f * u);
    FillRoundRect(IColor(255, 250, 248, 244), f, 6.f * u);
    DrawRoundRect(IColor(255, 150, 142, 130), f, 6.f * u, nullptr, u);
    IText style(u * kMenuTextSize, IColor(255, 40, 36, 32), kKitFont, EAlign::Near);
    for (int row = 0; row < mMenu.rowsShown; ++row) {
        int idx = mMenu.scroll + row;
        const IPopupMenu::Item* item = menu.GetItem(idx);
        // Stops at the first missing item, for a menu with fewer items than the rows shown.
        if (!item) break;
        IRECT r = GetPopupMenuItemBounds(idx);
        if (item->GetIsSeparator()) {
            DrawLine(IColor(255, 200, 192, 180), r.L + 8 * u, r.MH(), r.R - 8 * u, r.MH(), nullptr, u);
            continue;
        }
        // Only enabled rows are highlighted under the hover.
        if (idx == mMenu.hover && item->GetEnabled())
            FillRect(IColor(255, 226, 218, 204), r.GetPadded(2 * u, 0, -2 * u, 0));
        IText s = style;
        if (item->GetIsTitle()) s.mFGColor = IColor(255, 120, 112, 100);
        else if (!item->GetEnabled()) s.mFGColor = IColor(255, 170, 164, 156);
        if (item->GetChecked()) {  // a tick mark, drawn: the kit's fonts have no tick character
            PathClear();
            PathMoveTo(r.L + 10 * u, r.MH());
            PathLineTo(r.L + 15 * u, r.MH() + 5 * u);
            PathLineTo(r.L + 24 * u, r.MH() - 6 * u);
            IStrokeOptions o;
            o.mCapOption = ELineCap::Round;
            o.mJoinOption = ELineJoin::Round;
            PathStroke(s.mFGColor, 2.f * u, o);
        }
        // The text starts 32 units in, past the tick, which spans from 10 to 24 units.
        const IRECT textRect(r.L + 32 * u, r.T, r.R - 12 * u, r.B);
        DrawFittedText(*this, FitText(*this, s, item->GetText(), textRect, 1, s.mSize), textRect);
    }
    // Scroll marks when rows are hidden above or below.
    IColor mark(255, 120, 112, 100);
    // An upward mark is drawn when rows are hidden above and a downward mark when rows are hidden
    // below.
    if (mMenu.scroll > 0) FillTriangle(mark, f.MW() - 6 * u, f.T + 5 * u, f.MW() + 6 * u, f.T + 5 * u, f.MW(), f.T + u);
    if (mMenu.scroll + mMenu.rowsShown < menu.NItems())
        FillTriangle(mark, f.MW() - 6 * u, f.B - 5 * u, f.MW() + 6 * u, f.B - 5 * u, f.MW(), f.B - u);
    mDraw->RestoreState();
}

}  // namespace kit
