/*
 * Tests the helpers that append layout records to a vector and the lookup functions beside them.
 * It covers how a knob's rectangle depends on its caption style, dividers built from two end
 * points, the defaults every record starts with, and the fixed option lists. It also checks the
 * variant-to-page mapping, which page classes show on which pages, and which kinds count as body
 * or control kinds. Each test builds its own vector, then reads the added record back through
 * `Rect()` and its public fields.
 */
#include <gtest/gtest.h>

#include <vector>

#include "editor/layout_data/layout_record.h"

namespace {

// For caption style 0 with width 120 the left edge is cx minus half the width: 976 - 60 = 916. For
// style 2 it is 593.333 - 84, with a 168 square and top 527 - 84 = 443.
TEST(LayoutAdders, KnobRectFollowsCaptionStyle) {
    struct Case {
        float cx, cy, r;
        int caption;
        float width;
        LayoutRect expected;
    };
    // Caption style 1 places the left edge by the radius, not by the width.
    const Case cases[] = {
        {100, 100, 32, 0, 0, {38, 46, 124, 136}},
        {145.5f, 177, 32, 1, 140, {105.5f, 123, 140, 108}},
        {593.333f, 527, 62, 2, 168, {593.333f - 84.0f, 443, 168, 168}},
        {976, 530, 30, 0, 120, {916, 478, 120, 132}},
    };
    // A fresh vector per case keeps the reference returned by `AddKnob` pointing at the only
    // element.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        std::vector<LayoutRecord> list;
        // The argument 1 here comes back as `knobSkin`, and `onDark` follows it; the next test
        // passes 0 in the same position and gets `onDark` false.
        const LayoutRecord& r = AddKnob(list, "k", PageMain, c.cx, c.cy, c.r, 3, c.caption, 1, c.width);
        EXPECT_EQ(r.Rect(), c.expected);
        EXPECT_EQ(r.kind, KindKnob);
        EXPECT_EQ(r.knobRadius, c.r);
        EXPECT_EQ(r.captionStyle, c.caption);
        EXPECT_EQ(r.knobSkin, 1);
        EXPECT_TRUE(r.onDark);
        EXPECT_EQ(r.style, 0);
        EXPECT_EQ(r.size, 16);
    }
}

TEST(LayoutAdders, PhenolicKnobIsNotOnDark) {
    std::vector<LayoutRecord> list;
    EXPECT_FALSE(AddKnob(list, "k", PageMain, 100, 100, 32, 0, 0, 0).onDark);
}

// Points (446, 120) and (446, 346) give a zero-width rect of height 346 - 120 = 226 at the first
// point.
TEST(LayoutAdders, DividerSpansItsEndPoints) {
    std::vector<LayoutRecord> list;
    const LayoutRecord& d = AddDivider(list, PageAdvanced, 446, 120, 446, 346, 1);
    EXPECT_EQ(d.Rect(), (LayoutRect{446, 120, 0, 226}));
    EXPECT_EQ(d.kind, KindDivider);
    EXPECT_TRUE(d.name.empty());
    EXPECT_EQ(d.param, -1);
    EXPECT_EQ(d.style, 1);
}

TEST(LayoutAdders, RecordDefaultsAndLabel) {
    std::vector<LayoutRecord> list;
    // `AddRecord` supplies the baseline defaults checked on list[0]: param -1, style 0, size 16,
    // no items, every flag off and no knob data.
    AddRecord(list, "x", KindTapPad, PageMain, {1, 2, 3, 4});
    // The arguments 19, 1 and true come back as `size`, `style` and `onDark`.
    AddLabel(list, "Speed", PageAdvanced, {108, 459, 160, 26}, 19, 1, true);
    const LayoutRecord& r = list[0];
    EXPECT_EQ(r.param, -1);
    EXPECT_EQ(r.style, 0);
    EXPECT_EQ(r.size, 16);
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(r.stacked || r.onDark || r.altShape);
    EXPECT_EQ(r.knobRadius, 0);
    EXPECT_EQ(r.captionStyle, 0);
    EXPECT_EQ(r.knobSkin, 0);
    const LayoutRecord& l = list[1];
    EXPECT_EQ(l.kind, KindLabel);
    EXPECT_EQ(l.name, "Speed");
    EXPECT_EQ(l.style, 1);
    EXPECT_EQ(l.size, 19);
    EXPECT_TRUE(l.onDark);
}

TEST(LayoutAdders, CopiedOptionListsStayIndependent) {
    std::vector<LayoutRecord> list;
    AddSeg(list, "a", PageMain, {0, 0, 10, 10}, 21, StereoModeItems(), 18);
    AddSeg(list, "b", PageMain, {0, 0, 10, 10}, 21, StereoModeItems(), 18);
    // Editing one record's items must leave the other record and later `StereoModeItems()` results
    // unchanged, so each record holds its own copy.
    list[0].items[0].label = "changed";
    EXPECT_EQ(list[1].items[0].label, "Dual");
    EXPECT_EQ(StereoModeItems()[0].label, "Dual");
    EXPECT_EQ(list[1].kind, KindChoiceSeg);
    EXPECT_EQ(list[1].param, 21);
}

TEST(OptionLists, HoldTheirLabelsAndValues) {
    using Items = std::vector<OptionItem>;
    EXPECT_EQ(IntervalModeItems(), (Items{{"Musical", 0}, {"Continuous", 1}}));
    EXPECT_EQ(MidiModeItems(), (Items{{"Off", 0}, {"Play", 1}, {"Step", 2}}));
    EXPECT_EQ(SequenceModeItems(), (Items{{"Auto", 0}, {"Step", 1}}));
    EXPECT_EQ(EffectEnabledItems(), (Items{{"On", 0}, {"Off", 1}}));
    EXPECT_EQ(StereoModeItems(), (Items{{"Dual", 0}, {"Ping-pong", 1}}));
    // Unlike `EffectEnabledItems`, "On" here carries value 1 and "Off" value 0.
    EXPECT_EQ(KeepTailsItems(), (Items{{"On", 1}, {"Off", 0}}));
}

TEST(EffectivePage, MapsRequestsPerVariant) {
    // Every variant against every request from -1 to 9; the rows are the pages shown.
    struct Row {
        int variant;
        int shown[11];  // for requests -1 .. 9
    };
    const Row rows[] = {
        {0, {1, 0, 1, 1, 1, 1, 1, 1, 7, 1, 1}},  {1, {1, 0, 1, 1, 1, 1, 1, 1, 7, 1, 1}},
        {2, {1, 0, 1, 1, 3, 4, 1, 1, 7, 1, 1}},  {3, {0, 0, 1, 0, 3, 4, 5, 0, 0, 0, 0}},
        {4, {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0}},  {5, {1, 0, 1, 1, 3, 4, 1, 1, 7, 1, 1}},
        {6, {1, 0, 1, 1, 3, 4, 1, 1, 0, 1, 1}},  {7, {1, 0, 1, 1, 3, 4, 1, 1, 0, 1, 1}},
        {-3, {1, 0, 1, 1, 1, 1, 1, 1, 7, 1, 1}}, {9, {1, 0, 1, 1, 1, 1, 1, 1, 7, 1, 1}},
    };
    for (const Row& row : rows) {
        for (int requested = -1; requested <= 9; ++requested) {
            SCOPED_TRACE(testing::Message() << "variant " << row.variant << " request " << requested);
            // Request -1 is column 0. For example, variant 3 with request 5 reads `shown[6]`,
            // which is 5. The unknown variants -3 and 9 map exactly like variant 0.
            EXPECT_EQ(EffectivePage(row.variant, requested), row.shown[requested + 1]);
        }
    }
}

TEST(PageVisibility, ClassesShowOnTheirPages) {
    for (int page : {0, 1, 3, 4, 5, 7}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(IsVisibleOn(PageAlways, page));
        // `PageHood` shows on every page except 0 and 7, and `PageFront` shows only on those two.
        EXPECT_EQ(IsVisibleOn(PageHood, page), page != 0 && page != 7);
        EXPECT_EQ(IsVisibleOn(PageFront, page), page == 0 || page == 7);
        EXPECT_TRUE(IsVisibleOn(page, page));
        EXPECT_EQ(IsVisibleOn(PageMain, page), page == 0);
        EXPECT_EQ(IsVisibleOn(PagePerform, page), page == 7);
    }
}

TEST(LayoutKinds, BodyKindsAreNeverControls) {
    int controls = 0;
    // The loop runs one past each end of the kind range, so -1 and `kNumLayoutKinds` must be
    // neither body nor control kinds.
    for (int kind = -1; kind <= kNumLayoutKinds; ++kind) {
        const bool body =
            kind == 0 || kind == 1 || kind == 21 || kind == 23 || kind == 24 || kind == 25 || kind == 26 || kind == 33;
        EXPECT_EQ(IsBodyKind(kind), body) << kind;
        if (IsControlKind(kind)) {
            ++controls;
            EXPECT_FALSE(body) << kind;
        }
    }
    EXPECT_FALSE(IsControlKind(KindReadout));
    EXPECT_FALSE(IsControlKind(27));
    // 29 kinds are controls, and kind 27 is neither a body kind nor a control kind.
    EXPECT_EQ(controls, 29);
}

}  // namespace
