// The wordmark and the program's window icon: an echo emblem (a dot and three fading arcs, the repeats
// of a delay) beside the name set in Jost Bold.

#include "resources/art/wordmark.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <mutex>

namespace art {
namespace {

std::mutex gFreeTypeMutex;
FT_Library gFreeType = nullptr;  // one per process, left to the process's exit

void DoneFace(void* face) {
    std::lock_guard<std::mutex> lock(gFreeTypeMutex);
    FT_Done_Face(static_cast<FT_Face>(face));
}

// A Cairo font face for a TrueType file, or null with the reason in error.
cairo_font_face_t* LoadFont(const std::string& path, std::string& error) {
    FT_Face face = nullptr;
    {
        std::lock_guard<std::mutex> lock(gFreeTypeMutex);
        if (!gFreeType && FT_Init_FreeType(&gFreeType) != 0) {
            error = "cannot start FreeType";
            return nullptr;
        }
        if (FT_New_Face(gFreeType, path.c_str(), 0, &face) != 0) {
            error = "cannot read the font " + path;
            return nullptr;
        }
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    static cairo_user_data_key_t key;
    // Cairo may keep the face in its caches past our last use: free the FreeType face with it.
    if (cairo_font_face_set_user_data(font, &key, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        DoneFace(face);
        error = "cannot attach the font";
        return nullptr;
    }
    return font;
}

// The emblem in a square of side `size` at (x, y): a charcoal disc, a coral source dot and three cream
// arcs that fade like the repeats of an echo.
void DrawEmblem(cairo_t* cr, double x, double y, double size, bool disc) {
    const double c = size / 2;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    if (disc) {
        cairo_arc(cr, c, c, c, 0, 2 * M_PI);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, size);
        AddStop(g, 0, FromBytes(64, 58, 53));
        AddStop(g, 1, kCharcoal);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    const double ox = c - size * 0.2;  // the source sits left of centre; the echoes travel right
    cairo_arc(cr, ox, c, size * 0.085, 0, 2 * M_PI);
    SetSource(cr, kCoral);
    cairo_fill(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, size * 0.058);
    const double alphas[] = {1.0, 0.7, 0.42};
    for (int i = 0; i < 3; ++i) {
        const double r = size * (0.17 + 0.125 * i);
        const double span = 0.95 - 0.12 * i;
        cairo_arc(cr, ox, c, r, -span, span);
        SetSource(cr, kCream, alphas[i]);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace

cairo_surface_t* DrawWordmark(const std::string& boldFont, std::string& error) {
    cairo_font_face_t* font = LoadFont(boldFont, error);
    if (!font) {
        return nullptr;
    }
    const int width = 906, height = 168;
    cairo_surface_t* image = NewImage(width, height);
    cairo_t* cr = cairo_create(image);
    const double emblem = 150;
    DrawEmblem(cr, 4, (height - emblem) / 2, emblem, true);

    // The name fills the rest: as large as fits beside the emblem, optically centred on the cap height.
    const char* name = "Cobalt Heron";
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, 100);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, name, &ext);
    const double left = emblem + 30, room = width - left - 6;
    const double size = std::min(100 * room / ext.x_advance, 124.0);
    cairo_set_font_size(cr, size);
    cairo_text_extents(cr, "H", &ext);
    const double baseline = height / 2.0 - ext.y_bearing / 2;
    cairo_move_to(cr, left, baseline);
    cairo_text_path(cr, name);
    SetSource(cr, kInk);
    cairo_fill(cr);

    cairo_destroy(cr);
    cairo_font_face_destroy(font);
    return image;
}

cairo_surface_t* DrawIcon(int size) {
    cairo_surface_t* image = NewImage(size, size);
    cairo_t* cr = cairo_create(image);
    const double s = size;
    // A rounded tile of warm charcoal with a thin lit edge, the emblem on it.
    RoundedRect(cr, 0.03 * s, 0.03 * s, 0.94 * s, 0.94 * s, 0.2 * s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, s);
    AddStop(g, 0, FromBytes(70, 63, 57));
    AddStop(g, 1, FromBytes(32, 29, 27));
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    SetSource(cr, kSand, 0.25);
    cairo_set_line_width(cr, std::max(1.0, s / 96));
    cairo_stroke(cr);
    DrawEmblem(cr, 0.1 * s, 0.1 * s, 0.8 * s, false);
    cairo_destroy(cr);
    return image;
}

}  // namespace art
