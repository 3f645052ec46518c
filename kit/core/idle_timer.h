#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kit {

// Drives a plug-in's idle task every 20 ms.
//
// Poll suits a wrapper that owns a run loop: call it as often as convenient with the steady clock, and
// it runs the task when at least the period has passed since the last run (one run per call, however
// late). Start runs the same on a thread of its own, for wrappers without a run loop; Stop (or the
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
    double mLastRun = -1e300;
    mutable std::mutex mThreadMutex;
    std::condition_variable mWake;
    bool mStopRequested = false;
    std::thread mThread;
};

}  // namespace kit
