/*
 * Polls every descriptor once for input and turns the reported events into one result per
 * descriptor, in fds order.
 */
#include "platform/event_wait.h"

#include <poll.h>

namespace heron::platform::detail {

void WaitReadable(const std::vector<int>& fds, int timeoutMs, std::vector<WaitResult>& results) {
    std::vector<pollfd> polls;
    polls.reserve(fds.size());
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    results.assign(fds.size(), WaitResult::Idle);
    // A timeout or a failing poll leaves every entry Idle.
    if (::poll(polls.data(), polls.size(), timeoutMs) <= 0) return;
    for (std::size_t i = 0; i < polls.size(); ++i) {
        // Checked first; hang-up and error count as Ready for the handler's read.
        if (polls[i].revents & POLLNVAL) {
            results[i] = WaitResult::Invalid;
        } else if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            results[i] = WaitResult::Ready;
        }
    }
}

}  // namespace heron::platform::detail
