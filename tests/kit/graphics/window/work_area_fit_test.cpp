// Where a dialog goes on its monitor's work area, and how far it shrinks to fit there.
#include <gtest/gtest.h>

#include "kit/graphics/window/work_area_fit.h"

namespace {

// The cases the program meets: the preferences (560 x 484 design units) and the no-sound notice (about
// 1000 x 300) over a main window on 1280 x 720 and 1920 x 1080 screens at 96 to 192 DPI, with a task bar
// of 48 pixels at the bottom and a frame of 16 x 39 pixels around the client area.
TEST(WorkAreaFit, DialogsShrinkToTheWorkAreaAndStayInsideIt) {
    struct Case {
        const char* name;
        int clientW, clientH;
        int ownerCentreX, ownerCentreY;
        kit::IPixelArea area;
        float shrink;  // expected, within 0.001
    };
    const Case cases[] = {
        {"preferences at 96 DPI fit as they are", 560, 484, 640, 336, {0, 0, 1280, 672}, 1.f},
        {"preferences at 144 DPI on 1280 x 720: too tall", 840, 726, 640, 336, {0, 0, 1280, 672}, (672.f - 39) / 726},
        {"preferences at 192 DPI on 1920 x 1080 just fit", 1120, 968, 960, 516, {0, 0, 1920, 1032}, 1.f},
        {"preferences at 192 DPI on 1280 x 720", 1120, 968, 640, 336, {0, 0, 1280, 672}, (672.f - 39) / 968},
        {"a wide notice at 144 DPI on 1280 x 720: too wide",
         1500,
         300,
         640,
         336,
         {0, 0, 1280, 672},
         (1280.f - 16) / 1500},
        {"an owner far to the left on a second monitor", 560, 484, -2000, 300, {-1920, 0, 1920, 1032}, 1.f},
        {"an owner pushed off the bottom", 560, 484, 640, 900, {0, 0, 1280, 672}, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float f = kit::ShrinkToFit(c.clientW, c.clientH, 16, 39, c.area);
        EXPECT_NEAR(f, c.shrink, 1e-3);
        const int w = static_cast<int>(c.clientW * f) + 16, h = static_cast<int>(c.clientH * f) + 39;
        EXPECT_LE(w, c.area.w);
        EXPECT_LE(h, c.area.h);
        int x = 0, y = 0;
        kit::PlaceInside(w, h, c.ownerCentreX, c.ownerCentreY, c.area, x, y);
        EXPECT_GE(x, c.area.x);
        EXPECT_GE(y, c.area.y);
        EXPECT_LE(x + w, c.area.x + c.area.w);
        EXPECT_LE(y + h, c.area.y + c.area.h);
    }
}

// Centred over the owner where there is room; a window larger than the area (its smallest shrink still too
// large) keeps its title bar at the area's top and its left edge at the area's left.
TEST(WorkAreaFit, CentredWhereThereIsRoomTopLeftWhereThereIsNone) {
    const kit::IPixelArea area{100, 50, 800, 600};
    int x = 0, y = 0;
    kit::PlaceInside(200, 100, 500, 350, area, x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    kit::PlaceInside(1000, 700, 500, 350, area, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(kit::ShrinkToFit(500, 500, 16, 39, {0, 0, 40, 40}), kit::kMinDialogShrink);
}

}  // namespace
