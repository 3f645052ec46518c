#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
} // namespace heron::platform
