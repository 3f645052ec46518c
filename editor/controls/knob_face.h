#pragma once

// The knob's filmstrip and face, shared by the knob control that shows the strips and the art generator
// that draws them (the generator sees this header alone of the editor's controls).

// The filmstrip: 129 square frames (0..128), 12 per row, row after row; frame 0 is the pointer at the
// lowest position (-225 degrees in screen coordinates, 0 pointing right, y down), frame 128 at the
// highest, over a 270-degree sweep.
inline constexpr int kKnobFrames = 129;
inline constexpr int kKnobFramesPerRow = 12;
inline constexpr int kKnobRows = (kKnobFrames + kKnobFramesPerRow - 1) / kKnobFramesPerRow;
inline constexpr double kKnobStartDegrees = -225;
inline constexpr double kKnobSweepDegrees = 270;

// The knob's outer edge as a fraction of half its cell, per skin: the control draws a knob of radius r
// from a cell 2 r / ratio wide, and the generator paints the edge at ratio x half the cell.
inline constexpr double kKnobFaceCream = 0.918;
inline constexpr double kKnobFacePhenolic = 0.777;
