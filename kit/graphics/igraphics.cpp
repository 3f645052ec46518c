/*
 * Implements the editor surface that owns the attached controls, routes their drawing to a backend
 * and reads the result back. The constructor picks the backend: a recorder, or a Cairo image
 * surface whose pixel size is capped. Each Frame first refreshes the controls' parameter values,
 * then polls every control's IsDirty and paints only when something asked for it. Every drawing
 * wrapper drops a call whose coordinates are not finite, turns negative radii and thicknesses into
 * 0, and forwards the rest to mDraw. A global atomic counts the surfaces alive between constructor
 * and destructor.
 */
#include "kit/graphics/igraphics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "kit/graphics/display_list.h"
#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/igraphics_layers.h"
#include "kit/graphics/utf8.h"

namespace kit {

namespace {

// The largest pixel width or height a Cairo surface is made or resized to. The constructor falls
// back to draw scale 1 beyond it; SetScale refuses such a scale.
constexpr int kMaxPixelSide = 16384;

// Rejects NaN, both infinities, zero and negative scales.
bool ValidScale(float s) { return std::isfinite(s) && s > 0.f; }

// The blend's weight clamped to 0..1; no blend or a non-finite weight draws fully opaque. Example:
// 1.7 gives 1 and -0.2 gives 0.
float Weight(const IBlend* blend) {
    if (!blend || !std::isfinite(blend->mWeight)) return 1.f;
    return std::clamp(blend->mWeight, 0.f, 1.f);
}

// Negative values become 0; a NaN also gives 0 because the comparison is false.
float NonNeg(float v) { return v > 0.f ? v : 0.f; }

// The background panel that AttachPanelBackground adds.
class PanelControl final : public IControl {
public:
    // The panel ignores the mouse, so the hit test passes it by and a press that finds no other
    // control finds nothing.
    PanelControl(const IRECT& bounds, const IPattern& pattern) : IControl(bounds), mPattern(pattern) {
        SetIgnoreMouse(true);
    }
    // Fills the whole surface rather than mRECT, so the panel still covers everything when the
    // surface's bounds differ from those given at attaching.
    void Draw(IGraphics& g) override {
        g.PathRect(g.GetBounds());
        g.PathFill(mPattern);
    }
    // The pattern never changes; the surface's bounds and scales are all the rest.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        // Before attaching there is no surface to read, so the panel answers false and Draw runs.
        const IGraphics* g = GetUI();
        if (!g) return false;
        const IRECT b = g->GetBounds();
        // Each float goes in as its 32-bit pattern, widened to 64 bits. The pattern is left out
        // because it cannot change after construction.
        for (float v : {b.L, b.T, b.R, b.B, g->GetDrawScale(), g->GetScreenScale()}) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            inputs.push_back(bits);
        }
        return true;
    }

private:
    IPattern mPattern;
};

// Atomic, so LiveSurfaceCount can be read from any thread.
std::atomic<int> gLiveSurfaces{0};

}  // namespace

int LiveSurfaceCount() { return gLiveSurfaces.load(); }

// Width and height are at least 1; an fps of 0 or less becomes 60; an invalid scale becomes 1.
IGraphics::IGraphics(IEditorDelegate& dlg, int width, int height, int fps, float scale, EBackend backend)
    : mDelegate(dlg), mWidth(std::max(width, 1)), mHeight(std::max(height, 1)), mFPS(fps > 0 ? fps : 60),
      mDrawScale(ValidScale(scale) ? scale : 1.f), mBackendKind(backend) {
    gLiveSurfaces.fetch_add(1);
    if (backend == EBackend::kRecorder) {
        mBackend = MakeRecorderBackend();
    } else {
        // No backend exists yet, so the pixel size is computed from the logical size. Example:
        // 1000 wide at a total scale of 20 gives 20000, which is over 16384, so the draw scale
        // drops to 1.
        if (GetPixelWidth() > kMaxPixelSide || GetPixelHeight() > kMaxPixelSide) mDrawScale = 1.f;
        mBackend = MakeCairoBackend(GetPixelWidth(), GetPixelHeight(), GetTotalScale());
        // Only the Cairo path gets the scratch display list.
        mScratch = std::make_unique<DisplayList>();
    }
    // mDraw is the target of every drawing wrapper below; the backend keeps ownership of it.
    mDraw = mBackend.get();
}

// Teardown order matters. Captures are cancelled first so that knobs close their held edits. Then
// the menu and text entry are dropped, the cursor is shown again and the editor is closed. Last,
// the controls are destroyed from the last attached to the first.
IGraphics::~IGraphics() {
    // Every open press or touch ends before its control goes, so no host edit stays open.
    while (!mCaptures.empty()) {
        // The record is copied before popping, so the handler still gets its position and
        // modifiers after it leaves the list.
        Capture c = mCaptures.back();
        mCaptures.pop_back();
        c.control->OnTouchCancelled(c.x, c.y, c.mod);
    }
    mMenu = MenuState();
    mEntry = EntryState();
    if (mCursorHidden) HideMouseCursor(false);
    if (mEditorOpen) CloseEditor();
    mMouseOver = nullptr;
    while (!mControls.empty()) mControls.pop_back();
    gLiveSurfaces.fetch_sub(1);
}

// A second call does nothing. The layout function runs on this surface before the view is attached
// and OnUIOpen is called; the pending repaint makes the next Frame draw.
void IGraphics::OpenEditor() {
    if (mEditorOpen) return;
    mEditorOpen = true;
    if (mDelegate.mLayoutFunc) mDelegate.mLayoutFunc(this);
    mDelegate.AttachEditorView(this);
    mDelegate.OnUIOpen();
    mRepaintPending = true;
}

// The delegate's view is detached only when it is still this surface, so closing an older surface
// leaves a newer one attached.
void IGraphics::CloseEditor() {
    if (!mEditorOpen) return;
    mEditorOpen = false;
    DropKeptViews();
    mDelegate.OnUIClose();
    if (mDelegate.GetEditorView() == this) mDelegate.AttachEditorView(nullptr);
}

// Pixel sizes are computed in double and rounded up. Example: 800×600 at draw scale 2 and screen
// scale 1.5 gives 2400×1800. Refusal here, or a failed backend resize, leaves the scale and the
// kept views unchanged. On success the size hook gets the new surface's pixel size.
bool IGraphics::SetScale(float drawScale) {
    if (!ValidScale(drawScale)) return false;
    double pw = std::ceil(mWidth * double(drawScale) * mScreenScale),
           ph = std::ceil(mHeight * double(drawScale) * mScreenScale);
    if (pw > kMaxPixelSide || ph > kMaxPixelSide) return false;
    if (!mBackend->Resize(int(pw), int(ph), drawScale * mScreenScale)) return false;
    DropKeptViews();
    mDrawScale = drawScale;
    mRepaintPending = true;
    mFullRepaint = true;
    if (mSizeHook) mSizeHook(GetPixelWidth(), GetPixelHeight());
    return true;
}

// The screen scale is stored before SetScale, because SetScale reads it. On failure it is
// restored, so both scales stay as they were.
bool IGraphics::SetScreenScale(float screenScale) {
    if (!ValidScale(screenScale)) return false;
    float old = mScreenScale;
    mScreenScale = screenScale;
    if (!SetScale(mDrawScale)) {
        mScreenScale = old;
        return false;
    }
    return true;
}

// Skips the walk only when the delegate counts changes, nothing is marked stale, no press is held
// and the count has not moved. Otherwise every control that is not captured is reloaded from its
// parameters.
void IGraphics::RefreshControlValues() {
    std::uint64_t serial = 0;
    const bool counted = mDelegate.ParamChangeSerial(serial);
    if (counted && !mValuesStale && mCaptures.empty() && serial == mValuesSerial) return;
    // A capture's control is left alone while held; the refresh after its release brings it back.
    mValuesStale = !counted || !mCaptures.empty();
    mValuesSerial = serial;
    for (auto& c : mControls) {
        if (ControlIsCaptured(c.get())) continue;
        for (int i = 0; i < c->NVals(); ++i)
            if (IParam* p = c->GetParam(i)) c->SetValueFromDelegate(p->GetNormalized(), i);
    }
}

// Returns whether the frame produced new pixels or records. An unviewable surface does no work at
// all, not even the value refresh.
bool IGraphics::Frame() {
    if (!mViewable) return false;
    RefreshControlValues();
    // The flag may be set from other threads by OnParamValueFromDelegate; exchange consumes it so
    // that each request causes one repaint.
    bool dirty = mRepaintRequested.exchange(false, std::memory_order_relaxed) || mRepaintPending;
    // Every control is asked, also after one said yes: IsDirty does per-frame work in several controls.
    for (size_t i = 0; i < mControls.size(); ++i) dirty = mControls[i]->IsDirty() || dirty;
    if (!dirty) {
        // A quiet frame leaves no damage or draw list behind, and uses its time to prepare other
        // views ahead.
        mDamage.clear();
        mDrawn.clear();
        PrepareAhead();
        return false;
    }
    if (mBackendKind == EBackend::kCairo) {
        // Repaints fully only when a scale change asked for it; otherwise PaintDamage decides what
        // is repainted.
        PaintDamage(mFullRepaint);
        if (!mDamage.empty()) mBackend->AgeKept(std::uint64_t(mFPS));  // about a second of frames
        // Also between the frames of a page that animates (the default page does, for as long as the
        // editor is open): otherwise the first switch to another page would make all of it in its frame.
        if (!mViewSwitched) PrepareAhead();
        mViewSwitched = false;
        return !mDamage.empty();
    }
    // The recorder has no damage tracking, so it paints everything each time it is dirty.
    Paint();
    return true;
}

// For Cairo, paints the full surface through PaintDamage. For the recorder, draws each visible
// control in attach order, each between a save and a restore of the drawing state. The popup menu
// and then the text entry are drawn on top.
void IGraphics::Paint() {
    if (mBackendKind == EBackend::kCairo) {
        PaintDamage(true);
        return;
    }
    // mInDraw keeps NotifyInvalidate from reaching its hook while controls draw.
    mInDraw = true;
    mBackend->BeginFrame(mBackground);
    mDrawn.clear();
    for (auto& c : mControls) {
        if (c->IsHidden()) continue;
        mDrawn.push_back(c.get());
        mBackend->SaveState();
        c->Draw(*this);
        mBackend->RestoreState();
    }
    if (mMenu.menu) DrawPopupMenu();
    if (mEntry.caller) DrawTextEntry();
    mBackend->EndFrame();
    // Dirty flags are cleared only after the whole frame, so a control marked dirty during Draw is
    // cleared too.
    for (auto& c : mControls) c->ClearDirty();
    mRepaintPending = false;
    mInDraw = false;
    mDamage.clear();
    // The damage becomes the whole pixel area, or stays empty when the surface has no pixels.
    if (GetPixelWidth() > 0 && GetPixelHeight() > 0) mDamage.push_back({0, 0, GetPixelWidth(), GetPixelHeight()});
}

void IGraphics::SetViewable(bool viewable) { mViewable = viewable; }

void IGraphics::SetAllControlsDirty() {
    // false marks the controls for redrawing without sending their values to the parameters.
    for (auto& c : mControls) c->SetDirty(false);
    mRepaintPending = true;
}

double IGraphics::NowSeconds() const {
    // A delegate that is an IPlugAPIBase supplies the clock; any other delegate falls back to the
    // process steady clock, in seconds.
    if (auto* plug = dynamic_cast<const IPlugAPIBase*>(&mDelegate)) return plug->SteadyNowSeconds();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void IGraphics::NotifyInvalidate() {
    if (!mInDraw && mInvalidateHook) mInvalidateHook();
}

// --- Pixels ---------------------------------------------------------------------------------------------

cairo_surface_t* IGraphics::GetSurface() const { return mBackend->Surface(); }

// Flushes first so that Cairo's pending drawing is in memory before the raw bytes are read.
// Returns null when the backend has no surface.
const uint8_t* IGraphics::GetPixels() const {
    cairo_surface_t* s = mBackend->Surface();
    if (!s) return nullptr;
    cairo_surface_flush(s);
    return cairo_image_surface_get_data(s);
}

int IGraphics::GetPixelWidth() const {
    // The real surface size wins when there is one; otherwise the size is computed and rounded up.
    // Example: 301 wide at scale 1.5 gives ceil(451.5) = 452.
    if (cairo_surface_t* s = mBackend ? mBackend->Surface() : nullptr) return cairo_image_surface_get_width(s);
    return int(std::ceil(mWidth * double(GetTotalScale())));
}

int IGraphics::GetPixelHeight() const {
    if (cairo_surface_t* s = mBackend ? mBackend->Surface() : nullptr) return cairo_image_surface_get_height(s);
    return int(std::ceil(mHeight * double(GetTotalScale())));
}

int IGraphics::GetPixelStride() const {
    cairo_surface_t* s = mBackend->Surface();
    return s ? cairo_image_surface_get_stride(s) : 0;
}

// Reads one native 32-bit word with alpha in the top byte and removes the premultiplication,
// rounding to nearest. Example: a=128 and r=64 give (64·255+64)/128 = 128. Coordinates outside the
// surface, or zero alpha, give transparent.
IColor IGraphics::GetPixel(int x, int y) const {
    const uint8_t* data = GetPixels();
    if (!data || x < 0 || y < 0 || x >= GetPixelWidth() || y >= GetPixelHeight()) return COLOR_TRANSPARENT;
    uint32_t px;
    std::memcpy(&px, data + size_t(y) * GetPixelStride() + size_t(x) * 4, 4);
    int a = int(px >> 24), r = int((px >> 16) & 0xFF), g = int((px >> 8) & 0xFF), b = int(px & 0xFF);
    if (a == 0) return COLOR_TRANSPARENT;
    auto un = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
    return {a, un(r), un(g), un(b)};
}

bool IGraphics::WritePNG(const char* path) const {
    cairo_surface_t* s = mBackend->Surface();
    // false without a surface, without a path, or on any Cairo write error.
    return s && path && cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
}

const std::vector<IDrawRecord>& IGraphics::GetRecords() const {
    // A backend that keeps no records gets a static empty list, so the returned reference is
    // always valid.
    static const std::vector<IDrawRecord> kNone;
    auto* r = mBackend->Records();
    return r ? *r : kNone;
}

void IGraphics::ClearRecords() {
    if (auto* r = mBackend->Records()) r->clear();
}

void IGraphics::HideMouseCursor(bool hide) {
    // The hook is told only of real changes.
    if (hide == mCursorHidden) return;
    mCursorHidden = hide;
    if (mCursorHook) mCursorHook(hide);
}

// --- Controls -------------------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group) {
    // Takes ownership of the raw pointer.
    return AttachControl(std::unique_ptr<IControl>(control), tag, group);
}

// A null control attaches nothing. The order matters: SetAttached makes GetParam work, then slot 0
// and the remaining slots are seeded from their parameters, and only then does OnInit run, with
// values already in place. The returned pointer stays valid for the surface's life, because the
// vector holds unique_ptrs and the controls themselves do not move.
IControl* IGraphics::AttachControl(std::unique_ptr<IControl> control, int tag, const char* group) {
    if (!control) return nullptr;
    IControl* c = control.get();
    mControls.push_back(std::move(control));
    c->SetAttached(this, &mDelegate, tag, group);
    if (IParam* p = c->GetParam()) c->SetValueFromDelegate(p->GetNormalized(), 0);
    for (int i = 1; i < c->NVals(); ++i)
        if (IParam* p = c->GetParam(i)) c->SetValueFromDelegate(p->GetNormalized(), i);
    c->OnInit();
    mRepaintPending = true;
    mValuesStale = true;
    return c;
}

IControl* IGraphics::AttachPanelBackground(const IPattern& pattern) {
    // Sized to the bounds at attach time; its Draw fills the current bounds anyway.
    return AttachControl(std::make_unique<PanelControl>(GetBounds(), pattern));
}

IControl* IGraphics::GetControl(int idx) const {
    // Indices follow attach order; anything out of range gives null.
    return idx >= 0 && idx < NControls() ? mControls[idx].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int tag) const {
    // kNoTag never matches; among duplicate tags the first attached wins.
    if (tag == kNoTag) return nullptr;
    for (auto& c : mControls)
        if (c->GetTag() == tag) return c.get();
    return nullptr;
}

IControl* IGraphics::GetMouseControl(float x, float y) const {
    // Searches from the last attached, so the control drawn on top wins. Hidden controls and
    // controls that ignore the mouse are passed over, and only the target rectangle counts.
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        IControl* c = it->get();
        if (!c->IsHidden() && !c->GetIgnoreMouse() && c->GetTargetRECT().Contains(x, y)) return c;
    }
    return nullptr;
}

bool IGraphics::ControlIsCaptured(const IControl* c) const {
    for (const Capture& cap : mCaptures)
        if (cap.control == c) return true;
    return false;
}

// Matches a single touch, by its identifier in the modifiers.
bool IGraphics::ControlIsCaptured(const IControl* c, int64_t touchID) const {
    for (const Capture& cap : mCaptures)
        if (cap.control == c && cap.mod.touchID == touchID) return true;
    return false;
}

// Each capture leaves the list before its handler runs, so the handler sees the control as
// uncaptured. The scan restarts because the handler may add or remove captures.
void IGraphics::CancelCapturesOf(IControl* control) {
    for (size_t i = 0; i < mCaptures.size();) {
        if (mCaptures[i].control == control) {
            Capture c = mCaptures[i];
            mCaptures.erase(mCaptures.begin() + i);
            control->OnTouchCancelled(c.x, c.y, c.mod);
            i = 0;  // the handler may have changed the list
        } else {
            ++i;
        }
    }
}

// Presses are cancelled, the control's menu and text entry are dropped without any answer, and the
// mouse-over is cleared before OnMouseOut is sent.
void IGraphics::ControlHidden(IControl* control) {
    CancelCapturesOf(control);
    if (mMenu.caller == control) mMenu = MenuState();
    if (mEntry.caller == control) mEntry = EntryState();
    if (mMouseOver == control) {
        mMouseOver = nullptr;
        control->OnMouseOut();
    }
    mRepaintPending = true;
}

// Only raises the flag; the next Frame reads the values from the parameters. Relaxed order is
// enough because the value itself is not carried.
void IGraphics::OnParamValueFromDelegate(int, double) { mRepaintRequested.store(true, std::memory_order_relaxed); }

// --- Resources ------------------------------------------------------------------------------------------

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
    // Both the identifier and the file name are required.
    if (!fontID || !fileName) return false;
    return RegisterFontFromResource(fontID, fileName);
}

bool IGraphics::LoadFont(const char* fontID, const void* data, size_t size) {
    if (!fontID) return false;
    return RegisterFont(fontID, data, size, true);
}

IBitmap IGraphics::LoadBitmap(const char* name, int nStates, bool framesAreHorizontal) {
    // A null or empty name makes a bitmap with no decoded data that still keeps the state count
    // and the orientation.
    std::string n = name ? name : "";
    return IBitmap(n.empty() ? nullptr : DecodeBitmap(n), nStates, framesAreHorizontal, n);
}

// --- Drawing --------------------------------------------------------------------------------------------

bool IGraphics::Valid(std::initializer_list<float> values) const {
    // True only when every value is finite.
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The pattern for every shape wrapper: a non-finite coordinate drops the call silently, and
// nothing reaches the backend.
void IGraphics::FillRect(const IColor& color, const IRECT& b, const IBlend* blend) {
    if (Valid({b.L, b.T, b.R, b.B})) mDraw->FillRect(color, b, Weight(blend));
}

void IGraphics::DrawRect(const IColor& color, const IRECT& b, const IBlend* blend, float t) {
    if (Valid({b.L, b.T, b.R, b.B, t})) mDraw->DrawRect(color, b, Weight(blend), NonNeg(t));
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& b, float cr, const IBlend* blend) {
    // The uniform-radius forms pass each corner the same radius and true as the last flag; the
    // per-corner forms pass false.
    if (Valid({b.L, b.T, b.R, b.B, cr}))
        mDraw->FillRoundRect(color, b, NonNeg(cr), NonNeg(cr), NonNeg(cr), NonNeg(cr), Weight(blend), true);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& b, float tl, float tr, float bl, float br,
                              const IBlend* blend) {
    if (Valid({b.L, b.T, b.R, b.B, tl, tr, bl, br}))
        mDraw->FillRoundRect(color, b, NonNeg(tl), NonNeg(tr), NonNeg(bl), NonNeg(br), Weight(blend), false);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& b, float cr, const IBlend* blend, float t) {
    if (Valid({b.L, b.T, b.R, b.B, cr, t}))
        mDraw->DrawRoundRect(color, b, NonNeg(cr), NonNeg(cr), NonNeg(cr), NonNeg(cr), Weight(blend), NonNeg(t), true);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& b, float tl, float tr, float bl, float br,
                              const IBlend* blend, float t) {
    if (Valid({b.L, b.T, b.R, b.B, tl, tr, bl, br, t}))
        mDraw->DrawRoundRect(color, b, NonNeg(tl), NonNeg(tr), NonNeg(bl), NonNeg(br), Weight(blend), NonNeg(t), false);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend, float t) {
    if (Valid({x1, y1, x2, y2, t})) mDraw->DrawLine(color, x1, y1, x2, y2, Weight(blend), NonNeg(t));
}

void IGraphics::DrawDottedLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                               float t, float dashLen) {
    if (!Valid({x1, y1, x2, y2, t, dashLen})) return;
    // A dash length of 0 or less draws a solid line.
    if (dashLen > 0.f) mDraw->DrawDottedLine(color, x1, y1, x2, y2, Weight(blend), NonNeg(t), dashLen);
    else mDraw->DrawLine(color, x1, y1, x2, y2, Weight(blend), NonNeg(t));
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float t) {
    if (Valid({cx, cy, r, t})) mDraw->DrawCircle(color, cx, cy, NonNeg(r), Weight(blend), NonNeg(t));
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend) {
    if (Valid({cx, cy, r})) mDraw->FillCircle(color, cx, cy, NonNeg(r), Weight(blend));
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                        float t) {
    if (Valid({cx, cy, r, a1, a2, t})) mDraw->DrawArc(color, cx, cy, NonNeg(r), a1, a2, Weight(blend), NonNeg(t));
}

void IGraphics::DrawTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend, float t) {
    if (Valid({x1, y1, x2, y2, x3, y3, t}))
        mDraw->DrawTriangle(color, x1, y1, x2, y2, x3, y3, Weight(blend), NonNeg(t));
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend) {
    if (Valid({x1, y1, x2, y2, x3, y3})) mDraw->FillTriangle(color, x1, y1, x2, y2, x3, y3, Weight(blend));
}

void IGraphics::DrawFastDropShadow(const IRECT& inner, const IRECT& outer, float drop, float roundness, float blur,
                                   const IBlend* blend) {
    if (Valid({inner.L, inner.T, inner.R, inner.B, outer.L, outer.T, outer.R, outer.B, drop, roundness, blur}))
        mDraw->DrawFastDropShadow(inner, outer, drop, NonNeg(roundness), NonNeg(blur), Weight(blend));
}

void IGraphics::PathClear() { mDraw->PathClear(); }

void IGraphics::PathMoveTo(float x, float y) {
    if (Valid({x, y})) mDraw->PathMoveTo(x, y);
}

void IGraphics::PathLineTo(float x, float y) {
    if (Valid({x, y})) mDraw->PathLineTo(x, y);
}

void IGraphics::PathQuadraticBezierTo(float cx, float cy, float x2, float y2) {
    if (Valid({cx, cy, x2, y2})) mDraw->PathQuadraticBezierTo(cx, cy, x2, y2);
}

void IGraphics::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) {
    if (Valid({c1x, c1y, c2x, c2y, x2, y2})) mDraw->PathCubicBezierTo(c1x, c1y, c2x, c2y, x2, y2);
}

void IGraphics::PathClose() { mDraw->PathClose(); }

void IGraphics::PathRect(const IRECT& b) {
    if (Valid({b.L, b.T, b.R, b.B})) mDraw->PathRect(b);
}

void IGraphics::PathRoundRect(const IRECT& b, float cr) {
    if (Valid({b.L, b.T, b.R, b.B, cr})) mDraw->PathRoundRect(b, NonNeg(cr), NonNeg(cr), NonNeg(cr), NonNeg(cr), true);
}

void IGraphics::PathRoundRect(const IRECT& b, float tl, float tr, float bl, float br) {
    if (Valid({b.L, b.T, b.R, b.B, tl, tr, bl, br}))
        mDraw->PathRoundRect(b, NonNeg(tl), NonNeg(tr), NonNeg(bl), NonNeg(br), false);
}

void IGraphics::PathCircle(float cx, float cy, float r) {
    if (Valid({cx, cy, r})) mDraw->PathCircle(cx, cy, NonNeg(r));
}

void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2) {
    if (Valid({cx, cy, r, a1, a2})) mDraw->PathArc(cx, cy, NonNeg(r), a1, a2);
}

namespace {
bool PatternValid(const IPattern& p) {
    return std::isfinite(p.x1) && std::isfinite(p.y1) && std::isfinite(p.x2) && std::isfinite(p.y2) &&
           std::isfinite(p.r);
}
}  // namespace

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
    // An invalid pattern draws nothing but still consumes the path unless preserve is set, so the
    // next path does not start with this one's segments.
    if (!PatternValid(pattern)) {
        if (!options.mPreserve) mDraw->PathClear();
        return;
    }
    mDraw->PathFill(pattern, options, Weight(blend));
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                           const IBlend* blend) {
    if (!PatternValid(pattern) || !std::isfinite(thickness)) {
        if (!options.mPreserve) mDraw->PathClear();
        return;
    }
    mDraw->PathStroke(pattern, NonNeg(thickness), options, Weight(blend));
}

void IGraphics::PathTransformSave() { mDraw->TransformSave(); }
void IGraphics::PathTransformRestore() { mDraw->TransformRestore(); }
void IGraphics::PathTransformReset() { mDraw->TransformReset(); }

void IGraphics::PathTransformTranslate(float x, float y) {
    if (Valid({x, y})) mDraw->TransformTranslate(x, y);
}

void IGraphics::PathTransformScale(float x, float y) {
    // Also refuse factors so small that the matrix would be singular for Cairo.
    if (Valid({x, y}) && std::fabs(x) > 1e-6f && std::fabs(y) > 1e-6f) mDraw->TransformScale(x, y);
}

void IGraphics::PathTransformRotate(float degrees) {
    if (Valid({degrees})) mDraw->TransformRotate(degrees);
}

void IGraphics::PathClipRegion(const IRECT& b) {
    if (Valid({b.L, b.T, b.R, b.B})) mDraw->ClipRegion(b);
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& b, int srcX, int srcY, const IBlend* blend) {
    if (Valid({b.L, b.T, b.R, b.B})) mDraw->DrawBitmap(bitmap, b, srcX, srcY, Weight(blend));
}

void IGraphics::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& b, const IBlend* blend) {
    // An empty rectangle is skipped as well.
    if (Valid({b.L, b.T, b.R, b.B}) && !b.Empty()) mDraw->DrawFittedBitmap(bitmap, b, Weight(blend));
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& b, const IBlend* blend) {
    // A null or empty string, or a size that is not above 0 (NaN included), draws nothing; the
    // text is passed through utf8::Sanitize first.
    if (!str || !*str || !Valid({b.L, b.T, b.R, b.B, text.mSize, text.mAngle}) || !(text.mSize > 0.f)) return;
    mDraw->DrawText(text, utf8::Sanitize(str), b, Weight(blend));
}

// On return, b is the measured box: x from the placement, top at baseline minus ascent, bottom at
// baseline plus descent. The angle is ignored. Refused input leaves a zero-size box at b's
// top-left corner and returns 0.
float IGraphics::MeasureText(const IText& text, const char* str, IRECT& b) const {
    if (!str || !*str || !Valid({b.L, b.T, b.R, b.B, text.mSize, text.mAngle}) || !(text.mSize > 0.f)) {
        b = IRECT(b.L, b.T, b.L, b.T);
        return 0.f;
    }
    IText style = text;
    style.mAngle = 0.f;
    TextPlacement p = PlaceText(style, utf8::Sanitize(str), b);
    b = IRECT(float(p.x), float(p.y - p.ascent), float(p.x + p.width), float(p.y + p.descent));
    return float(p.width);
}

IGraphics* MakeGraphics(IEditorDelegate& dlg, int width, int height, int fps, float scale) {
    // The caller owns the returned surface.
    return new IGraphics(dlg, width, height, fps, scale);
}

}  // namespace kit
