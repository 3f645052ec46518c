#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "kestrel_fixture.h"
#include "plugin/preset_header.h"
#include "plugin/state_chunk.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Host state round trips, refusals and the posting of user-interface work.
class KestrelState : public KestrelTest {
protected:
    void Edit(int index, double value) {
        const ParamChange change[] = {{index, value}};
        plug->ApplyParamChanges(change);
    }

    // A sound that differs from the defaults everywhere a state can carry it.
    void MakeDistinctSound() {
        Edit(kMix, 0.8);
        Edit(kLpf, 2500);
        Edit(kLenBase, 3);
        Edit(kSync, 0);
        Edit(kMidiRoot, 48);
        plug->StoreToSlot(0);
        Edit(kRegen, 0.66);
        plug->SetRequestedPage(PageAdvanced);
    }

    kit::IByteChunk Save() const {
        kit::IByteChunk chunk;
        EXPECT_TRUE(plug->SerializeState(chunk));
        return chunk;
    }

    // Everything a restore may change, to compare before and after.
    struct Snapshot {
        double values[kNumParams];
        bool slotA, slotB;
        PresetRecord preset;
        int page;
    };
    Snapshot Take() const {
        Snapshot s{};
        for (int i = 0; i < kNumParams; ++i) s.values[i] = Value(i);
        s.slotA = plug->IsSlotFilled(0);
        s.slotB = plug->IsSlotFilled(1);
        s.preset = plug->CopyCurrentPreset();
        s.page = plug->RequestedPage();
        return s;
    }
    static void ExpectSame(const Snapshot& a, const Snapshot& b) {
        for (int i = 0; i < kNumParams; ++i) ASSERT_EQ(a.values[i], b.values[i]) << i;
        EXPECT_EQ(a.slotA, b.slotA);
        EXPECT_EQ(a.slotB, b.slotB);
        EXPECT_EQ(a.preset.kind, b.preset.kind);
        EXPECT_EQ(a.preset.index, b.preset.index);
        EXPECT_EQ(a.preset.name, b.preset.name);
        EXPECT_EQ(a.page, b.page);
    }

    static kit::IByteChunk Framed(const Bytes& inner, std::int32_t length) {
        Bytes framed;
        AppendInt32LE(framed, length);
        framed.insert(framed.end(), inner.begin(), inner.end());
        kit::IByteChunk chunk;
        chunk.PutBytes(framed.data(), static_cast<int>(framed.size()));
        return chunk;
    }
};

Bytes Inner(const kit::IByteChunk& chunk) { return Bytes(chunk.GetData() + 4, chunk.GetData() + chunk.Size()); }

// The lanes field of a saved host state (the bytes after the header).
Bytes LanesOf(const kit::IByteChunk& chunk) {
    auto container = std::make_unique<DelayEngine>();
    Bytes header, lanes;
    EXPECT_TRUE(
        ReadStateChunk(*container, chunk.GetData() + 4, static_cast<std::size_t>(chunk.Size() - 4), &header, &lanes));
    return lanes;
}

}  // namespace

TEST_F(KestrelState, SaveThenRestoreInAFreshInstance) {
    MakeDistinctSound();
    plug->LoadPreset(13);
    Edit(kOut, -3.0);
    plug->SetRequestedPage(PagePerform);
    const kit::IByteChunk chunk = Save();
    const PresetRecord header = plug->CopyCurrentPreset();
    Bytes headerBytes;
    WritePresetHeader(headerBytes, false, header, PagePerform);
    // int32 length, then 1678 + header + lanes (an empty loop is a zero length).
    ASSERT_EQ(chunk.Size(), 4 + 1678 + static_cast<int>(headerBytes.size()));

    kit::HeadlessHost otherHost;
    Kestrel other(otherHost.Info());
    otherHost.Attach(&other);
    ASSERT_EQ(other.UnserializeState(chunk, 0), chunk.Size());
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(other.GetParam(i)->Value(), Value(i)) << i;
    EXPECT_TRUE(other.IsSlotFilled(0));
    EXPECT_FALSE(other.IsSlotFilled(1));
    EXPECT_EQ(other.RequestedPage(), PagePerform);
    EXPECT_EQ(other.CurrentPresetIndex(), 13);
    EXPECT_TRUE(other.IsPresetModified());  // the edit to Output after loading travels with the state
    // The A/B slot came back: recalling it gives the stored sound.
    ASSERT_TRUE(other.RecallFromSlot(0));
    EXPECT_EQ(other.GetParam(kMix)->Value(), 0.8);
    EXPECT_EQ(other.GetParam(kLenBase)->Value(), 3);
}

TEST_F(KestrelState, TriggersAndGesturesAreNeverRestoredAsHeld) {
    Edit(kPerfXyOn, 1);
    Edit(kPerfX, 0.1);
    const kit::IByteChunk chunk = Save();
    Edit(kStoreA, 1);
    ASSERT_GT(plug->UnserializeState(chunk, 0), 0);
    for (int i = kTap; i <= kStoreB; ++i) EXPECT_EQ(Value(i), 0.0) << i;
    for (int i = kPerfBendOn; i <= kPerfLoopClear; ++i) EXPECT_EQ(Value(i), GetParamDef(i).defaultValue) << i;
}

// An 8-bar loop in the engine's lane layout: dub pad (2 values), bend (1), five switches, next step.
Bytes EightBarLoop() {
    struct Lane {
        std::uint16_t id;
        std::uint8_t extra, type;
    };
    const Lane lanes[] = {{1, 2, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 1}};
    const std::uint32_t frames = 8 * 384;
    auto u16 = [](Bytes& b, unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    Bytes blob = {'O', 'W', 'M', 'L', 1, 0, 8};
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(frames >> (8 * i)));
    blob.push_back(8);
    for (const Lane& lane : lanes) {
        u16(blob, lane.id);
        blob.push_back(lane.extra);
        blob.push_back(lane.type);
        for (std::uint32_t f = 0; f < frames; ++f) {
            u16(blob, (f / 96) % 2);
            for (int j = 0; j < (lane.type == 1 ? 0 : lane.extra); ++j) u16(blob, (f * 21) & 0xFFFF);
        }
    }
    return blob;
}

// The whole instance, loop included, survives a save in one instance and a restore in another
// that is already running audio.
TEST_F(KestrelState, LoopTravelsThroughTheLooperBothWays) {
    Bytes inner = Inner(Save());
    const Bytes loop = EightBarLoop();
    inner.resize(inner.size() - 4);
    AppendInt32LE(inner, static_cast<std::int32_t>(loop.size()));
    inner.insert(inner.end(), loop.begin(), loop.end());
    const kit::IByteChunk withLoop = Framed(inner, static_cast<std::int32_t>(inner.size()));

    Reset();
    ASSERT_GT(plug->UnserializeState(withLoop, 0), 0);
    host.ProcessBlock(512);  // the audio side takes the posted loop
    EXPECT_EQ(LanesOf(Save()), loop);

    kit::HeadlessHost otherHost;
    Kestrel other(otherHost.Info());
    otherHost.Attach(&other);
    ASSERT_GT(other.UnserializeState(Save(), 0), 0);
    otherHost.Reset(44100, 256, 2, 2, 1024);  // the waiting loop goes to the engine at its first reset
    otherHost.ProcessBlock(256);
    kit::IByteChunk again;
    ASSERT_TRUE(other.SerializeState(again));
    EXPECT_EQ(LanesOf(again), loop);
}

// A loop restored before audio ever ran waits for the first reset; a save meanwhile keeps it as it came.
TEST_F(KestrelState, LoopRestoredBeforeAudioIsSavedUnchanged) {
    Bytes inner = Inner(Save());
    const Bytes loop = {'O', 'W', 'M', 'L', 1, 0, 2, 0, 3, 0, 0, 0};
    inner.resize(inner.size() - 4);  // drop the empty lanes field
    AppendInt32LE(inner, static_cast<std::int32_t>(loop.size()));
    inner.insert(inner.end(), loop.begin(), loop.end());
    ASSERT_GT(plug->UnserializeState(Framed(inner, static_cast<std::int32_t>(inner.size())), 0), 0);
    EXPECT_EQ(LanesOf(Save()), loop);

    // Presets and refused chunks leave the loop alone; a state without a loop clears it.
    plug->LoadPreset(6);
    ASSERT_TRUE(plug->RestorePreset(2));
    EXPECT_EQ(plug->UnserializeState(Framed(inner, 3), 0), -1);
    EXPECT_EQ(LanesOf(Save()), loop);
    kit::HeadlessHost otherHost;
    Kestrel other(otherHost.Info());
    kit::IByteChunk empty;
    ASSERT_TRUE(other.SerializeState(empty));
    ASSERT_GT(plug->UnserializeState(empty, 0), 0);
    EXPECT_TRUE(LanesOf(Save()).empty());
}

TEST_F(KestrelState, RefusedChunksChangeNothing) {
    MakeDistinctSound();
    const Bytes inner = Inner(Save());
    const kit::IByteChunk good = Framed(inner, static_cast<std::int32_t>(inner.size()));
    plug->LoadPreset(4);
    Edit(kMix, 0.1);
    plug->SetRequestedPage(PageTone);
    const Snapshot before = Take();

    EXPECT_EQ(plug->UnserializeState(good, -1), -1);
    EXPECT_EQ(plug->UnserializeState(good, good.Size()), -1);
    EXPECT_EQ(plug->UnserializeState(Framed(inner, 0), 0), -1);
    EXPECT_EQ(plug->UnserializeState(Framed(inner, -1), 0), -1);
    EXPECT_EQ(plug->UnserializeState(Framed(inner, std::numeric_limits<std::int32_t>::min()), 0), -1);
    EXPECT_EQ(plug->UnserializeState(Framed(inner, static_cast<std::int32_t>(inner.size()) + 1), 0), -1);
    Bytes wrongMagic = inner;
    wrongMagic[0] = 'X';
    EXPECT_EQ(plug->UnserializeState(Framed(wrongMagic, static_cast<std::int32_t>(inner.size())), 0), -1);
    ExpectSame(Take(), before);

    // Every cut of the chunk before the end of its header is refused whole; a cut inside the lanes
    // field is a state without a loop.
    const std::size_t headerEnd = inner.size() - 4;  // no loop: the lanes field is just its length
    for (std::size_t length = 1; length < headerEnd; ++length) {
        const Bytes cut(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_EQ(plug->UnserializeState(Framed(cut, static_cast<std::int32_t>(length)), 0), -1) << length;
    }
    ExpectSame(Take(), before);
    const Bytes cut(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    EXPECT_EQ(plug->UnserializeState(Framed(cut, static_cast<std::int32_t>(headerEnd)), 0),
              4 + static_cast<int>(headerEnd));
    EXPECT_EQ(Value(kMix), 0.8);
}

TEST_F(KestrelState, RestoreReturnsTheEndSoTheKitCanReadWhatFollows) {
    // Something of the kit's own before our state, as a wrapper may put there.
    Bytes prefix;
    AppendInt32LE(prefix, 1234567);
    kit::IByteChunk chunk;
    chunk.PutBytes(prefix.data(), static_cast<int>(prefix.size()));
    const int start = chunk.Size();
    ASSERT_TRUE(plug->SerializeState(chunk));
    const std::int32_t bypass = 1;
    chunk.Put(&bypass);
    const int end = plug->UnserializeState(chunk, start);
    ASSERT_EQ(end, chunk.Size() - 4);
    std::int32_t read = 0;
    EXPECT_EQ(chunk.Get(&read, end), chunk.Size());
    EXPECT_EQ(read, 1);
}

// A restore may arrive on the host's thread: it must not edit parameters through the host or drive
// the editor there. Releasing held gestures and the editor's resend wait for the next idle tick.
TEST_F(KestrelState, LeavingThePerformPageReleasesGesturesAtTheNextIdle) {
    plug->SetRequestedPage(PageMain);
    const kit::IByteChunk mainPage = Save();

    plug->SetRequestedPage(PagePerform);
    Edit(kPerfXyOn, 1);
    plug->Gestures().xyHeld.store(1);
    host.ClearEdits();
    ASSERT_GT(plug->UnserializeState(mainPage, 0), 0);
    EXPECT_EQ(plug->RequestedPage(), PageMain);
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_EQ(plug->Gestures().xyHeld.load(), 1);

    host.Idle();
    EXPECT_EQ(plug->Gestures().xyHeld.load(), 0);
    EXPECT_EQ(Performs(), (std::vector<std::pair<int, double>>{{kPerfXyOn, 0.0}}));

    // A header saved on the perform page brings the editor back to it.
    plug->SetRequestedPage(PagePerform);
    const kit::IByteChunk performPage = Save();
    plug->SetRequestedPage(PageAdvanced);
    ASSERT_GT(plug->UnserializeState(performPage, 0), 0);
    EXPECT_EQ(plug->RequestedPage(), PagePerform);
}

TEST_F(KestrelState, HostileHeadersAreContained) {
    const Bytes inner = Inner(Save());
    const std::size_t headerAt = kStateChunkFixedBytes;
    struct Case {
        const char* label;
        std::uint8_t page;
        std::uint8_t kind;
        std::uint8_t index;
        int expectPage;
        int expectIndex;
    };
    const Case cases[] = {
        {"factory index above 14 is no preset", PageMain, PresetFactory, 200, PageMain, -1},
        {"page outside the editor's pages is ignored", 200, PresetFactory, 3, PageAdvanced, 3},
        {"visibility class is not a page", PageHood, PresetFactory, 3, PageAdvanced, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        plug->SetRequestedPage(PageAdvanced);
        Bytes chunk = inner;
        chunk[headerAt + 0] = c.page;
        chunk[headerAt + 3] = c.kind;
        chunk[headerAt + 4] = c.index;
        ASSERT_GT(plug->UnserializeState(Framed(chunk, static_cast<std::int32_t>(chunk.size())), 0), 0);
        EXPECT_EQ(plug->RequestedPage(), c.expectPage);
        EXPECT_EQ(plug->CurrentPresetIndex(), c.expectIndex);
        EXPECT_FALSE(plug->IsUserPreset());
        EXPECT_EQ(plug->SaveCurrentPreset(), "Save As to name a new preset.");
    }
}

TEST_F(KestrelState, NonFiniteValuesRestoreAsDefaults) {
    Bytes inner = Inner(Save());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    for (std::size_t offset : {std::size_t{12 + 8 * kMix}, std::size_t{565 + 8 * kRegen}}) {
        for (int b = 0; b < 8; ++b) inner[offset + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    Edit(kMix, 0.9);
    ASSERT_GT(plug->UnserializeState(Framed(inner, static_cast<std::int32_t>(inner.size())), 0), 0);
    EXPECT_EQ(Value(kMix), GetParamDef(kMix).defaultValue);
}
