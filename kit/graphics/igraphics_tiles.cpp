// The surface's frames: each layer recorded and compared with its last frame, the damage painted tile
// by tile over the kept base, the views kept for a return and the drawing prepared ahead.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/graphics/display_list.h"
#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/igraphics_layers.h"

namespace kit {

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
    mViewAhead.reset();
    mSparePixels.reset();
    mSpareBytes = 0;
    mAheadControl = 0;
    mAheadPiece = 0;
    mAheadDone = false;
    mViewsAheadDone = false;
}

void IGraphics::SetViewsAhead(IViewsAhead* views) {
    if (views == mViewsAhead) return;
    DropViewAhead();
    mViewsAhead = views;
    mViewsAheadDone = false;
}

void IGraphics::DropViewAhead() {
    if (!mViewAhead) return;
    std::unique_ptr<KeptView>& v = mViewAhead->view;
    if (!mSparePixels && v->pixels) {
        mSparePixels = std::move(v->pixels);
        mSpareBytes = v->bytes;
    }
    mViewAhead.reset();
}

void IGraphics::PrepareAhead() {
    if ((mAheadDone && mViewsAheadDone) || mBackendKind != EBackend::kCairo || mFullRepaint || !mCaptures.empty() ||
        mMenu.menu || mEntry.caller)
        return;
    cairo_surface_t* surface = mBackend->Surface();
    if (!surface) return;
    const size_t bytes = size_t(GetPixelStride()) * size_t(GetPixelHeight());
    // The view being prepared holds a kept view's memory already.
    const bool preparing = mViewAhead != nullptr;
    const size_t kept = bytes + KeptViewBytes() + (preparing ? bytes : 0);
    // A view left while fewer than kKeptViews are kept takes new memory (more kept views lend theirs).
    // Views made ahead take the kept views' places and page in their own memory, a tile at a time.
    if (mSpareBytes != bytes && mKeptViews.size() + preparing < kKeptViews && kept <= kKeptViewBytes &&
        (!mViewsAhead || mViewsAheadDone)) {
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
    if (!mViewsAheadDone && !PrepareViewAhead()) {
        mViewsAheadDone = true;
        DropViewAhead();
    }
}

bool IGraphics::PrepareViewAhead() {
    if (!mViewsAhead) return false;
    const size_t nControls = mControls.size(), nLayers = nControls + 2;
    if (mLayers.size() != nLayers) return false;
    const int pw = GetPixelWidth(), ph = GetPixelHeight(), stride = GetPixelStride();
    const size_t bytes = size_t(stride) * size_t(ph);
    if (mViewAhead && mViewAhead->lists.size() != nControls) DropViewAhead();

    // The first view that is neither on screen nor kept, as the editor sees it now: its shown controls may
    // have changed since it was begun (another layout), which begins it again.
    std::vector<char> shown(nControls);
    int view = 0;
    const int nViews = mViewsAhead->NViewsAhead();
    for (; view < nViews; ++view) {
        bool onScreen = true;
        for (size_t i = 0; i < nControls; ++i) {
            shown[i] = mViewsAhead->ShownInViewAhead(view, *mControls[i]);
            onScreen = onScreen && bool(shown[i]) == !mControls[i]->IsHidden();
        }
        if (onScreen) continue;
        bool kept = false;
        for (const auto& v : mKeptViews) kept = kept || v->shown == shown;
        if (!kept) break;
    }
    if (view == nViews) return false;
    if (mViewAhead && mViewAhead->view->shown != shown) DropViewAhead();
    if (!mViewAhead) {
        // Prepared views take the kept views' places and memory, never more.
        if (mKeptViews.size() >= kKeptViews || KeptViewBytes() + bytes > kKeptViewBytes) return false;
        mViewAhead = std::make_unique<ViewAhead>();
        auto v = std::make_unique<KeptView>();
        if (mSparePixels && mSpareBytes == bytes) {
            v->pixels = std::move(mSparePixels);
            mSpareBytes = 0;
            mViewAhead->pagedIn = bytes;
        } else {
            v->pixels.reset(new std::uint8_t[bytes]);
        }
        v->bytes = bytes;
        v->shown = shown;
        v->width = pw, v->height = ph, v->stride = stride;
        v->scale = GetTotalScale();
        v->background = mBackground;
        v->layers.resize(nLayers);
        mViewAhead->view = std::move(v);
        mViewAhead->lists.resize(nControls);
    }
    ViewAhead& ahead = *mViewAhead;
    KeptView& kept = *ahead.view;
    if (ahead.pagedIn < bytes) {
        // Fresh memory costs a page fault at the first writing of each 4 KiB: a share of the pages per
        // piece, so that no piece pays for many (the tiles at the start of each page of a row would). Each
        // page is written with the byte it holds, so nothing painted before is lost.
        const size_t end = std::min(bytes, ahead.pagedIn + bytes / kAheadPageInPieces + 1);
        for (size_t at = ahead.pagedIn; at < end; at += 4096) {
            volatile std::uint8_t* b = kept.pixels.get() + at;
            *b = *b;
        }
        ahead.pagedIn = end;
    }

    if (ahead.recorded < nControls) {
        // The controls' drawings as the view's first frame would record them, a few per piece.
        mViewsAhead->EnterViewAhead(view);
        mInDraw = true;
        for (size_t n = 0; n < kAheadControls && ahead.recorded < nControls; ++ahead.recorded) {
            const size_t i = ahead.recorded;
            KeptView::LayerState& layer = kept.layers[i];
            layer = {};
            if (!kept.shown[i]) continue;
            auto& list = ahead.lists[i];
            if (!list) list = std::make_unique<DisplayList>();
            list->Clear();
            mDraw = list.get();
            list->SaveState();
            mControls[i]->Draw(*this);
            list->RestoreState();
            mDraw = mBackend.get();
            list->Analyse(GetTotalScale(), nullptr, layer.ink);
            layer.shown = true;
            for (const auto& k : layer.ink) layer.bounds = UnionOf(layer.bounds, k.box);
            ++n;
        }
        mInDraw = false;
        mViewsAhead->LeaveViewAhead();
        return true;
    }

    // Its pixels, a few tiles per piece, each painted as a frame paints a whole tile.
    const int cols = (pw + kTile - 1) / kTile, rows = (ph + kTile - 1) / kTile;
    const size_t nTiles = size_t(cols) * rows;
    for (int n = 0; n < kAheadTiles && ahead.painted < nTiles; ++n, ++ahead.painted) {
        const int c = int(ahead.painted % cols), r = int(ahead.painted / cols);
        const IPixelRect tile{c * kTile, r * kTile, std::min(kTile, pw - c * kTile), std::min(kTile, ph - r * kTile)};
        const DeviceBox area{float(tile.x), float(tile.y), float(tile.x + tile.w), float(tile.y + tile.h)};
        mBackend->SetTargetRect(&tile, kept.pixels.get() + size_t(tile.y) * stride + size_t(tile.x) * 4, stride);
        size_t first = 0;
        int coverInk = -1;
        for (size_t i = nControls; i-- > 0;) {
            if (!kept.layers[i].shown || !Overlaps(area, kept.layers[i].bounds)) continue;
            coverInk = ahead.lists[i]->LastCover(area);
            if (coverInk >= 0) {
                first = i;
                break;
            }
        }
        if (coverInk >= 0) mBackend->BeginFrameOverPixels();
        else mBackend->BeginFrame(mBackground);
        for (size_t i = first; i < nControls; ++i) {
            const KeptView::LayerState& layer = kept.layers[i];
            if (layer.shown && Overlaps(area, layer.bounds))
                ahead.lists[i]->Replay(*mBackend, &area, &layer.ink,
                                       coverInk >= 0 && i == first ? size_t(coverInk) : 0);
        }
        mBackend->EndFrame();
    }
    mBackend->SetTargetRect(nullptr);
    if (ahead.painted < nTiles) return true;
    // Kept as a view left: older than any view left by a switch, so the first to make room.
    mKeptViews.push_back(std::move(ahead.view));
    mViewAhead.reset();
    return true;
}

bool IGraphics::SwitchView(std::vector<char>& restored) {
    const size_t nControls = mControls.size(), nLayers = nControls + 2;
    if (mLayers.size() != nLayers) {
        DropKeptViews();  // controls came or went: no kept layer matches its control any more
        return false;
    }
    // Counted first: nearly every frame switches nothing, and needs no lists.
    size_t switched = 0;
    for (size_t i = 0; i < nControls; ++i) switched += !mControls[i]->IsHidden() != mLayers[i]->shown;
    if (switched < kViewSwitchControls) return false;
    std::vector<char> shown(nControls), leaving(nControls);
    for (size_t i = 0; i < nControls; ++i) {
        shown[i] = !mControls[i]->IsHidden();
        leaving[i] = mLayers[i]->shown;
    }
    // The view entered has other views around it to prepare for.
    mAheadControl = 0;
    mAheadPiece = 0;
    mAheadDone = false;
    mViewsAheadDone = false;
    mViewSwitched = true;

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
        std::fill(mBaseOf.begin(), mBaseOf.end(), 0);
    }
    // A view being prepared goes on from where it is (what changed since shows as after any return),
    // unless it is the one entered or the views kept now leave no room for it.
    if (mViewAhead && (mViewAhead->view->shown == shown || mViewAhead->view->bytes != bytes ||
                       mKeptViews.size() >= kKeptViews || KeptViewBytes() + bytes > kKeptViewBytes))
        DropViewAhead();
    return restoring;
}

void IGraphics::PaintDamage(bool full) {
    mInDraw = true;
    const int pw = GetPixelWidth(), ph = GetPixelHeight();
    const size_t nLayers = mControls.size() + 2;
    std::vector<char> restored;
    const bool switched = !full && SwitchView(restored);
    while (mLayers.size() < nLayers) mLayers.push_back(std::make_unique<Layer>());
    std::vector<DeviceBox> changed;
    std::vector<std::uint32_t> changedLayer;  // per box in changed: its layer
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
        if (!full && !shown && !layer.shown) {
            // Hidden before and now (another page's controls): it has no ink and nothing reads its list;
            // recording nothing again would only swap empty lists.
            layer.settled = std::min(layer.settled + 1, kSettleFrames);
            layer.lastBounds = layer.bounds;
            layer.hasInputs = false;
            continue;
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
        changedLayer.resize(changed.size(), std::uint32_t(i));
    }
    for (auto& c : mControls) c->ClearDirty();
    mRepaintPending = false;

    // The layers at the bottom that have painted the same for a while (the panel, the plates, captions,
    // controls at rest) are kept composited in the base: a tile repainted for a change above them starts
    // from its base pixels instead of painting them again. The base of a tile is those layers painted
    // into that same tile, the same calls from the same cleared pixels, so what is painted over it comes
    // out as over the layers themselves. A layer that changes only in some tiles (a moving playhead, a
    // status line) has settled in all the others: each tile's base goes up to the lowest layer that
    // changed in that tile lately, so a change elsewhere leaves it as it is. A tile's base is used while
    // it holds the layers that the tile's base should hold this frame: a change beneath lowers that
    // count, and every tile a change reaches is painted in its frame (which drops a base of another
    // count), so no base outlives a change of its layers.
    const int cols = (pw + kTile - 1) / kTile, rows = (ph + kTile - 1) / kTile;
    const size_t tiles = size_t(cols) * rows;
    size_t baseLayers = 0;
    while (baseLayers < nLayers && mLayers[baseLayers]->settled >= kSettleFrames) ++baseLayers;
    if (full || mBaseOf.size() != tiles) mBaseOf.assign(tiles, 0);
    mBaseLayers = baseLayers;
    if (full || switched || mTileChanges.size() != tiles * kSettleFrames) {
        // Nothing known of the tiles' past (the layers may have come back from a kept view): as if every
        // layer had just changed everywhere, which leaves each tile the layers settled everywhere.
        mTileChanges.assign(tiles * kSettleFrames, 0);
    }
    mChangeRow = (mChangeRow + 1) % kSettleFrames;
    std::uint32_t* newest = mTileChanges.data() + mChangeRow * tiles;
    std::fill(newest, newest + tiles, UINT32_MAX);

    // The damage in whole tiles of a fixed grid. Every tile is painted on its own, also when the whole
    // surface is: Cairo's anti-aliasing, gradients and scaled images round a few pixels differently
    // depending on where the painted area starts, so a pixel must always be painted from the same area
    // to come out the same in a partial frame as in a full one.
    // Per tile, the part to paint again: the whole tile, or the device pixels that the changed calls'
    // boxes reach inside it (whole pixels), empty for a tile left as it is; and the lowest layer that
    // changed there.
    std::vector<IPixelRect> parts(size_t(cols) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (full)
                parts[size_t(r) * cols + c] = {c * kTile, r * kTile, std::min(kTile, pw - c * kTile),
                                               std::min(kTile, ph - r * kTile)};
    if (!full) {
        for (size_t k = 0; k < changed.size(); ++k) {
            const DeviceBox& b = changed[k];
            const int x0 = std::max(0, int(std::floor(b.x0))), y0 = std::max(0, int(std::floor(b.y0)));
            const int x1 = std::min(pw, int(std::ceil(b.x1))), y1 = std::min(ph, int(std::ceil(b.y1)));
            if (x1 <= x0 || y1 <= y0) continue;
            for (int r = y0 / kTile; r <= (y1 - 1) / kTile; ++r) {
                for (int c = x0 / kTile; c <= (x1 - 1) / kTile; ++c) {
                    const int l = std::max(x0, c * kTile), t = std::max(y0, r * kTile);
                    const int rr = std::min(x1, (c + 1) * kTile), bb = std::min(y1, (r + 1) * kTile);
                    const size_t index = size_t(r) * cols + c;
                    newest[index] = std::min(newest[index], changedLayer[k]);
                    IPixelRect& part = parts[index];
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

size_t IGraphics::TileBase(size_t tile) const {
    const size_t tiles = mBaseOf.size();
    if (tile >= tiles || mTileChanges.size() != tiles * kSettleFrames) return mBaseLayers;
    std::uint32_t lowest = UINT32_MAX;
    for (size_t row = 0; row < size_t(kSettleFrames); ++row)
        lowest = std::min(lowest, mTileChanges[row * tiles + tile]);
    return std::max(mBaseLayers, std::min(size_t(lowest), mLayers.size()));
}

void IGraphics::PaintTiles(const std::vector<IPixelRect>& parts, int cols, int rows, bool anyBase,
                           const std::vector<char>* restored) {
    const int pw = GetPixelWidth(), ph = GetPixelHeight();
    if (anyBase) {
        const size_t bytes = size_t(GetPixelStride()) * size_t(ph);
        if (mBase.size() != bytes || mBaseOf.size() != size_t(cols) * rows) {
            mBase.assign(bytes, 0);
            mBaseOf.assign(size_t(cols) * rows, 0);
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
            const size_t baseLayers = anyBase ? TileBase(index) : 0;
            const bool useBase = baseLayers > 0;
            const bool baseValid = useBase && mBaseOf[index] == baseLayers;
            // A base of another count is stale once this tile is painted: what changed here is not in it.
            if (anyBase && !baseValid) mBaseOf[index] = 0;
            size_t coverLayer = 0;
            int coverInk = -1;
            for (size_t i = mLayers.size(); i-- > (baseValid ? baseLayers : 0);) {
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
                makesBase = makesBase && coverLayer < baseLayers;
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
                first = baseLayers;
            } else {
                mBackend->BeginFrame(mBackground);
            }
            for (size_t i = first; i < mLayers.size(); ++i) {
                if (makesBase && i == baseLayers) {
                    mBackend->FlushTarget();
                    if (whole) copy(tile, tile, cairo_image_surface_get_data(mBackend->Surface()), false);
                    copy(tile, tile, mBase.data(), true);
                    mBaseOf[index] = std::uint32_t(baseLayers);
                }
                const Layer& layer = *mLayers[i];
                // The base's layers are painted whole into the tile: the base keeps all of it.
                const DeviceBox& reach = useBase && i < baseLayers ? tileArea : area;
                if (layer.shown && Overlaps(reach, layer.bounds))
                    layer.list.Replay(*mBackend, &reach, &layer.ink,
                                      coverInk >= 0 && i == first ? size_t(coverInk) : 0);
            }
            if (makesBase && baseLayers == mLayers.size()) {
                mBackend->FlushTarget();
                if (whole) copy(tile, tile, cairo_image_surface_get_data(mBackend->Surface()), false);
                copy(tile, tile, mBase.data(), true);
                mBaseOf[index] = std::uint32_t(baseLayers);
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

}  // namespace kit
