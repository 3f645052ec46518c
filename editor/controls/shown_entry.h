#pragma once
// Which entry a list control shows (the length bars and the choice drop-downs). A control on the main
// page or on every page shows what plays now: the value the audio engine last published, which
// modulation may move, rounded to the nearest entry. A control elsewhere shows the stored value,
// truncated as lists are read.
#include <cmath>

#include "plugin/editor_state.h"

// Whether a control laid out by a record of page `recordPage` shows the published value.
constexpr bool ShowsPublishedEntry(int recordPage) { return recordPage == PageMain || recordPage == PageAlways; }

// The entry shown: with `published`, the published value rounded (halves away from zero; 0 for a value
// that is not finite), else the stored entry.
inline int ShownEntry(bool published, double publishedValue, int storedEntry) {
    if (!published) return storedEntry;
    return static_cast<int>(std::isfinite(publishedValue) ? std::round(publishedValue) : 0.0);
}
