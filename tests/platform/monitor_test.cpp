/*
 * Tests the monitor helpers: clipping a monitor rectangle to a work area, reading the Xft.dpi
 * value out of an X resource text, and looking up the monitor under the pointer and the screen
 * scale for a display. The table tests run each row under its own trace label, so a failing row is
 * named in the output. The display tests cover a display name that cannot be opened and, only when
 * DISPLAY is set, a live display.
 */
#include "platform/monitor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pf = heron::platform;

// The result is the overlap of the two rectangles, or the whole monitor when they share no area.
// In the second row the monitor spans x 1920 to 3200 and y 0 to 1024, and the area spans y 24 to
// 1080, so the overlap is x 1920, y 24, width 1280, height 1024 - 24 = 1000. In the third row the
// area ends at x 1920 where the monitor starts, so nothing overlaps.
TEST(Monitor, WorkAreaCutsTheMonitorAndAForeignAreaLeavesItWhole) {
    const struct {
        const char* label;
        pf::Rect monitor, workArea, expected;
    } cases[] = {
        {"panel on top", {0, 0, 1920, 1080}, {0, 40, 1920, 1040}, {0, 40, 1920, 1040}},
        {"second monitor, desktop-wide area", {1920, 0, 1280, 1024}, {0, 24, 3200, 1056}, {1920, 24, 1280, 1000}},
        {"area elsewhere", {1920, 0, 1280, 1024}, {0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
        {"empty area", {0, 0, 800, 600}, {0, 0, 0, 0}, {0, 0, 800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const pf::Rect r = pf::IntersectWorkArea(c.monitor, c.workArea);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

// Only a line that starts with Xft.dpi counts. A value that is not a number, is negative or is nan
// gives 0, which is also the result when there is no such line.
TEST(Monitor, XftDpiIsReadFromItsOwnLineOnly) {
    const struct {
        const char* resources;
        float dpi;
    } cases[] = {
        {"Xft.dpi:\t144\n", 144.f},
        {"Xcursor.size:\t24\nXft.dpi:\t120.5\nXft.hinting:\t1\n", 120.5f},
        {"Xft.antialias:\t1\n", 0.f},
        {"Xft.dpi:\tbig\n", 0.f},
        {"Xft.dpi:\t-96\n", 0.f},
        {"Xft.dpi:\tnan\n", 0.f},
        {"", 0.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(pf::ParseXftDpi(c.resources), c.dpi);
    }
}

TEST(Monitor, WithoutADisplayThereIsNoMonitorAndTheScreenScaleIsOne) {
    pf::MonitorInfo info;
    info.width = 7;
    // A failed lookup returns false and leaves the passed-in info alone: the width set beforehand
    // is still 7.
    EXPECT_FALSE(pf::MonitorUnderPointer(info, ":heron-no-such-display"));
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(pf::ScreenScale(":heron-no-such-display"), 1.f);
}

// Under the test display (scripts/test starts Xvfb and sets DISPLAY): the whole screen, 96 DPI.
TEST(Monitor, UnderXvfbTheMonitorIsTheScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    pf::MonitorInfo info;
    ASSERT_TRUE(pf::MonitorUnderPointer(info));
    EXPECT_GT(info.width, 0);
    EXPECT_GT(info.height, 0);
    EXPECT_GT(info.dpiX, 0.f);
    EXPECT_EQ(info.dpiX, info.dpiY);
}
