/*
 * Holds the parameters, the preset slots and the channel arrangements of a plug-in, and routes
 * every parameter change to the one-argument OnParamChange. A change comes from the host
 * (SetParameterFromHost), the editor (SendParameterValueFromUI) or a reset (DefaultParamValues),
 * and the editor's changes also reach the host's callbacks when there are any. Each parameter
 * shares one change counter, which ParamChangeSerial exposes to the editor.
 */
#include "kit/core/iplug_base.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kit {

void IEditorDelegate::SendCurrentParamValuesFromDelegate() {
    // The acquire load pairs with the release store in AttachEditorView; while no editor is
    // attached the view is null and nothing is sent.
    IEditorView* view = mEditorView.load(std::memory_order_acquire);
    if (!view) return;
    // Relies on GetParam returning a parameter for every index below NParams.
    for (int i = 0; i < NParams(); ++i) view->OnParamValueFromDelegate(i, GetParam(i)->GetNormalized());
}

// A negative parameter or preset count gives zero, and a null text gives an empty string.
IPluginBase::IPluginBase(const IPlugConfig& config)
    : mConfig(config), mPluginName(config.pluginName ? config.pluginName : ""),
      mProductName(config.productName ? config.productName : ""), mMfrName(config.mfrName ? config.mfrName : ""),
      mChannelIO(config.channelIOStr ? config.channelIOStr : ""), mBundleID(config.bundleID ? config.bundleID : ""),
      mAppGroupID(config.appGroupID ? config.appGroupID : ""), mNParams(std::max(config.nParams, 0)),
      mParams(new IParam[static_cast<std::size_t>(std::max(config.nParams, 0))]),
      mPresets(static_cast<std::size_t>(std::max(config.nPresets, 0))) {
    // The configuration's texts may be temporaries of the caller; keep our own copies.
    mConfig.pluginName = mPluginName.c_str();
    mConfig.productName = mProductName.c_str();
    mConfig.mfrName = mMfrName.c_str();
    mConfig.channelIOStr = mChannelIO.c_str();
    mConfig.bundleID = mBundleID.c_str();
    mConfig.appGroupID = mAppGroupID.c_str();
    // Every parameter bumps the same counter, so one serial covers changes to any of them.
    for (int i = 0; i < mNParams; ++i) mParams[i].SetChangeCounter(&mParamChanges);
}

IParam* IPluginBase::GetParam(int paramIdx) {
    return paramIdx >= 0 && paramIdx < mNParams ? &mParams[paramIdx] : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const {
    return paramIdx >= 0 && paramIdx < mNParams ? &mParams[paramIdx] : nullptr;
}

std::string IPluginBase::GetPluginVersionStr() const {
    const int v = mConfig.vendorVersion;
    char buf[48];
    // The major number takes 16 bits and the other two take 8 each; 0x00010203 gives "1.2.3".
    std::snprintf(buf, sizeof buf, "%d.%d.%d", (v >> 16) & 0xFFFF, (v >> 8) & 0xFF, v & 0xFF);
    return buf;
}

bool IPluginBase::MakePresetFromChunk(const char* name, const IByteChunk& chunk) {
    // Fills the first unfilled slot in index order; with zero slots, or once all are filled, it
    // returns false.
    for (auto& preset : mPresets) {
        if (preset.initialized) continue;
        preset.initialized = true;
        preset.name = name ? name : "";
        preset.chunk = chunk;
        return true;
    }
    return false;
}

const char* IPluginBase::GetPresetName(int idx) const {
    if (idx < 0 || idx >= NPresets()) return nullptr;
    return mPresets[static_cast<std::size_t>(idx)].name.c_str();
}

const IByteChunk* IPluginBase::GetPresetChunk(int idx) const {
    if (idx < 0 || idx >= NPresets()) return nullptr;
    return &mPresets[static_cast<std::size_t>(idx)].chunk;
}

bool IPluginBase::SerializeState(IByteChunk& chunk) const {
    (void)chunk;
    return false;
}

int IPluginBase::UnserializeState(const IByteChunk& chunk, int startPos) {
    (void)chunk;
    (void)startPos;
    // The -1 makes RestorePreset fail until a plug-in overrides this.
    return -1;
}

IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const IPlugConfig& config)
    : IPluginBase(config), mHostCallbacks(info.host), mClock(info.clock) {
    // mHost belongs to IPluginBase, so it cannot appear in this constructor's initializer list.
    mHost = info.hostCode;
}

void IPlugAPIBase::OnParamChange(int paramIdx, EParamSource source, int sampleOffset) {
    (void)source;
    (void)sampleOffset;
    OnParamChange(paramIdx);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (!param) return;
    // The host gets the value the parameter holds after setting, not the argument as passed.
    param->SetNormalized(normalizedValue);
    if (mHostCallbacks) mHostCallbacks->PerformEdit(paramIdx, param->GetNormalized());
    // -1 means the change has no frame offset within a block.
    OnParamChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    // Without a host, or for an index outside the parameters, nothing is sent.
    if (mHostCallbacks && GetParam(paramIdx)) mHostCallbacks->BeginEdit(paramIdx);
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx) {
    if (mHostCallbacks && GetParam(paramIdx)) mHostCallbacks->EndEdit(paramIdx);
}

void IPlugAPIBase::SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset) {
    IParam* param = GetParam(paramIdx);
    if (!param) return;
    // PerformEdit is left out, so the host's own change is not echoed back to it.
    param->SetNormalized(normalizedValue);
    OnParamChange(paramIdx, kHost, sampleOffset);
}

void IPlugAPIBase::DefaultParamValues() {
    for (int i = 0; i < NParams(); ++i) {
        GetParam(i)->SetToDefault();
        OnParamChange(i, kReset, -1);
    }
}

bool IPlugAPIBase::RestorePreset(int idx) {
    const IByteChunk* chunk = GetPresetChunk(idx);
    // A slot that was never filled has an empty chunk and is refused before the plug-in sees it.
    if (!chunk || chunk->Size() == 0) return false;
    return UnserializeState(*chunk, 0) >= 0;
}

double IPlugAPIBase::SteadyNowSeconds() const {
    // The steady clock's epoch is unspecified, so only differences between two readings mean
    // anything.
    if (mClock) return mClock->NowSeconds();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

IPlugProcessor::IPlugProcessor(const IPlugConfig& config)
    : mIOConfigs(ParseChannelIO(config.channelIOStr)), mLatency(config.latency) {
    // With no arrangements both maxima stay 0, and SetChannelConnections then clamps every count
    // to 0.
    for (const auto& io : mIOConfigs) {
        mMaxIn = std::max(mMaxIn, io.nIn);
        mMaxOut = std::max(mMaxOut, io.nOut);
    }
}

bool IPlugProcessor::LegalIO(int nIn, int nOut) const {
    for (const auto& io : mIOConfigs)
        if (io.nIn == nIn && io.nOut == nOut) return true;
    return false;
}

void IPlugProcessor::SetChannelConnections(int nInConnected, int nOutConnected) {
    // With a widest input of 2, a count of 5 is stored as 2 and a count of -1 as 0.
    mInConnected.store(std::clamp(nInConnected, 0, mMaxIn), std::memory_order_relaxed);
    mOutConnected.store(std::clamp(nOutConnected, 0, mMaxOut), std::memory_order_relaxed);
}

}  // namespace kit
