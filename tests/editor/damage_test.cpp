// The editor paints only the pixels that changed. Whatever the interaction, the partly painted frame must
// be exactly the frame a full repaint of the same drawing gives: a change the damage tracking missed would
// leave stale pixels behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

using Step = std::function<void()>;

struct Interaction {
    const char* name;
    std::vector<Step> steps;  // each followed by a frame that is checked
    bool local;               // at least one of its frames repaints less than half of the surface
};

class EditorDamage : public EditorTest {
protected:
    static constexpr float kScale = 0.72f;

    void SetUp() override {
        EditorTest::SetUp();
        host.Reset(48000, 512, 2, 2, 4096);
        host.SetNow(10.0);
        host.SetTransport(true, 120, 0);  // the looper and the sequence run on the musical position
        Open(FindControlMaker, kit::IGraphics::EBackend::kCairo, kScale);
        g->EnableMouseOver(true);
        g->Frame();
    }

    // Audio and time run on by one frame's worth.
    void Tick() {
        host.ProcessBlock(512);
        host.Advance(0.02);
        host.Idle();
    }
    kit::IControl* Named(const char* name) const {
        kit::IControl* c = Watcher()->Find(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void Click(float x, float y, const kit::IMouseMod& mod = kit::IMouseMod(true)) {
        g->OnMouseDown(x, y, mod);
        g->OnMouseUp(x, y, mod);
    }
    void ClickOn(const char* name, float fx = 0.5f, float fy = 0.5f) {
        const kit::IRECT r = Named(name)->GetTargetRECT();
        Click(r.L + fx * r.W(), r.T + fy * r.H());
    }

    std::vector<std::uint8_t> Pixels() const {
        const std::uint8_t* p = g->GetPixels();
        return {p, p + static_cast<size_t>(g->GetPixelStride()) * g->GetPixelHeight()};
    }
    double PaintedShare() const {
        double area = 0;
        for (const kit::IPixelRect& r : g->GetDamage()) area += double(r.w) * r.h;
        return area / (double(g->GetPixelWidth()) * g->GetPixelHeight());
    }
    // Frames the step; the pixels must equal a full repaint of the same frame. Returns the share painted.
    double FrameMatchesFullRepaint() {
        const std::vector<std::uint8_t> before = Pixels();
        g->Frame();
        const double share = PaintedShare();
        const std::vector<std::uint8_t> partial = Pixels();
        const std::vector<kit::IPixelRect> damage = g->GetDamage();
        // A window presents the damage only: every pixel that changed must lie inside it.
        const int stride4 = g->GetPixelStride() / 4;
        size_t unpresented = 0;
        for (size_t i = 0; i < partial.size(); i += 4) {
            if (std::memcmp(&partial[i], &before[i], 4) == 0) continue;
            const int x = int(i / 4) % stride4, y = int(i / 4) / stride4;
            bool inside = false;
            for (const kit::IPixelRect& r : damage)
                inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
            unpresented += !inside;
        }
        EXPECT_EQ(unpresented, 0u) << "changed pixels outside the damage";
        g->RepaintLastFrame();
        const std::vector<std::uint8_t> full = Pixels();
        size_t differing = 0, first = full.size();
        for (size_t i = 0; i < full.size(); i += 4)
            if (std::memcmp(&partial[i], &full[i], 4) != 0) {
                if (first == full.size()) first = i;
                ++differing;
            }
        const int stride = g->GetPixelStride();
        std::string rects;
        for (const kit::IPixelRect& r : damage)
            rects += " (" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h) + ")";
        EXPECT_EQ(differing, 0u) << "first at pixel (" << (first % stride) / 4 << ", " << first / stride << ") damage"
                                 << rects << " partial " << std::hex
                                 << *reinterpret_cast<const std::uint32_t*>(&partial[first]) << " full "
                                 << *reinterpret_cast<const std::uint32_t*>(&full[first]) << std::dec;
        return share;
    }
};

// The frames of rest before each interaction: none (right after the page is shown), and enough for the
// layers that do not change to be kept composited beneath the ones that do.
class EditorDamageAfterRest : public EditorDamage, public testing::WithParamInterface<int> {};

TEST_P(EditorDamageAfterRest, PartlyPaintedFramesEqualAFullRepaint) {
    const kit::IMouseMod left(true);
    const Interaction cases[] = {
        {"knob drag",
         {[&] {
              const kit::IRECT r = Named("Feedback")->GetTargetRECT();
              g->OnMouseDown(r.MW(), r.MH(), left);
          },
          [&] {
              const kit::IRECT r = Named("Feedback")->GetTargetRECT();
              g->OnMouseDrag(r.MW(), r.MH() - 30, 0, -30, left);
          },
          [&] {
              const kit::IRECT r = Named("Feedback")->GetTargetRECT();
              g->OnMouseDrag(r.MW(), r.MH() - 50, 0, -20, left);
              g->OnMouseUp(r.MW(), r.MH() - 50, left);
          }},
         true},
        {"switch press", {[&] { ClickOn("step 2 on"); }, [&] { ClickOn("auto step", 0.8f); }}, true},
        {"preset change", {[&] { ClickOn("preset next"); }, [&] { ClickOn("preset prev"); }}, false},
        {"page switch",
         {[&] { ClickOn("tabs", 0.5f); }, [&] { ClickOn("tabs", 0.85f); }, [&] { ClickOn("tabs", 0.15f); }},
         false},
        {"page switch back after edits away",
         {[&] { plug->SetRequestedPage(PagePerform); },
          [&] {
              EXPECT_GT(g->KeptViewBytes(), 0u) << "the main page was not kept";
              plug->ApplyParamChanges(std::vector<ParamChange>{{kRegen, 0.85}, {kMix, 0.15}, {kMode, 1.0}});
              Tick();
          },
          [&] { plug->SetRequestedPage(PageMain); }, [&] { Tick(); }},
         false},
        {"popup open and close",
         {[&] { ClickOn("preset"); },
          [&] {
              const kit::IRECT m = g->GetPopupMenuBounds();
              g->OnMouseOver(m.MW(), m.T + 40, {});
          },
          [&] { g->OnKeyDown(kit::EVirtualKey::Escape); }},
         true},
        {"text entry typing",
         {[&] {
              const kit::IRECT r = Named("Feedback")->GetTargetRECT();
              g->OnMouseDown(r.MW(), r.MH(), kit::IMouseMod(false, true));
              g->OnMouseUp(r.MW(), r.MH(), kit::IMouseMod(false, true));
          },
          [&] { g->OnTextInput("4"); }, [&] { g->OnKeyDown(kit::EVirtualKey::Backspace); },
          [&] { g->OnTextInput("55"); }, [&] { g->OnKeyDown(kit::EVirtualKey::Return); }},
         true},
        {"LED animation",
         {[&] {
              plug->ApplyParamChanges(std::vector<ParamChange>{{kMode, 1.0}});
              plug->SetRequestedPage(PagePerform);
          },
          [&] {
              for (int i = 0; i < 30; ++i) Tick();
          },
          [&] {
              for (int i = 0; i < 30; ++i) Tick();
          },
          [&] { Tick(); }},
         true},
        {"looper playhead",
         {[&] {
              plug->SetRequestedPage(PagePerform);
              plug->SetLoopBars(1);
              Tick();
              plug->PressMomentary(kPerfLoopRec);
              Tick(), Tick();
          },
          [&] {
              plug->ApplyParamChanges(std::vector<ParamChange>{{kPerfChoke, 1.0}});
              for (int i = 0; i < 8; ++i) Tick();
          },
          [&] {
              plug->ApplyParamChanges(std::vector<ParamChange>{{kPerfChoke, 0.0}});
              Tick();
              plug->PressMomentary(kPerfLoopRec);
              Tick();
          },
          [&] { Tick(); }, [&] { Tick(), Tick(), Tick(); }},
         true},
        {"hover ring",
         {[&] {
              const kit::IRECT r = Named("step 1 direction")->GetTargetRECT();
              g->OnMouseOver(r.MW(), r.MH(), {});
          },
          [&] {
              const kit::IRECT r = Named("step 2 direction")->GetTargetRECT();
              g->OnMouseOver(r.MW(), r.MH(), {});
          },
          [&] { g->OnMouseOut(); }},
         true},
        {"window re-expose",
         {[&] {
             g->SetViewable(false);
             EXPECT_FALSE(g->Frame());
             plug->ApplyParamChanges(std::vector<ParamChange>{{kRegen, 0.9}, {kMix, 0.1}});
             g->SetViewable(true);
         }},
         true},
    };
    for (const Interaction& c : cases) {
        SCOPED_TRACE(c.name);
        plug->SetRequestedPage(PageMain);
        g->Frame();
        for (int i = 0; i < GetParam(); ++i) g->Frame();
        double smallest = 2.0, largest = 0.0;
        for (const Step& step : c.steps) {
            step();
            const double share = FrameMatchesFullRepaint();
            largest = std::max(largest, share);
            if (share > 0) smallest = std::min(smallest, share);
        }
        EXPECT_GT(largest, 0.0) << "the interaction changed nothing on screen";
        if (c.local) {
            EXPECT_LT(smallest, 0.5) << "every frame repainted most of the surface";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RestFrames, EditorDamageAfterRest, testing::Values(0, 30));

// The page frame keeps its drawing while what it shows rests. Whatever it shows changes (the status
// line's clock and mode, a lane's target, the sequence line's steps, a pad's read-out, the tempo that
// comes with the audio), the frame must be the one that drawing everything afresh gives.
TEST_F(EditorDamage, ThePageFrameKeptAtRestShowsEveryChangeAsAFreshDrawing) {
    struct Change {
        const char* name;
        int page;
        Step change;
    };
    auto set = [this](int param, double value) {
        return [this, param, value] { plug->ApplyParamChanges(std::vector<ParamChange>{{param, value}}); };
    };
    const Change cases[] = {
        {"the clock's sync", PageMain, set(kSync, 1.0)},
        {"the delay time", PageMain, set(kTimeMs, 250.0)},
        {"the mode", PageMain, set(kMode, 1.0)},
        {"a lane's target", PageMain, set(kBn1Target, 2.0)},
        {"the host's tempo", PageMain, [this] { host.SetTransport(true, 97, 0); }},
        {"a step switched on", PagePerform, set(kStep2On, 1.0)},
        {"the dub pad", PagePerform,
         [this] { plug->ApplyParamChanges(std::vector<ParamChange>{{kPerfXyOn, 1.0}, {kPerfY, 0.5}}); }},
        {"the bend", PagePerform, set(kPerfBendOn, 1.0)},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.name);
        plug->SetRequestedPage(c.page);
        for (int i = 0; i < 15; ++i) Tick(), g->Frame();  // at rest: the frame's drawing is kept
        c.change();
        for (int i = 0; i < 3; ++i) Tick(), g->Frame();
        const std::vector<std::uint8_t> kept = Pixels();
        g->Paint();  // every control drawn again
        EXPECT_EQ(kept, Pixels());
    }
}

// The other pages are made ahead between frames while the Main page animates, so the first switch to
// one restores it like a return. What it shows must be what a full repaint of that page shows: right
// after it was made, after values moved since, and after a scale change made it again.
TEST_F(EditorDamage, AFirstSwitchToAPreparedPageShowsWhatAFullRepaintShows) {
    struct Case {
        const char* name;
        int page;
        Step afterPreparing;
        bool prepareAgain;
    };
    const Case cases[] = {
        {"Perform", PagePerform, [] {}, false},
        {"Advanced after values moved", PageAdvanced,
         [&] {
             plug->ApplyParamChanges(std::vector<ParamChange>{{kRegen, 0.85}, {kMix, 0.15}, {kMode, 1.0}});
             Tick();
         },
         false},
        {"Perform after a scale change", PagePerform, [&] { ASSERT_TRUE(g->SetScale(1.f)); }, true},
    };
    auto prepare = [&] {
        for (int i = 0; i < 600 && !g->PreparedAhead(); ++i) Tick(), g->Frame();
        ASSERT_TRUE(g->PreparedAhead());
        const size_t bytes = size_t(g->GetPixelStride()) * size_t(g->GetPixelHeight());
        EXPECT_EQ(g->KeptViewBytes(), 2 * bytes) << "Perform and Advanced are not both kept";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Open(FindControlMaker, kit::IGraphics::EBackend::kCairo, kScale);
        g->Frame();
        prepare();
        c.afterPreparing();
        if (c.prepareAgain) prepare();
        plug->SetRequestedPage(c.page);
        FrameMatchesFullRepaint();
        Tick();
        FrameMatchesFullRepaint();
    }
}

TEST_F(EditorDamage, NothingIsPaintedWhileNothingChanges) {
    ASSERT_TRUE(g->Frame() || g->GetDamage().empty());
    EXPECT_FALSE(g->Frame());
    EXPECT_TRUE(g->GetDamage().empty());
}

TEST_F(EditorDamage, AHiddenSurfaceAsksNoControlAndPaintsNothing) {
    g->SetViewable(false);
    const int passes = Watcher()->LayoutPasses();
    plug->SetRequestedPage(PagePerform);
    EXPECT_FALSE(g->Frame());
    EXPECT_EQ(Watcher()->LayoutPasses(), passes);  // the page switch waits for the next shown frame
    g->SetViewable(true);
    EXPECT_TRUE(g->Frame());
    EXPECT_EQ(Watcher()->LayoutPasses(), passes + 1);
}

}  // namespace
