#include "engine/delay_voice.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// Noise seed used when the caller passes 0 (xorshift stays at 0 forever from a zero state).
constexpr std::uint64_t kZeroSeedReplacement = 0x9E3779B97F4A7C15ULL;

// Signals below this are set to 0 to keep denormals out of the filters.
constexpr double kSignalFloor = 1e-15;
// States and envelopes below this are set to 0.
constexpr double kStateFloor = 1e-20;

double FlushSignal(double v) { return std::abs(v) < kSignalFloor ? 0.0 : v; }

// Output soft limit of the line: 0.9 tanh(x / 0.9), multiplying by the reciprocal (a division would
// sit in the feedback loop's chain every sample).
double SoftLimit(double x) { return 0.9 * FastTanh(x * (1.0 / 0.9)); }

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

// The input between the two middle samples of the history as a cubic in the time e within the sample:
// ((c3 e + c2) e + c1) e + P1 is the Catmull-Rom curve from P1 (e = 0) to P2 (e = 1).
struct CatmullRom {
    double c1, c2, c3, P1;
};

// Shifts the line input x into the history (oldest first) and returns this sample's input curve,
// the same for every clock step of the sample.
CatmullRom PushHistory(double (&history)[4], double x) {
    history[0] = history[1];
    history[1] = history[2];
    history[2] = history[3];
    history[3] = x;
    const double P0 = history[0], P1 = history[1], P2 = history[2], P3 = history[3];
    return CatmullRom{0.5 * (P2 - P0), P0 - 2.5 * P1 + 2.0 * P2 - 0.5 * P3, 1.5 * (P1 - P2) + 0.5 * (P3 - P0), P1};
}

// A clock that is not a finite positive rate makes no step (and must not hang the loop). More than
// one full pass per sample is pointless, so the step count is capped at the ring length.
double UsableClockRatio(double clockRatio) {
    return clockRatio > 0.0 && clockRatio <= static_cast<double>(kBucketCount) ? clockRatio : 0.0;
}

// The time of the first clock step after the clock phase (in clock periods): floor(phase) + 1. The phase
// lies in [0, 1) between samples, where that is 1 with no conversion on the way, which sits on the
// clock's chain from one sample to the next; another value takes Floor.
inline double FirstStepAfter(double phase) { return phase >= 0.0 && phase < 1.0 ? 1.0 : Floor(phase) + 1.0; }

// The clock phase after a sample that ends at end (>= 0): end - floor(end), which is end itself where no
// step fell (end < 1).
inline double PhaseAt(double end) { return end > 0.0 && end < 1.0 ? end : end - Floor(end); }

// Everything the clock-step loop reads and carries. RunBuckets fills it, RunSteps runs the steps of one
// sample, RunBuckets stores the state back. Held in a local aggregate that is inlined away, so the
// running sums and the loop invariants stay in registers: the ring's float stores would otherwise force
// members of the voice to be reloaded after every step.
struct StepLoop {
    // Invariants of the sample.
    double clockPhase;
    double end;                     // clockPhase + clockRatio: the last step falls at or before it
    double clockRatio;              // clock steps per sample, > 0 whenever a step falls in the sample
    double period;                  // one clock period in samples (set by SetPeriod)
    double invPeriod;               // 1 / period
    CachedReciprocal* periodCache;  // the voice's caches of period and invPeriod
    CachedReciprocal* rateCache;
    double c1, c2, c3, P1;  // Catmull-Rom polynomial of the input between P1 and P2
    double hiss;
    NoiseScale noiseScale;  // the hiss level folded into the noise's scale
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
    double leak;  // clock leak of the next step; it changes sign at every step
    std::int64_t steps = 0;
    double sum = 0.0;
    double reverseSum = 0.0;
    // The input curve at the later steps by forward differences: w the value at the coming step, d1..d3
    // its first to third differences over one period.
    double w, d1, d2, d3;
    double ends = 0.0;  // sum of from + to of the ramps the later steps integrate (trapezoids)
    double reverseEnds = 0.0;
    double prev = 0.0;  // time of the last step in this sample (0 before the first)
};

// A short delay makes dozens of clock steps per sample, so the step loops multiply by reciprocals
// instead of dividing: one clock period in samples and its reciprocal, from the voice's caches (the
// clock ratio rests while the delay does). Taken only in a sample that makes a step (most samples of a
// long delay make none), where the clock ratio is positive.
template <typename Loop>
inline void SetPeriod(Loop& s) {
    s.period = s.periodCache->Of(s.clockRatio);
    s.invPeriod = s.rateCache->Of(s.period);
}

// Which halves of the clock steps a bucket-line pass runs. Within a sample no step reads a bucket that
// a step of the same sample wrote (a sample makes at most kBucketCount steps), so the line's output
// does not wait for its input: a Tick may read the steps' buckets (kRead), run the stages after the
// line, and only then take its input and write the same buckets (kWrite), which computes what both
// halves together (kBoth) compute.
enum class BucketPass { kBoth, kRead, kWrite };

// The reading half of a clock step: the ramps' integrals and the bucket's value with the clock leak.
template <bool kFirst, bool kReverse>
inline __attribute__((always_inline)) void ReadStep(StepLoop& s, double e, const float* cell) {
    if constexpr (kFirst) {
        const double shape = RampShape(e - s.out.start, s.out.width, 0.5 * s.outInvWidth) -
                             RampShape(s.prev - s.out.start, s.out.width, 0.5 * s.outInvWidth);
        s.sum += s.out.Integral(shape, e - s.prev);
        s.out.from = s.out.ValueAt(e, s.outInvWidth);
    } else {
        s.ends += s.out.from + s.out.to;
        s.out.from = s.out.to;
    }

    if constexpr (kReverse) {
        if constexpr (kFirst) {
            s.reverseSum += RampIntegral(s.rev, s.reverseInvWidth, s.prev, e);
            s.rev.from = s.rev.ValueAt(e, s.reverseInvWidth);
        } else {
            s.reverseEnds += s.rev.from + s.rev.to;
            s.rev.from = s.rev.to;
        }
        double value = 0.0;
        if (s.read < s.captured) {
            const std::int32_t remaining = s.captured - s.read;
            const double fade = std::min<double>(remaining, s.read + 1) / s.captureFade;
            value = s.captureRing[remaining - 1] * std::min(1.0, fade);
            s.read += 1;
        }
        s.rev.to = value;
        if constexpr (kFirst) {
            s.rev.start = e;
            s.rev.width = s.period;
        }
    }

    // Read the oldest bucket (written kBucketCount steps ago), with the clock leaking into it.
    const double v = *cell + s.leak;
    s.leak = -s.leak;
    s.out.to = v;
    if constexpr (kFirst) {
        s.out.start = e;
        s.out.width = s.period;
    }
}

// The writing half: the input, interpolated at the moment of this clock step, with the hiss.
template <bool kFirst, bool kHiss>
inline __attribute__((always_inline)) void WriteStep(StepLoop& s, double e, float* cell) {
    double w;
    if constexpr (kFirst) {
        w = ((s.c3 * e + s.c2) * e + s.c1) * e + s.P1;
    } else {
        w = s.w;
        s.w += s.d1;
        s.d1 += s.d2;
        s.d2 += s.d3;
    }
    if constexpr (kHiss) w += NextNoiseScaled(s.noise, s.noiseScale);
    *cell = std::abs(w) < kSignalFloor ? 0.0f : static_cast<float>(w);
}

// One clock step at time e. The first step of a sample (kFirst) integrates each ramp from the start of
// the sample with its old width. Every later step integrates a ramp that started at the previous step
// and rises over exactly the one period up to this step: a trapezoid, (from + to) x period / 2, after
// which the ramp has arrived at `to`. The ends are summed here and scaled by half a period once per
// sample (RunSteps), and `from` takes `to` as it is: no step waits for the previous step's
// interpolation, which was the loop's longest dependency chain.
// The later steps (not kFirst) leave the bucket position and the step count to their caller, which runs
// them over a stretch of the ring that does not wrap (RunSteps): cell is the bucket of the step. A step
// reads its bucket and then writes it; kPass runs both halves or one (see BucketPass).
template <bool kFirst, bool kReverse, bool kHiss, BucketPass kPass>
inline __attribute__((always_inline)) void ClockStep(StepLoop& s, double e, float* cell) {
    constexpr bool kRead = kPass != BucketPass::kWrite;
    constexpr bool kWrite = kPass != BucketPass::kRead;
    if constexpr (kRead) ReadStep<kFirst, kReverse>(s, e, cell);
    if constexpr (kWrite) WriteStep<kFirst, kHiss>(s, e, cell);
    if constexpr (kFirst) {
        s.prev = e;
        ++s.steps;
        if (++s.pos == kBucketCount) s.pos = 0;
    }
}

// The forward differences of the cubic ((c3 e + c2) e + c1) e + P1 at time e over steps of h: the
// value, then its first, second and third differences. Three additions per step instead of the
// cubic's three multiply-adds and the step's time; the sums drift from the cubic by a few ulp over
// the few dozen steps of a sample, far below the float buckets' rounding.
template <typename T, typename Mul, typename Add>
inline void CubicDifferences(T c1, T c2, T c3, T P1, T e, T h, Mul mul, Add add, T& w, T& d1, T& d2, T& d3) {
    const T h2 = mul(h, h);
    const T h3 = mul(h2, h);
    const T e2 = mul(e, e);
    w = add(mul(add(mul(add(mul(c3, e), c2), e), c1), e), P1);
    // f(e + h) - f(e) = c3 (3 e^2 h + 3 e h^2 + h^3) + c2 (2 e h + h^2) + c1 h
    const T three = T{} + 3.0;
    d1 = add(
        add(mul(c3, add(add(mul(three, mul(e2, h)), mul(three, mul(e, h2))), h3)), mul(c2, add(mul(add(e, e), h), h2))),
        mul(c1, h));
    // second difference at e: c3 (6 e h^2 + 6 h^3) + 2 c2 h^2; third: 6 c3 h^3
    const T six = T{} + 6.0;
    d2 = add(mul(c3, add(mul(six, mul(e, h2)), mul(six, h3))), mul(add(c2, c2), h2));
    d3 = mul(six, mul(c3, h3));
}

// The steps of one sample, specialised for the reverse read and the hiss so that neither is tested per
// step, with the first step peeled off the loop.
template <bool kReverse, bool kHiss, BucketPass kPass>
void RunSteps(StepLoop& s) {
    double next = FirstStepAfter(s.clockPhase);
    if (!(s.end >= next)) return;
    SetPeriod(s);
    if constexpr (kHiss && kPass != BucketPass::kRead) s.noiseScale = ScaleNoise(s.hiss);
    ClockStep<true, kReverse, kHiss, kPass>(s, (next - s.clockPhase) * s.period, s.ring + s.pos);
    s.outInvWidth = s.invPeriod;
    if constexpr (kReverse) s.reverseInvWidth = s.invPeriod;
    next += 1.0;
    if (s.end >= next) {
        if constexpr (kPass != BucketPass::kRead) {
            const auto mul = [](double x, double y) { return x * y; };
            const auto add = [](double x, double y) { return x + y; };
            CubicDifferences(s.c1, s.c2, s.c3, s.P1, (next - s.clockPhase) * s.period, s.period, mul, add, s.w, s.d1,
                             s.d2, s.d3);
        }
        // The steps fall on the whole numbers next .. floor(end) (end is finite): counted once, run in
        // stretches up to the ring's end, so that no step tests the clock or the wrap.
        const double last = Floor(s.end);
        std::int32_t remaining = static_cast<std::int32_t>(last - next) + 1;
        s.steps += remaining;
        while (remaining > 0) {
            const std::int32_t stretch = std::min(remaining, kBucketCount - s.pos);
            float* cell = s.ring + s.pos;
            float* const stop = cell + stretch;
            do {
                ClockStep<false, kReverse, kHiss, kPass>(s, 0.0, cell);
            } while (++cell != stop);
            s.pos += stretch;
            if (s.pos == kBucketCount) s.pos = 0;
            remaining -= stretch;
        }
        // The later steps leave the ramps' time base to here: they start at the last step.
        const double e = (last - s.clockPhase) * s.period;
        s.out.start = e;
        if constexpr (kReverse) s.rev.start = e;
        s.prev = e;
    }
    const double halfPeriod = 0.5 * s.period;
    s.sum += s.ends * halfPeriod;
    if constexpr (kReverse) s.reverseSum += s.reverseEnds * halfPeriod;
}

}  // namespace

namespace {

// Whether a sample at this (usable) clock ratio makes no clock step: RunSteps' first test. A long delay
// makes a step in about one sample of three at 500 ms, so most samples take the short paths below,
// which compute what the full passes compute when no step falls.
inline bool MakesNoStep(const DelayVoice& v, double clockRatio) {
    return !(v.clockPhase + clockRatio >= FirstStepAfter(v.clockPhase));
}

// The reading pass of a sample without a step: each ramp integrated over the whole sample from time 0
// (the full pass's sums start at 0 and its last step time is 0), then moved one sample back.
inline double ReadWithoutStep(DelayVoice& v, double* reverseOutput) {
    const double sum = 0.0 + RampIntegral(v.outRamp, v.outRampRate.Of(v.outRamp.width), 0.0, 1.0);
    v.outRamp.start -= 1.0;
    if (reverseOutput != nullptr) {
        *reverseOutput = 0.0 + RampIntegral(v.reverseRamp, v.reverseRampRate.Of(v.reverseRamp.width), 0.0, 1.0);
        v.reverseRamp.start -= 1.0;
    }
    return sum;
}

// The writing pass of a sample without a step: the input joins the history and the clock moves on.
inline void WriteWithoutStep(DelayVoice& v, double x, double clockRatio) {
    PushHistory(v.history, x);
    v.clockPhase = PhaseAt(v.clockPhase + clockRatio);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HERON_WIDE_STEPS 1
// The step loops in the wider set (see TickLinesWide), each a function of its own. Flattened into
// TickLinesWide, a loop shared the registers of the whole tick: the allocator kept the loop's running
// sums and noise state on the stack, so every step waited on a store and a reload.
#define HERON_WIDE_STEPS_FUNCTION                                                                                      \
    __attribute__((noinline, target("avx2,fma,bmi,bmi2,f16c,lzcnt,movbe,popcnt,sse4.2"), optimize("fp-contract=fast"), \
                   flatten))
template <bool kReverse, bool kHiss, BucketPass kPass>
HERON_WIDE_STEPS_FUNCTION void RunStepsWide(StepLoop& s) {
    RunSteps<kReverse, kHiss, kPass>(s);
}
#endif

// RunSteps, or with kWide its copy in the wider set.
template <bool kReverse, bool kHiss, BucketPass kPass, bool kWide>
inline void RunStepsIn(StepLoop& s) {
#if HERON_WIDE_STEPS
    if constexpr (kWide) {
        RunStepsWide<kReverse, kHiss, kPass>(s);
        return;
    }
#endif
    RunSteps<kReverse, kHiss, kPass>(s);
}

// One pass of the bucket line over the steps of a sample (see BucketPass). The reading pass moves the
// ramps, the leak sign and the reverse read and returns the line's output; the writing pass takes the
// input into the history, writes the buckets with the hiss, and moves the write position and the clock
// phase (a reading pass leaves those for the writing pass that follows it).
template <BucketPass kPass, bool kWide = false>
inline double RunBucketPass(DelayVoice& v, double x, double clockRatio, double hiss, double clockLeak,
                            std::uint64_t& noise, double* reverseOutput) {
    constexpr bool kRead = kPass != BucketPass::kWrite;
    constexpr bool kWrite = kPass != BucketPass::kRead;
    // Before Init there is no ring to clock.
    if (v.buckets.size() != static_cast<std::size_t>(kBucketCount)) {
        if (reverseOutput != nullptr) *reverseOutput = 0.0;
        return 0.0;
    }
    clockRatio = UsableClockRatio(clockRatio);
    if (MakesNoStep(v, clockRatio)) {
        double sum = 0.0;
        if constexpr (kRead) sum = ReadWithoutStep(v, reverseOutput);
        if constexpr (kWrite) WriteWithoutStep(v, x, clockRatio);
        return sum;
    }

    StepLoop s;
    s.clockPhase = v.clockPhase;
    s.end = v.clockPhase + clockRatio;
    s.clockRatio = clockRatio;
    if constexpr (kWrite) {
        const CatmullRom input = PushHistory(v.history, x);
        s.c1 = input.c1;
        s.c2 = input.c2;
        s.c3 = input.c3;
        s.P1 = input.P1;
    }
    s.hiss = hiss;
    s.ring = v.buckets.data();
    s.captureRing = v.capture.data();
    // The engine may set captureLength; never read past the ring.
    s.captured = std::min<std::int32_t>(v.captureLength, static_cast<std::int32_t>(v.capture.size()));
    s.captureFade = v.captureFade;
    s.out = v.outRamp;
    s.rev = v.reverseRamp;
    // The reciprocal widths of the two ramps: their old width until the first step restarts them with
    // one period (the reverse ramp's only when the reverse read runs).
    if constexpr (kRead) {
        s.outInvWidth = v.outRampRate.Of(v.outRamp.width);
        s.reverseInvWidth = reverseOutput != nullptr ? v.reverseRampRate.Of(v.reverseRamp.width) : 0.0;
    }
    s.periodCache = &v.clockPeriod;
    s.rateCache = &v.clockRate;
    s.pos = v.writePos;
    s.read = v.captureRead;
    s.noise = noise;
    s.leak = v.leakSign == 0 ? clockLeak : -clockLeak;

    const bool reverse = kRead && reverseOutput != nullptr;
    if (kWrite && hiss > 0.0) {
        reverse ? RunStepsIn<kRead, kWrite, kPass, kWide>(s) : RunStepsIn<false, kWrite, kPass, kWide>(s);
    } else {
        reverse ? RunStepsIn<kRead, false, kPass, kWide>(s) : RunStepsIn<false, false, kPass, kWide>(s);
    }

    double sum = 0.0;
    if constexpr (kRead) {
        v.captureRead = s.read;
        v.leakSign = static_cast<std::uint8_t>(v.leakSign ^ (s.steps & 1));
        sum = s.sum + RampIntegral(s.out, s.outInvWidth, s.prev, 1.0);
        s.out.start -= 1.0;
        v.outRamp = s.out;
        if (reverse) {
            *reverseOutput = s.reverseSum + RampIntegral(s.rev, s.reverseInvWidth, s.prev, 1.0);
            s.rev.start -= 1.0;
            v.reverseRamp = s.rev;
        }
    }
    if constexpr (kWrite) {
        v.writePos = s.pos;
        noise = s.noise;
        v.clockPhase = PhaseAt(s.end);
    }
    return sum;
}

}  // namespace

double DelayVoice::RunBuckets(double x, double clockRatio, double hiss, double clockLeak, std::uint64_t& noise,
                              double* reverseOutput) {
    return RunBucketPass<BucketPass::kBoth>(*this, x, clockRatio, hiss, clockLeak, noise, reverseOutput);
}

double DelayVoice::ReadBuckets(double clockRatio, double clockLeak, double* reverseOutput) {
    std::uint64_t unused = 0;
    return RunBucketPass<BucketPass::kRead>(*this, 0.0, clockRatio, 0.0, clockLeak, unused, reverseOutput);
}

void DelayVoice::WriteBuckets(double x, double clockRatio, double hiss, std::uint64_t& noise) {
    RunBucketPass<BucketPass::kWrite>(*this, x, clockRatio, hiss, 0.0, noise, nullptr);
}

#if defined(__SSE2__) || defined(_M_X64)
#define HERON_PAIRED_LINES 1
#endif

#if HERON_PAIRED_LINES
namespace {

// Two lines clocked in step, side by side: lane 0 is the first voice, lane 1 the second. Everything
// that depends only on the clock (the step times, the ramps' start and width, the write position, the
// leak sign, the capture read) is one scalar for both; the signals are two-lane vectors. Each lane
// does the same double operations in the same order as StepLoop does for one voice, so the results
// are the same bits (SSE2 lanes round exactly as scalar SSE2 arithmetic does).
struct PairLoop {
    // Shared invariants of the sample.
    double clockPhase;
    double end;
    double clockRatio;
    double period;
    double invPeriod;
    CachedReciprocal* periodCache;  // as in StepLoop (the first voice's)
    CachedReciprocal* rateCache;
    double hiss;
    NoiseScale noiseScale;  // as in StepLoop
    float* ringA;
    float* ringB;
    const float* captureA;
    const float* captureB;
    std::int32_t captured;
    double captureFade;
    __m128d c1, c2, c3, P1;  // the input curves of the two lanes
    // Shared carried state: the ramps' time base, the clock and the capture read.
    double outStart, outWidth, outInvWidth;
    double revStart, revWidth, revInvWidth;
    std::int32_t pos;
    std::int32_t read;
    double leak;
    std::int64_t steps = 0;
    double prev = 0.0;
    std::uint64_t noiseA, noiseB;
    // Carried per lane.
    __m128d outFrom, outTo, revFrom, revTo;
    __m128d sum = _mm_setzero_pd();
    __m128d reverseSum = _mm_setzero_pd();
    __m128d w, d1, d2, d3;            // as in StepLoop
    __m128d ends = _mm_setzero_pd();  // as in StepLoop
    __m128d reverseEnds = _mm_setzero_pd();
};

// How the hiss is drawn: none, one draw for both lanes (their noise states are equal, so both would
// draw the same number), or one draw per lane.
enum class PairNoise { kNone, kShared, kSeparate };

// (to - from) x shape + span x from in both lanes, the order of RampIntegral.
inline __m128d PairIntegral(__m128d from, __m128d to, double shape, double span) {
    return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(to, from), _mm_set1_pd(shape)), _mm_mul_pd(_mm_set1_pd(span), from));
}

// from + (to - from) x fraction in both lanes, the order of BucketRamp::ValueAt.
inline __m128d PairValueAt(__m128d from, __m128d to, double fraction) {
    return _mm_add_pd(from, _mm_mul_pd(_mm_sub_pd(to, from), _mm_set1_pd(fraction)));
}

// The ramp integral over [prev, e] in both lanes (RampIntegral with the shared start and width).
inline __m128d PairIntegralFrom(__m128d from, __m128d to, double start, double width, double invWidth, double prev,
                                double e) {
    const double halfInvWidth = 0.5 * invWidth;
    const double shape = RampShape(e - start, width, halfInvWidth) - RampShape(prev - start, width, halfInvWidth);
    return PairIntegral(from, to, shape, e - prev);
}

// ClockStep for two lanes, with the same shared shape and fraction.
// The reading half of PairStep (ReadStep's, lane by lane).
template <bool kFirst, bool kReverse>
inline __attribute__((always_inline)) void PairReadStep(PairLoop& s, double e, std::int32_t pos) {
    if constexpr (kFirst) {
        const double shape = RampShape(e - s.outStart, s.outWidth, 0.5 * s.outInvWidth) -
                             RampShape(s.prev - s.outStart, s.outWidth, 0.5 * s.outInvWidth);
        s.sum = _mm_add_pd(s.sum, PairIntegral(s.outFrom, s.outTo, shape, e - s.prev));
        s.outFrom =
            PairValueAt(s.outFrom, s.outTo, BucketRamp{0, 0, s.outStart, s.outWidth}.Fraction(e, s.outInvWidth));
    } else {
        // The trapezoid of ClockStep.
        s.ends = _mm_add_pd(s.ends, _mm_add_pd(s.outFrom, s.outTo));
        s.outFrom = s.outTo;
    }

    if constexpr (kReverse) {
        if constexpr (kFirst) {
            const double halfInvWidth = 0.5 * s.revInvWidth;
            const double revShape = RampShape(e - s.revStart, s.revWidth, halfInvWidth) -
                                    RampShape(s.prev - s.revStart, s.revWidth, halfInvWidth);
            s.reverseSum = _mm_add_pd(s.reverseSum, PairIntegral(s.revFrom, s.revTo, revShape, e - s.prev));
            const double revFraction = BucketRamp{0, 0, s.revStart, s.revWidth}.Fraction(e, s.revInvWidth);
            s.revFrom = PairValueAt(s.revFrom, s.revTo, revFraction);
        } else {
            s.reverseEnds = _mm_add_pd(s.reverseEnds, _mm_add_pd(s.revFrom, s.revTo));
            s.revFrom = s.revTo;
        }
        __m128d value = _mm_setzero_pd();
        if (s.read < s.captured) {
            const std::int32_t remaining = s.captured - s.read;
            const double fade = std::min(1.0, std::min<double>(remaining, s.read + 1) / s.captureFade);
            value = _mm_mul_pd(_mm_set_pd(s.captureB[remaining - 1], s.captureA[remaining - 1]), _mm_set1_pd(fade));
            s.read += 1;
        }
        s.revTo = value;
        if constexpr (kFirst) {
            s.revStart = e;
            s.revWidth = s.period;
        }
    }

    const __m128d v = _mm_add_pd(_mm_set_pd(s.ringB[pos], s.ringA[pos]), _mm_set1_pd(s.leak));
    s.leak = -s.leak;
    s.outTo = v;
    if constexpr (kFirst) {
        s.outStart = e;
        s.outWidth = s.period;
    }
}

// The writing half of PairStep (WriteStep's, lane by lane).
template <bool kFirst, PairNoise kNoise>
inline __attribute__((always_inline)) void PairWriteStep(PairLoop& s, double e, std::int32_t pos) {
    __m128d w;
    if constexpr (kFirst) {
        const __m128d ev = _mm_set1_pd(e);
        w = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(s.c3, ev), s.c2), ev), s.c1), ev), s.P1);
    } else {
        w = s.w;
        s.w = _mm_add_pd(s.w, s.d1);
        s.d1 = _mm_add_pd(s.d1, s.d2);
        s.d2 = _mm_add_pd(s.d2, s.d3);
    }
    if constexpr (kNoise == PairNoise::kShared) {
        w = _mm_add_pd(w, _mm_set1_pd(NextNoiseScaled(s.noiseA, s.noiseScale)));
    } else if constexpr (kNoise == PairNoise::kSeparate) {
        const double na = NextNoiseScaled(s.noiseA, s.noiseScale);
        const double nb = NextNoiseScaled(s.noiseB, s.noiseScale);
        w = _mm_add_pd(w, _mm_set_pd(nb, na));
    }
    // |w| below the signal floor stores 0 (a NaN compares false and is stored as it is, as in ClockStep).
    const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), w), _mm_set1_pd(kSignalFloor));
    const __m128 stored = _mm_cvtpd_ps(_mm_andnot_pd(tiny, w));
    s.ringA[pos] = _mm_cvtss_f32(stored);
    s.ringB[pos] = _mm_cvtss_f32(_mm_shuffle_ps(stored, stored, 1));
}

// Like ClockStep, the later steps leave the position and the step count to RunPairSteps, and kPass
// runs the reading half, the writing half or both.
template <bool kFirst, bool kReverse, PairNoise kNoise, BucketPass kPass>
inline __attribute__((always_inline)) void PairStep(PairLoop& s, double e, std::int32_t pos) {
    if constexpr (kPass != BucketPass::kWrite) PairReadStep<kFirst, kReverse>(s, e, pos);
    if constexpr (kPass != BucketPass::kRead) PairWriteStep<kFirst, kNoise>(s, e, pos);
    if constexpr (kFirst) {
        s.prev = e;
        ++s.steps;
        if (++s.pos == kBucketCount) s.pos = 0;
    }
}

template <bool kReverse, PairNoise kNoise, BucketPass kPass>
void RunPairSteps(PairLoop& s) {
    double next = FirstStepAfter(s.clockPhase);
    if (!(s.end >= next)) return;
    SetPeriod(s);
    if constexpr (kNoise != PairNoise::kNone) s.noiseScale = ScaleNoise(s.hiss);
    PairStep<true, kReverse, kNoise, kPass>(s, (next - s.clockPhase) * s.period, s.pos);
    s.outInvWidth = s.invPeriod;
    if constexpr (kReverse) s.revInvWidth = s.invPeriod;
    next += 1.0;
    if (s.end >= next) {
        if constexpr (kPass != BucketPass::kRead) {
            const auto mul = [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); };
            const auto add = [](__m128d x, __m128d y) { return _mm_add_pd(x, y); };
            CubicDifferences(s.c1, s.c2, s.c3, s.P1, _mm_set1_pd((next - s.clockPhase) * s.period),
                             _mm_set1_pd(s.period), mul, add, s.w, s.d1, s.d2, s.d3);
        }
        // As in RunSteps: the steps next .. floor(end), in stretches that do not wrap.
        const double last = Floor(s.end);
        std::int32_t remaining = static_cast<std::int32_t>(last - next) + 1;
        s.steps += remaining;
        while (remaining > 0) {
            const std::int32_t stop = s.pos + std::min(remaining, kBucketCount - s.pos);
            remaining -= stop - s.pos;
            for (std::int32_t pos = s.pos; pos != stop; ++pos) PairStep<false, kReverse, kNoise, kPass>(s, 0.0, pos);
            s.pos = stop == kBucketCount ? 0 : stop;
        }
        const double e = (last - s.clockPhase) * s.period;
        s.outStart = e;
        if constexpr (kReverse) s.revStart = e;
        s.prev = e;
    }
    const __m128d halfPeriod = _mm_set1_pd(0.5 * s.period);
    s.sum = _mm_add_pd(s.sum, _mm_mul_pd(s.ends, halfPeriod));
    if constexpr (kReverse) s.reverseSum = _mm_add_pd(s.reverseSum, _mm_mul_pd(s.reverseEnds, halfPeriod));
}

#if HERON_WIDE_STEPS
template <bool kReverse, PairNoise kNoise, BucketPass kPass>
HERON_WIDE_STEPS_FUNCTION void RunPairStepsWide(PairLoop& s) {
    RunPairSteps<kReverse, kNoise, kPass>(s);
}
#endif

// kWide: the wider set's own copy of the loop (RunPairStepsWide), for TickLinesWide.
template <bool kReverse, BucketPass kPass, bool kWide>
void RunPairSteps(PairLoop& s, PairNoise noise) {
#if HERON_WIDE_STEPS
    if constexpr (kWide) {
        switch (noise) {
            case PairNoise::kNone: RunPairStepsWide<kReverse, PairNoise::kNone, kPass>(s); break;
            case PairNoise::kShared: RunPairStepsWide<kReverse, PairNoise::kShared, kPass>(s); break;
            case PairNoise::kSeparate: RunPairStepsWide<kReverse, PairNoise::kSeparate, kPass>(s); break;
        }
        return;
    }
#endif
    switch (noise) {
        case PairNoise::kNone: RunPairSteps<kReverse, PairNoise::kNone, kPass>(s); break;
        case PairNoise::kShared: RunPairSteps<kReverse, PairNoise::kShared, kPass>(s); break;
        case PairNoise::kSeparate: RunPairSteps<kReverse, PairNoise::kSeparate, kPass>(s); break;
    }
}

// TwoPoleLowpass::Tick of two sections (a in lane 0, b in lane 1), each with its own coefficients and
// states, lane by lane its operations: the paired lines' line filters. Flushes as Tick does (NaN stays).
inline __m128d TwoPoleTickPair(TwoPoleLowpass& a, TwoPoleLowpass& b, __m128d x) {
    const __m128d ic1 = _mm_set_pd(b.ic1eq, a.ic1eq);
    const __m128d ic2 = _mm_set_pd(b.ic2eq, a.ic2eq);
    const __m128d a2 = _mm_set_pd(b.a2, a.a2);
    const __m128d d = _mm_sub_pd(x, ic2);
    const __m128d band = _mm_add_pd(_mm_mul_pd(_mm_set_pd(b.a1, a.a1), ic1), _mm_mul_pd(a2, d));
    const __m128d low = _mm_add_pd(_mm_add_pd(ic2, _mm_mul_pd(a2, ic1)), _mm_mul_pd(_mm_set_pd(b.a3, a.a3), d));
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d stateFloor = _mm_set1_pd(1e-20);
    const auto flush = [&](__m128d v) { return _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, v), stateFloor), v); };
    const __m128d ic1Next = flush(_mm_sub_pd(_mm_mul_pd(two, band), ic1));
    const __m128d ic2Next = flush(_mm_sub_pd(_mm_mul_pd(two, low), ic2));
    _mm_storel_pd(&a.ic1eq, ic1Next);
    _mm_storeh_pd(&b.ic1eq, ic1Next);
    _mm_storel_pd(&a.ic2eq, ic2Next);
    _mm_storeh_pd(&b.ic2eq, ic2Next);
    return low;
}

// FlushSignal(filter.Tick(x)) of two four-pole filters in two lanes; returns a's in xa and b's in xb.
inline void FourPoleTickPair(FourPoleLowpass& a, FourPoleLowpass& b, double& xa, double& xb) {
    const __m128d y = TwoPoleTickPair(a.second, b.second, TwoPoleTickPair(a.first, b.first, _mm_set_pd(xb, xa)));
    const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), y), _mm_set1_pd(kSignalFloor));
    const __m128d flushed = _mm_andnot_pd(tiny, y);
    xa = _mm_cvtsd_f64(flushed);
    xb = _mm_cvtsd_f64(_mm_unpackhi_pd(flushed, flushed));
}

// InputCompressed of the two lines in two lanes, lane by lane its operations, where the compander takes
// no power (off, or 1: what the engine sends); false, with nothing done, where it would.
inline bool PairInputCompressed(DelayVoice& a, DelayVoice& b, const VoiceParams& p, double inA, double feedbackInA,
                                double inB, double feedbackInB, double& xa, double& xb) {
    const bool compress = p.compander > 0.0;
    if (compress && p.compander != 1.0) return false;
    __m128d x =
        _mm_add_pd(_mm_set_pd(inB, inA), _mm_mul_pd(_mm_set_pd(feedbackInB, feedbackInA), _mm_set1_pd(p.feedback)));
    const __m128d c = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    __m128d env = _mm_set_pd(b.compEnv, a.compEnv);
    const __m128d rising = _mm_cmpgt_pd(c, env);  // NaN: false, the release as in the single line
    const __m128d coef =
        _mm_or_pd(_mm_and_pd(rising, _mm_set1_pd(p.envAttack)), _mm_andnot_pd(rising, _mm_set1_pd(p.envRelease)));
    env = _mm_add_pd(c, _mm_mul_pd(_mm_sub_pd(env, c), coef));
    env = _mm_andnot_pd(_mm_cmplt_pd(env, _mm_set1_pd(kStateFloor)), env);
    _mm_storel_pd(&a.compEnv, env);
    _mm_storeh_pd(&b.compEnv, env);
    if (compress) {
        const __m128d level = _mm_mul_pd(_mm_set1_pd(4.0), _mm_add_pd(env, _mm_set1_pd(1e-4)));
        x = _mm_mul_pd(x, _mm_div_pd(_mm_set1_pd(1.0), _mm_sqrt_pd(level)));
    }
    xa = _mm_cvtsd_f64(x);
    xb = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
    return true;
}

// ExpNonPositive in two lanes, each lane the same operations in the same order (so the same bits on the
// baseline). The 64-bit arithmetic shift that the scalar form takes of k (-129266..0) is a logical one
// of k + 1023 x 128 here, which is never negative: SSE2 has no arithmetic shift of 64-bit lanes.
inline __m128d ExpNonPositivePair(__m128d y) {
    y = _mm_max_pd(_mm_set1_pd(-700.0), y);  // std::max(y, -700): y where y is NaN
    const __m128d kShift = _mm_set1_pd(0x1.8p52);
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(y, _mm_set1_pd(0x1.71547652b82fep+7)), kShift);
    const __m128d kf = _mm_sub_pd(shifted, kShift);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(kf, _mm_set1_pd(0x1.62e42fee00000p-8))),
                                 _mm_mul_pd(kf, _mm_set1_pd(0x1.a39ef35793c76p-40)));
    const __m128i k = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_castpd_si128(kShift));
    const __m128i exponent = _mm_slli_epi64(_mm_srli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(1023 * 128)), 7), 52);
    const std::int64_t k0 = _mm_cvtsi128_si64(k);
    const std::int64_t k1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(k, k));
    const __m128d steps = _mm_set_pd(kExp2Steps[k1 & 127], kExp2Steps[k0 & 127]);
    const __m128d base = _mm_mul_pd(_mm_castsi128_pd(exponent), steps);
    const __m128d r2 = _mm_mul_pd(r, r);
    const __m128d low = _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(r, _mm_set1_pd(1.0 / 6.0)));
    const __m128d high = _mm_add_pd(_mm_set1_pd(1.0 / 24.0), _mm_mul_pd(r, _mm_set1_pd(1.0 / 120.0)));
    const __m128d expm1 = _mm_add_pd(_mm_add_pd(r, _mm_mul_pd(r2, low)), _mm_mul_pd(_mm_mul_pd(r2, r2), high));
    return _mm_add_pd(base, _mm_mul_pd(base, expm1));
}

// FastTanh in two lanes, lane by lane its operations (see ExpNonPositivePair).
inline __m128d FastTanhPair(__m128d x) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d a = _mm_andnot_pd(sign, x);
    const __m128d t = ExpNonPositivePair(_mm_mul_pd(_mm_set1_pd(-2.0), a));
    const __m128d x2 = _mm_mul_pd(a, a);
    const __m128d correctionPoly = _mm_add_pd(
        _mm_set1_pd(45045.0), _mm_mul_pd(x2, _mm_add_pd(_mm_set1_pd(2772.0), _mm_mul_pd(x2, _mm_set1_pd(27.0)))));
    const __m128d padeCorrection = _mm_mul_pd(_mm_mul_pd(a, x2), correctionPoly);
    const __m128d denPoly = _mm_add_pd(_mm_set1_pd(3150.0), _mm_mul_pd(x2, _mm_set1_pd(28.0)));
    const __m128d padeDen =
        _mm_add_pd(_mm_set1_pd(135135.0), _mm_mul_pd(x2, _mm_add_pd(_mm_set1_pd(62370.0), _mm_mul_pd(x2, denPoly))));
    const __m128d small = _mm_cmplt_pd(a, _mm_set1_pd(0.35));  // NaN: false, the exp form
    const auto pick = [small](__m128d ifSmall, __m128d otherwise) {
        return _mm_or_pd(_mm_and_pd(small, ifSmall), _mm_andnot_pd(small, otherwise));
    };
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d r = _mm_add_pd(
        pick(a, _mm_setzero_pd()),
        _mm_div_pd(pick(_mm_xor_pd(padeCorrection, sign), _mm_sub_pd(one, t)), pick(padeDen, _mm_add_pd(one, t))));
    return _mm_or_pd(_mm_andnot_pd(sign, r), _mm_and_pd(sign, x));  // copysign(r, x)
}

// LoopStage of the two lines when their SCREAM filters ran as a pair (fa, fb: their outputs), with no
// crossfade and no reverse read: the gain, the flush, the soft limit and the feedback sample in two
// lanes, lane by lane LoopStage's operations.
inline void PairLoopStage(DelayVoice& a, DelayVoice& b, const VoiceParams& p, double fa, double fb, double& outA,
                          double& outB) {
    const double gain = p.flavourGains != nullptr ? p.flavourGains[a.flavour] : 1.0;
    const __m128d sign = _mm_set1_pd(-0.0);
    const auto flushBelow = [sign](__m128d v, double floor) {
        return _mm_andnot_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, v), _mm_set1_pd(floor)), v);
    };
    const __m128d out = flushBelow(_mm_mul_pd(_mm_set_pd(fb, fa), _mm_set1_pd(gain)), kSignalFloor);
    const __m128d result =
        _mm_mul_pd(_mm_set1_pd(0.9), FastTanhPair(_mm_mul_pd(out, _mm_set1_pd(1.0 / 0.9))));  // SoftLimit
    const __m128d feedback = flushBelow(_mm_mul_pd(result, _mm_set1_pd(p.loopGain)), kStateFloor);
    outA = _mm_cvtsd_f64(result);
    outB = _mm_cvtsd_f64(_mm_unpackhi_pd(result, result));
    a.feedbackSample = _mm_cvtsd_f64(feedback);
    b.feedbackSample = _mm_cvtsd_f64(_mm_unpackhi_pd(feedback, feedback));
}

// The two lines can share one clock: they got the same clock ratios since their last clear, so they
// stand at the same phase, bucket and leak sign, and their ramps share start and width; with the
// reverse read, they play captures of one length from the same place. Anything else (a voice cleared
// on its own, say) runs the lines one at a time.
bool ClocksInStep(const DelayVoice& a, const DelayVoice& b, bool reverse) {
    const bool line = a.clockPhase == b.clockPhase && a.writePos == b.writePos && a.leakSign == b.leakSign &&
                      a.outRamp.start == b.outRamp.start && a.outRamp.width == b.outRamp.width;
    if (!line || !reverse) return line;
    return a.captureLength == b.captureLength && a.captureRead == b.captureRead && a.captureFade == b.captureFade &&
           a.reverseRamp.start == b.reverseRamp.start && a.reverseRamp.width == b.reverseRamp.width;
}

// RunBucketPass of two voices in step (ClocksInStep), two lanes at a time. The reading pass (kRead)
// sets ya, yb and, with the reverse read, rawA and rawB; the writing pass takes xa and xb.
template <BucketPass kPass, bool kWide>
void RunBucketsPair(DelayVoice& a, DelayVoice& b, double xa, double xb, double clockRatio, double hiss,
                    double clockLeak, bool reverse, double& ya, double& yb, double& rawA, double& rawB) {
    constexpr bool kRead = kPass != BucketPass::kWrite;
    constexpr bool kWrite = kPass != BucketPass::kRead;
    reverse = reverse && kRead;
    if constexpr (!kWrite) hiss = 0.0;  // the reading pass draws no noise
    clockRatio = UsableClockRatio(clockRatio);
    // The two clocks stand at the same phase (ClocksInStep), so neither line steps or both do. Lane by
    // lane the full pass does what the single line's does, so the short paths serve the pair as well.
    if (MakesNoStep(a, clockRatio)) {
        if constexpr (kRead) {
            ya = ReadWithoutStep(a, reverse ? &rawA : nullptr);
            yb = ReadWithoutStep(b, reverse ? &rawB : nullptr);
        }
        if constexpr (kWrite) {
            WriteWithoutStep(a, xa, clockRatio);
            WriteWithoutStep(b, xb, clockRatio);
        }
        return;
    }

    PairLoop s;
    s.clockPhase = a.clockPhase;
    s.end = a.clockPhase + clockRatio;
    s.clockRatio = clockRatio;
    s.hiss = hiss;
    s.ringA = a.buckets.data();
    s.ringB = b.buckets.data();
    s.captureA = a.capture.data();
    s.captureB = b.capture.data();
    s.captured = std::min<std::int32_t>(a.captureLength, static_cast<std::int32_t>(a.capture.size()));
    s.captureFade = a.captureFade;
    if constexpr (kWrite) {
        const CatmullRom inA = PushHistory(a.history, xa);
        const CatmullRom inB = PushHistory(b.history, xb);
        s.c1 = _mm_set_pd(inB.c1, inA.c1);
        s.c2 = _mm_set_pd(inB.c2, inA.c2);
        s.c3 = _mm_set_pd(inB.c3, inA.c3);
        s.P1 = _mm_set_pd(inB.P1, inA.P1);
    }
    s.outStart = a.outRamp.start;
    s.outWidth = a.outRamp.width;
    s.outInvWidth = a.outRampRate.Of(a.outRamp.width);
    s.periodCache = &a.clockPeriod;
    s.rateCache = &a.clockRate;
    s.revStart = a.reverseRamp.start;
    s.revWidth = a.reverseRamp.width;
    s.revInvWidth = reverse ? a.reverseRampRate.Of(a.reverseRamp.width) : 0.0;
    s.pos = a.writePos;
    s.read = a.captureRead;
    s.leak = a.leakSign == 0 ? clockLeak : -clockLeak;
    s.noiseA = a.noiseState;
    s.noiseB = b.noiseState;
    s.outFrom = _mm_set_pd(b.outRamp.from, a.outRamp.from);
    s.outTo = _mm_set_pd(b.outRamp.to, a.outRamp.to);
    s.revFrom = _mm_set_pd(b.reverseRamp.from, a.reverseRamp.from);
    s.revTo = _mm_set_pd(b.reverseRamp.to, a.reverseRamp.to);

    const PairNoise noise = !(hiss > 0.0)                  ? PairNoise::kNone
                            : a.noiseState == b.noiseState ? PairNoise::kShared
                                                           : PairNoise::kSeparate;
    reverse ? RunPairSteps<kRead, kPass, kWide>(s, noise) : RunPairSteps<false, kPass, kWide>(s, noise);

    DelayVoice* voices[2] = {&a, &b};
    if constexpr (kWrite) {
        const double clockPhase = PhaseAt(s.end);
        for (DelayVoice* v : voices) {
            v->writePos = s.pos;
            v->clockPhase = clockPhase;
        }
        if (hiss > 0.0) {
            a.noiseState = s.noiseA;
            b.noiseState = noise == PairNoise::kShared ? s.noiseA : s.noiseB;
        }
    }
    if constexpr (!kRead) return;
    const std::uint8_t leakSign = static_cast<std::uint8_t>(a.leakSign ^ (s.steps & 1));
    const double outStart = s.outStart - 1.0;
    double outFrom[2], outTo[2];
    _mm_storeu_pd(outFrom, s.outFrom);
    _mm_storeu_pd(outTo, s.outTo);
    // What is left of the sample after the last step, as RunBuckets integrates it.
    const __m128d tail = PairIntegralFrom(s.outFrom, s.outTo, s.outStart, s.outWidth, s.outInvWidth, s.prev, 1.0);
    double sum[2];
    _mm_storeu_pd(sum, _mm_add_pd(s.sum, tail));
    ya = sum[0];
    yb = sum[1];
    for (int lane = 0; lane < 2; ++lane) {
        DelayVoice& v = *voices[lane];
        v.leakSign = leakSign;
        v.outRamp = BucketRamp{outFrom[lane], outTo[lane], outStart, s.outWidth};
    }
    if (reverse) {
        const __m128d revTail =
            PairIntegralFrom(s.revFrom, s.revTo, s.revStart, s.revWidth, s.revInvWidth, s.prev, 1.0);
        double raw[2], revFrom[2], revTo[2];
        _mm_storeu_pd(raw, _mm_add_pd(s.reverseSum, revTail));
        _mm_storeu_pd(revFrom, s.revFrom);
        _mm_storeu_pd(revTo, s.revTo);
        rawA = raw[0];
        rawB = raw[1];
        for (int lane = 0; lane < 2; ++lane) {
            voices[lane]->captureRead = s.read;
            voices[lane]->reverseRamp = BucketRamp{revFrom[lane], revTo[lane], s.revStart - 1.0, s.revWidth};
        }
    }
}

}  // namespace
#endif

namespace {

// The third voice of TickPairAndOne: null for none.
struct Companion {
    DelayVoice* voice;
    double in, feedbackIn;
    const VoiceParams* p;
    double* out;
};

// Tick's stages on a voice that is Ready.
// The line's output does not wait for its input (see BucketPass), and the input's chain waits for the
// last sample's output through the feedback. The stages after the line run first, so that the input
// stage's chain overlaps the loop filter's long chain instead of holding the next sample's back.
inline double TickStages(DelayVoice& v, double in, double feedbackIn, double sampleRate, const VoiceParams& p) {
    v.PrepareStages(sampleRate, p);
    double raw = 0.0;
    const double y = v.ReadBuckets(p.clockRatio, p.clockLeak, p.reverse ? &raw : nullptr);
    const double out = v.OutputStage(y, raw, sampleRate, p);
    const double x = v.InputSignalStage(in, feedbackIn, p);
    v.WriteBuckets(x, p.clockRatio, p.hiss, v.noiseState);
    return out;
}

// DelayVoice::ReadBuckets and WriteBuckets (with the voice's own noise), or with kWide their copies
// whose step loops run in the wider set.
template <bool kWide>
inline double ReadBucketsIn(DelayVoice& v, double clockRatio, double clockLeak, double* reverseOutput) {
    std::uint64_t unused = 0;
    return RunBucketPass<BucketPass::kRead, kWide>(v, 0.0, clockRatio, 0.0, clockLeak, unused, reverseOutput);
}

template <bool kWide>
inline void WriteBucketsIn(DelayVoice& v, double x, double clockRatio, double hiss) {
    RunBucketPass<BucketPass::kWrite, kWide>(v, x, clockRatio, hiss, 0.0, v.noiseState, nullptr);
}

inline double TickChecked(DelayVoice& v, double in, double feedbackIn, double sampleRate, const VoiceParams& p) {
    // Ticked before Init the rings are empty: stay silent instead of reading them.
    return v.Ready() ? TickStages(v, in, feedbackIn, sampleRate, p) : 0.0;
}

// TickPair, and TickPairAndOne with a companion. kWide: the SCREAM pair in the wider instruction set.
template <bool kWide>
void TickLines(DelayVoice& a, DelayVoice& b, double inA, double feedbackInA, double inB, double feedbackInB,
               double sampleRate, const VoiceParams& p, double& outA, double& outB, const Companion& companion) {
#if HERON_PAIRED_LINES
    // The companion is a voice apart from a and b; one before Init stays silent, as its Tick does.
    DelayVoice* c = companion.voice;
    if (c != nullptr && !c->Ready()) {
        *companion.out = 0.0;
        c = nullptr;
    }
    if (&a != &b && a.Ready() && b.Ready()) {
        // Each voice's stages touch only that voice, so running each stage of a, b (and c) in turn
        // computes what a.Tick then b.Tick (then c.Tick) computes. As in TickStages, the stages after
        // the lines run before the input stages, the lines in a reading and a writing pass.
        const VoiceParams& pc = c != nullptr ? *companion.p : p;
        a.PrepareStages(sampleRate, p);
        b.PrepareStages(sampleRate, p);
        if (c != nullptr) c->PrepareStages(sampleRate, pc);
        double yc = 0.0, rawC = 0.0;
        double ya, yb, rawA = 0.0, rawB = 0.0;
        const bool inStep = ClocksInStep(a, b, p.reverse);
        if (inStep) {
            RunBucketsPair<BucketPass::kRead, kWide>(a, b, 0.0, 0.0, p.clockRatio, p.hiss, p.clockLeak, p.reverse, ya,
                                                     yb, rawA, rawB);
        } else {
            ya = ReadBucketsIn<kWide>(a, p.clockRatio, p.clockLeak, p.reverse ? &rawA : nullptr);
            yb = ReadBucketsIn<kWide>(b, p.clockRatio, p.clockLeak, p.reverse ? &rawB : nullptr);
        }
        if (c != nullptr) yc = ReadBucketsIn<kWide>(*c, pc.clockRatio, pc.clockLeak, pc.reverse ? &rawC : nullptr);
        FourPoleTickPair(a.postFilter, b.postFilter, ya, yb);
        ya = a.LineOutputAfterFilter(ya, rawA, sampleRate, p);
        yb = b.LineOutputAfterFilter(yb, rawB, sampleRate, p);
        if (c != nullptr) yc = c->LineOutputStage(yc, rawC, sampleRate, pc);
        // Both lines on SCREAM with no crossfade (the engine's steady state): their loop filters run
        // together in two SSE2 lanes, so the filters' long resonance-loop chains overlap.
        // The reverse reads' SCREAM filters likewise. The companion's SCREAM filters run right after,
        // where their chains overlap the pair's.
        const auto processPair = kWide ? fe::ProcessPairWide : fe::ProcessPair;
        double fa, fb, ra, rb;
        bool paired = false, reversePaired = false;
        if (a.flavour == kFlavourScream && b.flavour == kFlavourScream && a.crossfadeRemaining <= 0 &&
            b.crossfadeRemaining <= 0 && processPair(a.scream, b.scream, ya, yb, fa, fb)) {
            paired = true;
            reversePaired =
                p.reverse && processPair(a.reverseScream, b.reverseScream, a.reverseSample, b.reverseSample, ra, rb);
        }
        double fc = 0.0, rc = 0.0;  // read only where set below; GCC with TSan cannot see that (-Wmaybe-uninitialized)
        const bool companionScream = c != nullptr && c->flavour == kFlavourScream && c->crossfadeRemaining <= 0;
        if (companionScream) {
            fc = c->scream.Process(yc);
            if (pc.reverse) rc = c->reverseScream.Process(c->reverseSample);
        }
        if (paired && !p.reverse) {
            PairLoopStage(a, b, p, fa, fb, outA, outB);
        } else {
            outA = a.LoopStage(ya, p, paired ? &fa : nullptr, reversePaired ? &ra : nullptr);
            outB = b.LoopStage(yb, p, paired ? &fb : nullptr, reversePaired ? &rb : nullptr);
        }
        if (c != nullptr) {
            *companion.out =
                c->LoopStage(yc, pc, companionScream ? &fc : nullptr, companionScream && pc.reverse ? &rc : nullptr);
        }
        double xa, xb;
        if (!PairInputCompressed(a, b, p, inA, feedbackInA, inB, feedbackInB, xa, xb)) {
            xa = a.InputCompressed(inA, feedbackInA, p);
            xb = b.InputCompressed(inB, feedbackInB, p);
        }
        xa = a.InputSaturated(xa, p);
        xb = b.InputSaturated(xb, p);
        FourPoleTickPair(a.preFilter, b.preFilter, xa, xb);
        if (inStep) {
            double unused[4];
            RunBucketsPair<BucketPass::kWrite, kWide>(a, b, xa, xb, p.clockRatio, p.hiss, p.clockLeak, false, unused[0],
                                                      unused[1], unused[2], unused[3]);
        } else {
            WriteBucketsIn<kWide>(a, xa, p.clockRatio, p.hiss);
            WriteBucketsIn<kWide>(b, xb, p.clockRatio, p.hiss);
        }
        if (c != nullptr) {
            const double xc = c->InputSignalStage(companion.in, companion.feedbackIn, pc);
            WriteBucketsIn<kWide>(*c, xc, pc.clockRatio, pc.hiss);
        }
        return;
    }
#endif
    outA = TickChecked(a, inA, feedbackInA, sampleRate, p);
    outB = TickChecked(b, inB, feedbackInB, sampleRate, p);
    if (companion.voice != nullptr)
        *companion.out = TickChecked(*companion.voice, companion.in, companion.feedbackIn, sampleRate, *companion.p);
}

// The wider set: the same stages, every call of this file inlined into the two entries below (but
// TickLinesWide's step loops, functions of their own: see RunStepsWide) and compiled for x86-64-v3 with
// multiply-adds fused (the library's flags keep them apart elsewhere). GCC and Clang on x86-64 only;
// where the assembler has no ifunc (MinGW) this choice by hand works all the same, so both builds
// dispatch the same way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && HERON_PAIRED_LINES
#define HERON_WIDE_LINES 1
#define HERON_WIDE_TARGET \
    __attribute__((target("avx2,fma,bmi,bmi2,f16c,lzcnt,movbe,popcnt,sse4.2"), optimize("fp-contract=fast"), flatten))

HERON_WIDE_TARGET double TickWide(DelayVoice& v, double in, double feedbackIn, double sampleRate,
                                  const VoiceParams& p) {
    return TickChecked(v, in, feedbackIn, sampleRate, p);
}

HERON_WIDE_TARGET void TickLinesWide(DelayVoice& a, DelayVoice& b, double inA, double feedbackInA, double inB,
                                     double feedbackInB, double sampleRate, const VoiceParams& p, double& outA,
                                     double& outB, const Companion& companion) {
    TickLines<true>(a, b, inA, feedbackInA, inB, feedbackInB, sampleRate, p, outA, outB, companion);
}
#endif

// The set in use: 0 baseline, 1 wide, 2 not chosen yet (constant-initialised, so that a voice ticked
// during another file's static initialisation still finds a valid state).
std::atomic<std::uint8_t> gLineIsa{2};

bool DetectWide() {
#if HERON_WIDE_LINES
    __builtin_cpu_init();  // may run before the library's own constructors
    return __builtin_cpu_supports("x86-64-v3");
#else
    return false;
#endif
}

inline bool WideActive() {
    std::uint8_t isa = gLineIsa.load(std::memory_order_relaxed);
    if (isa == 2) {
        isa = DetectWide() ? 1 : 0;
        gLineIsa.store(isa, std::memory_order_relaxed);
    }
    return isa == 1;
}

}  // namespace

bool WideLineIsaAvailable() { return DetectWide(); }

LineIsa ActiveLineIsa() { return WideActive() ? LineIsa::kWide : LineIsa::kBaseline; }

LineIsa SelectLineIsa(LineIsa wanted) {
    const bool wide = wanted == LineIsa::kWide && DetectWide();
    gLineIsa.store(wide ? 1 : 0, std::memory_order_relaxed);
    return wide ? LineIsa::kWide : LineIsa::kBaseline;
}

void DelayVoice::TickPair(DelayVoice& a, DelayVoice& b, double inA, double feedbackInA, double inB, double feedbackInB,
                          double sampleRate, const VoiceParams& p, double& outA, double& outB) {
#if HERON_WIDE_LINES
    if (WideActive()) {
        TickLinesWide(a, b, inA, feedbackInA, inB, feedbackInB, sampleRate, p, outA, outB, Companion{});
        return;
    }
#endif
    TickLines<false>(a, b, inA, feedbackInA, inB, feedbackInB, sampleRate, p, outA, outB, Companion{});
}

void DelayVoice::TickPairAndOne(DelayVoice& a, DelayVoice& b, double inA, double feedbackInA, double inB,
                                double feedbackInB, const VoiceParams& p, double& outA, double& outB, DelayVoice& c,
                                double inC, double feedbackInC, const VoiceParams& pc, double& outC,
                                double sampleRate) {
    if (&c == &a || &c == &b) {
        TickPair(a, b, inA, feedbackInA, inB, feedbackInB, sampleRate, p, outA, outB);
        outC = c.Tick(inC, feedbackInC, sampleRate, pc);
        return;
    }
    const Companion companion{&c, inC, feedbackInC, &pc, &outC};
#if HERON_WIDE_LINES
    if (WideActive()) {
        TickLinesWide(a, b, inA, feedbackInA, inB, feedbackInB, sampleRate, p, outA, outB, companion);
        return;
    }
#endif
    TickLines<false>(a, b, inA, feedbackInA, inB, feedbackInB, sampleRate, p, outA, outB, companion);
}

double DelayVoice::Tick(double in, double feedbackIn, double sampleRate, const VoiceParams& p) {
#if HERON_WIDE_LINES
    if (WideActive()) return TickWide(*this, in, feedbackIn, sampleRate, p);
#endif
    return TickChecked(*this, in, feedbackIn, sampleRate, p);
}

double DelayVoice::InputStage(double in, double feedbackIn, double sampleRate, const VoiceParams& p) {
    PrepareStages(sampleRate, p);
    return InputSignalStage(in, feedbackIn, p);
}

void DelayVoice::PrepareStages(double sampleRate, const VoiceParams& p) {
    // Line filters follow the clock.
    preFilter.SetCutoff(p.lineCutoff, sampleRate);
    postFilter.SetCutoff(p.lineCutoff, sampleRate);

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
}

double DelayVoice::InputSignalStage(double in, double feedbackIn, const VoiceParams& p) {
    // Input anti-alias filter.
    return FlushSignal(preFilter.Tick(InputSignalBeforeFilter(in, feedbackIn, p)));
}

double DelayVoice::InputSignalBeforeFilter(double in, double feedbackIn, const VoiceParams& p) {
    return InputSaturated(InputCompressed(in, feedbackIn, p), p);
}

double DelayVoice::InputCompressed(double in, double feedbackIn, const VoiceParams& p) {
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
    return x;
}

double DelayVoice::InputSaturated(double x, const VoiceParams& p) {
    // Biased saturator; its DC offset is tracked and removed so the bias adds only even harmonics.
    if (p.satDrive > 0.0) {
        // tanh of the bias changes only with the bias: keep it between samples.
        if (p.satBias != satBiasSeen) {
            satBiasSeen = p.satBias;
            // The same tanh as the signal's below, so that silence gives d = 0 exactly.
            satBiasTanh = FastTanh(p.satBias);
            satBiasGain = 1.0 / (1.0 - satBiasTanh * satBiasTanh);
        }
        // Reciprocals instead of divisions in the signal's path: the drive changes only with chip age.
        if (p.satDrive != satDriveSeen) {
            satDriveSeen = p.satDrive;
            satDriveInverse = 1.0 / p.satDrive;
        }
        const double t0 = satBiasTanh;
        const double d = p.satDrive * (FastTanh(x * satDriveInverse + p.satBias) - t0) * satBiasGain - x;
        satDc += (d - satDc) * 0.001;
        x += (d - satDc) * p.ageMix;
    }
    return x;
}

double DelayVoice::OutputStage(double y, double raw, double sampleRate, const VoiceParams& p) {
    return LoopStage(LineOutputStage(y, raw, sampleRate, p), p, nullptr, nullptr);
}

double DelayVoice::LineOutputStage(double y, double raw, double sampleRate, const VoiceParams& p) {
    // Output reconstruction filter.
    return LineOutputAfterFilter(FlushSignal(postFilter.Tick(y)), raw, sampleRate, p);
}

double DelayVoice::LineOutputAfterFilter(double y, double raw, double sampleRate, const VoiceParams& p) {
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
    return y;
}

double DelayVoice::LoopStage(double y, const VoiceParams& p, const double* filtered, const double* reverseFiltered) {
    const auto gain = [&p](int index) { return p.flavourGains != nullptr ? p.flavourGains[index] : 1.0; };

    // Reverse loop filter and soft limit.
    if (p.reverse) {
        double rv = flavour == kFlavourClassic   ? reverseClassic.Tick(reverseSample)
                    : reverseFiltered != nullptr ? *reverseFiltered
                                                 : reverseScream.Process(reverseSample);
        rv = FlushSignal(rv * gain(flavour));
        reverseOut = SoftLimit(rv);
    }

    // Loop filter (unless the caller ran it already).
    double out = (filtered != nullptr ? *filtered : RunFlavor(flavour, y)) * gain(flavour);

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
