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
#include <thread>
#include <utility>
#include <vector>

#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/pane_stack.h"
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

// X resource ids have 29 bits (the protocol keeps the top three zero).
constexpr std::uintptr_t kMaxResourceId = 0x1FFFFFFF;

// XEmbed protocol, version 0: the _XEMBED_INFO flag and the messages a client takes or sends.
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1 << 0;
constexpr long kXEmbedEmbeddedNotify = 0;
constexpr long kXEmbedWindowActivate = 1;
constexpr long kXEmbedWindowDeactivate = 2;
constexpr long kXEmbedRequestFocus = 3;
constexpr long kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusOut = 5;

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

void ReportOnce(const std::string& programName, const char* what) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        heron::platform::DebugOutput((programName.empty() ? std::string() : programName + ": ") + "window: " + what);
}

class X11Window final : public IPlatformWindow {
public:
    X11Window(const std::vector<IGraphics*>& panes, const IWindowOptions& options) : mOptions(options) {
        for (IGraphics* g : panes)
            if (g) mPanes.push_back({g});
    }

    ~X11Window() override {
        for (Pane& p : mPanes) {
            p.g->mSizeHook = nullptr;
            p.g->mCursorHook = nullptr;
            p.g->mInvalidateHook = nullptr;
        }
        // A broken connection is left as it is: every call on it would fail again.
        if (mDisplay && !mLost && !mLostFlag.load()) {
            if (mIc) XDestroyIC(mIc);
            if (mIm) XCloseIM(mIm);
            // With the window gone from outside, these fail on the server; the errors arrive while the
            // connection is still listed as ours, so they are ignored.
            if (mBackBuffer) XFreePixmap(mDisplay, mBackBuffer);
            if (mGc) XFreeGC(mDisplay, mGc);
            if (mBlankCursor) XFreeCursor(mDisplay, mBlankCursor);
            if (mWindow && !mDestroyed) XDestroyWindow(mDisplay, mWindow);
            if (mColormap) XFreeColormap(mDisplay, mColormap);
            XSync(mDisplay, False);
            XCloseDisplay(mDisplay);
        } else if (mDisplay && mGc) {
            FreeGcOfLostConnection();
        }
        std::lock_guard<std::mutex> lock(gWindowsMutex);
        gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
    }

    bool Open(std::string& error) {
        InstallErrorHandler();
        mDisplay = XOpenDisplay(mOptions.display);
        if (!mDisplay) {
            const char* name = mOptions.display ? mOptions.display : XDisplayName(nullptr);
            error = std::string("cannot open the X display \"") + (name ? name : "") + "\"";
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(gWindowsMutex);
            gWindows.push_back(this);
        }
        XSetIOErrorExitHandler(mDisplay, &X11Window::OnIOErrorExit, this);
        if (mPanes.empty()) {
            error = "a window needs a surface to show";
            return false;
        }
        const int screen = DefaultScreen(mDisplay);
        mVisual = DefaultVisual(mDisplay, screen);
        mDepth = DefaultDepth(mDisplay, screen);
        if (mVisual->c_class != TrueColor || (mDepth != 24 && mDepth != 32) || mVisual->red_mask != 0xff0000 ||
            mVisual->green_mask != 0x00ff00 || mVisual->blue_mask != 0x0000ff) {
            error = "the X display has no 24-bit true-colour visual";
            return false;
        }
        if (mOptions.applyScreenScale) {
            const float screenScale = heron::platform::ScreenScale(mOptions.display);
            for (Pane& p : mPanes) p.g->SetScreenScale(screenScale);
        }
        Layout();

        if (mOptions.parent && !ParentUsable(mOptions.parent)) {
            error = kBadParentError;
            return false;
        }
        const Window parent = mOptions.parent ? static_cast<Window>(mOptions.parent) : RootWindow(mDisplay, screen);
        XSetWindowAttributes attrs{};
        // No background: the server never clears the window before an expose, so it never flickers.
        attrs.background_pixmap = None;
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                           LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask |
                           VisibilityChangeMask;
        // Always the screen's default visual and depth, which the surface's pixels are laid out for, whatever
        // the parent has (a compositing host's parent may be 32-bit ARGB, into which those pixels never go).
        // A window of another visual than its parent's cannot copy the parent's colormap or border: it gets
        // a colormap of its own and a border pixel.
        mColormap = XCreateColormap(mDisplay, RootWindow(mDisplay, screen), mVisual, AllocNone);
        attrs.colormap = mColormap;
        attrs.border_pixel = 0;
        const unsigned long mask = CWBackPixmap | CWEventMask | CWColormap | CWBorderPixel;
        const int errorsBefore = IgnoredErrors();
        mWindow = XCreateWindow(mDisplay, parent, 0, 0, static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight),
                                0, mDepth, InputOutput, mVisual, mask, &attrs);
        if (!mWindow) {
            error = "the X server refused the window";
            return false;
        }
        if (mOptions.parent) {
            // A parent that died since it was looked at makes the creation fail on the server: ask now, so
            // that a refused window is never kept.
            XSync(mDisplay, False);
            if (IgnoredErrors() != errorsBefore) {
                error = kBadParentError;
                return false;
            }
            SetEmbedInfo();
        }
        // Copies from the back buffer never miss a pixel: without this, each one would send a NoExpose
        // event back, and every frame would wake the loop a second time to read it.
        XGCValues gcValues{};
        gcValues.graphics_exposures = False;
        mGc = XCreateGC(mDisplay, mWindow, GCGraphicsExposures, &gcValues);
        MakeBackBuffer();

        if (!mOptions.parent) SetTopLevelProperties();
        SetupInputMethod();
        MakeBlankCursor();

        for (Pane& p : mPanes) {
            Pane* pane = &p;
            p.g->mSizeHook = [this](int, int) { mSizeChanged = true; };
            p.g->mCursorHook = [this, pane](bool hide) { HideCursor(*pane, hide); };
            p.g->mInvalidateHook = [this] { mInvalidated = true; };
        }
        XFlush(mDisplay);
        return !mLost;
    }

    // --- IPlatformWindow ------------------------------------------------------------------------------
    void Show() override {
        if (!Usable()) return;
        XMapWindow(mDisplay, mWindow);
        XFlush(mDisplay);
    }

    void Raise() override {
        if (!Usable()) return;
        XMapRaised(mDisplay, mWindow);
        // A window manager decides about stacking and focus; ask it the way pagers do.
        const Atom active = XInternAtom(mDisplay, "_NET_ACTIVE_WINDOW", False);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = mWindow;
        ev.xclient.message_type = active;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // source: a pager, which window managers obey without focus stealing rules
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(mDisplay, DefaultRootWindow(mDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XFlush(mDisplay);
    }

    std::uintptr_t NativeHandle() const override { return mWindow; }
    int ConnectionFd() const override { return mDisplay && !mLost ? ConnectionNumber(mDisplay) : -1; }
    bool ConnectionLost() const override { return mLost; }
    bool Destroyed() const override { return mDestroyed; }
    int IgnoredErrors() const override { return mIgnoredErrors.load(std::memory_order_relaxed); }

    void ProcessPendingEvents() override { ProcessEvents(QueuedAfterFlush); }

    bool TickFrame() override {
        // Only the events already read: the connection's watch reads the socket when it has input, and
        // the flush that ends each frame reads what came meanwhile, so asking the server here again would
        // cost a system call a frame and find nothing.
        ProcessEvents(QueuedAlready);
        if (!Usable()) return false;
        CheckParentShown();
        if (!Viewable()) return false;  // no frames at all while nobody can see them
        bool painted = false;
        try {
            if (mSizeChanged) {
                mSizeChanged = false;
                Resize();
            }
            std::vector<IPixelRect> shown;  // window pixels to copy to the screen
            for (Pane& p : mPanes) {
                const bool fresh = p.g->Frame();
                if (p.needsUpload) {
                    Upload(p, {{0, 0, p.g->GetPixelWidth(), p.g->GetPixelHeight()}}, shown);
                } else if (fresh) {
                    Upload(p, p.g->GetDamage(), shown);
                }
            }
            mInvalidated = false;
            painted = !shown.empty();
            for (const IPixelRect& r : shown) Present(r);
        } catch (const std::exception& e) {
            ReportOnce(mOptions.programName, e.what());
        } catch (...) {
            ReportOnce(mOptions.programName, "a frame failed");
        }
        XFlush(mDisplay);
        CheckLost();
        return painted;
    }

    // --- Error plumbing ------------------------------------------------------------------------------
    Display* GetDisplay() const { return mDisplay; }
    void CountError() { mIgnoredErrors.fetch_add(1, std::memory_order_relaxed); }

private:
    using Pane = WindowPane;

    // mode: QueuedAfterFlush sends what is buffered and reads the socket; QueuedAlready takes only the
    // events Xlib has read already.
    void ProcessEvents(int mode) {
        if (!Usable()) return;
        while (!mLost && XEventsQueued(mDisplay, mode) > 0) {
            XEvent ev;
            XNextEvent(mDisplay, &ev);
            if (XFilterEvent(&ev, None)) continue;  // the input method took it (a compose sequence)
            try {
                Handle(ev);
            } catch (const std::exception& e) {
                ReportOnce(mOptions.programName, e.what());
            } catch (...) {
                ReportOnce(mOptions.programName, "an event handler failed");
            }
        }
        FollowTextEntry();
        CheckLost();
    }

    static void OnIOErrorExit(Display*, void* user) {
        // Xlib calls this instead of exiting the process once the connection is broken. Mark the window
        // dead; nothing may touch the connection again (but see FreeGcOfLostConnection).
        auto* self = static_cast<X11Window*>(user);
        self->mLostOnThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        self->mLostFlag.store(true, std::memory_order_release);
    }

    // The graphics context is memory of ours inside Xlib, which nothing else frees. On a connection it
    // has marked broken Xlib sends nothing more, so XFreeGC only frees that memory; but the thread that
    // met the break keeps the display's lock for good, and any other thread would wait on it for ever.
    // So only that thread frees it; elsewhere it stays, as the rest of the lost connection does.
    void FreeGcOfLostConnection() {
        if (!mLostFlag.load(std::memory_order_acquire)) return;
        if (mLostOnThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
        XFreeGC(mDisplay, mGc);
        mGc = nullptr;
    }

    void CheckLost() {
        if (mLost || !mLostFlag.load(std::memory_order_acquire)) return;
        mLost = true;
        for (Pane& p : mPanes) {
            try {
                p.g->OnFocusLost();
            } catch (...) {}
        }
        if (onConnectionLost) {
            try {
                onConnectionLost();
            } catch (...) {}
        }
    }

    bool Usable() const {
        return mDisplay && !mLost && !mLostFlag.load(std::memory_order_acquire) && mWindow && !mDestroyed;
    }

    void Layout() { StackPanes(mPanes, mWidth, mHeight); }

    void MakeBackBuffer() {
        if (mBackBuffer) XFreePixmap(mDisplay, mBackBuffer);
        mBackBuffer = XCreatePixmap(mDisplay, mWindow, static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight),
                                    static_cast<unsigned>(mDepth));
        // Nothing drawn yet shows black, not the pixmap's undefined content.
        XSetForeground(mDisplay, mGc, BlackPixel(mDisplay, DefaultScreen(mDisplay)));
        XFillRectangle(mDisplay, mBackBuffer, mGc, 0, 0, static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight));
        for (Pane& p : mPanes) p.needsUpload = true;
    }

    void Resize() {
        Layout();
        XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight));
        if (!mOptions.parent) FixSize();
        MakeBackBuffer();
        for (Pane& p : mPanes) p.g->SetAllControlsDirty();
        // A window manager may keep the window at its old, larger size: no expose repaints that band.
        FillOutsidePanes();
    }

    void FixSize() {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = mWidth;
        hints->min_height = hints->max_height = mHeight;
        XSetWMNormalHints(mDisplay, mWindow, hints);
        XFree(hints);
    }

    void SetTopLevelProperties() {
        XStoreName(mDisplay, mWindow, mOptions.title.c_str());
        const Atom utf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
        XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(mOptions.title.data()),
                        static_cast<int>(mOptions.title.size()));
        XClassHint* cls = mOptions.programName.empty() ? nullptr : XAllocClassHint();
        if (cls) {
            std::string name = mOptions.instanceName, klass = mOptions.programName;
            cls->res_name = name.data();
            cls->res_class = klass.data();
            XSetClassHint(mDisplay, mWindow, cls);
            XFree(cls);
        }
        mWmDelete = XInternAtom(mDisplay, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(mDisplay, mWindow, &mWmDelete, 1);
        FixSize();
        // _NET_WM_ICON: width, height, then the pixels, each a CARDINAL, which Xlib takes as a long.
        std::vector<long> icon;
        for (const IWindowIcon& i : mOptions.icons) {
            if (i.width <= 0 || i.height <= 0 || i.argb.size() != static_cast<std::size_t>(i.width) * i.height)
                continue;
            icon.push_back(i.width);
            icon.push_back(i.height);
            for (std::uint32_t px : i.argb) icon.push_back(static_cast<long>(px));
        }
        if (!icon.empty())
            XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                            static_cast<int>(icon.size()));
        const long pid = static_cast<long>(::getpid());
        XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        if (mOptions.owner) SetDialogProperties(static_cast<Window>(mOptions.owner));
    }

    // A dialog of an owner window: transient for it, of the dialog type, modal when asked, and placed
    // centred over it (kept on the screen). All before the window is first mapped, when window managers
    // read them.
    void SetDialogProperties(Window owner) {
        XSetTransientForHint(mDisplay, mWindow, owner);
        const Atom type = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE", False);
        const Atom dialog = XInternAtom(mDisplay, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        XChangeProperty(mDisplay, mWindow, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        if (mOptions.modal) {
            const Atom modal = XInternAtom(mDisplay, "_NET_WM_STATE_MODAL", False);
            XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_STATE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&modal), 1);
        }
        XWindowAttributes attrs{};
        Window child = 0;
        int ox = 0, oy = 0;
        const Window root = DefaultRootWindow(mDisplay);
        // The owner may be gone already: its errors are ours to ignore, and the window stays where it is.
        if (!XGetWindowAttributes(mDisplay, owner, &attrs) ||
            !XTranslateCoordinates(mDisplay, owner, root, 0, 0, &ox, &oy, &child))
            return;
        const int screenW = DisplayWidth(mDisplay, DefaultScreen(mDisplay));
        const int screenH = DisplayHeight(mDisplay, DefaultScreen(mDisplay));
        const int x = std::clamp(ox + (attrs.width - mWidth) / 2, 0, std::max(0, screenW - mWidth));
        const int y = std::clamp(oy + (attrs.height - mHeight) / 2, 0, std::max(0, screenH - mHeight));
        XMoveWindow(mDisplay, mWindow, x, y);
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        hints->flags = PMinSize | PMaxSize | PPosition;
        hints->x = x;
        hints->y = y;
        hints->min_width = hints->max_width = mWidth;
        hints->min_height = hints->max_height = mHeight;
        XSetWMNormalHints(mDisplay, mWindow, hints);
        XFree(hints);
    }

    // Whether the host's parent is a live InputOutput window. Anything else (an id from nowhere, a window
    // already destroyed, a pixmap, a GC, an InputOnly window) would take no drawn child; the question is a
    // round trip, so its error (counted by our handler, never fatal) is in before the answer is read.
    bool ParentUsable(std::uintptr_t id) {
        if (id > kMaxResourceId) return false;
        const int errorsBefore = IgnoredErrors();
        XWindowAttributes a{};
        const Status ok = XGetWindowAttributes(mDisplay, static_cast<Window>(id), &a);
        return ok != 0 && IgnoredErrors() == errorsBefore && a.c_class == InputOutput;
    }

    // --- XEmbed (client side) ------------------------------------------------------------------------
    // The host's window is the embedder. _XEMBED_INFO is on the window before it is ever mapped, since a
    // strict embedder reads it as soon as attached() returns and refuses a window without it. The MAPPED
    // flag asks the embedder to map us; Show maps the window all the same, for hosts that only reparent
    // and speak no XEmbed (they never send a message, and nothing here waits for one).
    void SetEmbedInfo() {
        mXembed = XInternAtom(mDisplay, "_XEMBED", False);
        const Atom info = XInternAtom(mDisplay, "_XEMBED_INFO", False);
        const long value[2] = {kXEmbedVersion, kXEmbedMapped};
        XChangeProperty(mDisplay, mWindow, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
    }

    void OnXEmbed(const XClientMessageEvent& m) {
        switch (m.data.l[1]) {
            case kXEmbedEmbeddedNotify:
                mEmbedder = m.data.l[3] ? static_cast<Window>(m.data.l[3]) : static_cast<Window>(mOptions.parent);
                // An entry opened before the embedder spoke still gets its focus request.
                mEntryWasOpen = false;
                break;
            // The host's top-level window gained or lost the desktop's focus while we keep the host's own
            // focus: the input method follows, an open entry stays open for when the host comes back.
            case kXEmbedWindowActivate:
                if (mIc && mEmbedFocus) XSetICFocus(mIc);
                break;
            case kXEmbedWindowDeactivate:
                if (mIc) XUnsetICFocus(mIc);
                break;
            case kXEmbedFocusIn:
                mEmbedFocus = true;
                if (mIc) XSetICFocus(mIc);
                break;
            case kXEmbedFocusOut:
                // The keyboard went elsewhere in the host: as a focus loss of a window of our own, an open
                // entry is cancelled and a menu dismissed. Not while this window holds the keyboard itself
                // (an open entry took it): the host's toplevel lost it to us, which is what its socket
                // reports, and the keys still come here.
                if (mHasKeyboard) {
                    mEmbedFocus = false;
                    break;
                }
                if (mIc) XUnsetICFocus(mIc);
                if (mEmbedFocus)
                    for (Pane& p : mPanes) p.g->OnFocusLost();
                mEmbedFocus = false;
                break;
            default: break;  // XEMBED_MODALITY_ON/OFF and the rest ask nothing of a window without children
        }
    }

    void SendXEmbed(long message, long detail = 0) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = mEmbedder;
        ev.xclient.message_type = mXembed;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(mLastInputTime);
        ev.xclient.data.l[1] = message;
        ev.xclient.data.l[2] = detail;
        XSendEvent(mDisplay, mEmbedder, False, NoEventMask, &ev);
        XFlush(mDisplay);
    }

    // In an XEmbed host the keys go to the embedder, which hands them on only to the client that has its
    // focus: a text entry that opens asks for it, or typing a preset name would go nowhere. A host's
    // window need not hand any key on, though (its own shortcuts take Return and Escape first, or all
    // keys while its plug-in window has no keyboard focus of its own): an embedded window with an open
    // entry takes the keyboard itself, and gives it back to where it was when the entry closes.
    void FollowTextEntry() {
        if (!Usable()) return;
        const bool open =
            std::any_of(mPanes.begin(), mPanes.end(), [](const Pane& p) { return p.g->IsTextEntryOpen(); });
        if (open && !mEntryWasOpen) {
            if (mEmbedder && !mEmbedFocus) SendXEmbed(kXEmbedRequestFocus);
            if (mOptions.parent) TakeKeyboard();
        } else if (!open && mEntryWasOpen && mOptions.parent) {
            GiveKeyboardBack();
        }
        mEntryWasOpen = open;
    }

    // Stamped with the server's current time, not the click's: a host or window manager answering that
    // click moves the focus with the click's time, after we do, and the server ignores such an older move
    // instead of taking the keyboard straight back.
    void TakeKeyboard() {
        Window current = 0;
        int revert = 0;
        XGetInputFocus(mDisplay, &current, &revert);
        if (current == mWindow) return;
        mKeyboardReturnsTo = current;
        XSetInputFocus(mDisplay, mWindow, RevertToParent, CurrentTime);
        XFlush(mDisplay);
    }

    void GiveKeyboardBack() {
        const Window to = std::exchange(mKeyboardReturnsTo, 0);
        Window current = 0;
        int revert = 0;
        XGetInputFocus(mDisplay, &current, &revert);
        if (current != mWindow) return;  // the host or the user moved it meanwhile
        // A window that is gone meanwhile costs an ignored error; the server then falls back to our parent.
        if (to != None && to != PointerRoot) XSetInputFocus(mDisplay, to, RevertToParent, CurrentTime);
        else XSetInputFocus(mDisplay, static_cast<Window>(mOptions.parent), RevertToParent, CurrentTime);
        XFlush(mDisplay);
    }

    void SetupInputMethod() {
        // The locale's input method, for compose keys and non-Latin layouts; without one, keys still type
        // through Xutf8LookupString on the key event alone.
        XSetLocaleModifiers("");
        mIm = XOpenIM(mDisplay, nullptr, nullptr, nullptr);
        if (!mIm) {
            XSetLocaleModifiers("@im=none");
            mIm = XOpenIM(mDisplay, nullptr, nullptr, nullptr);
        }
        if (mIm)
            mIc = XCreateIC(mIm, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, mWindow,
                            XNFocusWindow, mWindow, nullptr);
    }

    void MakeBlankCursor() {
        static const char bits[1] = {0};
        Pixmap blank = XCreateBitmapFromData(mDisplay, mWindow, bits, 1, 1);
        XColor black{};
        mBlankCursor = XCreatePixmapCursor(mDisplay, blank, blank, &black, &black, 0, 0);
        XFreePixmap(mDisplay, blank);
    }

    void HideCursor(Pane& pane, bool hide) {
        if (!Usable()) return;
        pane.cursorHidden = hide;
        const bool any = std::any_of(mPanes.begin(), mPanes.end(), [](const Pane& p) { return p.cursorHidden; });
        if (any) {
            XDefineCursor(mDisplay, mWindow, mBlankCursor);
            mAnchorX = mLastX;
            mAnchorY = mLastY;
        } else {
            XUndefineCursor(mDisplay, mWindow);
        }
    }

    // Copies the pane's damaged rectangles into the back buffer and adds them, in window pixels, to shown.
    void Upload(Pane& p, const std::vector<IPixelRect>& damage, std::vector<IPixelRect>& shown) {
        const std::uint8_t* pixels = p.g->GetPixels();
        const int w = p.g->GetPixelWidth(), h = p.g->GetPixelHeight(), stride = p.g->GetPixelStride();
        p.needsUpload = false;
        if (!pixels || w <= 0 || h <= 0 || stride < w * 4) return;
        // The image borrows the surface's pixels: Cairo's ARGB32 in native order is the visual's layout.
        XImage* image = XCreateImage(mDisplay, mVisual, static_cast<unsigned>(mDepth), ZPixmap, 0,
                                     const_cast<char*>(reinterpret_cast<const char*>(pixels)), static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 32, stride);
        if (!image) return;
        for (const IPixelRect& d : damage) {
            const int x0 = std::max(0, d.x), y0 = std::max(0, d.y);
            const int x1 = std::min(w, d.x + d.w), y1 = std::min(h, d.y + d.h);
            if (x1 <= x0 || y1 <= y0) continue;
            XPutImage(mDisplay, mBackBuffer, mGc, image, x0, y0, x0, p.y + y0, static_cast<unsigned>(x1 - x0),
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
    bool Viewable() const override { return mMapped && !mObscured && mParentShown; }
    void UpdateViewable() {
        const bool viewable = Viewable();
        for (Pane& p : mPanes) p.g->SetViewable(viewable);
        if (viewable == mToldViewable) return;
        mToldViewable = viewable;
        if (onViewableChanged) onViewableChanged();
    }
    // A window inside a host's window is not told when that parent is hidden (the server sends nothing
    // to a mapped child that becomes unviewable), so it asks, twice a second at 60 frames a second.
    void CheckParentShown() {
        if (!mOptions.parent || ++mParentCheck < 30) return;
        mParentCheck = 0;
        XWindowAttributes a;
        const bool shown = XGetWindowAttributes(mDisplay, mWindow, &a) && a.map_state == IsViewable;
        if (shown == mParentShown || !mMapped) return;
        mParentShown = shown;
        UpdateViewable();
    }

    void Present(const IPixelRect& r) {
        XCopyArea(mDisplay, mBackBuffer, mWindow, mGc, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                  r.x, r.y);
    }

    // A window manager that ignores the fixed size may make the window larger than its panes; the
    // window has no background (so that it never flickers), and the band outside the panes would show
    // whatever was there. It gets each pane's background colour beside the pane, the last pane's below.
    void FillOutsidePanes() {
        if (mShownWidth <= mWidth && mShownHeight <= mHeight) return;
        auto fill = [&](const IColor& c, int x, int y, int w, int h) {
            if (w <= 0 || h <= 0) return;
            XSetForeground(mDisplay, mGc, (static_cast<unsigned long>(c.R) << 16) | (c.G << 8) | c.B);
            XFillRectangle(mDisplay, mWindow, mGc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        };
        for (const Pane& p : mPanes) {
            const int w = p.g->GetPixelWidth();
            fill(p.g->GetBackgroundColor(), w, p.y, mShownWidth - w, std::max(1, p.g->GetPixelHeight()));
        }
        fill(mPanes.back().g->GetBackgroundColor(), 0, mHeight, mShownWidth, mShownHeight - mHeight);
    }

    // --- Events ------------------------------------------------------------------------------------
    Pane* PaneAt(int y) { return kit::PaneAt(mPanes, y); }

    static IMouseMod ModOf(unsigned state, bool left, bool right) {
        return IMouseMod(left, right, (state & ShiftMask) != 0, (state & ControlMask) != 0);
    }

    Pane* KeyPane() { return kit::KeyPane(mPanes, mFocusPane); }

    // A focus change of the keyboard itself, for this window. Detail NotifyPointer only says the pointer
    // is inside a window that gains or loses the focus: a host that moves the focus among its own windows
    // (a GTK toplevel and its focus proxy, at every click a window manager hands the toplevel the focus)
    // tells it to whatever lies under the pointer, which never had the keyboard. NotifyInferior means
    // the focus moved between this window and a child of its own; PointerRoot and None concern the root
    // window. Only the window itself (Ancestor, Nonlinear) or a window inside it (Virtual,
    // NonlinearVirtual) gaining or losing the focus counts, and a grab's passing focus does not.
    static bool RealFocusChange(const XFocusChangeEvent& f) {
        if (f.mode != NotifyNormal && f.mode != NotifyWhileGrabbed) return false;
        return f.detail == NotifyAncestor || f.detail == NotifyVirtual || f.detail == NotifyNonlinear ||
               f.detail == NotifyNonlinearVirtual;
    }

    void Handle(XEvent& ev) {
        switch (ev.type) {
            case Expose:
                Present({ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height});
                if (ev.xexpose.x + ev.xexpose.width > mWidth || ev.xexpose.y + ev.xexpose.height > mHeight)
                    FillOutsidePanes();
                break;
            case ConfigureNotify:
                if (ev.xconfigure.window == mWindow) {
                    mShownWidth = ev.xconfigure.width;
                    mShownHeight = ev.xconfigure.height;
                }
                break;
            case ButtonPress:
                mLastInputTime = ev.xbutton.time;
                if (interceptInput && interceptInput()) break;
                OnButtonPress(ev.xbutton);
                break;
            case ButtonRelease: OnButtonRelease(ev.xbutton); break;
            case MotionNotify: {
                // Only the newest position matters: drop the moves queued right behind this one. A move
                // behind a press or a release stays where it is: taken before the button, it would be
                // lost to a drag (a busy loop finds press, moves and release queued together).
                while (XEventsQueued(mDisplay, QueuedAfterReading) > 0) {
                    XEvent next;
                    XPeekEvent(mDisplay, &next);
                    if (next.type != MotionNotify || next.xmotion.window != mWindow) break;
                    XNextEvent(mDisplay, &ev);
                }
                OnMotion(ev.xmotion);
                break;
            }
            case LeaveNotify:
                if (ev.xcrossing.mode == NotifyNormal && !mDragPane)
                    for (Pane& p : mPanes) p.g->OnMouseOut();
                break;
            case KeyPress:
                if (interceptInput && interceptInput()) break;
                OnKeyPress(ev.xkey);
                break;
            case FocusIn:
                if (mIc) XSetICFocus(mIc);
                if (RealFocusChange(ev.xfocus)) mHasKeyboard = true;
                break;
            case FocusOut:
                if (mIc) XUnsetICFocus(mIc);
                if (RealFocusChange(ev.xfocus)) {
                    mHasKeyboard = false;
                    mKeyboardReturnsTo = 0;  // it went elsewhere: nothing to give back
                    for (Pane& p : mPanes) p.g->OnFocusLost();
                }
                break;
            case ClientMessage:
                if (ev.xclient.message_type == mXembed && mXembed != None && ev.xclient.format == 32)
                    OnXEmbed(ev.xclient);
                else if (static_cast<Atom>(ev.xclient.data.l[0]) == mWmDelete && mWmDelete != None && onCloseRequest)
                    onCloseRequest();
                break;
            case MapNotify:
                if (ev.xmap.window == mWindow) mMapped = true, UpdateViewable();
                break;
            case UnmapNotify:
                if (ev.xunmap.window == mWindow) mMapped = false, UpdateViewable();
                break;
            case VisibilityNotify:
                if (ev.xvisibility.window == mWindow) {
                    mObscured = ev.xvisibility.state == VisibilityFullyObscured;
                    if (!mObscured) mParentShown = true;  // seen again, so the parent shows
                    UpdateViewable();
                }
                break;
            case DestroyNotify:
                if (ev.xdestroywindow.window == mWindow && !mDestroyed) {
                    mDestroyed = true;
                    if (onDestroyed) onDestroyed();
                }
                break;
            default: break;
        }
    }

    void OnButtonPress(const XButtonEvent& b) {
        mLastX = b.x;
        mLastY = b.y;
        Pane* pane = mDragPane ? mDragPane : PaneAt(b.y);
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
        mFocusPane = pane;
        const bool left = b.button == Button1;
        if (left) mButtonsDown |= 1;
        else mButtonsDown |= 2;
        if (!mDragPane) {
            mDragPane = pane;
            // Keep every move and the release coming to us while the button is down, wherever the
            // pointer goes.
            XGrabPointer(mDisplay, mWindow, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, b.time);
        }
        const IMouseMod mod = ModOf(b.state, left, !left);
        const bool dbl = left && pane == mLastClickPane && b.time - mLastClickTime <= kDoubleClickMs &&
                         std::abs(b.x - mLastClickX) <= kDoubleClickDistance &&
                         std::abs(b.y - mLastClickY) <= kDoubleClickDistance;
        if (dbl) {
            mLastClickPane = nullptr;  // a third press starts over
            pane->g->OnMouseDblClick(x, y, mod);
        } else {
            if (left) {
                mLastClickPane = pane;
                mLastClickTime = b.time;
                mLastClickX = b.x;
                mLastClickY = b.y;
            }
            pane->g->OnMouseDown(x, y, mod);
        }
    }

    void OnButtonRelease(const XButtonEvent& b) {
        if (b.button != Button1 && b.button != Button3) return;
        const bool left = b.button == Button1;
        Pane* pane = mDragPane ? mDragPane : PaneAt(b.y);
        mButtonsDown &= left ? ~1 : ~2;
        if (mButtonsDown == 0) {
            mDragPane = nullptr;
            XUngrabPointer(mDisplay, b.time);
        }
        if (!pane) return;
        float x, y;
        ToDesign(*pane, b.x, b.y, x, y);
        pane->g->OnMouseUp(x, y, ModOf(b.state, left, !left));
    }

    void OnMotion(const XMotionEvent& m) {
        const bool cursorHidden =
            std::any_of(mPanes.begin(), mPanes.end(), [](const Pane& p) { return p.cursorHidden; });
        int px = m.x, py = m.y;
        int ddx = px - mLastX, ddy = py - mLastY;
        if (cursorHidden && mDragPane) {
            // The pointer stays where the press was; each move is a delta from there.
            ddx = px - mAnchorX;
            ddy = py - mAnchorY;
            if (ddx == 0 && ddy == 0) return;  // our own warp coming back
            XWarpPointer(mDisplay, None, mWindow, 0, 0, 0, 0, mAnchorX, mAnchorY);
            px = mAnchorX;
            py = mAnchorY;
        }
        mLastX = px;
        mLastY = py;
        if (mDragPane) {
            float x, y;
            ToDesign(*mDragPane, px, py, x, y);
            const float s = mDragPane->g->GetTotalScale();
            const bool left = (m.state & Button1Mask) != 0, right = (m.state & Button3Mask) != 0;
            mDragPane->g->OnMouseDrag(x, y, static_cast<float>(ddx) / s, static_cast<float>(ddy) / s,
                                      ModOf(m.state, left, right));
            return;
        }
        Pane* pane = PaneAt(py);
        for (Pane& p : mPanes)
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
        if (mIc) {
            n = Xutf8LookupString(mIc, &k, buffer, sizeof buffer - 1, &sym, &status);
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
        if (key.ctrl && !key.alt && key.letter == 'a') {
            pane->g->OnKeyDown(EVirtualKey::SelectAll, mod);
            return;
        }
        if (key.vk != kNoKey) {
            pane->g->OnKeyDown(key.vk, mod);
            return;
        }
        // Control characters and chorded keys are no text.
        if (key.utf8.empty() || key.ctrl || key.alt) return;
        if (static_cast<unsigned char>(key.utf8[0]) < 0x20 || key.utf8[0] == 0x7f) return;
        pane->g->OnTextInput(key.utf8.c_str());
    }

    IWindowOptions mOptions;
    std::vector<Pane> mPanes;
    Display* mDisplay = nullptr;
    Visual* mVisual = nullptr;
    int mDepth = 24;
    Window mWindow = 0;
    GC mGc = nullptr;
    Pixmap mBackBuffer = 0;
    Cursor mBlankCursor = 0;
    XIM mIm = nullptr;
    XIC mIc = nullptr;
    Atom mWmDelete = None;
    Colormap mColormap = 0;
    // XEmbed: the embedder once it said so (0 before, and always in hosts without XEmbed), whether it gave
    // us its keyboard focus, and whether a text entry was open when last looked.
    Atom mXembed = None;
    Window mEmbedder = 0;
    bool mEmbedFocus = false, mEntryWasOpen = false;
    Time mLastInputTime = CurrentTime;
    // The X keyboard focus: whether this window has it (a real focus change, not the pointer's), and, for
    // an embedded window that took it for an open entry, the window it came from.
    bool mHasKeyboard = false;
    Window mKeyboardReturnsTo = 0;
    int mWidth = 1, mHeight = 1;
    int mShownWidth = 0, mShownHeight = 0;  // the window's size as the server last reported it
    bool mSizeChanged = false, mInvalidated = false;
    // Until the server says otherwise the window counts as seen, so frames run before the first map.
    bool mMapped = true, mObscured = false, mParentShown = true;
    bool mToldViewable = true;  // what onViewableChanged last told (the window starts out counted as seen)
    int mParentCheck = 0;
    bool mLost = false, mDestroyed = false;
    std::atomic<bool> mLostFlag{false};
    std::atomic<std::thread::id> mLostOnThread{};  // the thread whose call met the broken connection
    std::atomic<int> mIgnoredErrors{0};

    Pane* mDragPane = nullptr;
    Pane* mFocusPane = nullptr;
    int mButtonsDown = 0;
    int mLastX = 0, mLastY = 0, mAnchorX = 0, mAnchorY = 0;
    Pane* mLastClickPane = nullptr;
    Time mLastClickTime = 0;
    int mLastClickX = 0, mLastClickY = 0;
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
