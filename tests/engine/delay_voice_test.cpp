#include "engine/delay_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/engine/engine_setup.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr double kFs = 48000;

// A clean line: no hiss, leak, saturator or compander, unity feedback path off, flavour 0 (the
// classic section) opened wide so that only the buckets and the line filters shape the signal.
VoiceParams CleanParams(double clockRatio) {
    VoiceParams p;
    p.clockRatio = clockRatio;
    p.lineCutoff = std::min(0.45 * kFs, 0.45 * clockRatio * kFs);
    p.compander = 0;
    p.hiss = 0;
    p.clockLeak = 0;
    p.feedback = 0;
    p.loopGain = 0;
    p.envAttack = std::exp(-1 / (0.002 * kFs));
    p.envRelease = std::exp(-1 / (0.040 * kFs));
    p.flavour = kFlavourClassic;
    p.flavourCutoff = 0.45 * kFs;
    p.flavourResonance = 0.3;
    p.flavourGains = nullptr;
    p.dropoutGain = 1;
    p.leakGain = 1;
    return p;
}

// The engine's reset of a voice, at flavour index `flavourIndex`, with the classic sections open.
void ResetLikeEngine(DelayVoice& v, std::uint64_t seed, int flavourIndex) {
    heron::test::ResetVoiceLikeEngine(v, seed, kFs);
    v.flavour = v.previousFlavour = flavourIndex;
    v.crossfadeRemaining = 0;
    v.rampCounter = 0;
    const double g = std::tan(std::numbers::pi * 0.45);
    v.classic.SetCoefficients(g, std::sqrt(2.0));
    v.reverseClassic.SetCoefficients(g, std::sqrt(2.0));
}

// Runs n samples with an impulse of `amp` at sample 0 (feedback from the line itself) and returns the output.
std::vector<double> RunLine(DelayVoice& v, const VoiceParams& p, int n, double amp = 0.5) {
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = v.Tick(i == 0 ? amp : 0.0, v.feedbackSample, kFs, p);
    return out;
}

int PeakIndex(const std::vector<double>& y) {
    return static_cast<int>(
        std::max_element(y.begin(), y.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }) - y.begin());
}

TEST(DelayVoice, ImpulseReturnsAfterOnePassThroughTheBuckets) {
    // Delay 8192 / clockRatio samples. Interpolation and the two line filters add a couple of
    // samples; reconstruction holds each bucket for one clock period (1 / clockRatio samples), so a
    // slow clock, whose line filters also close down, adds a few more.
    const double cases[] = {1.0, 2.0, 4.0, 8192.0 / (0.005 * kFs), 0.75, 0.5, 0.3};
    for (const double clockRatio : cases) {
        SCOPED_TRACE(testing::Message() << "clockRatio " << clockRatio);
        DelayVoice v;
        ResetLikeEngine(v, 0x5EED0001, kFlavourClassic);
        const VoiceParams p = CleanParams(clockRatio);
        const double delay = 8192.0 / clockRatio;
        const int slack = static_cast<int>(3.0 + 3.0 / clockRatio);
        const std::vector<double> y = RunLine(v, p, static_cast<int>(delay) + 200);
        const int peak = PeakIndex(y);
        EXPECT_GE(peak, static_cast<int>(std::floor(delay)));
        EXPECT_LE(peak, static_cast<int>(std::ceil(delay)) + slack);
        EXPECT_GT(std::abs(y[peak]), 0.05) << "the impulse must come back, not vanish";
        // Nothing leaks out before the pass is complete.
        for (int i = 0; i < static_cast<int>(delay) - 20; ++i) ASSERT_EQ(y[i], 0.0) << "sample " << i;
    }
}

TEST(DelayVoice, UnitClockReadsABucketBackAfterExactly8192Samples) {
    // clockRatio 1 from phase 0: one step per sample at its very end, so the bucket read in sample n
    // is the one written in sample n - 8192, and it reaches the output (the ramp average) one sample
    // later.
    DelayVoice v;
    v.Init(1);
    std::uint64_t noise = 1;
    std::vector<double> out;
    for (int i = 0; i < 8192 + 4; ++i) out.push_back(v.RunBuckets(i == 0 ? 1.0 : 0.0, 1.0, 0, 0, noise, nullptr));
    EXPECT_EQ(v.writePos, (8192 + 4) % 8192);
    EXPECT_EQ(v.clockPhase, 0.0);
    // Catmull-Rom at e = 1 writes P2, the input of one sample before: the impulse lands in bucket 1.
    for (int i = 0; i < 8192 + 1; ++i) ASSERT_EQ(out[i], 0.0) << "sample " << i;
    EXPECT_DOUBLE_EQ(out[8192 + 2], 0.5);  // ramp 0 -> 1 over the whole sample averages 0.5
    EXPECT_DOUBLE_EQ(out[8192 + 3], 0.5);  // ... and back down
}

// The bucket line written the plain way, one division per use, as a model for the optimised loop.
struct ReferenceLine {
    struct Ramp {
        double from = 0, to = 0, start = 0, width = 1;
        double At(double t) const { return from + (to - from) * std::clamp((t - start) / width, 0.0, 1.0); }
        double Integral(double a, double b) const {
            const auto J = [this](double d) { return width >= d ? d * d / (2 * width) : d - width / 2; };
            return (to - from) * (J(b - start) - J(a - start)) + (b - a) * from;
        }
    };
    std::vector<float> ring = std::vector<float>(8192, 0.0f);
    int writePos = 0;
    double phase = 0;
    Ramp out;
    int leakSign = 0;
    double h[4] = {0, 0, 0, 0};
    std::uint64_t noise = 0x5EED0001;

    double Run(double x, double ratio, double hiss, double clockLeak) {
        h[0] = h[1];
        h[1] = h[2];
        h[2] = h[3];
        h[3] = x;
        const double end = phase + ratio;
        double next = std::floor(phase) + 1, prev = 0, sum = 0;
        while (end >= next) {
            const double e = (next - phase) / ratio;
            sum += out.Integral(prev, e);
            const double v = ring[writePos] + (leakSign == 0 ? clockLeak : -clockLeak);
            leakSign ^= 1;
            out.from = out.At(e);
            out.to = v;
            out.start = e;
            out.width = 1 / ratio;
            const double c3 = 1.5 * (h[1] - h[2]) + 0.5 * (h[3] - h[0]);
            const double c2 = h[0] - 2.5 * h[1] + 2 * h[2] - 0.5 * h[3];
            const double c1 = 0.5 * (h[2] - h[0]);
            double w = ((c3 * e + c2) * e + c1) * e + h[1];
            if (hiss > 0) w += NextNoise(noise) * hiss;
            ring[writePos] = std::abs(w) < 1e-15 ? 0.0f : static_cast<float>(w);
            writePos = (writePos + 1) % 8192;
            next += 1;
            prev = e;
        }
        sum += out.Integral(prev, 1);
        out.start -= 1;
        phase = end - std::floor(end);
        return sum;
    }
};

TEST(DelayVoice, BucketLineMatchesAPlainModel) {
    // Clock ratios that change every sample (as under wobble and glide), from 0.2 to 40 steps.
    DelayVoice v;
    v.Init(1);
    ReferenceLine model;
    std::uint64_t noise = 0x5EED0001;
    std::uint64_t signal = 5;
    for (int i = 0; i < 60000; ++i) {
        const double ratio = 0.2 + 39.8 * (0.5 + 0.5 * std::sin(i * 0.0007));
        const double x = 0.5 * NextNoise(signal);
        const double got = v.RunBuckets(x, ratio, 0.001, 0.002, noise, nullptr);
        const double want = model.Run(x, ratio, 0.001, 0.002);
        ASSERT_NEAR(got, want, 1e-9) << "sample " << i << " ratio " << ratio;
        ASSERT_EQ(v.writePos, model.writePos);
    }
    EXPECT_EQ(v.leakSign, model.leakSign);
    EXPECT_EQ(noise, model.noise);
}

// Tick reads the steps' buckets, runs the stages after the line, and only then writes the buckets
// with its input. The two passes must compute what RunBuckets computes in one, to the bit: with hiss
// and without, with the reverse read playing a capture, at a few steps per sample and at up to a whole
// ring's worth (the most a sample makes: its last step reads the bucket just behind the first one's).
TEST(DelayVoice, ReadingThenWritingTheBucketsEqualsRunningThemAtOnce) {
    struct Case {
        const char* name;
        double lowRatio, highRatio;  // the clock ratio sweeps between these, changing every sample
        double hiss;
        bool reverse;
    };
    const Case cases[] = {
        {"long delay, hiss", 0.2, 1.5, 0.001, false},
        {"short delay, hiss", 20, 45, 0.002, false},
        {"no hiss, reverse read", 0.5, 40, 0.0, true},
        {"hiss, reverse read", 3, 9, 0.001, true},
        {"a whole ring per sample", 8100, static_cast<double>(kBucketCount), 0.001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayVoice once, twice;
        for (DelayVoice* v : {&once, &twice}) {
            v->Init(7);
            for (int j = 0; j < kBucketCount; ++j) v->capture[j] = 0.4f * std::sin(0.01f * static_cast<float>(j));
            v->captureLength = 6000;
            v->captureFade = 30;
        }
        std::uint64_t signal = 11;
        const int samples = c.lowRatio > 1000 ? 40 : 20000;
        for (int i = 0; i < samples; ++i) {
            const double ratio = c.lowRatio + (c.highRatio - c.lowRatio) * (0.5 + 0.5 * std::sin(i * 0.003));
            const double x = 0.5 * NextNoise(signal);
            double rawOnce = 0.0, rawTwice = 0.0;
            const double yOnce =
                once.RunBuckets(x, ratio, c.hiss, 0.002, once.noiseState, c.reverse ? &rawOnce : nullptr);
            const double yTwice = twice.ReadBuckets(ratio, 0.002, c.reverse ? &rawTwice : nullptr);
            twice.WriteBuckets(x, ratio, c.hiss, twice.noiseState);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(yOnce), std::bit_cast<std::uint64_t>(yTwice)) << "sample " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(rawOnce), std::bit_cast<std::uint64_t>(rawTwice)) << "sample " << i;
        }
        EXPECT_EQ(once.buckets, twice.buckets);
        EXPECT_EQ(once.writePos, twice.writePos);
        EXPECT_EQ(once.clockPhase, twice.clockPhase);
        EXPECT_EQ(once.leakSign, twice.leakSign);
        EXPECT_EQ(once.noiseState, twice.noiseState);
        EXPECT_EQ(once.captureRead, twice.captureRead);
    }
}

TEST(DelayVoice, SampleThatCrossesNoClockIntegerTouchesNoBucket) {
    DelayVoice v;
    v.Init(1);
    v.outRamp = BucketRamp{0.2, 0.6, -0.5, 1.0};  // half-way through a ramp 0.2 -> 0.6 at time 0
    v.buckets[0] = 0.75f;
    std::uint64_t noise = 99;
    const double y = v.RunBuckets(1.0, 0.25, 1.0, 0.5, noise, nullptr);
    // 0.5 of ramp from 0.4 to 0.6, then 0.5 of 0.6.
    EXPECT_DOUBLE_EQ(y, 0.55);
    EXPECT_EQ(v.writePos, 0);
    EXPECT_EQ(v.buckets[0], 0.75f);
    EXPECT_EQ(noise, 99u) << "no bucket write, no hiss drawn";
    EXPECT_EQ(v.leakSign, 0);
    EXPECT_DOUBLE_EQ(v.clockPhase, 0.25);
    EXPECT_DOUBLE_EQ(v.outRamp.start, -1.5);
    // Three more samples at 0.25 complete exactly one step.
    for (int i = 0; i < 3; ++i) v.RunBuckets(1.0, 0.25, 0, 0, noise, nullptr);
    EXPECT_EQ(v.writePos, 1);
}

TEST(DelayVoice, ClockLeakAlternatesStartingPositiveAfterClearBuckets) {
    DelayVoice v;
    v.Init(1);
    std::uint64_t noise = 1;
    const double leak = 0.01;
    const auto readSigns = [&](int steps) {
        std::vector<double> read;
        for (int i = 0; i < steps; ++i) {
            v.RunBuckets(0.0, 1.0, 0.0, leak, noise, nullptr);
            read.push_back(v.outRamp.to);  // the bucket value read by this sample's one step
        }
        return read;
    };
    EXPECT_EQ(readSigns(5), (std::vector<double>{leak, -leak, leak, -leak, leak}));
    v.ClearBuckets();
    EXPECT_EQ(readSigns(2), (std::vector<double>{leak, -leak}));
    // From the outside: on a slow clock each read value holds for several samples, and the line
    // output swings around zero with the leak.
    DelayVoice w;
    ResetLikeEngine(w, 1, kFlavourClassic);
    VoiceParams p = CleanParams(0.125);
    p.clockLeak = leak;
    const std::vector<double> y = RunLine(w, p, 200, 0.0);
    EXPECT_GT(*std::max_element(y.begin(), y.end()), 0.5 * leak);
    EXPECT_LT(*std::min_element(y.begin(), y.end()), -0.5 * leak);
}

TEST(DelayVoice, HissFollowsTheSeedAndSeedZeroIsReplaced) {
    const auto hissOut = [](std::uint64_t seed) {
        DelayVoice v;
        ResetLikeEngine(v, seed, kFlavourClassic);
        VoiceParams p = CleanParams(4.0);
        p.hiss = 0.01;
        return RunLine(v, p, 2048 + 200, 0.0);
    };
    {
        DelayVoice v;
        v.Init(0);
        EXPECT_EQ(v.noiseState, 0x9E3779B97F4A7C15u);
        v.Init(0x5EED0002);
        EXPECT_EQ(v.noiseState, 0x5EED0002u);
    }
    const std::vector<double> a = hissOut(0x5EED0001);
    EXPECT_EQ(a, hissOut(0x5EED0001)) << "same seed, same hiss";
    EXPECT_NE(a, hissOut(0x5EED0002));
    EXPECT_EQ(hissOut(0), hissOut(0x9E3779B97F4A7C15u));
    EXPECT_NE(hissOut(0), a);
    double energy = 0;
    for (std::size_t i = 2100; i < a.size(); ++i) energy += a[i] * a[i];
    EXPECT_GT(energy, 0.0) << "the hiss comes out of the line after one pass";
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(a[i], 0.0);
}

TEST(DelayVoice, ChokeClearSilencesTheLineAndKeepsTheClock) {
    DelayVoice v;
    ResetLikeEngine(v, 1, kFlavourScream);
    VoiceParams p = CleanParams(2.0);
    p.flavour = kFlavourScream;
    p.flavourCutoff = 3000;
    p.feedback = 0.8;
    p.loopGain = 1.0;
    p.compander = 1;
    for (int i = 0; i < 3000; ++i) v.Tick(std::sin(i * 0.05), v.feedbackSample, kFs, p);
    const std::int32_t writePos = v.writePos;
    const double clockPhase = v.clockPhase;
    const std::uint8_t leakSign = v.leakSign;
    const double start = v.outRamp.start, width = v.outRamp.width;
    v.ChokeClear();
    // The loop filters restart at once from the cutoff they were gliding to, with empty states.
    EXPECT_NEAR(v.scream.lowStage.g, std::tan(std::numbers::pi * 3000 / kFs), 1e-12);
    EXPECT_EQ(v.scream.lowStage.dg, 0.0);
    EXPECT_EQ(v.scream.lowStage.s1, 0.0);
    EXPECT_EQ(v.writePos, writePos);
    EXPECT_EQ(v.clockPhase, clockPhase);
    EXPECT_EQ(v.leakSign, leakSign);
    EXPECT_EQ(v.outRamp.start, start);
    EXPECT_EQ(v.outRamp.width, width);
    EXPECT_EQ(v.feedbackSample, 0.0);
    // A whole pass of silence in: silence out (the buckets held a second and a half of signal).
    const std::vector<double> y = RunLine(v, p, 4096 + 100, 0.0);
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0) << "sample " << i;
}

TEST(DelayVoice, ReverseReadPlaysTheCaptureBackwards) {
    DelayVoice v;
    ResetLikeEngine(v, 1, kFlavourClassic);
    VoiceParams p = CleanParams(1.0);
    // Capture of 1000 buckets: a loud click at 100 and a soft one at 600. Forwards the loud one
    // comes first; backwards the soft one (read after 1000 - 1 - 600 steps) comes first.
    std::fill(v.capture.begin(), v.capture.end(), 0.0f);
    v.capture[100] = 0.8f;
    v.capture[600] = 0.3f;
    v.captureLength = 1000;
    v.captureRead = 0;
    v.captureFade = 1.0;
    p.reverse = true;
    std::vector<double> rev;
    for (int i = 0; i < 1100; ++i) {
        v.Tick(0.0, 0.0, kFs, p);
        rev.push_back(v.reverseOut);
    }
    EXPECT_EQ(v.captureRead, 1000);
    const auto soft = std::max_element(rev.begin(), rev.begin() + 700) - rev.begin();
    const auto loud = std::max_element(rev.begin() + 700, rev.end()) - rev.begin();
    EXPECT_NEAR(static_cast<double>(soft), 1000 - 1 - 600, 4);
    EXPECT_NEAR(static_cast<double>(loud), 1000 - 1 - 100, 4);
    EXPECT_GT(rev[loud], 2 * rev[soft]);
    EXPECT_GT(rev[soft], 0.1);
    // Reverse off clears the counters, so the next phase needs a new capture.
    p.reverse = false;
    v.Tick(0.0, 0.0, kFs, p);
    EXPECT_EQ(v.captureLength, 0);
    EXPECT_EQ(v.captureRead, 0);
    EXPECT_EQ(v.reverseActive, 0);
    EXPECT_EQ(v.reverseOut, 0.0);
}

TEST(DelayVoice, ReverseWithoutCaptureIsSilent) {
    DelayVoice v;
    ResetLikeEngine(v, 1, kFlavourScream);
    VoiceParams p = CleanParams(3.0);
    p.flavour = kFlavourScream;
    p.flavourCutoff = 5000;
    p.reverse = true;
    for (int i = 0; i < 3000; ++i) {
        v.Tick(std::sin(i * 0.1), v.feedbackSample, kFs, p);
        ASSERT_EQ(v.reverseOut, 0.0) << "sample " << i;
    }
    EXPECT_EQ(v.reverseActive, 1);
}

TEST(DelayVoice, ReverseFadeRampsTheCaptureEnds) {
    // With a fade of 10 steps, the first and last reads are scaled down: a capture of constant 0.5
    // plays back as a ramp up over 10 steps, a plateau, and a ramp down at the end.
    DelayVoice v;
    v.Init(1);
    std::fill(v.capture.begin(), v.capture.begin() + 100, 0.5f);
    v.captureLength = 100;
    v.captureFade = 10;
    std::uint64_t noise = 1;
    std::vector<double> read;
    double raw = 0;
    for (int i = 0; i < 100; ++i) {
        v.RunBuckets(0.0, 1.0, 0, 0, noise, &raw);
        read.push_back(v.reverseRamp.to);
    }
    EXPECT_DOUBLE_EQ(read[0], 0.05);
    EXPECT_DOUBLE_EQ(read[4], 0.25);
    EXPECT_DOUBLE_EQ(read[50], 0.5);
    EXPECT_DOUBLE_EQ(read[99], 0.05);
}

// The engine ticks its left and right lines as a pair; the pair must compute exactly what two Ticks
// compute, in step (the lines share one clock: two lanes) or not (one line at a time), with the hiss
// drawn once for equal seeds or per line, and with the reverse read playing each line's own capture.
// TickPair must give what a.Tick then b.Tick give, and TickPairAndOne what they and c.Tick give (c, the
// engine's width line, with a record of its own: a slower clock, and in some cases a flavour change that
// sets its loop filter crossfading), to the bit. On the baseline instruction set: in the wider one the
// compiler fuses the lanes' and the single line's multiply-adds in different places (the reference
// rules hold that path).
TEST(DelayVoice, PairedTicksEqualSeparateTicksBitForBit) {
    const LineIsa isa = ActiveLineIsa();
    SelectLineIsa(LineIsa::kBaseline);
    struct RestoreIsa {
        LineIsa isa;
        ~RestoreIsa() { SelectLineIsa(isa); }
    } restore{isa};
    struct Case {
        const char* name;
        std::uint64_t seedA, seedB;
        double shortestMs, longestMs;  // the delay sweeps between these
        bool reverseHalf;              // reverse read in the second half, recaptured as it runs out
        bool outOfStep;                // the second line makes one sample of its own first
        int companionFlavour;          // the third voice's flavour from the first sample on
        double compander;              // 1: the square root the pair takes in two lanes; else the power
    };
    const Case cases[] = {
        {"shared hiss, short lines", 1, 1, 5, 30, false, false, kFlavourScream, 1.0},
        {"separate hiss", 1, 2, 5, 30, false, false, kFlavourScream, 1.0},
        {"reverse with captures", 1, 1, 5, 40, true, false, kFlavourScream, 1.0},
        {"slow clock, some samples make no step", 3, 3, 300, 1500, true, false, kFlavourScream, 1.0},
        {"lines out of step", 1, 1, 5, 30, true, true, kFlavourScream, 1.0},
        {"companion crossfades to another flavour", 1, 2, 5, 40, true, false, kFlavourCream, 1.0},
        {"compander part-way", 1, 2, 200, 600, false, false, kFlavourScream, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pair a, pair b; trio a, trio b, trio c; solo a, solo b, solo c
        auto voices = std::make_unique<DelayVoice[]>(8);
        DelayVoice &pa = voices[0], &pb = voices[1], &ta = voices[2], &tb = voices[3], &tc = voices[4];
        DelayVoice &sa = voices[5], &sb = voices[6], &sc = voices[7];
        for (DelayVoice* v : {&pa, &ta, &sa}) ResetLikeEngine(*v, c.seedA, kFlavourScream);
        for (DelayVoice* v : {&pb, &tb, &sb}) ResetLikeEngine(*v, c.seedB, kFlavourScream);
        for (DelayVoice* v : {&tc, &sc}) ResetLikeEngine(*v, c.seedA + 7, kFlavourScream);
        VoiceParams p = CleanParams(1.0);
        p.flavour = kFlavourScream;
        p.flavourCutoff = 3000;
        p.flavourResonance = 0.6;
        p.compander = c.compander;
        p.feedback = 0.7;
        p.loopGain = 0.6;
        p.clockLeak = 0.001;
        p.satDrive = 0.8;
        p.satBias = 0.2;
        p.leakCoeff = 0.3;
        p.leakGain = 0.9;
        p.ageMix = 1;
        if (c.outOfStep) {
            p.clockRatio = 0.37;
            for (DelayVoice* v : {&pb, &tb, &sb}) v->Tick(0.2, 0, kFs, p);
        }
        constexpr int n = 6000;
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double seconds =
                c.shortestMs * 1e-3 *
                std::pow(c.longestMs / c.shortestMs, 0.5 - 0.5 * std::cos(6 * std::numbers::pi * t));
            p.clockRatio = kBucketCount / (seconds * kFs);
            p.lineCutoff = std::min(0.45 * kFs, 0.45 * p.clockRatio * kFs);
            p.hiss = std::sqrt(4 * seconds) * 0.002;
            p.reverse = c.reverseHalf && t >= 0.5;
            VoiceParams pc = p;
            pc.clockRatio = p.clockRatio * (250.0 / 253.0);
            pc.lineCutoff = 0.9 * p.lineCutoff;
            pc.flavour = c.companionFlavour;
            // As the engine takes it: each line's own ring, oldest first, one length for the pair.
            const std::vector<DelayVoice*> lineGroups[] = {{&pa, &pb, &ta, &tb, &sa, &sb}, {&tc, &sc}};
            for (const std::vector<DelayVoice*>& group : lineGroups) {
                if (!p.reverse || group[0]->captureRead < group[0]->captureLength) continue;
                for (DelayVoice* w : group) {
                    for (int j = 0; j < 3000; ++j) w->capture[j] = w->buckets[(w->writePos + j) % kBucketCount];
                    w->captureLength = 3000;
                    w->captureRead = 0;
                    w->captureFade = 40;
                }
            }
            const double inA = 0.5 * std::sin(0.031 * i) * (i % 3000 < 1500 ? 1 : 0);
            const double inB = 0.4 * std::sin(0.017 * i + 1) * (i % 2000 < 700 ? 1 : 0);
            const double inC = 0.5 * (inA + inB);
            double outA = 0, outB = 0, trioA = 0, trioB = 0, trioC = 0;
            DelayVoice::TickPair(pa, pb, inA, pa.feedbackSample, inB, pb.feedbackSample, kFs, p, outA, outB);
            DelayVoice::TickPairAndOne(ta, tb, inA, ta.feedbackSample, inB, tb.feedbackSample, p, trioA, trioB, tc, inC,
                                       tc.feedbackSample, pc, trioC, kFs);
            const double wantA = sa.Tick(inA, sa.feedbackSample, kFs, p);
            const double wantB = sb.Tick(inB, sb.feedbackSample, kFs, p);
            const double wantC = sc.Tick(inC, sc.feedbackSample, kFs, pc);
            ASSERT_EQ(outA, wantA) << "sample " << i;
            ASSERT_EQ(outB, wantB) << "sample " << i;
            ASSERT_EQ(trioA, wantA) << "sample " << i;
            ASSERT_EQ(trioB, wantB) << "sample " << i;
            ASSERT_EQ(trioC, wantC) << "sample " << i;
            for (auto [got, want] : {std::pair{&pa, &sa}, std::pair{&pb, &sb}, std::pair{&ta, &sa}, std::pair{&tb, &sb},
                                     std::pair{&tc, &sc}}) {
                ASSERT_EQ(got->reverseOut, want->reverseOut) << "sample " << i;
            }
        }
        EXPECT_GT(std::abs(sa.feedbackSample) + std::abs(sb.feedbackSample) + std::abs(sc.feedbackSample), 0.0);
        for (auto [got, want] : {std::pair{&pa, &sa}, std::pair{&pb, &sb}, std::pair{&ta, &sa}, std::pair{&tb, &sb},
                                 std::pair{&tc, &sc}}) {
            EXPECT_EQ(got->buckets, want->buckets);
            EXPECT_EQ(got->noiseState, want->noiseState);
            EXPECT_EQ(got->writePos, want->writePos);
            EXPECT_EQ(got->captureRead, want->captureRead);
            EXPECT_EQ(got->clockPhase, want->clockPhase);
        }
        EXPECT_EQ(sc.flavour, c.companionFlavour);
    }
}

// The wider set is taken where the processor has it, and only there; a choice sticks until changed.
TEST(DelayVoice, TakesTheWiderInstructionSetOnlyWhereAvailable) {
    const LineIsa isa = ActiveLineIsa();
    EXPECT_EQ(SelectLineIsa(LineIsa::kWide), WideLineIsaAvailable() ? LineIsa::kWide : LineIsa::kBaseline);
    EXPECT_EQ(ActiveLineIsa(), WideLineIsaAvailable() ? LineIsa::kWide : LineIsa::kBaseline);
    EXPECT_EQ(SelectLineIsa(LineIsa::kBaseline), LineIsa::kBaseline);
    EXPECT_EQ(ActiveLineIsa(), LineIsa::kBaseline);
    SelectLineIsa(isa);
}

TEST(DelayVoice, NullFlavourGainsActAsUnityGain) {
    const double ones[kFlavourCount] = {1, 1, 1, 1, 1, 1};
    const double loud[kFlavourCount] = {1, 1, 1, 1, 1, 2};
    const auto run = [](const double* gains) {
        DelayVoice v;
        ResetLikeEngine(v, 1, kFlavourScream);
        VoiceParams p = CleanParams(4.0);
        p.flavour = kFlavourScream;
        p.flavourCutoff = 4000;
        p.flavourGains = gains;
        p.feedback = 0.5;
        p.loopGain = 1;
        std::vector<double> y;
        for (int i = 0; i < 5000; ++i) y.push_back(v.Tick(0.2 * std::sin(i * 0.05), v.feedbackSample, kFs, p));
        return y;
    };
    const std::vector<double> none = run(nullptr);
    EXPECT_EQ(none, run(ones));
    EXPECT_NE(none, run(loud));
    double energy = 0;
    for (double s : none) energy += s * s;
    EXPECT_GT(energy, 1.0);
}

TEST(DelayVoice, FlavourChangeCrossfadesOverCrossfadeLength) {
    DelayVoice v;
    ResetLikeEngine(v, 1, kFlavourScream);
    VoiceParams p = CleanParams(4.0);
    p.flavour = kFlavourScream;
    p.flavourCutoff = 2000;
    p.flavourResonance = 0.5;
    for (int i = 0; i < 100; ++i) v.Tick(0.1, 0, kFs, p);
    p.flavour = kFlavourCream;
    v.Tick(0.1, 0, kFs, p);
    EXPECT_EQ(v.flavour, kFlavourCream);
    EXPECT_EQ(v.previousFlavour, kFlavourScream);
    EXPECT_EQ(v.crossfadeRemaining, v.crossfadeLength - 1);
    EXPECT_DOUBLE_EQ(v.cream.cutoff, 2000);
    EXPECT_DOUBLE_EQ(v.cream.resonance, 0.5);
    for (int i = 0; i < 1000; ++i) v.Tick(0.1, 0, kFs, p);
    EXPECT_EQ(v.crossfadeRemaining, 0);
    // An index outside the table is ignored.
    p.flavour = 9;
    v.Tick(0.1, 0, kFs, p);
    EXPECT_EQ(v.flavour, kFlavourCream);
}

TEST(DelayVoice, LoopFilterGlidesToANewCutoffOnTheEightSampleGrid) {
    DelayVoice v;
    ResetLikeEngine(v, 1, kFlavourScream);
    VoiceParams p = CleanParams(4.0);
    p.flavour = kFlavourScream;
    p.flavourCutoff = 1000;
    for (int i = 0; i < 16; ++i) v.Tick(0.0, 0, kFs, p);
    const double from = v.scream.lowStage.g;
    p.flavourCutoff = 3000;
    p.flavourResonance = 0.8;
    const double target = std::tan(std::numbers::pi * 3000 / kFs);
    // The change is picked up at the next multiple of 8 ticks, then glides over 8 samples.
    for (int i = 0; i < 8; ++i) v.Tick(0.0, 0, kFs, p);
    EXPECT_GT(v.scream.lowStage.g, from);
    EXPECT_NEAR(v.scream.lowStage.g, target, 1e-12);
    EXPECT_NEAR(v.scream.lowStage.k, 0.64 * 2.05, 1e-12);
    for (int i = 0; i < 24; ++i) v.Tick(0.0, 0, kFs, p);
    EXPECT_NEAR(v.scream.lowStage.g, target, 1e-12) << "the glide ends on the target";
}

TEST(DelayVoice, ColouredLineStaysFiniteAndBounded) {
    // Hiss, leak, saturator and compander on, high feedback through a resonant SCREAM.
    DelayVoice v;
    ResetLikeEngine(v, 0x5EED0001, kFlavourScream);
    VoiceParams p = CleanParams(8192.0 / (0.05 * kFs));
    p.flavour = kFlavourScream;
    p.flavourCutoff = 4000;
    p.flavourResonance = 0.9;
    p.compander = 1;
    p.hiss = 0.002;
    p.clockLeak = 0.0015;
    p.satDrive = 1.0;
    p.satBias = 0.2;
    p.leakCoeff = 0.2;
    p.leakGain = 0.9;
    p.ageMix = 0.8;
    p.feedback = 1.2;
    p.loopGain = 1.0;
    p.dropoutGain = 0.9;
    std::uint64_t noise = 3;
    for (int i = 0; i < 48000; ++i) {
        const double y = v.Tick(0.5 * NextNoise(noise), v.feedbackSample, kFs, p);
        ASSERT_TRUE(std::isfinite(y)) << "sample " << i;
        ASSERT_LT(std::abs(y), 0.9);
    }
}

TEST(DelayVoice, TickAllocatesNothingAfterInit) {
    auto v = std::make_unique<DelayVoice>();
    ResetLikeEngine(*v, 0x5EED0001, kFlavourScream);
    const double gains[kFlavourCount] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};
    VoiceParams p = CleanParams(8192.0 / (0.005 * kFs));
    p.flavour = kFlavourScream;
    p.flavourCutoff = 3000;
    p.flavourGains = gains;
    p.compander = 1;
    p.hiss = 0.001;
    p.clockLeak = 0.001;
    p.satDrive = 1.2;
    p.satBias = 0.1;
    p.leakCoeff = 0.1;
    p.ageMix = 0.5;
    p.feedback = 0.7;
    p.loopGain = 0.9;
    v->captureLength = 4000;
    v->captureFade = 100;
    heron::test::AllocationScope scope;
    for (int i = 0; i < 20000; ++i) {
        p.reverse = (i / 3000) % 2 == 1;                   // reverse edges both ways
        p.flavour = i == 7000 ? kFlavourTwin : p.flavour;  // a flavour crossfade
        v->Tick(std::sin(i * 0.01), v->feedbackSample, kFs, p);
        if (i == 15000) v->ChokeClear();
    }
    EXPECT_EQ(scope.Count(), 0u);
}

TEST(DelayVoice, TickBeforeInitReturnsSilence) {
    DelayVoice v;
    VoiceParams p = CleanParams(4.0);
    p.reverse = true;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(v.Tick(1.0, 1.0, kFs, p), 0.0);
    EXPECT_EQ(v.feedbackSample, 0.0);
    EXPECT_EQ(v.reverseOut, 0.0);
    v.ChokeClear();  // safe on an empty line too
    v.ClearBuckets();
    EXPECT_EQ(v.Tick(1.0, 0.0, kFs, p), 0.0);
    std::uint64_t noise = 1;
    double raw = 1;
    EXPECT_EQ(v.RunBuckets(1.0, 4.0, 0.1, 0.1, noise, &raw), 0.0);
    EXPECT_EQ(raw, 0.0);
    EXPECT_EQ(v.writePos, 0);
}

TEST(DelayVoice, BadClockOrCaptureLengthNeitherHangsNorReadsPastTheRing) {
    struct Case {
        double clockRatio;
        std::int32_t captureLength;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e18, 0},
        {-3.0, 0},
        {0.0, 0},
        {2.0, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clockRatio " << c.clockRatio << " captureLength " << c.captureLength);
        DelayVoice v;
        ResetLikeEngine(v, 1, kFlavourScream);
        VoiceParams p = CleanParams(c.clockRatio);
        p.lineCutoff = 10000;
        p.flavour = kFlavourScream;
        p.reverse = true;
        v.captureLength = c.captureLength;
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::isfinite(v.Tick(0.5, 0, kFs, p)));
        EXPECT_GE(v.clockPhase, 0.0);
        EXPECT_LT(v.clockPhase, 1.0);
        EXPECT_GE(v.writePos, 0);
        EXPECT_LT(v.writePos, kBucketCount);
    }
}

}  // namespace
