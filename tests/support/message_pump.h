#pragma once
// Waiting for the plug-in's idle task and the host calls it makes. On Windows they run on the thread that
// made the instance, from that thread's message loop (a timer of a message-only window), as a host's user-
// interface thread runs them; a test waiting there for them pumps its thread's messages while it waits.
// Elsewhere they come from the kit's own thread, and waiting is waiting.
#include <chrono>

namespace heron::test {

// Handles this thread's messages for about `span` (Windows), or sleeps that long.
void PumpMessagesFor(std::chrono::microseconds span);

// Pumps (or waits) until pred holds; false when it did not within the bound (a test fails, not hangs).
template <typename Pred>
bool WaitPumping(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        PumpMessagesFor(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace heron::test
