#pragma once
// Pad faces "pad-<skin>[-tall][-down]": 516 x 308 (226 x 122 pads) or 516 x 436 (226 x 186 pads).

#include "resources/art/art.h"

#include <string>

namespace art {

// skin: "cream", "coral", "dark", "teal" or "teal-on".
cairo_surface_t* DrawPad(const std::string& skin, bool tall, bool down);

}  // namespace art
