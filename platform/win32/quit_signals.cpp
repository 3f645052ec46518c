#include "platform/quit_signals.h"

#include <windows.h>

#include <atomic>

namespace heron::platform {
namespace {

// The console's Ctrl+C and friends arrive on a thread of the system's; the handler only sets this
// manual-reset event, which the user-interface loop waits on like on a descriptor.
std::atomic<HANDLE> gQuitEvent{nullptr};
// Set once the program has shut down (ShutdownFinished).
std::atomic<HANDLE> gDoneEvent{nullptr};

// The system gives a close, log-off or shutdown handler 5 s (log-off and shutdown: 5 s too, by default)
// before it ends the process; the program's own shutdown is limited to 3 s.
constexpr DWORD kFinishWaitMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (HANDLE event = gQuitEvent.load()) ::SetEvent(event);
            // Handled: the loop quits and the program shuts its devices down itself.
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (HANDLE event = gQuitEvent.load()) ::SetEvent(event);
            // The process ends when this returns: wait for the shutdown that the loop now runs.
            if (HANDLE done = gDoneEvent.load()) ::WaitForSingleObject(done, kFinishWaitMs);
            return TRUE;
        default: return FALSE;
    }
}

// 64-bit Windows keeps kernel handles within 32 bits, so an int carries one.
int AsFd(HANDLE h) { return static_cast<int>(reinterpret_cast<INT_PTR>(h)); }

}  // namespace

QuitSignals::QuitSignals() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return;
    gQuitEvent.store(event);
    gDoneEvent.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    mFd = AsFd(event);
}

QuitSignals::~QuitSignals() {
    if (mFd == -1) return;
    ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    if (HANDLE event = gQuitEvent.exchange(nullptr)) ::CloseHandle(event);
    // The done event stays: a handler may still be waiting on it (it was set before we got here).
}

void QuitSignals::ShutdownFinished() {
    if (HANDLE done = gDoneEvent.load()) ::SetEvent(done);
}

bool QuitSignals::Take() {
    HANDLE event = gQuitEvent.load();
    if (event == nullptr || ::WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
    ::ResetEvent(event);
    return true;
}

}  // namespace heron::platform
