#pragma once
// Makers of the main-page and menu controls, one per layout kind they serve (see control_makers.cpp).
// The classes themselves live in their files' unnamed namespaces; the editor and the tests reach them
// through these makers and the kit's IControl interface.
#include <memory>

struct LayoutRecord;
class IEditorModel;
namespace kit {
class IControl;
}

std::unique_ptr<kit::IControl> MakeKnob(const LayoutRecord& record, IEditorModel* model);            // kinds 2, 3
std::unique_ptr<kit::IControl> MakeValueField(const LayoutRecord& record, IEditorModel* model);      // kind 19
std::unique_ptr<kit::IControl> MakeDelayModule(const LayoutRecord& record, IEditorModel* model);     // kind 20
std::unique_ptr<kit::IControl> MakePresetPrev(const LayoutRecord& record, IEditorModel* model);      // kind 14
std::unique_ptr<kit::IControl> MakePresetNext(const LayoutRecord& record, IEditorModel* model);      // kind 16
std::unique_ptr<kit::IControl> MakePresetMenu(const LayoutRecord& record, IEditorModel* model);      // kind 15
std::unique_ptr<kit::IControl> MakeChoiceDropdown(const LayoutRecord& record, IEditorModel* model);  // kind 18
std::unique_ptr<kit::IControl> MakeTabs(const LayoutRecord& record, IEditorModel* model);            // kind 13
std::unique_ptr<kit::IControl> MakeChoiceSeg(const LayoutRecord& record, IEditorModel* model);       // kind 17
std::unique_ptr<kit::IControl> MakeShapeIcons(const LayoutRecord& record, IEditorModel* model);      // kind 12
std::unique_ptr<kit::IControl> MakeDirToggle(const LayoutRecord& record, IEditorModel* model);       // kind 38
std::unique_ptr<kit::IControl> MakeHoodButton(const LayoutRecord& record, IEditorModel* model);      // kind 22
std::unique_ptr<kit::IControl> MakePerfToggle(const LayoutRecord& record, IEditorModel* model);      // kind 35
std::unique_ptr<kit::IControl> MakeLengthBar(const LayoutRecord& record, IEditorModel* model);       // kind 36
// Drawn over kind 36's bar (see FindOverlayMaker).
std::unique_ptr<kit::IControl> MakeLengthBarPlayhead(const LayoutRecord& record, IEditorModel* model);
