#pragma once
#include <functional>
#include <memory>

#include "kit/core/iplug_base.h"
#include "kit/vst3/vst3_plug.h"

namespace kit::vst3 {

// The VST3 wrapper's view of a plug-in built on the kit's plug-in base (IPlug): parameters, processing,
// state and idle pass straight through; the plug-in's host edits go to the wrapper's HostEdits.
class KitPlug final : public Plug, private IHostCallbacks {
public:
    using MakeFunction = std::function<std::unique_ptr<IPlug>(const InstanceInfo& info)>;

    // Constructs the plug-in through `make` with this adapter as its host. keepTailsParam is the index of
    // the plug-in's own "keep tails" switch, which decides what the wrapper's host bypass does with the
    // tails, or -1 when it has none. bypassParam is the index of the plug-in's own bypass switch, which
    // then is the host's bypass (see Plug::BypassParam), or -1. Returns null when `make` gives nothing;
    // lets make's exceptions through.
    static std::unique_ptr<KitPlug> Make(HostEdits& host, const MakeFunction& make, int keepTailsParam = -1,
                                         int bypassParam = -1);

    IPlug& GetIPlug() const { return *mPlug; }

    int NParams() const override { return mPlug->NParams(); }
    ParamDesc DescribeParam(int paramIdx) const override;
    double GetParamNormalized(int paramIdx) const override;
    double ToPlain(int paramIdx, double normalized) const override;
    double ToNormalized(int paramIdx, double plain) const override;
    std::string DisplayText(int paramIdx, double normalized) const override;
    // An entry's display text (case as shown, surrounding blanks ignored), or a number in the
    // parameter's unit, optionally followed by its unit label.
    bool TextToNormalized(int paramIdx, const std::string& text, double& normalized) const override;
    void SetParameterFromHost(int paramIdx, double normalized, int sampleOffset) override;

    std::vector<std::pair<int, int>> IOConfigs() const override;
    bool DoesMidiIn() const override { return mPlug->DoesMIDIIn(); }
    int Latency() const override { return mPlug->GetLatency(); }

    void SetChannelConnections(int nIn, int nOut) override { mPlug->SetChannelConnections(nIn, nOut); }
    bool SupportsSampleRate(double sampleRate) const override { return mPlug->SupportsSampleRate(sampleRate); }
    void Reset(double sampleRate, int blockSize) override;
    void SetTimeInfo(const BlockTransport& transport) override;
    void ProcessMidiMsg(const MidiMessage& msg) override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
        mPlug->ProcessBlock(inputs, outputs, nFrames);
    }

    bool SerializeState(std::vector<std::uint8_t>& out) override;
    int UnserializeState(const std::uint8_t* data, int size) override;

    void OnIdle() override { mPlug->OnIdle(); }
    int NPresets() const override { return mPlug->NPresets(); }
    std::string PresetName(int idx) const override;
    bool RestorePreset(int idx) override { return mPlug->RestorePreset(idx); }
    int BypassParam() const override { return mBypassParam; }
    bool KeepsTailsWhenBypassed() const override;
    IEditorDelegate* GetEditorDelegate() override { return mPlug.get(); }

private:
    KitPlug(HostEdits& host, int keepTailsParam, int bypassParam)
        : mHost(host), mKeepTailsParam(keepTailsParam), mBypassParam(bypassParam) {}

    void BeginEdit(int paramIdx) override { mHost.BeginEdit(paramIdx); }
    void PerformEdit(int paramIdx, double normalizedValue) override { mHost.PerformEdit(paramIdx, normalizedValue); }
    void EndEdit(int paramIdx) override { mHost.EndEdit(paramIdx); }

    HostEdits& mHost;
    int mKeepTailsParam;
    int mBypassParam;
    std::unique_ptr<IPlug> mPlug;
};

}  // namespace kit::vst3
