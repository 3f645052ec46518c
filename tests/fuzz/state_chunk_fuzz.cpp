// Feeds arbitrary bytes to the state chunk reader. An accepted chunk must leave every value finite and
// inside its range, gesture parameters at their defaults, and survive a write and a second read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/state_chunk.h"

namespace {

// Every parameter must be finite and within its range. Both recall snapshots need only finite
// values. The gesture parameters from kPerfBendOn to kPerfLoopClear must sit at their defaults in
// all three places.
bool Sane(const DelayEngine& e) {
    for (int i = 0; i < kNumParams; ++i) {
        const ParamDef& d = GetParamDef(i);
        const double v = e.params[i];
        if (!std::isfinite(v) || v < d.minValue || v > d.maxValue) return false;
        if (!std::isfinite(e.recallA.values[i]) || !std::isfinite(e.recallB.values[i])) return false;
        if (i >= kPerfBendOn && i <= kPerfLoopClear &&
            (v != d.defaultValue || e.recallA.values[i] != d.defaultValue || e.recallB.values[i] != d.defaultValue))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both engines are kept across inputs, so each read starts from whatever state earlier inputs
    // left behind.
    static auto first = std::make_unique<DelayEngine>();
    static auto second = std::make_unique<DelayEngine>();
    std::vector<std::uint8_t> header, lanes;
    if (!ReadStateChunk(*first, data, size, &header, &lanes)) return 0;
    if (!Sane(*first)) __builtin_trap();
    // The side buffers come out of the input, so neither can be larger than it.
    if (lanes.size() > size || header.size() > size) __builtin_trap();

    std::vector<std::uint8_t> written, header2, lanes2;
    WriteStateChunk(*first, header, written, &lanes);
    // The written size must be exactly the fixed part, plus the header, plus four bytes, plus the
    // lanes.
    if (written.size() != kStateChunkFixedBytes + header.size() + 4 + lanes.size()) __builtin_trap();
    if (!ReadStateChunk(*second, written.data(), written.size(), &header2, &lanes2)) __builtin_trap();
    // A second read of the written chunk must give back the same header and lanes bytes.
    if (header2 != header || lanes2 != lanes) __builtin_trap();
    // It must also give the same parameters, both recall snapshots' values and their filled flags.
    for (int i = 0; i < kNumParams; ++i) {
        if (second->params[i] != first->params[i] || second->recallA.values[i] != first->recallA.values[i] ||
            second->recallB.values[i] != first->recallB.values[i])
            __builtin_trap();
    }
    if (second->recallA.filled != first->recallA.filled || second->recallB.filled != first->recallB.filled)
        __builtin_trap();
    return 0;
}
