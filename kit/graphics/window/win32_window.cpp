// The Win32 form of IPlatformWindow: a window of our own class, its panes' pixels kept in a DIB section
// (the back buffer: damaged rectangles go into it, then the window is invalidated there and WM_PAINT
// copies them with BitBlt), so a frame never shows half drawn and a paint never shows a cleared window.
//
// Events arrive as messages to the window procedure, dispatched by whoever pumps the thread's queue (the
// user-interface loop's wait, a host's loop, ProcessPendingEvents). Frames come from a SetTimer timer.
// No exception leaves the window procedure: each message is handled under a guard.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/pane_stack.h"
#include "kit/graphics/window/platform_window.h"
#include "kit/graphics/window/work_area_fit.h"
#include "platform/debug_output.h"
#include "platform/message_pump.h"
#include "platform/monitor.h"
#include "platform/utf.h"

namespace kit {
namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr wchar_t kClassName[] = L"HeronKitWindow";
// WM_DPICHANGED and friends, spelled out for headers older than the per-monitor calls.
constexpr UINT kDpiChanged = 0x02E0;

void ReportOnce(const char* what) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) heron::platform::DebugOutput(std::string("window: ") + what);
}

std::wstring Wide(const std::string& text) {
    const std::u16string wide = heron::platform::Utf8ToUtf16Lossy(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string Utf8Of(const std::u16string& text) { return heron::platform::Utf16ToUtf8Lossy(text); }

// The module whose code this is (the program, or the plug-in's DLL inside a host): the window class is
// registered for it, so two modules in one process never share (and unregister) each other's class.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

EVirtualKey VirtualKeyOf(WPARAM vk) {
    switch (vk) {
        case VK_RETURN: return EVirtualKey::Return;
        case VK_ESCAPE: return EVirtualKey::Escape;
        case VK_BACK: return EVirtualKey::Backspace;
        case VK_DELETE: return EVirtualKey::Delete;
        case VK_LEFT: return EVirtualKey::Left;
        case VK_RIGHT: return EVirtualKey::Right;
        case VK_UP: return EVirtualKey::Up;
        case VK_DOWN: return EVirtualKey::Down;
        case VK_HOME: return EVirtualKey::Home;
        case VK_END: return EVirtualKey::End;
        case VK_TAB: return EVirtualKey::Tab;
        default: return EVirtualKey::None;
    }
}

bool KeyDown(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

// The DPI of a window's monitor: GetDpiForWindow where the system has it (Windows 10 1607), else the
// monitor's through the platform layer, else 96.
float WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const GetDpiForWindowFn getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (hwnd && getDpi) {
        const UINT dpi = getDpi(hwnd);
        if (dpi > 0) return static_cast<float>(dpi);
    }
    return 96.f * heron::platform::ScreenScale();
}

class Win32Window;
bool FilterMessage(void* msg);
// The windows of this module that exist; all of them live on user-interface threads, but a host may
// have more than one such thread.
std::atomic<int> gLiveWindows{0};

class Win32Window final : public IPlatformWindow {
public:
    Win32Window(const std::vector<IGraphics*>& panes, const IWindowOptions& options) : mOptions(options) {
        for (IGraphics* g : panes)
            if (g) mPanes.push_back({g});
    }

    ~Win32Window() override {
        for (Pane& p : mPanes) {
            p.g->mSizeHook = nullptr;
            p.g->mCursorHook = nullptr;
            p.g->mInvalidateHook = nullptr;
            p.g->mTopLevelIconHook = nullptr;
        }
        StopWatchingClicks();
        if (mHwnd) {
            mClosing = true;
            ::KillTimer(mHwnd, kFrameTimer);
            if (mOwnerDisabled && mOptions.owner) ::EnableWindow(reinterpret_cast<HWND>(mOptions.owner), TRUE);
            ::DestroyWindow(mHwnd);  // WM_NCDESTROY clears mHwnd
        }
        FreeBackBuffer();
        if (mMenu && !mHwnd) ::DestroyMenu(mMenu);
        // Shared icons (LR_SHARED) are the system's to free.
        // The class goes with the last window: Windows keeps a DLL's classes after the DLL unloads, and a
        // plug-in module loaded again would find its class pointing into the old copy's code.
        if (mCounted && --gLiveWindows == 0) ::UnregisterClassW(kClassName, ThisModule());
    }

    bool Open(std::string& error) {
        if (mPanes.empty()) {
            error = "a window needs a surface to show";
            return false;
        }
        const HINSTANCE module = ThisModule();
        if (gLiveWindows == 0) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            // CS_DBLCLKS: Windows reports double clicks at the user's own speed and distance.
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &Win32Window::WindowProc;
            wc.hInstance = module;
            wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            wc.hbrBackground = nullptr;  // WM_PAINT covers every pixel; no erase, no flicker
            wc.lpszClassName = kClassName;
            if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
                error = "the window class could not be registered";
                return false;
            }
        }
        ++gLiveWindows;
        mCounted = true;
        static std::atomic<bool> filterSet{false};
        if (!filterSet.exchange(true)) heron::platform::SetMessageFilter(&FilterMessage);

        const bool child = mOptions.parent != 0;
        const HWND owner = child ? nullptr : reinterpret_cast<HWND>(mOptions.owner);
        // The monitor the window will open on: its parent's or owner's, else the one under the pointer.
        const float dpi = WindowDpi(child ? reinterpret_cast<HWND>(mOptions.parent) : owner);
        if (mOptions.applyScreenScale)
            for (Pane& p : mPanes) p.g->SetScreenScale(dpi / 96.f);
        Layout();
        const HINSTANCE program = ::GetModuleHandleW(nullptr);
        if (!child && mOptions.menuResource) mMenu = ::LoadMenuW(program, MAKEINTRESOURCEW(mOptions.menuResource));
        if (!child && mOptions.acceleratorResource)
            mAccelerators = ::LoadAcceleratorsW(program, MAKEINTRESOURCEW(mOptions.acceleratorResource));

        // A dialog (a window with an owner) is a pop-up with a Close button only, as the system's dialogs
        // are: minimised on its own it would leave its owner disabled with nothing on the task bar to bring
        // it back by. It hides and comes back with its owner instead, as owned pop-ups do.
        mStyle = child   ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS)
                 : owner ? (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN)
                         : (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN);
        mExStyle = child ? 0 : owner ? WS_EX_DLGMODALFRAME : WS_EX_APPWINDOW;
        RECT frame = FrameFor(mWidth, mHeight, dpi);
        int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
        if (child) {
            x = y = 0;
        } else if (owner) {
            PlaceOverOwner(owner, dpi, frame, x, y);
        }
        const HWND parent = child ? reinterpret_cast<HWND>(mOptions.parent) : reinterpret_cast<HWND>(mOptions.owner);
        mHwnd = ::CreateWindowExW(mExStyle, kClassName, Wide(mOptions.title).c_str(), mStyle, x, y,
                                  frame.right - frame.left, frame.bottom - frame.top, parent, child ? nullptr : mMenu,
                                  module, this);
        if (!mHwnd) {
            error = "Windows refused the window (error " + std::to_string(::GetLastError()) + ")";
            return false;
        }
        if (!child && !mOptions.owner) {
            // Created on the pointer's monitor at that monitor's DPI; the frame's size follows the DPI.
            const float createdDpi = WindowDpi(mHwnd);
            if (mOptions.applyScreenScale && std::abs(createdDpi / 96.f - mPanes.front().g->GetScreenScale()) > 1e-3f) {
                for (Pane& p : mPanes) p.g->SetScreenScale(createdDpi / 96.f);
                Layout();
            }
            FitFrame();
        }
        if (!MakeBackBuffer()) {
            error = "the window's back buffer could not be made";
            return false;
        }
        for (Pane& p : mPanes) {
            Pane* pane = &p;
            p.g->mSizeHook = [this](int, int) { mSizeChanged = true; };
            p.g->mCursorHook = [this, pane](bool hide) { HideCursor(*pane, hide); };
            p.g->mTopLevelIconHook = [this](int resourceId) { return SetTopLevelIcons(resourceId); };
            p.g->mInvalidateHook = [this] {
                // A frame sooner than the timer: the next timer message comes at once. Not while a
                // top-level window's timer is stopped because nobody sees it.
                if (mHwnd && (mToldViewable || mOptions.parent))
                    ::SetTimer(mHwnd, kFrameTimer, 0, nullptr), mSoon = true;
            };
        }
        const int fps = std::clamp(mPanes.front().g->FPS(), 1, 240);
        mPeriodMs = static_cast<UINT>(std::max(1, 1000 / fps));
        ::SetTimer(mHwnd, kFrameTimer, mPeriodMs, nullptr);
        return true;
    }

    // --- IPlatformWindow ------------------------------------------------------------------------------
    void Show() override {
        if (!mHwnd) return;
        // A dialog is modal from the moment it shows: its owner takes no input until it goes.
        if (mOptions.owner && !mOptions.parent && !mOwnerDisabled) {
            ::EnableWindow(reinterpret_cast<HWND>(mOptions.owner), FALSE);
            mOwnerDisabled = true;
        }
        // The panes' first frame goes into the back buffer before the window shows: the paint that comes
        // with the window then shows it, not the back buffer's black, and no later frame has to replace
        // what a window system may already have put on the screen.
        PaintBackBuffer();
        ::ShowWindow(mHwnd, mOptions.parent ? SW_SHOWNA : SW_SHOWNORMAL);
        ::UpdateWindow(mHwnd);
    }

    void Raise() override {
        if (!mHwnd) return;
        HWND top = mOptions.parent ? ::GetAncestor(mHwnd, GA_ROOT) : mHwnd;
        if (::IsIconic(top)) ::ShowWindow(top, SW_RESTORE);
        // Taken when the start that asked allowed it (AllowSetForegroundWindow); else Windows flashes the
        // task bar button instead, which still tells the user where we are.
        ::SetForegroundWindow(top);
        ::BringWindowToTop(top);
        ::SetFocus(mHwnd);
    }

    std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(mHwnd); }
    int ConnectionFd() const override { return -1; }
    bool ConnectionLost() const override { return false; }
    bool Destroyed() const override { return mDestroyed; }
    int IgnoredErrors() const override { return 0; }
    bool OwnFrameTimer() const override { return true; }
    // Seen: shown (with every ancestor) and not minimised.
    bool Viewable() const override {
        if (!mHwnd || mDestroyed) return false;
        const HWND top = mOptions.parent ? ::GetAncestor(mHwnd, GA_ROOT) : mHwnd;
        return ::IsWindowVisible(mHwnd) && !(top && ::IsIconic(top));
    }

    void ProcessPendingEvents() override { heron::platform::PumpMessages(); }

    // The events came through whoever pumps the thread's messages (the program's loop, a host's run
    // loop): a frame never pumps them itself, which inside a host would run the host's messages under
    // the plug-in.
    bool TickFrame() override { return Frame(); }

    bool TakeAccelerator(MSG& msg) {
        if (!mAccelerators || !mHwnd) return false;
        return ::TranslateAcceleratorW(mHwnd, mAccelerators, &msg) != 0;
    }

private:
    using Pane = WindowPane;

    // --- Focus ---------------------------------------------------------------------------------------
    // Some hosts take the keyboard focus back to their own window after each click into a plug-in's
    // view and hand it the keys through the view's onKeyDown. An open menu or entry of an embedded
    // window outlives such a loss: only the focus going to a window outside the host's (another
    // program, a dialog) or a click elsewhere dismisses it, as any focus loss does in a window of our own.
    bool KeepsOpenWithoutFocus() {
        return std::any_of(mPanes.begin(), mPanes.end(),
                           [](const Pane& p) { return p.g->IsTextEntryOpen() || p.g->IsPopupMenuOpen(); });
    }

    void OnKillFocus(HWND to) {
        if (mOptions.parent && to && mHwnd && ::IsChild(to, mHwnd) && KeepsOpenWithoutFocus() && !ClickElsewhereNow() &&
            WatchClicks())
            return;
        for (Pane& p : mPanes) p.g->OnFocusLost();
    }

    // The focus left because of a press outside this window: a button is down, the pointer elsewhere.
    bool ClickElsewhereNow() const {
        const bool down =
            (::GetAsyncKeyState(VK_LBUTTON) | ::GetAsyncKeyState(VK_RBUTTON) | ::GetAsyncKeyState(VK_MBUTTON)) < 0;
        POINT at{};
        if (!down || !::GetCursorPos(&at)) return false;
        const HWND under = ::WindowFromPoint(at);
        return under != mHwnd && !::IsChild(mHwnd, under);
    }

    // A hook on this thread's mouse messages, one watching window per thread. The hook procedure is told
    // nothing of who set it, so the watching windows are listed by thread; a list, not a thread_local,
    // which in a MinGW-built plug-in module leaves records of the threading runtime behind at each unload.
    static SRWLOCK sWatchingLock;
    static std::vector<std::pair<DWORD, Win32Window*>> sWatching;
    static Win32Window* Watching() {
        const DWORD thread = ::GetCurrentThreadId();
        Win32Window* found = nullptr;
        ::AcquireSRWLockShared(&sWatchingLock);
        for (const auto& [id, window] : sWatching)
            if (id == thread) found = window;
        ::ReleaseSRWLockShared(&sWatchingLock);
        return found;
    }
    // This thread's watching window (none for nullptr); false when it could not be listed.
    static bool SetWatching(Win32Window* window) {
        const DWORD thread = ::GetCurrentThreadId();
        bool listed = true;
        ::AcquireSRWLockExclusive(&sWatchingLock);
        std::erase_if(sWatching, [&](const auto& entry) { return entry.first == thread; });
        try {
            if (window) sWatching.emplace_back(thread, window);
        } catch (...) {
            listed = false;
        }
        ::ReleaseSRWLockExclusive(&sWatchingLock);
        return listed;
    }
    bool WatchClicks() {
        if (mClickHook) return true;
        if (Win32Window* other = Watching()) other->DismissOnClick();  // that one's menu loses to this one's
        mClickHook = ::SetWindowsHookExW(WH_MOUSE, &Win32Window::ClickHook, nullptr, ::GetCurrentThreadId());
        if (mClickHook && !SetWatching(this)) {
            ::UnhookWindowsHookEx(mClickHook);
            mClickHook = nullptr;
        }
        return mClickHook != nullptr;
    }
    void StopWatchingClicks() {
        if (!mClickHook) return;
        ::UnhookWindowsHookEx(mClickHook);
        mClickHook = nullptr;
        if (Watching() == this) SetWatching(nullptr);
    }
    void DismissOnClick() {
        StopWatchingClicks();
        try {
            for (Pane& p : mPanes) p.g->OnFocusLost();
        } catch (...) {
            // The hook runs inside the host's message loop: nothing may leave it.
        }
    }
    static LRESULT CALLBACK ClickHook(int code, WPARAM wp, LPARAM lp) {
        Win32Window* self = Watching();
        if (code == HC_ACTION && self && lp) {
            switch (wp) {
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_MBUTTONDOWN:
                case WM_NCLBUTTONDOWN:
                case WM_NCRBUTTONDOWN:
                case WM_NCMBUTTONDOWN: {
                    const HWND target = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lp)->hwnd;
                    if (target != self->mHwnd && !::IsChild(self->mHwnd, target)) self->DismissOnClick();
                    break;
                }
                default: break;
            }
        }
        return ::CallNextHookEx(nullptr, code, wp, lp);
    }

    // --- Frames --------------------------------------------------------------------------------------
    bool Frame() {
        if (mClickHook && !KeepsOpenWithoutFocus()) StopWatchingClicks();
        if (!mHwnd || mDestroyed || mInFrame) return false;
        // Nothing to see: no frames while minimised or hidden (the panes paint what changed once shown).
        UpdateViewable();
        if (!mToldViewable) return false;
        mInFrame = true;
        bool painted = false;
        try {
            std::vector<IPixelRect> shown;
            DrawPanes(shown);
            for (const IPixelRect& r : shown) {
                RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
                ::InvalidateRect(mHwnd, &rc, FALSE);
            }
            painted = !shown.empty();
            // Painted now rather than when the queue runs dry: the frame shows at the frame's time.
            if (painted) ::UpdateWindow(mHwnd);
        } catch (const std::exception& e) {
            ReportOnce(e.what());
        } catch (...) {
            ReportOnce("a frame failed");
        }
        mInFrame = false;
        return painted;
    }

    // The panes' frame into the back buffer; shown gets the window rectangles that changed.
    void DrawPanes(std::vector<IPixelRect>& shown) {
        if (mSizeChanged) {
            mSizeChanged = false;
            Resize();
        }
        for (Pane& p : mPanes) {
            const bool fresh = p.g->Frame();
            if (p.needsUpload) Upload(p, {{0, 0, p.g->GetPixelWidth(), p.g->GetPixelHeight()}}, shown);
            else if (fresh) Upload(p, p.g->GetDamage(), shown);
        }
    }

    // Draws the panes' frame into the back buffer without presenting it; for a window not shown yet.
    void PaintBackBuffer() {
        if (!mHwnd || mDestroyed || mInFrame) return;
        mInFrame = true;
        try {
            std::vector<IPixelRect> shown;
            DrawPanes(shown);
        } catch (const std::exception& e) {
            ReportOnce(e.what());
        } catch (...) {
            ReportOnce("a frame failed");
        }
        mInFrame = false;
    }

    void Layout() { StackPanes(mPanes, mWidth, mHeight); }

    // A dialog's place: centred over its owner within the work area of the owner's monitor, its panes
    // shrunk first where the dialog would not fit there at their scale (a small screen at a high DPI).
    // frame: the window's outer rectangle, made again after a shrink.
    void PlaceOverOwner(HWND owner, float dpi, RECT& frame, int& x, int& y) {
        RECT o{};
        ::GetWindowRect(owner, &o);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        const HMONITOR monitor = ::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST);
        if (!monitor || !::GetMonitorInfoW(monitor, &mi)) {
            x = (o.left + o.right) / 2 - (frame.right - frame.left) / 2;
            y = (o.top + o.bottom) / 2 - (frame.bottom - frame.top) / 2;
            return;
        }
        const IPixelArea area{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right - mi.rcWork.left,
                              mi.rcWork.bottom - mi.rcWork.top};
        const int extraW = frame.right - frame.left - mWidth, extraH = frame.bottom - frame.top - mHeight;
        const float shrink = ShrinkToFit(mWidth, mHeight, extraW, extraH, area);
        if (shrink < 1.f) {
            // Rounded down a little, so that the panes' rounded-up pixel sizes stay inside.
            for (Pane& p : mPanes) p.g->SetScale(p.g->GetDrawScale() * shrink * 0.999f);
            Layout();
            frame = FrameFor(mWidth, mHeight, dpi);
        }
        PlaceInside(frame.right - frame.left, frame.bottom - frame.top, (o.left + o.right) / 2, (o.top + o.bottom) / 2,
                    area, x, y);
    }

    // The outer rectangle of a window whose client area is w x h device pixels.
    RECT FrameFor(int w, int h, float dpi) const {
        RECT r{0, 0, w, h};
        if (mOptions.parent) return r;
        using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
        static const AdjustForDpiFn adjust = reinterpret_cast<AdjustForDpiFn>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
        if (adjust) adjust(&r, mStyle, mMenu != nullptr, mExStyle, static_cast<UINT>(dpi));
        else ::AdjustWindowRectEx(&r, mStyle, mMenu != nullptr, mExStyle);
        return r;
    }

    // Sizes the window so that its client area holds the panes exactly. A menu bar that wraps onto two
    // lines takes client height, so the client area is measured and the difference made up.
    void FitFrame() {
        if (!mHwnd) return;
        if (mOptions.parent) {
            ::SetWindowPos(mHwnd, nullptr, 0, 0, mWidth, mHeight, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
            return;
        }
        RECT frame = FrameFor(mWidth, mHeight, WindowDpi(mHwnd));
        ::SetWindowPos(mHwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
        RECT client{};
        ::GetClientRect(mHwnd, &client);
        const int dw = mWidth - (client.right - client.left), dh = mHeight - (client.bottom - client.top);
        if (dw != 0 || dh != 0)
            ::SetWindowPos(mHwnd, nullptr, 0, 0, frame.right - frame.left + dw, frame.bottom - frame.top + dh,
                           SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }

    void Resize() {
        Layout();
        FitFrame();
        MakeBackBuffer();
        for (Pane& p : mPanes) p.g->SetAllControlsDirty();
    }

    void FreeBackBuffer() {
        if (mMemDc) {
            if (mOldBitmap) ::SelectObject(mMemDc, mOldBitmap);
            ::DeleteDC(mMemDc);
        }
        if (mDib) ::DeleteObject(mDib);
        mMemDc = nullptr;
        mDib = nullptr;
        mOldBitmap = nullptr;
        mBits = nullptr;
    }

    bool MakeBackBuffer() {
        FreeBackBuffer();
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = mWidth;
        bi.bmiHeader.biHeight = -mHeight;  // top-down, as the surface's rows are
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        mDib = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!mDib || !bits) return false;
        mBits = static_cast<std::uint8_t*>(bits);
        // Nothing drawn yet shows black, not whatever the memory held.
        std::memset(mBits, 0, static_cast<std::size_t>(mWidth) * mHeight * 4);
        mMemDc = ::CreateCompatibleDC(nullptr);
        if (!mMemDc) return false;
        mOldBitmap = ::SelectObject(mMemDc, mDib);
        for (Pane& p : mPanes) p.needsUpload = true;
        return true;
    }

    // Copies the pane's damaged rectangles into the back buffer and adds them, in window pixels, to shown.
    void Upload(Pane& p, const std::vector<IPixelRect>& damage, std::vector<IPixelRect>& shown) {
        const std::uint8_t* pixels = p.g->GetPixels();
        const int w = p.g->GetPixelWidth(), h = p.g->GetPixelHeight(), stride = p.g->GetPixelStride();
        p.needsUpload = false;
        if (!pixels || !mBits || w <= 0 || h <= 0 || stride < w * 4) return;
        ::GdiFlush();  // GDI may still be reading the section
        // Cairo's ARGB32 in native order is the DIB's BGRA byte order; the window ignores the alpha.
        for (const IPixelRect& d : damage) {
            const int x0 = std::max(0, d.x), y0 = std::max(0, d.y);
            const int x1 = std::min({w, d.x + d.w, mWidth}), y1 = std::min({h, d.y + d.h, mHeight - p.y});
            if (x1 <= x0 || y1 <= y0) continue;
            for (int y = y0; y < y1; ++y)
                std::memcpy(mBits + (static_cast<std::size_t>(p.y + y) * mWidth + x0) * 4,
                            pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4,
                            static_cast<std::size_t>(x1 - x0) * 4);
            shown.push_back({x0, p.y + y0, x1 - x0, y1 - y0});
        }
    }

    // The icon group resourceId of the program's module on the top-level window holding this one, at the
    // system's large and small icon sizes (shared handles, the system's to free); a size that does not
    // load is skipped. True when one was set.
    bool SetTopLevelIcons(int resourceId) {
        const HWND top = mHwnd ? ::GetAncestor(mHwnd, GA_ROOT) : nullptr;
        if (!top || resourceId <= 0 || resourceId > 0xffff) return false;
        const HINSTANCE program = ::GetModuleHandleW(nullptr);
        bool set = false;
        const struct {
            int cx, cy;
            WPARAM which;
        } sizes[] = {{::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), ICON_BIG},
                     {::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), ICON_SMALL}};
        for (const auto& s : sizes) {
            HANDLE icon = ::LoadImageW(program, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, s.cx, s.cy, LR_SHARED);
            if (!icon) continue;
            ::SendMessageW(top, WM_SETICON, s.which, reinterpret_cast<LPARAM>(icon));
            set = true;
        }
        return set;
    }

    void HideCursor(Pane& pane, bool hide) {
        if (!mHwnd) return;
        pane.cursorHidden = hide;
        const bool any = std::any_of(mPanes.begin(), mPanes.end(), [](const Pane& p) { return p.cursorHidden; });
        if (any && !mCursorHidden) {
            mAnchorX = mLastX;
            mAnchorY = mLastY;
            ::ShowCursor(FALSE);
            mCursorHidden = true;
        } else if (!any && mCursorHidden) {
            ::ShowCursor(TRUE);
            mCursorHidden = false;
        }
    }

    // --- Events ------------------------------------------------------------------------------------
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        Win32Window* self = nullptr;
        if (msg == WM_NCCREATE) {
            self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            if (self) self->mHwnd = hwnd;
        } else {
            self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
        try {
            LRESULT result = 0;
            if (self->Handle(msg, wp, lp, result)) return result;
        } catch (const std::exception& e) {
            ReportOnce(e.what());
            return 0;
        } catch (...) {
            ReportOnce("an event handler failed");
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }

    Pane* PaneAt(int y) { return kit::PaneAt(mPanes, y); }

    static IMouseMod ModOf(WPARAM wp, bool left, bool right) {
        return IMouseMod(left, right, (wp & MK_SHIFT) != 0, (wp & MK_CONTROL) != 0);
    }

    Pane* KeyPane() { return kit::KeyPane(mPanes, mFocusPane); }

    // True when the message was handled (result set); false sends it on to DefWindowProc.
    bool Handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        switch (msg) {
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = ::BeginPaint(mHwnd, &ps);
                if (dc && mMemDc)
                    ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                             ps.rcPaint.bottom - ps.rcPaint.top, mMemDc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
                ::EndPaint(mHwnd, &ps);
                return true;
            }
            case WM_ERASEBKGND: result = 1; return true;
            // Minimised or restored (WM_SIZE comes after the change); shown or hidden (WM_SHOWWINDOW comes
            // before it, so the position change that follows is the one to look at). Both go on to
            // DefWindowProc.
            case WM_SIZE: UpdateViewable(); return false;
            case WM_WINDOWPOSCHANGED: {
                const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
                if (pos && (pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) UpdateViewable();
                return false;
            }
            case WM_TIMER:
                if (wp != kFrameTimer) return false;
                if (mSoon) {
                    mSoon = false;
                    ::SetTimer(mHwnd, kFrameTimer, mPeriodMs, nullptr);
                }
                Frame();
                return true;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK: OnButtonDown(msg, wp, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return true;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: OnButtonUp(msg == WM_LBUTTONUP, wp, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return true;
            case WM_MOUSEMOVE: OnMotion(wp, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return true;
            case WM_MOUSELEAVE:
                mTracking = false;
                if (!mDragPane)
                    for (Pane& p : mPanes) p.g->OnMouseOut();
                return true;
            case WM_MOUSEWHEEL: {
                POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};  // screen coordinates
                ::ScreenToClient(mHwnd, &pt);
                Pane* pane = mDragPane ? mDragPane : PaneAt(pt.y);
                if (!pane) return true;
                float x, y;
                ToDesign(*pane, pt.x, pt.y, x, y);
                // 120 is one notch; precision wheels send less, which stays a fraction of a notch.
                const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA;
                pane->g->OnMouseWheel(x, y, ModOf(GET_KEYSTATE_WPARAM(wp), false, false), notches);
                return true;
            }
            case WM_CAPTURECHANGED:
                // Someone else took the pointer mid-drag (a message box, Alt+Tab): end the drag here, so
                // no control waits for a release that will never come.
                if (mDragPane && reinterpret_cast<HWND>(lp) != mHwnd) {
                    Pane* pane = mDragPane;
                    mDragPane = nullptr;
                    mButtonsDown = 0;
                    float x, y;
                    ToDesign(*pane, mLastX, mLastY, x, y);
                    pane->g->OnMouseUp(x, y, IMouseMod(false, false));
                }
                return true;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: return OnKeyDown(msg, wp);
            case WM_CHAR: OnChar(static_cast<wchar_t>(wp)); return true;
            case WM_KILLFOCUS: OnKillFocus(reinterpret_cast<HWND>(wp)); return true;
            case WM_SETFOCUS: StopWatchingClicks(); return false;
            case WM_MOUSEACTIVATE:
                // A click into a child window (a plug-in view) takes the keyboard focus for text entry.
                if (mOptions.parent) ::SetFocus(mHwnd);
                return false;
            case WM_GETDLGCODE:
                // Inside a host's dialog: the arrows, Tab, Enter and Escape come to us, not to the dialog.
                result = DLGC_WANTALLKEYS | DLGC_WANTCHARS;
                return true;
            case WM_COMMAND:
                if (lp == 0 && onCommand) {
                    onCommand(LOWORD(wp));
                    return true;
                }
                return false;
            case kDpiChanged: OnDpiChanged(LOWORD(wp), reinterpret_cast<const RECT*>(lp)); return true;
            case WM_ENDSESSION:
                if (wp && onEndSession && !mOptions.parent) onEndSession();
                return true;
            case WM_CLOSE:
                if (onCloseRequest) {
                    onCloseRequest();
                    return true;
                }
                return false;
            case WM_DESTROY:
                ::KillTimer(mHwnd, kFrameTimer);
                if (mCursorHidden) ::ShowCursor(TRUE), mCursorHidden = false;
                if (mOwnerDisabled && mOptions.owner) {
                    ::EnableWindow(reinterpret_cast<HWND>(mOptions.owner), TRUE);
                    mOwnerDisabled = false;
                }
                return false;
            case WM_NCDESTROY: {
                ::SetWindowLongPtrW(mHwnd, GWLP_USERDATA, 0);
                mHwnd = nullptr;
                mMenu = nullptr;  // destroyed with the window
                const bool fromOutside = !mClosing;
                mDestroyed = true;
                if (fromOutside && onDestroyed) onDestroyed();
                return false;
            }
            default: return false;
        }
    }

    // Tells the panes and onViewableChanged when the window is hidden, minimised or seen again. A
    // top-level window hears of each change (WM_SIZE, WM_WINDOWPOSCHANGED), so its frame timer stops
    // meanwhile and restarts with a frame at once. A window inside a host's window hears nothing when the
    // host hides that parent: its frames go on ticking and find out here.
    void UpdateViewable() {
        if (!mHwnd || mClosing) return;
        const bool viewable = Viewable();
        if (viewable == mToldViewable) return;
        mToldViewable = viewable;
        for (Pane& p : mPanes) p.g->SetViewable(viewable);
        if (!mOptions.parent) {
            if (viewable) ::SetTimer(mHwnd, kFrameTimer, 0, nullptr), mSoon = true;
            else ::KillTimer(mHwnd, kFrameTimer);
        }
        if (onViewableChanged) onViewableChanged();
    }

    void OnDpiChanged(int dpi, const RECT* suggested) {
        if (dpi <= 0 || !mOptions.applyScreenScale) return;
        for (Pane& p : mPanes) p.g->SetScreenScale(static_cast<float>(dpi) / 96.f);
        mSizeChanged = false;
        Layout();
        if (suggested)
            ::SetWindowPos(mHwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        FitFrame();
        MakeBackBuffer();
        for (Pane& p : mPanes) p.g->SetAllControlsDirty();
    }

    void OnButtonDown(UINT msg, WPARAM wp, int px, int py) {
        mLastX = px;
        mLastY = py;
        Pane* pane = mDragPane ? mDragPane : PaneAt(py);
        if (!pane) return;
        if (mOptions.parent) ::SetFocus(mHwnd);
        mFocusPane = pane;
        const bool left = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK;
        mButtonsDown |= left ? 1 : 2;
        if (!mDragPane) {
            mDragPane = pane;
            // Every move and the release come to us while the button is down, wherever the pointer goes.
            ::SetCapture(mHwnd);
        }
        float x, y;
        ToDesign(*pane, px, py, x, y);
        const IMouseMod mod = ModOf(wp, left, !left);
        if (msg == WM_LBUTTONDBLCLK) pane->g->OnMouseDblClick(x, y, mod);
        else pane->g->OnMouseDown(x, y, mod);
    }

    void OnButtonUp(bool left, WPARAM wp, int px, int py) {
        Pane* pane = mDragPane ? mDragPane : PaneAt(py);
        mButtonsDown &= left ? ~1 : ~2;
        if (mButtonsDown == 0 && mDragPane) {
            mDragPane = nullptr;
            ::ReleaseCapture();  // WM_CAPTURECHANGED finds no drag any more
        }
        if (!pane) return;
        float x, y;
        ToDesign(*pane, px, py, x, y);
        pane->g->OnMouseUp(x, y, ModOf(wp, left, !left));
    }

    void OnMotion(WPARAM wp, int px, int py) {
        if (!mTracking) {
            TRACKMOUSEEVENT t{};
            t.cbSize = sizeof t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = mHwnd;
            mTracking = ::TrackMouseEvent(&t) != 0;
        }
        int ddx = px - mLastX, ddy = py - mLastY;
        if (mCursorHidden && mDragPane) {
            // The pointer stays where the press was; each move is a delta from there.
            ddx = px - mAnchorX;
            ddy = py - mAnchorY;
            if (ddx == 0 && ddy == 0) return;  // our own warp coming back
            POINT anchor{mAnchorX, mAnchorY};
            ::ClientToScreen(mHwnd, &anchor);
            ::SetCursorPos(anchor.x, anchor.y);
            px = mAnchorX;
            py = mAnchorY;
        }
        if (px == mLastX && py == mLastY && !mDragPane) return;
        mLastX = px;
        mLastY = py;
        if (mDragPane) {
            float x, y;
            ToDesign(*mDragPane, px, py, x, y);
            const float s = mDragPane->g->GetTotalScale();
            mDragPane->g->OnMouseDrag(x, y, static_cast<float>(ddx) / s, static_cast<float>(ddy) / s,
                                      ModOf(wp, (wp & MK_LBUTTON) != 0, (wp & MK_RBUTTON) != 0));
            return;
        }
        Pane* pane = PaneAt(py);
        for (Pane& p : mPanes)
            if (&p != pane) p.g->OnMouseOut();
        if (!pane) return;
        float x, y;
        ToDesign(*pane, px, py, x, y);
        pane->g->OnMouseOver(x, y, ModOf(wp, false, false));
    }

    bool OnKeyDown(UINT msg, WPARAM wp) {
        IWindowKey key;
        key.shift = KeyDown(VK_SHIFT);
        key.ctrl = KeyDown(VK_CONTROL);
        key.alt = msg == WM_SYSKEYDOWN || KeyDown(VK_MENU);
        key.vk = VirtualKeyOf(wp);
        if (wp >= 'A' && wp <= 'Z') key.letter = static_cast<char>('a' + (wp - 'A'));
        else if (wp >= '0' && wp <= '9') key.letter = static_cast<char>(wp);
        // The text of other keys comes later, as WM_CHAR; Space is named here as X11 names it, so that a
        // dialog's onKey can take it (a focused button or list) before it becomes text.
        if (wp == VK_SPACE && !key.ctrl && !key.alt) key.utf8.push_back(' ');
        if (onKey && onKey(key)) {
            mSwallowChar = true;  // the WM_CHAR that TranslateMessage made of it is no text
            return true;
        }
        mSwallowChar = false;
        // Alt and F10 open the menu bar, Alt+F4 closes: Windows' own.
        if (msg == WM_SYSKEYDOWN) return false;
        // Ctrl+A is select-all, as on X11 (its WM_CHAR is a control character, dropped there).
        if (key.ctrl && !key.alt && key.letter == 'a') key.vk = EVirtualKey::SelectAll;
        if (key.vk == EVirtualKey::None) return true;
        Pane* pane = KeyPane();
        if (pane) pane->g->OnKeyDown(key.vk, IMouseMod(false, false, key.shift, key.ctrl));
        return true;
    }

    void OnChar(wchar_t c) {
        if (mSwallowChar) {
            mSwallowChar = false;
            return;
        }
        // A character beyond the basic plane comes as two messages, its UTF-16 surrogate pair.
        if (c >= 0xD800 && c <= 0xDBFF) {
            mHighSurrogate = c;
            return;
        }
        std::u16string text;
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!mHighSurrogate) return;
            text.push_back(static_cast<char16_t>(mHighSurrogate));
        }
        mHighSurrogate = 0;
        // Control characters (Enter, Tab, Backspace, Ctrl+letter) are keys, handled on WM_KEYDOWN.
        if (c < 0x20 || c == 0x7f) return;
        text.push_back(static_cast<char16_t>(c));
        Pane* pane = KeyPane();
        if (pane) pane->g->OnTextInput(Utf8Of(text).c_str());
    }

    IWindowOptions mOptions;
    std::vector<Pane> mPanes;
    HWND mHwnd = nullptr;
    HHOOK mClickHook = nullptr;  // watches this thread's clicks while an open menu or entry lost the focus
    HMENU mMenu = nullptr;
    HACCEL mAccelerators = nullptr;
    DWORD mStyle = 0, mExStyle = 0;
    HBITMAP mDib = nullptr;
    HDC mMemDc = nullptr;
    HGDIOBJ mOldBitmap = nullptr;
    std::uint8_t* mBits = nullptr;
    int mWidth = 1, mHeight = 1;
    UINT mPeriodMs = 16;
    bool mSizeChanged = false, mSoon = false, mInFrame = false;
    bool mToldViewable = true;  // what the panes and onViewableChanged were last told
    bool mDestroyed = false, mClosing = false, mOwnerDisabled = false;
    bool mTracking = false, mCursorHidden = false, mSwallowChar = false;
    wchar_t mHighSurrogate = 0;
    bool mCounted = false;

    Pane* mDragPane = nullptr;
    Pane* mFocusPane = nullptr;
    int mButtonsDown = 0;
    int mLastX = 0, mLastY = 0, mAnchorX = 0, mAnchorY = 0;

    friend bool FilterMessage(void* msg);
};

SRWLOCK Win32Window::sWatchingLock = SRWLOCK_INIT;
std::vector<std::pair<DWORD, Win32Window*>> Win32Window::sWatching;

// The accelerators of the window that holds the message's target (its top-level window).
bool FilterMessage(void* m) {
    MSG& msg = *static_cast<MSG*>(m);
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    if (!msg.hwnd) return false;
    HWND top = ::GetAncestor(msg.hwnd, GA_ROOT);
    if (!top) return false;
    wchar_t name[64] = {};
    if (!::GetClassNameW(top, name, 64) || std::wcscmp(name, kClassName) != 0) return false;
    if (reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(top, GWLP_HINSTANCE)) != ThisModule()) return false;
    auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(top, GWLP_USERDATA));
    try {
        return window && window->TakeAccelerator(msg);
    } catch (...) {
        return false;
    }
}

}  // namespace

std::unique_ptr<IPlatformWindow> IPlatformWindow::Create(const std::vector<IGraphics*>& panes,
                                                         const IWindowOptions& options, std::string& error) {
    try {
        auto window = std::make_unique<Win32Window>(panes, options);
        if (!window->Open(error)) return nullptr;
        return window;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace kit
