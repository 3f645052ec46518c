/*
 * Implements the module's VST3 plug-in factory. Classes are registered with their PClassInfo2 and
 * a create function; the host lists them in the ASCII, version-2 and Unicode forms, and
 * createInstance finds a class by its id and calls its function. Lifetime follows an atomic
 * reference count that starts at one; destruction releases the kept host context and clears the
 * module's pointer when it still points here.
 */
#include "kit/vst3/vst3_factory.h"

#include <cstring>

#include "kit/vst3/vst3_strings.h"

using namespace Steinberg;

namespace kit::vst3 {
namespace {

// A field of a class record as text: the record's fields are fixed arrays that the SDK fills with
// truncation; a field without a terminating zero still ends at its size.
std::string FieldText(const char8* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return std::string(field, n);
}

}  // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info, PluginFactory** owner) : mFactoryInfo(info), mOwner(owner) {}

PluginFactory::~PluginFactory() {
    if (mHostContext) mHostContext->release();
    // Cleared only while it still points here, so a newer factory the module holds is left alone.
    if (mOwner && *mOwner == this) *mOwner = nullptr;
}

bool PluginFactory::RegisterClass(const PClassInfo2& info, CreateFunction create, void* context) {
    // A class without a create function is refused; a failing push_back returns false instead of
    // throwing out of the factory.
    if (!create) return false;
    try {
        mClasses.push_back(Entry{info, create, context});
    } catch (...) {
        return false;
    }
    return true;
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // obj is nulled before the id check, so every failure past a null obj leaves the caller
    // holding null.
    if (!interfaceId) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(interfaceId, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(interfaceId, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(interfaceId, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(interfaceId, IPluginFactory3::iid)) {
        // All four identities are answered by the same object seen as IPluginFactory3, with the
        // reference taken before it is handed out.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 PLUGIN_API PluginFactory::release() {
    // fetch_sub returns the old count, so one less is what remains; at zero the factory deletes
    // itself.
    const int32 left = mRefCount.fetch_sub(1) - 1;
    if (left == 0) delete this;
    // An extra release from a misbehaving host must not wrap around into a huge count.
    return left > 0 ? static_cast<uint32>(left) : 0;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    std::memcpy(info, &mFactoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = mClasses[static_cast<std::size_t>(index)].info;
    *info = PClassInfo();
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof(info->category));
    std::memcpy(info->name, c.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    std::memcpy(info, &mClasses[static_cast<std::size_t>(index)].info, sizeof(PClassInfo2));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info) return kInvalidArgument;
    if (index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& c = mClasses[static_cast<std::size_t>(index)].info;
    // Text fields are cut at their size by FieldText and written into the wide fields; any
    // exception on the way becomes kOutOfMemory.
    try {
        *info = PClassInfoW();
        std::memcpy(info->cid, c.cid, sizeof(TUID));
        info->cardinality = c.cardinality;
        std::memcpy(info->category, c.category, sizeof(info->category));
        CopyToField(info->name, PClassInfo::kNameSize, FieldText(c.name, sizeof(c.name)));
        info->classFlags = c.classFlags;
        std::memcpy(info->subCategories, c.subCategories, sizeof(info->subCategories));
        CopyToField(info->vendor, PClassInfoW::kVendorSize, FieldText(c.vendor, sizeof(c.vendor)));
        CopyToField(info->version, PClassInfoW::kVersionSize, FieldText(c.version, sizeof(c.version)));
        CopyToField(info->sdkVersion, PClassInfoW::kVersionSize, FieldText(c.sdkVersion, sizeof(c.sdkVersion)));
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !interfaceId) return kInvalidArgument;
    // The first class whose id matches answers; no match gives kNoInterface.
    for (const Entry& entry : mClasses) {
        if (!FUnknownPrivate::iidEqual(cid, entry.info.cid)) continue;
        FUnknown* instance = nullptr;
        try {
            instance = entry.create(entry.context);
        } catch (...) {
            instance = nullptr;
        }
        // A null instance, or a create function that threw, is reported as kOutOfMemory.
        if (!instance) return kOutOfMemory;
        // The instance starts with one reference, ours; the interface the host asked for carries its own.
        const tresult result = instance->queryInterface(reinterpret_cast<const int8*>(interfaceId), obj);
        instance->release();
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult PLUGIN_API PluginFactory::setHostContext(FUnknown* context) {
    // addRef comes before release, so setting the same context again never drops its count to zero
    // in between.
    if (context) context->addRef();
    if (mHostContext) mHostContext->release();
    mHostContext = context;
    return kResultOk;
}

}  // namespace kit::vst3
