#pragma once
// The registry from a layout kind to the constructor of its control class. The editor build creates
// every control through it, so control classes can arrive one by one: a kind without a maker simply
// gets no control.
#include <memory>

struct LayoutRecord;
class IEditorModel;
namespace kit {
class IControl;
}

// Makes the control of `record` (its first record by name) with `model` as what it reads and edits; the caller
// attaches it to the drawing surface, which owns it from then on.
using ControlMaker = std::unique_ptr<kit::IControl> (*)(const LayoutRecord& record, IEditorModel* model);

// The maker of a layout kind, or null when the kind has no control class (yet) or is out of range.
ControlMaker FindControlMaker(int kind);

// The maker of a second control that a kind's control has drawn over it, in a layer of its own: what
// moves every frame (a playhead) apart from what rests beneath it, so that a frame draws only the moving
// part again. It shares the record, and so the rectangles, page and visibility, of the control beneath.
// Null for the kinds that have none.
ControlMaker FindOverlayMaker(int kind);
