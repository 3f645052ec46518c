#pragma once
// Looking at windows from outside, as a user (or a window manager) would: find a program's window on
// the X server, read its pixels back, write them as PNG, and press keys and buttons through XTest.
#include <cairo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace heron::test {

// While it lives, protocol errors (a window that went away while we looked) are ignored; the handler
// that was installed before comes back afterwards.
class IgnoreXErrors {
public:
    explicit IgnoreXErrors(Display* d) : d_(d) {
        XSync(d_, False);
        old_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoreXErrors() {
        XSync(d_, False);
        XSetErrorHandler(old_);
    }

private:
    Display* d_;
    XErrorHandler old_;
};

// Held by every test that shows windows on the test display or starts the program, across test
// programs: XTest input goes to whatever window lies under the pointer, without a window manager every
// window opens at the screen's origin on top of the others, and the programs share one instance name.
class DisplayLock {
public:
    DisplayLock() {
        const char* display = std::getenv("DISPLAY");
        std::string name = "heron-display";
        for (const char* c = display ? display : ""; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        const std::string path = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~DisplayLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    int fd_ = -1;
};

inline bool HasDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// The server's top-level windows bottom to top.
inline std::vector<::Window> TopLevelWindows(Display* d) {
    std::vector<::Window> out;
    ::Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        if (children) XFree(children);
    }
    return out;
}

inline std::string WindowName(Display* d, ::Window w) {
    IgnoreXErrors ignore(d);
    char* name = nullptr;
    std::string s;
    if (XFetchName(d, w, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

inline long WindowPid(Display* d, ::Window w) {
    IgnoreXErrors ignore(d);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == None) return -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (count == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

inline bool Viewable(Display* d, ::Window w) {
    IgnoreXErrors ignore(d);
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The viewable top-level window titled title (of process pid when pid > 0), 0 when none.
inline ::Window FindWindow(Display* d, const std::string& title, long pid = 0) {
    for (::Window w : TopLevelWindows(d))
        if (WindowName(d, w) == title && (pid <= 0 || WindowPid(d, w) == pid) && Viewable(d, w)) return w;
    return 0;
}

inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// The window's pixels as 0xRRGGBB, row by row; empty when the server refused.
struct Capture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

inline Capture CaptureWindow(Display* d, ::Window w) {
    IgnoreXErrors ignore(d);
    Capture c;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return c;
    XImage* image =
        XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return c;
    c.width = a.width;
    c.height = a.height;
    c.rgb.resize(static_cast<std::size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.rgb[static_cast<std::size_t>(y) * c.width + x] = XGetPixel(image, x, y) & 0xffffff;
    XDestroyImage(image);
    return c;
}

inline bool WritePng(const Capture& c, const std::string& path) {
    if (c.width == 0) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride)[x] = c.At(x, y);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// How many different colours a region holds: a drawn editor has many, a blank window one.
inline std::size_t DistinctColours(const Capture& c, int x0, int y0, int x1, int y1) {
    std::vector<std::uint32_t> seen;
    for (int y = y0; y < y1 && y < c.height; y += 3)
        for (int x = x0; x < x1 && x < c.width; x += 3) {
            const std::uint32_t p = c.At(x, y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
            if (seen.size() > 1000) return seen.size();
        }
    return seen.size();
}

// The window's top-left corner on the screen.
inline void WindowOrigin(Display* d, ::Window w, int& x, int& y) {
    IgnoreXErrors ignore(d);
    ::Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
}

inline void MovePointer(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
}

inline void ClickAt(Display* d, int x, int y, unsigned button = 1) {
    MovePointer(d, x, y);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

// Two clicks in one go: the server stamps all four events at once, so a busy test process cannot
// stretch them past the double-click time.
inline void DoubleClickAt(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    }
    XSync(d, False);
}

inline void PressKey(Display* d, KeySym sym, bool ctrl = false, bool shift = false) {
    const KeyCode c = XKeysymToKeycode(d, XK_Control_L), s = XKeysymToKeycode(d, XK_Shift_L),
                  k = XKeysymToKeycode(d, sym);
    if (ctrl) XTestFakeKeyEvent(d, c, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, s, True, CurrentTime);
    XTestFakeKeyEvent(d, k, True, CurrentTime);
    XTestFakeKeyEvent(d, k, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, s, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, c, False, CurrentTime);
    XSync(d, False);
}

// Sends what a window manager sends when the window's close button is pressed.
inline void RequestClose(Display* d, ::Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
}

}  // namespace heron::test
