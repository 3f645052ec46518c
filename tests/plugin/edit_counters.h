#pragma once
// Counters on the edit path: how often each parameter's change reached the plug-in's OnParamChange (where
// it is cached and its latches run), and which values the open editor was sent.
#include <array>
#include <cstddef>
#include <vector>

#include "kit/core/iplug_base.h"
#include "plugin/kestrel.h"

class CountingKestrel : public Kestrel {
public:
    using Kestrel::Kestrel;
    using Kestrel::OnParamChange;

    void OnParamChange(int index) override {
        if (index >= 0 && index < kNumParams) ++taken[static_cast<std::size_t>(index)];
        Kestrel::OnParamChange(index);
    }
    // The parameters taken, each as often as it was taken, in index order.
    std::vector<int> Taken() const {
        std::vector<int> out;
        for (int i = 0; i < kNumParams; ++i)
            for (int n = 0; n < taken[static_cast<std::size_t>(i)]; ++n) out.push_back(i);
        return out;
    }
    void ClearTaken() { taken.fill(0); }

private:
    std::array<int, kNumParams> taken{};
};

// An open editor as the plug-in sees it: the parameters it was sent, in order.
class SentValues : public kit::IEditorView {
public:
    void OnParamValueFromDelegate(int paramIdx, double) override { sent.push_back(paramIdx); }
    std::vector<int> sent;
};
