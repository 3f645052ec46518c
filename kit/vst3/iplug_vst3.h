#pragma once
#include <array>
#include <atomic>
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

class Vst3View;

// The kit's VST3 wrapper: one object that is the component, the audio processor and the edit controller
// of one instance, carrying one plug-in (vst3::Plug). It owns the plug-in for its whole life.
//
// Parameters as the host sees them: the plug-in's parameters under their indices as identifiers; then
// the host bypass (kBypassParamId, flagged as the bypass parameter); then, when the plug-in has built-in
// presets, the program change (kProgramParamId) of the one program list they form; then, when it takes MIDI,
// hidden parameters for the controllers 0..127, channel pressure (128) and pitch bend (129) of the first
// MIDI channel (kMidiCCParamBase + controller), which the host maps its MIDI controllers onto and which
// reach the plug-in as MIDI messages.
//
// State: the plug-in's own bytes, then an int32 bypass flag (little-endian, 1 when the host bypass is on).
// A stream that the plug-in refuses, or that lacks the flag, changes nothing and is refused.
//
// Processing cuts the host block at every parameter change point, so each change takes effect at its
// frame; MIDI events reach the plug-in before the piece they fall into, with offsets relative to it.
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
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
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
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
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
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return nPresets_ > 0 ? 1 : 0; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::CString attributeId,
                                                 Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                      Steinberg::int16 midiPitch, Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return 0; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 busIndex, Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                     Steinberg::IBStream* data) override;

    // For tests of the wrapper: the plug-in it carries.
    vst3::Plug* GetPlug() const { return plug_.get(); }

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
    // Makes the call at once, or, from inside the idle task, once the task is over and uiMutex_ is free:
    // a host that hands the call to its own thread and waits must not find that thread waiting for us.
    void CallHost(const HostCall& call);
    static void Deliver(Steinberg::Vst::IComponentHandler* handler, const HostCall& call);

    void RunIdle();

    // The editor's view. While one is attached, the host's run loop drives the idle task (PollIdleFromView)
    // and the kit's idle thread is stopped; ViewReturnsIdle starts it again. Never called under uiMutex_.
    // False when another view of this instance is attached: one editor at a time.
    bool ViewTakesIdle(Vst3View* view);
    void ViewReturnsIdle(Vst3View* view);
    void PollIdleFromView(double nowSeconds);
    // The host callbacks that editor events raised, delivered after the events were handled.
    void DeliverViewCalls() {}
    bool IsPlugParam(Steinberg::Vst::ParamID id) const { return id < static_cast<Steinberg::Vst::ParamID>(nParams_); }
    int MidiController(Steinberg::Vst::ParamID id) const;  // -1 for none
    int ControllerParamStart() const { return nParams_ + 1 + (nPresets_ > 0 ? 1 : 0); }
    int PresetIndex(double normalized) const;
    // Restores a built-in preset and tells the host that parameter values changed; host UI side only.
    bool LoadPreset(int index);
    bool HasAudioInput() const { return maxInputs_ > 0; }
    bool InputArrangementLegal(int channels) const;

    // Audio thread.
    template <typename Sample>
    void ProcessAudio(Steinberg::Vst::ProcessData& data, int nIn, int nOut);
    template <typename Sample>
    void RunPiece(Sample** in, Sample** out, int nIn, int nOut, int start, int frames, bool bypassed, bool tails);
    void CallPlug(double** in, double** out, int blockOffset, int frames);
    void ApplyChange(Steinberg::Vst::ParamID id, double value, int pieceOffset);
    void DeliverEvents(Steinberg::Vst::IEventList* events, int from, int to, int numSamples);

    std::atomic<Steinberg::int32> refCount_{1};
    std::unique_ptr<vst3::Plug> plug_;
    int nParams_ = 0;
    std::vector<std::pair<int, int>> ioConfigs_;
    int maxInputs_ = 0;
    bool midiIn_ = false;
    int nPresets_ = 0;

    // Serialises the host's non-audio calls into the plug-in with the idle task (recursive: an idle task's
    // edit may come back into setParamNormalized on the same thread).
    std::recursive_mutex uiMutex_;
    Steinberg::Vst::IComponentHandler* handler_ = nullptr;  // one reference held; under uiMutex_
    bool inIdle_ = false;                                   // under uiMutex_
    std::vector<HostCall> idleCalls_;                       // under uiMutex_
    bool initialized_ = false;
    Steinberg::FUnknown* hostContext_ = nullptr;  // one reference held while initialised; under uiMutex_
    Vst3View* view_ = nullptr;                    // the attached view, not owned; under uiMutex_
    bool viewDrivesIdle_ = false;                 // under uiMutex_
    // Edits the plug-in began and has not ended, per parameter: a perform outside them is wrapped in a
    // begin and an end of its own, as hosts expect. Under uiMutex_.
    std::vector<int> openGestures_;
    // The plug-in's idle task every 20 ms while initialised: no host offers a run loop without an open
    // editor, so the kit's own timer thread drives it.
    IdleTimer idle_;

    // Bus and processing setup; changed only while inactive.
    int inputChannels_ = 2;
    bool inputActive_ = true, outputActive_ = true, eventInputActive_ = true;
    double sampleRate_ = 0.0;
    int maxBlockSize_ = 0;
    Steinberg::int32 sampleSize_ = Steinberg::Vst::kSample32;
    bool active_ = false;

    std::atomic<bool> hostBypass_{false};
    // The program change: its value as the host set it, and a preset chosen on the audio thread that
    // the next idle tick loads (-1 for none).
    std::atomic<double> programValue_{0.0};
    std::atomic<int> pendingPreset_{-1};
    std::array<std::atomic<double>, kNumMidiControllers> controllerValues_{};

    // Audio thread only.
    vst3::BlockTransport transport_;
    std::vector<double> scratch_;  // 6 x kScratchFrames: two inputs, two outputs, two zero inputs
};

}  // namespace kit
