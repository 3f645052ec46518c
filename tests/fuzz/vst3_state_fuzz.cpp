// Host state streams as a host might hand them to the VST3 wrapper around the effect: whatever the bytes,
// nothing crashes, and a stream the instance refuses leaves its state exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/params.h"
#include "kit/vst3/iplug_vst3.h"
#include "kit/vst3/kit_plug.h"
#include "plugin/kestrel.h"
#include "tests/vst3/vst3_host.h"

namespace {

std::unique_ptr<kit::vst3::Plug> MakeEffect(kit::vst3::HostEdits& host) {
    return kit::vst3::KitPlug::Make(
        host, [](const kit::InstanceInfo& info) { return std::make_unique<Kestrel>(info); }, -1, kBypass);
}

Steinberg::Vst::IComponent* Instance() {
    static Steinberg::Vst::IComponent* component = [] {
        Steinberg::FUnknown* unknown = kit::IPlugVST3::Create(&MakeEffect);
        void* obj = nullptr;
        unknown->queryInterface(Steinberg::Vst::IComponent::iid, &obj);
        unknown->release();
        return static_cast<Steinberg::Vst::IComponent*>(obj);
    }();
    return component;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using heron::test::MemoryStream;
    Steinberg::Vst::IComponent* component = Instance();
    MemoryStream before;
    if (component->getState(&before) != Steinberg::kResultOk) std::abort();
    MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    stream.readPiece = size % 7 == 0 ? 0 : static_cast<Steinberg::int32>(size % 131 + 1);
    if (component->setState(&stream) != Steinberg::kResultOk) {
        MemoryStream after;
        if (component->getState(&after) != Steinberg::kResultOk || after.bytes != before.bytes) std::abort();
    }
    return 0;
}
