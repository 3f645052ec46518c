// The Win32 window (under Wine in the Windows stage, on that stage's own X server): input sent as the
// window messages Windows makes of it, pixels read back from the window.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/window/platform_window.h"
#include "platform/message_pump.h"

namespace {

class EmptyPlug : public kit::IPlug {
public:
    explicit EmptyPlug(kit::HeadlessHost& host) : kit::IPlug(host.Info(), kit::IPlugConfig{}) {}
    void ProcessBlock(double**, double**, int) override {}
};

// A coloured panel that logs what reaches it; a press at x >= 150 throws.
class Panel final : public kit::IControl {
public:
    Panel(const kit::IRECT& r, kit::IColor color, std::vector<std::string>& log, std::string name)
        : kit::IControl(r), color_(color), log_(log), name_(std::move(name)) {}
    void Draw(kit::IGraphics& g) override { g.FillRect(color_, mRECT); }
    void OnMouseDown(float x, float y, const kit::IMouseMod& m) override {
        if (x >= 150) throw std::runtime_error("a control failed");
        Log("down", x, y, m);
    }
    void OnMouseUp(float x, float y, const kit::IMouseMod& m) override { Log("up", x, y, m); }
    void OnMouseDblClick(float x, float y, const kit::IMouseMod& m) override { Log("dbl", x, y, m); }
    void OnMouseWheel(float, float, const kit::IMouseMod&, float d) override {
        log_.push_back(name_ + " wheel " + std::to_string(static_cast<int>(d * 100)) + "%");
    }
    void OnTextEntryCompletion(const char* str, int) override { log_.push_back(name_ + " text " + str); }
    void SetColor(kit::IColor c) {
        color_ = c;
        SetDirty(false);
    }

private:
    void Log(const char* what, float x, float y, const kit::IMouseMod& m) {
        log_.push_back(name_ + " " + what + (m.L ? " L" : "") + (m.R ? " R" : "") + " " +
                       std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    }
    kit::IColor color_;
    std::vector<std::string>& log_;
    std::string name_;
};

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// Two panes, top 200 x 100 red, bottom 200 x 50 blue, at pixel scale 1.
// A real left click in the middle of a window, through the system's input queue.
void ClickMiddleOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    ::SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(::SendInput(2, clicks, sizeof(INPUT)), 2u);
}

class Win32Desktop : public testing::Test {
protected:
    void SetUp() override {
        topPanel = static_cast<Panel*>(
            top.AttachControl(new Panel(kit::IRECT(0, 0, 200, 100), kit::IColor(255, 220, 20, 20), log, "top")));
        bottom.AttachControl(new Panel(kit::IRECT(0, 0, 200, 50), kit::IColor(255, 20, 20, 220), log, "bottom"));
    }
    void Open(std::uintptr_t parent = 0) {
        kit::IWindowOptions options;
        options.title = "Heron window test";
        options.parent = parent;
        options.applyScreenScale = false;
        std::string error;
        window = kit::IPlatformWindow::Create({&top, &bottom}, options, error);
        ASSERT_TRUE(window) << error;
        window->Show();
        window->TickFrame();
    }
    HWND Hwnd() const { return reinterpret_cast<HWND>(window->NativeHandle()); }
    bool Logged(const std::string& entry) {
        heron::platform::PumpMessages();
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    // The window's pixel as the screen shows it, 0xRRGGBB.
    unsigned Pixel(int x, int y) {
        HDC dc = ::GetDC(Hwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(Hwnd(), dc);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }

    std::vector<std::string> log;
    kit::HeadlessHost host;
    EmptyPlug plug{host};
    kit::IGraphics top{plug, 200, 100, 60, 1.f};
    kit::IGraphics bottom{plug, 200, 50, 60, 1.f};
    Panel* topPanel = nullptr;
    std::unique_ptr<kit::IPlatformWindow> window;
};

TEST_F(Win32Desktop, ShowsItsPanesStackedWithAClientAreaOfTheirSizeAndPresentsWhatChanged) {
    ASSERT_NO_FATAL_FAILURE(Open());
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
    EXPECT_EQ(Pixel(10, 10), 0xdc1414u);
    EXPECT_EQ(Pixel(10, 120), 0x1414dcu);
    topPanel->SetColor(kit::IColor(255, 20, 200, 20));
    window->TickFrame();
    EXPECT_EQ(Pixel(10, 10), 0x14c814u);
    EXPECT_EQ(Pixel(10, 120), 0x1414dcu);
}

// The paint that comes with the window shows the panes' first frame, not the cleared back buffer's black:
// no frame has been ticked yet when the window shows.
TEST_F(Win32Desktop, ItsFirstPaintShowsThePanesBeforeAnyFrameTicks) {
    kit::IWindowOptions options;
    options.title = "Heron window test";
    options.applyScreenScale = false;
    std::string error;
    window = kit::IPlatformWindow::Create({&top, &bottom}, options, error);
    ASSERT_TRUE(window) << error;
    window->Show();
    EXPECT_EQ(Pixel(10, 10), 0xdc1414u);
    EXPECT_EQ(Pixel(10, 120), 0x1414dcu);
}

TEST_F(Win32Desktop, AMinimisedWindowIsNotViewableAndShowsWhatChangedWhenRestored) {
    ASSERT_NO_FATAL_FAILURE(Open());
    int told = 0;
    window->onViewableChanged = [&] { ++told; };
    ASSERT_TRUE(window->Viewable());
    ::ShowWindow(Hwnd(), SW_MINIMIZE);
    heron::platform::PumpMessages();
    EXPECT_FALSE(window->Viewable());
    EXPECT_FALSE(top.GetViewable());
    EXPECT_FALSE(bottom.GetViewable());
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(window->TickFrame());

    topPanel->SetColor(kit::IColor(255, 20, 200, 20));
    ::ShowWindow(Hwnd(), SW_RESTORE);
    EXPECT_TRUE(window->Viewable());
    EXPECT_TRUE(top.GetViewable());
    EXPECT_EQ(told, 2);
    // The frame timer runs again, with a frame at once: the messages alone bring the change to the screen.
    bool shown = false;
    for (int i = 0; i < 2000 && !shown; ++i) {
        heron::platform::PumpMessages();
        shown = Pixel(10, 10) == 0x14c814u;
        if (!shown) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    EXPECT_TRUE(shown);
}

TEST_F(Win32Desktop, TranslatesButtonsDoubleClicksWheelAndTextToThePaneUnderThePointer) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ::SendMessageW(Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(20, 30));
    ::SendMessageW(Hwnd(), WM_LBUTTONUP, 0, At(20, 30));
    EXPECT_TRUE(Logged("top down L 20,30"));
    EXPECT_TRUE(Logged("top up L 20,30"));
    ::SendMessageW(Hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, At(40, 110));
    ::SendMessageW(Hwnd(), WM_RBUTTONUP, 0, At(40, 110));
    EXPECT_TRUE(Logged("bottom down R 40,10"));
    ::SendMessageW(Hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, At(5, 5));
    ::SendMessageW(Hwnd(), WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_TRUE(Logged("top dbl L 5,5"));

    // The wheel's position is in screen coordinates; 120 is one notch, less a fraction of one.
    POINT pt{10, 10};
    ::ClientToScreen(Hwnd(), &pt);
    ::SendMessageW(Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), At(pt.x, pt.y));
    ::SendMessageW(Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), At(pt.x, pt.y));
    EXPECT_TRUE(Logged("top wheel 100%"));
    EXPECT_TRUE(Logged("top wheel -50%"));

    // Text typed into an open entry, a character beyond the basic plane as its surrogate pair.
    top.CreateTextEntry(*topPanel, kit::IText(14.f), kit::IRECT(0, 0, 200, 30), "");
    ASSERT_TRUE(top.IsTextEntryOpen());
    for (wchar_t c : std::wstring(L"a\u00e9\xD83D\xDE00")) ::SendMessageW(Hwnd(), WM_CHAR, c, 0);
    EXPECT_EQ(top.GetTextEntryText(), "a\xc3\xa9\xf0\x9f\x98\x80");

    // Editing keys with Shift or Ctrl held (as the thread's key state tells the window): the caret moves
    // by whole characters, Shift extends the selection, Ctrl+A selects everything.
    auto press = [&](WPARAM vk, bool shift, bool ctrl) {
        BYTE state[256] = {};
        ::GetKeyboardState(state);
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        ::SetKeyboardState(state);
        ::SendMessageW(Hwnd(), WM_KEYDOWN, vk, 0);
        state[VK_SHIFT] = state[VK_CONTROL] = 0;
        ::SetKeyboardState(state);
    };
    press(VK_HOME, false, false);
    EXPECT_EQ(top.GetTextEntryCaret(), 0u);
    press(VK_RIGHT, false, false);
    press(VK_RIGHT, true, false);
    EXPECT_EQ(top.GetTextEntrySelectionBegin(), 1u);
    EXPECT_EQ(top.GetTextEntrySelectionEnd(), 3u);
    press(VK_END, true, false);
    EXPECT_EQ(top.GetTextEntrySelectionEnd(), 7u);
    press(VK_LEFT, false, false);
    EXPECT_FALSE(top.IsTextEntrySelected());
    press('A', false, true);
    EXPECT_EQ(top.GetTextEntrySelectionBegin(), 0u);
    EXPECT_EQ(top.GetTextEntrySelectionEnd(), 7u);
    press(VK_DELETE, false, false);
    EXPECT_EQ(top.GetTextEntryText(), "");
}

TEST_F(Win32Desktop, KeepsAFailingControlsExceptionInsideTheWindowProcedure) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ::SendMessageW(Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(160, 10));  // the panel throws
    ::SendMessageW(Hwnd(), WM_LBUTTONUP, 0, At(160, 10));
    ::SendMessageW(Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(20, 30));
    EXPECT_TRUE(Logged("top down L 20,30"));
    EXPECT_TRUE(::IsWindow(Hwnd()));
}

TEST_F(Win32Desktop, ClosesThroughItsOwnerAndReportsADestructionFromOutsideOnce) {
    ASSERT_NO_FATAL_FAILURE(Open());
    int closeRequests = 0;
    window->onCloseRequest = [&] { ++closeRequests; };
    ::SendMessageW(Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(::IsWindow(Hwnd())) << "the owner decides when the window goes";

    int destroyed = 0;
    window->onDestroyed = [&] { ++destroyed; };
    ::DestroyWindow(Hwnd());
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(window->Destroyed());
    EXPECT_FALSE(window->TickFrame());
}

// A host that takes the keyboard focus back to its own window after a click into the view (and hands
// the view its keys another way) leaves an open entry open; a click elsewhere in the host, or the focus
// going to a window outside the host, still ends it.
TEST_F(Win32Desktop, AnEmbeddedEntryOutlivesTheHostTakingTheFocusBackButNotAClickElsewhere) {
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent);
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 300, 20, 150, 100, parent,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    ASSERT_NO_FATAL_FAILURE(Open(reinterpret_cast<std::uintptr_t>(parent)));
    ::SetForegroundWindow(parent);
    auto openEntry = [&] {
        ::SetFocus(Hwnd());
        top.CreateTextEntry(*topPanel, kit::IText(14.f), kit::IRECT(0, 0, 200, 30), "");
        heron::platform::PumpMessages();
        return top.IsTextEntryOpen() && ::GetFocus() == Hwnd();
    };

    ASSERT_TRUE(openEntry());
    ::SetFocus(parent);  // the host keeps the keyboard
    heron::platform::PumpMessages();
    EXPECT_TRUE(top.IsTextEntryOpen());
    window->TickFrame();
    EXPECT_TRUE(top.IsTextEntryOpen());

    // A real click on another window of the host.
    ASSERT_NO_FATAL_FAILURE(ClickMiddleOf(other));
    for (int i = 0; i < 200 && top.IsTextEntryOpen(); ++i) heron::platform::PumpMessages(), ::Sleep(10);
    EXPECT_FALSE(top.IsTextEntryOpen());

    // The focus to a window outside the host's.
    HWND elsewhere = ::CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 0, 200, 100,
                                       nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(elsewhere);
    ::SetForegroundWindow(parent);
    ASSERT_TRUE(openEntry());
    ::SetFocus(elsewhere);
    heron::platform::PumpMessages();
    EXPECT_FALSE(top.IsTextEntryOpen());

    window.reset();
    ::DestroyWindow(elsewhere);
    ::DestroyWindow(parent);
}

// Two views in one host, on one thread: an open entry that the host took the focus from is closed by
// another view's entry opening the same way (one watcher of the thread's clicks at a time), and a click
// elsewhere closes the one left open.
TEST_F(Win32Desktop, TwoEmbeddedViewsOnOneThreadEachEntryClosesAsItsOwn) {
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 300, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent);
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 500, 20, 150, 100, parent,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    ASSERT_NO_FATAL_FAILURE(Open(reinterpret_cast<std::uintptr_t>(parent)));
    kit::IGraphics second{plug, 200, 100, 60, 1.f};
    second.AttachControl(new Panel(kit::IRECT(0, 0, 200, 100), kit::IColor(255, 20, 200, 20), log, "second"));
    kit::IWindowOptions options;
    options.parent = reinterpret_cast<std::uintptr_t>(parent);
    options.applyScreenScale = false;
    std::string error;
    std::unique_ptr<kit::IPlatformWindow> secondWindow = kit::IPlatformWindow::Create({&second}, options, error);
    ASSERT_TRUE(secondWindow) << error;
    HWND secondHwnd = reinterpret_cast<HWND>(secondWindow->NativeHandle());
    ::SetWindowPos(secondHwnd, nullptr, 250, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    secondWindow->Show();
    secondWindow->TickFrame();
    ::SetForegroundWindow(parent);
    // An entry opened in a view, then the focus back to the host.
    auto openEntry = [&](HWND view, kit::IGraphics& g, kit::IControl& caller) {
        ::SetFocus(view);
        g.CreateTextEntry(caller, kit::IText(14.f), kit::IRECT(0, 0, 200, 30), "");
        heron::platform::PumpMessages();
        const bool opened = g.IsTextEntryOpen() && ::GetFocus() == view;
        ::SetFocus(parent);
        heron::platform::PumpMessages();
        return opened;
    };

    ASSERT_TRUE(openEntry(Hwnd(), top, *topPanel));
    EXPECT_TRUE(top.IsTextEntryOpen());
    ASSERT_TRUE(openEntry(secondHwnd, second, *second.GetControl(0)));
    EXPECT_TRUE(second.IsTextEntryOpen());
    EXPECT_FALSE(top.IsTextEntryOpen()) << "the first view's entry stays open beside the second's";

    ASSERT_NO_FATAL_FAILURE(ClickMiddleOf(other));
    for (int i = 0; i < 200 && second.IsTextEntryOpen(); ++i) heron::platform::PumpMessages(), ::Sleep(10);
    EXPECT_FALSE(second.IsTextEntryOpen()) << "a click elsewhere leaves the second view's entry open";

    secondWindow.reset();
    window.reset();
    ::DestroyWindow(parent);
}

TEST_F(Win32Desktop, EmbedsAsAChildOfItsParentWithoutMenuOrFrame) {
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent);
    ASSERT_NO_FATAL_FAILURE(Open(reinterpret_cast<std::uintptr_t>(parent)));
    EXPECT_EQ(::GetParent(Hwnd()), parent);
    const LONG_PTR style = ::GetWindowLongPtrW(Hwnd(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_CLIPCHILDREN);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_EQ(::GetMenu(Hwnd()), nullptr);
    RECT r{};
    ::GetClientRect(Hwnd(), &r);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 150);
    EXPECT_EQ(Pixel(10, 10), 0xdc1414u);
    ::SendMessageW(Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(20, 30));
    EXPECT_TRUE(Logged("top down L 20,30"));

    // The host closes its window with ours inside.
    int destroyed = 0;
    window->onDestroyed = [&] { ++destroyed; };
    ::DestroyWindow(parent);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(window->Destroyed());
}

}  // namespace
