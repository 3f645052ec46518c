/*
 * Pins the byte layout of the preset header that WritePresetHeader produces and the rules
 * ReadPresetHeader applies to it. The layout is a page byte, a version byte, a preset-file flag,
 * kind, index, a length-prefixed name and file name, a valid byte, a two-byte little-endian count,
 * then count little-endian doubles: 562 bytes plus the two strings for 69 values. The reader must
 * accept the one-byte and version-1 old forms, refuse truncations and control characters in the
 * file name, and leave the caller's record untouched whenever it refuses. Page and flag are
 * outputs even on refusal, and the cases check how far the reader got before stopping.
 */
#include "plugin/preset_header.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/le_bytes.h"

namespace {

using heron::test::Bytes;
using heron::test::DoubleAt;
using heron::test::Int32At;
using heron::test::PutDouble;

// Values 0.5 * i - 3 differ at every index, so a shifted or swapped value is caught; value 0 is
// -3.0, whose bytes the golden test spells out.
PresetRecord SampleRecord() {
    PresetRecord r;
    r.kind = PresetUser;
    r.index = 7;
    r.name = "Echo";
    r.fileName = "Echo.chpreset";
    r.valuesValid = true;
    for (int i = 0; i < kNumParams; ++i) r.values[i] = 0.5 * i - 3.0;
    return r;
}

void ExpectSameRecord(const PresetRecord& a, const PresetRecord& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.fileName, b.fileName);
    EXPECT_EQ(a.valuesValid, b.valuesValid);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(a.values[i], b.values[i]) << "value " << i;
}

// A record no reader would produce, to show that a refused header leaves the caller's record alone.
PresetRecord Sentinel() {
    // Kind 99, index -42 and values of 123 lie outside anything the reader writes, so any write
    // into a refused record is visible.
    PresetRecord r;
    r.kind = 99;
    r.index = -42;
    r.name = "sentinel";
    r.fileName = "sentinel.chpreset";
    std::fill(std::begin(r.values), std::end(r.values), 123.0);
    return r;
}

}  // namespace

TEST(PresetHeader, GoldenLayout) {
    Bytes out;
    WritePresetHeader(out, true, SampleRecord(), 7);
    // 562 fixed bytes for 69 values, plus the 4-byte name and the 13-byte file name.
    ASSERT_EQ(out.size(), 562u + 4u + 13u);
    const Bytes head = {7, 2, 1, 2, 7, 4, 'E', 'c', 'h', 'o', 13};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 11), head);
    EXPECT_EQ(std::string(out.begin() + 11, out.begin() + 24), "Echo.chpreset");
    EXPECT_EQ(out[24], 1);   // values valid
    EXPECT_EQ(out[25], 69);  // count, little-endian
    EXPECT_EQ(out[26], 0);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(DoubleAt(out, 27 + 8 * i), 0.5 * i - 3.0);
    // -3.0 is C0 08 00 00 00 00 00 00 read backwards: IEEE-754, least significant byte first.
    EXPECT_EQ(Bytes(out.begin() + 27, out.begin() + 35), (Bytes{0, 0, 0, 0, 0, 0, 0x08, 0xC0}));

    // Writing into the same buffer yields only the new header's size, so the writer replaces the
    // contents rather than appending to them.
    WritePresetHeader(out, false, PresetRecord{}, 0);  // a state header of the defaults: "Init", no file
    ASSERT_EQ(out.size(), 562u + 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{0, 2, 0, 1, 0, 4, 'I', 'n', 'i', 't', 0, 0}));
}

TEST(PresetHeader, WriteThenReadRoundTrips) {
    for (bool presetFile : {false, true}) {
        SCOPED_TRACE(presetFile ? "preset" : "state");
        Bytes blob;
        WritePresetHeader(blob, presetFile, SampleRecord(), 7);
        PresetRecord read = Sentinel();
        bool flag = !presetFile;
        int page = 99;
        ASSERT_TRUE(ReadPresetHeader(blob, flag, read, page));
        EXPECT_EQ(flag, presetFile);
        // A preset file reports page -1, while a state hands back the page it was saved on.
        EXPECT_EQ(page, presetFile ? -1 : 7);  // only a state restores the page
        ExpectSameRecord(read, SampleRecord());
    }
}

TEST(PresetHeader, WriterClampsIndexAndCutsLongStrings) {
    PresetRecord r = SampleRecord();
    r.name = std::string(300, 'n');
    r.fileName = std::string(256, 'f');
    r.index = 300;
    Bytes blob;
    // Only the low byte of the page is stored: 0x107 becomes 7.
    WritePresetHeader(blob, true, r, 0x107);
    // A 300-character name and a 256-character file name are each cut to 255, the most a length
    // byte can hold.
    EXPECT_EQ(blob.size(), 562u + 255u + 255u);
    EXPECT_EQ(blob[0], 7);    // low byte of the page
    EXPECT_EQ(blob[4], 255);  // index clamped
    EXPECT_EQ(blob[5], 255);
    PresetRecord read;
    bool flag;
    int page;
    ASSERT_TRUE(ReadPresetHeader(blob, flag, read, page));
    EXPECT_EQ(read.name, std::string(255, 'n'));
    EXPECT_EQ(read.fileName, std::string(255, 'f'));

    r.index = -5;
    WritePresetHeader(blob, true, r, 0);
    // A negative index is clamped up to 0, as 300 was clamped down to 255.
    EXPECT_EQ(blob[4], 0);
}

TEST(PresetHeader, ReaderCases) {
    Bytes valid;
    WritePresetHeader(valid, false, SampleRecord(), 3);
    // Five bytes before the name length, the length byte, "Echo", the file-name length,
    // "Echo.chpreset" and the valid byte put the count at offset 25.
    const std::size_t countAt = 5 + 1 + 4 + 1 + 13 + 1;  // behind the valid byte

    Bytes oldLong = valid;
    oldLong[1] = 1;
    Bytes count70 = valid;
    count70[countAt] = 70;
    // Seventy values need 560 bytes; the written header has 552, so 8 zero bytes are added.
    count70.insert(count70.end(), 8, 0);  // 560 value bytes
    Bytes count70Short = valid;
    count70Short[countAt] = 70;  // only 552 value bytes for 70 values
    // Keeps everything through the two count bytes and no value bytes after them.
    Bytes count0(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(countAt) + 2);
    count0[countAt] = 0;
    Bytes validByte5 = valid;
    validByte5[countAt - 1] = 5;
    Bytes validByte0 = valid;
    validByte0[countAt - 1] = 0;

    const struct {
        const char* label;
        Bytes blob;
        bool accepted;
        bool flag;
        int page;
        // Refused cases leave these at their defaults, since the record is compared with the
        // sentinel instead.
        std::int32_t kind = 0;  // checked when accepted
        const char* name = "";
        bool valuesValid = false;
    } cases[] = {
        {"empty", {}, false, false, -1},
        {"one byte: old form", {3}, true, false, 3, PresetCustom, "Custom", false},
        {"second byte 1: old form of any length", oldLong, true, false, 3, PresetCustom, "Custom", false},
        {"preset, name length missing", {0, 2, 1, 2, 0}, false, true, -1},
        {"state, name length missing", {0, 2, 0, 2, 0}, false, false, 0},
        {"four bytes of version 2", {4, 2, 0, 2}, false, false, -1},
        {"count 70 with 560 bytes", count70, true, false, 3, PresetUser, "Echo", false},
        {"count 70 with 552 bytes", count70Short, false, false, 3},
        {"count 0", count0, true, false, 3, PresetUser, "Echo", false},
        {"valid byte 5", validByte5, true, false, 3, PresetUser, "Echo", true},
        {"valid byte 0", validByte0, true, false, 3, PresetUser, "Echo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PresetRecord record = Sentinel();
        // The flag starts opposite to the expected one, so the test sees that the reader actually
        // set it.
        bool flag = !c.flag;
        int page = 1234;
        EXPECT_EQ(ReadPresetHeader(c.blob, flag, record, page), c.accepted);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(page, c.page);
        if (!c.accepted) {
            ExpectSameRecord(record, Sentinel());
            continue;
        }
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.valuesValid, c.valuesValid);
    }

    PresetRecord record;
    bool flag;
    int page;
    ASSERT_TRUE(ReadPresetHeader(count0, flag, record, page));
    // With a count of 0 nothing is read, and every value of the record comes back as 0.0.
    for (double v : record.values) EXPECT_EQ(v, 0.0);
    ASSERT_TRUE(ReadPresetHeader(count70, flag, record, page));
    // With 70 stored values, the first 69 are read in place: value 68 is the sample's 0.5 * 68 -
    // 3.
    EXPECT_EQ(record.values[68], 0.5 * 68 - 3.0);
}

TEST(PresetHeader, EveryTruncationIsRefusedWithoutTouchingTheRecord) {
    Bytes blob;
    WritePresetHeader(blob, true, SampleRecord(), 7);
    // Starts at 2 because a single byte is the accepted old form; every longer prefix short of the
    // full header must be refused.
    for (std::size_t length = 2; length < blob.size(); ++length) {
        SCOPED_TRACE(length);
        PresetRecord record = Sentinel();
        bool flag;
        int page;
        const bool accepted = ReadPresetHeader(blob.data(), length, flag, record, page);
        EXPECT_FALSE(accepted);
        // The blob is a preset file, which never restores a page, so page stays -1 however much
        // was read; from five bytes on, the flag byte has been read as 1.
        EXPECT_EQ(page, -1);
        if (length >= 5) {
            EXPECT_TRUE(flag);
        }
        ExpectSameRecord(record, Sentinel());
    }
}

// NaN and both infinities are each replaced by the row's default, while the finite Regen value
// beside them is kept.
TEST(PresetHeader, NonFiniteValuesReadAsDefaults) {
    Bytes blob;
    WritePresetHeader(blob, true, SampleRecord(), 0);
    const std::size_t valuesAt = 27;
    PutDouble(blob, valuesAt + 8 * kMix, std::numeric_limits<double>::quiet_NaN());
    PutDouble(blob, valuesAt + 8 * kLpf, std::numeric_limits<double>::infinity());
    PutDouble(blob, valuesAt + 8 * kOut, -std::numeric_limits<double>::infinity());
    PresetRecord record;
    bool flag;
    int page;
    ASSERT_TRUE(ReadPresetHeader(blob, flag, record, page));
    EXPECT_EQ(record.values[kMix], GetParamDef(kMix).defaultValue);
    EXPECT_EQ(record.values[kLpf], GetParamDef(kLpf).defaultValue);
    EXPECT_EQ(record.values[kOut], GetParamDef(kOut).defaultValue);
    EXPECT_EQ(record.values[kRegen], SampleRecord().values[kRegen]);
}

// The first name carries an embedded NUL, kept by giving the length 19; a newline, an escape
// sequence and DEL are also refused.
TEST(PresetHeader, FileNameWithAControlCharacterIsRefused) {
    for (const std::string& fileName : {std::string("Echo\0/../x.chpreset", 19), std::string("a\nb.chpreset"),
                                        std::string("\x1b[2J.chpreset"), std::string("a\x7F.chpreset")}) {
        SCOPED_TRACE(testing::PrintToString(fileName));
        PresetRecord r = SampleRecord();
        r.fileName = fileName;
        Bytes blob;
        WritePresetHeader(blob, false, r, 2);
        PresetRecord record = Sentinel();
        bool flag;
        int page;
        EXPECT_FALSE(ReadPresetHeader(blob, flag, record, page));
        // The page byte comes before the file name, so a state still reports its page when the
        // header is refused.
        EXPECT_EQ(page, 2);  // the state's page is restored all the same
        ExpectSameRecord(record, Sentinel());
    }
}

// Factory indexes 0 to 14 are kept, while 15 and above read as a custom record with index 0.
TEST(PresetHeader, FactoryIndexBeyondTheBuiltInPresetsReadsAsNoPreset) {
    for (int index : {0, 14, 15, 255}) {
        SCOPED_TRACE(index);
        PresetRecord r = SampleRecord();
        r.kind = PresetFactory;
        r.index = index;
        Bytes blob;
        WritePresetHeader(blob, true, r, 0);
        PresetRecord record;
        bool flag;
        int page;
        ASSERT_TRUE(ReadPresetHeader(blob, flag, record, page));
        EXPECT_EQ(record.kind, index <= 14 ? PresetFactory : PresetCustom);
        EXPECT_EQ(record.index, index <= 14 ? index : 0);
    }
    // Kinds outside the known ones are kept as stored; users of the record treat them as no preset.
    PresetRecord r = SampleRecord();
    // Kind 9 is not a known kind, yet the reader keeps it unchanged rather than refusing the
    // header.
    r.kind = 9;
    Bytes blob;
    WritePresetHeader(blob, true, r, 0);
    PresetRecord record;
    bool flag;
    int page;
    ASSERT_TRUE(ReadPresetHeader(blob, flag, record, page));
    EXPECT_EQ(record.kind, 9);
}
