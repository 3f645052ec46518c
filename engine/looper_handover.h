#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/loop_lanes.h"
#include "engine/params.h"

// The looper's lanes, in order: dub pad, bend, choke, catch arm, catch, hold, slow, next-step trigger.
inline constexpr int kEngineLaneCount = 8;

// The engine's side of the gesture looper: its eight lanes, what feeds them from the raw values and what
// their playback makes of the sample's values. The lanes themselves are shared with the user-interface
// side, which posts a loop (PostLoopBlob) and reads the view and the loop back (Lanes()); everything else
// runs on the audio thread and allocates nothing once Configure has made the lanes.
class LooperHandover {
public:
    LooperHandover() = default;
    LooperHandover(const LooperHandover&) = delete;
    LooperHandover& operator=(const LooperHandover&) = delete;

    // Makes the lanes if there are none yet and sets them up, and drops a pending loop action; the same
    // lanes every time, so a recorded loop survives a change of sample rate.
    void Configure();
    // The user-interface side's post (under its owner's lanes mutex).
    bool PostLoopBlob(const std::uint8_t* data, std::size_t size);

    // The loop length (bars) asked for, and one loop action for the next block.
    void RequestBars(int bars) noexcept { barsRequest_ = bars; }
    void RequestAction() noexcept { oneShot_ = 1; }

    // A block's start: hands the raw values' loop switches and the requests to the lanes; true while the
    // looper runs (armed, recording, playing or overdubbing).
    bool ApplyControls(const double* params);
    // One sample at a loop position (beats or periods): records the raw values' gestures and plays the
    // loop back into Params(). True when the loop plays a step press back (not the user's own edge).
    bool Advance(const double* params, double position, bool nextStepEdge);
    // The raw values with the loop's playback applied, as Advance last made them.
    const double* Params() const noexcept { return params_; }

    LoopLanes* Lanes() noexcept { return lanes_.get(); }
    const LoopLanes* Lanes() const noexcept { return lanes_.get(); }

private:
    std::unique_ptr<LoopLanes, LoopLanesFree> lanes_{new LoopLanes};
    LaneRecord in_[kEngineLaneCount] = {};  // the looper's input and output of this sample
    LaneRecord out_[kEngineLaneCount] = {};
    double params_[kNumParams] = {};  // raw values with the looper's output applied (this sample)
    std::uint8_t oneShot_ = 0;        // one-shot loop action requested for the next block
    std::int32_t barsRequest_ = 2;    // loop length in bars requested by the plug-in
};
