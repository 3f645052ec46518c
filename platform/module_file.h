#pragma once
#include <filesystem>

namespace heron::platform {

// The folder of the executable or shared library (DLL) that holds the given address, or empty when the
// system cannot say. A plug-in finds the resources beside its own file this way.
std::filesystem::path ModuleFolderOf(const void* address);

// Windows: whether the system library name (a DLL of the system folder, "mfplat.dll") loads; it stays
// loaded, for the calls into it that were bound at first use (delay-loaded). True on POSIX, where the
// question does not arise.
bool SystemLibraryLoads(const char* name);

}  // namespace heron::platform
