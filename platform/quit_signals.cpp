/*
 * Blocks SIGINT and SIGTERM at construction and turns them into a non-blocking signalfd that the
 * loop can wait on. Take drains it, or, when no descriptor could be made, polls the still-blocked
 * set.
 */
#include "platform/quit_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace heron::platform {
namespace {
sigset_t QuitSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

QuitSignals::QuitSignals() {
    const sigset_t set = QuitSet();
    // Blocking comes first, so a signal that arrives before the descriptor exists stays pending
    // instead of running the default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    mFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

QuitSignals::~QuitSignals() {
    if (mFd >= 0) ::close(mFd);
}

bool QuitSignals::Take() {
    bool got = false;
    if (mFd >= 0) {
        signalfd_siginfo info;
        // Reads until the queue is empty, so several pending signals give a single true.
        for (;;) {
            const ssize_t n = ::read(mFd, &info, sizeof info);
            if (n == static_cast<ssize_t>(sizeof info)) {
                got = true;
                continue;
            }
            // An interrupted read is retried; EAGAIN or any other failure ends the drain.
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        return got;
    }
    // With a zero timeout, sigtimedwait takes each pending signal without ever blocking.
    const sigset_t set = QuitSet();
    timespec zero{0, 0};
    while (::sigtimedwait(&set, nullptr, &zero) > 0) got = true;
    return got;
}

void QuitSignals::ShutdownFinished() {}

}  // namespace heron::platform
