// The program itself, cobalt-heron, started as a user starts it: without audio devices, twice, and
// stopped by SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/single_instance.h"
#include "plugin/editor_state.h"
#include "tests/support/x_probe.h"

namespace {

namespace fs = std::filesystem;

// The program beside this test program in the build tree.
fs::path ProgramPath() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "cobalt-heron";
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Child {
    pid_t pid = -1;
    fs::path log;
};

Child Start(const fs::path& log) {
    Child c;
    c.log = log;
    c.pid = ::fork();
    if (c.pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string program = ProgramPath().string();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return c;
}

// Kills a child that a failed assertion left running, so that it cannot hold the instance name.
struct Reaper {
    pid_t pid;
    ~Reaper() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The exit status, or -1 when the child did not end within timeoutMs (it is then killed).
int WaitExit(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

bool WaitForText(const fs::path& log, const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadAll(log).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Settings under root with a JACK server that does not exist: no audio device, a quick start.
void QuietSettingsIn(const fs::path& root) {
    fs::create_directories(root / "CobaltHeron");
    std::ofstream(root / "CobaltHeron" / "settings.ini") << "[audio]\ndriver=jack\n";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("JACK_DEFAULT_SERVER", ("heron-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
}

TEST(Program, WithoutDevicesSaysHowToChooseOneRefusesASecondStartAndQuitsOnSigterm) {
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    // One program test at a time: they share the single-instance name, and the display.
    heron::test::DisplayLock displayLock;
    {
        heron::platform::SingleInstance probe("CobaltHeron");
        if (!probe.Acquire()) GTEST_SKIP() << "a Cobalt Heron program is running for this user";
    }
    const fs::path root = fs::temp_directory_path() / ("heron-program-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "CobaltHeron");
    // A refused value is named on start-up and replaced by its default.
    std::ofstream(root / "CobaltHeron" / "settings.ini") << "[audio]\ndriver=jack\nbuffer=-512\n[window]\nx=12\n";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    // A JACK server that does not exist: the program finds no device.
    ::setenv("JACK_DEFAULT_SERVER", ("heron-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    const Child first = Start(root / "first.log");
    Reaper reapFirst{first.pid};
    ASSERT_TRUE(WaitForText(first.log, "press Ctrl+C", 10000)) << ReadAll(first.log);

    const Child second = Start(root / "second.log");
    EXPECT_EQ(WaitExit(second.pid, 10000), 0);
    EXPECT_NE(ReadAll(second.log).find("already running; it was asked to come to the front"), std::string::npos)
        << ReadAll(second.log);

    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(first.pid, 5000), 0);
    const std::string out = ReadAll(first.log);
    // With its window open the program points to the preferences dialog; without one, to the settings keys.
    const bool window = out.find("close the window") != std::string::npos;
    const std::vector<const char*> said =
        window ? std::vector<const char*>{"no audio device could be opened", "File > Preferences..."}
               : std::vector<const char*>{"no audio device could be opened", "settings.ini", "\n    [audio]",
                                          "outdev=", "driver="};
    for (const char* text : said) EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
    EXPECT_NE(out.find("buffer=-512 in [audio], which is not a valid value; buffer=512 is used instead"),
              std::string::npos)
        << out;
    if (window) {
        EXPECT_EQ(out.find("\n    [audio]"), std::string::npos) << out;  // the settings keys
    }
    EXPECT_EQ(out.find("iPlug2: audio shutdown"), std::string::npos) << out;

    // The settings file now holds every key, and the user's own section is still there.
    const std::string settings = ReadAll(root / "CobaltHeron" / "settings.ini");
    for (const char* text : {"driver=jack", "sr=44100", "buffer=512", "[midi]", "inchan=0", "[window]\nx=12"})
        EXPECT_NE(settings.find(text), std::string::npos) << text << " in\n" << settings;
    fs::remove_all(root);
}

// Without a private runtime folder, with the abstract socket name taken by a squatter (here a socket
// of the test's own): the first start runs, a second is refused and still reaches the first.
TEST(Program, ASquattedNameWithoutRuntimeFolderStillAllowsOneInstance) {
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    heron::test::DisplayLock displayLock;
    const fs::path root = fs::temp_directory_path() / ("heron-squat-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "cache");
    // The environment of both starts: no runtime folder, a cache folder of the test's own, no display.
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    } saved[] = {{"XDG_RUNTIME_DIR", "", false}, {"XDG_CACHE_HOME", "", false}, {"DISPLAY", "", false}};
    for (Saved& v : saved)
        if (const char* e = std::getenv(v.name)) v.value = e, v.had = true;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("DISPLAY");
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    QuietSettingsIn(root);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = "CobaltHeron." + std::to_string(::getuid());
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool squatting = squatter >= 0 &&
                           ::bind(squatter, reinterpret_cast<const sockaddr*>(&addr),
                                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
                           ::listen(squatter, 8) == 0;

    const Child first = Start(root / "first.log");
    Reaper reapFirst{first.pid};
    const Child second =
        squatting && WaitForText(first.log, "press Ctrl+C", 10000) ? Start(root / "second.log") : Child{};
    const int secondExit = second.pid > 0 ? WaitExit(second.pid, 10000) : -1;
    for (const Saved& v : saved)
        if (v.had) ::setenv(v.name, v.value.c_str(), 1);
        else ::unsetenv(v.name);
    if (squatter >= 0) ::close(squatter);
    ASSERT_TRUE(squatting) << "the abstract name is taken already (a program of this user without a runtime folder?)";
    ASSERT_GT(second.pid, 0) << ReadAll(first.log);
    EXPECT_EQ(secondExit, 0);
    EXPECT_NE(ReadAll(second.log).find("already running; it was asked to come to the front"), std::string::npos)
        << ReadAll(second.log);
    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(first.pid, 5000), 0) << ReadAll(first.log);
    fs::remove_all(root);
}

TEST(JackProgram, PlaysOnTheJackServerAndQuitsCleanlyOnSigint) {
    const char* server = std::getenv("HERON_JACK_SERVER");
    if (!server || !*server) GTEST_SKIP() << "HERON_JACK_SERVER is not set (scripts/test sets it)";
    heron::test::DisplayLock displayLock;
    {
        heron::platform::SingleInstance probe("CobaltHeron");
        if (!probe.Acquire()) GTEST_SKIP() << "a Cobalt Heron program is running for this user";
    }
    const fs::path root = fs::temp_directory_path() / ("heron-program-jack-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "CobaltHeron");
    std::ofstream(root / "CobaltHeron" / "settings.ini") << "[audio]\ndriver=jack\nsr=48000\n";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("JACK_DEFAULT_SERVER", server, 1);

    const auto start = std::chrono::steady_clock::now();
    const Child program = Start(root / "program.log");
    Reaper reap{program.pid};
    ASSERT_TRUE(WaitForText(program.log, "playing through JACK", 10000)) << ReadAll(program.log);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("[ MEASURE  ] program start to a running stream: %lld ms\n", static_cast<long long>(ms.count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(program.pid, SIGINT), 0);
    EXPECT_EQ(WaitExit(program.pid, 5000), 0);
    const std::string out = ReadAll(program.log);
    EXPECT_NE(out.find("48000 Hz"), std::string::npos) << out;
    EXPECT_EQ(out.find("iPlug2: audio shutdown"), std::string::npos) << out;
    fs::remove_all(root);
}

// A settings folder of the test's own, with a JACK server that does not exist: no audio device, which
// keeps the start quick.
fs::path QuietSettings(const char* name) {
    const fs::path root = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "CobaltHeron");
    std::ofstream(root / "CobaltHeron" / "settings.ini") << "[audio]\ndriver=jack\n";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("JACK_DEFAULT_SERVER", ("heron-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    return root;
}

// Where a top-level window lies in the stacking order (bottom 0), -1 when it is not there.
int StackIndex(Display* d, ::Window w) {
    const auto windows = heron::test::TopLevelWindows(d);
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == w) return static_cast<int>(i);
    return -1;
}

TEST(WindowProgram, ShowsTheEditorRaisesItForASecondStartAndQuitsCleanlyWhenClosed) {
    namespace xp = heron::test;
    if (!xp::HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs this under Xvfb)";
    xp::DisplayLock displayLock;
    {
        heron::platform::SingleInstance probe("CobaltHeron");
        if (!probe.Acquire()) GTEST_SKIP() << "a Cobalt Heron program is running for this user";
    }
    const fs::path root = QuietSettings("heron-window-program");
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);

    const auto start = std::chrono::steady_clock::now();
    const Child first = Start(root / "first.log");
    Reaper reapFirst{first.pid};
    ::Window win = 0;
    ASSERT_TRUE(xp::WaitUntil([&] { return (win = xp::FindWindow(x, "Cobalt Heron", first.pid)) != 0; }, 10000))
        << ReadAll(first.log);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("[ MEASURE  ] program start to a shown window: %lld ms\n", static_cast<long long>(ms.count()));

    // Read back from the server: the menu bar across the top with its titles, the editor below it at
    // the editor's proportions (its canvas).
    xp::Capture c;
    ASSERT_TRUE(xp::WaitUntil([&] {
        c = xp::CaptureWindow(x, win);
        return c.width > 0 && c.At(c.width - 2, 2) == 0x1e1f22u;
    })) << std::hex
        << (c.width > 0 ? c.At(c.width - 2, 2) : 0);
    int barHeight = 0;
    while (barHeight < c.height && c.At(c.width - 2, barHeight) == 0x1e1f22u) ++barHeight;
    EXPECT_NEAR(static_cast<double>(c.width) / (c.height - barHeight),
                static_cast<double>(kCanvasWidth) / kCanvasHeight, 0.01);
    EXPECT_GT(xp::DistinctColours(c, 0, 0, c.width / 8, barHeight), 3u) << "the menu titles";

    // Another window covers ours; a second start brings ours back on top.
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0x00ff00;
    const ::Window cover = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 400, 300, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel, &attrs);
    XMapRaised(x, cover);
    XSync(x, False);
    ASSERT_GT(StackIndex(x, cover), StackIndex(x, win));
    const Child second = Start(root / "second.log");
    EXPECT_EQ(WaitExit(second.pid, 10000), 0);
    EXPECT_NE(ReadAll(second.log).find("asked to come to the front"), std::string::npos) << ReadAll(second.log);
    EXPECT_TRUE(xp::WaitUntil([&] { return StackIndex(x, win) > StackIndex(x, cover); }));
    XDestroyWindow(x, cover);

    // The close button: the editor closes, audio and MIDI shut down in time, the program exits 0.
    xp::RequestClose(x, win);
    EXPECT_EQ(WaitExit(first.pid, 5000), 0);
    const std::string out = ReadAll(first.log);
    EXPECT_EQ(out.find("iPlug2: audio shutdown"), std::string::npos) << out;
    EXPECT_FALSE(xp::Viewable(x, win));
    XCloseDisplay(x);
    fs::remove_all(root);
}

// Another client destroys the main window (not a close request): the program takes the orderly quit
// path and exits 0, never playing on without its window; a later start then runs as the only one.
TEST(WindowProgram, AMainWindowDestroyedFromOutsideQuitsCleanly) {
    namespace xp = heron::test;
    if (!xp::HasDisplay()) GTEST_SKIP() << "no DISPLAY (scripts/test runs this under Xvfb)";
    xp::DisplayLock displayLock;
    {
        heron::platform::SingleInstance probe("CobaltHeron");
        if (!probe.Acquire()) GTEST_SKIP() << "a Cobalt Heron program is running for this user";
    }
    const fs::path root = QuietSettings("heron-destroyed-program");
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Child program = Start(root / "program.log");
    Reaper reap{program.pid};
    ::Window win = 0;
    ASSERT_TRUE(xp::WaitUntil([&] { return (win = xp::FindWindow(x, "Cobalt Heron", program.pid)) != 0; }, 10000))
        << ReadAll(program.log);
    XDestroyWindow(x, win);
    XSync(x, False);
    EXPECT_EQ(WaitExit(program.pid, 5000), 0) << ReadAll(program.log);
    const std::string out = ReadAll(program.log);
    EXPECT_NE(out.find("the main window was destroyed; quitting"), std::string::npos) << out;
    EXPECT_EQ(out.find("iPlug2: audio shutdown"), std::string::npos) << out;
    heron::platform::SingleInstance after("CobaltHeron");
    EXPECT_TRUE(after.Acquire()) << "nothing of the program is left running";
    XCloseDisplay(x);
    fs::remove_all(root);
}

TEST(WindowProgram, WithoutADisplayItPlaysWithoutAWindowAndSaysSoOnce) {
    heron::test::DisplayLock displayLock;
    {
        heron::platform::SingleInstance probe("CobaltHeron");
        if (!probe.Acquire()) GTEST_SKIP() << "a Cobalt Heron program is running for this user";
    }
    const fs::path root = QuietSettings("heron-headless-program");
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    const Child program = Start(root / "program.log");
    Reaper reap{program.pid};
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(WaitForText(program.log, "press Ctrl+C", 10000)) << ReadAll(program.log);
    ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(program.pid, 5000), 0);
    const std::string out = ReadAll(program.log);
    const std::string said = "no display (DISPLAY is not set): running without a window";
    const auto at = out.find(said);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(said, at + 1), std::string::npos) << "said once";
    fs::remove_all(root);
}

}  // namespace
