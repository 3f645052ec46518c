#pragma once
// SIGINT and SIGTERM (Ctrl+C, a polite kill) as a descriptor the user-interface loop waits on, so that
// they take the same path as closing the main window.

namespace heron::platform {

class QuitSignals {
public:
    // Blocks both signals for this thread and every thread started after it (call it before any other
    // thread starts, or a device thread would run the default action and kill the process).
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Readable when a signal is pending; -1 when none could be made (the signals are then still blocked,
    // and Take polls for them).
    int Fd() const { return fd_; }
    // True when a quit signal arrived since the last call. Never blocks.
    bool Take();

private:
    int fd_ = -1;
};

}  // namespace heron::platform
