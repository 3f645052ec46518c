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

}  // namespace art
