/*
 * Resolves the per-user data, configuration and cache folders. An absolute XDG variable wins;
 * otherwise a fixed subfolder of the home folder is used; otherwise the result is an empty path.
 * The home folder is an absolute HOME, or else the password-database entry for the real user id.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace heron::platform {

namespace {

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // sysconf may answer -1 when there is no fixed limit, and 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with found still null means no entry. A relative pw_dir is refused, just like
    // a relative HOME.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::filesystem::path UserDataFolder() {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const std::filesystem::path home = HomeFolder();
    // Without a home no folder is guessed, and the caller gets an empty path.
    if (home.empty()) return {};
    return home / ".local" / "share";
}

std::filesystem::path UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) return {};
    return home / ".config";
}

std::filesystem::path UserCacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const std::filesystem::path home = HomeFolder();
    if (home.empty()) return {};
    return home / ".cache";
}

}  // namespace heron::platform
