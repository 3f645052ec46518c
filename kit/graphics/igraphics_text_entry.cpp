// The kit's own text entry: a one-line field over its caller, scrolled to keep the caret in view.
#include <algorithm>
#include <cmath>

#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/utf8.h"

namespace kit {

namespace {

// The outline of a text entry that refused input (too long).
const IColor kTextEntryWarning(255, 214, 64, 48);

}  // namespace

void IGraphics::CreateTextEntry(IControl& caller, const IText& text, const IRECT& bounds, const char* str, int valIdx) {
    if (mMenu.menu) AnswerMenu(false, -1);
    if (mEntry.caller) CompleteEntry(false);
    mEntry = EntryState();
    mEntry.caller = &caller;
    mEntry.style = text;
    mEntry.bounds = bounds.AllFinite() ? bounds : IRECT();
    mEntry.valIdx = valIdx;
    mEntry.maxChars = size_t(std::max(caller.GetTextEntryLength(), 1));
    mEntry.text = std::string(utf8::TruncateChars(utf8::Sanitize(str ? str : ""), mEntry.maxChars));
    mEntry.anchor = 0;  // opens with the whole text selected
    mEntry.caret = mEntry.text.size();
    ScrollEntryToCaret();
    mRepaintPending = true;
    NotifyInvalidate();
}

void IGraphics::CompleteEntry(bool commit) {
    if (commit && mEntry.caller && mEntry.valIdx != kNoValIdx) {
        IControl& caller = *mEntry.caller;
        const int valIdx = mEntry.valIdx;
        IParam* p = caller.GetParam(valIdx);
        double value = 0.0;
        if (p && !caller.ParsePromptText(mEntry.text.c_str(), valIdx, value)) {
            // Text that is no value keeps the prompt open, outlined in its warning colour, to be mended.
            mEntry.refused = true;
            mRepaintPending = true;
            return;
        }
        mEntry = EntryState();
        mRepaintPending = true;
        // A value outside the range is set to its nearest end (ToNormalized clamps).
        if (p) caller.SetValueFromUserInput(p->ToNormalized(value), valIdx);
        return;
    }
    EntryState e = mEntry;
    mEntry = EntryState();
    mRepaintPending = true;
    if (!e.caller || !commit) return;
    e.caller->OnTextEntryCompletion(e.text.c_str(), e.valIdx);
}

void IGraphics::DrawTextEntry() {
    const IRECT& b = mEntry.bounds;
    mDraw->SaveState();
    mDraw->ClipRegion(b);
    FillRect(mEntry.style.mTextEntryBGColor, b);
    IText s = EntryTextStyle();
    s.mAlign = EAlign::Near;
    const IRECT inner(b.L + 4.f, b.T, b.R - 4.f, b.B);
    // The characters from the first shown on that fit the field whole; the caret is among them.
    const std::string& t = mEntry.text;
    const float left = EntryTextLeft();
    size_t last = mEntry.first;
    for (size_t pos = last; pos < t.size();) {
        utf8::Next(t, pos);
        if (left + EntryTextWidth(mEntry.first, pos) > inner.R + 0.01f) break;
        last = pos;
    }
    auto xAt = [&](size_t offset) {
        return left + EntryTextWidth(mEntry.first, std::clamp(offset, mEntry.first, last));
    };
    const size_t selBegin = std::min(mEntry.anchor, mEntry.caret), selEnd = std::max(mEntry.anchor, mEntry.caret);
    if (selBegin != selEnd && xAt(selEnd) > xAt(selBegin))
        FillRect(IColor(110, 90, 140, 220),
                 IRECT(xAt(selBegin), b.MH() - s.mSize * 0.62f, xAt(selEnd), b.MH() + s.mSize * 0.62f));
    const std::string shown = t.substr(mEntry.first, last - mEntry.first);
    DrawText(s, shown.c_str(), IRECT(left, inner.T, std::max(left, inner.R), inner.B));
    const float x = std::clamp(xAt(mEntry.caret), inner.L, inner.R - 2.f);
    DrawLine(s.mFGColor, x + 1, b.MH() - s.mSize * 0.6f, x + 1, b.MH() + s.mSize * 0.6f, nullptr, 1.5f);
    // Refused input: a warning outline that stays until the next accepted key.
    if (mEntry.refused) DrawRect(kTextEntryWarning, b.GetPadded(-1.f), nullptr, 2.f);
    else DrawRect(mEntry.style.mTextEntryFGColor.WithAlpha(120), b);
    mDraw->RestoreState();
}

void IGraphics::MoveEntryCaret(size_t offset, bool extend) {
    mEntry.caret = std::min(offset, mEntry.text.size());
    if (!extend) mEntry.anchor = mEntry.caret;
    ScrollEntryToCaret();
    mRepaintPending = true;
}

void IGraphics::ReplaceEntrySelection(const std::string& with) {
    const size_t begin = std::min(mEntry.anchor, mEntry.caret), end = std::max(mEntry.anchor, mEntry.caret);
    mEntry.text.replace(begin, end - begin, with);
    MoveEntryCaret(begin + with.size(), false);
}

IText IGraphics::EntryTextStyle() const {
    IText s = mEntry.style;
    s.mFGColor = s.mTextEntryFGColor;
    s.mAngle = 0.f;
    return s;
}

float IGraphics::EntryTextWidth(size_t from, size_t to) const {
    if (to <= from) return 0.f;
    const std::string piece = mEntry.text.substr(from, to - from);
    IRECT m = mEntry.bounds;
    return MeasureText(EntryTextStyle(), piece.c_str(), m);
}

float IGraphics::EntryRoom() const { return std::max(0.f, mEntry.bounds.W() - 8.f - 3.f); }

void IGraphics::ScrollEntryToCaret() {
    // The field shows the text from the character at mEntry.first on, so that the caret is always in
    // view: scrolled right just far enough to show it, left again as soon as the text before it fits.
    const std::string& t = mEntry.text;
    const float room = EntryRoom();
    size_t& first = mEntry.first;
    first = std::min(first, mEntry.caret);
    while (first < mEntry.caret && EntryTextWidth(first, mEntry.caret) > room) utf8::Next(t, first);
    while (first > 0 && EntryTextWidth(utf8::PrevBoundary(t, first), t.size()) <= room)
        first = utf8::PrevBoundary(t, first);
}

float IGraphics::EntryTextLeft() const {
    const IRECT inner(mEntry.bounds.L + 4.f, mEntry.bounds.T, mEntry.bounds.R - 4.f, mEntry.bounds.B);
    // A text that fits is placed as its style aligns it.
    const float w = mEntry.first > 0 ? 0.f : EntryTextWidth(0, mEntry.text.size());
    if (mEntry.first > 0 || w > EntryRoom()) return inner.L;
    switch (mEntry.style.mAlign) {
        case EAlign::Near: return inner.L;
        case EAlign::Center: return inner.MW() - w / 2;
        case EAlign::Far: return inner.R - w;
    }
    return inner.L;
}

size_t IGraphics::EntryOffsetAt(float x) const {
    const std::string& t = mEntry.text;
    const float left = EntryTextLeft();
    size_t best = mEntry.first;
    float bestDistance = std::fabs(x - left);
    for (size_t pos = mEntry.first; pos < t.size();) {
        utf8::Next(t, pos);
        const float d = std::fabs(x - (left + EntryTextWidth(mEntry.first, pos)));
        if (d < bestDistance) best = pos, bestDistance = d;
    }
    return best;
}

}  // namespace kit
