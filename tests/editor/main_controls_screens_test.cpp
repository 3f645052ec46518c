// Draws the main-page and menu controls as the editor places them, on plain stand-ins for the page's
// panels, into PNG files under the build folder (screens/controls-main), so they can be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control_fixture.h"

namespace fs = std::filesystem;

namespace {

using Palette::ColorPaper;
using Palette::ColorSand;
using Palette::ColorStone;
using Palette::ColorTealDeep;

// The page behind the controls: the sand plate and its dark and light panels.
class Backdrop final : public kit::IControl {
public:
    // An area of the page, and whether it is filled teal or drawn as paper with a stone outline.
    struct Panel {
        kit::IRECT rect;
        bool dark;
    };
    // Spans the whole canvas; each test attaches it before it places any control.
    explicit Backdrop(std::vector<Panel> panels)
        : IControl(kit::IRECT(0, 0, kCanvasWidth, kCanvasHeight)), panels_(std::move(panels)) {
        // With the mouse ignored, the Click calls in these tests reach the controls rather than
        // this full-canvas layer.
        SetIgnoreMouse(true);
    }
    // Fills the sand plate over the whole rectangle, then draws each panel in list order with a 12
    // px corner radius; a light panel gets a 1 px stone outline on top of its paper fill.
    void Draw(kit::IGraphics& g) override {
        g.FillRect(ColorSand, GetRECT());
        for (const Panel& p : panels_) {
            if (p.dark) {
                g.FillRoundRect(ColorTealDeep, p.rect, 12);
            } else {
                g.FillRoundRect(ColorPaper, p.rect, 12);
                g.DrawRoundRect(ColorStone, p.rect, 12, nullptr, 1);
            }
        }
    }

private:
    std::vector<Panel> panels_;
};

class Screens : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        // A standalone host on the Cairo backend gives a drawn surface that WritePNG can save.
        MakePlug(kit::kHostStandalone, kit::IGraphics::EBackend::kCairo);
    }

    void Write(const char* name) {
        // Images go to the controls-main folder under HERON_SCREENS_DIR; create_directories does
        // nothing when that folder already exists.
        const fs::path dir = fs::path(HERON_SCREENS_DIR) / "controls-main";
        fs::create_directories(dir);
        // Paint runs first, so the file shows every control as it stands after the test's Set
        // calls.
        ui->Paint();
        // A failed write fails the test and names the file.
        EXPECT_TRUE(ui->WritePNG((dir / name).string().c_str())) << name;
    }

    void Backdrops(std::vector<Backdrop::Panel> panels) {
        ui->AttachControl(std::make_unique<Backdrop>(std::move(panels)));
    }

    // Wraps AddKnob with a throwaway list, so a test can change the returned record (kind, style)
    // before placing it.
    LayoutRecord Knob(const char* name, int page, float cx, float cy, float r, int param, int caption, int skin,
                      float width) {
        std::vector<LayoutRecord> list;
        return AddKnob(list, name, page, cx, cy, r, param, caption, skin, width);
    }
};

}  // namespace

TEST_F(Screens, MainPage) {
    // Two light panels hold the knob row and the delay row; the dark panel below holds the four
    // interval columns.
    Backdrops({{{21, 100, 1515, 230}, false}, {{21, 242, 1515, 306}, false}, {{21, 316, 1515, 782}, true}});
    Place(Record("preset prev", KindPresetPrev, PageAlways, {571, 27, 58, 52}));
    Place(Record("preset", KindPresetMenu, PageAlways, {629, 27, 279, 52}, -1, 0, 20));
    Place(Record("preset next", KindPresetNext, PageAlways, {908, 27, 60, 52}));
    LayoutRecord tabs = Record("tabs", KindTabs, PageAlways, {1000, 26, 502, 54}, -1, 0, 20);
    tabs.items = {{"Main", 0}, {"Perform", 7}, {"Advanced", 1}};
    Place(tabs);

    const char* names[6] = {"Mix", "Filter", "resonance front", "Feedback", "Glide", "chip age front"};
    const int params[6] = {kMix, kLpf, kFilterPeak, kRegen, kGlide, kCharacter};
    // The six knobs sit 249 px apart, each centred in its slot. For i = 2 the centre x is 21 + 498
    // + 124.5 = 643.5; every knob sits at y 177 with radius 32.
    for (int i = 0; i < 6; ++i) Place(Knob(names[i], PageFront, 21 + 249 * i + 124.5f, 177, 32, params[i], 1, 0, 140));

    LayoutRecord module = Record("delay module", KindDelayModule, PageMain, {21, 242, 940, 64}, kTimeMs, 0, 18);
    module.altShape = true;
    Place(module);
    LayoutRecord mode = Record("auto step", KindChoiceSeg, PageMain, {1260, 250, 243, 48}, kMode, 0, 19);
    mode.items = SequenceModeItems();
    Place(mode);

    // The centres of the four columns, about 346.667 px apart, starting at 246.
    const float columns[4] = {246, 593.333f, 940, 1286.667f};
    const int lengths[4] = {kLenBase, kLenInt1, kLenInt2, kLenInt3};
    const int intervals[3] = {kInt1, kInt2, kInt3};
    const int dirs[4] = {kDirBase, kDirInt1, kDirInt2, kDirInt3};
    for (int n = 0; n < 4; ++n) {
        const float c = columns[n];
        // The base column has no interval knob, so intervals[n - 1] pairs column 1 with kInt1 and
        // so on, and style n - 1 tells the three knobs apart.
        if (n > 0) {
            LayoutRecord k =
                Knob(("Interval " + std::to_string(n)).c_str(), PageMain, c, 527, 62, intervals[n - 1], 2, 1, 168);
            k.kind = KindIntervalKnob;
            k.style = n - 1;
            Place(k);
        }
        // The base column's toggle starts 56 px right of its column centre and the others start
        // 108 px right; only the interval toggles use altShape.
        LayoutRecord dir =
            Record("direction", KindDirToggle, PageMain,
                   n == 0 ? LayoutRect{c + 56, 382, 44, 32} : LayoutRect{c + 108, 382, 44, 32}, dirs[n], n, 15);
        dir.onDark = true;
        dir.altShape = n != 0;
        Place(dir);
        // Each length bar is 180 px wide and centred on its column, so its left edge is c - 90.
        LayoutRecord bar = Record("length", KindLengthBar, PageMain, {c - 90, 698, 180, 68}, lengths[n], n, 17);
        bar.onDark = true;
        Place(bar);
    }
    // A sound with two steps on, a reversed step, two bars on the base and a live filter.
    Set(kStep1On, 1);
    Set(kStep2On, 1);
    Set(kInt1, 2);
    Set(kInt2, 8);
    Set(kLenBase, 0);
    Set(kLenInt1, 7);
    Set(kLenInt2, 4);
    Set(kDirInt1, 1);
    Set(kRegen, 0.95);
    Set(kPerfXyOn, 1);
    // Reset, SetTransport and one 512-sample ProcessBlock run the plugin once before the picture
    // is taken.
    host.Reset(48000, 512);
    host.SetTransport(true, 120, 0);
    host.ProcessBlock(512);
    Write("main.png");
}

// Three panels: a light top area for intervals, cutoff, drive and stereo, a dark middle for
// modulation, and a light bottom row for MIDI, time and the page buttons.
TEST_F(Screens, AdvancedPage) {
    Backdrops({{{21, 100, 1515, 362}, false}, {{21, 375, 1515, 775}, true}, {{21, 785, 1515, 957}, false}});
    LayoutRecord intervals = Record("intervals", KindChoiceSeg, PageAdvanced, {50, 210, 360, 48}, kIntFree, 0, 18);
    intervals.items = IntervalModeItems();
    Place(intervals);
    Place(Knob("Cutoff", PageAdvanced, 530, 248, 40, kLpf, 0, 0, 0));
    Place(Knob("Drive", PageAdvanced, 1016, 248, 40, kDrive, 0, 0, 140));
    LayoutRecord stereo = Record("stereo mode", KindChoiceSeg, PageAdvanced, {1328, 182, 158, 108}, kStereo, 0, 18);
    stereo.items = StereoModeItems();
    stereo.stacked = true;
    Place(stereo);
    Place(Knob("Speed", PageAdvanced, 188, 555, 48, kModSpeed, 0, 1, 160));
    Place(Record("shape", KindShapeIcons, PageAdvanced, {86, 696, 216, 48}, kModShape, 0, 19));
    Place(Record("motion", KindChoiceDropdown, PageAdvanced, {326, 696, 172, 48}, kModRand, 0, 19));
    for (int lane = 0; lane < 2; ++lane) {
        // The second modulation lane repeats the first one 145 px lower, with the lane-2
        // parameters and style 1.
        const float dy = 145.f * lane;
        Place(Record(lane == 0 ? "lane 1 target" : "lane 2 target", KindChoiceDropdown, PageAdvanced,
                     {705, 504 + dy, 180, 52}, lane == 0 ? kBn1Target : kBn2Target, lane, 19));
        LayoutRecord rate = Knob(lane == 0 ? "lane 1 rate" : "lane 2 rate", PageAdvanced, 976, 530 + dy, 30,
                                 lane == 0 ? kBn1Rate : kBn2Rate, 0, 1, 120);
        rate.style = lane;
        Place(rate);
        Place(Record(lane == 0 ? "lane 1 shape" : "lane 2 shape", KindShapeIcons, PageAdvanced,
                     {1260, 505 + dy, 212, 50}, lane == 0 ? kBn1Shape : kBn2Shape, lane, 18));
    }
    LayoutRecord midi = Record("midi mode", KindChoiceSeg, PageAdvanced, {170, 820, 428, 48}, kMidiMode, 0, 19);
    midi.items = MidiModeItems();
    Place(midi);
    Place(Record("root", KindValueField, PageAdvanced, {170, 882, 305, 46}, kMidiRoot, 0, 18));
    Place(Record("time", KindValueField, PageAdvanced, {500, 882, 180, 46}, kTimeMs, 0, 18));
    Place(Record("division", KindChoiceDropdown, PageAdvanced, {1044, 850, 196, 50}, kDiv, 0, 19));
    Place(Record("hood", KindHoodButton, PageAlways, {1290, 850, 56, 56}));
    Place(Record("perform toggle", KindPerfToggle, PageAlways, {1360, 850, 62, 62}));
    Set(kBn1Target, 2);
    Set(kMidiMode, 1);
    Set(kModShape, 4);
    Set(kSync, 1);
    // The requested page and Publish come after the Set calls, just before the picture is written.
    plug->SetRequestedPage(PageAdvanced);
    Publish();
    Write("advanced.png");
}

// Four delay modules of different sizes and text heights are drawn first in free time at 375 ms,
// then synced with kDiv at 6 after one processed block with the transport at 96.
TEST_F(Screens, DelayModuleArrangements) {
    Backdrops({{{21, 30, 1515, 114}, false}});
    LayoutRecord strip = Record("strip", KindDelayModule, PageMain, {21, 40, 940, 64}, kTimeMs, 0, 18);
    strip.altShape = true;
    Place(strip);
    Place(Record("large", KindDelayModule, PageMain, {21, 140, 700, 110}, kTimeMs, 0, 18));
    Place(Record("medium", KindDelayModule, PageMain, {760, 140, 420, 110}, kTimeMs, 0, 16));
    Place(Record("small", KindDelayModule, PageMain, {1220, 140, 200, 160}, kTimeMs, 0, 15));
    Set(kSync, 0);
    Set(kTimeMs, 375);
    ui->Paint();
    // The same four synced, one row lower: the surface draws them over a second backdrop.
    kit::IGraphics& first = *ui;
    (void)first;
    Write("delay_free.png");
    Set(kSync, 1);
    Set(kDiv, 6);
    host.Reset(48000, 512);
    host.SetTransport(true, 96, 0);
    host.ProcessBlock(512);
    Write("delay_synced.png");
}

TEST_F(Screens, PresetMenuAndStatus) {
    Backdrops({});
    Place(Record("preset prev", KindPresetPrev, PageAlways, {571, 27, 58, 52}));
    Place(Record("preset", KindPresetMenu, PageAlways, {629, 27, 279, 52}, -1, 0, 20));
    Place(Record("preset next", KindPresetNext, PageAlways, {908, 27, 60, 52}));
    Place(Record("lane 1 target", KindChoiceDropdown, PageAdvanced, {1100, 27, 180, 52}, kBn1Target, 0, 19));
    // An empty string from SavePresetAs means the save went through; the name now exists for the
    // Save As attempt below.
    ASSERT_EQ(plug->SavePresetAs("Warm Tape"), "");
    Set(kRegen, 0.5);  // modified: the name carries the mark
    // The point lies inside the preset name box, 629 to 908 across and 27 to 79 down, so the click
    // opens its menu.
    Click(700, 50);
    Write("preset_menu.png");
    // Escape closes the menu so the next click opens it afresh.
    ui->OnKeyDown(kit::EVirtualKey::Escape);
    // A refused Save As shows the store's message in coral.
    Click(700, 50);
    // Item 21 of the preset menu is used as Save As; typing the name saved above and pressing
    // Return gets the refusal.
    const kit::IRECT saveAs = ui->GetPopupMenuItemBounds(21);
    Click(saveAs.MW(), saveAs.MH());
    ui->OnTextInput("Warm Tape");
    ui->OnKeyDown(kit::EVirtualKey::Return);
    Click(1150, 50);  // the choice menu, open
    Write("preset_status_and_choice.png");
}
