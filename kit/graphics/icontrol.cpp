/*
 * Holds each control's normalized values, one slot per linked parameter, and turns mouse input
 * into host edits through the editor delegate. User input goes through SetValue (kept finite and
 * in 0..1), then reaches the delegate either as one begin/send/end gesture or, for knob drags, as
 * sends inside a HeldEdit opened at the press and closed at the release, cancel or double-click.
 * Values from the delegate only mark the control dirty; SetDirty also tells the attached graphics
 * to repaint and can send values on. The text-entry prompt sizes its font from the bounds, and the
 * parsed text is a plain value, not a normalized one.
 */
#include "kit/graphics/icontrol.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kit/core/iplug_base.h"
#include "kit/graphics/igraphics.h"

namespace kit {

IControl::IControl(const IRECT& bounds, int paramIdx) : mRECT(bounds), mTargetRECT(bounds) {
    mVals.push_back({paramIdx, 0.0});
}

// An empty list still gets one slot with kNoParameter, so value index 0 is always valid.
IControl::IControl(const IRECT& bounds, std::initializer_list<int> params) : mRECT(bounds), mTargetRECT(bounds) {
    for (int p : params) mVals.push_back({p, 0.0});
    if (mVals.empty()) mVals.push_back({kNoParameter, 0.0});
}

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}
void IControl::OnTouchCancelled(float, float, const IMouseMod&) {}
void IControl::OnInit() {}
void IControl::OnPopupMenuSelection(IPopupMenu*, int) {}
void IControl::OnTextEntryCompletion(const char*, int) {}
void IControl::OnResize() {}

// Each slot whose parameter exists goes back to its default as its own begin/send/end gesture;
// slots with no parameter keep their value.
void IControl::OnMouseDblClick(float, float, const IMouseMod&) {
    for (int i = 0; i < NVals(); ++i) {
        if (IParam* p = GetParam(i)) SetValueFromUserInput(p->GetDefaultNormalized(), i);
    }
}

// Marks the control dirty only on the change of hover state; SetDirty(false) sends nothing to the
// delegate.
void IControl::OnMouseOver(float, float, const IMouseMod&) {
    if (!mMouseIsOver) {
        mMouseIsOver = true;
        SetDirty(false);
    }
}

void IControl::OnMouseOut() {
    if (mMouseIsOver) {
        mMouseIsOver = false;
        SetDirty(false);
    }
}

// The graphics hears of the hide only on the change into hidden and only when attached; hiding
// also clears the hover state.
void IControl::Hide(bool hide) {
    if (hide && !mHide && mGraphics) mGraphics->ControlHidden(this);
    if (hide && mMouseIsOver) mMouseIsOver = false;
    mHide = hide;
    SetDirty(false);
}

bool IControl::IsDirty() { return mDirty; }

bool IControl::DrawInputs(std::vector<std::uint64_t>&) const { return false; }

bool IControl::DrawAhead(IGraphics&, int) { return false; }

// kNoValIdx applies the value to every slot by recursion. A value that is not finite is dropped,
// and the control is marked dirty only when the clamped value differs; nothing is sent to the
// delegate.
void IControl::SetValueFromDelegate(double normalized, int valIdx) {
    if (valIdx == kNoValIdx) {
        for (int i = 0; i < NVals(); ++i) SetValueFromDelegate(normalized, i);
        return;
    }
    if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(normalized)) return;
    double v = std::clamp(normalized, 0.0, 1.0);
    if (mVals[valIdx].value != v) {
        mVals[valIdx].value = v;
        mDirty = true;
    }
}

// The host gets the clamped value that SetValue stored, not the raw one, and only when the slot's
// parameter exists. The control is marked dirty even when nothing is sent.
void IControl::SetValueFromUserInput(double normalized, int valIdx) {
    if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(normalized)) return;
    SetValue(normalized, valIdx);
    int p = GetParamIdx(valIdx);
    if (p != kNoParameter && mDelegate && GetParam(valIdx)) {
        mDelegate->BeginInformHostOfParamChangeFromUI(p);
        mDelegate->SendParameterValueFromUI(p, GetValue(valIdx));
        mDelegate->EndInformHostOfParamChangeFromUI(p);
    }
    mDirty = true;
}

int IControl::GetParamIdx(int valIdx) const {
    return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].paramIdx : kNoParameter;
}

// Values are marked stale even when valIdx is out of range.
void IControl::SetParamIdx(int paramIdx, int valIdx) {
    if (valIdx >= 0 && valIdx < NVals()) mVals[valIdx].paramIdx = paramIdx;
    if (mGraphics) mGraphics->MarkValuesStale();
}

// Null for a negative or out-of-range index or without a delegate, so callers can test a link with
// this alone.
IParam* IControl::GetParam(int valIdx) const {
    int p = GetParamIdx(valIdx);
    if (p < 0 || !mDelegate || p >= mDelegate->NParams()) return nullptr;
    return mDelegate->GetParam(p);
}

bool IControl::LinkedToParam(int paramIdx) const {
    if (paramIdx == kNoParameter) return false;
    for (const Val& v : mVals)
        if (v.paramIdx == paramIdx) return true;
    return false;
}

double IControl::GetValue(int valIdx) const { return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].value : 0.0; }

// Stores only; it neither marks the control dirty nor tells anyone.
void IControl::SetValue(double normalized, int valIdx) {
    if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(normalized)) return;
    mVals[valIdx].value = std::clamp(normalized, 0.0, 1.0);
}

// With kNoValIdx every linked slot is sent; otherwise only the slot valIdx.
void IControl::SetDirty(bool triggerAction, int valIdx) {
    mDirty = true;
    if (mGraphics) mGraphics->NotifyInvalidate();
    if (!triggerAction || !mDelegate) return;
    for (int i = 0; i < NVals(); ++i) {
        if (valIdx != kNoValIdx && i != valIdx) continue;
        int p = mVals[i].paramIdx;
        if (p != kNoParameter && GetParam(i)) mDelegate->SendParameterValueFromUI(p, mVals[i].value);
    }
}

void IControl::SetRECT(const IRECT& bounds) {
    mRECT = bounds;
    mDirty = true;
    OnResize();
}

void IControl::SetTargetAndDrawRECTs(const IRECT& bounds) {
    mTargetRECT = bounds;
    SetRECT(bounds);
}

void IControl::SetDisabled(bool disabled) {
    if (mDisabled != disabled) mDirty = true;
    mDisabled = disabled;
}

void IControl::PromptUserInput(int valIdx) { PromptUserInput(mTargetRECT, valIdx); }

void IControl::PromptUserInput(const IRECT& bounds, int valIdx) {
    IParam* p = GetParam(valIdx);
    if (!p || !mGraphics) return;
    // 60% of the bounds height, kept within 12..24: a height of 30 gives 18, 10 gives 12 and 50
    // gives 24.
    IText style(std::max(12.f, std::min(bounds.H() * 0.6f, 24.f)));
    mGraphics->CreateTextEntry(*this, style, bounds, GetPromptText(valIdx).c_str(), valIdx);
}

std::string IControl::GetPromptText(int valIdx) {
    IParam* p = GetParam(valIdx);
    return p ? p->GetDisplay() : std::string();
}

// First matches the text, with trailing spaces removed, against each integer value's display text
// from min to max, and returns that integer. Otherwise it parses a number: leading blanks and one
// '+' are dropped, since from_chars rejects a '+'.
bool IControl::ParsePromptText(const char* text, int valIdx, double& value) {
    IParam* p = GetParam(valIdx);
    if (!p || !text) return false;
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (int v = int(p->GetMin()); p->NDisplayTexts() > 0 && v <= int(p->GetMax()); ++v) {
        const char* t = p->GetDisplayText(v);
        if (t && s == t) {
            value = v;
            return true;
        }
    }
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    s = s.substr(start);
    if (!s.empty() && s[0] == '+') s = s.substr(1);
    // A single comma with no '.' becomes the decimal point: "12,5" gives 12.5. Two commas are left
    // as they are.
    if (s.find('.') == std::string::npos) {
        size_t comma = s.find(',');
        if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos) s[comma] = '.';
    }
    double v = 0.0;
    // Parsing stops at the first character that is not part of the number, so "3 dB" gives 3; only
    // a text with no leading number fails.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end == s.data() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

void IControl::SetAttached(IGraphics* graphics, IEditorDelegate* delegate, int tag, const char* group) {
    mGraphics = graphics;
    mDelegate = delegate;
    mTag = tag;
    mGroup = group ? group : "";
}

void IControl::BeginEdit(int valIdx) {
    if (!mDelegate) return;
    for (int i = 0; i < NVals(); ++i)
        if ((valIdx == kNoValIdx || i == valIdx) && GetParam(i))
            mDelegate->BeginInformHostOfParamChangeFromUI(mVals[i].paramIdx);
}

void IControl::EndEdit(int valIdx) {
    if (!mDelegate) return;
    for (int i = 0; i < NVals(); ++i)
        if ((valIdx == kNoValIdx || i == valIdx) && GetParam(i))
            mDelegate->EndInformHostOfParamChangeFromUI(mVals[i].paramIdx);
}

// --- IKnobControlBase ---------------------------------------------------------------------------------

IKnobControlBase::IKnobControlBase(const IRECT& bounds, int paramIdx, EDirection direction, double gearing)
    : IControl(bounds, paramIdx), mDirection(direction), mGearing(kDefaultGearing) {
    SetGearing(gearing);
}

// Rounds to the nearest of the parameter's steps: with 4 steps, 0.3 becomes round(1.2) / 4 = 0.25.
// It has no effect without a parameter or steps.
double IKnobControlBase::Snap(double normalized) const {
    IParam* p = GetParam();
    if (!p) return normalized;
    int steps = p->GetStepCount();
    if (steps <= 0) return normalized;
    return std::round(normalized * steps) / steps;
}

// The change is judged against the parameter's current normalized value rather than the control's
// own. The delegate is sent the value, through SetDirty(true, 0), only on a change, and a missing
// parameter always counts as a change.
bool IKnobControlBase::SendValue(double normalized) {
    double v = Snap(std::clamp(normalized, 0.0, 1.0));
    IParam* p = GetParam();
    bool changed = !p || p->GetNormalized() != v;
    SetValue(v);
    if (changed) SetDirty(true, 0);
    return changed;
}

void IKnobControlBase::EndDrag() {
    mEdit.End();
    if (GetUI() && mHideCursorOnDrag) GetUI()->HideMouseCursor(false);
}

// A right press without the left button opens text entry and starts no edit. Without a parameter
// or delegate no edit opens, so the drags that follow are ignored.
void IKnobControlBase::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R && !mod.L) {
        PromptUserInput();
        return;
    }
    EndDrag();  // a press that finds an edit still open: its release was lost
    IParam* p = GetParam();
    if (!p || !GetDelegate()) return;
    mDragValue = GetValue();
    mEdit.Begin(*GetDelegate(), {GetParamIdx()});
    if (GetUI() && mHideCursorOnDrag) GetUI()->HideMouseCursor(true);
}

void IKnobControlBase::OnMouseUp(float, float, const IMouseMod&) { EndDrag(); }

void IKnobControlBase::OnTouchCancelled(float, float, const IMouseMod&) { EndDrag(); }

// Acts only while the held edit holds the current parameter, so a drag after the link changed does
// nothing. A span of zero or NaN is skipped to avoid dividing by it.
void IKnobControlBase::OnMouseDrag(float, float, float dx, float dy, const IMouseMod& mod) {
    if (!mEdit.Holds(GetParamIdx())) return;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    double span = mDirection == EDirection::Vertical ? mTargetRECT.H() : mTargetRECT.W();
    if (!(span > 0.0)) return;
    double delta = mDirection == EDirection::Vertical ? -dy : dx;
    double gearing = mGearing * ((mod.S || mod.C) ? 10.0 : 1.0);
    // mDragValue builds up unsnapped, so small moves add up until they cross a step. Upward motion
    // raises the value, and with shift or control the same motion moves 10 times less: over a span
    // of 100 at gearing 1, dy = -20 gives +0.2.
    mDragValue = std::clamp(mDragValue + delta / (span * gearing), 0.0, 1.0);
    SendValue(mDragValue);
}

void IKnobControlBase::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    IParam* p = GetParam();
    if (!p || !GetDelegate() || !std::isfinite(d) || d == 0.f) return;
    int steps = p->GetStepCount();
    // A stepped parameter moves one step per unit of d; otherwise it moves 0.01, or 0.001 with a
    // modifier. For example, d = 2 gives +0.02.
    double inc = steps > 0 ? 1.0 / steps : ((mod.S || mod.C) ? 0.001 : 0.01);
    double v = std::clamp(GetValue() + d * inc, 0.0, 1.0);
    if (IsDragging()) {  // inside the drag's open edit: no second begin for the same parameter
        SendValue(v);
        // Resyncs the drag to the snapped value so that further dragging continues from the
        // wheel's result.
        mDragValue = GetValue();
        return;
    }
    int idx = GetParamIdx();
    GetDelegate()->BeginInformHostOfParamChangeFromUI(idx);
    SendValue(v);
    GetDelegate()->EndInformHostOfParamChangeFromUI(idx);
}

void IKnobControlBase::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    // Closes any held drag edit first, so the reset's own begin/end pairs are not nested inside
    // it.
    EndDrag();
    IControl::OnMouseDblClick(x, y, mod);
}

}  // namespace kit
