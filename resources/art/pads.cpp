// Pad faces: rubber buttons sitting in a dark well cut into the plate.
//
// An image is twice the pad's draw rectangle, which is the pad (hit rectangle) grown by 16 design pixels
// on every side; so the face itself starts 32 image pixels in from every edge, and the margin holds the
// well, the shadow and, for the lit skins, the glow. The pad control draws the pressed image over the
// same rectangle and its texts 2 design pixels lower, so the "-down" face is drawn 4 image pixels lower,
// with the side wall and shadow almost gone.

#include "resources/art/pads.h"

#include <cmath>

namespace art {
namespace {

struct PadSkin {
    Rgb top, bottom;  // face gradient
    Rgb side;         // the side wall below the face
    bool lit;         // backlit: glow around the face and a brighter centre
    Rgb glow;
};

PadSkin SkinOf(const std::string& name) {
    if (name == "coral") {
        return {FromBytes(240, 134, 100), FromBytes(206, 94, 64), FromBytes(150, 60, 38), true,
                FromBytes(255, 128, 86)};
    }
    if (name == "dark") {
        return {FromBytes(64, 59, 55), FromBytes(40, 37, 34), FromBytes(20, 18, 17), false, {}};
    }
    if (name == "teal") {
        return {FromBytes(44, 102, 112), FromBytes(26, 76, 86), FromBytes(12, 44, 50), false, {}};
    }
    if (name == "teal-on") {
        return {FromBytes(88, 170, 176), FromBytes(46, 124, 134), FromBytes(18, 70, 78), true,
                FromBytes(110, 210, 214)};
    }
    return {FromBytes(250, 246, 236), FromBytes(226, 217, 198), FromBytes(176, 164, 142), false, {}};
}

}  // namespace

cairo_surface_t* DrawPad(const std::string& skinName, bool tall, bool down) {
    const PadSkin skin = SkinOf(skinName);
    const int width = 516, height = tall ? 436 : 308;
    const double margin = 32, radius = 20;
    const double fx = margin, fw = width - 2 * margin, fh = height - 2 * margin;
    const double sink = down ? 4 : 0;  // the pressed face sits lower ...
    const double wall = down ? 2 : 7;  // ... and shows less of its side
    const double fy = margin + sink - (down ? 0 : 2);

    cairo_surface_t* image = NewImage(width, height);
    cairo_t* cr = cairo_create(image);

    // The well: a dark opening in the plate, a little larger than the pad, with a lit lower lip.
    const double wx = fx - 7, wy = margin - 7, ww = fw + 14, wh = fh + 16;
    // A faint darkening of the plate round the opening seats it in the panel.
    SoftShadow(
        cr, width, height, [&](cairo_t* m) { RoundedRect(m, wx - 3, wy - 4, ww + 6, wh + 6, radius + 10); }, 0, 0, 8,
        FromBytes(70, 50, 30), 0.22);
    RoundedRect(cr, wx - 1, wy - 1, ww + 2, wh + 3, radius + 8);
    SetSource(cr, FromBytes(255, 252, 244), 0.55);
    cairo_fill(cr);
    RoundedRect(cr, wx, wy, ww, wh, radius + 7);
    cairo_pattern_t* well = cairo_pattern_create_linear(0, wy, 0, wy + wh);
    AddStop(well, 0, FromBytes(14, 12, 11));
    AddStop(well, 1, FromBytes(44, 40, 37));
    cairo_set_source(cr, well);
    cairo_fill(cr);
    cairo_pattern_destroy(well);

    // Backlight spilling out of the well round a lit pad.
    if (skin.lit) {
        SoftShadow(
            cr, width, height, [&](cairo_t* m) { RoundedRect(m, fx - 4, fy - 2, fw + 8, fh + 8, radius + 4); }, 0, 0,
            down ? 20 : 16, skin.glow, down ? 0.85 : 0.75);
    }

    // Shadow of the pad on the floor of the well.
    SoftShadow(
        cr, width, height, [&](cairo_t* m) { RoundedRect(m, fx, fy + wall, fw, fh, radius); }, 0, down ? 1 : 4,
        down ? 3 : 7, FromBytes(0, 0, 0), down ? 0.5 : 0.65);

    // Side wall: the pad's thickness, seen below the face.
    RoundedRect(cr, fx, fy + wall, fw, fh, radius);
    cairo_pattern_t* side = cairo_pattern_create_linear(fx, 0, fx + fw, 0);
    AddStop(side, 0, Shade(skin.side, 0.85));
    AddStop(side, 0.5, skin.side);
    AddStop(side, 1, Shade(skin.side, 0.8));
    cairo_set_source(cr, side);
    cairo_fill(cr);
    cairo_pattern_destroy(side);

    // Face: soft rubber, lighter at the top; lit pads glow from the centre.
    const double shade = down ? 0.96 : 1.0;
    RoundedRect(cr, fx, fy, fw, fh, radius);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, fy, 0, fy + fh);
    AddStop(face, 0, Shade(skin.top, shade));
    AddStop(face, 1, Shade(skin.bottom, shade));
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    if (skin.lit) {
        cairo_pattern_t* core =
            cairo_pattern_create_radial(fx + fw / 2, fy + fh * 0.45, 0, fx + fw / 2, fy + fh * 0.45, fw * 0.55);
        AddStop(core, 0, Mix(skin.top, FromBytes(255, 240, 220), 0.45), down ? 0.75 : 0.6);
        AddStop(core, 1, skin.top, 0);
        cairo_set_source(cr, core);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(core);
    } else {
        // A broad, faint sheen: the face is very slightly domed.
        cairo_pattern_t* dome =
            cairo_pattern_create_radial(fx + fw * 0.4, fy + fh * 0.2, 0, fx + fw * 0.4, fy + fh * 0.2, fw * 0.7);
        AddStop(dome, 0, FromBytes(255, 255, 255), down ? 0.05 : 0.1);
        AddStop(dome, 1, FromBytes(255, 255, 255), 0);
        cairo_set_source(cr, dome);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(dome);
    }
    cairo_new_path(cr);

    // Inner bevel: light along the top edge, shade along the bottom, inside the face's outline.
    cairo_save(cr);
    RoundedRect(cr, fx, fy, fw, fh, radius);
    cairo_clip(cr);
    RoundedRect(cr, fx + 2, fy + 2, fw - 4, fh - 4, radius - 2);
    cairo_pattern_t* bevel = cairo_pattern_create_linear(0, fy, 0, fy + fh);
    AddStop(bevel, 0, FromBytes(255, 255, 255), skin.lit ? 0.55 : 0.7);
    AddStop(bevel, 0.25, FromBytes(255, 255, 255), 0);
    AddStop(bevel, 0.75, FromBytes(0, 0, 0), 0);
    AddStop(bevel, 1, FromBytes(0, 0, 0), 0.28);
    cairo_set_source(cr, bevel);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_pattern_destroy(bevel);
    cairo_restore(cr);

    // Outline.
    RoundedRect(cr, fx + 0.5, fy + 0.5, fw - 1, fh - 1, radius - 0.5);
    SetSource(cr, Shade(skin.side, 0.7), 0.9);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_destroy(cr);

    // Matte rubber grain.
    AddGrain(image, 0.018, 0x5ad0u + (tall ? 1u : 0u) + (down ? 2u : 0u));
    return image;
}

}  // namespace art
