#pragma once

// The knob filmstrip: 129 square frames (0..128), 12 per row, row after row; frame 0 is the pointer at
// the lowest position, frame 128 at the highest, over a 270-degree sweep.
constexpr int kKnobFrames = 129;
constexpr int kKnobFramesPerRow = 12;

struct KnobFrame {
    int index = 0;            // frame 0..128
    int column = 0, row = 0;  // its cell in the strip
    double turnDegrees = 0;   // the remaining fraction of a frame step, as a rotation of the frame
};

// The frame that shows the normalised position `pos` (clamped to 0..1). The nearest frame is drawn and
// turned by the rest, so the pointer moves smoothly between frames.
KnobFrame KnobFrameFor(double pos);

// The interval parameter of a sequence step (clamped to 1..3): the continuous semitone amount or the
// musical interval list.
int StepIntervalParam(int step, bool continuous);
