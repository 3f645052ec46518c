#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "kit/core/iplug_base.h"

namespace kit {

// A host without audio devices or windows, for tests and benchmarks. It plays every part a real host
// plays towards a plug-in: it sets the sample rate, block size and connected channels and calls
// OnReset, owns double buffers for up to two inputs and two outputs, gives each block its transport
// (advancing the position by the block's length while running) and its MIDI messages, records the
// begin/perform/end edits the plug-in sends, runs OnIdle when asked, stands in for an open editor, and
// is the plug-in's steady clock, which only moves when the test moves it.
//
// Threads: ProcessBlock, AddMidi and the transport belong to one audio thread; the clock may be read and
// moved from any thread; the edit log is locked and may be read from any thread.
class HeadlessHost : public IHostCallbacks, public IClock, public IEditorView {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kMidiCapacity = 1024;

    struct Edit {
        enum Kind { kBegin, kPerform, kEnd };
        Kind kind;
        int paramIdx;
        double normalized;  // perform only
        bool operator==(const Edit&) const = default;
    };

    HeadlessHost();

    // The instance information to construct the plug-in with: this host, its clock, and a host code.
    InstanceInfo Info(int hostCode = kHostUnknown) { return {this, this, hostCode}; }
    // The plug-in this host drives; not owned. Attach before anything else.
    void Attach(IPlug* plug) { mPlug = plug; }
    IPlug* Plug() const { return mPlug; }

    // Sets sample rate, block size and connected channels, sizes the buffers to at least maxFrames, and
    // calls OnReset.
    void Reset(double sampleRate, int blockSize, int nIn = 2, int nOut = 2, int maxFrames = 0);
    // Only changes the connected channel counts (no reset).
    void Connect(int nIn, int nOut);
    void SetTransport(bool running, double tempo, double ppqPos);
    const ITimeInfo& Transport() const { return mTime; }

    // The host's channel buffers (maxFrames long). Outputs are left as the plug-in wrote them.
    std::vector<double>& Input(int ch) { return mIn[ch]; }
    std::vector<double>& Output(int ch) { return mOut[ch]; }
    void FillOutputs(double value);
    int MaxFrames() const { return mMaxFrames; }

    // Queues a message for the next block; it reaches ProcessMidiMsg right before that block. Dropped
    // (false) when kMidiCapacity are already waiting.
    bool AddMidi(const IMidiMsg& msg);

    // One block of nFrames (at most MaxFrames): MIDI first, then ProcessBlock with the transport, then
    // the position moves on by nFrames while the transport runs.
    void ProcessBlock(int nFrames);

    // Host automation: a value in the parameter's own unit, or normalised.
    void Automate(int paramIdx, double value, int sampleOffset = -1);
    void AutomateNormalized(int paramIdx, double normalized, int sampleOffset = -1);

    // One tick of the idle timer.
    void Idle() { mPlug->OnIdle(); }

    // Editor: attaches this host as the open editor's view and calls OnUIOpen, or the reverse.
    void OpenEditor();
    void CloseEditor();
    // Values the "editor" received from the delegate, and how many full resends (every parameter in
    // index order, ending at the last one) it saw.
    int ValuesReceived() const { return mValuesReceived.load(); }
    int Resends() const { return mResends.load(); }

    // The clock.
    double NowSeconds() const override { return mNow.load(std::memory_order_relaxed); }
    void SetNow(double seconds) { mNow.store(seconds, std::memory_order_relaxed); }
    void Advance(double seconds);

    // The edit log.
    std::vector<Edit> Edits() const;
    void ClearEdits();

    void BeginEdit(int paramIdx) override;
    void PerformEdit(int paramIdx, double normalizedValue) override;
    void EndEdit(int paramIdx) override;
    void OnParamValueFromDelegate(int paramIdx, double normalizedValue) override;
    // The icon resources the open editor asked its window for, in order (none is ever set).
    bool SetTopLevelIcon(int resourceId) override {
        mIconRequests.push_back(resourceId);
        return false;
    }
    const std::vector<int>& IconRequests() const { return mIconRequests; }

private:
    IPlug* mPlug = nullptr;
    int mMaxFrames = 0;
    std::vector<double> mIn[kMaxChannels], mOut[kMaxChannels];
    double* mInPtrs[kMaxChannels] = {};
    double* mOutPtrs[kMaxChannels] = {};
    std::vector<IMidiMsg> mMidi;
    ITimeInfo mTime;
    std::atomic<double> mNow{1000.0};
    mutable std::mutex mEditMutex;
    std::vector<Edit> mEdits;
    std::atomic<int> mValuesReceived{0}, mResends{0};
    std::vector<int> mIconRequests;
};

}  // namespace kit
