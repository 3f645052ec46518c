#pragma once
// Knob filmstrips ("cream-big", "phenolic-big", "phenolic-small") and their base images.

#include "editor/controls/knob_face.h"
#include "resources/art/art.h"

namespace art {

enum class KnobSkin { Cream, Phenolic, PhenolicSmall };

// Pointer angle of a frame in radians, screen coordinates (0 pointing right, y down).
double KnobFrameAngle(int frame);
// Side of one square cell: 256 for the big strips, 64 for the small one.
int KnobCellSize(KnobSkin skin);

cairo_surface_t* DrawKnobStrip(KnobSkin skin);  // 12 x 11 cells, 129 frames row after row
cairo_surface_t* DrawKnobBase(KnobSkin skin);   // one cell: the shadow under the knob

}  // namespace art
