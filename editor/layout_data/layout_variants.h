#pragma once
// The layout variants: the default layout, the builders of the other editor shapes, the rectangle
// transform that margins and the tall variant apply, and the canvas sizes. Standard C++ only (see
// layout_record.h).
#include <string>
#include <vector>

#include "editor/layout_data/layout_record.h"
#include "plugin/editor_state.h"

// The 150 records of the default 1536 x 1024 layout, in builder order (a fresh list on every call).
// The order matters: the editor creates a control from the first record of its name, places it by the
// last one, and the page frame draws its records in list order.
std::vector<LayoutRecord> BuildDefaultLayout();

// Name stem of sequence column n: "base" for 0, else "step n".
std::string StepName(int n);
// Centre x of sequence column n in the default layout, in single precision.
float StepColumnX(int n);

// The order of a perform panel's records. The page frame draws its records in list order and the editor
// places a control by the last record of its name, so the order belongs to a layout as its rectangles do.
enum class PerformOrder {
    kWide,    // sequence row; dub pad panel (chips, then the pad); bend panel; recalls and loop; the pads; status
    kPhone,   // as kWide, but the chips follow the dub pad and the recalls and loop follow the pads
    kColumn,  // one panel: dub pad, loop under it, bend, the pads, then tap, hold and slow
};

// Geometry of a perform panel: one rectangle per record, an empty one (width 0) for a record the layout
// leaves out, and the text sizes, which start as the default layout's. `padPanel` is the one panel of
// the column order.
struct PerformGeometry {
    LayoutRect seqPanel, seqLine, autoStep;
    LayoutRect padPanel, padLabel, padReadout, xyLatch, xySet, dubPad;
    LayoutRect bendPanel, bendLabel, bendReadout, ribbon, bendSnap, bendLatch;
    LayoutRect recallA, recallB, loop;
    LayoutRect tap, hold, slow, choke, catchArm, catchPad, next;
    LayoutRect status;
    float seqSize = 18, autoStepSize = 19;
    float labelSize = 26, padReadoutSize = 19, bendReadoutSize = 17;  // "DUB PAD" and "BEND"; read-outs
    float xyChipSize = 17, bendChipSize = 17, surfaceSize = 15;       // surface: the dub pad and the ribbon
    float recallSize = 44, loopSize = 20;
    float padSize = 27, holdSize = 27, catchArmSize = 16;  // pad: choke, catch, next; hold: tap, hold, slow
    float statusSize = 17;
    PerformOrder order = PerformOrder::kWide;
};

// The perform panel's records on `page`, in g.order.
void AddPerformPanel(std::vector<LayoutRecord>& list, int page, const PerformGeometry& g);

// The builders of the other variants.
std::vector<LayoutRecord> BuildPhoneLayout();
std::vector<LayoutRecord> BuildCompactLayout();
std::vector<LayoutRecord> BuildDualLayout();
std::vector<LayoutRecord> BuildStripLayout();
std::vector<LayoutRecord> BuildFoldLayout(float panelHeight);
std::vector<LayoutRecord> BuildBookLayout();

// The records of spec.variant (the default layout for any unknown variant), every rectangle passed
// through TransformLayoutRect.
std::vector<LayoutRecord> BuildLayout(const LayoutSpec& spec);
// Margins for every variant; the tall variant's stretch; the fold and book variants' extra height and
// width below y 500 and right of x 536.
LayoutRect TransformLayoutRect(const LayoutSpec& spec, int page, int kind, LayoutRect rect);

// The design canvas of a variant, without margins and extras.
float CanvasWidth(int variant);
float CanvasHeight(int variant);
// The height the page frame and the re-layout give a variant: the fold variant grows with its perform
// panel (panelHeight + 500), every other variant is its canvas height.
float FrameHeight(const LayoutSpec& spec);

// The sub-page tabs of the narrow variants; empty for the others.
std::vector<OptionItem> HoodTabItems(int variant);

// Label adders of three builders: left-aligned, not on dark.
void AddPhoneLabel(std::vector<LayoutRecord>& list, int page, std::string text, float y);
void AddCompactLabel(std::vector<LayoutRecord>& list, int page, std::string text, float y, float h);
void AddStripLabel(std::vector<LayoutRecord>& list, int page, std::string text, float x, float y);
