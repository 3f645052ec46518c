#pragma once
// Where a dialog goes on its monitor: centred over its owner, but never past the edges of the monitor's
// work area (the part that task bars leave free), so that its title bar and close button stay within
// reach; a dialog larger than the work area shrinks until it fits, as the main window's editor does.
// All in device pixels. Platform-neutral arithmetic; the window forms ask the system for the rectangles.
#include <algorithm>

namespace kit {

struct IPixelArea {
    int x = 0, y = 0, w = 0, h = 0;
};

// The factor (at most 1) by which a client area of clientW x clientH must shrink so that it fits into
// the area together with the frame around it (extraW, extraH: the frame's width and height beyond the
// client area's). An area too small even for the frame gives the smallest factor, kMinDialogShrink.
inline constexpr float kMinDialogShrink = 0.25f;
inline float ShrinkToFit(int clientW, int clientH, int extraW, int extraH, const IPixelArea& area) {
    if (clientW <= 0 || clientH <= 0) return 1.f;
    const float fw = static_cast<float>(area.w - extraW) / static_cast<float>(clientW);
    const float fh = static_cast<float>(area.h - extraH) / static_cast<float>(clientH);
    return std::clamp(std::min(fw, fh), kMinDialogShrink, 1.f);
}

// The top-left corner of a w x h window centred on (centreX, centreY) and then moved into the area. A
// window wider or taller than the area keeps its left or top edge at the area's: the title bar and the
// close button are what must stay on the screen.
inline void PlaceInside(int w, int h, int centreX, int centreY, const IPixelArea& area, int& x, int& y) {
    x = centreX - w / 2;
    y = centreY - h / 2;
    x = std::max(area.x, std::min(x, area.x + area.w - w));
    y = std::max(area.y, std::min(y, area.y + area.h - h));
}

}  // namespace kit
