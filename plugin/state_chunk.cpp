/*
 * Serializes a DelayEngine's parameters and its two recall slots into one little-endian chunk,
 * followed by an opaque preset header and an optional loop blob, and parses such a chunk back.
 * Reading goes through a ReadCursor whose ok flag is cleared by any short read, so several reads
 * can run before a single check. Nothing reaches the engine until every required field has parsed.
 * Then each vector is migrated from its stored version and copied entry by entry, with gesture
 * parameters, missing entries and non-finite values replaced by defaults.
 */
#include "plugin/state_chunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kFirstGestureParam = kPerfBendOn;    // 54
constexpr int kLastGestureParam = kPerfLoopClear;  // 64

bool IsGestureParam(int index) { return index >= kFirstGestureParam && index <= kLastGestureParam; }

double Default(int index) { return GetParamDef(index).defaultValue; }

void AppendDoubleLE(std::vector<std::uint8_t>& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A double with fewer than 8 bytes left reads as 0.0, moves nothing and clears ok.
double ReadDoubleLE(ReadCursor& c) {
    if (c.left < 8) {
        c.ok = false;
        return 0.0;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(c.data[c.pos + i]) << (8 * i);
    c.pos += 8;
    c.left -= 8;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint8_t ReadByte(ReadCursor& c) {
    if (c.left < 1) {
        c.ok = false;
        return 0;
    }
    c.left -= 1;
    return c.data[c.pos++];
}

// Nearest integer, halves away from zero; NaN, infinities and values outside int32 give 0.
std::int64_t Rounded(double v) {
    if (!std::isfinite(v)) return 0;
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(v);
    if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int64_t>(r);
}

// Rewrites a vector from an older version in place, oldest change first; a version of 4 or more
// passes through unchanged.
void Migrate(std::vector<double>& v, std::uint32_t version) {
    auto present = [&v](std::size_t i) { return i < v.size(); };
    if (version <= 3 && v.size() >= 28) {
        // Version 3 and older kept an extra entry at 27; Ducking took on a new meaning and restarts at 0.
        v[kDuck] = 0.0;
        // Removing entry 27 shifts every later entry down by one, so the indices below address the
        // shifted vector.
        v.erase(v.begin() + 27);
        for (std::size_t i : {std::size_t{kBn1Target}, std::size_t{kBn2Target}}) {
            if (!present(i)) continue;
            const std::int64_t r = Rounded(v[i]);
            // Target 8 becomes 0 and 9 becomes 8; any other value keeps its rounded value, so 3.4
            // becomes 3.
            v[i] = static_cast<double>(r == 8 ? 0 : r == 9 ? 8 : r);
        }
        for (std::size_t i : {std::size_t{kBn1Shape}, std::size_t{kBn2Shape}}) {
            // Shape 1 becomes 4; every other shape becomes 0.
            if (present(i)) v[i] = Rounded(v[i]) == 1 ? 4.0 : 0.0;
        }
    }
    if (version == 1 && v.size() > 46) {
        // Version 1 stored the number of interval steps at 46; later versions switch each step on.
        if (v.size() < static_cast<std::size_t>(kNumParams)) v.resize(kNumParams, 0.0);
        const std::int64_t k = Rounded(v[kStep1On]);
        v[kStep1On] = 1.0;
        // A stored count of 2 or more turns on all three steps, 1 turns on the first two, and 0 or
        // less turns on only the first.
        v[kStep2On] = k >= 1 ? 1.0 : 0.0;
        v[kStep3On] = k >= 2 ? 1.0 : 0.0;
    }
    if (version == 1 || version == 2) {
        static constexpr double kLengthTable[5] = {5, 4, 8, 9, 10};
        for (std::size_t i :
             {std::size_t{kLenBase}, std::size_t{kLenInt1}, std::size_t{kLenInt2}, std::size_t{kLenInt3}}) {
            // The old value is rounded, clamped to 0..4 and used to pick from the table: 2 gives
            // 8, 7 gives 10, -1 gives 5.
            if (present(i)) v[i] = kLengthTable[std::clamp<std::int64_t>(Rounded(v[i]), 0, 4)];
        }
    }
}

// The value to store for an index: the vector's entry when present, finite and not a gesture
// parameter; the default otherwise.
double EntryOrDefault(const std::vector<double>& v, int index) {
    // The bound is checked first so a short vector is never indexed past its end.
    if (static_cast<std::size_t>(index) < v.size() && !IsGestureParam(index) && std::isfinite(v[index])) {
        return v[index];
    }
    return Default(index);
}

}  // namespace

void AppendInt32LE(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::int32_t ReadInt32LE(ReadCursor& c) {
    if (c.left < 4) {
        c.ok = false;
        return 0;
    }
    std::uint32_t u = 0;
    // The value is assembled unsigned and then cast, so bytes FF FF FF FF read as -1.
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(c.data[c.pos + i]) << (8 * i);
    c.pos += 4;
    c.left -= 4;
    return static_cast<std::int32_t>(u);
}

void WriteStateChunk(const DelayEngine& container, const std::vector<std::uint8_t>& header,
                     std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>* lanes) {
    out.clear();
    // Reserves exactly what is written: the fixed part, the header, and the lanes length and bytes
    // when lanes is given.
    out.reserve(kStateChunkFixedBytes + header.size() + (lanes != nullptr ? 4 + lanes->size() : 0));
    AppendInt32LE(out, kStateChunkMagic);
    AppendInt32LE(out, kStateChunkVersion);
    AppendInt32LE(out, kNumParams);
    auto appendValues = [&out](const double* values) {
        // Gesture parameters are written as their defaults, whatever the container holds.
        for (int i = 0; i < kNumParams; ++i) AppendDoubleLE(out, IsGestureParam(i) ? Default(i) : values[i]);
    };
    appendValues(container.params);
    // Slot A comes before slot B, each as its filled byte followed by its values; the reader
    // expects this order.
    for (const RecallSlot* slot : {&container.recallA, &container.recallB}) {
        out.push_back(slot->filled ? 1 : 0);
        appendValues(slot->values);
    }
    AppendInt32LE(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(header.size())));
    out.insert(out.end(), header.begin(), header.end());
    if (lanes != nullptr) {
        AppendInt32LE(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(lanes->size())));
        out.insert(out.end(), lanes->begin(), lanes->end());
    }
}

bool ReadStateChunk(DelayEngine& container, const std::uint8_t* data, std::size_t size,
                    std::vector<std::uint8_t>* headerOut, std::vector<std::uint8_t>* lanesOut) {
    // Cleared before any check, so every early false return leaves no stale loop blob.
    if (lanesOut != nullptr) lanesOut->clear();
    if (data == nullptr || size < 4) return false;
    ReadCursor c{data, 0, size, true};
    if (ReadInt32LE(c) != kStateChunkMagic) return false;

    const auto version = static_cast<std::uint32_t>(ReadInt32LE(c));
    const std::int32_t count = ReadInt32LE(c);
    // Checked after both reads: a cut-off read returns 0 and clears ok, so this one test covers
    // both.
    if (!c.ok || version == 0 || count < 1 || count > kStateChunkMaxCount) return false;

    // Reads as many values as the chunk declares, which keeps the position on the layout; entries
    // past kNumParams are then ignored by EntryOrDefault.
    auto readVector = [&c, count](std::vector<double>& v) {
        v.resize(static_cast<std::size_t>(count));
        for (double& x : v) x = ReadDoubleLE(c);
    };
    std::vector<double> values, slotValues[2];
    bool slotFilled[2] = {false, false};
    readVector(values);
    for (int s = 0; s < 2; ++s) {
        // Only a byte of exactly 1 marks a slot filled; 2 reads as empty.
        slotFilled[s] = ReadByte(c) == 1;
        readVector(slotValues[s]);
    }
    if (!c.ok) return false;

    // The length is signed on disk; a negative one must never reach a copy.
    const std::int32_t headerLength = ReadInt32LE(c);
    // The negative case is ruled out before the size_t cast, so -1 can never become a huge length.
    if (!c.ok || headerLength < 0 || static_cast<std::size_t>(headerLength) > c.left) return false;
    const std::uint8_t* headerBytes = data + c.pos;
    c.pos += static_cast<std::size_t>(headerLength);
    c.left -= static_cast<std::size_t>(headerLength);

    // The lanes field is optional: fewer than 4 bytes left, a negative length or one that runs
    // past the end leaves lanesOut empty, and the chunk is still accepted.
    if (lanesOut != nullptr && c.left >= 4) {
        const std::int32_t lanesLength = ReadInt32LE(c);
        if (lanesLength >= 0 && static_cast<std::size_t>(lanesLength) <= c.left) {
            lanesOut->assign(data + c.pos, data + c.pos + lanesLength);
        }
    }

    // Accepted: from here on the container and the header change.
    if (headerOut != nullptr) headerOut->assign(headerBytes, headerBytes + headerLength);
    // Each vector is migrated with the chunk's version before entries are picked, so defaults fill
    // whatever the migrated vector lacks.
    Migrate(values, version);
    Migrate(slotValues[0], version);
    Migrate(slotValues[1], version);
    for (int i = 0; i < kNumParams; ++i) container.SetParam(i, EntryOrDefault(values, i));
    RecallSlot* slots[2] = {&container.recallA, &container.recallB};
    for (int s = 0; s < 2; ++s) {
        // Slot values are stored directly into the slots rather than through SetParam.
        slots[s]->filled = slotFilled[s];
        for (int i = 0; i < kNumParams; ++i) slots[s]->values[i] = EntryOrDefault(slotValues[s], i);
    }
    return true;
}
