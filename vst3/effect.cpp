// The effect the module offers. The plug-in core is not linked into this module yet: until it is, a
// stereo pass-through on the kit's plug-in base stands in, with the effect's channel layout and MIDI
// input, no parameters and an empty state.
#include "vst3/module.h"

#include <algorithm>
#include <cstring>

namespace heron::vst3 {
namespace {

kit::IPlugConfig StandInConfig() {
    kit::IPlugConfig config;
    config.channelIOStr = "1-2 2-2";
    config.pluginName = "Cobalt Heron";
    config.productName = "Cobalt Heron";
    config.mfrName = "Orchid Works";
    config.vendorVersion = 0x10000;
    config.uniqueID = kit::FourCC("CbHn");
    config.mfrID = kit::FourCC("OrWk");
    config.plugDoesMidiIn = true;
    config.plugDoesChunks = true;
    return config;
}

class StandIn final : public kit::IPlug {
public:
    explicit StandIn(const kit::InstanceInfo& info) : kit::IPlug(info, StandInConfig()) {}

    void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
        const int nIn = NInChansConnected();
        for (int c = 0; c < NOutChansConnected(); ++c) {
            if (nIn == 0) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
            else if (outputs[c] != inputs[std::min(c, nIn - 1)])
                std::memmove(outputs[c], inputs[std::min(c, nIn - 1)], sizeof(double) * static_cast<std::size_t>(nFrames));
        }
    }
    bool SerializeState(kit::IByteChunk&) const override { return true; }
    int UnserializeState(const kit::IByteChunk& chunk, int startPos) override {
        return startPos >= 0 && startPos <= chunk.Size() ? startPos : -1;
    }
};

}  // namespace

std::unique_ptr<kit::IPlug> MakeEffect(const kit::InstanceInfo& info) { return std::make_unique<StandIn>(info); }

int KeepTailsParam() { return -1; }

}  // namespace heron::vst3
