/*
 * Opens an image-backed IGraphics on a plug with no parameters. It checks that a rectangle lands
 * at the pixel scale and that the kit's font files are embedded as resources.
 */
#include <gtest/gtest.h>

#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/resources.h"

namespace {

// A plug-in with no parameters, enough to open a surface on.
class EmptyPlug : public kit::IPlug {
public:
    explicit EmptyPlug(kit::HeadlessHost& host) : kit::IPlug(host.Info(), Config()) {}
    void ProcessBlock(double**, double**, int) override {}

private:
    // Zero parameters is enough to open a surface.
    static kit::IPlugConfig Config() {
        kit::IPlugConfig c;
        c.nParams = 0;
        return c;
    }
};

TEST(Surface, FillsARectangleAtThePixelScale) {
    kit::HeadlessHost host;
    EmptyPlug plug(host);
    kit::IGraphics g(plug, 100, 50, 60, 2.f);
    // Scale 2 doubles 100×50 to 200×100 pixels. The design rect 10..20 fills pixels 20..40, so
    // (30,30) has the colour and (10,10) stays black.
    ASSERT_EQ(g.GetPixelWidth(), 200);
    ASSERT_EQ(g.GetPixelHeight(), 100);
    g.Paint();
    g.FillRect(kit::IColor(255, 200, 10, 20), kit::IRECT(10, 10, 20, 20));
    EXPECT_EQ(g.GetPixel(30, 30), kit::IColor(255, 200, 10, 20));
    EXPECT_EQ(g.GetPixel(10, 10), kit::IColor(255, 0, 0, 0));
}

TEST(Surface, KitFontsAreEmbedded) {
    for (const char* name : {"Jost-Medium.ttf", "Jost-SemiBold.ttf", "Jost-Bold.ttf", "Roboto-Regular.ttf"}) {
        SCOPED_TRACE(name);
        const kit::EmbeddedResource* r = kit::FindResource(name);
        ASSERT_NE(r, nullptr);
        // Requires more than 10000 bytes for each font entry.
        EXPECT_GT(r->size, 10000u);
    }
}

}  // namespace
