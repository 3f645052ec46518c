#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/delay_engine.h"
#include "kit/core/denormals.h"
#include "kit/core/headless_host.h"
#include "plugin/kestrel.h"

// The plug-in core's cost around the engine: Kestrel::ProcessBlock (parameter copy, transport, 64-bit
// to 32-bit conversion, MIDI, publishing) against DelayEngine::Process alone on the same audio, at
// 48 kHz. Compare the two at the same block size; the core should add under 5 %.

namespace {

constexpr double kSampleRate = 48000;

std::vector<double> Tone(int frames, double hz) {
    std::vector<double> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = 0.3 * std::sin(6.283185307179586 * hz * i / kSampleRate);
    return v;
}

void BM_EngineAlone(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    DelayEngine engine;
    engine.Reset(kSampleRate);
    std::vector<float> inL(static_cast<std::size_t>(frames)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    const auto l = Tone(frames, 220), r = Tone(frames, 330);
    for (int i = 0; i < frames; ++i) {
        inL[static_cast<std::size_t>(i)] = static_cast<float>(l[static_cast<std::size_t>(i)]);
        inR[static_cast<std::size_t>(i)] = static_cast<float>(r[static_cast<std::size_t>(i)]);
    }
    // Kestrel flushes denormals for its blocks; the engine alone must run the same way to compare.
    kit::ScopedFlushDenormals flushDenormals;
    for (auto _ : state) {
        engine.SetTransport(false, 120, 0);
        engine.Process(inL.data(), inR.data(), outL.data(), outR.data(), frames);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_KestrelProcessBlock(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    kit::HeadlessHost host;
    Kestrel plug(host.Info());
    host.Attach(&plug);
    host.Reset(kSampleRate, frames, 2, 2, frames);
    host.Input(0) = Tone(frames, 220);
    host.Input(1) = Tone(frames, 330);
    double* ins[] = {host.Input(0).data(), host.Input(1).data()};
    double* outs[] = {host.Output(0).data(), host.Output(1).data()};
    for (auto _ : state) {
        plug.ProcessBlock(ins, outs, frames);
        benchmark::DoNotOptimize(outs[0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

}  // namespace

BENCHMARK(BM_EngineAlone)->Arg(64)->Arg(512);
BENCHMARK(BM_KestrelProcessBlock)->Arg(64)->Arg(512);
