#pragma once
// The user-interface thread's loop: waits on descriptors (a window system's connection, a quit signal,
// a listening socket) and on periodic timers, and runs their handlers on the thread that runs the loop.
// Nothing here is thread-safe except Quit.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace heron::platform {

class EventLoop {
public:
    using Handler = std::function<void()>;

    // onReadable runs whenever fd has input (or hung up / failed: the handler finds out by reading).
    // Returns an id for RemoveFd.
    int AddFd(int fd, Handler onReadable);
    void RemoveFd(int id);
    // onTick runs every periodSeconds (steady clock). A late tick is not made up for: the next one is
    // due a period after it ran. Returns an id for RemoveTimer.
    // earlySeconds: how long before it is due a tick may run in a wake-up that another timer or a
    // descriptor caused, so that the thread wakes once for both (each wake-up of a sleeping thread costs
    // more than a small handler's work). A tick run early keeps the timer's rate: its next one is still
    // due a period after this one was. Negative: the loop's own small share (a few ms, at most a quarter
    // period); at most half a period.
    // lateSeconds: how long after it is due a tick may wait for such a wake-up before the thread wakes for
    // it alone; for timers whose exact time matters little (an idle, a rare check), which then ride on
    // the frames' wake-ups. At most half a period.
    int AddTimer(double periodSeconds, Handler onTick, double earlySeconds = -1.0, double lateSeconds = 0.0);
    void RemoveTimer(int id);
    // Asks a timer to run at the next round instead of waiting out its period.
    void WakeTimer(int id);
    // A paused timer never runs and never shortens the loop's wait (nothing wakes the thread for it);
    // resumed, it runs at the next round, then every period again. WakeTimer leaves it paused.
    void PauseTimer(int id, bool paused);
    // Runs task once, after the handlers of the current round: for work that may not run inside the
    // handler that wants it (destroying the window whose event is being handled).
    void Post(Handler task);

    // One round: waits at most maxWaitSeconds (less when a timer is due sooner) for a descriptor, then
    // runs the handlers of ready descriptors and due timers. A handler that throws is reported once on
    // the debug channel and kept.
    void RunOnce(double maxWaitSeconds = 1.0);
    // Rounds until Quit.
    void Run();
    // From any thread (or a handler): Run returns after the current round.
    void Quit() { mQuit.store(true, std::memory_order_release); }
    bool QuitRequested() const { return mQuit.load(std::memory_order_acquire); }
    // Forgets an earlier Quit, for a loop that runs again (a modal dialog's nested loop).
    void ResetQuit() { mQuit.store(false, std::memory_order_release); }

private:
    struct FdWatch {
        int id, fd;
        Handler handler;
    };
    struct Timer {
        int id;
        double period, next;
        Handler handler;
        double early;  // seconds before due that a tick may run in a wake-up shared with others
        double late;   // seconds after due that the loop waits for another wake-up to run it in
        bool paused = false;
    };
    static void RunGuarded(const Handler& h);

    std::vector<FdWatch> mFds;
    std::vector<Timer> mTimers;
    std::vector<Handler> mPosted;
    int mNextId = 1;
    std::atomic<bool> mQuit{false};
};

// The steady clock in seconds, as the loop's timers count it.
double SteadySeconds();

}  // namespace heron::platform
