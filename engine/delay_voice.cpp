#include "engine/delay_voice.h"

#include <algorithm>
#include <cmath>

namespace {

// Noise seed used when the caller passes 0 (xorshift stays at 0 forever from a zero state).
constexpr std::uint64_t kZeroSeedReplacement = 0x9E3779B97F4A7C15ULL;

// Signals below this are set to 0 to keep denormals out of the filters.
constexpr double kSignalFloor = 1e-15;
// States and envelopes below this are set to 0.
constexpr double kStateFloor = 1e-20;

double FlushSignal(double v) { return std::abs(v) < kSignalFloor ? 0.0 : v; }

// Output soft limit of the line: 0.9 tanh(x / 0.9).
double SoftLimit(double x) { return 0.9 * std::tanh(x / 0.9); }

}  // namespace

fe::Flavor* DelayVoice::FlavorAt(int index) {
    switch (index) {
        case kFlavourCream: return &cream;
        case kFlavourAcid: return &acid;
        case kFlavourTwin: return &twin;
        case kFlavourLiquid: return &liquid;
        case kFlavourScream: return &scream;
        default: return nullptr;
    }
}

void DelayVoice::Init(std::uint64_t seed) {
    buckets.resize(kBucketCount, 0.0f);
    capture.resize(kBucketCount, 0.0f);
    ClearBuckets();
    postFilter.q2 = 2.6;
    reverseFilter.q2 = 2.6;
    preFilter.ClearState();
    postFilter.ClearState();
    classic.ClearState();
    compEnv = expEnv = feedbackSample = satDc = leak1 = leak2 = 0;
    noiseState = seed != 0 ? seed : kZeroSeedReplacement;
    ResetReversePath();
}

void DelayVoice::ClearBuckets() {
    std::fill(buckets.begin(), buckets.end(), 0.0f);
    writePos = 0;
    clockPhase = 0;
    outRamp = BucketRamp{};
    leakSign = 0;
    std::fill(std::begin(history), std::end(history), 0.0);
    captureLength = 0;
    captureRead = 0;
    reverseRamp = BucketRamp{};
}

void DelayVoice::ResetReversePath() {
    reverseFilter.ClearState();
    reverseClassic.ClearState();
    reverseScream.Reset();
    reverseLeak1 = reverseLeak2 = reverseSample = reverseOut = 0;
    reverseActive = 0;
}

void DelayVoice::ChokeClear() {
    std::fill(buckets.begin(), buckets.end(), 0.0f);
    outRamp.from = 0;
    outRamp.to = 0;
    std::fill(std::begin(history), std::end(history), 0.0);
    captureLength = 0;
    captureRead = 0;
    reverseRamp = BucketRamp{};
    preFilter.ClearState();
    postFilter.ClearState();
    classic.ClearState();
    cream.Reset();
    acid.Reset();
    twin.Reset();
    liquid.Reset();
    scream.Reset();
    compEnv = expEnv = feedbackSample = satDc = leak1 = leak2 = 0;
    ResetReversePath();
}

double DelayVoice::RunFlavor(int index, double x) {
    // Direct calls on the concrete (final) objects: no virtual dispatch per sample.
    switch (index) {
        case kFlavourCream: return cream.Process(x);
        case kFlavourAcid: return acid.Process(x);
        case kFlavourTwin: return twin.Process(x);
        case kFlavourLiquid: return liquid.Process(x);
        case kFlavourScream: return scream.Process(x);
        default: return classic.Tick(x);
    }
}

namespace {

// Everything the clock-step loop reads and carries. RunBuckets fills it, RunSteps runs the steps of one
// sample, RunBuckets stores the state back. Held in a local aggregate that is inlined away, so the
// running sums and the loop invariants stay in registers: the ring's float stores would otherwise force
// members of the voice to be reloaded after every step.
struct StepLoop {
    // Invariants of the sample.
    double clockPhase;
    double end;         // clockPhase + clockRatio: the last step falls at or before it
    double period;      // one clock period in samples
    double invPeriod;   // 1 / period
    double c1, c2, c3, P1;  // Catmull-Rom polynomial of the input between P1 and P2
    double hiss;
    float* ring;
    const float* captureRing;
    std::int32_t captured;
    double captureFade;
    // Carried state.
    BucketRamp out;
    BucketRamp rev;
    double outInvWidth;
    double reverseInvWidth;
    std::int32_t pos;
    std::int32_t read;
    std::uint64_t noise;
    double leak;        // clock leak of the next step; it changes sign at every step
    std::int64_t steps = 0;
    double sum = 0.0;
    double reverseSum = 0.0;
    double prev = 0.0;  // time of the last step in this sample (0 before the first)
};

// One clock step at time e. The first step of a sample (kFirst) integrates each ramp from the start of
// the sample with its old width; every later step integrates from the ramp's own start (the previous
// step) over exactly one period, so it uses the plain 1 / period: the same numbers the shared loop
// used, without the per-step choice.
template <bool kFirst, bool kReverse, bool kHiss>
inline __attribute__((always_inline)) void ClockStep(StepLoop& s, double e) {
    const double outInv = kFirst ? s.outInvWidth : s.invPeriod;
    s.sum += kFirst ? RampIntegral(s.out, outInv, s.prev, e) : RampIntegralFromStart(s.out, outInv, e);

    if constexpr (kReverse) {
        const double revInv = kFirst ? s.reverseInvWidth : s.invPeriod;
        s.reverseSum += kFirst ? RampIntegral(s.rev, revInv, s.prev, e) : RampIntegralFromStart(s.rev, revInv, e);
        double value = 0.0;
        if (s.read < s.captured) {
            const std::int32_t remaining = s.captured - s.read;
            const double fade = std::min<double>(remaining, s.read + 1) / s.captureFade;
            value = s.captureRing[remaining - 1] * std::min(1.0, fade);
            s.read += 1;
        }
        s.rev.from = s.rev.ValueAt(e, revInv);
        s.rev.to = value;
        s.rev.start = e;
        s.rev.width = s.period;
    }

    // Read the oldest bucket (written kBucketCount steps ago), with the clock leaking into it.
    const double v = s.ring[s.pos] + s.leak;
    s.leak = -s.leak;
    ++s.steps;
    s.out.from = s.out.ValueAt(e, outInv);
    s.out.to = v;
    s.out.start = e;
    s.out.width = s.period;

    // Write the input, interpolated at the moment of this clock step.
    double w = ((s.c3 * e + s.c2) * e + s.c1) * e + s.P1;
    if constexpr (kHiss) w += NextNoise(s.noise) * s.hiss;
    s.ring[s.pos] = std::abs(w) < kSignalFloor ? 0.0f : static_cast<float>(w);
    if (++s.pos == kBucketCount) s.pos = 0;
    s.prev = e;
}

// The steps of one sample, specialised for the reverse read and the hiss so that neither is tested per
// step, with the first step peeled off the loop.
template <bool kReverse, bool kHiss>
void RunSteps(StepLoop& s) {
    double next = std::floor(s.clockPhase) + 1.0;
    if (!(s.end >= next)) return;
    ClockStep<true, kReverse, kHiss>(s, (next - s.clockPhase) * s.period);
    s.outInvWidth = s.invPeriod;
    if constexpr (kReverse) s.reverseInvWidth = s.invPeriod;
    next += 1.0;
    while (s.end >= next) {
        ClockStep<false, kReverse, kHiss>(s, (next - s.clockPhase) * s.period);
        next += 1.0;
    }
}

}  // namespace

double DelayVoice::RunBuckets(double x, double clockRatio, double hiss, double clockLeak, std::uint64_t& noise,
                              double* reverseOutput) {
    // Before Init there is no ring to clock.
    if (buckets.size() != static_cast<std::size_t>(kBucketCount)) {
        if (reverseOutput != nullptr) *reverseOutput = 0.0;
        return 0.0;
    }
    history[0] = history[1];
    history[1] = history[2];
    history[2] = history[3];
    history[3] = x;
    const double P0 = history[0], P1 = history[1], P2 = history[2], P3 = history[3];

    // A clock that is not a finite positive rate makes no step (and must not hang the loop). More
    // than one full pass per sample is pointless, so the step count is capped at the ring length.
    if (!(clockRatio > 0.0) || !(clockRatio <= static_cast<double>(kBucketCount))) clockRatio = 0.0;

    StepLoop s;
    s.clockPhase = clockPhase;
    s.end = clockPhase + clockRatio;
    // A short delay makes dozens of clock steps per sample, so the step loop multiplies by
    // reciprocals instead of dividing: one clock period in samples, and the reciprocal widths of the
    // two ramps (their old width until the first step restarts them with one period).
    s.period = clockRatio > 0.0 ? 1.0 / clockRatio : 1.0;
    s.invPeriod = 1.0 / s.period;
    // Catmull-Rom coefficients between P1 and P2; the same for every clock step of this sample.
    s.c3 = 1.5 * (P1 - P2) + 0.5 * (P3 - P0);
    s.c2 = P0 - 2.5 * P1 + 2.0 * P2 - 0.5 * P3;
    s.c1 = 0.5 * (P2 - P0);
    s.P1 = P1;
    s.hiss = hiss;
    s.ring = buckets.data();
    s.captureRing = capture.data();
    // The engine may set captureLength; never read past the ring.
    s.captured = std::min<std::int32_t>(captureLength, static_cast<std::int32_t>(capture.size()));
    s.captureFade = captureFade;
    s.out = outRamp;
    s.rev = reverseRamp;
    s.outInvWidth = 1.0 / outRamp.width;
    s.reverseInvWidth = 1.0 / reverseRamp.width;
    s.pos = writePos;
    s.read = captureRead;
    s.noise = noise;
    s.leak = leakSign == 0 ? clockLeak : -clockLeak;

    const bool reverse = reverseOutput != nullptr;
    if (hiss > 0.0) {
        reverse ? RunSteps<true, true>(s) : RunSteps<false, true>(s);
    } else {
        reverse ? RunSteps<true, false>(s) : RunSteps<false, false>(s);
    }

    writePos = s.pos;
    captureRead = s.read;
    noise = s.noise;
    leakSign = static_cast<std::uint8_t>(leakSign ^ (s.steps & 1));

    double sum = s.sum + RampIntegral(s.out, s.outInvWidth, s.prev, 1.0);
    s.out.start -= 1.0;
    outRamp = s.out;
    if (reverse) {
        *reverseOutput = s.reverseSum + RampIntegral(s.rev, s.reverseInvWidth, s.prev, 1.0);
        s.rev.start -= 1.0;
        reverseRamp = s.rev;
    }
    clockPhase = s.end - std::floor(s.end);
    return sum;
}

double DelayVoice::Tick(double in, double feedbackIn, double sampleRate, const VoiceParams& p) {
    // Ticked before Init the rings are empty: stay silent instead of reading them.
    if (buckets.size() != static_cast<std::size_t>(kBucketCount) ||
        capture.size() != static_cast<std::size_t>(kBucketCount)) {
        return 0.0;
    }

    // Line filters follow the clock.
    preFilter.SetCutoff(p.lineCutoff, sampleRate);
    postFilter.SetCutoff(p.lineCutoff, sampleRate);

    // Input plus feedback.
    double x = in + feedbackIn * p.feedback;

    // Compressor (2:1 at compander 1) on a peak envelope.
    {
        const double c = std::abs(x);
        compEnv = c + (compEnv - c) * (c > compEnv ? p.envAttack : p.envRelease);
        if (compEnv < kStateFloor) compEnv = 0;
        if (p.compander > 0.0) {
            const double level = 4.0 * (compEnv + 1e-4);
            // compander 1 (what the engine always sends) is level^-0.5: a square root instead of pow.
            x *= p.compander == 1.0 ? 1.0 / std::sqrt(level) : std::pow(level, -0.5 * p.compander);
        }
    }

    // Biased saturator; its DC offset is tracked and removed so the bias adds only even harmonics.
    if (p.satDrive > 0.0) {
        // tanh of the bias changes only with the bias: keep it between samples.
        if (p.satBias != satBiasSeen) {
            satBiasSeen = p.satBias;
            satBiasTanh = std::tanh(p.satBias);
        }
        const double t0 = satBiasTanh;
        const double d = p.satDrive * (std::tanh(x / p.satDrive + p.satBias) - t0) / (1.0 - t0 * t0) - x;
        satDc += (d - satDc) * 0.001;
        x += (d - satDc) * p.ageMix;
    }

    // Input anti-alias filter.
    x = FlushSignal(preFilter.Tick(x));

    // Reverse path edges.
    if (p.reverse && reverseActive == 0) {
        ResetReversePath();
        reverseActive = 1;
        reverseScream.cutoff = p.flavourCutoff;
        reverseScream.resonance = std::clamp(p.flavourResonance, 0.0, 1.0);
        reverseScream.Ramp();
    } else if (!p.reverse && reverseActive != 0) {
        ResetReversePath();
        captureLength = 0;
        captureRead = 0;
        reverseRamp = BucketRamp{};
    }

    // The buckets.
    double raw = 0.0;
    double y = RunBuckets(x, p.clockRatio, p.hiss, p.clockLeak, noiseState, p.reverse ? &raw : nullptr);

    // Output reconstruction filter.
    y = FlushSignal(postFilter.Tick(y));

    // Leak low-pass.
    if (p.leakCoeff > 0.0) {
        leak1 += (y - leak1) * p.leakCoeff;
        leak2 += (leak1 - leak2) * p.leakCoeff;
        y += (leak2 * p.leakGain - y) * p.ageMix;
    }

    // Expander (1:2 at compander 1), the mirror of step 3.
    double G = 1.0;
    {
        const double c = std::abs(y);
        expEnv = c + (expEnv - c) * (c > expEnv ? p.envAttack : p.envRelease);
        if (expEnv < kStateFloor) expEnv = 0;
        if (p.compander > 0.0) {
            const double cc = 0.5 * p.compander;
            const double level = 4.0 * (expEnv + 1e-4);
            // compander 1 gives exponent 1: the gain is the level itself.
            G = p.compander == 1.0 ? level : std::pow(level, cc / (1.0 - cc));
            y *= G;
        }
    }

    // Chip-age dropouts.
    y *= p.dropoutGain;

    // Reverse read through its own output filter and leak, with the line's expander gain.
    if (p.reverse) {
        reverseFilter.SetCutoff(p.lineCutoff, sampleRate);
        double r = FlushSignal(reverseFilter.Tick(raw));
        if (p.leakCoeff > 0.0) {
            reverseLeak1 += (r - reverseLeak1) * p.leakCoeff;
            reverseLeak2 += (reverseLeak1 - reverseLeak2) * p.leakCoeff;
            r += (reverseLeak2 * p.leakGain - r) * p.ageMix;
        }
        reverseSample = r * G * p.dropoutGain;
    }

    const double resonance = std::clamp(p.flavourResonance, 0.0, 1.0);

    // Flavour change: start a crossfade from the previous flavour. Indices outside the table
    // are ignored (they would address no filter).
    if (p.flavour != flavour && p.flavour >= 0 && p.flavour < kFlavourCount) {
        previousFlavour = flavour;
        crossfadeRemaining = crossfadeLength;
        flavour = p.flavour;
        if (fe::Flavor* f = FlavorAt(flavour)) {
            f->cutoff = p.flavourCutoff;
            f->resonance = resonance;
            f->Reset();
        }
    }

    // Coefficient glide: new targets every 8 samples, starting with the first Tick after a reset.
    if (rampCounter-- <= 0) {
        rampCounter = 7;
        if (fe::Flavor* f = FlavorAt(flavour)) {
            f->cutoff = p.flavourCutoff;
            f->resonance = resonance;
            f->Ramp();
        }
        // The same object twice would compute the same increments again.
        if (previousFlavour != flavour) {
            if (fe::Flavor* f = FlavorAt(previousFlavour)) {
                f->cutoff = p.flavourCutoff;
                f->resonance = resonance;
                f->Ramp();
            }
        }
        if (p.reverse) {
            reverseScream.cutoff = p.flavourCutoff;
            reverseScream.resonance = resonance;
            reverseScream.Ramp();
        }
    }

    const auto gain = [&p](int index) { return p.flavourGains != nullptr ? p.flavourGains[index] : 1.0; };

    // Reverse loop filter and soft limit.
    if (p.reverse) {
        double rv = flavour == kFlavourClassic ? reverseClassic.Tick(reverseSample) : reverseScream.Process(reverseSample);
        rv = FlushSignal(rv * gain(flavour));
        reverseOut = SoftLimit(rv);
    }

    // Loop filter.
    double out = RunFlavor(flavour, y) * gain(flavour);

    // Flavour crossfade.
    if (crossfadeRemaining > 0) {
        const double t = static_cast<double>(crossfadeRemaining) / crossfadeLength;
        const double prevOut = RunFlavor(previousFlavour, y) * gain(previousFlavour);
        crossfadeRemaining -= 1;
        out = prevOut * t + out * (1.0 - t);
    }

    // Soft limit.
    const double result = SoftLimit(FlushSignal(out));

    // What the next sample's feedback input will carry.
    feedbackSample = result * p.loopGain;
    if (std::abs(feedbackSample) < kStateFloor) feedbackSample = 0;
    return result;
}
