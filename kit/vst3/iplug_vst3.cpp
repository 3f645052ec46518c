#include "kit/vst3/iplug_vst3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "kit/vst3/ui_timer.h"
#include "kit/vst3/vst3_stream.h"
#include "kit/vst3/vst3_strings.h"
#include "kit/vst3/vst3_view.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kit {
namespace {

constexpr int kMaxOutputs = 2;
constexpr int kMaxInputs = 2;
// Parameter queues followed individually in one block; further queues (a host would need more than
// every parameter twice over) take effect at the block's start.
constexpr int kMaxQueues = 512;

bool IsIid(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

int Round127(double normalized) {
    const double v = std::clamp(normalized, 0.0, 1.0) * 127.0;
    return static_cast<int>(std::lround(v));
}

// A normalised value from the host: NaN is refused, everything else is held to 0..1.
bool CleanNormalized(double value, double& out) {
    if (std::isnan(value)) return false;
    out = std::clamp(value, 0.0, 1.0);
    return true;
}

std::string ControllerName(int controller) {
    if (controller == kAfterTouch) return "MIDI Channel Pressure";
    if (controller == kPitchBend) return "MIDI Pitch Bend";
    return "MIDI CC " + std::to_string(controller);
}

}  // namespace

FUnknown* IPlugVST3::Create(vst3::MakePlugFunction makePlug) {
    if (!makePlug) return nullptr;
    try {
        auto* effect = new IPlugVST3(makePlug);
        return static_cast<IComponent*>(effect);
    } catch (...) {
        return nullptr;
    }
}

IPlugVST3::IPlugVST3(vst3::MakePlugFunction makePlug) : idle_([this] { RunIdle(); }) {
    for (auto& value : controllerValues_) value.store(0.0, std::memory_order_relaxed);
    // Pitch bend rests in the middle.
    controllerValues_[kPitchBend].store(0.5, std::memory_order_relaxed);
    scratch_.assign(6 * static_cast<std::size_t>(kScratchFrames), 0.0);
    plug_ = makePlug(*this);
    if (!plug_) throw std::bad_alloc();
    nParams_ = std::max(0, plug_->NParams());
    openGestures_.assign(static_cast<std::size_t>(nParams_), 0);
    ioConfigs_ = plug_->IOConfigs();
    midiIn_ = plug_->DoesMidiIn();
    nPresets_ = std::max(0, plug_->NPresets());
    changedAfterProgram_ = std::vector<std::atomic<std::uint64_t>>((static_cast<std::size_t>(nParams_) + 63) / 64);
    for (auto& word : changedAfterProgram_) word.store(0, std::memory_order_relaxed);
    hostValues_.reset(new std::atomic<double>[static_cast<std::size_t>(nParams_)]);
    for (int i = 0; i < nParams_; ++i) hostValues_[static_cast<std::size_t>(i)].store(0.0, std::memory_order_relaxed);
    for (const auto& io : ioConfigs_) maxInputs_ = std::max(maxInputs_, std::min(io.first, kMaxInputs));
    // Start with the widest input the plug-in can run with stereo out.
    inputChannels_ = InputArrangementLegal(2) ? 2 : (InputArrangementLegal(1) ? 1 : 0);
#if SMTG_OS_WINDOWS
    // Here, on the thread that makes the instance: the host's UI thread.
    uiIdle_ = UiThreadTimer::Create([this] { RunIdle(); });
#endif
}

IPlugVST3::~IPlugVST3() {
    {
        Busy busy(*this);  // no delivery starts while the idle thread is stopped
        StopIdle();
    }
    if (hostContext_) hostContext_->release();
    hostContext_ = nullptr;
    if (handler_) handler_->release();
    handler_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// FUnknown

tresult PLUGIN_API IPlugVST3::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (IsIid(iid, FUnknown::iid) || IsIid(iid, IPluginBase::iid) || IsIid(iid, IComponent::iid)) {
        *obj = static_cast<IComponent*>(this);
    } else if (IsIid(iid, IAudioProcessor::iid)) {
        *obj = static_cast<IAudioProcessor*>(this);
    } else if (IsIid(iid, IEditController::iid)) {
        *obj = static_cast<IEditController*>(this);
    } else if (IsIid(iid, IProcessContextRequirements::iid)) {
        *obj = static_cast<IProcessContextRequirements*>(this);
    } else if (IsIid(iid, IMidiMapping::iid) && midiIn_) {
        *obj = static_cast<IMidiMapping*>(this);
    } else if (IsIid(iid, IUnitInfo::iid) && nPresets_ > 0) {
        *obj = static_cast<IUnitInfo*>(this);
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef() { return static_cast<uint32>(refCount_.fetch_add(1) + 1); }

uint32 PLUGIN_API IPlugVST3::release() {
    const int32 left = refCount_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left > 0 ? static_cast<uint32>(left) : 0;
}

// ---------------------------------------------------------------------------------------------------
// IPluginBase

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context) {
    InsidePlug inside(*this);
    if (initialized_) return kResultOk;
    try {
        // An attached view drives the idle task itself.
        if (!viewDrivesIdle_) StartIdle();
    } catch (...) {
        return kOutOfMemory;
    }
    if (context) context->addRef();
    if (hostContext_) hostContext_->release();
    hostContext_ = context;
    initialized_ = true;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::terminate() {
    // A view still open leaves the host's run loop now: the host may go on running it after we are gone.
    Vst3View* view = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(uiMutex_);
        view = view_;
        if (view) view->addRef();
    }
    if (view) {
        view->Detach();
        view->release();
    }
    // Busy first, so that no host callback starts while we wait; the idle task takes uiMutex_, so it is
    // stopped before taking the mutex, or the two would wait for each other.
    Busy busy(*this);
    StopIdle();
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(uiMutex_);
        initialized_ = false;
        if (hostContext_) hostContext_->release();
        hostContext_ = nullptr;
        std::lock_guard<std::mutex> calls(hostCallsMutex_);
        handler = std::exchange(handler_, nullptr);
        hostCalls_.clear();
    }
    if (handler) handler->release();
    return kResultOk;
}

void IPlugVST3::RunIdle() {
    try {
        InsidePlug inside(*this);
        LoadPendingProgram();
        plug_->OnIdle();
    } catch (...) {
        // The timer's thread is ours, but an exception leaving it would end the host's process: this
        // tick is lost, the next one comes as usual.
    }
    // On this thread, after the task: what the task and the host calls since the last tick raised.
    DeliverHostCalls();
}

void IPlugVST3::StartIdle() {
#if SMTG_OS_WINDOWS
    if (uiIdle_ && uiIdle_->Start(static_cast<unsigned>(IdleTimer::kPeriodSeconds * 1000.0 + 0.5))) return;
#endif
    idle_.Start();
}

void IPlugVST3::StopIdle() {
#if SMTG_OS_WINDOWS
    if (uiIdle_) uiIdle_->Stop();
#endif
    idle_.Stop();
}

bool IPlugVST3::IdleOnUiThread() const {
#if SMTG_OS_WINDOWS
    return uiIdle_ != nullptr;
#else
    return false;
#endif
}

void IPlugVST3::CallHost(const HostCall& call) {
    try {
        std::lock_guard<std::mutex> lock(hostCallsMutex_);
        if (!handler_) return;
        hostCalls_.push_back(call);
    } catch (...) {
        return;  // out of memory: the host misses this one step
    }
    DeliverHostCalls();
}

void IPlugVST3::DeliverHostCalls() {
    std::vector<HostCall> batch;
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(hostCallsMutex_);
        if (delivering_ || hostCalls_.empty() || busy_.load() > 0) return;
        batch.swap(hostCalls_);
        if (!handler_) return;
        handler = handler_;
        handler->addRef();
        delivering_ = true;
    }
    // Calls raised while this batch goes out wait for the next delivery: one batch per call keeps a
    // host that answers every callback with a new call from holding this thread for ever.
    std::size_t done = 0;
    try {
        for (; done < batch.size() && busy_.load() == 0; ++done) Deliver(handler, batch[done]);
    } catch (...) {
        ++done;  // a host callback threw: that one is gone
    }
    {
        std::lock_guard<std::mutex> lock(hostCallsMutex_);
        if (done < batch.size() && handler_ == handler) {
            try {
                hostCalls_.insert(hostCalls_.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done), batch.end());
            } catch (...) {
                // Out of memory: the rest of the batch is lost, the queue stays as it is.
            }
        }
        delivering_ = false;
    }
    handler->release();
}

void IPlugVST3::Deliver(IComponentHandler* handler, const HostCall& call) {
    if (!handler) return;
    switch (call.kind) {
        case HostCall::kBegin: handler->beginEdit(call.id); break;
        case HostCall::kPerform: handler->performEdit(call.id, call.value); break;
        case HostCall::kEnd: handler->endEdit(call.id); break;
        case HostCall::kRestart: handler->restartComponent(kParamValuesChanged); break;
    }
}

// ---------------------------------------------------------------------------------------------------
// IComponent

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID /*classId*/) {
    // One object is component and controller: there is no separate controller class.
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode /*mode*/) { return kResultOk; }

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio) return dir == kInput ? (HasAudioInput() ? 1 : 0) : 1;
    if (type == kEvent) return dir == kInput && midiIn_ ? 1 : 0;
    return 0;
}

tresult PLUGIN_API IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    bus = BusInfo();
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio) {
        bus.channelCount = dir == kInput ? inputChannels_ : kMaxOutputs;
        vst3::CopyToField(bus.name, 128, dir == kInput ? "Input" : "Output");
    } else {
        bus.channelCount = 16;
        vst3::CopyToField(bus.name, 128, "MIDI Input");
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    const bool on = state != 0;
    if (type == kAudio && dir == kInput) inputActive_ = on;
    else if (type == kAudio) outputActive_ = on;
    else eventInputActive_ = on;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setActive(TBool state) {
    InsidePlug inside(*this);
    if (state) {
        // A host that activates without a setup gets the commonest one.
        const double rate = sampleRate_ > 0 ? sampleRate_ : 44100.0;
        const int block = maxBlockSize_ > 0 ? maxBlockSize_ : 1024;
        try {
            plug_->Reset(rate, block);
        } catch (...) {
            return kOutOfMemory;
        }
    }
    active_ = state != 0;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setState(IBStream* state) {
    if (!state) return kInvalidArgument;
    try {
        int64 start = 0;
        const bool canSeek = state->tell(&start) == kResultOk;
        std::vector<std::uint8_t> bytes;
        if (!vst3::ReadStream(state, bytes)) return kResultFalse;
        if (bytes.size() < 4 || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return kResultFalse;
        // The plug-in sees the stream without the trailing flag, so a stream cut anywhere in its own
        // bytes or in the flag is refused by the plug-in before anything changes.
        const int ownSize = static_cast<int>(bytes.size()) - 4;
        InsidePlug inside(*this);
        const int used = plug_->UnserializeState(bytes.data(), ownSize);
        if (used < 0 || used > ownSize) return kResultFalse;
        // The state is newer than a program change still waiting for the idle task.
        pendingProgram_.store(0);
        ForgetChangesAfterProgram();
        const std::uint8_t* flag = bytes.data() + used;
        const std::uint32_t bypass = static_cast<std::uint32_t>(flag[0]) | (static_cast<std::uint32_t>(flag[1]) << 8) |
                                     (static_cast<std::uint32_t>(flag[2]) << 16) | (static_cast<std::uint32_t>(flag[3]) << 24);
        hostBypass_.store(bypass != 0, std::memory_order_relaxed);
        if (canSeek) state->seek(start + used + 4, IBStream::kIBSeekSet, nullptr);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API IPlugVST3::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    try {
        std::vector<std::uint8_t> bytes;
        {
            InsidePlug inside(*this);
            if (!plug_->SerializeState(bytes)) return kResultFalse;
        }
        const std::uint32_t bypass = hostBypass_.load(std::memory_order_relaxed) ? 1 : 0;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bypass >> (8 * i)));
        return vst3::WriteStream(state, bytes.data(), bytes.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

// ---------------------------------------------------------------------------------------------------
// IAudioProcessor

bool IPlugVST3::InputArrangementLegal(int channels) const {
    for (const auto& io : ioConfigs_)
        if (io.first == channels && io.second == kMaxOutputs) return true;
    return false;
}

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts) {
    if (active_) return kResultFalse;
    if (numIns != getBusCount(kAudio, kInput) || numOuts != 1 || !outputs) return kResultFalse;
    if (outputs[0] != SpeakerArr::kStereo) return kResultFalse;
    if (numIns == 0) return kResultTrue;
    if (!inputs) return kResultFalse;
    const int channels = inputs[0] == SpeakerArr::kMono ? 1 : (inputs[0] == SpeakerArr::kStereo ? 2 : 0);
    if (channels == 0 || !InputArrangementLegal(channels)) return kResultFalse;
    inputChannels_ = channels;
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0) return kInvalidArgument;
    if (dir == kInput) {
        if (!HasAudioInput()) return kInvalidArgument;
        arr = inputChannels_ == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    } else {
        arr = SpeakerArr::kStereo;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples() { return static_cast<uint32>(std::max(0, plug_->Latency())); }

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup) {
    if (active_) return kResultFalse;
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0 || setup.maxSamplesPerBlock <= 0) return kInvalidArgument;
    if (!plug_->SupportsSampleRate(setup.sampleRate)) return kInvalidArgument;
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kInvalidArgument;
    sampleRate_ = setup.sampleRate;
    maxBlockSize_ = setup.maxSamplesPerBlock;
    sampleSize_ = setup.symbolicSampleSize;
    twinWindowFrames_.store(static_cast<std::int64_t>(setup.sampleRate / 2));
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool state) {
    // Processing stops: the plug-in starts over from its reset state when it resumes.
    if (!state && active_) {
        try {
            // Serialised with the idle task, like every reset.
            InsidePlug inside(*this);
            plug_->Reset(sampleRate_ > 0 ? sampleRate_ : 44100.0, maxBlockSize_ > 0 ? maxBlockSize_ : 1024);
        } catch (...) {
            return kOutOfMemory;
        }
    }
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::getTailSamples() {
    // Feedback may ring for ever.
    return kInfiniteTail;
}

uint32 PLUGIN_API IPlugVST3::getProcessContextRequirements() {
    using R = IProcessContextRequirements;
    return R::kNeedProjectTimeMusic | R::kNeedTempo | R::kNeedTransportState | R::kNeedTimeSignature |
           R::kNeedContinousTimeSamples;
}

int IPlugVST3::PresetIndex(double normalized) const {
    if (nPresets_ <= 1) return 0;
    return static_cast<int>(std::lround(std::clamp(normalized, 0.0, 1.0) * (nPresets_ - 1)));
}

bool IPlugVST3::LoadPreset(int index) {
    std::lock_guard<std::recursive_mutex> lock(uiMutex_);
    if (index < 0 || index >= nPresets_ || !plug_->RestorePreset(index)) return false;
    // Never from inside the host's call: queued, and delivered after it.
    CallHost({HostCall::kRestart, 0, 0.0});
    return true;
}

std::uint64_t IPlugVST3::TwinStamp(int preset) const {
    const auto frames = static_cast<std::uint64_t>(framesProcessed_.load());
    return (frames << 16) | static_cast<std::uint64_t>(preset + 1);
}

bool IPlugVST3::TakeTwin(std::atomic<std::uint64_t>& slot, int preset) {
    std::uint64_t twin = slot.load();
    if (twin == 0 || (twin & 0xFFFF) != static_cast<std::uint64_t>(preset + 1)) return false;
    const auto age = framesProcessed_.load() - static_cast<std::int64_t>(twin >> 16);
    if (age > twinWindowFrames_.load()) return false;
    return slot.compare_exchange_strong(twin, 0);
}

void IPlugVST3::LoadPendingProgram() {
    for (std::uint64_t pending = pendingProgram_.load(); pending != 0; pending = pendingProgram_.load()) {
        LoadPreset(static_cast<int>(pending & 0xFFFF) - 1);
        // A newer program change arrived during the load: it is loaded next, and the changes made
        // after it are its own.
        if (!pendingProgram_.compare_exchange_strong(pending, 0)) continue;
        for (std::size_t w = 0; w < changedAfterProgram_.size(); ++w) {
            for (std::uint64_t bits = changedAfterProgram_[w].exchange(0); bits != 0; bits &= bits - 1) {
                const int index = static_cast<int>(w * 64) + std::countr_zero(bits);
                plug_->SetParameterFromHost(index, hostValues_[static_cast<std::size_t>(index)].load(), -1);
            }
        }
        return;
    }
}

void IPlugVST3::NoteChangeAfterProgram(int index, double normalized) {
    // Marked before the parameter is set: the load either comes first and is followed by this change,
    // or sees the mark and sets the value again after itself.
    if (pendingProgram_.load() == 0) return;
    hostValues_[static_cast<std::size_t>(index)].store(normalized);
    changedAfterProgram_[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t(1) << (index % 64));
}

void IPlugVST3::ForgetChangesAfterProgram() {
    for (auto& word : changedAfterProgram_) word.store(0);
}

int IPlugVST3::MidiController(ParamID id) const {
    if (!midiIn_ || id < kMidiCCParamBase || id >= kMidiCCParamBase + kNumMidiControllers) return -1;
    return static_cast<int>(id - kMidiCCParamBase);
}

void IPlugVST3::ApplyChange(ParamID id, double value, int pieceOffset) {
    double v = 0;
    if (!CleanNormalized(value, v)) return;
    if (IsPlugParam(id)) {
        NoteChangeAfterProgram(static_cast<int>(id), v);
        plug_->SetParameterFromHost(static_cast<int>(id), v, pieceOffset);
    } else if (id == kBypassParamId) {
        hostBypass_.store(v >= 0.5, std::memory_order_relaxed);
    } else if (id == kProgramParamId && nPresets_ > 0) {
        programValue_.store(v, std::memory_order_relaxed);
        const int preset = PresetIndex(v);
        if (TakeTwin(pickAwaitingQueue_, preset)) return;  // the host's pick, loaded when it was made
        // Restoring a preset locks and allocates: the idle task does it, at most 20 ms later. The
        // changes made before this one are overridden by it.
        ForgetChangesAfterProgram();
        pendingProgram_.store((++programArrivals_ << 16) | static_cast<std::uint64_t>(preset + 1));
        queueAwaitingPick_.store(TwinStamp(preset));
    } else if (const int controller = MidiController(id); controller >= 0) {
        controllerValues_[static_cast<std::size_t>(controller)].store(v, std::memory_order_relaxed);
        vst3::MidiMessage msg;
        msg.offset = pieceOffset;
        if (controller == kPitchBend) {
            const int bend = static_cast<int>(std::lround(v * 16383.0));
            msg.status = 0xE0;
            msg.data1 = static_cast<std::uint8_t>(bend & 0x7F);
            msg.data2 = static_cast<std::uint8_t>((bend >> 7) & 0x7F);
        } else if (controller == kAfterTouch) {
            msg.status = 0xD0;
            msg.data1 = static_cast<std::uint8_t>(Round127(v));
        } else {
            msg.status = 0xB0;
            msg.data1 = static_cast<std::uint8_t>(controller);
            msg.data2 = static_cast<std::uint8_t>(Round127(v));
        }
        plug_->ProcessMidiMsg(msg);
    }
}

void IPlugVST3::DeliverEvents(IEventList* events, int from, int to, int numSamples) {
    if (!events || !midiIn_ || !eventInputActive_) return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
        // Offsets before the block play with the first piece, those past it with the last; the plug-in
        // holds a message beyond its block for the next one.
        const bool afterStart = e.sampleOffset >= from || from == 0;
        const bool beforeEnd = e.sampleOffset < to || to >= numSamples;
        if (!afterStart || !beforeEnd) continue;
        vst3::MidiMessage msg;
        msg.offset = e.sampleOffset - from;
        switch (e.type) {
            case Event::kNoteOnEvent: {
                if (e.noteOn.pitch < 0 || e.noteOn.pitch > 127) continue;
                int velocity = Round127(e.noteOn.velocity);
                // A soft note stays a note-on: velocity 0 would turn it into a note-off.
                if (velocity == 0 && e.noteOn.velocity > 0) velocity = 1;
                msg.status = static_cast<std::uint8_t>(0x90 | (e.noteOn.channel & 0x0F));
                msg.data1 = static_cast<std::uint8_t>(e.noteOn.pitch);
                msg.data2 = static_cast<std::uint8_t>(velocity);
                break;
            }
            case Event::kNoteOffEvent:
                if (e.noteOff.pitch < 0 || e.noteOff.pitch > 127) continue;
                msg.status = static_cast<std::uint8_t>(0x80 | (e.noteOff.channel & 0x0F));
                msg.data1 = static_cast<std::uint8_t>(e.noteOff.pitch);
                msg.data2 = static_cast<std::uint8_t>(Round127(e.noteOff.velocity));
                break;
            case Event::kPolyPressureEvent:
                if (e.polyPressure.pitch < 0 || e.polyPressure.pitch > 127) continue;
                msg.status = static_cast<std::uint8_t>(0xA0 | (e.polyPressure.channel & 0x0F));
                msg.data1 = static_cast<std::uint8_t>(e.polyPressure.pitch);
                msg.data2 = static_cast<std::uint8_t>(Round127(e.polyPressure.pressure));
                break;
            default:
                continue;
        }
        plug_->ProcessMidiMsg(msg);
    }
}

void IPlugVST3::CallPlug(double** in, double** out, int blockOffset, int frames) {
    vst3::BlockTransport t = transport_;
    if (t.running && sampleRate_ > 0 && blockOffset > 0) {
        t.ppqPos += blockOffset / sampleRate_ * t.tempo / 60.0;
        t.samplePos += blockOffset;
    }
    plug_->SetTimeInfo(t);
    plug_->ProcessBlock(in, out, frames);
}

template <typename Sample>
void IPlugVST3::RunPiece(Sample** in, Sample** out, int nIn, int nOut, int start, int frames, bool bypassed, bool tails) {
    double* scratchIn[2] = {&scratch_[0], &scratch_[kScratchFrames]};
    double* scratchOut[2] = {&scratch_[2 * kScratchFrames], &scratch_[3 * kScratchFrames]};
    double* zeroIn[2] = {&scratch_[4 * kScratchFrames], &scratch_[5 * kScratchFrames]};
    if (frames == 0) {
        CallPlug(bypassed ? zeroIn : scratchIn, scratchOut, start, 0);
        return;
    }
    if constexpr (std::is_same_v<Sample, double>) {
        if (!bypassed) {
            double* inPtr[2] = {nIn > 0 ? in[0] + start : nullptr, nIn > 1 ? in[1] + start : nullptr};
            double* outPtr[2] = {nOut > 0 ? out[0] + start : nullptr, nOut > 1 ? out[1] + start : nullptr};
            CallPlug(inPtr, outPtr, start, frames);
            return;
        }
    }
    for (int done = 0; done < frames;) {
        const int m = std::min(kScratchFrames, frames - done);
        const int at = start + done;
        if (bypassed) {
            std::fill(zeroIn[0], zeroIn[0] + m, 0.0);
            std::fill(zeroIn[1], zeroIn[1] + m, 0.0);
            CallPlug(zeroIn, scratchOut, at, m);
            for (int k = 0; k < m; ++k) {
                // Both dry values first: with in-place buffers the first output overwrites an input.
                const double dryL = nIn > 0 ? static_cast<double>(in[0][at + k]) : 0.0;
                const double dryR = nIn > 1 ? static_cast<double>(in[1][at + k]) : dryL;
                if (nOut > 0) out[0][at + k] = static_cast<Sample>(dryL + (tails ? scratchOut[0][k] : 0.0));
                if (nOut > 1) out[1][at + k] = static_cast<Sample>(dryR + (tails ? scratchOut[1][k] : 0.0));
            }
        } else {
            for (int c = 0; c < nIn; ++c)
                for (int k = 0; k < m; ++k) scratchIn[c][k] = static_cast<double>(in[c][at + k]);
            CallPlug(scratchIn, scratchOut, at, m);
            for (int c = 0; c < nOut; ++c)
                for (int k = 0; k < m; ++k) out[c][at + k] = static_cast<Sample>(scratchOut[c][k]);
        }
        done += m;
    }
}

template <typename Sample>
void IPlugVST3::ProcessAudio(ProcessData& data, int nIn, int nOut) {
    const int n = data.numSamples;
    Sample** in = nIn > 0 ? reinterpret_cast<Sample**>(data.inputs[0].channelBuffers32) : nullptr;
    Sample** out = nOut > 0 ? reinterpret_cast<Sample**>(data.outputs[0].channelBuffers32) : nullptr;

    IParamValueQueue* queues[kMaxQueues];
    ParamID ids[kMaxQueues];
    int32 counts[kMaxQueues];
    int32 cursors[kMaxQueues];
    int tracked = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 nQueues = changes->getParameterCount();
        for (int32 q = 0; q < nQueues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            const int32 points = queue->getPointCount();
            if (points <= 0) continue;
            if (tracked == kMaxQueues) {
                int32 offset = 0;
                ParamValue value = 0;
                if (queue->getPoint(points - 1, offset, value) == kResultOk) ApplyChange(queue->getParameterId(), value, 0);
                continue;
            }
            queues[tracked] = queue;
            ids[tracked] = queue->getParameterId();
            counts[tracked] = points;
            cursors[tracked] = 0;
            ++tracked;
        }
    }

    int pos = 0;
    do {
        // Every change up to this frame, in queue order; the piece ends at the next change.
        int next = n;
        for (int t = 0; t < tracked; ++t) {
            while (cursors[t] < counts[t]) {
                int32 offset = 0;
                ParamValue value = 0;
                if (queues[t]->getPoint(cursors[t], offset, value) != kResultOk) {
                    ++cursors[t];
                    continue;
                }
                if (offset > pos && offset < n) {
                    next = std::min(next, static_cast<int>(offset));
                    break;
                }
                if (offset >= n && pos < n) break;  // past the block: applied after it
                ApplyChange(ids[t], value, 0);
                ++cursors[t];
            }
        }
        DeliverEvents(data.inputEvents, pos, next, n);
        const bool bypassed = hostBypass_.load(std::memory_order_relaxed);
        const bool tails = bypassed && plug_->KeepsTailsWhenBypassed();
        RunPiece<Sample>(in, out, nIn, nOut, pos, next - pos, bypassed, tails);
        pos = next;
    } while (pos < n);

    // Points at or past the block's end hold from the next block on.
    for (int t = 0; t < tracked; ++t) {
        for (; cursors[t] < counts[t]; ++cursors[t]) {
            int32 offset = 0;
            ParamValue value = 0;
            if (queues[t]->getPoint(cursors[t], offset, value) == kResultOk) ApplyChange(ids[t], value, 0);
        }
    }

    // Silence flags: a channel that came out all zeros says so, the rest say nothing.
    if (nOut > 0) {
        uint64 flags = 0;
        for (int c = 0; c < nOut; ++c) {
            bool silent = n > 0;
            for (int k = 0; k < n && silent; ++k) silent = out[c][k] == 0;
            if (silent) flags |= uint64(1) << c;
        }
        data.outputs[0].silenceFlags = flags;
    }
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data) {
    if (data.numSamples < 0) return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64) return kInvalidArgument;

    // Connected channels: those of an active bus whose buffers the host actually gave.
    int nIn = 0;
    if (HasAudioInput() && inputActive_ && data.numInputs >= 1 && data.inputs && data.inputs[0].channelBuffers32) {
        const int channels = std::min<int>(data.inputs[0].numChannels, inputChannels_);
        while (nIn < channels && data.inputs[0].channelBuffers32[nIn]) ++nIn;
    }
    int nOut = 0;
    if (outputActive_ && data.numOutputs >= 1 && data.outputs && data.outputs[0].channelBuffers32) {
        const int channels = std::min<int>(data.outputs[0].numChannels, kMaxOutputs);
        while (nOut < channels && data.outputs[0].channelBuffers32[nOut]) ++nOut;
    }

    transport_ = vst3::BlockTransport{};
    if (const ProcessContext* context = data.processContext) {
        if (context->state & ProcessContext::kTempoValid) transport_.tempo = context->tempo;
        if (context->state & ProcessContext::kProjectTimeMusicValid) transport_.ppqPos = context->projectTimeMusic;
        if (context->state & ProcessContext::kTimeSigValid) {
            transport_.numerator = context->timeSigNumerator;
            transport_.denominator = context->timeSigDenominator;
        }
        transport_.samplePos = static_cast<double>(context->projectTimeSamples);
        transport_.running = (context->state & ProcessContext::kPlaying) != 0;
    }

    plug_->SetChannelConnections(nIn, nOut);
    try {
        if (data.symbolicSampleSize == kSample64) ProcessAudio<double>(data, nIn, nOut);
        else ProcessAudio<float>(data, nIn, nOut);
        framesProcessed_.fetch_add(data.numSamples);
    } catch (...) {
        // Nothing on this path throws by design; should anything, the host still gets no exception.
        return kInternalError;
    }
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------
// IEditController

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* /*state*/) {
    // The component's state is this object's state, already applied through setState.
    return kResultOk;
}

int32 PLUGIN_API IPlugVST3::getParameterCount() {
    return ControllerParamStart() + (midiIn_ ? kNumMidiControllers : 0);
}

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    try {
        info = ParameterInfo();
        info.unitId = 0;  // the root unit
        if (paramIndex < nParams_) {
            const vst3::ParamDesc desc = plug_->DescribeParam(paramIndex);
            info.id = static_cast<ParamID>(paramIndex);
            vst3::CopyToField(info.title, 128, desc.name);
            vst3::CopyToField(info.shortTitle, 128, desc.name);
            vst3::CopyToField(info.units, 128, desc.units);
            info.stepCount = std::max(0, desc.stepCount);
            info.defaultNormalizedValue = std::clamp(desc.defaultNormalized, 0.0, 1.0);
            info.flags = (desc.automatable ? ParameterInfo::kCanAutomate : 0) | (desc.isList ? ParameterInfo::kIsList : 0);
        } else if (paramIndex == nParams_) {
            info.id = kBypassParamId;
            vst3::CopyToField(info.title, 128, "Bypass");
            vst3::CopyToField(info.shortTitle, 128, "Bypass");
            info.stepCount = 1;
            info.defaultNormalizedValue = 0;
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass | ParameterInfo::kIsList;
        } else if (paramIndex < ControllerParamStart()) {
            info.id = kProgramParamId;
            vst3::CopyToField(info.title, 128, "Preset");
            vst3::CopyToField(info.shortTitle, 128, "Preset");
            info.stepCount = nPresets_ - 1;
            info.defaultNormalizedValue = 0;
            info.unitId = kRootUnitId;
            info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        } else {
            const int controller = paramIndex - ControllerParamStart();
            info.id = kMidiCCParamBase + static_cast<ParamID>(controller);
            vst3::CopyToField(info.title, 128, ControllerName(controller));
            vst3::CopyToField(info.shortTitle, 128, ControllerName(controller));
            info.stepCount = 0;
            info.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
        }
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (!string) return kInvalidArgument;
    double v = 0;
    if (!CleanNormalized(valueNormalized, v)) return kInvalidArgument;
    try {
        std::string text;
        if (IsPlugParam(id)) text = plug_->DisplayText(static_cast<int>(id), v);
        else if (id == kBypassParamId) text = v >= 0.5 ? "on" : "off";
        else if (id == kProgramParamId && nPresets_ > 0) text = plug_->PresetName(PresetIndex(v));
        else if (MidiController(id) >= 0) text = std::to_string(MidiController(id) == kPitchBend ? std::lround(v * 16383.0)
                                                                                               : static_cast<long>(Round127(v)));
        else return kInvalidArgument;
        vst3::CopyToField(string, 128, text);
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (!string) return kInvalidArgument;
    try {
        const std::string text = vst3::ToUtf8(string, 128);
        if (IsPlugParam(id)) {
            double v = 0;
            if (!plug_->TextToNormalized(static_cast<int>(id), text, v)) return kResultFalse;
            valueNormalized = v;
            return kResultOk;
        }
        if (id == kBypassParamId) {
            if (text == "on" || text == "1") valueNormalized = 1.0;
            else if (text == "off" || text == "0") valueNormalized = 0.0;
            else return kResultFalse;
            return kResultOk;
        }
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultFalse;
}

ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    double v = 0;
    if (!CleanNormalized(valueNormalized, v)) v = 0;
    return IsPlugParam(id) ? plug_->ToPlain(static_cast<int>(id), v) : v;
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    if (IsPlugParam(id)) return plug_->ToNormalized(static_cast<int>(id), plainValue);
    double v = 0;
    return CleanNormalized(plainValue, v) ? v : 0.0;
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id) {
    if (IsPlugParam(id)) return plug_->GetParamNormalized(static_cast<int>(id));
    if (id == kBypassParamId) return hostBypass_.load(std::memory_order_relaxed) ? 1.0 : 0.0;
    if (id == kProgramParamId && nPresets_ > 0) return programValue_.load(std::memory_order_relaxed);
    if (const int controller = MidiController(id); controller >= 0)
        return controllerValues_[static_cast<std::size_t>(controller)].load(std::memory_order_relaxed);
    return 0.0;
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    double v = 0;
    if (!CleanNormalized(value, v)) return kInvalidArgument;
    if (IsPlugParam(id)) {
        try {
            InsidePlug inside(*this);
            NoteChangeAfterProgram(static_cast<int>(id), v);
            plug_->SetParameterFromHost(static_cast<int>(id), v, -1);
        } catch (...) {
            return kInternalError;
        }
        return kResultOk;
    }
    if (id == kBypassParamId) {
        hostBypass_.store(v >= 0.5, std::memory_order_relaxed);
        return kResultOk;
    }
    if (id == kProgramParamId && nPresets_ > 0) {
        programValue_.store(v, std::memory_order_relaxed);
        const int preset = PresetIndex(v);
        try {
            InsidePlug inside(*this);
            if (TakeTwin(queueAwaitingPick_, preset)) {
                // The change the audio thread saw first: loaded once, now if the idle task has not yet.
                LoadPendingProgram();
                return kResultOk;
            }
            // A pick of its own, even of the current preset (the user drops the edits): it overrides a
            // program change still waiting and the changes made before it.
            pendingProgram_.store(0);
            ForgetChangesAfterProgram();
            if (!LoadPreset(preset)) return kResultFalse;
            pickAwaitingQueue_.store(TwinStamp(preset));
            return kResultOk;
        } catch (...) {
            return kInternalError;
        }
    }
    if (const int controller = MidiController(id); controller >= 0) {
        // The controller's value for the host's display; the message itself reaches the plug-in through
        // the processing call.
        controllerValues_[static_cast<std::size_t>(controller)].store(v, std::memory_order_relaxed);
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    if (handler) handler->addRef();
    IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(hostCallsMutex_);
        old = std::exchange(handler_, handler);
        // Waiting callbacks go to the new handler; without one they are dropped.
        if (!handler) hostCalls_.clear();
    }
    if (old) old->release();
    return kResultOk;
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name) {
    if (!name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    return Vst3View::Create(*this);
}

bool IPlugVST3::ViewTakesIdle(Vst3View* view) {
    {
        std::lock_guard<std::recursive_mutex> lock(uiMutex_);
        if (view_ && view_ != view) return false;
        view_ = view;
        // The idle task already runs on the view's thread.
        if (IdleOnUiThread()) return true;
    }
    // Stopped before taking uiMutex_ again: a running tick takes it too.
    {
        Busy busy(*this);  // no delivery starts while the idle thread is stopped
        idle_.Stop();
    }
    std::lock_guard<std::recursive_mutex> lock(uiMutex_);
    viewDrivesIdle_ = true;
    return true;
}

void IPlugVST3::ViewReturnsIdle(Vst3View* view) {
    std::lock_guard<std::recursive_mutex> lock(uiMutex_);
    if (view_ != view) return;
    view_ = nullptr;
    if (!viewDrivesIdle_) return;
    viewDrivesIdle_ = false;
    try {
        if (initialized_) StartIdle();
    } catch (...) {
        // No thread to be had: the idle task waits for the next view or initialisation.
    }
}

void IPlugVST3::PollIdleFromView(double nowSeconds) {
    bool drives = false;
    {
        std::lock_guard<std::recursive_mutex> lock(uiMutex_);
        drives = viewDrivesIdle_;
    }
    if (drives) idle_.Poll(nowSeconds);
}

tresult PLUGIN_API IPlugVST3::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                          ParamID& id) {
    if (!midiIn_ || busIndex != 0 || channel != 0) return kResultFalse;
    if (midiControllerNumber < 0 || midiControllerNumber >= kNumMidiControllers) return kResultFalse;
    id = kMidiCCParamBase + static_cast<ParamID>(midiControllerNumber);
    return kResultTrue;
}

// ---------------------------------------------------------------------------------------------------
// IUnitInfo

tresult PLUGIN_API IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    info = UnitInfo();
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    vst3::CopyToField(info.name, 128, "Root");
    info.programListId = nPresets_ > 0 ? kPresetListId : kNoProgramListId;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0 || nPresets_ == 0) return kInvalidArgument;
    info = ProgramListInfo();
    info.id = kPresetListId;
    vst3::CopyToField(info.name, 128, "Presets");
    info.programCount = nPresets_;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kPresetListId || programIndex < 0 || programIndex >= nPresets_ || !name) return kInvalidArgument;
    try {
        vst3::CopyToField(name, 128, plug_->PresetName(programIndex));
    } catch (...) {
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getProgramInfo(ProgramListID, int32, Vst::CString, String128) { return kNotImplemented; }

tresult PLUGIN_API IPlugVST3::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }

tresult PLUGIN_API IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }

tresult PLUGIN_API IPlugVST3::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultOk : kInvalidArgument; }

tresult PLUGIN_API IPlugVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) {
    unitId = kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }

// ---------------------------------------------------------------------------------------------------
// Edits from the plug-in to the host

void IPlugVST3::BeginEdit(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= nParams_) return;
    {
        InsidePlug inside(*this);
        ++openGestures_[static_cast<std::size_t>(paramIdx)];
        CallHost({HostCall::kBegin, static_cast<ParamID>(paramIdx), 0.0});
    }
    DeliverHostCalls();
}

void IPlugVST3::PerformEdit(int paramIdx, double normalizedValue) {
    if (paramIdx < 0 || paramIdx >= nParams_) return;
    const auto id = static_cast<ParamID>(paramIdx);
    {
        InsidePlug inside(*this);
        // Hosts record a perform only between a begin and an end: a lone one gets its own.
        const bool lone = openGestures_[static_cast<std::size_t>(paramIdx)] == 0;
        if (lone) CallHost({HostCall::kBegin, id, 0.0});
        CallHost({HostCall::kPerform, id, std::clamp(normalizedValue, 0.0, 1.0)});
        if (lone) CallHost({HostCall::kEnd, id, 0.0});
    }
    DeliverHostCalls();
}

void IPlugVST3::EndEdit(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= nParams_) return;
    {
        InsidePlug inside(*this);
        // An end without its begin is passed on (the host ignores it) but opens nothing.
        int& open = openGestures_[static_cast<std::size_t>(paramIdx)];
        if (open > 0) --open;
        CallHost({HostCall::kEnd, static_cast<ParamID>(paramIdx), 0.0});
    }
    DeliverHostCalls();
}

}  // namespace kit
