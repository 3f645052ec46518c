/*
 * On Windows, dispatches this thread's queued messages and then waits for new input or the
 * deadline, repeating until the span has passed; on other systems it just sleeps for the span.
 */
#include "tests/support/message_pump.h"

#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace heron::test {

void PumpMessagesFor(std::chrono::microseconds span) {
#ifdef _WIN32
    const auto end = std::chrono::steady_clock::now() + span;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // Rounding up means 0.3 ms left becomes a 1 ms wait instead of 0, so the loop does not
        // spin without waiting.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
#else
    std::this_thread::sleep_for(span);
#endif
}

}  // namespace heron::test
