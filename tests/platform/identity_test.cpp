#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "platform/guid.h"
#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

using heron::test::ScopedEnv;

TEST(Guid, RegistryFormUpperCaseAndUnique) {
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string guid = heron::platform::NewGuidText();
        ASSERT_EQ(guid.size(), 38u);
        ASSERT_TRUE(std::regex_match(guid, form)) << guid;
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
