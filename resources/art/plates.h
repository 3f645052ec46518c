#pragma once
// Plates "plate-surface", "plate-perform", "plate-advanced" and their "-tall" forms.

#include "resources/art/art.h"

namespace art {

// The plate of one page of a layout variant, at the variant's canvas size, with the panel records
// visible on that page.
cairo_surface_t* DrawPlate(int variant, int page);

}  // namespace art
