/*
 * Runs the idle task either from a caller's polling loop or from a thread of its own. Both paths
 * run it through RunTask under mRunMutex, so a Poll and a thread tick never overlap. Poll keeps
 * its due time under that same mutex but releases it before running the task. The thread waits on
 * mWake under mThreadMutex until each deadline or a stop request. Stop sets the flag under the
 * lock, then wakes and joins the thread outside it.
 */
#include "kit/core/idle_timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kit {

void IdleTimer::RunTask() {
    std::lock_guard<std::mutex> lock(mRunMutex);
    if (mTask) mTask();
}

bool IdleTimer::Poll(double nowSeconds) {
    {
        std::lock_guard<std::mutex> lock(mRunMutex);
        if (nowSeconds < mNextDue) return false;
        // The first call (due time still -inf) counts as due exactly now, so the schedule starts
        // from the first poll.
        const double due = std::isinf(mNextDue) ? nowSeconds : mNextDue;
        // Example: due 1.000, polled at 1.003 gives max(1.020, 1.008) = 1.020. Polled late at
        // 1.100 gives max(1.020, 1.105) = 1.105.
        mNextDue = std::max(due + kPeriodSeconds, nowSeconds + 0.25 * kPeriodSeconds);
    }
    RunTask();
    return true;
}

void IdleTimer::Start() {
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (mThread.joinable()) return;
    mStopRequested = false;
    mThread = std::thread([this] {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kPeriodSeconds));
        auto next = std::chrono::steady_clock::now() + period;
        std::unique_lock<std::mutex> threadLock(mThreadMutex);
        while (!mStopRequested) {
            // wait_until returns the predicate's value, so true here means Stop asked us to end.
            if (mWake.wait_until(threadLock, next, [this] { return mStopRequested; })) break;
            // Released during the task so that Stop and Running can take mThreadMutex instead of
            // waiting for the task to finish.
            threadLock.unlock();
            RunTask();
            threadLock.lock();
            // Late ticks are not made up for: when the next one is due already, it runs at once and the
            // schedule starts again from there.
            next = std::max(next + period, std::chrono::steady_clock::now());
        }
    });
}

void IdleTimer::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        if (!mThread.joinable()) return;
        mStopRequested = true;
        // Moved out and joined after the lock is released: the loop needs mThreadMutex to see the
        // flag, so joining under it would deadlock.
        thread = std::move(mThread);
    }
    mWake.notify_all();
    thread.join();
}

bool IdleTimer::Running() const {
    std::lock_guard<std::mutex> lock(mThreadMutex);
    return mThread.joinable();
}

}  // namespace kit
