#pragma once
#include <filesystem>

namespace heron::platform {

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, otherwise ~/.local/share
// ($HOME, or the password database when HOME is unset). Empty when neither can be had. Nothing is
// created here. Tests point XDG_DATA_HOME at a temporary folder so they never touch a real home.
std::filesystem::path UserDataFolder();

}  // namespace heron::platform
