#include "engine/looper_handover.h"

#include <algorithm>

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

void LooperHandover::Configure() {
    if (!lanes_) lanes_.reset(new LoopLanes);
    lanes_->Configure(kEngineLaneCount, kEngineLanes);
    oneShot_ = 0;
}

bool LooperHandover::PostLoopBlob(const std::uint8_t* data, std::size_t size) {
    return lanes_ && lanes_->PostLoopBlob(data, size);
}

bool LooperHandover::ApplyControls(const double* params) {
    LoopControls controls;
    controls.record = On(params[kPerfLoopRec]);
    controls.play = On(params[kPerfLoopPlay]);
    controls.clear = On(params[kPerfLoopClear]);
    controls.oneShot = oneShot_;
    controls.bars = barsRequest_;
    lanes_->ApplyCommands(controls);
    oneShot_ = 0;
    const LoopState s = lanes_->CurrentState();
    return s == LoopArmed || s == LoopRecording || s == LoopPlaying || s == LoopOverdubbing;
}

bool LooperHandover::Advance(const double* params, double position, bool nextStepEdge) {
    for (LaneRecord& r : in_) r = LaneRecord{};
    in_[0].on = On(params[kPerfXyOn]);
    in_[0].values[0] = static_cast<float>(params[kPerfX]);
    in_[0].values[1] = static_cast<float>(params[kPerfY]);
    in_[1].on = On(params[kPerfBendOn]);
    in_[1].values[0] = static_cast<float>((params[kPerfBend] + 24) / 48);
    for (int k = 0; k < 5; ++k) in_[2 + k].on = On(params[kSwitchLaneParams[k]]);
    in_[7].trigger = nextStepEdge;

    lanes_->Advance(position, in_, out_);

    std::copy(params, params + kNumParams, params_);
    // The user's own pad and bend win: the loop steers them only while the user leaves them alone.
    if (!On(params[kPerfXyOn])) {
        if (out_[0].on) {
            params_[kPerfXyOn] = 1;
            params_[kPerfX] = out_[0].values[0];
            params_[kPerfY] = out_[0].values[1];
        } else {
            params_[kPerfXyOn] = 0;
        }
    }
    if (!On(params[kPerfBendOn])) {
        params_[kPerfBendOn] = out_[1].on ? 1 : 0;
        if (out_[1].on) params_[kPerfBend] = std::clamp(out_[1].values[0] * 48.0 - 24.0, -24.0, 24.0);
    }
    for (int k = 0; k < 5; ++k)
        if (out_[2 + k].on) params_[kSwitchLaneParams[k]] = 1;
    return out_[7].trigger && !in_[7].trigger;
}
