#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "editor_fixture.h"

namespace {

// The whole editor at the scale of a small screen, with every control class the registry has. The pictures
// land in the test's working folder (the build folder) for a person to look at.
class EditorPicture : public EditorTest {
protected:
    static constexpr float kScale = 0.72f;

    void SetUp() override {
        EditorTest::SetUp();
        Open(FindControlMaker, kit::IGraphics::EBackend::kCairo, kScale);
    }
    void Show(int page, const char* file) {
        plug->SetRequestedPage(page);
        g->Frame();
        g->Paint();
        EXPECT_TRUE(g->WritePNG(file));
    }
    // The colour at a point of the design.
    kit::IColor At(float x, float y) const {
        return g->GetPixel(static_cast<int>(x * kScale), static_cast<int>(y * kScale));
    }
    bool PlateDrawn(int page) { return FrameBody()->PlateBitmap(0, page).W() > 0; }
};

bool Near(const kit::IColor& a, const kit::IColor& b, int tolerance = 3) {
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.B - b.B) <= tolerance;
}

const kit::IColor kSand(255, 238, 231, 215);
const kit::IColor kPaper(255, 244, 239, 228);
const kit::IColor kTealDeep(255, 24, 80, 90);
const kit::IColor kCharcoal(255, 43, 39, 36);

TEST_F(EditorPicture, MainPage) {
    Show(PageMain, "editor_main.png");
    // The charcoal frame around the plate, and the plate (flat sand without an image).
    EXPECT_TRUE(Near(At(1, 500), kCharcoal, 8));
    if (!PlateDrawn(PageMain)) {
        EXPECT_TRUE(Near(At(1200, 1000), kSand));
        EXPECT_TRUE(Near(At(30, 700), kTealDeep));  // the sequence panel
    }
    EXPECT_EQ(At(1200, 1000).A, 255);
    if (FindControlMaker(KindTabs)) {
        const kit::IColor tab = At(1012, 40);  // the selected "Main" tab is a coral card
        EXPECT_GT(tab.R, tab.G + 50);
        EXPECT_GT(tab.R, tab.B + 80);
    }
}

TEST_F(EditorPicture, PerformPage) {
    Show(PagePerform, "editor_perform.png");
    // The sequence line lights the LED of the current step (step 0 at rest): at the cell's left edge plus
    // 0.8 of the line's text size.
    const kit::IColor led = At(44 + 8.5f * 18 + 4 + 0.8f * 18, 268);
    EXPECT_GT(led.R, 200);
    EXPECT_GT(led.R, led.B + 80);
    if (!PlateDrawn(PagePerform)) EXPECT_TRUE(Near(At(1200, 1000), kSand));
}

TEST_F(EditorPicture, AdvancedPage) {
    Show(PageAdvanced, "editor_advanced.png");
    if (!PlateDrawn(PageAdvanced)) {
        EXPECT_TRUE(Near(At(30, 352), kPaper));     // the light upper panel
        EXPECT_TRUE(Near(At(30, 760), kTealDeep));  // the dark wobble and movement panel
    }
    // The lane LEDs are off while neither lane has a target.
    EXPECT_LT(At(601, 530).R, 90);
}

}  // namespace
