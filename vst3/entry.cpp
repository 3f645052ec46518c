// The plug-in module's entry points and its class factory: the module's identity, its use count, and
// instance creation. The system headers stay out of this file (windows.h would rename RegisterClass and
// friends of the kit); the Windows DLL entry lives in dll_main_win32.cpp.
#include <cstdint>
#include <mutex>
#include <string>

#include "kit/core/iplug_structs.h"
#include "kit/graphics/ibitmap.h"
#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/kit_plug.h"
#include "kit/vst3/ui_timer.h"
#include "kit/vst3/vst3_factory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "platform/module_file.h"
#include "vst3/module.h"

using namespace Steinberg;

namespace {

constexpr const char* kVendor = "Orchid Works";
constexpr const char* kWebAddress = "https://www.orchid-works.example";
constexpr const char* kSupportEmail = "mailto:support@orchid-works.example";
constexpr const char* kClassName = "Cobalt Heron";
constexpr const char* kSubCategories = "Fx|Delay";
constexpr const char* kClassVersion = "1.0.0";
constexpr const char* kSdkVersion = "VST 3.8.0";
// Simple mode: the one object is processor and controller.
constexpr int32 kClassFlags = Vst::kSimpleModeSupported;

// Module state. The factory pointer and the use count change only in the three exported functions.
kit::vst3::PluginFactory* gFactory = nullptr;
std::int32_t gUseCount = 0;
void* gModuleHandle = nullptr;
std::u8string gModuleFolder;

// A function of this module, whose address names the module's own file.
void ModuleAnchor() {}

// Hands the module's handle and folder to the kit (resources beside the module's own file).
bool InitModule() {
    try {
        gModuleFolder = heron::platform::ModuleFolderOf(reinterpret_cast<const void*>(&ModuleAnchor)).u8string();
    } catch (...) {
        gModuleFolder.clear();
    }
    return true;
}

// The module is unloaded next (dlclose, FreeLibrary): what it decoded goes now, since a statically linked
// module's heap (Windows) outlives it, and every later load would decode it all again.
bool DeinitModule() {
    kit::ReleaseModuleGraphics();
    return true;
}

// The class record, filled once under the runtime's thread-safe guard of a local static.
const PClassInfo2& ClassInfo() {
    static const PClassInfo2 info = [] {
        // The class identifier's four words; the SDK lays them out in the platform's byte order.
        static const TUID kClassId = INLINE_UID(0xF2AEE70D, 0x00DE4F4E, kit::FourCC("OrWk"), kit::FourCC("CbHn"));
        return PClassInfo2(kClassId, PClassInfo::kManyInstances, kVstAudioEffectClass, kClassName, kClassFlags,
                           kSubCategories, nullptr, kClassVersion, kSdkVersion);
    }();
    return info;
}

// No two instances are constructed at the same time; the lock is made on first use and lives until the
// process exits.
std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<kit::vst3::Plug> MakePlug(kit::vst3::HostEdits& host) {
    return kit::vst3::KitPlug::Make(host, &MakeEffect, -1, BypassParam());
}

// The create function of the one class. Nothing thrown during construction reaches the host: the lock is
// left, the memory freed, and the host gets no instance.
FUnknown* CreatePluginInstance(void* /*context*/) {
    try {
        std::lock_guard<std::mutex> lock(CreationLock());
        return kit::IPlugVST3::Create(&MakePlug);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (gFactory) {
        gFactory->addRef();
        return gFactory;
    }
    try {
        PFactoryInfo info(kVendor, kWebAddress, kSupportEmail, PFactoryInfo::kUnicode);
        // The factory clears gFactory when it dies, so a later call makes a new one.
        auto* factory = new kit::vst3::PluginFactory(info, &gFactory);
        if (!factory->RegisterClass(ClassInfo(), &CreatePluginInstance, nullptr)) {
            factory->release();
            return nullptr;
        }
        gFactory = factory;
        return factory;
    } catch (...) {
        return nullptr;
    }
}

#if SMTG_OS_WINDOWS
// Windows hosts call InitDll after loading the DLL and ExitDll before unloading it; the module handle
// comes from the DLL entry.
SMTG_EXPORT_SYMBOL bool InitDll() {
    if (++gUseCount == 1) {
        gModuleHandle = DllInstance();
        // Entered again without having been unloaded: the editor window's class comes back.
        kit::RestoreWindowClasses();
        return InitModule();
    }
    return true;
}

SMTG_EXPORT_SYMBOL bool ExitDll() {
    // An exit without its entry is refused and leaves the count at 0.
    if (gUseCount <= 0) return false;
    if (--gUseCount == 0) {
        gModuleHandle = nullptr;
        // The host unloads the module next: the window classes of the instances' idle timers and of the
        // editor go now, or each with its last window when an instance or a view outlives this call.
        kit::ReleaseUiTimerClass();
        return DeinitModule();
    }
    return true;
}
#else
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) {
    if (++gUseCount == 1) {
        gModuleHandle = sharedLibraryHandle;
        return InitModule();
    }
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit() {
    // An exit without its entry is refused and leaves the count at 0.
    if (gUseCount <= 0) return false;
    if (--gUseCount == 0) {
        gModuleHandle = nullptr;
        return DeinitModule();
    }
    return true;
}
#endif

}  // extern "C"
