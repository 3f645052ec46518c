#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace pf = heron::platform;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void Knock() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    void Drain() {
        char c;
        EXPECT_EQ(::read(fds[0], &c, 1), 1);
    }
};

}  // namespace

TEST(EventLoop, RunsReadyDescriptorsAndDueTimersOnItsOwnThread) {
    pf::EventLoop loop;
    Pipe pipe;
    int reads = 0, ticks = 0;
    loop.AddFd(pipe.fds[0], [&] {
        pipe.Drain();
        ++reads;
    });
    loop.AddTimer(0.001, [&] { ++ticks; });
    pipe.Knock();
    loop.RunOnce(0.0);
    EXPECT_EQ(reads, 1);
    while (ticks < 3) loop.RunOnce();  // each round waits for the timer, so this ends
    EXPECT_EQ(reads, 1);
}

TEST(EventLoop, AThrowingHandlerIsContainedAndTheLoopGoesOn) {
    pf::EventLoop loop;
    Pipe pipe;
    int after = 0;
    loop.AddFd(pipe.fds[0], [&] {
        pipe.Drain();
        throw std::runtime_error("bad event");
    });
    loop.AddTimer(0.001, [&] { throw 42; });
    loop.AddTimer(0.001, [&] {
        if (++after == 3) loop.Quit();
    });
    pipe.Knock();
    loop.Run();
    EXPECT_EQ(after, 3);
}

TEST(EventLoop, HandlersMayRemoveThemselvesAndOthers) {
    pf::EventLoop loop;
    Pipe pipe;
    int runs = 0, other = 0;
    int otherId = loop.AddTimer(0.001, [&] { ++other; });
    int selfId = 0;
    selfId = loop.AddFd(pipe.fds[0], [&] {
        ++runs;
        loop.RemoveFd(selfId);
        loop.RemoveTimer(otherId);
    });
    pipe.Knock();
    loop.RunOnce(0.0);
    loop.RunOnce(0.01);  // the pipe still has its byte: a removed watch must not run again
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(other, 0);
}

TEST(EventLoop, WakeTimerRunsItAtTheNextRound) {
    pf::EventLoop loop;
    int ticks = 0;
    const int id = loop.AddTimer(3600.0, [&] { ++ticks; });
    loop.RunOnce(0.0);
    EXPECT_EQ(ticks, 0);
    loop.WakeTimer(id);
    loop.RunOnce(0.0);
    EXPECT_EQ(ticks, 1);
}

// A timer may run early, in a wake-up that the thread has anyway, by at most the share it asked for and
// never more than half its period; one without a share runs when due.
TEST(EventLoop, ATimerRunsEarlyInASharedWakeUpByAtMostItsShare) {
    pf::EventLoop loop;
    struct Tick {
        double at = 0;
        int round = 0;
    };
    int round = 0;
    auto first = [&](Tick& t) {
        if (t.round == 0) t = {pf::SteadySeconds(), round};
    };
    const double added = pf::SteadySeconds();
    Tick sharing, capped, plain;
    loop.AddTimer(
        1.0, [&] { first(sharing); }, 0.4);
    loop.AddTimer(
        1.0, [&] { first(capped); }, 10.0);
    loop.AddTimer(1.0, [&] { first(plain); });
    // Rounds of 10 ms stand in for the wake-ups of other timers.
    while (plain.round == 0 && pf::SteadySeconds() < added + 30.0) ++round, loop.RunOnce(0.01);
    ASSERT_GT(sharing.round, 0);
    ASSERT_GT(capped.round, 0);
    EXPECT_GE(sharing.at, added + 0.6);
    EXPECT_GE(capped.at, added + 0.5);
    EXPECT_GE(plain.at, added + 1.0 - 0.004);
    EXPECT_LT(sharing.round, plain.round);  // early, not when due
}

// A timer that may run late never wakes the thread for itself while a faster timer runs within its
// window: each of its ticks runs in one of the faster timer's rounds, and its rate holds.
TEST(EventLoop, ATimerThatMayWaitRidesOnAFasterTimersWakeUps) {
    pf::EventLoop loop;
    int round = 0, lastFrameRound = -1, idles = 0, alone = 0;
    loop.AddTimer(0.03, [&] { lastFrameRound = round; });
    loop.AddTimer(
        0.1,
        [&] {
            ++idles;
            alone += lastFrameRound != round;
        },
        0.01, 0.05);
    const double start = pf::SteadySeconds();
    // The frame timer runs first in a round: it was added first.
    while (idles < 5) ++round, loop.RunOnce(10.0);
    EXPECT_EQ(alone, 0) << "ticks that woke the thread for themselves";
    EXPECT_GE(pf::SteadySeconds() - start, 5 * 0.1 - 0.01);
}

TEST(EventLoop, APausedTimerStaysSilentEvenWhenWokenAndResumesAtTheNextRound) {
    pf::EventLoop loop;
    int ticks = 0, other = 0;
    const int id = loop.AddTimer(0.001, [&] { ++ticks; });
    loop.AddTimer(0.001, [&] { ++other; });
    loop.WakeTimer(id);
    loop.RunOnce(0.0);
    const int before = ticks;
    ASSERT_EQ(before, 1);
    loop.PauseTimer(id, true);
    loop.WakeTimer(id);
    for (int i = 0; i < 5; ++i) loop.RunOnce(0.002);
    EXPECT_EQ(ticks, before);
    EXPECT_GT(other, 0);  // the loop itself went on
    loop.PauseTimer(id, false);
    loop.RunOnce(0.0);
    EXPECT_EQ(ticks, before + 1);
}

TEST(EventLoop, PostedTasksRunAfterTheCurrentHandlersAndDoNotWait) {
    pf::EventLoop loop;
    std::vector<int> order;
    // The timer repeats; on a slow machine it is due again by the next round, so it acts only once.
    bool fired = false;
    loop.AddTimer(0.001, [&] {
        if (fired) return;
        fired = true;
        order.push_back(1);
        loop.Post([&] {
            order.push_back(2);
            loop.Post([&] { order.push_back(3); });
        });
    });
    while (order.empty()) loop.RunOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    loop.RunOnce(3600.0);  // a pending task: this round does not wait
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
