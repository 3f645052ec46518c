// The program itself, cobalt-heron, started as a user starts it: without audio devices, twice, and
// stopped by SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/single_instance.h"

namespace {

namespace fs = std::filesystem;

// The program beside this test program in the build tree.
fs::path ProgramPath() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "cobalt-heron"; }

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

// The exit status, or -1 when the child did not end within timeoutMs (it is then killed).
int WaitExit(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

TEST(Program, WithoutDevicesSaysHowToChooseOneRefusesASecondStartAndQuitsOnSigterm) {
    ASSERT_TRUE(fs::exists(ProgramPath())) << ProgramPath();
    {
        heron::platform::SingleInstance probe("CobaltHeron");
        if (!probe.Acquire()) GTEST_SKIP() << "a Cobalt Heron program is running for this user";
    }
    const fs::path root = fs::temp_directory_path() / ("heron-program-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "CobaltHeron");
    std::ofstream(root / "CobaltHeron" / "settings.ini") << "[audio]\ndriver=jack\n[window]\nx=12\n";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    // A JACK server that does not exist: the program finds no device.
    ::setenv("JACK_DEFAULT_SERVER", ("heron-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    const Child first = Start(root / "first.log");
    ASSERT_TRUE(WaitForText(first.log, "press Ctrl+C", 10000)) << ReadAll(first.log);

    const Child second = Start(root / "second.log");
    EXPECT_EQ(WaitExit(second.pid, 10000), 0);
    EXPECT_NE(ReadAll(second.log).find("already running; it was asked to come to the front"), std::string::npos)
        << ReadAll(second.log);

    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(first.pid, 5000), 0);
    const std::string out = ReadAll(first.log);
    for (const char* text : {"no audio device could be opened", "settings.ini", "[audio]", "outdev=", "driver="})
        EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
    EXPECT_EQ(out.find("iPlug2: audio shutdown"), std::string::npos) << out;

    // The settings file now holds every key, and the user's own section is still there.
    const std::string settings = ReadAll(root / "CobaltHeron" / "settings.ini");
    for (const char* text : {"driver=jack", "sr=44100", "buffer=512", "[midi]", "inchan=0", "[window]\nx=12"})
        EXPECT_NE(settings.find(text), std::string::npos) << text << " in\n" << settings;
    fs::remove_all(root);
}

TEST(JackProgram, PlaysOnTheJackServerAndQuitsCleanlyOnSigint) {
    const char* server = std::getenv("HERON_JACK_SERVER");
    if (!server || !*server) GTEST_SKIP() << "HERON_JACK_SERVER is not set (scripts/test sets it)";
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
    ASSERT_TRUE(WaitForText(program.log, "playing through jack", 10000)) << ReadAll(program.log);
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

} // namespace
