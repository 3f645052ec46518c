/*
 * Implements the shared drawing helpers on top of the kit's drawing calls. Each function that
 * builds a path clears the path first and then fills or strokes it, so nothing carries over
 * between calls. The LED colours stay local to DrawLed.
 */
#include "editor/controls/foundation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "kit/graphics/utf8.h"

using kit::IColor;
using kit::IGraphics;
using kit::IRECT;
using Palette::ColorHaloCore;
using Palette::ColorHaloEdge;
using Palette::ColorInsetDim;
using Palette::ColorOutline;
using Palette::ColorShadow;
using Palette::ColorShell;

namespace {

// A lit LED: its glass from the highlight through amber to the deep edge, and its rim.
constexpr IColor kLedLitHighlight{255, 255, 236, 190};
constexpr IColor kLedLitAmber{255, 252, 160, 70};
constexpr IColor kLedLitEdge{255, 214, 92, 40};
constexpr IColor kLedLitRim{255, 120, 50, 20};
// An unlit LED: dark teal glass, its rim, and the light catching the lower edge of its socket.
constexpr IColor kLedDarkCentre{255, 20, 50, 56};
constexpr IColor kLedDarkEdge{255, 8, 30, 35};
constexpr IColor kLedDarkRim{255, 6, 22, 26};
constexpr IColor kLedSocketLight{80, 255, 255, 255};

}  // namespace

// For example, (250, 100, 5) shifted by +15 gives (255, 115, 20).
IColor ShiftColor(const IColor& c, int n) {
    auto ch = [n](int v) { return std::clamp(v + n, 0, 255); };
    return {c.A, ch(c.R), ch(c.G), ch(c.B)};
}

// For example, 11 gives 15.6 and 20 gives 24.
float TextPointSize(float s) { return std::max(13.f, s) * 1.2f; }

kit::IText TextStyle(const char* font, float s, const IColor& colour, kit::EAlign align) {
    return kit::IText(TextPointSize(s), colour, font, align, kit::EVAlign::Middle, 0.f);
}

void DrawArrow(IGraphics& g, float x1, float y1, float x2, float y2, const IColor& colour, float width, float head) {
    g.DrawLine(colour, x1, y1, x2, y2, nullptr, width);
    // `a` is the shaft's angle. The tip lies 2 units further along it, and the two back corners
    // lie `head` behind the end, turned ±0.42 rad. For a shaft pointing right, they sit at x2 −
    // 0.913·head and y2 ∓ 0.408·head.
    const float a = std::atan2(y2 - y1, x2 - x1);
    constexpr float kHalfAngle = 0.42f;  // radians
    g.PathClear();
    g.PathMoveTo(x2 + 2.f * std::cos(a), y2 + 2.f * std::sin(a));
    g.PathLineTo(x2 - head * std::cos(a - kHalfAngle), y2 - head * std::sin(a - kHalfAngle));
    g.PathLineTo(x2 - head * std::cos(a + kHalfAngle), y2 - head * std::sin(a + kHalfAngle));
    g.PathClose();
    g.PathFill(colour);
}

void DrawRaisedCard(IGraphics& g, const IRECT& rect, const IColor& colour, float radius, bool flat) {
    // The shadow is drawn first, so the face covers all of it except a 3-unit band below.
    if (!flat) g.FillRoundRect(ColorShadow.WithAlpha(90), rect.GetVShifted(3.f), radius);
    g.PathClear();
    g.PathRoundRect(rect, radius);
    g.PathFill(kit::IPattern::CreateVerticalGradient(
        rect, {{ShiftColor(colour, 15), 0.f}, {colour, 0.55f}, {ShiftColor(colour, -17), 1.f}}));
    g.DrawRoundRect(ShiftColor(colour, -63), rect, radius, nullptr, 1.2f);
}

void DrawInsetPanel(IGraphics& g, const IRECT& rect, bool enabled, float radius) {
    // Alpha 60, shifted 2.5 units down, behind the face.
    g.FillRoundRect(ColorShadow.WithAlpha(60), rect.GetVShifted(2.5f), radius);
    const IColor face = enabled ? ColorShell : ColorInsetDim;
    g.PathClear();
    g.PathRoundRect(rect, radius);
    g.PathFill(kit::IPattern::CreateVerticalGradient(rect, {{face, 0.f}, {ShiftColor(face, -7), 1.f}}));
    g.DrawRoundRect(ColorOutline, rect, radius, nullptr, 1.f);
}

void DrawCaret(IGraphics& g, float x, float y, const IColor& colour) {
    g.PathClear();
    g.PathMoveTo(x - 6.f, y - 3.f);
    g.PathLineTo(x + 6.f, y - 3.f);
    g.PathLineTo(x, y + 4.f);
    g.PathClose();
    g.PathFill(colour);
}

void DrawDirectionGlyph(IGraphics& g, bool reverse, const IColor& colour, float cx, float cy, float size) {
    const float s = size;
    if (!reverse) {
        // Forward is a single outlined triangle, 1.7 × size wide.
        g.DrawTriangle(colour, cx - 0.75f * s, cy - s, cx - 0.75f * s, cy + s, cx + 0.95f * s, cy, nullptr, 1.4f);
        return;
    }
    const float h = 0.85f * s;
    // Two filled triangles centred at cx ± h, each pointing left. The tip of the right one meets
    // the base of the left one at cx, and the whole glyph is 3.4 × size wide.
    for (float x : {cx - h, cx + h}) g.FillTriangle(colour, x + h, cy - s, x + h, cy + s, x - h, cy);
}

void DrawShapeGlyph(IGraphics& g, int shape, const IRECT& rect, const IColor& colour) {
    const float L = rect.L, T = rect.T, R = rect.R, B = rect.B;
    const float w = R - L, h = B - T, my = (T + B) / 2.f, mx = L + w / 2.f;
    g.PathClear();
    auto poly = [&](std::initializer_list<std::pair<float, float>> pts) {
        bool first = true;
        for (auto [x, y] : pts) {
            if (first) g.PathMoveTo(x, y);
            else g.PathLineTo(x, y);
            first = false;
        }
    };
    switch (shape) {
        // The shapes are drawn as outlines in rect. Entry 0 runs from the middle up to the top at
        // a quarter, down to the bottom at three quarters, and back to the middle.
        case 0: poly({{L, my}, {L + 0.25f * w, T}, {L + 0.75f * w, B}, {R, my}}); break;
        case 1: {
            constexpr double kTwoPi = 6.283185307179586;
            // Entry 1 is one full sine cycle in 24 segments, starting at the middle and rising
            // first.
            for (int i = 0; i <= 24; ++i) {
                float x = L + i * w / 24.f, y = my - float(std::sin(kTwoPi * i / 24.0)) * h / 2.f;
                if (i == 0) g.PathMoveTo(x, y);
                else g.PathLineTo(x, y);
            }
            break;
        }
        // Entry 2 is high then low, with the edge at the centre. Entries 4 and 5 are two rising
        // and two falling ramps.
        case 2: poly({{L, T}, {mx, T}, {mx, B}, {R, B}}); break;
        case 4: poly({{L, B}, {mx, T}, {mx, B}, {R, T}}); break;
        case 5: poly({{L, T}, {mx, B}, {mx, T}, {R, B}}); break;
        default: {  // 3, stepped random, and every value outside the list
            // Four fixed levels, as fractions of the height from the top, each held for a quarter
            // of the width.
            constexpr float kLevels[4] = {0.30f, 0.85f, 0.10f, 0.60f};
            g.PathMoveTo(L, T + 0.3f * h);
            for (int i = 0; i < 4; ++i) {
                g.PathLineTo(L + i * w / 4.f, T + kLevels[i] * h);
                g.PathLineTo(L + (i + 1) * w / 4.f, T + kLevels[i] * h);
            }
            break;
        }
    }
    kit::IStrokeOptions round;
    round.mCapOption = kit::ELineCap::Round;
    round.mJoinOption = kit::ELineJoin::Round;
    round.mMiterLimit = 10.f;
    g.PathStroke(colour, 2.2f, round);
}

void DrawLed(IGraphics& g, float cx, float cy, float r, bool lit) {
    using kit::IPattern;
    if (lit) {
        g.PathClear();
        // The halo is a radial gradient out to twice the radius, drawn beneath the glass.
        g.PathCircle(cx, cy, 2.f * r);
        g.PathFill(IPattern::CreateRadialGradient(cx, cy, 2.f * r, {{ColorHaloCore, 0.f}, {ColorHaloEdge, 1.f}}));
        g.PathClear();
        g.PathCircle(cx, cy, r);
        // The glass gradient is centred 0.3 r up and to the left, which puts the highlight
        // off-centre.
        g.PathFill(
            IPattern::CreateRadialGradient(cx - 0.3f * r, cy - 0.3f * r, 1.2f * r,
                                           {{kLedLitHighlight, 0.f}, {kLedLitAmber, 0.45f}, {kLedLitEdge, 1.f}}));
        g.PathClear();
        g.PathCircle(cx, cy, r);
        g.PathStroke(kLedLitRim, 1.2f);
        return;
    }
    g.PathClear();
    g.PathCircle(cx, cy, r);
    // The unlit gradient is centred 0.3 r below the middle.
    g.PathFill(IPattern::CreateRadialGradient(cx, cy + 0.3f * r, r, {{kLedDarkCentre, 0.f}, {kLedDarkEdge, 1.f}}));
    g.PathClear();
    g.PathCircle(cx, cy, r);
    g.PathStroke(kLedDarkRim, 2.f);
    g.PathClear();
    // A faint ring 1.5 units larger and 1 unit lower.
    g.PathCircle(cx, cy + 1.f, r + 1.5f);
    g.PathStroke(kLedSocketLight, 1.f);
}

void DrawSpacedText(IGraphics& g, const char* text, float x, float y, float size, const IColor& colour,
                    float tracking) {
    if (!text) return;
    const kit::IText style = TextStyle(kFontBold, size, colour, kit::EAlign::Near);
    const std::string_view s(text);
    std::string one;
    // Decodes one code point at a time and draws each one alone in a cell twice the size wide.
    for (size_t pos = 0; pos < s.size();) {
        char32_t cp = kit::utf8::Next(s, pos);
        one.clear();
        kit::utf8::Append(one, cp);
        IRECT cell(x, y, x + 2.f * size, y + size + 4.f);
        g.DrawText(style, one.c_str(), cell);
        // MeasureText receives a copy, so the drawing cell stays untouched.
        IRECT measured = cell;
        float width = g.MeasureText(style, one.c_str(), measured);
        x += (cp == U' ' ? 0.4f * size : width) + tracking;
    }
}
