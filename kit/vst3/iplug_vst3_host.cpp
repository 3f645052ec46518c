// The calls to the host (the component handler and its queue, the plug-in's edits) and the editor view.
#include "kit/vst3/iplug_vst3.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/vst3/vst3_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kit {

// ---------------------------------------------------------------------------------------------------
// Calls to the host

void IPlugVST3::CallHost(const HostCall& call) {
    try {
        std::lock_guard<std::mutex> lock(mHostCallsMutex);
        if (!mHandler) return;
        mHostCalls.push_back(call);
    } catch (...) {
        return;  // out of memory: the host misses this one step
    }
    DeliverHostCalls();
}

void IPlugVST3::DeliverHostCalls() {
    std::vector<HostCall> batch;
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(mHostCallsMutex);
        if (mDelivering || mHostCalls.empty() || mBusy.load() > 0) return;
        batch.swap(mHostCalls);
        if (!mHandler) return;
        handler = mHandler;
        handler->addRef();
        mDelivering = true;
    }
    // Calls raised while this batch goes out wait for the next delivery: one batch per call keeps a
    // host that answers every callback with a new call from holding this thread for ever.
    std::size_t done = 0;
    try {
        for (; done < batch.size() && mBusy.load() == 0; ++done) Deliver(handler, batch[done]);
    } catch (...) {
        ++done;  // a host callback threw: that one is gone
    }
    {
        std::lock_guard<std::mutex> lock(mHostCallsMutex);
        if (done < batch.size() && mHandler == handler) {
            try {
                mHostCalls.insert(mHostCalls.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done), batch.end());
            } catch (...) {
                // Out of memory: the rest of the batch is lost, the queue stays as it is.
            }
        }
        mDelivering = false;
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
// IEditController: the handler and the view

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    if (handler) handler->addRef();
    IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(mHostCallsMutex);
        old = std::exchange(mHandler, handler);
        // Waiting callbacks go to the new handler; without one they are dropped.
        if (!handler) mHostCalls.clear();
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
        std::lock_guard<std::recursive_mutex> lock(mUiMutex);
        if (mView && mView != view) return false;
        mView = view;
        // The idle task already runs on the view's thread.
        if (IdleOnUiThread()) return true;
    }
    // Stopped before taking mUiMutex again: a running tick takes it too.
    {
        Busy busy(*this);  // no delivery starts while the idle thread is stopped
        mIdle.Stop();
    }
    std::lock_guard<std::recursive_mutex> lock(mUiMutex);
    mViewDrivesIdle = true;
    return true;
}

void IPlugVST3::ViewReturnsIdle(Vst3View* view) {
    std::lock_guard<std::recursive_mutex> lock(mUiMutex);
    if (mView != view) return;
    mView = nullptr;
    if (!mViewDrivesIdle) return;
    mViewDrivesIdle = false;
    try {
        if (mInitialized) StartIdle();
    } catch (...) {
        // No thread to be had: the idle task waits for the next view or initialisation.
    }
}

void IPlugVST3::PollIdleFromView(double nowSeconds) {
    bool drives = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mUiMutex);
        drives = mViewDrivesIdle;
    }
    if (drives) mIdle.Poll(nowSeconds);
}

// ---------------------------------------------------------------------------------------------------
// Edits from the plug-in to the host

void IPlugVST3::BeginEdit(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= mNParams) return;
    {
        InsidePlug inside(*this);
        ++mOpenGestures[static_cast<std::size_t>(paramIdx)];
        CallHost({HostCall::kBegin, static_cast<ParamID>(paramIdx), 0.0});
    }
    DeliverHostCalls();
}

void IPlugVST3::PerformEdit(int paramIdx, double normalizedValue) {
    if (paramIdx < 0 || paramIdx >= mNParams) return;
    const auto id = static_cast<ParamID>(paramIdx);
    {
        InsidePlug inside(*this);
        // Hosts record a perform only between a begin and an end: a lone one gets its own.
        const bool lone = mOpenGestures[static_cast<std::size_t>(paramIdx)] == 0;
        if (lone) CallHost({HostCall::kBegin, id, 0.0});
        CallHost({HostCall::kPerform, id, std::clamp(normalizedValue, 0.0, 1.0)});
        if (lone) CallHost({HostCall::kEnd, id, 0.0});
    }
    DeliverHostCalls();
}

void IPlugVST3::EndEdit(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= mNParams) return;
    {
        InsidePlug inside(*this);
        // An end without its begin is passed on (the host ignores it) but opens nothing.
        int& open = mOpenGestures[static_cast<std::size_t>(paramIdx)];
        if (open > 0) --open;
        CallHost({HostCall::kEnd, static_cast<ParamID>(paramIdx), 0.0});
    }
    DeliverHostCalls();
}

}  // namespace kit
