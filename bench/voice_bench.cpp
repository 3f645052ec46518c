#include <benchmark/benchmark.h>

#include "kit/core/denormals.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "engine/delay_voice.h"
#include "engine/dsp.h"
#include "tests/engine/engine_setup.h"

// Cost of one DelayVoice::Tick at 48 kHz with the whole colouring chain on (hiss, clock leak,
// saturator, leak low-pass, compander, SCREAM loop filter). The short delay is the worst case: about
// 34 bucket clock steps per sample at 5 ms, against 0.34 at 500 ms.
static void BM_DelayVoiceTick(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    constexpr double fs = 48000;
    const double delaySeconds = static_cast<double>(state.range(0)) * 1e-3;
    static const double gains[kFlavourCount] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};

    auto voice = std::make_unique<DelayVoice>();
    heron::test::ResetVoiceLikeEngine(*voice, 0x5EED0001, fs);
    voice->flavour = voice->previousFlavour = kFlavourScream;

    // Values as the engine derives them at chip age 0.8 and the default filter.
    const double age = 0.8, b = 0.6;
    VoiceParams p;
    heron::test::SetChipAgeColouring(p, fs, age, b);
    heron::test::SetLineDelay(p, fs, delaySeconds, age, b);
    p.feedback = 0.6;
    p.loopGain = 0.569;
    p.flavour = kFlavourScream;
    p.flavourCutoff = 5000;
    p.flavourResonance = 0.3;
    p.flavourGains = gains;
    p.dropoutGain = 1;

    std::uint64_t noise = 12345;
    for (auto _ : state) {
        const double in = 0.3 * NextNoise(noise);
        benchmark::DoNotOptimize(voice->Tick(in, voice->feedbackSample, fs, p));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelayVoiceTick)->ArgName("delay_ms")->Arg(5)->Arg(500);

// The same on the x86-64 baseline instruction set, where the processor would take the wider one.
static void BM_DelayVoiceTickBaseline(benchmark::State& state) {
    const LineIsa isa = ActiveLineIsa();
    SelectLineIsa(LineIsa::kBaseline);
    BM_DelayVoiceTick(state);
    SelectLineIsa(isa);
}
BENCHMARK(BM_DelayVoiceTickBaseline)->ArgName("delay_ms")->Arg(5)->Arg(500);
