#pragma once
// Loads the built bundle's module as a host does: dlopen on Linux, LoadLibraryW on Windows, and calls
// the platform's entry and exit functions (ModuleEntry/ModuleExit there, InitDll/ExitDll here).
#include <filesystem>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef HERON_VST3_MODULE
#error "HERON_VST3_MODULE names the built bundle's module"
#endif

namespace heron::test {

// The module file. On Windows HERON_VST3_MODULE is relative to the test program's folder, since the
// build machine's absolute paths mean nothing to the Windows side.
inline std::filesystem::path Vst3ModulePath() {
#ifdef _WIN32
    wchar_t self[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, 32768);
    return std::filesystem::path(std::wstring(self, length)).parent_path() /
           std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(HERON_VST3_MODULE)));
#else
    return HERON_VST3_MODULE;
#endif
}

inline void* OpenModule() {
#ifdef _WIN32
    return reinterpret_cast<void*>(::LoadLibraryW(Vst3ModulePath().c_str()));
#else
    return dlopen(HERON_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* ModuleSymbol(void* module, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

inline void CloseModule(void* module) {
#ifdef _WIN32
    ::FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

inline std::string ModuleError() {
#ifdef _WIN32
    return "LoadLibraryW failed with error " + std::to_string(::GetLastError());
#else
    const char* error = dlerror();
    return error ? error : "";
#endif
}

// The names of the module's entry and exit functions on this platform.
#ifdef _WIN32
inline constexpr const char* kModuleEntryName = "InitDll";
inline constexpr const char* kModuleExitName = "ExitDll";
inline constexpr const char* kOtherPlatformsEntryName = "ModuleEntry";
#else
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
inline constexpr const char* kOtherPlatformsEntryName = "InitDll";
#endif

// Calls the module's entry function: ModuleEntry takes the module handle, InitDll nothing.
inline bool EnterModule(void* module) {
    void* entry = ModuleSymbol(module, kModuleEntryName);
    if (entry == nullptr) return false;
#ifdef _WIN32
    return reinterpret_cast<bool (*)()>(entry)();
#else
    return reinterpret_cast<bool (*)(void*)>(entry)(module);
#endif
}

inline bool ExitModule(void* module) {
    void* exit = ModuleSymbol(module, kModuleExitName);
    return exit != nullptr && reinterpret_cast<bool (*)()>(exit)();
}

}  // namespace heron::test
