#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/core/idle_timer.h"
#include "kit/vst3/vst3_plug.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace kit {

class UiThreadTimer;
class Vst3View;

// The SDK's interfaces declare no destructor, in the COM manner: an object is destroyed by its own
// release(), never deleted through an interface pointer, and its own destructor is private. So
// -Wnon-virtual-dtor's complaint about the interfaces' public destructors does not apply here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The kit's VST3 wrapper: one object that is the component, the audio processor and the edit controller
// of one instance, carrying one plug-in (vst3::Plug). It owns the plug-in for its whole life.
// Its definitions are spread over iplug_vst3*.cpp by the interface they serve (iplug_vst3.cpp lists them).
//
// Parameters as the host sees them: the plug-in's parameters under their indices as identifiers; then,
// unless the plug-in has a bypass switch of its own (which is then flagged as the bypass parameter), the
// host bypass (kBypassParamId, flagged as the bypass parameter); then, when the plug-in has built-in
// presets, the program change (kProgramParamId) of the one program list they form; then, when it takes MIDI,
// hidden parameters for the controllers 0..127, channel pressure (128) and pitch bend (129) of the first
// MIDI channel (kMidiCCParamBase + controller), which the host maps its MIDI controllers onto and which
// reach the plug-in as MIDI messages.
//
// State: the plug-in's own bytes, then an int32 bypass flag (little-endian, 1 when the host bypass is on).
// With the plug-in's own switch as the host bypass the flag mirrors that switch, and a flag of 1 read
// back turns it on (a state saved while the wrapper had a host bypass of its own); a flag of 0 leaves it
// as the plug-in's bytes set it. A stream that the plug-in refuses, or that lacks the flag, changes
// nothing and is refused.
//
// Processing cuts the host block at every parameter change point, so each change takes effect at its
// frame; MIDI events reach the plug-in before the piece they fall into, with offsets relative to it.
//
// Calls to the host (edit steps, restarts) are never made from inside a host call or the idle task, and
// never while another host call is inside the plug-in: a host may hold a lock of its own around its call
// and take it again in the callback. They wait in a queue that DeliverHostCalls empties afterwards.
//
// Program changes apply in the order the host made them. One from setParamNormalized loads at once; one
// from the parameter queue loads at the next idle tick, and the parameters the host changes after it
// keep the host's values through that load. The same change sent both ways loads once; picking the
// current preset again through setParamNormalized loads it again.
class IPlugVST3 final : public Steinberg::Vst::IComponent,
                        public Steinberg::Vst::IAudioProcessor,
                        public Steinberg::Vst::IEditController,
                        public Steinberg::Vst::IProcessContextRequirements,
                        public Steinberg::Vst::IMidiMapping,
                        public Steinberg::Vst::IUnitInfo,
                        private vst3::HostEdits {
public:
    static constexpr Steinberg::Vst::ParamID kBypassParamId = 0x10000;
    static constexpr Steinberg::Vst::ParamID kProgramParamId = 0x10001;
    static constexpr Steinberg::Vst::ProgramListID kPresetListId = 1;
    static constexpr Steinberg::Vst::ParamID kMidiCCParamBase = 0x20000;
    static constexpr int kNumMidiControllers = 130;  // 0..127, channel pressure, pitch bend
    // The largest magnitude an output sample of a channel flagged silent may have (see process()).
    static constexpr double kSilenceLevel = 0.000132184039;
    // Frames converted per call to the plug-in on the 32-bit path and for tails through the host bypass.
    static constexpr int kScratchFrames = 1024;

    // A new instance with one reference, as the host's FUnknown, or null when the plug-in cannot be made.
    // Never throws.
    static Steinberg::FUnknown* Create(vst3::MakePlugFunction makePlug);

    IPlugVST3(const IPlugVST3&) = delete;
    IPlugVST3& operator=(const IPlugVST3&) = delete;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase (shared by the component and the controller). A second initialize or terminate in a
    // row does nothing.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // Shared by the component and the controller: the one object has one state.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    // "editor" gives the editor's view (Vst3View) when the plug-in has an editor; any other name none.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;

    // IUnitInfo: one unit (the root) with the built-in presets as its program list.
    Steinberg::int32 PLUGIN_API getUnitCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return mNPresets > 0 ? 1 : 0; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::CString attributeId,
                                                 Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId,
                                                      Steinberg::int32 programIndex, Steinberg::int16 midiPitch,
                                                      Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return 0; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 busIndex, Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                     Steinberg::IBStream* data) override;

    // Delivers the host callbacks waiting in the queue (edit steps, restarts), in the order they were
    // raised, on the calling thread. A callback raised while a host call or the idle task is inside the
    // plug-in waits here: the host may hold a lock of its own around its call into us and take it again in
    // the callback. So this delivers nothing while any thread but the audio thread is inside the plug-in
    // (a host call, or the idle task) or another thread is delivering, and stops early when a host call
    // begins; what is left waits for the next delivery. The kit's idle thread calls it after every idle
    // task; a host run loop that drives the idle instead calls it the same way after the task.
    void DeliverHostCalls();

    // For tests of the wrapper: the plug-in it carries.
    vst3::Plug* GetPlug() const { return mPlug.get(); }

private:
    friend class Vst3View;

    explicit IPlugVST3(vst3::MakePlugFunction makePlug);
    ~IPlugVST3();

    // vst3::HostEdits, called by the plug-in on the host's threads (its idle task included).
    void BeginEdit(int paramIdx) override;
    void PerformEdit(int paramIdx, double normalizedValue) override;
    void EndEdit(int paramIdx) override;

    // A call to the host's component handler: one step of an edit, or the news that values changed.
    struct HostCall {
        enum Kind : std::uint8_t { kBegin, kPerform, kEnd, kRestart } kind;
        Steinberg::Vst::ParamID id;
        double value;
    };
    // Queues the call (nothing without a handler) and delivers the queue at once when no thread is inside
    // the plug-in; otherwise a later DeliverHostCalls does, after the call that raised it has returned.
    void CallHost(const HostCall& call);
    static void Deliver(Steinberg::Vst::IComponentHandler* handler, const HostCall& call);

    // A non-audio thread inside the plug-in (a host call or the idle task): counted in mBusy from before it
    // waits for mUiMutex until after it let go, so that no host callback starts meanwhile.
    class Busy {
    public:
        explicit Busy(IPlugVST3& self) : mSelf(self) { mSelf.mBusy.fetch_add(1); }
        ~Busy() { mSelf.mBusy.fetch_sub(1); }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        IPlugVST3& mSelf;
    };
    class InsidePlug {
    public:
        explicit InsidePlug(IPlugVST3& self) : mBusy(self), mLock(self.mUiMutex) {}

    private:
        Busy mBusy;
        std::lock_guard<std::recursive_mutex> mLock;
    };

    void RunIdle();
    // The idle task's timer: the UI thread's window timer on Windows, else the kit's idle thread.
    void StartIdle();
    void StopIdle();
    bool IdleOnUiThread() const;

    // The editor's view. While one is attached on Linux, the host's run loop drives the idle task
    // (PollIdleFromView) and the kit's idle thread is stopped; ViewReturnsIdle starts it again. On Windows
    // the idle task stays on its window's timer, which runs on the same thread as the view. Never called
    // under mUiMutex. False when another view of this instance is attached: one editor at a time.
    bool ViewTakesIdle(Vst3View* view);
    void ViewReturnsIdle(Vst3View* view);
    void PollIdleFromView(double nowSeconds);
    // The host callbacks that editor events raised, delivered after the events were handled.
    void DeliverViewCalls() { DeliverHostCalls(); }
    bool IsPlugParam(Steinberg::Vst::ParamID id) const { return id < static_cast<Steinberg::Vst::ParamID>(mNParams); }
    int MidiController(Steinberg::Vst::ParamID id) const;  // -1 for none
    int ControllerParamStart() const { return mNParams + (OwnBypass() ? 0 : 1) + (mNPresets > 0 ? 1 : 0); }
    // Whether the plug-in's own switch is the host's bypass, and whether `id` is the wrapper's own one.
    bool OwnBypass() const { return mBypassParam >= 0; }
    bool IsWrapperBypass(Steinberg::Vst::ParamID id) const { return !OwnBypass() && id == kBypassParamId; }
    int PresetIndex(double normalized) const;
    // Restores a built-in preset and tells the host that parameter values changed; host UI side only.
    // For the host's own pick (reportFirst), the values go out as output changes instead (see below).
    bool LoadPreset(int index, bool reportFirst = false);
    // A preset the host picked through setParamNormalized. A host that keeps its own copy of the values
    // (Ardour) compares that copy with the plug-in's values when restartComponent comes, and counts
    // every difference as an edit of the plug-in's own, which marks its freshly loaded preset modified.
    // Such a copy holds 32-bit floats, so no value a float cannot hold ever compares equal. So the next
    // process call reports every parameter's new value as an output change (taken into the host's copy
    // quietly), and once a block after that one has begun, the host has read them all: no restart
    // follows. Without processing, the restart goes after kPickReportTicks idle ticks.
    void AskPickReport();                                          // under mUiMutex
    void WritePickReport(Steinberg::Vst::IParameterChanges* out);  // audio thread
    void NotePickReportRead();                                     // audio thread, block start
    void RestartAfterPickReport();                                 // idle task, under mUiMutex
    static constexpr int kPickReportTicks = 25;                    // half a second of idle ticks
    enum PickReport : int { kNoPickReport, kPickReportAsked, kPickReportWritten, kPickReportRead };
    // Program changes. A twin slot holds a program change that arrived through one way (setParamNormalized
    // or the parameter queue) and may arrive once more through the other: (frame stamp << 16) | (preset + 1),
    // 0 for none. TakeTwin consumes it when `preset` is its preset and it is at most mTwinWindowFrames of
    // processed audio old.
    std::uint64_t TwinStamp(int preset) const;
    bool TakeTwin(std::atomic<std::uint64_t>& slot, int preset);
    // Loads the program change that the audio thread left, if any, then sets the parameters the host
    // changed after it back to the host's values; under mUiMutex.
    // hostPick: the host's setParamNormalized of the same change came in meanwhile (LoadPreset's reportFirst).
    void LoadPendingProgram(bool hostPick = false);
    // A host change of parameter `index` while a program change waits: it must outlive that load.
    void NoteChangeAfterProgram(int index, double normalized);
    void ForgetChangesAfterProgram();
    bool HasAudioInput() const { return mMaxInputs > 0; }
    bool InputArrangementLegal(int channels) const;

    // Audio thread.
    template <typename Sample>
    void ProcessAudio(Steinberg::Vst::ProcessData& data, int nIn, int nOut);
    template <typename Sample>
    void RunPiece(Sample** in, Sample** out, int nIn, int nOut, int start, int frames, bool bypassed, bool tails);
    void CallPlug(double** in, double** out, int blockOffset, int frames);
    void ApplyChange(Steinberg::Vst::ParamID id, double value, int pieceOffset);
    void DeliverEvents(Steinberg::Vst::IEventList* events, int from, int to, int numSamples);

    std::atomic<Steinberg::int32> mRefCount{1};
    std::unique_ptr<vst3::Plug> mPlug;
    int mNParams = 0;
    int mBypassParam = -1;  // the plug-in's own bypass switch, or -1 (see vst3::Plug::BypassParam)
    std::vector<std::pair<int, int>> mIoConfigs;
    int mMaxInputs = 0;
    bool mMidiIn = false;
    int mNPresets = 0;

    // Serialises the host's non-audio calls into the plug-in with the idle task. Never held while the host
    // is called.
    std::recursive_mutex mUiMutex;
    std::atomic<int> mBusy{0};  // threads inside the plug-in but the audio thread (see Busy)
    // The host's handler and the callbacks waiting for it. mHostCallsMutex is held only to change these,
    // never while calling the host or the plug-in.
    std::mutex mHostCallsMutex;
    Steinberg::Vst::IComponentHandler* mHandler = nullptr;  // one reference held
    std::vector<HostCall> mHostCalls;
    bool mDelivering = false;                     // a thread is inside DeliverHostCalls
    bool mInitialized = false;                    // under mUiMutex
    Steinberg::FUnknown* mHostContext = nullptr;  // one reference held while initialised; under mUiMutex
    Vst3View* mView = nullptr;                    // the attached view, not owned; under mUiMutex
    bool mViewDrivesIdle = false;                 // under mUiMutex
    // Edits the plug-in began and has not ended, per parameter: a perform outside them is wrapped in a
    // begin and an end of its own, as hosts expect. Under mUiMutex.
    std::vector<int> mOpenGestures;
    // The plug-in's idle task every 20 ms while initialised: no Linux host offers a run loop without an
    // open editor, so the kit's own timer thread drives it there.
    IdleTimer mIdle;
#if SMTG_OS_WINDOWS
    // Windows: the idle task runs on the thread that made the instance (the host's UI thread), from the
    // timer of a message-only window of that thread, whether or not a view is open; the thread above is
    // used only when no such window could be made.
    std::unique_ptr<UiThreadTimer> mUiIdle;
#endif

    // process() and the resets of (de)activation exclude each other without the audio thread ever
    // waiting: kProcessOpen while active and not being reset, kProcessInside while a process call runs.
    // A call that finds the processor closed, or another call inside (a host breaking the one-audio-thread
    // rule), outputs silence and touches nothing. A reset closes first and then waits for the call inside
    // to leave: it takes no lock and waits for nothing, so that is one block's work.
    static constexpr std::uint32_t kProcessOpen = 1;
    static constexpr std::uint32_t kProcessInside = 2;
    std::atomic<std::uint32_t> mProcessGate{0};
    // Closes the gate; false when a call was still inside after kProcessPatience (the reset must not run).
    bool CloseProcessing();
    void OpenProcessing() { mProcessGate.fetch_or(kProcessOpen, std::memory_order_release); }
    // The refused call's output: every connected output channel zero and flagged silent.
    static void OutputSilence(Steinberg::Vst::ProcessData& data, int nOut);
    int ConnectedInputs(const Steinberg::Vst::ProcessData& data) const;
    int ConnectedOutputs(const Steinberg::Vst::ProcessData& data) const;

    // Bus and processing setup; changed only while inactive.
    int mInputChannels = 2;
    bool mInputActive = true, mOutputActive = true, mEventInputActive = true;
    double mSampleRate = 0.0;
    int mMaxBlockSize = 0;
    Steinberg::int32 mSampleSize = Steinberg::Vst::kSample32;
    bool mActive = false;

    std::atomic<bool> mHostBypass{false};
    // The program change: its value as the host set it. A change from the parameter queue is loaded by the
    // next idle tick (restoring a preset locks and allocates): mPendingProgram holds it as
    // (arrival << 16) | (preset + 1), 0 for none, so that the idle task can tell a newer arrival of the
    // same preset from the one it loaded. The parameters the host changes while it waits are marked in
    // mChangedAfterProgram (a bit per parameter) with their values in mHostValues.
    std::atomic<double> mProgramValue{0.0};
    std::atomic<std::uint64_t> mPendingProgram{0};
    std::uint64_t mProgramArrivals = 0;  // audio thread only
    std::vector<std::atomic<std::uint64_t>> mChangedAfterProgram;
    std::unique_ptr<std::atomic<double>[]> mHostValues;
    // A host sends one program change twice: setParamNormalized, then the next process call's queue (or
    // the other way round). The second arrival of the same preset within half a second of processed audio
    // is that same change and loads nothing, so the edits made between the two survive.
    std::atomic<std::uint64_t> mPickAwaitingQueue{0};
    std::atomic<std::uint64_t> mQueueAwaitingPick{0};
    std::atomic<std::int64_t> mFramesProcessed{0};
    std::atomic<int> mPickReport{kNoPickReport};
    int mPickReportWait = -1;  // idle ticks the restart has waited for the report, -1 for none; mUiMutex
    std::atomic<std::int64_t> mTwinWindowFrames{24000};
    std::array<std::atomic<double>, kNumMidiControllers> mControllerValues{};

    // Audio thread only.
    vst3::BlockTransport mTransport;
    std::vector<double> mScratch;  // 6 x kScratchFrames: two inputs, two outputs, two zero inputs
};
#pragma GCC diagnostic pop

}  // namespace kit
