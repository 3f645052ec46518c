// Block time of DelayEngine::Process (64 frames at 48 kHz, the "Init" sound) in the blocks where the
// gesture looper does its bulk work on an 8-bar loop: arming (clears a whole slot) and starting and
// committing an overdub (copies the loop, then rotates the slots). "worst_us" is the slowest block
// seen, "p99_us" and "median_us" its distribution (on a shared machine the maximum includes
// preemption); the plain playing block is the reference. The budget of one block is 1333 us.
#include <benchmark/benchmark.h>

#include "kit/core/denormals.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/delay_engine.h"
#include "engine/params.h"

namespace {

constexpr int kFrames = 64;

struct Rig {
    DelayEngine e;
    float in[kFrames] = {}, outL[kFrames] = {}, outR[kFrames] = {};
    double worst = 0;
    std::vector<double> times;

    Rig() {
        e.Reset(48000);
        e.RequestLoopBars(8);
        for (int i = 0; i < kFrames; ++i) in[i] = (i % 7 - 3) * 0.05f;
    }
    void Block() { e.Process(in, nullptr, outL, outR, kFrames); }
    void TimedBlock(benchmark::State& state) {
        const auto t0 = std::chrono::steady_clock::now();
        Block();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, s);
        times.push_back(s);
        state.SetIterationTime(s);
    }
    void Report(benchmark::State& state) {
        std::sort(times.begin(), times.end());
        if (times.empty()) return;
        state.counters["worst_us"] = worst * 1e6;
        state.counters["p99_us"] = times[times.size() * 99 / 100] * 1e6;
        state.counters["median_us"] = times[times.size() / 2] * 1e6;
    }
    void Set(int param, double value) { e.SetParam(param, value); }

    // An 8-bar loop with every lane busy, restored and playing.
    void LoadFullLoop() {
        std::vector<std::uint8_t> b = {'O', 'W', 'M', 'L', 1, 0, 8};
        const std::uint32_t frames = 8 * 384;
        for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(frames >> s));
        b.push_back(8);
        const int extras[8] = {2, 1, 0, 0, 0, 0, 0, 0};
        for (int lane = 0; lane < 8; ++lane) {
            b.push_back(static_cast<std::uint8_t>(lane + 1));
            b.push_back(0);
            b.push_back(static_cast<std::uint8_t>(extras[lane]));
            b.push_back(lane == 7 ? 1 : 0);
            for (std::uint32_t f = 0; f < frames; ++f)
                for (int j = 0; j <= extras[lane]; ++j) {
                    const std::uint16_t v = lane == 7 ? (f % 96 == 0) : (f / 48) % 2 ? 0xFFFF : 0;
                    b.push_back(v & 0xFF);
                    b.push_back(v >> 8);
                }
        }
        e.ApplyLoopBlob(b.data(), b.size());
        Block();  // taken: stopped
        Set(kPerfLoopPlay, 1);
        Block();  // playing
    }
};

void BM_LooperArmBlock(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    Rig rig;
    rig.Set(kPerfLoopPlay, 1);
    rig.Block();
    for (auto _ : state) {
        rig.Set(kPerfLoopRec, 1);
        rig.TimedBlock(state);  // empty -> armed
        rig.Set(kPerfLoopRec, 0);
        rig.Block();
        rig.Set(kPerfLoopRec, 1);
        rig.Block();  // armed -> empty
        rig.Set(kPerfLoopRec, 0);
        rig.Block();
    }
    rig.Report(state);
}
BENCHMARK(BM_LooperArmBlock)->UseManualTime();

void BM_LooperOverdubStartBlock(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    Rig rig;
    rig.LoadFullLoop();
    for (auto _ : state) {
        rig.Set(kPerfLoopRec, 1);
        rig.TimedBlock(state);  // playing -> overdubbing: copies 8 bars of lanes
        rig.Set(kPerfLoopRec, 0);
        rig.Block();
        rig.Set(kPerfLoopRec, 1);
        rig.Block();  // back to playing, nothing overdubbed
        rig.Set(kPerfLoopRec, 0);
        rig.Block();
    }
    rig.Report(state);
}
BENCHMARK(BM_LooperOverdubStartBlock)->UseManualTime();

void BM_LooperOverdubCommitBlock(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    Rig rig;
    rig.LoadFullLoop();
    for (auto _ : state) {
        rig.Set(kPerfLoopRec, 1);
        rig.Block();  // overdubbing
        rig.Set(kPerfLoopRec, 0);
        rig.Set(kPerfCatch, 1);
        rig.Block();  // something recorded
        rig.Set(kPerfCatch, 0);
        rig.Set(kPerfLoopRec, 1);
        rig.TimedBlock(state);  // commit: overdubbing -> playing
        rig.Set(kPerfLoopRec, 0);
        rig.Block();
    }
    rig.Report(state);
}
BENCHMARK(BM_LooperOverdubCommitBlock)->UseManualTime();

void BM_LooperPlayingBlock(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    Rig rig;
    rig.LoadFullLoop();
    for (auto _ : state) rig.TimedBlock(state);
    rig.Report(state);
}
BENCHMARK(BM_LooperPlayingBlock)->UseManualTime();

// The looper's own share of those blocks: ApplyCommands alone on the engine's eight lanes, 8 bars.
void BM_LoopLanesArmAlone(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    Rig rig;                        // configured by the engine's Reset
    LoopLanes& lp = *rig.e.LooperLanes();
    LoopControls c;
    c.bars = 8;
    for (auto _ : state) {
        c.record = 1;
        lp.ApplyCommands(c);  // empty -> armed: clears the record slot
        c.record = 0;
        lp.ApplyCommands(c);
        c.record = 1;
        state.PauseTiming();
        lp.ApplyCommands(c);  // armed -> empty
        c.record = 0;
        lp.ApplyCommands(c);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoopLanesArmAlone);

void BM_LoopLanesOverdubCopyAlone(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    Rig rig;
    rig.LoadFullLoop();
    LoopLanes& lp = *rig.e.LooperLanes();
    LoopControls c;
    c.play = 1;
    c.bars = 8;
    lp.ApplyCommands(c);
    for (auto _ : state) {
        c.record = 1;
        lp.ApplyCommands(c);  // playing -> overdubbing: copies the loop
        c.record = 0;
        lp.ApplyCommands(c);
        state.PauseTiming();
        c.record = 1;
        lp.ApplyCommands(c);  // back to playing
        c.record = 0;
        lp.ApplyCommands(c);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoopLanesOverdubCopyAlone);

}  // namespace
