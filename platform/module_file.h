#pragma once
#include <filesystem>

namespace heron::platform {

// The folder of the executable or shared library (DLL) that holds the given address, or empty when the
// system cannot say. A plug-in finds the resources beside its own file this way.
std::filesystem::path ModuleFolderOf(const void* address);

}  // namespace heron::platform
