#include "editor/controls/control_makers.h"

#include "editor/controls/main_controls.h"
#include "editor/controls/perform_controls.h"
#include "editor/layout_data/layout_record.h"

// Each control file defines the maker of its class and declares it here, then puts it on the line of its
// kind(s) in the table below, replacing the nullptr. One line per kind keeps the files' additions apart.
// Example: std::unique_ptr<kit::IControl> MakeKnob(const LayoutRecord& record, IEditorModel* model);

namespace {

constexpr ControlMaker kMakers[kNumLayoutKinds] = {
    nullptr,             //  0 KindPanel: drawn by Body
    nullptr,             //  1 KindLabel: drawn by Body
    MakeKnob,            //  2 KindKnob: Knob
    MakeKnob,            //  3 KindIntervalKnob: Knob
    MakeStrip,           //  4 KindStrip: Strip
    MakeStepLed,         //  5 KindStepLed: StepLed
    MakeStepToggle,      //  6 KindStepToggle: StepToggle
    MakePad,             //  7 KindTapPad: Pad
    MakePad,             //  8 KindHoldPad: Pad
    MakePad,             //  9 KindSlowPad: Pad
    MakeSlotButton,      // 10 KindSlotButton: SlotButton
    MakeStoreButton,     // 11 KindStoreButton: StoreButton
    MakeShapeIcons,      // 12 KindShapeIcons: ShapeIcons
    MakeTabs,            // 13 KindTabs: Seg (tabs)
    MakePresetPrev,      // 14 KindPresetPrev: PresetStep (-1)
    MakePresetMenu,      // 15 KindPresetMenu: Dropdown (preset menu)
    MakePresetNext,      // 16 KindPresetNext: PresetStep (+1)
    MakeChoiceSeg,       // 17 KindChoiceSeg: Seg
    MakeChoiceDropdown,  // 18 KindChoiceDropdown: Dropdown
    MakeValueField,      // 19 KindValueField: ValueField
    MakeDelayModule,     // 20 KindDelayModule: DelayModule
    nullptr,             // 21 KindStatusLine: drawn by Body
    MakeHoodButton,      // 22 KindHoodButton: HoodButton
    nullptr,             // 23 KindDivider: drawn by Body
    nullptr,             // 24 KindLaneBadge: drawn by Body
    nullptr,             // 25 KindLaneHint: drawn by Body
    nullptr,             // 26 KindWordmark: drawn by Body
    nullptr,             // 27 unused
    MakeXYPad,           // 28 KindXYPad: XYPad
    MakeRibbon,          // 29 KindRibbon: Ribbon
    MakePad,             // 30 KindPerfPad: Pad
    MakePerfChip,        // 31 KindPerfChip: PerfChip
    MakeRecallPad,       // 32 KindRecallPad: RecallPad
    nullptr,             // 33 KindSeqLine: drawn by Body
    nullptr,             // 34 KindReadout: drawn by Body
    MakePerfToggle,      // 35 KindPerfToggle: PerfToggle
    MakeLengthBar,       // 36 KindLengthBar: LengthBarCtl
    MakeLoopStrip,       // 37 KindLoopStrip: LoopStrip
    MakeDirToggle,       // 38 KindDirToggle: DirToggle
};

}  // namespace

ControlMaker FindControlMaker(int kind) {
    // Body kinds never get a control, whatever a table line says.
    if (!IsControlKind(kind)) return nullptr;
    return kMakers[kind];
}

ControlMaker FindOverlayMaker(int kind) { return kind == KindLengthBar ? MakeLengthBarPlayhead : nullptr; }
