// Draws the sequence, perform and A/B controls as a player sees them, on the Cairo surface, into PNG
// files under the build folder (screens/controls-perform), for a person to look at. The checks here are
// only that the pictures were made and are not blank.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/editor/perform_fixture.h"

#ifndef HERON_SCREENS_DIR
// Relative to the working directory when the build supplies no folder.
#define HERON_SCREENS_DIR "screens"
#endif

namespace {

// The plate and panels of one page, as the page frame draws them without its plate images.
class PageBackdrop : public kit::IControl {
public:
    // The backdrop covers the whole canvas. It ignores the mouse so the surface's hit test still
    // reaches the controls that Page attaches after it.
    explicit PageBackdrop(int page) : IControl(kit::IRECT(0, 0, kCanvasWidth, kCanvasHeight)), mPage(page) {
        SetIgnoreMouse(true);
    }
    // The outer round rectangle, then the same one inset by 5 pixels, then each panel the layout
    // shows on this page. Style 1 panels are filled solid; the others are filled and outlined.
    void Draw(kit::IGraphics& g) override {
        g.FillRoundRect(kit::IColor(255, 43, 39, 36), GetRECT(), 16);
        g.FillRoundRect(kit::IColor(255, 238, 231, 215), GetRECT().GetPadded(-5), 14);
        for (const LayoutRecord& r : BuildDefaultLayout()) {
            if (r.kind != KindPanel || !IsVisibleOn(r.page, mPage)) continue;
            const kit::IRECT b = kit::IRECT::MakeXYWH(r.x, r.y, r.w, r.h);
            if (r.style == 1) {
                g.FillRoundRect(kit::IColor(255, 24, 80, 90), b, 14);
            } else {
                g.FillRoundRect(kit::IColor(255, 244, 239, 228), b, 10);
                g.DrawRoundRect(kit::IColor(255, 214, 205, 188), b, 10, nullptr, 1.2f);
            }
        }
    }

private:
    int mPage;
};

class PerformScreens : public PerformTest {
protected:
    // The base SetUp builds a recorder surface; this replaces it with a Cairo one, so there are
    // pixels to write and sample.
    void SetUp() override {
        PerformTest::SetUp();
        MakeSurface(Backend::kCairo);
    }
    // The backdrop goes on first, then each named control of the default layout. Get uses at(), so
    // asking for a name not attached here throws.
    void Page(int page, std::initializer_list<const char*> names) {
        ui->AttachControl(std::make_unique<PageBackdrop>(page));
        for (const char* name : names) controls[name] = Attach(name);
    }
    kit::IControl* Get(const char* name) { return controls.at(name); }
    // The directory is created on demand. Frame and Paint both run before writing so the picture
    // shows the current state.
    void Shoot(const std::string& file) {
        const std::filesystem::path dir = std::filesystem::path(HERON_SCREENS_DIR) / "controls-perform";
        std::filesystem::create_directories(dir);
        ui->Frame();
        ui->Paint();
        ASSERT_TRUE(ui->WritePNG((dir / file).string().c_str()));
        // Not blank: the coral of the controls shows somewhere on the picture.
        bool coral = false;
        // Every fourth pixel in each direction is sampled, and sampling stops at the first coral
        // one.
        for (int y = 0; y < ui->GetPixelHeight() && !coral; y += 4)
            for (int x = 0; x < ui->GetPixelWidth() && !coral; x += 4) {
                const kit::IColor c = ui->GetPixel(x, y);
                coral = c.R > 200 && c.G > 90 && c.G < 120 && c.B < 90;
            }
        EXPECT_TRUE(coral) << file;
    }

    std::map<std::string, kit::IControl*> controls;
};

TEST_F(PerformScreens, MainPageSequenceAndSlots) {
    Set(kMode, 1);
    Set(kSync, 0);
    Set(kTimeMs, 640);
    Set(kStep1On, 1);
    Set(kInt1, 8);
    Set(kStep2On, 0);
    Set(kStep3On, 1);
    Set(kInt3, 3);
    Set(kDirBase, 1);
    Page(PageMain, {"strip", "base led", "step 1 led", "step 2 led", "step 3 led", "step 1 on", "step 2 on",
                    "step 3 on", "tap", "A", "store A", "B", "store B"});
    // Slot 0 is stored before Mix changes and slot 1 after, so the two slots differ. "store B" is
    // clicked again after the sequence click.
    plug->StoreToSlot(0);
    Set(kMix, 0.3);
    plug->StoreToSlot(1);
    for (int i = 0; i < 3; ++i) Block();
    Click(Get("step 1 led"));
    Block();
    Click(Get("store B"));
    // A hover over the step 3 light, so its mouse-over look is in the picture.
    ui->OnMouseOver(Get("step 3 led")->GetTargetRECT().MW(), Get("step 3 led")->GetTargetRECT().MH(), {});
    Shoot("main-sequence.png");
}

TEST_F(PerformScreens, PerformPageAtRest) {
    Page(PagePerform, {"xy latch", "xy set", "dub pad", "bend ribbon", "bend snap", "bend latch", "recall A",
                       "recall B", "loop", "hold", "slow", "choke", "catch arm", "catch", "next"});
    Block();
    Shoot("perform-rest.png");
}

TEST_F(PerformScreens, PerformPageInPlay) {
    Set(kMode, 1);
    Page(PagePerform, {"xy latch", "xy set", "dub pad", "bend ribbon", "bend snap", "bend latch", "recall A",
                       "recall B", "loop", "hold", "slow", "choke", "catch arm", "catch", "next"});
    plug->StoreToSlot(0);
    Click(Get("catch arm"));
    Click(Get("slow"));
    // Shift is held for the choke press and release.
    PressOn(Get("choke"), Mouse(true));
    ReleaseOn(Get("choke"), Mouse(true));
    // Touch 11 stays down on hold while touches 12 and 13 play, so three touches are held at once.
    PressOn(Get("hold"), Touch(11));
    const kit::IRECT pad = Get("dub pad")->GetRECT();
    Press(pad.L + 0.2f * pad.W(), pad.B - 0.3f * pad.H(), Touch(12));
    // Twenty drag steps move the pad touch from (0.2, 0.3) to (0.7, 0.7) of the pad's width and
    // height, measured up from the bottom.
    for (int i = 1; i <= 20; ++i)
        Drag(pad.L + (0.2f + 0.025f * i) * pad.W(), pad.B - (0.3f + 0.02f * i) * pad.H(), Touch(12));
    const kit::IRECT ribbon = Get("bend ribbon")->GetRECT();
    // The ribbon touch sits a quarter of the height below the top, three quarters of the way up.
    Press(ribbon.MW(), ribbon.T + 0.25f * ribbon.H(), Touch(13));
    for (int i = 0; i < 30; ++i) Block();
    Shoot("perform-play.png");
}

TEST_F(PerformScreens, LoopStripStates) {
    Page(PagePerform, {"loop", "recall A", "recall B"});
    kit::IControl* loop = Get("loop");
    const kit::IRECT r = loop->GetRECT();
    Set(kSync, 0);
    Set(kTimeMs, 400);
    Shoot("loop-empty.png");
    Press(r.L + 20, r.MH(), Touch(21));
    Tick();
    Release(r.L + 20, r.MH(), Touch(21));
    Shoot("loop-armed.png");
    Set(kPerfChoke, 1);
    // Each Tick moves the host clock 20 ms. These 60 give 1.2 s with choke on before the loop
    // strip is pressed again.
    for (int i = 0; i < 60; ++i) Tick();
    Press(r.L + 20, r.MH(), Touch(22));
    // The second touch is held 0.4 s of host time before the picture is taken.
    host.Advance(0.4);
    Shoot("loop-recording-hold.png");
    Release(r.L + 20, r.MH(), Touch(22));
    Set(kPerfChoke, 0);
    // 40 ticks give 0.8 s after the release with choke off.
    for (int i = 0; i < 40; ++i) Tick();
    Shoot("loop-playing.png");
}

}  // namespace
