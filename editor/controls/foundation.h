#pragma once
// What every editor control rests on: the layout mix-in, the palette, the text rule and the drawing
// functions that several controls and the page frame share. User-interface thread only; nothing here
// holds state.
#include "kit/graphics/igraphics.h"

struct LayoutRecord;

// The mix-in through which the layout hands a control its record. A control class derives from a kit
// control first and from Laid second; the editor build reaches ApplyLayout through a cast to Laid.
struct Laid {
    virtual ~Laid() = default;
    // Copies the record's style fields into the control (once per editor opening, before the control's
    // rectangles are set from the record). The default copies nothing.
    virtual void ApplyLayout(const LayoutRecord& record) { (void)record; }
};

// The colours of the editor. Each reader names the colour it uses: the nineteen of the palette first,
// then the colours of parts that two controls share, and black, which is only drawn at an alpha of its
// own (shadows). A colour that one part alone draws is named beside its reader.
namespace Palette {
inline constexpr kit::IColor ColorSand{255, 238, 231, 215};
inline constexpr kit::IColor ColorPaper{255, 244, 239, 228};
inline constexpr kit::IColor ColorStone{255, 214, 205, 188};
inline constexpr kit::IColor ColorCharcoal{255, 43, 39, 36};
inline constexpr kit::IColor ColorInk{255, 46, 42, 38};
inline constexpr kit::IColor ColorInkMuted{255, 104, 97, 88};
inline constexpr kit::IColor ColorCoral{255, 217, 105, 74};
inline constexpr kit::IColor ColorCoralLight{255, 244, 183, 163};
inline constexpr kit::IColor ColorTealDeep{255, 24, 80, 90};
inline constexpr kit::IColor ColorTeal{255, 46, 104, 114};
inline constexpr kit::IColor ColorTealLight{255, 128, 166, 170};
inline constexpr kit::IColor ColorCream{255, 242, 233, 214};
inline constexpr kit::IColor ColorSage{255, 206, 211, 201};
inline constexpr kit::IColor ColorApricot{255, 255, 176, 138};
inline constexpr kit::IColor ColorLinen{255, 214, 205, 186};
inline constexpr kit::IColor ColorShell{255, 251, 248, 241};
inline constexpr kit::IColor ColorOutline{255, 207, 198, 182};
inline constexpr kit::IColor ColorWhite{255, 252, 249, 243};
inline constexpr kit::IColor ColorInsetDim{255, 226, 221, 210};

inline constexpr kit::IColor ColorSwitchWell{255, 12, 50, 58};   // an off switch's face on a dark panel
inline constexpr kit::IColor ColorSwitchRim{255, 70, 120, 128};  // its outline, and a dim frame there
inline constexpr kit::IColor ColorHaloCore{150, 255, 150, 80};   // a lit dot's halo, centre to edge
inline constexpr kit::IColor ColorHaloEdge{0, 255, 120, 60};
inline constexpr kit::IColor ColorShadow{255, 0, 0, 0};
}  // namespace Palette

// The colour with red, green and blue each moved by n (n may be negative) and clamped to 0..255; alpha
// unchanged.
kit::IColor ShiftColor(const kit::IColor& c, int n);

// The text rule. The three fonts the editor registers:
inline constexpr const char* kFontBold = "Jost-700";
inline constexpr const char* kFontSemiBold = "Jost-600";
inline constexpr const char* kFontMedium = "Jost-500";
// The point size of nominal size s: max(13, s) x 1.2 (a size below 13 is raised before the factor).
float TextPointSize(float s);
// A text style by the rule: font, the point size of s, colour, horizontal alignment, vertically middle,
// angle 0, the kit's text-entry colours.
kit::IText TextStyle(const char* font, float s, const kit::IColor& colour, kit::EAlign align = kit::EAlign::Center);

// The shared drawing functions; coordinates in design units.
// A line from (x1, y1) to (x2, y2) with a filled head at (x2, y2): half-angle 0.42 rad, length `head`,
// tip 2 units beyond the end.
void DrawArrow(kit::IGraphics& g, float x1, float y1, float x2, float y2, const kit::IColor& colour, float width,
               float head);
// A card that stands out of the plate: shadow 3 units down (unless flat), a vertical gradient from the
// colour shifted +15 over the colour at 0.55 to the colour shifted -17, an outline shifted -63.
void DrawRaisedCard(kit::IGraphics& g, const kit::IRECT& rect, const kit::IColor& colour, float radius, bool flat);
// The drop-down caret: a small filled triangle pointing down, centred on x.
void DrawCaret(kit::IGraphics& g, float x, float y, const kit::IColor& colour);
// A sequence step's direction: an outlined triangle pointing right, or two filled ones pointing left.
void DrawDirectionGlyph(kit::IGraphics& g, bool reverse, const kit::IColor& colour, float cx, float cy, float size);
// A field sunk into the plate: shadow 2.5 units down, shell (enabled) or dim face, outline.
void DrawInsetPanel(kit::IGraphics& g, const kit::IRECT& rect, bool enabled, float radius);
// A modulation shape (the "Wobble Shape" entries 0..5; any other value draws the stepped random shape),
// stroked with round caps and joins.
void DrawShapeGlyph(kit::IGraphics& g, int shape, const kit::IRECT& rect, const kit::IColor& colour);
// A round LED of radius r, lit (amber with a halo) or unlit (dark teal).
void DrawLed(kit::IGraphics& g, float cx, float cy, float r, bool lit);
// Letter-spaced text in "Jost-700", one character (code point) at a time from x: a blank advances
// 0.4 x size, any other character its measured width, each plus tracking. Each character is drawn
// left-aligned and vertically middle in (x, y, x + 2 size, y + size + 4); the geometry uses the caller's
// size, the font the text rule's point size. Invalid UTF-8 bytes draw as U+FFFD.
void DrawSpacedText(kit::IGraphics& g, const char* text, float x, float y, float size, const kit::IColor& colour,
                    float tracking);
