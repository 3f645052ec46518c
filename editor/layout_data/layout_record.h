#pragma once
// The editor described as data: records, their kinds, the page rule and the builders' adders.
// Plain standard C++ on purpose: the build-time art generator compiles these files to draw the panels
// of the plates, so nothing here may reach the drawing kit or the plug-in object.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/editor_state.h"

// One choice of a selector or tab row. `value` is what a selector writes: a parameter value for a
// choice row, an editor page for page tabs.
struct OptionItem {
    std::string label;
    std::int32_t value = 0;

    bool operator==(const OptionItem&) const = default;
};

// What a record becomes. The Body kinds are drawn by the page frame and never become a control; every
// other kind is handled by one control class. 27 is unused.
enum LayoutKind : std::int32_t {
    KindPanel = 0,            // Body: panel box (style 1 dark), drawn only when the page has no plate
    KindLabel = 1,            // Body: the name as text or section heading; style = alignment
    KindKnob = 2,             // Knob
    KindIntervalKnob = 3,     // Knob for the interval of step style + 1
    KindStrip = 4,            // Strip
    KindStepLed = 5,          // StepLed, style = step 0..3
    KindStepToggle = 6,       // StepToggle, style = step 1..3
    KindTapPad = 7,           // Pad: tap tempo or next step
    KindHoldPad = 8,          // Pad: hold
    KindSlowPad = 9,          // Pad: slow
    KindSlotButton = 10,      // SlotButton, style = slot
    KindStoreButton = 11,     // StoreButton, style = slot
    KindShapeIcons = 12,      // ShapeIcons
    KindTabs = 13,            // Seg as page tabs; item values are pages
    KindPresetPrev = 14,      // PresetStep -1
    KindPresetMenu = 15,      // Dropdown, preset menu
    KindPresetNext = 16,      // PresetStep +1
    KindChoiceSeg = 17,       // Seg for a list parameter
    KindChoiceDropdown = 18,  // Dropdown for a list parameter
    KindValueField = 19,      // ValueField
    KindDelayModule = 20,     // DelayModule
    KindStatusLine = 21,      // Body: status line
    KindHoodButton = 22,      // HoodButton
    KindDivider = 23,         // Body: line from (x, y) to (x + w, y + h); style = line style
    KindLaneBadge = 24,       // Body: movement-lane badge, style = lane
    KindLaneHint = 25,        // Body: "Choose a target", style = lane
    KindWordmark = 26,        // Body: the wordmark image
    KindXYPad = 28,           // XYPad
    KindRibbon = 29,          // Ribbon
    KindPerfPad = 30,         // Pad: style 0 choke, 1 catch, 2 next step
    KindPerfChip = 31,        // PerfChip, style = chip
    KindRecallPad = 32,       // RecallPad, style = slot
    KindSeqLine = 33,         // Body: sequence line
    KindReadout = 34,         // Body: perform read-out (no control either)
    KindPerfToggle = 35,      // PerfToggle
    KindLengthBar = 36,       // LengthBarCtl, style = step 0..3
    KindLoopStrip = 37,       // LoopStrip
    KindDirToggle = 38,       // DirToggle, style = step 0..3
};
constexpr int kNumLayoutKinds = 39;

// Kinds that the page frame draws; a control is never looked up by a record of these kinds.
constexpr bool IsBodyKind(int kind) {
    return kind == KindPanel || kind == KindLabel || kind == KindStatusLine || kind == KindDivider ||
           kind == KindLaneBadge || kind == KindLaneHint || kind == KindWordmark || kind == KindSeqLine;
}

// Kinds that become a control of their own (the read-out is neither a control nor looked up by name).
constexpr bool IsControlKind(int kind) {
    return kind >= 0 && kind < kNumLayoutKinds && kind != 27 && !IsBodyKind(kind) && kind != KindReadout;
}

// A rectangle in design pixels: left, top, width, height; y grows downwards.
struct LayoutRect {
    float x = 0, y = 0, w = 0, h = 0;

    bool operator==(const LayoutRect&) const = default;
};

// One element of a layout. Records own their texts and items and are copied by value.
struct LayoutRecord {
    std::string name;               // control identity; for a label the text shown; empty for panels and dividers
    std::int32_t kind = KindPanel;  // LayoutKind
    std::int32_t page = PageMain;   // EditorPage or visibility class 2, 6, 8
    float x = 0, y = 0, w = 0, h = 0;
    std::int32_t param = -1;  // parameter index, -1 for none
    std::int32_t style = 0;   // meaning per kind
    float size = 16;          // nominal text size in design pixels
    std::vector<OptionItem> items;
    bool stacked = false;           // a selector's items one above the other
    bool onDark = false;            // sits on a dark panel
    bool altShape = false;          // alternative shape, meaning per control class
    float knobRadius = 0;           // 0 for non-knobs
    std::int32_t captionStyle = 0;  // 0 plain, 1 front-row knob, 2 interval knob
    std::uint8_t knobSkin = 0;      // 1 cream, 0 phenolic

    LayoutRect Rect() const { return {x, y, w, h}; }
    void SetRect(const LayoutRect& r) {
        x = r.x;
        y = r.y;
        w = r.w;
        h = r.h;
    }
};

// Whether a record of page `recordPage` shows on the effective page `page`.
constexpr bool IsVisibleOn(int recordPage, int page) {
    return recordPage == page || recordPage == PageAlways ||
           (recordPage == PageHood && page != PageMain && page != PagePerform) ||
           (recordPage == PageFront && (page == PageMain || page == PagePerform));
}

// The page a variant shows for a requested page.
int EffectivePage(int variant, int requested);

// The six option lists, built once for the process on first use.
const std::vector<OptionItem>& IntervalModeItems();   // Musical 0, Continuous 1
const std::vector<OptionItem>& MidiModeItems();       // Off 0, Play 1, Step 2
const std::vector<OptionItem>& SequenceModeItems();   // Auto 0, Step 1
const std::vector<OptionItem>& EffectEnabledItems();  // On 0, Off 1 (drives bypass)
const std::vector<OptionItem>& StereoModeItems();     // Dual 0, Ping-pong 1
const std::vector<OptionItem>& KeepTailsItems();      // On 1, Off 0 (drives keep tails)

// Adders for the builders. Those that return the new record return a reference that stays valid only
// until the next append to the list. All arithmetic is single precision, so the builders' values match
// the tables to the bit.
LayoutRecord& AddRecord(std::vector<LayoutRecord>& list, std::string name, int kind, int page, LayoutRect rect,
                        int param = -1, int style = 0, float size = 16);
// A knob of radius r centred at (cx, cy). The rectangle holds the caption: captionStyle 0 below the knob,
// 1 a front-row knob whose left edge follows the radius, 2 an interval knob. Cream knobs (skin 1) sit on
// dark panels.
LayoutRecord& AddKnob(std::vector<LayoutRecord>& list, std::string name, int page, float cx, float cy, float r,
                      int param, int captionStyle, int skin, float width = 0);
LayoutRecord& AddDivider(std::vector<LayoutRecord>& list, int page, float x1, float y1, float x2, float y2, int style);
LayoutRecord& AddSeg(std::vector<LayoutRecord>& list, std::string name, int page, LayoutRect rect, int param,
                     std::vector<OptionItem> items, float size);
// alignment: 0 left, 1 centre, 2 right.
void AddLabel(std::vector<LayoutRecord>& list, std::string text, int page, LayoutRect rect, float size, int alignment,
              bool onDark);
