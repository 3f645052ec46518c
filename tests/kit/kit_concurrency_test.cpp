#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kit/core/headless_host.h"
#include "kit/core/idle_timer.h"

namespace {

// The idle timer's own thread and a run loop polling the same timer never run the task twice at once.
TEST(IdleTimerConcurrency, ThreadAndPollNeverOverlap) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int runs = 0;  // plain: the timer's serialisation is what keeps this race-free
    kit::IdleTimer timer([&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        ++runs;
        std::this_thread::yield();
        inside.fetch_sub(1);
    });
    timer.Start();
    double now = 0;
    for (int i = 0; i < 2000; ++i) {
        timer.Poll(now);
        now += 0.021;
    }
    timer.Stop();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GE(runs, 2000);
}

// A parameter's value is read by the audio thread while the host and the editor write it.
TEST(IParamConcurrency, ValueCrossesThreads) {
    kit::IParam p;
    p.InitDouble("Mix", 0.5, 0, 1, 0.001);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        double sum = 0;
        while (!stop.load()) sum += p.Value() + p.GetNormalized();
        EXPECT_GE(sum, 0);
    });
    std::thread host([&] {
        for (int i = 0; i < 20000; ++i) p.SetNormalized((i % 100) / 100.0);
    });
    for (int i = 0; i < 20000; ++i) p.Set((i % 7) / 7.0);
    host.join();
    stop.store(true);
    reader.join();
}

}  // namespace
