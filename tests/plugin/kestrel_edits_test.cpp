#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <utility>
#include <vector>

#include "tests/plugin/edit_counters.h"
#include "tests/plugin/kestrel_fixture.h"

namespace {

using Edit = kit::HeadlessHost::Edit;
using Changes = std::vector<ParamChange>;

TEST_F(KestrelTest, EditorEditsSetCacheAndInformTheHostThenSendTheEditedValues) {
    host.OpenEditor();
    const int valuesBefore = host.ValuesReceived();
    plug->ApplyParamChanges(Changes{{kMix, 0.8}, {kLpf, 1e9}, {kDiv, 2}});
    EXPECT_EQ(Value(kMix), 0.8);
    EXPECT_EQ(Value(kLpf), 12000);  // clamped to its range
    EXPECT_EQ(plug->CachedValue(kMix), 0.8);
    EXPECT_EQ(plug->CachedValue(kLpf), 12000);
    EXPECT_EQ(plug->CachedValue(kDiv), 2);
    const auto performs = Performs();
    ASSERT_EQ(performs.size(), 3u);
    EXPECT_EQ(performs[0].first, kMix);
    EXPECT_NEAR(performs[0].second, 0.8, 1e-12);
    EXPECT_EQ(performs[1].first, kLpf);
    EXPECT_EQ(performs[2].first, kDiv);
    EXPECT_EQ(host.ValuesReceived() - valuesBefore, 3);
}

// Whichever way a change comes, the plug-in takes it (caches and latches it) once per parameter it
// changes, the host hears a perform for each edit of the user's, and the open editor is sent the edited
// values only; a preset or a recalled slot sends every value, once, and so does a restored state at the
// next idle tick.
TEST(KestrelEditPath, EachChangeIsTakenOnceAndTheEditorIsSentWhatChanged) {
    std::vector<int> all(kNumParams);
    std::iota(all.begin(), all.end(), 0);
    using Step = std::function<void(CountingKestrel&, kit::HeadlessHost&)>;
    const auto none = [](CountingKestrel&, kit::HeadlessHost&) {};
    kit::IByteChunk saved;
    const struct Case {
        const char* name;
        Step prepare, act;
        std::vector<int> taken, sent;
        int performs;
    } cases[] = {
        {"one drag step of an editor control",
         none,
         [](CountingKestrel& p, kit::HeadlessHost&) {
             p.ApplyParamChanges(Changes{{kPerfX, 0.3}});
         },
         {kPerfX},
         {kPerfX},
         1},
        {"a pad's two values in one host edit",
         none,
         [](CountingKestrel& p, kit::HeadlessHost&) {
             p.ApplyParamChangesWithGesture(Changes{{kPerfY, 0.6}, {kPerfX, 0.2}});
         },
         {kPerfX, kPerfY},
         {kPerfY, kPerfX},
         2},
        {"one drag step of a kit knob",
         none,
         [](CountingKestrel& p, kit::HeadlessHost&) { p.SendParameterValueFromUI(kLpf, 0.4); },
         {kLpf},
         {},
         1},
        {"a press of a trigger",
         none,
         [](CountingKestrel& p, kit::HeadlessHost&) {
             p.ApplyParamChangesWithGesture(Changes{{kTap, 1}});
         },
         {kTap},
         {kTap},
         1},
        {"host automation from its controller",
         none,
         [](CountingKestrel&, kit::HeadlessHost& h) { h.AutomateNormalized(kRegen, 0.25); },
         {kRegen},
         {},
         0},
        {"host automation inside a block",
         none,
         [](CountingKestrel&, kit::HeadlessHost& h) { h.AutomateNormalized(kRegen, 0.25, 100); },
         {kRegen},
         {},
         0},
        {"a built-in preset from the editor", none,
         [](CountingKestrel& p, kit::HeadlessHost&) { EXPECT_TRUE(p.LoadPreset(3)); }, all, all, kNumParams},
        {"a recalled slot", [](CountingKestrel& p, kit::HeadlessHost&) { p.StoreToSlot(0); },
         [](CountingKestrel& p, kit::HeadlessHost&) { EXPECT_TRUE(p.RecallFromSlot(0)); }, all, all, kNumParams},
        {"a program change from the host", none,
         [](CountingKestrel& p, kit::HeadlessHost& h) {
             EXPECT_TRUE(p.RestorePreset(2));
             h.Idle();
         },
         all, all, 0},
        {"a state restored by the host",
         [&saved](CountingKestrel& p, kit::HeadlessHost&) { EXPECT_TRUE(p.SerializeState(saved)); },
         [&saved](CountingKestrel& p, kit::HeadlessHost& h) {
             EXPECT_GT(p.UnserializeState(saved, 0), 0);
             h.Idle();
             h.Idle();
         },
         all, all, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::HeadlessHost host;
        CountingKestrel plug(host.Info());
        host.Attach(&plug);
        SentValues editor;
        plug.AttachEditorView(&editor);
        c.prepare(plug, host);
        plug.ClearTaken();
        host.ClearEdits();
        c.act(plug, host);
        EXPECT_EQ(plug.Taken(), c.taken);
        EXPECT_EQ(editor.sent, c.sent);
        int performs = 0;
        for (const auto& e : host.Edits()) performs += e.kind == Edit::kPerform;
        EXPECT_EQ(performs, c.performs);
        plug.AttachEditorView(nullptr);
    }
}

TEST_F(KestrelTest, IndicesOutsideTheParametersAreIgnored) {
    plug->ApplyParamChangesWithGesture(Changes{{-1, 1}, {69, 1}, {-2147483647 - 1, 1}, {1000, 1}});
    plug->OnParamChange(-1);
    plug->OnParamChange(69);
    host.AutomateNormalized(-3, 1);
    host.AutomateNormalized(69, 1);
    EXPECT_TRUE(host.Edits().empty());
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(plug->CachedValue(i), GetParamDef(i).defaultValue);
}

TEST_F(KestrelTest, HostAutomationReachesTheCache) {
    host.Automate(kRegen, 0.7);
    EXPECT_NEAR(plug->CachedValue(kRegen), 0.7, 1e-12);
    host.AutomateNormalized(kTimeMs, 1.0);
    EXPECT_EQ(plug->CachedValue(kTimeMs), 2000);
    EXPECT_TRUE(host.Edits().empty());
}

TEST_F(KestrelTest, TriggerFiresOnRisingEdgesOnly) {
    // Automating "tap" 0, 1, 1, 0, 1 gives two taps: the delay time becomes the gap between the two
    // rising edges (0.4 s), not the gap to the repeated 1 (0.2 s).
    host.SetNow(100.0);
    const struct { double at, value; } steps[] = {{100.0, 0}, {100.1, 1}, {100.3, 1}, {100.4, 0}, {100.5, 1}};
    for (const auto& s : steps) {
        host.SetNow(s.at);
        host.Automate(kTap, s.value);
        host.Idle();
    }
    EXPECT_EQ(Value(kSync), 0);
    EXPECT_NEAR(Value(kTimeMs), 400.0, 1e-9);
}

TEST_F(KestrelTest, TapTempoFromTapIntervals) {
    struct Case {
        const char* what;
        std::vector<double> taps;  // steady-clock seconds
        double timeMs;             // expected Free Time afterwards
        double sync;
    };
    const Case cases[] = {
        {"first tap only arms", {10.0}, 500, 1},
        {"0.2 s apart", {10.0, 10.2}, 200, 0},
        {"0.01 s apart clamps to 20 ms", {10.0, 10.01}, 20, 0},
        {"3 s apart changes nothing", {10.0, 13.0}, 500, 1},
        {"a long gap starts over", {10.0, 13.0, 13.25}, 250, 0},
        {"2.5 s is still a tap", {10.0, 12.5}, 2000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::HeadlessHost h;
        Kestrel k(h.Info());
        h.Attach(&k);
        for (double t : c.taps) {
            h.SetNow(t);
            k.TapTempoNow();
        }
        EXPECT_NEAR(k.GetParam(kTimeMs)->Value(), c.timeMs, 1e-9);
        EXPECT_EQ(k.GetParam(kSync)->Value(), c.sync);
        // A tap is no host gesture: performs only.
        for (const auto& e : h.Edits()) EXPECT_EQ(e.kind, Edit::kPerform);
    }
}

TEST_F(KestrelTest, ReleaseGesturesSendsItsEditsInOrderInsideOneGesture) {
    auto& g = plug->Gestures();
    g.xyHeld = 1;
    g.bendLatched = 1;
    g.chokeHeld = 1;
    g.chokeLatched = 1;
    g.xyCatch = 1;
    g.catchArmed = 1;
    g.bendSnap = 0;
    plug->ApplyParamChanges(
        Changes{{kPerfXyOn, 1}, {kPerfBendOn, 1}, {kPerfChoke, 1}, {kPerfCatch, 1}, {kPerfCatchArm, 1}});
    host.ClearEdits();

    plug->ReleaseGestures();
    const std::vector<int> order = {kPerfXyOn, kPerfBendOn, kPerfChoke, kPerfCatch, kPerfCatchArm};
    std::vector<Edit> expected;
    for (int i : order) expected.push_back({Edit::kBegin, i, 0});
    for (int i : order) expected.push_back({Edit::kPerform, i, 0});
    for (int i : order) expected.push_back({Edit::kEnd, i, 0});
    EXPECT_EQ(host.Edits(), expected);
    for (int i : order) EXPECT_EQ(Value(i), 0);
    for (auto* f : {&g.xyLatched, &g.xyHeld, &g.bendLatched, &g.bendHeld, &g.chokeHeld, &g.chokeLatched, &g.catchHeld,
                    &g.catchLatched, &g.catchArmed, &g.xyCatch})
        EXPECT_EQ(f->load(), 0);
    EXPECT_EQ(g.bendSnap.load(), 0);  // kept as it was

    g.bendSnap = 1;
    host.ClearEdits();
    plug->ReleaseGestures();  // nothing held: no edits
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_EQ(g.bendSnap.load(), 1);
}

TEST_F(KestrelTest, LeavingThePerformPageReleasesGestures) {
    struct Case {
        int from, to;
        bool releases;
    };
    const Case cases[] = {
        {PagePerform, PageMain, true},   {PagePerform, PageAdvanced, true},  {PagePerform, PagePerform, false},
        {PageMain, PageAdvanced, false}, {PageAdvanced, PagePerform, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        plug->SetRequestedPage(c.from);
        plug->Gestures().xyLatched = 1;
        host.ClearEdits();
        plug->SetRequestedPage(c.to);
        EXPECT_EQ(plug->RequestedPage(), c.to);
        const auto edits = host.Edits();
        if (c.releases) {
            EXPECT_EQ(edits,
                      (std::vector<Edit>{
                          {Edit::kBegin, kPerfXyOn, 0}, {Edit::kPerform, kPerfXyOn, 0}, {Edit::kEnd, kPerfXyOn, 0}}));
        } else {
            EXPECT_TRUE(edits.empty());
        }
        plug->Gestures().ClearHeld();
    }
}

TEST_F(KestrelTest, ClosingTheEditorReleasesGestures) {
    host.OpenEditor();
    plug->Gestures().catchLatched = 1;
    host.CloseEditor();
    EXPECT_EQ(Performs(), (std::vector<std::pair<int, double>>{{kPerfCatch, 0.0}}));
}

// The standalone program's window gets the program's icon when the editor opens; a plug-in leaves its
// host's window alone.
TEST(KestrelEditorOpen, AsksForTheProgramsIconOnlyInTheStandaloneProgram) {
    const struct {
        int hostCode;
        std::vector<int> requests;
    } cases[] = {{kit::kHostStandalone, {Kestrel::kProgramIconGroup}}, {kit::kHostUnknown, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostCode);
        kit::HeadlessHost host;
        Kestrel plug(host.Info(c.hostCode));
        host.Attach(&plug);
        host.OpenEditor();
        EXPECT_EQ(host.IconRequests(), c.requests);
        EXPECT_EQ(host.Resends(), 1) << "the values are resent as well";
        host.CloseEditor();
    }
}

TEST_F(KestrelTest, MomentaryPressLastsUntilTheAudioSawIt) {
    Reset();
    host.SetNow(50.0);
    EXPECT_TRUE(plug->PressMomentary(kPerfLoopRec));
    EXPECT_FALSE(plug->PressMomentary(kPerfLoopRec));  // already pressed
    EXPECT_FALSE(plug->PressMomentary(kMix));          // not a momentary parameter
    EXPECT_EQ(Value(kPerfLoopRec), 1);

    host.Idle();  // the audio side has not seen it yet: still pressed
    EXPECT_EQ(Value(kPerfLoopRec), 1);

    host.ProcessBlock(64);  // the block passes the press to the engine
    host.Advance(0.02);
    host.Idle();
    EXPECT_EQ(Value(kPerfLoopRec), 0);

    // The audio side still reports the old press: a new one is refused for a second.
    EXPECT_FALSE(plug->PressMomentary(kPerfLoopRec));
    host.ProcessBlock(64);  // now the release reached the audio side
    EXPECT_TRUE(plug->PressMomentary(kPerfLoopRec));
}

TEST_F(KestrelTest, MomentaryPressWithoutAudioReleasesAfterOneSecond) {
    host.SetNow(10.0);
    EXPECT_TRUE(plug->PressMomentary(kPerfLoopClear));
    host.SetNow(10.9);
    host.Idle();
    EXPECT_EQ(Value(kPerfLoopClear), 1);
    host.SetNow(11.0);
    host.Idle();
    EXPECT_EQ(Value(kPerfLoopClear), 0);
    // Each press and release is one host gesture.
    const auto edits = host.Edits();
    ASSERT_EQ(edits.size(), 6u);
    EXPECT_EQ(edits[0].kind, Edit::kBegin);
    EXPECT_EQ(edits[2].kind, Edit::kEnd);
    EXPECT_EQ(edits[3].kind, Edit::kBegin);
    EXPECT_EQ(edits[5].kind, Edit::kEnd);
}

TEST_F(KestrelTest, LoopActionWaitsForTheRecordPressToReachTheAudio) {
    Reset();
    host.SetNow(20.0);
    ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
    plug->RequestLoopAction();
    EXPECT_FALSE(plug->LoopActionRequested());  // deferred
    host.Idle();
    EXPECT_FALSE(plug->LoopActionRequested());

    host.ProcessBlock(64);  // the press reaches the audio thread
    host.Idle();
    EXPECT_TRUE(plug->LoopActionRequested());
    host.ProcessBlock(64);  // the block takes it
    EXPECT_FALSE(plug->LoopActionRequested());

    // Without a pending press the request goes straight through.
    plug->RequestLoopAction();
    EXPECT_TRUE(plug->LoopActionRequested());
}

TEST_F(KestrelTest, DeferredLoopActionGivesUpWaitingAfterOneSecond) {
    host.SetNow(20.0);
    ASSERT_TRUE(plug->PressMomentary(kPerfLoopRec));
    plug->RequestLoopAction();
    host.SetNow(20.5);
    host.Idle();
    EXPECT_FALSE(plug->LoopActionRequested());
    host.SetNow(21.0);
    host.Idle();
    EXPECT_TRUE(plug->LoopActionRequested());
}

// Without audio the editor shows what the parameters say, the steps included, exactly as a block would
// publish them; a tick between two blocks of running audio leaves the block's values standing.
TEST_F(KestrelTest, IdleShowsTheParametersAndStepsWhileNoAudioRuns) {
    Reset();
    const PublishedStatus& s = plug->Status();
    host.SetNow(10.0);
    host.ProcessBlock(64);
    host.Idle();  // audio ran since the last tick: the block's values stand
    plug->ApplyParamChanges(Changes{{kMix, 0.9}, {kStep1On, 0}, {kStep2On, 1}, {kStep3On, 1}, {kInt2, 7}});
    host.SetNow(10.01);
    host.Idle();  // a moment after a block: still the block's values
    EXPECT_EQ(s.publishedParams[kMix].load(), GetParamDef(kMix).defaultValue);
    EXPECT_TRUE(s.stepEnabled[1].load());
    EXPECT_FALSE(s.stepEnabled[2].load());
    host.SetNow(10.2);
    host.Idle();  // no audio for a while: the parameters' own values
    EXPECT_EQ(s.publishedParams[kMix].load(), 0.9);
    struct Step {
        bool enabled;
        double sum, delayMs;
    } idle[4];
    for (int k = 0; k < 4; ++k) idle[k] = {s.stepEnabled[k].load(), s.stepSums[k].load(), s.stepDelayMs[k].load()};
    EXPECT_FALSE(idle[1].enabled);
    EXPECT_TRUE(idle[2].enabled);
    EXPECT_TRUE(idle[3].enabled);
    EXPECT_EQ(idle[2].sum, IntervalSemitones(7));  // step 1 off: its interval left out
    // The same as the engine publishes for the same values once audio runs again.
    host.ProcessBlock(64);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(idle[k].enabled, s.stepEnabled[k].load());
        EXPECT_DOUBLE_EQ(idle[k].sum, s.stepSums[k].load());
        EXPECT_NEAR(idle[k].delayMs, s.stepDelayMs[k].load(), 1e-9);
    }
}

TEST_F(KestrelTest, StepRequestAndLoopBars) {
    plug->SetLoopBars(4);
    EXPECT_EQ(plug->LoopBars(), 4);
    plug->SetLoopBars(3);
    EXPECT_EQ(plug->LoopBars(), 4);
}

TEST(KestrelTapInterval, MovesTheLastTapAndMeasuresInMilliseconds) {
    double last = -1e9;
    EXPECT_EQ(Kestrel::TapInterval(last, 5.0), 0.0);
    EXPECT_EQ(last, 5.0);
    EXPECT_NEAR(Kestrel::TapInterval(last, 5.5), 500.0, 1e-9);
    EXPECT_EQ(Kestrel::TapInterval(last, 5.5), 0.0);  // no time passed
    EXPECT_EQ(Kestrel::TapInterval(last, 4.0), 0.0);  // clock went back
    EXPECT_EQ(last, 4.0);
}

}  // namespace
