#pragma once
// The editor build at every opening of the editor window, and the re-layout that shows, hides and
// places the controls whenever the page or the layout selector changes.
#include <string>
#include <vector>

#include "editor/controls/control_makers.h"
#include "kit/graphics/igraphics.h"
#include "plugin/editor_state.h"

class Kestrel;
class Body;

// An invisible control that does the layout work in its per-frame IsDirty: when the effective page or
// the layout selector differs from what it last applied, it sizes the page frame, shows or hides every
// control by the page rule and places it by the last record of its name; only a changed selector hands
// the controls their records (ApplyLayout). It never asks to be redrawn.
//
// It also tells the surface the other pages of the layout, so that they are prepared between frames
// and the first switch to one costs what a return does.
class LayoutWatcher : public kit::IControl, public kit::IViewsAhead {
public:
    struct Entry {
        std::string name;
        kit::IControl* control;  // owned by the drawing surface
    };

    LayoutWatcher(IEditorModel* model, Body* body, std::vector<Entry> controls);
    ~LayoutWatcher() override;
    void OnInit() override;

    void Draw(kit::IGraphics&) override {}
    bool DrawInputs(std::vector<std::uint64_t>&) const override { return true; }  // draws nothing, ever
    bool IsDirty() override;

    const std::vector<Entry>& Controls() const { return controls; }
    // The control of a name, or null.
    kit::IControl* Find(const std::string& name) const;
    // Re-layout passes so far, and how many of them handed the controls their records.
    int LayoutPasses() const { return passes; }
    int SpecPasses() const { return specPasses; }

    // The layout's other pages, as last laid out: Main, Perform, Advanced, ... as the layout shows them.
    int NViewsAhead() const override { return static_cast<int>(otherPages.size()); }
    bool ShownInViewAhead(int view, const kit::IControl& control) const override;
    void EnterViewAhead(int view) override;
    void LeaveViewAhead() override;

private:
    IEditorModel* mModel;
    Body* body;
    std::vector<Entry> controls;
    int lastPage = -1;
    LayoutSpec lastSpec;
    std::vector<int> otherPages;                                    // the layout's pages other than lastPage
    std::vector<std::pair<const kit::IControl*, int>> recordPages;  // per control laid out: its record's page
    int passes = 0, specPasses = 0;
};

// Runs at every opening of the editor: fonts, background, the page frame, one control per distinct
// control name over the variants 0, 2, 3, 4 and 5 (the first record of a name decides its class), and
// the LayoutWatcher last. Kinds without a maker get no control. findMaker is the control registry and
// findOverlay that of the controls drawn over another (attached right after it, under the same name);
// tests may pass their own.
void BuildEditor(kit::IGraphics* graphics, IEditorModel* model, ControlMaker (*findMaker)(int kind) = FindControlMaker,
                 ControlMaker (*findOverlay)(int kind) = FindOverlayMaker);

// The drawing surface the plug-in opens its editor on: the canvas (1536 x 1024) at 60 frames per second,
// scaled to fit the work area of the monitor under the pointer (0.72 when that cannot be had).
kit::IGraphics* MakeEditorGraphics(kit::IEditorDelegate& plug);

// Gives the plug-in its two editor hooks (make the surface, build the editor). The entries call it right
// after creating the plug-in, so plug-in code never depends on the editor's. The one place the editor
// names the concrete plug-in: the surface needs its delegate side, the controls its model side.
void InstallEditorHooks(Kestrel& plug);
