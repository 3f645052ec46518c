/*
 * Checks that the GUID generator produces 1000 distinct strings in the braced, hyphenated,
 * upper-case registry form of a version 4 UUID.
 */
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/guid.h"

namespace {

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits, Y one of 8, 9, A, B.
bool IsRegistryFormV4(const std::string& g) {
    if (g.size() != 38 || g.front() != '{' || g.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        const char c = g[i];
        if (hyphen != (c == '-')) return false;
        if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Index 15 is the first digit of the third group, the version, and index 20 the first of the
    // fourth group, the variant.
    return g[15] == '4' && std::string_view("89AB").find(g[20]) != std::string_view::npos;
}

}  // namespace

TEST(Guid, RegistryFormUpperCaseAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = heron::platform::NewGuidText();
        ASSERT_EQ(guid.size(), 38u);
        ASSERT_TRUE(IsRegistryFormV4(guid)) << guid;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
