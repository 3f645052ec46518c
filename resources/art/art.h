#pragma once
// Shared pieces of the art generator: colours, deterministic noise, soft shadows and PNG output.
// Everything here is a pure function of its arguments, so two runs write byte-identical images.

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

// Colour as the editor's palette gives it: 0-255 per channel, straight (not premultiplied) alpha.
struct Rgb {
    double r, g, b;
};

constexpr Rgb FromBytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// The editor's palette colours the art is painted in; the controls and the page frame draw over the
// images in the same colours, so the two must stay in step.
inline constexpr Rgb kSand = FromBytes(238, 231, 215);
inline constexpr Rgb kPaper = FromBytes(244, 239, 228);
inline constexpr Rgb kStone = FromBytes(214, 205, 188);
inline constexpr Rgb kCharcoal = FromBytes(43, 39, 36);
inline constexpr Rgb kInk = FromBytes(46, 42, 38);
inline constexpr Rgb kCoral = FromBytes(217, 105, 74);
inline constexpr Rgb kCoralLight = FromBytes(244, 183, 163);
inline constexpr Rgb kTealDeep = FromBytes(24, 80, 90);
inline constexpr Rgb kTeal = FromBytes(46, 104, 114);
inline constexpr Rgb kTealLight = FromBytes(128, 166, 170);
inline constexpr Rgb kCream = FromBytes(242, 233, 214);
inline constexpr Rgb kApricot = FromBytes(255, 176, 138);
inline constexpr Rgb kLinen = FromBytes(214, 205, 186);
inline constexpr Rgb kShell = FromBytes(251, 248, 241);
inline constexpr Rgb kWindow = FromBytes(20, 18, 17);  // the editor's background behind the plate

Rgb Mix(Rgb a, Rgb b, double t);  // a at t = 0, b at t = 1
Rgb Shade(Rgb c, double factor);  // multiplies each channel, clamped to 0..1
void SetSource(cairo_t* cr, Rgb c, double alpha = 1.0);
void AddStop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0);

// Integer hash of a lattice point: the seed of every random texture.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed);
// White noise in -1..1 for one pixel.
double WhiteNoise(int x, int y, std::uint32_t seed);
// Smooth value noise in -1..1 with features about `cell` pixels across.
double ValueNoise(double x, double y, double cell, std::uint32_t seed);

double Clamp01(double v);
double SmoothStep(double e0, double e1, double x);

// Rounded-rectangle path (x, y, w, h, corner radius); the radius is cut to what the size allows and a
// rectangle without area adds nothing.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);

// Paints a soft shadow of whatever `shape` fills (drawn into a private mask), moved by (dx, dy) and
// blurred by about `blur` pixels, in colour c at alpha.
void SoftShadow(cairo_t* cr, int width, int height, const std::function<void(cairo_t*)>& shape, double dx, double dy,
                double blur, Rgb c, double alpha);

// Blurs an A8 surface in place with three box passes (close to a Gaussian of sigma ~ radius / 1.7).
void BlurA8(cairo_surface_t* surface, int radius);

// Adds deterministic grain to every pixel of an ARGB32 surface: each colour channel moves by `amount`
// (0..1 of full scale) times one noise value per pixel, so the grain stays grey on any colour.
void AddGrain(cairo_surface_t* surface, double amount, std::uint32_t seed);

cairo_surface_t* NewImage(int width, int height);  // transparent ARGB32
// The surface as PNG bytes (straight RGBA); empty when it cannot be encoded.
std::vector<unsigned char> EncodePng(cairo_surface_t* surface);
// Writes a PNG; returns an empty string or the reason it failed.
std::string WritePng(cairo_surface_t* surface, const std::string& path);
// Writes bytes to a file through a temporary one; returns an empty string or the reason it failed.
std::string WriteFile(const std::vector<unsigned char>& bytes, const std::string& path);

// The ring of neighbouring pixels each tile carries, so that a filtered draw of a frame scaled down to
// a quarter samples at its edges what it would from the whole image.
inline constexpr int kTilePad = 4;
// Writes the image of these PNG bytes a second time as square tiles of `tile` pixels (a tile set,
// kit/graphics/tile_set.h) that the editor decodes one at a time; returns an empty string or the reason
// it failed.
std::string WriteTileSet(const std::vector<unsigned char>& png, int tile, const std::string& path);

}  // namespace art
