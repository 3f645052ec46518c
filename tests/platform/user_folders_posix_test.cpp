#include <gtest/gtest.h>

#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

using heron::test::ScopedEnv;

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

TEST(UserConfigFolder, XdgConfigHomeThenHome) {
    using heron::platform::UserConfigFolder;
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config"), home("HOME", "/home/someone");
        EXPECT_EQ(UserConfigFolder(), "/srv/config");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config"), home("HOME", "/home/someone");
        EXPECT_EQ(UserConfigFolder(), "/home/someone/.config");
    }
}
