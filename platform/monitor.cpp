/*
 * Answers monitor questions by opening a fresh X display connection for each call, closed again by
 * DisplayPtr on every return. MonitorUnderPointer starts from the whole screen, narrows it to an
 * XRandR monitor when RandR 1.5 is present, and then cuts that to the current desktop's
 * _NET_WORKAREA through IntersectWorkArea. Both public calls take the DPI from the Xft.dpi line of
 * the server's resource string through ParseXftDpi, where 0 means unset.
 */
#include "platform/monitor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace heron::platform {
namespace {

// Lets unique_ptr call XCloseDisplay, so the early returns in both public calls cannot leak the
// connection.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Reads a CARDINAL list property of the root window; empty when absent.
std::vector<long> CardinalProperty(Display* d, Window root, const char* name) {
    std::vector<long> values;
    // With only_if_exists set to True, an atom that no client has created yet comes back as None
    // instead of being created, so an unpublished property reads as empty.
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None) return values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 1024 items of 32 bits from offset 0, so longer lists are cut off. The
    // buffer is freed even when its type or format is not the expected one.
    if (XGetWindowProperty(d, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Format-32 items arrive as longs whatever the width of long.
        if (type == XA_CARDINAL && format == 32) {
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

float DpiOf(Display* d) {
    const char* resources = XResourceManagerString(d);
    // Without a resource string, 0 reports an unknown DPI, and each caller picks its own default.
    return resources ? ParseXftDpi(resources) : 0.f;
}

}  // namespace

bool MonitorUnderPointer(MonitorInfo& info, const char* displayName) {
    DisplayPtr d(XOpenDisplay(displayName));
    if (!d) return false;
    Display* dpy = d.get();
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);

    // The whole default screen is the answer whenever XRandR is missing, older than 1.5, or
    // returns no monitor list.
    Rect monitor{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    int px = 0, py = 0;
    {
        Window rootReturn, child;
        int wx, wy;
        unsigned mask;
        // XQueryPointer answers False when the pointer is on another screen; -1, -1 then misses
        // every monitor that starts at 0 or beyond.
        if (!XQueryPointer(dpy, root, &rootReturn, &child, &px, &py, &wx, &wy, &mask)) px = py = -1;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors first appears in RandR 1.5, hence the version test.
    if (XRRQueryExtension(dpy, &eventBase, &errorBase) && XRRQueryVersion(dpy, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(dpy, root, True, &count);
        if (monitors) {
            int pick = -1;
            // Tries the monitor holding the pointer first, then the primary one, then the first
            // listed. For example, a pointer at (2000, 300) with monitors {0,0,1920,1080} and
            // {1920,0,2560,1440} picks the second, since 1920 <= 2000 < 4480.
            for (int i = 0; i < count && pick < 0; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                // The edges are half-open, so a pointer at x = 1920 belongs to the monitor that
                // starts there.
                if (px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height) pick = i;
            }
            for (int i = 0; i < count && pick < 0; ++i)
                if (monitors[i].primary) pick = i;
            if (pick < 0 && count > 0) pick = 0;
            if (pick >= 0) monitor = {monitors[pick].x, monitors[pick].y, monitors[pick].width, monitors[pick].height};
            XRRFreeMonitors(monitors);
        }
    }

    // _NET_WORKAREA holds one rectangle per desktop; the current desktop's is the one that counts.
    Rect area = monitor;
    const std::vector<long> workAreas = CardinalProperty(dpy, root, "_NET_WORKAREA");
    if (workAreas.size() >= 4) {
        std::size_t desktop = 0;
        const std::vector<long> current = CardinalProperty(dpy, root, "_NET_CURRENT_DESKTOP");
        if (!current.empty() && current[0] >= 0) desktop = static_cast<std::size_t>(current[0]);
        // A desktop index beyond the list falls back to desktop 0. For example, 8 longs describe 2
        // desktops, and current desktop 2 gives 2*4+3 = 11 >= 8.
        if (desktop * 4 + 3 >= workAreas.size()) desktop = 0;
        const long* w = workAreas.data() + desktop * 4;
        area = IntersectWorkArea(monitor, Rect{static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]),
                                               static_cast<int>(w[3])});
    }
    float dpi = DpiOf(dpy);
    // Both axes get the same value, because Xft.dpi is a single number.
    if (dpi <= 0) dpi = 96.f;
    info.x = area.x;
    info.y = area.y;
    info.width = area.width;
    info.height = area.height;
    info.dpiX = info.dpiY = dpi;
    return true;
}

float ScreenScale(const char* displayName) {
    DisplayPtr d(XOpenDisplay(displayName));
    if (!d) return 1.f;
    const float dpi = DpiOf(d.get());
    // For example, Xft.dpi 144 gives 144 / 96 = 1.5.
    return dpi > 0 ? dpi / 96.f : 1.f;
}

}  // namespace heron::platform
