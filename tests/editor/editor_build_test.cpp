#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/controls/strip.h"
#include "editor/layout_data/layout_variants.h"
#include "editor_fixture.h"

namespace {

struct Expected {
    const char* name;
    int kind;
    int page;  // page of the default layout's record; -1 for the four without one
};

// The editor's controls in creation order: the default layout's control records in list order, then the
// four that only the other variants name.
const Expected kControls[] = {
    {"preset prev", 14, 2},
    {"preset", 15, 2},
    {"preset next", 16, 2},
    {"tabs", 13, 2},
    {"Mix", 2, 8},
    {"Filter", 2, 8},
    {"resonance front", 2, 8},
    {"Feedback", 2, 8},
    {"Glide", 2, 8},
    {"chip age front", 2, 8},
    {"delay module", 20, 0},
    {"strip", 4, 0},
    {"auto step", 17, 0},
    {"base led", 5, 0},
    {"base direction", 38, 0},
    {"base length", 36, 0},
    {"step 1 led", 5, 0},
    {"Interval 1", 3, 0},
    {"step 1 on", 6, 0},
    {"step 1 direction", 38, 0},
    {"step 1 length", 36, 0},
    {"step 2 led", 5, 0},
    {"Interval 2", 3, 0},
    {"step 2 on", 6, 0},
    {"step 2 direction", 38, 0},
    {"step 2 length", 36, 0},
    {"step 3 led", 5, 0},
    {"Interval 3", 3, 0},
    {"step 3 on", 6, 0},
    {"step 3 direction", 38, 0},
    {"step 3 length", 36, 0},
    {"tap", 7, 0},
    {"A", 10, 0},
    {"store A", 11, 0},
    {"B", 10, 0},
    {"store B", 11, 0},
    {"perform auto step", 17, 7},
    {"xy latch", 31, 7},
    {"xy set", 31, 7},
    {"dub pad", 28, 7},
    {"bend ribbon", 29, 7},
    {"bend snap", 31, 7},
    {"bend latch", 31, 7},
    {"recall A", 32, 7},
    {"recall B", 32, 7},
    {"loop", 37, 7},
    {"hold", 8, 7},
    {"slow", 9, 7},
    {"choke", 30, 7},
    {"catch arm", 31, 7},
    {"catch", 30, 7},
    {"next", 30, 7},
    {"intervals", 17, 1},
    {"Cutoff", 2, 1},
    {"Resonance", 2, 1},
    {"Ducking", 2, 1},
    {"Drive", 2, 1},
    {"Width", 2, 1},
    {"stereo mode", 17, 1},
    {"Speed", 2, 1},
    {"Depth", 2, 1},
    {"shape", 12, 1},
    {"motion", 18, 1},
    {"lane 1 target", 18, 1},
    {"lane 1 rate", 2, 1},
    {"lane 1 depth", 2, 1},
    {"lane 1 shape", 12, 1},
    {"lane 2 target", 18, 1},
    {"lane 2 rate", 2, 1},
    {"lane 2 depth", 2, 1},
    {"lane 2 shape", 12, 1},
    {"midi mode", 17, 1},
    {"root", 19, 1},
    {"Level", 2, 1},
    {"enabled", 17, 1},
    {"trails", 17, 1},
    {"perform toggle", 35, -1},
    {"hood", 22, -1},
    {"hood tabs", 13, -1},
    {"chip age hood", 2, -1},
};

TEST_F(EditorTest, BuildsEightyControlsInLayoutOrder) {
    ASSERT_EQ(std::size(kControls), 80u);
    Open();
    ASSERT_NE(Watcher(), nullptr);
    const auto& created = Watcher()->Controls();
    ASSERT_EQ(created.size(), 80u);
    for (size_t i = 0; i < created.size(); ++i) {
        SCOPED_TRACE(kControls[i].name);
        EXPECT_EQ(created[i].name, kControls[i].name);
        auto* fake = dynamic_cast<FakeControl*>(created[i].control);
        ASSERT_NE(fake, nullptr);
        EXPECT_EQ(fake->kind, kControls[i].kind);
    }
    // The surface holds the background, the page frame, the controls and the watcher, in that order.
    EXPECT_EQ(g->NControls(), 83);
    EXPECT_NE(dynamic_cast<Body*>(g->GetControl(1)), nullptr);
}

// Control classes arrive one by one; a kind without a class gets no control and the rest keep their
// order. This lists what is still missing and holds for any state of the registry.
TEST_F(EditorTest, RegistryCreatesTheClassesThatExist) {
    Open(FindControlMaker);
    std::vector<std::string> expected, missing;
    for (const Expected& e : kControls) {
        if (FindControlMaker(e.kind)) {
            expected.push_back(e.name);
            if (FindOverlayMaker(e.kind)) expected.push_back(e.name);  // drawn over it, right after it
        } else {
            missing.push_back(e.name);
        }
    }
    std::vector<std::string> created;
    for (const auto& e : Watcher()->Controls()) created.push_back(e.name);
    EXPECT_EQ(created, expected);
    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
        std::printf("[ missing  ] %zu control(s) without a class yet: %s\n", missing.size(), list.c_str());
    } else {
        EXPECT_EQ(created.size(), 84u);  // the 80 and the playheads over the four length bars
    }
    for (int kind : {0, 1, 21, 23, 24, 25, 26, 27, 33, 34, -1, 39}) EXPECT_EQ(FindControlMaker(kind), nullptr) << kind;
}

TEST_F(EditorTest, FirstFrameShowsTheMainPageAndHandsOutRecordsOnce) {
    Open();
    g->Frame();
    for (const Expected& e : kControls) {
        SCOPED_TRACE(e.name);
        FakeControl* c = Fake(e.name);
        ASSERT_NE(c, nullptr);
        const bool shown = e.page == 0 || e.page == 2 || e.page == 8;
        EXPECT_EQ(c->IsHidden(), !shown);
        EXPECT_EQ(c->applies, e.page == -1 ? 0 : 1);
    }
    EXPECT_EQ(Watcher()->LayoutPasses(), 1);
    EXPECT_EQ(Watcher()->SpecPasses(), 1);
    EXPECT_EQ(FrameBody()->GetRECT(), kit::IRECT(0, 0, 1536, 1024));
    g->Frame();
    EXPECT_EQ(Watcher()->LayoutPasses(), 1);  // nothing changed, nothing laid out
}

TEST_F(EditorTest, PageSwitchesShowAndHideWithoutHandingOutRecords) {
    Open();
    g->Frame();
    plug->SetRequestedPage(PagePerform);
    g->Frame();
    for (const Expected& e : kControls) {
        SCOPED_TRACE(e.name);
        FakeControl* c = Fake(e.name);
        EXPECT_EQ(c->IsHidden(), !(e.page == 7 || e.page == 2 || e.page == 8));
        EXPECT_EQ(c->applies, e.page == -1 ? 0 : 1);
    }
    EXPECT_EQ(Watcher()->LayoutPasses(), 2);

    // A sub-page request shows the advanced page; switching between two requests of one page lays
    // nothing out.
    plug->SetRequestedPage(PageMotion);
    g->Frame();
    EXPECT_FALSE(Fake("Speed")->IsHidden());
    EXPECT_TRUE(Fake("Mix")->IsHidden());
    EXPECT_FALSE(Fake("tabs")->IsHidden());
    const int passes = Watcher()->LayoutPasses();
    plug->SetRequestedPage(PageAdvanced);
    g->Frame();
    EXPECT_EQ(Watcher()->LayoutPasses(), passes);

    plug->SetRequestedPage(PageMain);
    g->Frame();
    EXPECT_FALSE(Fake("Mix")->IsHidden());
    EXPECT_TRUE(Fake("dub pad")->IsHidden());
    EXPECT_EQ(Fake("Mix")->applies, 1);
    EXPECT_EQ(Watcher()->SpecPasses(), 1);
}

TEST_F(EditorTest, ControlsGetTheirDrawPadsAndHitRectangles) {
    Open();
    g->Frame();
    struct Case {
        const char* name;
        kit::IRECT hit;
        float pad;
    };
    const Case cases[] = {
        {"Mix", kit::IRECT::MakeXYWH(105.5f, 123, 140, 108), 26},
        {"Interval 2", kit::IRECT::MakeXYWH(856, 443, 168, 168), 26},
        {"tap", kit::IRECT::MakeXYWH(24, 812, 226, 122), 16},
        {"base length", kit::IRECT::MakeXYWH(156, 698, 180, 68), 6},
        {"base led", kit::IRECT::MakeXYWH(196, 375, 100, 66), 12},
        {"tabs", kit::IRECT::MakeXYWH(1000, 26, 502, 54), 0},
        {"step 1 on", kit::IRECT::MakeXYWH(639.333f, 382, 62, 32), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::IControl* control = Watcher()->Find(c.name);
        const kit::IRECT hit = control->GetTargetRECT();
        EXPECT_NEAR(hit.L, c.hit.L, 1e-3);
        EXPECT_NEAR(hit.T, c.hit.T, 1e-3);
        EXPECT_NEAR(hit.R, c.hit.R, 1e-3);
        EXPECT_NEAR(hit.B, c.hit.B, 1e-3);
        const kit::IRECT draw = control->GetRECT();
        EXPECT_NEAR(draw.L, hit.L - c.pad, 1e-3);
        EXPECT_NEAR(draw.B, hit.B + c.pad, 1e-3);
    }
    // Direction switches take the mouse a little beyond their face; the attached tabs not to the left.
    EXPECT_EQ(Watcher()->Find("base direction")->GetTargetRECT(), kit::IRECT(302 - 4, 382 - 10, 346 + 4, 414 + 10));
    const kit::IRECT step1 = Watcher()->Find("step 1 direction")->GetTargetRECT();
    EXPECT_NEAR(step1.L, 701.333, 1e-3);
    EXPECT_EQ(step1.T, 372);
    EXPECT_NEAR(step1.R, 745.333 + 4, 1e-3);
    EXPECT_EQ(step1.B, 424);
    // The four controls without a default record keep the rectangles they were made with.
    EXPECT_EQ(Watcher()->Find("hood")->GetRECT(), kit::IRECT::MakeXYWH(466, 10, 60, 60));
}

TEST_F(EditorTest, NarrowVariantWidensSwitchAndHeaderHitAreas) {
    LayoutSpec spec;
    spec.variant = VariantPhone;
    plug->SetLayoutSpec(spec);
    Open();
    g->Frame();
    EXPECT_EQ(FrameBody()->GetRECT(), kit::IRECT(0, 0, 536, 1040));
    const std::vector<LayoutRecord> phone = BuildLayout(spec);
    for (const LayoutRecord& r : phone) {
        if (r.name != "step 2 on" && r.name != "base direction" && r.name != "preset") continue;
        SCOPED_TRACE(r.name);
        const float L = r.x, T = r.y, R = r.x + r.w, B = r.y + r.h;
        const kit::IRECT hit = Watcher()->Find(r.name)->GetTargetRECT();
        if (r.kind == KindStepToggle) {
            EXPECT_EQ(hit, kit::IRECT(L - 2, T - 13, R + 8, B + 13));
        }
        if (r.kind == KindDirToggle) {
            EXPECT_EQ(hit, kit::IRECT(L - 8, T - 6, R + 8, B + 6));
        }
        if (r.kind == KindPresetMenu) {
            EXPECT_EQ(hit, kit::IRECT(L, T - 10, R, B + 10));
        }
    }
    // The phone shows its own controls and hands them their records once.
    EXPECT_FALSE(Fake("hood")->IsHidden());
    EXPECT_EQ(Fake("hood")->applies, 1);
    EXPECT_TRUE(Fake("chip age hood")->IsHidden());
    EXPECT_TRUE(Fake("next")->IsHidden());
}

// The interval strip takes its geometry from the record the watcher hands it: after each change of the
// layout settings its reference box sits on the base column of the new layout's strip.
TEST_F(EditorTest, StripFollowsTheLayoutSettings) {
    Open(FindControlMaker);
    g->Frame();
    LayoutSpec margins;
    margins.marginX = 40;
    margins.marginY = 30;
    const LayoutSpec specs[] = {margins, LayoutSpec{VariantDual}, LayoutSpec{VariantCompact}, LayoutSpec{VariantStrip},
                                LayoutSpec{}};
    for (const LayoutSpec& spec : specs) {
        SCOPED_TRACE(spec.variant);
        plug->SetLayoutSpec(spec);
        g->ClearRecords();
        g->Frame();
        const kit::IDrawRecord* reference = nullptr;
        for (const kit::IDrawRecord& rec : g->GetRecords())
            if (rec.op == "DrawText" && rec.text == "REFERENCE") reference = &rec;
        ASSERT_NE(reference, nullptr);
        const StripMetrics m = StripGeometry(spec);
        EXPECT_FLOAT_EQ((reference->args[0] + reference->args[2]) / 2, m.colX[0]);
        // The box is centred on the flow line and 2.65 text sizes high; the caption starts 0.64 of it down.
        EXPECT_NEAR(reference->args[1], m.flowY + 2 * m.lineWidth + 0.14f * 2.65f * m.refTextSize, 1e-3);
    }
}

TEST_F(EditorTest, OpensAndClosesFiftyTimesThroughTheHooks) {
    InstallEditorHooks(*plug);
    for (int i = 0; i < 50; ++i) {
        std::unique_ptr<kit::IGraphics> surface(plug->mMakeGraphicsFunc());
        ASSERT_NE(surface, nullptr);
        surface->OpenEditor();
        ASSERT_GT(surface->NControls(), 2);
        surface->Frame();
        plug->SetRequestedPage(i % 2 ? PagePerform : PageAdvanced);
        surface->Frame();
        surface->CloseEditor();
    }
}

}  // namespace
