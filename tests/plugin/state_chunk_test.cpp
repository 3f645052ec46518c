/*
 * Checks the byte layout WriteStateChunk produces and how ReadStateChunk treats current, damaged,
 * cut-off and older chunks. A chunk holds a 12-byte head of magic, version and count, then the
 * values, slot A's filled byte and values, slot B's filled byte and values, a length-prefixed
 * header and, when lanes are passed, a length-prefixed lanes field. DistinctEngine is the source
 * of host chunks, and SentinelEngine is the target whose untouched contents show that a refused
 * read changed nothing. RawChunk builds chunks of any version and count. Gesture parameters,
 * kPerfBendOn to kPerfLoopClear, come back as defaults in each test that writes them.
 */
#include "plugin/state_chunk.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/le_bytes.h"

namespace {

using heron::test::Bytes;
using heron::test::DoubleAt;
using heron::test::Int32At;
using heron::test::PutDouble;

// Default of parameter i, which the reader puts in place of gesture, missing and non-finite
// entries.
double Default(int i) { return GetParamDef(i).defaultValue; }

// A container whose every value differs from its default and from its neighbours, so a value that
// lands at the wrong place or a default that leaks in shows up.
std::unique_ptr<DelayEngine> DistinctEngine() {
    auto e = std::make_unique<DelayEngine>();
    for (int i = 0; i < kNumParams; ++i) {
        const ParamDef& d = GetParamDef(i);
        // Each value sits at a fraction of its range from 0.1 to about 0.89. Because 37 and 69
        // share no factor, (i * 37) % 69 differs for every i below 69. For i = 2: 74 % 69 = 5,
        // giving 0.1 + 0.8 * 5 / 69, about 0.158.
        e->SetParam(i, d.minValue + (d.maxValue - d.minValue) * (0.1 + 0.8 * ((i * 37) % 69) / 69.0));
    }
    // Slot A is filled and slot B is empty, so swapped or forced flags show up.
    e->recallA.filled = true;
    e->recallB.filled = false;
    for (int i = 0; i < kNumParams; ++i) {
        e->recallA.values[i] = 1000.0 + i;  // slots are stored unclamped
        e->recallB.values[i] = -0.25 * i;
    }
    return e;
}

// A container filled with values no chunk holds, to show that a rejected chunk changes nothing.
std::unique_ptr<DelayEngine> SentinelEngine() {
    auto e = std::make_unique<DelayEngine>();
    for (int i = 0; i < kNumParams; ++i) {
        // Written to params directly, not through SetParam, so exactly 777 + i stands there.
        e->params[i] = 777.0 + i;
        e->recallA.values[i] = 888.0;
        e->recallB.values[i] = 999.0;
    }
    e->recallA.filled = true;
    e->recallB.filled = true;
    return e;
}

// ASSERT_EQ leaves this function at the first changed index, so a bad read reports one index, not
// all of them.
void ExpectSentinel(const DelayEngine& e) {
    for (int i = 0; i < kNumParams; ++i) {
        ASSERT_EQ(e.params[i], 777.0 + i) << i;
        ASSERT_EQ(e.recallA.values[i], 888.0) << i;
        ASSERT_EQ(e.recallB.values[i], 999.0) << i;
    }
    EXPECT_TRUE(e.recallA.filled);
    EXPECT_TRUE(e.recallB.filled);
}

const Bytes kHeader = {9, 2, 0, 1, 5};
// Seven lanes bytes against five header bytes, so each length field is recognisable in the layout.
const Bytes kLanes = {'O', 'W', 'M', 'L', 1, 0, 0};

// A current chunk with header and lanes, as a host gets it: 1678 + 5 + 7 = 1690 bytes.
Bytes HostChunk() {
    Bytes out;
    WriteStateChunk(*DistinctEngine(), kHeader, out, &kLanes);
    return out;
}

// A chunk of any version and count, as older releases wrote them: values, slot A, slot B, header.
Bytes RawChunk(std::int32_t version, const std::vector<double>& values, const std::vector<double>& slotA = {},
               std::uint8_t filledA = 0, const Bytes& header = kHeader) {
    Bytes b;
    AppendInt32LE(b, kStateChunkMagic);
    AppendInt32LE(b, version);
    AppendInt32LE(b, static_cast<std::int32_t>(values.size()));
    // Writes exactly count doubles and zero-fills what v lacks, so both slots always match the
    // declared count.
    auto append = [&b](const std::vector<double>& v, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            b.resize(b.size() + 8);
            PutDouble(b, b.size() - 8, i < v.size() ? v[i] : 0.0);
        }
    };
    append(values, values.size());
    // Taken as given, so a test can store filled bytes other than 0 and 1.
    b.push_back(filledA);
    append(slotA, values.size());
    b.push_back(0);
    append({}, values.size());
    // No lanes field follows; a test appends one when it needs it.
    AppendInt32LE(b, static_cast<std::int32_t>(header.size()));
    b.insert(b.end(), header.begin(), header.end());
    return b;
}

}  // namespace

TEST(StateChunk, GoldenLayout) {
    auto engine = DistinctEngine();
    engine->params[kPerfX] = 0.01;  // gesture parameters are never stored as held
    engine->recallA.values[kPerfLoopRec] = 1.0;
    Bytes out;
    WriteStateChunk(*engine, kHeader, out, &kLanes);
    // Each block of 69 doubles is 552 bytes: 12 + 552 + 1 + 552 + 1 + 552 + 4 header length + 4
    // lanes length = 1678.
    ASSERT_EQ(out.size(), 1678u + kHeader.size() + kLanes.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{'K', 'S', 'T', 'R', 4, 0, 0, 0, 69, 0, 0, 0}));
    for (int i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(i);
        const bool gesture = i >= kPerfBendOn && i <= kPerfLoopClear;
        EXPECT_EQ(DoubleAt(out, 12 + 8 * i), gesture ? Default(i) : engine->params[i]);
        // Slot A starts at 565 = 12 + 552 + 1 filled byte, and slot B at 1118 = 565 + 552 + 1.
        EXPECT_EQ(DoubleAt(out, 565 + 8 * i), gesture ? Default(i) : engine->recallA.values[i]);
        EXPECT_EQ(DoubleAt(out, 1118 + 8 * i), gesture ? Default(i) : engine->recallB.values[i]);
    }
    EXPECT_EQ(out[564], 1);
    EXPECT_EQ(out[1117], 0);
    // The header length follows slot B at 1670 = 1118 + 552. The header starts at 1674, the lanes
    // length at 1679 = 1674 + 5, and the lanes at 1683.
    EXPECT_EQ(Int32At(out, 1670), 5);
    EXPECT_EQ(Bytes(out.begin() + 1674, out.begin() + 1679), kHeader);
    EXPECT_EQ(Int32At(out, 1679), 7);
    EXPECT_EQ(Bytes(out.begin() + 1683, out.end()), kLanes);

    // Preset files and built-in preset chunks carry no lanes field; an empty loop is a zero length.
    WriteStateChunk(*engine, kHeader, out, nullptr);
    // With no lanes pointer the chunk stops after the header, 4 bytes shorter than with empty
    // lanes. The size also shows that the writer replaces out's earlier 1690 bytes rather than
    // appending to them.
    EXPECT_EQ(out.size(), 1674u + kHeader.size());
    const Bytes none;
    WriteStateChunk(*engine, kHeader, out, &none);
    EXPECT_EQ(out.size(), 1678u + kHeader.size());
    EXPECT_EQ(Int32At(out, 1674 + kHeader.size()), 0);
}

TEST(StateChunk, WriteThenReadRoundTrips) {
    const auto source = DistinctEngine();
    const Bytes chunk = HostChunk();
    // Sentinels as the target, so each value checked must have come from the chunk.
    auto read = SentinelEngine();
    Bytes header, lanes;
    ASSERT_TRUE(ReadStateChunk(*read, chunk.data(), chunk.size(), &header, &lanes));
    EXPECT_EQ(header, kHeader);
    EXPECT_EQ(lanes, kLanes);
    for (int i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(i);
        const bool gesture = i >= kPerfBendOn && i <= kPerfLoopClear;
        EXPECT_EQ(read->params[i], gesture ? Default(i) : source->params[i]);
        EXPECT_EQ(read->recallA.values[i], gesture ? Default(i) : source->recallA.values[i]);
        EXPECT_EQ(read->recallB.values[i], gesture ? Default(i) : source->recallB.values[i]);
    }
    EXPECT_TRUE(read->recallA.filled);
    EXPECT_FALSE(read->recallB.filled);
}

TEST(StateChunk, MalformedChunksAreRejectedWhole) {
    const Bytes good = HostChunk();
    // The good chunk with one little-endian int32 overwritten at offset, to damage one field at a
    // time.
    auto with = [&good](std::size_t offset, std::int32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        return b;
    };
    // Offsets follow GoldenLayout: the count is at 8 and the header length at 1670. 564 bytes stop
    // right before slot A's filled byte, and 1672 splits the header length. A header length of 17
    // = 5 + 4 + 7 + 1 reaches one byte past this chunk's end. A count of 4096 is refused here
    // because 69 values cannot fill it.
    const struct {
        const char* label;
        Bytes chunk;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {'K', 'S', 'T'}},
        {"magic only", {'K', 'S', 'T', 'R'}},
        {"wrong magic", with(0, 0x52545340)},
        {"magic in the other byte order", with(0, 0x4B535452)},
        {"version 0", with(4, 0)},
        {"count missing", Bytes(good.begin(), good.begin() + 10)},
        {"count 0", with(8, 0)},
        {"count 4097", with(8, 4097)},
        {"count negative", with(8, -1)},
        {"count larger than the data", with(8, 4096)},
        {"value cut off", Bytes(good.begin(), good.begin() + 300)},
        {"filled byte cut off", Bytes(good.begin(), good.begin() + 564)},
        {"header length missing", Bytes(good.begin(), good.begin() + 1672)},
        {"header length beyond the end", with(1670, 5 + 4 + 7 + 1)},
        {"header length negative", with(1670, -4)},
        {"header length most negative", with(1670, std::numeric_limits<std::int32_t>::min())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto engine = SentinelEngine();
        // Non-empty outputs, so a reader that clears the header before refusing shows up.
        Bytes header = {42}, lanes = {43};
        EXPECT_FALSE(ReadStateChunk(*engine, c.chunk.data(), c.chunk.size(), &header, &lanes));
        ExpectSentinel(*engine);
        EXPECT_EQ(header, Bytes{42});
    }
}

// Every prefix of a host chunk: cut before the end of its header it is refused and changes nothing;
// cut inside the lanes field it is a state without a loop.
TEST(StateChunk, TruncationSweep) {
    const Bytes chunk = HostChunk();
    // The shortest prefix accepted: everything up to the end of the header, since the lanes field
    // after it is optional.
    const std::size_t headerEnd = kStateChunkFixedBytes + kHeader.size();
    for (std::size_t length = 0; length <= chunk.size(); ++length) {
        SCOPED_TRACE(length);
        auto engine = SentinelEngine();
        Bytes header = {42}, lanes = {43};
        const bool accepted = ReadStateChunk(*engine, chunk.data(), length, &header, &lanes);
        ASSERT_EQ(accepted, length >= headerEnd);
        if (!accepted) {
            ExpectSentinel(*engine);
            ASSERT_EQ(header, Bytes{42});
            continue;
        }
        ASSERT_EQ(header, kHeader);
        // A partial lanes field, from one byte of its length to six of its seven bytes, reads as
        // no loop.
        ASSERT_EQ(lanes, length == chunk.size() ? kLanes : Bytes{});
        // DistinctEngine is deterministic, so a fresh one holds the value the chunk was written
        // from.
        ASSERT_EQ(engine->params[kMix], DistinctEngine()->params[kMix]);
    }
}

TEST(StateChunk, CountsFilledBytesVersionsAndLanesField) {
    // One entry more than the engine has; the chunk is still accepted and its leading entries land
    // in place.
    std::vector<double> seventy(70, 0.5);
    seventy[69] = 123.0;
    auto engine = SentinelEngine();
    Bytes chunk = RawChunk(4, seventy);
    ASSERT_TRUE(ReadStateChunk(*engine, chunk.data(), chunk.size(), nullptr, nullptr));
    EXPECT_EQ(engine->params[kMix], 0.5);
    EXPECT_EQ(engine->params[kDirInt3], 0.5);

    std::vector<double> ten(10, 0.2);
    chunk = RawChunk(4, ten, ten, 2);  // a filled byte of 2 is not "filled"
    ASSERT_TRUE(ReadStateChunk(*engine, chunk.data(), chunk.size(), nullptr, nullptr));
    EXPECT_EQ(engine->params[kMix], 0.2);
    EXPECT_FALSE(engine->recallA.filled);
    EXPECT_EQ(engine->recallA.values[kMix], 0.2);
    // Entries past the ten stored become defaults in params and slot A alike, replacing the
    // sentinels.
    for (int i = 10; i < kNumParams; ++i) {
        EXPECT_EQ(engine->params[i], Default(i)) << i;
        EXPECT_EQ(engine->recallA.values[i], Default(i)) << i;
    }

    // Version 5 and later read as version 4: a length entry of 3 is taken as it is.
    std::vector<double> v(69, 0.0);
    v[kLenBase] = 3.0;
    // -1 is accepted too and, like 1000, leaves the length as stored, whereas version 2 maps 3 to
    // 9.
    for (std::int32_t version : {4, 5, 1000, -1}) {
        chunk = RawChunk(version, v);
        ASSERT_TRUE(ReadStateChunk(*engine, chunk.data(), chunk.size(), nullptr, nullptr));
        EXPECT_EQ(engine->params[kLenBase], 3.0) << version;
    }

    // The lanes field is optional; a negative or overlong length is no loop, not a refusal.
    for (std::int32_t lanesLength : {-1, std::numeric_limits<std::int32_t>::min(), 8, 1 << 30}) {
        chunk = RawChunk(4, v);
        AppendInt32LE(chunk, lanesLength);
        // Seven bytes follow the length, so 8 and 1 << 30 both reach past the end.
        chunk.insert(chunk.end(), 7, 0xAB);
        Bytes lanes = {1};
        ASSERT_TRUE(ReadStateChunk(*engine, chunk.data(), chunk.size(), nullptr, &lanes));
        EXPECT_TRUE(lanes.empty()) << lanesLength;
    }
}

TEST(StateChunk, NonFiniteValuesReadAsDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<double> v(69, 0.5), slot(69, 0.5);
    v[kMix] = nan;
    v[kLpf] = inf;
    v[kOut] = -inf;
    slot[kRegen] = nan;
    slot[kTimeMs] = inf;
    // Slot A is marked filled; only its non-finite entries change, so its kMix keeps 0.5.
    const Bytes chunk = RawChunk(4, v, slot, 1);
    auto engine = SentinelEngine();
    ASSERT_TRUE(ReadStateChunk(*engine, chunk.data(), chunk.size(), nullptr, nullptr));
    EXPECT_EQ(engine->params[kMix], Default(kMix));
    EXPECT_EQ(engine->params[kLpf], Default(kLpf));
    EXPECT_EQ(engine->params[kOut], Default(kOut));
    EXPECT_EQ(engine->recallA.values[kRegen], Default(kRegen));
    EXPECT_EQ(engine->recallA.values[kTimeMs], Default(kTimeMs));
    EXPECT_EQ(engine->recallA.values[kMix], 0.5);
}

TEST(StateChunk, OlderVersionsMigrate) {
    // Vectors are given as stored: for versions 1 to 3 position 27 is the entry that was removed.
    struct Expect {
        int index;
        double value;
    };
    // One stored chunk and the values expected after reading it.
    struct Case {
        const char* label;
        std::int32_t version;
        std::size_t count;
        std::vector<std::pair<int, double>> stored;  // chunk position, value
        std::vector<Expect> expect;
    };
    // Version 3 with 70 entries drops stored entry 27, so stored 28 and 29 land at 27 and 28, and
    // stored 31 and 35 land at kBn1Target and kBn2Target. Its ducking value resets to 0, while a
    // 27-entry chunk, which has no entry 27 to drop, keeps it. Targets map 9 to 8 and 8 to 0, and
    // 2.5 rounds to 3. Shapes map 1 to 4 and 3 to 0.
    const Case cases[] = {
        {"v3: ducking restarts, entry 27 removed",
         3,
         70,
         {{26, 0.8}, {27, 0.123}, {28, 1.0}, {29, 1.0}},
         {{kDuck, 0.0}, {27, 1.0}, {28, 1.0}}},
        {"v3: target 9 becomes 8", 3, 70, {{31, 9.0}, {35, 9.0}}, {{kBn1Target, 8.0}, {kBn2Target, 8.0}}},
        {"v3: target 8 becomes 0", 3, 70, {{31, 8.0}}, {{kBn1Target, 0.0}}},
        {"v3: target 2.5 rounds away from zero", 3, 70, {{31, 2.5}}, {{kBn1Target, 3.0}}},
        {"v3: shape 1 becomes 4", 3, 70, {{34, 1.0}, {38, 1.0}}, {{kBn1Shape, 4.0}, {kBn2Shape, 4.0}}},
        {"v3: shape 3 becomes 0", 3, 70, {{34, 3.0}}, {{kBn1Shape, 0.0}}},
        {"v3: lengths untouched", 3, 70, {{6, 3.0}}, {{kLenBase, 3.0}}},
        {"v3: 27 entries skip the removal", 3, 27, {{26, 0.8}}, {{kDuck, 0.8}}},
        {"v2: length 3 becomes 9",
         2,
         70,
         {{6, 3.0}, {7, 0.0}, {8, 1.0}, {43, 2.0}},
         {{kLenBase, 9.0}, {kLenInt1, 5.0}, {kLenInt2, 4.0}, {kLenInt3, 8.0}}},
        {"v2: length -1 becomes 5", 2, 70, {{6, -1.0}}, {{kLenBase, 5.0}}},
        {"v2: length 17 becomes 10", 2, 70, {{6, 17.0}}, {{kLenBase, 10.0}}},
        {"v2: step switches untouched", 2, 70, {{47, 0.0}, {48, 1.0}}, {{kStep1On, 0.0}, {kStep2On, 1.0}}},
        {"v1: 47 entries: no step migration",
         1,
         47,
         {{6, 3.0}, {46, 2.0}},
         {{kLenBase, 9.0},
          {kStep1On, Default(kStep1On)},
          {kStep2On, Default(kStep2On)},
          {kDirInt3, Default(kDirInt3)}}},
        {"v1: 50 entries, two interval steps",
         1,
         50,
         {{47, 2.0}},
         {{kStep1On, 1.0}, {kStep2On, 1.0}, {kStep3On, 1.0}, {kTap, 0.0}, {kDirBase, Default(kDirBase)}}},
        {"v1: 50 entries, 0.4 steps", 1, 50, {{47, 0.4}}, {{kStep1On, 1.0}, {kStep2On, 0.0}, {kStep3On, 0.0}}},
        {"v1: NaN step count",
         1,
         50,
         {{47, std::numeric_limits<double>::quiet_NaN()}},
         {{kStep1On, 1.0}, {kStep2On, 0.0}, {kStep3On, 0.0}}},
        {"v4: nothing migrates",
         4,
         69,
         {{6, 3.0}, {26, 0.8}, {30, 9.0}, {33, 1.0}},
         {{kLenBase, 3.0}, {kDuck, 0.8}, {kBn1Target, 9.0}, {kBn1Shape, 1.0}}},
    };
    // Version 2 lengths map 3 to 9, 0 to 5, 1 to 4, 2 to 8, -1 to 5 and 17 to 10; version 1 also
    // maps 3 to 9. A 47-entry version 1 chunk leaves the step switches it checks at their
    // defaults. With 50 entries the value at 47 switches step 1 on, and a value of 2.0 switches on
    // steps 2 and 3 as well, while 0.4 and NaN leave only step 1 on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<double> v(c.count, 0.0);
        // Positions are as stored, before any entry is dropped.
        for (auto [pos, value] : c.stored) v[pos] = value;
        // Slot A gets the same entries and is marked filled, and both are checked.
        const Bytes chunk = RawChunk(c.version, v, v, 1);
        auto engine = SentinelEngine();
        ASSERT_TRUE(ReadStateChunk(*engine, chunk.data(), chunk.size(), nullptr, nullptr));
        for (const Expect& e : c.expect) {
            SCOPED_TRACE(e.index);
            EXPECT_EQ(engine->params[e.index], e.value);
            EXPECT_EQ(engine->recallA.values[e.index], e.value);  // the slots migrate the same way
        }
    }
}
