#pragma once
#include <cstdint>

// Editor pages as the plug-in keeps the requested one. 2, 6 and 8 are visibility classes of layout
// records, never a requested page.
enum EditorPage : std::int32_t {
    PageMain = 0,
    PageAdvanced = 1,
    PageAlways = 2,
    PageMotion = 3,
    PageOut = 4,
    PageTone = 5,
    PageHood = 6,
    PagePerform = 7,
    PageFront = 8,
};

// The editor's design canvas in design pixels: the size the plug-in opens its editor at (at scale 1) and
// the space the default layout places its records in.
inline constexpr int kCanvasWidth = 1536;
inline constexpr int kCanvasHeight = 1024;

// The editor's layout variants: the shape of the editor and the builder of its records.
enum LayoutVariant : std::int32_t {
    VariantDefault = 0,
    VariantTall = 1,
    VariantPhone = 2,
    VariantCompact = 3,
    VariantDual = 4,
    VariantStrip = 5,
    VariantFold = 6,
    VariantBook = 7,
};

// The editor's layout selector: which layout variant and its margins, in design pixels. The plug-in
// sets it once at construction; the editor reads it.
struct LayoutSpec {
    std::int32_t variant = VariantDefault;
    float marginX = 0;
    float marginY = 0;
    float extraHeight = 0;
    float panelHeight = 412;  // height of the perform panel
    float extraWidth = 0;

    // Field by field, floats as numbers: a NaN never equals anything, so a spec holding one always
    // reads as changed (the editor's re-layout relies on that for its first frame).
    bool operator==(const LayoutSpec&) const = default;
};
