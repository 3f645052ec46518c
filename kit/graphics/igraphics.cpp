#include "kit/graphics/igraphics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "kit/graphics/display_list.h"
#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/text_fit.h"
#include "kit/graphics/utf8.h"

namespace kit {

namespace {

constexpr int kMaxPixelSide = 16384;
// The kit's own menu look, in pixels at the screen's scale: a menu keeps its size when the panel is drawn
// smaller or larger (see MenuUnit).
constexpr float kMenuRowHeight = 28.f;
constexpr float kMenuPad = 6.f;
constexpr float kMenuTextSize = 16.f;
// The widest text column a menu grows to; a longer item (a preset name of 200 characters) ends in "…"
// instead of stretching the menu over the whole window.
constexpr float kMenuMaxTextWidth = 360.f;
constexpr const char* kKitFont = "Roboto-Regular";
// The outline of a text entry that refused input (too long).
const IColor kTextEntryWarning(255, 214, 64, 48);

bool ValidScale(float s) { return std::isfinite(s) && s > 0.f; }

float Weight(const IBlend* blend) {
    if (!blend || !std::isfinite(blend->mWeight)) return 1.f;
    return std::clamp(blend->mWeight, 0.f, 1.f);
}

float NonNeg(float v) { return v > 0.f ? v : 0.f; }

// The background panel that AttachPanelBackground adds.
class PanelControl final : public IControl {
public:
    PanelControl(const IRECT& bounds, const IPattern& pattern) : IControl(bounds), mPattern(pattern) {
        SetIgnoreMouse(true);
    }
    void Draw(IGraphics& g) override {
        g.PathRect(g.GetBounds());
        g.PathFill(mPattern);
    }
    // The pattern never changes; the surface's bounds and scales are all the rest.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        const IGraphics* g = GetUI();
        if (!g) return false;
        const IRECT b = g->GetBounds();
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

// Every drawing of every surface gets a number of its own (see DrawSerial).
std::uint64_t NextDrawSerial() {
    static std::atomic<std::uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// One layer of the frame: a control's drawing (or the popup menu's, or the text entry's) as kept from
// the last frame, where its painting calls went, and whether it was shown.
struct IGraphics::Layer {
    DisplayList list;
    std::vector<DisplayList::Ink> ink;
    DeviceBox bounds;      // the union of the ink boxes
    DeviceBox lastBounds;  // the same of the frame before
    bool shown = false;
    bool inkOfList = false;  // ink is list's analysis (not a kept view's, which came without its list)
    int settled = 0;         // frames in a row it painted as in the frame before, up to kSettleFrames
    // The control's DrawInputs when list was drawn, when it gave them, and which control that was (the
    // controls before it may have changed).
    std::vector<std::uint64_t> inputs;
    bool hasInputs = false;
    const IControl* inputsOf = nullptr;
    // This frame's analysis, before it replaces the last frame's.
    std::vector<DisplayList::Ink> nextInk;
};

// A frame left by a view switch: the surface's pixels and, per layer, what the frame's comparison and
// base need of it.
struct IGraphics::KeptView {
    struct LayerState {
        std::vector<DisplayList::Ink> ink;
        DeviceBox bounds;
        bool shown = false;
        int settled = 0;
    };
    std::vector<char> shown;  // per control: the view's key
    std::vector<LayerState> layers;
    // The surface's pixels (bytes of them): never zero-filled, a copy of the surface overwrites them all.
    std::unique_ptr<std::uint8_t[]> pixels;
    size_t bytes = 0;
    int width = 0, height = 0, stride = 0;
    float scale = 0.f;
    IColor background;
};

namespace {
std::atomic<int> gLiveSurfaces{0};
}  // namespace

int LiveSurfaceCount() { return gLiveSurfaces.load(); }

IGraphics::IGraphics(IEditorDelegate& dlg, int width, int height, int fps, float scale, EBackend backend)
    : mDelegate(dlg), mWidth(std::max(width, 1)), mHeight(std::max(height, 1)), mFPS(fps > 0 ? fps : 60),
      mDrawScale(ValidScale(scale) ? scale : 1.f), mBackendKind(backend) {
    gLiveSurfaces.fetch_add(1);
    if (backend == EBackend::kRecorder) {
        mBackend = MakeRecorderBackend();
    } else {
        if (GetPixelWidth() > kMaxPixelSide || GetPixelHeight() > kMaxPixelSide) mDrawScale = 1.f;
        mBackend = MakeCairoBackend(GetPixelWidth(), GetPixelHeight(), GetTotalScale());
        mScratch = std::make_unique<DisplayList>();
    }
    mDraw = mBackend.get();
}

IGraphics::~IGraphics() {
    // Every open press or touch ends before its control goes, so no host edit stays open.
    while (!mCaptures.empty()) {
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

void IGraphics::OpenEditor() {
    if (mEditorOpen) return;
    mEditorOpen = true;
    if (mDelegate.mLayoutFunc) mDelegate.mLayoutFunc(this);
    mDelegate.AttachEditorView(this);
    mDelegate.OnUIOpen();
    mRepaintPending = true;
}

void IGraphics::CloseEditor() {
    if (!mEditorOpen) return;
    mEditorOpen = false;
    DropKeptViews();
    mDelegate.OnUIClose();
    if (mDelegate.GetEditorView() == this) mDelegate.AttachEditorView(nullptr);
}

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

void IGraphics::RefreshControlValues() {
    for (auto& c : mControls) {
        if (ControlIsCaptured(c.get())) continue;
        for (int i = 0; i < c->NVals(); ++i)
            if (IParam* p = c->GetParam(i)) c->SetValueFromDelegate(p->GetNormalized(), i);
    }
}

bool IGraphics::Frame() {
    if (!mViewable) return false;
    RefreshControlValues();
    bool dirty = mRepaintRequested.exchange(false, std::memory_order_relaxed) || mRepaintPending;
    // Every control is asked, also after one said yes: IsDirty does per-frame work in several controls.
    for (size_t i = 0; i < mControls.size(); ++i) dirty = mControls[i]->IsDirty() || dirty;
    if (!dirty) {
        mDamage.clear();
        mDrawn.clear();
        PrepareAhead();
        return false;
    }
    if (mBackendKind == EBackend::kCairo) {
        PaintDamage(mFullRepaint);
        if (!mDamage.empty()) mBackend->AgeKept(std::uint64_t(mFPS));  // about a second of frames
        // Also between the frames of a page that animates (the default page does, for as long as the
        // editor is open): otherwise the first switch to another page would make all of it in its frame.
        PrepareAhead();
        return !mDamage.empty();
    }
    Paint();
    return true;
}

void IGraphics::Paint() {
    if (mBackendKind == EBackend::kCairo) {
        PaintDamage(true);
        return;
    }
    mInDraw = true;
    mDrawSerial = NextDrawSerial();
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
    for (auto& c : mControls) c->ClearDirty();
    mRepaintPending = false;
    mInDraw = false;
    mDamage.clear();
    if (GetPixelWidth() > 0 && GetPixelHeight() > 0) mDamage.push_back({0, 0, GetPixelWidth(), GetPixelHeight()});
}

void IGraphics::SetViewable(bool viewable) { mViewable = viewable; }

namespace {

void AddBox(std::vector<DeviceBox>& out, const DeviceBox& b) {
    if (!b.Empty()) out.push_back(b);
}

bool Overlaps(const DeviceBox& a, const DeviceBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

DeviceBox UnionOf(const DeviceBox& a, const DeviceBox& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The boxes of the painting calls that differ between two frames of one layer: the calls before the
// first difference and after the last one (matched from the end, so an inserted or removed call shifts
// nothing) paint the same pixels in the same order; the ones between may paint anything in their boxes.
// Returns whether any call differs.
bool Differences(const std::vector<DisplayList::Ink>& before, const std::vector<DisplayList::Ink>& after,
                 std::vector<DeviceBox>& out) {
    size_t head = 0;
    const size_t n = std::min(before.size(), after.size());
    while (head < n && before[head].signature == after[head].signature) ++head;
    if (head == before.size() && head == after.size()) return false;
    size_t tail = 0;
    while (tail < n - head && before[before.size() - 1 - tail].signature == after[after.size() - 1 - tail].signature)
        ++tail;
    for (size_t i = head; i < before.size() - tail; ++i) AddBox(out, before[i].box);
    for (size_t i = head; i < after.size() - tail; ++i) AddBox(out, after[i].box);
    return true;
}

}  // namespace

void IGraphics::RecordLayer(Layer& layer, bool shown, const std::function<void()>& draw) {
    DisplayList& list = *mScratch;
    list.Clear();
    layer.nextInk.clear();
    if (shown) {
        mDraw = &list;
        list.SaveState();
        draw();
        list.RestoreState();
        mDraw = mBackend.get();
        if (layer.shown && layer.inkOfList && !mFullRepaint && list.SameCallsAs(layer.list)) {
            layer.nextInk = layer.ink;
            list.TakeAnalysisOf(layer.list);
        } else {
            list.Analyse(GetTotalScale(), layer.shown && !mFullRepaint ? &layer.ink : nullptr, layer.nextInk);
        }
    }
}

size_t IGraphics::KeptPaintingBytes() const { return mBackend->KeptPaintingBytes(); }

size_t IGraphics::KeptViewBytes() const {
    size_t bytes = 0;
    for (const auto& v : mKeptViews) bytes += v->bytes;
    return bytes;
}

void IGraphics::DropKeptViews() {
    mKeptViews.clear();
    mSparePixels.reset();
    mSpareBytes = 0;
    mAheadControl = 0;
    mAheadPiece = 0;
    mAheadDone = false;
}

void IGraphics::PrepareAhead() {
    if (mAheadDone || mBackendKind != EBackend::kCairo || mFullRepaint || !mCaptures.empty() || mMenu.menu ||
        mEntry.caller)
        return;
    cairo_surface_t* surface = mBackend->Surface();
    if (!surface) return;
    const size_t bytes = size_t(GetPixelStride()) * size_t(GetPixelHeight());
    const size_t kept = bytes + KeptViewBytes();
    // A view left while fewer than kKeptViews are kept takes new memory (more kept views lend theirs).
    if (mSpareBytes != bytes && mKeptViews.size() < kKeptViews && kept <= kKeptViewBytes) {
        mSparePixels.reset(new std::uint8_t[bytes]);
        std::memset(mSparePixels.get(), 0, bytes);  // pages it in now, not in the frame that needs it
        mSpareBytes = bytes;
        return;
    }
    DisplayList& list = *mScratch;
    while (mAheadControl < mControls.size()) {
        IControl* c = mControls[mAheadControl].get();
        list.Clear();
        mDraw = &list;
        list.SaveState();
        const bool piece = c->DrawAhead(*this, mAheadPiece);
        list.RestoreState();
        mDraw = mBackend.get();
        if (!piece) {
            ++mAheadControl;
            mAheadPiece = 0;
            continue;
        }
        ++mAheadPiece;
        mBackend->BeginFrameOverPixels();
        mBackend->SetPreparing(true);
        list.ReplayBitmaps(*mBackend);
        // One piece that made something per frame; the pieces found ready cost next to nothing.
        if (mBackend->SetPreparing(false) > 0) return;
    }
    list.Clear();
    mAheadDone = true;
}

bool IGraphics::SwitchView(std::vector<char>& restored) {
    const size_t nControls = mControls.size(), nLayers = nControls + 2;
    if (mLayers.size() != nLayers) {
        DropKeptViews();  // controls came or went: no kept layer matches its control any more
        return false;
    }
    std::vector<char> shown(nControls), leaving(nControls);
    size_t switched = 0;
    for (size_t i = 0; i < nControls; ++i) {
        shown[i] = !mControls[i]->IsHidden();
        leaving[i] = mLayers[i]->shown;
        switched += shown[i] != leaving[i];
    }
    if (switched < kViewSwitchControls) return false;
    // The view entered has other views around it to prepare for.
    mAheadControl = 0;
    mAheadPiece = 0;
    mAheadDone = false;

    cairo_surface_t* surface = mBackend->Surface();
    if (!surface) return false;
    cairo_surface_flush(surface);
    std::uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int pw = GetPixelWidth(), ph = GetPixelHeight(), stride = GetPixelStride();
    const size_t bytes = size_t(stride) * size_t(ph);
    auto matches = [&](const KeptView& v) {
        return v.width == pw && v.height == ph && v.stride == stride && v.scale == GetTotalScale() &&
               v.background == mBackground;
    };
    // A dropped view's pixels become the spare, when they fit the surface and none is held.
    auto drop = [&](std::unique_ptr<KeptView>& v) {
        if (!mSparePixels && v->bytes == bytes) {
            mSparePixels = std::move(v->pixels);
            mSpareBytes = bytes;
        }
    };
    // A view kept with the same shown controls as the one being left is older than the frame on screen.
    for (auto& v : mKeptViews)
        if (v->shown == leaving) drop(v);
    mKeptViews.erase(std::remove_if(mKeptViews.begin(), mKeptViews.end(),
                                    [&](const std::unique_ptr<KeptView>& v) { return v->shown == leaving; }),
                     mKeptViews.end());
    std::unique_ptr<KeptView> view;
    for (auto it = mKeptViews.begin(); it != mKeptViews.end(); ++it) {
        if ((*it)->shown == shown && matches(**it)) {
            view = std::move(*it);
            mKeptViews.erase(it);
            break;
        }
    }
    const bool restoring = view != nullptr;
    if (!restoring) {
        if (!pixels || bytes > kKeptViewBytes) return false;
        // The oldest view makes room, and lends its memory (already paged in) to the one kept now.
        const size_t kept = bytes + KeptViewBytes();
        if (!mKeptViews.empty() && (mKeptViews.size() >= kKeptViews || kept > kKeptViewBytes)) {
            view = std::move(mKeptViews.back());
            mKeptViews.pop_back();
        } else {
            view = std::make_unique<KeptView>();
        }
        view->layers.resize(nLayers);
        if (view->bytes != bytes) {
            // Fresh memory costs a page fault per 4 KiB at its first writing: the spare was written before.
            if (mSpareBytes == bytes && mSparePixels) {
                view->pixels = std::move(mSparePixels);
            } else {
                view->pixels.reset(new std::uint8_t[bytes]);
            }
            mSparePixels.reset();
            mSpareBytes = 0;
            view->bytes = bytes;
        }
    }

    // The frame being left and the one being entered change places: pixels, and the layers' states.
    const int cols = (pw + kTile - 1) / kTile, rows = (ph + kTile - 1) / kTile;
    restored.assign(size_t(cols) * rows, 0);
    if (restoring) {
        // Tile by tile, so that only the tiles whose pixels differ are presented again.
        std::uint8_t row[kTile * 4];
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const int x = c * kTile, w = std::min(kTile, pw - x) * 4;
                char differs = 0;
                for (int y = r * kTile; y < std::min(ph, (r + 1) * kTile); ++y) {
                    std::uint8_t* a = pixels + size_t(y) * stride + size_t(x) * 4;
                    std::uint8_t* b = view->pixels.get() + size_t(y) * stride + size_t(x) * 4;
                    if (!differs && std::memcmp(a, b, size_t(w)) == 0) continue;
                    differs = 1;
                    std::memcpy(row, a, size_t(w));
                    std::memcpy(a, b, size_t(w));
                    std::memcpy(b, row, size_t(w));
                }
                // Rows above the first differing one are equal: nothing to exchange there.
                restored[size_t(r) * cols + c] = differs;
            }
        }
        cairo_surface_mark_dirty(surface);
    } else {
        std::memcpy(view->pixels.get(), pixels, bytes);
    }
    for (size_t i = 0; i < nLayers; ++i) {
        Layer& layer = *mLayers[i];
        KeptView::LayerState& kept = view->layers[i];
        if (restoring) {
            layer.inkOfList = false;
            std::swap(layer.ink, kept.ink);
            std::swap(layer.bounds, kept.bounds);
            std::swap(layer.shown, kept.shown);
            std::swap(layer.settled, kept.settled);
        } else {
            kept.ink = layer.ink;
            kept.bounds = layer.bounds;
            kept.shown = layer.shown;
            kept.settled = layer.settled;
        }
    }
    view->shown = std::move(leaving);
    view->width = pw, view->height = ph, view->stride = stride;
    view->scale = GetTotalScale();
    view->background = mBackground;
    mKeptViews.insert(mKeptViews.begin(), std::move(view));
    size_t kept = 0;
    for (size_t i = 0; i < mKeptViews.size(); ++i) {
        kept += mKeptViews[i]->bytes;
        if (kept > kKeptViewBytes || i >= kKeptViews) {
            for (size_t k = i; k < mKeptViews.size(); ++k) drop(mKeptViews[k]);
            mKeptViews.resize(i);
            break;
        }
    }
    if (restoring) {
        // The base was composited for the frame on screen before, not for the one entered.
        std::fill(mBaseValid.begin(), mBaseValid.end(), 0);
    }
    return restoring;
}

void IGraphics::PaintDamage(bool full) {
    mInDraw = true;
    mDrawSerial = NextDrawSerial();
    const int pw = GetPixelWidth(), ph = GetPixelHeight();
    const size_t nLayers = mControls.size() + 2;
    std::vector<char> restored;
    const bool switched = !full && SwitchView(restored);
    while (mLayers.size() < nLayers) mLayers.push_back(std::make_unique<Layer>());
    std::vector<DeviceBox> changed;
    mDrawn.clear();
    // Record every layer and compare it with its last frame. The popup menu and the text entry are the
    // last two layers, over every control.
    for (size_t i = 0; i < nLayers; ++i) {
        Layer& layer = *mLayers[i];
        bool shown;
        std::function<void()> draw;
        bool hasInputs = false;
        if (i < mControls.size()) {
            IControl* c = mControls[i].get();
            shown = !c->IsHidden();
            draw = [this, c] { c->Draw(*this); };
            mInputsScratch.clear();
            // Asked before drawing: a value that changes in between leaves the inputs older than the
            // drawing, which only draws once more.
            hasInputs = shown && c->DrawInputs(mInputsScratch);
            if (hasInputs && layer.hasInputs && layer.inputsOf == c && !full && layer.shown && layer.inkOfList &&
                mInputsScratch == layer.inputs) {
                // The list and its analysis are those of the last drawing, which this one would repeat.
                layer.settled = std::min(layer.settled + 1, kSettleFrames);
                layer.lastBounds = layer.bounds;
                continue;
            }
        } else if (i == mControls.size()) {
            shown = mMenu.menu != nullptr;
            draw = [this] { DrawPopupMenu(); };
        } else {
            shown = mEntry.caller != nullptr;
            draw = [this] { DrawTextEntry(); };
        }
        RecordLayer(layer, shown, draw);
        if (shown && i < mControls.size()) mDrawn.push_back(mControls[i].get());
        bool differs = full || layer.shown != shown;
        if (!full) {
            if (layer.shown && shown) differs = Differences(layer.ink, layer.nextInk, changed);
            else if (layer.shown)
                for (const auto& k : layer.ink) AddBox(changed, k.box);
            else if (shown)
                for (const auto& k : layer.nextInk) AddBox(changed, k.box);
        }
        layer.settled = differs ? 0 : std::min(layer.settled + 1, kSettleFrames);
        layer.list.Swap(*mScratch);
        std::swap(layer.ink, layer.nextInk);
        layer.inkOfList = true;
        layer.shown = shown;
        layer.hasInputs = hasInputs;
        layer.inputsOf = i < mControls.size() ? mControls[i].get() : nullptr;
        if (hasInputs) layer.inputs.swap(mInputsScratch);
        layer.lastBounds = layer.bounds;
        layer.bounds = {};
        for (const auto& k : layer.ink) layer.bounds = UnionOf(layer.bounds, k.box);
    }
    for (auto& c : mControls) c->ClearDirty();
    mRepaintPending = false;

    // The layers at the bottom that have painted the same for a while (the panel, the plates, captions,
    // controls at rest) are kept composited in the base: a tile repainted for a change above them starts
    // from its base pixels instead of painting them again. The base of a tile is those layers painted
    // into that same tile, the same calls from the same cleared pixels, so what is painted over it comes
    // out as over the layers themselves. A layer that changes has not settled, so it is never below the
    // base's boundary; when the boundary moves, the tiles that the layers between its old and new place
    // reach (now or in the frame before) lose their base, and the others keep it.
    const int cols = (pw + kTile - 1) / kTile, rows = (ph + kTile - 1) / kTile;
    size_t baseLayers = 0;
    while (baseLayers < nLayers && mLayers[baseLayers]->settled >= kSettleFrames) ++baseLayers;
    if (full || mBaseValid.size() != size_t(cols) * rows) {
        mBaseValid.assign(size_t(cols) * rows, 0);
    } else if (baseLayers != mBaseLayers) {
        for (size_t i = std::min(baseLayers, mBaseLayers); i < std::max(baseLayers, mBaseLayers); ++i) {
            const DeviceBox b = UnionOf(mLayers[i]->bounds, mLayers[i]->lastBounds);
            if (b.Empty()) continue;
            const int c0 = std::max(0, int(std::floor(b.x0)) / kTile), r0 = std::max(0, int(std::floor(b.y0)) / kTile);
            const int c1 = std::min(cols - 1, int(std::ceil(b.x1) - 1) / kTile);
            const int r1 = std::min(rows - 1, int(std::ceil(b.y1) - 1) / kTile);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) mBaseValid[size_t(r) * cols + c] = 0;
        }
    }
    mBaseLayers = baseLayers;

    // The damage in whole tiles of a fixed grid. Every tile is painted on its own, also when the whole
    // surface is: Cairo's anti-aliasing, gradients and scaled images round a few pixels differently
    // depending on where the painted area starts, so a pixel must always be painted from the same area
    // to come out the same in a partial frame as in a full one.
    // Per tile, the part to paint again: the whole tile, or the device pixels that the changed calls'
    // boxes reach inside it (whole pixels), empty for a tile left as it is.
    std::vector<IPixelRect> parts(size_t(cols) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (full)
                parts[size_t(r) * cols + c] = {c * kTile, r * kTile, std::min(kTile, pw - c * kTile),
                                               std::min(kTile, ph - r * kTile)};
    if (!full) {
        for (const DeviceBox& b : changed) {
            const int x0 = std::max(0, int(std::floor(b.x0))), y0 = std::max(0, int(std::floor(b.y0)));
            const int x1 = std::min(pw, int(std::ceil(b.x1))), y1 = std::min(ph, int(std::ceil(b.y1)));
            if (x1 <= x0 || y1 <= y0) continue;
            for (int r = y0 / kTile; r <= (y1 - 1) / kTile; ++r) {
                for (int c = x0 / kTile; c <= (x1 - 1) / kTile; ++c) {
                    const int l = std::max(x0, c * kTile), t = std::max(y0, r * kTile);
                    const int rr = std::min(x1, (c + 1) * kTile), bb = std::min(y1, (r + 1) * kTile);
                    IPixelRect& part = parts[size_t(r) * cols + c];
                    if (part.w == 0) {
                        part = {l, t, rr - l, bb - t};
                    } else {
                        const int pl = std::min(part.x, l), pt = std::min(part.y, t);
                        part = {pl, pt, std::max(part.x + part.w, rr) - pl, std::max(part.y + part.h, bb) - pt};
                    }
                }
            }
        }
    }
    PaintTiles(parts, cols, rows, true, switched ? &restored : nullptr);
    mFullRepaint = false;
    mInDraw = false;
}

void IGraphics::RepaintLastFrame() {
    if (mBackendKind != EBackend::kCairo) return;
    const int cols = (GetPixelWidth() + kTile - 1) / kTile, rows = (GetPixelHeight() + kTile - 1) / kTile;
    std::vector<IPixelRect> parts(size_t(cols) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            parts[size_t(r) * cols + c] = {c * kTile, r * kTile, std::min(kTile, GetPixelWidth() - c * kTile),
                                           std::min(kTile, GetPixelHeight() - r * kTile)};
    PaintTiles(parts, cols, rows, false);
}

void IGraphics::PaintTiles(const std::vector<IPixelRect>& parts, int cols, int rows, bool useBase,
                           const std::vector<char>* restored) {
    const int pw = GetPixelWidth(), ph = GetPixelHeight();
    useBase = useBase && mBaseLayers > 0;
    if (useBase) {
        const size_t bytes = size_t(GetPixelStride()) * size_t(ph);
        if (mBase.size() != bytes) {
            mBase.assign(bytes, 0);
            mBaseValid.assign(size_t(cols) * rows, 0);
        }
    }
    const size_t stride = size_t(GetPixelStride());
    const size_t tileStride = size_t(kTile) * 4;
    mTileScratch.resize(tileStride * kTile);
    std::uint8_t* surface = nullptr;
    // Copies the rectangle r of device pixels between a tile's scratch and an image of the surface's size.
    auto copy = [&](const IPixelRect& tile, const IPixelRect& r, std::uint8_t* image, bool toImage) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::uint8_t* i = image + size_t(y) * stride + size_t(r.x) * 4;
            std::uint8_t* t = mTileScratch.data() + size_t(y - tile.y) * tileStride + size_t(r.x - tile.x) * 4;
            if (toImage) std::memcpy(i, t, size_t(r.w) * 4);
            else std::memcpy(t, i, size_t(r.w) * 4);
        }
    };
    mDamage.clear();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const size_t index = size_t(r) * cols + c;
            const IPixelRect& part = parts[index];
            const IPixelRect tile{c * kTile, r * kTile, std::min(kTile, pw - c * kTile),
                                  std::min(kTile, ph - r * kTile)};
            const bool wholeShown = restored && (*restored)[index];
            // Runs of parts along a row are presented as one rectangle.
            auto present = [this](const IPixelRect& p) {
                if (!mDamage.empty() && mDamage.back().y == p.y && mDamage.back().h == p.h &&
                    mDamage.back().x + mDamage.back().w == p.x)
                    mDamage.back().w += p.w;
                else mDamage.push_back(p);
            };
            if (part.w <= 0 || part.h <= 0) {
                if (wholeShown) present(tile);
                continue;
            }
            const bool whole = part == tile;
            const DeviceBox tileArea{float(tile.x), float(tile.y), float(tile.x + tile.w), float(tile.y + tile.h)};
            // A part of a tile is painted as the whole tile would be (into a scratch tile with the same
            // origin and size, so every call's span starts where it would), leaving out the calls that
            // reach no pixel of the part; only the part is copied to the surface. Its pixels come out as
            // in a whole tile: every call that touches them is painted, in the same order, from the same
            // pixels beneath.
            const DeviceBox area =
                whole ? tileArea
                      : DeviceBox{float(part.x), float(part.y), float(part.x + part.w), float(part.y + part.h)};
            if (whole) {
                mBackend->SetTargetRect(&tile);
            } else {
                mBackend->SetTargetRect(&tile, mTileScratch.data(), int(tileStride));
            }
            // The topmost opaque fill that paints all of the tile hides everything beneath it there: the
            // tile is painted from that call up, without the background and the calls it hides, which
            // gives the same pixels.
            const bool baseValid = useBase && mBaseValid[index];
            size_t coverLayer = 0;
            int coverInk = -1;
            for (size_t i = mLayers.size(); i-- > (baseValid ? mBaseLayers : 0);) {
                const Layer& layer = *mLayers[i];
                if (!layer.shown || !Overlaps(tileArea, layer.bounds)) continue;
                coverInk = layer.list.LastCover(tileArea);
                if (coverInk >= 0) {
                    coverLayer = i;
                    break;
                }
            }
            // Whether this painting makes the tile's base: the base's layers painted whole from the start.
            bool makesBase = useBase && !baseValid;
            size_t first = 0;
            if (coverInk >= 0) {
                mBackend->BeginFrameOverPixels();
                first = coverLayer;
                makesBase = makesBase && coverLayer < mBaseLayers;
            } else if (baseValid) {
                // The kept pixels replace the background. Painting composites pixel by pixel, so the
                // part's pixels depend on the part's pixels beneath alone: a part needs no more of them.
                mBackend->BeginFrameOverPixels();
                mBackend->FlushTarget();
                if (whole) {
                    surface = cairo_image_surface_get_data(mBackend->Surface());
                    copy(tile, tile, mBase.data(), false);
                    copy(tile, tile, surface, true);
                } else {
                    copy(tile, part, mBase.data(), false);
                }
                mBackend->MarkTargetDirty();
                first = mBaseLayers;
            } else {
                mBackend->BeginFrame(mBackground);
            }
            for (size_t i = first; i < mLayers.size(); ++i) {
                if (makesBase && i == mBaseLayers) {
                    mBackend->FlushTarget();
                    if (whole) copy(tile, tile, cairo_image_surface_get_data(mBackend->Surface()), false);
                    copy(tile, tile, mBase.data(), true);
                    mBaseValid[index] = 1;
                }
                const Layer& layer = *mLayers[i];
                // The base's layers are painted whole into the tile: the base keeps all of it.
                const DeviceBox& reach = useBase && i < mBaseLayers ? tileArea : area;
                if (layer.shown && Overlaps(reach, layer.bounds))
                    layer.list.Replay(*mBackend, &reach, &layer.ink,
                                      coverInk >= 0 && i == first ? size_t(coverInk) : 0);
            }
            if (makesBase && mBaseLayers == mLayers.size()) {
                mBackend->FlushTarget();
                if (whole) copy(tile, tile, cairo_image_surface_get_data(mBackend->Surface()), false);
                copy(tile, tile, mBase.data(), true);
                mBaseValid[index] = 1;
            }
            mBackend->EndFrame();
            if (!whole) {
                mBackend->SetTargetRect(nullptr);
                surface = cairo_image_surface_get_data(mBackend->Surface());
                copy(tile, part, surface, true);
                mBackend->MarkTargetDirty();
            }
            present(wholeShown ? tile : part);
        }
    }
    mBackend->SetTargetRect(nullptr);
}

void IGraphics::SetAllControlsDirty() {
    for (auto& c : mControls) c->SetDirty(false);
    mRepaintPending = true;
}

double IGraphics::NowSeconds() const {
    if (auto* plug = dynamic_cast<const IPlugAPIBase*>(&mDelegate)) return plug->SteadyNowSeconds();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void IGraphics::NotifyInvalidate() {
    if (!mInDraw && mInvalidateHook) mInvalidateHook();
}

// --- Pixels ---------------------------------------------------------------------------------------------

cairo_surface_t* IGraphics::GetSurface() const { return mBackend->Surface(); }

const uint8_t* IGraphics::GetPixels() const {
    cairo_surface_t* s = mBackend->Surface();
    if (!s) return nullptr;
    cairo_surface_flush(s);
    return cairo_image_surface_get_data(s);
}

int IGraphics::GetPixelWidth() const {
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
    return s && path && cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
}

const std::vector<IDrawRecord>& IGraphics::GetRecords() const {
    static const std::vector<IDrawRecord> kNone;
    auto* r = mBackend->Records();
    return r ? *r : kNone;
}

void IGraphics::ClearRecords() {
    if (auto* r = mBackend->Records()) r->clear();
}

void IGraphics::HideMouseCursor(bool hide) {
    if (hide == mCursorHidden) return;
    mCursorHidden = hide;
    if (mCursorHook) mCursorHook(hide);
}

// --- Controls -------------------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group) {
    return AttachControl(std::unique_ptr<IControl>(control), tag, group);
}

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
    return c;
}

IControl* IGraphics::AttachPanelBackground(const IPattern& pattern) {
    return AttachControl(std::make_unique<PanelControl>(GetBounds(), pattern));
}

IControl* IGraphics::GetControl(int idx) const {
    return idx >= 0 && idx < NControls() ? mControls[idx].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int tag) const {
    if (tag == kNoTag) return nullptr;
    for (auto& c : mControls)
        if (c->GetTag() == tag) return c.get();
    return nullptr;
}

IControl* IGraphics::GetMouseControl(float x, float y) const {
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

bool IGraphics::ControlIsCaptured(const IControl* c, int64_t touchID) const {
    for (const Capture& cap : mCaptures)
        if (cap.control == c && cap.mod.touchID == touchID) return true;
    return false;
}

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

// --- Events ---------------------------------------------------------------------------------------------

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (mMenu.menu) {
        if (!mMenu.frame.Contains(x, y)) {
            AnswerMenu(false, -1);
            return;
        }
        float rowTop = mMenu.frame.T + MenuUnit() * kMenuPad;
        int row = int(std::floor((y - rowTop) / (MenuUnit() * kMenuRowHeight)));
        if (row < 0 || row >= mMenu.rowsShown) return;
        int idx = mMenu.scroll + row;
        const IPopupMenu::Item* item = mMenu.menu->GetItem(idx);
        if (item && item->GetEnabled()) AnswerMenu(true, idx);
        return;
    }
    if (mEntry.caller) {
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
            Capture old = cap;
            mCaptures.erase(std::find_if(mCaptures.begin(), mCaptures.end(),
                                         [&](const Capture& c) { return c.mod.touchID == mod.touchID; }));
            old.control->OnTouchCancelled(old.x, old.y, old.mod);
            break;
        }
    }
    IControl* c = GetMouseControl(x, y);
    if (!c) return;
    if (ControlIsCaptured(c) && !c->GetWantsMultiTouch()) return;
    mCaptures.push_back({c, x, y, mod});
    c->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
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
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    if (mEntry.caller) {
        if (mEntry.pressed) MoveEntryCaret(EntryOffsetAt(x), true);
        return;
    }
    for (Capture& cap : mCaptures) {
        if (cap.mod.touchID != mod.touchID) continue;
        cap.x = x, cap.y = y;
        IMouseMod m = mod;
        cap.mod = m;
        cap.control->OnMouseDrag(x, y, dx, dy, m);
        return;
    }
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (mMenu.menu || mEntry.caller) {
        OnMouseDown(x, y, mod);
        return;
    }
    IControl* c = GetMouseControl(x, y);
    if (!c) return;
    if (c->GetDblAsSingleClick()) {
        OnMouseDown(x, y, mod);
        return;
    }
    c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(d)) return;
    if (mMenu.menu) {
        int n = mMenu.menu->NItems();
        int maxScroll = std::max(0, n - mMenu.rowsShown);
        // A row a notch in a menu of a few pages; a page a notch in a long one (thousands of presets),
        // so that its ends stay within reach of the wheel.
        const int rowsPerNotch = maxScroll > 2 * mMenu.rowsShown ? std::max(1, mMenu.rowsShown - 1) : 1;
        int steps = d > 0 ? -int(std::ceil(d)) : int(std::ceil(-d));
        mMenu.scroll = std::clamp(mMenu.scroll + steps * rowsPerNotch, 0, maxScroll);
        mRepaintPending = true;
        return;
    }
    if (mEntry.caller) return;
    if (IControl* c = GetMouseControl(x, y)) c->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (mMenu.menu) {
        int hover = -1;
        if (mMenu.frame.Contains(x, y)) {
            int row = int(std::floor((y - mMenu.frame.T - MenuUnit() * kMenuPad) / (MenuUnit() * kMenuRowHeight)));
            if (row >= 0 && row < mMenu.rowsShown) hover = mMenu.scroll + row;
        }
        if (hover != mMenu.hover) mRepaintPending = true;
        mMenu.hover = hover;
        return;
    }
    if (!mMouseOverEnabled) return;
    IControl* c = GetMouseControl(x, y);
    if (c != mMouseOver) {
        if (mMouseOver) mMouseOver->OnMouseOut();
        mMouseOver = c;
    }
    if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
    if (mMouseOver) {
        IControl* c = mMouseOver;
        mMouseOver = nullptr;
        c->OnMouseOut();
    }
    if (mMenu.menu) mMenu.hover = -1;
}

void IGraphics::OnTouchCancelled(float x, float y, const IMouseMod& mod) {
    for (size_t i = 0; i < mCaptures.size(); ++i) {
        if (mCaptures[i].mod.touchID != mod.touchID) continue;
        IControl* c = mCaptures[i].control;
        mCaptures.erase(mCaptures.begin() + i);
        c->OnTouchCancelled(x, y, mod);
        return;
    }
}

bool IGraphics::OnKeyDown(EVirtualKey key, const IMouseMod& mod) {
    if (mMenu.menu) {
        int n = mMenu.menu->NItems();
        auto step = [&](int dir) {
            int i = mMenu.hover;
            for (int k = 0; k < n; ++k) {
                i = (i + dir + n) % n;
                if (const auto* item = mMenu.menu->GetItem(i); item && item->GetEnabled()) break;
            }
            mMenu.hover = i;
            if (i < mMenu.scroll) mMenu.scroll = i;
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
        auto next = [&](size_t pos) {
            if (pos < t.size()) utf8::Next(t, pos);
            return pos;
        };
        switch (key) {
            case EVirtualKey::Return: CompleteEntry(true); return true;
            case EVirtualKey::Escape: CompleteEntry(false); return true;
            case EVirtualKey::Backspace:
            case EVirtualKey::Delete:
                if (selection) ReplaceEntrySelection("");
                else if (key == EVirtualKey::Backspace && mEntry.caret > 0) {
                    mEntry.anchor = utf8::PrevBoundary(t, mEntry.caret);
                    ReplaceEntrySelection("");
                } else if (key == EVirtualKey::Delete && mEntry.caret < t.size()) {
                    mEntry.anchor = next(mEntry.caret);
                    ReplaceEntrySelection("");
                }
                mEntry.refused = false;
                return true;
            case EVirtualKey::SelectAll:
                mEntry.anchor = 0;
                MoveEntryCaret(t.size(), true);
                return true;
            // Without Shift, Left and Right with a selection go to its edge, as text fields do.
            case EVirtualKey::Left:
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
    if (!mEntry.caller || !text) return;
    std::string clean = utf8::Sanitize(text);
    const size_t selBegin = std::min(mEntry.anchor, mEntry.caret), selEnd = std::max(mEntry.anchor, mEntry.caret);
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
    if (!typed.empty() || refused) mEntry.refused = refused;
    mRepaintPending = true;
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

void IGraphics::OnFocusLost() {
    if (mMenu.menu) AnswerMenu(false, -1);
    if (mEntry.caller) CompleteEntry(false);
}

void IGraphics::OnParamValueFromDelegate(int, double) { mRepaintRequested.store(true, std::memory_order_relaxed); }

// --- Popup menu -----------------------------------------------------------------------------------------

float IGraphics::GetPopupMenuRowHeight() const { return MenuUnit() * kMenuRowHeight; }

void IGraphics::CreatePopupMenu(IControl& caller, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
    if (mMenu.menu) AnswerMenu(false, -1);
    if (mEntry.caller) CompleteEntry(false);
    menu.SetChosenItemIdx(-1);
    mMenu = MenuState();
    mMenu.caller = &caller;
    mMenu.menu = &menu;
    mMenu.valIdx = valIdx;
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
    float w = std::min(float(mWidth), std::max(mMenu.anchor.W(), textW + 56.f * MenuUnit()));
    int n = std::max(menu.NItems(), 1);
    int fit = std::max(1, int((mHeight - 2 * MenuUnit() * kMenuPad) / (MenuUnit() * kMenuRowHeight)));
    mMenu.rowsShown = std::min(n, fit);
    float h = mMenu.rowsShown * MenuUnit() * kMenuRowHeight + 2 * MenuUnit() * kMenuPad;
    float top = mMenu.anchor.B;
    if (top + h > mHeight) top = mMenu.anchor.T - h;  // above the anchor when it does not fit below
    top = std::clamp(top, 0.f, std::max(0.f, mHeight - h));
    float left = std::clamp(mMenu.anchor.L, 0.f, std::max(0.f, mWidth - w));
    mMenu.frame = IRECT(left, top, left + w, top + h);
    // Start with the ticked item in view.
    for (int i = 0; i < menu.NItems(); ++i) {
        if (menu.IsItemChecked(i)) {
            if (i >= mMenu.rowsShown) mMenu.scroll = std::min(i, menu.NItems() - mMenu.rowsShown);
            break;
        }
    }
}

IRECT IGraphics::GetPopupMenuItemBounds(int idx) const {
    if (!mMenu.menu || idx < mMenu.scroll || idx >= mMenu.scroll + mMenu.rowsShown) return {};
    float top = mMenu.frame.T + MenuUnit() * kMenuPad + (idx - mMenu.scroll) * MenuUnit() * kMenuRowHeight;
    return {mMenu.frame.L, top, mMenu.frame.R, top + MenuUnit() * kMenuRowHeight};
}

void IGraphics::AnswerMenu(bool chosen, int index) {
    MenuState m = mMenu;
    mMenu = MenuState();
    mRepaintPending = true;
    if (!m.menu) return;
    m.menu->SetChosenItemIdx(chosen ? index : -1);
    m.caller->OnPopupMenuSelection(chosen ? m.menu : nullptr, m.valIdx);
}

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
        if (!item) break;
        IRECT r = GetPopupMenuItemBounds(idx);
        if (item->GetIsSeparator()) {
            DrawLine(IColor(255, 200, 192, 180), r.L + 8 * u, r.MH(), r.R - 8 * u, r.MH(), nullptr, u);
            continue;
        }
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
        const IRECT textRect(r.L + 32 * u, r.T, r.R - 12 * u, r.B);
        DrawFittedText(*this, FitText(*this, s, item->GetText(), textRect, 1, s.mSize), textRect);
    }
    // Scroll marks when rows are hidden above or below.
    IColor mark(255, 120, 112, 100);
    if (mMenu.scroll > 0) FillTriangle(mark, f.MW() - 6 * u, f.T + 5 * u, f.MW() + 6 * u, f.T + 5 * u, f.MW(), f.T + u);
    if (mMenu.scroll + mMenu.rowsShown < menu.NItems())
        FillTriangle(mark, f.MW() - 6 * u, f.B - 5 * u, f.MW() + 6 * u, f.B - 5 * u, f.MW(), f.B - u);
    mDraw->RestoreState();
}

// --- Text entry ---------------------------------------------------------------------------------------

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

// --- Resources ------------------------------------------------------------------------------------------

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
    if (!fontID || !fileName) return false;
    return RegisterFontFromResource(fontID, fileName);
}

bool IGraphics::LoadFont(const char* fontID, const void* data, size_t size) {
    if (!fontID) return false;
    return RegisterFont(fontID, data, size, true);
}

IBitmap IGraphics::LoadBitmap(const char* name, int nStates, bool framesAreHorizontal) {
    std::string n = name ? name : "";
    return IBitmap(n.empty() ? nullptr : DecodeBitmap(n), nStates, framesAreHorizontal, n);
}

// --- Drawing --------------------------------------------------------------------------------------------

bool IGraphics::Valid(std::initializer_list<float> values) const {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

void IGraphics::FillRect(const IColor& color, const IRECT& b, const IBlend* blend) {
    if (Valid({b.L, b.T, b.R, b.B})) mDraw->FillRect(color, b, Weight(blend));
}

void IGraphics::DrawRect(const IColor& color, const IRECT& b, const IBlend* blend, float t) {
    if (Valid({b.L, b.T, b.R, b.B, t})) mDraw->DrawRect(color, b, Weight(blend), NonNeg(t));
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& b, float cr, const IBlend* blend) {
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
    if (Valid({b.L, b.T, b.R, b.B}) && !b.Empty()) mDraw->DrawFittedBitmap(bitmap, b, Weight(blend));
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& b, const IBlend* blend) {
    if (!str || !*str || !Valid({b.L, b.T, b.R, b.B, text.mSize, text.mAngle}) || !(text.mSize > 0.f)) return;
    mDraw->DrawText(text, utf8::Sanitize(str), b, Weight(blend));
}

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
    return new IGraphics(dlg, width, height, fps, scale);
}

}  // namespace kit
