#pragma once
#include <filesystem>

namespace heron::platform {

// The per-user data folder. POSIX: $XDG_DATA_HOME when it is an absolute path, otherwise
// ~/.local/share ($HOME, or the password database when HOME is unset). Windows: the roaming
// application-data folder (FOLDERID_RoamingAppData); an absolute XDG_DATA_HOME overrides it there too.
// Empty when none can be had. Nothing is created here. Tests point XDG_DATA_HOME at a temporary folder
// so they never touch a real home.
std::filesystem::path UserDataFolder();

// The per-user configuration folder. POSIX: $XDG_CONFIG_HOME when absolute, otherwise ~/.config.
// Windows: the roaming application-data folder; an absolute XDG_CONFIG_HOME overrides it.
std::filesystem::path UserConfigFolder();

#ifndef _WIN32
// The per-user cache folder: $XDG_CACHE_HOME when absolute, otherwise ~/.cache. POSIX only.
std::filesystem::path UserCacheFolder();
#endif

}  // namespace heron::platform
