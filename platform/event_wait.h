#pragma once
// The system half of EventLoop: waiting for any of a set of descriptors (POSIX) or waitable handles
// (Windows, passed as int) to become ready.
#include <vector>

namespace heron::platform::detail {

enum class WaitResult {
    Idle,     // nothing to read
    Ready,    // readable, hung up or failed: the handler finds out by reading
    Invalid,  // not a descriptor (handle) at all any more
};

// Waits at most timeoutMs (0: not at all) until one of fds is ready; results gets one entry per fd.
void WaitReadable(const std::vector<int>& fds, int timeoutMs, std::vector<WaitResult>& results);

}  // namespace heron::platform::detail
