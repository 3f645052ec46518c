#include "platform/quit_requests.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace heron::platform {
namespace {

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

QuitRequests::QuitRequests() {
    // Taken by sigtimedwait below; blocked before any thread starts, so that device threads inherit
    // the mask and never run a handler.
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitRequests::~QuitRequests() = default;

bool QuitRequests::Wait(std::chrono::milliseconds timeout) {
    const sigset_t set = QuitSignals();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    return sig == SIGINT || sig == SIGTERM;
}

}  // namespace heron::platform
