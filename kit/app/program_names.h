#pragma once
// The names the standalone program shows and keeps its files under. The kit names no product: they come
// from the configuration the plug-in gives it.
#include <string>

#include "kit/core/iplug_structs.h"

namespace kit::app {

struct ProgramNames {
    std::string name;         // window and dialog titles, the head of every message, audio and MIDI clients
    std::string folder;       // the settings folder and the one-instance lock
    std::string command;      // the program's file name: the instance name of its X11 windows
    std::string description;  // the About box's line under the maker
};

inline ProgramNames NamesOf(const kit::IPlugConfig& config) {
    return {config.productName, config.appFolderName, config.appCommandName, config.description};
}

}  // namespace kit::app
