#pragma once
// Makers of the sequence, perform and A/B controls, one per class (see control_makers.cpp for the kinds
// each serves). The classes live in their files' unnamed namespaces; the editor and the tests reach them
// through these makers and the kit's IControl interface.
#include <memory>

struct LayoutRecord;
class IEditorModel;
namespace kit {
class IControl;
}

std::unique_ptr<kit::IControl> MakeStrip(const LayoutRecord& record, IEditorModel* model);        // kind 4
std::unique_ptr<kit::IControl> MakeStepLed(const LayoutRecord& record, IEditorModel* model);      // kind 5
std::unique_ptr<kit::IControl> MakeStepToggle(const LayoutRecord& record, IEditorModel* model);   // kind 6
std::unique_ptr<kit::IControl> MakePad(const LayoutRecord& record, IEditorModel* model);          // kinds 7, 8, 9, 30
std::unique_ptr<kit::IControl> MakeSlotButton(const LayoutRecord& record, IEditorModel* model);   // kind 10
std::unique_ptr<kit::IControl> MakeStoreButton(const LayoutRecord& record, IEditorModel* model);  // kind 11
std::unique_ptr<kit::IControl> MakeXYPad(const LayoutRecord& record, IEditorModel* model);        // kind 28
std::unique_ptr<kit::IControl> MakeRibbon(const LayoutRecord& record, IEditorModel* model);       // kind 29
std::unique_ptr<kit::IControl> MakePerfChip(const LayoutRecord& record, IEditorModel* model);     // kind 31
std::unique_ptr<kit::IControl> MakeRecallPad(const LayoutRecord& record, IEditorModel* model);    // kind 32
std::unique_ptr<kit::IControl> MakeLoopStrip(const LayoutRecord& record, IEditorModel* model);    // kind 37
