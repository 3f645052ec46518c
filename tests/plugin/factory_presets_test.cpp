/*
 * Tests the built-in presets: their names, which parameters count as global, how each preset's
 * values are built from the defaults plus a row of index/value pairs, that applying one leaves the
 * globals untouched, and the byte layout of a saved preset file. The file test writes a chunk with
 * PresetFileBytes and reads it back with ReadStateChunk and ReadPresetHeader, so writer and
 * readers must agree.
 */
#include "plugin/factory_presets.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "plugin/preset_header.h"
#include "plugin/state_chunk.h"

namespace {

// Shorthand for a parameter's default, the baseline every preset starts from.
double Default(int i) { return GetParamDef(i).defaultValue; }

}  // namespace

TEST(FactoryPresets, NamesAndIndices) {
    EXPECT_STREQ(FactoryPresetName(0), "Init");
    EXPECT_STREQ(FactoryPresetName(1), "Plain Analog");
    EXPECT_STREQ(FactoryPresetName(3), "Call & Response");
    EXPECT_STREQ(FactoryPresetName(14), "Seasick Tape");
    // An index past the last preset and one below zero both give an empty name instead of failing.
    EXPECT_STREQ(FactoryPresetName(15), "");
    EXPECT_STREQ(FactoryPresetName(-1), "");
}

TEST(FactoryPresets, GlobalParameterSet) {
    for (int i = 0; i < kNumParams; ++i) {
        const bool global =
            i == kSync || i == kTrails || i == kBypass || i == kMidiMode || i == kMidiRoot || (i >= 49 && i <= 64);
        EXPECT_EQ(IsGlobalParam(i), global) << i;
    }
}

// Each built-in preset is the defaults plus its row's pairs, and none of them moves a global parameter.
TEST(FactoryPresets, ValuesAreDefaultsPlusTheRow) {
    double init[kNumParams];
    FactoryPresetValues(0, init);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(init[i], Default(i)) << i;
    for (int g = 1; g <= kNumFactoryPresets; ++g) {
        SCOPED_TRACE(FactoryPresetName(g));
        // Preset g uses row g - 1 because preset 0 is Init, which is the defaults alone.
        const FactoryPresetRow& row = FactoryPresetRowAt(g - 1);
        double values[kNumParams];
        FactoryPresetValues(g, values);
        std::array<double, kNumParams> expected;
        for (int i = 0; i < kNumParams; ++i) expected[i] = Default(i);
        for (int p = 0; p < row.pairCount; ++p) {
            ASSERT_FALSE(IsGlobalParam(row.pairs[p].index));
            const ParamDef& d = GetParamDef(row.pairs[p].index);
            EXPECT_GE(row.pairs[p].value, d.minValue) << d.key;
            EXPECT_LE(row.pairs[p].value, d.maxValue) << d.key;
            expected[row.pairs[p].index] = row.pairs[p].value;
        }
        for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(values[i], expected[i]) << GetParamDef(i).key;
    }
    double pingPong[kNumParams];
    FactoryPresetValues(13, pingPong);
    EXPECT_EQ(pingPong[kInt1], 7);
    EXPECT_EQ(pingPong[kStereo], 1);
    EXPECT_EQ(pingPong[kWidth], 0.35);
    EXPECT_EQ(pingPong[kOut], 1.4);
}

TEST(FactoryPresets, ApplyLeavesGlobalsAlone) {
    auto engine = std::make_unique<DelayEngine>();
    // Every parameter starts at its maximum, so a global reset to its default by the preset would
    // show up.
    for (int i = 0; i < kNumParams; ++i) engine->SetParam(i, GetParamDef(i).maxValue);
    ApplyFactoryPreset(*engine, 0);
    for (int i = 0; i < kNumParams; ++i) {
        if (IsGlobalParam(i)) {
            EXPECT_EQ(engine->params[i], GetParamDef(i).maxValue) << i;
        }
    }
    EXPECT_EQ(engine->params[kInt1], 5);
    EXPECT_EQ(engine->params[kStep1On], 0);
    EXPECT_EQ(engine->params[kLpf], Default(kLpf));
}

// A preset file is a state chunk with a preset-file header, empty slots and no lanes field.
TEST(FactoryPresets, PresetFileLayout) {
    double values[kNumParams];
    FactoryPresetValues(7, values);
    values[kMix] = 5.0;  // out of range: stored clamped
    // NaN is not kept either: it reads back below as the parameter's default.
    values[kRegen] = std::numeric_limits<double>::quiet_NaN();
    PresetRecord record;
    record.kind = PresetUser;
    record.name = "Echo";
    record.fileName = "Echo.chpreset";
    record.valuesValid = false;
    const std::vector<std::uint8_t> bytes = PresetFileBytes(values, record, 7);
    // The 4 and 13 match the lengths of the name "Echo" and the file name "Echo.chpreset" stored
    // in the header.
    const std::size_t headerSize = kPresetHeaderFixedBytes + 4 + 13;
    ASSERT_EQ(bytes.size(), kStateChunkFixedBytes + headerSize);
    // Reads eight bytes at an offset as a little-endian double, whatever the machine's byte order.
    auto doubleAt = [&bytes](std::size_t offset) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    EXPECT_EQ(doubleAt(12 + 8 * kMix), 1.0);
    EXPECT_EQ(doubleAt(12 + 8 * kRegen), Default(kRegen));
    EXPECT_EQ(bytes[564], 0);
    EXPECT_EQ(bytes[1117], 0);
    for (int i = 0; i < kNumParams; ++i) {
        const double slotValue = (i >= kPerfBendOn && i <= kPerfLoopClear) ? Default(i) : 0.0;
        EXPECT_EQ(doubleAt(565 + 8 * i), slotValue) << i;
        EXPECT_EQ(doubleAt(1118 + 8 * i), slotValue) << i;
    }
    // A little-endian 32-bit field holds the header's size.
    EXPECT_EQ(bytes[1670] | (bytes[1671] << 8) | (bytes[1672] << 16) | (bytes[1673] << 24),
              static_cast<int>(headerSize));
    EXPECT_EQ(bytes[1674], 7);      // page
    EXPECT_EQ(bytes[1674 + 2], 1);  // preset-file flag

    auto engine = std::make_unique<DelayEngine>();
    // lanes starts non-empty, so finding it empty afterwards shows the reader cleared it for a
    // file with no lanes field.
    std::vector<std::uint8_t> header, lanes = {1};
    ASSERT_TRUE(ReadStateChunk(*engine, bytes.data(), bytes.size(), &header, &lanes));
    EXPECT_TRUE(lanes.empty());
    EXPECT_EQ(engine->params[kLenBase], values[kLenBase]);
    PresetRecord read;
    bool presetFile = false;
    int page = 0;
    ASSERT_TRUE(ReadPresetHeader(header, presetFile, read, page));
    EXPECT_TRUE(presetFile);
    // Although page 7 was written, a preset file reads back with page -1.
    EXPECT_EQ(page, -1);
    EXPECT_EQ(read.fileName, "Echo.chpreset");
}
