#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "editor_fixture.h"

namespace {

bool Near(const kit::IColor& a, const kit::IColor& b, int tolerance = 3) {
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.B - b.B) <= tolerance;
}
// Coral and the LEDs' orange: strong red, little blue.
bool Warm(const kit::IColor& c) { return c.R > 180 && c.R > c.G + 50 && c.R > c.B + 90; }

const kit::IColor kSand(255, 238, 231, 215);
const kit::IColor kPicturePaper(255, 244, 239, 228);
const kit::IColor kPictureTealDeep(255, 24, 80, 90);
const kit::IColor kCharcoal(255, 43, 39, 36);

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
    // Whether some pixel of a design rectangle passes the test.
    bool Any(float x, float y, float w, float h, const std::function<bool(const kit::IColor&)>& test) const {
        for (int py = static_cast<int>(y * kScale); py < static_cast<int>((y + h) * kScale); ++py)
            for (int px = static_cast<int>(x * kScale); px < static_cast<int>((x + w) * kScale); ++px)
                if (test(g->GetPixel(px, py))) return true;
        return false;
    }
    bool PlateDrawn(int page) { return FrameBody()->PlateBitmap(0, page).W() > 0; }
};

TEST_F(EditorPicture, MainPage) {
    Show(PageMain, "editor_main.png");
    // The charcoal frame around the plate, and the plate (flat sand without an image).
    EXPECT_TRUE(Near(At(1, 500), kCharcoal, 8));
    EXPECT_EQ(At(1200, 1000).A, 255);
    if (!PlateDrawn(PageMain)) {
        EXPECT_TRUE(Near(At(1200, 1000), kSand));
        EXPECT_TRUE(Near(At(30, 700), kPictureTealDeep));  // the sequence panel
    }
    // The selected "Main" tab is a coral card; the current step's LED is lit.
    if (FindControlMaker(KindTabs)) {
        EXPECT_TRUE(Any(1000, 26, 167, 54, Warm));
    }
    if (FindControlMaker(KindStepLed)) {
        EXPECT_TRUE(Any(196, 375, 100, 66, Warm));
    }
    if (FindControlMaker(KindStepLed)) {
        EXPECT_FALSE(Any(553, 375, 80, 66, Warm));
    }
}

TEST_F(EditorPicture, PerformPage) {
    Show(PagePerform, "editor_perform.png");
    // The sequence line lights the LED of the current step (step 0 at rest) at the first cell's left
    // edge plus 0.8 of the line's text size, and frames the cell in coral.
    EXPECT_TRUE(Warm(At(44 + 8.5f * 18 + 4 + 0.8f * 18, 268)));
    EXPECT_FALSE(Any(700, 250, 500, 36, Warm));  // later steps are off
    if (!PlateDrawn(PagePerform)) {
        EXPECT_TRUE(Near(At(1200, 1000), kSand));
    }
    if (FindControlMaker(KindChoiceSeg)) {
        EXPECT_TRUE(Any(1290, 244, 213, 48, Warm));
    }  // "Auto" selected
}

TEST_F(EditorPicture, AdvancedPage) {
    Show(PageAdvanced, "editor_advanced.png");
    if (!PlateDrawn(PageAdvanced)) {
        EXPECT_TRUE(Near(At(30, 352), kPicturePaper));     // the light upper panel
        EXPECT_TRUE(Near(At(30, 760), kPictureTealDeep));  // the dark wobble and movement panel
    }
    // The lane LEDs are off while neither lane has a target.
    EXPECT_FALSE(Any(590, 510, 24, 40, Warm));
    if (FindControlMaker(KindChoiceSeg)) {
        EXPECT_TRUE(Any(50, 210, 180, 48, Warm));
    }  // "Musical" selected
}

}  // namespace

// What a user sees of the value prompt and of a long preset name, at the small screen's scale: the Mix
// prompt open on its displayed value, a 64-character name being typed into Save As, and the saved name.
TEST_F(EditorPicture, PromptAndLongNamePictures) {
    plug->SetRequestedPage(PageMain);
    g->Frame();
    kit::IControl* mix = Watcher()->Find("Mix");
    ASSERT_NE(mix, nullptr);
    const kit::IRECT r = mix->GetTargetRECT();
    g->OnMouseDown(r.MW(), r.MH(), kit::IMouseMod(false, true));
    g->OnMouseUp(r.MW(), r.MH(), kit::IMouseMod(false, true));
    ASSERT_TRUE(g->IsTextEntryOpen());
    EXPECT_EQ(g->GetTextEntryText(), "45");
    Show(PageMain, "editor_prompt.png");
    g->OnKeyDown(kit::EVirtualKey::Escape);

    const std::string name = "Slow Tape Echo With Wobbly Chips And A Long Dark Tail For Pad 64";
    kit::IControl* preset = Watcher()->Find("preset");
    ASSERT_NE(preset, nullptr);
    const kit::IRECT p = preset->GetTargetRECT();
    g->OnMouseDown(p.MW(), p.MH(), kit::IMouseMod(true));
    g->OnMouseUp(p.MW(), p.MH(), kit::IMouseMod(true));
    ASSERT_TRUE(g->IsPopupMenuOpen());
    const kit::IRECT saveAs = g->GetPopupMenuItemBounds(17);
    g->OnMouseDown(saveAs.MW(), saveAs.MH(), kit::IMouseMod(true));
    ASSERT_TRUE(g->IsTextEntryOpen());
    g->OnTextInput(name.c_str());
    Show(PageMain, "editor_long_name_typing.png");
    g->OnKeyDown(kit::EVirtualKey::Return);
    for (int i = 0; i < 100; ++i) g->Frame();
    Show(PageMain, "editor_long_name.png");
    EXPECT_EQ(plug->CopyCurrentPreset().name, name);
    EXPECT_EQ(plug->DeleteCurrentPreset(), "");  // the test program's preset folder is shared
}
