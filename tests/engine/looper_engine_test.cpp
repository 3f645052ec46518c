#include "engine/delay_engine.h"
#include "engine/loop_blob.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using heron::test::CleanBaseline;
using heron::test::MakeEngine;

// An engine on its own clock at 240 bpm (transport stopped): a beat is 12000 samples, a 1-bar loop
// 48000 samples (750 blocks) and a gesture frame 125 samples. The base delay is one beat.
constexpr int kBlock = 64;
constexpr long kBar = 48000;
constexpr long kBeat = 12000;

struct LooperEngine {
    std::unique_ptr<DelayEngine> e = MakeEngine(48000);
    std::vector<float> out;  // every left output sample so far
    long samples = 0;
    float in[kBlock] = {};
    float outL[kBlock] = {}, outR[kBlock] = {};

    LooperEngine() {
        CleanBaseline(*e);
        e->SetTransport(false, 240, 0);
        e->RequestLoopBars(1);
        out.reserve(8 * kBar);
    }

    LoopState State() const { return e->LooperLanes()->CurrentState(); }

    void Block(bool impulse = false) {
        in[0] = impulse ? 0.5f : 0.0f;
        e->Process(in, nullptr, outL, outR, kBlock);
        if (out.size() + kBlock <= out.capacity()) out.insert(out.end(), outL, outL + kBlock);
        samples += kBlock;
    }
    // Blocks until `until` samples have run; `each` after every block.
    void RunTo(long until, const std::function<void()>& each = {}) {
        while (samples < until) {
            Block();
            if (each) each();
        }
    }
    void Pulse(int param) {
        e->SetParam(param, 1);
        Block();
        e->SetParam(param, 0);
    }
    // Arms with play held; the looper's first sample sees no gesture.
    void Arm() {
        e->SetParam(kPerfLoopPlay, 1);
        Pulse(kPerfLoopRec);
        Block();
    }
    std::vector<std::uint8_t> SavedLoop() const {
        std::vector<std::uint8_t> blob;
        e->LooperLanes()->ReadLoopBlob(blob);
        return blob;
    }
};

double Peak(const std::vector<float>& x, long from, long to) {
    double m = 0;
    for (long i = std::max(0L, from); i < std::min<long>(to, static_cast<long>(x.size())); ++i)
        m = std::max(m, static_cast<double>(std::fabs(x[i])));
    return m;
}

TEST(LooperEngine, RecordedChokeReplaysAsAChoke) {
    // One timeline with a recorded choke, one without: an echo train (one beat apart) rings into the
    // next loop cycle, where the replayed choke must cut it off.
    const long press = 3 * kBlock + 4800 - (3 * kBlock + 4800) % kBlock;
    const long impulseAt = press + kBar + 7168;  // after the first replay of the choke
    auto timeline = [&](bool record) {
        LooperEngine rig;
        rig.e->SetParam(kRegen, 0.95);
        if (record) {
            rig.Arm();
            EXPECT_EQ(rig.State(), LoopArmed);
        }
        rig.RunTo(press);
        if (record) {
            rig.e->SetParam(kPerfChoke, 1);
        }
        rig.RunTo(press + 4800);
        rig.e->SetParam(kPerfChoke, 0);
        rig.RunTo(impulseAt);
        if (record) {
            EXPECT_EQ(rig.State(), LoopPlaying);
        }
        rig.Block(true);
        int replayedChoke = 0;
        rig.RunTo(press + 2 * kBar + 4800, [&] {
            if (rig.samples > press + 2 * kBar + 1000 && rig.e->params[kPerfChoke] == 0)
                replayedChoke += rig.e->Effective(kPerfChoke) == 1;
        });
        rig.RunTo(impulseAt + 5 * kBeat);
        if (record) {
            EXPECT_GT(replayedChoke, 50) << "the replayed choke shows as an effective choke";
        }
        return rig.out;
    };
    const std::vector<float> plain = timeline(false);
    const std::vector<float> looped = timeline(true);

    // Third echo: before the replayed choke (press + 2 bars), identical in both.
    const double thirdPlain = Peak(plain, impulseAt + 3 * kBeat - 1500, impulseAt + 3 * kBeat + 1500);
    const double thirdLooped = Peak(looped, impulseAt + 3 * kBeat - 1500, impulseAt + 3 * kBeat + 1500);
    ASSERT_GT(thirdPlain, 0.01);
    EXPECT_NEAR(thirdLooped, thirdPlain, 1e-6);
    // Fourth echo: after it. Still ringing without the loop, gone with it.
    const double fourthPlain = Peak(plain, impulseAt + 4 * kBeat - 1500, impulseAt + 4 * kBeat + 1500);
    const double fourthLooped = Peak(looped, impulseAt + 4 * kBeat - 1500, impulseAt + 4 * kBeat + 1500);
    EXPECT_GT(fourthPlain, 0.005);
    EXPECT_LT(fourthLooped, fourthPlain * 1e-3);
}

TEST(LooperEngine, RecordedDubPadPathReplaysButTheUsersHeldPadWins) {
    LooperEngine rig;
    rig.Arm();
    const long start = rig.samples;
    std::vector<double> path;  // Perf Filter at each block of the take
    rig.e->SetParam(kPerfY, 0.4);
    rig.e->SetParam(kPerfXyOn, 1);
    for (int b = 0; b < 150; ++b) {
        path.push_back(0.1 + 0.8 * b / 150);
        rig.e->SetParam(kPerfX, path.back());
        rig.Block();
    }
    rig.e->SetParam(kPerfXyOn, 0);
    rig.e->SetParam(kPerfX, 0.73);
    rig.e->SetParam(kPerfY, 0.29);
    rig.RunTo(start + kBar);
    ASSERT_EQ(rig.State(), LoopPlaying);

    // The next cycle replays the path: the effective values follow it (to a frame; the take's last,
    // partly held frame reads as lifted) though the user's pad is up.
    for (int b = 0; b < 148; ++b) {
        rig.Block();
        SCOPED_TRACE(b);
        ASSERT_EQ(rig.e->params[kPerfXyOn], 0);
        EXPECT_EQ(rig.e->Effective(kPerfXyOn), 1);
        EXPECT_NEAR(rig.e->Effective(kPerfX), path[b], 0.02);
        EXPECT_NEAR(rig.e->Effective(kPerfY), 0.4, 1e-4);
        EXPECT_EQ(rig.e->LooperLanes()->viewLaneFlags[0].load() & 4, 4);
    }
    rig.RunTo(start + kBar + 155 * kBlock);
    EXPECT_EQ(rig.e->Effective(kPerfXyOn), 0) << "the pad lifts where the take lifted it";
    EXPECT_EQ(rig.e->Effective(kPerfX), 0.73);

    // Cycle three: the user holds the pad elsewhere and wins over the whole replayed path.
    rig.RunTo(start + 3 * kBar);
    rig.e->SetParam(kPerfXyOn, 1);
    rig.e->SetParam(kPerfX, 0.2);
    rig.e->SetParam(kPerfY, 0.6);
    for (int b = 0; b < 150; ++b) {
        rig.Block();
        EXPECT_EQ(rig.e->Effective(kPerfX), 0.2);
        EXPECT_EQ(rig.e->Effective(kPerfY), 0.6);
        EXPECT_EQ(rig.e->LooperLanes()->viewLaneFlags[0].load() & 4, 0);
    }
}

TEST(LooperEngine, RecordedNextStepAdvancesTheStepOnlyInStepMode) {
    LooperEngine rig;
    rig.e->SetParam(kMode, 1);  // step mode over steps 0 and 1
    rig.e->SetParam(kStep1On, 1);
    rig.Arm();
    ASSERT_EQ(rig.e->CurrentStep(), 0);
    rig.Pulse(kStepAdv);  // the live press advances at once and starts the take
    const long press = rig.samples - kBlock;
    EXPECT_EQ(rig.e->CurrentStep(), 1);
    EXPECT_EQ(rig.State(), LoopRecording);

    std::vector<long> advances;
    int last = rig.e->CurrentStep();
    rig.RunTo(press + 3 * kBar + 4 * kBlock, [&] {
        if (rig.e->CurrentStep() != last) {
            advances.push_back(rig.samples);
            last = rig.e->CurrentStep();
        }
    });
    // The take commits one bar after the press and replays it there, and once per loop after that.
    ASSERT_EQ(advances.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(advances[k] - press, (k + 1) * kBar, 3 * kBlock) << k;

    // In auto mode the same loop leaves the sequencer exactly as an engine without a loop.
    const std::vector<std::uint8_t> loop = rig.SavedLoop();
    ASSERT_FALSE(loop.empty());
    LooperEngine withLoop, without;
    for (LooperEngine* r : {&withLoop, &without}) r->e->SetParam(kStep1On, 1);
    ASSERT_TRUE(withLoop.e->ApplyLoopBlob(loop.data(), loop.size()));
    withLoop.Block();
    without.Block();
    ASSERT_EQ(withLoop.State(), LoopStopped);  // a restored loop waits for play
    for (LooperEngine* r : {&withLoop, &without}) r->e->SetParam(kPerfLoopPlay, 1);
    for (long n = 0; n < 2 * kBar; n += kBlock) {
        withLoop.Block();
        without.Block();
        ASSERT_EQ(withLoop.State(), LoopPlaying);
        ASSERT_EQ(withLoop.e->CurrentStep(), without.e->CurrentStep()) << n;
        ASSERT_EQ(withLoop.e->SequencerPart().StepCycleStart(), without.e->SequencerPart().StepCycleStart()) << n;
    }
}

TEST(LooperEngine, ResetWithANewRateKeepsTheLoop) {
    LooperEngine rig;
    rig.Arm();
    rig.Pulse(kPerfChoke);
    rig.RunTo(2 * kBar);
    ASSERT_EQ(rig.State(), LoopPlaying);
    const auto before = rig.SavedLoop();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(rig.e->Reset(96000));
    EXPECT_EQ(rig.SavedLoop(), before);
    rig.Block();  // play is at its default (off) again: the loop stops but stays
    EXPECT_EQ(rig.State(), LoopStopped);
    EXPECT_EQ(rig.SavedLoop(), before);
}

TEST(LooperEngine, InvalidBlobEmptiesTheLooperAndReportsIt) {
    LooperEngine rig;
    rig.Arm();
    rig.Pulse(kPerfChoke);
    rig.RunTo(2 * kBar);
    ASSERT_EQ(rig.State(), LoopPlaying);
    const std::uint8_t junk[12] = {'O', 'W', 'M', 'L', 2, 0, 1, 0x80, 1, 0, 0, 0};
    EXPECT_FALSE(rig.e->ApplyLoopBlob(junk, sizeof junk));
    rig.Block();
    EXPECT_EQ(rig.State(), LoopEmpty);
    EXPECT_TRUE(rig.SavedLoop().empty());
}

TEST(LooperEngine, NonFiniteHostPositionsDoNotDisturbTheLoop) {
    LooperEngine rig;
    rig.e->SetTransport(true, 240, 0);
    rig.Arm();
    rig.Pulse(kPerfChoke);
    ASSERT_EQ(rig.State(), LoopRecording);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300}) {
        rig.e->SetTransport(true, 240, bad);
        rig.Block();
    }
    rig.e->SetTransport(true, 240, 1.0);
    rig.RunTo(rig.samples + 2 * kBar);
    EXPECT_EQ(rig.State(), LoopPlaying);
    EXPECT_FALSE(rig.SavedLoop().empty());
}

TEST(LooperEngine, ArmingAndOverdubbingInProcessAllocateNothing) {
    LooperEngine rig;
    rig.e->RequestLoopBars(8);
    rig.e->SetParam(kPerfLoopPlay, 1);
    rig.Block();
    heron::test::AllocationScope scope;
    rig.Pulse(kPerfLoopRec);  // arm: clears a slot of 8 bars
    rig.Block();
    rig.Pulse(kPerfChoke);
    rig.Pulse(kPerfLoopRec);  // commit the take
    rig.Pulse(kPerfLoopRec);  // overdub: copies the loop
    rig.Pulse(kPerfCatch);
    rig.Pulse(kPerfLoopRec);     // commit the overdub
    rig.e->RequestLoopAction();  // undo it
    rig.Block();
    EXPECT_EQ(rig.State(), LoopPlaying);
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
