#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/single_instance.h"

namespace heron::platform {
namespace {

// A name of this test run only, so parallel runs and a real program never meet.
std::string TestName() {
    static const std::string name = "CobaltHeronTest-" + std::to_string(::getpid());
    return name;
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
    EXPECT_TRUE(first.TakeFrontRequest());   // both requests taken at once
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

    if (saved.empty()) ::unsetenv("XDG_RUNTIME_DIR"); else ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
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
    SingleInstance second(TestName());
    EXPECT_FALSE(second.AskHolderToFront());  // the squatter never receives our requests

    ASSERT_EQ(::write(done[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(squatter, &status, 0), squatter);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    if (!saved.empty()) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

} // namespace
} // namespace heron::platform
