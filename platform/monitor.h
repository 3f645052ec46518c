#pragma once
// The monitor that holds the mouse pointer: its work area (the part that panels and task bars leave
// free) and its effective DPI, for the editor's initial scale and the window's pixel scale.
#include <string>

namespace heron::platform {

struct MonitorInfo {
    // Work area in device pixels, relative to the screen's origin.
    int x = 0, y = 0, width = 0, height = 0;
    // Effective dots per inch (96 at the desktop's 100 %); 0 when unknown.
    float dpiX = 0, dpiY = 0;
};

// False (and info untouched) when there is no display to ask. Under X11: the XRandR monitor under the
// pointer (the primary one when the pointer is on none, the whole screen without XRandR), cut to the
// desktop's _NET_WORKAREA where the window manager publishes one; the DPI is the Xft.dpi resource, or
// 96 where it is unset, which is what the desktop's toolkits assume then.
// display: the X display name, null for $DISPLAY.
bool MonitorUnderPointer(MonitorInfo& info, const char* display = nullptr);

// The screen scale of a window: the desktop's DPI over 96 (Xft.dpi / 96 under X11), 1 when unknown.
float ScreenScale(const char* display = nullptr);

// Pure part of the above, for tests: the monitor rectangle cut to the work area. A work area that does
// not overlap the monitor leaves the monitor whole.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
Rect IntersectWorkArea(const Rect& monitor, const Rect& workArea);
// Parses the Xft.dpi line of an X resource string ("Xft.dpi:\t144\n..."); 0 when absent or invalid.
float ParseXftDpi(const std::string& resources);

}  // namespace heron::platform
