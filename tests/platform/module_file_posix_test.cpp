/*
 * Checks that the folder found from the address of a function in this test program holds the
 * platform_tests binary, and that a null address gives an empty path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/module_file.h"

namespace {

int Anchor() { return 0; }

TEST(ModuleFile, TheProgramsOwnFolder) {
    const std::filesystem::path folder = heron::platform::ModuleFolderOf(reinterpret_cast<const void*>(&Anchor));
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_tests"));
    EXPECT_TRUE(heron::platform::ModuleFolderOf(nullptr).empty());
}

}  // namespace
