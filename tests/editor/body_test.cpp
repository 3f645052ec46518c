/*
 * Checks the editor body's pure helpers (plate file names, section headings, column spreading,
 * semitone and status read-outs), then draws real pages through the BodyTest fixture and inspects
 * the recorder's log or, on the Cairo backend, actual pixels. A test calls Open, frames once so
 * the layout exists, and only then draws. Set pushes values through the plug-in's batch path and
 * Status lets a test write published values the editor reads. Layout-spec changes need Close
 * before the next Open, so the body is built again with the new spec.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/controls/perform_math.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_variants.h"
#include "editor_fixture.h"
#include "engine/params.h"

namespace {

// Matched against draw records by exact equality, so any change to the body's palette has to be
// copied here.
const kit::IColor kTealDeep(255, 24, 80, 90);
const kit::IColor kPaper(255, 244, 239, 228);
const kit::IColor kCream(255, 242, 233, 214);

class BodyTest : public EditorTest {
protected:
    // Sends a one-element span through ApplyParamChanges, the same path a batch of changes takes.
    void Set(int index, double value) {
        const ParamChange change{index, value};
        plug->ApplyParamChanges(std::span<const ParamChange>(&change, 1));
    }
    // Status() is const on the plug-in; the cast lets a test store into its atomics, such as
    // bendSemitones, as the engine would.
    PublishedStatus& Status() { return const_cast<PublishedStatus&>(plug->Status()); }
    // Draws one frame on page `page` and returns the recorder's log.
    const std::vector<kit::IDrawRecord>& DrawPage(int page) {
        plug->SetRequestedPage(page);
        // Frame lays out the requested page; the records are cleared after it so the returned log
        // holds only this Paint's calls.
        g->Frame();  // the re-layout
        g->ClearRecords();
        g->Paint();
        // This is a reference to the recorder's own log, so a later DrawPage rewrites what an
        // earlier caller still holds.
        return g->GetRecords();
    }
    // Only a whole DrawText string counts; a heading drawn letter by letter never matches its full
    // word.
    static bool HasText(const std::vector<kit::IDrawRecord>& log, const std::string& text) {
        return std::any_of(log.begin(), log.end(),
                           [&](const kit::IDrawRecord& r) { return r.op == "DrawText" && r.text == text; });
    }
    // Counts only FillRoundRect records of exactly this colour.
    static int CountFills(const std::vector<kit::IDrawRecord>& log, const kit::IColor& color) {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const kit::IDrawRecord& r) {
            return r.op == "FillRoundRect" && r.color == color;
        }));
    }
};

// Pages without their own plate share one: pages 1 and 3 of variant 0 both give the advanced
// plate, and unknown variant 9 falls back to variant 0's names. Variants 2, 3 and 5 append the
// page number, and variant 4 appends it for page 7 but not for page 0. Negative pages give the
// named forms.
TEST(PlateName, PerVariantAndPage) {
    struct Case {
        int variant, page;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "plate-perform.png"},      {0, 7, "plate-surface.png"},          {0, 1, "plate-advanced.png"},
        {0, 3, "plate-advanced.png"},     {9, 7, "plate-surface.png"},          {1, 0, "plate-perform-tall.png"},
        {1, 7, "plate-surface-tall.png"}, {1, 1, "plate-advanced-tall.png"},    {2, 4, "plate-phone-4.png"},
        {3, 5, "plate-compact-5.png"},    {4, 7, "plate-dual-7.png"},           {4, 0, "plate-dual.png"},
        {5, 3, "plate-strip-3.png"},      {6, -2, "plate-fold-below-tall.png"}, {6, -1, "plate-fold-below.png"},
        {6, 1, "plate-fold-1.png"},       {7, -1, "plate-book-deck.png"},       {7, 0, "plate-book-0.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlateName(c.variant, c.page), c.name) << c.variant << " " << c.page;
}

// Both end characters must be upper-case letters and the text must be longer than one character.
// "MIDI · Out" fails on its lower-case end even though it starts upper-case.
TEST(SectionHeading, NeedsUpperCaseAtBothEnds) {
    EXPECT_TRUE(IsSectionHeading("SEQUENCE"));
    EXPECT_TRUE(IsSectionHeading("DUB PAD"));
    EXPECT_FALSE(IsSectionHeading("Chip age"));
    EXPECT_FALSE(IsSectionHeading("A"));
    EXPECT_FALSE(IsSectionHeading("MIDI \xC2\xB7 Out"));
    EXPECT_FALSE(IsSectionHeading(""));
}

// The widths sum to 380. For 400, the surplus of 20 is shared equally (5 each): 85, 95, 105, 115.
// For 190, the columns shrink in proportion, each halved.
TEST(SpreadColumns, SharesSurplusAndShrinksShortage) {
    const float w[4] = {80, 90, 100, 110};
    float out[4];
    SpreadColumns(400, w, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{85, 95, 105, 115}));
    SpreadColumns(190, w, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{40, 45, 50, 55}));
    // Nothing to share in proportion: no division by zero.
    const float zero[4] = {0, 0, 0, 0};
    // With all widths zero there is no proportion to use, so the -40 is split evenly, giving -10
    // each.
    SpreadColumns(-40, zero, out);
    for (float v : out) EXPECT_EQ(v, -10);
}

// Values close to a whole step round to it: 11.97 gives "+12 st", 0.04 gives "0 st" with no sign,
// and 0.5 keeps one decimal. NaN reads as zero and 1e300 is clamped.
TEST(SemitoneReadout, RoundsNearWholeSteps) {
    EXPECT_EQ(FormatSemitoneReadout(0.04), "0 st");
    EXPECT_EQ(FormatSemitoneReadout(11.97), "+12 st");
    EXPECT_EQ(FormatSemitoneReadout(-7.02), "-7 st");
    EXPECT_EQ(FormatSemitoneReadout(0.5), "+0.5 st");
    EXPECT_EQ(FormatSemitoneReadout(-2.5), "-2.5 st");
    EXPECT_EQ(FormatSemitoneReadout(NAN), "0 st");
    EXPECT_EQ(FormatSemitoneReadout(1e300), "+1000000.0 st");  // clamped, never undefined
}

// The clock line comes first, then the mode word. Auto needs kMode 0 and kMidiMode 0; either
// kMidiMode 2 or kMode 1 gives Step. After StoreToSlot(0) the slot letter is appended, and the
// next parameter edit drops it again.
TEST_F(BodyTest, StatusLineFollowsModeAndSlots) {
    Set(kSync, 1);
    EXPECT_EQ(FormatClockLine(*plug),
              "Host  \xC2\xB7  " + FormatChoiceLabel(kDiv, static_cast<int>(plug->GetParam(kDiv)->Value())));
    Set(kSync, 0);
    Set(kTimeMs, 500);
    EXPECT_EQ(FormatClockLine(*plug), "Free  \xC2\xB7  " + FormatParamValue(kTimeMs, 500));
    const std::string clock = FormatClockLine(*plug);
    Set(kMode, 0);
    Set(kMidiMode, 0);
    EXPECT_EQ(FormatStatusLine(*plug), clock + "  \xC2\xB7  Auto");
    Set(kMidiMode, 2);
    EXPECT_EQ(FormatStatusLine(*plug), clock + "  \xC2\xB7  Step");
    Set(kMidiMode, 0);
    Set(kMode, 1);
    EXPECT_EQ(FormatStatusLine(*plug), clock + "  \xC2\xB7  Step");
    plug->StoreToSlot(0);
    EXPECT_EQ(FormatStatusLine(*plug), clock + "  \xC2\xB7  Step  \xC2\xB7  A");
    Set(kMix, 0.123);
    EXPECT_EQ(FormatStatusLine(*plug), clock + "  \xC2\xB7  Step");
}

// In the standalone host the clock line shows the tempo in both sync modes, instead of the
// division or the delay time.
TEST(ClockLine, StandaloneShowsBeatsPerMinute) {
    kit::HeadlessHost host;
    Kestrel app(host.Info(kit::kHostStandalone));
    host.Attach(&app);
    auto set = [&](int index, double value) {
        const ParamChange change{index, value};
        app.ApplyParamChanges(std::span<const ParamChange>(&change, 1));
    };
    set(kSync, 1);
    EXPECT_EQ(FormatClockLine(app), "Host  \xC2\xB7  120 BPM");
    set(kSync, 0);
    set(kTimeMs, 500);
    EXPECT_EQ(FormatClockLine(app), "Free  \xC2\xB7  120 BPM");
}

// Readout 0 is the dub pad. With the pad on and Y at 0.9 it is highlighted and names Runaway. At Y
// 0.435 it shows the cutoff derived from X and a regen of 0.45. With the pad off it shows the
// knobs' own values.
TEST_F(BodyTest, ReadoutsShowTheGestures) {
    Set(kPerfXyOn, 1);
    Set(kPerfY, 0.9);
    ReadoutText pad = FormatReadout(*plug, 0);
    EXPECT_TRUE(pad.highlighted);
    EXPECT_NE(pad.text.find("Runaway"), std::string::npos) << pad.text;
    Set(kPerfY, 0.435);
    pad = FormatReadout(*plug, 0);
    EXPECT_EQ(pad.text, FormatParamValue(kLpf, DubPadCutoff(plug->GetParam(kPerfX)->Value())) + "  \xC2\xB7  " +
                            FormatParamValue(kRegen, 0.45));
    Set(kPerfXyOn, 0);
    pad = FormatReadout(*plug, 0);
    EXPECT_FALSE(pad.highlighted);
    EXPECT_EQ(pad.text, FormatParamValue(kLpf, plug->GetParam(kLpf)->Value()) + "  \xC2\xB7  " +
                            FormatParamValue(kRegen, plug->GetParam(kRegen)->Value()));

    // Readout 1 is the bend. It is highlighted while the published bend is nonzero, or while
    // kPerfBendOn holds it, even at zero.
    Status().bendSemitones.store(11.97);
    EXPECT_EQ(FormatReadout(*plug, 1).text, "+12 st");
    EXPECT_TRUE(FormatReadout(*plug, 1).highlighted);
    Status().bendSemitones.store(0);
    EXPECT_FALSE(FormatReadout(*plug, 1).highlighted);
    Set(kPerfBendOn, 1);
    EXPECT_TRUE(FormatReadout(*plug, 1).highlighted);  // held at 0 still counts
}

// Plates are cached by file name, so the advanced and motion pages share one entry and three pages
// leave three plates, not four.
TEST_F(BodyTest, LooksUpThePlateOfEachPageOnce) {
    Open();
    g->Frame();
    Body* body = FrameBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->HasCachedPlate("plate-perform.png"));
    EXPECT_EQ(body->CachedPlateCount(), 1u);
    DrawPage(PagePerform);
    EXPECT_TRUE(body->HasCachedPlate("plate-surface.png"));
    DrawPage(PageAdvanced);
    DrawPage(PageMotion);
    EXPECT_TRUE(body->HasCachedPlate("plate-advanced.png"));
    EXPECT_EQ(body->CachedPlateCount(), 3u);
}

// Without plate images the body fills a flat plate and draws its panels itself. Each is expected
// exactly once, and the sequence panel's geometry is pinned.
TEST_F(BodyTest, MissingPlatesShowThePanels) {
    LayoutSpec spec;
    spec.variant = VariantPhone;  // no plate images are made for it
    plug->SetLayoutSpec(spec);
    Open();
    g->Frame();
    const auto& log = DrawPage(PageMain);
    EXPECT_EQ(CountFills(log, kit::IColor(255, 238, 231, 215)), 1);  // the flat plate
    EXPECT_EQ(CountFills(log, kTealDeep), 1);                        // the sequence panel
    EXPECT_EQ(CountFills(log, kPaper), 1);                           // the front row's panel
    for (const kit::IDrawRecord& r : log) {
        if (r.op == "FillRoundRect" && r.color == kTealDeep) {
            ASSERT_GE(r.args.size(), 5u);
            EXPECT_EQ(r.args[0], 8);
            EXPECT_EQ(r.args[1], 340);
            EXPECT_EQ(r.args[4], 14);
        }
    }
}

// Headings are drawn as one DrawText per letter in Jost-700. The cream underline runs at y 380
// from x 50 to 50 + 4.47 × 30 = 184.1.
TEST_F(BodyTest, HeadingsAreSpacedAndUnderlinedOnDark) {
    Open();
    g->Frame();
    const auto& log = DrawPage(PageMain);
    // "SEQUENCE" at (50, 332), size 30, on the dark panel: one text per letter and an underline.
    int letters = 0;
    bool underline = false;
    for (const kit::IDrawRecord& r : log) {
        if (r.op == "DrawText" && r.text.size() == 1 && r.textStyle.mFont == "Jost-700" && r.textStyle.mSize == 36)
            ++letters;
        if (r.op == "DrawLine" && r.color == kCream && r.args.size() >= 4 && r.args[0] == 50 && r.args[1] == 380 &&
            std::fabs(r.args[2] - (50 + 4.47f * 30)) < 1e-3 && r.args[3] == 380)
            underline = true;
    }
    EXPECT_GE(letters, 8);
    EXPECT_TRUE(underline);
    // The call replaces the contents that `log` refers to.
    EXPECT_TRUE(HasText(DrawPage(PageMain), "Mix"));  // a plain label is one text
    const auto& advanced = DrawPage(PageAdvanced);
    EXPECT_FALSE(HasText(advanced, "Mix"));        // the front row is hidden there
    EXPECT_FALSE(HasText(advanced, "INTERVALS"));  // headings are spelled letter by letter
    EXPECT_TRUE(HasText(advanced, "Pitch selection"));
}

// Each lane without a target draws one hint. Setting kBn1Target and then kBn2Target removes them
// one at a time: 2, 1, 0.
TEST_F(BodyTest, LaneHintsAndBadgesFollowTheirTargets) {
    Open();
    g->Frame();
    auto hints = [&] {
        const auto& log = DrawPage(PageAdvanced);
        return std::count_if(log.begin(), log.end(), [](const kit::IDrawRecord& r) {
            return r.op == "DrawText" && r.text == "Choose a target";
        });
    };
    EXPECT_EQ(hints(), 2);
    Set(kBn1Target, 1);
    EXPECT_EQ(hints(), 1);
    Set(kBn2Target, 2);
    EXPECT_EQ(hints(), 0);
}

TEST_F(BodyTest, LaneBadgeLedLightsWithATarget) {
    // A real Cairo surface at scale 1, so GetPixel coordinates equal layout coordinates.
    Open(FakeMakers, kit::IGraphics::EBackend::kCairo, 1.0f);
    plug->SetRequestedPage(PageAdvanced);
    g->Frame();
    // The LED sits 11 px into the badge (590, 510, 90, 40), at its middle.
    EXPECT_LT(g->GetPixel(601, 530).R, 80);
    Set(kBn1Target, 1);
    // The target change is drawn by the explicit Paint before the pixel is read again.
    g->Paint();
    EXPECT_GT(g->GetPixel(601, 530).R, 200);
}

// The default sequence line is wide enough for its title, base and step texts, so the bend appears
// only in its own read-out. On the phone, whose line is narrower than 900, the bend replaces them,
// and only while it is nonzero.
TEST_F(BodyTest, SequenceLineTitleOrBendByWidth) {
    Open();
    g->Frame();
    Status().bendSemitones.store(2.0);
    auto log = DrawPage(PagePerform);
    EXPECT_FALSE(HasText(log, "Bend +2 st"));
    EXPECT_TRUE(HasText(log, "BASE  0 st"));
    EXPECT_TRUE(HasText(log, "1  off"));
    EXPECT_TRUE(HasText(log, "+2 st"));  // the bend read-out

    // The spec is read when the editor opens, so it must close before the phone spec can take
    // effect.
    Close();
    LayoutSpec spec;
    spec.variant = VariantPhone;  // its sequence line is narrower than 900
    plug->SetLayoutSpec(spec);
    Open();
    g->Frame();
    log = DrawPage(PagePerform);
    EXPECT_TRUE(HasText(log, "Bend +2 st"));
    Status().bendSemitones.store(0.0);
    EXPECT_FALSE(HasText(DrawPage(PagePerform), "Bend +2 st"));
}

// Negative, NaN and oversized specs, an unknown variant and negative margins must all lay out and
// draw every page at scale 0.5. The test passes as long as nothing crashes or asserts.
TEST_F(BodyTest, OddLayoutSelectorsDrawWithoutFault) {
    struct Case {
        int variant;
        float marginX, marginY, extraHeight, panelHeight, extraWidth;
    };
    const Case cases[] = {
        {VariantFold, 0, 0, 0, -800, 0},  {VariantFold, 0, 0, -900, 0, 0}, {VariantBook, 0, 0, 0, 412, -2000},
        {VariantTall, 12, 8, 0, 412, 0},  {42, 0, 0, 0, 412, 0},           {VariantPhone, -50, -50, 0, 412, 0},
        {VariantFold, NAN, 0, 0, NAN, 0},
    };
    for (const Case& c : cases) {
        // Labels any failure with the variant being drawn.
        SCOPED_TRACE(c.variant);
        LayoutSpec spec;
        spec.variant = c.variant;
        spec.marginX = c.marginX, spec.marginY = c.marginY, spec.extraHeight = c.extraHeight;
        spec.panelHeight = c.panelHeight, spec.extraWidth = c.extraWidth;
        plug->SetLayoutSpec(spec);
        Open(FakeMakers, kit::IGraphics::EBackend::kCairo, 0.5f);
        for (int page : {PageMain, PagePerform, PageAdvanced, PageMotion, PageTone}) DrawPage(page);
        Close();
    }
}

}  // namespace
