#pragma once
#include <chrono>

namespace heron::platform {

// The user's request to end a program that runs without a window: Ctrl+C or SIGTERM on POSIX; Ctrl+C,
// Ctrl+Break, closing the console, log-off or shut-down on Windows. One object per process, made before
// any other thread starts (on POSIX it blocks the signals, and threads inherit that mask, so no device
// thread ever runs a handler).
class QuitRequests {
public:
    QuitRequests();
    ~QuitRequests();
    QuitRequests(const QuitRequests&) = delete;
    QuitRequests& operator=(const QuitRequests&) = delete;

    // Waits at most timeout for a request; true once one came.
    bool Wait(std::chrono::milliseconds timeout);
};

}  // namespace heron::platform
