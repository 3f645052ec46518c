#pragma once
// The surface's record of its frames, shared by its source files; not for other callers.
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/graphics/display_list.h"
#include "kit/graphics/igraphics.h"

namespace kit {

// One layer of the frame: a control's drawing (or the popup menu's, or the text entry's) as kept from
// the last frame, where its painting calls went, and whether it was shown.
struct IGraphics::Layer {
    DisplayList list;
    std::vector<DisplayList::Ink> ink;
    DeviceBox bounds;      // the union of the ink boxes
    DeviceBox lastBounds;  // the same of the frame before
    bool shown = false;
    bool inkOfList = false;  // ink is list's analysis (not a kept view's, which came without its list)
    int settled = 0;         // frames in a row it painted as in the frame before, up to kSettleFrames
    // The control's DrawInputs when list was drawn, when it gave them, and which control that was (the
    // controls before it may have changed).
    std::vector<std::uint64_t> inputs;
    bool hasInputs = false;
    const IControl* inputsOf = nullptr;
    // This frame's analysis, before it replaces the last frame's.
    std::vector<DisplayList::Ink> nextInk;
};

// A frame left by a view switch: the surface's pixels and, per layer, what the frame's comparison and
// base need of it.
struct IGraphics::KeptView {
    struct LayerState {
        std::vector<DisplayList::Ink> ink;
        DeviceBox bounds;
        bool shown = false;
        int settled = 0;
    };
    std::vector<char> shown;  // per control: the view's key
    std::vector<LayerState> layers;
    // The surface's pixels (bytes of them): never zero-filled, a copy of the surface overwrites them all.
    std::unique_ptr<std::uint8_t[]> pixels;
    size_t bytes = 0;
    int width = 0, height = 0, stride = 0;
    float scale = 0.f;
    IColor background;
};

// A view prepared ahead (see IGraphics::SetViewsAhead): the drawings of its controls as they draw in
// it, then its pixels painted from them tile by tile. Once painted it is kept as a view left is.
struct IGraphics::ViewAhead {
    std::unique_ptr<KeptView> view;                   // its shown controls, pixels and, once recorded, its layers
    std::vector<std::unique_ptr<DisplayList>> lists;  // per control shown in it
    size_t recorded = 0;                              // controls recorded so far
    size_t painted = 0;                               // tiles painted so far
    size_t pagedIn = 0;                               // bytes of its pixels written once so far
};

}  // namespace kit
