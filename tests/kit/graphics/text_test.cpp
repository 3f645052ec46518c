#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "graphics_fixture.h"
#include "kit/graphics/graphics_internal.h"
#include "kit/graphics/text_fit.h"
#include "kit/graphics/resources.h"
#include "kit/graphics/utf8.h"
#include "kit/graphics/visual_text.h"

namespace {

using kit::IColor;
using kit::IGraphics;
using kit::IRECT;
using kit::IText;

const char* const kWeights[][2] = {
    {"Jost-500", "Jost-Medium.ttf"}, {"Jost-600", "Jost-SemiBold.ttf"}, {"Jost-700", "Jost-Bold.ttf"}};

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [id, file] : kWeights) ASSERT_TRUE(g.LoadFont(id, file)) << id;
        ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
        g.Paint();
    }
    // Pixels of the surface that differ from the black background, inside r (device pixels).
    int InkIn(const IRECT& r) const {
        int n = 0;
        for (int y = int(r.T); y < int(r.B); ++y)
            for (int x = int(r.L); x < int(r.R); ++x) n += g.GetPixel(x, y) != kit::COLOR_BLACK;
        return n;
    }
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    IGraphics g{plug, 400, 200};
};

TEST_F(Text, EveryCharacterTheEditorDrawsIsInEachFont) {
    // Fractions, times, middle dot, ellipsis, typographic quotes and the en dash.
    const char32_t chars[] = {0xBD, 0xBE, 0x2154, 0x2153, 0xBC,   0x2159, 0x215B,
                              0xD7, 0xB7, 0x2026, 0x201C, 0x201D, 0x2013};
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const char* file : {"Jost-Medium.ttf", "Jost-SemiBold.ttf", "Jost-Bold.ttf", "Roboto-Regular.ttf"}) {
        SCOPED_TRACE(file);
        const kit::EmbeddedResource* r = kit::FindResource(file);
        ASSERT_NE(r, nullptr);
        FT_Face face;
        ASSERT_EQ(FT_New_Memory_Face(lib, r->data, FT_Long(r->size), 0, &face), 0);
        for (char32_t c : chars) EXPECT_NE(FT_Get_Char_Index(face, c), 0u) << "U+" << std::hex << unsigned(c);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

TEST_F(Text, EachWeightMeasuresAndDraws) {
    const char* sample =
        "Base delay \xC2\xBD \xE2\x85\x94 \xC3\x97"
        "2 \xE2\x80\x93 \xE2\x80\x9CHi\xE2\x80\x9D\xE2\x80\xA6";
    float previous = 0.f;
    float y = 10.f;
    for (auto [id, file] : kWeights) {
        SCOPED_TRACE(id);
        IText style(24, kit::COLOR_WHITE, id, kit::EAlign::Near);
        IRECT box(10, y, 390, y + 40);
        IRECT measured = box;
        float w = g.MeasureText(style, sample, measured);
        EXPECT_GT(w, 150.f);
        EXPECT_GT(w, previous);  // heavier weights are wider
        previous = w;
        EXPECT_FLOAT_EQ(measured.L, 10.f);
        EXPECT_NEAR(measured.W(), w, 1e-3);
        EXPECT_GT(measured.H(), 20.f);
        EXPECT_LT(measured.H(), 40.f);
        g.DrawText(style, sample, box);
        EXPECT_GT(InkIn(IRECT(10, y, 10 + w, y + 40)), 300);
        EXPECT_EQ(InkIn(IRECT(12 + w, y, 390, y + 40)), 0);
        y += 50.f;
    }
    g.WritePNG(HERON_TEST_PICTURES "text_weights.png");
}

TEST_F(Text, AlignmentPlacesTheMeasuredBox) {
    const IRECT box(100, 50, 300, 150);
    struct Case {
        kit::EAlign align;
        kit::EVAlign valign;
        float left, top;  // expected, -1 when only the other edge matters
    };
    IText style(20, kit::COLOR_WHITE, "Jost-500");
    IRECT m = box;
    const float w = g.MeasureText(style, "Hold", m);
    const float h = m.H();
    for (auto [a, v, left, top] : {Case{kit::EAlign::Near, kit::EVAlign::Top, 100, 50},
                                   Case{kit::EAlign::Center, kit::EVAlign::Middle, 200 - w / 2, 100 - h / 2},
                                   Case{kit::EAlign::Far, kit::EVAlign::Bottom, 300 - w, 150 - h}}) {
        style.mAlign = a;
        style.mVAlign = v;
        IRECT r = box;
        g.MeasureText(style, "Hold", r);
        EXPECT_NEAR(r.L, left, 1e-3);
        EXPECT_NEAR(r.T, top, 1e-3);
    }
}

TEST_F(Text, UpwardTextStaysInItsTallRectangle) {
    IText style(18, kit::COLOR_WHITE, "Jost-600", kit::EAlign::Center, kit::EVAlign::Middle, -90.f);
    g.DrawText(style, "FEEDBACK", IRECT(180, 20, 210, 180));
    EXPECT_GT(InkIn(IRECT(180, 20, 210, 180)), 200);
    EXPECT_EQ(InkIn(IRECT(0, 0, 175, 200)) + InkIn(IRECT(215, 0, 400, 200)), 0);
}

TEST_F(Text, EmptyUnknownAndInvalidTexts) {
    IRECT r(10, 10, 100, 40);
    EXPECT_EQ(g.MeasureText(IText(20), "", r), 0.f);
    g.DrawText(IText(20, kit::COLOR_WHITE), "", IRECT(0, 0, 400, 200));
    g.DrawText(IText(20, kit::COLOR_WHITE), nullptr, IRECT(0, 0, 400, 200));
    EXPECT_EQ(InkIn(IRECT(0, 0, 400, 200)), 0);
    // An unknown font falls back to the kit's font rather than drawing nothing.
    r = IRECT(10, 10, 100, 40);
    EXPECT_GT(g.MeasureText(IText(20, kit::COLOR_WHITE, "No-Such-Font"), "abc", r), 10.f);
    // Invalid bytes measure as the replacement character, never as a broken string.
    r = IRECT(10, 10, 100, 40);
    IRECT r2 = r;
    EXPECT_FLOAT_EQ(g.MeasureText(IText(20), "a\xC3", r), g.MeasureText(IText(20), "a\xEF\xBF\xBD", r2));
    g.DrawText(IText(20, kit::COLOR_WHITE), "ok\xE2\x82", IRECT(0, 0, 400, 100));
    g.FillRect(IColor(255, 0, 255, 0), IRECT(0, 150, 10, 160));
    EXPECT_EQ(g.GetPixel(5, 155), IColor(255, 0, 255, 0));
}

// --- Names in scripts the embedded fonts lack ---------------------------------------------------------

struct ScriptName {
    const char* script;
    const char* name;
};
const ScriptName kScriptNames[] = {
    {"Japanese", "\u590F\u306E\u6B8B\u97FF\u30C6\u30FC\u30D7"},             // 夏の残響テープ
    {"Chinese", "\u6E29\u6696\u7684\u78C1\u5E26\u56DE\u58F0"},              // 温暖的磁带回声
    {"Korean", "\uB530\uB73B\uD55C \uD14C\uC774\uD504 \uC5D0\uCF54"},       // 따뜻한 테이프 에코
    {"Arabic", "\u0635\u062F\u0649 \u0627\u0644\u0634\u0631\u064A\u0637"},  // صدى الشريط
    {"Hebrew", "\u05D4\u05D3 \u05E7\u05DC\u05D8\u05EA \u05D7\u05DD"},       // הד קלטת חם
    {"emoji", "\U0001F3B8 Tape \U0001F3B9\U0001F30A"},                      // 🎸 Tape 🎹🌊
    {"mixed", "Dub \u30A8\u30B3\u30FC \u2764\uFE0F 2"},                     // Dub エコー ❤️ 2
};

// Every character is drawn from a face that has a glyph for it (so no missing-glyph box, glyph 0, is
// ever drawn), in every font the editor and the kit draw with; a text the font covers stays one run.
TEST_F(Text, EveryCharacterOfANameInAnyScriptComesFromAFaceThatHasIt) {
    std::vector<kit::FaceRun> runs;
    for (const char* font : {"Jost-500", "Jost-600", "Jost-700", "Roboto-Regular"}) {
        cairo_font_face_t* primary = kit::GetFontFace(font);
        ASSERT_NE(primary, nullptr);
        for (const ScriptName& n : kScriptNames) {
            SCOPED_TRACE(testing::Message() << font << ", " << n.script);
            const std::string name = kit::VisualText(n.name);
            kit::SplitByFace(primary, name, runs);
            ASSERT_FALSE(runs.empty());
            bool fallback = false;
            size_t covered = 0;
            for (const kit::FaceRun& run : runs) {
                fallback = fallback || run.face != primary;
                for (size_t pos = run.begin; pos < run.end;) {
                    const char32_t cp = kit::utf8::Next(name, pos);
                    EXPECT_TRUE(kit::FaceHasGlyph(run.face, cp)) << "U+" << std::hex << unsigned(cp);
                }
                covered += run.end - run.begin;
            }
            EXPECT_TRUE(fallback);
            // Only the variation selector after the heart may be left out (3 bytes).
            EXPECT_GE(covered + 3, name.size());
        }
        const std::string latin = "Tape Echo \u00BD \u00D7 \u2026";
        kit::SplitByFace(primary, latin, runs);
        ASSERT_EQ(runs.size(), 1u) << font;
        EXPECT_EQ(runs[0].face, primary);
        EXPECT_EQ(runs[0].end, latin.size());
    }
}

// Right-to-left text is drawn in the order it is read from the left, Arabic letters joined.
TEST(VisualText, TurnsRightToLeftRunsAndJoinsArabic) {
    const struct {
        const char* text;
        const char* visual;
    } cases[] = {
        {"Tape Echo 2", "Tape Echo 2"},                // nothing to do
        {"\u65E5\u672C", "\u65E5\u672C"},              // 日本
        {"\u05D4\u05D3", "\u05D3\u05D4"},              // הד
        {"\u05D4\u05D3 12", "12 \u05D3\u05D4"},        // numbers keep their order
        {"Dub \u05D4\u05D3 2", "Dub 2 \u05D3\u05D4"},  // in a left-to-right line
        {"(\u05D4\u05D3)", "(\u05D3\u05D4)"},          // brackets mirrored
        {"\u0635\u062F\u0649", "\uFEEF\uFEAA\uFEBB"},  // صدى: initial, final, isolated
        {"\u0644\u0627", "\uFEFB"},                    // lam alef
        {"\u0628\u0628\u0628", "\uFE90\uFE92\uFE91"},  // final, medial, initial
        {"\u0621\u0628", "\uFE8F\uFE80"},              // hamza joins nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kit::VisualText(c.text), c.visual);
    }
}

// Drawn, each name has ink along its whole measured width and none beyond it, and it is measured as
// drawn, so a field fits it whole instead of ending it with "…".
TEST_F(Text, NamesInAnyScriptDrawWithInkAcrossTheirMeasuredWidth) {
    // The editor's fonts, and the kit's own (its menus and text entries).
    for (const char* font : {"Jost-500", "Roboto-Regular"}) {
        g.FillRect(kit::COLOR_BLACK, IRECT(0, 0, 400, 200));
        float y = 4.f;
        for (const ScriptName& n : kScriptNames) {
            SCOPED_TRACE(testing::Message() << font << ", " << n.script);
            IText style(20, kit::COLOR_WHITE, font, kit::EAlign::Near);
            const IRECT box(10, y, 390, y + 26);
            IRECT measured = box;
            const float w = g.MeasureText(style, n.name, measured);
            EXPECT_GT(w, 60.f);
            g.DrawText(style, n.name, box);
            // Columns with ink: most of the measured width (blanks between words have none).
            int inkedColumns = 0;
            for (int x = 10; x < int(10 + w); ++x) inkedColumns += InkIn(IRECT(float(x), y, float(x + 1), y + 26)) > 0;
            EXPECT_GT(inkedColumns, int(w * 0.6f));
            EXPECT_EQ(InkIn(IRECT(12 + w, y, 400, y + 26)), 0);
            const kit::IFittedText fitted = kit::FitText(g, style, n.name, IRECT(0, 0, w + 20, 40));
            ASSERT_EQ(fitted.lines.size(), 1u);
            EXPECT_EQ(fitted.lines[0], n.name);
            EXPECT_FLOAT_EQ(fitted.style.mSize, 20.f);
            y += 27.f;
        }
        g.WritePNG((std::string(HERON_TEST_PICTURES "text_scripts_") + font + ".png").c_str());
    }
}

// --- UTF-8 helpers ----------------------------------------------------------------------------------

TEST(Utf8, SanitizeReplacesEachInvalidSequence) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC2\xBD beat", "\xC2\xBD beat"},
        {"\x80", "\xEF\xBF\xBD"},
        {"a\xC3", "a\xEF\xBF\xBD"},                                                // cut off
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE2\x85x", "\xEF\xBF\xBDx"},  // one replacement for the broken prefix
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(kit::utf8::Sanitize(c.in), c.out);
        EXPECT_TRUE(kit::utf8::IsValid(kit::utf8::Sanitize(c.in)));
    }
}

TEST(Utf8, CutsNeverEndInsideACharacter) {
    const std::string s = "1\xC2\xBD\xE2\x85\x94\xF0\x9F\x8E\xB5";  // 1, ½, ⅔, a four-byte character
    EXPECT_EQ(kit::utf8::Length(s), 4u);
    EXPECT_EQ(kit::utf8::TruncateChars(s, 2), "1\xC2\xBD");
    EXPECT_EQ(kit::utf8::TruncateChars(s, 10), s);
    for (size_t bytes = 0; bytes <= s.size(); ++bytes) {
        SCOPED_TRACE(bytes);
        std::string_view cut = kit::utf8::TruncateBytes(s, bytes);
        EXPECT_LE(cut.size(), bytes);
        EXPECT_TRUE(kit::utf8::IsValid(cut));
        EXPECT_GT(cut.size() + 4, bytes);  // never more than one character short
    }
    EXPECT_EQ(kit::utf8::PrevBoundary(s, s.size()), 6u);
    EXPECT_EQ(kit::utf8::PrevBoundary(s, 6), 3u);
    EXPECT_EQ(kit::utf8::PrevBoundary(s, 1), 0u);
    EXPECT_EQ(kit::utf8::PrevBoundary(s, 0), 0u);
}

}  // namespace

namespace {

// FitText: shrink to the readable minimum, then wrap (when allowed and the height holds it), then "…".
TEST_F(Text, FitTextShrinksNoFurtherThanReadableThenWrapsOrElides) {
    const std::string shortText = "Init";
    const std::string name = "Slow Tape Echo With Wobbly Chips And A Long Dark Tail For Pad 64";
    const IText style(24.f, kit::COLOR_WHITE, "Jost-500", kit::EAlign::Center);
    struct Case {
        const std::string* text;
        float width, height;
        int maxLines;
        float size;  // expected size, 0: the minimum
        size_t lines;
        bool elided;
    } cases[] = {
        {&shortText, 259, 52, 1, 24, 1, false},  // fits: untouched
        {&name, 259, 52, 1, 0, 1, true},         // a name: one line ending with "…"
        {&name, 180, 52, 2, 0, 2, true},         // a message: two lines, the second elided
        {&name, 300, 52, 2, 0, 2, false},        // two lines hold it all
        {&name, 259, 20, 2, 0, 1, true},         // too low for two lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.maxLines << " lines");
        const IRECT bounds(10, 10, 10 + c.width, 10 + c.height);
        const kit::IFittedText fitted = kit::FitText(g, style, *c.text, bounds, c.maxLines);
        EXPECT_FLOAT_EQ(fitted.style.mSize, c.size > 0 ? c.size : kit::kMinReadableTextSize);
        ASSERT_EQ(fitted.lines.size(), c.lines);
        std::string joined;
        for (const std::string& line : fitted.lines) {
            IRECT r = bounds;
            EXPECT_LE(g.MeasureText(fitted.style, line.c_str(), r), c.width) << line;
            joined += (joined.empty() ? "" : " ") + line;
        }
        const bool elided = joined.size() >= 3 && joined.compare(joined.size() - 3, 3, "\xE2\x80\xA6") == 0;
        EXPECT_EQ(elided, c.elided) << joined;
        if (!c.elided) {
            EXPECT_EQ(joined, *c.text);
        }
    }
}

}  // namespace
