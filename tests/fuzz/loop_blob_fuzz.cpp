// Loop blobs come from host projects: any byte string must be rejected cleanly or loaded into a slot
// without reading or writing out of bounds, and what loads must save again as a valid blob.
#include "engine/loop_blob.h"
#include "engine/loop_lanes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr LaneDescriptor kLanes[8] = {
    {1, kLaneValue, 2}, {2, kLaneValue, 1}, {3, kLaneValue, 0}, {4, kLaneValue, 0},
    {5, kLaneValue, 0}, {6, kLaneValue, 0}, {7, kLaneValue, 0}, {8, kLaneTrigger, 0},
};

LoopLanes& Looper() {
    static LoopLanes* lanes = [] {
        auto* l = new LoopLanes;
        l->Configure(8, kLanes);
        return l;
    }();
    return *lanes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t bars = 0;
    const bool valid = ValidateLoopBlob(data, size, bars);
    LoopLanes& lp = Looper();
    // The post validates again and reads the blob into the spare slot; the take makes it the loop.
    const bool posted = lp.PostLoopBlob(data, size);
    if (posted != (valid || size == 0)) std::abort();
    lp.ApplyCommands(LoopControls{});
    std::vector<std::uint8_t> saved;
    lp.ReadLoopBlob(saved);
    if (valid) {
        std::int32_t savedBars = 0;
        if (!ValidateLoopBlob(saved.data(), saved.size(), savedBars) || savedBars != bars) std::abort();
        // Loading what was saved gives the same loop again.
        lp.PostLoopBlob(saved.data(), saved.size());
        lp.ApplyCommands(LoopControls{});
        std::vector<std::uint8_t> again;
        lp.ReadLoopBlob(again);
        if (again != saved) std::abort();
    } else if (!saved.empty()) {
        std::abort();
    }
    return 0;
}
