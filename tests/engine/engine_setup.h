#pragma once
// The engine's own set-up of a delay line and of its colouring values, and the entry into step mode,
// for the code that drives voices or engines from outside: the engine tests, the reference runs and the
// benchmarks in bench/ (header only, the engine library is all it needs).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/delay_engine.h"
#include "engine/delay_voice.h"
#include "engine/flavors.h"
#include "engine/params.h"

namespace heron::test {

// What the engine's reset does to a voice at a sample rate: rings sized and cleared, the hiss seeded,
// every loop-filter flavour (and the reverse read's SCREAM) set to the rate and reset, and the flavour
// crossfade 10 ms long. The flavour index and the classic sections are the caller's.
inline void ResetVoiceLikeEngine(DelayVoice& v, std::uint64_t seed, double sampleRate) {
    v.Init(seed);
    for (fe::Flavor* f : {static_cast<fe::Flavor*>(&v.cream), static_cast<fe::Flavor*>(&v.acid),
                          static_cast<fe::Flavor*>(&v.twin), static_cast<fe::Flavor*>(&v.liquid),
                          static_cast<fe::Flavor*>(&v.scream), static_cast<fe::Flavor*>(&v.reverseScream)}) {
        f->sampleRate = sampleRate;
        f->SampleRateChanged();
        f->Reset();
    }
    v.crossfadeLength = static_cast<int>(std::lround(0.01 * sampleRate));
}

// The colouring chain as the engine derives it at chip age `age` with age curve value b (hiss and clock
// leak from the age; saturator, leak low-pass and their mix from b), with the compander on. The values
// that depend on the delay are set by SetLineDelay.
inline void SetChipAgeColouring(VoiceParams& p, double sampleRate, double age, double b) {
    p.compander = 1;
    p.envAttack = std::exp(-1 / (0.002 * sampleRate));
    p.envRelease = std::exp(-1 / (0.040 * sampleRate));
    p.satDrive = 1.6 - 1.25 * b;
    p.satBias = 0.3 * b;
    p.leakCoeff = 1 - std::exp(-2 * std::numbers::pi * 3000 / sampleRate);
    p.ageMix = std::min(4 * b, 1.0);
    p.clockLeak = age * age * 0.0015;
}

// The values that follow the delay: the bucket clock, the line filters' cutoff (0.45 of the clock rate,
// at most 0.45 of the sample rate), the hiss (grows with the delay) and the leak low-pass's gain.
inline void SetLineDelay(VoiceParams& p, double sampleRate, double delaySeconds, double age, double b) {
    const double clockRate = kBucketCount / delaySeconds;
    p.clockRatio = clockRate / sampleRate;
    p.lineCutoff = std::min(0.45 * sampleRate, 0.45 * clockRate);
    p.hiss = std::sqrt(4 * delaySeconds) * age * 0.002;
    p.leakGain = std::exp(-0.05 * b * delaySeconds);
}

// Puts the engine in step mode on a step. JumpToStep reads the effective values, which a block start
// (an empty block is enough) takes from the raw ones.
inline void EnterStep(DelayEngine& e, int step) {
    e.SetParam(kMode, 1);
    float none[1];
    e.Process(nullptr, nullptr, none, nullptr, 0);
    e.JumpToStep(step);
}

}  // namespace heron::test
