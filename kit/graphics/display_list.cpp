/*
 * Records drawing calls into a flat list of Cmd entries, with side tables for patterns, fill and
 * stroke options, text and bitmaps. It can replay them on a DrawBackend, or analyse them to find
 * where each painting call puts ink on the device. Recording packs a call's numbers into Cmd::a
 * and keeps indexes into the side tables in Cmd::extra and the argument slots. Analyse follows the
 * transform, clip and path as Cairo would, emits one Ink per painting call, and fills mFeeds,
 * mCovers and mHoles. Replay uses those tables with a damaged area to skip calls that cannot touch
 * it, and SameCallsAs compares lists as the analysis reads them.
 */
#include "kit/graphics/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kit {

namespace {

// Used only to turn TransformRotate's degrees into radians.
constexpr double kPi = 3.14159265358979323846;
// Anti-aliasing reaches up to one device pixel beyond a shape's edge; a little more for safety.
constexpr float kAntiAliasPad = 2.f;

// A user-to-device matrix as Cairo keeps it: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    // Maps a user point to the device; e.g. xx = yy = 2 with x0 = 10 maps (3, 4) to (16, 8).
    void Apply(double x, double y, double& ox, double& oy) const {
        ox = xx * x + xy * y + x0;
        oy = yx * x + yy * y + y0;
    }
    // An upper bound of how far a user unit reaches on the device.
    double Norm() const { return std::sqrt(xx * xx + yx * yx + xy * xy + yy * yy); }
};

// Mixes 64-bit words into h one after another, so the result depends on both the words and their
// order. Floats and doubles enter by their bit patterns, so 0.0 and -0.0 hash apart.
struct Hasher {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    void Word(std::uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    // The bits are copied with memcpy rather than through a cast pointer, so the float's storage
    // is never read as an integer type.
    void F(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        Word(u);
    }
    // Packs two floats into one word, a in the low half, so a pair costs one mixing step.
    void F2(float a, float b) {
        std::uint32_t u[2];
        std::memcpy(&u[0], &a, 4);
        std::memcpy(&u[1], &b, 4);
        Word(std::uint64_t(u[0]) | std::uint64_t(u[1]) << 32);
    }
    void D(double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        Word(u);
    }
    // Each channel goes into its own 16-bit lane, so any channel value below 65536 cannot overlap
    // another channel.
    void Color(const IColor& c) {
        Word((std::uint64_t(std::uint32_t(c.A)) << 48) ^ (std::uint64_t(std::uint32_t(c.R)) << 32) ^
             (std::uint64_t(std::uint32_t(c.G)) << 16) ^ std::uint64_t(std::uint32_t(c.B)));
    }
    // The length goes in first, then the bytes in 8-byte chunks with the last chunk zero-filled.
    // For example, a 10-byte string gives the words 10, bytes 0 to 7, and bytes 8 and 9 padded
    // with zeros. The length word keeps "ab" apart from "ab" followed by a NUL.
    void Str(const std::string& s) {
        Word(s.size());
        for (size_t i = 0; i < s.size(); i += 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, s.data() + i, std::min<size_t>(8, s.size() - i));
            Word(v);
        }
    }
    // All six entries, in a fixed order, so two matrices hash alike only when every entry has the
    // same bits.
    void M(const Matrix& m) { D(m.xx), D(m.yx), D(m.xy), D(m.yy), D(m.x0), D(m.y0); }
};

// Starts inverted at plus and minus infinity, so the first Add sets all four bounds and an
// untouched box reports Empty. Empty is written with negated comparisons, so a NaN bound also
// counts as empty.
struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool Empty() const { return !(x1 >= x0) || !(y1 >= y0); }
    void Add(double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    // Skipping empty boxes keeps their infinite sentinels from spreading into this one.
    void Add(const Box& b) {
        if (b.Empty()) return;
        Add(b.x0, b.y0), Add(b.x1, b.y1);
    }
    // The device box of the user rectangle under m.
    void AddRect(const Matrix& m, double l, double t, double r, double b) {
        // All four corners are mapped because under a rotation any of them can become the extreme
        // on either axis.
        double x, y;
        m.Apply(l, t, x, y), Add(x, y);
        m.Apply(r, t, x, y), Add(x, y);
        m.Apply(l, b, x, y), Add(x, y);
        m.Apply(r, b, x, y), Add(x, y);
    }
    void AddPoint(const Matrix& m, double ux, double uy) {
        double x, y;
        m.Apply(ux, uy, x, y);
        Add(x, y);
    }
    // Grows each side by d, and an empty box stays empty. For example, {0, 0, 10, 10} padded by 2
    // becomes {-2, -2, 12, 12}.
    Box Padded(double d) const { return Empty() ? *this : Box{x0 - d, y0 - d, x1 + d, y1 + d}; }
};

}  // namespace

// --- Recording ------------------------------------------------------------------------------------------

void DisplayList::Clear() {
    // mTexts, mStrings and mBitmaps are left alone and only their counts are reset. The next
    // recording then reuses those slots by assignment, and entries at or past a count are stale.
    mCmds.clear();
    mPatterns.clear();
    mStrokes.clear();
    mFills.clear();
    mNStrings = mNTexts = mNBitmaps = 0;
    mFeeds.clear();
    mCovers.clear();
    mHoles.clear();
}

// Storage and counts are swapped together, so each list's slots below its counts stay its own.
void DisplayList::Swap(DisplayList& o) noexcept {
    mCmds.swap(o.mCmds);
    mPatterns.swap(o.mPatterns);
    mStrokes.swap(o.mStrokes);
    mFills.swap(o.mFills);
    mTexts.swap(o.mTexts);
    mStrings.swap(o.mStrings);
    mBitmaps.swap(o.mBitmaps);
    mFeeds.swap(o.mFeeds);
    mCovers.swap(o.mCovers);
    mHoles.swap(o.mHoles);
    std::swap(mNStrings, o.mNStrings);
    std::swap(mNTexts, o.mNTexts);
    std::swap(mNBitmaps, o.mNBitmaps);
}

// Returns a reference into mCmds, which the next emplace_back may invalidate. Each recorder fills
// the command before adding another.
DisplayList::Cmd& DisplayList::Add(Op op, const IColor& c, float blend) {
    Cmd& cmd = mCmds.emplace_back();
    cmd.op = op;
    cmd.color = c;
    cmd.blend = blend;
    return cmd;
}

// Copies the listed values into cmd.a from slot 0 in order; the list must be no longer than a.
// Call and Analysis read the same slots, so recording order and reading order must match.
#define KIT_ARGS(cmd, ...)                                \
    do {                                                  \
        const float v_[] = {__VA_ARGS__};                 \
        std::copy(std::begin(v_), std::end(v_), (cmd).a); \
    } while (0)

// Calls with no arguments record only their op.
void DisplayList::SaveState() { Add(Op::SaveState); }
void DisplayList::RestoreState() { Add(Op::RestoreState); }
void DisplayList::FillRect(const IColor& c, const IRECT& r, float blend) {
    // a[0..3] hold L, T, R, B, as every rectangle-based call stores them.
    KIT_ARGS(Add(Op::FillRect, c, blend), r.L, r.T, r.R, r.B);
}
void DisplayList::DrawRect(const IColor& c, const IRECT& r, float blend, float t) {
    KIT_ARGS(Add(Op::DrawRect, c, blend), r.L, r.T, r.R, r.B, t);
}
void DisplayList::FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                                bool uniform) {
    Cmd& cmd = Add(Op::FillRoundRect, c, blend);
    // flag carries uniform, and a[4..7] hold the top-left, top-right, bottom-left and bottom-right
    // radii.
    cmd.flag = uniform;
    KIT_ARGS(cmd, r.L, r.T, r.R, r.B, tl, tr, bl, br);
}
void DisplayList::DrawRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                                float t, bool uniform) {
    Cmd& cmd = Add(Op::DrawRoundRect, c, blend);
    cmd.flag = uniform;
    KIT_ARGS(cmd, r.L, r.T, r.R, r.B, tl, tr, bl, br, t);
}
void DisplayList::DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t) {
    KIT_ARGS(Add(Op::DrawLine, c, blend), x1, y1, x2, y2, t);
}
void DisplayList::DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float t,
                                 float dashLen) {
    KIT_ARGS(Add(Op::DrawDottedLine, c, blend), x1, y1, x2, y2, t, dashLen);
}
void DisplayList::DrawCircle(const IColor& c, float cx, float cy, float r, float blend, float t) {
    KIT_ARGS(Add(Op::DrawCircle, c, blend), cx, cy, r, t);
}
void DisplayList::FillCircle(const IColor& c, float cx, float cy, float r, float blend) {
    KIT_ARGS(Add(Op::FillCircle, c, blend), cx, cy, r);
}
void DisplayList::DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float blend, float t) {
    KIT_ARGS(Add(Op::DrawArc, c, blend), cx, cy, r, a1, a2, t);
}
void DisplayList::DrawTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float blend,
                               float t) {
    KIT_ARGS(Add(Op::DrawTriangle, c, blend), x1, y1, x2, y2, x3, y3, t);
}
void DisplayList::FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                               float blend) {
    KIT_ARGS(Add(Op::FillTriangle, c, blend), x1, y1, x2, y2, x3, y3);
}
void DisplayList::DrawFastDropShadow(const IRECT& i, const IRECT& o, float drop, float roundness, float blur,
                                     float blend) {
    // Eleven arguments: the inner rectangle in a[0..3], the outer one in a[4..7], then drop,
    // roundness and blur in a[8..10]. No colour is recorded.
    KIT_ARGS(Add(Op::DrawFastDropShadow, {}, blend), i.L, i.T, i.R, i.B, o.L, o.T, o.R, o.B, drop, roundness, blur);
}
void DisplayList::PathClear() { Add(Op::PathClear); }
void DisplayList::PathMoveTo(float x, float y) { KIT_ARGS(Add(Op::PathMoveTo), x, y); }
void DisplayList::PathLineTo(float x, float y) { KIT_ARGS(Add(Op::PathLineTo), x, y); }
void DisplayList::PathQuadraticBezierTo(float cx, float cy, float x2, float y2) {
    KIT_ARGS(Add(Op::PathQuadraticBezierTo), cx, cy, x2, y2);
}
void DisplayList::PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) {
    KIT_ARGS(Add(Op::PathCubicBezierTo), c1x, c1y, c2x, c2y, x2, y2);
}
void DisplayList::PathClose() { Add(Op::PathClose); }
void DisplayList::PathRect(const IRECT& r) { KIT_ARGS(Add(Op::PathRect), r.L, r.T, r.R, r.B); }
void DisplayList::PathRoundRect(const IRECT& r, float tl, float tr, float bl, float br, bool uniform) {
    Cmd& cmd = Add(Op::PathRoundRect);
    cmd.flag = uniform;
    KIT_ARGS(cmd, r.L, r.T, r.R, r.B, tl, tr, bl, br);
}
void DisplayList::PathCircle(float cx, float cy, float r) { KIT_ARGS(Add(Op::PathCircle), cx, cy, r); }
void DisplayList::PathArc(float cx, float cy, float r, float a1, float a2) {
    KIT_ARGS(Add(Op::PathArc), cx, cy, r, a1, a2);
}
void DisplayList::PathFill(const IPattern& p, const IFillOptions& o, float blend) {
    Cmd& cmd = Add(Op::PathFill, {}, blend);
    // extra indexes the pattern and a[0] the fill options, stored as a float. A float holds whole
    // numbers exactly up to 2^24, so the index survives the round trip below that count. Each fill
    // or stroke pushes its own pattern, so mPatterns has one entry per PathFill or PathStroke.
    cmd.extra = int(mPatterns.size());
    mPatterns.push_back(p);
    mFills.push_back(o);
    cmd.a[0] = float(mFills.size() - 1);
}
void DisplayList::PathStroke(const IPattern& p, float thickness, const IStrokeOptions& o, float blend) {
    Cmd& cmd = Add(Op::PathStroke, {}, blend);
    // a[0] is the width and a[1] indexes mStrokes.
    cmd.a[0] = thickness;
    cmd.extra = int(mPatterns.size());
    mPatterns.push_back(p);
    mStrokes.push_back(o);
    cmd.a[1] = float(mStrokes.size() - 1);
}
void DisplayList::TransformSave() { Add(Op::TransformSave); }
void DisplayList::TransformRestore() { Add(Op::TransformRestore); }
void DisplayList::TransformReset() { Add(Op::TransformReset); }
void DisplayList::TransformTranslate(float x, float y) { KIT_ARGS(Add(Op::TransformTranslate), x, y); }
void DisplayList::TransformScale(float x, float y) { KIT_ARGS(Add(Op::TransformScale), x, y); }
void DisplayList::TransformRotate(float degrees) { KIT_ARGS(Add(Op::TransformRotate), degrees); }
void DisplayList::ClipRegion(const IRECT& r) { KIT_ARGS(Add(Op::ClipRegion), r.L, r.T, r.R, r.B); }
void DisplayList::DrawBitmap(const IBitmap& b, const IRECT& r, int srcX, int srcY, float blend) {
    Cmd& cmd = Add(Op::DrawBitmap, {}, blend);
    KIT_ARGS(cmd, r.L, r.T, r.R, r.B, float(srcX), float(srcY));
    // Bitmap slots are reused like text slots, and mBitmaps only grows, so extra is the slot and
    // not a count of stored bitmaps.
    cmd.extra = int(mNBitmaps);
    if (mNBitmaps == mBitmaps.size()) mBitmaps.emplace_back();
    mBitmaps[mNBitmaps++] = b;
}
void DisplayList::DrawFittedBitmap(const IBitmap& b, const IRECT& r, float blend) {
    Cmd& cmd = Add(Op::DrawFittedBitmap, {}, blend);
    KIT_ARGS(cmd, r.L, r.T, r.R, r.B);
    cmd.extra = int(mNBitmaps);
    if (mNBitmaps == mBitmaps.size()) mBitmaps.emplace_back();
    mBitmaps[mNBitmaps++] = b;
}
void DisplayList::DrawText(const IText& style, const std::string& str, const IRECT& r, float blend) {
    Cmd& cmd = Add(Op::DrawText, {}, blend);
    KIT_ARGS(cmd, r.L, r.T, r.R, r.B);
    // Strings and styles keep their buffers from frame to frame: assigning reuses them.
    cmd.extra = int(mNTexts);
    // Both vectors grow together, so a text slot indexes the style and the string alike.
    if (mNTexts == mTexts.size()) mTexts.emplace_back(), mStrings.emplace_back();
    mTexts[mNTexts] = style;
    mStrings[mNTexts] = str;
    ++mNTexts;
}

#undef KIT_ARGS

// --- Replay ------------------------------------------------------------------------------------------

namespace {

// Edges are half-open: a box that only touches the area's border counts as a miss, and so does an
// empty box.
bool Misses(const DeviceBox& b, const DeviceBox& area) {
    return b.Empty() || b.x1 <= area.x0 || b.x0 >= area.x1 || b.y1 <= area.y0 || b.y0 >= area.y1;
}

// An empty outer box holds nothing, and an inner box lying on the outer box's border still counts
// as held.
bool Holds(const DeviceBox& outer, const DeviceBox& inner) {
    return !outer.Empty() && outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

}  // namespace

int DisplayList::LastCover(const DeviceBox& area) const {
    // Searches from the newest cover back and returns the ink index of the latest opaque fill
    // whose cover holds the whole area, or -1 if none does. Ink before that index lies under whole
    // pixels that fill paints over.
    for (size_t i = mCovers.size(); i-- > 0;)
        if (Holds(mCovers[i].box[0], area) || Holds(mCovers[i].box[1], area)) return mCovers[i].ink;
    return -1;
}

// Without area or ink every call is replayed. With them, k walks the ink list in step with the
// commands, because Analyse emits ink in command order. Calls whose ink comes before firstInk or
// misses area are skipped. hole only moves forward, because holes are recorded in ink order.
void DisplayList::Replay(DrawBackend& t, const DeviceBox* area, const std::vector<Ink>* ink, size_t firstInk) const {
    size_t k = 0, hole = 0;
    for (size_t index = 0; index < mCmds.size(); ++index) {
        const Cmd& c = mCmds[index];
        const float* a = c.a;
        // A path-building call that fed exactly one paint follows that paint: it is dropped
        // whenever the paint would be dropped.
        if (area && ink && index < mFeeds.size() && mFeeds[index] >= 0 && size_t(mFeeds[index]) < ink->size()) {
            const size_t fed = size_t(mFeeds[index]);
            if (fed < firstInk || Misses((*ink)[fed].box, *area)) continue;
        }
        // Matching on cmd keeps k in step even for painting calls that emitted no ink, such as a
        // bitmap call with an invalid bitmap.
        if (area && ink && k < ink->size() && (*ink)[k].cmd == int(index)) {
            const size_t at = k++;
            bool misses = at < firstInk || Misses((*ink)[at].box, *area);
            if (!misses) {
                while (hole < mHoles.size() && size_t(mHoles[hole].ink) < at) ++hole;
                // A stroked outline whose untouched interior holds the whole area puts no ink
                // there, so it is skipped as well.
                misses = hole < mHoles.size() && size_t(mHoles[hole].ink) == at && Holds(mHoles[hole].box, *area);
            }
            if (misses) {
                // A skipped paint must still leave the path as the real call would. A
                // non-preserving paint empties it, and without the PathClear the next path would
                // be added to the old one.
                const bool keepsPath = (c.op == Op::PathFill && mFills[size_t(a[0])].mPreserve) ||
                                       (c.op == Op::PathStroke && mStrokes[size_t(a[1])].mPreserve);
                if (!keepsPath) t.PathClear();
                continue;
            }
        }
        Call(t, c);
    }
}

// Replays only the save, restore and transform calls and the bitmap draws, so bitmaps land where a
// full replay would place them. ClipRegion is not replayed, so no clip applies to them.
void DisplayList::ReplayBitmaps(DrawBackend& t) const {
    for (const Cmd& c : mCmds) {
        switch (c.op) {
            case Op::SaveState:
            case Op::RestoreState:
            case Op::TransformSave:
            case Op::TransformRestore:
            case Op::TransformReset:
            case Op::TransformTranslate:
            case Op::TransformScale:
            case Op::TransformRotate:
            case Op::DrawBitmap:
            case Op::DrawFittedBitmap: Call(t, c); break;
            default: break;
        }
    }
}

// r is built from a[0..3] for every op, but only the rectangle-based cases use it. Each case reads
// the argument slots its recorder wrote.
void DisplayList::Call(DrawBackend& t, const Cmd& c) const {
    const float* a = c.a;
    const IRECT r(a[0], a[1], a[2], a[3]);
    switch (c.op) {
        case Op::SaveState: t.SaveState(); break;
        case Op::RestoreState: t.RestoreState(); break;
        case Op::FillRect: t.FillRect(c.color, r, c.blend); break;
        case Op::DrawRect: t.DrawRect(c.color, r, c.blend, a[4]); break;
        case Op::FillRoundRect: t.FillRoundRect(c.color, r, a[4], a[5], a[6], a[7], c.blend, c.flag); break;
        case Op::DrawRoundRect: t.DrawRoundRect(c.color, r, a[4], a[5], a[6], a[7], c.blend, a[8], c.flag); break;
        case Op::DrawLine: t.DrawLine(c.color, a[0], a[1], a[2], a[3], c.blend, a[4]); break;
        case Op::DrawDottedLine: t.DrawDottedLine(c.color, a[0], a[1], a[2], a[3], c.blend, a[4], a[5]); break;
        case Op::DrawCircle: t.DrawCircle(c.color, a[0], a[1], a[2], c.blend, a[3]); break;
        case Op::FillCircle: t.FillCircle(c.color, a[0], a[1], a[2], c.blend); break;
        case Op::DrawArc: t.DrawArc(c.color, a[0], a[1], a[2], a[3], a[4], c.blend, a[5]); break;
        case Op::DrawTriangle: t.DrawTriangle(c.color, a[0], a[1], a[2], a[3], a[4], a[5], c.blend, a[6]); break;
        case Op::FillTriangle: t.FillTriangle(c.color, a[0], a[1], a[2], a[3], a[4], a[5], c.blend); break;
        case Op::DrawFastDropShadow:
            t.DrawFastDropShadow(r, IRECT(a[4], a[5], a[6], a[7]), a[8], a[9], a[10], c.blend);
            break;
        case Op::PathClear: t.PathClear(); break;
        case Op::PathMoveTo: t.PathMoveTo(a[0], a[1]); break;
        case Op::PathLineTo: t.PathLineTo(a[0], a[1]); break;
        case Op::PathQuadraticBezierTo: t.PathQuadraticBezierTo(a[0], a[1], a[2], a[3]); break;
        case Op::PathCubicBezierTo: t.PathCubicBezierTo(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case Op::PathClose: t.PathClose(); break;
        case Op::PathRect: t.PathRect(r); break;
        case Op::PathRoundRect: t.PathRoundRect(r, a[4], a[5], a[6], a[7], c.flag); break;
        case Op::PathCircle: t.PathCircle(a[0], a[1], a[2]); break;
        case Op::PathArc: t.PathArc(a[0], a[1], a[2], a[3], a[4]); break;
        case Op::PathFill: t.PathFill(mPatterns[size_t(c.extra)], mFills[size_t(a[0])], c.blend); break;
        case Op::PathStroke: t.PathStroke(mPatterns[size_t(c.extra)], a[0], mStrokes[size_t(a[1])], c.blend); break;
        case Op::TransformSave: t.TransformSave(); break;
        case Op::TransformRestore: t.TransformRestore(); break;
        case Op::TransformReset: t.TransformReset(); break;
        case Op::TransformTranslate: t.TransformTranslate(a[0], a[1]); break;
        case Op::TransformScale: t.TransformScale(a[0], a[1]); break;
        case Op::TransformRotate: t.TransformRotate(a[0]); break;
        case Op::ClipRegion: t.ClipRegion(r); break;
        case Op::DrawBitmap: t.DrawBitmap(mBitmaps[size_t(c.extra)], r, int(a[4]), int(a[5]), c.blend); break;
        case Op::DrawFittedBitmap: t.DrawFittedBitmap(mBitmaps[size_t(c.extra)], r, c.blend); break;
        case Op::DrawText: t.DrawText(mTexts[size_t(c.extra)], mStrings[size_t(c.extra)], r, c.blend); break;
    }
}

// --- Analysis ------------------------------------------------------------------------------------------

namespace {

// Numbers compare as the analysis hashes them: by their bits.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

}  // namespace

// Everything the analysis reads of a list, compared as it reads it.
bool DisplayList::SameCallsAs(const DisplayList& o) const {
    // The sizes are checked first so the loops below index both lists within range. Text and
    // bitmap counts are compared instead of vector sizes, because slots past the counts are stale.
    if (mCmds.size() != o.mCmds.size() || mPatterns.size() != o.mPatterns.size() ||
        mStrokes.size() != o.mStrokes.size() || mFills.size() != o.mFills.size() || mNTexts != o.mNTexts ||
        mNBitmaps != o.mNBitmaps)
        return false;
    // Every byte of a call is one of its fields, numbers compared by their bits.
    static_assert(sizeof(Cmd) == 4 + sizeof(IColor) + sizeof(float) * (1 + std::size(Cmd{}.a)) + sizeof(int));
    // A single memcmp covers every command only because the static_assert above shows Cmd has no
    // padding bytes. Numbers therefore differ whenever their bits do, as in the hash.
    if (!mCmds.empty() && std::memcmp(mCmds.data(), o.mCmds.data(), mCmds.size() * sizeof(Cmd)) != 0) return false;
    // Patterns live outside Cmd, so their type, geometry and stops are compared here field by
    // field.
    for (size_t i = 0; i < mPatterns.size(); ++i) {
        const IPattern &a = mPatterns[i], &b = o.mPatterns[i];
        const float ga[] = {a.x1, a.y1, a.x2, a.y2, a.r}, gb[] = {b.x1, b.y1, b.x2, b.y2, b.r};
        if (a.mType != b.mType || a.NStops() != b.NStops() || !SameBits(ga, gb, 5)) return false;
        for (int k = 0; k < a.NStops(); ++k)
            if (a.GetStop(k).mColor != b.GetStop(k).mColor ||
                !SameBits(&a.GetStop(k).mOffset, &b.GetStop(k).mOffset, 1))
                return false;
    }
    // Only the fill rule and mPreserve are compared, the same two fields the analysis and replay
    // read.
    for (size_t i = 0; i < mFills.size(); ++i)
        if (mFills[i].mFillRule != o.mFills[i].mFillRule || mFills[i].mPreserve != o.mFills[i].mPreserve) return false;
    for (size_t i = 0; i < mStrokes.size(); ++i) {
        const IStrokeOptions &a = mStrokes[i], &b = o.mStrokes[i];
        // Dashes are compared only over the first mNDash entries, clamped to the array's size.
        if (a.mCapOption != b.mCapOption || a.mJoinOption != b.mJoinOption || a.mNDash != b.mNDash ||
            a.mPreserve != b.mPreserve || !SameBits(&a.mMiterLimit, &b.mMiterLimit, 1) ||
            !SameBits(&a.mDashOffset, &b.mDashOffset, 1) ||
            !SameBits(a.mDash.data(), b.mDash.data(), size_t(std::clamp(a.mNDash, 0, int(a.mDash.size())))))
            return false;
    }
    for (size_t i = 0; i < mNTexts; ++i) {
        const IText &a = mTexts[i], &b = o.mTexts[i];
        if (a.mFGColor != b.mFGColor || a.mAlign != b.mAlign || a.mVAlign != b.mVAlign ||
            !SameBits(&a.mSize, &b.mSize, 1) || !SameBits(&a.mAngle, &b.mAngle, 1) || a.mFont != b.mFont ||
            mStrings[i] != o.mStrings[i])
            return false;
    }
    // Bitmaps compare by image identity, frame count and frame orientation, not by pixels. The
    // analysis hashes the same three things.
    for (size_t i = 0; i < mNBitmaps; ++i) {
        const IBitmap &a = mBitmaps[i], &b = o.mBitmaps[i];
        if (a.GetImage() != b.GetImage() || a.N() != b.N() || a.GetFramesAreHorizontal() != b.GetFramesAreHorizontal())
            return false;
    }
    return true;
}

namespace {

// The drawing state that decides what a painting call does, as Cairo keeps it.
struct State {
    // User-to-device matrix.
    Matrix m;
    Box clip;  // device box of the clip; empty-and-unset means none
    // ClipRegion replaces the clip rather than intersecting it with the previous one, and an empty
    // rectangle removes it.
    bool clipped = false;
    bool saveState = false;  // pushed by SaveState (else by TransformSave)
};

}  // namespace

// One run of Analyse: the drawing state as Cairo keeps it while the calls are made, the path being built,
// and the ink found so far. Each recorded call is hashed, then handled by the step of its kind.
class DisplayList::Analysis {
public:
    // mBase is the scale-only matrix that TransformReset returns to. The state starts there.
    Analysis(const DisplayList& list, float scale, const std::vector<Ink>* previous, std::vector<Ink>& out)
        : mList(list), mPrevious(previous), mOut(out) {
        mBase.xx = mBase.yy = scale;
        mSt.m = mBase;
    }

    void Run();

private:
    // Coordinates reach the rasteriser rounded to 1/256 of a pixel; this margin keeps a box's whole pixels
    // whole and its untouched ones untouched.
    static constexpr double kEdge = 1.0 / 64.0;

    static Hasher CallHash(const Cmd& c);
    // True for ops that can alter the matrix or the clip. SaveState and TransformSave only push a
    // copy, so the cached state hash stays valid across them.
    static bool ChangesState(Op op);
    // Save and restore, transforms and the clip.
    void ChangeState(const Cmd& c);
    // Path building: device points as Cairo stores them.
    void BuildPath(const Cmd& c, Hasher& h);
    void PaintPath(const Cmd& c, Hasher& h);
    // Whole primitives: each starts a fresh path.
    void PaintShape(const Cmd& c, Hasher& h);
    void PaintText(const Cmd& c, Hasher& h);

    // Appends the hash of the current matrix and clip, recomputing it only after a state change.
    void StateHash(Hasher& h);
    // Pads the box for anti-aliasing, clips it, and appends one Ink for the current call.
    void Emit(Hasher& h, Box box);
    void ResetPath();
    // Shapes are worked out under a transform that keeps rectangles upright only.
    bool Upright() const { return mSt.m.xy == 0.0 && mSt.m.yx == 0.0 && mSt.m.xx != 0.0 && mSt.m.yy != 0.0; }
    double CornerReach(const float* r, int n) const;
    void AddCover(const Cmd& c, const float* r, bool rounded);
    void AddHole(const Box& d, double inset);

    const DisplayList& mList;
    // The previous frame's ink, used only to reuse text boxes; it may be null.
    const std::vector<Ink>* mPrevious;
    // Receives the ink; an entry's position is its ink index.
    std::vector<Ink>& mOut;
    Matrix mBase;
    State mSt;
    // States pushed by both kinds of save, with saveState marking the SaveState entries.
    std::vector<State> mStack;
    int mDepth = 0;  // TransformSave levels open inside the current SaveState
    // mDepth of each enclosing SaveState level, restored by the matching RestoreState.
    std::vector<int> mSavedDepth;
    // Device box of every point and control point added since the path was last emptied. A Bezier
    // curve lies inside the hull of its control points, so this box bounds the curve.
    Box mPath;
    // Hashes of the path-building calls, each combined with the state in force when it was made.
    Hasher mPathHash;
    int mIndex = -1;  // of the call being analysed
    // The state changes far less often than calls are made: its hash is kept until it changes.
    std::uint64_t mStateWord = 0;
    // Starts true so the first StateHash computes the hash.
    bool mStateChanged = true;
    std::vector<int> mPathCmds;  // the path-building calls since the path was last emptied
    bool mPathShared = false;    // a painting call kept the path for the next one
};

void DisplayList::Analyse(float scale, const std::vector<Ink>* previous, std::vector<Ink>& out) const {
    // out is appended to and never cleared. The indexes stored in mFeeds, mCovers and mHoles, and
    // the position used for text reuse, line up with Replay's ink only when out starts empty.
    Analysis(*this, scale, previous, out).Run();
}

// The steps are one loop's body, split for reading. It runs for every changed layer of every frame, so
// it is flattened back into one loop and the small helpers are forced inline: the split costs next to
// nothing per call.
__attribute__((flatten)) void DisplayList::Analysis::Run() {
    // Every command starts unfed, and the covers and holes of a previous analysis are dropped.
    mList.mFeeds.assign(mList.mCmds.size(), -1);
    mList.mCovers.clear();
    mList.mHoles.clear();
    for (const Cmd& c : mList.mCmds) {
        // Starting at -1, mIndex is the index of c during its step.
        ++mIndex;
        Hasher h = CallHash(c);
        // Only a flag is set here; the state hash is recomputed on its next use.
        if (ChangesState(c.op)) mStateChanged = true;
        switch (c.op) {
            case Op::SaveState:
            case Op::RestoreState:
            case Op::TransformSave:
            case Op::TransformRestore:
            case Op::TransformReset:
            case Op::TransformTranslate:
            case Op::TransformScale:
            case Op::TransformRotate:
            case Op::ClipRegion: ChangeState(c); break;
            case Op::PathClear:
            case Op::PathMoveTo:
            case Op::PathLineTo:
            case Op::PathQuadraticBezierTo:
            case Op::PathCubicBezierTo:
            case Op::PathClose:
            case Op::PathRect:
            case Op::PathRoundRect:
            case Op::PathCircle:
            case Op::PathArc: BuildPath(c, h); break;
            case Op::PathFill:
            case Op::PathStroke: PaintPath(c, h); break;
            case Op::FillRect:
            case Op::FillRoundRect:
            case Op::DrawRect:
            case Op::DrawRoundRect:
            case Op::DrawLine:
            case Op::DrawDottedLine:
            case Op::DrawCircle:
            case Op::FillCircle:
            case Op::DrawArc:
            case Op::DrawTriangle:
            case Op::FillTriangle:
            case Op::DrawFastDropShadow:
            case Op::DrawBitmap:
            case Op::DrawFittedBitmap: PaintShape(c, h); break;
            case Op::DrawText: PaintText(c, h); break;
        }
    }
}

// The op sits in the low byte and the flag at bit 8. The arguments are hashed in pairs, with an
// odd last one on its own; for example, 11 floats give five pair words and one single word.
Hasher DisplayList::Analysis::CallHash(const Cmd& c) {
    Hasher h;
    h.Word(std::uint64_t(c.op) | (std::uint64_t(c.flag) << 8));
    h.Color(c.color);
    h.F(c.blend);
    for (size_t i = 0; i + 1 < std::size(c.a); i += 2) h.F2(c.a[i], c.a[i + 1]);
    if (std::size(c.a) % 2) h.F(c.a[std::size(c.a) - 1]);
    return h;
}

bool DisplayList::Analysis::ChangesState(Op op) {
    switch (op) {
        case Op::RestoreState:
        case Op::TransformRestore:
        case Op::TransformReset:
        case Op::TransformTranslate:
        case Op::TransformScale:
        case Op::TransformRotate:
        case Op::ClipRegion: return true;
        default: return false;
    }
}

void DisplayList::Analysis::ChangeState(const Cmd& c) {
    const float* a = c.a;
    switch (c.op) {
        case Op::SaveState:
            // SaveState pushes the whole state and starts a new transform depth at 0, so a
            // TransformRestore cannot pop past it.
            mStack.push_back(mSt);
            mStack.back().saveState = true;
            mSavedDepth.push_back(mDepth);
            mDepth = 0;
            break;
        case Op::RestoreState:
            while (!mStack.empty() && !mStack.back().saveState) mStack.pop_back();
            if (!mStack.empty()) {
                mSt = mStack.back();
                mSt.saveState = false;
                mStack.pop_back();
            }
            // The path is treated as empty after a restore, so no path carries across it.
            if (!mSavedDepth.empty()) mDepth = mSavedDepth.back(), mSavedDepth.pop_back();
            ResetPath();
            break;
        case Op::TransformSave:
            // The pushed copy includes the clip, so TransformRestore brings back the clip as well
            // as the matrix.
            mStack.push_back(mSt);
            mStack.back().saveState = false;
            ++mDepth;
            break;
        case Op::TransformRestore:
            // Pops only when a TransformSave is open inside the current SaveState level; an extra
            // restore is ignored.
            if (mDepth > 0 && !mStack.empty()) {
                mSt = mStack.back();
                mStack.pop_back();
                --mDepth;
            }
            break;
        case Op::TransformReset: mSt.m = mBase; break;
        case Op::TransformTranslate:
            // The translation is applied in user space. For example, with xx = 2, translating by
            // (5, 0) adds 10 to x0.
            mSt.m.x0 += mSt.m.xx * a[0] + mSt.m.xy * a[1];
            mSt.m.y0 += mSt.m.yx * a[0] + mSt.m.yy * a[1];
            break;
        // Scales the matrix's x and y columns, so later user coordinates are scaled before the
        // existing transform.
        case Op::TransformScale: mSt.m.xx *= a[0], mSt.m.yx *= a[0], mSt.m.xy *= a[1], mSt.m.yy *= a[1]; break;
        case Op::TransformRotate: {
            // Multiplies the matrix by the rotation on the user side. For example, at 90 degrees
            // cs = 0 and sn = 1, so xx becomes the old xy and xy becomes minus the old xx.
            const double r = a[0] * kPi / 180.0, cs = std::cos(r), sn = std::sin(r);
            const Matrix m = mSt.m;
            mSt.m.xx = m.xx * cs + m.xy * sn;
            mSt.m.yx = m.yx * cs + m.yy * sn;
            mSt.m.xy = -m.xx * sn + m.xy * cs;
            mSt.m.yy = -m.yx * sn + m.yy * cs;
            break;
        }
        case Op::ClipRegion: {
            const IRECT r(a[0], a[1], a[2], a[3]);
            if (r.Empty()) {
                mSt.clipped = false;
                mSt.clip = Box();
            } else {
                mSt.clipped = true;
                mSt.clip = Box();
                // Under a rotation the clip becomes the rotated rectangle's bounding box, which is
                // larger than the real clip.
                mSt.clip.AddRect(mSt.m, r.L, r.T, r.R, r.B);
            }
            break;
        }
        default: break;
    }
}

void DisplayList::Analysis::BuildPath(const Cmd& c, Hasher& h) {
    const float* a = c.a;
    const Matrix& m = mSt.m;
    switch (c.op) {
        case Op::PathClear: ResetPath(); break;
        case Op::PathMoveTo:
        case Op::PathLineTo:
            // Each call that adds geometry records its index for mFeeds and adds its call hash,
            // combined with the state, to the path hash. The same points under another transform
            // therefore give a different path hash.
            mPathCmds.push_back(mIndex);
            mPath.AddPoint(m, a[0], a[1]);
            StateHash(h), mPathHash.Word(h.h);
            break;
        case Op::PathQuadraticBezierTo:
            mPathCmds.push_back(mIndex);
            mPath.AddPoint(m, a[0], a[1]), mPath.AddPoint(m, a[2], a[3]);
            StateHash(h), mPathHash.Word(h.h);
            break;
        case Op::PathCubicBezierTo:
            mPathCmds.push_back(mIndex);
            mPath.AddPoint(m, a[0], a[1]), mPath.AddPoint(m, a[2], a[3]), mPath.AddPoint(m, a[4], a[5]);
            StateHash(h), mPathHash.Word(h.h);
            break;
        case Op::PathClose:
            mPathCmds.push_back(mIndex);
            // Closing adds no point, so no state is hashed with it.
            mPathHash.Word(h.h);
            break;
        case Op::PathRect:
        case Op::PathRoundRect:
            mPathCmds.push_back(mIndex);
            // A rounded rectangle lies inside its rectangle, so the rectangle bounds it.
            mPath.AddRect(m, a[0], a[1], a[2], a[3]);
            StateHash(h), mPathHash.Word(h.h);
            break;
        case Op::PathCircle:
        case Op::PathArc:
            mPathCmds.push_back(mIndex);
            // An arc is bounded by its whole circle's box, which can be larger than the arc.
            mPath.AddRect(m, a[0] - a[2], a[1] - a[2], a[0] + a[2], a[1] + a[2]);
            StateHash(h), mPathHash.Word(h.h);
            break;
        default: break;
    }
}

void DisplayList::Analysis::PaintPath(const Cmd& c, Hasher& h) {
    const float* a = c.a;
    // stretch is an upper bound on how far one user unit reaches on the device, so widths times
    // stretch over-estimate device widths.
    const double stretch = mSt.m.Norm();
    const IPattern& p = mList.mPatterns[size_t(c.extra)];
    // The pattern is stored outside Cmd, so its fields join the hash here, followed by the path's
    // hash.
    h.Word(std::uint64_t(p.mType));
    h.F(p.x1), h.F(p.y1), h.F(p.x2), h.F(p.y2), h.F(p.r);
    for (int i = 0; i < p.NStops(); ++i) h.Color(p.GetStop(i).mColor), h.F(p.GetStop(i).mOffset);
    h.Word(mPathHash.h);
    bool preserve;
    Box box;
    if (c.op == Op::PathFill) {
        const IFillOptions& o = mList.mFills[size_t(a[0])];
        h.Word(std::uint64_t(o.mFillRule));
        preserve = o.mPreserve;
        box = mPath;
    } else {
        const IStrokeOptions& o = mList.mStrokes[size_t(a[1])];
        h.Word(std::uint64_t(o.mCapOption) | std::uint64_t(o.mJoinOption) << 8 | std::uint64_t(o.mNDash) << 16);
        h.F(o.mMiterLimit), h.F(o.mDashOffset);
        for (int i = 0; i < o.mNDash; ++i) h.F(o.mDash[i]);
        preserve = o.mPreserve;
        // Half the width, times the longest a mitre may grow (the limit Cairo is given).
        const double limit = o.mMiterLimit > 1.f && std::isfinite(o.mMiterLimit) ? o.mMiterLimit : 10.0;
        const double reach = 0.5 * a[0] * (o.mJoinOption == ELineJoin::Miter ? std::max(limit, 1.5) : 1.5);
        box = mPath.Padded(reach * stretch);
    }
    Emit(h, box);
    // A preserved path stays for the next paint. A path painted more than once is never tied to
    // one ink, so its building calls are never fed and always replay.
    if (preserve) {
        mPathShared = true;
    } else {
        if (!mPathShared)
            for (int i : mPathCmds) mList.mFeeds[size_t(i)] = int(mOut.size()) - 1;
        ResetPath();
    }
}

void DisplayList::Analysis::PaintShape(const Cmd& c, Hasher& h) {
    const float* a = c.a;
    const Matrix& m = mSt.m;
    const double stretch = m.Norm();
    Box box;
    switch (c.op) {
        case Op::FillRect:
        case Op::FillRoundRect:
            box.AddRect(m, a[0], a[1], a[2], a[3]);
            // The cover is added after Emit so that its ink index is this fill's ink.
            Emit(h, box), ResetPath();
            AddCover(c, a, c.op == Op::FillRoundRect);
            break;
        case Op::DrawRect:
            box.AddRect(m, a[0], a[1], a[2], a[3]);
            // Pads by 0.75 of the width, which covers the half width outside the rectangle with
            // room to spare. The hole is added only when the matrix is upright, because the box is
            // then the rectangle itself.
            Emit(h, box.Padded(0.75 * a[4] * stretch)), ResetPath();
            if (Upright()) AddHole(box, 0.5 * a[4] * stretch);
            break;
        case Op::DrawRoundRect:
            box.AddRect(m, a[0], a[1], a[2], a[3]);
            Emit(h, box.Padded(0.75 * a[8] * stretch)), ResetPath();
            // The hole's inset is the largest drawn corner radius plus half the width.
            if (Upright()) AddHole(box, CornerReach(a, 4) + 0.5 * a[8] * stretch);
            break;
        case Op::DrawLine:
        case Op::DrawDottedLine:
            box.AddPoint(m, a[0], a[1]), box.AddPoint(m, a[2], a[3]);
            Emit(h, box.Padded(0.5 * a[4] * stretch)), ResetPath();
            break;
        case Op::DrawCircle:
        case Op::FillCircle:
            box.AddRect(m, a[0] - a[2], a[1] - a[2], a[0] + a[2], a[1] + a[2]);
            Emit(h, box.Padded(c.op == Op::DrawCircle ? 0.5 * a[3] * stretch : 0.0)), ResetPath();
            break;
        case Op::DrawArc:
            box.AddRect(m, a[0] - a[2], a[1] - a[2], a[0] + a[2], a[1] + a[2]);
            Emit(h, box.Padded(0.5 * a[5] * stretch)), ResetPath();
            break;
        case Op::DrawTriangle:
        case Op::FillTriangle:
            // Filled triangles need no padding beyond anti-aliasing.
            box.AddPoint(m, a[0], a[1]), box.AddPoint(m, a[2], a[3]), box.AddPoint(m, a[4], a[5]);
            // A sharp corner's mitre reaches up to 10 half widths (the default limit).
            Emit(h, box.Padded(c.op == Op::DrawTriangle ? 5.0 * a[6] * stretch : 0.0)), ResetPath();
            break;
        case Op::DrawFastDropShadow: {
            const float drop = a[8];
            // The drop extends each rectangle toward its sign. For example, a drop of 3 lowers the
            // bottom edge by 3 and a drop of -3 raises the top edge by 3.
            box.AddRect(m, a[4], a[5] + std::min(0.f, drop), a[6], a[7] + std::max(0.f, drop));
            box.AddRect(m, a[0], a[1] + std::min(0.f, drop), a[2], a[3] + std::max(0.f, drop));
            Emit(h, box), ResetPath();
            break;
        }
        case Op::DrawBitmap:
        case Op::DrawFittedBitmap: {
            const IBitmap& b = mList.mBitmaps[size_t(c.extra)];
            // An invalid bitmap emits no ink and leaves the path untouched.
            if (!b.IsValid()) break;  // draws nothing
            // The image's address is hashed, so a different image object changes the signature
            // even if its pixels are the same.
            h.Word(reinterpret_cast<std::uintptr_t>(b.GetImage().get()));
            h.Word(std::uint64_t(b.N()) << 1 | std::uint64_t(b.GetFramesAreHorizontal()));
            box.AddRect(m, a[0], a[1], a[2], a[3]);
            Emit(h, box), ResetPath();
            break;
        }
        default: break;
    }
}

void DisplayList::Analysis::PaintText(const Cmd& c, Hasher& h) {
    const float* a = c.a;
    const IText& s = mList.mTexts[size_t(c.extra)];
    const std::string& str = mList.mStrings[size_t(c.extra)];
    // The style and string are hashed here because they live outside Cmd.
    h.F(s.mSize), h.Color(s.mFGColor), h.Str(s.mFont), h.F(s.mAngle);
    h.Word(std::uint64_t(s.mAlign) | std::uint64_t(s.mVAlign) << 8);
    h.Str(str);
    // Where the glyphs go: the placement's advance, ascent and descent, padded for glyphs that reach past
    // them (overhangs, accents).
    // Placing a text measures it: the same text in the same place as in the previous frame keeps its box.
    Hasher signed_ = h;
    // signed_ equals what Emit will make of h, since both add the same cached state word. A reused
    // ink therefore carries the same signature a fresh one would.
    StateHash(signed_);
    const size_t k = mOut.size();
    // Reuse matches by ink position, so a painting call added or removed earlier in the list
    // shifts k and forces the text to be measured again.
    if (mPrevious && k < mPrevious->size() && (*mPrevious)[k].signature == signed_.h) {
        mOut.push_back((*mPrevious)[k]);
        mOut.back().cmd = mIndex;
        ResetPath();
        return;
    }
    const IRECT r(a[0], a[1], a[2], a[3]);
    const TextPlacement p = PlaceText(s, str, r);
    // For example, a size of 20 pads by 8 user units on each side.
    const double pad = 0.35 * s.mSize + 1.0;
    Box box;
    if (p.rotated) {
        // When rotated, the box is the square around (cx, cy) holding a circle that reaches the
        // farthest padded corner. For example, p.x = -50, a width of 100 and a pad of 8 give rx =
        // 58.
        const double rx = std::max(std::fabs(p.x), std::fabs(p.x + p.width)) + pad;
        const double ry = std::max(std::fabs(p.y - p.ascent), std::fabs(p.y + p.descent)) + pad;
        const double rad = std::hypot(rx, ry);
        box.AddRect(mSt.m, p.cx - rad, p.cy - rad, p.cx + rad, p.cy + rad);
    } else {
        box.AddRect(mSt.m, p.x - pad, p.y - p.ascent - pad, p.x + p.width + pad, p.y + p.descent + pad);
    }
    Emit(h, box), ResetPath();
}

inline __attribute__((always_inline)) void DisplayList::Analysis::StateHash(Hasher& h) {
    if (mStateChanged) {
        Hasher sh;
        sh.M(mSt.m);
        sh.Word(mSt.clipped);
        // The clip box is hashed only when a clip is set, so an unset clip's infinite sentinels
        // never enter the hash.
        if (mSt.clipped) sh.D(mSt.clip.x0), sh.D(mSt.clip.y0), sh.D(mSt.clip.x1), sh.D(mSt.clip.y1);
        mStateWord = sh.h;
        mStateChanged = false;
    }
    h.Word(mStateWord);
}

inline __attribute__((always_inline)) void DisplayList::Analysis::Emit(Hasher& h, Box box) {
    StateHash(h);
    box = box.Padded(kAntiAliasPad);
    // Clipping can leave the box empty; the ink is still emitted, with its box left at its default
    // value.
    if (mSt.clipped) {
        box.x0 = std::max(box.x0, mSt.clip.x0), box.y0 = std::max(box.y0, mSt.clip.y0);
        box.x1 = std::min(box.x1, mSt.clip.x1), box.y1 = std::min(box.y1, mSt.clip.y1);
    }
    Ink ink;
    ink.signature = h.h;
    ink.cmd = mIndex;
    if (!box.Empty()) ink.box = {float(box.x0), float(box.y0), float(box.x1), float(box.y1)};
    mOut.push_back(ink);
}

inline __attribute__((always_inline)) void DisplayList::Analysis::ResetPath() {
    // Empties the path's box, hash and call list, and clears the shared mark.
    mPath = Box();
    mPathHash = Hasher();
    mPathCmds.clear();
    mPathShared = false;
}

// The largest corner radius as the back-end draws it (each limited to half the shorter side), in device
// pixels.
inline __attribute__((always_inline)) double DisplayList::Analysis::CornerReach(const float* r, int n) const {
    // Each radius is clamped to between 0 and half the shorter side, then scaled by the larger
    // axis scale. For example, a rectangle 100 by 40 with a radius of 30 is limited to 20, and at
    // scale 2 reaches 40 pixels.
    const double limit = std::max(0.0, std::min(std::fabs(double(r[2]) - r[0]), std::fabs(double(r[3]) - r[1])) * 0.5);
    double most = 0.0;
    for (int i = 0; i < n; ++i) most = std::max(most, std::clamp(double(r[4 + i]), 0.0, limit));
    return most * std::max(std::fabs(mSt.m.xx), std::fabs(mSt.m.yy));
}

// An opaque fill of the user rectangle r[0..3] (rounded: corner radii r[4..7]): the whole pixels inside
// it, which it paints its colour whatever lies beneath.
inline __attribute__((always_inline)) void DisplayList::Analysis::AddCover(const Cmd& c, const float* r, bool rounded) {
    // Only a fully opaque colour with blend at least 1 (a NaN blend fails this), no clip and an
    // upright matrix paints exact pixels.
    if (c.color.A < 255 || !(c.blend >= 1.f) || mSt.clipped || !Upright()) return;
    const double corner = rounded ? CornerReach(r, 4) : 0.0;
    auto whole = [](double x0, double y0, double x1, double y1) {
        // Rounds inward to whole pixels; a box that collapses becomes the default DeviceBox.
        DeviceBox b{float(std::ceil(x0)), float(std::ceil(y0)), float(std::floor(x1)), float(std::floor(y1))};
        return b.Empty() ? DeviceBox{} : b;
    };
    Box d;
    d.AddRect(mSt.m, r[0], r[1], r[2], r[3]);
    const double e = kEdge;
    Cover cover;
    cover.ink = int(mOut.size()) - 1;
    // Together the two boxes form a cross that avoids the rounded corners: one is narrowed across
    // by the corner radius and the other down. For example, device edges at 10.3 and 50.7 with no
    // corner give whole pixels 11 to 50.
    cover.box[0] = whole(d.x0 + corner + e, d.y0 + e, d.x1 - corner - e, d.y1 - e);
    cover.box[1] = whole(d.x0 + e, d.y0 + corner + e, d.x1 - e, d.y1 - corner - e);
    if (!cover.box[0].Empty() || !cover.box[1].Empty()) mList.mCovers.push_back(cover);
}

// A stroked outline of the device box d whose stroke reaches at most `inset` device pixels inside d (its
// corners' radius and half its width): the box inside that no pixel of the stroke touches (anti-aliasing
// reaches one pixel further).
inline __attribute__((always_inline)) void DisplayList::Analysis::AddHole(const Box& d, double inset) {
    // For example, a 2-pixel stroke at stretch 1 has an inset of 1, so m is 2 + 1/64 and a box
    // from 0 to 100 leaves a hole from about 2.016 to 97.98.
    const double m = inset + 1.0 + kEdge;
    Hole hole;
    hole.ink = int(mOut.size()) - 1;
    hole.box = DeviceBox{float(d.x0 + m), float(d.y0 + m), float(d.x1 - m), float(d.y1 - m)};
    if (!hole.box.Empty()) mList.mHoles.push_back(hole);
}

}  // namespace kit
