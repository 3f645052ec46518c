/*
 * Picks a pad's face image by nearest size class and skin, caches loaded bitmaps by name, and
 * finds where a long text breaks into two lines. PadFaceName feeds PadSizeClass's row suffix into
 * the file name. PadFaceCache::Get calls the caller's loader only the first time a name is asked
 * for.
 */
#include "editor/controls/pad_parts.h"

#include <cmath>

namespace {

struct PadSizeClassRow {
    const char* suffix;
    float w, h;
};

constexpr PadSizeClassRow kPadSizeClasses[9] = {
    {"", 226, 122},       {"-tall", 226, 186}, {"-phone", 164, 148},    {"-compact", 170, 78}, {"-dual", 353, 356},
    {"-strip", 132, 160}, {"-fold", 164, 236}, {"-foldtall", 164, 320}, {"-book", 164, 186},
};

constexpr const char* kPadSkinNames[5] = {"cream", "dark", "teal", "teal-on", "coral"};

}  // namespace

int PadSizeClass(float w, float h) {
    auto distance = [&](int i) { return std::fabs(kPadSizeClasses[i].w - w) + std::fabs(kPadSizeClasses[i].h - h); };
    int best = 0;
    for (int i = 1; i < 9; ++i)
        if (distance(i) < distance(best)) best = i;
    return best;
}

std::string PadFaceName(int skin, float w, float h, bool pressed) {
    // A skin outside 0 to 4 falls back to cream.
    const char* skinName = kPadSkinNames[skin >= 0 && skin < 5 ? skin : 0];
    return std::string("pad-") + skinName + kPadSizeClasses[PadSizeClass(w, h)].suffix + (pressed ? "-down" : "") +
           ".png";
}

const kit::IBitmap& PadFaceCache::Get(const std::string& name, const Loader& load) {
    auto it = mFaces.find(name);
    if (it == mFaces.end()) it = mFaces.emplace(name, load(name)).first;
    return it->second;
}

std::size_t FindSplitBlank(const std::string& text) {
    const std::size_t n = text.size();
    if (n < 4) return std::string::npos;
    // Example: "Dump the echoes" has 15 bytes, so the search starts at byte 5 and finds the blank
    // at 8, giving "Dump the" and "echoes". The n < 4 guard keeps the unsigned n / 2 - 2 from
    // wrapping.
    return text.find(' ', n / 2 - 2);
}
