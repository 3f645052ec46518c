// Composes a contact sheet of the generated images, drawn the way the editor draws them (knobs from
// their filmstrips with the in-between rotation, pads stretched over their draw rectangles), so that a
// person can judge the art in context:
//
//     heron_art_preview ART_DIR OUT_DIR [FONT_TTF]
//
// writes OUT_DIR/sheet.png (every image) and OUT_DIR/page-main.png, page-perform.png, page-advanced.png
// (each page's plate with its knobs, pads, wordmark, dividers and labels placed by the layout records).
//
// Not part of the build's output; run it by hand (or through the art test) after changing the art.

#include "resources/art/art.h"

#include "editor/controls/knob_face.h"
#include "editor/layout_data/layout_record.h"
#include "editor/layout_data/layout_variants.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

using namespace art;

namespace {

// The art directory from the command line; main sets it before the first Image call, and Image
// reads NAME.png from it.
std::string gDir;
// Loaded images by name. A PNG that fails to load is stored as null, so it is reported once and
// never retried. main destroys the non-null entries at exit.
std::map<std::string, cairo_surface_t*> gImages;

// Returns the cached surface or loads it. The result is null when the file cannot be read;
// DrawImage and DrawKnob then draw nothing.
cairo_surface_t* Image(const std::string& name) {
    auto it = gImages.find(name);
    if (it != gImages.end()) {
        return it->second;
    }
    cairo_surface_t* s = cairo_image_surface_create_from_png((gDir + "/" + name + ".png").c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "missing %s\n", name.c_str());
        cairo_surface_destroy(s);
        s = nullptr;
    }
    gImages[name] = s;
    return s;
}

// Stretches the whole image over the w by h box at (x, y); for example, a 128-wide image drawn 258
// wide scales by about 2.016. save/restore keeps the transform from leaking to the caller.
void DrawImage(cairo_t* cr, cairo_surface_t* img, double x, double y, double w, double h, double alpha = 1) {
    if (!img) {
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / cairo_image_surface_get_width(img), h / cairo_image_surface_get_height(img));
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// The knob control's drawing of ticks, base and sprite frame (cream: skin 1).
void DrawKnob(cairo_t* cr, bool cream, double cx, double cy, double r, double pos, bool small = false) {
    const Rgb tick = cream ? kCream : FromBytes(104, 97, 88);
    // Tick ring radii grow with the knob. For r = 32, the inner radius is 32 + 3.2 + 6 = 41.2 and
    // the outer is 41.2 + 2.56 + 5 = 48.76.
    const double ri = r + 0.1 * r + 6, ro = ri + 0.08 * r + 5;
    SetSource(cr, tick);
    cairo_set_line_width(cr, 1.6);
    // Eleven ticks in 27° steps from -225° to +45°, a 270° sweep. Cairo angles run from +x toward
    // +y, which is clockwise on screen.
    for (int i = 0; i <= 10; ++i) {
        const double a = (27.0 * i - 225) * M_PI / 180;
        cairo_move_to(cr, cx + ri * std::cos(a), cy + ri * std::sin(a));
        cairo_line_to(cr, cx + ro * std::cos(a), cy + ro * std::sin(a));
        cairo_stroke(cr);
    }
    // The cream skin always uses the big sprite; `small` only chooses between the phenolic sizes.
    const std::string name = cream ? "cream-big" : (small ? "phenolic-small" : "phenolic-big");
    cairo_surface_t* sprite = Image(name);
    cairo_surface_t* base = Image(name + "-base");
    // Both images are needed. If either is missing, only the ticks already stroked remain.
    if (!sprite || !base) {
        return;
    }
    // Frame side in sprite pixels. Each frame is an f by f cell in a grid of kKnobFramesPerRow
    // columns.
    const int f = cairo_image_surface_get_width(sprite) / kKnobFramesPerRow;
    // Fractional frame index. pos is clamped to [0, 1], so 1.003 from the sheet still picks the
    // last frame.
    const double q = std::clamp(pos, 0.0, 1.0) * (kKnobFrames - 1);
    // Nearest whole frame. The remainder q - u lies within ±0.5 and becomes a small rotation
    // below.
    const int u = static_cast<int>(std::lround(q));
    // On-screen frame side, sized so that the kKnobFace fraction of it comes out 2r across.
    const double d = 2 * r / (cream ? kKnobFaceCream : kKnobFacePhenolic);
    cairo_save(cr);
    cairo_translate(cr, cx - d / 2, cy - d / 2);
    cairo_scale(cr, d / f, d / f);
    cairo_set_source_surface(cr, base, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    // Rotates about the frame's centre by the remainder times one frame's step of the sweep, so
    // positions between frames still turn smoothly.
    cairo_translate(cr, f / 2.0, f / 2.0);
    cairo_rotate(cr, (q - u) * kKnobSweepDegrees / (kKnobFrames - 1) * M_PI / 180);
    cairo_translate(cr, -f / 2.0, -f / 2.0);
    // Clips to a single cell so the neighbouring frames of the filmstrip do not show.
    cairo_rectangle(cr, 0, 0, f, f);
    cairo_clip(cr);
    // Shifts the strip so frame u (column u % perRow, row u / perRow) lands on the clipped cell.
    cairo_set_source_surface(cr, sprite, -f * (u % kKnobFramesPerRow), -f * (u / kKnobFramesPerRow));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Set in main only when a font file was given and loaded; otherwise it stays null and text uses a
// bold sans-serif.
cairo_font_face_t* gFont = nullptr;

void UseFont(cairo_t* cr) {
    if (gFont) {
        cairo_set_font_face(cr, gFont);
    } else {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    }
}

// Draws text with its baseline at y and no alignment.
void Label(cairo_t* cr, const std::string& text, double x, double y, Rgb c, double size = 14) {
    UseFont(cr);
    cairo_set_font_size(cr, size);
    SetSource(cr, c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void Panel(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
    RoundedRect(cr, x, y, w, h, 12);
    SetSource(cr, c);
    cairo_fill(cr);
}

// A text centred (align 1), left (0) or right (2) in a rectangle, at the editor's text size rule.
void Text(cairo_t* cr, const std::string& text, double x, double y, double w, double h, double size, int align, Rgb c) {
    UseFont(cr);
    // The editor's size rule has a floor of 13 and then a 1.2 factor: 22 gives 26.4, and 10 gives
    // 15.6.
    cairo_set_font_size(cr, std::max(13.0, size) * 1.2);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Any align value other than 1 or 2 is treated as left.
    const double tx = align == 1 ? x + (w - e.x_advance) / 2 : (align == 2 ? x + w - e.x_advance : x);
    SetSource(cr, c);
    // y_bearing is negative, so this baseline puts the middle of the ink box on the middle of the
    // rectangle.
    cairo_move_to(cr, tx, y + h / 2 - (e.y_bearing + e.height / 2));
    cairo_show_text(cr, text.c_str());
}

// One page of the default layout as the editor would show it at rest, from the records.
void DrawPage(const std::string& plate, int page, const std::string& out) {
    cairo_surface_t* surface = NewImage(kCanvasWidth, kCanvasHeight);
    cairo_t* cr = cairo_create(surface);
    SetSource(cr, kWindow);
    cairo_paint(cr);
    // The charcoal rounded canvas shows through wherever the plate is transparent, or everywhere
    // if the plate failed to load.
    RoundedRect(cr, 0, 0, kCanvasWidth, kCanvasHeight, 16);
    SetSource(cr, kCharcoal);
    cairo_fill(cr);
    DrawImage(cr, Image(plate), 0, 0, kCanvasWidth, kCanvasHeight);
    // A 5-wide edge whose centre line is inset 2.5, so the stroke's outer side spans 1536 by 1024
    // from the origin.
    RoundedRect(cr, 2.5, 2.5, 1531, 1019, 14);
    SetSource(cr, kCharcoal);
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    LayoutSpec spec;
    // Counts visible records, giving each knob a different resting position: n = 1 gives 0.17, and
    // n = 6 gives fmod(1.02, 1) = 0.02.
    int n = 0;
    for (const LayoutRecord& r : BuildLayout(spec)) {
        if (!IsVisibleOn(r.page, page)) {
            continue;
        }
        ++n;
        switch (r.kind) {
            case KindKnob:
            case KindIntervalKnob: {
                const double rad = r.knobRadius;
                // Caption style 1 sets the knob at the left of its box, 8 units in; other styles
                // centre it.
                const double cx = r.captionStyle == 1 ? r.x + rad + 8 : r.x + r.w / 2;
                DrawKnob(cr, r.knobSkin == 1, cx, r.y + rad + 22, rad, std::fmod(0.17 * n, 1.0));
                break;
            }
            case KindTapPad:
            case KindHoldPad:
            case KindSlowPad:
            case KindPerfPad: {
                // Only hold pads are drawn lit, in coral with shell-coloured text.
                const bool lit = r.kind == KindHoldPad;
                // Records taller than 150 use the tall pad image.
                const bool tall = r.h > 150;
                // The image is drawn 16 units beyond the record on every side, which covers the
                // pad's margin around its draw rectangle.
                DrawImage(cr, Image(std::string(lit ? "pad-coral" : "pad-cream") + (tall ? "-tall" : "")), r.x - 16,
                          r.y - 16, r.w + 32, r.h + 32);
                // The record named "tap" shows "TAP"; every other pad shows its own name.
                Text(cr, r.name == "tap" ? "TAP" : r.name, r.x, r.y, r.w, r.h, 22, 1, lit ? kShell : kInk);
                break;
            }
            case KindWordmark: DrawImage(cr, Image("wordmark"), r.x, r.y, r.w, r.h); break;
            case KindDivider: {
                cairo_move_to(cr, r.x, r.y);
                cairo_line_to(cr, r.x + r.w, r.y + r.h);
                // Style 1 is a stronger cream line, style 2 a fainter, thinner one, and any other
                // style is a stone line.
                if (r.style == 1) {
                    SetSource(cr, kCream, 140 / 255.0);
                    cairo_set_line_width(cr, 1.5);
                } else if (r.style == 2) {
                    SetSource(cr, kCream, 114 / 255.0);
                    cairo_set_line_width(cr, 1.2);
                } else {
                    SetSource(cr, kStone);
                    cairo_set_line_width(cr, 1.2);
                }
                cairo_stroke(cr);
                break;
            }
            // For labels, the record's style field doubles as the alignment passed to Text.
            case KindLabel: Text(cr, r.name, r.x, r.y, r.w, r.h, r.size, r.style, r.onDark ? kCream : kInk); break;
            case KindPanel: break;
            default:
                // Other controls: an outline where they go.
                RoundedRect(cr, r.x, r.y, r.w, r.h, 8);
                SetSource(cr, kCoral, 0.35);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                break;
        }
    }
    cairo_destroy(cr);
    WritePng(surface, out);
    cairo_surface_destroy(surface);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ART_DIR OUT_DIR [FONT_TTF]\n", argv[0]);
        return 2;
    }
    gDir = argv[1];
    const std::string outDir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    FT_Library freetype = nullptr;
    FT_Face face = nullptr;
    // The font is optional. Any FreeType failure leaves gFont null, and text falls back to the
    // system face.
    if (argc == 4 && FT_Init_FreeType(&freetype) == 0 && FT_New_Face(freetype, argv[3], 0, &face) == 0) {
        gFont = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
    // Each page is paired with the plate named here; the pairing is not looked up anywhere else.
    DrawPage("plate-perform", PageMain, outDir + "/page-main.png");
    DrawPage("plate-surface", PagePerform, outDir + "/page-perform.png");
    DrawPage("plate-advanced", PageAdvanced, outDir + "/page-advanced.png");
    const int width = 1800, height = 2000;
    cairo_surface_t* sheet = NewImage(width, height);
    cairo_t* cr = cairo_create(sheet);
    SetSource(cr, kWindow);
    cairo_paint(cr);

    // Phenolic knobs on a light panel at the front-row and advanced-page radii.
    Panel(cr, 20, 20, 1760, 330, kPaper);
    // The values include both ends. The second row adds 0.003 to show positions just off these;
    // 1.003 clamps to the last frame.
    const double values[] = {0.0, 0.1, 0.25, 0.4, 0.5, 0.62, 0.777, 0.9, 1.0};
    for (int i = 0; i < 9; ++i) {
        DrawKnob(cr, false, 110 + i * 190, 110, 32, values[i]);
        DrawKnob(cr, false, 110 + i * 190, 255, 40, values[i] + 0.003);
    }
    // Cream knobs on a dark panel at the interval, wobble and lane radii.
    Panel(cr, 20, 370, 1760, 470, kTealDeep);
    for (int i = 0; i < 5; ++i) {
        // Taking every second value gives 0, 0.25, 0.5, 0.777 and 1.0.
        DrawKnob(cr, true, 140 + i * 330, 510, 62, values[i * 2]);
    }
    for (int i = 0; i < 9; ++i) {
        // Radii alternate between 48 and 30 across the row.
        DrawKnob(cr, true, 110 + i * 190, 720, i % 2 ? 30 : 48, values[i]);
    }
    // Small phenolic strip and the raw bases.
    Panel(cr, 20, 860, 1760, 150, kSand);
    for (int i = 0; i < 9; ++i) {
        DrawKnob(cr, false, 80 + i * 90, 935, 20, values[i], true);
    }
    DrawImage(cr, Image("phenolic-big-base"), 900, 870, 128, 128);
    DrawImage(cr, Image("cream-big-base"), 1040, 870, 128, 128);
    // The raw filmstrip, shrunk 22 times to about 139.6 by 128.
    DrawImage(cr, Image("phenolic-big"), 1200, 870, 3072 / 22.0, 2816 / 22.0);

    // Pads: every skin, up and down, normal and tall, drawn over their design-size draw rectangles.
    Panel(cr, 20, 1030, 1760, 560, kSand);
    const char* skins[] = {"cream", "coral", "dark", "teal", "teal-on"};
    for (int i = 0; i < 5; ++i) {
        const double x = 40 + i * 345;
        const std::string base = std::string("pad-") + skins[i];
        DrawImage(cr, Image(base), x, 1040, 258, 154);
        DrawImage(cr, Image(base + "-down"), x, 1190, 258, 154);
        // Tall pads are drawn at half their design size plus margin: 149 by 123.
        DrawImage(cr, Image(base + "-tall"), x, 1350, 258 / 2.0 + 20, 218 / 2.0 + 14);
        DrawImage(cr, Image(base + "-tall-down"), x + 150, 1350, 258 / 2.0 + 20, 218 / 2.0 + 14);
        // The coral and teal-on skins are labelled LIT in shell; the others are labelled TAP in
        // ink. The baseline sits at 1040 + 16 + 61 + 5 = 1122.
        Label(cr, i == 1 || i == 4 ? "LIT" : "TAP", x + 110, 1040 + 16 + 61 + 5, i == 1 || i == 4 ? kShell : kInk, 22);
    }
    // A perform-page pad at 262 x 122 (stretched wider than the image).
    DrawImage(cr, Image("pad-cream"), 40, 1480, 294, 154);
    DrawImage(cr, Image("pad-coral"), 350, 1480, 294, 154);

    // Wordmark and icons.
    Panel(cr, 20, 1650, 1760, 330, kSand);
    // 68 high at the wordmark's 906:168 aspect ratio gives 906 × 68 / 168 ≈ 366.714 wide.
    DrawImage(cr, Image("wordmark"), 44, 1670, 366.714, 68);
    DrawImage(cr, Image("wordmark"), 44, 1760, 906, 168);
    DrawImage(cr, Image("icon-256"), 1000, 1690, 256, 256);
    DrawImage(cr, Image("icon-64"), 1300, 1690, 64, 64);

    cairo_destroy(cr);
    // Only the sheet's write result decides the exit status; the page writes in DrawPage are not
    // checked.
    const std::string error = WritePng(sheet, outDir + "/sheet.png");
    cairo_surface_destroy(sheet);
    // Null entries record failed loads and have nothing to free.
    for (auto& [name, img] : gImages) {
        if (img) {
            cairo_surface_destroy(img);
        }
    }
    // Exit status 1 means the sheet could not be written, and 2 means bad arguments.
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
