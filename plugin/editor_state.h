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

// The editor's layout selector: which layout variant and its margins, in design pixels. The plug-in
// sets it once at construction; the editor reads it.
struct LayoutSpec {
    std::int32_t variant = 0;  // VariantDefault
    std::int32_t marginX = 0;
    std::int32_t marginY = 0;
    std::int32_t extraHeight = 0;
    std::int32_t panelHeight = 412;  // height of the perform panel
    std::int32_t extraWidth = 0;
};
