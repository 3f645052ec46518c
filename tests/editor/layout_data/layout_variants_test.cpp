/*
 * Tests `BuildLayout` and its helpers for each layout variant. It checks that variant 0 without
 * margins reproduces `BuildDefaultLayout`, that margins shift every record, and how the tall, fold
 * and book variants transform rectangles. It also covers canvas and frame sizes, hood tabs, the
 * label adders, and the few records only some variants add. A parameterised suite then checks, for
 * every variant, that records fit the frame, use the expected pages, and that no two controls
 * visible on the same page overlap. The small helpers `Spec`, `FindRecord` and `ShownPages` build
 * specs and search results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/layout_data/layout_variants.h"
#include "engine/params.h"

namespace {

// Every field not passed stays at zero, except the panel height, which defaults to 412.
LayoutSpec Spec(int variant, float marginX = 0, float marginY = 0, float extraHeight = 0, float panelHeight = 412,
                float extraWidth = 0) {
    LayoutSpec s;
    s.variant = variant;
    s.marginX = marginX;
    s.marginY = marginY;
    s.extraHeight = extraHeight;
    s.panelHeight = panelHeight;
    s.extraWidth = extraWidth;
    return s;
}

// Returns the first record matching both name and kind, or nullptr; the kind is needed because one
// name can label records of different kinds.
const LayoutRecord* FindRecord(const std::vector<LayoutRecord>& records, const std::string& name, int kind) {
    for (const LayoutRecord& r : records)
        if (r.name == name && r.kind == kind) return &r;
    return nullptr;
}

// The pages a variant can show: every effective page of every request.
std::set<int> ShownPages(int variant) {
    std::set<int> pages;
    // The set removes repeats, since many requests map to the same effective page.
    for (int requested = -1; requested <= 9; ++requested) pages.insert(EffectivePage(variant, requested));
    return pages;
}

TEST(BuildLayout, DefaultVariantWithoutMarginsIsTheDefaultLayout) {
    const std::vector<LayoutRecord> a = BuildLayout(Spec(0));
    const std::vector<LayoutRecord> b = BuildDefaultLayout();
    ASSERT_EQ(a.size(), b.size());
    // The records are compared index by index, so the two builders must also emit records in the
    // same order.
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].Rect(), b[i].Rect()) << i;
    }
}

TEST(BuildLayout, MarginsMoveEveryRecordAndUnknownVariantsBuildTheDefault) {
    const std::vector<LayoutRecord> base = BuildDefaultLayout();
    // 9 and -2 are not variants, and both must build the default layout shifted by the margins: x
    // + 8 and y + 12, with the size unchanged.
    for (int variant : {0, 9, -2}) {
        SCOPED_TRACE(variant);
        const std::vector<LayoutRecord> moved = BuildLayout(Spec(variant, 8, 12));
        ASSERT_EQ(moved.size(), base.size());
        for (size_t i = 0; i < base.size(); ++i) {
            EXPECT_EQ(moved[i].Rect(), (LayoutRect{base[i].x + 8, base[i].y + 12, base[i].w, base[i].h})) << i;
        }
    }
}

TEST(TransformLayoutRect, TallVariantStretchesThePages) {
    const std::vector<LayoutRecord> tall = BuildLayout(Spec(VariantTall));
    auto rectOf = [&](const std::string& name, int kind) {
        const LayoutRecord* r = FindRecord(tall, name, kind);
        EXPECT_NE(r, nullptr) << name;
        // A missing record yields an empty rect, so the expectations below fail instead of
        // dereferencing null.
        return r ? r->Rect() : LayoutRect{};
    };
    EXPECT_EQ(rectOf("main status", KindStatusLine).y, 1086);
    EXPECT_EQ(rectOf("perform status", KindStatusLine).y, 1086);
    EXPECT_EQ(rectOf("footer status", KindStatusLine).y, 1088.625f);
    EXPECT_EQ(rectOf("tap", KindTapPad), (LayoutRect{24, 876, 226, 186}));
    EXPECT_EQ(rectOf("A", KindSlotButton).y, 906);
    EXPECT_EQ(rectOf("store B", KindStoreButton).y, 984);
    EXPECT_EQ(rectOf("recall A", KindRecallPad), (LayoutRect{1115, 302, 400, 202}));
    EXPECT_EQ(rectOf("recall B", KindRecallPad), (LayoutRect{1115, 516, 400, 202}));
    EXPECT_EQ(rectOf("strip", KindStrip).h, 466 + 64);
    EXPECT_EQ(rectOf("dub pad", KindXYPad).h, 404 + 64);
    EXPECT_EQ(rectOf("bend snap", KindPerfChip).y, 644 + 64);
    EXPECT_EQ(rectOf("hold", KindHoldPad), (LayoutRect{24, 872, 262, 186}));
    EXPECT_EQ(rectOf("Interval 2", KindIntervalKnob).y, 443 + 32);
    EXPECT_EQ(rectOf("preset", KindPresetMenu), (LayoutRect{629, 27, 279, 52}));  // the header stays
    EXPECT_EQ(rectOf("Mix", KindKnob).y, 123);                                    // so does the front row

    // Panels and dividers stretch; controls keep their size and move with their centre.
    int found = 0;
    for (const LayoutRecord& r : tall) {
        // Selects the advanced panel spanning x 21 to 1515 near the top; the test stretches it to
        // 294.75 high.
        if (r.kind == KindPanel && r.page == PageAdvanced && r.x == 21 && r.w == 1494 && r.y < 120) {
            EXPECT_EQ(r.Rect(), (LayoutRect{21, 112.5f, 1494, 294.75f}));
            ++found;
        }
        if (r.kind == KindDivider && r.page == PageMain && r.x == 268) {
            EXPECT_EQ(r.Rect(), (LayoutRect{268, 876, 0, 188}));
            ++found;
        }
    }
    // Exactly one such panel and one such divider must exist.
    EXPECT_EQ(found, 2);
    const LayoutRect cutoff = rectOf("Cutoff", KindKnob);
    // A knob keeps its 152 height while its centre scales by 1.125: 262 becomes 294.75.
    EXPECT_FLOAT_EQ(cutoff.y + cutoff.h / 2, (186 + 76) * 1.125f);
    EXPECT_EQ(cutoff.h, 152);
}

TEST(TransformLayoutRect, EdgesOfTheFoldAndBookShifts) {
    const LayoutSpec fold = Spec(VariantFold, 0, 0, 40);
    // Fold adds `extraHeight` to y only from 500 upward: 500 becomes 540, while 499.5 stays put.
    EXPECT_EQ(TransformLayoutRect(fold, PageAlways, KindPanel, {10, 500, 5, 5}).y, 540);
    EXPECT_EQ(TransformLayoutRect(fold, PageAlways, KindPanel, {10, 499.5f, 5, 5}).y, 499.5f);
    const LayoutSpec book = Spec(VariantBook, 0, 0, 0, 412, 30);
    // Book adds `extraWidth` to x only from 536 upward: 536 becomes 566, while 535.5 stays put.
    EXPECT_EQ(TransformLayoutRect(book, PageAlways, KindPanel, {536, 10, 5, 5}).x, 566);
    EXPECT_EQ(TransformLayoutRect(book, PageAlways, KindPanel, {535.5f, 10, 5, 5}).x, 535.5f);
    // Extras belong to their own variant only.
    EXPECT_EQ(TransformLayoutRect(Spec(VariantDefault, 0, 0, 40, 412, 30), PageMain, KindPanel, {600, 600, 5, 5}),
              (LayoutRect{600, 600, 5, 5}));
    // Margins still apply on top of the fold shift: 600 + 3 = 603 and 600 + 40 + 4 = 644.
    EXPECT_EQ(TransformLayoutRect(Spec(VariantFold, 3, 4, 40), PageMain, KindKnob, {600, 600, 5, 5}),
              (LayoutRect{603, 644, 5, 5}));
}

TEST(CanvasSize, PerVariant) {
    // Indexed by variant 0 to 7.
    const float widths[8] = {1536, 1536, 536, 536, 2048, 1840, 1072, 1072};
    const float heights[8] = {1024, 1152, 1040, 460, 1536, 640, 912, 856};
    for (int v = 0; v < 8; ++v) {
        EXPECT_EQ(CanvasWidth(v), widths[v]) << v;
        EXPECT_EQ(CanvasHeight(v), heights[v]) << v;
    }
    // Out-of-range variants fall back to variant 0's 1536 by 1024.
    EXPECT_EQ(CanvasWidth(11), 1536);
    EXPECT_EQ(CanvasHeight(-1), 1024);
    EXPECT_EQ(CanvasHeight(VariantFold), 912);
    // With a 600 panel, the fold frame is 1100, which is 500 more than the panel height. The phone
    // frame keeps its canvas height of 1040.
    EXPECT_EQ(FrameHeight(Spec(VariantFold, 0, 0, 0, 600)), 1100);
    EXPECT_EQ(FrameHeight(Spec(VariantPhone, 0, 0, 0, 600)), 1040);
}

TEST(HoodTabItems, NarrowVariantsHaveSubPageTabs) {
    using Items = std::vector<OptionItem>;
    const Items sound{{"Sound", 1}, {"Motion", 3}, {"MIDI \xC2\xB7 Out", 4}};
    // Variants 2, 5, 6 and 7 share the same three tabs, variant 3 has four, and the rest have
    // none. Each item's value is a page number.
    for (int v : {2, 5, 6, 7}) EXPECT_EQ(HoodTabItems(v), sound) << v;
    EXPECT_EQ(HoodTabItems(3), (Items{{"Sequence", 1}, {"Tone", 5}, {"Motion", 3}, {"Out", 4}}));
    for (int v : {0, 1, 4, 8, -1}) EXPECT_TRUE(HoodTabItems(v).empty()) << v;
}

TEST(LabelAdders, PlaceTheirLabels) {
    std::vector<LayoutRecord> list;
    // A phone label at y 100 lands at {28, 102, 170, 38}, 2 below the given y. The compact and
    // strip labels keep the given position.
    AddPhoneLabel(list, 3, "Mode", 100);
    AddCompactLabel(list, 4, "Root", 156, 40);
    AddStripLabel(list, 1, "TONE", 840, 140);
    const LayoutRect rects[3] = {{28, 102, 170, 38}, {20, 156, 116, 40}, {840, 140, 160, 46}};
    const float sizes[3] = {17, 15, 18};
    const int pages[3] = {3, 4, 1};
    ASSERT_EQ(list.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].kind, KindLabel);
        EXPECT_EQ(list[i].Rect(), rects[i]);
        EXPECT_EQ(list[i].size, sizes[i]);
        EXPECT_EQ(list[i].page, pages[i]);
        EXPECT_EQ(list[i].style, 0);
        EXPECT_FALSE(list[i].onDark);
    }
}

TEST(Variants, TheFourRecordsTheEditorTakesFromThem) {
    const std::vector<LayoutRecord> phone = BuildLayout(Spec(VariantPhone));
    const std::vector<LayoutRecord> compact = BuildLayout(Spec(VariantCompact));
    const LayoutRecord* toggle = FindRecord(phone, "perform toggle", KindPerfToggle);
    const LayoutRecord* hood = FindRecord(phone, "hood", KindHoodButton);
    const LayoutRecord* tabs = FindRecord(phone, "hood tabs", KindTabs);
    const LayoutRecord* chip = FindRecord(compact, "chip age hood", KindKnob);
    ASSERT_TRUE(toggle && hood && tabs && chip);
    EXPECT_EQ(toggle->page, PageAlways);
    EXPECT_EQ(toggle->Rect(), (LayoutRect{398, 10, 62, 60}));
    EXPECT_EQ(toggle->size, 16);
    EXPECT_EQ(hood->page, PageAlways);
    EXPECT_EQ(hood->Rect(), (LayoutRect{466, 10, 60, 60}));
    EXPECT_EQ(tabs->page, PageHood);
    EXPECT_EQ(tabs->Rect(), (LayoutRect{16, 86, 504, 46}));
    EXPECT_EQ(tabs->size, 17);
    EXPECT_EQ(tabs->items, HoodTabItems(VariantPhone));
    EXPECT_EQ(chip->page, PageTone);
    EXPECT_EQ(chip->Rect(), (LayoutRect{11.5f, 198, 120, 128}));
    EXPECT_EQ(chip->param, kCharacter);
    EXPECT_EQ(chip->knobRadius, 28);
    EXPECT_EQ(chip->captionStyle, 0);
    EXPECT_EQ(chip->knobSkin, 0);
    for (const LayoutRecord* r : {toggle, hood, tabs, chip}) {
        // Of the four records, only the knob is bound to a parameter.
        EXPECT_EQ(r->param == -1, r != chip);
        EXPECT_EQ(r->style, 0);
    }
}

TEST(Variants, CreateExactlyTheDefaultControlsAndFourMore) {
    // One control per distinct name over variants 0, 2, 3, 4, 5, first record wins.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (int v : {0, 2, 3, 4, 5}) {
        for (const LayoutRecord& r : BuildLayout(Spec(v))) {
            if (!IsControlKind(r.kind)) continue;
            // `insert(...).second` is true only the first time a name is seen, so `names` keeps
            // first-appearance order.
            if (seen.insert(r.name).second) names.push_back(r.name);
        }
    }
    ASSERT_EQ(names.size(), 80u);
    // The four extra names come last because they first appear in variants after the default one.
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"perform toggle", "hood", "hood tabs", "chip age hood"}));
    // The fold and book variants bring no name of their own either.
    for (int v : {1, 6, 7}) {
        // Variants 1, 6 and 7 may only reuse names already collected.
        for (const LayoutRecord& r : BuildLayout(Spec(v)))
            if (IsControlKind(r.kind)) {
                EXPECT_TRUE(seen.count(r.name)) << v << " " << r.name;
            }
    }
}

struct VariantCase {
    int variant;
    float panelHeight;
    // The exact set of pages the variant's records are assigned to.
    std::set<int> pagesUsed;
};

// Lets gtest print each parameter readably in failure messages.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << "variant " << c.variant << " panel " << c.panelHeight; }

class VariantShape : public testing::TestWithParam<VariantCase> {};

TEST_P(VariantShape, RecordsFitTheCanvasAndControlsNeverOverlap) {
    const VariantCase& c = GetParam();
    const LayoutSpec spec = Spec(c.variant, 0, 0, 0, c.panelHeight);
    const std::vector<LayoutRecord> records = BuildLayout(spec);
    const float width = CanvasWidth(c.variant);
    // Bounds are checked against the frame height, which for fold depends on the panel height,
    // rather than against the canvas height.
    const float height = FrameHeight(spec);

    std::set<int> pagesUsed;
    std::map<std::string, int> controlNames;
    for (const LayoutRecord& r : records) {
        SCOPED_TRACE(r.name);
        pagesUsed.insert(r.page);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_GE(r.w, 0);
        EXPECT_GE(r.h, 0);
        EXPECT_LE(r.x + r.w, width);
        EXPECT_LE(r.y + r.h, height);
        EXPECT_TRUE(r.param >= -1 && r.param < kNumParams);
        // Kind 27 must never appear in a built layout.
        EXPECT_TRUE(r.kind >= 0 && r.kind < kNumLayoutKinds && r.kind != 27);
        if (r.kind == KindLabel || IsControlKind(r.kind)) {
            EXPECT_FALSE(r.name.empty());
        }
        if (IsControlKind(r.kind)) ++controlNames[r.name];
        if (r.kind == KindKnob || r.kind == KindIntervalKnob) {
            EXPECT_GT(r.knobRadius, 0);
        }
    }
    EXPECT_EQ(pagesUsed, c.pagesUsed);
    // A control is placed by its record: one record per name in a variant.
    for (const auto& [name, count] : controlNames) EXPECT_EQ(count, 1) << name;

    // Checks every page the variant can actually show, each against all its visible controls.
    for (int page : ShownPages(c.variant)) {
        std::vector<const LayoutRecord*> shown;
        for (const LayoutRecord& r : records) {
            // The strip is a display under the sequence controls; it takes no input.
            if (IsControlKind(r.kind) && r.kind != KindStrip && IsVisibleOn(r.page, page)) shown.push_back(&r);
        }
        EXPECT_FALSE(shown.empty()) << page;
        for (size_t i = 0; i < shown.size(); ++i) {
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const LayoutRecord& a = *shown[i];
                const LayoutRecord& b = *shown[j];
                // The strict comparisons let two controls share an edge without counting as
                // overlap.
                const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
                EXPECT_FALSE(overlap) << "page " << page << ": \"" << a.name << "\" and \"" << b.name << "\"";
            }
        }
    }
}

// Variant 6 runs twice, with panels of 412 and 560, so a taller panel must still fit its frame.
INSTANTIATE_TEST_SUITE_P(AllVariants, VariantShape,
                         testing::Values(VariantCase{0, 412, {0, 1, 2, 7, 8}}, VariantCase{1, 412, {0, 1, 2, 7, 8}},
                                         VariantCase{2, 412, {0, 1, 2, 3, 4, 6, 7, 8}},
                                         VariantCase{3, 412, {0, 1, 2, 3, 4, 5, 6}}, VariantCase{4, 412, {0, 2, 7}},
                                         VariantCase{5, 412, {0, 1, 2, 3, 4, 6, 7}},
                                         VariantCase{6, 412, {0, 1, 2, 3, 4, 6, 8}},
                                         VariantCase{6, 560, {0, 1, 2, 3, 4, 6, 8}},
                                         VariantCase{7, 412, {0, 1, 2, 3, 4, 6, 8}}));

TEST(FoldVariant, ATallerPerformPanelGrowsItsPads) {
    const std::vector<LayoutRecord> low = BuildFoldLayout(412);
    const std::vector<LayoutRecord> high = BuildFoldLayout(512);
    auto rect = [](const std::vector<LayoutRecord>& list, const char* name, int kind) {
        const LayoutRecord* r = FindRecord(list, name, kind);
        return r ? r->Rect() : LayoutRect{-1, -1, -1, -1};
    };
    // With a 412 panel, the ribbon, snap chip and choke pad are all 76 high.
    EXPECT_EQ(rect(low, "bend ribbon", KindRibbon).h, 76);
    EXPECT_EQ(rect(low, "bend snap", KindPerfChip).h, 76);
    EXPECT_EQ(rect(low, "choke", KindPerfPad).h, 76);
    // Raising the panel by 100 grows the ribbon to 120 and the choke pad to 96. The two chips
    // shrink to 54 high and stack in one column 172 wide.
    EXPECT_EQ(rect(high, "bend ribbon", KindRibbon).h, 120);
    const LayoutRect snap = rect(high, "bend snap", KindPerfChip);
    const LayoutRect latch = rect(high, "bend latch", KindPerfChip);
    EXPECT_EQ(snap.w, 172);
    EXPECT_EQ(snap.h, 54);
    EXPECT_EQ(latch.w, 172);
    EXPECT_EQ(latch.x, snap.x);
    // The latch starts no higher than the snap's bottom edge, with one unit of tolerance for
    // floats.
    EXPECT_GT(latch.y, snap.y + snap.h - 1);
    EXPECT_EQ(rect(high, "choke", KindPerfPad).h, 96);
    // The dub pad absorbs the full 100 of extra height, and the loop strip moves down by the same
    // 100.
    EXPECT_EQ(rect(high, "dub pad", KindXYPad).h, rect(low, "dub pad", KindXYPad).h + 100);
    EXPECT_EQ(rect(high, "loop", KindLoopStrip).y, rect(low, "loop", KindLoopStrip).y + 100);
    for (const char* pad : {"tap", "hold", "slow"}) {
        for (const auto& [list, panel] : {std::pair{&low, 412.0f}, std::pair{&high, 512.0f}}) {
            for (const LayoutRecord& r : *list) {
                if (r.name == pad) {
                    // The pads end 8 above the frame's bottom: 904 for the 412 panel and 1004 for
                    // the 512 one.
                    EXPECT_EQ(r.y + r.h, 500 + panel - 8) << pad;
                }
            }
        }
    }
    // Neither fold nor book keep a perform page: its controls are always shown.
    for (const auto* list : {&low, &high}) {
        for (const LayoutRecord& r : *list) EXPECT_NE(r.page, PagePerform);
    }
}

}  // namespace
