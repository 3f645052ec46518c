// Mouse, touch, wheel and key events: to the popup menu or the text entry while one is open, else to
// the control under the pointer or the one that holds the press.
#include <algorithm>
#include <cmath>

#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/utf8.h"

namespace kit {

// The checks run in a fixed order: an open popup menu takes the press first, then an open text
// entry, and only then the controls. A press that the menu or the entry consumes never reaches a
// control and is never captured.
void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    mValuesStale = true;  // input may move a value without changing its parameter
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (mMenu.menu) {
        // A press outside the menu closes it with nothing chosen. The press is consumed, so the
        // control under it does not receive it.
        if (!mMenu.frame.Contains(x, y)) {
            AnswerMenu(false, -1);
            return;
        }
        float rowTop = mMenu.frame.T + MenuUnit() * kMenuPad;
        // The row is counted from the top of the first row, below the padding. For example, with
        // rows 24 high starting at y 100, a press at y 150 lands in row 2, which is item scroll +
        // 2.
        int row = int(std::floor((y - rowTop) / (MenuUnit() * kMenuRowHeight)));
        // A press in the padding above the first row or below the last shown row selects nothing
        // and leaves the menu open.
        if (row < 0 || row >= mMenu.rowsShown) return;
        int idx = mMenu.scroll + row;
        const IPopupMenu::Item* item = mMenu.menu->GetItem(idx);
        // A row past the menu's last item (GetItem gives null) or a disabled item is ignored, and
        // the menu stays open.
        if (item && item->GetEnabled()) AnswerMenu(true, idx);
        return;
    }
    if (mEntry.caller) {
        // A press outside the field ends the entry without committing it, and the press goes no
        // further.
        if (!mEntry.bounds.Contains(x, y)) {
            CompleteEntry(false);
            return;
        }
        // A press in the field puts the caret at the nearest character boundary (Shift: extends the
        // selection to it); a drag from there selects.
        MoveEntryCaret(EntryOffsetAt(x), mod.S);
        mEntry.pressed = true;
        return;
    }
    // A touch identifier still captured means its release was lost: cancel that press first.
    for (const Capture& cap : mCaptures) {
        if (cap.mod.touchID == mod.touchID) {
            // The capture is copied before erase, because cap refers into mCaptures and erase
            // invalidates it. The break below is needed for the same reason.
            Capture old = cap;
            mCaptures.erase(std::find_if(mCaptures.begin(), mCaptures.end(),
                                         [&](const Capture& c) { return c.mod.touchID == mod.touchID; }));
            old.control->OnTouchCancelled(old.x, old.y, old.mod);
            break;
        }
    }
    IControl* c = GetMouseControl(x, y);
    if (!c) return;
    // A control that already holds a press is not given a second one unless it wants multi-touch.
    // The new press is then dropped altogether and is not captured.
    if (ControlIsCaptured(c) && !c->GetWantsMultiTouch()) return;
    // The capture is recorded before the control's handler runs, so the drag, release and cancel
    // for this touchID find it.
    mCaptures.push_back({c, x, y, mod});
    c->OnMouseDown(x, y, mod);
}

// Only the first capture with this touchID is released. It is erased before the control is called,
// so a re-entrant event from the handler sees no capture for it. Non-finite coordinates become 0
// rather than dropping the release, so that the capture is always removed.
void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    mValuesStale = true;
    // Any release ends a drag-selection in the entry, whatever its touchID.
    mEntry.pressed = false;
    for (size_t i = 0; i < mCaptures.size(); ++i) {
        if (mCaptures[i].mod.touchID != mod.touchID) continue;
        IControl* c = mCaptures[i].control;
        mCaptures.erase(mCaptures.begin() + i);
        c->OnMouseUp(std::isfinite(x) ? x : 0.f, std::isfinite(y) ? y : 0.f, mod);
        return;
    }
}

void IGraphics::OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& mod) {
    mValuesStale = true;
    // A non-finite position drops the drag but keeps the capture, so the release still finds it.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    if (mEntry.caller) {
        // Only a drag that began with a press inside the field extends the selection, and only its
        // x is used.
        if (mEntry.pressed) MoveEntryCaret(EntryOffsetAt(x), true);
        return;
    }
    for (Capture& cap : mCaptures) {
        if (cap.mod.touchID != mod.touchID) continue;
        // The last position and modifiers are stored so that a later cancel of a lost release
        // reports where the press was last seen.
        cap.x = x, cap.y = y;
        IMouseMod m = mod;
        cap.mod = m;
        cap.control->OnMouseDrag(x, y, dx, dy, m);
        return;
    }
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    mValuesStale = true;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // While the menu or the entry is open, a double-click counts as a single press, so a
    // double-click on a menu row chooses it.
    if (mMenu.menu || mEntry.caller) {
        OnMouseDown(x, y, mod);
        return;
    }
    IControl* c = GetMouseControl(x, y);
    if (!c) return;
    // For such a control the second click goes through the whole press path, including capture.
    if (c->GetDblAsSingleClick()) {
        OnMouseDown(x, y, mod);
        return;
    }
    c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    mValuesStale = true;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(d)) return;
    if (mMenu.menu) {
        int n = mMenu.menu->NItems();
        int maxScroll = std::max(0, n - mMenu.rowsShown);
        // A row a notch in a menu of a few pages; a page a notch in a long one (thousands of presets),
        // so that its ends stay within reach of the wheel.
        const int rowsPerNotch = maxScroll > 2 * mMenu.rowsShown ? std::max(1, mMenu.rowsShown - 1) : 1;
        // Positive wheel deltas scroll up, and fractions round away from zero: d 1.5 gives -2
        // notches and d -0.3 gives +1. With 10 rows shown and 1000 items, maxScroll is 990 (more
        // than 20), so each notch moves 9 rows; with 25 items, maxScroll is 15, so each notch
        // moves 1 row.
        int steps = d > 0 ? -int(std::ceil(d)) : int(std::ceil(-d));
        mMenu.scroll = std::clamp(mMenu.scroll + steps * rowsPerNotch, 0, maxScroll);
        mRepaintPending = true;
        return;
    }
    // The wheel is swallowed while a text entry is open.
    if (mEntry.caller) return;
    if (IControl* c = GetMouseControl(x, y)) c->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
    mValuesStale = true;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (mMenu.menu) {
        int hover = -1;
        if (mMenu.frame.Contains(x, y)) {
            // This is the same row arithmetic as a press. A pointer outside the frame or in its
            // padding clears the hover to -1.
            int row = int(std::floor((y - mMenu.frame.T - MenuUnit() * kMenuPad) / (MenuUnit() * kMenuRowHeight)));
            if (row >= 0 && row < mMenu.rowsShown) hover = mMenu.scroll + row;
        }
        // A repaint is requested only when the highlighted row actually changes.
        if (hover != mMenu.hover) mRepaintPending = true;
        mMenu.hover = hover;
        return;
    }
    // When mouse-over is disabled, mMouseOver is left as it was and no control hears the move.
    if (!mMouseOverEnabled) return;
    IControl* c = GetMouseControl(x, y);
    // The control that was under the pointer hears OnMouseOut before the new one hears
    // OnMouseOver. The new one then hears OnMouseOver on every move.
    if (c != mMouseOver) {
        if (mMouseOver) mMouseOver->OnMouseOut();
        mMouseOver = c;
    }
    if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
    mValuesStale = true;
    if (mMouseOver) {
        IControl* c = mMouseOver;
        // The field is cleared before the call, so a re-entrant OnMouseOut from the handler does
        // not notify the same control twice.
        mMouseOver = nullptr;
        c->OnMouseOut();
    }
    if (mMenu.menu) mMenu.hover = -1;
}

// Like a release, this ends only the first capture for the touchID, but it forwards the
// coordinates unchanged.
void IGraphics::OnTouchCancelled(float x, float y, const IMouseMod& mod) {
    mValuesStale = true;
    for (size_t i = 0; i < mCaptures.size(); ++i) {
        if (mCaptures[i].mod.touchID != mod.touchID) continue;
        IControl* c = mCaptures[i].control;
        mCaptures.erase(mCaptures.begin() + i);
        c->OnTouchCancelled(x, y, mod);
        return;
    }
}

// Returns true when the menu or the entry consumed the key. While neither is open, every key is
// left to the caller.
bool IGraphics::OnKeyDown(EVirtualKey key, const IMouseMod& mod) {
    mValuesStale = true;
    if (mMenu.menu) {
        int n = mMenu.menu->NItems();
        auto step = [&](int dir) {
            int i = mMenu.hover;
            for (int k = 0; k < n; ++k) {
                // Each step wraps around and skips disabled items, giving up after n tries. With 5
                // items and the hover on 4, Down lands on 0. Home's hover of -1 makes Down's first
                // try item 0, and End's hover of n makes Up's first try item n-1.
                i = (i + dir + n) % n;
                if (const auto* item = mMenu.menu->GetItem(i); item && item->GetEnabled()) break;
            }
            mMenu.hover = i;
            if (i < mMenu.scroll) mMenu.scroll = i;
            // Scrolls just enough to keep the hover in view. With 10 rows shown, scroll 0 and
            // hover 12, the scroll becomes 3, showing rows 3 to 12.
            if (i >= mMenu.scroll + mMenu.rowsShown) mMenu.scroll = i - mMenu.rowsShown + 1;
            mRepaintPending = true;
        };
        switch (key) {
            case EVirtualKey::Escape: AnswerMenu(false, -1); return true;
            case EVirtualKey::Up:
                if (n) step(-1);
                return true;
            case EVirtualKey::Down:
                if (n) step(1);
                return true;
            case EVirtualKey::Home:  // the first item and the last (a menu's actions) at one key
                mMenu.hover = -1;
                if (n) step(1);
                return true;
            case EVirtualKey::End:
                mMenu.hover = n;
                if (n) step(-1);
                return true;
            case EVirtualKey::Return: {
                const auto* item = mMenu.menu->GetItem(mMenu.hover);
                // Return with no hover or a disabled hover leaves the menu open, but the key still
                // counts as consumed.
                if (item && item->GetEnabled()) AnswerMenu(true, mMenu.hover);
                return true;
            }
            default: return false;
        }
    }
    if (mEntry.caller) {
        const std::string& t = mEntry.text;
        const bool selection = mEntry.anchor != mEntry.caret;
        const size_t selBegin = std::min(mEntry.anchor, mEntry.caret), selEnd = std::max(mEntry.anchor, mEntry.caret);
        // Advances one UTF-8 character. At the end of the text the position is returned unchanged.
        auto next = [&](size_t pos) {
            if (pos < t.size()) utf8::Next(t, pos);
            return pos;
        };
        switch (key) {
            case EVirtualKey::Return: CompleteEntry(true); return true;
            case EVirtualKey::Escape: CompleteEntry(false); return true;
            case EVirtualKey::Backspace:
            case EVirtualKey::Delete:
                // With no selection, the anchor is moved one character back or forward, so that
                // one character becomes the selection and is replaced with nothing. At the start
                // (Backspace) or end (Delete) of the text nothing changes.
                if (selection) ReplaceEntrySelection("");
                else if (key == EVirtualKey::Backspace && mEntry.caret > 0) {
                    mEntry.anchor = utf8::PrevBoundary(t, mEntry.caret);
                    ReplaceEntrySelection("");
                } else if (key == EVirtualKey::Delete && mEntry.caret < t.size()) {
                    mEntry.anchor = next(mEntry.caret);
                    ReplaceEntrySelection("");
                }
                // Deleting frees room, so any earlier refusal of typed text no longer applies.
                mEntry.refused = false;
                return true;
            case EVirtualKey::SelectAll:
                // The anchor is set first and the caret is then extended to the end, which selects
                // the whole text.
                mEntry.anchor = 0;
                MoveEntryCaret(t.size(), true);
                return true;
            // Without Shift, Left and Right with a selection go to its edge, as text fields do.
            case EVirtualKey::Left:
                // With Shift the anchor stays and the caret moves one character, growing or
                // shrinking the selection.
                MoveEntryCaret(selection && !mod.S ? selBegin : utf8::PrevBoundary(t, mEntry.caret), mod.S);
                return true;
            case EVirtualKey::Right:
                MoveEntryCaret(selection && !mod.S ? selEnd : next(mEntry.caret), mod.S);
                return true;
            case EVirtualKey::Home: MoveEntryCaret(0, mod.S); return true;
            case EVirtualKey::End: MoveEntryCaret(t.size(), mod.S); return true;
            default: return false;
        }
    }
    return false;
}

void IGraphics::OnTextInput(const char* text) {
    mValuesStale = true;
    if (!mEntry.caller || !text) return;
    std::string clean = utf8::Sanitize(text);
    const size_t selBegin = std::min(mEntry.anchor, mEntry.caret), selEnd = std::max(mEntry.anchor, mEntry.caret);
    // The number of characters left once the selection is replaced. For "hello" with "ll" selected
    // and maxChars 6, this is 3, so typing "abcd" keeps "abc" and marks the rest refused.
    size_t have =
        utf8::Length(mEntry.text) - utf8::Length(std::string_view(mEntry.text).substr(selBegin, selEnd - selBegin));
    std::string typed;
    bool refused = false;
    for (size_t pos = 0; pos < clean.size();) {
        char32_t cp = utf8::Next(clean, pos);
        if (cp < 0x20 || cp == 0x7F) continue;  // control characters are keys, not text
        if (have >= mEntry.maxChars) {
            refused = true;
            break;
        }
        utf8::Append(typed, cp);
        ++have;
    }
    if (!typed.empty()) ReplaceEntrySelection(typed);
    // Input made only of control characters leaves the previous refused flag as it was.
    if (!typed.empty() || refused) mEntry.refused = refused;
    mRepaintPending = true;
}

void IGraphics::OnFocusLost() {
    mValuesStale = true;
    // The menu is dismissed before the entry is cancelled; both close without a result.
    if (mMenu.menu) AnswerMenu(false, -1);
    if (mEntry.caller) CompleteEntry(false);
}

}  // namespace kit
