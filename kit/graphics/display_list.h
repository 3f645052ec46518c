#pragma once
// The drawing of one layer (a control, the open popup menu, the open text entry) kept as a list of
// back-end calls: recorded once per frame, compared with the previous frame's list to find the device
// pixels that changed, and replayed onto the Cairo back-end for the damaged pixels only. Part of the
// drawing layer; not for other callers.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/graphics/graphics_internal.h"

namespace kit {

// A box of device pixels (float edges, may be empty).
struct DeviceBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return !(x1 > x0) || !(y1 > y0); }
};

class DisplayList final : public DrawBackend {
public:
    // What one painting call (one that changes pixels) depends on, and where it paints. Two calls with the
    // same signature paint the same pixels in the same way (they differ at most in the order of the
    // surrounding calls, which the comparison checks by position).
    struct Ink {
        std::uint64_t signature = 0;
        DeviceBox box;  // device pixels the call may touch (conservative)
        int cmd = -1;   // the call's position in the list
    };

    void Clear();
    void Swap(DisplayList& other) noexcept;
    bool IsEmpty() const { return mCmds.empty(); }
    // Calls the recorded primitives on target in order (the layer's own SaveState / RestoreState included).
    // With area and ink (this list's analysis), painting calls whose box misses area are left out (their
    // path is still consumed), which paints the same pixels inside area; so are the painting calls before
    // ink firstInk, and the outlines whose hollow middle holds all of area (see Hole).
    void Replay(DrawBackend& target, const DeviceBox* area = nullptr, const std::vector<Ink>* ink = nullptr,
                size_t firstInk = 0) const;
    // Calls on target only the recorded bitmaps and what places them (states and transforms), in order:
    // what a back-end needs to prepare the bitmaps as they will be drawn, without painting anything else.
    void ReplayBitmaps(DrawBackend& target) const;
    // The last painting call of the list (its ink index) that paints every pixel of area opaque, whatever
    // lies beneath: an opaque fill whose inside holds area. The calls before it, and every layer beneath,
    // cannot show there. -1 for none. Whole device pixels only: area's edges are whole numbers.
    int LastCover(const DeviceBox& area) const;
    // The painting calls of the list in order, for a surface of the given pixel scale, into out (cleared
    // by the caller). previous, when given, is the same layer's analysis of the frame before at the same
    // scale: a text call found unchanged at its position takes its box from there instead of measuring.
    void Analyse(float scale, const std::vector<Ink>* previous, std::vector<Ink>& out) const;
    // Whether other holds the same calls with the same arguments: then its analysis (at the same scale)
    // is this list's too, and TakeAnalysisOf copies what the analysis keeps in the list itself. Far
    // cheaper than analysing again, for the layers at rest that make most of a frame.
    bool SameCallsAs(const DisplayList& other) const;
    void TakeAnalysisOf(const DisplayList& same) {
        mFeeds = same.mFeeds;
        mCovers = same.mCovers;
        mHoles = same.mHoles;
    }

    // --- DrawBackend: record ------------------------------------------------------------------------
    void BeginFrame(const IColor&) override {}
    void SaveState() override;
    void RestoreState() override;
    void FillRect(const IColor& c, const IRECT& r, float blend) override;
    void DrawRect(const IColor& c, const IRECT& r, float blend, float thickness) override;
    void FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                       bool uniform) override;
    void DrawRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                       float thickness, bool uniform) override;
    void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float thickness) override;
    void DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float thickness,
                        float dashLen) override;
    void DrawCircle(const IColor& c, float cx, float cy, float r, float blend, float thickness) override;
    void FillCircle(const IColor& c, float cx, float cy, float r, float blend) override;
    void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float blend,
                 float thickness) override;
    void DrawTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float blend,
                      float thickness) override;
    void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                      float blend) override;
    void DrawFastDropShadow(const IRECT& inner, const IRECT& outer, float drop, float roundness, float blur,
                            float blend) override;
    void PathClear() override;
    void PathMoveTo(float x, float y) override;
    void PathLineTo(float x, float y) override;
    void PathQuadraticBezierTo(float cx, float cy, float x2, float y2) override;
    void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) override;
    void PathClose() override;
    void PathRect(const IRECT& r) override;
    void PathRoundRect(const IRECT& r, float tl, float tr, float bl, float br, bool uniform) override;
    void PathCircle(float cx, float cy, float r) override;
    void PathArc(float cx, float cy, float r, float a1, float a2) override;
    void PathFill(const IPattern& p, const IFillOptions& o, float blend) override;
    void PathStroke(const IPattern& p, float thickness, const IStrokeOptions& o, float blend) override;
    void TransformSave() override;
    void TransformRestore() override;
    void TransformReset() override;
    void TransformTranslate(float x, float y) override;
    void TransformScale(float x, float y) override;
    void TransformRotate(float degrees) override;
    void ClipRegion(const IRECT& r) override;
    void DrawBitmap(const IBitmap& b, const IRECT& r, int srcX, int srcY, float blend) override;
    void DrawFittedBitmap(const IBitmap& b, const IRECT& r, float blend) override;
    void DrawText(const IText& style, const std::string& str, const IRECT& r, float blend) override;

    enum class Op : std::uint8_t {
        SaveState,
        RestoreState,
        FillRect,
        DrawRect,
        FillRoundRect,
        DrawRoundRect,
        DrawLine,
        DrawDottedLine,
        DrawCircle,
        FillCircle,
        DrawArc,
        DrawTriangle,
        FillTriangle,
        DrawFastDropShadow,
        PathClear,
        PathMoveTo,
        PathLineTo,
        PathQuadraticBezierTo,
        PathCubicBezierTo,
        PathClose,
        PathRect,
        PathRoundRect,
        PathCircle,
        PathArc,
        PathFill,
        PathStroke,
        TransformSave,
        TransformRestore,
        TransformReset,
        TransformTranslate,
        TransformScale,
        TransformRotate,
        ClipRegion,
        DrawBitmap,
        DrawFittedBitmap,
        DrawText
    };

private:
    // One call: its numbers inline, its larger arguments (pattern, options, text, bitmap) by index into
    // the side tables. Plain data, so a frame's list is compared and hashed without following pointers.
    struct Cmd {
        Op op;
        bool flag = false;                // uniform radii
        std::uint8_t unused[2] = {0, 0};  // no padding: two lists' calls compare as bytes
        IColor color;
        float blend = 1.f;
        float a[11] = {};
        int extra = -1;  // index into the side table of the op
    };
    Cmd& Add(Op op, const IColor& c = {}, float blend = 1.f);
    // The work of one Analyse, step by step.
    class Analysis;
    // Makes the one recorded call c on t.
    void Call(DrawBackend& t, const Cmd& c) const;

    std::vector<Cmd> mCmds;
    std::vector<IPattern> mPatterns;
    std::vector<IStrokeOptions> mStrokes;
    std::vector<IFillOptions> mFills;
    std::vector<IText> mTexts;
    std::vector<std::string> mStrings;
    std::vector<IBitmap> mBitmaps;
    size_t mNStrings = 0, mNTexts = 0, mNBitmaps = 0;  // used entries; the tables keep their capacity
    // Per call, set by Analyse: the painting call (its index among the ink) that alone consumes the path
    // this path-building call adds to, or -1. A replay that leaves that painting call out skips the
    // building too.
    mutable std::vector<int> mFeeds;
    // Set by Analyse, for the painting calls whose shape tells more than their box (in ink order): an
    // opaque fill's cover, the device pixels it paints opaque whatever lies beneath (two boxes: a rounded
    // rectangle's inside without its corners, across and down), and a stroked outline's hole, the device
    // box inside it that it leaves untouched.
    struct Cover {
        int ink = -1;
        DeviceBox box[2];
    };
    struct Hole {
        int ink = -1;
        DeviceBox box;
    };
    mutable std::vector<Cover> mCovers;
    mutable std::vector<Hole> mHoles;
};

}  // namespace kit
