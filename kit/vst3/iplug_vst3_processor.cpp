// The component's buses and the audio processor: set-up, activation and the processing call.
#include "kit/vst3/iplug_vst3.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>

#include "kit/vst3/iplug_vst3_internal.h"
#include "kit/vst3/vst3_strings.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kit::vst3::detail;

namespace kit {
namespace {

// Parameter queues followed individually in one block; further queues (a host would need more than
// every parameter twice over) take effect at the block's start.
constexpr int kMaxQueues = 512;
// How long a reset waits for a process call to leave: far beyond any block's work, so only a call that
// never returns (the host stopped its audio thread inside it) makes the reset fail.
constexpr std::chrono::seconds kProcessPatience{2};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// IComponent

tresult PLUGIN_API IPlugVST3::getControllerClassId(TUID /*classId*/) {
    // One object is component and controller: there is no separate controller class.
    return kNotImplemented;
}

tresult PLUGIN_API IPlugVST3::setIoMode(IoMode /*mode*/) { return kResultOk; }

int32 PLUGIN_API IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio) return dir == kInput ? (HasAudioInput() ? 1 : 0) : 1;
    if (type == kEvent) return dir == kInput && mMidiIn ? 1 : 0;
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
        bus.channelCount = dir == kInput ? mInputChannels : kMaxOutputs;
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
    if (type == kAudio && dir == kInput) mInputActive = on;
    else if (type == kAudio) mOutputActive = on;
    else mEventInputActive = on;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setActive(TBool state) {
    InsidePlug inside(*this);
    // Closed even when the host breaks the rules and its audio thread is still inside process(): the
    // reset below re-assigns the buffers that call is using, and the setup that may follow changes
    // the rate and block size it reads.
    const bool idle = CloseProcessing();
    mActive = false;
    if (!state) return idle ? kResultOk : kResultFalse;
    if (!idle) return kResultFalse;
    // A host that activates without a setup gets the commonest one.
    const double rate = mSampleRate > 0 ? mSampleRate : 44100.0;
    const int block = mMaxBlockSize > 0 ? mMaxBlockSize : 1024;
    try {
        mPlug->Reset(rate, block);
    } catch (...) {
        return kOutOfMemory;
    }
    mActive = true;
    OpenProcessing();
    return kResultOk;
}

bool IPlugVST3::CloseProcessing() {
    mProcessGate.fetch_and(~kProcessOpen, std::memory_order_acq_rel);
    const auto giveUp = std::chrono::steady_clock::now() + kProcessPatience;
    while (mProcessGate.load(std::memory_order_acquire) & kProcessInside) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

int IPlugVST3::ConnectedInputs(const ProcessData& data) const {
    int n = 0;
    if (HasAudioInput() && mInputActive && data.numInputs >= 1 && data.inputs && data.inputs[0].channelBuffers32) {
        const int channels = std::min<int>(data.inputs[0].numChannels, mInputChannels);
        while (n < channels && data.inputs[0].channelBuffers32[n]) ++n;
    }
    return n;
}

int IPlugVST3::ConnectedOutputs(const ProcessData& data) const {
    int n = 0;
    if (mOutputActive && data.numOutputs >= 1 && data.outputs && data.outputs[0].channelBuffers32) {
        const int channels = std::min<int>(data.outputs[0].numChannels, kMaxOutputs);
        while (n < channels && data.outputs[0].channelBuffers32[n]) ++n;
    }
    return n;
}

void IPlugVST3::OutputSilence(ProcessData& data, int nOut) {
    if (nOut <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(data.numSamples) *
                              (data.symbolicSampleSize == kSample64 ? sizeof(double) : sizeof(float));
    for (int c = 0; c < nOut; ++c) std::memset(data.outputs[0].channelBuffers32[c], 0, bytes);
    data.outputs[0].silenceFlags = (uint64(1) << nOut) - 1;
}

// ---------------------------------------------------------------------------------------------------
// IAudioProcessor

bool IPlugVST3::InputArrangementLegal(int channels) const {
    for (const auto& io : mIoConfigs)
        if (io.first == channels && io.second == kMaxOutputs) return true;
    return false;
}

tresult PLUGIN_API IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts) {
    if (mActive) return kResultFalse;
    if (numIns != getBusCount(kAudio, kInput) || numOuts != 1 || !outputs) return kResultFalse;
    if (outputs[0] != SpeakerArr::kStereo) return kResultFalse;
    if (numIns == 0) return kResultTrue;
    if (!inputs) return kResultFalse;
    const int channels = inputs[0] == SpeakerArr::kMono ? 1 : (inputs[0] == SpeakerArr::kStereo ? 2 : 0);
    if (channels == 0 || !InputArrangementLegal(channels)) return kResultFalse;
    mInputChannels = channels;
    return kResultTrue;
}

tresult PLUGIN_API IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0) return kInvalidArgument;
    if (dir == kInput) {
        if (!HasAudioInput()) return kInvalidArgument;
        arr = mInputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    } else {
        arr = SpeakerArr::kStereo;
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API IPlugVST3::getLatencySamples() { return static_cast<uint32>(std::max(0, mPlug->Latency())); }

tresult PLUGIN_API IPlugVST3::setupProcessing(ProcessSetup& setup) {
    if (mActive) return kResultFalse;
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0 || setup.maxSamplesPerBlock <= 0)
        return kInvalidArgument;
    if (!mPlug->SupportsSampleRate(setup.sampleRate)) return kInvalidArgument;
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kInvalidArgument;
    mSampleRate = setup.sampleRate;
    mMaxBlockSize = setup.maxSamplesPerBlock;
    mSampleSize = setup.symbolicSampleSize;
    mTwinWindowFrames.store(static_cast<std::int64_t>(setup.sampleRate / 2));
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setProcessing(TBool state) {
    // Processing stops: the plug-in starts over from its reset state when it resumes.
    if (!state && mActive) {
        try {
            // Serialised with the idle task, like every reset, and never beside a process call.
            InsidePlug inside(*this);
            if (!CloseProcessing()) {
                OpenProcessing();
                return kResultFalse;
            }
            mPlug->Reset(mSampleRate > 0 ? mSampleRate : 44100.0, mMaxBlockSize > 0 ? mMaxBlockSize : 1024);
            OpenProcessing();
        } catch (...) {
            OpenProcessing();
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

void IPlugVST3::ApplyChange(ParamID id, double value, int pieceOffset) {
    double v = 0;
    if (!CleanNormalized(value, v)) return;
    if (IsPlugParam(id)) {
        NoteChangeAfterProgram(static_cast<int>(id), v);
        mPlug->SetParameterFromHost(static_cast<int>(id), v, pieceOffset);
    } else if (IsWrapperBypass(id)) {
        mHostBypass.store(v >= 0.5, std::memory_order_relaxed);
    } else if (id == kProgramParamId && mNPresets > 0) {
        mProgramValue.store(v, std::memory_order_relaxed);
        const int preset = PresetIndex(v);
        if (TakeTwin(mPickAwaitingQueue, preset)) return;  // the host's pick, loaded when it was made
        // Restoring a preset locks and allocates: the idle task does it at its next run, 20 ms later at
        // most (a frame more while the editor's timer drives the idle). The changes made before this one
        // are overridden by it.
        ForgetChangesAfterProgram();
        mPendingProgram.store((++mProgramArrivals << 16) | static_cast<std::uint64_t>(preset + 1));
        mQueueAwaitingPick.store(TwinStamp(preset));
    } else if (const int controller = MidiController(id); controller >= 0) {
        mControllerValues[static_cast<std::size_t>(controller)].store(v, std::memory_order_relaxed);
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
        mPlug->ProcessMidiMsg(msg);
    }
}

void IPlugVST3::DeliverEvents(IEventList* events, int from, int to, int numSamples) {
    if (!events || !mMidiIn || !mEventInputActive) return;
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
            default: continue;
        }
        mPlug->ProcessMidiMsg(msg);
    }
}

void IPlugVST3::CallPlug(double** in, double** out, int blockOffset, int frames) {
    vst3::BlockTransport t = mTransport;
    if (t.running && mSampleRate > 0 && blockOffset > 0) {
        t.ppqPos += blockOffset / mSampleRate * t.tempo / 60.0;
        t.samplePos += blockOffset;
    }
    mPlug->SetTimeInfo(t);
    mPlug->ProcessBlock(in, out, frames);
}

template <typename Sample>
void IPlugVST3::RunPiece(Sample** in, Sample** out, int nIn, int nOut, int start, int frames, bool bypassed,
                         bool tails) {
    double* scratchIn[2] = {&mScratch[0], &mScratch[kScratchFrames]};
    double* scratchOut[2] = {&mScratch[2 * kScratchFrames], &mScratch[3 * kScratchFrames]};
    double* zeroIn[2] = {&mScratch[4 * kScratchFrames], &mScratch[5 * kScratchFrames]};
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
                if (queue->getPoint(points - 1, offset, value) == kResultOk)
                    ApplyChange(queue->getParameterId(), value, 0);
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
        const bool bypassed = mHostBypass.load(std::memory_order_relaxed);
        const bool tails = bypassed && mPlug->KeepsTailsWhenBypassed();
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

    // Silence flags: a channel whose every sample stays within the silence threshold says so, the rest say
    // nothing. The threshold (about -77.6 dBFS) is the one hosts and Steinberg's validator take for
    // silence; a plug-in that keeps a faint noise floor of its own on silent input (hiss) is silent by it.
    if (nOut > 0) {
        uint64 flags = 0;
        for (int c = 0; c < nOut; ++c) {
            bool silent = n > 0;
            for (int k = 0; k < n && silent; ++k) silent = std::abs(out[c][k]) <= static_cast<Sample>(kSilenceLevel);
            if (silent) flags |= uint64(1) << c;
        }
        data.outputs[0].silenceFlags = flags;
    }
}

tresult PLUGIN_API IPlugVST3::process(ProcessData& data) {
    if (data.numSamples < 0) return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64) return kInvalidArgument;

    // Connected channels: those of an active bus whose buffers the host actually gave.
    const int nIn = ConnectedInputs(data);
    const int nOut = ConnectedOutputs(data);

    std::uint32_t gate = mProcessGate.load(std::memory_order_relaxed);
    do {
        if (gate != kProcessOpen) {
            // Inactive, being reset, or another call inside: silence, and nothing of this call applied.
            OutputSilence(data, nOut);
            return kResultOk;
        }
    } while (!mProcessGate.compare_exchange_weak(gate, kProcessOpen | kProcessInside, std::memory_order_acquire,
                                                 std::memory_order_relaxed));
    struct Leave {
        std::atomic<std::uint32_t>& gate;
        ~Leave() { gate.fetch_and(~kProcessInside, std::memory_order_release); }
    } leave{mProcessGate};

    mTransport = vst3::BlockTransport{};
    if (const ProcessContext* context = data.processContext) {
        if (context->state & ProcessContext::kTempoValid) mTransport.tempo = context->tempo;
        if (context->state & ProcessContext::kProjectTimeMusicValid) mTransport.ppqPos = context->projectTimeMusic;
        if (context->state & ProcessContext::kTimeSigValid) {
            mTransport.numerator = context->timeSigNumerator;
            mTransport.denominator = context->timeSigDenominator;
        }
        mTransport.samplePos = static_cast<double>(context->projectTimeSamples);
        mTransport.running = (context->state & ProcessContext::kPlaying) != 0;
    }

    mPlug->SetChannelConnections(nIn, nOut);
    NotePickReportRead();
    try {
        if (data.symbolicSampleSize == kSample64) ProcessAudio<double>(data, nIn, nOut);
        else ProcessAudio<float>(data, nIn, nOut);
        WritePickReport(data.outputParameterChanges);
        mFramesProcessed.fetch_add(data.numSamples);
    } catch (...) {
        // Nothing on this path throws by design; should anything, the host still gets no exception.
        return kInternalError;
    }
    return kResultOk;
}

}  // namespace kit
