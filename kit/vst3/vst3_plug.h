#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit {
class IEditorDelegate;
}

namespace kit::vst3 {

// How the host shows one parameter.
struct ParamDesc {
    std::string name;
    std::string units;
    int stepCount = 0;  // 0 continuous, 1 a toggle, n for n + 1 whole values
    double defaultNormalized = 0.0;
    bool automatable = true;
    bool isList = false;  // shown as a list of its value texts
    bool hidden = false;  // kept out of the host's lists
};

// The host's transport for the coming block, as the process context gave it.
struct BlockTransport {
    double tempo = 120.0;  // beats per minute, not clamped
    double ppqPos = 0.0;   // quarter notes at the block's first frame
    double samplePos = 0.0;
    bool running = false;
    int numerator = 4;
    int denominator = 4;
};

// One short MIDI message at a frame offset inside the coming (sub-)block.
struct MidiMessage {
    std::int32_t offset = 0;
    std::uint8_t status = 0, data1 = 0, data2 = 0;
};

// What the plug-in asks of the host: the three steps of an edit the host should record. The wrapper
// implements it and forwards to the host's component handler.
class HostEdits {
public:
    virtual ~HostEdits() = default;
    virtual void BeginEdit(int paramIdx) = 0;
    virtual void PerformEdit(int paramIdx, double normalizedValue) = 0;
    virtual void EndEdit(int paramIdx) = 0;
};

// What the VST3 wrapper needs of the plug-in it carries. The kit's plug-in base is reached through an
// implementation of this class; the wrapper itself knows no plug-in.
//
// Threads, as the wrapper calls them: the processing calls (SetChannelConnections, SetTimeInfo,
// ProcessMidiMsg, ProcessBlock and SetParameterFromHost with an offset of 0 or more) come on the audio
// thread and must not lock or allocate; Reset comes while no block runs; the rest comes on the host's
// other threads, serialised by the wrapper, never two at once.
class Plug {
public:
    virtual ~Plug() = default;

    virtual int NParams() const = 0;
    virtual ParamDesc DescribeParam(int paramIdx) const = 0;
    virtual double GetParamNormalized(int paramIdx) const = 0;
    virtual double ToPlain(int paramIdx, double normalized) const = 0;
    virtual double ToNormalized(int paramIdx, double plain) const = 0;
    virtual std::string DisplayText(int paramIdx, double normalized) const = 0;
    // False when the text is no value of the parameter.
    virtual bool TextToNormalized(int paramIdx, const std::string& text, double& normalized) const = 0;
    // A change the host made. sampleOffset is the frame in the coming block, or -1 outside processing.
    virtual void SetParameterFromHost(int paramIdx, double normalized, int sampleOffset) = 0;

    // Channel arrangements: (inputs, outputs) pairs the plug-in can run.
    virtual std::vector<std::pair<int, int>> IOConfigs() const = 0;
    virtual bool DoesMidiIn() const = 0;
    virtual int Latency() const = 0;

    virtual void SetChannelConnections(int nIn, int nOut) = 0;
    // Whether processing can run at this rate; the wrapper refuses any other in its set-up.
    virtual bool SupportsSampleRate(double sampleRate) const = 0;
    virtual void Reset(double sampleRate, int blockSize) = 0;
    virtual void SetTimeInfo(const BlockTransport& transport) = 0;
    virtual void ProcessMidiMsg(const MidiMessage& msg) = 0;
    // One pointer per connected channel; nFrames may be 0.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames) = 0;

    // The plug-in's own state bytes, appended to `out`.
    virtual bool SerializeState(std::vector<std::uint8_t>& out) = 0;
    // Reads the state at the start of `data`; returns the number of bytes it used, or -1 when the bytes are
    // refused (and then nothing changed).
    virtual int UnserializeState(const std::uint8_t* data, int size) = 0;

    virtual void OnIdle() = 0;

    // Built-in presets: how many, their names, and restoring one (false when the plug-in refuses it).
    // Restoring runs on the host's user-interface side, never on the audio thread.
    virtual int NPresets() const { return 0; }
    virtual std::string PresetName(int /*idx*/) const { return std::string(); }
    virtual bool RestorePreset(int /*idx*/) { return false; }

    // The plug-in's own bypass switch (a parameter of two values), or -1 when it has none. With one, that
    // parameter is the host's bypass: the host sees it flagged as the bypass parameter and no second one,
    // and the plug-in does the bypassing itself. Without one, the wrapper adds the host's bypass
    // parameter and passes the input through itself.
    virtual int BypassParam() const { return -1; }

    // While the wrapper's own host bypass is on, true asks it to keep the plug-in running on silence and add
    // what it still plays (its tails) to the passed-through input; false passes the input through alone.
    virtual bool KeepsTailsWhenBypassed() const { return false; }

    // The plug-in's editor side (its make-graphics and layout hooks), or null for a plug-in without an
    // editor. Used on the host's user-interface thread only.
    virtual IEditorDelegate* GetEditorDelegate() { return nullptr; }
};

// Makes the plug-in of a new instance; `host` outlives it. Returns null (or throws) when it cannot.
using MakePlugFunction = std::unique_ptr<Plug> (*)(HostEdits& host);

}  // namespace kit::vst3
