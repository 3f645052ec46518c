#include "platform/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>

#include "platform/debug_output.h"
#include "platform/event_wait.h"

namespace heron::platform {

namespace {
constexpr double kTimerSlackSeconds = 0.004;
}  // namespace

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int EventLoop::AddFd(int fd, Handler onReadable) {
    const int id = mNextId++;
    mFds.push_back({id, fd, std::move(onReadable)});
    return id;
}

void EventLoop::RemoveFd(int id) {
    mFds.erase(std::remove_if(mFds.begin(), mFds.end(), [id](const FdWatch& w) { return w.id == id; }), mFds.end());
}

int EventLoop::AddTimer(double periodSeconds, Handler onTick, double earlySeconds, double lateSeconds) {
    const int id = mNextId++;
    const double period = std::isfinite(periodSeconds) && periodSeconds > 0 ? periodSeconds : 0.001;
    const double early = std::isfinite(earlySeconds) && earlySeconds >= 0 ? std::min(earlySeconds, 0.5 * period)
                                                                          : std::min(kTimerSlackSeconds, 0.25 * period);
    const double late = std::isfinite(lateSeconds) && lateSeconds > 0 ? std::min(lateSeconds, 0.5 * period) : 0.0;
    mTimers.push_back({id, period, SteadySeconds() + period, std::move(onTick), early, late, false});
    return id;
}

void EventLoop::RemoveTimer(int id) {
    mTimers.erase(std::remove_if(mTimers.begin(), mTimers.end(), [id](const Timer& t) { return t.id == id; }),
                  mTimers.end());
}

void EventLoop::WakeTimer(int id) {
    for (Timer& t : mTimers)
        if (t.id == id) t.next = 0;
}

void EventLoop::PauseTimer(int id, bool paused) {
    for (Timer& t : mTimers) {
        if (t.id != id || t.paused == paused) continue;
        t.paused = paused;
        if (!paused) t.next = 0;
    }
}

void EventLoop::Post(Handler task) { mPosted.push_back(std::move(task)); }

void EventLoop::RunGuarded(const Handler& h) {
    // No exception may leave a window system's or a timer's handler: it would unwind through the loop
    // and end the program with the audio still running.
    static std::atomic<bool> reported{false};
    try {
        h();
    } catch (const std::exception& e) {
        if (!reported.exchange(true)) DebugOutput(std::string("Cobalt Heron: an event handler failed: ") + e.what());
    } catch (...) {
        if (!reported.exchange(true)) DebugOutput("Cobalt Heron: an event handler failed.");
    }
}

void EventLoop::RunOnce(double maxWaitSeconds) {
    double now = SteadySeconds();
    double wait = mPosted.empty() ? std::max(0.0, maxWaitSeconds) : 0.0;
    for (const Timer& t : mTimers)
        if (!t.paused) wait = std::min(wait, std::max(0.0, t.next + t.late - now));

    std::vector<int> fds;
    std::vector<int> ids;
    for (const FdWatch& w : mFds) {
        if (w.fd < 0) continue;
        fds.push_back(w.fd);
        ids.push_back(w.id);
    }
    // Round up to whole milliseconds so that a timer due in 0.4 ms does not spin the loop.
    const int timeoutMs = static_cast<int>(std::ceil(wait * 1000.0));
    std::vector<detail::WaitResult> results;
    detail::WaitReadable(fds, timeoutMs, results);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i] == detail::WaitResult::Idle) continue;
        // The handler list may change inside a handler: look the watch up by id each time.
        auto it = std::find_if(mFds.begin(), mFds.end(), [&](const FdWatch& w) { return w.id == ids[i]; });
        if (it == mFds.end()) continue;
        const Handler h = it->handler;
        RunGuarded(h);
        // A closed descriptor would spin the loop.
        if (results[i] == detail::WaitResult::Invalid) RemoveFd(ids[i]);
    }

    // A timer due a little after this wake-up runs in it: timers of near periods (the editor's 60 frames
    // and the plug-in's 50 idles a second) then share wake-ups instead of each waking the thread, which on
    // a busy machine costs more than their work. Its next time still counts from when it was due.
    now = SteadySeconds();
    std::vector<int> due;
    for (const Timer& t : mTimers)
        if (!t.paused && t.next <= now + t.early) due.push_back(t.id);
    for (int id : due) {
        auto it = std::find_if(mTimers.begin(), mTimers.end(), [id](const Timer& t) { return t.id == id; });
        if (it == mTimers.end() || it->paused) continue;  // an earlier handler paused it
        it->next = std::max(it->next + it->period, now + it->period * 0.5);
        const Handler h = it->handler;
        RunGuarded(h);
    }

    // Tasks posted by a posted task wait for the next round.
    std::vector<Handler> posted;
    posted.swap(mPosted);
    for (const Handler& task : posted) RunGuarded(task);
}

void EventLoop::Run() {
    while (!QuitRequested()) RunOnce();
}

}  // namespace heron::platform
