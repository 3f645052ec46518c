// Process-wide font and bitmap caches. Fonts and decoded bitmaps are loaded once per process and shared
// by every editor instance. Fonts live until the process ends (Cairo's faces keep their FreeType faces
// and their data referenced, so they are deliberately never released); the decoded bitmaps until the
// module that made them is unloaded (ReleaseDecodedBitmaps).
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/resources.h"

namespace kit {

namespace {

struct FontEntry {
    FT_Face ftFace = nullptr;
    cairo_font_face_t* face = nullptr;
};

struct FontRegistry {
    std::mutex mutex;
    FT_Library library = nullptr;
    bool libraryFailed = false;
    std::map<std::string, FontEntry> fonts;
    std::vector<std::unique_ptr<unsigned char[]>> copies;  // caller data copied for the process's life
};

FontRegistry& Fonts() {
    static FontRegistry* registry = [] {
        // A static Cairo (the Windows build links one) has no DLL entry to set up its locks; it does so
        // on the first pattern. Its FreeType font functions take those locks without that, and would
        // wait forever on a lock never set up: one pattern first.
        cairo_pattern_destroy(cairo_pattern_create_rgb(0, 0, 0));
        return new FontRegistry;  // never destroyed: faces outlive static teardown
    }();
    return *registry;
}

constexpr const char* kFallbackFontID = "Roboto-Regular";
constexpr const char* kFallbackFontFile = "Roboto-Regular.ttf";

bool RegisterLocked(FontRegistry& r, const std::string& fontID, const unsigned char* data, size_t size) {
    if (r.fonts.count(fontID)) return true;
    if (!r.library && !r.libraryFailed) r.libraryFailed = FT_Init_FreeType(&r.library) != 0;
    if (!r.library || !data || size == 0) return false;
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(r.library, data, static_cast<FT_Long>(size), 0, &ft) != 0) return false;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(ft);
        return false;
    }
    r.fonts[fontID] = {ft, face};
    return true;
}

}  // namespace

bool RegisterFont(const std::string& fontID, const void* data, size_t size, bool copyData) {
    FontRegistry& r = Fonts();
    std::lock_guard lock(r.mutex);
    if (r.fonts.count(fontID)) return true;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (copyData && bytes && size) {
        auto copy = std::make_unique<unsigned char[]>(size);
        std::memcpy(copy.get(), bytes, size);
        bytes = copy.get();
        if (!RegisterLocked(r, fontID, bytes, size)) return false;
        r.copies.push_back(std::move(copy));
        return true;
    }
    return RegisterLocked(r, fontID, bytes, size);
}

bool RegisterFontFromResource(const std::string& fontID, const std::string& fileName) {
    const EmbeddedResource* res = FindResource(fileName);
    if (!res) return false;
    return RegisterFont(fontID, res->data, res->size, false);
}

cairo_font_face_t* GetFontFace(const std::string& fontID) {
    FontRegistry& r = Fonts();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.fonts.find(fontID);
        if (it != r.fonts.end()) return it->second.face;
        auto fb = r.fonts.find(kFallbackFontID);
        if (fb != r.fonts.end()) return fb->second.face;
    }
    if (!RegisterFontFromResource(kFallbackFontID, kFallbackFontFile)) return nullptr;
    std::lock_guard lock(r.mutex);
    return r.fonts[kFallbackFontID].face;
}

const cairo_font_options_t* FontOptions() {
    // Unhinted outlines and metrics, so a text measures the same at every pixel scale. Freed when the
    // module goes: a plug-in module is unloaded and loaded again within one host process.
    struct Options {
        cairo_font_options_t* o = cairo_font_options_create();
        Options() {
            cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        }
        ~Options() { cairo_font_options_destroy(o); }
    };
    static const Options options;
    return options.o;
}

namespace {

struct PngReader {
    const unsigned char* data;
    size_t size, pos;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Width and height from a PNG's header chunk, without decoding it.
bool PngSize(const unsigned char* data, size_t size, int& w, int& h) {
    if (!data || size < 24 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [](const unsigned char* p) {
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
    };
    const std::uint32_t pw = be32(data + 16), ph = be32(data + 20);
    if (pw == 0 || ph == 0 || pw > 0x7FFFFFFFu || ph > 0x7FFFFFFFu) return false;
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    return true;
}

// "cream-big.png" -> "cream-big.tiles": the tile set that may accompany an embedded image.
std::string TileSetName(const std::string& imageName) {
    const size_t dot = imageName.rfind('.');
    return (dot == std::string::npos ? imageName : imageName.substr(0, dot)) + ".tiles";
}

}  // namespace

cairo_surface_t* DecodePng(const unsigned char* data, size_t size) {
    PngReader reader{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) > 0 &&
        cairo_image_surface_get_height(s) > 0)
        return s;
    cairo_surface_destroy(s);
    return nullptr;
}

IBitmap::Image::~Image() {
    if (whole) cairo_surface_destroy(whole);
    for (int i = 0; tileSurfaces && i < tiles.TileCount(); ++i)
        if (cairo_surface_t* t = tileSurfaces[i].load()) cairo_surface_destroy(t);
}

cairo_surface_t* IBitmap::Image::Whole() const {
    if (tiles.columns == 0) return whole;  // a plain image is decoded before it is shared
    std::lock_guard lock(mMutex);
    if (!whole && !mWholeTried && png) {
        mWholeTried = true;
        cairo_surface_t* s = DecodePng(png, pngSize);
        if (s && (cairo_image_surface_get_width(s) != w || cairo_image_surface_get_height(s) != h)) {
            cairo_surface_destroy(s);
            s = nullptr;
        }
        whole = s;
    }
    return whole;
}

cairo_surface_t* IBitmap::Image::Tile(int index) const {
    if (cairo_surface_t* t = tileSurfaces[index].load(std::memory_order_acquire)) return t;
    std::lock_guard lock(mMutex);
    return TileLocked(index);
}

cairo_surface_t* IBitmap::Image::TileLocked(int index) const {
    if (cairo_surface_t* t = tileSurfaces[index].load(std::memory_order_relaxed)) return t;
    if (mTileTried.empty()) mTileTried.assign(static_cast<size_t>(tiles.TileCount()), false);
    if (mTileTried[index]) return nullptr;  // it failed before
    mTileTried[index] = true;
    if (index > 0 && !TileLocked(0)) return nullptr;

    const int side = tiles.tileW + 2 * tiles.pad, sideH = tiles.tileH + 2 * tiles.pad;
    cairo_surface_t* t = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, sideH);
    if (cairo_surface_status(t) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(t);
        return nullptr;
    }
    cairo_surface_flush(t);
    unsigned char* data = cairo_image_surface_get_data(t);
    const int stride = cairo_image_surface_get_stride(t);
    const std::uint32_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    // Stored words are little-endian: on such a machine with unpadded rows they are the surface's
    // own bytes; otherwise they go through a copy.
    const bool direct = littleEndian && stride == side * 4;
    std::vector<unsigned char> copy(direct ? 0 : tiles.TileBytes());
    unsigned char* stored = direct ? data : copy.data();
    if (!UnpackTile(tiles, index, index > 0 ? mFirstTile.data() : nullptr, stored)) {
        cairo_surface_destroy(t);
        return nullptr;
    }
    if (index == 0) mFirstTile.assign(stored, stored + tiles.TileBytes());
    if (!direct) {
        for (int y = 0; y < sideH; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
            const unsigned char* in = stored + static_cast<size_t>(y) * side * 4;
            for (int x = 0; x < side; ++x, in += 4)
                row[x] = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
                         std::uint32_t(in[3]) << 24;
        }
    }
    cairo_surface_mark_dirty(t);
    tileSurfaces[index].store(t, std::memory_order_release);
    return t;
}

cairo_surface_t* IBitmap::Image::Source(double x, double y, double width, double height, int& originX,
                                        int& originY) const {
    originX = originY = 0;
    if (tiles.columns > 0 && width > 0 && height > 0 && x >= 0 && y >= 0) {
        const int column = static_cast<int>(x / tiles.tileW), row = static_cast<int>(y / tiles.tileH);
        const double left = double(column) * tiles.tileW, top = double(row) * tiles.tileH;
        if (column < tiles.columns && row < tiles.rows && x + width <= left + tiles.tileW &&
            y + height <= top + tiles.tileH) {
            if (cairo_surface_t* t = Tile(row * tiles.columns + column)) {
                originX = column * tiles.tileW - tiles.pad;
                originY = row * tiles.tileH - tiles.pad;
                return t;
            }
        }
    }
    return Whole();
}

namespace {

// The decoded images by embedded file name. Never destroyed at static teardown (an image's surfaces may
// outlive Cairo's own statics there); emptied by ReleaseDecodedBitmaps when the module is unloaded.
struct BitmapCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const IBitmap::Image>> images;
};

BitmapCache& Bitmaps() {
    static auto* cache = new BitmapCache;
    return *cache;
}

}  // namespace

void ReleaseModuleGraphics() {
    {
        std::map<std::string, std::shared_ptr<const IBitmap::Image>> dropped;
        {
            BitmapCache& c = Bitmaps();
            std::lock_guard lock(c.mutex);
            dropped.swap(c.images);
        }
        // Freed here, outside the lock; an image a live surface still holds goes with that surface.
    }
#if defined(_WIN32)
    // The Windows module links Cairo and FreeType statically: their caches (glyphs, scaled fonts) and our
    // fonts are the module's own heap, which outlives it. With no surface left, nothing of Cairo's is in
    // use, so all of it goes; the next editor registers its fonts again. With a surface left (a host that
    // unloads before it closed a view) it all stays.
    if (LiveSurfaceCount() != 0) return;
    ReleaseTextMeasures();
    FontRegistry& r = Fonts();
    std::lock_guard lock(r.mutex);
    for (auto& [id, entry] : r.fonts) cairo_font_face_destroy(entry.face);
    // Cairo's scaled fonts may still hold the faces, and those the FreeType faces: Cairo first.
    cairo_debug_reset_static_data();
    for (auto& [id, entry] : r.fonts) FT_Done_Face(entry.ftFace);
    r.fonts.clear();
    r.copies.clear();
    if (r.library) FT_Done_FreeType(r.library);
    r.library = nullptr;
    r.libraryFailed = false;
#endif
}

std::shared_ptr<const IBitmap::Image> DecodeBitmap(const std::string& name) {
    BitmapCache& c = Bitmaps();
    auto* cache = &c.images;
    std::lock_guard lock(c.mutex);
    // Keyed by the embedded file a name finds, so names differing in letter case share one image.
    const EmbeddedResource* res = FindResource(name);
    const std::string key = res ? res->name : name;
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    std::shared_ptr<const IBitmap::Image> result;
    if (res) {
        auto image = std::make_shared<IBitmap::Image>();
        image->png = res->data;
        image->pngSize = res->size;
        // With a tile set that matches the image, nothing is decoded until a draw needs it.
        const EmbeddedResource* tileRes = FindResource(TileSetName(res->name));
        TileSetView set;
        int w = 0, h = 0;
        if (tileRes && PngSize(res->data, res->size, w, h) && ParseTileSet(tileRes->data, tileRes->size, set) &&
            set.width == w && set.height == h) {
            image->w = w;
            image->h = h;
            image->tiles = set;
            image->tileSurfaces =
                std::make_unique<std::atomic<cairo_surface_t*>[]>(static_cast<size_t>(set.TileCount()));
            result = image;
        } else if (cairo_surface_t* s = DecodePng(res->data, res->size)) {
            image->whole = s;
            image->w = cairo_image_surface_get_width(s);
            image->h = cairo_image_surface_get_height(s);
            result = image;
        }
    }
    (*cache)[key] = result;
    return result;
}

IBitmap::IBitmap(std::shared_ptr<const Image> image, int nFrames, bool framesAreHorizontal, std::string name)
    : mImage(std::move(image)), mN(nFrames > 0 ? nFrames : 1), mFramesAreHorizontal(framesAreHorizontal),
      mName(std::move(name)) {}

int IBitmap::W() const { return mImage ? mImage->w : 0; }
int IBitmap::H() const { return mImage ? mImage->h : 0; }

}  // namespace kit
