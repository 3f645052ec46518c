#include "platform/quit_requests.h"

#include <windows.h>

#include <atomic>

namespace heron::platform {
namespace {

// Manual-reset: once asked, the program stays asked.
std::atomic<HANDLE> gQuitEvent{nullptr};

// Runs on a thread of the system's; only sets the event. Returning TRUE for a console close or
// shut-down lets the program finish its own clean-up in the time the system grants.
BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (HANDLE event = gQuitEvent.load()) ::SetEvent(event);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

QuitRequests::QuitRequests() {
    gQuitEvent.store(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

QuitRequests::~QuitRequests() {
    ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    if (HANDLE event = gQuitEvent.exchange(nullptr)) ::CloseHandle(event);
}

bool QuitRequests::Wait(std::chrono::milliseconds timeout) {
    HANDLE event = gQuitEvent.load();
    if (event == nullptr) {
        ::Sleep(static_cast<DWORD>(timeout.count()));
        return false;
    }
    return ::WaitForSingleObject(event, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

}  // namespace heron::platform
