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

// --- ASIO: the program with the tests' own ASIO driver (tests/support/test_asio_driver_win32.cpp) ---------

constexpr const char* kAsioName = "Heron Test ASIO";
constexpr const char* kAsioClsid = "{5B0C4A63-9E21-4C5D-8F0B-2D6A9C41E7B3}";

bool SetString(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    if (::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = ::RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

// The driver is registered as an ASIO host finds one (HKLM\SOFTWARE\ASIO\<name> with its class id, the class
// under HKCR\CLSID) while a test runs; its switch (HERON_TEST_ASIO) and its report file reach it through
// the environment that the program inherits.
class WindowsProgramAsio : public WindowsProgram {
protected:
    void SetUp() override {
        WindowsProgram::SetUp();
        report = home / "asio-report.txt";
        log = home / "program.log";
        ::SetEnvironmentVariableW(L"HERON_TEST_ASIO_REPORT", report.wstring().c_str());
        ::SetEnvironmentVariableW(L"HERON_TEST_ASIO", nullptr);
    }
    void TearDown() override {
        WindowsProgram::TearDown();
        Unregister();
        ::SetEnvironmentVariableW(L"HERON_TEST_ASIO_REPORT", nullptr);
        ::SetEnvironmentVariableW(L"HERON_TEST_ASIO", nullptr);
    }
    void Register() {
        const std::string dll = fs::absolute(HERON_TEST_ASIO_DRIVER).string();
        ASSERT_TRUE(fs::exists(dll)) << dll;
        const std::string server = std::string("CLSID\\") + kAsioClsid + "\\InprocServer32";
        ASSERT_TRUE(SetString(HKEY_CLASSES_ROOT, server, nullptr, dll));
        ASSERT_TRUE(SetString(HKEY_CLASSES_ROOT, server, "ThreadingModel", "Apartment"));
        const std::string entry = std::string("SOFTWARE\\ASIO\\") + kAsioName;
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, entry, "CLSID", kAsioClsid));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, entry, "Description", kAsioName));
    }
    static void Unregister() {
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\ASIO\\") + kAsioName).c_str());
        ::RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kAsioClsid).c_str());
    }
    void UseAsio(const char* faultSwitch, const char* outdev = kAsioName) {
        std::ofstream(settings) << "[audio]\ndriver=asio\noutdev=" << outdev << "\nsr=48000\nbuffer=256\n";
        if (faultSwitch) ::SetEnvironmentVariableA("HERON_TEST_ASIO", faultSwitch);
    }
    // Started with its standard error (where it writes its messages) in the log file.
    PROCESS_INFORMATION StartLogged() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE file = ::CreateFileW(log.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = file;
        si.hStdError = file;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + fs::absolute(HERON_PROGRAM).wstring() + L"\"";
        EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
        ::CloseHandle(file);
        started.push_back(pi);
        return pi;
    }
    bool LogHas(const std::string& text, double seconds = 20) {
        return WaitFor([&] { return ReadAll(log).find(text) != std::string::npos; }, seconds);
    }
    bool ReportHas(const std::string& text, double seconds = 20) {
        return WaitFor([&] { return ReadAll(report).find(text) != std::string::npos; }, seconds);
    }
    // The driver's last measurement of what the program wrote into its output buffers.
    struct Stats {
        long long frames = 0;
        double peak = 0, before = 0, echo = 0, echoMs = 0;
    };
    Stats LastStats() {
        Stats st;
        std::istringstream lines(ReadAll(report));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("stats ", 0) == 0)
                std::sscanf(line.c_str(), "stats frames=%lld peak=%lf before=%lf echo=%lf echo_ms=%lf", &st.frames,
                            &st.peak, &st.before, &st.echo, &st.echoMs);
        return st;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Closes the notice over the main window with Enter.
    void CloseNotice(const PROCESS_INFORMATION& p, const char* shot = nullptr) {
        HWND notice = nullptr;
        ASSERT_TRUE(
            WaitFor([&] { return (notice = FindWindowOf(p.dwProcessId, L"Cobalt Heron: no sound")) != nullptr; }, 20))
            << ReadAll(log);
        Settle();
        if (shot) Shot(notice, shot);
        Front(notice);
        Keys({{VK_RETURN, true}, {VK_RETURN, false}});
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(notice); }, 10));
    }
    // The same, then File > Quit: exit code 0.
    void CloseNoticeAndQuit(const PROCESS_INFORMATION& p, HWND w, const char* shot = nullptr) {
        CloseNotice(p, shot);
        ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
        EXPECT_EQ(ExitCode(p), 0);
    }

    fs::path report, log;
};

// Preferences offers ASIO by its name and lists the installed driver; choosing it and OK writes
// driver=asio, and the plug-in's audio reaches the driver's output buffers: the driver's bursts come back.
TEST_F(WindowsProgramAsio, ChosenInPreferencesItIsWrittenToTheSettingsAndThePluginPlaysThroughTheDriver) {
    Register();
    PROCESS_INFORMATION p = StartLogged();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w);
    HWND prefs = nullptr;
    for (int attempt = 0; attempt < 3 && !prefs; ++attempt) {
        Front(w);
        Chord(VK_CONTROL, VK_OEM_COMMA);
        WaitFor([&] { return (prefs = FindWindowOf(p.dwProcessId, L"Cobalt Heron Preferences")) != nullptr; }, 10);
    }
    ASSERT_TRUE(prefs);
    Settle();
    const RECT c = ClientOnScreen(prefs);
    const float s = static_cast<float>(c.right - c.left) / 560.f;
    auto click = [&](float x, float y) {
        const LPARAM at = MAKELPARAM(static_cast<int>(x * s), static_cast<int>(y * s));
        ::PostMessageW(prefs, WM_MOUSEMOVE, 0, at);
        ::PostMessageW(prefs, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(prefs, WM_LBUTTONUP, 0, at);
    };
    // The driver list (180..536 x 82..112) drops its rows of 28 below it, 6 units down: Automatic,
    // WASAPI, DirectSound, ASIO.
    click(358, 97);
    Settle();
    Shot(prefs, "windows-preferences-driver-list.png");
    click(358, 112 + 6 + 3 * 28 + 14);
    // Listing the drivers loads each once to ask it its channels, rates and buffer sizes.
    EXPECT_TRUE(ReportHas("init"));
    Settle();
    // The output list (180..536 x 162..192): "Default device", then the driver by its name.
    click(358, 177);
    Settle();
    Shot(prefs, "windows-preferences-asio-drivers.png");
    click(358, 192 + 6 + 28 + 14);
    Settle();
    Shot(prefs, "windows-preferences-asio.png");
    // The buffer list (180..536 x 242..272) offers the driver's sizes, its preferred 256 first: chosen.
    click(358, 257);
    Settle();
    Shot(prefs, "windows-preferences-asio-buffers.png");
    click(358, 272 + 6 + 14);
    Settle();
    Front(prefs);
    Keys({{VK_RETURN, true}, {VK_RETURN, false}});
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(prefs); }, 10));
    EXPECT_TRUE(WaitFor([&] { return ReadAll(settings).find("driver=asio") != std::string::npos; }, 10))
        << ReadAll(settings);
    EXPECT_NE(ReadAll(settings).find(std::string("outdev=") + kAsioName), std::string::npos) << ReadAll(settings);
    EXPECT_NE(ReadAll(settings).find("buffer=256"), std::string::npos) << ReadAll(settings);
    // Three seconds of stream: a burst at a quarter second, the next at 2.25 s.
    ASSERT_TRUE(ReportHas("start")) << ReadAll(report);
    EXPECT_TRUE(ReportHas("buffers 256 at")) << ReadAll(report);
    ASSERT_TRUE(WaitFor([&] { return LastStats().frames >= 3 * 48000; }, 30)) << ReadAll(report);
    const Stats st = LastStats();
    RecordProperty("asio_output_peak", std::to_string(st.peak));
    RecordProperty("asio_echo_ms", std::to_string(st.echoMs));
    std::printf("ASIO output: peak %.4f, before the first burst %.4f, loudest after a burst %.4f at %.1f ms\n", st.peak,
                st.before, st.echo, st.echoMs);
    EXPECT_GT(st.peak, 0.01) << "the plug-in's output never reached the driver";
    EXPECT_GT(st.echo, 0.001) << "nothing came back after the burst ended";
    // Help > About carries ASIO's trademark line, for a person to look at.
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_ABOUT, 0);
    HWND about = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (about = FindWindowOf(p.dwProcessId, L"About Cobalt Heron")) != nullptr; }, 10));
    if (about) {
        Settle();
        Shot(about, "windows-about.png");
        ::PostMessageW(about, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }, 10));
    }
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
    EXPECT_EQ(ExitCode(p), 0);
    EXPECT_TRUE(ReportHas("stop"));
}

// A driver that does not initialise: the notice over the main window names the driver and the reason, the
// program runs on without sound and quits as usual.
TEST_F(WindowsProgramAsio, ADriverThatFailsToInitialiseIsNamedWithTheReasonAndTheProgramRunsOn) {
    Register();
    UseAsio("fail-init");
    PROCESS_INFORMATION p = StartLogged();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w);
    EXPECT_TRUE(LogHas("runs without sound")) << ReadAll(log);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find(std::string("initializing driver (") + kAsioName + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("The driver said:"), std::string::npos) << text;
    // The driver's own words.
    EXPECT_NE(text.find("the test driver was told to fail"), std::string::npos) << text;
    CloseNoticeAndQuit(p, w, "windows-asio-driver-fails-notice.png");
}

// No ASIO driver installed: the message says so.
TEST_F(WindowsProgramAsio, WithoutAnAsioDriverTheMessageSaysNoneIsInstalled) {
    Unregister();
    UseAsio(nullptr, "");
    PROCESS_INFORMATION p = StartLogged();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w);
    EXPECT_TRUE(LogHas("No ASIO driver is installed")) << ReadAll(log);
    CloseNotice(p);
    // The dialog's output list says so too (a picture for a person to look at).
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_PREFERENCES, 0);
    HWND prefs = nullptr;
    EXPECT_TRUE(
        WaitFor([&] { return (prefs = FindWindowOf(p.dwProcessId, L"Cobalt Heron Preferences")) != nullptr; }, 10));
    if (prefs) {
        Settle();
        Shot(prefs, "windows-preferences-no-asio-driver.png");
        ::PostMessageW(prefs, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(prefs); }, 10));
    }
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
    EXPECT_EQ(ExitCode(p), 0);
}

// The driver asks for a reset while its stream runs: the program reopens the stream, which runs on; when
// the driver then fails, the stream stops with a notice, and the program quits as usual.
TEST_F(WindowsProgramAsio, AResetRequestReopensTheStreamOrStopsItWithAMessage) {
    Register();
    for (const char* mode : {"reset", "reset-fail"}) {
        SCOPED_TRACE(mode);
        std::error_code ignored;
        fs::remove(report, ignored);
        UseAsio(mode);
        PROCESS_INFORMATION p = StartLogged();
        HWND w = MainWindowOf(p);
        ASSERT_TRUE(w);
        ASSERT_TRUE(ReportHas("reset asked")) << ReadAll(report) << ReadAll(log);
        if (std::string(mode) == "reset") {
            EXPECT_TRUE(LogHas("driver asked for a reset; playing again")) << ReadAll(log);
            // Started again after the request, and it runs: its buffers go on.
            EXPECT_TRUE(WaitFor([&] { return Count(ReadAll(report), "start") >= 2; }, 20)) << ReadAll(report);
            const long long frames = LastStats().frames;
            EXPECT_TRUE(WaitFor([&] { return LastStats().frames > frames; }, 20)) << ReadAll(report);
            ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
            EXPECT_EQ(ExitCode(p), 0);
        } else {
            EXPECT_TRUE(LogHas("could not be opened again")) << ReadAll(log);
            CloseNoticeAndQuit(p, w, "windows-asio-reset-fails-notice.png");
        }
        ::SetEnvironmentVariableW(L"HERON_TEST_ASIO_RESET_SENT", nullptr);
    }
}

// A driver whose stop never returns: the program still quits within its 3000 ms limit, with exit code 0
// and the debug line that says the shutdown was given up.
TEST_F(WindowsProgramAsio, ADriverThatBlocksInStopStillLetsTheProgramQuitWithinTheLimit) {
    Register();
    UseAsio("block-stop");
    PROCESS_INFORMATION p = StartLogged();
    HWND w = MainWindowOf(p);
    ASSERT_TRUE(w);
    ASSERT_TRUE(ReportHas("start")) << ReadAll(log);
    const auto asked = Clock::now();
    ::PostMessageW(w, WM_COMMAND, HERON_CMD_QUIT, 0);
    EXPECT_EQ(ExitCode(p), 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    RecordProperty("blocked_quit_seconds", std::to_string(seconds));
    std::printf("quit with a driver blocked in stop: %.2f s\n", seconds);
    EXPECT_LT(seconds, 10.0) << "the limit is 3000 ms; the rest is the windows closing and Wine ending the process";
    EXPECT_TRUE(ReportHas("stop blocks"));
    EXPECT_NE(ReadAll(log).find("shutdown timed out"), std::string::npos) << ReadAll(log);
}

}  // namespace
