// Every test program runs with the user data folder's variable (XDG_DATA_HOME; APPDATA on Windows)
// pointing at a fresh temporary folder, so nothing a test constructs (a Kestrel lists the user presets,
// which makes the preset folder) touches a real home. Tests that need a folder of their own set the
// variable again for their scope.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

namespace {

struct TestDataHome {
    TestDataHome() {
        path = heron::test::MakeTempFolder("heron-data-");
        if (!path.empty()) heron::test::SetEnv(heron::platform::kUserDataVariable, path.string());
    }
    ~TestDataHome() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const TestDataHome testDataHome;

}  // namespace
