#include "platform/event_wait.h"

#include <windows.h>

#include "platform/message_pump.h"

namespace heron::platform::detail {

namespace {

// 64-bit Windows keeps kernel handles within 32 bits (sign-extended), so an int carries one.
HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd)); }

}  // namespace

void WaitReadable(const std::vector<int>& fds, int timeoutMs, std::vector<WaitResult>& results) {
    results.assign(fds.size(), WaitResult::Idle);
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    // The loop waits on a handful of handles and on the thread's message queue (the windows' input,
    // paints and timers); a wait takes at most MAXIMUM_WAIT_OBJECTS - 1 handles beside the queue.
    std::vector<HANDLE> handles;
    for (std::size_t i = 0; i < fds.size() && i + 1 < MAXIMUM_WAIT_OBJECTS; ++i) handles.push_back(AsHandle(fds[i]));
    // MWMO_INPUTAVAILABLE: messages that arrived before the wait (and were only peeked at) count too.
    const DWORD first = ::MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(), timeout,
                                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // Messages go to their windows whatever woke the wait, so a busy descriptor never starves a window.
    PumpMessages();
    if (first == WAIT_TIMEOUT || handles.empty()) return;
    if (first == WAIT_FAILED) {
        // One of the handles is no longer valid: find it, so the loop drops it instead of spinning.
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (::WaitForSingleObject(handles[i], 0) == WAIT_FAILED) results[i] = WaitResult::Invalid;
        return;
    }
    // The wait names the first ready handle only; the others are asked without waiting. The handles
    // that the loop waits on are manual-reset events, which asking does not consume.
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const DWORD state = ::WaitForSingleObject(handles[i], 0);
        if (state == WAIT_OBJECT_0 || state == WAIT_ABANDONED) results[i] = WaitResult::Ready;
    }
}

}  // namespace heron::platform::detail
