#pragma once
// A LoopLanes driven the way the engine drives it: block controls, then one Advance per sample while
// the looper is active, with the musical position moving at a chosen speed (frames per sample).
#include "engine/loop_lanes.h"

#include <cstdint>
#include <vector>

namespace looptest {

// The engine's eight lanes: dub pad (2 values), bend (1 value), choke, catch arm, catch, hold, slow,
// and the next-step trigger.
inline constexpr LaneDescriptor kEngineLanes[8] = {
    {1, kLaneValue, 2}, {2, kLaneValue, 1}, {3, kLaneValue, 0}, {4, kLaneValue, 0},
    {5, kLaneValue, 0}, {6, kLaneValue, 0}, {7, kLaneValue, 0}, {8, kLaneTrigger, 0},
};
inline constexpr int kPad = 0, kBend = 1, kChoke = 2, kHold = 5, kStep = 7;

inline bool LooperActive(LoopState s) {
    return s == LoopArmed || s == LoopRecording || s == LoopPlaying || s == LoopOverdubbing;
}

struct LoopRig {
    LoopLanes lp;
    LoopControls controls;
    LaneRecord in[16] = {};
    LaneRecord out[16] = {};
    double beat = 0.0;
    double framesPerSample = 0.5;

    LoopRig() {
        lp.Configure(8, kEngineLanes);
        controls.bars = 1;
    }

    // One block: the controls (a one-shot is consumed), then `samples` samples.
    void Block(int samples = 0) {
        lp.ApplyCommands(controls);
        controls.oneShot = 0;
        Run(samples);
    }
    void Run(int samples) {
        for (int k = 0; k < samples; ++k) {
            if (LooperActive(lp.CurrentState())) lp.Advance(beat, in, out);
            in[kStep].trigger = 0;  // a trigger lasts one sample
            beat += framesPerSample / kLoopFramesPerBeat;
        }
    }
    // Samples needed to move the position by `frames` gesture frames.
    int SamplesFor(double frames) const { return static_cast<int>(frames / framesPerSample + 0.5); }

    // One sample after each edge, so an arm's first sample sees the hands as they were before.
    void RecordEdge() {
        controls.record = 1;
        Block(1);
        controls.record = 0;
        Block(1);
    }
    void ClearEdge() {
        controls.clear = 1;
        Block();
        controls.clear = 0;
        Block();
    }
    void OneShot() {
        controls.oneShot = 1;
        Block();
    }

    // A choke press lasting `frames` frames, starting the recording when armed.
    void PressChoke(double frames) {
        in[kChoke].on = 1;
        Run(SamplesFor(frames));
        in[kChoke].on = 0;
    }

    // Records a 1-bar loop whose choke lane is on for the first `onFrames` frames, then commits it
    // with a record edge: the looper ends Playing with play held.
    void RecordLoop(double onFrames = 40) {
        controls.play = 1;
        Block();
        RecordEdge();
        PressChoke(onFrames);
        Run(SamplesFor(100));
        RecordEdge();
    }

    std::vector<std::uint8_t> PlayBlob() const {
        std::vector<std::uint8_t> blob;
        const LoopStateWord w = lp.stateWord.load();
        if (LoopWordValid(w)) lp.WriteBlob(blob, LoopWordSlot(w), LoopWordBars(w));
        return blob;
    }
};

}  // namespace looptest
