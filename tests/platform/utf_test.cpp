/*
 * Checks the strict and lossy converters between UTF-8 and UTF-16. The strict forms return an
 * optional that is empty on ill-formed input, while the lossy forms return a string with
 * replacement characters in place of bad pieces. Well-formed cases must survive both directions
 * unchanged, and the lossy cases pin how many replacements each kind of damage produces.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

using heron::platform::Utf16ToUtf8;
using heron::platform::Utf16ToUtf8Lossy;
using heron::platform::Utf8ToUtf16;
using heron::platform::Utf8ToUtf16Lossy;

TEST(Utf, WellFormedTextRoundTrips) {
    struct Case {
        const char* label;
        std::string utf8;
        std::u16string utf16;
    };
    // The cases cover the empty string, an embedded NUL kept by explicit lengths, and each UTF-8
    // sequence length up to the highest code point, so both edges of the encoding are exercised.
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii with NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"last BMP", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four-byte", "\xF0\x9F\x8E\xB8", u"\U0001F3B8"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto wide = Utf8ToUtf16(c.utf8);
        // ASSERT rather than EXPECT, so the dereference below never touches an empty optional.
        ASSERT_TRUE(wide.has_value());
        EXPECT_EQ(*wide, c.utf16);
        const auto narrow = Utf16ToUtf8(c.utf16);
        ASSERT_TRUE(narrow.has_value());
        EXPECT_EQ(*narrow, c.utf8);
    }
}

TEST(Utf, IllFormedUtf8IsRefusedNotReplaced) {
    const char* cases[] = {
        "\x80",              // continuation without a lead
        "a\xC3",             // cut two-byte sequence
        "\xE2\x82",          // cut three-byte sequence
        "\xC0\xAF",          // overlong '/', the classic path trick
        "\xE0\x80\xAF",      // overlong '/' in three bytes
        "\xF0\x80\x80\xAF",  // overlong '/' in four bytes
        "\xED\xA0\x80",      // encoded high surrogate
        "\xED\xBF\xBF",      // encoded low surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\xC3\x28",  // lead followed by a non-continuation
    };
    for (const char* c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c)));
        // Passing the raw char pointer builds a string that ends at the first NUL; none of these
        // cases contains one, so every byte is checked.
        EXPECT_FALSE(Utf8ToUtf16(c).has_value());
    }
}

TEST(Utf, UnpairedSurrogatesAreRefused) {
    const std::u16string cases[] = {
        std::u16string(1, char16_t(0xD800)),
        std::u16string(1, char16_t(0xDC00)),
        std::u16string{char16_t(0xD800), u'a'},
        std::u16string{char16_t(0xDC00), char16_t(0xD800)},
    };
    // A surrogate is refused when the string ends after it, when a non-surrogate follows, and when
    // a low one comes before a high one.
    for (const auto& c : cases) EXPECT_FALSE(Utf16ToUtf8(c).has_value());
}

TEST(Utf, LossyFormsReplaceEachIllFormedPieceAndKeepTheRest) {
    struct Case {
        const char* label;
        std::string utf8;
        std::u16string utf16;
    };
    // Replacement counts differ by damage: the cut three-byte sequence at the end gives one
    // replacement per leftover byte, but the overlong sequence gives a single one.
    const Case toWide[] = {
        {"well formed", "a\xC3\xA9\xF0\x9F\x8E\xB8", u"a\u00E9\U0001F3B8"},
        {"stray continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"cut sequence at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"lead before a non-continuation", "\xC3(", u"\uFFFD("},
        {"overlong slash: one replacement for the whole sequence", "\xC0\xAF", u"\uFFFD"},
    };
    for (const Case& c : toWide) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Utf8ToUtf16Lossy(c.utf8), c.utf16);
    }
    // In the other direction, an unpaired surrogate unit becomes the three-byte UTF-8 replacement
    // character, and the units around it pass through.
    EXPECT_EQ(Utf16ToUtf8Lossy(std::u16string{u'a', char16_t(0xD800), u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(Utf16ToUtf8Lossy(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8Lossy(u"\U0001F3B8"), "\xF0\x9F\x8E\xB8");
}
