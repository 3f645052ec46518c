// Process-wide font and bitmap caches. Fonts and decoded bitmaps are loaded once per process and shared
// by every editor instance. Fonts live until the process ends (Cairo's faces keep their FreeType faces
// and their data referenced, so they are deliberately never released); the decoded bitmaps until the
// module that made them is unloaded (ReleaseDecodedBitmaps).
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/resources.h"
#include "kit/graphics/utf8.h"

#ifdef _WIN32
// Last, and its macros that take our names undone: FindResource is the kit's here.
#include <windows.h>
#undef FindResource
#endif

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
    // Each face's character map is read through a second FreeType face of the same font, only under the
    // lock: Cairo uses the first one on whatever thread draws, under locks of its own.
    std::unordered_map<cairo_font_face_t*, FT_Face> probes;
    // The system's fonts that drew a character the kit's fonts lack, by file and face index, and the
    // face found for each such character (null: none has it).
    std::map<std::pair<std::string, long>, cairo_font_face_t*> systemFaces;
    std::unordered_map<char32_t, cairo_font_face_t*> fallbackFor;
#ifdef _WIN32
    // The font files to look in, the likely ones first, opened one by one as characters need them.
    std::vector<std::string> windowsFiles;
    size_t windowsOpened = 0;
    bool windowsListed = false;
    std::vector<cairo_font_face_t*> windowsFaces;
#endif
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
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(r.library, data, static_cast<FT_Long>(size), 0, &probe) == 0) r.probes[face] = probe;
    return true;
}

// A font of bitmaps only (colour emoji) is read at its first size; whether a glyph of it can be drawn
// is known only by loading it (its bitmaps may be stored as PNG, which this FreeType may be built
// without).
bool Usable(FT_Face face) {
    return FT_IS_SCALABLE(face) || (face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0);
}

// A face of a font file of the system, made once per file and face index; null when it cannot be read.
cairo_font_face_t* SystemFaceLocked(FontRegistry& r, const std::string& file, long index) {
    auto key = std::make_pair(file, index);
    if (auto it = r.systemFaces.find(key); it != r.systemFaces.end()) return it->second;
    cairo_font_face_t* result = nullptr;
    if (!r.library && !r.libraryFailed) r.libraryFailed = FT_Init_FreeType(&r.library) != 0;
    FT_Face ft = nullptr, probe = nullptr;
    if (r.library && FT_New_Face(r.library, file.c_str(), index, &ft) == 0 &&
        FT_New_Face(r.library, file.c_str(), index, &probe) == 0 && Usable(probe)) {
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        if (cairo_font_face_status(face) == CAIRO_STATUS_SUCCESS) {
            r.probes[face] = probe;
            result = face;
            ft = probe = nullptr;
        } else {
            cairo_font_face_destroy(face);
        }
    }
    if (probe) FT_Done_Face(probe);
    if (ft) FT_Done_Face(ft);
    r.systemFaces[key] = result;
    return result;
}

bool HasGlyphLocked(FontRegistry& r, cairo_font_face_t* face, char32_t cp) {
    auto it = r.probes.find(face);
    if (it == r.probes.end()) return false;
    FT_Face probe = it->second;
    const FT_UInt glyph = FT_Get_Char_Index(probe, cp);
    if (glyph == 0) return false;
    if (FT_IS_SCALABLE(probe)) return true;
    return FT_Load_Glyph(probe, glyph, FT_LOAD_COLOR) == 0 && probe->glyph->bitmap.width > 0;
}

#ifdef _WIN32
// Fonts that Windows installs for the scripts and symbols the kit's fonts lack, most likely first: Segoe
// UI (Latin, Greek, Cyrillic, Arabic, Hebrew), Tahoma (Arabic, Hebrew, Thai), Yu Gothic, Meiryo and MS
// Gothic (Japanese), Microsoft YaHei and SimSun (Chinese), Malgun Gothic and Gulim (Korean), Segoe UI
// Emoji and Symbol, Nirmala UI (Indic), Ebrima (African scripts), Arial.
constexpr const char* kWindowsFallbackFiles[] = {
    "segoeui.ttf", "tahoma.ttf", "YuGothR.ttc",  "meiryo.ttc",   "msgothic.ttc", "msyh.ttc",   "simsun.ttc",
    "malgun.ttf",  "gulim.ttc",  "seguiemj.ttf", "seguisym.ttf", "Nirmala.ttf",  "ebrima.ttf", "arial.ttf"};

// A path as the C runtime's fopen (FreeType's) takes it: the system's code page.
std::string NarrowPath(const std::wstring& path) {
    const int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The fonts folder, then the fixed list in it, then every font file the registry lists as installed
// (for the machine and for the user: a file name is in the fonts folder, a full path anywhere; Wine
// lists the system's own fonts there too, by their Z: paths).
void ListWindowsFontsLocked(FontRegistry& r) {
    r.windowsListed = true;
    wchar_t windir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windir, MAX_PATH);
    const std::wstring folder = std::wstring(n > 0 && n < MAX_PATH ? windir : L"C:\\Windows") + L"\\Fonts\\";
    auto add = [&](const std::string& path) {
        if (path.empty()) return;
        for (const std::string& had : r.windowsFiles)
            if (_stricmp(had.c_str(), path.c_str()) == 0) return;
        r.windowsFiles.push_back(path);
    };
    for (const char* file : kWindowsFallbackFiles) add(NarrowPath(folder) + file);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            continue;
        for (DWORD i = 0;; ++i) {
            wchar_t name[512];
            wchar_t data[MAX_PATH * 2];
            DWORD nameLength = 512, dataBytes = sizeof data - sizeof(wchar_t), type = 0;
            const LONG status =
                RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataBytes);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS || type != REG_SZ) continue;
            data[dataBytes / sizeof(wchar_t)] = L'\0';
            std::wstring file = data;
            const size_t dot = file.rfind(L'.');
            const std::wstring ext = dot == std::wstring::npos ? L"" : file.substr(dot);
            if (_wcsicmp(ext.c_str(), L".ttf") != 0 && _wcsicmp(ext.c_str(), L".ttc") != 0 &&
                _wcsicmp(ext.c_str(), L".otf") != 0)
                continue;
            const bool full = file.find(L':') != std::wstring::npos || file.rfind(L"\\\\", 0) == 0;
            add(NarrowPath(full ? file : folder + file));
        }
        RegCloseKey(key);
    }
}

cairo_font_face_t* FindFallbackLocked(FontRegistry& r, char32_t cp) {
    if (!r.windowsListed) ListWindowsFontsLocked(r);
    for (cairo_font_face_t* face : r.windowsFaces)
        if (HasGlyphLocked(r, face, cp)) return face;
    while (r.windowsOpened < r.windowsFiles.size()) {
        cairo_font_face_t* face = SystemFaceLocked(r, r.windowsFiles[r.windowsOpened++], 0);
        if (!face) continue;
        r.windowsFaces.push_back(face);
        if (HasGlyphLocked(r, face, cp)) return face;
    }
    return nullptr;
}
#else
// The font that fontconfig chooses for the character among the system's sans-serif fonts (it ranks
// covering the character above the family); with colour, among the colour fonts only.
cairo_font_face_t* MatchLocked(FontRegistry& r, char32_t cp, bool colour) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    if (!pattern || !set) {
        if (set) FcCharSetDestroy(set);
        if (pattern) FcPatternDestroy(pattern);
        return nullptr;
    }
    FcCharSetAddChar(set, cp);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (colour) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    cairo_font_face_t* face = nullptr;
    FcCharSet* covered = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch &&
        FcCharSetHasChar(covered, cp) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        face = SystemFaceLocked(r, reinterpret_cast<const char*>(file), index);
        if (face && !HasGlyphLocked(r, face, cp)) face = nullptr;
    }
    if (match) FcPatternDestroy(match);
    FcCharSetDestroy(set);
    FcPatternDestroy(pattern);
    return face;
}

// Pictographs (the emoji blocks, the miscellaneous symbols and dingbats) in colour where a colour font
// has them, as the system shows them elsewhere; everything else from the best covering font.
cairo_font_face_t* FindFallbackLocked(FontRegistry& r, char32_t cp) {
    const bool pictograph = (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF);
    if (pictograph)
        if (cairo_font_face_t* face = MatchLocked(r, cp, true)) return face;
    return MatchLocked(r, cp, false);
}
#endif

// Characters that only steer other characters (joiners, direction marks, variation selectors, tags):
// when no font has a glyph for them they are left out rather than drawn as a box.
bool IsDefaultIgnorable(char32_t cp) {
    return cp == 0xAD || cp == 0x34F || cp == 0x61C || (cp >= 0x180B && cp <= 0x180F) ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

cairo_font_face_t* FaceForLocked(FontRegistry& r, cairo_font_face_t* primary, char32_t cp) {
    if (HasGlyphLocked(r, primary, cp)) return primary;
    auto it = r.fallbackFor.find(cp);
    if (it == r.fallbackFor.end()) it = r.fallbackFor.emplace(cp, FindFallbackLocked(r, cp)).first;
    return it->second;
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

void SplitByFace(cairo_font_face_t* primary, std::string_view str, std::vector<FaceRun>& runs) {
    runs.clear();
    if (str.empty()) return;
    FontRegistry& r = Fonts();
    std::lock_guard lock(r.mutex);
    if (!r.probes.count(primary)) {  // a face the registry did not make: nothing to choose from
        runs.push_back({primary, 0, str.size()});
        return;
    }
    for (size_t pos = 0; pos < str.size();) {
        const size_t begin = pos;
        const char32_t cp = utf8::Next(str, pos);
        cairo_font_face_t* face = FaceForLocked(r, primary, cp);
        if (!face) {
            if (IsDefaultIgnorable(cp)) continue;
            face = primary;  // nobody has it: the text's own font shows that something is there
        }
        if (!runs.empty() && runs.back().face == face && runs.back().end == begin) runs.back().end = pos;
        else runs.push_back({face, begin, pos});
    }
}

bool FaceHasGlyph(cairo_font_face_t* face, char32_t cp) {
    FontRegistry& r = Fonts();
    std::lock_guard lock(r.mutex);
    return HasGlyphLocked(r, face, cp);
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
    for (auto& [file, face] : r.systemFaces)
        if (face) cairo_font_face_destroy(face);
    // Cairo's scaled fonts may still hold the faces, and those the FreeType faces: Cairo first.
    cairo_debug_reset_static_data();
    for (auto& [id, entry] : r.fonts) FT_Done_Face(entry.ftFace);
    r.fonts.clear();
    r.copies.clear();
    // The library frees the faces left with it: the probes and the system fonts' own faces.
    if (r.library) FT_Done_FreeType(r.library);
    r.library = nullptr;
    r.libraryFailed = false;
    r.probes.clear();
    r.systemFaces.clear();
    r.fallbackFor.clear();
    r.windowsFiles.clear();
    r.windowsOpened = 0;
    r.windowsListed = false;
    r.windowsFaces.clear();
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
