#pragma once
// The pieces of the performance pads that do not draw: the face image for a pad's size, the image cache,
// and where a long subtitle or hint breaks into two lines.
#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "kit/graphics/ibitmap.h"

// Skins of the pad faces, by index: 0 "cream", 1 "dark", 2 "teal", 3 "teal-on", 4 "coral".
constexpr int kPadSkinCream = 0;
constexpr int kPadSkinCoral = 4;

// The row of the nine pad size classes nearest to a w x h pad (sum of the width and height distances; on a
// tie the earlier row wins). Row 0 is 226 x 122, row 1 "-tall" 226 x 186, ... row 8 "-book".
int PadSizeClass(float w, float h);
// "pad-" + skin + the size class's suffix + "-down" when pressed + ".png". Only the plain and "-tall"
// classes have images; the others name nothing and their pads draw a card.
std::string PadFaceName(int skin, float w, float h, bool pressed);

// Bitmaps by image name, each loaded once: a name that found no image keeps its empty bitmap and is not
// looked up again.
class PadFaceCache {
public:
    using Loader = std::function<kit::IBitmap(const std::string& name)>;
    const kit::IBitmap& Get(const std::string& name, const Loader& load);
    std::size_t Size() const { return mFaces.size(); }

private:
    std::map<std::string, kit::IBitmap> mFaces;
};

// Where a text breaks into two lines: the first blank at or after byte n / 2 - 2 (n the text's length in
// bytes), or npos when there is none or the text is shorter than 4 bytes.
std::size_t FindSplitBlank(const std::string& text);
