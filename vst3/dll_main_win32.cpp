// The DLL entry of the Windows module: keeps the module's instance handle for InitDll, and at an unload by
// FreeLibrary gives back what the statically linked C++ runtime keeps for the module's whole life. No kit
// header here: windows.h renames names of the kit (RegisterClass and friends).
#include <windows.h>

#include <atomic>

namespace __gnu_cxx {
// The C++ runtime's own release of the buffer it keeps for throwing when memory runs out (made for leak
// checkers; libstdc++ exports it).
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {

std::atomic<HINSTANCE> gInstance{nullptr};
bool gFreedByHost = false;  // DLL_PROCESS_DETACH came from FreeLibrary, not from the process's end

// The C++ runtime takes its emergency exception buffer (about 75 KB) from the process's heap when the module
// loads and never gives it back: a host that loads and unloads the module again and again would keep one
// per load. It goes last, once the module's static destructors have run (the CRT runs them after DllMain's
// detach, in the reverse order of construction, and this object is constructed before all of the module's
// own), so nothing of the module can throw after it. At the process's end the system takes everything.
struct RuntimeRelease {
    RuntimeRelease() = default;
    RuntimeRelease(const RuntimeRelease&) = delete;
    RuntimeRelease& operator=(const RuntimeRelease&) = delete;
    ~RuntimeRelease() {
        if (gFreedByHost) __gnu_cxx::__freeres();
    }
};
RuntimeRelease gRuntimeRelease __attribute__((init_priority(101)));

}  // namespace

void* DllInstance() { return gInstance.load(); }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        gInstance.store(instance);
        // No per-thread attach and detach calls: the module keeps no per-thread state.
        ::DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        gFreedByHost = reserved == nullptr;
    }
    return TRUE;
}
