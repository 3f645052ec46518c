#pragma once
// The drawing layer's own parts, shared by its source files; not for other callers.
#include <cairo.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/graphics/ibitmap.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/igraphics_structs.h"
#include "kit/graphics/tile_set.h"

namespace kit {

struct IBitmap::Image {
    int w = 0, h = 0;

    // The whole image (ARGB32): decoded at load for a plain image; for one with a tile set on the first
    // draw that needs more than one tile. Null when it cannot be decoded.
    cairo_surface_t* Whole() const;
    // The surface to draw the image's rectangle (x, y, width, height) from, and where that surface's
    // pixel (0, 0) lies in image pixels: the one tile holding the rectangle when the image has a tile set,
    // else the whole image at (0, 0). Each tile is decoded once, on its first draw. Null when nothing
    // can be decoded.
    cairo_surface_t* Source(double x, double y, double width, double height, int& originX, int& originY) const;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    // Set by the decoder before the image is shared.
    const unsigned char* png = nullptr;  // the embedded file, for a deferred whole decode
    size_t pngSize = 0;
    TileSetView tiles;  // columns == 0: no tile set
    std::unique_ptr<std::atomic<cairo_surface_t*>[]> tileSurfaces;
    mutable cairo_surface_t* whole = nullptr;  // once shared, a tiled image's only under the lock

private:
    cairo_surface_t* Tile(int index) const;
    cairo_surface_t* TileLocked(int index) const;

    mutable std::mutex mMutex;  // guards the deferred decodes
    mutable bool mWholeTried = false;
    mutable std::vector<bool> mTileTried;
    mutable std::vector<unsigned char> mFirstTile;  // tile 0 as stored, the base of the other tiles
};

// Decodes PNG bytes into a new ARGB32 surface; null when they are not a PNG Cairo can read.
cairo_surface_t* DecodePng(const unsigned char* data, size_t size);

// Decodes a PNG resource once per process; a missing or broken one gives null (and is remembered).
std::shared_ptr<const IBitmap::Image> DecodeBitmap(const std::string& name);

// The surfaces (IGraphics) alive in the process.
int LiveSurfaceCount();
// Forgets PlaceText's measures and frees its measuring context.
void ReleaseTextMeasures();

// Fonts, process-wide: FreeType faces made from embedded data, wrapped as Cairo font faces.
bool RegisterFont(const std::string& fontID, const void* data, size_t size, bool copyData);
bool RegisterFontFromResource(const std::string& fontID, const std::string& fileName);
// The face for fontID, falling back to the kit's "Roboto-Regular" (loaded on first need); null only when
// no font could be loaded at all.
cairo_font_face_t* GetFontFace(const std::string& fontID);
const cairo_font_options_t* FontOptions();
// A piece of a text drawn with one face: bytes [begin, end) of the text.
struct FaceRun {
    cairo_font_face_t* face;
    size_t begin, end;
};
// Splits a valid UTF-8 text into runs of one face each: every character in the face primary (a face of
// GetFontFace) where it has a glyph for it, else in the system font found for that character (the same
// one for the process's life), at the same size. A character that no font has stays in primary, except a
// joiner, direction mark or variation selector, which is left out. One run for a text primary covers.
void SplitByFace(cairo_font_face_t* primary, std::string_view str, std::vector<FaceRun>& runs);
// Whether the face (one the registry made) has a glyph for the character.
bool FaceHasGlyph(cairo_font_face_t* face, char32_t cp);

// Where a text goes in its rectangle: the pen origin (baseline) in the rectangle's frame, after the
// rotation about the centre for an angled style.
struct TextPlacement {
    double x = 0, y = 0;  // baseline origin, relative to the rotation centre when angled
    double width = 0;     // advance width
    double ascent = 0, descent = 0;
    double cx = 0, cy = 0;  // rotation centre (bounds centre)
    bool rotated = false;
};
TextPlacement PlaceText(const IText& style, const std::string& str, const IRECT& bounds);
// The same from a measured advance width and the font's ascent and descent.
TextPlacement PlaceText(const IText& style, double width, double ascent, double descent, const IRECT& bounds);

// The primitives after IGraphics checked and repaired their arguments. The blend is a weight 0..1.
class DrawBackend {
public:
    virtual ~DrawBackend() = default;

    virtual void BeginFrame(const IColor& background) = 0;
    // A frame over pixels the caller puts into the target itself (kept ones): no background painted.
    virtual void BeginFrameOverPixels() { BeginFrame(IColor(0, 0, 0, 0)); }
    virtual void EndFrame() {}
    // Around writing the target's pixels directly: finish pending drawing first, tell the back-end after.
    virtual void FlushTarget() {}
    virtual void MarkTargetDirty() {}
    virtual void SaveState() = 0;  // around each control's Draw
    virtual void RestoreState() = 0;

    virtual void FillRect(const IColor& c, const IRECT& r, float blend) = 0;
    virtual void DrawRect(const IColor& c, const IRECT& r, float blend, float thickness) = 0;
    virtual void FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                               bool uniform) = 0;
    virtual void DrawRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float bl, float br, float blend,
                               float thickness, bool uniform) = 0;
    virtual void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float thickness) = 0;
    virtual void DrawDottedLine(const IColor& c, float x1, float y1, float x2, float y2, float blend, float thickness,
                                float dashLen) = 0;
    virtual void DrawCircle(const IColor& c, float cx, float cy, float r, float blend, float thickness) = 0;
    virtual void FillCircle(const IColor& c, float cx, float cy, float r, float blend) = 0;
    virtual void DrawArc(const IColor& c, float cx, float cy, float r, float a1, float a2, float blend,
                         float thickness) = 0;
    virtual void DrawTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3, float blend,
                              float thickness) = 0;
    virtual void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                              float blend) = 0;
    virtual void DrawFastDropShadow(const IRECT& inner, const IRECT& outer, float drop, float roundness, float blur,
                                    float blend) = 0;

    virtual void PathClear() = 0;
    virtual void PathMoveTo(float x, float y) = 0;
    virtual void PathLineTo(float x, float y) = 0;
    virtual void PathQuadraticBezierTo(float cx, float cy, float x2, float y2) = 0;
    virtual void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) = 0;
    virtual void PathClose() = 0;
    virtual void PathRect(const IRECT& r) = 0;
    virtual void PathRoundRect(const IRECT& r, float tl, float tr, float bl, float br, bool uniform) = 0;
    virtual void PathCircle(float cx, float cy, float r) = 0;
    virtual void PathArc(float cx, float cy, float r, float a1, float a2) = 0;
    virtual void PathFill(const IPattern& p, const IFillOptions& o, float blend) = 0;
    virtual void PathStroke(const IPattern& p, float thickness, const IStrokeOptions& o, float blend) = 0;

    virtual void TransformSave() = 0;
    virtual void TransformRestore() = 0;
    virtual void TransformReset() = 0;
    virtual void TransformTranslate(float x, float y) = 0;
    virtual void TransformScale(float x, float y) = 0;
    virtual void TransformRotate(float degrees) = 0;
    virtual void ClipRegion(const IRECT& r) = 0;  // empty: remove

    virtual void DrawBitmap(const IBitmap& b, const IRECT& r, int srcX, int srcY, float blend) = 0;
    virtual void DrawFittedBitmap(const IBitmap& b, const IRECT& r, float blend) = 0;
    virtual void DrawText(const IText& style, const std::string& str, const IRECT& r, float blend) = 0;

    // Cairo back-end only.
    virtual cairo_surface_t* Surface() const { return nullptr; }
    // The device-pixel rectangle that frames begun after it paint (an image surface of its own over those
    // pixels of the surface, so each pixel comes out exactly as painting the whole surface makes it; a
    // clip would not guarantee that); null for the whole surface. With pixels, the frames paint into that
    // memory instead (rect's size, stride bytes a row) as if it were those pixels of the surface.
    virtual void SetTargetRect(const IPixelRect* rect, std::uint8_t* pixels = nullptr, int stride = 0) {
        (void)rect, (void)pixels, (void)stride;
    }
    // While preparing, the bitmap calls make what they will need to draw (a scaled bitmap's pixels) and
    // paint nothing. Returns the bytes of such pixels made since the last call (0: all was ready).
    // Preparing stays within the back-end's budget for them: it never pushes out what is in use.
    virtual size_t SetPreparing(bool preparing) {
        (void)preparing;
        return 0;
    }
    // Called once after each frame that painted. What the back-end keeps between frames (the kept
    // paintings) and none of the last `frames` painting frames used is let go: a part that moves leaves a
    // painting at every place it passed, and none of them is ever used again.
    virtual void AgeKept(std::uint64_t frames) { (void)frames; }
    // The bytes the kept paintings hold now.
    virtual size_t KeptPaintingBytes() const { return 0; }
    virtual bool Resize(int pixelW, int pixelH, float scale) {
        (void)pixelW, (void)pixelH, (void)scale;
        return true;
    }
    // Recorder only.
    virtual std::vector<IDrawRecord>* Records() { return nullptr; }
};

std::unique_ptr<DrawBackend> MakeCairoBackend(int pixelW, int pixelH, float scale);
std::unique_ptr<DrawBackend> MakeRecorderBackend();

// The kit's own menu look, in pixels at the screen's scale: a menu keeps its size when the panel is drawn
// smaller or larger (see IGraphics::MenuUnit). Its rows are laid out and hit-tested in different files.
inline constexpr float kMenuRowHeight = 28.f;
inline constexpr float kMenuPad = 6.f;

}  // namespace kit
