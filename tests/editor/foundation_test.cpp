/*
 * Checks the shared drawing helpers in two ways. On a recording surface, each helper's calls come
 * back as draw records, and the tests compare the op names in order, the numeric arguments,
 * colours, stroke options and gradient patterns against values worked out by hand. On an image
 * surface, every helper draws into one picture that is written out as a PNG and sampled at a few
 * pixels. Records pile up across calls, so a test clears them before each drawing whose list it
 * checks. The colour shift and text size rules are checked as plain values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/controls/foundation.h"
#include "plugin/editor_state.h"

namespace {

using Palette::ColorCharcoal;
using Palette::ColorCoral;
using Palette::ColorCream;
using Palette::ColorInk;
using Palette::ColorInsetDim;
using Palette::ColorOutline;
using Palette::ColorSand;
using Palette::ColorShell;
using Palette::ColorTealDeep;
using Palette::ColorWhite;

using kit::IColor;
using kit::IDrawRecord;
using kit::IRECT;

// A delegate without parameters: the drawing functions need only a surface.
class NoParams : public kit::IEditorDelegate {
public:
    kit::IParam* GetParam(int) override { return nullptr; }
    const kit::IParam* GetParam(int) const override { return nullptr; }
    int NParams() const override { return 0; }
    void SendParameterValueFromUI(int, double) override {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

// Each test gets a fresh recorder-backed surface of the canvas size. The surface is built from the
// delegate, and members are constructed in declaration order, so dlg must be declared before g.
class FoundationDrawing : public ::testing::Test {
protected:
    NoParams dlg;
    kit::IGraphics g{dlg, kCanvasWidth, kCanvasHeight, 60, 1.f, kit::IGraphics::EBackend::kRecorder};

    // Only the op names are taken, in recording order, so one comparison checks both the count and
    // the order of the calls.
    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const IDrawRecord& r : g.GetRecords()) ops.push_back(r.op);
        return ops;
    }
    // at() throws on an index past the end, which Google Test reports as a failure instead of
    // reading beyond the list.
    const IDrawRecord& At(size_t i) const { return g.GetRecords().at(i); }
};

// The size check is an ASSERT so the loop never indexes past the recorded arguments. In a void
// helper it returns from the helper only, so the caller's later checks still run. Each argument
// may differ by 1e-3, and the trace names the op on failure.
void ExpectArgs(const IDrawRecord& r, std::vector<float> want) {
    SCOPED_TRACE(r.op);
    ASSERT_EQ(r.args.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(r.args[i], want[i], 1e-3) << "argument " << i;
}

// ShiftColor adds the amount to red, green and blue, clamps each to 0..255 and keeps the first
// component, alpha. In the third case 10+10 gives 20 and 100+10 gives 110, while 250+10 clamps to
// 255 and alpha stays 90.
TEST(Foundation, ShiftedColourStaysInRangeAndKeepsAlpha) {
    EXPECT_EQ(ShiftColor(ColorInk, -63), IColor(255, 0, 0, 0));
    EXPECT_EQ(ShiftColor(ColorWhite, 15), IColor(255, 255, 255, 255));
    EXPECT_EQ(ShiftColor(IColor(90, 10, 100, 250), 10), IColor(90, 20, 110, 255));
    EXPECT_EQ(ShiftColor(ColorShell, -7), IColor(255, 244, 241, 234));
}

// The size rule in numbers: 10 is first raised to 13 and then multiplied by 1.2, giving 15.6. 20
// is not raised and gives 24.
TEST(Foundation, TextRuleRaisesSmallSizesBeforeTheFactor) {
    EXPECT_FLOAT_EQ(TextPointSize(10.f), 15.6f);
    EXPECT_FLOAT_EQ(TextPointSize(20.f), 24.f);
    // TextStyle uses the same size rule. Vertical centring and a zero angle are set whatever font,
    // colour or horizontal alignment is passed.
    kit::IText t = TextStyle(kFontSemiBold, 10.f, ColorCoral, kit::EAlign::Far);
    EXPECT_FLOAT_EQ(t.mSize, 15.6f);
    EXPECT_EQ(t.mFont, "Jost-600");
    EXPECT_EQ(t.mFGColor, ColorCoral);
    EXPECT_EQ(t.mAlign, kit::EAlign::Far);
    EXPECT_EQ(t.mVAlign, kit::EVAlign::Middle);
    EXPECT_EQ(t.mAngle, 0.f);
}

// A shaft from (10,20) to (110,20) of width 2, then a closed, filled head. Its tip lies 2 beyond
// the end, at (112,20). Its two back corners lie 8 back from the end, along directions turned by
// -0.42 and +0.42 radians.
TEST_F(FoundationDrawing, ArrowIsALineAndAHeadBeyondTheEnd) {
    DrawArrow(g, 10, 20, 110, 20, ColorInk, 2.f, 8.f);
    ASSERT_EQ(Ops(), (std::vector<std::string>{"DrawLine", "PathClear", "PathMoveTo", "PathLineTo", "PathLineTo",
                                               "PathClose", "PathFill"}));
    // Line arguments are both end points, then the width.
    ExpectArgs(At(0), {10, 20, 110, 20, 2});
    EXPECT_EQ(At(0).color, ColorInk);
    ExpectArgs(At(2), {112, 20});
    ExpectArgs(At(3), {110 - 8 * std::cos(-0.42f), 20 - 8 * std::sin(-0.42f)});
    ExpectArgs(At(4), {110 - 8 * std::cos(0.42f), 20 - 8 * std::sin(0.42f)});
    EXPECT_EQ(At(6).pattern.mType, kit::EPatternType::Solid);
    EXPECT_EQ(At(6).color, ColorInk);
}

// The card is drawn as a shadow, a gradient face and an outline. The shadow is the same rounded
// rectangle moved 3 down, in black at alpha 90. The face gradient runs vertically through the
// horizontal centre: from the colour lightened by 15, through a stop at 0.55, to the colour
// darkened by 17. The outline is the colour darkened by 63, at width 1.2.
TEST_F(FoundationDrawing, RaisedCardHasShadowGradientAndOutline) {
    const IRECT r(100, 50, 200, 90);
    DrawRaisedCard(g, r, ColorCoral, 10.f, false);
    ASSERT_EQ(Ops(),
              (std::vector<std::string>{"FillRoundRect", "PathClear", "PathRoundRect", "PathFill", "DrawRoundRect"}));
    ExpectArgs(At(0), {100, 53, 200, 93, 10});
    EXPECT_EQ(At(0).color, IColor(90, 0, 0, 0));
    ExpectArgs(At(2), {100, 50, 200, 90, 10});
    const kit::IPattern& p = At(3).pattern;
    EXPECT_EQ(p.mType, kit::EPatternType::Linear);
    // 150 is the middle of 100..200; the gradient runs from the top, 50, to the bottom, 90.
    EXPECT_FLOAT_EQ(p.x1, 150.f);
    EXPECT_FLOAT_EQ(p.y1, 50.f);
    EXPECT_FLOAT_EQ(p.x2, 150.f);
    EXPECT_FLOAT_EQ(p.y2, 90.f);
    ASSERT_EQ(p.NStops(), 3);
    EXPECT_EQ(p.GetStop(0).mColor, ShiftColor(ColorCoral, 15));
    EXPECT_FLOAT_EQ(p.GetStop(1).mOffset, 0.55f);
    EXPECT_EQ(p.GetStop(2).mColor, ShiftColor(ColorCoral, -17));
    EXPECT_EQ(At(4).color, ShiftColor(ColorCoral, -63));
    ExpectArgs(At(4), {100, 50, 200, 90, 10, 1.2f});

    // Without clearing, the second drawing's records would follow the first's and the list
    // comparison below would fail.
    g.ClearRecords();
    // With the last argument true, only the shadow is left out; the face and outline ops are
    // unchanged.
    DrawRaisedCard(g, r, ColorCoral, 10.f, true);
    EXPECT_EQ(Ops(), (std::vector<std::string>{"PathClear", "PathRoundRect", "PathFill", "DrawRoundRect"}));
}

// Both states draw the same five ops: a shadow moved 2.5 down at alpha 60, a face whose gradient
// runs from the face colour to that colour darkened by 7, and an outline in ColorOutline at width
// 1. Only the face colour follows the enabled flag.
TEST_F(FoundationDrawing, InsetPanelFaceFollowsEnabled) {
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        g.ClearRecords();
        DrawInsetPanel(g, IRECT(0, 0, 50, 20), enabled, 7.f);
        ASSERT_EQ(Ops(), (std::vector<std::string>{"FillRoundRect", "PathClear", "PathRoundRect", "PathFill",
                                                   "DrawRoundRect"}));
        ExpectArgs(At(0), {0, 2.5f, 50, 22.5f, 7});
        EXPECT_EQ(At(0).color, IColor(60, 0, 0, 0));
        const IColor face = enabled ? ColorShell : ColorInsetDim;
        EXPECT_EQ(At(3).pattern.GetStop(0).mColor, face);
        EXPECT_EQ(At(3).pattern.GetStop(1).mColor, ShiftColor(face, -7));
        EXPECT_EQ(At(4).color, ColorOutline);
        ExpectArgs(At(4), {0, 0, 50, 20, 7, 1});
    }
}

// For a caret at (50,10), the point records form a V through (44,7), (56,7) and (50,14): 6 to each
// side, 3 above and 4 below. A direction glyph of size 4 at (100,50) takes one of two forms. One
// is a single outlined triangle of width 1.4 pointing right, from a base at x 97 to a tip at
// 103.8. The other is two filled triangles pointing left, each 6.8 long, with the second's tip
// touching the first's base.
TEST_F(FoundationDrawing, CaretAndDirectionGlyphs) {
    DrawCaret(g, 50, 10, ColorInk);
    ASSERT_EQ(g.GetRecords().size(), 6u);
    ExpectArgs(At(1), {44, 7});
    ExpectArgs(At(2), {56, 7});
    ExpectArgs(At(3), {50, 14});

    g.ClearRecords();
    DrawDirectionGlyph(g, false, ColorCream, 100, 50, 4);
    ASSERT_EQ(Ops(), (std::vector<std::string>{"DrawTriangle"}));
    ExpectArgs(At(0), {97, 46, 97, 54, 103.8f, 50, 1.4f});

    g.ClearRecords();
    DrawDirectionGlyph(g, true, ColorCream, 100, 50, 4);
    ASSERT_EQ(Ops(), (std::vector<std::string>{"FillTriangle", "FillTriangle"}));
    ExpectArgs(At(0), {100, 46, 100, 54, 93.2f, 50});
    ExpectArgs(At(1), {106.8f, 46, 106.8f, 54, 100, 50});
}

// The points of a recorded open path (move then lines).
std::vector<std::pair<float, float>> PathPoints(const std::vector<IDrawRecord>& recs) {
    std::vector<std::pair<float, float>> pts;
    for (const IDrawRecord& r : recs)
        if (r.op == "PathMoveTo" || r.op == "PathLineTo") pts.push_back({r.args[0], r.args[1]});
    return pts;
}

// Shape 1 is a sine drawn as 25 points across the 40-wide box. Because y grows downward, point 6,
// at x 10 (a quarter period), is the crest at the top edge, and point 18 is the trough at the
// bottom edge. The line is stroked at 2.2 with round caps and joins.
TEST_F(FoundationDrawing, ShapeGlyphs) {
    const IRECT r(0, 0, 40, 20);
    DrawShapeGlyph(g, 1, r, ColorTealDeep);
    auto sine = PathPoints(g.GetRecords());
    ASSERT_EQ(sine.size(), 25u);
    EXPECT_NEAR(sine[6].first, 10.f, 1e-4);
    EXPECT_NEAR(sine[6].second, 0.f, 1e-4);  // the crest at a quarter period
    EXPECT_NEAR(sine[18].second, 20.f, 1e-4);
    const IDrawRecord& stroke = g.GetRecords().back();
    EXPECT_EQ(stroke.op, "PathStroke");
    ExpectArgs(stroke, {2.2f});
    EXPECT_EQ(stroke.stroke.mCapOption, kit::ELineCap::Round);
    EXPECT_EQ(stroke.stroke.mJoinOption, kit::ELineJoin::Round);
    EXPECT_FLOAT_EQ(stroke.stroke.mMiterLimit, 10.f);

    g.ClearRecords();
    // Shape 3 is a nine-point stepped line; shape 7 yields exactly the same points.
    DrawShapeGlyph(g, 3, r, ColorTealDeep);
    auto stepped = PathPoints(g.GetRecords());
    ASSERT_EQ(stepped.size(), 9u);
    EXPECT_EQ(stepped[0], (std::pair<float, float>{0, 6}));
    EXPECT_EQ(stepped[3], (std::pair<float, float>{10, 17}));
    EXPECT_EQ(stepped[8], (std::pair<float, float>{40, 12}));
    g.ClearRecords();
    DrawShapeGlyph(g, 7, r, ColorTealDeep);
    EXPECT_EQ(PathPoints(g.GetRecords()), stepped);

    // Four-point shapes in the 40 by 20 box. Shape 0 rises from mid height to the top, falls to
    // the bottom and returns to mid height. Shape 2 is a square wave, top then bottom. Shape 4
    // rises, drops straight down and rises again. Shape 5 is its mirror.
    struct Case {
        int shape;
        std::vector<std::pair<float, float>> pts;
    } cases[] = {
        {0, {{0, 10}, {10, 0}, {30, 20}, {40, 10}}},
        {2, {{0, 0}, {20, 0}, {20, 20}, {40, 20}}},
        {4, {{0, 20}, {20, 0}, {20, 20}, {40, 0}}},
        {5, {{0, 0}, {20, 20}, {20, 0}, {40, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        g.ClearRecords();
        DrawShapeGlyph(g, c.shape, r, ColorTealDeep);
        EXPECT_EQ(PathPoints(g.GetRecords()), c.pts);
    }
}

// The LED draws nine records whether lit or unlit. For radius 6 at (20,30), the lit glow circle
// has radius 12 and is filled with a radial pattern of radius 12 whose first stop is
// (150,255,150,80). Record 5 is a three-stop highlight pattern centred at x 18.2 with radius 7.2.
// The last record strokes the rim in (255,120,50,20).
TEST_F(FoundationDrawing, LedLitAndUnlit) {
    DrawLed(g, 20, 30, 6, true);
    ASSERT_EQ(g.GetRecords().size(), 9u);
    ExpectArgs(At(1), {20, 30, 12});
    EXPECT_EQ(At(2).pattern.mType, kit::EPatternType::Radial);
    EXPECT_FLOAT_EQ(At(2).pattern.r, 12.f);
    EXPECT_EQ(At(2).pattern.GetStop(0).mColor, IColor(150, 255, 150, 80));
    EXPECT_FLOAT_EQ(At(5).pattern.x1, 18.2f);
    EXPECT_FLOAT_EQ(At(5).pattern.r, 7.2f);
    EXPECT_EQ(At(5).pattern.NStops(), 3);
    EXPECT_EQ(At(8).op, "PathStroke");
    EXPECT_EQ(At(8).color, IColor(255, 120, 50, 20));

    g.ClearRecords();
    // Unlit, the pattern of record 2 starts lower, at y 31.8. Record 7 is a circle of radius 7.5
    // centred 1 below the LED, and the rim stroke is white at alpha 80 and width 1.
    DrawLed(g, 20, 30, 6, false);
    ASSERT_EQ(g.GetRecords().size(), 9u);
    EXPECT_FLOAT_EQ(At(2).pattern.y1, 31.8f);
    ExpectArgs(At(7), {20, 31, 7.5f});
    EXPECT_EQ(At(8).color, IColor(80, 255, 255, 255));
    ExpectArgs(At(8), {1});
}

// Empty text draws nothing. Otherwise each UTF-8 character gets its own DrawText. After "A" the
// pen moves by A's measured width plus the spacing; a blank moves it by 0.4 times the size plus
// the spacing. With size 20 and spacing 3, the dot therefore starts 8 + 3 after the blank.
TEST_F(FoundationDrawing, SpacedTextWalksCharactersAndAdvancesBlanksByRule) {
    DrawSpacedText(g, "", 10, 10, 20, ColorInk, 3);
    EXPECT_TRUE(g.GetRecords().empty());

    // "A", blank, a two-byte character: three cells, not four.
    DrawSpacedText(g, "A \xC2\xB7", 10, 10, 20, ColorInk, 3);
    ASSERT_EQ(Ops(), (std::vector<std::string>{"DrawText", "DrawText", "DrawText"}));
    IRECT m(0, 0, 100, 100);
    const float aWidth = g.MeasureText(TextStyle(kFontBold, 20, ColorInk, kit::EAlign::Near), "A", m);
    // The first cell spans 10..50 across and 10..34 down; 24 is the point size that size 20
    // becomes, and the font is bold Jost.
    ExpectArgs(At(0), {10, 10, 50, 34});
    EXPECT_EQ(At(0).text, "A");
    EXPECT_FLOAT_EQ(At(0).textStyle.mSize, 24.f);
    EXPECT_EQ(At(0).textStyle.mFont, "Jost-700");
    EXPECT_NEAR(At(1).args[0], 10 + aWidth + 3, 1e-3);
    EXPECT_NEAR(At(2).args[0], 10 + aWidth + 3 + 0.4f * 20 + 3, 1e-3);
    EXPECT_EQ(At(2).text, "\xC2\xB7");

    // A stray byte is one replacement character, drawn as such.
    g.ClearRecords();
    // A lone 0xB7 starts no UTF-8 sequence, so it becomes one U+FFFD cell followed by Z: two
    // records in all.
    DrawSpacedText(g, "\xB7Z", 0, 0, 10, ColorInk, 0);
    ASSERT_EQ(g.GetRecords().size(), 2u);
    EXPECT_EQ(At(0).text, "\xEF\xBF\xBD");
}

}  // namespace

namespace {

// Every drawing function on the image surface, written as foundation.png in the build's tests folder
// to look at; a few pixels checked.
TEST(FoundationPicture, DrawsOnTheImageSurface) {
    // The image surface works at scale 2, so pixel coordinates are the drawing coordinates
    // doubled. The bold font must load because the spaced text draws with it. Paint fills the
    // background before the helpers draw over it.
    NoParams dlg;
    kit::IGraphics g(dlg, 520, 200, 60, 2.f);
    ASSERT_TRUE(g.LoadFont("Jost-700", "Jost-Bold.ttf"));
    g.SetBackgroundColor(ColorSand);
    g.Paint();
    DrawRaisedCard(g, IRECT(20, 20, 140, 80), ColorCoral, 10, false);
    DrawInsetPanel(g, IRECT(160, 20, 280, 80), true, 7);
    DrawInsetPanel(g, IRECT(300, 20, 420, 80), false, 7);
    DrawCaret(g, 400, 50, ColorInk);
    DrawArrow(g, 30, 120, 130, 120, ColorInk, 2, 10);
    DrawDirectionGlyph(g, false, ColorInk, 170, 120, 8);
    DrawDirectionGlyph(g, true, ColorInk, 210, 120, 8);
    // Shapes 0 to 5, each 32 by 24, placed 42 apart.
    for (int s = 0; s < 6; ++s) DrawShapeGlyph(g, s, IRECT(250 + s * 42, 108, 282 + s * 42, 132), ColorTealDeep);
    DrawLed(g, 40, 170, 7, true);
    DrawLed(g, 70, 170, 7, false);
    DrawSpacedText(g, "ECHO \xC2\xB7 TIME", 100, 158, 14, ColorCharcoal, 3);
    g.WritePNG(HERON_TEST_PICTURES "foundation.png");

    EXPECT_EQ(g.GetPixel(10, 10), ColorSand);
    // The card spans 20..140 by 20..80, so its middle is (80,50), doubled for scale 2. The
    // tolerance of 12 allows for the gradient.
    const IColor card = g.GetPixel(2 * 80, 2 * 50);  // middle of the coral card
    EXPECT_NEAR(card.R, ColorCoral.R, 12);
    EXPECT_NEAR(card.G, ColorCoral.G, 12);
    EXPECT_NEAR(card.B, ColorCoral.B, 12);
    const IColor dim = g.GetPixel(2 * 360, 2 * 30);
    EXPECT_NEAR(dim.R, ColorInsetDim.R, 6);
    // Sampled 3 pixels up and left of the lit LED's centre, which is 1.5 drawing units at scale 2.
    const IColor lit = g.GetPixel(2 * 40 - 3, 2 * 170 - 3);
    EXPECT_GT(lit.R, 230);  // the lit body's bright spot
    // The unlit LED's centre must have little red.
    const IColor unlit = g.GetPixel(2 * 70, 2 * 170);
    EXPECT_LT(unlit.R, 40);
}

}  // namespace
