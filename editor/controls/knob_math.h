#pragma once

#include "editor/controls/knob_face.h"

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
