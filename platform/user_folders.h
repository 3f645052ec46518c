#pragma once
#include <filesystem>

namespace heron::platform {

// The per-user data folder. POSIX: $XDG_DATA_HOME when it is an absolute path, otherwise
// ~/.local/share ($HOME, or the password database when HOME is unset). Windows: the roaming
// application-data folder, whatever XDG_DATA_HOME says there: %APPDATA% when it is an absolute path
// (Windows sets it to that folder for every process; a parent may point its children elsewhere),
// otherwise FOLDERID_RoamingAppData. Empty when none can be had. Nothing is created here. Tests point
// the variable (kUserDataVariable) at a temporary folder so they never touch a real home.
std::filesystem::path UserDataFolder();

// The per-user configuration folder. POSIX: $XDG_CONFIG_HOME when absolute, otherwise ~/.config.
// Windows: the roaming application-data folder, as UserDataFolder.
std::filesystem::path UserConfigFolder();

#ifndef _WIN32
// The per-user cache folder: $XDG_CACHE_HOME when absolute, otherwise ~/.cache. POSIX only.
std::filesystem::path UserCacheFolder();
#endif

// The environment variables that name the two folders.
#ifdef _WIN32
inline constexpr const char* kUserDataVariable = "APPDATA";
inline constexpr const char* kUserConfigVariable = "APPDATA";
#else
inline constexpr const char* kUserDataVariable = "XDG_DATA_HOME";
inline constexpr const char* kUserConfigVariable = "XDG_CONFIG_HOME";
#endif

}  // namespace heron::platform
