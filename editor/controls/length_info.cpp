#include "editor/controls/length_info.h"

#include <algorithm>
#include <cmath>

#include "editor/controls/value_texts.h"
#include "engine/params.h"

LengthInfo MakeLengthInfo(int index, bool on, bool stepMode, bool reverse) {
    LengthInfo info;
    if (!on) return info;
    const int k = std::clamp(index, 0, 12);
    info.fraction = std::min(StepLengthBeats(k) * 0.25, 1.0);
    info.overBar = k == 0;
    // The epsilon keeps a length that ends exactly on a cell border from reaching into the next cell.
    info.cells = static_cast<std::int32_t>(std::ceil(16 * info.fraction - 1e-9));
    info.name = StepLengthName(k);
    info.faded = stepMode;
    info.reverse = reverse;
    return info;
}
