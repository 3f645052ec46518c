/*
 * Unit tests for the kit's core pieces: channel-IO string parsing, the offset-sorted MIDI queue,
 * byte-chunk serialisation, the denormal-flushing guard, the polled and threaded idle timer, and a
 * plug-in driven through a headless host. The plug-in tests share a fixture that builds a
 * HeadlessHost, constructs ProbePlug from the host's instance info and attaches it in SetUp, so
 * each such test starts with an empty edit log and an empty change list. ProbePlug records each
 * OnParamChange index, which lets tests tell host-driven and editor-driven paths apart by what
 * reaches the host's edit log and what reaches the plug-in's list.
 */
#include "kit/core/denormals.h"
#include "kit/core/headless_host.h"
#include "kit/core/ibytechunk.h"
#include "kit/core/idle_timer.h"
#include "kit/core/imidi.h"
#include "kit/core/iplug_structs.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace kit;

TEST(ChannelIO, ParsesPairsAndSkipsMalformedOnes) {
    const auto io = ParseChannelIO("1-2 2-2");
    ASSERT_EQ(io.size(), 2u);
    EXPECT_EQ(io[0].nIn, 1);
    EXPECT_EQ(io[0].nOut, 2);
    EXPECT_EQ(io[1].nIn, 2);
    // Only "2-2" survives: "x-2" has a non-numeric input, "3-" and "-1" each lack a side, and
    // "4-4y" has trailing junk, so a bad token is dropped whole rather than partly read, and the
    // double space between tokens is tolerated.
    EXPECT_EQ(ParseChannelIO("x-2  2-2 3- -1 4-4y").size(), 1u);
    // A null string yields an empty list rather than failing.
    EXPECT_TRUE(ParseChannelIO(nullptr).empty());
}

TEST(MidiQueue, KeepsOffsetOrderAndArrivalOrderAmongEqualOffsets) {
    IMidiQueue q(8);
    q.Add(IMidiMsg::NoteOn(10, 60, 100));
    q.Add(IMidiMsg::NoteOn(5, 61, 100));
    q.Add(IMidiMsg::NoteOn(10, 62, 100));
    q.Add(IMidiMsg::NoteOn(5, 63, 100));
    std::vector<int> notes;
    while (!q.Empty()) {
        notes.push_back(q.Peek().NoteNumber());
        q.Remove();
    }
    // Offset 5 messages (61, 63) come before offset 10 messages (60, 62), and within each offset
    // the order of Add is kept, so the queue sorts stably by offset.
    EXPECT_EQ(notes, (std::vector<int>{61, 63, 60, 62}));
}

TEST(MidiQueue, FullQueueDropsAndCountsWithoutAllocating) {
    IMidiQueue q(4);
    // The queue is built before the scope, so its own storage is not counted; every Add and Remove
    // after this line must stay within that storage.
    heron::test::AllocationScope scope;
    for (int i = 0; i < 6; ++i) q.Add(IMidiMsg::NoteOn(i, 60 + i, 1));
    // Six adds into four slots: four are queued and the last two are refused and counted rather
    // than growing the queue.
    EXPECT_EQ(q.ToDo(), 4);
    EXPECT_EQ(q.Dropped(), 2u);
    // Consumed messages make room again.
    q.Remove();
    q.Remove();
    EXPECT_TRUE(q.Add(IMidiMsg::NoteOn(9, 70, 1)));
    EXPECT_EQ(q.ToDo(), 3);
    EXPECT_EQ(scope.Count(), 0u);
}

TEST(MidiQueue, FlushKeepsLaterMessagesRelativeToTheNextBlock) {
    IMidiQueue q;
    q.Add(IMidiMsg::NoteOn(100, 60, 1));
    q.Add(IMidiMsg::NoteOn(700, 62, 1));
    q.Remove();
    // Flush(512) ends a 512-sample block: the offset 100 message was already removed, and the
    // offset 700 message is rebased to 700 - 512 = 188 for the next block.
    q.Flush(512);
    ASSERT_EQ(q.ToDo(), 1);
    EXPECT_EQ(q.Peek().mOffset, 188);
    EXPECT_EQ(q.Peek().StatusMsg(), IMidiMsg::kNoteOn);
}

TEST(ByteChunk, NumbersAreLittleEndianAndReadsAreBounded) {
    IByteChunk c;
    const std::int32_t n = 0x01020304;
    const double d = 1.5;
    c.Put(&n);
    c.Put(&d);
    c.PutStr("Init");
    // 4 bytes of int32, 8 of double, then PutStr's 4-byte length followed by the 4 characters with
    // no terminator.
    ASSERT_EQ(c.Size(), 4 + 8 + 4 + 4);
    // Little-endian: the lowest byte 0x04 is stored first and the highest, 0x01, at index 3.
    EXPECT_EQ(c.GetData()[0], 0x04);
    EXPECT_EQ(c.GetData()[3], 0x01);

    std::int32_t n2 = 0;
    double d2 = 0;
    std::string s;
    // Each Get returns the position just past what it read, so reads chain and the final position
    // equals Size.
    int pos = c.Get(&n2, 0);
    pos = c.Get(&d2, pos);
    pos = c.GetStr(s, pos);
    EXPECT_EQ(pos, c.Size());
    EXPECT_EQ(n2, n);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(s, "Init");

    double untouched = 7;
    // Reading an 8-byte double with only 4 bytes left fails with -1 and leaves the destination
    // untouched; a negative position fails the same way.
    EXPECT_EQ(c.Get(&untouched, c.Size() - 4), -1);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(c.Get(&untouched, -1), -1);

    IByteChunk bad;
    const std::int32_t negative = -5, huge = 1 << 30;
    bad.Put(&negative);
    // A length prefix that is negative, or larger than the bytes that follow it, makes GetStr fail
    // with -1.
    EXPECT_EQ(bad.GetStr(s, 0), -1);
    IByteChunk bad2;
    bad2.Put(&huge);
    EXPECT_EQ(bad2.GetStr(s, 0), -1);
}

TEST(FlushDenormals, SetForTheScopeAndRestoredAfter) {
    // Current returns the floating-point control flags as a bitmask; the guard must set both
    // flush-to-zero and denormals-are-zero for its scope and restore exactly the earlier value on
    // destruction.
    const unsigned before = ScopedFlushDenormals::Current();
    {
        ScopedFlushDenormals guard;
        const unsigned inside = ScopedFlushDenormals::Current();
        EXPECT_EQ(inside & ScopedFlushDenormals::kFlushToZero, ScopedFlushDenormals::kFlushToZero);
        EXPECT_EQ(inside & ScopedFlushDenormals::kDenormalsAreZero, ScopedFlushDenormals::kDenormalsAreZero);
    }
    EXPECT_EQ(ScopedFlushDenormals::Current(), before);
}

TEST(IdleTimer, PollRunsOncePerPeriod) {
    int runs = 0;
    IdleTimer timer([&] { ++runs; });
    // Times are in seconds with a 20 ms period: the first poll runs, 10.019 is 19 ms later and
    // does not, 10.021 does; after the late run at 11.0 the next is allowed only from about
    // 11.005, a quarter period on, which 11.004 misses and 11.0051 meets.
    EXPECT_TRUE(timer.Poll(10.0));
    EXPECT_FALSE(timer.Poll(10.019));
    EXPECT_TRUE(timer.Poll(10.021));
    EXPECT_TRUE(timer.Poll(11.0));  // one run however late
    // and no burst to make up for the stall: the next no sooner than a quarter period later
    EXPECT_FALSE(timer.Poll(11.004));
    EXPECT_TRUE(timer.Poll(11.0051));
    EXPECT_EQ(runs, 4);
}

// The task runs 50 times a second on average whatever the caller's own period, when that is shorter: the
// next run is due a period after the last one was due, not a period after a poll that came late.
TEST(IdleTimer, PollRunsTheTaskEveryPeriodOnAverageForCallersOfOtherPeriods) {
    struct Case {
        const char* name;
        double period;  // the caller's, seconds
        double jitter;  // added to every other poll's time and taken from the others'
    };
    const Case cases[] = {
        {"a 16 ms frame timer", 0.016, 0.0},
        {"a 20 ms timer a little early and late in turn", 0.020, 0.0003},
        {"a 10 ms timer", 0.010, 0.0},
        {"a 17 ms timer", 0.017, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        IdleTimer timer([&] { ++runs; });
        // Two seconds of polls: a 16 ms caller makes 125 polls, so the expectation is 124 × 0.016
        // / 0.020 + 1, about 100.2 runs, and the 1.5 tolerance covers where a due run lands among
        // the polls.
        const int polls = static_cast<int>(2.0 / c.period);
        // Even polls come jitter early and odd ones jitter late, so the 20 ms case alternates gaps
        // of 20.6 and 19.4 ms, and the short gaps must not cost a run.
        for (int i = 0; i < polls; ++i) timer.Poll(100.0 + i * c.period + (i % 2 ? c.jitter : -c.jitter));
        // One at the first poll, then one every 20 ms until the last.
        EXPECT_NEAR(runs, (polls - 1) * c.period / IdleTimer::kPeriodSeconds + 1, 1.5);
    }
}

TEST(IdleTimer, ThreadRunsTheTaskUntilStopped) {
    std::atomic<int> runs{0};
    IdleTimer timer([&] { runs.fetch_add(1); });
    timer.Start();
    EXPECT_TRUE(timer.Running());
    // Waits for three runs but gives up after 5 s, so a stuck timer fails the assertions below
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runs.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    const int atStop = runs.load();
    EXPECT_GE(atStop, 3);
    // 60 ms is three periods; no run may land in it once Stop has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(runs.load(), atStop);
}

// A two-parameter plug-in that records what the kit calls.
class ProbePlug : public IPlug {
public:
    // Uses the same channel string as the parse test, so LegalIO accepts 1 in/2 out and 2/2; the
    // version holds one byte per part, which GetPluginVersionStr renders as 1.2.3.
    static IPlugConfig Config() {
        IPlugConfig c;
        c.nParams = 2;
        c.nPresets = 2;
        c.channelIOStr = "1-2 2-2";
        c.pluginName = "Probe";
        c.vendorVersion = 0x010203;
        c.uniqueID = FourCC("CbHn");
        return c;
    }
    explicit ProbePlug(const InstanceInfo& info) : IPlug(info, Config()) {
        GetParam(0)->InitDouble("Gain", 0.5, 0, 1, 0.01);
        GetParam(1)->InitEnum("Mode", 0, 3);
    }
    using IPlugAPIBase::OnParamChange;
    void OnParamChange(int idx) override { changes.push_back(idx); }
    void ProcessBlock(double**, double**, int) override {}
    // An empty chunk fails with -1; any other reports one byte consumed.
    int UnserializeState(const IByteChunk& chunk, int pos) override { return chunk.Size() > 0 ? pos + 1 : -1; }
    std::vector<int> changes;
};

class PlugBase : public ::testing::Test {
protected:
    HeadlessHost host;
    // Members initialise in declaration order, so host exists before plug takes its instance info;
    // the attach happens later in SetUp.
    ProbePlug plug{host.Info(kHostStandalone)};
    void SetUp() override { host.Attach(&plug); }
};

TEST_F(PlugBase, ConfigurationIdentityAndChannels) {
    EXPECT_EQ(plug.GetHost(), kHostStandalone);
    EXPECT_EQ(plug.GetPluginVersionStr(), "1.2.3");
    EXPECT_EQ(plug.GetUniqueID(), 0x4362486e);
    // The largest input count among the pairs is 2; connecting 5 inputs and 7 outputs is reported
    // as the configured maximum of 2 each.
    EXPECT_EQ(plug.MaxNChannels(kInput), 2);
    EXPECT_TRUE(plug.LegalIO(1, 2));
    EXPECT_FALSE(plug.LegalIO(2, 1));
    host.Connect(5, 7);
    EXPECT_EQ(plug.NInChansConnected(), 2);
    EXPECT_EQ(plug.NOutChansConnected(), 2);
}

TEST_F(PlugBase, EditorEditSetsInformsTheHostAndCallsOnParamChange) {
    // Begin, set and end each reach the host as an edit; perform carries 0.25 while begin and end
    // carry 0, and OnParamChange runs once, for the set.
    plug.BeginInformHostOfParamChangeFromUI(0);
    plug.SendParameterValueFromUI(0, 0.25);
    plug.EndInformHostOfParamChangeFromUI(0);
    EXPECT_EQ(plug.GetParam(0)->Value(), 0.25);
    using E = HeadlessHost::Edit;
    EXPECT_EQ(host.Edits(), (std::vector<E>{{E::kBegin, 0, 0}, {E::kPerform, 0, 0.25}, {E::kEnd, 0, 0}}));
    EXPECT_EQ(plug.changes, std::vector<int>{0});
}

TEST_F(PlugBase, ChangesWithAnIndexOutsideTheParametersAreIgnored) {
    // -1 is below range, 2 equals the parameter count and 1000 is far past it; no editor or host
    // path may log an edit or call OnParamChange for them.
    for (int idx : {-1, 2, 1000}) {
        plug.SendParameterValueFromUI(idx, 1);
        plug.BeginInformHostOfParamChangeFromUI(idx);
        host.AutomateNormalized(idx, 1);
    }
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_TRUE(plug.changes.empty());
}

TEST_F(PlugBase, HostChangeIsNotEchoedToTheHost) {
    // Normalised 1.0 on the three-value enum maps to its last index, 2; host automation updates
    // the value and notifies the plug-in but is not logged back as an edit.
    host.AutomateNormalized(1, 1.0);
    EXPECT_EQ(plug.GetParam(1)->Value(), 2);
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_EQ(plug.changes, std::vector<int>{1});
}

TEST_F(PlugBase, ResendReachesOnlyAnOpenEditor) {
    // Resends count only calls made while the editor is open, and each one sends both parameters.
    plug.SendCurrentParamValuesFromDelegate();
    EXPECT_EQ(host.ValuesReceived(), 0);
    host.OpenEditor();
    plug.SendCurrentParamValuesFromDelegate();
    EXPECT_EQ(host.ValuesReceived(), 2);
    EXPECT_EQ(host.Resends(), 1);
    host.CloseEditor();
    plug.SendCurrentParamValuesFromDelegate();
    EXPECT_EQ(host.Resends(), 1);
}

TEST_F(PlugBase, PresetSlotsFillInOrderUntilFull) {
    IByteChunk chunk;
    chunk.PutStr("x");
    // Slots start empty; MakePresetFromChunk fills the next free one of the two configured, so the
    // third call is refused and names past the filled slots come back null.
    EXPECT_FALSE(plug.RestorePreset(0));  // empty slot
    EXPECT_TRUE(plug.MakePresetFromChunk("Init", chunk));
    EXPECT_TRUE(plug.MakePresetFromChunk("Second", chunk));
    EXPECT_FALSE(plug.MakePresetFromChunk("Third", chunk));
    EXPECT_STREQ(plug.GetPresetName(1), "Second");
    EXPECT_EQ(plug.GetPresetName(2), nullptr);
    EXPECT_TRUE(plug.RestorePreset(0));
    EXPECT_FALSE(plug.RestorePreset(-1));
}

TEST_F(PlugBase, SteadyClockIsTheHostsWhenGiven) {
    // With the host's clock the plug-in's time follows SetNow and Advance exactly; an instance
    // with a default InstanceInfo falls back to a real clock, which only needs to be positive.
    host.SetNow(42.0);
    EXPECT_EQ(plug.SteadyNowSeconds(), 42.0);
    host.Advance(0.25);
    EXPECT_EQ(plug.SteadyNowSeconds(), 42.25);
    ProbePlug alone(InstanceInfo{});
    EXPECT_GT(alone.SteadyNowSeconds(), 0.0);
    EXPECT_EQ(alone.GetHost(), kHostUnknown);
}

TEST_F(PlugBase, DefaultParamValuesResetsEachParameterWithANotice) {
    plug.GetParam(0)->Set(0.9);
    // Each parameter is reset to its default and notified in index order, including Mode, which
    // was already at its default.
    plug.DefaultParamValues();
    EXPECT_EQ(plug.GetParam(0)->Value(), 0.5);
    EXPECT_EQ(plug.changes, (std::vector<int>{0, 1}));
}

}  // namespace
