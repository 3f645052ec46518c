/*
 * Builds the alternative editor layouts as flat lists of records through the shared adders, then
 * places them for a LayoutSpec. BuildLayout picks one builder per variant, falling back to the
 * default builder, and passes every rectangle through TransformLayoutRect, which applies the tall,
 * fold or book adjustments and adds the margins. The fold and book builders start from the phone
 * list, drop its perform-only records, move some of the rest and append a perform panel shown on
 * every page. Small geometry structs drive the loops for sequence columns and movement lanes, so
 * each variant supplies only numbers.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "editor/layout_data/layout_variants.h"
#include "engine/params.h"

// The variants besides the default layout. Each reuses the default layout's control names (a control
// exists once per name, whatever the variant), names its sequence columns with StepName and copies the
// shared option lists; only "perform toggle", "hood", "hood tabs" and "chip age hood" are new names.
//
// This system never shows the six variants built here (phone, compact, dual, strip, fold, book): the
// plug-in fixes its LayoutSpec at the default variant, so the page frame, the re-layout and the controls
// only ever lay out the default layout. The builders exist for the editor build, which runs the phone,
// compact, dual and strip builders once to create a control for every name they hold (the four new
// names above come only from them and stay hidden), and for the tests; every other record they build
// is dropped.

namespace {

using List = std::vector<LayoutRecord>;

// A wordmark's width is its height times this ratio, so the phone's 28 px wordmark is about 151 px
// wide.
constexpr float kWordmarkAspect = 906.0f / 168.0f;  // width over height of the wordmark image

// The six front-row controls are index-matched across these three arrays. Names are control
// identities and texts are the captions shown above them. The front resonance and chip-age knobs
// carry their own names, so they stay separate controls from the sub-page knobs on the same
// parameters.
const char* const kFrontNames[6] = {"Mix", "Filter", "resonance front", "Feedback", "Glide", "chip age front"};
const char* const kFrontTexts[6] = {"Mix", "Filter", "Resonance", "Feedback", "Glide", "Chip age"};
const int kFrontParams[6] = {kMix, kLpf, kFilterPeak, kRegen, kGlide, kCharacter};
// These per-step tables are indexed by step 0 (base) to 3. The base step has no interval knob or
// on switch, so its entries are -1, and only steps 1 to 3 ever read them.
const int kIntervalParams[4] = {-1, kInt1, kInt2, kInt3};
const int kStepOnParams[4] = {-1, kStep1On, kStep2On, kStep3On};
const int kDirectionParams[4] = {kDirBase, kDirInt1, kDirInt2, kDirInt3};
const int kLengthParams[4] = {kLenBase, kLenInt1, kLenInt2, kLenInt3};

void AddWordmark(List& L, float x, float y, float h) {
    AddRecord(L, "wordmark", KindWordmark, PageAlways, {x, y, h * kWordmarkAspect, h});
}

// Lays the previous arrow, the menu and the next arrow edge to edge, and only the menu gets a text
// size. The phone call at x 176 with 40 px arrows and a 136 px menu puts them at 176, 216 and 352,
// ending at 392.
void AddPresetBrowser(List& L, float x, float y, float arrowW, float menuW, float h, float size) {
    AddRecord(L, "preset prev", KindPresetPrev, PageAlways, {x, y, arrowW, h});
    AddRecord(L, "preset", KindPresetMenu, PageAlways, {x + arrowW, y, menuW, h}, -1, 0, size);
    AddRecord(L, "preset next", KindPresetNext, PageAlways, {x + arrowW + menuW, y, arrowW, h});
}

// Panels use style 1 for dark and 0 for light, with no name and no parameter.
LayoutRecord& AddDarkPanel(List& L, int page, LayoutRect r) { return AddRecord(L, {}, KindPanel, page, r, -1, 1); }
LayoutRecord& AddLightPanel(List& L, int page, LayoutRect r) { return AddRecord(L, {}, KindPanel, page, r, -1, 0); }

// Returns its argument, so it can wrap an adder call in one expression.
LayoutRecord& Dark(LayoutRecord& r) {
    r.onDark = true;
    return r;
}

void AddDarkLabel(List& L, std::string text, int page, LayoutRect r, float size, int alignment = 0) {
    AddLabel(L, std::move(text), page, r, size, alignment, true);
}

// Geometry of a sequence panel's columns; every y is absolute, every x relative to the column centre.
struct SequenceGeometry {
    // Column centres, left to right, for steps 0 to 3.
    float centres[4];
    // The base step's LED uses baseLedW in place of ledW.
    float ledY, ledH, ledW, baseLedW, ledSize;
    float onX, onY, onW, onH;  // step on switch, columns 1 to 3
    // dirX offsets the direction switch of steps 1 to 3 and baseDirX that of the base step.
    // switchSize is the text size of both the on and the direction switches.
    float dirX, baseDirX, dirY, dirW, dirH, switchSize;
    float knobCy, knobR, knobW;  // interval knobs, columns 1 to 3
    float lenY, lenW, lenH, lenSize;
    // Gives the direction switches of steps 1 to 3 the alternative shape.
    bool dirAltShape;
};

// Emits each column's records in a fixed order: the LED, then for steps 1 to 3 the interval knob
// and the on switch, then the direction switch and the length bar. Every record carries the step
// number in style except the interval knob, which carries n - 1. Every record except the on switch
// ends up onDark.
void AddSequenceColumns(List& L, int page, const SequenceGeometry& g) {
    for (int n = 0; n < 4; ++n) {
        const float c = g.centres[n];
        const std::string stem = StepName(n);
        const float ledW = n == 0 ? g.baseLedW : g.ledW;
        // For the phone's base step, c 73 and ledW 80 give an LED from x 33 to 113.
        Dark(AddRecord(L, stem + " led", KindStepLed, page, {c - ledW / 2.0f, g.ledY, ledW, g.ledH}, -1, n, g.ledSize));
        if (n >= 1) {
            // The knob is built as a cream knob with the interval caption style and then retyped
            // to KindIntervalKnob. AddKnob writes style 0, so the step index has to be set after
            // it.
            LayoutRecord& knob = AddKnob(L, "Interval " + std::to_string(n), page, c, g.knobCy, g.knobR,
                                         kIntervalParams[n], 2, 1, g.knobW);
            knob.kind = KindIntervalKnob;
            knob.style = n - 1;
            AddRecord(L, stem + " on", KindStepToggle, page, {c + g.onX, g.onY, g.onW, g.onH}, kStepOnParams[n], n,
                      g.switchSize)
                .altShape = true;
        }
        LayoutRecord& dir = AddRecord(L, stem + " direction", KindDirToggle, page,
                                      {c + (n == 0 ? g.baseDirX : g.dirX), g.dirY, g.dirW, g.dirH}, kDirectionParams[n],
                                      n, g.switchSize);
        dir.onDark = true;
        // The base step always keeps the plain direction shape.
        dir.altShape = g.dirAltShape && n != 0;
        Dark(AddRecord(L, stem + " length", KindLengthBar, page, {c - g.lenW / 2.0f, g.lenY, g.lenW, g.lenH},
                       kLengthParams[n], n, g.lenSize));
    }
}

// The two movement lanes, one row each, `rowStep` apart.
struct LaneGeometry {
    // Fields ending in Dy are offsets from the lane's row y, and every x is absolute.
    float badgeX, badgeDy, badgeW, badgeH, badgeSize;
    float targetX, targetW, targetH, targetSize;
    float hintX, hintDy, hintW, hintH, hintSize;
    // Centres of the rate and depth knobs, which share knobDy, knobR and knobW.
    float rateCx, depthCx, knobDy, knobR, knobW;
    float shapeX, shapeDy, shapeW, shapeH, shapeSize;
    float rowStep;
};

// Adds six records per lane, named with "lane 1 " or "lane 2 " in front, each with the lane index
// 0 or 1 in style. With the phone's y0 of 536 and rowStep of 136, the rows start at 536 and 672.
void AddLanes(List& L, int page, float y0, const LaneGeometry& g) {
    static const int targets[2] = {kBn1Target, kBn2Target};
    static const int rates[2] = {kBn1Rate, kBn2Rate};
    static const int depths[2] = {kBn1Depth, kBn2Depth};
    static const int shapes[2] = {kBn1Shape, kBn2Shape};
    for (int lane = 0; lane < 2; ++lane) {
        const float y = y0 + g.rowStep * static_cast<float>(lane);
        const std::string stem = "lane " + std::to_string(lane + 1) + " ";
        AddRecord(L, stem + "badge", KindLaneBadge, page, {g.badgeX, y + g.badgeDy, g.badgeW, g.badgeH}, -1, lane,
                  g.badgeSize);
        AddRecord(L, stem + "target", KindChoiceDropdown, page, {g.targetX, y, g.targetW, g.targetH}, targets[lane],
                  lane, g.targetSize);
        AddRecord(L, stem + "hint", KindLaneHint, page, {g.hintX, y + g.hintDy, g.hintW, g.hintH}, -1, lane,
                  g.hintSize);
        // AddKnob leaves style at 0, so the lane index is written through the returned reference
        // straight away, before the next append.
        AddKnob(L, stem + "rate", page, g.rateCx, y + g.knobDy, g.knobR, rates[lane], 0, 1, g.knobW).style = lane;
        AddKnob(L, stem + "depth", page, g.depthCx, y + g.knobDy, g.knobR, depths[lane], 0, 1, g.knobW).style = lane;
        AddRecord(L, stem + "shape", KindShapeIcons, page, {g.shapeX, y + g.shapeDy, g.shapeW, g.shapeH}, shapes[lane],
                  lane, g.shapeSize);
    }
}

// Labelled knob: a centred label of height 24 on top of the knob rectangle.
void AddLabelledKnob(List& L, const char* text, const char* name, int page, float cx, float cy, float r, int param,
                     int skin, float width, float labelSize) {
    // Repeats AddKnob's width and top so that the 24 px label ends 2 px above the knob rectangle.
    // For the phone's Cutoff (cx 73, cy 620, r 30, width 120), top is 568 and the label is {13,
    // 542, 120, 24}. The label is centred and is onDark whenever the skin is non-zero.
    const float w = width != 0.0f ? width : 2.0f * r + 60.0f;
    const float top = cy - r - 22.0f;
    AddLabel(L, text, page, {cx - w / 2.0f, top - 26.0f, w, 24}, labelSize, 1, skin != 0);
    AddKnob(L, name, page, cx, cy, r, param, 0, skin, width);
}

// ---- Phone: 536 x 1040 portrait -------------------------------------------------------------------

// Four columns 130 wide over the 520 px inner width of the narrow variants.
constexpr float kNarrowColumn = 130.0f;
// Gives centres 73, 203, 333 and 463 for columns 0 to 3: an 8 px margin plus half a column.
float NarrowColumnX(int n) { return 8.0f + kNarrowColumn * (static_cast<float>(n) + 0.5f); }

// The hood tabs are PageHood, so they show only off the main and perform pages, while the toggle
// and the hood button show everywhere.
void AddPhoneHeader(List& L) {
    AddWordmark(L, 16, 27, 28);
    AddPresetBrowser(L, 176, 16, 40, 136, 48, 15);
    AddRecord(L, "perform toggle", KindPerfToggle, PageAlways, {398, 10, 62, 60});
    AddRecord(L, "hood", KindHoodButton, PageAlways, {466, 10, 60, 60});
    AddRecord(L, "hood tabs", KindTabs, PageHood, {16, 86, 504, 46}, -1, 0, 17).items = HoodTabItems(VariantPhone);
}

// Six columns, each 520 / 6 ≈ 86.7 px wide, with an 84 px label and knob centred on each. Being
// PageFront, they appear on both the main and the perform page.
void AddPhoneFrontRow(List& L) {
    AddLightPanel(L, PageFront, {8, 80, 520, 150});
    const float column = 520.0f / 6.0f;
    for (int i = 0; i < 6; ++i) {
        const float c = 8.0f + column * (static_cast<float>(i) + 0.5f);
        AddLabel(L, kFrontTexts[i], PageFront, {c - 42.0f, 84, 84, 20}, 14, 1, false);
        AddKnob(L, kFrontNames[i], PageFront, c, 150, 26, kFrontParams[i], 0, 0, 84);
    }
}

void AddPhoneMainPage(List& L) {
    const int P = PageMain;
    AddRecord(L, "delay module", KindDelayModule, P, {8, 238, 520, 52}, kTimeMs, 0, 16).altShape = true;
    AddPhoneLabel(L, P, "Mode", 292);
    AddSeg(L, "auto step", P, {200, 294, 320, 38}, kMode, SequenceModeItems(), 15);

    AddDarkPanel(L, P, {8, 340, 520, 366});
    // The strip record shares the dark panel's rectangle, so the strip control covers the whole
    // sequence panel.
    AddRecord(L, "strip", KindStrip, P, {8, 340, 520, 366});
    AddDarkLabel(L, "SEQUENCE", P, {24, 348, 200, 30}, 20);
    SequenceGeometry g{};
    for (int n = 0; n < 4; ++n) g.centres[n] = NarrowColumnX(n);
    g.ledY = 386, g.ledH = 48, g.ledW = 72, g.baseLedW = 80, g.ledSize = 18;
    g.onX = -58, g.onY = 442, g.onW = 54, g.onH = 30;
    g.dirX = 4, g.baseDirX = -22, g.dirY = 442, g.dirW = 44, g.dirH = 30, g.switchSize = 13;
    g.knobCy = 534, g.knobR = 32, g.knobW = 120;
    g.lenY = 640, g.lenW = 120, g.lenH = 56, g.lenSize = 14;
    g.dirAltShape = true;
    AddSequenceColumns(L, P, g);
    // AddPhoneLabel appends exactly one label, so back() below is that label. It is marked onDark
    // because it lies inside the dark sequence panel (y 340 to 706).
    AddPhoneLabel(L, P, "Step length", 560);
    L.back().onDark = true;

    // Slot and store buttons carry the slot index in style: 0 for A and 1 for B.
    AddRecord(L, "A", KindSlotButton, P, {8, 716, 256, 54}, -1, 0, 22);
    AddRecord(L, "store A", KindStoreButton, P, {8, 776, 256, 36}, -1, 0, 14);
    AddRecord(L, "B", KindSlotButton, P, {272, 716, 256, 54}, -1, 1, 22);
    AddRecord(L, "store B", KindStoreButton, P, {272, 776, 256, 36}, -1, 1, 14);
    // The footer status added later uses this same rectangle on PageHood. IsVisibleOn never shows
    // PageMain and PageHood records on the same page, so the two never overlap.
    AddRecord(L, "main status", KindStatusLine, P, {16, 820, 504, 26}, -1, 0, 14);
}

void AddPhonePerformPage(List& L) {
    // The phone's tap, hold and slow pads come from AddPhonePads on every page, so this geometry
    // gives no rectangles for them.
    PerformGeometry g;
    g.seqPanel = {8, 238, 520, 44}, g.seqLine = {16, 238, 504, 44};
    g.padPanel = {8, 290, 376, 370}, g.padLabel = {20, 296, 150, 30}, g.padReadout = {150, 296, 226, 30};
    g.xyLatch = {16, 612, 176, 42}, g.xySet = {200, 612, 176, 42}, g.dubPad = {16, 332, 360, 272};
    g.bendPanel = {392, 290, 136, 370}, g.bendLabel = {402, 296, 80, 30}, g.bendReadout = {452, 296, 68, 30};
    g.ribbon = {400, 332, 120, 224}, g.bendSnap = {400, 564, 120, 42}, g.bendLatch = {400, 612, 120, 42};
    g.recallA = {8, 740, 256, 70}, g.recallB = {272, 740, 256, 70}, g.loop = {8, 818, 520, 78};
    g.choke = {8, 668, 200, 64}, g.catchArm = {216, 668, 104, 64}, g.catchPad = {328, 668, 200, 64};
    g.seqSize = 14, g.labelSize = 18, g.padReadoutSize = 14, g.bendReadoutSize = 14;
    g.xyChipSize = 14, g.bendChipSize = 14, g.surfaceSize = 13, g.recallSize = 26, g.loopSize = 16;
    g.padSize = 20, g.catchArmSize = 14;
    g.order = PerformOrder::kPhone;
    AddPerformPanel(L, PagePerform, g);
}

// Sub-pages: two panels each, 140..470 and 480..810, so that the fold variant can put the second one
// beside the first.
void AddPhoneSubPages(List& L) {
    // Sound: intervals, stereo, tone.
    int P = PageAdvanced;
    // Each sub-page is two 330 px panels at y 140 and 480. BuildFoldLayout relies on this split:
    // it moves every sub-page record at y 475 or more right by 536 and up by 340, so the lower
    // panel's (8, 480) lands at (544, 140).
    AddLightPanel(L, P, {8, 140, 520, 330});
    AddPhoneLabel(L, P, "INTERVALS", 148);
    AddSeg(L, "intervals", P, {200, 150, 316, 40}, kIntFree, IntervalModeItems(), 15);
    AddLabel(L, "Musical: familiar interval positions", P, {28, 200, 480, 24}, 15, 0, false);
    AddLabel(L, "Continuous: fine pitch adjustments", P, {28, 226, 480, 24}, 15, 0, false);
    AddPhoneLabel(L, P, "Stereo", 268);
    AddSeg(L, "stereo mode", P, {200, 270, 316, 40}, kStereo, StereoModeItems(), 15);
    AddPhoneLabel(L, P, "Width", 358);
    AddKnob(L, "Width", P, 260, 382, 30, kWidth, 0, 0, 120);
    AddLightPanel(L, P, {8, 480, 520, 330});
    AddPhoneLabel(L, P, "TONE", 488);
    // The four tone knobs reuse the narrow columns with a 120 px caption width.
    AddLabelledKnob(L, "Cutoff", "Cutoff", P, NarrowColumnX(0), 620, 30, kLpf, 0, 120, 15);
    AddLabelledKnob(L, "Resonance", "Resonance", P, NarrowColumnX(1), 620, 30, kFilterPeak, 0, 120, 15);
    AddLabelledKnob(L, "Ducking", "Ducking", P, NarrowColumnX(2), 620, 30, kDuck, 0, 120, 15);
    AddLabelledKnob(L, "Drive", "Drive", P, NarrowColumnX(3), 620, 30, kDrive, 0, 120, 15);

    // Motion: wobble, movement lanes.
    P = PageMotion;
    // The wobble knobs use skin 1 because this panel is dark, and AddLabelledKnob then marks their
    // labels onDark too.
    AddDarkPanel(L, P, {8, 140, 520, 330});
    AddDarkLabel(L, "WOBBLE", P, {24, 150, 200, 34}, 22);
    AddLabelledKnob(L, "Speed", "Speed", P, 100, 288, 40, kModSpeed, 1, 140, 15);
    AddLabelledKnob(L, "Depth", "Depth", P, 260, 288, 40, kModDepth, 1, 140, 15);
    AddDarkLabel(L, "Shape", P, {350, 198, 166, 24}, 15);
    AddRecord(L, "shape", KindShapeIcons, P, {350, 226, 166, 44}, kModShape, 0, 14);
    AddDarkLabel(L, "Motion", P, {350, 280, 166, 24}, 15);
    AddRecord(L, "motion", KindChoiceDropdown, P, {350, 308, 166, 44}, kModRand, 0, 14);
    AddDarkLabel(L, "Moves the delay time (pitch)", P, {24, 420, 480, 26}, 15);
    AddDarkPanel(L, P, {8, 480, 520, 330});
    AddDarkLabel(L, "MOVEMENT", P, {24, 490, 200, 34}, 22);
    AddDarkLabel(L, "Rate", P, {274, 510, 96, 22}, 14, 1);
    AddDarkLabel(L, "Depth", P, {380, 510, 96, 22}, 14, 1);
    // The divider at y 666 lies between the lane rows that AddLanes starts at 536 and 672.
    AddDivider(L, P, 20, 666, 516, 666, 2);
    LaneGeometry lanes{};
    lanes.badgeX = 20, lanes.badgeDy = 4, lanes.badgeW = 70, lanes.badgeH = 36, lanes.badgeSize = 18;
    lanes.targetX = 100, lanes.targetW = 166, lanes.targetH = 44, lanes.targetSize = 14;
    lanes.hintX = 106, lanes.hintDy = 48, lanes.hintW = 166, lanes.hintH = 22, lanes.hintSize = 14;
    lanes.rateCx = 322, lanes.depthCx = 428, lanes.knobDy = 46, lanes.knobR = 24, lanes.knobW = 96;
    lanes.shapeX = 100, lanes.shapeDy = 76, lanes.shapeW = 166, lanes.shapeH = 40, lanes.shapeSize = 14;
    lanes.rowStep = 136;
    AddLanes(L, P, 536, lanes);

    // MIDI and output.
    P = PageOut;
    AddLightPanel(L, P, {8, 140, 520, 330});
    AddPhoneLabel(L, P, "MIDI", 148);
    AddPhoneLabel(L, P, "Mode", 200);
    AddSeg(L, "midi mode", P, {200, 200, 316, 42}, kMidiMode, MidiModeItems(), 15);
    AddPhoneLabel(L, P, "Root", 256);
    AddRecord(L, "root", KindValueField, P, {200, 258, 316, 42}, kMidiRoot, 0, 15);
    AddLightPanel(L, P, {8, 480, 520, 330});
    AddPhoneLabel(L, P, "OUTPUT", 488);
    AddPhoneLabel(L, P, "Level", 574);
    AddKnob(L, "Level", P, 260, 596, 34, kOut, 0, 0, 120);
    AddPhoneLabel(L, P, "Effect enabled", 690);
    AddSeg(L, "enabled", P, {200, 692, 316, 40}, kBypass, EffectEnabledItems(), 15);
    AddPhoneLabel(L, P, "Keep echo tails", 744);
    AddSeg(L, "trails", P, {200, 746, 316, 40}, kTrails, KeepTailsItems(), 15);

    AddRecord(L, "footer status", KindStatusLine, PageHood, {16, 820, 504, 26}, -1, 0, 14);
}

void AddPhonePads(List& L) {
    // The three pads fill the bottom 128 px of the 1040 px canvas (904 to 1032) and show on every
    // page, perform included.
    AddRecord(L, "tap", KindTapPad, PageAlways, {8, 904, 168, 128}, -1, 0, 22);
    AddRecord(L, "hold", KindHoldPad, PageAlways, {184, 904, 168, 128}, kHold, 0, 22);
    AddRecord(L, "slow", KindSlowPad, PageAlways, {360, 904, 168, 128}, kSlowdown, 0, 22);
}

// The records that the fold and book variants drop: the perform page and every pad.
bool IsPerformOnly(const LayoutRecord& r) {
    // The perform toggle goes as well, and the pads are dropped because those variants put their
    // own tap, hold and slow pads into the always-shown perform panel.
    return r.page == PagePerform || r.kind == KindTapPad || r.kind == KindHoldPad || r.kind == KindSlowPad ||
           r.kind == KindPerfPad || r.kind == KindPerfToggle;
}

}  // namespace

// A tab's value is the page it selects. The three-tab set matches the pages EffectivePage lets
// phone, strip, fold and book keep, and the compact set adds PageTone, which only compact keeps.
// Every other variant gets an empty list.
std::vector<OptionItem> HoodTabItems(int variant) {
    switch (variant) {
        case VariantPhone:
        case VariantStrip:
        case VariantFold:
        case VariantBook: return {{"Sound", PageAdvanced}, {"Motion", PageMotion}, {"MIDI \u00B7 Out", PageOut}};
        case VariantCompact:
            return {{"Sequence", PageAdvanced}, {"Tone", PageTone}, {"Motion", PageMotion}, {"Out", PageOut}};
        default: return {};
    }
}

// Places a left-column caption 170 px wide at x 28, 2 px below y. With y 292 its top is 294, level
// with the phone's Mode selector beside it at x 200.
void AddPhoneLabel(std::vector<LayoutRecord>& list, int page, std::string text, float y) {
    AddLabel(list, std::move(text), page, {28, y + 2.0f, 170, 38}, 17, 0, false);
}

// Places a compact caption in a fixed column at x 20, 116 px wide, with a height chosen by the
// caller.
void AddCompactLabel(std::vector<LayoutRecord>& list, int page, std::string text, float y, float h) {
    AddLabel(list, std::move(text), page, {20, y, 116, h}, 15, 0, false);
}

// Places a strip caption at a point chosen by the caller, in a fixed 160 x 46 box.
void AddStripLabel(std::vector<LayoutRecord>& list, int page, std::string text, float x, float y) {
    AddLabel(list, std::move(text), page, {x, y, 160, 46}, 18, 0, false);
}

// The order of these calls sets the record order, which the fold and book builders keep when they
// filter this list. The reserve of 140 is only a capacity hint: more records just reallocate.
std::vector<LayoutRecord> BuildPhoneLayout() {
    List L;
    L.reserve(140);
    AddPhoneHeader(L);
    AddPhoneFrontRow(L);
    AddPhoneMainPage(L);
    AddPhonePerformPage(L);
    AddPhoneSubPages(L);
    AddPhonePads(L);
    return L;
}

// ---- Compact: 536 x 460, no perform page ---------------------------------------------------------

std::vector<LayoutRecord> BuildCompactLayout() {
    // Compact puts the header and front controls on PageMain and spreads everything else over the
    // four hood pages, in the order of HoodTabItems(VariantCompact).
    List L;
    L.reserve(110);
    // Header row.
    AddPresetBrowser(L, 8, 8, 32, 160, 40, 14);
    AddRecord(L, "A", KindSlotButton, PageAlways, {240, 8, 60, 40}, -1, 0, 18);
    AddRecord(L, "B", KindSlotButton, PageAlways, {306, 8, 60, 40}, -1, 1, 18);
    // The mode selector is PageMain, so it hides on the hood pages even though it sits in the
    // header row.
    AddSeg(L, "auto step", PageMain, {374, 8, 96, 40}, kMode, SequenceModeItems(), 13);
    AddRecord(L, "hood", KindHoodButton, PageAlways, {478, 8, 50, 40});
    AddRecord(L, "hood tabs", KindTabs, PageHood, {8, 56, 520, 38}, -1, 0, 14).items = HoodTabItems(VariantCompact);

    // Front page: four knobs, the delay module, the sequence panel and the pads.
    {
        const int P = PageMain;
        // Takes the first four front controls. Glide reappears under the same name on the sequence
        // page, and chip age appears as "chip age hood" on the tone page.
        static const int front[4] = {0, 1, 2, 3};
        for (int i = 0; i < 4; ++i) {
            const int f = front[i];
            const float c = NarrowColumnX(i);
            AddLabel(L, kFrontTexts[f], P, {c - 50.0f, 54, 100, 18}, 13, 1, false);
            AddKnob(L, kFrontNames[f], P, c, 112, 20, kFrontParams[f], 0, 0, 100);
        }
        AddRecord(L, "delay module", KindDelayModule, P, {8, 190, 520, 48}, kTimeMs, 0, 14).altShape = true;
        AddDarkPanel(L, P, {8, 246, 520, 126});
        AddRecord(L, "strip", KindStrip, P, {8, 246, 520, 126});
        for (int n = 0; n < 4; ++n) {
            const float c = NarrowColumnX(n);
            const std::string stem = StepName(n);
            // The base step shows only its LED here, while its length and direction sit on the
            // sequence page.
            if (n == 0) {
                Dark(AddRecord(L, stem + " led", KindStepLed, P, {c - 40.0f, 262, 80, 50}, -1, 0, 16));
                continue;
            }
            // Steps 1 to 3 stack the LED over the on switch left of centre and put the interval
            // knob 32 px right of centre. For example, step 1 at c 203 has its LED at x 143 and
            // its knob centred at 235.
            Dark(AddRecord(L, stem + " led", KindStepLed, P, {c - 60.0f, 256, 56, 40}, -1, n, 14));
            AddRecord(L, stem + " on", KindStepToggle, P, {c - 60.0f, 306, 56, 28}, kStepOnParams[n], n, 12).altShape =
                true;
            LayoutRecord& knob =
                AddKnob(L, "Interval " + std::to_string(n), P, c + 32.0f, 308, 24, kIntervalParams[n], 2, 1, 64);
            knob.kind = KindIntervalKnob;
            knob.style = n - 1;
        }
        AddRecord(L, "tap", KindTapPad, P, {8, 380, 168, 72}, -1, 0, 18);
        AddRecord(L, "hold", KindHoldPad, P, {184, 380, 168, 72}, kHold, 0, 18);
        AddRecord(L, "slow", KindSlowPad, P, {360, 380, 168, 72}, kSlowdown, 0, 18);
    }

    // Sequence: intervals, glide, step lengths and directions.
    {
        const int P = PageAdvanced;
        AddLightPanel(L, P, {8, 100, 520, 352});
        AddSeg(L, "intervals", P, {20, 108, 300, 36}, kIntFree, IntervalModeItems(), 14);
        AddCompactLabel(L, P, "Musical intervals or fine pitch adjustment", 150, 28);
        AddLabel(L, "Glide", P, {340, 134, 80, 24}, 15, 2, false);
        AddKnob(L, "Glide", P, 478, 146, 20, kGlide, 0, 0, 100);
        static const char* const heads[4] = {"Base", "1", "2", "3"};
        for (int n = 0; n < 4; ++n) {
            // Four 97 px columns start at x 140, right of the caption column, giving centres
            // 188.5, 285.5, 382.5 and 479.5.
            const float c = 140.0f + 97.0f * (static_cast<float>(n) + 0.5f);
            const std::string stem = StepName(n);
            AddLabel(L, heads[n], P, {c - 46.0f, 222, 92, 22}, 14, 1, false);
            AddRecord(L, stem + " length", KindLengthBar, P, {c - 46.0f, 250, 92, 56}, kLengthParams[n], n, 13);
            AddRecord(L, stem + " direction", KindDirToggle, P, {c - 22.0f, 318, 44, 32}, kDirectionParams[n], n, 13);
        }
        AddCompactLabel(L, P, "Step length", 250, 56);
    }

    // Tone: stereo mode, chip age, ducking, drive, width.
    {
        const int P = PageTone;
        AddLightPanel(L, P, {8, 100, 520, 352});
        AddCompactLabel(L, P, "Stereo", 110, 48);
        AddSeg(L, "stereo mode", P, {140, 110, 300, 48}, kStereo, StereoModeItems(), 14);
        // Knob centres step by 130 from 71.5. The name "chip age hood" keeps this knob a separate
        // control from "chip age front" on the same parameter.
        AddLabelledKnob(L, "Chip age", "chip age hood", P, 71.5f, 248, 28, kCharacter, 0, 120, 15);
        AddLabelledKnob(L, "Ducking", "Ducking", P, 201.5f, 248, 28, kDuck, 0, 120, 15);
        AddLabelledKnob(L, "Drive", "Drive", P, 331.5f, 248, 28, kDrive, 0, 120, 15);
        AddLabelledKnob(L, "Width", "Width", P, 461.5f, 248, 28, kWidth, 0, 120, 15);
    }

    // Motion: wobble above, the two lanes side by side below.
    {
        const int P = PageMotion;
        AddDarkPanel(L, P, {8, 100, 520, 144});
        AddDarkLabel(L, "WOBBLE", P, {20, 108, 150, 26}, 17);
        AddRecord(L, "shape", KindShapeIcons, P, {20, 142, 170, 40}, kModShape, 0, 13);
        AddRecord(L, "motion", KindChoiceDropdown, P, {20, 190, 170, 40}, kModRand, 0, 13);
        AddDarkLabel(L, "Speed", P, {220, 104, 100, 20}, 13, 1);
        AddKnob(L, "Speed", P, 270, 166, 20, kModSpeed, 0, 1, 100);
        AddDarkLabel(L, "Depth", P, {370, 104, 100, 20}, 13, 1);
        AddKnob(L, "Depth", P, 420, 166, 20, kModDepth, 0, 1, 100);
        AddDarkPanel(L, P, {8, 250, 258, 202});
        AddDarkPanel(L, P, {270, 250, 258, 202});
        static const int targets[2] = {kBn1Target, kBn2Target};
        static const int rates[2] = {kBn1Rate, kBn2Rate};
        static const int depths[2] = {kBn1Depth, kBn2Depth};
        static const int shapes[2] = {kBn1Shape, kBn2Shape};
        for (int lane = 0; lane < 2; ++lane) {
            // x0 is 8 or 270, matching the two 258 px dark panels added above, so each lane fills
            // its own panel.
            const float x0 = 8.0f + 262.0f * static_cast<float>(lane);
            const std::string stem = "lane " + std::to_string(lane + 1) + " ";
            AddRecord(L, stem + "badge", KindLaneBadge, P, {x0 + 8.0f, 258, 70, 32}, -1, lane, 16);
            AddRecord(L, stem + "target", KindChoiceDropdown, P, {x0 + 84.0f, 256, 166, 36}, targets[lane], lane, 13);
            AddRecord(L, stem + "hint", KindLaneHint, P, {x0 + 90.0f, 294, 160, 18}, -1, lane, 13);
            AddKnob(L, stem + "rate", P, x0 + 50.0f, 346, 18, rates[lane], 0, 1, 80).style = lane;
            AddKnob(L, stem + "depth", P, x0 + 200.0f, 346, 18, depths[lane], 0, 1, 80).style = lane;
            AddRecord(L, stem + "shape", KindShapeIcons, P, {x0 + 8.0f, 418, 242, 30}, shapes[lane], lane, 12);
        }
    }

    // Out: MIDI, output and the store buttons.
    {
        const int P = PageOut;
        AddLightPanel(L, P, {8, 100, 520, 352});
        AddCompactLabel(L, P, "MIDI", 108, 40);
        AddSeg(L, "midi mode", P, {140, 108, 380, 40}, kMidiMode, MidiModeItems(), 14);
        AddCompactLabel(L, P, "Root", 156, 40);
        AddRecord(L, "root", KindValueField, P, {140, 156, 200, 40}, kMidiRoot, 0, 14);
        AddCompactLabel(L, P, "OUTPUT", 212, 40);
        AddKnob(L, "Level", P, 190, 254, 24, kOut, 0, 0, 100);
        AddLabel(L, "Effect enabled", P, {260, 210, 126, 22}, 13, 1, false);
        AddSeg(L, "enabled", P, {260, 236, 126, 40}, kBypass, EffectEnabledItems(), 13);
        AddLabel(L, "Keep echo tails", P, {394, 210, 126, 22}, 13, 1, false);
        AddSeg(L, "trails", P, {394, 236, 126, 40}, kTrails, KeepTailsItems(), 13);
        AddCompactLabel(L, P, "Store the live sound in a slot", 338, 30);
        // Compact's store buttons live on the Out page, apart from the A and B slot buttons in the
        // header.
        AddRecord(L, "store A", KindStoreButton, P, {20, 376, 244, 60}, -1, 0, 15);
        AddRecord(L, "store B", KindStoreButton, P, {272, 376, 248, 60}, -1, 1, 15);
    }
    return L;
}

// ---- Dual: 2048 x 1536, the front half always shown --------------------------------------------

std::vector<LayoutRecord> BuildDualLayout() {
    // The left half of the 2048 px canvas is PageAlways. The right half shows either the PageMain
    // sound sections or the perform panel, since EffectivePage sends every request except perform
    // to PageMain for this variant.
    List L;
    L.reserve(150);
    const int A = PageAlways;
    // Left half: header, front knobs, delay module, sequence, slots.
    AddWordmark(L, 32, 24, 68);
    AddPresetBrowser(L, 440, 32, 58, 300, 52, 20);
    AddRecord(L, "perform toggle", KindPerfToggle, A, {920, 28, 80, 60});
    AddLightPanel(L, A, {16, 112, 1000, 188});
    // Six columns, each about 166.7 px wide, start at x 16. A vertical divider marks the left edge
    // of columns 1 to 5, so five dividers are added.
    const float column = 1000.0f / 6.0f;
    for (int i = 0; i < 6; ++i) {
        const float left = 16.0f + column * static_cast<float>(i);
        const float c = left + column / 2.0f;
        AddLabel(L, kFrontTexts[i], A, {c - 80.0f, 118, 160, 26}, 18, 1, false);
        // Caption style 1 starts the 128 px rectangle 8 px left of the knob. Column 0, centred at
        // about 99.3 with r 38, gives x about 53.3, y 150 and height 120.
        AddKnob(L, kFrontNames[i], A, c, 210, 38, kFrontParams[i], 1, 0, 128);
        if (i >= 1) AddDivider(L, A, left, 132, left, 280, 0);
    }
    AddRecord(L, "delay module", KindDelayModule, A, {16, 316, 720, 80}, kTimeMs, 0, 20).altShape = true;
    AddSeg(L, "auto step", A, {752, 328, 264, 56}, kMode, SequenceModeItems(), 19);

    AddDarkPanel(L, A, {16, 412, 1000, 688});
    AddRecord(L, "strip", KindStrip, A, {16, 412, 1000, 688});
    AddDarkLabel(L, "SEQUENCE", A, {44, 428, 300, 40}, 30);
    SequenceGeometry g{};
    // Four 250 px columns from x 16 give centres 141, 391, 641 and 891.
    for (int n = 0; n < 4; ++n) g.centres[n] = 16.0f + 250.0f * (static_cast<float>(n) + 0.5f);
    g.ledY = 486, g.ledH = 76, g.ledW = 90, g.baseLedW = 100, g.ledSize = 28;
    g.onX = -70, g.onY = 578, g.onW = 62, g.onH = 36;
    g.dirX = 8, g.baseDirX = -22, g.dirY = 578, g.dirW = 44, g.dirH = 36, g.switchSize = 16;
    g.knobCy = 760, g.knobR = 80, g.knobW = 200;
    g.lenY = 960, g.lenW = 200, g.lenH = 90, g.lenSize = 18;
    g.dirAltShape = true;
    AddSequenceColumns(L, A, g);
    AddDarkLabel(L, "Step length", A, {44, 918, 300, 30}, 19);

    // Only the tap pad sits in the left half. The hold and slow pads come with the perform panel,
    // whose geometry below sets hold, slow and next rectangles.
    AddRecord(L, "tap", KindTapPad, A, {16, 1120, 240, 190}, -1, 0, 30);
    AddRecord(L, "A", KindSlotButton, A, {272, 1120, 364, 110}, -1, 0, 34);
    AddRecord(L, "store A", KindStoreButton, A, {272, 1240, 364, 70}, -1, 0, 20);
    AddRecord(L, "B", KindSlotButton, A, {652, 1120, 364, 110}, -1, 1, 34);
    AddRecord(L, "store B", KindStoreButton, A, {652, 1240, 364, 70}, -1, 1, 20);
    AddRecord(L, "footer status", KindStatusLine, A, {32, 1470, 968, 34}, -1, 0, 18);

    // Right half, page 0: the sound sections.
    {
        const int P = PageMain;
        AddLightPanel(L, P, {1032, 16, 1000, 300});
        AddLabel(L, "INTERVALS", P, {1056, 32, 300, 26}, 20, 0, false);
        AddLabel(L, "Pitch selection", P, {1056, 72, 350, 30}, 18, 0, false);
        AddSeg(L, "intervals", P, {1056, 112, 360, 48}, kIntFree, IntervalModeItems(), 18);
        AddLabel(L, "Musical: familiar interval positions", P, {1056, 182, 360, 26}, 17, 0, false);
        AddLabel(L, "Continuous: fine pitch adjustments", P, {1056, 212, 360, 26}, 17, 0, false);
        AddDivider(L, P, 1440, 36, 1440, 296, 0);
        AddLabel(L, "STEREO", P, {1464, 32, 200, 26}, 20, 0, false);
        AddLabelledKnob(L, "Width", "Width", P, 1534, 164, 40, kWidth, 0, 140, 18);
        AddSeg(L, "stereo mode", P, {1640, 104, 170, 108}, kStereo, StereoModeItems(), 18).stacked = true;

        AddLightPanel(L, P, {1032, 332, 1000, 260});
        AddLabel(L, "FILTER", P, {1056, 348, 200, 26}, 20, 0, false);
        AddLabelledKnob(L, "Cutoff", "Cutoff", P, 1126, 478, 40, kLpf, 0, 140, 18);
        AddLabelledKnob(L, "Resonance", "Resonance", P, 1286, 478, 40, kFilterPeak, 0, 140, 18);
        AddDivider(L, P, 1440, 352, 1440, 572, 0);
        AddLabel(L, "CHARACTER", P, {1464, 348, 200, 26}, 20, 0, false);
        AddLabelledKnob(L, "Ducking", "Ducking", P, 1586, 478, 40, kDuck, 0, 140, 18);
        AddLabelledKnob(L, "Drive", "Drive", P, 1746, 478, 40, kDrive, 0, 140, 18);

        AddDarkPanel(L, P, {1032, 608, 1000, 672});
        AddDarkLabel(L, "WOBBLE", P, {1056, 628, 300, 40}, 30);
        AddDarkLabel(L, "Moves the delay time (pitch)", P, {1240, 634, 290, 30}, 17);
        AddLabelledKnob(L, "Speed", "Speed", P, 1136, 786, 48, kModSpeed, 1, 160, 19);
        AddLabelledKnob(L, "Depth", "Depth", P, 1316, 786, 48, kModDepth, 1, 160, 19);
        AddDarkLabel(L, "Shape", P, {1420, 690, 120, 26}, 19);
        AddRecord(L, "shape", KindShapeIcons, P, {1420, 720, 216, 48}, kModShape, 0, 19);
        AddDarkLabel(L, "Motion", P, {1660, 690, 120, 26}, 19);
        AddRecord(L, "motion", KindChoiceDropdown, P, {1660, 720, 172, 48}, kModRand, 0, 19);
        AddDivider(L, P, 1056, 900, 2008, 900, 1);
        AddDarkLabel(L, "MOVEMENT", P, {1056, 912, 300, 40}, 30);
        AddDarkLabel(L, "Target", P, {1170, 966, 180, 26}, 19, 1);
        AddDarkLabel(L, "Rate", P, {1380, 966, 120, 26}, 19, 1);
        AddDarkLabel(L, "Depth", P, {1510, 966, 120, 26}, 19, 1);
        AddDarkLabel(L, "Shape", P, {1640, 966, 212, 26}, 19, 1);
        // The divider at y 1137 lies between the lane rows at 1022 and 1167.
        AddDivider(L, P, 1056, 1137, 1900, 1137, 2);
        LaneGeometry lanes{};
        lanes.badgeX = 1056, lanes.badgeDy = 6, lanes.badgeW = 90, lanes.badgeH = 40, lanes.badgeSize = 22;
        lanes.targetX = 1170, lanes.targetW = 180, lanes.targetH = 52, lanes.targetSize = 19;
        lanes.hintX = 1177, lanes.hintDy = 60, lanes.hintW = 188, lanes.hintH = 26, lanes.hintSize = 18;
        lanes.rateCx = 1440, lanes.depthCx = 1570, lanes.knobDy = 26, lanes.knobR = 30, lanes.knobW = 120;
        lanes.shapeX = 1640, lanes.shapeDy = 1, lanes.shapeW = 212, lanes.shapeH = 50, lanes.shapeSize = 18;
        lanes.rowStep = 145;
        AddLanes(L, P, 1022, lanes);

        AddLightPanel(L, P, {1032, 1286, 1000, 234});
        AddLabel(L, "MIDI", P, {1056, 1302, 200, 26}, 20, 0, false);
        AddSeg(L, "midi mode", P, {1160, 1316, 400, 48}, kMidiMode, MidiModeItems(), 19);
        AddLabel(L, "Root", P, {1056, 1384, 80, 34}, 18, 0, false);
        AddRecord(L, "root", KindValueField, P, {1160, 1378, 300, 46}, kMidiRoot, 0, 18);
        AddDivider(L, P, 1590, 1302, 1590, 1500, 0);
        AddLabel(L, "OUTPUT", P, {1610, 1302, 200, 26}, 20, 0, false);
        AddKnob(L, "Level", P, 1670, 1380, 36, kOut, 0, 0, 120);
        AddLabel(L, "Effect enabled", P, {1750, 1306, 130, 26}, 15, 1, false);
        AddSeg(L, "enabled", P, {1750, 1340, 130, 48}, kBypass, EffectEnabledItems(), 17);
        AddLabel(L, "Keep echo tails", P, {1890, 1306, 130, 26}, 15, 1, false);
        AddSeg(L, "trails", P, {1890, 1340, 130, 48}, kTrails, KeepTailsItems(), 17);
    }

    // Right half, page 7: the perform panel, at the default layout's sizes.
    {
        PerformGeometry p;
        // Unlike the phone, this geometry sets autoStep, hold, slow, next and status rectangles,
        // and it assigns none of the text sizes.
        p.seqPanel = {1032, 16, 1000, 64}, p.seqLine = {1048, 16, 780, 64}, p.autoStep = {1840, 24, 180, 48};
        p.padPanel = {1032, 92, 640, 760}, p.padLabel = {1056, 110, 300, 40}, p.padReadout = {1056, 806, 600, 40};
        p.xyLatch = {1400, 100, 130, 60}, p.xySet = {1536, 100, 130, 60}, p.dubPad = {1048, 170, 608, 630};
        p.bendPanel = {1688, 92, 344, 760}, p.bendLabel = {1708, 110, 160, 40}, p.bendReadout = {1920, 110, 96, 40};
        p.ribbon = {1704, 170, 312, 480}, p.bendSnap = {1704, 662, 312, 80}, p.bendLatch = {1704, 752, 312, 80};
        p.recallA = {1032, 868, 492, 160}, p.recallB = {1540, 868, 492, 160}, p.loop = {1032, 1044, 1000, 130};
        p.hold = {1032, 1190, 160, 150}, p.slow = {1200, 1190, 160, 150}, p.choke = {1368, 1190, 160, 150};
        p.catchArm = {1536, 1190, 88, 150}, p.catchPad = {1632, 1190, 160, 150}, p.next = {1800, 1190, 232, 150};
        p.status = {1048, 1370, 900, 30};
        AddPerformPanel(L, PagePerform, p);
    }
    return L;
}

// ---- Strip: 1840 x 640, front knobs left, pages right of x 444 -----------------------------------

std::vector<LayoutRecord> BuildStripLayout() {
    List L;
    L.reserve(150);
    const int A = PageAlways;
    // Header row.
    AddWordmark(L, 16, 14, 44);
    AddPresetBrowser(L, 270, 10, 48, 260, 48, 18);
    // The A and B slot and store buttons sit in the header on every page, so no page has a
    // separate store row.
    AddRecord(L, "A", KindSlotButton, A, {650, 10, 150, 48}, -1, 0, 20);
    AddRecord(L, "store A", KindStoreButton, A, {806, 10, 110, 48}, -1, 0, 15);
    AddRecord(L, "B", KindSlotButton, A, {930, 10, 150, 48}, -1, 1, 20);
    AddRecord(L, "store B", KindStoreButton, A, {1086, 10, 110, 48}, -1, 1, 15);
    AddSeg(L, "auto step", PageMain, {1220, 10, 220, 48}, kMode, SequenceModeItems(), 18);
    AddRecord(L, "perform toggle", KindPerfToggle, A, {1700, 8, 62, 52});
    AddRecord(L, "hood", KindHoodButton, A, {1772, 8, 60, 52});
    AddRecord(L, "hood tabs", KindTabs, PageHood, {444, 72, 600, 48}, -1, 0, 17).items = HoodTabItems(VariantStrip);

    // Front knobs, two columns of three on the left.
    AddLightPanel(L, A, {8, 72, 428, 560});
    for (int i = 0; i < 6; ++i) {
        // Even indices go to the left column (cx 115) and odd ones to the right (cx 329). i / 2
        // picks the row, so rows start at y 78, 262 and 446 with knobs 84 px lower; Feedback (i 3)
        // is centred at (329, 346).
        const float cx = i % 2 == 0 ? 115.0f : 329.0f;
        const float y0 = 78.0f + 184.0f * static_cast<float>(i / 2);
        AddLabel(L, kFrontTexts[i], A, {cx - 80.0f, y0, 160, 24}, 17, 1, false);
        AddKnob(L, kFrontNames[i], A, cx, y0 + 26.0f + 58.0f, 36, kFrontParams[i], 0, 0, 160);
    }
    // x 222 is midway across the 8 to 436 panel, between the two knob columns.
    AddDivider(L, A, 222, 92, 222, 612, 0);

    // Main page.
    {
        const int P = PageMain;
        AddRecord(L, "delay module", KindDelayModule, P, {444, 76, 900, 60}, kTimeMs, 0, 17).altShape = true;
        AddRecord(L, "tap", KindTapPad, P, {1360, 72, 472, 68}, -1, 0, 22);
        AddDarkPanel(L, P, {444, 148, 1388, 432});
        AddRecord(L, "strip", KindStrip, P, {444, 148, 1388, 432});
        AddDarkLabel(L, "SEQUENCE", P, {468, 160, 300, 36}, 24);
        SequenceGeometry g{};
        // Four 347 px columns from x 444 give centres 617.5, 964.5, 1311.5 and 1658.5.
        for (int n = 0; n < 4; ++n) g.centres[n] = 444.0f + 347.0f * (static_cast<float>(n) + 0.5f);
        g.ledY = 200, g.ledH = 60, g.ledW = 80, g.baseLedW = 100, g.ledSize = 22;
        // Positive onX and dirX put both switches right of the column centre, whereas the phone
        // and dual put the on switch on the left.
        g.onX = 46, g.onY = 206, g.onW = 62, g.onH = 32;
        g.dirX = 108, g.baseDirX = 56, g.dirY = 206, g.dirW = 44, g.dirH = 32, g.switchSize = 15;
        g.knobCy = 350, g.knobR = 56, g.knobW = 150;
        g.lenY = 470, g.lenW = 180, g.lenH = 64, g.lenSize = 16;
        g.dirAltShape = true;
        AddSequenceColumns(L, P, g);
        AddDarkLabel(L, "Step", P, {452, 474, 60, 24}, 16, 1);
        AddDarkLabel(L, "length", P, {452, 498, 60, 24}, 16, 1);
        // The footer status at the end of this builder uses the same rectangle on PageHood, and
        // the two are never visible together.
        AddRecord(L, "main status", KindStatusLine, P, {460, 596, 900, 30}, -1, 0, 16);
    }

    // Perform page.
    {
        PerformGeometry g;
        g.seqPanel = {444, 76, 1388, 52}, g.seqLine = {460, 76, 1100, 52}, g.autoStep = {1590, 78, 230, 48};
        g.padPanel = {444, 140, 620, 492}, g.padLabel = {460, 152, 200, 36}, g.padReadout = {460, 590, 590, 32};
        g.xyLatch = {800, 146, 120, 56}, g.xySet = {930, 146, 126, 56}, g.dubPad = {456, 210, 596, 376};
        g.bendPanel = {1072, 140, 200, 492}, g.bendLabel = {1086, 150, 100, 36}, g.bendReadout = {1180, 150, 84, 36};
        g.ribbon = {1084, 196, 176, 276}, g.bendSnap = {1084, 480, 176, 66}, g.bendLatch = {1084, 554, 176, 66};
        g.recallA = {1280, 140, 270, 110}, g.recallB = {1562, 140, 270, 110}, g.loop = {1280, 258, 552, 100};
        g.hold = {1280, 366, 180, 124}, g.slow = {1466, 366, 180, 124}, g.choke = {1652, 366, 180, 124};
        g.catchArm = {1280, 498, 90, 124}, g.catchPad = {1376, 498, 220, 124}, g.next = {1602, 498, 230, 124};
        g.seqSize = 16, g.autoStepSize = 17, g.labelSize = 22, g.padReadoutSize = 16, g.bendReadoutSize = 15;
        g.xyChipSize = 15, g.bendChipSize = 15, g.surfaceSize = 14, g.recallSize = 32, g.loopSize = 18;
        g.padSize = 24, g.holdSize = 24, g.catchArmSize = 15;
        AddPerformPanel(L, PagePerform, g);
    }

    // Sound.
    {
        const int P = PageAdvanced;
        AddLightPanel(L, P, {444, 130, 1388, 454});
        AddStripLabel(L, P, "INTERVALS", 468, 140);
        AddSeg(L, "intervals", P, {468, 196, 320, 48}, kIntFree, IntervalModeItems(), 17);
        AddLabel(L, "Musical: familiar interval positions", P, {468, 256, 340, 26}, 15, 0, false);
        AddLabel(L, "Continuous: fine pitch adjustments", P, {468, 286, 340, 26}, 15, 0, false);
        AddDivider(L, P, 820, 150, 820, 400, 0);
        AddStripLabel(L, P, "TONE", 840, 140);
        AddLabelledKnob(L, "Cutoff", "Cutoff", P, 910, 284, 40, kLpf, 0, 140, 17);
        AddLabelledKnob(L, "Resonance", "Resonance", P, 1060, 284, 40, kFilterPeak, 0, 140, 17);
        AddLabelledKnob(L, "Ducking", "Ducking", P, 1210, 284, 40, kDuck, 0, 140, 17);
        AddLabelledKnob(L, "Drive", "Drive", P, 1360, 284, 40, kDrive, 0, 140, 17);
        AddDivider(L, P, 1450, 150, 1450, 400, 0);
        AddStripLabel(L, P, "Stereo", 1470, 140);
        AddLabelledKnob(L, "Width", "Width", P, 1540, 284, 40, kWidth, 0, 140, 17);
        AddSeg(L, "stereo mode", P, {1630, 196, 180, 108}, kStereo, StereoModeItems(), 17).stacked = true;
    }

    // Motion.
    {
        const int P = PageMotion;
        AddDarkPanel(L, P, {444, 130, 1388, 454});
        AddDarkLabel(L, "WOBBLE", P, {468, 146, 300, 40}, 26);
        AddLabelledKnob(L, "Speed", "Speed", P, 548, 292, 44, kModSpeed, 1, 160, 17);
        AddLabelledKnob(L, "Depth", "Depth", P, 728, 292, 44, kModDepth, 1, 160, 17);
        AddDarkLabel(L, "Shape", P, {468, 410, 120, 26}, 17);
        AddRecord(L, "shape", KindShapeIcons, P, {468, 440, 216, 48}, kModShape, 0, 17);
        AddDarkLabel(L, "Motion", P, {708, 410, 120, 26}, 17);
        AddRecord(L, "motion", KindChoiceDropdown, P, {708, 440, 172, 48}, kModRand, 0, 17);
        AddDivider(L, P, 900, 150, 900, 564, 1);
        AddDarkLabel(L, "MOVEMENT", P, {930, 146, 300, 40}, 26);
        AddDarkLabel(L, "Target", P, {1030, 196, 180, 26}, 17, 1);
        AddDarkLabel(L, "Rate", P, {1230, 196, 120, 26}, 17, 1);
        AddDarkLabel(L, "Depth", P, {1370, 196, 120, 26}, 17, 1);
        AddDarkLabel(L, "Shape", P, {1520, 196, 212, 26}, 17, 1);
        // The divider at y 383 lies between the lane rows at 256 and 401.
        AddDivider(L, P, 920, 383, 1740, 383, 2);
        LaneGeometry lanes{};
        lanes.badgeX = 920, lanes.badgeDy = 6, lanes.badgeW = 90, lanes.badgeH = 40, lanes.badgeSize = 20;
        lanes.targetX = 1030, lanes.targetW = 180, lanes.targetH = 52, lanes.targetSize = 17;
        lanes.hintX = 1037, lanes.hintDy = 60, lanes.hintW = 188, lanes.hintH = 26, lanes.hintSize = 16;
        lanes.rateCx = 1290, lanes.depthCx = 1430, lanes.knobDy = 26, lanes.knobR = 30, lanes.knobW = 120;
        lanes.shapeX = 1520, lanes.shapeDy = 1, lanes.shapeW = 212, lanes.shapeH = 50, lanes.shapeSize = 17;
        lanes.rowStep = 145;
        AddLanes(L, P, 256, lanes);
    }

    // MIDI and output.
    {
        const int P = PageOut;
        AddLightPanel(L, P, {444, 130, 1388, 454});
        AddStripLabel(L, P, "MIDI", 468, 140);
        AddStripLabel(L, P, "Mode", 468, 196);
        AddSeg(L, "midi mode", P, {640, 196, 428, 48}, kMidiMode, MidiModeItems(), 18);
        AddStripLabel(L, P, "Root", 468, 260);
        AddRecord(L, "root", KindValueField, P, {640, 260, 305, 46}, kMidiRoot, 0, 18);
        AddDivider(L, P, 1100, 150, 1100, 400, 0);
        AddStripLabel(L, P, "OUTPUT", 1120, 140);
        AddLabel(L, "Level", P, {1120, 196, 120, 22}, 17, 1, false);
        AddKnob(L, "Level", P, 1180, 278, 36, kOut, 0, 0, 120);
        AddLabel(L, "Effect enabled", P, {1280, 196, 190, 26}, 17, 0, false);
        AddSeg(L, "enabled", P, {1280, 228, 196, 50}, kBypass, EffectEnabledItems(), 18);
        AddLabel(L, "Keep echo tails", P, {1500, 196, 200, 26}, 17, 0, false);
        AddSeg(L, "trails", P, {1500, 228, 196, 50}, kTrails, KeepTailsItems(), 18);
    }
    AddRecord(L, "footer status", KindStatusLine, PageHood, {460, 596, 900, 30}, -1, 0, 16);
    return L;
}

// ---- Fold and book: the phone's pages in a 1072-wide frame with the perform controls always shown --

namespace {

// The text sizes of the fold and book variants' perform column, always shown beside the phone's pages.
void SetColumnSizes(PerformGeometry& g) {
    g.labelSize = 18, g.padReadoutSize = 14, g.bendReadoutSize = 14;
    g.xyChipSize = 13, g.bendChipSize = 14, g.surfaceSize = 13, g.loopSize = 15;
    g.padSize = 18, g.holdSize = 20, g.catchArmSize = 14;
    g.order = PerformOrder::kColumn;
}

// The perform panel of the fold variant, below y 500 and panelHeight tall. A taller panel gives the
// ribbon and the choke row more height and the dub pad all the extra.
void AddFoldPerformPanel(List& L, float panelHeight) {
    // grow is how far the panel exceeds its 412 px base, and all of it goes to the bottom. At 412
    // the bottom is 904, the ribbon 76, the choke row at 640 (76 tall) and the pads from 724. At
    // 500, grow is 88: the bottom is 992, the ribbon 120, the row at 684 (96 tall), the pads from
    // 788, the dub pad 332 tall and the loop at 896.
    const float grow = std::max(0.0f, panelHeight - 412.0f);
    const bool tall = grow > 0.0f;
    const float bottom = 904.0f + grow;
    const float ribbonH = tall ? 120.0f : 76.0f;
    const float rowY = 556.0f + ribbonH + 8.0f;
    const float rowH = tall ? 96.0f : 76.0f;
    const float padY = rowY + rowH + 8.0f;
    PerformGeometry g;
    g.padPanel = {8, 508, 1056, bottom - 508.0f}, g.padLabel = {24, 516, 140, 30}, g.padReadout = {150, 516, 220, 30};
    g.xyLatch = {376, 512, 72, 36}, g.xySet = {456, 512, 72, 36}, g.dubPad = {16, 556, 512, 244 + grow};
    g.loop = {16, 808 + grow, 512, 88};
    g.bendLabel = {552, 516, 100, 30}, g.bendReadout = {960, 516, 96, 30}, g.ribbon = {544, 556, 332, ribbonH};
    // A tall panel stacks snap over latch in one 172 px column beside the 120 px ribbon. Otherwise
    // they sit side by side, 82 px wide and 76 tall like the ribbon.
    if (tall) {
        g.bendSnap = {884, 556, 172, 54}, g.bendLatch = {884, 618, 172, 54};
    } else {
        g.bendSnap = {884, 556, 82, 76}, g.bendLatch = {974, 556, 82, 76};
    }
    g.choke = {544, rowY, 200, rowH}, g.catchArm = {752, rowY, 96, rowH}, g.catchPad = {856, rowY, 200, rowH};
    g.tap = {544, padY, 164, bottom - padY}, g.hold = {716, padY, 164, bottom - padY};
    g.slow = {888, padY, 168, bottom - padY};
    SetColumnSizes(g);
    // This panel is PageAlways, so it shows with every page. Its top at 508 falls inside the y ≥
    // 500 band that the fold transform shifts by extraHeight.
    AddPerformPanel(L, PageAlways, g);
}

void AddBookPerformColumn(List& L) {
    PerformGeometry g;
    // The column spans x 546 to 1062, right of the phone's 536 px pages. The book transform shifts
    // x ≥ 536 by extraWidth, which moves this column.
    g.padPanel = {546, 10, 516, 836}, g.padLabel = {560, 20, 150, 30}, g.padReadout = {560, 52, 330, 24};
    g.xyLatch = {900, 16, 72, 44}, g.xySet = {980, 16, 74, 44}, g.dubPad = {556, 84, 496, 282};
    g.loop = {556, 374, 496, 70};
    g.bendLabel = {560, 452, 80, 30}, g.bendReadout = {960, 452, 92, 30}, g.ribbon = {556, 488, 316, 76};
    g.bendSnap = {880, 488, 84, 76}, g.bendLatch = {970, 488, 82, 76};
    g.choke = {556, 574, 190, 76}, g.catchArm = {754, 574, 100, 76}, g.catchPad = {862, 574, 190, 76};
    g.tap = {556, 660, 160, 178}, g.hold = {724, 660, 160, 178}, g.slow = {892, 660, 160, 178};
    SetColumnSizes(g);
    // This override has to follow SetColumnSizes, which would otherwise reset the readout size.
    g.padReadoutSize = 13;
    AddPerformPanel(L, PageAlways, g);
}

}  // namespace

std::vector<LayoutRecord> BuildFoldLayout(float panelHeight) {
    List L;
    L.reserve(130);
    // Iterates a fresh phone list, skipping perform-only records and moving the rest into the 1072
    // px frame.
    for (LayoutRecord& r : BuildPhoneLayout()) {
        if (IsPerformOnly(r)) continue;
        // The hood moves to the right edge (1002 + 60 = 1062), and the tabs widen to span both
        // columns.
        if (r.name == "hood") r.x = 1002;
        if (r.name == "hood tabs") r.w = 1040;
        // Status lines are tested first, so the phone's main status, which is PageMain, takes the
        // shared rectangle rather than the main-page moves.
        if (r.kind == KindStatusLine) {
            // One status line under the upper plate's pages, across both columns.
            r.SetRect({16, 474, 1040, 22});
        } else if (r.page == PageMain) {
            // Slot buttons must be caught before the y range below, because at y 716 they would
            // otherwise move with the sequence panel.
            if (r.kind == KindSlotButton) {
                r.y = 352, r.h = 60;
            } else if (r.kind == KindStoreButton) {
                r.y = 424, r.h = 48;
            } else if (r.y >= 330 && r.y < 750) {
                r.x += 536, r.y -= 252;
            }
        } else if ((r.page == PageAdvanced || r.page == PageMotion || r.page == PageOut) && r.y >= 475) {
            // The second panel of a sub-page moves beside the first.
            r.x += 536, r.y -= 340;
        }
        L.push_back(std::move(r));
    }
    // The perform panel is appended after the moved records and sized by panelHeight.
    AddFoldPerformPanel(L, panelHeight);
    return L;
}

std::vector<LayoutRecord> BuildBookLayout() {
    List L;
    L.reserve(130);
    for (LayoutRecord& r : BuildPhoneLayout()) {
        if (IsPerformOnly(r)) continue;
        if (r.name == "hood") r.x = 466;
        L.push_back(std::move(r));
    }
    AddBookPerformColumn(L);
    return L;
}

// ---- Selection, transform and canvas -------------------------------------------------------------

std::vector<LayoutRecord> BuildLayout(const LayoutSpec& spec) {
    // Any variant without its own builder, the tall variant included, gets the default layout, and
    // the tall adjustments then come only from TransformLayoutRect.
    std::vector<LayoutRecord> records;
    switch (spec.variant) {
        case VariantPhone: records = BuildPhoneLayout(); break;
        case VariantCompact: records = BuildCompactLayout(); break;
        case VariantDual: records = BuildDualLayout(); break;
        case VariantStrip: records = BuildStripLayout(); break;
        case VariantFold: records = BuildFoldLayout(spec.panelHeight); break;
        case VariantBook: records = BuildBookLayout(); break;
        default: records = BuildDefaultLayout(); break;
    }
    // Rectangles are transformed in place after building, so builders work in unshifted design
    // pixels and the margins are added once here.
    for (LayoutRecord& r : records) r.SetRect(TransformLayoutRect(spec, r.page, r.kind, r.Rect()));
    return records;
}

LayoutRect TransformLayoutRect(const LayoutSpec& spec, int page, int kind, LayoutRect rect) {
    float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    const int c = kind == KindDivider ? KindPanel : kind;  // dividers stretch like panels
    // Tall moves only records at y 90 or more. Status lines jump 128 px down, except on
    // PageAdvanced, and return early with the margins.
    if (spec.variant == VariantTall && y >= 90.0f) {
        if (c == KindStatusLine && page != PageAdvanced) return {x + spec.marginX, y + 128.0f + spec.marginY, w, h};
        if (page == PageMain) {
            // On the main page, the panel at y 316 and the strip grow 64. Other records from 316
            // to 790 shift 32, pads shift and grow 64, and records from 790 move 98, or shift and
            // grow 64 if they are panels. The branch order decides: a pad inside 316 to 790 gets
            // only the 32 px shift.
            if ((c == KindPanel && y == 316.0f) || c == KindStrip) {
                h += 64.0f;
            } else if (y >= 316.0f && y < 790.0f) {
                y += 32.0f;
            } else if (c == KindTapPad || c == KindHoldPad || c == KindSlowPad) {
                y += 64.0f, h += 64.0f;
            } else if (y >= 790.0f) {
                if (c != KindPanel) {
                    y += 98.0f;
                } else {
                    y += 64.0f, h += 64.0f;
                }
            }
        } else if (page == PagePerform) {
            // On the perform page, records from 790 shift and grow 64, and the panel at 302, the
            // XY pad and the ribbon grow 64. Recall pads grow 32 and shift 32 only if they start
            // below 302. Any other record from 600 shifts 64.
            if (y >= 790.0f) {
                y += 64.0f, h += 64.0f;
            } else if ((c == KindPanel && y == 302.0f) || c == KindXYPad || c == KindRibbon) {
                h += 64.0f;
            } else if (c == KindRecallPad) {
                if (y > 302.0f) y += 32.0f;
                h += 32.0f;
            } else if (y >= 600.0f) {
                y += 64.0f;
            }
        } else if (page == PageAdvanced) {
            // Spread vertically by 1.125: controls keep their size and move with their centre,
            // panels and dividers stretch.
            if (c != KindPanel) {
                // For a control at y 100 with h 40, the centre of 120 becomes 135, so y becomes
                // 115. A panel at y 100 with h 200 becomes y 112.5 with h 225.
                y = (y + h / 2.0f) * 1.125f - h / 2.0f;
            } else {
                y = y * 1.125f;
                h = h * 1.125f;
            }
        }
    } else if (spec.variant == VariantFold) {
        // Everything from y 500 down, including the fold perform panel at 508, moves by
        // extraHeight.
        if (y >= 500.0f) y += spec.extraHeight;
    } else if (spec.variant == VariantBook) {
        // Everything from x 536 rightwards, including the book perform column at 546, moves by
        // extraWidth.
        if (x >= 536.0f) x += spec.extraWidth;
    }
    return {x + spec.marginX, y + spec.marginY, w, h};
}

// These design widths match each builder's coordinates, and unlisted variants, tall included, use
// the default canvas width.
float CanvasWidth(int variant) {
    switch (variant) {
        case VariantPhone:
        case VariantCompact: return 536;
        case VariantDual: return 2048;
        case VariantStrip: return 1840;
        case VariantFold:
        case VariantBook: return 1072;
        default: return kCanvasWidth;
    }
}

float CanvasHeight(int variant) {
    switch (variant) {
        case VariantTall: return 1152;
        case VariantPhone: return 1040;
        case VariantCompact: return 460;
        case VariantDual: return 1536;
        case VariantStrip: return 640;
        case VariantFold: return 912;
        case VariantBook: return 856;
        default: return kCanvasHeight;
    }
}

// Fold's frame height follows its panel: a panelHeight of 412 gives 912, the same as
// CanvasHeight(VariantFold), and 500 gives 1000.
float FrameHeight(const LayoutSpec& spec) {
    return spec.variant == VariantFold ? spec.panelHeight + 500.0f : CanvasHeight(spec.variant);
}
