// Real-time factor of DelayEngine::Process: seconds of stereo audio processed per second of CPU time
// (the "rtf" counter). Arguments: block size in frames, sample rate in Hz, scenario (0 "Init" defaults,
// 1 worst case).
#include <benchmark/benchmark.h>

#include "kit/core/denormals.h"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/delay_engine.h"
#include "engine/params.h"
#include "tests/engine/engine_setup.h"

namespace {

// The heaviest sound: the shortest delay (20 ms free time up two octaves: 5 ms, so the most clock
// steps per sample), the width line running, chip age at full amount, full wobble, both movement lanes
// on the cutoff, a reverse step and the dub pad held.
void WorstCase(DelayEngine& e) {
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 20);
    e.SetParam(kStep1On, 1);
    e.SetParam(kInt1, 10);  // +24 semitones
    e.SetParam(kDirInt1, 1);
    e.SetParam(kWidth, 1);
    e.SetParam(kCharacter, 1);
    e.SetParam(kModDepth, 1);
    e.SetParam(kModShape, 1);
    e.SetParam(kModRand, 1);
    e.SetParam(kBn1Target, 2);
    e.SetParam(kBn1Depth, 0.8);
    e.SetParam(kBn1Rate, 2);
    e.SetParam(kBn1Shape, 1);
    e.SetParam(kBn2Target, 2);
    e.SetParam(kBn2Depth, -0.6);
    e.SetParam(kBn2Rate, 0.7);
    e.SetParam(kBn2Shape, 0);
    e.SetParam(kPerfXyOn, 1);
    e.SetParam(kPerfX, 0.6);
    e.SetParam(kPerfY, 0.5);
    heron::test::EnterStep(e, 1);  // and stay on it
}

void BM_Process(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    const int block = static_cast<int>(state.range(0));
    const double sampleRate = static_cast<double>(state.range(1));
    const bool worst = state.range(2) != 0;

    auto engine = std::make_unique<DelayEngine>();
    engine->Reset(sampleRate);
    if (worst) WorstCase(*engine);
    engine->SetTransport(true, 120, 0);

    // A second of low-level noise, played in a loop.
    const auto total = static_cast<std::size_t>(sampleRate);
    std::vector<float> inL(total), inR(total), outL(static_cast<std::size_t>(block)), outR(outL.size());
    unsigned seed = 1;
    for (std::size_t i = 0; i < total; ++i) {
        seed = seed * 1664525u + 1013904223u;
        inL[i] = 0.2f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        inR[i] = 0.9f * inL[i];
    }

    std::size_t at = 0;
    for (auto _ : state) {
        if (at + static_cast<std::size_t>(block) > total) at = 0;
        engine->Process(inL.data() + at, inR.data() + at, outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        at += static_cast<std::size_t>(block);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * block / sampleRate;
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel(worst ? "worst case" : "Init");
}

void Args(benchmark::internal::Benchmark* b) {
    for (int scenario : {0, 1})
        for (int rate : {44100, 48000, 96000})
            for (int block : {64, 512}) b->Args({block, rate, scenario});
    b->ArgNames({"block", "rate", "worst"});
}

}  // namespace

BENCHMARK(BM_Process)->Apply(Args)->MinTime(0.5);

// Key lookup walks the table; it runs off the audio path (presets, state), so it only needs to be sane.
static void BM_FindParamByKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FindParamByKey("dir_int3"));
}
BENCHMARK(BM_FindParamByKey);
