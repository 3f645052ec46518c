/*
 * Supplies the art generator's building blocks: colour arithmetic, hash-based noise, Cairo path,
 * blur, shadow and grain helpers, in-memory PNG encoding and file output. Drawing code paints into
 * ARGB32 surfaces from NewImage; EncodePng turns one into straight-RGBA PNG bytes, which WritePng
 * stores through WriteFile's temporary file. WriteTileSet decodes such bytes again and cuts them
 * into padded tiles for kit::PackTileSet. ValueNoise and AddGrain rest on WhiteNoise and Hash, and
 * SoftShadow rests on BlurA8. Each routine that touches raw pixels flushes the surface before
 * reading and marks it dirty after writing.
 */
#include "resources/art/art.h"

#include "kit/graphics/tile_set.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace art {

// No clamping, so a t outside 0..1 extrapolates past a or b; Mix(black, white, 0.25) gives 0.25 in
// each channel.
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

Rgb Shade(Rgb c, double factor) { return {Clamp01(c.r * factor), Clamp01(c.g * factor), Clamp01(c.b * factor)}; }

void SetSource(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void AddStop(cairo_pattern_t* p, double offset, Rgb c, double alpha) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, alpha);
}

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Two rounds of a murmur-style finaliser: cheap, and without visible lattice patterns.
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    // Each xor-shift folds high bits into low ones, and each odd multiply spreads low bits upward,
    // so a one-bit change in x, y or seed alters most output bits.
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double WhiteNoise(int x, int y, std::uint32_t seed) {
    // The hash spans 0..4294967295; dividing by 2147483647.5 maps that onto 0..2, and subtracting
    // 1 gives -1..1 (hash 0 gives -1, the maximum gives 1).
    return Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) / 2147483647.5 - 1.0;
}

double ValueNoise(double x, double y, double cell, std::uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    // floor rather than truncation, so negative coordinates fall in the cell to their left: fx =
    // -0.5 gives x0 = -1 and tx = 0.5.
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double tx = fx - x0, ty = fy - y0;
    // Smoothstep weights make the slope zero at cell borders, hiding the grid; tx = 0.25 gives sx
    // = 0.15625.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    const double a = WhiteNoise(ix, iy, seed), b = WhiteNoise(ix + 1, iy, seed);
    const double c = WhiteNoise(ix, iy + 1, seed), d = WhiteNoise(ix + 1, iy + 1, seed);
    // Bilinear blend of the four corner values; the weights sum to 1, so the result stays within
    // -1..1.
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double SmoothStep(double e0, double e1, double x) {
    // Clamping makes x below e0 give 0 and x above e1 give 1.
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    // The negated comparisons also turn away NaN sizes.
    if (!(w > 0) || !(h > 0)) {
        return;
    }
    // The radius is cut to half the shorter side, so w = 40, h = 10, radius 8 gives r = 5 and
    // round ends; a negative radius gives 0 and square corners.
    const double r = std::max(0.0, std::min(radius, std::min(w, h) / 2));
    // A new sub-path keeps the rectangle from being joined to the current point of a path already
    // under construction.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

namespace {

// One box pass of radius r along rows (stride 1) or columns, with edge pixels held beyond the border.
void BoxPass(std::vector<float>& src, std::vector<float>& dst, int count, int length, int step, int lineStep, int r) {
    // count lines of length samples each; rows use step 1 and lineStep = width, columns use step =
    // width and lineStep 1.
    const float norm = 1.0f / (2 * r + 1);
    for (int line = 0; line < count; ++line) {
        const int base = line * lineStep;
        auto at = [&](int i) { return src[base + std::clamp(i, 0, length - 1) * step]; };
        float sum = 0;
        // The first window is centred on index 0; clamped indices repeat the edge sample, so with
        // r = 1 it is src[0] + src[0] + src[1].
        for (int i = -r; i <= r; ++i) {
            sum += at(i);
        }
        for (int i = 0; i < length; ++i) {
            dst[base + i * step] = sum * norm;
            // Slides the window one place: the sample entering at i + r + 1 is added and the one
            // leaving at i - r is removed.
            sum += at(i + r + 1) - at(i - r);
        }
    }
}

}  // namespace

void BlurA8(cairo_surface_t* surface, int radius) {
    if (radius < 1) {
        return;
    }
    // Flush before reading raw bytes, so pending drawing is in memory; the surface is read as one
    // byte per pixel, as A8 stores it.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Float buffers carry fractions between passes instead of rounding six times.
    std::vector<float> a(static_cast<size_t>(w) * h), b(a.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            a[static_cast<size_t>(y) * w + x] = data[y * stride + x];
        }
    }
    // Three box passes of radius r approximate a Gaussian; split the wanted radius between them.
    const int r = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        // Each round blurs rows from a into b and columns from b back into a, so after three
        // rounds the result is in a.
        BoxPass(a, b, h, w, 1, w, r);
        BoxPass(b, a, w, h, w, 1, r);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            data[y * stride + x] =
                static_cast<unsigned char>(std::lround(std::clamp(a[static_cast<size_t>(y) * w + x], 0.0f, 255.0f)));
        }
    }
    // Tells Cairo the pixels were changed behind its back.
    cairo_surface_mark_dirty(surface);
}

void SoftShadow(cairo_t* cr, int width, int height, const std::function<void(cairo_t*)>& shape, double dx, double dy,
                double blur, Rgb c, double alpha) {
    // Find the shape's extent first, so that only that region (plus the blur) is masked and blurred.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* p = cairo_create(probe);
    cairo_translate(p, dx, dy);
    shape(p);
    double x1, y1, x2, y2;
    cairo_fill_extents(p, &x1, &y1, &x2, &y2);
    cairo_destroy(p);
    cairo_surface_destroy(probe);
    // The margin leaves room for the blur to spread: blur 6 gives pad = 14.
    const int pad = static_cast<int>(std::ceil(blur * 2)) + 2;
    const int left = std::max(0, static_cast<int>(std::floor(x1)) - pad);
    const int top = std::max(0, static_cast<int>(std::floor(y1)) - pad);
    const int right = std::min(width, static_cast<int>(std::ceil(x2)) + pad);
    const int bottom = std::min(height, static_cast<int>(std::ceil(y2)) + pad);
    // Nothing is drawn when the padded extent lies wholly off the canvas.
    if (right <= left || bottom <= top) {
        return;
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
    cairo_t* m = cairo_create(mask);
    // Shifting by -left, -top puts canvas point (left, top) at mask pixel (0, 0), matching the
    // offset given to cairo_mask_surface below.
    cairo_translate(m, dx - left, dy - top);
    shape(m);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
    BlurA8(mask, static_cast<int>(std::lround(blur)));
    // Save and restore keep the caller's source unchanged.
    cairo_save(cr);
    SetSource(cr, c, alpha);
    cairo_mask_surface(cr, mask, left, top);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

void AddGrain(cairo_surface_t* surface, double amount, std::uint32_t seed) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y) {
        // Rows are addressed by stride, and each pixel is one 32-bit word, as ARGB32 stores it.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const int a = static_cast<int>(p >> 24);
            // Fully transparent pixels stay untouched.
            if (a == 0) {
                continue;
            }
            // Premultiplied pixels: the grain scales with the pixel's own alpha.
            const int n = static_cast<int>(std::lround(WhiteNoise(x, y, seed) * amount * a));
            // The same n goes to all three channels, and clamping to 0..a keeps each channel no
            // greater than alpha, as premultiplied storage requires.
            auto ch = [&](int shift) { return std::clamp(static_cast<int>((p >> shift) & 255) + n, 0, a); };
            row[x] = (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(ch(16)) << 16) |
                     (static_cast<std::uint32_t>(ch(8)) << 8) | static_cast<std::uint32_t>(ch(0));
        }
    }
    cairo_surface_mark_dirty(surface);
}

cairo_surface_t* NewImage(int width, int height) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

}  // namespace

// Through a temporary file, so a failed run leaves no half image behind.
std::string WriteFile(const std::vector<unsigned char>& bytes, const std::string& path) {
    FILE* file = std::fopen((path + ".tmp").c_str(), "wb");
    if (!file) {
        return path + ": cannot create the file";
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked too, since buffered bytes may fail to reach the file only when it is
    // closed.
    ok = std::fclose(file) == 0 && ok;
    // A failed write or rename removes the temporary file and leaves the target path as it was
    // before the rename.
    if (!ok || std::rename((path + ".tmp").c_str(), path.c_str()) != 0) {
        std::remove((path + ".tmp").c_str());
        return path + ": cannot write the file";
    }
    return {};
}

namespace {

// libpng reports errors by longjmp: nothing here is changed after setjmp that is read after a jump.
bool EncodeRows(png_structp png, png_infop info, std::vector<unsigned char>* out, const unsigned char* data, int w,
                int h, int stride) {
    std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
    // On a libpng error control comes back here with a nonzero value and the function reports
    // failure; the row buffer is allocated before this point.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride, which may exceed width * 4.
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            // Cairo keeps premultiplied native-endian ARGB; PNG wants straight RGBA bytes.
            const std::uint32_t p = src[x];
            const unsigned a = p >> 24;
            // Unpremultiplies with rounding: v = 64, a = 128 gives (16320 + 64) / 128 = 128; a = 0
            // yields 0 instead of dividing by zero.
            auto un = [&](unsigned v) { return a == 0 ? 0u : (v * 255 + a / 2) / a; };
            unsigned char* d = &row[static_cast<size_t>(x) * 4];
            d[0] = static_cast<unsigned char>(un((p >> 16) & 255));
            d[1] = static_cast<unsigned char>(un((p >> 8) & 255));
            d[2] = static_cast<unsigned char>(un(p & 255));
            d[3] = static_cast<unsigned char>(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<unsigned char> EncodePng(cairo_surface_t* surface) {
    // Our own libpng writer rather than Cairo's: a faster zlib level and two cheap filters make the
    // big strips and plates several times quicker to write for files only a little larger.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // The info struct is only made when the write struct exists.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null data pointer, as from a surface with no pixel data, fails the encode before libpng is
    // used.
    const bool ok = png && info && data && EncodeRows(png, info, &out, data, w, h, stride);
    // Null pointers are passed for whichever structs were never made.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!ok) {
        // Bytes from a run that failed midway are dropped, so callers only see empty or whole
        // output.
        out.clear();
    }
    return out;
}

std::string WritePng(cairo_surface_t* surface, const std::string& path) {
    const std::vector<unsigned char> bytes = EncodePng(surface);
    if (bytes.empty()) {
        return path + ": cannot encode the image";
    }
    return WriteFile(bytes, path);
}

std::string WriteTileSet(const std::vector<unsigned char>& png, int tile, const std::string& path) {
    // The pixels as the editor decodes them from the PNG (straight alpha premultiplied again), so that
    // a tile draws exactly what the whole image would.
    struct Reader {
        const std::vector<unsigned char>& bytes;
        // Offset of the next unread byte; it never exceeds the buffer size, so the subtraction
        // below cannot wrap.
        size_t at;
    } reader{png, 0};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            // A request past the end is reported as a read error rather than read out of bounds.
            if (length > r->bytes.size() - r->at) {
                return CAIRO_STATUS_READ_ERROR;
            }
            std::copy_n(r->bytes.data() + r->at, length, out);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    // An image of 640 x 128 with tile 128 passes, giving 5 columns and 1 row; 640 x 100 fails.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || tile < 1 || w % tile != 0 || h % tile != 0) {
        cairo_surface_destroy(image);
        return path + ": the image does not decode to a whole number of tiles";
    }
    // Each tile carries kTilePad pixels on every side: tile 128 gives side 136.
    const int columns = w / tile, rows = h / tile, side = tile + 2 * kTilePad;
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::vector<std::vector<unsigned char>> tiles;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The tile and its ring of neighbours as little-endian words; outside the image stays 0.
            std::vector<unsigned char> bytes(static_cast<size_t>(side) * side * 4, 0);
            for (int y = 0; y < side; ++y) {
                // iy is negative for padding above the first row; such rows and those below the
                // image stay zero.
                const int iy = row * tile - kTilePad + y;
                for (int x = 0; x < side && iy >= 0 && iy < h; ++x) {
                    const int ix = column * tile - kTilePad + x;
                    if (ix < 0 || ix >= w) {
                        continue;
                    }
                    std::uint32_t p;
                    // memcpy reads the word without relying on alignment.
                    std::memcpy(&p, data + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * 4, 4);
                    unsigned char* d = &bytes[(static_cast<size_t>(y) * side + x) * 4];
                    for (int i = 0; i < 4; ++i) {
                        // Bytes are stored lowest first, so the output is little-endian on any
                        // host: byte 0 is blue, byte 3 alpha.
                        d[i] = static_cast<unsigned char>(p >> (8 * i));
                    }
                }
            }
            // Tiles are collected row by row, left to right.
            tiles.push_back(std::move(bytes));
        }
    }
    cairo_surface_destroy(image);
    const std::vector<unsigned char> set = kit::PackTileSet(w, h, tile, tile, kTilePad, columns, rows, tiles);
    // An empty result from PackTileSet is taken as failure.
    if (set.empty()) {
        return path + ": cannot pack the tiles";
    }
    return WriteFile(set, path);
}

}  // namespace art
