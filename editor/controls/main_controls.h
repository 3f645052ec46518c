#pragma once
// Makers of the main-page and menu controls, one per layout kind they serve (see control_makers.cpp).
// The classes themselves live in their files' unnamed namespaces; the editor and the tests reach them
// through these makers and the kit's IControl interface.
#include <memory>

struct LayoutRecord;
class Kestrel;
namespace kit {
class IControl;
}

std::unique_ptr<kit::IControl> MakeKnob(const LayoutRecord& record, Kestrel* plug);          // kinds 2, 3
std::unique_ptr<kit::IControl> MakeValueField(const LayoutRecord& record, Kestrel* plug);    // kind 19
std::unique_ptr<kit::IControl> MakeDelayModule(const LayoutRecord& record, Kestrel* plug);   // kind 20
std::unique_ptr<kit::IControl> MakePresetPrev(const LayoutRecord& record, Kestrel* plug);    // kind 14
std::unique_ptr<kit::IControl> MakePresetNext(const LayoutRecord& record, Kestrel* plug);    // kind 16
std::unique_ptr<kit::IControl> MakePresetMenu(const LayoutRecord& record, Kestrel* plug);    // kind 15
std::unique_ptr<kit::IControl> MakeChoiceDropdown(const LayoutRecord& record, Kestrel* plug);// kind 18
std::unique_ptr<kit::IControl> MakeTabs(const LayoutRecord& record, Kestrel* plug);          // kind 13
std::unique_ptr<kit::IControl> MakeChoiceSeg(const LayoutRecord& record, Kestrel* plug);     // kind 17
std::unique_ptr<kit::IControl> MakeShapeIcons(const LayoutRecord& record, Kestrel* plug);    // kind 12
std::unique_ptr<kit::IControl> MakeDirToggle(const LayoutRecord& record, Kestrel* plug);     // kind 38
std::unique_ptr<kit::IControl> MakeHoodButton(const LayoutRecord& record, Kestrel* plug);    // kind 22
std::unique_ptr<kit::IControl> MakePerfToggle(const LayoutRecord& record, Kestrel* plug);    // kind 35
std::unique_ptr<kit::IControl> MakeLengthBar(const LayoutRecord& record, Kestrel* plug);     // kind 36
