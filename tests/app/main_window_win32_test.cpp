// The program's main window on Windows, in this process (its menu and icon handles are this process's):
// the native menu bar from the program's resources, the icons of icon group 40003, and the dialogs
// owned by the main window. The program's own resources are the test program's too (tests/CMakeLists).
#include <gtest/gtest.h>

#include <windows.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
        host->names = KestrelApp::Names();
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

// The program's three dialogs, each opened over the main window; the window while it is open, else null.
struct DialogCase {
    const char* name;
    std::function<void(StandaloneUi&)> open;
    std::function<kit::IPlatformWindow*(StandaloneUi&)> window;
};
const DialogCase kDialogs[] = {
    {"Preferences", [](StandaloneUi& ui) { ui.OpenPreferences(); },
     [](StandaloneUi& ui) -> kit::IPlatformWindow* {
         return ui.PrefsDialog() ? &ui.PrefsDialog()->Window() : nullptr;
     }},
    {"About", [](StandaloneUi& ui) { ui.OpenAbout(); },
     [](StandaloneUi& ui) -> kit::IPlatformWindow* { return ui.About() ? &ui.About()->Window() : nullptr; }},
    {"Notice",
     [](StandaloneUi& ui) {
         ui.ShowNotice("Cobalt Heron: no sound",
                       "No audio device could be opened; the program runs without sound.\nTried: driver \"auto\" "
                       "(the driver has no audio devices).\nChoose a device in File > Preferences... (it plays at "
                       "once, without a restart).",
                       {"Preferences...", [&ui] { ui.OpenPreferences(); }});
     },
     [](StandaloneUi& ui) -> kit::IPlatformWindow* { return ui.Notice() ? &ui.Notice()->Window() : nullptr; }},
};

RECT WorkAreaOf(HWND w) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoW(::MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

// A dialog opens inside its monitor's work area even where its owner reaches past the edges (centred over
// such an owner it would hang off the screen); it has a Close button and no Minimise or Maximise, and when
// its owner is minimised and restored it comes back with it.
TEST_F(MainWindowWin32, DialogsStayInsideTheWorkAreaHaveOnlyACloseButtonAndComeBackWithTheirOwner) {
    // Run again at another DPI (MainWindowWin32Dpi below): the windows take that DPI.
    if (const char* dpi = std::getenv("HERON_DPI_RUN")) {
        EXPECT_FLOAT_EQ(ui->Main()->Editor().GetScreenScale(), std::stof(dpi) / 96.f);
    }
    const RECT area = WorkAreaOf(w);
    RECT mainRect{};
    ::GetWindowRect(w, &mainRect);
    const int mw = mainRect.right - mainRect.left, mh = mainRect.bottom - mainRect.top;
    // The main window's centre near the work area's top-left corner, so that a centred dialog would start
    // left of and above it.
    const POINT corners[] = {{area.left - mw / 2 + 40, area.top - mh / 2 + 40},
                             {area.right - mw / 2 - 40, area.bottom - mh / 2 - 40}};
    for (const DialogCase& d : kDialogs) {
        for (const POINT& at : corners) {
            SCOPED_TRACE(std::string(d.name) + " over a main window at " + std::to_string(at.x) + "," +
                         std::to_string(at.y));
            ::SetWindowPos(w, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            Pump(0.05);
            d.open(*ui);
            ASSERT_NE(d.window(*ui), nullptr);
            HWND dw = reinterpret_cast<HWND>(d.window(*ui)->NativeHandle());
            RECT r{};
            ::GetWindowRect(dw, &r);
            EXPECT_GE(r.left, area.left);
            EXPECT_GE(r.top, area.top);
            EXPECT_LE(r.right, area.right);
            EXPECT_LE(r.bottom, area.bottom);
            const LONG style = ::GetWindowLongW(dw, GWL_STYLE);
            EXPECT_TRUE(style & WS_SYSMENU);
            EXPECT_FALSE(style & WS_MINIMIZEBOX);
            EXPECT_FALSE(style & WS_MAXIMIZEBOX);

            // (Windows hides an owned pop-up while its owner is minimised; Wine leaves it.)
            ::ShowWindow(w, SW_MINIMIZE);
            Pump(0.1);
            ::ShowWindow(w, SW_RESTORE);
            EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(dw) && !::IsIconic(dw); }));
            ::SendMessageW(dw, WM_KEYDOWN, VK_ESCAPE, 0);
            ASSERT_TRUE(PumpUntil([&] { return d.window(*ui) == nullptr; }));
        }
    }
}

// The screen's pixels (0xRRGGBB) in a rectangle of the screen: what the user sees there.
std::vector<std::uint32_t> ScreenPixels(const RECT& r) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<std::uint32_t> px;
    if (width <= 0 || height <= 0) return px;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(mem, dib);
    ::BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const auto* src = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) px.push_back(src[i] & 0xffffffu);
    ::SelectObject(mem, old);
    ::DeleteObject(dib);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return px;
}

// The same for a window's client area, read from the screen rather than the window.
std::vector<std::uint32_t> ScreenPixelsOfClient(HWND w, int& width, int& height) {
    RECT c{};
    ::GetClientRect(w, &c);
    POINT o{0, 0};
    ::ClientToScreen(w, &o);
    width = c.right;
    height = c.bottom;
    return ScreenPixels({o.x, o.y, o.x + width, o.y + height});
}

// Pictures for a person to look at, in the build's screenshots folder; a run at another DPI (below) adds
// its tag to the name.
void WriteScreenshot(const std::vector<std::uint32_t>& px, int width, int height, const std::string& name) {
    const char* tag = std::getenv("HERON_SCREENSHOT_TAG");
    const fs::path folder = fs::path(HERON_SCREENSHOTS_DIR);
    fs::create_directories(folder);
    std::vector<std::uint32_t> opaque(px);
    for (auto& v : opaque) v |= 0xff000000u;
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(opaque.data()),
                                                             CAIRO_FORMAT_ARGB32, width, height, width * 4);
    const std::string file = (folder / ((tag && *tag ? std::string(tag) + "-" : std::string()) + name)).string();
    EXPECT_EQ(cairo_surface_write_to_png(s, file.c_str()), CAIRO_STATUS_SUCCESS) << file;
    cairo_surface_destroy(s);
}

// A dialog shows painted on the screen, not as a black box, also where its owner hangs past the screen's
// top-left corner (a main window dragged there, or one larger than a small screen at a high DPI). Wine
// never put the pixels of a window that began left of or above the screen onto the X server: such a
// dialog stayed black for good while it took keys.
TEST_F(MainWindowWin32, ADialogIsPaintedOnTheScreenAlsoOverAnOwnerPastTheCorner) {
    const kit::IColor bg = AppColors::Background();
    const std::uint32_t background = static_cast<std::uint32_t>(bg.R << 16 | bg.G << 8 | bg.B);
    const RECT area = WorkAreaOf(w);
    RECT mainRect{};
    ::GetWindowRect(w, &mainRect);
    ::SetWindowPos(w, nullptr, area.left - (mainRect.right - mainRect.left) / 2 + 40,
                   area.top - (mainRect.bottom - mainRect.top) / 2 + 40, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump(0.05);
    for (const DialogCase& d : kDialogs) {
        SCOPED_TRACE(d.name);
        d.open(*ui);
        ASSERT_NE(d.window(*ui), nullptr);
        HWND dw = reinterpret_cast<HWND>(d.window(*ui)->NativeHandle());
        std::vector<std::uint32_t> px;
        int width = 0, height = 0;
        std::size_t plain = 0;
        // The window system maps the window in its own time; a painted dialog shows within a few frames.
        PumpUntil(
            [&] {
                px = ScreenPixelsOfClient(dw, width, height);
                plain = static_cast<std::size_t>(std::count(px.begin(), px.end(), background));
                return !px.empty() && plain > px.size() / 2;
            },
            3.0);
        ASSERT_FALSE(px.empty());
        RECT frame{};
        ::GetWindowRect(dw, &frame);
        WriteScreenshot(ScreenPixels(frame), frame.right - frame.left, frame.bottom - frame.top,
                        std::string("windows-dialog-") + d.name + ".png");
        EXPECT_GT(plain, px.size() / 2) << "black " << std::count(px.begin(), px.end(), 0u) << " of " << px.size();
        ::SendMessageW(dw, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(PumpUntil([&] { return d.window(*ui) == nullptr; }));
    }
}

// Sets the desktop's DPI (the LogPixels value that Wine's processes read when they start) for as long as
// it lives, then puts back what was there.
class LogPixels {
public:
    explicit LogPixels(DWORD dpi) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key_, nullptr) != ERROR_SUCCESS)
            return;
        DWORD size = sizeof old_;
        had_ = ::RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
               ERROR_SUCCESS;
        ok_ = ::RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
              ERROR_SUCCESS;
    }
    ~LogPixels() {
        if (!key_) return;
        if (had_) ::RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else ::RegDeleteValueW(key_, L"LogPixels");
        ::RegCloseKey(key_);
    }
    bool Ok() const { return ok_; }

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false, ok_ = false;
};

// The dialogs on small, dense screens: this program's dialog tests run again in a process of their own,
// in a Wine desktop of the given size at the given DPI (a desktop of its own, so the other tests' screen
// stays as it is), and must pass there too.
TEST(MainWindowWin32Dpi, TheDialogTestsPassOnSmallScreensAtHighDpi) {
    if (std::getenv("HERON_DPI_RUN")) GTEST_SKIP() << "the run inside the small desktop itself";
    const struct {
        DWORD dpi;
        const char* size;
    } screens[] = {{144, "1280x720"}, {192, "1920x1080"}, {192, "1280x720"}};
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    for (const auto& screen : screens) {
        const std::string tag = "dpi" + std::to_string(screen.dpi) + "-" + screen.size;
        SCOPED_TRACE(tag);
        const fs::path report = fs::temp_directory_path() / ("heron-" + tag + ".xml");
        std::error_code ignored;
        fs::remove(report, ignored);
        PROCESS_INFORMATION pi{};
        {
            LogPixels dpi(screen.dpi);
            ASSERT_TRUE(dpi.Ok());
            heron::test::SetEnv("HERON_DPI_RUN", std::to_string(screen.dpi));
            heron::test::SetEnv("HERON_SCREENSHOT_TAG", tag);
            const std::wstring desktop = L"HeronDpi" + std::to_wstring(screen.dpi) + L"x" +
                                         std::wstring(screen.size, screen.size + std::strlen(screen.size));
            std::wstring command = L"explorer.exe /desktop=" + desktop + L"," +
                                   std::wstring(screen.size, screen.size + std::strlen(screen.size)) + L" \"" + self +
                                   L"\" --gtest_filter=MainWindowWin32.Dialogs*:MainWindowWin32.ADialog* "
                                   L"--gtest_output=xml:" +
                                   report.wstring();
            STARTUPINFOW si{};
            si.cb = sizeof si;
            const BOOL started =
                ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
            heron::test::UnsetEnv("HERON_DPI_RUN");
            heron::test::UnsetEnv("HERON_SCREENSHOT_TAG");
            ASSERT_TRUE(started);
            // The run reads the DPI as it starts; its report says when it is done.
            const auto end = Clock::now() + std::chrono::seconds(120);
            while (Clock::now() < end && !fs::exists(report)) ::Sleep(100);
        }
        const auto end = Clock::now() + std::chrono::seconds(120);
        std::string xml;
        while (Clock::now() < end) {
            std::ifstream in(report);
            std::stringstream text;
            text << in.rdbuf();
            xml = text.str();
            if (xml.find("</testsuites>") != std::string::npos) break;
            ::Sleep(100);
        }
        ::WaitForSingleObject(pi.hProcess, 30000);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
        EXPECT_NE(xml.find("tests=\"2\""), std::string::npos) << xml;
        EXPECT_NE(xml.find("failures=\"0\""), std::string::npos) << xml;
        EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
        fs::remove(report, ignored);
    }
}

TEST_F(MainWindowWin32, AWindowDestroyedFromOutsideTakesTheQuitPath) {
    ::DestroyWindow(w);
    EXPECT_TRUE(ui->QuitRequested());
    EXPECT_TRUE(PumpUntil([&] { return loop.QuitRequested(); }));
}

}  // namespace
}  // namespace kit::app
