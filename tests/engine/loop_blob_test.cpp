/*
 * Checks the looper's saved-loop format from both ends: hand-built bytes go through
 * ValidateLoopBlob and PostLoopBlob, and ReadLoopBlob and WriteBlob are read back from a LoopLanes
 * set up by Configure. A post is only staged. The tests call ApplyCommands, directly or through
 * the rig's blocks, before they look at state, bars or slot contents. The last test shows that an
 * odd publishedSequence makes a save return its last whole copy, or nothing if no copy was taken.
 */
#include "engine/loop_blob.h"
#include "engine/loop_lanes.h"
#include "tests/engine/loop_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using looptest::kChoke;
using looptest::kEngineLanes;
using looptest::kPad;
using looptest::LoopRig;
using Bytes = std::vector<std::uint8_t>;

// Low byte first: 0x1234 is written as 0x34 then 0x12, the byte order every multibyte field of the
// blob uses here.
void PutU16(Bytes& b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

// Least significant byte first, so 768 frames are written as 00 03 00 00.
void PutU32(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// One lane block as MakeBlob writes it: an id, a byte holding values per frame minus one, and a
// type byte; the validation cases accept types 0 and 1 and refuse extra values on type 1.
struct Block {
    std::uint16_t id;
    std::uint8_t extra, type;
    std::uint16_t fill;  // every value of the block
};

// A blob built by hand, independent of WriteBlob.
Bytes MakeBlob(int bars, const std::vector<Block>& blocks) {
    // The header is 12 bytes: four magic bytes, version 1 as two bytes, one bars byte, frames as
    // four bytes and one lane count byte; offsets 3 to 11 are what the validation cases patch.
    Bytes b = {'O', 'W', 'M', 'L'};
    PutU16(b, 1);
    b.push_back(static_cast<std::uint8_t>(bars));
    // 384 frames per bar, so 2 bars give 768 frames and 8 bars give 3072.
    const std::uint32_t frames = bars * 384u;
    PutU32(b, frames);
    b.push_back(static_cast<std::uint8_t>(blocks.size()));
    for (const Block& k : blocks) {
        PutU16(b, k.id);
        b.push_back(k.extra);
        b.push_back(k.type);
        // Each lane carries frames × (extra + 1) values; a 1-bar lane with extra 2 holds 1152
        // values, 2304 bytes.
        for (std::uint32_t v = 0; v < frames * (k.extra + 1u); ++v) PutU16(b, k.fill);
    }
    return b;
}

// The loop that the user-interface side would save now.
Bytes Saved(const LoopLanes& lp) {
    Bytes out;
    lp.ReadLoopBlob(out);
    return out;
}

TEST(LoopBlob, WriteThenReadGivesTheSameSlot) {
    LoopRig rig;
    rig.controls.bars = 2;
    rig.RecordLoop(50);
    rig.RecordEdge();  // overdub some pad motion so that several lanes hold data
    rig.in[kPad].on = 1;
    rig.in[kPad].values[0] = 0.3f;
    rig.in[kPad].values[1] = 0.8f;
    rig.Run(rig.SamplesFor(60));
    rig.in[kPad].on = 0;
    rig.RecordEdge();
    const Bytes blob = Saved(rig.lp);
    // 12 header bytes, eight lane headers of 4 bytes each, and 2-byte values: 768 frames times the
    // 11 values per frame summed over all lanes.
    ASSERT_EQ(blob.size(), 12u + 8 * 4 + 2u * 768 * 11);
    std::int32_t bars = 0;
    ASSERT_TRUE(ValidateLoopBlob(blob.data(), blob.size(), bars));
    EXPECT_EQ(bars, 2);

    LoopLanes other;
    ASSERT_TRUE(other.Configure(8, kEngineLanes));
    ASSERT_TRUE(other.PostLoopBlob(blob.data(), blob.size()));
    // Before ApplyCommands takes it, a pending post is what ReadLoopBlob returns.
    EXPECT_EQ(Saved(other), blob) << "a pending post is what a save writes";
    // Default LoopControls carry no command, so this call only takes the pending post, which
    // leaves the loaded loop stopped.
    other.ApplyCommands(LoopControls{});
    EXPECT_EQ(other.CurrentState(), LoopStopped);
    EXPECT_EQ(other.bars, 2);
    EXPECT_EQ(Saved(other), blob);
    // 768 frames × 11 values cover the whole 2-bar slot, compared one by one with the rig that
    // recorded it.
    for (std::int64_t k = 0; k < 768 * 11; ++k)
        ASSERT_EQ(other.SlotValue(other.playSlot, k), rig.lp.SlotValue(rig.lp.playSlot, k)) << k;
}

TEST(LoopBlob, ValidationRejectsEveryMalformedForm) {
    // Reference blob of 1 bar: a three-value type-0 lane and a one-value type-1 lane, each case
    // below breaking one field of it.
    const Bytes good = MakeBlob(1, {{1, 2, 0, 7}, {8, 0, 1, 1}});
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        bool valid;
    };
    const Case cases[] = {
        {"well formed", [&] { return good; }, true},
        {"no lanes", [] { return MakeBlob(1, {}); }, true},
        {"eight bars",
         [] {
             return MakeBlob(8, {{3, 0, 0, 1}});
         },
         true},
        {"short header", [&] { return Bytes(good.begin(), good.begin() + 11); }, false},
        {"wrong magic",
         [&] {
             Bytes b = good;
             b[3] = 'X';
             return b;
         },
         false},
        {"version 2",
         [&] {
             Bytes b = good;
             b[4] = 2;
             return b;
         },
         false},
        {"version 0x0101",
         [&] {
             Bytes b = good;
             // A high version byte of 1 makes the version 0x0101, so both version bytes are
             // checked.
             b[5] = 1;
             return b;
         },
         false},
        {"bars 0",
         [] {
             Bytes b = MakeBlob(1, {});
             b[6] = 0;
             return b;
         },
         false},
        {"bars 3 (frames 1152)",
         [] {
             Bytes b = MakeBlob(1, {});
             // Bars 3 with a matching 1152 frames (0x0480) is still refused, so a consistent frame
             // count alone does not make a bar count valid.
             b[6] = 3;
             b[7] = 0x80;
             b[8] = 0x04;
             return b;
         },
         false},
        {"bars 6",
         [] {
             Bytes b = MakeBlob(4, {});
             // The frames (1536) match 4 bars, but the bars byte says 6.
             b[6] = 6;
             return b;
         },
         false},
        {"frames 383",
         [] {
             Bytes b = MakeBlob(1, {});
             // 384 is 0x0180; setting its low byte to 0x7F gives 383.
             b[7] = 0x7F;
             return b;
         },
         false},
        {"frames of another length",
         [] {
             Bytes b = MakeBlob(2, {});
             // 768 frames belong to 2 bars, not the 1 the byte now gives.
             b[6] = 1;
             return b;
         },
         false},
        {"unknown lane type",
         [] {
             return MakeBlob(1, {{1, 0, 2, 0}});
         },
         false},
        {"extra 4",
         [] {
             return MakeBlob(1, {{1, 4, 0, 0}});
         },
         false},
        {"trigger lane with extra",
         [] {
             return MakeBlob(1, {{1, 1, 1, 0}});
         },
         false},
        {"repeated id, same shape",
         [] {
             return MakeBlob(1, {{4, 0, 0, 0}, {4, 0, 0, 0}});
         },
         false},
        {"repeated id, other shape",
         [] {
             return MakeBlob(1, {{4, 0, 0, 0}, {4, 1, 0, 0}});
         },
         false},
        {"lane header cut",
         [&] {
             Bytes b = MakeBlob(1, {{1, 0, 0, 0}});
             // The count claims two lanes, but only two of the second lane's four header bytes
             // follow.
             b[11] = 2;
             b.push_back(9);
             b.push_back(0);
             return b;
         },
         false},
        {"lane data cut",
         [&] {
             Bytes b = good;
             b.pop_back();
             return b;
         },
         false},
        {"more lanes than blocks",
         [&] {
             Bytes b = good;
             b[11] = 3;
             return b;
         },
         false},
        {"one trailing byte",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         },
         false},
        {"fewer lanes than blocks",
         [&] {
             Bytes b = good;
             // A count of 1 leaves the second block as unexplained trailing bytes.
             b[11] = 1;
             return b;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = c.make();
        // Sentinel value that shows whether validation wrote bars.
        std::int32_t bars = -7;
        EXPECT_EQ(ValidateLoopBlob(b.data(), b.size(), bars), c.valid);
        if (c.valid) {
            EXPECT_EQ(bars, b[6]);
        } else {
            EXPECT_EQ(bars, -7) << "bars untouched on failure";
        }
    }
    std::int32_t bars = 0;
    // Null data is refused even with a nonzero size.
    EXPECT_FALSE(ValidateLoopBlob(nullptr, 100, bars));
}

TEST(LoopBlob, PostsAreTakenWholeAndInvalidOnesEmptyTheLooper) {
    struct Case {
        const char* name;
        Bytes blob;
        bool result;
        LoopState state;
        int bars;
    };
    const Case cases[] = {
        {"empty blob: no loop", {}, true, LoopEmpty, 1},
        {"lanes-free blob: a valid, silent loop", MakeBlob(4, {}), true, LoopStopped, 4},
        {"only unknown lanes: an empty loop of its length", MakeBlob(8, {{99, 0, 0, 5}, {3, 1, 0, 5}}), true,
         LoopStopped, 8},
        {"invalid blob: no loop, reported", Bytes{'O', 'W', 'M', 'L'}, false, LoopEmpty, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRig rig;
        // Each case starts from a recorded loop, so the test can see whether the post replaced it.
        rig.RecordLoop();
        // Only an invalid blob makes PostLoopBlob return false; an empty blob is accepted and
        // means no loop.
        EXPECT_EQ(rig.lp.PostLoopBlob(c.blob.data(), c.blob.size()), c.result);
        rig.Block();
        EXPECT_EQ(rig.lp.CurrentState(), c.state);
        EXPECT_EQ(rig.lp.bars, c.bars);
        // No blob here has a lane that matches this looper in both id and shape, so the taken slot
        // holds zeros throughout, and no trace of the earlier recording is left.
        for (std::int64_t k = 0; k < rig.lp.slotSize; ++k) ASSERT_EQ(rig.lp.SlotValue(rig.lp.playSlot, k), 0) << k;
        // The one-shot must not bring the replaced recording back.
        rig.OneShot();  // a taken post leaves nothing to undo
        EXPECT_EQ(rig.lp.CurrentState(), c.state);
    }
}

TEST(LoopBlob, OnlyMatchingLanesAreReadTheRestStayCleared) {
    LoopLanes lp;
    ASSERT_TRUE(lp.Configure(8, kEngineLanes));
    // Lane 3 (choke) matches; lane 1 is there with another shape; lane 42 does not exist here.
    const Bytes blob = MakeBlob(1, {{42, 3, 0, 9}, {1, 1, 0, 0x1234}, {3, 0, 0, 0xFFFF}});
    ASSERT_TRUE(lp.PostLoopBlob(blob.data(), blob.size()));
    lp.ApplyCommands(LoopControls{});
    ASSERT_EQ(lp.CurrentState(), LoopStopped);
    for (int f = 0; f < 384; ++f) {
        for (int v = 0; v < lp.stride; ++v) {
            // Only the choke lane's place in each frame holds the posted 0xFFFF; lane 1's
            // mismatched data is skipped and lane 42's is ignored.
            const std::uint16_t expect = v == lp.valueOffset[kChoke] ? 0xFFFF : 0;
            ASSERT_EQ(lp.SlotValue(lp.playSlot, static_cast<std::int64_t>(f) * lp.stride + v), expect) << f << " " << v;
        }
    }
}

TEST(LoopBlob, ASecondPostWithdrawsTheFirst) {
    LoopLanes lp;
    ASSERT_TRUE(lp.Configure(8, kEngineLanes));
    const Bytes first = MakeBlob(2, {{3, 0, 0, 0xFFFF}});
    const Bytes second = MakeBlob(4, {{4, 0, 0, 0xFFFF}});
    ASSERT_TRUE(lp.PostLoopBlob(first.data(), first.size()));
    // The staged slot index is read from the command word right after the first post.
    const int firstSlot = LoopWordSlot(lp.commandWord.load());
    ASSERT_TRUE(lp.PostLoopBlob(second.data(), second.size()));
    // The second post replaces the first in the same slot rather than taking another spare.
    EXPECT_EQ(LoopWordSlot(lp.commandWord.load()), firstSlot) << "the withdrawn slot is used again";
    lp.ApplyCommands(LoopControls{});
    EXPECT_EQ(lp.bars, 4);

    LoopLanes expect;
    ASSERT_TRUE(expect.Configure(8, kEngineLanes));
    ASSERT_TRUE(expect.PostLoopBlob(second.data(), second.size()));
    // The taken loop must save byte for byte as a pending post of the same blob would.
    EXPECT_EQ(Saved(lp), Saved(expect));

    // After the take the audio side's former play slot is the spare; a third post uses it.
    const int played = lp.playSlot;
    ASSERT_TRUE(lp.PostLoopBlob(first.data(), first.size()));
    EXPECT_NE(LoopWordSlot(lp.commandWord.load()), played);
    lp.ApplyCommands(LoopControls{});
    EXPECT_EQ(lp.bars, 2);
}

TEST(LoopBlob, UnconfiguredLooperRefusesPostsAndSavesNothing) {
    LoopLanes lp;
    const Bytes blob = MakeBlob(1, {});
    EXPECT_FALSE(lp.PostLoopBlob(blob.data(), blob.size()));
    EXPECT_TRUE(Saved(lp).empty());
    Bytes out;
    // Slot 0 with 1 bar: with no slots configured, the writer adds nothing to out.
    lp.WriteBlob(out, 0, 1);  // no slots yet
    EXPECT_TRUE(out.empty());
}

TEST(LoopBlob, WriterRefusesLengthsASlotCannotHold) {
    LoopLanes lp;
    ASSERT_TRUE(lp.Configure(8, kEngineLanes));
    // Bars 1, 2, 4 and 8 appear valid elsewhere; each count here lies outside that set.
    for (int bars : {0, 3, 9, 15}) {
        Bytes out;
        lp.WriteBlob(out, 0, bars);
        EXPECT_TRUE(out.empty()) << bars;
    }
    Bytes out;
    // A valid bar count still fails with slot index 4.
    lp.WriteBlob(out, 4, 1);
    EXPECT_TRUE(out.empty());
}

}  // namespace

// A save while the audio side stays between the two steps of a slot change (stopped there by its host,
// or left there by a second writer) returns after a bounded wait instead of spinning for ever.
TEST(LoopBlob, ASaveGivesUpOnAnAudioSideStoppedMidChangeWithTheLastWholeCopy) {
    const Bytes loop = MakeBlob(2, {{3, 0, 0, 0xFFFF}});
    for (const bool copiedBefore : {true, false}) {
        SCOPED_TRACE(copiedBefore ? "copied once before: that copy" : "never copied: no loop");
        LoopLanes lp;
        ASSERT_TRUE(lp.Configure(8, kEngineLanes));
        ASSERT_TRUE(lp.PostLoopBlob(loop.data(), loop.size()));
        lp.ApplyCommands(LoopControls{});
        // Without an earlier copy, before stays empty: the first save then happens mid-change and
        // must return nothing.
        const Bytes before = copiedBefore ? Saved(lp) : Bytes{};
        if (copiedBefore) {
            ASSERT_FALSE(before.empty());
        }

        lp.publishedSequence.store(lp.publishedSequence.load() + 1);  // odd: mid-change
        // The save stops waiting and returns the last whole copy rather than reading a slot that
        // may be half rewritten.
        EXPECT_EQ(Saved(lp), before);
        lp.publishedSequence.store(lp.publishedSequence.load() + 1);  // the change completes
        const Bytes after = Saved(lp);
        // With the sequence even again, a fresh copy is taken and is not empty.
        EXPECT_FALSE(after.empty());
        if (copiedBefore) {
            EXPECT_EQ(after, before);
        }
    }
}
