#include "kit/graphics/text_fit.h"

#include <algorithm>
#include <cmath>

#include "kit/graphics/utf8.h"

namespace kit {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
// Lines of a wrapped text are this many text sizes apart.
constexpr float kLineSpacing = 1.25f;

float Width(const IGraphics& g, const IText& style, const std::string& s) {
    IRECT r;
    return g.MeasureText(style, s.c_str(), r);
}

// The longest start of s (whole characters) that fits width with "…" after it.
std::string Elide(const IGraphics& g, const IText& style, const std::string& s, float width) {
    if (Width(g, style, s) <= width) return s;
    std::string head = s;
    while (!head.empty()) {
        head.resize(utf8::PrevBoundary(head, head.size()));
        while (!head.empty() && head.back() == ' ') head.pop_back();
        if (Width(g, style, head + kEllipsis) <= width) break;
    }
    return head + kEllipsis;
}

}  // namespace

IFittedText FitText(const IGraphics& g, const IText& style, const std::string& str, const IRECT& bounds, int maxLines,
                    float minSize) {
    IFittedText out;
    out.style = style;
    const float width = std::max(0.f, bounds.W());
    const float floorSize = std::min(style.mSize, minSize);
    float w = Width(g, out.style, str);
    // Text widths grow in proportion to the size, within the rounding of the glyph metrics: one scaled
    // guess, then small steps for what rounding leaves over.
    if (w > width && w > 0.f) {
        out.style.mSize = std::max(floorSize, style.mSize * width / w);
        for (w = Width(g, out.style, str); w > width && out.style.mSize > floorSize; w = Width(g, out.style, str))
            out.style.mSize = std::max(floorSize, out.style.mSize - 0.25f);
    }
    out.lineHeight = out.style.mSize * kLineSpacing;
    if (w <= width) {
        out.lines.push_back(str);
        return out;
    }
    // Still too wide at the smallest size: wrap at blanks into the lines the height holds.
    const int fit = std::max(1, static_cast<int>(std::floor(bounds.H() / out.lineHeight)));
    const int lines = std::max(1, std::min(maxLines, fit));
    std::string rest = str;
    while (static_cast<int>(out.lines.size()) < lines - 1 && Width(g, out.style, rest) > width) {
        size_t cut = std::string::npos;
        for (size_t at = rest.find(' '); at != std::string::npos; at = rest.find(' ', at + 1)) {
            if (Width(g, out.style, rest.substr(0, at)) > width) break;
            cut = at;
        }
        if (cut == std::string::npos) break;  // a first word wider than the field: elided below
        out.lines.push_back(rest.substr(0, cut));
        rest = rest.substr(rest.find_first_not_of(' ', cut) == std::string::npos ? rest.size()
                                                                                 : rest.find_first_not_of(' ', cut));
    }
    out.lines.push_back(Elide(g, out.style, rest, width));
    return out;
}

void DrawFittedText(IGraphics& g, const IFittedText& text, const IRECT& bounds) {
    const float n = static_cast<float>(text.lines.size());
    float top = bounds.MH() - n * text.lineHeight * 0.5f;
    for (const std::string& line : text.lines) {
        IText style = text.style;
        style.mVAlign = EVAlign::Middle;
        g.DrawText(style, line.c_str(), IRECT(bounds.L, top, bounds.R, top + text.lineHeight));
        top += text.lineHeight;
    }
}

}  // namespace kit
