#include "platform/quit_signals.h"

#include <windows.h>

#include <atomic>

namespace heron::platform {
namespace {

// The console's Ctrl+C and friends arrive on a thread of the system's; the handler only sets this
// manual-reset event, which the user-interface loop waits on like on a descriptor.
std::atomic<HANDLE> gQuitEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (HANDLE event = gQuitEvent.load()) ::SetEvent(event);
            // Handled: the loop quits and the program shuts its devices down itself.
            return TRUE;
        default:
            return FALSE;
    }
}

// 64-bit Windows keeps kernel handles within 32 bits, so an int carries one.
int AsFd(HANDLE h) { return static_cast<int>(reinterpret_cast<INT_PTR>(h)); }

}  // namespace

QuitSignals::QuitSignals() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return;
    gQuitEvent.store(event);
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    fd_ = AsFd(event);
}

QuitSignals::~QuitSignals() {
    if (fd_ == -1) return;
    ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    if (HANDLE event = gQuitEvent.exchange(nullptr)) ::CloseHandle(event);
}

bool QuitSignals::Take() {
    HANDLE event = gQuitEvent.load();
    if (event == nullptr || ::WaitForSingleObject(event, 0) != WAIT_OBJECT_0) return false;
    ::ResetEvent(event);
    return true;
}

}  // namespace heron::platform
