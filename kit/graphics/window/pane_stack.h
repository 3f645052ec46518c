#pragma once
// The surfaces ("panes") a window shows stacked top to bottom, and what both window forms ask of them:
// their rows in the window, the pane under a window row, a window point in a pane's design units, and
// the pane that takes keys. All in device pixels of the window.
#include <algorithm>
#include <vector>

#include "kit/graphics/igraphics.h"

namespace kit {

struct WindowPane {
    IGraphics* g;
    int y = 0;  // top edge in the window, device pixels
    bool needsUpload = true;
    bool cursorHidden = false;
};

// Lays the panes out top to bottom; width and height become the window's size (at least 1 x 1).
inline void StackPanes(std::vector<WindowPane>& panes, int& width, int& height) {
    int y = 0, w = 0;
    for (WindowPane& p : panes) {
        p.y = y;
        y += std::max(1, p.g->GetPixelHeight());
        w = std::max(w, p.g->GetPixelWidth());
    }
    width = std::max(1, w);
    height = std::max(1, y);
}

// The pane whose rows hold window row y, or null.
inline WindowPane* PaneAt(std::vector<WindowPane>& panes, int y) {
    for (WindowPane& p : panes)
        if (y >= p.y && y < p.y + p.g->GetPixelHeight()) return &p;
    return nullptr;
}

// Window pixel (x, y) in pane p's design units.
inline void ToDesign(const WindowPane& p, int x, int y, float& dx, float& dy) {
    const float s = p.g->GetTotalScale();
    dx = static_cast<float>(x) / s;
    dy = static_cast<float>(y - p.y) / s;
}

// The pane that takes keys: one with an open text entry or menu, else the one the pointer last pressed
// in (focus), else the first.
inline WindowPane* KeyPane(std::vector<WindowPane>& panes, WindowPane* focus) {
    for (WindowPane& p : panes)
        if (p.g->IsTextEntryOpen() || p.g->IsPopupMenuOpen()) return &p;
    return focus ? focus : &panes.front();
}

}  // namespace kit
