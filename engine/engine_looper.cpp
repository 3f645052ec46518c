// The engine's side of the gesture looper: its eight lanes, what feeds them and what their playback
// does to the sample's values.
#include <algorithm>

#include "engine/delay_engine.h"

namespace {

constexpr LaneDescriptor kEngineLanes[kEngineLaneCount] = {
    {1, kLaneValue, 2},    // dub pad: X (Perf Filter), Y (Perf Feedback)
    {2, kLaneValue, 1},    // bend: amount mapped -24..24 -> 0..1
    {3, kLaneValue, 0},    // choke
    {4, kLaneValue, 0},    // catch arm
    {5, kLaneValue, 0},    // catch
    {6, kLaneValue, 0},    // hold
    {7, kLaneValue, 0},    // slow
    {8, kLaneTrigger, 0},  // next step
};

// Lanes 2..6: a replayed press switches the gesture on; only the user switches it off.
constexpr int kSwitchLaneParams[5] = {kPerfChoke, kPerfCatchArm, kPerfCatch, kHold, kSlowdown};

}  // namespace

void DelayEngine::ConfigureLooper() {
    if (!lanes) lanes.reset(new LoopLanes);
    // The same lanes every time, so a recorded loop survives a change of sample rate.
    lanes->Configure(kEngineLaneCount, kEngineLanes);
}

bool DelayEngine::ApplyLoopBlob(const std::uint8_t* data, std::size_t size) {
    return lanes && lanes->PostLoopBlob(data, size);
}

bool DelayEngine::ApplyLoopControls() {
    LoopControls controls;
    controls.record = On(params[kPerfLoopRec]);
    controls.play = On(params[kPerfLoopPlay]);
    controls.clear = On(params[kPerfLoopClear]);
    controls.oneShot = loopOneShot;
    controls.bars = loopBarsRequest;
    lanes->ApplyCommands(controls);
    loopOneShot = 0;
    const LoopState s = lanes->CurrentState();
    return s == LoopArmed || s == LoopRecording || s == LoopPlaying || s == LoopOverdubbing;
}

bool DelayEngine::AdvanceLooper(double position, bool nextStepEdge) {
    for (LaneRecord& r : laneIn) r = LaneRecord{};
    laneIn[0].on = On(params[kPerfXyOn]);
    laneIn[0].values[0] = static_cast<float>(params[kPerfX]);
    laneIn[0].values[1] = static_cast<float>(params[kPerfY]);
    laneIn[1].on = On(params[kPerfBendOn]);
    laneIn[1].values[0] = static_cast<float>((params[kPerfBend] + 24) / 48);
    for (int k = 0; k < 5; ++k) laneIn[2 + k].on = On(params[kSwitchLaneParams[k]]);
    laneIn[7].trigger = nextStepEdge;

    lanes->Advance(position, laneIn, laneOut);

    std::copy(params, params + kNumParams, laneParams);
    // The user's own pad and bend win: the loop steers them only while the user leaves them alone.
    if (!On(params[kPerfXyOn])) {
        if (laneOut[0].on) {
            laneParams[kPerfXyOn] = 1;
            laneParams[kPerfX] = laneOut[0].values[0];
            laneParams[kPerfY] = laneOut[0].values[1];
        } else {
            laneParams[kPerfXyOn] = 0;
        }
    }
    if (!On(params[kPerfBendOn])) {
        laneParams[kPerfBendOn] = laneOut[1].on ? 1 : 0;
        if (laneOut[1].on) laneParams[kPerfBend] = std::clamp(laneOut[1].values[0] * 48.0 - 24.0, -24.0, 24.0);
    }
    for (int k = 0; k < 5; ++k)
        if (laneOut[2 + k].on) laneParams[kSwitchLaneParams[k]] = 1;
    return laneOut[7].trigger && !laneIn[7].trigger;
}
