#pragma once
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace kit {

// Drives a plug-in's idle task every 20 ms.
//
// Poll suits a wrapper that owns a run loop: call it as often as convenient with the steady clock, and
// it runs the task once the next run is due (one run per call, however late). The next run is due a
// period after the last one was due, not after it ran: a caller whose own period is not a divisor of
// ours (a 16 ms frame timer) or that comes a little early or late still gets a run every 20 ms on
// average. After a late run the next is due no sooner than a quarter period later: a stall is not made
// up for. Start runs the task on a thread of its own, for wrappers without a run loop; Stop (or the
// destructor) waits for a running task to finish. The task never runs twice at once.
class IdleTimer {
public:
    static constexpr double kPeriodSeconds = 0.020;

    explicit IdleTimer(std::function<void()> task) : mTask(std::move(task)) {}
    ~IdleTimer() { Stop(); }
    IdleTimer(const IdleTimer&) = delete;
    IdleTimer& operator=(const IdleTimer&) = delete;

    // True when the task ran.
    bool Poll(double nowSeconds);

    void Start();
    void Stop();
    bool Running() const;

private:
    void RunTask();

    std::function<void()> mTask;
    std::mutex mRunMutex;  // held while the task runs: no two runs at once
    // When Poll's next run is due, steady seconds; -inf before the first run.
    double mNextDue = -std::numeric_limits<double>::infinity();
    mutable std::mutex mThreadMutex;
    std::condition_variable mWake;
    bool mStopRequested = false;
    std::thread mThread;
};

}  // namespace kit
