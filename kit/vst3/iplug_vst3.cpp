// The wrapper's life: creation, references, initialisation and the idle task. The interfaces it serves
// are defined in iplug_vst3_processor.cpp (buses and processing), iplug_vst3_controller.cpp (parameters),
// iplug_vst3_programs.cpp (presets and units), iplug_vst3_state.cpp (state) and iplug_vst3_host.cpp
// (calls to the host, the view).
#include "kit/vst3/iplug_vst3.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "kit/vst3/iplug_vst3_internal.h"
#include "kit/vst3/ui_timer.h"
#include "kit/vst3/vst3_view.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kit::vst3::detail;

namespace kit {
namespace {

bool IsIid(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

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

}  // namespace kit
