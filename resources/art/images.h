#pragma once
// The list of images the editor embeds, each with the function that draws it.

#include "resources/art/art.h"

#include <functional>
#include <string>
#include <vector>

namespace art {

struct ArtInputs {
    std::string boldFont;  // Jost Bold TrueType file, for the wordmark and the icon
};

struct ImageJob {
    std::string name;  // the resource name without ".png"
    // Returns a new surface, or null (or an error text) when it cannot be drawn.
    std::function<cairo_surface_t*(const ArtInputs& inputs, std::string& error)> draw;
    // When above 0, the image is also written as a tile set of squares of this side ("<name>.tiles"),
    // so the editor decodes the frames of a filmstrip one by one as it draws them.
    int tile = 0;
};

std::vector<ImageJob> AllImages();

// The sides (px) of the icons in the Windows icon file "icon.ico", smallest first: each is the image
// "icon-<side>".
inline constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// An icon file (.ico) of PNG images, in the order given, each with its side: Windows (Vista and later)
// reads PNG entries at every size.
std::vector<unsigned char> MakeIconFile(const std::vector<std::pair<int, std::vector<unsigned char>>>& pngs);

}  // namespace art
