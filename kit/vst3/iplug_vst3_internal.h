#pragma once
// Shared by the source files of the VST3 wrapper (iplug_vst3*.cpp) only.
#include <algorithm>
#include <cmath>

namespace kit::vst3::detail {

constexpr int kMaxOutputs = 2;
constexpr int kMaxInputs = 2;

inline int Round127(double normalized) {
    const double v = std::clamp(normalized, 0.0, 1.0) * 127.0;
    return static_cast<int>(std::lround(v));
}

// A normalised value from the host: NaN is refused, everything else is held to 0..1.
inline bool CleanNormalized(double value, double& out) {
    if (std::isnan(value)) return false;
    out = std::clamp(value, 0.0, 1.0);
    return true;
}

}  // namespace kit::vst3::detail
