// Knob filmstrips and their base images.
//
// A filmstrip holds 129 frames, 12 per row, row after row; frame i shows the pointer at
// (-225 + 270 i / 128) degrees in screen coordinates (0 pointing right, y down), so frame 0 points to the
// lower left and frame 128 to the lower right. The knob control turns a frame by up to half a frame step
// for the in-between values, so each frame must be a pure rotation of the cap about the cell centre: the
// lighting stays fixed (top left) and only the pointer and the knurls turn.
//
// The bodies are shaded per pixel (a small height-field model: normal, diffuse, specular), which gives
// knurls and highlights that vector gradients cannot; edges get analytic coverage, so no supersampling.
// The base image holds only what does not turn: the soft shadow the knob throws on the panel.

#include "resources/art/knobs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace art {
namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 Normalise(Vec3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Light from the upper left and in front; the viewer looks straight down the z axis.
const Vec3 kLight = Normalise({-0.45, -0.62, 0.64});

// x to a whole power by squaring: the shading calls this millions of times per strip, where std::pow
// would dominate the generator's run time.
double IntPow(double x, int n) {
    double result = 1;
    while (n > 0) {
        if (n & 1) {
            result *= x;
        }
        x *= x;
        n >>= 1;
    }
    return result;
}

double Specular(Vec3 n, int power) {
    // Blinn: half vector between light and viewer.
    static const Vec3 half = Normalise({kLight.x, kLight.y, kLight.z + 1});
    return IntPow(std::max(0.0, Dot(n, half)), power);
}

// Coverage of a feature whose signed distance (negative inside) is d, for a one-pixel filter of width aa.
double Cover(double d, double aa) { return Clamp01(0.5 - d / aa); }

// Distance from (along, across) to the pointer segment that runs along the local x axis from r0 to r1.
double SegmentDistance(double along, double across, double r0, double r1) {
    const double t = std::clamp(along, r0, r1);
    return std::hypot(along - t, across);
}

struct Shaded {
    Rgb c;
    double a;
};

// The knob's outer radius in a cell of 256 s pixels: the control draws a knob of radius r from a cell
// 2 r / ratio wide.
double FaceRadius(KnobSkin skin, double s) {
    return (skin == KnobSkin::Cream ? kKnobFaceCream : kKnobFacePhenolic) * 128 * s;
}

// One pixel of a knob cell, relative to the cell centre, in pixels of a 256-pixel cell scaled by s.
// A frame is the knob's surface (most of it the same in every frame: only the knurls turn) with the
// pointer laid over it, so a strip is drawn from one cached surface plus the turning parts per frame.
struct KnobPixel {
    double px, py, r, phi;
    double edge;   // coverage of the knob's silhouette
    bool turning;  // on the knurls: shaded anew in every frame
    Rgb still;     // the surface colour when not turning
};

class KnobModel {
public:
    KnobModel(KnobSkin skin, double s) : skin_(skin), s_(s) {
        outer_ = FaceRadius(skin, s);
        if (skin == KnobSkin::Cream) {
            top_ = 0.69 * outer_;  // cap radius
            band_ = top_ - 7 * s;  // knurled band from here out to the cap's edge
        } else {
            top_ = 0.80 * outer_;  // top face; the knurled chamfer runs from here to the rim
            band_ = top_;
        }
        knurls_ = skin == KnobSkin::Cream ? 72 : (skin == KnobSkin::PhenolicSmall ? 24 : 36);
    }

    double Outer() const { return outer_; }

    KnobPixel Prepare(double px, double py) const {
        KnobPixel p{px, py, std::hypot(px, py), std::atan2(py, px), 0, false, {0, 0, 0}};
        p.edge = Cover(p.r - outer_, 1.0);
        if (p.edge <= 0) {
            return p;
        }
        p.turning = skin_ == KnobSkin::Cream ? (p.r > band_ && p.r <= top_) : p.r > top_;
        if (!p.turning) {
            p.still = Surface(p, 0);
        }
        return p;
    }

    Shaded Frame(const KnobPixel& p, double theta, double cosT, double sinT) const {
        if (p.edge <= 0) {
            return {{0, 0, 0}, 0};
        }
        const Rgb surface = p.turning ? Surface(p, theta) : p.still;
        const double along = p.px * cosT + p.py * sinT, across = -p.px * sinT + p.py * cosT;
        return {skin_ == KnobSkin::Cream ? CreamPointer(surface, p.r, along, across)
                                         : PhenolicPointer(surface, p.r, along, across),
                p.edge};
    }

private:
    Rgb Surface(const KnobPixel& p, double theta) const {
        const Vec3 radial{p.r > 0 ? p.px / p.r : 0, p.r > 0 ? p.py / p.r : 0, 0};
        return skin_ == KnobSkin::Cream ? CreamSurface(p.r, p.phi - theta, radial)
                                        : PhenolicSurface(p.r, p.phi - theta, radial);
    }

    Rgb PhenolicSurface(double r, double local, Vec3 radial) const {
        const double s = s_;
        const Vec3 tangent{-radial.y, radial.x, 0};
        const Rgb black = FromBytes(26, 24, 23);
        Rgb colour;
        if (r > top_) {
            // Knurled chamfer: a steep side whose flutes tilt the normal around the knob.
            const double u = (r - top_) / (outer_ - top_);
            const double tilt = 0.55 + 0.45 * u;  // rounds over toward the outer edge
            const double flute = std::sin(knurls_ * local);
            const double tz = std::cos(tilt), tr = std::sin(tilt);
            const Vec3 n =
                Normalise({radial.x * tr + tangent.x * 0.55 * flute, radial.y * tr + tangent.y * 0.55 * flute, tz});
            const double diffuse = std::max(0.0, Dot(n, kLight));
            const double groove = 0.72 + 0.28 * std::cos(knurls_ * local);  // the valleys stay dark
            colour = Shade(black, (0.55 + 1.3 * diffuse) * groove);
            colour = Mix(colour, FromBytes(235, 230, 222), 0.55 * Specular(n, 24) * groove);
            // The outermost pixel ring reads as the knob's silhouette against the panel.
            colour = Shade(colour, 0.65 + 0.35 * SmoothStep(outer_, outer_ - 3 * s - 1, r));
        } else {
            // Top face: a shallow dome of glossy phenolic.
            const double k = r / top_;
            const Vec3 n = Normalise({radial.x * 0.22 * k, radial.y * 0.22 * k, 1});
            const double diffuse = std::max(0.0, Dot(n, kLight));
            colour = Shade(black, 0.7 + 0.45 * diffuse);
            // Broad sheen plus a tighter specular spot, both fixed to the light.
            colour = Mix(colour, FromBytes(120, 114, 108), 0.35 * Specular(n, 6));
            colour = Mix(colour, FromBytes(240, 236, 228), 0.6 * Specular(n, 45));
            // Moulding rings, barely there.
            colour = Shade(colour, 1.0 + 0.03 * std::sin(r * 1.1 / s));
            // Bright rim where the face rolls over into the knurls.
            const double rim = std::exp(-std::pow((r - top_ + 1.5 * s) / (1.6 * s + 0.4), 2));
            const double lit = 0.5 + 0.5 * (-(radial.x * kLight.x + radial.y * kLight.y) / 0.77);
            colour = Mix(colour, FromBytes(150, 144, 136), rim * (0.25 + 0.6 * (1 - lit)));
        }
        return colour;
    }

    Rgb PhenolicPointer(Rgb colour, double r, double along, double across) const {
        // A cream inlay on the face, cut in by a dark groove, with a notch through the knurls.
        const double s = s_;
        const double width = 4.2 * s + 1.2;
        if (along < 0 || std::fabs(across) > width + 4 * s + 2) {
            return colour;
        }
        const double d = SegmentDistance(along, across, 0.30 * outer_, top_ - 7 * s);
        colour = Mix(colour, FromBytes(8, 7, 7), 0.8 * Cover(d - width - 1.5 * s, 1.0));
        const Rgb cream = Mix(kCream, FromBytes(255, 252, 244), 0.35 * Clamp01(-across / width + 0.3));
        colour = Mix(colour, cream, Cover(d - width, 1.0));
        if (r > top_) {
            colour = Mix(colour, FromBytes(12, 11, 10), 0.85 * Cover(std::fabs(across) - 2.2 * s - 0.5, 1.0));
        }
        return colour;
    }

    Rgb CreamSurface(double r, double local, Vec3 radial) const {
        const double s = s_;
        const double cap = top_, capTop = band_;
        const Vec3 tangent{-radial.y, radial.x, 0};
        const Rgb cream = FromBytes(238, 228, 205);
        // How much a point lies on the side away from the light (0 lit side .. 1 far side).
        const double away = 0.5 + 0.5 * ((radial.x * kLight.x + radial.y * kLight.y) / -0.77);
        Rgb colour;
        if (r > cap) {
            // Skirt: a shallow cone falling away from the cap, with a rounded lip at its rim.
            const double u = (r - cap) / (outer_ - cap);
            const double tilt = 0.30 + 0.9 * SmoothStep(0.78, 1.0, u);
            const Vec3 n = Normalise({radial.x * std::sin(tilt), radial.y * std::sin(tilt), std::cos(tilt)});
            const double diffuse = std::max(0.0, Dot(n, kLight));
            colour = Shade(cream, 0.62 + 0.48 * diffuse);
            colour = Mix(colour, FromBytes(255, 252, 244), 0.35 * Specular(n, 30));
            // The cap throws a short shadow onto the skirt, longest on the side away from the light.
            const double reach = (3 + 9 * away) * s;
            colour = Shade(colour, 1 - 0.32 * std::exp(-(r - cap) / reach));
            colour = Shade(colour, 0.7 + 0.3 * SmoothStep(outer_, outer_ - 2.5 * s - 1, r));
        } else if (r > capTop) {
            // Knurled band round the cap's edge.
            const double flute = std::sin(knurls_ * local);
            const double tilt = 0.8;
            const Vec3 n = Normalise({radial.x * std::sin(tilt) + tangent.x * 0.3 * flute,
                                      radial.y * std::sin(tilt) + tangent.y * 0.3 * flute, std::cos(tilt)});
            const double diffuse = std::max(0.0, Dot(n, kLight));
            colour = Shade(cream, (0.62 + 0.5 * diffuse) * (0.93 + 0.07 * std::cos(knurls_ * local)));
            colour = Mix(colour, FromBytes(255, 252, 244), 0.3 * Specular(n, 20));
            colour = Shade(colour, 0.8 + 0.2 * SmoothStep(cap, cap - 1.5 * s - 0.5, r));
        } else {
            // Cap top: a faint dish with a spun finish.
            const double k = r / capTop;
            const Vec3 n = Normalise({-radial.x * 0.12 * k, -radial.y * 0.12 * k, 1});
            const double diffuse = std::max(0.0, Dot(n, kLight));
            colour = Shade(Mix(cream, FromBytes(246, 238, 220), 0.5), 0.8 + 0.24 * diffuse);
            const double spun = 0.018 * std::sin(r * 2.4 / s + 3 * ValueNoise(r * 4, 0, 9, 7));
            // The spun rings catch the light along the diagonal through the light direction.
            const double sheen = std::pow(std::fabs(radial.x * kLight.y - radial.y * kLight.x) / 0.77, 6);
            colour = Shade(colour, 1 + spun + 0.05 * sheen * k);
        }
        return colour;
    }

    Rgb CreamPointer(Rgb colour, double r, double along, double across) const {
        // A charcoal line on the cap, continued as a printed line across the skirt.
        const double s = s_;
        if (along < 0 || std::fabs(across) > 5 * s + 2) {
            return colour;
        }
        if (r > top_) {
            const double d = SegmentDistance(along, across, top_ + 5 * s, outer_ - 7 * s);
            return Mix(colour, kCharcoal, 0.92 * Cover(d - 3.2 * s - 0.4, 1.0));
        }
        if (r <= band_) {
            const double d = SegmentDistance(along, across, 0.22 * band_, band_ - 5 * s);
            return Mix(colour, kCharcoal, 0.95 * Cover(d - 3.4 * s - 0.4, 1.0));
        }
        return colour;
    }

    KnobSkin skin_;
    double s_, outer_, top_, band_;
    int knurls_;
};

void PutPixel(unsigned char* data, int stride, int x, int y, Shaded p) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    // Everything here is in 0..255, so adding a half and truncating rounds to nearest.
    auto ch = [&](double v) { return static_cast<std::uint32_t>(Clamp01(v) * p.a * 255 + 0.5); };
    row[x] = (static_cast<std::uint32_t>(p.a * 255 + 0.5) << 24) | (ch(p.c.r) << 16) | (ch(p.c.g) << 8) | ch(p.c.b);
}

}  // namespace

double KnobFrameAngle(int frame) {
    return (kKnobStartDegrees + kKnobSweepDegrees * frame / (kKnobFrames - 1)) * M_PI / 180.0;
}

int KnobCellSize(KnobSkin skin) { return skin == KnobSkin::PhenolicSmall ? 64 : 256; }

cairo_surface_t* DrawKnobStrip(KnobSkin skin) {
    const int cell = KnobCellSize(skin);
    const KnobModel model(skin, cell / 256.0);
    std::vector<KnobPixel> pixels;
    pixels.reserve(static_cast<size_t>(cell) * cell);
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            pixels.push_back(model.Prepare(x + 0.5 - cell / 2.0, y + 0.5 - cell / 2.0));
        }
    }
    cairo_surface_t* image = NewImage(cell * kKnobFramesPerRow, cell * kKnobRows);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Frames are independent: share them out to a few threads.
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < kKnobFrames; i = next++) {
            const double theta = KnobFrameAngle(i), c = std::cos(theta), s = std::sin(theta);
            const int x0 = cell * (i % kKnobFramesPerRow), y0 = cell * (i / kKnobFramesPerRow);
            for (int y = 0; y < cell; ++y) {
                for (int x = 0; x < cell; ++x) {
                    PutPixel(data, stride, x0 + x, y0 + y,
                             model.Frame(pixels[static_cast<size_t>(y) * cell + x], theta, c, s));
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 3; ++t) {
        pool.emplace_back(work);
    }
    work();
    for (auto& t : pool) {
        t.join();
    }
    cairo_surface_mark_dirty(image);
    return image;
}

cairo_surface_t* DrawKnobBase(KnobSkin skin) {
    const int cell = KnobCellSize(skin);
    const double s = cell / 256.0;
    const double outer = FaceRadius(skin, s);
    // The shadow has to fade out inside the cell: the cream knob leaves only ~10 px around it.
    const double room = cell / 2.0 - outer;
    const bool cream = skin == KnobSkin::Cream;
    cairo_surface_t* image = NewImage(cell, cell);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const double c = cell / 2.0;
    for (int y = 0; y < cell; ++y) {
        for (int x = 0; x < cell; ++x) {
            const double px = x + 0.5 - c, py = y + 0.5 - c;
            // A wide soft shadow thrown down and to the right, and a tight contact shadow.
            // The cream knob has little room round it and sits on dark teal: a denser, shorter shadow.
            const double drop = std::hypot(px - 0.12 * room, py - (cream ? 0.4 : 0.3) * room);
            const double wide = (cream ? 0.7 : 0.5) * (1 - SmoothStep(outer - 0.3 * room, outer + 0.95 * room, drop));
            const double contact = (cream ? 0.85 : 0.55) *
                                   (1 - SmoothStep(outer - 1, outer + 0.25 * room + 1, std::hypot(px, py - 1.5 * s)));
            const double a = std::max(wide, contact) * (1 - SmoothStep(c - 6 * s - 1, c - 1, std::hypot(px, py)));
            PutPixel(data, stride, x, y, {{0.06, 0.04, 0.03}, a});
        }
    }
    cairo_surface_mark_dirty(image);
    return image;
}

}  // namespace art
