/*
 * Checks the drawing calls of IGraphics in two ways: pixels read back from the image backend at
 * scale 1, and the op log of the recorder backend. Each Pixels test paints the 200×200 surface
 * black, draws, and compares chosen pixels with red or black. The table-driven test resets
 * transform and clip before every case so that cases cannot leak into one another. Further tests
 * cover gradients, blends, shadows, bitmaps, pixel scale and the refusal of non-finite or
 * out-of-range input. The last two tests check what the recorder logs and when Frame repaints, and
 * in which order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "graphics_fixture.h"

namespace {

using kit::IColor;
using kit::IGraphics;
using kit::IRECT;

// IColor arguments are alpha, red, green, blue; IColor(128, 255, 0, 0) below is half-transparent
// red.
const IColor kRed(255, 255, 0, 0);
const IColor kBlack(255, 0, 0, 0);

// Pixels read back from the image surface at scale 1 (a design unit is a pixel), over black.
class Pixels : public ::testing::Test {
protected:
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    IGraphics g{plug, 200, 200};
    // Painting once gives the black background that every "bare" pixel is compared against.
    void SetUp() override { g.Paint(); }
    void Clear() { g.Paint(); }
};

struct PixelCase {
    const char* name;
    std::function<void(IGraphics&)> draw;
    std::vector<std::pair<int, int>> ink;   // pixels that must be red
    std::vector<std::pair<int, int>> bare;  // pixels that must stay black
};

TEST_F(Pixels, EveryPrimitiveLandsWhereItShould) {
    // Clears the path, lets the case build it, then fills it red, so each path case only lists its
    // building calls.
    auto path = [](IGraphics& gfx, std::function<void(IGraphics&)> build) {
        gfx.PathClear();
        build(gfx);
        gfx.PathFill(kRed);
    };
    const PixelCase cases[] = {
        {"FillRect",
         [](IGraphics& gfx) { gfx.FillRect(kRed, IRECT(10, 10, 50, 50)); },
         {{30, 30}, {10, 10}, {49, 49}},
         {{60, 30}, {50, 30}, {9, 30}}},
        {"DrawRect",
         [](IGraphics& gfx) { gfx.DrawRect(kRed, IRECT(10, 10, 50, 50), nullptr, 4); },
         {{10, 30}, {49, 30}},
         {{30, 30}, {5, 30}}},
        {"FillRoundRect",
         [](IGraphics& gfx) { gfx.FillRoundRect(kRed, IRECT(10, 10, 90, 90), 20); },
         {{50, 50}, {50, 11}, {11, 50}},
         {{11, 11}, {88, 88}}},
        {"FillRoundRect per corner",
         [](IGraphics& gfx) { gfx.FillRoundRect(kRed, IRECT(10, 10, 90, 90), 0, 30, 0, 0); },
         {{11, 11}, {11, 88}, {88, 88}},
         {{88, 11}}},
        {"DrawRoundRect",
         [](IGraphics& gfx) { gfx.DrawRoundRect(kRed, IRECT(10, 10, 90, 90), 10, nullptr, 4); },
         {{50, 10}, {10, 50}, {13, 13}},
         {{50, 50}, {10, 10}}},
        {"DrawRoundRect per corner",
         [](IGraphics& gfx) { gfx.DrawRoundRect(kRed, IRECT(10, 10, 90, 90), 0, 0, 30, 0, nullptr, 4); },
         {{10, 11}, {89, 89}},
         {{11, 88}, {50, 50}}},
        {"DrawLine",
         [](IGraphics& gfx) { gfx.DrawLine(kRed, 10, 50, 190, 50, nullptr, 4); },
         {{100, 50}, {100, 48}},
         {{100, 60}, {5, 50}}},
        {"DrawDottedLine",
         [](IGraphics& gfx) { gfx.DrawDottedLine(kRed, 10, 50, 190, 50, nullptr, 4, 10); },
         {{15, 50}, {35, 50}},
         {{25, 50}, {45, 50}}},
        {"DrawCircle",
         [](IGraphics& gfx) { gfx.DrawCircle(kRed, 100, 100, 50, nullptr, 4); },
         {{150, 100}, {100, 50}},
         {{100, 100}, {160, 100}}},
        {"FillCircle",
         [](IGraphics& gfx) { gfx.FillCircle(kRed, 100, 100, 50); },
         {{100, 100}, {140, 100}},
         {{100, 155}, {60, 60}}},
        {"DrawArc up to right",
         [](IGraphics& gfx) { gfx.DrawArc(kRed, 100, 100, 50, 0, 90, nullptr, 4); },
         {{100, 50}, {135, 65}, {148, 92}},
         {{65, 65}, {100, 150}, {100, 100}}},
        {"DrawArc backwards",
         [](IGraphics& gfx) { gfx.DrawArc(kRed, 100, 100, 50, 0, -90, nullptr, 4); },
         {{65, 65}},
         {{135, 65}}},
        {"DrawTriangle",
         [](IGraphics& gfx) { gfx.DrawTriangle(kRed, 10, 10, 190, 10, 100, 190, nullptr, 4); },
         {{100, 10}},
         {{100, 60}}},
        {"FillTriangle",
         [](IGraphics& gfx) { gfx.FillTriangle(kRed, 10, 10, 190, 10, 100, 190); },
         {{100, 60}},
         {{20, 150}}},
        {"Path lines",
         [&](IGraphics& canvas) {
             path(canvas, [](IGraphics& gfx) {
                 gfx.PathMoveTo(10, 10);
                 // The closed triangle lies above the diagonal from (10,10) to (100,100): (90,20)
                 // is inside and (20,90) is outside.
                 gfx.PathLineTo(100, 10);
                 gfx.PathLineTo(100, 100);
                 gfx.PathClose();
             });
         },
         {{90, 20}},
         {{20, 90}}},
        {"Path quadratic",
         [&](IGraphics& canvas) {
             path(canvas, [](IGraphics& gfx) {
                 gfx.PathMoveTo(10, 100);
                 // Control point (100,10) puts the curve's peak at y = 0.25·100 + 0.5·10 +
                 // 0.25·100 = 55. So (100,57) is filled and (100,50) is not.
                 gfx.PathQuadraticBezierTo(100, 10, 190, 100);
                 gfx.PathClose();
             });
         },
         {{100, 70}, {100, 57}},
         {{100, 50}, {100, 110}}},
        {"Path cubic",
         [&](IGraphics& canvas) {
             path(canvas, [](IGraphics& gfx) {
                 gfx.PathMoveTo(10, 100);
                 // At t = 0.5 the cubic reaches y = 0.125·100 + 0.375·10 + 0.375·10 + 0.125·100 =
                 // 32.5. So (100,40) is inside and (100,25) is above it.
                 gfx.PathCubicBezierTo(10, 10, 190, 10, 190, 100);
                 gfx.PathClose();
             });
         },
         {{100, 40}},
         {{100, 25}}},
        {"Path rect",
         [&](IGraphics& canvas) { path(canvas, [](IGraphics& gfx) { gfx.PathRect(IRECT(20, 20, 40, 40)); }); },
         {{30, 30}},
         {{45, 30}}},
        {"Path round rect per corner",
         [&](IGraphics& canvas) {
             // The first radius rounds the top-left corner, so (11,11) stays bare. The cases above
             // show that the second radius rounds the top-right and the third the bottom-left.
             path(canvas, [](IGraphics& gfx) { gfx.PathRoundRect(IRECT(10, 10, 90, 90), 30, 0, 0, 0); });
         },
         {{88, 11}},
         {{11, 11}}},
        {"Path circle",
         [&](IGraphics& canvas) { path(canvas, [](IGraphics& gfx) { gfx.PathCircle(100, 100, 20); }); },
         {{100, 100}, {100, 81}},
         {{100, 78}, {84, 84}}},
        {"Path arc stroked",
         [](IGraphics& gfx) {
             gfx.PathClear();
             // Angles are degrees clockwise from the top: 90 reaches the right point (149,100) and
             // 180 the bottom (100,149). The DrawArc cases use the same convention, with 0 at
             // (100,50).
             gfx.PathArc(100, 100, 50, 90, 180);
             gfx.PathStroke(kRed, 4);
         },
         {{149, 100}, {100, 149}},
         {{100, 51}, {51, 100}}},
        {"Two circles, winding and even-odd",
         [](IGraphics& gfx) {
             gfx.PathClear();
             gfx.PathCircle(50, 100, 40);
             gfx.PathCircle(50, 100, 20);
             // Under the default fill rule the inner circle is filled too, so the centre (50,100)
             // comes out red.
             gfx.PathFill(kRed);
             kit::IFillOptions eo;
             eo.mFillRule = kit::EFillRule::EvenOdd;
             gfx.PathCircle(150, 100, 40);
             gfx.PathCircle(150, 100, 20);
             // Even-odd leaves the inner circle as a hole: (150,100) stays black, while (120,100)
             // in the ring, 30 from the centre, is red.
             gfx.PathFill(kRed, eo);
         },
         {{50, 100}, {120, 100}},
         {{150, 100}}},
        {"Dashed stroke",
         [](IGraphics& gfx) {
             kit::IStrokeOptions o;
             // The dash {10, 10} is 10 on, 10 off from x = 0, so x = 5 and 25 are inked and 15 and
             // 35 fall in gaps.
             o.SetDash({10, 10});
             gfx.PathClear();
             gfx.PathMoveTo(0, 50);
             gfx.PathLineTo(200, 50);
             gfx.PathStroke(kRed, 4, o);
         },
         {{5, 50}, {25, 50}},
         {{15, 50}, {35, 50}}},
        {"Translate",
         [](IGraphics& gfx) {
             // The translation moves the 0..10 square to 50..60.
             gfx.PathTransformTranslate(50, 50);
             gfx.FillRect(kRed, IRECT(0, 0, 10, 10));
         },
         {{55, 55}},
         {{5, 5}}},
        {"Scale",
         [](IGraphics& gfx) {
             // Scale 2 maps 5..10 to 10..20, so 15 is inside and 7 and 22 are outside.
             gfx.PathTransformScale(2);
             gfx.FillRect(kRed, IRECT(5, 5, 10, 10));
         },
         {{15, 15}},
         {{7, 7}, {22, 22}}},
        {"Rotate clockwise",
         [](IGraphics& gfx) {
             gfx.PathTransformTranslate(100, 100);
             // A clockwise 90 turns the x axis downward. The 50×10 bar at (100,100) then covers x
             // 90..100 and y 100..150, which includes (95,125).
             gfx.PathTransformRotate(90);
             gfx.FillRect(kRed, IRECT(0, 0, 50, 10));
         },
         {{95, 125}},
         {{125, 105}}},
        {"Save and restore",
         [](IGraphics& gfx) {
             gfx.PathTransformSave();
             gfx.PathTransformTranslate(100, 100);
             gfx.PathTransformRestore();
             gfx.PathTransformRestore();  // one too many: ignored
             gfx.FillRect(kRed, IRECT(0, 0, 10, 10));
         },
         {{5, 5}},
         {{105, 105}}},
        {"Path survives a restore",
         [](IGraphics& gfx) {
             gfx.PathClear();
             gfx.PathTransformSave();
             gfx.PathTransformTranslate(100, 100);
             gfx.PathRect(IRECT(0, 0, 10, 10));
             // Points take the transform in effect when they are added, so the square stays at
             // 100..110 after the restore.
             gfx.PathTransformRestore();
             gfx.PathFill(kRed);
         },
         {{105, 105}},
         {{5, 5}}},
        {"Clip and unclip",
         [](IGraphics& gfx) {
             // Only the left half can receive ink, so the top band stops at x = 100.
             gfx.PathClipRegion(IRECT(0, 0, 100, 200));
             gfx.FillRect(kRed, IRECT(0, 0, 200, 100));
             // With no argument the clip is removed, and the lower band spans the full width.
             gfx.PathClipRegion();
             gfx.FillRect(kRed, IRECT(0, 150, 200, 200));
         },
         {{50, 50}, {150, 175}},
         {{150, 50}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset the transform and clip, then repaint black, so every case starts from the same
        // state.
        g.PathTransformReset();
        g.PathClipRegion();
        Clear();
        c.draw(g);
        for (auto [x, y] : c.ink) EXPECT_EQ(g.GetPixel(x, y), kRed) << "at " << x << "," << y;
        for (auto [x, y] : c.bare) EXPECT_EQ(g.GetPixel(x, y), kBlack) << "at " << x << "," << y;
    }
}

TEST_F(Pixels, GradientsBlendsAndShadows) {
    g.PathClear();
    g.PathRect(IRECT(0, 0, 200, 200));
    // A vertical gradient from red at the top to blue at the bottom has R near 127 halfway down.
    g.PathFill(
        kit::IPattern::CreateVerticalGradient(IRECT(0, 0, 200, 200), {{kRed, 0.f}, {IColor(255, 0, 0, 255), 1.f}}));
    EXPECT_GT(g.GetPixel(100, 2).R, 245);
    EXPECT_GT(g.GetPixel(100, 197).B, 245);
    EXPECT_NEAR(g.GetPixel(100, 100).R, 127, 3);

    Clear();
    g.PathClear();
    g.PathCircle(100, 100, 50);
    // The radial gradient runs from red at the centre to green at radius 50; (100,148) lies 48
    // from the centre.
    g.PathFill(kit::IPattern::CreateRadialGradient(100, 100, 50, {{kRed, 0.f}, {IColor(255, 0, 255, 0), 1.f}}));
    EXPECT_GT(g.GetPixel(100, 100).R, 245);
    EXPECT_GT(g.GetPixel(100, 148).G, 230);

    Clear();
    const kit::IBlend half(0.5f);
    // A 0.5 blend of opaque red over black gives R ≈ 128, the same result as the alpha-128 red
    // drawn at the next step.
    g.FillRect(kRed, IRECT(0, 0, 100, 100), &half);
    EXPECT_NEAR(g.GetPixel(50, 50).R, 128, 2);
    g.FillRect(IColor(128, 255, 0, 0), IRECT(100, 0, 200, 100));
    EXPECT_NEAR(g.GetPixel(150, 50).R, 128, 2);

    Clear();
    g.FillRect(kit::COLOR_WHITE, IRECT(0, 0, 200, 200));
    // On white the shadow shows as darker pixels. (5,5) lies outside both rectangles passed in and
    // stays white.
    g.DrawFastDropShadow(IRECT(50, 50, 150, 150), IRECT(30, 30, 170, 170), 5, 8, 20);
    EXPECT_LT(g.GetPixel(100, 152).R, 200);                     // under the card
    EXPECT_LT(g.GetPixel(100, 152).R, g.GetPixel(100, 172).R);  // fading outwards
    EXPECT_EQ(g.GetPixel(5, 5), kit::COLOR_WHITE);
}

TEST_F(Pixels, BitmapsDrawFramesAndStretchAndMissingOnesAreEmpty) {
    // The image holds two frames side by side: 32 wide in all, each frame 16×16.
    kit::IBitmap b = g.LoadBitmap("two-frames.png", 2, true);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(b.W(), 32);
    EXPECT_EQ(b.FW(), 16);
    EXPECT_EQ(b.FH(), 16);
    // Case does not matter for the name, and the decoded image is shared.
    EXPECT_EQ(g.LoadBitmap("Two-Frames.PNG").GetImage(), b.GetImage());

    g.DrawBitmap(b, IRECT(10, 10, 26, 26), 16, 0);  // the second frame only
    EXPECT_EQ(g.GetPixel(18, 18), IColor(255, 0, 0, 255));
    EXPECT_EQ(g.GetPixel(30, 18), kBlack);
    g.DrawFittedBitmap(b, IRECT(100, 100, 164, 132));  // stretched twice
    // Fitting 32×16 into 64×32 doubles it, so the left half shows red frame 0 and the right half
    // blue frame 1.
    EXPECT_EQ(g.GetPixel(110, 116), kRed);
    EXPECT_EQ(g.GetPixel(150, 116), IColor(255, 0, 0, 255));
    const kit::IBlend half(0.5f);
    g.DrawBitmap(b, IRECT(50, 50, 66, 66), 0, 0, &half);
    EXPECT_NEAR(g.GetPixel(58, 58).R, 128, 2);

    // Under a transform, as the knob draws its sprite frames.
    g.PathTransformSave();
    // Translate (150,20) then scale 2 put the 16×16 frame at x 150..182, y 20..52, which contains
    // (180,50).
    g.PathTransformTranslate(150, 20);
    g.PathTransformScale(2);
    g.DrawBitmap(b, IRECT(0, 0, 16, 16), 0, 0);
    g.PathTransformRestore();
    EXPECT_EQ(g.GetPixel(180, 50), kRed);

    // A missing file, an unreadable one and an empty name each give an invalid bitmap of width 0
    // that draws nothing.
    for (const char* name : {"missing.png", "broken.png", ""}) {
        SCOPED_TRACE(name);
        kit::IBitmap none = g.LoadBitmap(name);
        EXPECT_FALSE(none.IsValid());
        EXPECT_EQ(none.W(), 0);
        Clear();
        g.DrawFittedBitmap(none, IRECT(0, 0, 200, 200));
        g.DrawBitmap(none, IRECT(0, 0, 200, 200), 0, 0);
        EXPECT_EQ(g.GetPixel(100, 100), kBlack);
    }
}

TEST_F(Pixels, PixelScaleMapsDesignUnits) {
    // At scale 0.5, 100×50 design units become 50×25 pixels, and the rect 20..40 becomes pixels
    // 10..20.
    IGraphics s(plug, 100, 50, 60, 0.5f);
    EXPECT_EQ(s.GetPixelWidth(), 50);
    EXPECT_EQ(s.GetPixelHeight(), 25);
    s.Paint();
    s.FillRect(kRed, IRECT(20, 20, 40, 40));
    EXPECT_EQ(s.GetPixel(15, 15), kRed);
    EXPECT_EQ(s.GetPixel(9, 15), kBlack);

    int hooked = 0;
    // Width and height are packed into one number: after SetScale(2), 200 × 1000 + 100 = 200100.
    s.mSizeHook = [&](int w, int h) { hooked = w * 1000 + h; };
    EXPECT_TRUE(s.SetScale(2.f));
    EXPECT_EQ(hooked, 200100);
    s.Paint();
    s.FillRect(kRed, IRECT(20, 20, 40, 40));
    // At scale 2 the rect 20..40 covers pixels 40..80.
    EXPECT_EQ(s.GetPixel(60, 60), kRed);
    // The screen scale multiplies the scale, 2 × 1.5 = 3, so the pixel width becomes 100 × 3 =
    // 300.
    EXPECT_TRUE(s.SetScreenScale(1.5f));
    EXPECT_FLOAT_EQ(s.GetTotalScale(), 3.f);
    EXPECT_EQ(s.GetPixelWidth(), 300);
}

// --- Faults: bad input never breaks the renderer ----------------------------------------------------

TEST_F(Pixels, BadScalesAreRefused) {
    // Zero, negative, NaN, infinite and huge scales are each refused by both setters, and the
    // total scale stays 1.
    for (float bad : {0.f, -1.f, std::nanf(""), INFINITY, 1e9f}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(g.SetScale(bad));
        EXPECT_FALSE(g.SetScreenScale(bad));
        EXPECT_FLOAT_EQ(g.GetTotalScale(), 1.f);
    }
    // The constructor falls back to scale 1 for zero and NaN, giving draw scale 1 and 100 pixels
    // of width.
    IGraphics zero(plug, 100, 100, 60, 0.f);
    EXPECT_FLOAT_EQ(zero.GetDrawScale(), 1.f);
    IGraphics nan(plug, 100, 100, 60, std::nanf(""));
    EXPECT_EQ(nan.GetPixelWidth(), 100);
}

TEST_F(Pixels, BadCoordinatesAndTransformsLeaveTheRendererWorking) {
    const float nan = std::nanf(""), inf = INFINITY;
    g.PathTransformScale(0.f);
    g.PathTransformScale(1.f, 0.f);
    g.PathTransformScale(nan);
    g.PathTransformTranslate(inf, 0);
    g.PathTransformRotate(nan);
    g.FillRect(kRed, IRECT(nan, 0, 10, 10));
    g.FillRoundRect(kRed, IRECT(0, 0, 10, 10), inf);
    g.DrawLine(kRed, 0, 0, inf, 5);
    g.FillCircle(kRed, 100, 100, -5);  // radius 0: nothing visible, no error
    g.DrawCircle(kRed, 100, 100, 10, nullptr, -3);
    g.PathClear();
    g.PathMoveTo(nan, 0);
    g.PathLineTo(10, nan);
    g.PathArc(100, 100, -4, 0, 90);
    g.PathFill(kit::IPattern::CreateLinearGradient(0, 0, nan, 10, {{kRed, 0}}));
    g.PathClipRegion(IRECT(0, 0, inf, 10));
    g.DrawText(kit::IText(nan), "x", IRECT(0, 0, 10, 10));
    const kit::IBlend weird(nan);
    g.FillRect(kRed, IRECT(10, 10, 20, 20), &weird);  // a non-finite weight counts as 1
    // The NaN blend weight counts as 1, so (15,15) is fully red. (100,100) stays black because the
    // circle of negative radius drew nothing.
    EXPECT_EQ(g.GetPixel(15, 15), kRed);
    EXPECT_EQ(g.GetPixel(100, 100), kBlack);
    // The surface still draws where it should afterwards, untransformed.
    g.FillRect(kRed, IRECT(50, 50, 60, 60));
    EXPECT_EQ(g.GetPixel(55, 55), kRed);
    EXPECT_EQ(g.GetPixel(65, 65), kBlack);
    // The surface also draws correctly after a fresh repaint.
    Clear();
    g.FillRect(kRed, IRECT(150, 150, 160, 160));
    EXPECT_EQ(g.GetPixel(155, 155), kRed);
}

// --- The recorder -----------------------------------------------------------------------------------

TEST(Recorder, LogsEachPrimitiveWithItsArgumentsAndRepairs) {
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug(host);
    // The recorder backend keeps no pixel buffer, only a list of records.
    IGraphics g(plug, 300, 200, 60, 1.f, IGraphics::EBackend::kRecorder);
    EXPECT_EQ(g.GetPixels(), nullptr);
    const kit::IBlend b(0.25f);
    // The negative radius is logged as 0, and the 0.25 blend weight is stored with the record.
    g.FillRoundRect(kRed, IRECT(1, 2, 3, 4), -5, &b);
    g.DrawRoundRect(kRed, IRECT(1, 2, 3, 4), 1, 2, 3, 4, nullptr, 2);
    g.DrawArc(kRed, 10, 20, 30, -45, 45, nullptr, 3);
    g.DrawDottedLine(kRed, 0, 0, 10, 0, nullptr, 2, 4);
    g.FillRect(kRed, IRECT(std::nanf(""), 0, 1, 1));  // refused: not logged
    g.PathTransformScale(0);                          // refused: not logged
    g.PathTransformRotate(-90);
    kit::IStrokeOptions o;
    o.mCapOption = kit::ELineCap::Square;
    g.PathQuadraticBezierTo(1, 2, 3, 4);
    g.PathStroke(kit::IColor(255, 1, 2, 3), 2.5f, o);
    g.DrawText(kit::IText(12, kRed, "Jost-700", kit::EAlign::Far), "a\xFF", IRECT(0, 0, 50, 20));
    g.DrawText(kit::IText(12), "", IRECT(0, 0, 50, 20));  // empty: nothing
    g.DrawFittedBitmap(g.LoadBitmap("two-frames.png"), IRECT(0, 0, 10, 10));

    const auto& r = g.GetRecords();
    std::vector<std::string> ops;
    for (const auto& rec : r) ops.push_back(rec.op);
    // Only accepted calls appear, in call order; the refused FillRect, the refused scale and the
    // empty text are absent.
    ASSERT_EQ(ops, (std::vector<std::string>{"FillRoundRect", "DrawRoundRect", "DrawArc", "DrawDottedLine",
                                             "PathTransformRotate", "PathQuadraticBezierTo", "PathStroke", "DrawText",
                                             "DrawFittedBitmap"}));
    EXPECT_EQ(r[0].args, (std::vector<float>{1, 2, 3, 4, 0}));
    EXPECT_FLOAT_EQ(r[0].blend, 0.25f);
    // DrawRoundRect logs the rect, its four corner radii and then the thickness 2.
    EXPECT_EQ(r[1].args, (std::vector<float>{1, 2, 3, 4, 1, 2, 3, 4, 2}));
    EXPECT_EQ(r[2].args, (std::vector<float>{10, 20, 30, -45, 45, 3}));
    EXPECT_EQ(r[3].args, (std::vector<float>{0, 0, 10, 0, 2, 4}));
    EXPECT_EQ(r[4].args, (std::vector<float>{-90}));
    EXPECT_EQ(r[5].args, (std::vector<float>{1, 2, 3, 4}));
    // A stroke logs only its width as an argument; its colour and stroke options sit in their own
    // fields.
    EXPECT_EQ(r[6].args, (std::vector<float>{2.5f}));
    EXPECT_EQ(r[6].color, kit::IColor(255, 1, 2, 3));
    EXPECT_EQ(r[6].stroke.mCapOption, kit::ELineCap::Square);
    // The invalid byte 0xFF is logged as the three-byte replacement sequence; font name and
    // alignment are stored as given.
    EXPECT_EQ(r[7].text, "a\xEF\xBF\xBD");
    EXPECT_EQ(r[7].textStyle.mFont, "Jost-700");
    EXPECT_EQ(r[7].textStyle.mAlign, kit::EAlign::Far);
    EXPECT_EQ(r[8].text, "two-frames.png");
}

// The frame: IsDirty of every control, then a repaint of everything in attach order.
TEST(Frame, AsksEveryControlThenPaintsInAttachOrder) {
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug(host);
    IGraphics g(plug, 300, 200, 60, 1.f, IGraphics::EBackend::kRecorder);
    // Counts IsDirty calls and answers with a flag the test sets.
    struct Counting : kit_test::LogControl {
        int asked = 0;
        bool dirty = false;
        Counting(float x) : LogControl(IRECT(x, 0, x + 10, 10)) {}
        bool IsDirty() override {
            ++asked;
            return dirty;
        }
    };
    auto* a = static_cast<Counting*>(g.AttachControl(std::make_unique<Counting>(0.f)));
    auto* b = static_cast<Counting*>(g.AttachControl(std::make_unique<Counting>(20.f)));
    auto* hidden = static_cast<Counting*>(g.AttachControl(std::make_unique<Counting>(40.f)));
    hidden->Hide(true);
    EXPECT_TRUE(g.Frame());  // the first frame always paints
    g.ClearRecords();
    // With no control dirty, Frame returns false and records nothing.
    EXPECT_FALSE(g.Frame());
    EXPECT_TRUE(g.GetRecords().empty());
    a->dirty = true;
    EXPECT_TRUE(g.Frame());
    EXPECT_EQ(b->asked, 3);  // asked even after a said yes
    // Hidden controls are asked too, even though they are not painted.
    EXPECT_EQ(hidden->asked, 3);
    std::vector<float> lefts;
    for (const auto& rec : g.GetRecords())
        if (rec.op == "FillRect") lefts.push_back(rec.args[0]);
    EXPECT_EQ(lefts, (std::vector<float>{0, 20}));  // the whole surface, in order, hidden left out
}

}  // namespace
