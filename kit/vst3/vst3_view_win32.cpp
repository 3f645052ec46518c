// The Windows part of the editor view: the child window in the host's HWND, its frame timer, the wrap of
// its window procedure, and the keys and wheel the host hands over.
// The platform-neutral part (life cycle, size, scale, frames) is vst3_view.cpp.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kit/graphics/igraphics.h"
#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/ui_timer.h"
#include "kit/vst3/view_keys.h"
#include "kit/vst3/vst3_view.h"
#if HERON_VST3_WINDOW
#include "kit/graphics/window/platform_window.h"
#endif

// After every header of ours: windows.h renames names of the kit (RegisterClass and friends).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

using namespace Steinberg;

namespace kit {

namespace {

// Our frame timer on the editor window; far from the small identifiers a window gives its own timers.
constexpr UINT_PTR kFrameTimerId = 0x4B56;

// The editor windows whose procedure the view wraps: the window, its view (null once the view let go
// while someone else had wrapped the procedure after us) and the procedure it had.
struct Wrapped {
    HWND window;
    Vst3View* view;
    WNDPROC original;
};

std::mutex& WrappedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Wrapped>& WrappedWindows() {
    static std::vector<Wrapped> windows;
    return windows;
}

bool FindWrapped(HWND window, Wrapped& found) {
    std::lock_guard<std::mutex> lock(WrappedMutex());
    for (const Wrapped& w : WrappedWindows())
        if (w.window == window) {
            found = w;
            return true;
        }
    return false;
}

void ForgetWrapped(HWND window) {
    std::lock_guard<std::mutex> lock(WrappedMutex());
    auto& all = WrappedWindows();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->window == window) {
            all.erase(it);
            return;
        }
}

IMouseMod KeyboardModifiers() {
    IMouseMod mod;
    mod.S = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
    mod.C = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    return mod;
}

}  // namespace

struct Win32ViewHooks {
    // Every message of the editor window: inside the plug-in's lock, then the host calls it raised. A
    // removed() the host makes meanwhile (from such a call) waits for the message to end.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        Wrapped w{};
        if (!FindWrapped(window, w)) return ::DefWindowProcW(window, message, wParam, lParam);
        if (!w.view) return ::CallWindowProcW(w.original, window, message, wParam, lParam);
        return w.view->WrappedMessage(reinterpret_cast<std::intptr_t>(w.original),
                                      reinterpret_cast<std::uintptr_t>(window), message, wParam, lParam);
    }

    static void CALLBACK FrameTimerProc(HWND window, UINT, UINT_PTR, DWORD) {
        Wrapped w{};
        if (!FindWrapped(window, w) || !w.view) return;
        w.view->onTimer();  // which keeps the view alive and catches everything itself
    }
};

std::intptr_t Vst3View::WrappedMessage(std::intptr_t original, std::uintptr_t windowHandle, unsigned message,
                                       std::uintptr_t wParam, std::intptr_t lParam) {
    HWND window = reinterpret_cast<HWND>(windowHandle);
    addRef();
    const bool wasInTick = mInTick;
    mInTick = true;
    LRESULT result = 0;
    try {
        {
            IPlugVST3::InsidePlug inside(mEffect);
            result = ::CallWindowProcW(reinterpret_cast<WNDPROC>(original), window, message, wParam, lParam);
        }
        mEffect.DeliverViewCalls();
    } catch (...) {
        // Nothing may leave a window procedure; the message counts as handled.
    }
    if (message == WM_NCDESTROY) {
        // Destroyed from outside (the host's window went first): the window and its timers are gone.
        ForgetWrapped(window);
        mWindowProc = 0;
        mFrameTimer = false;
    }
    mInTick = wasInTick;
    if (!mInTick && mRemoveAfterTick) {
        mRemoveAfterTick = false;
        Detach();
    }
    release();
    return result;
}

void Vst3View::ReleaseWindowHooks() {
    HWND window = reinterpret_cast<HWND>(mHwnd);
    mHwnd = 0;
    if (!window) return;
    if (mFrameTimer) ::KillTimer(window, kFrameTimerId);
    mFrameTimer = false;
    if (!mWindowProc) {
        ForgetWrapped(window);
        return;
    }
    const auto ours = reinterpret_cast<LONG_PTR>(&Win32ViewHooks::WindowProc);
    if (::IsWindow(window) && ::GetWindowLongPtrW(window, GWLP_WNDPROC) != ours) {
        // Someone wrapped the procedure after us and still calls ours: it goes on forwarding, without us.
        std::lock_guard<std::mutex> lock(WrappedMutex());
        for (Wrapped& w : WrappedWindows())
            if (w.window == window) w.view = nullptr;
    } else {
        if (::IsWindow(window)) ::SetWindowLongPtrW(window, GWLP_WNDPROC, mWindowProc);
        ForgetWrapped(window);
    }
    mWindowProc = 0;
}

tresult Vst3View::Attach(void* parent) {
#if HERON_VST3_WINDOW
    HWND parentWindow = static_cast<HWND>(parent);
    if (!::IsWindow(parentWindow)) return kResultFalse;
    if (!mEffect.ViewTakesIdle(this)) {
        TearDown();
        return kResultFalse;  // another view of the instance is open
    }
    ViewRect before;
    {
        IPlugVST3::InsidePlug inside(mEffect);
        if (!EnsureGraphics()) {
            TearDown();
            return kResultFalse;
        }
        before = CurrentRect();
        IWindowOptions options;
        options.parent = reinterpret_cast<std::uintptr_t>(parent);
        // A host that gave its own scale decides it; otherwise the DPI of its window's monitor.
        options.applyScreenScale = mHostScale <= 0.f;
        std::string error;
        mWindow = IPlatformWindow::Create({mGraphics.get()}, options, error);
        if (!mWindow) {
            TearDown();
            return kResultFalse;
        }
        HWND window = reinterpret_cast<HWND>(mWindow->NativeHandle());
        mHwnd = reinterpret_cast<std::uintptr_t>(window);
        {
            std::lock_guard<std::mutex> lock(WrappedMutex());
            WrappedWindows().push_back({window, this, nullptr});
        }
        const LONG_PTR original =
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32ViewHooks::WindowProc));
        if (!original) {
            TearDown();
            return kResultFalse;
        }
        mWindowProc = original;
        {
            std::lock_guard<std::mutex> lock(WrappedMutex());
            for (Wrapped& w : WrappedWindows())
                if (w.window == window) w.original = reinterpret_cast<WNDPROC>(original);
        }
        mGraphics->OpenEditor();
        mEditorOpen = true;
        // The window's own timer, where it has one, already ticks its frames through the wrapped procedure.
        if (!mWindow->OwnFrameTimer())
            mFrameTimer = ::SetTimer(window, kFrameTimerId, kFrameIntervalMs, &Win32ViewHooks::FrameTimerProc) != 0;
        mWindow->Show();
    }
    TellSizeAfterAttach(before);
    return kResultOk;
#else
    (void)parent;
    return kNotImplemented;
#endif
}

tresult PLUGIN_API Vst3View::onWheel(float distance) {
    try {
        HWND window = reinterpret_cast<HWND>(mHwnd);
        if (!window || !mGraphics || !mEditorOpen || !::IsWindow(window)) return kResultFalse;
        POINT at{};
        RECT client{};
        if (!::GetCursorPos(&at) || !::ScreenToClient(window, &at) || !::GetClientRect(window, &client) ||
            !::PtInRect(&client, at))
            return kResultFalse;
        {
            IPlugVST3::InsidePlug inside(mEffect);
            const float scale = mGraphics->GetTotalScale();
            mGraphics->OnMouseWheel(static_cast<float>(at.x) / scale, static_cast<float>(at.y) / scale,
                                    KeyboardModifiers(), distance);
        }
        mEffect.DeliverViewCalls();
        return kResultTrue;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3View::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    try {
        if (!mGraphics || !mEditorOpen) return kResultFalse;
        bool used = false;
        {
            IPlugVST3::InsidePlug inside(mEffect);
            if (mGraphics->IsTextEntryOpen() || mGraphics->IsPopupMenuOpen()) {
                const vst3::HostKeyPress press = vst3::KeyPressFromHost(key, keyCode, modifiers);
                if (press.key != EVirtualKey::None) {
                    used = mGraphics->OnKeyDown(press.key, press.mod);
                } else if (mGraphics->IsTextEntryOpen() && !press.text.empty()) {
                    mGraphics->OnTextInput(press.text.c_str());
                    used = true;
                }
            }
        }
        mEffect.DeliverViewCalls();
        return used ? kResultTrue : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API Vst3View::onKeyUp(char16 /*key*/, int16 /*keyCode*/, int16 /*modifiers*/) {
    try {
        if (!mGraphics || !mEditorOpen) return kResultFalse;
        IPlugVST3::InsidePlug inside(mEffect);
        // The release of a key that an open entry took is the entry's too.
        return mGraphics->IsTextEntryOpen() ? kResultTrue : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

}  // namespace kit
