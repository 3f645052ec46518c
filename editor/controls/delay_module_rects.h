#pragma once
#include "kit/graphics/igraphics_structs.h"

// The four parts of the base delay panel, arranged by the panel's width: one row (strip), stacked
// (narrower than 240), or side by side with a small or large value box (from 580).
struct DelayModuleRects {
    kit::IRECT title, modeSwitch, valueBox, secondary;
};

DelayModuleRects DelayModuleSubRects(const kit::IRECT& bounds, bool strip);
