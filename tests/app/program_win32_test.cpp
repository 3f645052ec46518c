// The Windows program as a user meets it (under Wine in the Windows stage, on that stage's X server):
// started as a process, found by its window, driven by window messages and synthetic keys, its pictures
// read back from the screen and written to the build folder's screenshots/ for a person to look at.
#include <gtest/gtest.h>

#include <windows.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/app/app_resources.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The editor's design width: its pixel scale is the client width over this.
constexpr float kEditorWidth = 1536.f;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitFor(const std::function<bool()>& pred, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

std::wstring Title(HWND w) {
    wchar_t buffer[256] = {};
    ::GetWindowTextW(w, buffer, 256);
    return buffer;
}

// The visible top-level window of process pid with the title, or null.
HWND FindWindowOf(DWORD pid, const std::wstring& title) {
    struct Search {
        DWORD pid;
        const std::wstring* title;
        HWND found = nullptr;
    } search{pid, &title};
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(w, &owner);
            if (owner != s->pid || !::IsWindowVisible(w) || Title(w) != *s->title) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A screen rectangle as the screen shows it: 0xRRGGBB pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? px[static_cast<std::size_t>(y) * width + x] & 0xffffff : 0;
    }
};

Picture Grab(const RECT& r) {
    Picture p;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    if (p.width <= 0 || p.height <= 0) return p;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = p.width;
    bi.bmiHeader.biHeight = -p.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(mem, dib);
    ::BitBlt(mem, 0, 0, p.width, p.height, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const auto* src = static_cast<const std::uint32_t*>(bits);
    p.px.assign(src, src + static_cast<std::size_t>(p.width) * p.height);
    ::SelectObject(mem, old);
    ::DeleteObject(dib);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return p;
}

bool WritePng(const Picture& p, const fs::path& file) {
    std::vector<std::uint32_t> opaque(p.px);
    for (auto& v : opaque) v |= 0xff000000u;
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(opaque.data()),
                                                             CAIRO_FORMAT_ARGB32, p.width, p.height, p.width * 4);
    const bool ok = cairo_surface_write_to_png(s, file.string().c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Keys as the keyboard would give them, to the foreground window.
void Keys(std::initializer_list<std::pair<WORD, bool>> strokes) {
    std::vector<INPUT> in;
    for (const auto& [vk, down] : strokes) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    ::SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}
void Chord(WORD modifier, WORD key) { Keys({{modifier, true}, {key, true}, {key, false}, {modifier, false}}); }

class WindowsProgram : public testing::Test {
protected:
    void SetUp() override {
        home = heron::test::MakeTempFolder("heron-program-");
        ASSERT_FALSE(home.empty());
        fs::create_directories(home / "CobaltHeron");
        settings = home / "CobaltHeron" / "settings.ini";
        std::ofstream(settings) << "[audio]\ndriver=auto\n";
        // The program's settings folder (its children inherit this process's environment).
        ::SetEnvironmentVariableW(L"APPDATA", home.wstring().c_str());
        screenshots = fs::path(HERON_SCREENSHOTS_DIR);
        fs::create_directories(screenshots);
    }
    void TearDown() override {
        for (PROCESS_INFORMATION& p : started) {
            if (::WaitForSingleObject(p.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(p.hProcess, 99);
            ::CloseHandle(p.hProcess);
            ::CloseHandle(p.hThread);
        }
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    PROCESS_INFORMATION Start() {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + fs::absolute(HERON_PROGRAM).wstring() + L"\"";
        EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        started.push_back(pi);
        return pi;
    }
    HWND MainWindowOf(const PROCESS_INFORMATION& p) {
        HWND w = nullptr;
        WaitFor([&] { return (w = FindWindowOf(p.dwProcessId, L"Cobalt Heron")) != nullptr; }, 60);
        return w;
    }
    // The exit code, or -1 while it still runs after the wait.
    long ExitCode(const PROCESS_INFORMATION& p, DWORD waitMs = 20000) {
        if (::WaitForSingleObject(p.hProcess, waitMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(p.hProcess, &code);
        return static_cast<long>(code);
    }
    void Front(HWND w) {
        ::SetForegroundWindow(w);
        WaitFor([&] { return ::GetForegroundWindow() == w; }, 5);
    }
    static RECT WindowRect(HWND w) {
        RECT r{};
        ::GetWindowRect(w, &r);
        return r;
    }
    RECT ClientOnScreen(HWND w) {
        RECT r{};
        ::GetClientRect(w, &r);
        POINT o{0, 0};
        ::ClientToScreen(w, &o);
        return {o.x, o.y, o.x + r.right, o.y + r.bottom};
    }
    // A click at a point of the editor, in design units.
    void ClickEditor(HWND w, float x, float y) {
        const RECT c = ClientOnScreen(w);
        const float s = static_cast<float>(c.right - c.left) / kEditorWidth;
        const LPARAM at = MAKELPARAM(static_cast<int>(x * s), static_cast<int>(y * s));
        ::PostMessageW(w, WM_MOUSEMOVE, 0, at);
        ::PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(w, WM_LBUTTONUP, 0, at);
    }
    Picture Shot(HWND w, const char* name) {
        RECT r{};
        ::GetWindowRect(w, &r);
        Picture p = Grab(r);
        EXPECT_TRUE(WritePng(p, screenshots / name)) << name;
        return p;
    }
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

    fs::path home, settings, screenshots;
    std::vector<PROCESS_INFORMATION> started;
};

TEST_F(WindowsProgram, ShowsTitleIconMenuAndEditorAClickChangesASwitchAndFileQuitExitsZero) {
    PROCESS_INFORMATION p = Start();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w) << "no window titled \"Cobalt Heron\"";
    // (Its menu and icons are checked in this process by main_window_win32_test: Wine keeps menu and icon
    // handles per process.)
    // The editor fills the client area at its fitted scale: 1536 x 1024 design units.
    const RECT c = ClientOnScreen(w);
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    EXPECT_NEAR(ch, cw * 1024 / 1536, 2);
    Front(w);
    const float s = cw / kEditorWidth;
    auto pixel = [&](const Picture& pic, float x, float y) {
        RECT r{};
        ::GetWindowRect(w, &r);
        return pic.At(c.left - r.left + static_cast<int>(x * s), c.top - r.top + static_cast<int>(y * s));
    };
    auto similar = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 8)
                return false;
        return true;
    };
    // The panel's cream at a plain spot below the preset row; the sequence panel's teal. The first frame
    // may take a moment on a busy machine.
    Picture before;
    WaitFor(
        [&] {
            before = Grab(WindowRect(w));
            return similar(pixel(before, 30, 300), 0xede8ddu) && similar(pixel(before, 60, 500), 0x1c4f5au);
        },
        20);
    Settle();
    before = Shot(w, "windows-main.png");
    EXPECT_TRUE(similar(pixel(before, 30, 300), 0xede8ddu)) << std::hex << pixel(before, 30, 300);
    EXPECT_TRUE(similar(pixel(before, 60, 500), 0x1c4f5au)) << std::hex << pixel(before, 60, 500);

    // A click on interval 2's switch changes the sequence's second step: its knob and the preset's
    // "changed" mark redraw.
    ClickEditor(w, 1004, 399);
    auto changed = [&](const Picture& after) {
        int n = 0;
        for (std::size_t i = 0; i < before.px.size() && i < after.px.size(); ++i) n += before.px[i] != after.px[i];
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return changed(Grab(WindowRect(w))) > 200; }, 20));
    Settle();
    Shot(w, "windows-main-switched.png");

    // File > Quit through the menu, by keyboard: Alt+F opens it, Q chooses Quit.
    Front(w);
    Chord(VK_MENU, 'F');
    // The menu is a window of the system's menu class (#32768) in the program's process.
    ASSERT_TRUE(WaitFor(
        [&] {
            HWND menu = ::FindWindowW(L"#32768", nullptr);
            return menu && ::IsWindowVisible(menu);
        },
        10))
        << "the File menu did not open";
    Settle();
    const RECT r = WindowRect(w);
    WritePng(Grab({r.left, r.top, r.left + 500, r.top + 300}), screenshots / "windows-file-menu.png");
    Keys({{'Q', true}, {'Q', false}});
    EXPECT_EQ(ExitCode(p), 0);
}

TEST_F(WindowsProgram, ASecondStartRaisesTheFirstAndCtrlQAndTheCloseButtonEachExitZero) {
    PROCESS_INFORMATION first = Start();
    HWND w = MainWindowOf(first);
    ASSERT_TRUE(w);
    // Another window in front, then a second start: it exits 0 and the first comes to the front.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetForegroundWindow(other);
    PROCESS_INFORMATION second = Start();
    EXPECT_EQ(ExitCode(second), 0);
    EXPECT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == w; }, 5));
    ::DestroyWindow(other);
    Front(w);
    Chord(VK_CONTROL, 'Q');
    EXPECT_EQ(ExitCode(first), 0);

    PROCESS_INFORMATION third = Start();
    w = MainWindowOf(third);
    ASSERT_TRUE(w);
    // The title bar's close button.
    ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ExitCode(third), 0);
}

TEST_F(WindowsProgram, PreferencesOpenOwnedByTheMainWindowAndCancelLeavesTheSettingsAsTheyWere) {
    PROCESS_INFORMATION p = Start();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w);
    // The pages, for a person to look at.
    const struct {
        float x, y;
        const char* file;
    } pages[] = {{1250, 53, "windows-perform.png"}, {1418, 53, "windows-advanced.png"}, {1083, 53, nullptr}};
    Front(w);
    for (const auto& page : pages) {
        ClickEditor(w, page.x, page.y);
        Settle();
        if (page.file) Shot(w, page.file);
    }
    const std::string atStart = ReadAll(settings);

    // Opens the dialog and chooses the output list's second entry, the first after "Default device": a
    // device of the driver's own.
    auto openAndChooseADevice = [&](const char* shot) -> HWND {
        // On a loaded machine the chord can reach the window before Wine has moved the X focus to it and be
        // lost; it is sent again until the dialog shows (a second one reaching a window that already shows
        // the dialog only raises it).
        HWND prefs = nullptr;
        for (int attempt = 0; attempt < 3 && !prefs; ++attempt) {
            Front(w);
            Chord(VK_CONTROL, VK_OEM_COMMA);
            WaitFor([&] { return (prefs = FindWindowOf(p.dwProcessId, L"Cobalt Heron Preferences")) != nullptr; }, 10);
        }
        if (!prefs) return nullptr;
        EXPECT_EQ(::GetWindow(prefs, GW_OWNER), w);
        EXPECT_FALSE(::IsWindowEnabled(w)) << "the dialog is modal";
        Settle();
        // The dialog's design units: the output list's box spans 180..536 x 162..192; its menu drops
        // below it, 6 units of margin then rows of 28.
        const RECT c = ClientOnScreen(prefs);
        const float s = static_cast<float>(c.right - c.left) / 560.f;
        auto click = [&](float x, float y) {
            const LPARAM at = MAKELPARAM(static_cast<int>(x * s), static_cast<int>(y * s));
            ::PostMessageW(prefs, WM_MOUSEMOVE, 0, at);
            ::PostMessageW(prefs, WM_LBUTTONDOWN, MK_LBUTTON, at);
            ::PostMessageW(prefs, WM_LBUTTONUP, 0, at);
        };
        click(358, 177);
        Settle();
        if (shot) Shot(prefs, shot);
        click(358, 192 + 6 + 28 + 14);
        Settle();
        return prefs;
    };
    HWND prefs = openAndChooseADevice("windows-preferences-output-list.png");
    ASSERT_TRUE(prefs);
    Shot(prefs, "windows-preferences.png");
    // Tab puts the focus on the first list, the driver (180..536 x 82..112): its ring of the accent colour
    // runs 3 units above it.
    Front(prefs);
    const RECT client = ClientOnScreen(prefs);
    const float ps = static_cast<float>(client.right - client.left) / 560.f;
    auto ringAboveDriver = [&] {
        return (Grab(client).At(static_cast<int>(358 * ps), static_cast<int>(79 * ps)) & 0xffffffu) == 0xd6803au;
    };
    EXPECT_FALSE(ringAboveDriver());
    Keys({{VK_TAB, true}, {VK_TAB, false}});
    EXPECT_TRUE(WaitFor(ringAboveDriver, 10));
    Shot(prefs, "windows-preferences-focus.png");
    // Escape cancels the choice: the file stays as it was.
    Keys({{VK_ESCAPE, true}, {VK_ESCAPE, false}});
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(prefs); }, 10));
    EXPECT_TRUE(::IsWindowEnabled(w));
    EXPECT_EQ(ReadAll(settings), atStart);

    // The same choice with Enter (OK) names the device in the file: the list held one of Wine's devices
    // ("Out: default", ALSA's null device).
    prefs = openAndChooseADevice(nullptr);
    ASSERT_TRUE(prefs);
    Front(prefs);
    Keys({{VK_RETURN, true}, {VK_RETURN, false}});
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(prefs); }, 10));
    std::string outdev;
    EXPECT_TRUE(WaitFor(
        [&] {
            // The [audio] section's key ([midi] has one of the same name).
            std::istringstream lines(ReadAll(settings));
            std::string section;
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.rfind('[', 0) == 0) section = line;
                else if (section == "[audio]" && line.rfind("outdev=", 0) == 0) outdev = line.substr(7);
            }
            return !outdev.empty();
        },
        10))
        << ReadAll(settings);
    RecordProperty("outdev", outdev);
    std::printf("output device chosen in the preferences: \"%s\"\n", outdev.c_str());
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
    EXPECT_EQ(ExitCode(p), 0);
}

// Started with no sound device, the program says so once in a notice over its main window, and goes on:
// the notice is owned by the main window, shows the message's text, closes with Enter, and the program
// then quits as usual. The Windows stage runs this test alone in a HOME without sound (the others see
// ALSA's null device through Wine; tests/CMakeLists.txt).
TEST_F(WindowsProgram, WithoutASoundDeviceANoticeOverTheMainWindowSaysSoAndEnterClosesIt) {
    PROCESS_INFORMATION p = Start();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w);
    HWND notice = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (notice = FindWindowOf(p.dwProcessId, L"Cobalt Heron: no sound")) != nullptr; }, 20));
    EXPECT_EQ(::GetWindow(notice, GW_OWNER), w);
    Settle();
    // The text in the panel's light text colour: many lines of it, not an empty box.
    Shot(notice, "windows-no-sound-notice.png");
    int textPixels = 0;
    for (std::uint32_t v : Grab(ClientOnScreen(notice)).px) {
        const int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
        textPixels += r > 200 && g > 200 && b > 190;
    }
    EXPECT_GT(textPixels, 2000);
    Front(notice);
    Keys({{VK_RETURN, true}, {VK_RETURN, false}});
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(notice); }, 10));
    EXPECT_TRUE(::IsWindowEnabled(w));
    // Once: it does not come back.
    Settle();
    EXPECT_EQ(FindWindowOf(p.dwProcessId, L"Cobalt Heron: no sound"), nullptr);
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
    EXPECT_EQ(ExitCode(p), 0);
}

}  // namespace
