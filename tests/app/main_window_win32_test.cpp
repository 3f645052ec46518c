// The program's main window on Windows, in this process (its menu and icon handles are this process's):
// the native menu bar from the program's resources, the icons of icon group 40003, and the dialogs
// owned by the main window. The program's own resources are the test program's too (tests/CMakeLists).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/kestrel_app.h"
#include "kit/app/app_resources.h"
#include "kit/app/standalone_ui.h"
#include "platform/event_loop.h"
#include "tests/support/temp_folder.h"

namespace kit::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class MainWindowWin32 : public testing::Test {
protected:
    void SetUp() override {
        auto plugin = NewPlugin([] { return std::make_unique<KestrelApp>(); });
        host = std::make_unique<StandaloneHost>(std::move(plugin));
        folder = heron::test::MakeTempFolder("heron-main-window-");
        DeviceMakers makers;
        makers.drivers = [] { return std::vector<std::string>{"fake"}; };
        ui = std::make_unique<StandaloneUi>(loop, *host, folder / "settings.ini", makers);
        std::string why;
        ASSERT_TRUE(ui->OpenMainWindow(nullptr, why)) << why;
        w = reinterpret_cast<HWND>(ui->Main()->Window().NativeHandle());
        Pump(0.2);
    }
    void TearDown() override {
        ui.reset();
        host.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    bool PumpUntil(const std::function<bool()>& pred, double seconds = 5.0) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end && !loop.QuitRequested()) {
            loop.RunOnce(0.01);
            if (pred()) return true;
        }
        return pred();
    }
    void Pump(double seconds) {
        PumpUntil([] { return false; }, seconds);
    }

    fs::path folder;
    std::unique_ptr<StandaloneHost> host;
    heron::platform::EventLoop loop;
    std::unique_ptr<StandaloneUi> ui;
    HWND w = nullptr;
};

std::wstring MenuText(HMENU m, UINT pos) {
    wchar_t b[64] = {};
    ::GetMenuStringW(m, pos, b, 64, MF_BYPOSITION);
    return b;
}

TEST_F(MainWindowWin32, HasTheProgramsTitleMenuBarAndIconsAndTheEditorFillsTheClientArea) {
    wchar_t title[64] = {};
    ::GetWindowTextW(w, title, 64);
    EXPECT_STREQ(title, L"Cobalt Heron");
    HMENU bar = ::GetMenu(w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(::GetMenuItemCount(bar), 2);
    EXPECT_EQ(MenuText(bar, 0), L"&File");
    EXPECT_EQ(MenuText(bar, 1), L"&Help");
    EXPECT_EQ(MenuText(::GetSubMenu(bar, 0), 0), L"&Preferences...\tCtrl+,");
    EXPECT_EQ(MenuText(::GetSubMenu(bar, 0), 2), L"&Quit\tCtrl+Q");
    EXPECT_EQ(MenuText(::GetSubMenu(bar, 1), 0), L"&About");
    EXPECT_TRUE(::SendMessageW(w, WM_GETICON, ICON_BIG, 0));
    EXPECT_TRUE(::SendMessageW(w, WM_GETICON, ICON_SMALL, 0));
    RECT client{};
    ::GetClientRect(w, &client);
    kit::IGraphics& editor = ui->Main()->Editor();
    EXPECT_EQ(client.right, editor.GetPixelWidth());
    EXPECT_EQ(client.bottom, editor.GetPixelHeight());
}

TEST_F(MainWindowWin32, MenuCommandsOpenTheOwnedDialogsAndQuit) {
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_ABOUT, 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->About() != nullptr; }));
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_PREFERENCES, 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->PrefsDialog() != nullptr; }));
    HWND prefs = reinterpret_cast<HWND>(ui->PrefsDialog()->Window().NativeHandle());
    EXPECT_EQ(::GetWindow(prefs, GW_OWNER), w);
    EXPECT_FALSE(::IsWindowEnabled(w)) << "the preferences are modal";
    // Tab puts the focus on the first list, whose list Space opens and Escape closes again, as on X11.
    PreferencesDialog& dialog = *ui->PrefsDialog();
    ::SendMessageW(prefs, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(static_cast<kit::IControl*>(dialog.Focus().Focused()), dialog.Find("driver"));
    ::SendMessageW(prefs, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(dialog.Surface().IsPopupMenuOpen());
    ::SendMessageW(prefs, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(dialog.Surface().IsPopupMenuOpen());
    ASSERT_EQ(ui->PrefsDialog(), &dialog) << "Escape closed the list, not the dialog";
    // Escape cancels.
    ::SendMessageW(prefs, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->PrefsDialog() == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(w));

    ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
    EXPECT_TRUE(PumpUntil([&] { return loop.QuitRequested(); }));
    EXPECT_TRUE(ui->QuitRequested());
}

// A notice sits over the main window, which takes no input until Enter closes it; the loop runs on
// meanwhile (it is no message box of the system's, which would hold the loop until answered).
TEST_F(MainWindowWin32, ANoticeIsOwnedByTheMainWindowAndEnterClosesIt) {
    ui->ShowNotice("Cobalt Heron: no sound", "no audio device could be opened.\n  Tried: driver \"auto\".");
    ASSERT_NE(ui->Notice(), nullptr);
    HWND notice = reinterpret_cast<HWND>(ui->Notice()->Window().NativeHandle());
    EXPECT_EQ(::GetWindow(notice, GW_OWNER), w);
    EXPECT_FALSE(::IsWindowEnabled(w));
    bool ran = false;
    loop.Post([&] { ran = true; });
    EXPECT_TRUE(PumpUntil([&] { return ran; }));
    ::SendMessageW(notice, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(PumpUntil([&] { return ui->Notice() == nullptr; }));
    EXPECT_TRUE(::IsWindowEnabled(w));
}

TEST_F(MainWindowWin32, AWindowDestroyedFromOutsideTakesTheQuitPath) {
    ::DestroyWindow(w);
    EXPECT_TRUE(ui->QuitRequested());
    EXPECT_TRUE(PumpUntil([&] { return loop.QuitRequested(); }));
}

}  // namespace
}  // namespace kit::app
