// The editor view in a Windows host that keeps the keyboard focus: after each click into the view it
// takes the focus back to its own window and hands the view the keys through onKeyDown.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/vst3_view.h"
#include "kit/vst3/view_keys.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/support/message_pump.h"
#include "tests/vst3/view_plug.h"

#include <windows.h>

namespace {

using namespace heron::test;
using namespace std::chrono_literals;

HWND MakeFocusKeepingHost(int width, int height) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"HeronFocusKeepingHost";
        return ::RegisterClassExW(&wc);
    }();
    if (!atom) return nullptr;
    RECT r{0, 0, width, height};
    ::AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND window =
        ::CreateWindowExW(0, L"HeronFocusKeepingHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                          r.right - r.left, r.bottom - r.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window) ::ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

TEST(Win32ViewKeys, AnEntryTakesTheKeysAHostThatKeepsTheFocusHandsOn) {
    FUnknown* unknown = kit::IPlugVST3::Create(&MakeViewPlug);
    ASSERT_NE(unknown, nullptr);
    IEditController* controller = nullptr;
    ASSERT_EQ(unknown->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    auto* effect = static_cast<kit::IPlugVST3*>(static_cast<IComponent*>(unknown));
    auto* plug = static_cast<ViewPlug*>(&static_cast<kit::vst3::KitPlug*>(effect->GetPlug())->GetIPlug());
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    ThreadHandler handler;
    controller->setComponentHandler(&handler);
    IPlugView* view = controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    HWND host = MakeFocusKeepingHost(kEditorW, kEditorH);
    ASSERT_TRUE(host);
    ASSERT_EQ(view->attached(host, kPlatformTypeHWND), kResultOk);
    HWND child = ::GetWindow(host, GW_CHILD);
    ASSERT_TRUE(child);
    auto entryOpen = [&] {
        kit::IGraphics* g = static_cast<kit::Vst3View*>(view)->GetGraphics();
        return g && g->IsTextEntryOpen();
    };
    auto key = [&](char16 c, int16 code = 0, int16 modifiers = 0) {
        return view->onKeyDown(c, code, modifiers) == kResultTrue;
    };

    // A click on the name field; the host takes the focus back at once.
    const LPARAM at = MAKELPARAM(kEditorW / 2, (static_cast<int>(kNameTop) + kEditorH) / 2);
    ::PostMessageW(child, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(host), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    ::PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(child, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(WaitPumping(entryOpen));
    ::SetFocus(host);
    PumpMessagesFor(50ms);
    ASSERT_TRUE(entryOpen());

    // Typed through onKeyDown: Ctrl (VST3's Command) with A selects what is there, and the next key
    // replaces it; Return completes.
    for (char16 c : std::u16string(u"dub")) EXPECT_TRUE(key(c));
    EXPECT_TRUE(key(u'a', 0, kit::vst3::kHostCommand));
    for (char16 c : std::u16string(u"tape")) EXPECT_TRUE(key(c));
    EXPECT_TRUE(key(u'\r', kit::vst3::kHostKeyReturn));
    PumpMessagesFor(20ms);
    EXPECT_FALSE(entryOpen());
    EXPECT_EQ(plug->presetName, "tape");
    // With nothing open, the keys are the host's.
    EXPECT_FALSE(key(u'x'));

    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    ::DestroyWindow(host);
    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
    unknown->release();
}

}  // namespace
