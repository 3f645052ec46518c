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

IPlugVST3::IPlugVST3(vst3::MakePlugFunction makePlug) : mIdle([this] { RunIdle(); }) {
    for (auto& value : mControllerValues) value.store(0.0, std::memory_order_relaxed);
    // Pitch bend rests in the middle.
    mControllerValues[kPitchBend].store(0.5, std::memory_order_relaxed);
    mScratch.assign(6 * static_cast<std::size_t>(kScratchFrames), 0.0);
    mPlug = makePlug(*this);
    if (!mPlug) throw std::bad_alloc();
    mNParams = std::max(0, mPlug->NParams());
    // Only a switch (two values) can stand for the host's bypass.
    if (const int bypass = mPlug->BypassParam(); bypass >= 0 && bypass < mNParams) {
        if (mPlug->DescribeParam(bypass).stepCount == 1) mBypassParam = bypass;
    }
    mOpenGestures.assign(static_cast<std::size_t>(mNParams), 0);
    mIoConfigs = mPlug->IOConfigs();
    mMidiIn = mPlug->DoesMidiIn();
    mNPresets = std::max(0, mPlug->NPresets());
    mChangedAfterProgram = std::vector<std::atomic<std::uint64_t>>((static_cast<std::size_t>(mNParams) + 63) / 64);
    for (auto& word : mChangedAfterProgram) word.store(0, std::memory_order_relaxed);
    mHostValues.reset(new std::atomic<double>[static_cast<std::size_t>(mNParams)]);
    for (int i = 0; i < mNParams; ++i) mHostValues[static_cast<std::size_t>(i)].store(0.0, std::memory_order_relaxed);
    for (const auto& io : mIoConfigs) mMaxInputs = std::max(mMaxInputs, std::min(io.first, kMaxInputs));
    // Start with the widest input the plug-in can run with stereo out.
    mInputChannels = InputArrangementLegal(2) ? 2 : (InputArrangementLegal(1) ? 1 : 0);
#if SMTG_OS_WINDOWS
    // Here, on the thread that makes the instance: the host's UI thread.
    mUiIdle = UiThreadTimer::Create([this] { RunIdle(); });
#endif
}

IPlugVST3::~IPlugVST3() {
    {
        Busy busy(*this);  // no delivery starts while the idle thread is stopped
        StopIdle();
    }
    if (mHostContext) mHostContext->release();
    mHostContext = nullptr;
    if (mHandler) mHandler->release();
    mHandler = nullptr;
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
    } else if (IsIid(iid, IMidiMapping::iid) && mMidiIn) {
        *obj = static_cast<IMidiMapping*>(this);
    } else if (IsIid(iid, IUnitInfo::iid) && mNPresets > 0) {
        *obj = static_cast<IUnitInfo*>(this);
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API IPlugVST3::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 PLUGIN_API IPlugVST3::release() {
    const int32 left = mRefCount.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left > 0 ? static_cast<uint32>(left) : 0;
}

// ---------------------------------------------------------------------------------------------------
// IPluginBase

tresult PLUGIN_API IPlugVST3::initialize(FUnknown* context) {
    InsidePlug inside(*this);
    if (mInitialized) return kResultOk;
    try {
        // An attached view drives the idle task itself.
        if (!mViewDrivesIdle) StartIdle();
    } catch (...) {
        return kOutOfMemory;
    }
    if (context) context->addRef();
    if (mHostContext) mHostContext->release();
    mHostContext = context;
    mInitialized = true;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::terminate() {
    // A view still open leaves the host's run loop now: the host may go on running it after we are gone.
    Vst3View* view = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mUiMutex);
        view = mView;
        if (view) view->addRef();
    }
    if (view) {
        view->Detach();
        view->release();
    }
    // Busy first, so that no host callback starts while we wait; the idle task takes mUiMutex, so it is
    // stopped before taking the mutex, or the two would wait for each other.
    Busy busy(*this);
    StopIdle();
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mUiMutex);
        mInitialized = false;
        if (mHostContext) mHostContext->release();
        mHostContext = nullptr;
        std::lock_guard<std::mutex> calls(mHostCallsMutex);
        handler = std::exchange(mHandler, nullptr);
        mHostCalls.clear();
    }
    if (handler) handler->release();
    return kResultOk;
}

void IPlugVST3::RunIdle() {
    try {
        InsidePlug inside(*this);
        LoadPendingProgram();
        RestartAfterPickReport();
        mPlug->OnIdle();
    } catch (...) {
        // The timer's thread is ours, but an exception leaving it would end the host's process: this
        // tick is lost, the next one comes as usual.
    }
    // On this thread, after the task: what the task and the host calls since the last tick raised.
    DeliverHostCalls();
}

void IPlugVST3::StartIdle() {
#if SMTG_OS_WINDOWS
    if (mUiIdle && mUiIdle->Start(static_cast<unsigned>(IdleTimer::kPeriodSeconds * 1000.0 + 0.5))) return;
#endif
    mIdle.Start();
}

void IPlugVST3::StopIdle() {
#if SMTG_OS_WINDOWS
    if (mUiIdle) mUiIdle->Stop();
#endif
    mIdle.Stop();
}

bool IPlugVST3::IdleOnUiThread() const {
#if SMTG_OS_WINDOWS
    return mUiIdle != nullptr;
#else
    return false;
#endif
}

}  // namespace kit
