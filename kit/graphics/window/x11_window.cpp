// The X11 form of IPlatformWindow: Xlib, an input method for text, a server-side pixmap as the back
// buffer (the surface's pixels go into the pixmap, then one copy to the window, so a frame never shows
// half drawn and an expose never shows a cleared window).
//
// The kit's headers come before Xlib's, whose macros (None, Status, Bool ...) would rewrite the kit's
// names; after Xlib, the kit's EVirtualKey::None is spelled kNoKey.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/platform_window.h"
#include "platform/debug_output.h"
#include "platform/monitor.h"

namespace kit {
namespace {
constexpr EVirtualKey kNoKey = EVirtualKey::None;
}  // namespace
}  // namespace kit

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kit {
namespace {

// Presses closer than this in time (ms) and distance (device pixels) make a double click.
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;

// --- Error handling ---------------------------------------------------------------------------------
// Xlib reports protocol errors (a window that is gone, a bad drawable) through one process-wide handler
// whose default prints and exits. Ours counts errors of our own connections and ignores them; errors of
// connections that are not ours (a host's) go to the handler that was there before.

class X11Window;
std::mutex gWindowsMutex;
std::vector<X11Window*> gWindows;
XErrorHandler gPreviousHandler = nullptr;
XIOErrorHandler gPreviousIOHandler = nullptr;

int OnXError(Display* display, XErrorEvent* event);
int OnXIOError(Display* display);

// A broken connection goes to the process-wide I/O error handler, whose default ends the process; ours
// returns for our connections, and the per-connection exit handler then marks the window dead.
void InstallErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        XErrorHandler previous = XSetErrorHandler(OnXError);
        gPreviousHandler = previous == OnXError ? nullptr : previous;
        XIOErrorHandler previousIO = XSetIOErrorHandler(OnXIOError);
        gPreviousIOHandler = previousIO == OnXIOError ? nullptr : previousIO;
    });
}

EVirtualKey VirtualKeyOf(KeySym sym) {
    switch (sym) {
        case XK_Return:
        case XK_KP_Enter: return EVirtualKey::Return;
        case XK_Escape: return EVirtualKey::Escape;
        case XK_BackSpace: return EVirtualKey::Backspace;
        case XK_Delete:
        case XK_KP_Delete: return EVirtualKey::Delete;
        case XK_Left:
        case XK_KP_Left: return EVirtualKey::Left;
        case XK_Right:
        case XK_KP_Right: return EVirtualKey::Right;
        case XK_Up:
        case XK_KP_Up: return EVirtualKey::Up;
        case XK_Down:
        case XK_KP_Down: return EVirtualKey::Down;
        case XK_Home:
        case XK_KP_Home: return EVirtualKey::Home;
        case XK_End:
        case XK_KP_End: return EVirtualKey::End;
        case XK_Tab:
        case XK_ISO_Left_Tab: return EVirtualKey::Tab;
        default: return kNoKey;
    }
}

void ReportOnce(const char* what) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) heron::platform::DebugOutput(std::string("Cobalt Heron: window: ") + what);
}

class X11Window final : public IPlatformWindow {
public:
    X11Window(const std::vector<IGraphics*>& panes, const IWindowOptions& options) : options_(options) {
        for (IGraphics* g : panes)
            if (g) panes_.push_back({g});
    }

    ~X11Window() override {
        for (Pane& p : panes_) {
            p.g->mSizeHook = nullptr;
            p.g->mCursorHook = nullptr;
            p.g->mInvalidateHook = nullptr;
        }
        // A broken connection is left as it is: every call on it would fail again.
        if (display_ && !lost_ && !lostFlag_.load()) {
            if (ic_) XDestroyIC(ic_);
            if (im_) XCloseIM(im_);
            // With the window gone from outside, these fail on the server; the errors arrive while the
            // connection is still listed as ours, so they are ignored.
            if (backBuffer_) XFreePixmap(display_, backBuffer_);
            if (gc_) XFreeGC(display_, gc_);
            if (blankCursor_) XFreeCursor(display_, blankCursor_);
            if (window_ && !destroyed_) XDestroyWindow(display_, window_);
            XSync(display_, False);
            XCloseDisplay(display_);
        }
        std::lock_guard<std::mutex> lock(gWindowsMutex);
        gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
    }

    bool Open(std::string& error) {
        InstallErrorHandler();
        display_ = XOpenDisplay(options_.display);
        if (!display_) {
            const char* name = options_.display ? options_.display : XDisplayName(nullptr);
            error = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(gWindowsMutex);
            gWindows.push_back(this);
        }
        XSetIOErrorExitHandler(display_, &X11Window::OnIOErrorExit, this);
        if (panes_.empty()) {
            error = "a window needs a surface to show";
            return false;
        }
        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        if (visual_->c_class != TrueColor || (depth_ != 24 && depth_ != 32) || visual_->red_mask != 0xff0000 ||
            visual_->green_mask != 0x00ff00 || visual_->blue_mask != 0x0000ff) {
            error = "the X display has no 24-bit true-colour visual";
            return false;
        }
        if (options_.applyScreenScale) {
            const float screenScale = heron::platform::ScreenScale(options_.display);
            for (Pane& p : panes_) p.g->SetScreenScale(screenScale);
        }
        Layout();

        const Window parent = options_.parent ? static_cast<Window>(options_.parent) : RootWindow(display_, screen);
        XSetWindowAttributes attrs{};
        // No background: the server never clears the window before an expose, so it never flickers.
        attrs.background_pixmap = None;
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                           LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask |
                           VisibilityChangeMask;
        const unsigned long mask = CWBackPixmap | CWEventMask;
        window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                CopyFromParent, InputOutput, CopyFromParent, mask, &attrs);
        if (!window_) {
            error = "the X server refused the window";
            return false;
        }
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        MakeBackBuffer();

        if (!options_.parent) SetTopLevelProperties();
        SetupInputMethod();
        MakeBlankCursor();

        for (Pane& p : panes_) {
            Pane* pane = &p;
            p.g->mSizeHook = [this](int, int) { sizeChanged_ = true; };
            p.g->mCursorHook = [this, pane](bool hide) { HideCursor(*pane, hide); };
            p.g->mInvalidateHook = [this] { invalidated_ = true; };
        }
        XFlush(display_);
        return !lost_;
    }

    // --- IPlatformWindow ------------------------------------------------------------------------------
    void Show() override {
        if (!Usable()) return;
        XMapWindow(display_, window_);
        XFlush(display_);
    }

    void Raise() override {
        if (!Usable()) return;
        XMapRaised(display_, window_);
        // A window manager decides about stacking and focus; ask it the way pagers do.
        const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window_;
        ev.xclient.message_type = active;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // source: a pager, which window managers obey without focus stealing rules
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XFlush(display_);
    }

    std::uintptr_t NativeHandle() const override { return window_; }
    int ConnectionFd() const override { return display_ && !lost_ ? ConnectionNumber(display_) : -1; }
    bool ConnectionLost() const override { return lost_; }
    bool Destroyed() const override { return destroyed_; }
    int IgnoredErrors() const override { return ignoredErrors_.load(std::memory_order_relaxed); }

    void ProcessPendingEvents() override {
        if (!Usable()) return;
        while (!lost_ && XPending(display_) > 0) {
            XEvent ev;
            XNextEvent(display_, &ev);
            if (XFilterEvent(&ev, None)) continue;  // the input method took it (a compose sequence)
            try {
                Handle(ev);
            } catch (const std::exception& e) {
                ReportOnce(e.what());
            } catch (...) {
                ReportOnce("an event handler failed");
            }
        }
        CheckLost();
    }

    bool TickFrame() override {
        ProcessPendingEvents();
        if (!Usable()) return false;
        CheckParentShown();
        if (!Viewable()) return false;  // no frames at all while nobody can see them
        bool painted = false;
        try {
            if (sizeChanged_) {
                sizeChanged_ = false;
                Resize();
            }
            std::vector<IPixelRect> shown;  // window pixels to copy to the screen
            for (Pane& p : panes_) {
                const bool fresh = p.g->Frame();
                if (p.needsUpload) {
                    Upload(p, {{0, 0, p.g->GetPixelWidth(), p.g->GetPixelHeight()}}, shown);
                } else if (fresh) {
                    Upload(p, p.g->GetDamage(), shown);
                }
            }
            invalidated_ = false;
            painted = !shown.empty();
            for (const IPixelRect& r : shown) Present(r);
        } catch (const std::exception& e) {
            ReportOnce(e.what());
        } catch (...) {
            ReportOnce("a frame failed");
        }
        XFlush(display_);
        CheckLost();
        return painted;
    }

    // --- Error plumbing ------------------------------------------------------------------------------
    Display* GetDisplay() const { return display_; }
    void CountError() { ignoredErrors_.fetch_add(1, std::memory_order_relaxed); }

private:
    struct Pane {
        IGraphics* g;
        int y = 0;  // top of the pane in the window, device pixels
        bool needsUpload = true;
        bool cursorHidden = false;
    };

    static void OnIOErrorExit(Display*, void* user) {
        // Xlib calls this instead of exiting the process once the connection is broken. Mark the window
        // dead; nothing may touch the connection again.
        static_cast<X11Window*>(user)->lostFlag_.store(true, std::memory_order_release);
    }

    void CheckLost() {
        if (lost_ || !lostFlag_.load(std::memory_order_acquire)) return;
        lost_ = true;
        for (Pane& p : panes_) {
            try {
                p.g->OnFocusLost();
            } catch (...) {
            }
        }
        if (onConnectionLost) {
            try {
                onConnectionLost();
            } catch (...) {
            }
        }
    }

    bool Usable() const { return display_ && !lost_ && !lostFlag_.load(std::memory_order_acquire) && window_ && !destroyed_; }

    void Layout() {
        int y = 0, w = 0;
        for (Pane& p : panes_) {
            p.y = y;
            y += std::max(1, p.g->GetPixelHeight());
            w = std::max(w, p.g->GetPixelWidth());
        }
        width_ = std::max(1, w);
        height_ = std::max(1, y);
    }

    void MakeBackBuffer() {
        if (backBuffer_) XFreePixmap(display_, backBuffer_);
        backBuffer_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                    static_cast<unsigned>(depth_));
        // Nothing drawn yet shows black, not the pixmap's undefined content.
        XSetForeground(display_, gc_, BlackPixel(display_, DefaultScreen(display_)));
        XFillRectangle(display_, backBuffer_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        for (Pane& p : panes_) p.needsUpload = true;
    }

    void Resize() {
        Layout();
        XResizeWindow(display_, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        if (!options_.parent) FixSize();
        MakeBackBuffer();
        for (Pane& p : panes_) p.g->SetAllControlsDirty();
    }

    void FixSize() {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width_;
        hints->min_height = hints->max_height = height_;
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }

    void SetTopLevelProperties() {
        XStoreName(display_, window_, options_.title.c_str());
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options_.title.data()),
                        static_cast<int>(options_.title.size()));
        XClassHint* cls = XAllocClassHint();
        if (cls) {
            char name[] = "cobalt-heron", klass[] = "Cobalt Heron";
            cls->res_name = name;
            cls->res_class = klass;
            XSetClassHint(display_, window_, cls);
            XFree(cls);
        }
        wmDelete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &wmDelete_, 1);
        FixSize();
        // _NET_WM_ICON: width, height, then the pixels, each a CARDINAL, which Xlib takes as a long.
        std::vector<long> icon;
        for (const IWindowIcon& i : options_.icons) {
            if (i.width <= 0 || i.height <= 0 || i.argb.size() != static_cast<std::size_t>(i.width) * i.height) continue;
            icon.push_back(i.width);
            icon.push_back(i.height);
            for (std::uint32_t px : i.argb) icon.push_back(static_cast<long>(px));
        }
        if (!icon.empty())
            XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                            static_cast<int>(icon.size()));
        const long pid = static_cast<long>(::getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }

    void SetupInputMethod() {
        // The locale's input method, for compose keys and non-Latin layouts; without one, keys still type
        // through Xutf8LookupString on the key event alone.
        XSetLocaleModifiers("");
        im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        if (!im_) {
            XSetLocaleModifiers("@im=none");
            im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        }
        if (im_)
            ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                            XNFocusWindow, window_, nullptr);
    }

    void MakeBlankCursor() {
        static const char bits[1] = {0};
        Pixmap blank = XCreateBitmapFromData(display_, window_, bits, 1, 1);
        XColor black{};
        blankCursor_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
        XFreePixmap(display_, blank);
    }

    void HideCursor(Pane& pane, bool hide) {
        if (!Usable()) return;
        pane.cursorHidden = hide;
        const bool any = std::any_of(panes_.begin(), panes_.end(), [](const Pane& p) { return p.cursorHidden; });
        if (any) {
            XDefineCursor(display_, window_, blankCursor_);
            anchorX_ = lastX_;
            anchorY_ = lastY_;
        } else {
            XUndefineCursor(display_, window_);
        }
    }

    // Copies the pane's damaged rectangles into the back buffer and adds them, in window pixels, to shown.
    void Upload(Pane& p, const std::vector<IPixelRect>& damage, std::vector<IPixelRect>& shown) {
        const std::uint8_t* pixels = p.g->GetPixels();
        const int w = p.g->GetPixelWidth(), h = p.g->GetPixelHeight(), stride = p.g->GetPixelStride();
        p.needsUpload = false;
        if (!pixels || w <= 0 || h <= 0 || stride < w * 4) return;
        // The image borrows the surface's pixels: Cairo's ARGB32 in native order is the visual's layout.
        XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                     const_cast<char*>(reinterpret_cast<const char*>(pixels)), static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 32, stride);
        if (!image) return;
        for (const IPixelRect& d : damage) {
            const int x0 = std::max(0, d.x), y0 = std::max(0, d.y);
            const int x1 = std::min(w, d.x + d.w), y1 = std::min(h, d.y + d.h);
            if (x1 <= x0 || y1 <= y0) continue;
            XPutImage(display_, backBuffer_, gc_, image, x0, y0, x0, p.y + y0, static_cast<unsigned>(x1 - x0),
                      static_cast<unsigned>(y1 - y0));
            shown.push_back({x0, p.y + y0, x1 - x0, y1 - y0});
        }
        image->data = nullptr;  // not ours to free
        XDestroyImage(image);
    }

    // Viewability: mapped (not minimised), not fully covered, and for an embedded window its parent
    // shown. The surfaces are told, so they do no frame work while hidden; their pixels and the back
    // buffer stay those last shown, which an expose presents, and the first frame after the window is
    // seen again paints what changed meanwhile.
    bool Viewable() const { return mapped_ && !obscured_ && parentShown_; }
    void UpdateViewable() {
        for (Pane& p : panes_) p.g->SetViewable(Viewable());
    }
    // A window inside a host's window is not told when that parent is hidden (the server sends nothing
    // to a mapped child that becomes unviewable), so it asks, twice a second at 60 frames a second.
    void CheckParentShown() {
        if (!options_.parent || ++parentCheck_ < 30) return;
        parentCheck_ = 0;
        XWindowAttributes a;
        const bool shown = XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
        if (shown == parentShown_ || !mapped_) return;
        parentShown_ = shown;
        UpdateViewable();
    }

    void Present(const IPixelRect& r) {
        XCopyArea(display_, backBuffer_, window_, gc_, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                  r.x, r.y);
    }

    // --- Events ------------------------------------------------------------------------------------
    Pane* PaneAt(int y) {
        for (Pane& p : panes_)
            if (y >= p.y && y < p.y + p.g->GetPixelHeight()) return &p;
        return nullptr;
    }

    static IMouseMod ModOf(unsigned state, bool left, bool right) {
        return IMouseMod(left, right, (state & ShiftMask) != 0, (state & ControlMask) != 0);
    }

    void ToDesign(const Pane& p, int x, int y, float& dx, float& dy) const {
        const float s = p.g->GetTotalScale();
        dx = static_cast<float>(x) / s;
        dy = static_cast<float>(y - p.y) / s;
    }

    // The pane that takes keys: one with an open text entry or menu, else the one the pointer last
    // pressed in, else the first.
    Pane* KeyPane() {
        for (Pane& p : panes_)
            if (p.g->IsTextEntryOpen() || p.g->IsPopupMenuOpen()) return &p;
        return focusPane_ ? focusPane_ : &panes_.front();
    }

    void Handle(XEvent& ev) {
        switch (ev.type) {
            case Expose:
                Present({ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height});
                break;
            case ButtonPress: OnButtonPress(ev.xbutton); break;
            case ButtonRelease: OnButtonRelease(ev.xbutton); break;
            case MotionNotify: {
                // Only the newest position matters: drop the moves queued right behind this one. A move
                // behind a press or a release stays where it is: taken before the button, it would be
                // lost to a drag (a busy loop finds press, moves and release queued together).
                while (XEventsQueued(display_, QueuedAfterReading) > 0) {
                    XEvent next;
                    XPeekEvent(display_, &next);
                    if (next.type != MotionNotify || next.xmotion.window != window_) break;
                    XNextEvent(display_, &ev);
                }
                OnMotion(ev.xmotion);
                break;
            }
            case LeaveNotify:
                if (ev.xcrossing.mode == NotifyNormal && !dragPane_)
                    for (Pane& p : panes_) p.g->OnMouseOut();
                break;
            case KeyPress: OnKeyPress(ev.xkey); break;
            case FocusIn:
                if (ic_) XSetICFocus(ic_);
                break;
            case FocusOut:
                if (ic_) XUnsetICFocus(ic_);
                if (ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed)
                    for (Pane& p : panes_) p.g->OnFocusLost();
                break;
            case ClientMessage:
                if (static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete_ && wmDelete_ != None && onCloseRequest)
                    onCloseRequest();
                break;
            case MapNotify:
                if (ev.xmap.window == window_) mapped_ = true, UpdateViewable();
                break;
            case UnmapNotify:
                if (ev.xunmap.window == window_) mapped_ = false, UpdateViewable();
                break;
            case VisibilityNotify:
                if (ev.xvisibility.window == window_) {
                    obscured_ = ev.xvisibility.state == VisibilityFullyObscured;
                    if (!obscured_) parentShown_ = true;  // seen again, so the parent shows
                    UpdateViewable();
                }
                break;
            case DestroyNotify:
                if (ev.xdestroywindow.window == window_) destroyed_ = true;
                break;
            default: break;
        }
    }

    void OnButtonPress(const XButtonEvent& b) {
        lastX_ = b.x;
        lastY_ = b.y;
        Pane* pane = dragPane_ ? dragPane_ : PaneAt(b.y);
        if (!pane) return;
        float x, y;
        ToDesign(*pane, b.x, b.y, x, y);
        if (b.button == Button4 || b.button == Button5) {
            pane->g->OnMouseWheel(x, y, ModOf(b.state, false, false), b.button == Button4 ? 1.f : -1.f);
            return;
        }
        // Buttons 6 and 7 are the horizontal wheel, which the surface has no use for; the middle button
        // has no meaning in the kit. Neither may turn into a press.
        if (b.button != Button1 && b.button != Button3) return;
        focusPane_ = pane;
        const bool left = b.button == Button1;
        if (left) buttonsDown_ |= 1;
        else buttonsDown_ |= 2;
        if (!dragPane_) {
            dragPane_ = pane;
            // Keep every move and the release coming to us while the button is down, wherever the
            // pointer goes.
            XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, b.time);
        }
        const IMouseMod mod = ModOf(b.state, left, !left);
        const bool dbl = left && pane == lastClickPane_ && b.time - lastClickTime_ <= kDoubleClickMs &&
                         std::abs(b.x - lastClickX_) <= kDoubleClickDistance &&
                         std::abs(b.y - lastClickY_) <= kDoubleClickDistance;
        if (dbl) {
            lastClickPane_ = nullptr;  // a third press starts over
            pane->g->OnMouseDblClick(x, y, mod);
        } else {
            if (left) {
                lastClickPane_ = pane;
                lastClickTime_ = b.time;
                lastClickX_ = b.x;
                lastClickY_ = b.y;
            }
            pane->g->OnMouseDown(x, y, mod);
        }
    }

    void OnButtonRelease(const XButtonEvent& b) {
        if (b.button != Button1 && b.button != Button3) return;
        const bool left = b.button == Button1;
        Pane* pane = dragPane_ ? dragPane_ : PaneAt(b.y);
        buttonsDown_ &= left ? ~1 : ~2;
        if (buttonsDown_ == 0) {
            dragPane_ = nullptr;
            XUngrabPointer(display_, b.time);
        }
        if (!pane) return;
        float x, y;
        ToDesign(*pane, b.x, b.y, x, y);
        pane->g->OnMouseUp(x, y, ModOf(b.state, left, !left));
    }

    void OnMotion(const XMotionEvent& m) {
        const bool cursorHidden = std::any_of(panes_.begin(), panes_.end(), [](const Pane& p) { return p.cursorHidden; });
        int px = m.x, py = m.y;
        int ddx = px - lastX_, ddy = py - lastY_;
        if (cursorHidden && dragPane_) {
            // The pointer stays where the press was; each move is a delta from there.
            ddx = px - anchorX_;
            ddy = py - anchorY_;
            if (ddx == 0 && ddy == 0) return;  // our own warp coming back
            XWarpPointer(display_, None, window_, 0, 0, 0, 0, anchorX_, anchorY_);
            px = anchorX_;
            py = anchorY_;
        }
        lastX_ = px;
        lastY_ = py;
        if (dragPane_) {
            float x, y;
            ToDesign(*dragPane_, px, py, x, y);
            const float s = dragPane_->g->GetTotalScale();
            const bool left = (m.state & Button1Mask) != 0, right = (m.state & Button3Mask) != 0;
            dragPane_->g->OnMouseDrag(x, y, static_cast<float>(ddx) / s, static_cast<float>(ddy) / s,
                                      ModOf(m.state, left, right));
            return;
        }
        Pane* pane = PaneAt(py);
        for (Pane& p : panes_)
            if (&p != pane) p.g->OnMouseOut();
        if (!pane) return;
        float x, y;
        ToDesign(*pane, px, py, x, y);
        pane->g->OnMouseOver(x, y, ModOf(m.state, false, false));
    }

    void OnKeyPress(XKeyEvent& k) {
        char buffer[64] = {};
        KeySym sym = NoSymbol;
        Status status = 0;
        int n = 0;
        if (ic_) {
            n = Xutf8LookupString(ic_, &k, buffer, sizeof buffer - 1, &sym, &status);
            if (status == XBufferOverflow) n = 0;
            if (status == XLookupNone) n = 0, sym = NoSymbol;
            if (status == XLookupChars) sym = NoSymbol;
        } else {
            n = XLookupString(&k, buffer, sizeof buffer - 1, &sym, nullptr);
            // XLookupString gives Latin-1; keep only ASCII from it.
            if (n > 0 && static_cast<unsigned char>(buffer[0]) >= 0x80) n = 0;
        }
        IWindowKey key;
        key.shift = (k.state & ShiftMask) != 0;
        key.ctrl = (k.state & ControlMask) != 0;
        key.alt = (k.state & Mod1Mask) != 0;
        key.vk = sym != NoSymbol ? VirtualKeyOf(sym) : kNoKey;
        if (n > 0) key.utf8.assign(buffer, static_cast<std::size_t>(n));
        const KeySym plain = XLookupKeysym(&k, 0);
        if (plain >= XK_a && plain <= XK_z) key.letter = static_cast<char>('a' + (plain - XK_a));
        else if (plain >= XK_0 && plain <= XK_9) key.letter = static_cast<char>('0' + (plain - XK_0));
        if (onKey && onKey(key)) return;

        Pane* pane = KeyPane();
        if (!pane) return;
        const IMouseMod mod(false, false, key.shift, key.ctrl);
        if (key.vk != kNoKey) {
            pane->g->OnKeyDown(key.vk, mod);
            return;
        }
        // Control characters and chorded keys are no text.
        if (key.utf8.empty() || key.ctrl || key.alt) return;
        if (static_cast<unsigned char>(key.utf8[0]) < 0x20 || key.utf8[0] == 0x7f) return;
        pane->g->OnTextInput(key.utf8.c_str());
    }

    IWindowOptions options_;
    std::vector<Pane> panes_;
    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Window window_ = 0;
    GC gc_ = nullptr;
    Pixmap backBuffer_ = 0;
    Cursor blankCursor_ = 0;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    Atom wmDelete_ = None;
    int width_ = 1, height_ = 1;
    bool sizeChanged_ = false, invalidated_ = false;
    // Until the server says otherwise the window counts as seen, so frames run before the first map.
    bool mapped_ = true, obscured_ = false, parentShown_ = true;
    int parentCheck_ = 0;
    bool lost_ = false, destroyed_ = false;
    std::atomic<bool> lostFlag_{false};
    std::atomic<int> ignoredErrors_{0};

    Pane* dragPane_ = nullptr;
    Pane* focusPane_ = nullptr;
    int buttonsDown_ = 0;
    int lastX_ = 0, lastY_ = 0, anchorX_ = 0, anchorY_ = 0;
    Pane* lastClickPane_ = nullptr;
    Time lastClickTime_ = 0;
    int lastClickX_ = 0, lastClickY_ = 0;
};

int OnXIOError(Display* display) {
    {
        std::lock_guard<std::mutex> lock(gWindowsMutex);
        for (X11Window* w : gWindows)
            if (w->GetDisplay() == display) return 0;
    }
    return gPreviousIOHandler ? gPreviousIOHandler(display) : 0;
}

int OnXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> lock(gWindowsMutex);
        for (X11Window* w : gWindows) {
            if (w->GetDisplay() == display) {
                w->CountError();
                return 0;
            }
        }
    }
    if (gPreviousHandler) return gPreviousHandler(display, event);
    // Not one of our connections and nobody else's handler: ignoring it still beats Xlib's exit.
    return 0;
}

}  // namespace

std::unique_ptr<IPlatformWindow> IPlatformWindow::Create(const std::vector<IGraphics*>& panes,
                                                         const IWindowOptions& options, std::string& error) {
    auto window = std::make_unique<X11Window>(panes, options);
    if (!window->Open(error)) return nullptr;
    return window;
}

}  // namespace kit
