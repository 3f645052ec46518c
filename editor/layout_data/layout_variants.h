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
