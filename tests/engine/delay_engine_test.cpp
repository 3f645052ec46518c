/*
 * Tests DelayEngine on its own, with no editor involved. The tests cover delay time from sync,
 * free time, tempo and interval steps; MIDI note playing; and exact identities (dry pass-through,
 * bypass, mono staying mono, determinism, Reset). They also cover stereo routing, gesture ramps,
 * hold, chip age, reverse capture, refusal of bad rates, parameters, input and transport, the note
 * queue, and allocation-free processing. Most tests build a 48 kHz engine with MakeEngine, often
 * CleanBaseline it, set parameters, Render a buffer and measure peaks, peak positions or RMS over
 * sample ranges. The helpers EnterStep, ExpectEchoAt, EverythingMoving and FreeTimeWithFeedback
 * share setups between tests.
 */
#include "engine/delay_engine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/engine_setup.h"
#include "tests/support/alloc_counter.h"

namespace {

using heron::test::CleanBaseline;
using heron::test::Impulse;
using heron::test::MakeEngine;
using heron::test::Noise;
using heron::test::PeakAbs;
using heron::test::PeakIndex;
using heron::test::Render;
using heron::test::Rms;

// Puts the engine in step mode on a step, and checks it got there.
void EnterStep(DelayEngine& e, int step) {
    heron::test::EnterStep(e, step);
    ASSERT_EQ(e.CurrentStep(), step);
}

// The echo of an impulse at sample 0 peaks a little after the delay: the line's filters add a few
// samples of group delay (more at long delays, where the clock and so the line cutoff are low).
void ExpectEchoAt(DelayEngine& e, double expectedSamples) {
    // The render length covers the expected echo plus 20% and 2000 samples of margin. The peak
    // search starts at sample 100, past the dry impulse at sample 0.
    const auto n = static_cast<std::size_t>(expectedSamples * 1.2 + 2000);
    const auto out = Render(e, Impulse(n));
    const std::size_t peak = PeakIndex(out.left, 100);
    EXPECT_GE(static_cast<double>(peak), expectedSamples);
    // The allowed lateness is 0.05% plus 8 samples, for the filters' group delay. For an expected
    // 24000, the peak may land from 24000 to 24020.
    EXPECT_LE(static_cast<double>(peak), expectedSamples * 1.0005 + 8);
    EXPECT_GT(PeakAbs(out.left, 100), 1e-4);  // silence elsewhere: the baseline has no hiss
}

// At 120 bpm and 48 kHz a beat is 0.5 s, or 24000 samples. Division 0 is 6000 samples (a quarter
// beat) and division 8 is 96000 (four beats). StepDelaySeconds(0) must agree exactly with the
// heard echo.
TEST(DelayTime, SyncHostFollowsDivisionAndTempo) {
    const double expected[9] = {6000, 8000, 12000, 18000, 16000, 24000, 36000, 48000, 96000};
    for (int div = 0; div < 9; ++div) {
        SCOPED_TRACE(div);
        auto e = MakeEngine();
        CleanBaseline(*e);
        e->SetParam(kDiv, div);
        e->SetTransport(false, 120, 0);
        ExpectEchoAt(*e, expected[div]);
        EXPECT_DOUBLE_EQ(e->StepDelaySeconds(0) * 48000, expected[div]);
    }
}

TEST(DelayTime, FreeTimeClampsAndTempoFallback) {
    struct Case {
        const char* name;
        double sampleRate;
        double sync, timeMs, div, tempo;
        int interval;  // list index of Interval 1 for step 1, -1 for no step
        double expectedSamples;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Free time is ms × 48, so 20 ms gives 960 samples. Index 10 (+24) quarters the delay: 20 ms
    // becomes 5 ms, or 240 samples. At 1000 bpm a quarter beat is 720 samples, quartered again to
    // 180, which is clamped up to 240. At 2 bpm four beats are 120 s, clamped to 32 s (256000 at 8
    // kHz). Tempos of 1, 0 and NaN count as 120. Tempo 1.5 is kept: its 40 s beat gives a 10 s
    // quarter, or 80000 samples at 8 kHz.
    const Case cases[] = {
        {"free 20 ms", 48000, 0, 20, 5, 120, -1, 960},
        {"free 500 ms", 48000, 0, 500, 5, 120, -1, 24000},
        {"free 2000 ms", 48000, 0, 2000, 5, 120, -1, 96000},
        {"free 20 ms with +24 is exactly 5 ms", 48000, 0, 20, 5, 120, 10, 240},
        {"fast tempo with +24 clamps to 5 ms", 48000, 1, 20, 0, 1000, 10, 240},
        {"slow tempo clamps to 32 s", 8000, 1, 20, 8, 2, -1, 256000},
        {"tempo 1 counts as 120", 48000, 1, 20, 5, 1, -1, 24000},
        {"tempo 0 counts as 120", 48000, 1, 20, 5, 0, -1, 24000},
        {"tempo NaN counts as 120", 48000, 1, 20, 5, nan, -1, 24000},
        {"tempo 1.5 is kept", 8000, 1, 20, 0, 1.5, -1, 80000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine(c.sampleRate);
        CleanBaseline(*e);
        e->SetParam(kSync, c.sync);
        e->SetParam(kTimeMs, c.timeMs);
        e->SetParam(kDiv, c.div);
        e->SetTransport(false, c.tempo, 0);
        if (c.interval >= 0) {
            e->SetParam(kStep1On, 1);
            e->SetParam(kInt1, c.interval);
            EnterStep(*e, 1);
        }
        ExpectEchoAt(*e, c.expectedSamples);
    }
}

TEST(DelayTime, IntervalStepsScaleTheDelay) {
    struct Case {
        const char* name;
        int int1, int2;  // list indices; -1 leaves the step off
        int step;
        double expectedSamples;
    };
    // Semitone sums scale the delay by 2^(-sum/12). +7 on 24000 gives about 16018 samples, +7 then
    // +5 (+12 in all) halves it to 12000, and -12 doubles it to 48000. In the last case step 1 is
    // off, so its interval is ignored even though it is set to +24.
    const Case cases[] = {
        {"+7 on a quarter note", 8, -1, 1, 24000 * std::pow(2.0, -7.0 / 12)},  // about 16018
        {"+7 then +5 is an octave", 8, 7, 2, 12000},
        {"-12 doubles", 1, -1, 1, 48000},
        {"a disabled step before counts nothing", -1, 9, 2, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine();
        CleanBaseline(*e);
        if (c.int1 >= 0) {
            e->SetParam(kStep1On, 1);
            e->SetParam(kInt1, c.int1);
        }
        if (c.int2 >= 0) {
            e->SetParam(kStep2On, 1);
            e->SetParam(kInt2, c.int2);
        }
        if (c.int1 < 0) e->SetParam(kInt1, 10);  // would be +24 if it counted
        EnterStep(*e, c.step);
        ExpectEchoAt(*e, c.expectedSamples);
        EXPECT_NEAR(e->StepDelaySeconds(c.step) * 48000, c.expectedSamples, 1e-6);
    }
}

// With the root at 60, note 72 is an octave up, which halves the 24000-sample delay to 12000.
TEST(MidiPlay, NoteAnOctaveAboveRootHalvesTheDelay) {
    auto e = MakeEngine();
    CleanBaseline(*e);
    e->SetParam(kMidiMode, 1);
    e->SetParam(kMidiRoot, 60);
    e->QueueNote(72, true, 0);
    ExpectEchoAt(*e, 12000);
}

// Both engines get the same settings and filled lines. The note at frame 10 must leave samples 0
// to 9 bit-equal and already change sample 10 itself.
TEST(MidiPlay, NoteActsBeforeTheSampleAtItsFrame) {
    // Two engines with full lines run alike until the note's frame, and part there.
    auto a = MakeEngine();
    auto b = MakeEngine();
    for (DelayEngine* e : {a.get(), b.get()}) {
        e->SetParam(kMidiMode, 1);
        Render(*e, Noise(30000));
    }
    const int k = 10;
    a->QueueNote(67, true, k);
    const auto in = Noise(64, 0.3f, 99);
    const auto outA = Render(*a, in);
    const auto outB = Render(*b, in);
    for (int i = 0; i < k; ++i) ASSERT_EQ(outA.left[i], outB.left[i]) << i;
    EXPECT_NE(outA.left[k], outB.left[k]);
}

// Mix 0 must return both input channels bit for bit, even with the character at 1.
TEST(Identity, MixZeroPassesTheInputUnchanged) {
    auto e = MakeEngine();
    e->SetParam(kMix, 0);
    e->SetParam(kCharacter, 1);
    const auto inL = Noise(30000, 0.5f, 1);
    const auto inR = Noise(30000, 0.5f, 2);
    const auto out = Render(*e, inL, &inR);
    EXPECT_EQ(out.left, inL);
    EXPECT_EQ(out.right, inR);
}

// Bypassed and without trails from the very first block, the output must be the input bit for bit,
// with no fade-in.
TEST(Identity, BypassWithoutTailsFromTheFirstBlockPassesTheInput) {
    auto e = MakeEngine();
    e->SetParam(kBypass, 1);
    e->SetParam(kTrails, 0);
    const auto inL = Noise(30000, 0.5f, 1);
    const auto inR = Noise(30000, 0.5f, 2);
    const auto out = Render(*e, inL, &inR);
    EXPECT_EQ(out.left, inL);
    EXPECT_EQ(out.right, inR);
}

// The lines are filled first, then bypass turns on. The window 1000 to 4000 holds only tail, since
// the impulse comes at sample 5000. With tails kept the tail must ring above 0.01. Without tails
// it must be exact silence, and the unity dry impulse of 0.5 must be the only non-zero sample from
// sample 720 on.
TEST(Bypass, TailsKeepRingingOnlyWithKeepTails) {
    for (int tails = 0; tails < 2; ++tails) {
        SCOPED_TRACE(tails);
        auto e = MakeEngine();
        e->SetParam(kCharacter, 0);
        e->SetParam(kTrails, tails);
        Render(*e, Noise(30000));
        e->SetParam(kBypass, 1);
        // Bypassed, the input reaches the lines no more and the dry path goes to unity.
        const auto in = Impulse(30000, 5000);
        const auto out = Render(*e, in);
        const double tail = PeakAbs(out.left, 1000, 4000);
        if (tails) {
            EXPECT_GT(tail, 0.01);
        } else {
            EXPECT_EQ(tail, 0.0);
            EXPECT_EQ(PeakAbs(out.left, 720), 0.5);  // the impulse itself, then nothing
        }
        EXPECT_NEAR(out.left[5000], 0.5, tails ? 0.2 : 0.0);
    }
}

// A null right input and a right input that aliases the left must both give bit-equal channels at
// width 0. This holds even with character and a deep wobble, which must not split the sides. The
// peak check after sample 24000 shows the wet signal is present.
TEST(Identity, MonoInputInDualStaysMonoEvenWithChipAge) {
    for (bool sameBuffer : {false, true}) {
        SCOPED_TRACE(sameBuffer ? "inR == inL" : "inR null");
        auto e = MakeEngine();
        e->SetParam(kWidth, 0);
        e->SetParam(kCharacter, 1);
        e->SetParam(kModDepth, 1);
        e->SetParam(kModShape, 3);
        const auto in = Noise(60000);
        const auto out = Render(*e, in, sameBuffer ? &in : nullptr);
        EXPECT_EQ(out.left, out.right);
        EXPECT_GT(PeakAbs(out.left, 24000), 0.01);
    }
}

// With no feedback there is one main echo around 24000. The width echo comes 288 samples later,
// since 24000 × 3/250 = 288. From 15000 samples after that, every sample of both channels must be
// exactly 0.
TEST(Identity, NoFeedbackGivesOneEchoThenExactSilence) {
    auto e = MakeEngine();
    e->SetParam(kRegen, 0);
    e->SetParam(kCharacter, 0);
    e->SetParam(kStep1On, 0);
    const auto out = Render(*e, Impulse(4 * 24000));
    EXPECT_GT(PeakAbs(out.left, 23000, 26000), 0.01);
    // The width line's echo comes 288 samples later; after both have rung out, nothing is left.
    for (std::size_t i = 24288 + 15000; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
}

// Every feature that moves over time, for the determinism and allocation tests and the benchmark.
void EverythingMoving(DelayEngine& e) {
    // Switches on every time-varying feature at once: character, width, wobble, both movement
    // lanes, reverse on interval 1, step lengths, glide, the pad, bend, ducking, stereo and a
    // running transport at 133 bpm.
    e.SetParam(kCharacter, 1);
    e.SetParam(kWidth, 1);
    e.SetParam(kModDepth, 1);
    e.SetParam(kModShape, 3);
    e.SetParam(kModRand, 1);
    e.SetParam(kBn1Target, 2);
    e.SetParam(kBn1Depth, 1);
    e.SetParam(kBn1Rate, 8);
    e.SetParam(kBn1Shape, 3);
    e.SetParam(kBn2Target, 2);
    e.SetParam(kBn2Depth, -0.5);
    e.SetParam(kBn2Rate, 3);
    e.SetParam(kDirInt1, 1);
    e.SetParam(kLenBase, 10);
    e.SetParam(kLenInt1, 10);
    e.SetParam(kGlide, 30);
    e.SetParam(kPerfXyOn, 1);
    e.SetParam(kPerfBendOn, 1);
    e.SetParam(kPerfBend, 5);
    e.SetParam(kDuck, 0.5);
    e.SetParam(kStereo, 1);
    e.SetTransport(true, 133, 0);
}

// Same settings and input must give bit-identical output. The final check makes sure the two sides
// really differ, so both channels are exercised.
TEST(Identity, TwoFreshEnginesAreBitIdentical) {
    auto a = MakeEngine();
    auto b = MakeEngine();
    EverythingMoving(*a);
    EverythingMoving(*b);
    const auto inL = Noise(50000, 0.4f, 3);
    const auto inR = Noise(50000, 0.4f, 4);
    const auto outA = Render(*a, inL, &inR);
    const auto outB = Render(*b, inL, &inR);
    EXPECT_EQ(outA.left, outB.left);
    EXPECT_EQ(outA.right, outB.right);
    EXPECT_NE(outA.left, outA.right);
}

// The engine keeps the line clock (d, the clock rates, sqrt(4 d)) while the delay exponent and the
// sample rate keep their bits. It must give what computing the clock afresh every sample gives, to the
// bit: while nothing moves, while the time glides, while the wobble moves the exponent every sample, and
// after a Reset to another rate that leaves the exponent's bits as they were.
// 80 ms free time with no interval step, so the delay exponent is the same after a Reset.
void FreeTimeWithFeedback(DelayEngine& e) {
    // Gives a fixed 80 ms delay with no step. With regen 0.8 the feedback path carries signal,
    // which is checked after the loop.
    e.SetParam(kSync, 0);
    e.SetParam(kStep1On, 0);
    e.SetParam(kTimeMs, 80);
    e.SetParam(kRegen, 0.8);
}

// Both engines run one sample at a time. The fresh one forgets its line clock before every sample,
// so it recomputes it each time. bit_cast compares exact bit patterns, which is stricter than
// float ==, since == treats 0 and -0 as equal. Each midway change is applied to both engines at
// sample 12000. The Reset case reapplies FreeTimeWithFeedback, because Reset restores the default
// parameters.
TEST(Engine, KeptLineClockGivesTheBitsOfAFreshOne) {
    struct Case {
        const char* name;
        void (*midway)(DelayEngine&);
    };
    const Case cases[] = {
        {"nothing moves", [](DelayEngine&) {}},
        {"time glides", [](DelayEngine& e) { e.SetParam(kTimeMs, 35); }},
        {"sine wobble comes in",
         [](DelayEngine& e) {
             e.SetParam(kModShape, 1);
             e.SetParam(kModDepth, 0.6);
             e.SetParam(kModSpeed, 9);
         }},
        {"another sample rate, same delay",
         [](DelayEngine& e) {
             e.Reset(44100);
             FreeTimeWithFeedback(e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = MakeEngine();
        auto fresh = MakeEngine();
        FreeTimeWithFeedback(*kept);
        FreeTimeWithFeedback(*fresh);
        const auto inL = Noise(24000, 0.4f, 8);
        const auto inR = Noise(24000, 0.4f, 9);
        bool wobbled = false;
        for (std::size_t i = 0; i < inL.size(); ++i) {
            if (i == 12000) {
                c.midway(*kept);
                c.midway(*fresh);
            }
            fresh->ForgetLineClock();  // computed afresh for every sample
            float keptL, keptR, freshL, freshR;
            kept->Process(&inL[i], &inR[i], &keptL, &keptR, 1);
            fresh->Process(&inL[i], &inR[i], &freshL, &freshR, 1);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(keptL), std::bit_cast<std::uint32_t>(freshL)) << "sample " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(keptR), std::bit_cast<std::uint32_t>(freshR)) << "sample " << i;
            wobbled = wobbled || kept->ModulationPart().Wobble().offset != 0;
        }
        // Captureless lambdas convert to distinct function pointers, so only the sine case may
        // have moved the wobble.
        EXPECT_EQ(wobbled, c.midway == cases[2].midway);
        EXPECT_NE(kept->Voice(0).feedbackSample, 0.0);
    }
}

// After a Reset every random sequence starts again: wobble, movement lanes, chip-age wander and
// dropouts repeat those of a fresh engine. (The audio itself may differ in the last bits for a few
// samples: the loop filters restart from the coefficients they last had.)
TEST(Identity, ResetRestartsEveryRandomSequence) {
    // The used engine first runs 30000 samples with the choke on, then is Reset. Both engines then
    // get identical settings and are compared per sample on their random states, effective values,
    // bend and current step. The audio is not compared.
    auto used = MakeEngine();
    auto fresh = MakeEngine();
    EverythingMoving(*used);
    used->SetParam(kPerfChoke, 1);
    Render(*used, Noise(30000, 0.4f, 8));
    ASSERT_TRUE(used->Reset(48000));
    for (DelayEngine* e : {used.get(), fresh.get()}) {
        EverythingMoving(*e);
        e->SetParam(kBn1Target, 1);  // mix: the movement shows in the effective values
    }
    const auto in = Noise(20000, 0.4f, 9);
    std::vector<float> out(1), outR(1);
    for (std::size_t i = 0; i < in.size(); ++i) {
        used->Process(&in[i], nullptr, out.data(), outR.data(), 1);
        fresh->Process(&in[i], nullptr, out.data(), outR.data(), 1);
        ASSERT_EQ(used->ModulationPart().Wobble().offset, fresh->ModulationPart().Wobble().offset) << i;
        ASSERT_EQ(used->ModulationPart().ChipAge().wander, fresh->ModulationPart().ChipAge().wander) << i;
        ASSERT_EQ(used->ModulationPart().ChipAge().dropoutGain, fresh->ModulationPart().ChipAge().dropoutGain) << i;
        ASSERT_EQ(used->Effective(kMix), fresh->Effective(kMix)) << i;
        ASSERT_EQ(used->Effective(kLpf), fresh->Effective(kLpf)) << i;
        ASSERT_EQ(used->ModulationPart().Gestures().bend, fresh->ModulationPart().Gestures().bend) << i;
        ASSERT_EQ(used->CurrentStep(), fresh->CurrentStep()) << i;
    }
    // The wobble must be non-zero at the end, so the per-sample checks were not comparing zeros.
    EXPECT_NE(fresh->ModulationPart().Wobble().offset, 0.0);
}

// The delay is 6000 samples with regen 0.8. The first echo around sample 6000 is on the left and
// the second, near 12000, on the right, so the right side must be silent up to 12000. After that,
// odd passes must be at least ten times louder on the left and even passes on the right.
TEST(Routing, PingPongAlternatesTheSides) {
    auto e = MakeEngine();
    CleanBaseline(*e);
    e->SetParam(kDiv, 0);  // 6000 samples
    e->SetParam(kRegen, 0.8);
    e->SetParam(kStereo, 1);
    const auto inL = Impulse(5 * 6000 + 1000);
    const std::vector<float> inR(inL.size(), 0.0f);
    const auto out = Render(*e, inL, &inR);
    // Nothing reaches the right side before the second pass.
    EXPECT_EQ(PeakAbs(out.right, 0, 12000), 0.0);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const std::size_t from = 6000 * k - 50, to = 6000 * k + 600;
        const double l = PeakAbs(out.left, from, to), r = PeakAbs(out.right, from, to);
        if (k % 2 == 1) {
            EXPECT_GT(l, 10 * r);
        } else EXPECT_GT(r, 10 * l);
        EXPECT_GT(std::max(l, r), 1e-3);
    }
}

// Side (L−R) isolates the width line and mid (L+R) the main line. The width echo must peak 253/250
// of 24000 = 24288 samples in, 288 after the main echo, give or take 3.
TEST(Routing, WidthLineIs253Over250Longer) {
    auto e = MakeEngine();
    CleanBaseline(*e);
    e->SetParam(kWidth, 1);
    const auto out = Render(*e, Impulse(30000));
    std::vector<float> side(out.left.size()), mid(out.left.size());
    for (std::size_t i = 0; i < side.size(); ++i) {
        side[i] = out.left[i] - out.right[i];
        mid[i] = out.left[i] + out.right[i];
    }
    const double mainPeak = static_cast<double>(PeakIndex(mid, 100));
    const double widthPeak = static_cast<double>(PeakIndex(side, 100));
    EXPECT_NEAR(widthPeak - mainPeak, 24000.0 * 3 / 250, 3);
}

// Voice 2 is never clocked while width is 0: its write position and clock phase stay at 0 while
// voice 0 advances. Any non-zero width, even 0.01, starts it.
TEST(Routing, WidthLineRestsWhileWidthIsZero) {
    auto e = MakeEngine();
    e->SetParam(kWidth, 0);
    Render(*e, Noise(5000));
    EXPECT_EQ(e->Voice(2).writePos, 0);  // never clocked
    EXPECT_EQ(e->Voice(2).clockPhase, 0);
    EXPECT_GT(e->Voice(0).writePos, 0);
    e->SetParam(kWidth, 0.01);
    Render(*e, Noise(64));
    EXPECT_GT(e->Voice(2).writePos, 0);
}

// Full-scale noise with drive 12 and hold at full mix is the loudest case. The peak must stay
// within 0.9 at width 0 and 0.95 at width 1, and must come within 0.1 of that ceiling.
TEST(Routing, LinesAndWetLimiterStayWithinTheirCeilings) {
    struct Case {
        double width;
        double ceiling;
    };
    for (const Case c : {Case{0, 0.9}, Case{1, 0.95}}) {
        SCOPED_TRACE(c.width);
        auto e = MakeEngine();
        e->SetParam(kMix, 1);
        e->SetParam(kDrive, 12);
        e->SetParam(kHold, 1);
        e->SetParam(kDiv, 0);
        e->SetParam(kWidth, c.width);
        const auto in = Noise(40000, 1.0f);
        const auto out = Render(*e, in);
        const double peak = std::max(PeakAbs(out.left), PeakAbs(out.right));
        EXPECT_LE(peak, c.ceiling + 1e-9);
        EXPECT_GT(peak, c.ceiling - 0.1);  // the limits are actually reached
    }
}

// RMS is measured over the last 10000 samples of a steady 0.5 sine. Full ducking must bring the
// level to 10% of the unducked one, within 0.002.
TEST(Routing, FullDuckingLowersTheWetSignalToTenPercent) {
    double rms[2];
    for (int duck = 0; duck < 2; ++duck) {
        auto e = MakeEngine();
        CleanBaseline(*e);
        e->SetParam(kDuck, duck);
        std::vector<float> in(40000);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
        const auto out = Render(*e, in);
        rms[duck] = Rms(out.left, 30000, 40000);
    }
    EXPECT_GT(rms[0], 0.05);
    EXPECT_NEAR(rms[1] / rms[0], 0.1, 0.002);
}

// Samples are rendered one at a time. firstSilent resets at any non-zero sample, so it ends as the
// start of the final run of silence. Releasing the choke must bring nothing back over 60000
// samples, because the lines were emptied.
TEST(Gestures, ChokeSilencesAtEightMillisecondsAndClearsTheLines) {
    auto e = MakeEngine();
    e->SetParam(kCharacter, 0);
    e->SetParam(kRegen, 0.9);
    e->SetParam(kMix, 0.5);
    Render(*e, Noise(30000));
    e->SetParam(kPerfChoke, 1);
    const std::vector<float> silence(1, 0.0f);
    int firstSilent = -1;
    for (int i = 0; i < 1000; ++i) {
        const auto out = Render(*e, silence, nullptr, 1);
        if (out.left[0] == 0.0f && out.right[0] == 0.0f) {
            if (firstSilent < 0) firstSilent = i;
        } else {
            firstSilent = -1;
        }
    }
    // 8 ms at 48 kHz is 384 samples; the last ramp step may land one sample late by rounding.
    EXPECT_GE(firstSilent, 383);
    EXPECT_LE(firstSilent, 384);
    // Released, the choke fades out, but the lines were emptied: nothing comes back.
    e->SetParam(kPerfChoke, 0);
    const auto after = Render(*e, std::vector<float>(60000, 0.0f));
    EXPECT_EQ(PeakAbs(after.left), 0.0);
    EXPECT_EQ(PeakAbs(after.right), 0.0);
}

// Each case presses its parameters and, for a release, settles 48000 samples first and checks the
// starting amount. It then renders samples - 2 single samples; for example, 5 ms is 240 samples.
// The amount must still miss its target, but by less than three per-sample steps of the full span.
// Three more samples must land on the target exactly.
TEST(Gestures, RampLengths) {
    struct Case {
        const char* name;
        int press[2];  // parameters switched on before the ramp (-1 none)
        int release;   // parameter switched off at the start of the ramp (-1 none)
        double GestureState::*amount;
        double from, to;  // the amount at the start and at the end of the ramp
        int samples;
    };
    const Case cases[] = {
        {"catch arm rises in 5 ms", {kPerfCatchArm, -1}, -1, &GestureState::catchArm, 0, 1, 240},
        {"catch rises in 5 ms", {kPerfCatchArm, kPerfCatch}, -1, &GestureState::catchAmount, 0, 1, 240},
        {"dub pad engages in 20 ms", {kPerfXyOn, -1}, -1, &GestureState::dubAmount, 0, 1, 960},
        {"dub pad fades in 250 ms", {kPerfXyOn, -1}, kPerfXyOn, &GestureState::dubAmount, 1, 0, 12000},
        {"choke releases in 15 ms", {kPerfChoke, -1}, kPerfChoke, &GestureState::choke, 1, 0, 720},
        {"bend returns in 20 ms", {kPerfBendOn, -1}, kPerfBendOn, &GestureState::bend, -1, 0, 960},
    };
    const std::vector<float> one(1, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine();
        e->SetParam(kPerfBend, 12);
        for (int p : c.press)
            if (p >= 0) e->SetParam(p, 1);
        if (c.release >= 0) {
            Render(*e, std::vector<float>(48000, 0.0f));  // settle at the held value
            EXPECT_NEAR(e->ModulationPart().Gestures().*c.amount, c.from, 1e-6);
            e->SetParam(c.release, 0);
        }
        for (int i = 0; i < c.samples - 2; ++i) Render(*e, one, nullptr, 1);
        const double before = e->ModulationPart().Gestures().*c.amount;
        EXPECT_GT(std::fabs(before - c.to), 1e-6);
        EXPECT_LT(std::fabs(before - c.to), 3.0 / c.samples * std::fabs(c.to - c.from));
        Render(*e, std::vector<float>(3, 0.0f), nullptr, 1);
        EXPECT_EQ(e->ModulationPart().Gestures().*c.amount, c.to);
    }
}

// 960 samples is 20 ms at 48 kHz. After i samples the bend must be start × (960 − i)/960 to within
// 1e-12, a linear ramp with no curve.
TEST(Gestures, BendReleaseIsAStraightLine) {
    auto e = MakeEngine();
    e->SetParam(kPerfBendOn, 1);
    e->SetParam(kPerfBend, 12);
    Render(*e, std::vector<float>(20000, 0.0f));
    const double start = e->ModulationPart().Gestures().bend;
    e->SetParam(kPerfBendOn, 0);
    const std::vector<float> one(1, 0.0f);
    for (int i = 1; i <= 960; ++i) {
        Render(*e, one, nullptr, 1);
        ASSERT_NEAR(e->ModulationPart().Gestures().bend, start * (960 - i) / 960, 1e-12) << i;
    }
}

// The catch alone must change nothing, giving output bit-equal to the plain engine. The armed
// catch closes the input, so the echo never forms.
TEST(Gestures, CatchArmClosesTheInputAndCatchAloneDoesNothing) {
    auto plain = MakeEngine();
    auto catchOnly = MakeEngine();
    auto armed = MakeEngine();
    for (DelayEngine* e : {plain.get(), catchOnly.get(), armed.get()}) CleanBaseline(*e);
    catchOnly->SetParam(kPerfCatch, 1);
    armed->SetParam(kPerfCatchArm, 1);
    const auto in = Impulse(30000, 1000);
    const auto outPlain = Render(*plain, in);
    EXPECT_EQ(Render(*catchOnly, in).left, outPlain.left);
    EXPECT_GT(PeakAbs(outPlain.left), 0.01);
    EXPECT_LT(PeakAbs(Render(*armed, in).left), 1e-12);  // only the closed dry path's cos(pi/2)
}

// A 3000-sample burst, then silence over 30 passes of 6000 samples. With hold on, pass 30 must
// keep more than half the RMS of pass 3. Without hold it must fall below 1% of it.
TEST(Gestures, HoldSustainsWithoutDecay) {
    double first[2], last[2];
    for (int hold = 0; hold < 2; ++hold) {
        auto e = MakeEngine();
        e->SetParam(kHold, hold);
        e->SetParam(kStep1On, 0);
        e->SetParam(kDiv, 0);  // 6000 samples a pass
        std::vector<float> in(6000 * 30, 0.0f);
        const auto burst = Noise(3000, 0.5f);
        std::copy(burst.begin(), burst.end(), in.begin());
        const auto out = Render(*e, in);
        first[hold] = Rms(out.left, 6000 * 2, 6000 * 3);
        last[hold] = Rms(out.left, 6000 * 29, 6000 * 30);
    }
    EXPECT_GT(last[1], 0.5 * first[1]);
    EXPECT_LT(last[0], 0.01 * first[0]);
}

// Up to character 0.9, 1500 blocks of 64 (96000 samples) must keep dropoutGain exactly 1 and
// wander exactly 0 throughout.
TEST(ChipAge, NoDropoutsOrWanderUpToPointNine) {
    for (double age : {0.0, 0.5, 0.9}) {
        SCOPED_TRACE(age);
        auto e = MakeEngine();
        e->SetParam(kCharacter, age);
        const auto in = Noise(64);
        std::vector<float> out(64);
        for (int block = 0; block < 1500; ++block) {
            e->Process(in.data(), nullptr, out.data(), nullptr, 64);
            ASSERT_EQ(e->ModulationPart().ChipAge().dropoutGain, 1.0);
            ASSERT_EQ(e->ModulationPart().ChipAge().wander, 0.0);
        }
    }
}

TEST(Reverse, ReverseStepPlaysTheCapturedLineBackwards) {
    // Steady noise with one short gap, 20000 samples old when the base step turns to reverse. Played
    // forward the gap comes back 3500 to 4500 samples after the switch; played backwards from the newest
    // bucket it comes 19500 to 20500 samples after it. (The reverse path borrows the forward line's expander
    // gain, so the input stays steady around the gap to keep that gain steady.)
    const std::size_t t0 = 48000;
    auto in = Noise(t0 + 30000, 0.3f);
    std::fill(in.begin() + (t0 - 20500), in.begin() + (t0 - 19500), 0.0f);
    std::vector<float> out[2];
    for (int reverse = 0; reverse < 2; ++reverse) {
        auto e = MakeEngine();
        CleanBaseline(*e);
        e->SetParam(kMode, 1);  // step mode: the capture holds one full pass
        out[reverse].resize(in.size());
        // Splitting Process at t0 makes the direction change land exactly at sample t0.
        e->Process(in.data(), nullptr, out[reverse].data(), nullptr, static_cast<int>(t0));
        e->SetParam(kDirBase, reverse);
        e->Process(in.data() + t0, nullptr, out[reverse].data() + t0, nullptr, static_cast<int>(in.size() - t0));
    }
    const double steadyForward = Rms(out[0], t0 + 12000, t0 + 18000);
    const double steadyReverse = Rms(out[1], t0 + 12000, t0 + 18000);
    ASSERT_GT(steadyReverse, 0.01);
    EXPECT_LT(Rms(out[0], t0 + 3700, t0 + 4300), 0.1 * steadyForward);
    EXPECT_LT(Rms(out[1], t0 + 19700, t0 + 20300), 0.1 * steadyReverse);
    // The forward output keeps its level where the reverse gap falls, so the reverse dip is not a
    // shared artefact.
    EXPECT_GT(Rms(out[0], t0 + 19700, t0 + 20300), 0.5 * steadyForward);
}

TEST(Reverse, DelaysOfTenMillisecondsOrLessNeverCapture) {
    struct Case {
        double interval;  // semitones
        bool captures;
    };
    // Free Time 20 ms and a continuous interval: +24 gives 5 ms, +12.05 just under 10 ms, +11.9 just
    // over it.
    for (const Case c : {Case{24, false}, Case{12.05, false}, Case{11.9, true}}) {
        SCOPED_TRACE(c.interval);
        auto e = MakeEngine();
        CleanBaseline(*e);
        e->SetParam(kSync, 0);
        e->SetParam(kTimeMs, 20);
        e->SetParam(kStep1On, 1);
        e->SetParam(kIntFree, 1);
        e->SetParam(kInt1Free, c.interval);
        e->SetParam(kDirInt1, 1);
        EnterStep(*e, 1);
        Render(*e, Noise(9600));
        EXPECT_EQ(e->Voice(0).captureLength > 0, c.captures);
    }
}

TEST(Faults, BadSampleRateIsRefusedAndTheEngineKeepsWorking) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto in = Noise(30000);
    auto reference = MakeEngine();
    const auto expected = Render(*reference, in);
    // Each bad rate must be refused. An engine already at 48000 keeps that rate, and its output
    // stays bit-equal to the reference. A never-Reset engine that refuses must overwrite the 7.0
    // prefill in both channels with zeros.
    for (double rate : {nan, inf, -inf, 0.0, -48000.0, 1e-300}) {
        SCOPED_TRACE(rate);
        auto e = MakeEngine();
        EXPECT_FALSE(e->Reset(rate));
        EXPECT_EQ(e->SampleRate(), 48000);
        EXPECT_EQ(Render(*e, in).left, expected.left);

        DelayEngine fresh;
        EXPECT_FALSE(fresh.Reset(rate));
        std::vector<float> out(64, 7.0f), outR(64, 7.0f);
        fresh.Process(in.data(), nullptr, out.data(), outR.data(), 64);
        EXPECT_EQ(out, std::vector<float>(64, 0.0f));
        EXPECT_EQ(outR, std::vector<float>(64, 0.0f));
    }
}

// Before any Reset, even with a note queued, Process must write zeros. The 7.0 prefill shows the
// buffer was written, and the null right output is accepted.
TEST(Faults, ProcessBeforeResetWritesSilence) {
    DelayEngine e;
    e.QueueNote(60, true, 0);
    const auto in = Noise(64);
    std::vector<float> out(64, 7.0f);
    e.Process(in.data(), in.data(), out.data(), nullptr, 64);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
}

// NaN leaves the stored value unchanged. Infinities clamp to kLpf's ends, 12000 and 300.
// Out-of-range ids -1 and kNumParams are ignored; kMix stays 0 because no Reset has filled in
// defaults.
TEST(Faults, SetParamIgnoresNanAndClampsInfinities) {
    const double inf = std::numeric_limits<double>::infinity();
    DelayEngine e;
    e.SetParam(kLpf, 2000);
    e.SetParam(kLpf, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.params[kLpf], 2000);
    e.SetParam(kLpf, inf);
    EXPECT_EQ(e.params[kLpf], 12000);
    e.SetParam(kLpf, -inf);
    EXPECT_EQ(e.params[kLpf], 300);
    e.SetParam(-1, 5);
    e.SetParam(kNumParams, 5);
    EXPECT_EQ(e.params[kMix], 0);
}

// Non-finite samples must act exactly as zeros: the dirty run equals a clean run with those
// samples zeroed, in both channels. The lines must still sound at sample 50000.
TEST(Faults, NonFiniteInputIsReadAsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto clean = Noise(60000);
    auto dirty = clean;
    dirty[100] = nan;
    dirty[200] = inf;
    dirty[300] = -inf;
    clean[100] = clean[200] = clean[300] = 0.0f;
    auto a = MakeEngine();
    auto b = MakeEngine();
    const auto outClean = Render(*a, clean, &clean);
    const auto outDirty = Render(*b, dirty, &dirty);
    EXPECT_EQ(outDirty.left, outClean.left);
    EXPECT_EQ(outDirty.right, outClean.right);
    EXPECT_GT(PeakAbs(outDirty.left, 50000), 0.01);  // the lines still sound afterwards
}

// A non-finite tempo falls back to 120, and a non-finite beat position to 0. Finite values are
// kept, even a tempo as low as 1.5.
TEST(Faults, NonFiniteTransportFallsBackToDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DelayEngine e;
    e.SetTransport(true, inf, nan);
    EXPECT_EQ(e.Tempo(), 120);
    EXPECT_EQ(e.HostBeats(), 0);
    e.SetTransport(true, 90, -inf);
    EXPECT_EQ(e.Tempo(), 90);
    EXPECT_EQ(e.HostBeats(), 0);
    e.SetTransport(true, 1.5, 3.25);
    EXPECT_EQ(e.Tempo(), 1.5);
    EXPECT_EQ(e.HostBeats(), 3.25);
}

// Queries for steps above 3 answer as step 3, but IsStepEnabled reports them off. A negative step
// gives a sum of 0. The sum for step 3 adds steps 1 to 3 after enabling steps 2 and 3 and setting
// kInt3 to index 9.
TEST(Faults, StepQueriesAboveThreeReadStepThree) {
    auto e = MakeEngine();
    e->SetParam(kStep2On, 1);
    e->SetParam(kStep3On, 1);
    e->SetParam(kInt3, 9);
    Render(*e, Noise(64));
    for (int step : {4, 7, 1000}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(e->StepIntervalSum(step), e->StepIntervalSum(3));
        EXPECT_EQ(e->StepRatio(step), e->StepRatio(3));
        EXPECT_EQ(e->StepDelaySeconds(step), e->StepDelaySeconds(3));
        EXPECT_FALSE(e->IsStepEnabled(step));
    }
    EXPECT_EQ(e->StepIntervalSum(3), -7 + 0 + 12);
    EXPECT_EQ(e->StepIntervalSum(-2), 0);
}

// The queue holds 256 notes and drops the 257th. One 16-sample block drains it: the 256 note-offs
// leave nothing held, and the dropped note-on never applies. A note at offset 500, past the
// 16-sample block, applies after the block's last sample, so 90 is the newest held note.
TEST(Engine, QueueDropsThe257thNoteAndAppliesLateNotesAfterTheBlock) {
    auto e = MakeEngine();
    e->SetParam(kMidiMode, 1);
    for (int k = 0; k < 256; ++k) e->QueueNote(40, false, 0);
    e->QueueNote(50, true, 0);  // the 257th: dropped
    EXPECT_EQ(e->QueuedNoteCount(), 256);
    std::vector<float> out(16);
    e->Process(nullptr, nullptr, out.data(), nullptr, 16);
    EXPECT_EQ(e->QueuedNoteCount(), 0);
    EXPECT_EQ(e->SequencerPart().HeldCount(), 0);

    e->QueueNote(90, true, 500);  // beyond the block: applied after its last sample
    e->Process(nullptr, nullptr, out.data(), nullptr, 16);
    EXPECT_EQ(e->SequencerPart().HeldNote(e->SequencerPart().HeldCount() - 1), 90);
}

// Parameters are 0 until Reset fills in the defaults. The first processed sample jumps the
// smoothers to their targets: mix exactly 0.8, the output gain exactly 10^(-6/20) ≈ 0.501, and the
// bypass fade 1.
TEST(Engine, ResetRestoresDefaultsAndFirstBlockSnapsSmoothing) {
    DelayEngine e;
    EXPECT_EQ(e.params[kLpf], 0);
    ASSERT_TRUE(e.Reset(44100));
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(e.params[i], GetParamDef(i).defaultValue) << i;
    e.SetParam(kMix, 0.8);
    e.SetParam(kOut, -6);
    e.SetParam(kBypass, 1);
    std::vector<float> out(1);
    e.Process(nullptr, nullptr, out.data(), nullptr, 1);
    EXPECT_DOUBLE_EQ(e.MixSmoothed(), 0.8);
    EXPECT_DOUBLE_EQ(e.OutGainSmoothed(), std::pow(10.0, -6.0 / 20));
    EXPECT_EQ(e.BypassFade(), 1.0);
}

// Every parameter toggle and note queued here happens inside the counting scope, in 128-sample
// blocks. The phase flips every 4096 samples, and the choke is on only in odd phases where at/8192
// is a multiple of 3. The note pitch steps through 60 to 71 every 512 samples and alternates on
// and off every 256. The count must stay at 0 allocations.
TEST(Engine, ProcessAllocatesNothingWithEverythingMoving) {
    auto e = MakeEngine();
    EverythingMoving(*e);
    e->SetParam(kMidiMode, 1);
    const auto inL = Noise(48000, 0.4f, 5);
    const auto inR = Noise(48000, 0.4f, 6);
    std::vector<float> outL(inL.size()), outR(inL.size());
    heron::test::AllocationScope scope;
    for (std::size_t at = 0; at < inL.size(); at += 128) {
        const bool phase = (at / 4096) % 2 == 1;
        e->SetParam(kPerfChoke, phase && (at / 8192) % 3 == 0);
        e->SetParam(kPerfCatchArm, phase);
        e->SetParam(kPerfCatch, (at / 2048) % 2);
        e->SetParam(kPerfBendOn, !phase);
        e->SetParam(kPerfXyOn, (at / 6000) % 2);
        e->SetParam(kHold, (at / 10000) % 2);
        e->SetParam(kSlowdown, (at / 7000) % 2);
        e->SetParam(kBypass, (at / 20000) % 2);
        e->QueueNote(60 + static_cast<int>(at / 512 % 12), (at / 256) % 2 == 0, 5);
        e->Process(inL.data() + at, inR.data() + at, outL.data() + at, outR.data() + at, 128);
    }
    EXPECT_EQ(scope.Count(), 0u);
    EXPECT_GT(PeakAbs(outL), 0.01);
}

}  // namespace
