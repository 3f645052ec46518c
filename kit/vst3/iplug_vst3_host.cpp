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
// IEditController: the handler and the view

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
