#include "kit/vst3/ui_timer.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace kit {

struct UiThreadTimer::Shared {
    HWND window = nullptr;
    DWORD ownerThread = 0;  // the thread of the window, whose loop runs the task
    std::function<void()> task;
    bool running = false;  // a SetTimer is in force
    bool inTask = false;   // the task runs (on ownerThread)
};

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kClassName[] = L"HeronKitUiTimer";

// Every timer of the module and the window class, under one lock. The lock is never held while a task
// runs.
struct Registry {
    std::mutex mutex;
    std::condition_variable taskEnded;
    std::vector<std::shared_ptr<UiThreadTimer::Shared>> timers;
    int windows = 0;
    bool classRegistered = false;
    bool releaseWanted = false;  // ExitDll came while windows were left
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&TheRegistry), &module);
    return module;
}

// Under the registry's lock.
bool EnsureClass(Registry& r) {
    r.releaseWanted = false;
    if (r.classRegistered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The system's procedure: no code of this module runs for the window itself, so a window that
    // outlives the module (closed from another thread, after the unload) calls nothing that is gone.
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ThisModule();
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    r.classRegistered = true;
    return true;
}

// Under the registry's lock.
void UnregisterIfUnused(Registry& r) {
    if (!r.releaseWanted || r.windows > 0 || !r.classRegistered) return;
    ::UnregisterClassW(kClassName, ThisModule());
    r.classRegistered = false;
    r.releaseWanted = false;
}

void CALLBACK TimerProc(HWND window, UINT, UINT_PTR, DWORD) {
    Registry& r = TheRegistry();
    std::shared_ptr<UiThreadTimer::Shared> shared;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& s : r.timers)
            if (s->window == window) shared = s;
        // A modal loop inside the task dispatches this timer again: that tick is skipped.
        if (!shared || !shared->running || shared->inTask) return;
        shared->inTask = true;
    }
    try {
        if (shared->task) shared->task();
    } catch (...) {
        // The host's message loop must never see it; the next tick comes as usual.
    }
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        shared->inTask = false;
    }
    r.taskEnded.notify_all();
}

}  // namespace

std::unique_ptr<UiThreadTimer> UiThreadTimer::Create(std::function<void()> task) {
    try {
        Registry& r = TheRegistry();
        std::unique_ptr<UiThreadTimer> timer(new UiThreadTimer);
        timer->mShared = std::make_shared<Shared>();
        timer->mShared->task = std::move(task);
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!EnsureClass(r)) return nullptr;
        HWND window =
            ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
        if (!window) {
            UnregisterIfUnused(r);
            return nullptr;
        }
        timer->mShared->window = window;
        timer->mShared->ownerThread = ::GetCurrentThreadId();
        ++r.windows;
        r.timers.push_back(timer->mShared);
        return timer;
    } catch (...) {
        return nullptr;
    }
}

bool UiThreadTimer::Start(unsigned periodMs) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A window of another thread of this process takes timers too; its thread runs them.
    if (!::SetTimer(mShared->window, kTimerId, std::max(periodMs, 1u), &TimerProc)) return false;
    mShared->running = true;
    return true;
}

void UiThreadTimer::Stop() {
    Registry& r = TheRegistry();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (mShared->running) ::KillTimer(mShared->window, kTimerId);
    mShared->running = false;
    // A tick that runs on the window's thread while another thread stops the timer ends first; a tick on
    // this very thread is the caller's own frame and cannot be waited for.
    if (::GetCurrentThreadId() != mShared->ownerThread) r.taskEnded.wait(lock, [this] { return !mShared->inTask; });
}

bool UiThreadTimer::Running() const {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return mShared->running;
}

UiThreadTimer::~UiThreadTimer() {
    Stop();
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.timers.erase(std::remove(r.timers.begin(), r.timers.end(), mShared), r.timers.end());
    // Only the window's thread may destroy it; from another thread it is asked to close, which the
    // system's procedure does on its own thread.
    if (::GetCurrentThreadId() == mShared->ownerThread) ::DestroyWindow(mShared->window);
    else ::PostMessageW(mShared->window, WM_CLOSE, 0, 0);
    mShared->window = nullptr;
    --r.windows;
    UnregisterIfUnused(r);
}

int UiTimerWindowCount() {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return TheRegistry().windows;
}

// The editor window's class (the drawing layer's Win32 window, "HeronKitWindow" of this module): kept
// aside while unregistered, so that a module entered again without being unloaded shows windows again.
struct EditorClass {
    std::mutex mutex;
    bool saved = false, releasePending = false;
    WNDCLASSEXW wc{};
};
constexpr wchar_t kEditorClassName[] = L"HeronKitWindow";

EditorClass& TheEditorClass() {
    static EditorClass editorClass;
    return editorClass;
}

// Under the editor class's lock.
void TryReleaseEditorClass(EditorClass& e) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!::GetClassInfoExW(ThisModule(), kEditorClassName, &wc)) {
        e.releasePending = false;  // never registered, or gone already
        return;
    }
    wc.lpszClassName = kEditorClassName;
    // Windows refuses while a window of the class exists (a view the host has not removed yet).
    e.releasePending = !::UnregisterClassW(kEditorClassName, ThisModule());
    if (!e.releasePending) {
        e.wc = wc;
        e.saved = true;
    }
}

void ReleaseUiTimerClass() {
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.releaseWanted = true;
        UnregisterIfUnused(r);
    }
    EditorClass& e = TheEditorClass();
    std::lock_guard<std::mutex> lock(e.mutex);
    TryReleaseEditorClass(e);
}

void RetryWindowClassRelease() {
    EditorClass& e = TheEditorClass();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (e.releasePending) TryReleaseEditorClass(e);
}

void RestoreWindowClasses() {
    EditorClass& e = TheEditorClass();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.releasePending = false;
    if (!e.saved) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!::GetClassInfoExW(ThisModule(), kEditorClassName, &wc)) ::RegisterClassExW(&e.wc);
    e.saved = false;
}

}  // namespace kit
