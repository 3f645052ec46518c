// Process-wide font and bitmap caches. Fonts and decoded bitmaps are loaded once per process and shared
// by every editor instance; they live until the process ends (Cairo's faces keep their FreeType faces
// and their data referenced, so they are deliberately never released).
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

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
    // Unhinted outlines and metrics, so a text measures the same at every pixel scale.
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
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

}  // namespace

std::shared_ptr<const IBitmap::Image> DecodeBitmap(const std::string& name) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, std::shared_ptr<const IBitmap::Image>>;
    std::lock_guard lock(mutex);
    // Keyed by the embedded file a name finds, so names differing in letter case share one image.
    const EmbeddedResource* res = FindResource(name);
    const std::string key = res ? res->name : name;
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    std::shared_ptr<const IBitmap::Image> result;
    if (res) {
        PngReader reader{res->data, res->size, 0};
        cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) > 0 &&
            cairo_image_surface_get_height(s) > 0) {
            auto image = std::make_shared<IBitmap::Image>();
            image->surface = s;
            image->w = cairo_image_surface_get_width(s);
            image->h = cairo_image_surface_get_height(s);
            result = image;
        } else {
            cairo_surface_destroy(s);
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
