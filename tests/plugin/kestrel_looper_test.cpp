#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/loop_lanes.h"
#include "tests/plugin/kestrel_fixture.h"

namespace {

using Edit = kit::HeadlessHost::Edit;
using Changes = std::vector<ParamChange>;

class KestrelLooperTest : public KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        Reset();
        host.SetNow(10.0);
    }
    // One audio block and one idle tick, 20 ms later.
    void Tick(int frames = 512) {
        host.ProcessBlock(frames);
        host.Advance(0.02);
        host.Idle();
    }
    int State() { return plug->ReadSequenceView().looperState; }
    int PlayEdits() {
        int n = 0;
        for (const auto& e : host.Edits())
            if (e.kind == Edit::kPerform && e.paramIdx == kPerfLoopPlay) ++n;
        return n;
    }
    // Arms, records a choke gesture for a few blocks and closes the take: the looper plays.
    void RecordLoop() {
        ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
        Tick();  // armed; the press is released by this idle tick
        ASSERT_EQ(State(), LoopArmed);
        Tick();
        plug->ApplyParamChanges(Changes{{kPerfChoke, 1}});
        Tick();  // the gesture starts the take inside this block; the view shows it from the next one
        Tick();
        ASSERT_EQ(State(), LoopRecording);
        for (int i = 0; i < 8; ++i) Tick();
        plug->ApplyParamChanges(Changes{{kPerfChoke, 0}});
        ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
        host.ProcessBlock(512);
        ASSERT_EQ(State(), LoopPlaying);
    }
};

TEST_F(KestrelLooperTest, LoopPlayFollowsTheLooperOnceEachWay) {
    RecordLoop();
    host.ClearEdits();
    host.Advance(0.02);
    host.Idle();  // the looper started playing on its own: "perf_loop_play" follows, in one gesture
    EXPECT_EQ(Value(kPerfLoopPlay), 1);
    const auto edits = host.Edits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits[0], (Edit{Edit::kBegin, kPerfLoopPlay, 0}));
    EXPECT_EQ(edits[1], (Edit{Edit::kPerform, kPerfLoopPlay, 1}));
    EXPECT_EQ(edits[2], (Edit{Edit::kEnd, kPerfLoopPlay, 0}));
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(PlayEdits(), 1);

    // Clearing empties the looper: the play parameter goes back to 0, once.
    host.Advance(1.0);
    ASSERT_TRUE(plug->PressMomentary(kPerfLoopClear));
    host.ClearEdits();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(State(), LoopEmpty);
    EXPECT_EQ(Value(kPerfLoopPlay), 0);
    EXPECT_EQ(PlayEdits(), 1);
}

TEST_F(KestrelLooperTest, LoopActionReachesTheEngineOnce) {
    RecordLoop();
    for (int i = 0; i < 3; ++i) Tick();
    host.Advance(1.0);
    ASSERT_TRUE(plug->PressMomentary(kPerfLoopClear));
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_EQ(State(), LoopEmpty);

    plug->RequestLoopAction();  // undo the clear: the loop comes back, stopped
    Tick();
    EXPECT_EQ(State(), LoopStopped);
    EXPECT_FALSE(plug->LoopActionRequested());
    Tick();
    EXPECT_EQ(State(), LoopStopped);
}

TEST_F(KestrelLooperTest, IdleTakesTheLoopLengthFromARecordingLooper) {
    plug->SetLoopBars(4);
    RecordLoop();
    EXPECT_EQ(plug->ReadSequenceView().bars, 4);
    plug->SetLoopBars(1);  // too late: the loop has its length
    Tick();
    EXPECT_EQ(plug->LoopBars(), 4);
}

TEST_F(KestrelLooperTest, SequenceViewShowsLanesPlayedFromTheLoop) {
    RecordLoop();
    bool chokeFromLoop = false;
    for (int i = 0; i < 400 && !chokeFromLoop; ++i) {
        Tick();
        const SequenceView view = plug->ReadSequenceView();
        chokeFromLoop = view.laneFromLoop[2] && view.lanes[2].on;
        EXPECT_GE(view.position, 0.0);
        EXPECT_LE(view.position, 1.0);
    }
    EXPECT_TRUE(chokeFromLoop);
}

TEST(KestrelLanesHandOver, BlobRestoredBeforeTheFirstResetIsAppliedByIt) {
    // A loop recorded on one instance ...
    kit::HeadlessHost recorderHost;
    Kestrel recorder(recorderHost.Info());
    recorderHost.Attach(&recorder);
    recorderHost.Reset(48000, 512, 2, 2);
    recorderHost.SetNow(5.0);
    recorder.PressMomentary(kPerfLoopRec);
    for (int i = 0; i < 3; ++i) {
        recorderHost.ProcessBlock(512);
        recorderHost.Advance(0.02);
        recorderHost.Idle();
    }
    recorder.ApplyParamChanges(Changes{{kPerfChoke, 1}});
    for (int i = 0; i < 4; ++i) recorderHost.ProcessBlock(512);
    recorderHost.Advance(1.0);
    recorder.PressMomentary(kPerfLoopRec);
    recorderHost.ProcessBlock(512);
    std::vector<std::uint8_t> blob;
    recorder.AudioEngine().Looper()->ReadLoopBlob(blob);
    ASSERT_FALSE(blob.empty());

    // ... handed to a fresh one before its engine is ready waits for the first reset.
    kit::HeadlessHost host;
    Kestrel plug(host.Info());
    host.Attach(&plug);
    plug.HandOverLanesBlob(blob.data(), blob.size());
    host.Reset(48000, 512, 2, 2);
    host.ProcessBlock(512);
    EXPECT_EQ(plug.ReadSequenceView().looperState, LoopStopped);

    // Once ready, a hand-over goes straight to the engine; no bytes clear the loop.
    plug.HandOverLanesBlob(nullptr, 0);
    host.ProcessBlock(512);
    EXPECT_EQ(plug.ReadSequenceView().looperState, LoopEmpty);
    plug.HandOverLanesBlob(blob.data(), blob.size());
    host.Reset(44100, 512, 2, 2);  // a rate change keeps the loop
    host.ProcessBlock(512);
    EXPECT_EQ(plug.ReadSequenceView().looperState, LoopStopped);
}

}  // namespace
