/*
 * Builds the default variant's layout as one vector of records: the header and front row, shown on
 * more than one page, then the Main, Perform and Advanced pages, each record carrying a kind, a
 * page, a rectangle and usually a parameter, style and size. The helpers only append, so a
 * record's position in the vector is the order of the calls here. StepColumnX and StepName give
 * the Main page's four step columns their centres and name stems. AddPerformPanel takes its page
 * and geometry as arguments and varies its call order with the geometry's order setting.
 */
#include <string>
#include <vector>

#include "editor/layout_data/layout_variants.h"
#include "engine/params.h"

// Column 0 is "base" and column n is "step n"; every control of a column is named from this stem,
// e.g. "step 2 led" or "base length".
std::string StepName(int n) { return n == 0 ? std::string("base") : "step " + std::to_string(n); }

// Column 0 sits at a fixed 246; columns 1 to 3 are 1040/3 apart, starting half a spacing past 420:
// n=1 gives 0.5*1040/3+420 ≈ 593.33, n=2 gives 940, n=3 ≈ 1286.67.
float StepColumnX(int n) {
    if (n == 0) return 246.0f;
    // Evaluated step by step in single precision, so the columns land on the same bits everywhere.
    float x = static_cast<float>(n) - 0.5f;
    x = x * 1040.0f;
    x = x / 3.0f;
    return x + 420.0f;
}

namespace {

void AddHeader(std::vector<LayoutRecord>& L) {
    // The wordmark keeps the image's 906 : 168 aspect ratio at a height of 68.
    AddRecord(L, "wordmark", KindWordmark, PageAlways, {44, 19, 68.0f * 906.0f / 168.0f, 68});
    AddRecord(L, "preset prev", KindPresetPrev, PageAlways, {571, 27, 58, 52});
    // The three preset records abut into one strip: 571+58 = 629 is where the menu starts, and
    // 629+279 = 908 is where "preset next" starts.
    AddRecord(L, "preset", KindPresetMenu, PageAlways, {629, 27, 279, 52}, -1, 0, 20);
    AddRecord(L, "preset next", KindPresetNext, PageAlways, {908, 27, 60, 52});
    // Each tab item pairs its text with the page it selects.
    AddRecord(L, "tabs", KindTabs, PageAlways, {1000, 26, 502, 54}, -1, 0, 20).items = {
        {"Main", PageMain}, {"Perform", PagePerform}, {"Advanced", PageAdvanced}};
}

// Six equal columns 249 wide from x=21 fill the 1494-wide panel exactly (6*249 = 1494). The names,
// which controls are found by, differ from the label texts where a page elsewhere in the layout
// already uses that text as a name.
void AddFrontRow(std::vector<LayoutRecord>& L) {
    static const char* const texts[6] = {"Mix", "Filter", "Resonance", "Feedback", "Glide", "Chip age"};
    static const char* const names[6] = {"Mix", "Filter", "resonance front", "Feedback", "Glide", "chip age front"};
    static const int params[6] = {kMix, kLpf, kFilterPeak, kRegen, kGlide, kCharacter};
    AddRecord(L, {}, KindPanel, PageFront, {21, 100, 1494, 130});
    for (int i = 0; i < 6; ++i) {
        // The label and knob are centred on c: for i=2, left = 519 and c = 643.5, so the label
        // spans 563.5 to 723.5.
        const float left = 21.0f + 249.0f * static_cast<float>(i);
        const float c = left + 124.5f;
        AddLabel(L, texts[i], PageFront, {c - 80.0f, 103, 160, 24}, 16, 1, false);
        AddKnob(L, names[i], PageFront, c, 177, 32, params[i], 1, 0, 140);
        // Dividers go only between columns, at each column's left edge, so there are five for six
        // knobs.
        if (i >= 1) AddDivider(L, PageFront, left, 118, left, 214, 0);
    }
}

void AddMainPage(std::vector<LayoutRecord>& L) {
    AddRecord(L, "timing strip", KindPanel, PageMain, {21, 242, 1494, 64});
    // The delay module covers the left 940 px of the timing strip panel above, leaving the right
    // part for the Sequence label and the auto-step segment.
    AddRecord(L, "delay module", KindDelayModule, PageMain, {21, 242, 940, 64}, kTimeMs, 0, 18).altShape = true;
    AddDivider(L, PageMain, 1110, 254, 1110, 294, 0);
    AddLabel(L, "Sequence", PageMain, {1130, 250, 120, 48}, 19, 0, false);
    AddRecord(L, {}, KindPanel, PageMain, {21, 316, 1494, 466}, -1, 1);
    AddRecord(L, "strip", KindStrip, PageMain, {21, 316, 1494, 466});
    AddLabel(L, "SEQUENCE", PageMain, {50, 332, 300, 40}, 30, 0, true);
    AddSeg(L, "auto step", PageMain, {1260, 250, 243, 48}, kMode, SequenceModeItems(), 19);

    // Index 0 is the base column, which has no interval knob and no on toggle, hence the -1
    // entries that the n >= 1 branch below never reads.
    static const int intervals[4] = {-1, kInt1, kInt2, kInt3};
    static const int stepOn[4] = {-1, kStep1On, kStep2On, kStep3On};
    static const int directions[4] = {kDirBase, kDirInt1, kDirInt2, kDirInt3};
    static const int lengths[4] = {kLenBase, kLenInt1, kLenInt2, kLenInt3};
    for (int n = 0; n < 4; ++n) {
        const float c = StepColumnX(n);
        const std::string stem = StepName(n);
        // The base LED is 100 wide against 80 for the steps; both are centred on the column.
        const LayoutRect led = n == 0 ? LayoutRect{c - 50.0f, 375, 100, 66} : LayoutRect{c - 40.0f, 375, 80, 66};
        AddRecord(L, stem + " led", KindStepLed, PageMain, led, -1, n, 26).onDark = true;
        if (n >= 1) {
            // AddKnob and AddRecord return a reference into L; it is used before the next append,
            // because an append may reallocate the vector and leave the reference dangling.
            LayoutRecord& knob =
                AddKnob(L, "Interval " + std::to_string(n), PageMain, c, 527, 62, intervals[n], 2, 1, 168);
            // The knob is made as an ordinary knob and then retyped, with style 0 to 2 for steps 1
            // to 3.
            knob.kind = KindIntervalKnob;
            knob.style = n - 1;
            AddRecord(L, stem + " on", KindStepToggle, PageMain, {c + 46.0f, 382, 62, 32}, stepOn[n], n, 15).altShape =
                true;
        }
        // A step's direction toggle starts at c+108, where its on toggle (c+46, 62 wide) ends; the
        // base column has no on toggle, so its direction toggle moves in to c+56.
        const float dx = n == 0 ? c + 56.0f : c + 108.0f;
        LayoutRecord& dir =
            AddRecord(L, stem + " direction", KindDirToggle, PageMain, {dx, 382, 44, 32}, directions[n], n, 15);
        dir.onDark = true;
        // The layout watcher reads altShape for direction toggles: set, the hit rectangle's left
        // edge is not widened, so it does not reach into the on toggle beside it.
        dir.altShape = n != 0;
        AddRecord(L, stem + " length", KindLengthBar, PageMain, {c - 90.0f, 698, 180, 68}, lengths[n], n, 17).onDark =
            true;
    }
    // These two lines of text sit left of the base column's length bar, which starts at 246-90 =
    // 156.
    AddLabel(L, "Step", PageMain, {93, 696, 56, 24}, 17, 1, true);
    AddLabel(L, "length", PageMain, {93, 718, 56, 24}, 17, 1, true);

    AddRecord(L, "tap", KindTapPad, PageMain, {24, 812, 226, 122}, -1, 0, 27);
    AddDivider(L, PageMain, 268, 812, 268, 936, 0);
    // The two slot buttons and their store buttons share the name stem and differ by style: 0 for
    // A, 1 for B.
    AddRecord(L, "A", KindSlotButton, PageMain, {300, 808, 595, 68}, -1, 0, 30);
    AddRecord(L, "store A", KindStoreButton, PageMain, {300, 886, 595, 48}, -1, 0, 18);
    AddRecord(L, "B", KindSlotButton, PageMain, {920, 808, 595, 68}, -1, 1, 30);
    AddRecord(L, "store B", KindStoreButton, PageMain, {920, 886, 595, 48}, -1, 1, 18);
    AddRecord(L, "main status", KindStatusLine, PageMain, {50, 958, 900, 30}, -1, 0, 17);
}

void AddPerformPage(std::vector<LayoutRecord>& L) {
    PerformGeometry g;  // the default sizes are this layout's
    // Only rectangles are set here; every size field and the order keep their defaults.
    g.seqPanel = {21, 242, 1494, 52}, g.seqLine = {44, 242, 1230, 52}, g.autoStep = {1290, 244, 213, 48};
    g.padPanel = {21, 302, 860, 486}, g.padLabel = {46, 320, 300, 40}, g.padReadout = {236, 320, 350, 40};
    g.xyLatch = {599, 308, 130, 66}, g.xySet = {739, 308, 130, 66}, g.dubPad = {37, 380, 828, 404};
    g.bendPanel = {893, 302, 210, 486}, g.bendLabel = {915, 320, 160, 40}, g.bendReadout = {1015, 320, 64, 40};
    g.ribbon = {909, 380, 178, 254}, g.bendSnap = {909, 644, 178, 66}, g.bendLatch = {909, 718, 178, 66};
    g.recallA = {1115, 302, 400, 170}, g.recallB = {1115, 484, 400, 170}, g.loop = {1115, 666, 400, 122};
    g.hold = {24, 808, 262, 122}, g.slow = {298, 808, 262, 122}, g.choke = {572, 808, 262, 122};
    g.catchArm = {846, 808, 96, 122}, g.catchPad = {954, 808, 262, 122}, g.next = {1228, 808, 284, 122};
    g.status = {50, 958, 900, 30};
    AddPerformPanel(L, PagePerform, g);
}

// Three stacked panels: a light upper one (y 100 to 362), a dark middle one (style 1, 375 to 775)
// and a light lower one (785 to 957).
void AddAdvancedPage(std::vector<LayoutRecord>& L) {
    const int P = PageAdvanced;
    // Upper panel: intervals, filter, character, stereo.
    AddRecord(L, {}, KindPanel, P, {21, 100, 1494, 262});
    AddLabel(L, "INTERVALS", P, {48, 118, 300, 26}, 20, 0, false);
    AddLabel(L, "Pitch selection", P, {50, 166, 350, 30}, 18, 0, false);
    AddSeg(L, "intervals", P, {50, 210, 360, 48}, kIntFree, IntervalModeItems(), 18);
    AddLabel(L, "Musical: familiar interval positions", P, {50, 282, 360, 26}, 17, 0, false);
    AddLabel(L, "Continuous: fine pitch adjustments", P, {50, 312, 360, 26}, 17, 0, false);
    AddLabel(L, "FILTER", P, {482, 118, 200, 26}, 20, 0, false);
    AddLabel(L, "Cutoff", P, {460, 160, 140, 24}, 18, 1, false);
    AddKnob(L, "Cutoff", P, 530, 248, 40, kLpf, 0, 0, 128);
    AddLabel(L, "Resonance", P, {592, 160, 140, 24}, 18, 1, false);
    AddKnob(L, "Resonance", P, 662, 248, 40, kFilterPeak, 0, 0, 128);
    AddLabel(L, "CHARACTER", P, {781, 118, 200, 26}, 20, 0, false);
    AddLabel(L, "Ducking", P, {778, 160, 140, 24}, 18, 1, false);
    AddKnob(L, "Ducking", P, 848, 248, 40, kDuck, 0, 0);
    AddLabel(L, "Drive", P, {946, 160, 140, 24}, 18, 1, false);
    AddKnob(L, "Drive", P, 1016, 248, 40, kDrive, 0, 0);
    AddLabel(L, "STEREO", P, {1156, 118, 200, 26}, 20, 0, false);
    AddLabel(L, "Width", P, {1158, 160, 140, 24}, 18, 1, false);
    AddKnob(L, "Width", P, 1228, 248, 40, kWidth, 0, 0);
    // The stereo segment is stacked, which is why it is 108 tall against 48 for the others.
    AddSeg(L, "stereo mode", P, {1328, 182, 158, 108}, kStereo, StereoModeItems(), 18).stacked = true;
    // The three dividers separate the upper panel's four sections at x 446, 747 and 1121.
    AddDivider(L, P, 446, 120, 446, 346, 0);
    AddDivider(L, P, 747, 120, 747, 346, 0);
    AddDivider(L, P, 1121, 120, 1121, 346, 0);

    // Dark panel: wobble and the two movement lanes.
    AddRecord(L, {}, KindPanel, P, {21, 375, 1494, 400}, -1, 1);
    AddLabel(L, "WOBBLE", P, {70, 398, 300, 40}, 30, 0, true);
    AddLabel(L, "Moves the delay time (pitch)", P, {244, 404, 290, 30}, 17, 0, true);
    AddLabel(L, "Speed", P, {108, 459, 160, 26}, 19, 1, true);
    AddKnob(L, "Speed", P, 188, 555, 48, kModSpeed, 0, 1, 160);
    AddLabel(L, "Depth", P, {312, 459, 160, 26}, 19, 1, true);
    AddKnob(L, "Depth", P, 392, 555, 48, kModDepth, 0, 1, 160);
    AddLabel(L, "Shape", P, {88, 666, 120, 26}, 19, 0, true);
    AddRecord(L, "shape", KindShapeIcons, P, {86, 696, 216, 48}, kModShape, 0, 19);
    AddLabel(L, "Motion", P, {326, 666, 120, 26}, 19, 0, true);
    AddRecord(L, "motion", KindChoiceDropdown, P, {326, 696, 172, 48}, kModRand, 0, 19);
    AddDivider(L, P, 550, 405, 550, 745, 1);
    AddLabel(L, "MOVEMENT", P, {588, 398, 300, 40}, 30, 0, true);
    AddLabel(L, "Target", P, {705, 450, 180, 26}, 19, 1, true);
    AddLabel(L, "Rate", P, {916, 450, 120, 26}, 19, 1, true);
    AddLabel(L, "Depth", P, {1092, 450, 120, 26}, 19, 1, true);
    AddLabel(L, "Shape", P, {1260, 450, 212, 26}, 19, 1, true);
    // Style 2 marks the one horizontal divider, at y 611, between lane 1's row (badge at 510) and
    // lane 2's (655).
    AddDivider(L, P, 578, 611, 1474, 611, 2);
    static const int targets[2] = {kBn1Target, kBn2Target};
    static const int rates[2] = {kBn1Rate, kBn2Rate};
    static const int depths[2] = {kBn1Depth, kBn2Depth};
    static const int shapes[2] = {kBn1Shape, kBn2Shape};
    for (int lane = 0; lane < 2; ++lane) {
        // Lane 2 repeats lane 1 one row (145 px) lower.
        const float dy = 145.0f * static_cast<float>(lane);
        const std::string stem = "lane " + std::to_string(lane + 1) + " ";
        AddRecord(L, stem + "badge", KindLaneBadge, P, {590, 510 + dy, 90, 40}, -1, lane, 22);
        AddRecord(L, stem + "target", KindChoiceDropdown, P, {705, 504 + dy, 180, 52}, targets[lane], lane, 19);
        AddRecord(L, stem + "hint", KindLaneHint, P, {712, 564 + dy, 188, 26}, -1, lane, 18);
        // The lane index becomes the knob style, so the two lanes' rate and depth knobs differ
        // only by style.
        AddKnob(L, stem + "rate", P, 976, 530 + dy, 30, rates[lane], 0, 1, 120).style = lane;
        AddKnob(L, stem + "depth", P, 1152, 530 + dy, 30, depths[lane], 0, 1, 120).style = lane;
        AddRecord(L, stem + "shape", KindShapeIcons, P, {1260, 505 + dy, 212, 50}, shapes[lane], lane, 18);
    }

    // Lower panel: MIDI and output.
    AddRecord(L, {}, KindPanel, P, {21, 785, 1494, 172});
    AddLabel(L, "MIDI", P, {64, 806, 200, 26}, 20, 0, false);
    AddSeg(L, "midi mode", P, {170, 820, 428, 48}, kMidiMode, MidiModeItems(), 19);
    AddLabel(L, "Root", P, {64, 888, 80, 34}, 18, 0, false);
    AddRecord(L, "root", KindValueField, P, {170, 882, 305, 46}, kMidiRoot, 0, 18);
    AddLabel(L, "OUTPUT", P, {748, 806, 200, 26}, 20, 0, false);
    AddLabel(L, "Level", P, {875, 792, 120, 22}, 17, 1, false);
    AddKnob(L, "Level", P, 935, 868, 36, kOut, 0, 0, 120);
    AddLabel(L, "Effect enabled", P, {1045, 818, 190, 26}, 18, 0, false);
    AddSeg(L, "enabled", P, {1044, 850, 196, 50}, kBypass, EffectEnabledItems(), 19);
    AddLabel(L, "Keep echo tails", P, {1279, 818, 200, 26}, 18, 0, false);
    AddSeg(L, "trails", P, {1278, 850, 196, 50}, kTrails, KeepTailsItems(), 19);
    AddDivider(L, P, 694, 805, 694, 940, 0);
    AddRecord(L, "footer status", KindStatusLine, P, {50, 966, 900, 30}, -1, 0, 17);
}

}  // namespace

// Each call appends at most one record, in call order; the order setting moves controls within
// that sequence. kPhone puts the chips after the dub pad and the recall pads and loop last.
// kColumn puts the loop in the pad panel, adds no recall pads and adds tap, hold and slow after
// next. kWide adds recall pads and loop after the bend controls.
void AddPerformPanel(std::vector<LayoutRecord>& L, int page, const PerformGeometry& g) {
    // A record whose rectangle is empty is not in the layout; the adders return nullptr for it.
    auto add = [&](const LayoutRect& r, const char* name, int kind, int param, int style, float size) {
        // A zero or negative width drops the record and yields nullptr, so a geometry can leave
        // out any control by leaving its rectangle at width 0.
        return r.w > 0 ? &AddRecord(L, name, kind, page, r, param, style, size) : nullptr;
    };
    auto addDark = [&](const LayoutRect& r, const char* name, int kind, int param, int style, float size) {
        if (LayoutRecord* record = add(r, name, kind, param, style, size)) record->onDark = true;
    };
    auto addChips = [&] {
        addDark(g.xyLatch, "xy latch", KindPerfChip, kPerfXyOn, 0, g.xyChipSize);
        addDark(g.xySet, "xy set", KindPerfChip, -1, 1, g.xyChipSize);
    };
    auto addRecallsAndLoop = [&] {
        add(g.recallA, "recall A", KindRecallPad, -1, 0, g.recallSize);
        add(g.recallB, "recall B", KindRecallPad, -1, 1, g.recallSize);
        add(g.loop, "loop", KindLoopStrip, -1, 0, g.loopSize);
    };
    auto addHoldAndSlow = [&] {
        add(g.hold, "hold", KindHoldPad, kHold, 0, g.holdSize);
        add(g.slow, "slow", KindSlowPad, kSlowdown, 0, g.holdSize);
    };
    const bool column = g.order == PerformOrder::kColumn;
    const bool phone = g.order == PerformOrder::kPhone;

    add(g.seqPanel, "", KindPanel, -1, 1, 16);
    add(g.seqLine, "seq line", KindSeqLine, -1, 0, g.seqSize);
    // The auto-step segment and the two labels go through their own adders, so each repeats the
    // width test that add makes.
    if (g.autoStep.w > 0) AddSeg(L, "perform auto step", page, g.autoStep, kMode, SequenceModeItems(), g.autoStepSize);

    add(g.padPanel, "", KindPanel, -1, 1, 16);
    if (g.padLabel.w > 0) AddLabel(L, "DUB PAD", page, g.padLabel, g.labelSize, 0, true);
    add(g.padReadout, "pad readout", KindReadout, -1, 0, g.padReadoutSize);
    if (!phone) addChips();
    add(g.dubPad, "dub pad", KindXYPad, kPerfX, 0, g.surfaceSize);
    if (phone) addChips();
    if (column) add(g.loop, "loop", KindLoopStrip, -1, 0, g.loopSize);

    add(g.bendPanel, "", KindPanel, -1, 1, 16);
    if (g.bendLabel.w > 0) AddLabel(L, "BEND", page, g.bendLabel, g.labelSize, 0, true);
    add(g.bendReadout, "bend readout", KindReadout, -1, 1, g.bendReadoutSize);
    add(g.ribbon, "bend ribbon", KindRibbon, kPerfBend, 0, g.surfaceSize);
    addDark(g.bendSnap, "bend snap", KindPerfChip, -1, 2, g.bendChipSize);
    addDark(g.bendLatch, "bend latch", KindPerfChip, kPerfBendOn, 3, g.bendChipSize);

    if (g.order == PerformOrder::kWide) addRecallsAndLoop();
    // Hold and slow are added once under every order: here when the order is not kColumn, else
    // after next below.
    if (!column) addHoldAndSlow();
    add(g.choke, "choke", KindPerfPad, kPerfChoke, 0, g.padSize);
    add(g.catchArm, "catch arm", KindPerfChip, kPerfCatchArm, 4, g.catchArmSize);
    add(g.catchPad, "catch", KindPerfPad, kPerfCatch, 1, g.padSize);
    add(g.next, "next", KindPerfPad, -1, 2, g.padSize);
    if (column) {
        add(g.tap, "tap", KindTapPad, -1, 0, g.holdSize);
        addHoldAndSlow();
    }
    if (phone) addRecallsAndLoop();
    add(g.status, "perform status", KindStatusLine, -1, 0, g.statusSize);
}

// The reserve only spares reallocations as records are appended; a count beyond 150 still works.
std::vector<LayoutRecord> BuildDefaultLayout() {
    std::vector<LayoutRecord> L;
    L.reserve(150);
    AddHeader(L);
    AddFrontRow(L);
    AddMainPage(L);
    AddPerformPage(L);
    AddAdvancedPage(L);
    return L;
}
