/*
 * Adapts a plug-in built on IPlug to the wrapper's Plug interface. Make builds the adapter before
 * the plug-in, which gets it as its host, and every later call forwards to mPlug, converting types
 * on the way: parameter descriptions, transport into ITimeInfo, MIDI, and state into an
 * IByteChunk. Parameter calls look the index up with GetParam and give a neutral result when it
 * returns null. The plug-in's own edits travel back through the private IHostCallbacks into
 * HostEdits.
 */
#include "kit/vst3/kit_plug.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kit::vst3 {
namespace {

// The casts to unsigned char keep isspace defined for bytes above 127; an all-blank text such as "
// " leaves a == b == 2 and gives an empty string.
std::string Trim(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

}  // namespace

std::unique_ptr<KitPlug> KitPlug::Make(HostEdits& host, const MakeFunction& make, int keepTailsParam, int bypassParam) {
    // The adapter must exist first, since make receives its address in InstanceInfo as the
    // plug-in's host; the unique_ptr frees it when make throws or gives null.
    std::unique_ptr<KitPlug> adapter(new KitPlug(host, keepTailsParam, bypassParam));
    adapter->mPlug = make(InstanceInfo{adapter.get(), nullptr, kHostUnknown});
    if (!adapter->mPlug) return nullptr;
    return adapter;
}

ParamDesc KitPlug::DescribeParam(int paramIdx) const {
    ParamDesc desc;
    const IParam* param = mPlug->GetParam(paramIdx);
    if (!param) return desc;
    desc.name = param->GetName();
    desc.units = param->GetLabel();
    desc.stepCount = param->GetStepCount();
    desc.defaultNormalized = param->GetDefaultNormalized();
    // Automatable unless the cannot-automate flag is set; enums and bools are both offered to the
    // host as lists.
    desc.automatable = (param->GetFlags() & IParam::kFlagCannotAutomate) == 0;
    desc.hidden = (param->GetFlags() & IParam::kFlagHidden) != 0;
    desc.isList = param->Type() == IParam::kTypeEnum || param->Type() == IParam::kTypeBool;
    return desc;
}

double KitPlug::GetParamNormalized(int paramIdx) const {
    const IParam* param = mPlug->GetParam(paramIdx);
    return param ? param->GetNormalized() : 0.0;
}

double KitPlug::ToPlain(int paramIdx, double normalized) const {
    const IParam* param = mPlug->GetParam(paramIdx);
    // Without a parameter the value passes through unchanged, whereas ToNormalized gives 0.
    return param ? param->FromNormalized(normalized) : normalized;
}

double KitPlug::ToNormalized(int paramIdx, double plain) const {
    const IParam* param = mPlug->GetParam(paramIdx);
    return param ? param->ToNormalized(plain) : 0.0;
}

std::string KitPlug::DisplayText(int paramIdx, double normalized) const {
    const IParam* param = mPlug->GetParam(paramIdx);
    if (!param) return std::string();
    const double value = param->FromNormalized(normalized);
    // The plug-in's own value-to-text function wins when set; an empty result falls back to the
    // parameter's display.
    if (mPlug->mValueTextFunc) {
        std::string text = mPlug->mValueTextFunc(paramIdx, value);
        if (!text.empty()) return text;
    }
    return param->GetDisplay(value);
}

bool KitPlug::TextToNormalized(int paramIdx, const std::string& text, double& normalized) const {
    const IParam* param = mPlug->GetParam(paramIdx);
    if (!param) return false;
    const std::string wanted = Trim(text);
    if (wanted.empty()) return false;
    // The plug-in's own parser sees the trimmed text first; value lives only within this if.
    if (double value = 0; mPlug->mParseValueFunc && mPlug->mParseValueFunc(paramIdx, wanted, value)) {
        normalized = param->ToNormalized(value);
        return true;
    }
    // Entries with texts first: "1/16" must find its entry, not the number 1.
    for (double v = param->GetMin(); v <= param->GetMax() && param->NDisplayTexts() > 0; v += 1.0) {
        const char* entry = param->GetDisplayText(v);
        if (entry && wanted == entry) {
            normalized = param->ToNormalized(v);
            return true;
        }
    }
    const char* begin = wanted.c_str();
    char* end = nullptr;
    // strtod reads a leading number, so "-6 dB" gives -6 and leaves " dB"; no digits, or inf or
    // nan, is refused.
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value)) return false;
    const std::string rest = Trim(std::string(end));
    // The rest, trimmed, must be empty or exactly the label: with label "dB", "-6 dB" passes and
    // "-6 dBx" fails.
    if (!rest.empty() && rest != param->GetLabel()) return false;
    normalized = param->ToNormalized(value);
    return true;
}

void KitPlug::SetParameterFromHost(int paramIdx, double normalized, int sampleOffset) {
    mPlug->SetParameterFromHost(paramIdx, normalized, sampleOffset);
}

std::vector<std::pair<int, int>> KitPlug::IOConfigs() const {
    std::vector<std::pair<int, int>> configs;
    for (const IOConfig& io : mPlug->GetIOConfigs()) configs.emplace_back(io.nIn, io.nOut);
    return configs;
}

// Rate and block size are set before OnReset so the reset works with the new values.
void KitPlug::Reset(double sampleRate, int blockSize) {
    mPlug->SetSampleRate(sampleRate);
    mPlug->SetBlockSize(blockSize);
    mPlug->OnReset();
}

void KitPlug::SetTimeInfo(const BlockTransport& transport) {
    ITimeInfo info;
    info.mTempo = transport.tempo;
    info.mPPQPos = transport.ppqPos;
    info.mSamplePos = transport.samplePos;
    info.mTransportIsRunning = transport.running;
    info.mNumerator = transport.numerator;
    info.mDenominator = transport.denominator;
    mPlug->SetTimeInfo(info);
}

void KitPlug::ProcessMidiMsg(const MidiMessage& msg) {
    mPlug->ProcessMidiMsg(IMidiMsg(msg.offset, msg.status, msg.data1, msg.data2));
}

bool KitPlug::SerializeState(std::vector<std::uint8_t>& out) {
    IByteChunk chunk;
    if (!mPlug->SerializeState(chunk)) return false;
    out.insert(out.end(), chunk.GetData(), chunk.GetData() + chunk.Size());
    return true;
}

int KitPlug::UnserializeState(const std::uint8_t* data, int size) {
    if (!data || size < 0) return -1;
    IByteChunk chunk;
    chunk.PutBytes(data, size);
    // The plug-in reads from position 0 and returns where it stopped; an end outside 0..size
    // counts as failure, so the result is the bytes consumed or -1.
    const int end = mPlug->UnserializeState(chunk, 0);
    return end >= 0 && end <= size ? end : -1;
}

std::string KitPlug::PresetName(int idx) const {
    const char* name = mPlug->GetPresetName(idx);
    return name ? std::string(name) : std::string();
}

bool KitPlug::KeepsTailsWhenBypassed() const {
    // False whenever GetParam gives null for mKeepTailsParam.
    const IParam* param = mPlug->GetParam(mKeepTailsParam);
    return param && param->Bool();
}

}  // namespace kit::vst3
