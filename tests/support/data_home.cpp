// Every test program runs with XDG_DATA_HOME pointing at a fresh temporary folder, so nothing a test
// constructs (a Kestrel lists the user presets, which makes the preset folder) touches a real home.
// Tests that need a folder of their own set the variable again for their scope.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct TestDataHome {
    TestDataHome() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "heron-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path = pattern;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~TestDataHome() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const TestDataHome testDataHome;

}  // namespace
