#include "platform/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace heron::platform {

namespace {

// The folder that the environment names, when absolute (tests point it at temporary folders so that
// they never touch the user's real application data). Read as UTF-16, so no code page stands in between.
std::filesystem::path OverrideFolder(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    if (value == nullptr || value[0] == L'\0') return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path RoamingAppData() {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
        try {
            path = folder;
        } catch (...) {
            path.clear();
        }
    }
    ::CoTaskMemFree(folder);  // also owed when the call failed
    return path;
}

}  // namespace

// XDG_DATA_HOME and XDG_CONFIG_HOME mean nothing on Windows (a Unix-like shell may leave them set for
// its own tools): the settings and presets stay in the roaming application-data folder.
std::filesystem::path UserDataFolder() {
    std::filesystem::path path = OverrideFolder(L"APPDATA");
    return path.empty() ? RoamingAppData() : path;
}

std::filesystem::path UserConfigFolder() { return UserDataFolder(); }

}  // namespace heron::platform
