/*
 * Finds a module's folder through dladdr, which names the file mapped at an address; a failed
 * lookup or path error gives an empty path.
 */
#include "platform/module_file.h"

#include <dlfcn.h>

namespace heron::platform {

std::filesystem::path ModuleFolderOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    try {
        return std::filesystem::path(info.dli_fname).parent_path();
    } catch (...) {
        return {};
    }
}

bool SystemLibraryLoads(const char*) { return true; }

}  // namespace heron::platform
