/*
 * HeadlessHost runs a plug-in with no audio host around it. Reset sizes the per-channel buffers
 * and configures the plug-in. ProcessBlock then hands over the queued MIDI, the time info and the
 * buffers, in that order, and moves the transport on. Edit calls arriving from the plug-in are
 * logged under a mutex so a reader can copy or clear them. Reset must run before ProcessBlock,
 * because it sets the buffer pointers.
 */
#include "kit/core/headless_host.h"

#include <algorithm>

namespace kit {

HeadlessHost::HeadlessHost() { mMidi.reserve(kMidiCapacity); }

void HeadlessHost::Reset(double sampleRate, int blockSize, int nIn, int nOut, int maxFrames) {
    // Buffers only grow and hold at least one frame: a Reset with blockSize 256 after one with 512
    // keeps 512 frames.
    mMaxFrames = std::max({mMaxFrames, blockSize, maxFrames, 1});
    for (int c = 0; c < kMaxChannels; ++c) {
        mIn[c].resize(static_cast<std::size_t>(mMaxFrames), 0.0);
        mOut[c].resize(static_cast<std::size_t>(mMaxFrames), 0.0);
        // Pointers are taken again after resize, which may reallocate.
        mInPtrs[c] = mIn[c].data();
        mOutPtrs[c] = mOut[c].data();
    }
    mPlug->SetSampleRate(sampleRate);
    mPlug->SetBlockSize(blockSize);
    mPlug->SetChannelConnections(nIn, nOut);
    mPlug->OnReset();
}

void HeadlessHost::Connect(int nIn, int nOut) { mPlug->SetChannelConnections(nIn, nOut); }

void HeadlessHost::SetTransport(bool running, double tempo, double ppqPos) {
    mTime.mTransportIsRunning = running;
    mTime.mTempo = tempo;
    mTime.mPPQPos = ppqPos;
}

void HeadlessHost::FillOutputs(double value) {
    for (auto& out : mOut) std::fill(out.begin(), out.end(), value);
}

bool HeadlessHost::AddMidi(const IMidiMsg& msg) {
    // The capacity is reserved in the constructor, so push_back never reallocates; a full queue
    // refuses the message.
    if (static_cast<int>(mMidi.size()) >= kMidiCapacity) return false;
    mMidi.push_back(msg);
    return true;
}

void HeadlessHost::ProcessBlock(int nFrames) {
    // Clamping keeps the plug-in inside the buffers Reset sized.
    nFrames = std::clamp(nFrames, 0, mMaxFrames);
    for (const auto& msg : mMidi) mPlug->ProcessMidiMsg(msg);
    mMidi.clear();
    mPlug->SetTimeInfo(mTime);
    mPlug->ProcessBlock(mInPtrs, mOutPtrs, nFrames);
    const double sr = mPlug->GetSampleRate();
    if (mTime.mTransportIsRunning && sr > 0) {
        // At 48000 Hz and 120 bpm, 512 frames advance 512 / 48000 * 120 / 60 ≈ 0.0213 quarter
        // notes.
        mTime.mPPQPos += nFrames / sr * mTime.mTempo / 60.0;
        mTime.mSamplePos += nFrames;
    }
}

void HeadlessHost::Automate(int paramIdx, double value, int sampleOffset) {
    const IParam* param = mPlug->GetParam(paramIdx);
    // An unknown parameter index sends normalized 0.
    AutomateNormalized(paramIdx, param ? param->ToNormalized(value) : 0.0, sampleOffset);
}

void HeadlessHost::AutomateNormalized(int paramIdx, double normalized, int sampleOffset) {
    mPlug->SetParameterFromHost(paramIdx, normalized, sampleOffset);
}

void HeadlessHost::OpenEditor() {
    mPlug->AttachEditorView(this);
    mPlug->OnUIOpen();
}

void HeadlessHost::CloseEditor() {
    mPlug->OnUIClose();
    mPlug->AttachEditorView(nullptr);
}

void HeadlessHost::Advance(double seconds) {
    double now = mNow.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads now, so no concurrent Advance is lost.
    while (!mNow.compare_exchange_weak(now, now + seconds, std::memory_order_relaxed)) {}
}

std::vector<HeadlessHost::Edit> HeadlessHost::Edits() const {
    std::lock_guard<std::mutex> lock(mEditMutex);
    return mEdits;
}

void HeadlessHost::ClearEdits() {
    std::lock_guard<std::mutex> lock(mEditMutex);
    mEdits.clear();
}

void HeadlessHost::BeginEdit(int paramIdx) {
    std::lock_guard<std::mutex> lock(mEditMutex);
    mEdits.push_back({Edit::kBegin, paramIdx, 0.0});
}

void HeadlessHost::PerformEdit(int paramIdx, double normalizedValue) {
    std::lock_guard<std::mutex> lock(mEditMutex);
    mEdits.push_back({Edit::kPerform, paramIdx, normalizedValue});
}

void HeadlessHost::EndEdit(int paramIdx) {
    std::lock_guard<std::mutex> lock(mEditMutex);
    mEdits.push_back({Edit::kEnd, paramIdx, 0.0});
}

void HeadlessHost::OnParamValueFromDelegate(int paramIdx, double normalizedValue) {
    (void)normalizedValue;
    mValuesReceived.fetch_add(1);
    // Only values for the last parameter index count as resends.
    if (mPlug && paramIdx == mPlug->NParams() - 1) mResends.fetch_add(1);
}

}  // namespace kit
