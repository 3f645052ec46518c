#pragma once
#include <memory>
#include <vector>

#include "kit/core/headless_host.h"
#include "plugin/kestrel.h"

// A Kestrel driven by the head-less host: 48 kHz, 512-frame blocks, stereo in and out unless a test
// resets otherwise. The host is the plug-in's clock, so time only moves when a test moves it.
class KestrelTest : public ::testing::Test {
protected:
    kit::HeadlessHost host;
    std::unique_ptr<Kestrel> plug;

    void SetUp() override {
        plug = std::make_unique<Kestrel>(host.Info());
        host.Attach(plug.get());
    }

    void Reset(double sampleRate = 48000, int blockSize = 512, int nIn = 2, int nOut = 2, int maxFrames = 4096) {
        host.Reset(sampleRate, blockSize, nIn, nOut, maxFrames);
    }

    double Value(int index) const { return plug->GetParam(index)->Value(); }

    // Perform edits the host saw, as (index, value in the parameter's own unit).
    std::vector<std::pair<int, double>> Performs() const {
        std::vector<std::pair<int, double>> out;
        for (const auto& e : host.Edits())
            if (e.kind == kit::HeadlessHost::Edit::kPerform)
                out.emplace_back(e.paramIdx, plug->GetParam(e.paramIdx)->FromNormalized(e.normalized));
        return out;
    }
};
