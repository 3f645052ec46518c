#include "platform/module_file.h"

#include <windows.h>

#include <string>

namespace heron::platform {

std::filesystem::path ModuleFolderOf(const void* address) {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) return {};
    try {
        // Paths may exceed MAX_PATH: grow the buffer until the name fits.
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
            if (length == 0) return {};
            if (length < name.size()) {
                name.resize(length);
                return std::filesystem::path(name).parent_path();
            }
            if (name.size() >= 32768) return {};
            name.resize(name.size() * 2);
        }
    } catch (...) {
        return {};
    }
}

bool SystemLibraryLoads(const char* name) {
    if (!name) return false;
    // By its full path in the system folder: never a file of that name beside the program.
    wchar_t folder[MAX_PATH] = {};
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::wstring path(folder, n);
    path += L'\\';
    for (const char* c = name; *c; ++c) path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return ::LoadLibraryW(path.c_str()) != nullptr;
}

}  // namespace heron::platform
