#pragma once
// "wordmark" (906 x 168, Jost Bold) and the standalone program's window icon.

#include "resources/art/art.h"

#include <string>

namespace art {

cairo_surface_t* DrawWordmark(const std::string& boldFont, std::string& error);
cairo_surface_t* DrawIcon(int size);

}  // namespace art
