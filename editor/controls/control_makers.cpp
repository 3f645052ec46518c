#include "editor/controls/control_makers.h"

#include "editor/layout/layout_record.h"

// Each control file defines the maker of its class and declares it here, then puts it on the line of its
// kind(s) in the table below, replacing the nullptr. One line per kind keeps the files' additions apart.
// Example: std::unique_ptr<kit::IControl> MakeKnob(const LayoutRecord& record, Kestrel* plug);

namespace {

constexpr ControlMaker kMakers[kNumLayoutKinds] = {
    nullptr,  //  0 KindPanel: drawn by Body
    nullptr,  //  1 KindLabel: drawn by Body
    nullptr,  //  2 KindKnob: Knob
    nullptr,  //  3 KindIntervalKnob: Knob
    nullptr,  //  4 KindStrip: Strip
    nullptr,  //  5 KindStepLed: StepLed
    nullptr,  //  6 KindStepToggle: StepToggle
    nullptr,  //  7 KindTapPad: Pad
    nullptr,  //  8 KindHoldPad: Pad
    nullptr,  //  9 KindSlowPad: Pad
    nullptr,  // 10 KindSlotButton: SlotButton
    nullptr,  // 11 KindStoreButton: StoreButton
    nullptr,  // 12 KindShapeIcons: ShapeIcons
    nullptr,  // 13 KindTabs: Seg (tabs)
    nullptr,  // 14 KindPresetPrev: PresetStep (-1)
    nullptr,  // 15 KindPresetMenu: Dropdown (preset menu)
    nullptr,  // 16 KindPresetNext: PresetStep (+1)
    nullptr,  // 17 KindChoiceSeg: Seg
    nullptr,  // 18 KindChoiceDropdown: Dropdown
    nullptr,  // 19 KindValueField: ValueField
    nullptr,  // 20 KindDelayModule: DelayModule
    nullptr,  // 21 KindStatusLine: drawn by Body
    nullptr,  // 22 KindHoodButton: HoodButton
    nullptr,  // 23 KindDivider: drawn by Body
    nullptr,  // 24 KindLaneBadge: drawn by Body
    nullptr,  // 25 KindLaneHint: drawn by Body
    nullptr,  // 26 KindWordmark: drawn by Body
    nullptr,  // 27 unused
    nullptr,  // 28 KindXYPad: XYPad
    nullptr,  // 29 KindRibbon: Ribbon
    nullptr,  // 30 KindPerfPad: Pad
    nullptr,  // 31 KindPerfChip: PerfChip
    nullptr,  // 32 KindRecallPad: RecallPad
    nullptr,  // 33 KindSeqLine: drawn by Body
    nullptr,  // 34 KindReadout: drawn by Body
    nullptr,  // 35 KindPerfToggle: PerfToggle
    nullptr,  // 36 KindLengthBar: LengthBarCtl
    nullptr,  // 37 KindLoopStrip: LoopStrip
    nullptr,  // 38 KindDirToggle: DirToggle
};

}  // namespace

ControlMaker FindControlMaker(int kind) {
    // Body kinds never get a control, whatever a table line says.
    if (!IsControlKind(kind)) return nullptr;
    return kMakers[kind];
}
