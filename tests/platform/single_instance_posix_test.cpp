#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace heron::platform {
namespace {

// A name of this test run only, so parallel runs and a real program never meet.
std::string TestName() {
    static const std::string name = "CobaltHeronTest-" + std::to_string(::getpid());
    return name;
}

// Where there is no private runtime folder the lock lives in the cache folder: a temporary one for
// these tests, never a real home's.
struct TestCacheHome {
    TestCacheHome() {
        char folder[] = "/tmp/heron-cache-XXXXXX";
        if (::mkdtemp(folder)) path = folder;
        if (!path.empty()) ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
    }
    ~TestCacheHome() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
const TestCacheHome testCacheHome;

// Takes XDG_RUNTIME_DIR away for a scope: the case of a machine without a private runtime folder.
class NoRuntimeFolder {
public:
    NoRuntimeFolder() {
        const char* before = std::getenv("XDG_RUNTIME_DIR");
        if (before) saved_ = before, had_ = true;
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~NoRuntimeFolder() {
        if (had_) ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Binds the abstract name a holder without a private folder would use, as a squatter does.
int SquatAbstractName(const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string full = name + "." + std::to_string(::getuid());
    std::memcpy(addr.sun_path + 1, full.data(), full.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when another process of ours gets the name while this one holds it.
bool OtherProcessAcquires(const std::string& name) {
    const pid_t child = ::fork();
    if (child == 0) {
        SingleInstance other(name);
        ::_exit(other.Acquire() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

TEST(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns) {
    auto first = std::make_unique<SingleInstance>(TestName());
    ASSERT_TRUE(first->Acquire());
    EXPECT_TRUE(first->Acquire());  // holding it already

    SingleInstance second(TestName());
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());

    // Another process is refused too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance other(TestName());
        ::_exit(other.Acquire() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Once the first is gone, the name is free again.
    first.reset();
    EXPECT_TRUE(second.Acquire());
    SingleInstance other(TestName() + "-other");
    EXPECT_TRUE(other.Acquire());
}

TEST(SingleInstance, RefusedStartAsksTheHolderToComeToTheFront) {
    SingleInstance first(TestName());
    ASSERT_TRUE(first.Acquire());
    EXPECT_FALSE(first.TakeFrontRequest());

    SingleInstance second(TestName());
    ASSERT_FALSE(second.Acquire());
    EXPECT_TRUE(second.AskHolderToFront());
    EXPECT_TRUE(second.AskHolderToFront());
    EXPECT_TRUE(first.TakeFrontRequest());  // both requests taken at once
    EXPECT_FALSE(first.TakeFrontRequest());

    SingleInstance nobody(TestName() + "-none");
    EXPECT_FALSE(nobody.AskHolderToFront());
}

// The same rules hold in the private runtime folder, and a lock left by a killed holder frees itself.
TEST(SingleInstance, PrivateRuntimeFolderHoldsTheLock) {
    char folder[] = "/tmp/heron-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);  // mode 0700, ours
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    {
        auto first = std::make_unique<SingleInstance>(TestName());
        ASSERT_TRUE(first->Acquire());
        SingleInstance second(TestName());
        EXPECT_FALSE(second.Acquire());
        EXPECT_TRUE(second.AskHolderToFront());
        EXPECT_TRUE(first->TakeFrontRequest());

        first.reset();
        EXPECT_TRUE(second.Acquire());
        EXPECT_TRUE(second.IsHeld());
    }
    // A child that takes the lock and dies without cleaning up leaves nothing that refuses a new start.
    const std::string name = TestName();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* leaked = new SingleInstance(name);
        ::_exit(leaked->Acquire() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    SingleInstance after(TestName());
    EXPECT_TRUE(after.Acquire());
    EXPECT_FALSE(after.TakeFrontRequest());

    if (saved.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    else ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(folder);
}

// Abstract socket names have no owner: another local user binding ours first must not stop us.
TEST(SingleInstance, NameTakenByAnotherUserDoesNotCount) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    ::unsetenv("XDG_RUNTIME_DIR");

    const std::string name = TestName();  // before the fork: the child's pid would name another lock
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        // Bind our user's name as another user, the way a squatter would, then wait to be told to go.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string full = name + "." + std::to_string(::getuid());
        std::memcpy(addr.sun_path + 1, full.data(), full.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 8) != 0) ::_exit(3);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        if (::read(done[0], &c, 1) < 0) ::_exit(5);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    SingleInstance ours(TestName());
    EXPECT_TRUE(ours.Acquire());
    EXPECT_TRUE(ours.IsHeld());
    // Still one instance per user, and the front request reaches ours, never the squatter.
    SingleInstance second(TestName());
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(OtherProcessAcquires(TestName()));
    EXPECT_TRUE(second.AskHolderToFront());
    EXPECT_TRUE(ours.TakeFrontRequest());

    ASSERT_EQ(::write(done[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(squatter, &status, 0), squatter);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    if (!saved.empty()) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// Without a private runtime folder a squatter on the abstract name (here the test's own socket) must
// neither stop the program nor let a second instance of the same user run.
TEST(SingleInstance, SquattedNameWithoutRuntimeFolderStillAllowsOneInstance) {
    NoRuntimeFolder noRuntime;
    const std::string name = TestName() + "-squat";
    const int squatter = SquatAbstractName(name);
    ASSERT_GE(squatter, 0);
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.Acquire());
        SingleInstance second(name);
        EXPECT_FALSE(second.Acquire());
        EXPECT_FALSE(OtherProcessAcquires(name));
        // The front request goes through the private folder, past the squatter.
        EXPECT_TRUE(second.AskHolderToFront());
        EXPECT_TRUE(first.TakeFrontRequest());
        // The lock and its channel live in a folder only we can enter.
        struct stat st {};
        const std::string folder = testCacheHome.path + "/CobaltHeron";
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    SingleInstance after(name);
    EXPECT_TRUE(after.Acquire()) << "the lock went with its holder";
    ::close(squatter);
}

// The cache folder holds the lock only as a folder of the user's own that nobody else may write.
TEST(SingleInstance, CacheFolderIsMadePrivateOrNotUsed) {
    NoRuntimeFolder noRuntime;
    const std::string folder = testCacheHome.path + "/CobaltHeron";
    const std::string elsewhere = testCacheHome.path + "/elsewhere";
    const std::string name = TestName() + "-cache";
    const struct {
        const char* name;
        bool link;          // the folder is a link to elsewhere
        bool lockInFolder;  // the lock file is expected in the folder (and the folder is then 0700)
    } cases[] = {{"our folder left open to others", false, true}, {"a link to another folder", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
        if (c.link) {
            ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
        } else {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        }
        SingleInstance first(name);
        ASSERT_TRUE(first.Acquire());
        SingleInstance second(name);
        EXPECT_FALSE(second.Acquire());
        bool lockFile = false;
        for (const auto& e : std::filesystem::directory_iterator(c.link ? elsewhere : folder))
            lockFile = lockFile || e.path().extension() == ".lock";
        EXPECT_EQ(lockFile, c.lockInFolder);
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        if (!c.link) {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    std::filesystem::remove_all(folder);
}

// Sets an environment variable for a scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        const char* before = std::getenv(name);
        if (before) saved_ = before, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (had_) ::setenv(name_, saved_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

// How many sockets carry an abstract name that contains text.
int AbstractNameCount(const std::string& text) {
    std::ifstream table("/proc/net/unix");
    int count = 0;
    for (std::string line; std::getline(table, line);) {
        const auto at = line.find(" @");
        if (at != std::string::npos && line.find(text, at) != std::string::npos) ++count;
    }
    return count;
}

std::string TempSocketPath(const std::string& name) {
    return "/tmp/cobalt-heron-" + std::to_string(::getuid()) + "/" + name + ".sock";
}

void RemoveTempFiles(const std::string& name) {
    const std::string stem = "/tmp/cobalt-heron-" + std::to_string(::getuid()) + "/" + name;
    ::unlink((stem + ".lock").c_str());
    ::unlink((stem + ".sock").c_str());
}

// The two ways the lock used to end up on an abstract socket name: no cache folder at all (an
// unwritable home), and a cache folder whose path is too long for a socket address. Either way the
// lock now lives in a folder of ours whose socket path fits, and a squatter on the old abstract name
// changes nothing.
TEST(SingleInstance, WithoutAUsableCacheFolderTheLockStillHoldsAndNeedsNoAbstractName) {
    NoRuntimeFolder noRuntime;
    const std::string blocker = testCacheHome.path + "/a-file";
    std::ofstream(blocker) << "x";
    const std::string longFolder = testCacheHome.path + "/" + std::string(60, 'h') + "/" + std::string(60, 'o');
    std::filesystem::create_directories(longFolder);
    const struct {
        const char* what;
        std::string cache;
    } cases[] = {{"no cache folder can be made", blocker + "/cache"}, {"cache folder path too long", longFolder}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        const std::string name = TestName() + "-nocache";
        const int squatter = SquatAbstractName(name);
        ASSERT_GE(squatter, 0);
        {
            SingleInstance first(name);
            ASSERT_TRUE(first.Acquire());
            SingleInstance second(name);
            EXPECT_FALSE(second.Acquire());
            EXPECT_FALSE(OtherProcessAcquires(name));
            EXPECT_TRUE(second.AskHolderToFront());
            EXPECT_TRUE(first.TakeFrontRequest());
            struct stat st {};
            EXPECT_EQ(::lstat(TempSocketPath(name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            EXPECT_EQ(AbstractNameCount(name), 1) << "an abstract name was bound besides the squatter's";
        }
        ::close(squatter);
        RemoveTempFiles(name);
    }
}

// Connections that send no request neither count as one nor keep a real request out.
TEST(SingleInstance, SilentConnectionsAreDroppedAndRequestsStillArrive) {
    NoRuntimeFolder noRuntime;
    const std::string name = TestName() + "-silent";
    SingleInstance holder(name);
    ASSERT_TRUE(holder.Acquire());
    ASSERT_GE(holder.Fd(), 0);

    // The socket file is found the way a later start finds it.
    const std::string host = [] {
        char h[256] = {};
        ::gethostname(h, sizeof h - 1);
        return std::string(h);
    }();
    const std::string path = testCacheHome.path + "/CobaltHeron/" + name + "." + host + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // As many as the listener queues: a blocking connect beyond that would wait for the holder.
    constexpr int kSilent = 8;
    std::vector<int> silent;
    for (int i = 0; i < kSilent; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        silent.push_back(fd);
    }
    // Each call takes a bounded share of the waiting connections; none of them is a request.
    for (int call = 0; call < kSilent; ++call) EXPECT_FALSE(holder.TakeFrontRequest());

    SingleInstance later(name);
    ASSERT_FALSE(later.Acquire());
    ASSERT_TRUE(later.AskHolderToFront());
    EXPECT_TRUE(holder.TakeFrontRequest());
    for (int fd : silent) ::close(fd);
}

}  // namespace
}  // namespace heron::platform
