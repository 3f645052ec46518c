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
