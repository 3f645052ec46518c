// Plates: the face plate of a page, at the canvas size of its layout variant, carrying the page's panels.
//
// The page frame draws no panel record when a plate exists, so each plate draws the panel records that
// are visible on its page, straight from the layout's own records: light panels as raised, painted
// inserts, dark panels as recessed, brushed teal wells. Labels, dividers and controls are drawn over
// the plate by the editor and are not part of it. The plate itself is powder-coated sand with four
// screws; its corners are transparent outside the frame's 16 px radius.

#include "resources/art/plates.h"

#include "editor/layout_data/layout_record.h"
#include "editor/layout_data/layout_variants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace art {
namespace {

struct Panel {
    double x, y, w, h;
    bool dark;
};

std::vector<Panel> PanelsOf(int variant, int page) {
    LayoutSpec spec;
    spec.variant = variant;
    std::vector<Panel> panels;
    for (const LayoutRecord& r : BuildLayout(spec)) {
        if (r.kind == KindPanel && IsVisibleOn(r.page, page) && r.w > 0 && r.h > 0) {
            panels.push_back({r.x, r.y, r.w, r.h, r.style == 1});
        }
    }
    return panels;
}

constexpr double kLightRadius = 10, kDarkRadius = 14;

void PanelPath(cairo_t* cr, const Panel& p) {
    RoundedRect(cr, p.x, p.y, p.w, p.h, p.dark ? kDarkRadius : kLightRadius);
}

void DrawScrew(cairo_t* cr, double cx, double cy, double angle) {
    const double r = 6.5;
    // Countersink shadow, head, slot.
    cairo_arc(cr, cx, cy + 0.8, r + 1.6, 0, 2 * M_PI);
    SetSource(cr, FromBytes(0, 0, 0), 0.22);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_pattern_t* head = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    AddStop(head, 0, FromBytes(222, 216, 204));
    AddStop(head, 1, FromBytes(132, 124, 112));
    cairo_set_source(cr, head);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(head);
    SetSource(cr, FromBytes(90, 84, 76), 0.8);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, -r * 0.65, 0.6);
    cairo_line_to(cr, r * 0.65, 0.6);
    SetSource(cr, FromBytes(255, 255, 255), 0.45);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    cairo_move_to(cr, -r * 0.65, 0);
    cairo_line_to(cr, r * 0.65, 0);
    SetSource(cr, FromBytes(52, 48, 44));
    cairo_set_line_width(cr, 1.7);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Fills an A8 mask with the panels of one kind (dark or light).
cairo_surface_t* PanelMask(int width, int height, const std::vector<Panel>& panels, bool dark) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* m = cairo_create(mask);
    for (const Panel& p : panels) {
        if (p.dark == dark) {
            PanelPath(m, p);
        }
    }
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
    cairo_surface_flush(mask);
    return mask;
}

// The per-pixel finish: powder-coat speckle on the plate, a finer grain on the light inserts, brushed
// horizontal streaks in the dark wells. Colour moves by the same amount in every channel, so hues hold.
void Finish(cairo_surface_t* image, cairo_surface_t* darkMask, cairo_surface_t* lightMask) {
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const unsigned char* dark = cairo_image_surface_get_data(darkMask);
    const unsigned char* light = cairo_image_surface_get_data(lightMask);
    const int maskStride = cairo_image_surface_get_stride(darkMask);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const int a = static_cast<int>(p >> 24);
            if (a == 0) {
                continue;
            }
            const double kd = dark[y * maskStride + x] / 255.0, kl = light[y * maskStride + x] / 255.0;
            const double kp = std::max(0.0, 1 - kd - kl);
            double delta = 0;
            if (kp > 0) {
                const double speckle = 0.6 * WhiteNoise(x, y, 11) + 0.4 * ValueNoise(x, y, 2.2, 12);
                const double mottle = 0.6 * ValueNoise(x, y, 160, 13) + 0.4 * ValueNoise(x, y, 47, 14);
                delta += kp * (0.016 * speckle + 0.012 * mottle);
            }
            if (kl > 0) {
                delta += kl * (0.008 * WhiteNoise(x, y, 21) + 0.006 * ValueNoise(x, y, 90, 22));
            }
            if (kd > 0) {
                delta += kd * (0.017 * ValueNoise(x * 0.003, y, 1, 32) + 0.008 * WhiteNoise(x, y, 33));
            }
            const int n = static_cast<int>(std::lround(delta * a));
            auto ch = [&](int shift) { return std::clamp(static_cast<int>((p >> shift) & 255) + n, 0, a); };
            row[x] = (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(ch(16)) << 16) |
                     (static_cast<std::uint32_t>(ch(8)) << 8) | static_cast<std::uint32_t>(ch(0));
        }
    }
    cairo_surface_mark_dirty(image);
}

}  // namespace

cairo_surface_t* DrawPlate(int variant, int page) {
    const int width = static_cast<int>(CanvasWidth(variant)), height = static_cast<int>(CanvasHeight(variant));
    const std::vector<Panel> panels = PanelsOf(variant, page);
    cairo_surface_t* image = NewImage(width, height);
    cairo_t* cr = cairo_create(image);

    // The plate: sand, a touch lighter at the top, darkening toward its edges.
    RoundedRect(cr, 0, 0, width, height, 16);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, height);
    AddStop(body, 0, Shade(kSand, 1.015));
    AddStop(body, 1, Shade(kSand, 0.955));
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_save(cr);
    RoundedRect(cr, 0, 0, width, height, 16);
    cairo_clip(cr);
    cairo_pattern_t* vignette = cairo_pattern_create_radial(width / 2.0, height * 0.42, height * 0.35, width / 2.0,
                                                            height * 0.42, width * 0.62);
    AddStop(vignette, 0, FromBytes(60, 40, 20), 0);
    AddStop(vignette, 1, FromBytes(60, 40, 20), 0.09);
    cairo_set_source(cr, vignette);
    cairo_paint(cr);
    cairo_pattern_destroy(vignette);
    cairo_restore(cr);

    // A groove under the header, across the plate.
    const double groove = 90.5;
    cairo_move_to(cr, 21, groove);
    cairo_line_to(cr, width - 21, groove);
    SetSource(cr, FromBytes(90, 72, 52), 0.28);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, 21, groove + 1);
    cairo_line_to(cr, width - 21, groove + 1);
    SetSource(cr, FromBytes(255, 255, 255), 0.6);
    cairo_stroke(cr);

    // Light panels: raised inserts with a soft shadow, a lit top edge and the stone outline.
    SoftShadow(
        cr, width, height,
        [&](cairo_t* m) {
            for (const Panel& p : panels) {
                if (!p.dark) {
                    PanelPath(m, p);
                }
            }
        },
        0, 3, 9, FromBytes(70, 50, 30), 0.30);
    for (const Panel& p : panels) {
        if (p.dark) {
            continue;
        }
        PanelPath(cr, p);
        cairo_pattern_t* face = cairo_pattern_create_linear(0, p.y, 0, p.y + p.h);
        AddStop(face, 0, Shade(kPaper, 1.012));
        AddStop(face, 1, Shade(kPaper, 0.975));
        cairo_set_source(cr, face);
        cairo_fill(cr);
        cairo_pattern_destroy(face);
        cairo_save(cr);
        PanelPath(cr, p);
        cairo_clip(cr);
        RoundedRect(cr, p.x + 1, p.y + 1.2, p.w - 2, p.h - 2, kLightRadius - 1);
        cairo_pattern_t* lip = cairo_pattern_create_linear(0, p.y, 0, p.y + p.h);
        AddStop(lip, 0, FromBytes(255, 255, 255), 0.9);
        AddStop(lip, std::min(0.5, 14 / p.h), FromBytes(255, 255, 255), 0);
        AddStop(lip, 1 - std::min(0.5, 14 / p.h), FromBytes(0, 0, 0), 0);
        AddStop(lip, 1, FromBytes(80, 60, 40), 0.18);
        cairo_set_source(cr, lip);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_pattern_destroy(lip);
        cairo_restore(cr);
        RoundedRect(cr, p.x + 0.6, p.y + 0.6, p.w - 1.2, p.h - 1.2, kLightRadius - 0.6);
        SetSource(cr, kStone);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }

    // Dark panels: wells cut into the plate, lit on their lower lip and shadowed along their top inside.
    for (const Panel& p : panels) {
        if (!p.dark) {
            continue;
        }
        RoundedRect(cr, p.x - 1.5, p.y - 1.5, p.w + 3, p.h + 3.5, kDarkRadius + 1.5);
        cairo_pattern_t* rim = cairo_pattern_create_linear(0, p.y - 1.5, 0, p.y + p.h + 2);
        AddStop(rim, 0, FromBytes(90, 70, 50), 0.45);
        AddStop(rim, 0.5, FromBytes(140, 120, 100), 0.2);
        AddStop(rim, 1, FromBytes(255, 255, 255), 0.85);
        cairo_set_source(cr, rim);
        cairo_fill(cr);
        cairo_pattern_destroy(rim);
        PanelPath(cr, p);
        cairo_pattern_t* well = cairo_pattern_create_linear(0, p.y, 0, p.y + p.h);
        AddStop(well, 0, Shade(kTealDeep, 0.82));
        AddStop(well, std::min(0.3, 60 / p.h), kTealDeep);
        AddStop(well, 1, Shade(kTealDeep, 1.06));
        cairo_set_source(cr, well);
        cairo_fill(cr);
        cairo_pattern_destroy(well);
        // Inner shadow: the plate's edge shades the top of the well.
        cairo_save(cr);
        PanelPath(cr, p);
        cairo_clip(cr);
        SoftShadow(
            cr, width, height,
            [&](cairo_t* m) {
                cairo_set_fill_rule(m, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_rectangle(m, p.x - 40, p.y - 40, p.w + 80, p.h + 80);
                PanelPath(m, p);
            },
            0, 3, 7, FromBytes(0, 12, 16), 0.75);
        cairo_restore(cr);
    }

    // Screws in the four corners of the plate.
    const double inset = 15;
    DrawScrew(cr, inset, inset, 0.35);
    DrawScrew(cr, width - inset, inset, 1.2);
    DrawScrew(cr, inset, height - inset, 2.1);
    DrawScrew(cr, width - inset, height - inset, 0.8);
    cairo_destroy(cr);

    cairo_surface_t* darkMask = PanelMask(width, height, panels, true);
    cairo_surface_t* lightMask = PanelMask(width, height, panels, false);
    Finish(image, darkMask, lightMask);
    cairo_surface_destroy(darkMask);
    cairo_surface_destroy(lightMask);
    return image;
}

}  // namespace art
