#include <gtest/gtest.h>

#include "platform/collate.h"
#include "platform/collate_fallback.h"
#include "platform/normalize.h"

using heron::platform::NaturalOrder;
using heron::platform::NormalizeNfc;
using heron::platform::TrimWhiteSpace;

TEST(Normalize, ComposesToFormC) {
    struct Case {
        const char* label;
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"e + combining acute", u"Cafe\u0301", u"Caf\u00E9"},
        {"already composed", u"Caf\u00E9", u"Caf\u00E9"},
        {"hangul jamo", u"\u1100\u1161", u"\uAC00"},
        {"angstrom sign to A ring", u"\u212B", u"\u00C5"},
        {"plain ascii", u"Echo", u"Echo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto nfc = NormalizeNfc(c.in);
        ASSERT_TRUE(nfc.has_value());
        EXPECT_EQ(*nfc, c.out);
    }
    EXPECT_FALSE(NormalizeNfc(std::u16string(1, char16_t(0xD800))).has_value());
}

TEST(Normalize, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
    EXPECT_EQ(TrimWhiteSpace(u" \t\u00A0Echo  Delay\u3000\r\n"), u"Echo  Delay");
    EXPECT_EQ(TrimWhiteSpace(u" \u2003 "), u"");
    EXPECT_EQ(TrimWhiteSpace(u"x"), u"x");
}

// The listing's promises hold in every locale, the C/POSIX one included: ICU's own collator for
// "C" is the case-sensitive POSIX one, which would put "Banana" before "apple".
TEST(NaturalOrder, NumbersByValueAndCaseIgnoredInEveryLocale) {
    for (const char* locale : {"C", "POSIX", "", "C.UTF-8", "en_US.UTF-8", "de_DE", "sv_SE.UTF-8@euro", "ja-JP"}) {
        SCOPED_TRACE(locale);
        const NaturalOrder order(locale);
        EXPECT_TRUE(order.Less(u"Take 2", u"Take 10"));
        EXPECT_FALSE(order.Less(u"Take 10", u"Take 2"));
        EXPECT_TRUE(order.Less(u"apple", u"Banana"));
        EXPECT_FALSE(order.Less(u"Banana", u"apple"));
        EXPECT_TRUE(order.Less(u"Apple", u"banana"));
        // Case alone makes no difference; accents still do.
        EXPECT_FALSE(order.Less(u"echo", u"Echo"));
        EXPECT_FALSE(order.Less(u"Echo", u"echo"));
        EXPECT_TRUE(order.Less(u"resume", u"r\u00E9sum\u00E9"));
        EXPECT_TRUE(order.Less(u"Take 9", u"take 10"));
        EXPECT_TRUE(order.Less(u"v1.2", u"v1.10"));
    }
}

TEST(NaturalOrder, FollowsTheLocalesAlphabet) {
    // Swedish sorts "ö" after "z"; German sorts it with "o".
    EXPECT_TRUE(NaturalOrder("sv_SE").Less(u"zebra", u"\u00F6l"));
    EXPECT_TRUE(NaturalOrder("de_DE").Less(u"\u00F6l", u"zebra"));
    EXPECT_TRUE(NaturalOrder("C").Less(u"\u00F6l", u"zebra"));
}

TEST(NaturalOrder, SortKeysOrderLikeTheComparison) {
    const std::u16string names[] = {u"Take 10",          u"Take 2", u"apple", u"Banana", u"banana",
                                    u"r\u00E9sum\u00E9", u"resume", u"",      u"v1.10",  u"v1.2",
                                    u"\u00F6l",          u"zebra",  u"Echo",  u"echo"};
    for (const char* locale : {"C", "sv_SE", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        const NaturalOrder order(locale);
        for (const auto& a : names) {
            for (const auto& b : names) {
                EXPECT_EQ(order.Less(a, b), order.SortKey(a) < order.SortKey(b))
                    << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
            }
        }
    }
}

// Without a collator both systems fall back to this key: its byte order must be code-unit order, units
// above 0x7F and 0xFF included (a low-byte-first or sign-extended key would misplace them).
TEST(NaturalOrder, FallbackKeyOrdersByCodeUnit) {
    const std::u16string texts[] = {u"",       u"A",      u"AB",     u"B",      u"a",      u"\u007F",  u"\u0080",
                                    u"\u00FF", u"\u0100", u"\u01FF", u"\u8000", u"\uFFFF", u"A\u0100", u"A\u00FF"};
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            EXPECT_EQ(a < b,
                      heron::platform::collate::CodeUnitSortKey(a) < heron::platform::collate::CodeUnitSortKey(b))
                << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
        }
    }
}
