#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/delay_engine.h"
#include "tests/engine/engine_fixture.h"

namespace {

using heron::test::MakeEngine;
using heron::test::Render;

// One block of `frames` silent samples.
void Silence(DelayEngine& e, int frames) {
    std::vector<float> out(static_cast<std::size_t>(std::max(frames, 1)));
    e.Process(nullptr, nullptr, out.data(), nullptr, frames);
}

// The samples (counted from the first) at which currentStep changes, over n samples.
std::vector<std::pair<int, int>> StepChanges(DelayEngine& e, int n) {
    std::vector<std::pair<int, int>> changes;
    int step = -1;
    for (int i = 0; i < n; ++i) {
        Silence(e, 1);
        if (e.CurrentStep() != step) {
            step = e.CurrentStep();
            changes.emplace_back(i, step);
        }
    }
    return changes;
}

TEST(Sequencer, AutoModeFollowsThePosition) {
    struct Case {
        const char* name;
        bool slow;
        bool running;
        double sync;
        std::vector<std::pair<int, int>> expected;  // (sample, step)
    };
    // Base "1/4" (one beat, 24000 samples at 120 bpm), step 1 "1/8" (half a beat).
    const Case cases[] = {
        {"own beat position", false, false, 1, {{0, 0}, {24000, 1}, {36000, 0}, {60000, 1}, {72000, 0}}},
        {"host position", false, true, 1, {{0, 0}, {24000, 1}, {36000, 0}, {60000, 1}, {72000, 0}}},
        {"slow doubles the lengths", true, false, 1, {{0, 0}, {48000, 1}, {72000, 0}}},
        // Free time 250 ms: the lengths count in periods of 12000 samples.
        {"free time",
         false,
         false,
         0,
         {{0, 0}, {12000, 1}, {18000, 0}, {30000, 1}, {36000, 0}, {48000, 1}, {54000, 0}, {66000, 1}, {72000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine();
        e->SetParam(kLenBase, 5);
        e->SetParam(kLenInt1, 8);
        e->SetParam(kSlowdown, c.slow);
        e->SetParam(kSync, c.sync);
        e->SetParam(kTimeMs, 250);
        e->SetTransport(c.running, 120, 0);
        EXPECT_EQ(StepChanges(*e, 80000), c.expected);
    }
}

TEST(Sequencer, StepPhaseRunsThroughEachStep) {
    auto e = MakeEngine();
    e->SetParam(kLenBase, 5);
    e->SetParam(kLenInt1, 8);
    // A sample's phase is taken from the position before that sample advances it.
    Silence(*e, 12001);
    EXPECT_NEAR(e->StepPhase(), 0.5, 1e-8);
    Silence(*e, 12000 + 6000);
    EXPECT_EQ(e->CurrentStep(), 1);
    EXPECT_NEAR(e->StepPhase(), 0.5, 1e-8);
}

// Far from zero the step cycle's modulo rounds; the published phase must stay a phase all the same.
TEST(Sequencer, StepPhaseStaysInItsRangeAtExtremeHostPositions) {
    const double positions[] = {-1e15, 1e15, -1e15 + 0.75, 1e15 - 0.25, -4.5e15, 9.007e15, -1e300, 1e300};
    for (double beats : positions) {
        for (int len : {5, 6, 7}) {
            SCOPED_TRACE(testing::Message() << beats << " beats, base length " << len);
            auto e = MakeEngine();
            e->SetParam(kLenBase, len);
            e->SetParam(kLenInt1, 8);
            e->SetParam(kStep2On, 1);
            e->SetTransport(true, 120, beats);
            for (int block = 0; block < 4; ++block) {
                Silence(*e, 64);
                EXPECT_GE(e->StepPhase(), 0.0);
                EXPECT_LT(e->StepPhase(), 1.0);
            }
        }
    }
}

// Before the song's start the step cycle runs on as after it: a position and the same position a whole
// number of cycles later give the same step and phase.
TEST(Sequencer, NegativeHostPositionsGiveTheStepOfTheSamePlaceInTheCycle) {
    const double cycle = StepLengthBeats(5) + StepLengthBeats(8);
    const double positions[] = {-0.3, -StepLengthBeats(5) - 0.1, -cycle, -cycle - 0.6, -1000 * cycle + 0.25, -1e-12};
    for (double beats : positions) {
        SCOPED_TRACE(testing::Message() << beats << " beats");
        const double later = beats + std::ceil(-beats / cycle + 1) * cycle;
        ASSERT_GE(later, 0.0);
        int steps[2];
        double phases[2];
        for (int k = 0; k < 2; ++k) {
            auto e = MakeEngine();
            e->SetParam(kLenBase, 5);
            e->SetParam(kLenInt1, 8);
            e->SetParam(kStep1On, 1);
            e->SetTransport(true, 120, k == 0 ? beats : later);
            Silence(*e, 1);
            steps[k] = e->CurrentStep();
            phases[k] = e->StepPhase();
        }
        EXPECT_EQ(steps[0], steps[1]);
        EXPECT_NEAR(phases[0], phases[1], 1e-6);
    }
}

TEST(Sequencer, HostPositionJumpMovesTheStepAtOnce) {
    auto e = MakeEngine();
    e->SetParam(kLenBase, 5);
    e->SetParam(kLenInt1, 8);
    e->SetTransport(true, 120, 0);
    Silence(*e, 64);
    EXPECT_EQ(e->CurrentStep(), 0);
    e->SetTransport(true, 120, 1.25);
    Silence(*e, 1);
    EXPECT_EQ(e->CurrentStep(), 1);
    EXPECT_NEAR(e->StepPhase(), 0.5, 1e-6);
}

TEST(Sequencer, NextStepEdgesWalkTheEnabledSteps) {
    auto e = MakeEngine();
    e->SetParam(kMode, 1);
    e->SetParam(kStep1On, 1);
    e->SetParam(kStep2On, 0);
    e->SetParam(kStep3On, 1);
    const int expected[] = {1, 3, 0, 1};
    for (int want : expected) {
        e->SetParam(kStepAdv, 1);
        Silence(*e, 64);
        EXPECT_EQ(e->CurrentStep(), want);
        Silence(*e, 64);  // still held: no new edge
        EXPECT_EQ(e->CurrentStep(), want);
        e->SetParam(kStepAdv, 0);
        Silence(*e, 64);
    }
}

TEST(Sequencer, NextStepDoesNothingInAutoModeButArmsTheLatch) {
    auto e = MakeEngine();
    e->SetParam(kMode, 0);
    e->SetParam(kStepAdv, 1);
    Silence(*e, 64);
    EXPECT_EQ(e->CurrentStep(), 0);
    EXPECT_TRUE(e->SequencerPart().NextStepHeld());
    // Switching to step mode while the button is still held is not an edge.
    e->SetParam(kMode, 1);
    Silence(*e, 64);
    EXPECT_EQ(e->CurrentStep(), 0);
}

TEST(Sequencer, MidiStepNotesRelativeToRoot) {
    struct Case {
        const char* name;
        int from;  // step before the note
        int note;
        int expected;
    };
    // Root 62; steps 1 and 3 enabled, step 2 disabled.
    const Case cases[] = {
        {"root selects the base step", 3, 62, 0},
        {"+2 selects step 1", 0, 64, 1},
        {"+4 for a disabled step 2 is ignored", 1, 66, 1},
        {"+5 selects step 3", 0, 67, 3},
        {"any other note moves to the next enabled step", 1, 63, 3},
        {"... and wraps to the base step", 3, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = MakeEngine();
        e->SetParam(kMidiMode, 2);
        e->SetParam(kMidiRoot, 61.5);  // rounds to 62
        e->SetParam(kStep1On, 1);
        e->SetParam(kStep3On, 1);
        Silence(*e, 0);
        e->JumpToStep(c.from);
        ASSERT_EQ(e->CurrentStep(), c.from);
        e->QueueNote(c.note, true, 3);
        e->QueueNote(c.note, false, 5);  // note-offs do nothing in step mode
        Silence(*e, 16);
        EXPECT_EQ(e->CurrentStep(), c.expected);
    }
}

TEST(Sequencer, JumpToStepOnlyInStepModeAndToEnabledSteps) {
    auto e = MakeEngine();
    e->SetParam(kStep2On, 1);
    Silence(*e, 0);
    e->JumpToStep(2);
    EXPECT_EQ(e->CurrentStep(), 0);  // auto mode
    e->SetParam(kMode, 1);
    Silence(*e, 0);
    e->JumpToStep(2);
    EXPECT_EQ(e->CurrentStep(), 2);
    e->JumpToStep(3);  // disabled
    EXPECT_EQ(e->CurrentStep(), 2);
    e->JumpToStep(7);
    e->JumpToStep(-1);
    EXPECT_EQ(e->CurrentStep(), 2);
    e->JumpToStep(0);
    EXPECT_EQ(e->CurrentStep(), 0);
}

TEST(Sequencer, StepSwitchedOffWhileCurrentFallsBackToBase) {
    auto e = MakeEngine();
    e->SetParam(kMode, 1);
    Silence(*e, 0);
    e->JumpToStep(1);
    Silence(*e, 8);
    EXPECT_EQ(e->CurrentStep(), 1);
    e->SetParam(kStep1On, 0);
    Silence(*e, 1);
    EXPECT_EQ(e->CurrentStep(), 0);
}

TEST(Sequencer, InitStepDelaysAtDefaultTempo) {
    auto e = MakeEngine();
    Silence(*e, 0);
    const double stepOne = 0.5 * std::pow(2.0, 7.0 / 12);
    const double expected[4] = {0.5, stepOne, stepOne, stepOne};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NEAR(e->StepDelaySeconds(s), expected[s], 1e-12);
    }
    EXPECT_NEAR(stepOne, 0.749154, 1e-6);
    EXPECT_TRUE(e->IsStepEnabled(0));
    EXPECT_TRUE(e->IsStepEnabled(1));
    EXPECT_FALSE(e->IsStepEnabled(2));
    EXPECT_FALSE(e->IsStepEnabled(-1));
}

TEST(Sequencer, IntervalListsRoundAndContinuousIntervalsNeedTheirSwitch) {
    auto e = MakeEngine();
    e->SetParam(kInt1, 2.5);  // rounds away from zero to entry 3: -5
    e->SetParam(kInt1Free, 3.25);
    Silence(*e, 0);
    EXPECT_EQ(e->StepIntervalSum(1), -5);
    e->SetParam(kIntFree, 1);
    Silence(*e, 0);
    EXPECT_EQ(e->StepIntervalSum(1), 3.25);
}

// Pitch in octaves after each sample, with the pitch target changed by a MIDI note.
TEST(Glide, ReachesItsTargetOnTheLastSampleOfTheRamp) {
    struct Case {
        double glideMs;
        int samples;  // ramp length at 48 kHz
    };
    for (const Case c : {Case{0, 0}, Case{100, 4800}, Case{2.5, 120}}) {
        SCOPED_TRACE(c.glideMs);
        auto e = MakeEngine();
        e->SetParam(kMidiMode, 1);
        e->SetParam(kGlide, c.glideMs);
        e->SetParam(kStep1On, 0);
        Silence(*e, 10);
        EXPECT_EQ(e->SequencerPart().PitchOffset(), 0);
        e->QueueNote(72, true, 0);  // one octave up: target -1
        Silence(*e, 1);
        if (c.samples == 0) {
            EXPECT_EQ(e->SequencerPart().PitchOffset(), -1);
            continue;
        }
        EXPECT_NEAR(e->SequencerPart().PitchOffset(), -1.0 / c.samples, 1e-12);
        Silence(*e, c.samples - 2);
        EXPECT_NEAR(e->SequencerPart().PitchOffset(), -(c.samples - 1.0) / c.samples, 1e-12);
        Silence(*e, 1);
        EXPECT_EQ(e->SequencerPart().PitchOffset(), -1);
    }
}

TEST(Glide, NewTargetRestartsFromWherePitchStands) {
    auto e = MakeEngine();
    e->SetParam(kMidiMode, 1);
    e->SetParam(kGlide, 100);
    e->SetParam(kStep1On, 0);
    e->QueueNote(72, true, 0);
    Silence(*e, 2400);  // half way: -0.5
    EXPECT_NEAR(e->SequencerPart().PitchOffset(), -0.5, 1e-12);
    e->QueueNote(72, false, 0);  // back to the sequence's pitch 0
    Silence(*e, 2400);
    EXPECT_NEAR(e->SequencerPart().PitchOffset(), -0.25, 1e-12);
}

TEST(MidiPlay, LastHeldNoteSetsThePitch) {
    auto e = MakeEngine();
    e->SetParam(kMidiMode, 1);
    e->SetParam(kMode, 1);
    Silence(*e, 0);
    e->JumpToStep(1);  // the sequence's own pitch: Init step 1 is -7 semitones, +7/12 octave
    Silence(*e, 4);
    EXPECT_NEAR(e->SequencerPart().PitchOffset(), 7.0 / 12, 1e-12);
    struct Event {
        int note;
        bool on;
        double pitch;
    };
    const Event events[] = {
        {60, true, 0},          // the root: no shift
        {67, true, -7.0 / 12},  // most recent held note wins
        {67, false, 0},         // back to the root, still held
        {60, false, 7.0 / 12},  // nothing held: the sequence again
        {100, true, -2},        // clamped to +24 semitones
        {100, false, 7.0 / 12},
    };
    for (const Event& ev : events) {
        SCOPED_TRACE(ev.note);
        e->QueueNote(ev.note, ev.on, 0);
        Silence(*e, 1);
        EXPECT_NEAR(e->SequencerPart().PitchOffset(), ev.pitch, 1e-12);
    }
}

TEST(MidiPlay, SeventeenthHeldNoteIsNotKept) {
    auto e = MakeEngine();
    e->SetParam(kMidiMode, 1);
    for (int n = 0; n < 17; ++n) e->QueueNote(40 + n, true, 0);
    Silence(*e, 1);
    EXPECT_EQ(e->SequencerPart().HeldCount(), 16);
    EXPECT_EQ(e->SequencerPart().HeldNote(15), 55);
    e->QueueNote(99, false, 0);  // not held: nothing changes
    e->QueueNote(45, false, 0);
    Silence(*e, 1);
    EXPECT_EQ(e->SequencerPart().HeldCount(), 15);
    EXPECT_EQ(e->SequencerPart().HeldNote(5), 46);
}

}  // namespace
