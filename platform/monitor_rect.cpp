// The system-independent parts of the monitor service.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/monitor.h"

namespace heron::platform {

// Computes the overlap from the larger origins and the smaller far edges. For example, monitor
// {1920,0,2560,1440} and work area {0,27,4480,1413} give x0 1920, y0 27, x1 4480, y1 1440, so
// {1920,27,2560,1413}.
Rect IntersectWorkArea(const Rect& monitor, const Rect& workArea) {
    const int x0 = std::max(monitor.x, workArea.x), y0 = std::max(monitor.y, workArea.y);
    const int x1 = std::min(monitor.x + monitor.width, workArea.x + workArea.width);
    const int y1 = std::min(monitor.y + monitor.height, workArea.y + workArea.height);
    // Rectangles that only touch or miss each other have no area in common, so the monitor is
    // returned whole.
    if (x1 <= x0 || y1 <= y0) return monitor;
    return {x0, y0, x1 - x0, y1 - y0};
}

float ParseXftDpi(const std::string& resources) {
    std::istringstream in(resources);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "Xft.dpi:";
        // Only lines that start with the key exactly count, and the first such line decides the
        // result.
        if (line.compare(0, key.size(), key) != 0) continue;
        const char* start = line.c_str() + key.size();
        char* end = nullptr;
        const double dpi = std::strtod(start, &end);
        // strtod skips the tab after the colon and ignores any trailing text. "Xft.dpi:\t144"
        // gives 144, while an empty value or a value outside 1 to 10000 gives 0.
        if (end == start || !std::isfinite(dpi) || dpi < 1 || dpi > 10000) return 0.f;
        return static_cast<float>(dpi);
    }
    return 0.f;
}

}  // namespace heron::platform
