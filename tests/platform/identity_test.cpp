#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/guid.h"
#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

using heron::test::ScopedEnv;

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

TEST(UserDataFolder, XdgDataHomeThenHome) {
    using heron::platform::UserDataFolder;
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data"), home("HOME", "/home/someone");
        EXPECT_EQ(UserDataFolder(), "/srv/data");
    }
    {
        // Relative values are invalid by the base-directory rules and must not land in the working folder.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data"), home("HOME", "/home/someone");
        EXPECT_EQ(UserDataFolder(), "/home/someone/.local/share");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt), home("HOME", "/home/someone");
        EXPECT_EQ(UserDataFolder(), "/home/someone/.local/share");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", ""), home("HOME", std::nullopt);
        // Falls back to the password database: still an absolute folder ending in .local/share.
        const auto folder = UserDataFolder();
        if (!folder.empty()) {
            EXPECT_TRUE(folder.is_absolute());
            EXPECT_EQ(folder.filename(), "share");
        }
    }
}
