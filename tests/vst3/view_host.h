#pragma once
// A Linux host's side of the editor view, for tests: a run loop that calls the registered handlers and
// timers from a poll loop on the test's thread, a frame that offers it, and a real X parent window.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "pluginterfaces/gui/iplugview.h"
#include "tests/vst3/vst3_host.h"

namespace heron::test {

class RunLoop final : public HostObject<Linux::IRunLoop> {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        if (!handler || fd < 0) return kInvalidArgument;
        handlers.push_back({handler, fd});
        ++registrations;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        const auto before = handlers.size();
        handlers.erase(
            std::remove_if(handlers.begin(), handlers.end(), [&](const Fd& f) { return f.handler == handler; }),
            handlers.end());
        return handlers.size() < before ? kResultOk : kInvalidArgument;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        if (!handler || ms == 0) return kInvalidArgument;
        timers.push_back({handler, ms, Clock::now() + std::chrono::milliseconds(ms)});
        lastInterval = ms;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        const auto before = timers.size();
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }),
                     timers.end());
        return timers.size() < before ? kResultOk : kInvalidArgument;
    }

    // Runs the loop for about `ms` milliseconds: readable descriptors call their handlers, due timers fire.
    void Pump(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (onPass) onPass();
            auto wake = end;
            for (const Timer& t : timers) wake = std::min(wake, t.due);
            std::vector<pollfd> fds;
            for (const Fd& f : handlers) fds.push_back({f.fd, POLLIN, 0});
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
            // Copies: a handler may unregister itself or others.
            const std::vector<Fd> ready = handlers;
            for (std::size_t i = 0; i < fds.size() && i < ready.size(); ++i)
                if (fds[i].revents & POLLIN) ready[i].handler->onFDIsSet(ready[i].fd);
            const auto now = Clock::now();
            std::vector<Linux::ITimerHandler*> due;
            for (Timer& t : timers)
                if (t.due <= now) {
                    due.push_back(t.handler);
                    t.due = now + std::chrono::milliseconds(t.ms);
                }
            for (auto* h : due)
                if (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == h; }))
                    h->onTimer();
        }
    }
    // Pumps until pred holds or about timeoutMs passed.
    template <typename Pred>
    bool PumpUntil(Pred pred, int timeoutMs = 5000) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (pred()) return true;
            Pump(10);
        }
        return pred();
    }

    struct Fd {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval ms;
        std::chrono::steady_clock::time_point due;
    };
    using Clock = std::chrono::steady_clock;
    std::vector<Fd> handlers;
    std::vector<Timer> timers;
    // Runs at every pass of the loop: another party's events (a test embedder's), on the same thread.
    std::function<void()> onPass;
    int registrations = 0;
    Linux::TimerInterval lastInterval = 0;
};

// The host's frame; offers the run loop when it has one.
class PlugFrame final : public HostObject<IPlugFrame> {
public:
    explicit PlugFrame(RunLoop* loop) : mLoop(loop) {}
    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override {
        if (mLoop && FUnknownPrivate::iidEqual(interfaceId, Linux::IRunLoop::iid)) {
            mLoop->addRef();
            *obj = static_cast<Linux::IRunLoop*>(mLoop);
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(interfaceId, obj);
    }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        ++resizes;
        if (rect) lastResize = *rect;
        if (view && rect) view->onSize(rect);
        return kResultOk;
    }
    int resizes = 0;
    ViewRect lastResize;  // the size the view asked for last

private:
    RunLoop* mLoop;
};

// A mapped top-level window of the host, at the screen's origin.
class ParentWindow {
public:
    ParentWindow(Display* d, int width, int height) : mDisplay(d) {
        window = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x202020);
        XSelectInput(mDisplay, window, StructureNotifyMask);
        XMapRaised(mDisplay, window);
        XSync(mDisplay, False);
    }
    ~ParentWindow() { Destroy(); }
    void Destroy() {
        if (window) XDestroyWindow(mDisplay, window);
        window = 0;
        XSync(mDisplay, False);
    }
    ::Window window = 0;

private:
    Display* mDisplay;
};

// A host that embeds strictly by XEmbed, on its own X connection, as an embedder of that protocol does:
// after attached() it reads the child's _XEMBED_INFO and refuses the child without it, maps the child
// itself, and tells it EMBEDDED_NOTIFY and WINDOW_ACTIVATE. It keeps the X keyboard focus on its own
// window and hands key events on to the child only while the child has its focus: the child gets it by
// asking (REQUEST_FOCUS, answered with FOCUS_IN) and loses it by FocusOut(). Poll() handles its events;
// hook it to the run loop's onPass.
// An XEmbed message from an embedder to its client window (the time is CurrentTime).
inline void SendXembed(Display* display, Window client, Atom xembed, long message, long detail = 0, long data1 = 0,
                       long data2 = 0) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = client;
    ev.xclient.message_type = xembed;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = message;
    ev.xclient.data.l[2] = detail;
    ev.xclient.data.l[3] = data1;
    ev.xclient.data.l[4] = data2;
    XSendEvent(display, client, False, NoEventMask, &ev);
}

class XEmbedHost {
public:
    XEmbedHost(int width, int height) {
        mDisplay = XOpenDisplay(nullptr);
        if (!mDisplay) return;
        mXembed = XInternAtom(mDisplay, "_XEMBED", False);
        mXembedInfo = XInternAtom(mDisplay, "_XEMBED_INFO", False);
        window = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x202020);
        XSelectInput(mDisplay, window, KeyPressMask | KeyReleaseMask | SubstructureNotifyMask);
        XMapRaised(mDisplay, window);
        XSync(mDisplay, False);
        XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
        XSync(mDisplay, False);
    }
    ~XEmbedHost() {
        if (!mDisplay) return;
        XDestroyWindow(mDisplay, window);
        XCloseDisplay(mDisplay);
    }

    // After attached(): the child is found, its _XEMBED_INFO read (an empty why on success), the child
    // mapped and told it is embedded and active.
    bool Embed(std::string& why) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(mDisplay, window, &root, &parent, &children, &n) || n != 1) {
            why = "the view made " + std::to_string(n) + " child windows";
            if (children) XFree(children);
            return false;
        }
        client = children[0];
        XFree(children);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(mDisplay, client, mXembedInfo, 0, 2, False, mXembedInfo, &type, &format, &count, &after,
                               &data) != Success ||
            type != mXembedInfo || format != 32 || count < 2 || !data) {
            if (data) XFree(data);
            why = "XGetWindowProperty for _XEMBED_INFO failed";
            return false;
        }
        const long* info = reinterpret_cast<const long*>(data);
        infoVersion = info[0];
        infoFlags = info[1];
        XFree(data);
        if (infoFlags & 1) XMapWindow(mDisplay, client);
        Send(0, 0, static_cast<long>(window), 0);  // EMBEDDED_NOTIFY, our protocol version 0
        Send(1);                                   // WINDOW_ACTIVATE
        XSync(mDisplay, False);
        return true;
    }

    void Poll() {
        if (!mDisplay) return;
        while (XPending(mDisplay) > 0) {
            XEvent ev;
            XNextEvent(mDisplay, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == mXembed && ev.xclient.window == window) {
                messages.push_back(ev.xclient.data.l[1]);
                if (ev.xclient.data.l[1] == 3 && client) {  // REQUEST_FOCUS
                    clientFocused = true;
                    Send(4, 1);  // FOCUS_IN, XEMBED_FOCUS_CURRENT
                }
            } else if ((ev.type == KeyPress || ev.type == KeyRelease) && clientFocused && client) {
                ev.xkey.window = client;
                ev.xkey.subwindow = 0;
                XSendEvent(mDisplay, client, False, NoEventMask, &ev);
                ++forwardedKeys;
            }
        }
        XFlush(mDisplay);
    }

    // The focus to another widget of ours: FOCUS_OUT, and the keyboard back to our window (the client
    // may hold it while an entry of its own is open).
    void TakeFocusAway() {
        clientFocused = false;
        Send(5);  // FOCUS_OUT
        XSetInputFocus(mDisplay, window, RevertToParent, CurrentTime);
        XSync(mDisplay, False);
    }
    void Deactivate() {
        Send(2);  // WINDOW_DEACTIVATE
        XSync(mDisplay, False);
    }
    void Activate() {
        Send(1);  // WINDOW_ACTIVATE
        XSync(mDisplay, False);
    }

    bool Ok() const { return mDisplay != nullptr; }

    ::Window window = 0, client = 0;
    long infoVersion = -1, infoFlags = 0;
    bool clientFocused = false;
    int forwardedKeys = 0;
    std::vector<long> messages;  // XEmbed messages the child sent us, in order

private:
    void Send(long message, long detail = 0, long data1 = 0, long data2 = 0) {
        SendXembed(mDisplay, client, mXembed, message, detail, data1, data2);
    }

    Display* mDisplay = nullptr;
    Atom mXembed = 0, mXembedInfo = 0;
};

// A host whose window works as a GTK toplevel with a socket in it, as Ardour's plug-in window does: the
// view lives in a socket window inside the toplevel, and the toplevel keeps the X keyboard focus on a
// focus proxy of its own (a 1 x 1 input-only child off its edge). A window manager's click-to-focus
// (FocusOnClick) sets the focus on the toplevel and then on the proxy, stamped with the click's time:
// a view under the pointer meanwhile sees a focus-in and a focus-out of detail NotifyPointer. Keys that
// reach the proxy are the host's: Return and Escape are its own shortcuts (eaten), the rest go to the
// socket's client by XSendEvent only while the socket has the host's focus. Its socket speaks XEmbed
// as GTK's does: REQUEST_FOCUS is answered with FOCUS_IN, and the toplevel losing the keyboard to a
// window outside it sends FOCUS_OUT and WINDOW_DEACTIVATE. Poll() handles its events; hook it to the run loop's onPass.
class GtkSocketHost {
public:
    GtkSocketHost(int width, int height) {
        mDisplay = XOpenDisplay(nullptr);
        if (!mDisplay) return;
        mXembed = XInternAtom(mDisplay, "_XEMBED", False);
        mStamp = XInternAtom(mDisplay, "HERON_TEST_STAMP", False);
        toplevel = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0x202020);
        XSelectInput(mDisplay, toplevel, PropertyChangeMask);
        socket = XCreateSimpleWindow(mDisplay, toplevel, 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x303030);
        XSetWindowAttributes attrs{};
        attrs.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
        proxy = XCreateWindow(mDisplay, toplevel, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
        XMapWindow(mDisplay, proxy);
        XMapWindow(mDisplay, socket);
        XMapRaised(mDisplay, toplevel);
        XSync(mDisplay, False);
        XSetInputFocus(mDisplay, proxy, RevertToParent, CurrentTime);
        XSync(mDisplay, False);
    }
    ~GtkSocketHost() {
        if (!mDisplay) return;
        XDestroyWindow(mDisplay, toplevel);
        XCloseDisplay(mDisplay);
    }
    bool Ok() const { return mDisplay != nullptr; }

    // After attached(): the client is mapped and told it is embedded and active.
    bool Embed() {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(mDisplay, socket, &root, &parent, &children, &n) || n != 1) {
            if (children) XFree(children);
            return false;
        }
        client = children[0];
        XFree(children);
        XMapWindow(mDisplay, client);
        Send(0, 0, static_cast<long>(socket));  // EMBEDDED_NOTIFY
        Send(1);                                // WINDOW_ACTIVATE
        XSync(mDisplay, False);
        return true;
    }

    // The server's time now, read the ICCCM way: from the stamp of a property change of our own.
    Time ServerTime() {
        XChangeProperty(mDisplay, toplevel, mStamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent ev;
        XWindowEvent(mDisplay, toplevel, PropertyChangeMask, &ev);
        return ev.xproperty.time;
    }

    // What a window manager and the toolkit do at a click into the toplevel: the focus to the toplevel,
    // then to its proxy, with the click's time.
    void FocusOnClick(Time clickTime) {
        XSetInputFocus(mDisplay, toplevel, RevertToParent, clickTime);
        XSetInputFocus(mDisplay, proxy, RevertToParent, clickTime);
        XSync(mDisplay, False);
    }
    // A click on another widget of the host, now: the socket loses the host's focus, the toplevel takes
    // the keyboard back.
    void ClickElsewhere() {
        socketFocused = false;
        FocusOnClick(CurrentTime);
    }
    ::Window KeyboardFocus() {
        ::Window w = 0;
        int revert = 0;
        XGetInputFocus(mDisplay, &w, &revert);
        return w;
    }

    void Poll() {
        if (!mDisplay) return;
        while (XPending(mDisplay) > 0) {
            XEvent ev;
            XNextEvent(mDisplay, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == mXembed) {
                messages.push_back(ev.xclient.data.l[1]);
                if (ev.xclient.data.l[1] == 3 && client) {  // REQUEST_FOCUS
                    socketFocused = true;
                    if (hasKeyboard) Send(4, 1);  // FOCUS_IN, XEMBED_FOCUS_CURRENT
                }
            } else if (ev.type == KeyPress || ev.type == KeyRelease) {
                const KeySym sym = XLookupKeysym(&ev.xkey, 0);
                if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape) {
                    ++eatenKeys;  // the host's own shortcuts
                } else if (socketFocused && client) {
                    ev.xkey.window = client;
                    ev.xkey.subwindow = 0;
                    XSendEvent(mDisplay, client, False, NoEventMask, &ev);
                    ++forwardedKeys;
                }
            } else if ((ev.type == FocusIn || ev.type == FocusOut) && ev.xfocus.window == proxy &&
                       ev.xfocus.detail != NotifyPointer && ev.xfocus.detail != NotifyAncestor) {
                // Between the proxy and its toplevel (detail Ancestor) the toplevel keeps the keyboard,
                // as GTK counts it with the pointer inside.
                const bool in = ev.type == FocusIn;
                if (in == hasKeyboard) continue;
                hasKeyboard = in;
                Send(in ? 1 : 2);                                 // WINDOW_ACTIVATE / WINDOW_DEACTIVATE
                if (socketFocused) Send(in ? 4 : 5, in ? 1 : 0);  // FOCUS_IN / FOCUS_OUT
            }
        }
        XFlush(mDisplay);
    }

    ::Window toplevel = 0, socket = 0, proxy = 0, client = 0;
    bool socketFocused = false, hasKeyboard = true;
    int forwardedKeys = 0, eatenKeys = 0;
    std::vector<long> messages;  // XEmbed messages the client sent us

private:
    void Send(long message, long detail = 0, long data1 = 0) {
        if (client) SendXembed(mDisplay, client, mXembed, message, detail, data1);
    }

    Display* mDisplay = nullptr;
    Atom mXembed = 0, mStamp = 0;
};

}  // namespace heron::test
