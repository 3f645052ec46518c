#pragma once

// Mappings of the perform page's continuous surfaces (dub pad and bend ribbon).

// The Filter cutoff (Hz) that dub-pad position x (0..1, clamped) stands for: exponential over the
// Filter parameter's range, 300 Hz at 0 and 12000 Hz at 1.
double DubPadCutoff(double x);

// The Feedback setting that dub-pad height y stands for on the knobs: below the knee the engine's
// DubKnee(y) on the knob's scale (y / 0.87 x 0.9; negative y gives 0), and 1 over the whole runaway band
// from the knee up.
double DubPadFeedback(double y);

// The bend in semitones at point (x, y) of a ribbon occupying (left, top, right, bottom). The ribbon is
// tall when it is higher than wide; its usable length runs between 18 px insets at both ends of the long
// axis, from -24 semitones (bottom or left) over the eleven musical intervals to +24. With snap the bend
// is the nearest interval, else linear between neighbouring intervals. A ribbon whose long axis is 36 px
// or shorter has no usable length: every point is its middle, 0 semitones.
double BendAt(float left, float top, float right, float bottom, float x, float y, bool snap);

// The ribbon position 0..1 of a bend in semitones: the inverse of BendAt without snap; clamped at both
// ends.
double BendToRibbonPosition(double semitones);

// The dub pad's position 0..1 along one axis: offset from the axis's zero edge over the pad's extent,
// clamped. A pad of no extent (0 or negative) maps every point to 0.
float PadFraction(float offset, float extent);
