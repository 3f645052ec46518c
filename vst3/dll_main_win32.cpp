// The DLL entry of the Windows module: keeps the module's instance handle for InitDll. No kit header
// here: windows.h renames names of the kit (RegisterClass and friends).
#include <windows.h>

#include <atomic>

namespace {
std::atomic<HINSTANCE> gInstance{nullptr};
}  // namespace

void* DllInstance() { return gInstance.load(); }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        gInstance.store(instance);
        // No per-thread attach and detach calls: the module keeps no per-thread state.
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
