/*
 * Checks the LoopLanes looper on its own through a LoopRig, which feeds block controls and
 * per-sample positions the way the engine does. The main table drives a fresh rig into one of the
 * Start states with Reach, applies one block of controls and checks the resulting state, the
 * published state word and the slot roles. Further tests cover bar-request rounding, when a take
 * starts and ends, replay and live override, trigger firing, undo and redo, reconfiguration, and
 * that real-time paths do not allocate.
 */
#include "engine/loop_blob.h"
#include "engine/loop_lanes.h"
#include "tests/engine/loop_rig.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using looptest::kChoke;
using looptest::kEngineLanes;
using looptest::kHold;
using looptest::kPad;
using looptest::kStep;
using looptest::LoopRig;

// Where each case of the transition table starts. The setup leaves record and clear released and
// play as noted.
enum Start {
    sEmpty,            // fresh                                   play 0
    sArmed,            // record edge                             play 0
    sRecording,        // armed, then a choke press               play 1
    sStopped,          // a 1-bar loop recorded, play released    play 0
    sPlaying,          // a 1-bar loop recorded and committed     play 1
    sOverdubClean,     // playing, record edge, nothing pressed   play 1
    sOverdubDirty,     // as above, then a choke press            play 1
    sCleared,          // playing, clear edge (loop kept to undo) play 0
    sClearedArmed,     // cleared, then armed                     play 0
    sRestored,         // cleared, one-shot brought it back       play 0
    sRestoredPlaying,  // restored, then play                     play 1
    sOverdubbed,       // playing after a committed overdub       play 1
};

// Builds each start state only through the rig's public gestures, so the later table row sees
// exactly what a user would have left behind. Every path ends with record and clear released, so a
// 1 in a row is always a rising edge.
void Reach(LoopRig& rig, Start start) {
    switch (start) {
        case sEmpty: break;
        case sArmed: rig.RecordEdge(); break;
        case sRecording:
            // Play is raised before arming so that a row with play 0 is a falling edge during the
            // take.
            rig.controls.play = 1;
            rig.RecordEdge();
            rig.PressChoke(10);
            break;
        case sStopped:
            rig.RecordLoop();
            // Block() with no samples only applies the controls, so play falls without moving the
            // position.
            rig.controls.play = 0;
            rig.Block();
            break;
        case sPlaying: rig.RecordLoop(); break;
        case sOverdubClean:
            rig.RecordLoop();
            rig.RecordEdge();
            break;
        case sOverdubDirty:
            rig.RecordLoop();
            rig.RecordEdge();
            rig.PressChoke(5);
            break;
        case sCleared:
        case sClearedArmed:
        case sRestored:
        case sRestoredPlaying:
            rig.RecordLoop();
            rig.ClearEdge();
            // Play is dropped after the clear so that the restored states start stopped, and
            // sRestoredPlaying then needs its own rising edge.
            rig.controls.play = 0;
            rig.Block();
            if (start == sClearedArmed) rig.RecordEdge();
            // The one-shot acts as undo here because the clear kept the loop.
            if (start == sRestored || start == sRestoredPlaying) rig.OneShot();
            if (start == sRestoredPlaying) {
                rig.controls.play = 1;
                rig.Block();
            }
            break;
        case sOverdubbed:
            rig.RecordLoop();
            rig.RecordEdge();
            rig.PressChoke(5);
            // The choke press made the overdub dirty, so this second edge commits it and leaves an
            // undo step behind.
            rig.RecordEdge();
            break;
    }
}

// A 2-bar loop blob with no lanes, used for the "posted loop is taken" rows.
std::vector<std::uint8_t> EmptyLanesBlob(int bars) {
    // Header bytes are the four-byte tag, two fixed bytes and the bar count, followed by the frame
    // count and a final zero byte.
    std::vector<std::uint8_t> b = {'O', 'W', 'M', 'L', 1, 0, static_cast<std::uint8_t>(bars)};
    // 384 frames per bar, so 2 bars give 768 frames.
    const std::uint32_t frames = bars * 384u;
    // The frame count is written low byte first; 768 becomes 0x00, 0x03, 0x00, 0x00.
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(frames >> s));
    b.push_back(0);
    return b;
}

// One row per transition: the start state, the four buttons and bar request for a single block, an
// optional posted blob, and the expected state plus up to three checked fields.
TEST(LoopLanesStateMachine, EveryTransitionFromEveryState) {
    enum Post { kNoPost, kPostValid, kPostEmpty };
    struct Case {
        const char* name;
        Start start;
        std::uint8_t record, play, clear, oneShot;
        std::int32_t barsRequest;
        Post post;
        LoopState expect;
        int loopValid;      // -1: not checked
        int bars;           // -1: not checked
        int undoAvailable;  // -1: not checked
    };
    // Fields in order: record, play, clear, oneShot, barsRequest, post, expected state, loopValid,
    // bars, undoAvailable. For example, in "recording: play fall commits and stops" sRecording
    // left play at 1 and the row sets 0, so the take is committed and the looper ends Stopped.
    const Case cases[] = {
        {"empty: record arms", sEmpty, 1, 0, 0, 0, 1, kNoPost, LoopArmed, 0, 1, -1},
        {"empty: clear stays", sEmpty, 0, 0, 1, 0, 1, kNoPost, LoopEmpty, 0, -1, -1},
        {"empty: play stays", sEmpty, 0, 1, 0, 0, 1, kNoPost, LoopEmpty, 0, -1, -1},
        {"empty: one-shot without undo stays", sEmpty, 0, 0, 0, 1, 1, kNoPost, LoopEmpty, 0, -1, 0},
        {"empty: bars follow the request", sEmpty, 0, 0, 0, 0, 4, kNoPost, LoopEmpty, 0, 4, -1},
        {"empty: posted loop is taken", sEmpty, 0, 0, 0, 0, 1, kPostValid, LoopStopped, 1, 2, 0},

        {"armed: record disarms", sArmed, 1, 0, 0, 0, 1, kNoPost, LoopEmpty, 0, -1, -1},
        {"armed: clear disarms", sArmed, 0, 0, 1, 0, 1, kNoPost, LoopEmpty, 0, -1, -1},
        {"armed: one-shot without undo stays", sArmed, 0, 0, 0, 1, 1, kNoPost, LoopArmed, 0, -1, -1},
        {"armed: play stays", sArmed, 0, 1, 0, 0, 1, kNoPost, LoopArmed, 0, -1, -1},
        {"armed: bars follow the request", sArmed, 0, 0, 0, 0, 8, kNoPost, LoopArmed, 0, 8, -1},
        {"armed: posted loop is taken", sArmed, 0, 0, 0, 0, 1, kPostValid, LoopStopped, 1, 2, -1},

        {"recording: record commits and plays", sRecording, 1, 1, 0, 0, 1, kNoPost, LoopPlaying, 1, 1, 0},
        {"recording: play fall commits and stops", sRecording, 0, 0, 0, 0, 1, kNoPost, LoopStopped, 1, 1, 0},
        {"recording: clear drops the take", sRecording, 0, 1, 1, 0, 1, kNoPost, LoopEmpty, 0, -1, -1},
        {"recording: one-shot does nothing", sRecording, 0, 1, 0, 1, 1, kNoPost, LoopRecording, 0, -1, -1},
        {"recording: bars are fixed", sRecording, 0, 1, 0, 0, 8, kNoPost, LoopRecording, 0, 1, -1},
        {"recording: posted loop is taken", sRecording, 0, 1, 0, 0, 1, kPostValid, LoopStopped, 1, 2, -1},

        {"stopped: record overdubs", sStopped, 1, 0, 0, 0, 1, kNoPost, LoopOverdubbing, 1, 1, -1},
        {"stopped: play rise plays", sStopped, 0, 1, 0, 0, 1, kNoPost, LoopPlaying, 1, 1, -1},
        {"stopped: clear empties", sStopped, 0, 0, 1, 0, 1, kNoPost, LoopEmpty, 0, 1, 1},
        {"stopped: one-shot without undo stays", sStopped, 0, 0, 0, 1, 1, kNoPost, LoopStopped, 1, -1, 0},
        {"stopped: bars are fixed", sStopped, 0, 0, 0, 0, 8, kNoPost, LoopStopped, 1, 1, -1},
        {"stopped: posted empty loop empties", sStopped, 0, 0, 0, 0, 1, kPostEmpty, LoopEmpty, 0, 1, 0},

        {"playing: record overdubs", sPlaying, 1, 1, 0, 0, 1, kNoPost, LoopOverdubbing, 1, -1, -1},
        {"playing: play fall stops", sPlaying, 0, 0, 0, 0, 1, kNoPost, LoopStopped, 1, -1, -1},
        {"playing: clear empties", sPlaying, 0, 1, 1, 0, 1, kNoPost, LoopEmpty, 0, -1, 1},
        {"playing: clear then record arms", sPlaying, 1, 1, 1, 0, 1, kNoPost, LoopArmed, 0, -1, 1},
        {"playing: bars are fixed", sPlaying, 0, 1, 0, 0, 4, kNoPost, LoopPlaying, 1, 1, -1},

        {"clean overdub: record returns to play", sOverdubClean, 1, 1, 0, 0, 1, kNoPost, LoopPlaying, 1, -1, 0},
        {"clean overdub: play fall stops", sOverdubClean, 0, 0, 0, 0, 1, kNoPost, LoopStopped, 1, -1, 0},
        {"clean overdub: clear empties", sOverdubClean, 0, 1, 1, 0, 1, kNoPost, LoopEmpty, 0, -1, 1},
        {"clean overdub: one-shot resumes", sOverdubClean, 0, 1, 0, 1, 1, kNoPost, LoopPlaying, 1, -1, 0},
        {"clean overdub: posted empty loop empties", sOverdubClean, 0, 1, 0, 0, 1, kPostEmpty, LoopEmpty, 0, -1, 0},

        {"dirty overdub: record commits", sOverdubDirty, 1, 1, 0, 0, 1, kNoPost, LoopPlaying, 1, -1, 1},
        {"dirty overdub: play fall commits", sOverdubDirty, 0, 0, 0, 0, 1, kNoPost, LoopStopped, 1, -1, 1},
        {"dirty overdub: one-shot does nothing", sOverdubDirty, 0, 1, 0, 1, 1, kNoPost, LoopOverdubbing, 1, -1, 0},
        {"dirty overdub: clear empties", sOverdubDirty, 0, 1, 1, 0, 1, kNoPost, LoopEmpty, 0, -1, 1},

        {"cleared: one-shot restores stopped", sCleared, 0, 0, 0, 1, 1, kNoPost, LoopStopped, 1, 1, 1},
        {"cleared: record arms", sCleared, 1, 0, 0, 0, 1, kNoPost, LoopArmed, 0, -1, 1},
        {"cleared: a new bar length does not touch the kept loop", sCleared, 0, 0, 0, 1, 8, kNoPost, LoopStopped, 1, 1,
         1},
        {"cleared and armed: one-shot restores stopped", sClearedArmed, 0, 0, 0, 1, 1, kNoPost, LoopStopped, 1, 1, 1},
        {"restored: one-shot empties again", sRestored, 0, 0, 0, 1, 1, kNoPost, LoopEmpty, 0, -1, 1},
        {"restored and playing: one-shot empties", sRestoredPlaying, 0, 1, 0, 1, 1, kNoPost, LoopEmpty, 0, -1, 1},
        {"overdubbed: one-shot undoes, still playing", sOverdubbed, 0, 1, 0, 1, 1, kNoPost, LoopPlaying, 1, 1, 1},
        {"overdubbed: record overdubs again", sOverdubbed, 1, 1, 0, 0, 1, kNoPost, LoopOverdubbing, 1, -1, 1},
    };
    // Each row gets a fresh rig so no state carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRig rig;
        Reach(rig, c.start);
        // The blob is posted before the block's controls are applied. A posted blob is expected to
        // be taken in that same block, ahead of any button in the row.
        if (c.post != kNoPost) {
            const auto blob = EmptyLanesBlob(2);
            // kPostEmpty posts the same buffer with size 0; posting is still expected to succeed,
            // and the expected result is an empty looper.
            ASSERT_EQ(rig.lp.PostLoopBlob(blob.data(), c.post == kPostValid ? blob.size() : 0), true);
        }
        rig.controls.record = c.record;
        rig.controls.play = c.play;
        rig.controls.clear = c.clear;
        rig.controls.oneShot = c.oneShot;
        rig.controls.bars = c.barsRequest;
        // All five controls land in one zero-sample block, so each row tests ApplyCommands alone.
        rig.Block();
        EXPECT_EQ(rig.lp.CurrentState(), c.expect);
        EXPECT_EQ(rig.lp.viewState.load(), c.expect);
        // The packed state word must agree with the fields it mirrors: the play slot, the validity
        // flag and, when a loop exists, the bar count.
        const LoopStateWord w = rig.lp.stateWord.load();
        EXPECT_EQ(LoopWordSlot(w), rig.lp.playSlot);
        if (rig.lp.loopValid) {
            EXPECT_EQ(LoopWordBars(w), rig.lp.bars);  // a saved loop carries its own length
        }
        EXPECT_EQ(LoopWordValid(w), rig.lp.loopValid != 0);
        if (c.loopValid >= 0) {
            EXPECT_EQ(rig.lp.loopValid, c.loopValid);
        }
        if (c.bars >= 0) {
            EXPECT_EQ(rig.lp.bars, c.bars);
        }
        if (c.undoAvailable >= 0) {
            EXPECT_EQ(rig.lp.undoAvailable, c.undoAvailable);
        }
        // Whatever transition ran, the published sequence count must be even once the block
        // returns.
        EXPECT_EQ(rig.lp.publishedSequence.load() % 2, 0);
        // The four roles always name four different slots.
        const int slots[] = {rig.lp.playSlot, rig.lp.undoSlot, rig.lp.recordSlot};
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b) EXPECT_NE(slots[a], slots[b]);
    }
}

// Requests are clamped to 1..8 and rounded down to a power of two. For example 5 gives 4, 1000
// gives 8, and 0 or -5 give 1. Only the Empty and Armed states are tested here; the table shows
// that later states keep their length.
TEST(LoopLanesStateMachine, BarRequestsRoundDownToAPowerOfTwoOnlyBeforeATake) {
    struct Case {
        std::int32_t request;
        std::int32_t bars;
    };
    const Case cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {9, 8}, {1000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Both pre-take states must round, and viewBars must publish the same value.
        for (Start start : {sEmpty, sArmed}) {
            LoopRig rig;
            Reach(rig, start);
            rig.controls.bars = c.request;
            rig.Block();
            EXPECT_EQ(rig.lp.bars, c.bars);
            EXPECT_EQ(rig.lp.viewBars.load(), c.bars);
        }
    }
}

TEST(LoopLanesRecording, ArmWaitsForAGestureThatMoves) {
    LoopRig rig;
    // Hold and the pad are already down before the arm, so an armed looper sees them as held, not
    // as new gestures.
    rig.in[kHold].on = 1;  // held before arming
    rig.in[kPad].on = 1;
    rig.in[kPad].values[0] = 0.25f;
    rig.in[kPad].values[1] = 0.75f;
    rig.RecordEdge();
    rig.Run(2000);
    EXPECT_EQ(rig.lp.CurrentState(), LoopArmed) << "held, motionless gestures must not start a take";

    // Choke starts the take; hold and the pad stay held and unchanged, so they are not recorded.
    rig.in[kChoke].on = 1;
    // At the rig's default of 0.5 frames per sample, 20 frames are 40 samples.
    rig.Run(rig.SamplesFor(20));
    EXPECT_EQ(rig.lp.CurrentState(), LoopRecording);
    // Now the pad moves: from here on it is recorded.
    rig.in[kPad].values[0] = 0.5f;
    rig.Run(rig.SamplesFor(20));
    rig.in[kChoke].on = 0;
    rig.in[kHold].on = 0;
    rig.in[kPad].on = 0;
    // 400 frames exceed the 384-frame bar, so the take closes itself with no record edge.
    rig.Run(rig.SamplesFor(400));  // more than the bar: the pass completes by itself
    ASSERT_EQ(rig.lp.CurrentState(), LoopPlaying);

    const LoopLanes& lp = rig.lp;
    int chokeOn = 0, holdOn = 0, padOn = 0;
    // Each frame occupies stride words, and each lane's words start at its valueOffset; the pad's
    // two values follow its on word at +1 and +2.
    for (int f = 0; f < kLoopFramesPerBar; ++f) {
        const std::int64_t base = static_cast<std::int64_t>(f) * lp.stride;
        chokeOn += lp.SlotValue(lp.playSlot, base + lp.valueOffset[kChoke]) != 0;
        holdOn += lp.SlotValue(lp.playSlot, base + lp.valueOffset[kHold]) != 0;
        if (lp.SlotValue(lp.playSlot, base + lp.valueOffset[kPad]) != 0) {
            ++padOn;
            EXPECT_EQ(lp.SlotValue(lp.playSlot, base + lp.valueOffset[kPad] + 1), 32768);  // 0.5 x 65535, rounded
            EXPECT_EQ(lp.SlotValue(lp.playSlot, base + lp.valueOffset[kPad] + 2), 49151);  // 0.75 x 65535
        }
    }
    EXPECT_EQ(holdOn, 0);
    // Choke was down for 20 frames before the pad moved and 20 after, about 40 frames. The pad
    // counts only from its move, about 20 frames. Hold never moved, so it records as 0.
    EXPECT_NEAR(chokeOn, 40, 1);
    EXPECT_NEAR(padOn, 20, 1);
}

// The speeds run from very slow to nearly two frames per sample, so a bar takes from roughly 7680
// samples down to about 200.
TEST(LoopLanesRecording, OneBarCoversExactly384FramesWhateverTheSpeed) {
    for (double speed : {0.05, 0.37, 1.0, 1.9}) {
        SCOPED_TRACE(speed);
        LoopRig rig;
        rig.framesPerSample = speed;
        rig.RecordEdge();
        rig.in[kChoke].on = 1;
        double startBeat = -1;
        int samples = 0;
        while (rig.lp.CurrentState() != LoopPlaying && samples < 100000) {
            rig.Run(1);
            // Run calls Advance and then steps beat, so the position the looper saw on this sample
            // is one step, speed / 96 beats, back.
            if (startBeat < 0 && rig.lp.CurrentState() == LoopRecording) startBeat = rig.beat - speed / 96;
            ++samples;
        }
        ASSERT_EQ(rig.lp.CurrentState(), LoopPlaying);
        // The take ended on the sample whose position completed one bar (4 beats) after the start frame.
        const double covered = (rig.beat - speed / 96 - startBeat) * 96;
        EXPECT_GE(covered, 384 - 1.0);
        // The overshoot may be at most one sample's movement, plus one frame for rounding.
        EXPECT_LT(covered, 384 + speed + 1.0);
    }
}

TEST(LoopLanesRecording, TransportJumpCommitsTheTakeSoFar) {
    LoopRig rig;
    rig.controls.play = 1;
    rig.Block();
    rig.RecordEdge();
    rig.PressChoke(30);
    ASSERT_EQ(rig.lp.CurrentState(), LoopRecording);
    // 1.5 beats × 96 = 144 frames forward in one sample. That is treated as a transport jump, and
    // the take recorded so far is kept as the loop.
    rig.beat += 1.5;  // the host jumped 144 frames ahead
    rig.Run(1);
    EXPECT_EQ(rig.lp.CurrentState(), LoopPlaying);
    EXPECT_EQ(rig.lp.loopValid, 1);
}

TEST(LoopLanesRecording, SmallBackwardStepsAreNotJumps) {
    LoopRig rig;
    rig.RecordEdge();
    rig.PressChoke(10);
    ASSERT_EQ(rig.lp.CurrentState(), LoopRecording);
    // Half a frame back is under a frame, so the take continues.
    rig.beat -= 0.5 / 96;  // half a frame back: host jitter
    rig.in[kChoke].on = 1;
    rig.Run(4);
    EXPECT_EQ(rig.lp.CurrentState(), LoopRecording);
}

TEST(LoopLanesRecording, NonFinitePositionsAreNoMovement) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    LoopRig rig;
    rig.RecordEdge();
    rig.in[kChoke].on = 1;
    // These positions go in while the looper is still armed with choke down. The following 10
    // frames must still start the take normally.
    for (double b : bad) {
        LaneRecord out[16];
        rig.lp.Advance(b, rig.in, out);
    }
    rig.Run(rig.SamplesFor(10));
    ASSERT_EQ(rig.lp.CurrentState(), LoopRecording);
    // recFrames must not change when a bad position arrives mid-take.
    const int covered = rig.lp.recFrames;
    for (double b : bad) {
        LaneRecord out[16];
        rig.lp.Advance(b, rig.in, out);
        EXPECT_EQ(rig.lp.CurrentState(), LoopRecording);
        EXPECT_EQ(rig.lp.recFrames, covered);
    }
    // Positions far beyond any loop never overflow a frame conversion either.
    for (double huge : {1e300, -1e300, 1e18 + 0.5}) {
        LaneRecord out[16];
        rig.lp.Advance(huge, rig.in, out);
        EXPECT_GE(rig.lp.position, 0.0);
        EXPECT_LE(rig.lp.position, 1.0);
    }
}

TEST(LoopLanesPlayback, ReplaysTheTakeButTheUsersHoldWins) {
    LoopRig rig;
    rig.controls.play = 1;
    rig.Block();
    rig.RecordEdge();
    rig.in[kPad].on = 1;
    rig.in[kPad].values[0] = 0.2f;
    rig.in[kPad].values[1] = 0.9f;
    // At 0.5 frames per sample, 400 frames are 800 samples, more than the bar.
    rig.Run(rig.SamplesFor(400));  // a full bar of pad: the take completes itself
    // Releases the pad completely, so everything that follows comes from replay.
    rig.in[kPad] = LaneRecord{};
    ASSERT_EQ(rig.lp.CurrentState(), LoopPlaying);

    rig.Run(rig.SamplesFor(10));
    EXPECT_EQ(rig.out[kPad].on, 1);
    // Stored values are 16-bit, so replay can differ from the input by one step of 1/65535.
    EXPECT_NEAR(rig.out[kPad].values[0], 0.2f, 1.0 / 65535);
    EXPECT_NEAR(rig.out[kPad].values[1], 0.9f, 1.0 / 65535);
    // Flag bit 4 is set while the lane's output comes from replay, and clears once live input
    // takes over.
    EXPECT_EQ(rig.lp.viewLaneFlags[kPad].load(), 1 | 4);

    rig.in[kPad].on = 1;  // the user takes the pad
    rig.in[kPad].values[0] = 0.6f;
    rig.in[kPad].values[1] = 0.1f;
    rig.Run(3);
    EXPECT_EQ(rig.out[kPad].values[0], 0.6f);
    EXPECT_EQ(rig.out[kPad].values[1], 0.1f);
    EXPECT_EQ(rig.lp.viewLaneFlags[kPad].load(), 1);
}

TEST(LoopLanesPlayback, StoredTriggersFireOnFreshFramesOnly) {
    LoopRig rig;
    rig.controls.play = 1;
    rig.Block();
    rig.RecordEdge();
    rig.in[kStep].trigger = 1;  // starts the take and is recorded at its frame
    rig.Run(1);
    // Steps back one sample to the position the looper saw, converts it to frames, floors it and
    // wraps it into the 384-frame bar.
    const int triggerFrame = static_cast<int>(std::floor((rig.beat - rig.framesPerSample / 96) * 96)) % 384;
    rig.Run(rig.SamplesFor(400));
    ASSERT_EQ(rig.lp.CurrentState(), LoopPlaying);

    // Places the position at startBeat, then runs sample by sample and counts how many samples
    // output the step trigger. Starting beats 4, 8 and 12 are whole bars, so only the frame offset
    // matters.
    auto firesAround = [&](double startBeat, int samples) {
        int fired = 0;
        rig.beat = startBeat;
        for (int k = 0; k < samples; ++k) {
            rig.Run(1);
            fired += rig.out[kStep].trigger;
        }
        return fired;
    };
    // Running through the frame fires once.
    EXPECT_EQ(firesAround(4.0 + (triggerFrame - 5) / 96.0, rig.SamplesFor(10)), 1);
    // Jumping straight onto the frame does not fire it.
    EXPECT_EQ(firesAround(8.0 + (triggerFrame + 0.25) / 96.0, 1), 0);
    // Nor does stepping onto it as the first frame after play restarted.
    EXPECT_EQ(firesAround(12.0 + (triggerFrame - 0.75) / 96.0, 1), 0);
    // Play is dropped and raised with zero-sample blocks, so the position stays where the previous
    // sample left it, just before the frame. The next sample lands on the frame as the first after
    // the restart, and it must not fire.
    rig.controls.play = 0;
    rig.Block();
    rig.controls.play = 1;
    rig.Block();
    EXPECT_EQ(firesAround(12.0 + (triggerFrame + 0.1) / 96.0, 1), 0);
}

TEST(LoopLanesUndo, OverdubUndoRedoAndClearKeepTheSlotsConsistent) {
    LoopRig rig;
    // A 1-bar loop whose choke is on for the first 40 frames becomes loop A.
    rig.RecordLoop(40);
    const auto loopA = rig.PlayBlob();
    ASSERT_FALSE(loopA.empty());

    rig.RecordEdge();  // overdub, past the frames where A chokes
    rig.PressChoke(30);
    rig.RecordEdge();  // commit
    ASSERT_EQ(rig.lp.CurrentState(), LoopPlaying);
    const auto loopB = rig.PlayBlob();
    ASSERT_NE(loopB, loopA);

    // With an undo step present, a one-shot swaps back to the previous loop, and a second one-shot
    // swaps forward again.
    rig.OneShot();
    EXPECT_EQ(rig.PlayBlob(), loopA) << "undo returns exactly the previous loop";
    rig.OneShot();
    EXPECT_EQ(rig.PlayBlob(), loopB) << "redo returns the overdub";

    rig.ClearEdge();
    EXPECT_EQ(rig.lp.CurrentState(), LoopEmpty);
    EXPECT_TRUE(rig.PlayBlob().empty());
    // After a clear, a one-shot brings back the kept loop as Stopped, and a second one-shot
    // empties it again.
    rig.OneShot();
    EXPECT_EQ(rig.lp.CurrentState(), LoopStopped);
    EXPECT_EQ(rig.PlayBlob(), loopB);
    rig.OneShot();
    EXPECT_EQ(rig.lp.CurrentState(), LoopEmpty);

    // An overdub that records nothing changes nothing, and undo still reaches the older loop.
    rig.OneShot();
    // Play was still held from RecordLoop, so it needs a fall and a rise to move the restored loop
    // from Stopped to Playing.
    rig.controls.play = 0;
    rig.Block();
    rig.controls.play = 1;
    rig.Block();
    ASSERT_EQ(rig.lp.CurrentState(), LoopPlaying);
    rig.RecordEdge();
    // Over a full bar with no gesture, the overdub is expected to return to Playing and leave loop
    // B as it was.
    rig.Run(rig.SamplesFor(400));
    EXPECT_EQ(rig.lp.CurrentState(), LoopPlaying);
    EXPECT_EQ(rig.PlayBlob(), loopB);
}

TEST(LoopLanesConfigure, SameLanesKeepTheLoopOtherLanesEraseItDuplicatesAreRefused) {
    LoopRig rig;
    rig.RecordLoop();
    const auto before = rig.PlayBlob();
    // Configuring the same eight lanes again keeps the loop and the Playing state.
    EXPECT_TRUE(rig.lp.Configure(8, kEngineLanes));
    EXPECT_EQ(rig.lp.CurrentState(), LoopPlaying);
    EXPECT_EQ(rig.PlayBlob(), before);

    // Two descriptors sharing lane id 5 are refused, and the previous configuration, laneCount and
    // loop all stay as they were.
    LaneDescriptor dup[2] = {{5, kLaneValue, 0}, {5, kLaneTrigger, 0}};
    EXPECT_FALSE(rig.lp.Configure(2, dup));
    EXPECT_EQ(rig.lp.laneCount, 8);
    EXPECT_EQ(rig.PlayBlob(), before);

    // Each lane takes one word plus its extras. So the value lane uses 1 + 3 words and the trigger
    // lane 1 + 0, which gives a stride of 5.
    LaneDescriptor other[2] = {{1, kLaneValue, 9}, {2, kLaneTrigger, 3}};  // extra clamped to 3 and 0
    EXPECT_TRUE(rig.lp.Configure(2, other));
    EXPECT_EQ(rig.lp.CurrentState(), LoopEmpty);
    EXPECT_EQ(rig.lp.stride, 5);
    EXPECT_EQ(rig.lp.lanes[0].extra, 3);
    EXPECT_EQ(rig.lp.lanes[1].extra, 0);
    // 3072 frames is 8 bars of 384, the largest bar request, times the stride.
    EXPECT_EQ(rig.lp.slotSize, 5 * 3072);
    EXPECT_EQ(rig.lp.stateWord.load(), 0x20);
}

TEST(LoopLanesRealTime, ArmingAndCommittingAnOverdubAllocateNothing) {
    LoopRig rig;
    rig.controls.bars = 8;
    rig.controls.play = 1;
    rig.Block();
    // Counting starts only after the 8-bar setup block, so only the arm, takes, overdub, commits
    // and undo are measured.
    heron::test::AllocationScope scope;
    // With 8 bars requested, the arm clears the largest slot.
    rig.RecordEdge();  // arm: clears a whole slot
    rig.PressChoke(20);
    rig.RecordEdge();  // commit
    rig.RecordEdge();  // overdub: copies the loop
    rig.PressChoke(20);
    rig.RecordEdge();  // commit the overdub
    rig.OneShot();
    EXPECT_EQ(rig.lp.CurrentState(), LoopPlaying);
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
