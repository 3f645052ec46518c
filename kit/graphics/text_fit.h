#pragma once
// Fitting a text of unknown length into a fixed field: shrink it, but never below a readable size, then
// wrap it (when the field is tall enough and more than one line is allowed), then end it with "…".
#include <string>
#include <vector>

#include "kit/graphics/igraphics.h"

namespace kit {

// The smallest text size (design units) a fitted text is drawn at: a capital letter of the kit's fonts
// stands about 9 px tall at scale 1.
inline constexpr float kMinReadableTextSize = 13.f;

struct IFittedText {
    IText style;                     // the style at the size chosen
    std::vector<std::string> lines;  // one or more lines, the last one elided when the text did not fit
    float lineHeight = 0.f;
};

// Fits str into bounds with the style's font and alignment: the size shrinks from the style's own toward
// minSize until the widest line fits the width (never below minSize, never above the style's size); a
// text still too wide at minSize is wrapped at blanks into at most maxLines lines (as many as the
// height holds at that size, at least one), and the last line that does not fit ends with "…".
IFittedText FitText(const IGraphics& g, const IText& style, const std::string& str, const IRECT& bounds,
                    int maxLines = 1, float minSize = kMinReadableTextSize);

// Draws a fitted text: its lines stacked and centred vertically in bounds, each aligned as the style says.
void DrawFittedText(IGraphics& g, const IFittedText& text, const IRECT& bounds);

}  // namespace kit
