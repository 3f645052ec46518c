#pragma once
// A Linux host's side of the editor view, for tests: a run loop that calls the registered handlers and
// timers from a poll loop on the test's thread, a frame that offers it, and a real X parent window.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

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
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [&](const Fd& f) { return f.handler == handler; }),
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
                if (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == h; })) h->onTimer();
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
    int registrations = 0;
    Linux::TimerInterval lastInterval = 0;
};

// The host's frame; offers the run loop when it has one.
class PlugFrame final : public HostObject<IPlugFrame> {
public:
    explicit PlugFrame(RunLoop* loop) : loop_(loop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (loop_ && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            loop_->addRef();
            *obj = static_cast<Linux::IRunLoop*>(loop_);
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(iid, obj);
    }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        ++resizes;
        if (view && rect) view->onSize(rect);
        return kResultOk;
    }
    int resizes = 0;

private:
    RunLoop* loop_;
};

// A mapped top-level window of the host, at the screen's origin.
class ParentWindow {
public:
    ParentWindow(Display* d, int width, int height) : d_(d) {
        window = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0x202020);
        XSelectInput(d_, window, StructureNotifyMask);
        XMapRaised(d_, window);
        XSync(d_, False);
    }
    ~ParentWindow() { Destroy(); }
    void Destroy() {
        if (window) XDestroyWindow(d_, window);
        window = 0;
        XSync(d_, False);
    }
    ::Window window = 0;

private:
    Display* d_;
};

}  // namespace heron::test
