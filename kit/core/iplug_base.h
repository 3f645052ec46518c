#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/ibytechunk.h"
#include "kit/core/imidi.h"
#include "kit/core/iparam.h"
#include "kit/core/iplug_structs.h"

namespace kit {

class IGraphics;  // the drawing surface; defined by the kit's graphics layer

// What an open editor takes from its delegate: the current value of one parameter, normalised, and the
// request to show an icon on its window. The graphics layer implements it while an editor is open; a
// test may attach its own.
class IEditorView {
public:
    virtual ~IEditorView() = default;
    virtual void OnParamValueFromDelegate(int paramIdx, double normalizedValue) = 0;
    // Shows the icon group resourceId of the program's own resources on the top-level window that holds
    // the editor, at the system's large and small icon sizes (Windows; a window system without icon
    // resources does nothing). False when nothing was set: no window, or no icon of that id.
    virtual bool SetTopLevelIcon(int resourceId) {
        (void)resourceId;
        return false;
    }
};

// The two brackets of a host edit (a gesture) of one parameter: the host records what comes between one
// begin and its end as one step. The editor's delegate takes them for the kit's controls; a product's own
// view of its plug-in may take them too, so that one held edit (kit/graphics/held_edit.h) serves both.
// User-interface thread. Nothing happens when there is no host.
class IEditGestures {
public:
    virtual ~IEditGestures() = default;
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
};

// The editor's side of the plug-in: what controls call, and what the kit calls when the editor window
// opens and closes. All of it runs on the user-interface thread.
class IEditorDelegate : public IEditGestures {
public:
    virtual ~IEditorDelegate() = default;

    virtual IParam* GetParam(int paramIdx) = 0;
    virtual const IParam* GetParam(int paramIdx) const = 0;
    virtual int NParams() const = 0;
    // A number that changes whenever any parameter's value changes, from any thread; the values read
    // after it are at least as new as it is. False when the delegate keeps none: then whoever shows the
    // values reads them all each time.
    virtual bool ParamChangeSerial(std::uint64_t& serial) const {
        (void)serial;
        return false;
    }

    // The kit calls these after the editor window opened and before it closes.
    virtual void OnUIOpen() {}
    virtual void OnUIClose() {}

    // The edit from the editor: sets the parameter from the normalised value, informs the host (the
    // perform step of an edit) and calls OnParamChange with the source kUI. An index outside the
    // parameters is ignored.
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
    // Begin and end of a host edit of one parameter: IEditGestures.

    // Sends one value to the open editor's controls (nothing while no editor is attached).
    void SendParameterValueFromDelegate(int paramIdx, double normalizedValue) {
        if (IEditorView* view = mEditorView.load(std::memory_order_acquire))
            view->OnParamValueFromDelegate(paramIdx, normalizedValue);
    }
    // The resend: every parameter's current value, in index order, to the open editor's controls.
    void SendCurrentParamValuesFromDelegate();

    // The editor attaches itself while it is open (null detaches). The view must outlive the attachment.
    void AttachEditorView(IEditorView* view) { mEditorView.store(view, std::memory_order_release); }
    IEditorView* GetEditorView() const { return mEditorView.load(std::memory_order_acquire); }

    // The two hooks of the editor, stored for the graphics layer: one makes the drawing surface (called
    // each time the editor opens; the graphics layer owns what it returns), the other builds the editor
    // on it. Set once at construction.
    using MakeGraphicsFunc = std::function<IGraphics*()>;
    using LayoutFunc = std::function<void(IGraphics*)>;
    MakeGraphicsFunc mMakeGraphicsFunc;
    LayoutFunc mLayoutFunc;

    // The texts a host shows for parameter values, so that they read as the editor's do: one formats a
    // value (in the parameter's own unit), the other reads a typed text into such a value. Set once at
    // construction, or left empty; where one is empty, gives an empty text or refuses a text, the
    // parameter's own display text and number reading serve instead.
    using ValueTextFunc = std::function<std::string(int paramIdx, double value)>;
    using ParseValueFunc = std::function<bool(int paramIdx, const std::string& text, double& value)>;
    ValueTextFunc mValueTextFunc;
    ParseValueFunc mParseValueFunc;

private:
    std::atomic<IEditorView*> mEditorView{nullptr};
};

// The plug-in's identity, its parameters and its preset slots, from its configuration.
class IPluginBase : public IEditorDelegate {
public:
    explicit IPluginBase(const IPlugConfig& config);

    IParam* GetParam(int paramIdx) override;
    const IParam* GetParam(int paramIdx) const override;
    int NParams() const override { return mNParams; }
    bool ParamChangeSerial(std::uint64_t& serial) const override {
        serial = mParamChanges.load(std::memory_order_acquire);
        return true;
    }

    const std::string& GetPluginName() const { return mPluginName; }
    const std::string& GetProductName() const { return mProductName; }
    const std::string& GetMfrName() const { return mMfrName; }
    int GetPluginVersion() const { return mConfig.vendorVersion; }
    // "major.minor.bugfix" from the packed version.
    std::string GetPluginVersionStr() const;
    int GetUniqueID() const { return mConfig.uniqueID; }
    int GetMfrID() const { return mConfig.mfrID; }
    const IPlugConfig& GetConfig() const { return mConfig; }
    bool DoesMIDIIn() const { return mConfig.plugDoesMidiIn; }
    bool DoesStateChunks() const { return mConfig.plugDoesChunks; }
    bool HasUI() const { return mConfig.plugHasUI; }

    // The host identity code the wrapper gave at creation (EHost).
    int GetHost() const { return mHost; }

    // Preset slots, as many as the configuration asks for. MakePresetFromChunk fills the next empty slot
    // with a name and a chunk; false once every slot is filled. Slots never filled have an empty name
    // and chunk.
    bool MakePresetFromChunk(const char* name, const IByteChunk& chunk);
    int NPresets() const { return static_cast<int>(mPresets.size()); }
    // Null for an index outside the slots.
    const char* GetPresetName(int idx) const;
    const IByteChunk* GetPresetChunk(int idx) const;

    // The plug-in's whole state as one chunk (for the host's project). The kit's forms store nothing
    // and refuse every chunk; a plug-in that keeps state overrides both.
    virtual bool SerializeState(IByteChunk& chunk) const;
    // Reads the state at startPos; returns the position after it, or -1 when the chunk is refused (and
    // then nothing may have changed).
    virtual int UnserializeState(const IByteChunk& chunk, int startPos);

protected:
    IPlugConfig mConfig;
    int mHost = kHostUnknown;

private:
    struct IPreset {
        bool initialized = false;
        std::string name;
        IByteChunk chunk;
    };

    std::string mPluginName, mProductName, mMfrName, mChannelIO, mBundleID, mAppGroupID;
    int mNParams = 0;
    std::unique_ptr<IParam[]> mParams;
    std::atomic<std::uint64_t> mParamChanges{0};  // bumped by every parameter's change (IParam)
    std::vector<IPreset> mPresets;
};

// The host-facing side: parameter changes from the host and from the editor, the host's edit
// notifications, the idle task and the steady clock.
class IPlugAPIBase : public IPluginBase {
public:
    IPlugAPIBase(const InstanceInfo& info, const IPlugConfig& config);

    // A parameter change in both its forms. The long form (source, frame offset within the coming block,
    // -1 for none) is what the kit calls; it calls the one-argument form, which plug-ins override.
    virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset);
    virtual void OnParamChange(int paramIdx) { (void)paramIdx; }

    // Run by the kit's idle timer every 20 ms on the user-interface thread.
    virtual void OnIdle() {}

    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;

    // The wrapper's entry for a change the host made (automation, its generic editor): sets the
    // parameter from the normalised value and calls OnParamChange(kHost, sampleOffset). The host is not
    // informed of its own change. An index outside the parameters is ignored.
    void SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);

    // Every parameter back to its default, each followed by OnParamChange(kReset).
    void DefaultParamValues();

    // Applies a preset slot: UnserializeState with its chunk. False for an empty slot, an index outside
    // the slots, or a chunk the plug-in refuses.
    bool RestorePreset(int idx);

    // Seconds of the steady clock (the wrapper's clock when it gave one).
    double SteadyNowSeconds() const;

private:
    IHostCallbacks* mHostCallbacks = nullptr;
    const IClock* mClock = nullptr;
};

// The processing side: sample rate, block size, connected channels and the block's transport, all set
// by the wrapper, and the three operations a plug-in overrides.
class IPlugProcessor {
public:
    explicit IPlugProcessor(const IPlugConfig& config);
    virtual ~IPlugProcessor() = default;

    // One block: inputs and outputs hold one pointer per channel of the widest arrangement; only the
    // connected ones are valid. Audio thread.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames) = 0;
    // Every incoming message, on the audio thread, before the block it falls into. The kit's form drops it.
    virtual void ProcessMidiMsg(const IMidiMsg& msg) { (void)msg; }
    // The wrapper (re)starts processing with the sample rate and block size set. No block runs meanwhile.
    virtual void OnReset() {}
    // Whether the plug-in can process at this rate. A wrapper asks before it accepts a rate from a host,
    // so that a rate the plug-in would refuse is never accepted and then played as silence.
    virtual bool SupportsSampleRate(double sampleRate) const { return std::isfinite(sampleRate) && sampleRate > 0; }

    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
    int NInChansConnected() const { return mInConnected.load(std::memory_order_relaxed); }
    int NOutChansConnected() const { return mOutConnected.load(std::memory_order_relaxed); }
    int MaxNChannels(ERoute route) const { return route == kInput ? mMaxIn : mMaxOut; }
    // True when the arrangement is one of the configuration's.
    bool LegalIO(int nIn, int nOut) const;
    int GetLatency() const { return mLatency; }

    // The block's transport; audio thread.
    const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
    double GetTempo() const { return mTimeInfo.mTempo; }
    double GetPPQPos() const { return mTimeInfo.mPPQPos; }
    bool GetTransportIsRunning() const { return mTimeInfo.mTransportIsRunning; }

    // The wrapper's setters. Channel counts are clamped to 0 .. the widest arrangement.
    void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate, std::memory_order_relaxed); }
    void SetBlockSize(int blockSize) { mBlockSize.store(blockSize, std::memory_order_relaxed); }
    void SetChannelConnections(int nInConnected, int nOutConnected);
    void SetTimeInfo(const ITimeInfo& timeInfo) { mTimeInfo = timeInfo; }

    const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }

private:
    std::vector<IOConfig> mIOConfigs;
    int mMaxIn = 0, mMaxOut = 0, mLatency = 0;
    std::atomic<double> mSampleRate{0.0};
    std::atomic<int> mBlockSize{0};
    std::atomic<int> mInConnected{0}, mOutConnected{0};
    ITimeInfo mTimeInfo;
};

// The plug-in base of every deliverable: the host-facing side and the processing side in one object.
// The deliverable's wrapper (VST3 or standalone) holds the plug-in and drives both sides; what differs
// between deliverables reaches the plug-in only through the InstanceInfo.
class IPlug : public IPlugAPIBase, public IPlugProcessor {
public:
    IPlug(const InstanceInfo& info, const IPlugConfig& config) : IPlugAPIBase(info, config), IPlugProcessor(config) {}
};

}  // namespace kit
