#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

namespace kit::vst3 {

// Creates one instance of a registered class and returns it with one reference held by the caller, or
// null. It must not throw; the factory catches anyway.
using CreateFunction = Steinberg::FUnknown* (*)(void* context);

// The SDK's interfaces declare no destructor, in the COM manner: an object is destroyed by its own
// release(), never deleted through an interface pointer, and its own destructor is private. So
// -Wnon-virtual-dtor's complaint about the interfaces' public destructors does not apply here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Our plug-in factory: the module's class list with its ASCII and Unicode class information, and instance
// creation. Reference counted like every VST3 object: it starts with one reference and deletes itself when
// the last one is released.
class PluginFactory final : public Steinberg::IPluginFactory3 {
public:
    // `owner`, when given, is the module's pointer to this factory; the destructor clears it, so that the
    // module never hands out a factory that no longer exists.
    PluginFactory(const Steinberg::PFactoryInfo& info, PluginFactory** owner);
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    // Adds a class. The strings of `info` are taken as UTF-8 for the Unicode form. Registration time only.
    bool RegisterClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID interfaceId, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginFactory
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString interfaceId,
                                                 void** obj) override;
    // IPluginFactory2
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    // IPluginFactory3
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    // The host context is kept (one reference) until the factory dies or the host sets another.
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    ~PluginFactory();

    struct Entry {
        Steinberg::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    std::atomic<Steinberg::int32> mRefCount{1};
    Steinberg::PFactoryInfo mFactoryInfo;
    PluginFactory** mOwner;
    std::vector<Entry> mClasses;
    Steinberg::FUnknown* mHostContext = nullptr;
};
#pragma GCC diagnostic pop

}  // namespace kit::vst3
