#include <benchmark/benchmark.h>

#include "kit/core/denormals.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "engine/delay_voice.h"
#include "engine/dsp.h"

// Cost of one DelayVoice::Tick at 48 kHz with the whole colouring chain on (hiss, clock leak,
// saturator, leak low-pass, compander, SCREAM loop filter). The short delay is the worst case: about
// 34 bucket clock steps per sample at 5 ms, against 0.34 at 500 ms.
static void BM_DelayVoiceTick(benchmark::State& state) {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    constexpr double fs = 48000;
    const double delaySeconds = static_cast<double>(state.range(0)) * 1e-3;
    static const double gains[kFlavourCount] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};

    auto voice = std::make_unique<DelayVoice>();
    voice->Init(0x5EED0001);
    for (fe::Flavor* f : {static_cast<fe::Flavor*>(&voice->cream), static_cast<fe::Flavor*>(&voice->acid),
                          static_cast<fe::Flavor*>(&voice->twin), static_cast<fe::Flavor*>(&voice->liquid),
                          static_cast<fe::Flavor*>(&voice->scream),
                          static_cast<fe::Flavor*>(&voice->reverseScream)}) {
        f->sampleRate = fs;
        f->SampleRateChanged();
        f->Reset();
    }
    voice->crossfadeLength = 480;
    voice->flavour = voice->previousFlavour = kFlavourScream;

    // Values as the engine derives them at chip age 0.8 and the default filter.
    const double clockRate = 8192.0 / delaySeconds;
    const double age = 0.8, b = 0.6;
    VoiceParams p;
    p.clockRatio = clockRate / fs;
    p.lineCutoff = std::min(0.45 * fs, 0.45 * clockRate);
    p.compander = 1;
    p.hiss = std::sqrt(4 * delaySeconds) * age * 0.002;
    p.clockLeak = age * age * 0.0015;
    p.feedback = 0.6;
    p.loopGain = 0.569;
    p.envAttack = std::exp(-1 / (0.002 * fs));
    p.envRelease = std::exp(-1 / (0.040 * fs));
    p.flavour = kFlavourScream;
    p.flavourCutoff = 5000;
    p.flavourResonance = 0.3;
    p.flavourGains = gains;
    p.satDrive = 1.6 - 1.25 * b;
    p.satBias = 0.3 * b;
    p.leakCoeff = 1 - std::exp(-2 * std::numbers::pi * 3000 / fs);
    p.leakGain = std::exp(-0.05 * b * delaySeconds);
    p.ageMix = std::min(4 * b, 1.0);
    p.dropoutGain = 1;

    std::uint64_t noise = 12345;
    for (auto _ : state) {
        const double in = 0.3 * NextNoise(noise);
        benchmark::DoNotOptimize(voice->Tick(in, voice->feedbackSample, fs, p));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelayVoiceTick)->ArgName("delay_ms")->Arg(5)->Arg(500);
