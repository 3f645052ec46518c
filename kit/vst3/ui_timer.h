#pragma once
// Windows only: a periodic task on the host's user-interface thread.
#include <functional>
#include <memory>

namespace kit {

// A periodic task that runs on the thread that made the timer: a message-only window (HWND_MESSAGE) of
// that thread carries a SetTimer, and the thread's own message loop (the host's) runs the task. So the
// task, and every host call it makes, comes from the thread the host made the plug-in on, never from a
// thread of ours: Windows hosts require that of restartComponent, performEdit and their kin.
//
// The window's procedure is the system's (DefWindowProcW): only the timer procedure is ours, and it is
// gone with the timer. Stop and the destructor may run on another thread: they wait for a task that is
// running there to finish (not for one that runs on the calling thread itself, which is the caller's own
// frame). No exception leaves the timer procedure.
class UiThreadTimer {
public:
    // A stopped timer for `task`, with its window on the calling thread; null when no window can be made.
    static std::unique_ptr<UiThreadTimer> Create(std::function<void()> task);
    ~UiThreadTimer();
    UiThreadTimer(const UiThreadTimer&) = delete;
    UiThreadTimer& operator=(const UiThreadTimer&) = delete;

    // Runs the task every periodMs milliseconds (as Windows' timers go: no sooner) until Stop. Starting
    // again changes the period. False when the system refuses the timer.
    bool Start(unsigned periodMs);
    void Stop();
    bool Running() const;

    struct Shared;

private:
    UiThreadTimer() = default;
    std::shared_ptr<Shared> mShared;
};

// The number of message-only windows of this module that exist (for tests of the module's unloading).
int UiTimerWindowCount();

// Called when the module is about to be unloaded (ExitDll): unregisters the window classes of the module
// (the timers' and the editor window's) now, or each as soon as its last window is gone; the editor
// window's class is kept aside and registered again by RestoreWindowClasses (InitDll), since the window
// code registers it only once per loaded module. A later timer registers its own class again.
void ReleaseUiTimerClass();
void RestoreWindowClasses();
// After an editor window of the module is destroyed: finishes a release that had to wait for it.
void RetryWindowClassRelease();

}  // namespace kit
