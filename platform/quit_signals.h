#pragma once
// SIGINT and SIGTERM (Ctrl+C, a polite kill) as a descriptor the user-interface loop waits on, so that
// they take the same path as closing the main window. On Windows: the console's Ctrl+C, Ctrl+Break,
// close, log-off and shutdown events, as a waitable event handle.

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
    int Fd() const { return mFd; }
    // True when a quit signal arrived since the last call. Never blocks.
    bool Take();
    // The program has shut down after a quit signal. Windows ends a process as soon as its handler of a
    // console's close, log-off or shutdown event returns; that handler waits for this call (at most a
    // few seconds), so the shutdown finishes first. Nothing to do on POSIX.
    void ShutdownFinished();

private:
    int mFd = -1;
};

}  // namespace heron::platform
