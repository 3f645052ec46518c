/*
 * Implements the plug-in object that sits between the host, the editor and a DelayEngine. Host and
 * editor edits land in the kit's parameters; OnParamChange mirrors each value into an atomic cache
 * and latches trigger and step-button edges. ProcessBlock reads that cache once per block, feeds
 * the engine in chunks no larger than the work buffers, and publishes engine readings into atomic
 * status fields for the editor. OnIdle runs the latched trigger actions, releases momentary loop
 * presses, keeps Loop Play following the looper, and republishes parameters when audio has
 * stopped. Until OnReset succeeds at a supported sample rate, blocks come out as silence and any
 * lanes blob is held back.
 */
#include "plugin/kestrel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/core/denormals.h"

namespace {

// Looper state codes as read from the engine's view: 4 and 5 count as playing, and 0 and 3 are the
// states that end playback in FollowLooperState.
constexpr int kLooperLanes = kLoopMaxLanes;
constexpr std::uint8_t kLoopPlaying = 4;
constexpr std::uint8_t kLoopOverdubbing = 5;
constexpr std::uint8_t kLoopEmpty = 0;
constexpr std::uint8_t kLoopStopped = 3;

bool ValidIndex(int index) { return index >= 0 && index < kNumParams; }
bool IsPlaying(std::uint8_t state) { return state == kLoopPlaying || state == kLoopOverdubbing; }

}  // namespace

// Clears every gesture flag, latched and held alike. ReleaseGestures reads the flags before
// calling this to decide which parameters to turn off.
void GestureFlags::ClearHeld() {
    for (auto* flag : {&xyLatched, &xyHeld, &bendLatched, &bendHeld, &chokeHeld, &chokeLatched, &catchHeld,
                       &catchLatched, &catchArmed, &xyCatch})
        flag->store(0, std::memory_order_relaxed);
}

// Static host-facing description. The editor opens at the design canvas size, can range from a
// third to three times that size, and is not resized by the host. The version packs major*65536 +
// minor*256 + patch into one integer.
kit::IPlugConfig Kestrel::Config() {
    kit::IPlugConfig c;
    c.nParams = kNumParams;
    c.nPresets = kNumPresets;
    c.channelIOStr = "1-2 2-2";
    c.pluginName = "Cobalt Heron";
    c.productName = "Cobalt Heron";
    c.mfrName = "Orchid Works";
    c.appFolderName = "CobaltHeron";
    c.appCommandName = "cobalt-heron";
    c.description = "Stereo bucket-brigade delay";
    c.vendorVersion = 1 * 65536 + 0 * 256 + 0;
    c.uniqueID = kit::FourCC("CbHn");
    c.mfrID = kit::FourCC("OrWk");
    c.latency = 0;
    c.plugDoesMidiIn = true;
    c.plugDoesMidiOut = false;
    c.plugDoesMPE = false;
    c.plugDoesChunks = true;
    c.plugType = kit::kEffect;
    c.plugHasUI = true;
    c.plugWidth = kCanvasWidth;
    c.plugHeight = kCanvasHeight;
    c.plugMinWidth = kCanvasWidth / 3;
    c.plugMinHeight = kCanvasHeight / 3;
    c.plugMaxWidth = 3 * kCanvasWidth;
    c.plugMaxHeight = 3 * kCanvasHeight;
    c.plugHostResize = false;
    c.bundleID = "";
    c.appGroupID = "";
    return c;
}

// Each parameter's initial value is copied into both the audio cache and the published status, so
// the first block and the first editor frame agree before any edit arrives. The current preset
// starts as preset 0's values, set under presetMutex.
Kestrel::Kestrel(const kit::InstanceInfo& info) : kit::IPlug(info, Config()) {
    for (int i = 0; i < kNumParams; ++i) {
        InitParamFromDef(*GetParam(i), i);
        const double value = GetParam(i)->Value();
        paramCache[i].store(value, std::memory_order_relaxed);
        status.publishedParams[i].store(value, std::memory_order_relaxed);
    }
    BuildBuiltInPresets();
    RefreshUserPresetList();
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        BuildFactoryPresetValues(0, currentPreset.values);
        currentPreset.valuesValid = true;
    }
    // The editor's two hooks (drawing surface and editor build) are set by the editor layer.
}

Kestrel::~Kestrel() = default;

// Splits on the exact three-character separator " / ". For example, "Off / On" gives "Off" and
// "On". Text without the separator gives one piece, an empty string gives one empty piece, and a
// null pointer gives none.
std::vector<std::string> Kestrel::SplitLabels(const char* text) {
    std::vector<std::string> pieces;
    if (!text) return pieces;
    const std::string s = text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(" / ", start);
        if (at == std::string::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 3;
    }
}

// Lists and toggles become enums. A label list shorter than the count leaves the remaining entries
// without text, and extra labels are ignored. A definition without labels is set up as an interval
// list with entries 0 .. 10.
void Kestrel::InitParamFromDef(kit::IParam& param, int index) {
    using P = kit::IParam;
    const ParamDef& def = GetParamDef(index);
    if (def.kind == ParamList || def.kind == ParamToggle) {
        // The unused filter type keeps its slot for stored states, out of the host's sight.
        const int flags = index == kFilterType ? P::kFlagCannotAutomate | P::kFlagHidden : 0;
        param.InitEnum(def.name, static_cast<int>(def.defaultValue), def.count, "", flags, "");
        if (def.labels) {
            const auto pieces = SplitLabels(def.labels);
            const int n = std::min(def.count, static_cast<int>(pieces.size()));
            for (int k = 0; k < n; ++k) param.SetDisplayText(k, pieces[static_cast<std::size_t>(k)].c_str());
        } else {
            // The interval lists: each entry shows its interval in semitones.
            for (int k = 0; k <= 10; ++k) {
                char text[16];
                // Entry 5 is written as plain "0 st" instead of going through the signed format,
                // which would print "+0 st".
                if (k == 5) std::snprintf(text, sizeof text, "0 st");
                else std::snprintf(text, sizeof text, "%+d st", IntervalSemitones(k));
                param.SetDisplayText(k, text);
            }
        }
        return;
    }
    const double lo = def.minValue, hi = def.maxValue, dflt = def.defaultValue;
    // Continuous parameters pick their step, unit and curve by index. Any index not listed becomes
    // a linear, unitless double with a 0.001 step.
    switch (index) {
        case kLpf: param.InitDouble(def.name, dflt, lo, hi, 1.0, "Hz", 0, "", P::ShapeExp(), P::kUnitFrequency); break;
        case kGlide:
            param.InitDouble(def.name, dflt, lo, hi, 0.1, "ms", 0, "", P::ShapePowCurve(3.0), P::kUnitMilliseconds);
            break;
        case kTimeMs:
            param.InitDouble(def.name, dflt, lo, hi, 0.1, "ms", 0, "", P::ShapeExp(), P::kUnitMilliseconds);
            break;
        case kModSpeed:
        case kBn1Rate:
        case kBn2Rate:
            param.InitDouble(def.name, dflt, lo, hi, 0.001, "Hz", 0, "", P::ShapeExp(), P::kUnitFrequency);
            break;
        case kDrive:
        case kOut: param.InitDouble(def.name, dflt, lo, hi, 0.1, "dB", 0, "", P::ShapeLinear(), P::kUnitDB); break;
        case kMidiRoot:
            param.InitInt(def.name, static_cast<int>(dflt), static_cast<int>(lo), static_cast<int>(hi), "note", 0, "");
            break;
        case kInt1Free:
        case kInt2Free:
        case kInt3Free:
        case kPerfBend:
            param.InitDouble(def.name, dflt, lo, hi, 0.01, "st", 0, "", P::ShapeLinear(), P::kUnitCustom);
            break;
        default: param.InitDouble(def.name, dflt, lo, hi, 0.001, "", 0, "", P::ShapeLinear(), P::kUnitCustom); break;
    }
}

float Kestrel::FitEditorScale(float width, float height) {
    if (!(width > 0) || !(height > 0)) return kDefaultEditorScale;
    const float s = std::min((width - 32.0f) / kCanvasWidth, (height - 96.0f) / kCanvasHeight);
    if (s < 0.3f) return 0.3f;
    if (s > kDefaultEditorScale) return kDefaultEditorScale;
    return s;
}

// ---- Audio thread -------------------------------------------------------------------------------

void Kestrel::ProcessBlock(double** inputs, double** outputs, int nFrames) {
    // Flushes denormals for the whole block, so decaying feedback tails do not fall into subnormal
    // arithmetic.
    kit::ScopedFlushDenormals flushDenormals;
    if (nFrames < 0) nFrames = 0;
    const int nOut = outputs ? NOutChansConnected() : 0;
    const int work = static_cast<int>(workOutL.size());
    // Empty work buffers mean OnReset has not yet set them up; the connected outputs are zeroed so
    // the host gets silence.
    if (work <= 0) {
        for (int c = 0; c < nOut; ++c)
            if (outputs[c]) std::fill(outputs[c], outputs[c] + nFrames, 0.0);
        return;
    }

    // One consistent parameter set for the whole block.
    double values[kNumParams];
    // Each value reaches the engine once here, so a host edit made during the block takes effect
    // at the next block. Next Step is replaced by TakeStepPress's value, so counted presses arrive
    // as off-to-on edges.
    for (int i = 0; i < kNumParams; ++i) {
        values[i] = paramCache[i].load(std::memory_order_relaxed);
        if (i == kStepAdv) values[i] = TakeStepPress(values[i]);
        engine.SetParam(i, values[i]);
    }
    // Records the loop-button values the audio thread has passed to the engine. The UI side
    // compares these with its own values before releasing, refusing or retrying a press.
    seenLoopPlay.store(values[kPerfLoopPlay], std::memory_order_relaxed);
    seenLoopRecord.store(values[kPerfLoopRec], std::memory_order_relaxed);
    seenLoopClear.store(values[kPerfLoopClear], std::memory_order_relaxed);

    // exchange clears the request as it reads it, so each UI loop-action request reaches the
    // engine once.
    engine.RequestLoopBars(loopBars.load(std::memory_order_relaxed));
    if (loopActionRequest.exchange(false)) engine.RequestLoopAction();

    // -1 means no jump is pending; exchange consumes a requested step exactly once.
    const int step = pendingStep.exchange(-1);
    if (step >= 0) engine.JumpToStep(step);

    // A host that sends no usable transport must not poison the engine's positions.
    const kit::ITimeInfo& time = GetTimeInfo();
    const bool running = time.mTransportIsRunning;
    const double tempo = std::isfinite(time.mTempo) ? time.mTempo : 120.0;
    const double position = std::isfinite(time.mPPQPos) ? time.mPPQPos : 0.0;
    const double sampleRate = GetSampleRate();
    const int nIn = inputs ? NInChansConnected() : 0;
    // A null pointer tells the engine the channel is absent; otherwise the engine reads the float
    // work copies, which are refilled for each chunk.
    const float* inL = nIn >= 1 && inputs[0] ? workInL.data() : nullptr;
    const float* inR = nIn >= 2 && inputs[1] ? workInR.data() : nullptr;

    for (int offset = 0; offset < nFrames;) {
        // A host block larger than the work buffers is split into chunks of at most work frames.
        const int m = std::min(nFrames - offset, work);
        // Each chunk's beat position advances by its frame offset converted to beats. For example,
        // at 48 kHz and 120 BPM an offset of 512 adds 512/48000*2 = 0.0213 beats. A stopped
        // transport keeps the block's position for every chunk.
        const double subPosition = running && sampleRate > 0 ? position + offset / sampleRate * tempo / 60.0 : position;
        engine.SetTransport(running, tempo, subPosition);

        if (inL) {
            const double* src = inputs[0] + offset;
            for (int k = 0; k < m; ++k) workInL[static_cast<std::size_t>(k)] = static_cast<float>(src[k]);
        }
        if (inR) {
            const double* src = inputs[1] + offset;
            for (int k = 0; k < m; ++k) workInR[static_cast<std::size_t>(k)] = static_cast<float>(src[k]);
        }

        // Only messages timed before the end of this chunk are given to the engine; later ones
        // stay queued for a following chunk. The clamp keeps a negative or stray offset inside the
        // chunk. A note-on with velocity 0 is passed as a note-off.
        while (!midiQueue.Empty() && midiQueue.Peek().mOffset < m) {
            const kit::IMidiMsg& msg = midiQueue.Peek();
            const int at = std::clamp(static_cast<int>(msg.mOffset), 0, m - 1);
            const bool on = msg.StatusMsg() == kit::IMidiMsg::kNoteOn && msg.Velocity() > 0;
            engine.QueueNote(msg.NoteNumber(), on, at);
            midiQueue.Remove();
        }

        engine.Process(inL, inR, workOutL.data(), workOutR.data(), m);

        if (nOut >= 1 && outputs[0]) {
            double* dst = outputs[0] + offset;
            for (int k = 0; k < m; ++k) dst[k] = workOutL[static_cast<std::size_t>(k)];
        }
        if (nOut >= 2 && outputs[1]) {
            double* dst = outputs[1] + offset;
            for (int k = 0; k < m; ++k) dst[k] = workOutR[static_cast<std::size_t>(k)];
        }
        midiQueue.Flush(m);
        offset += m;
    }

    // The frame counter is how OnIdle tells that audio is running; Publish then hands this block's
    // engine readings to the editor.
    processedFrames.fetch_add(nFrames, std::memory_order_relaxed);
    Publish(tempo);
}

// Relaxed stores: the editor reads each field on its own, with no guarantee that all fields come
// from the same block. Step 0 is always published as enabled.
void Kestrel::Publish(double tempo) {
    constexpr auto relaxed = std::memory_order_relaxed;
    status.stepIndex.store(engine.CurrentStep(), relaxed);
    status.stepPhase.store(engine.StepPhase(), relaxed);
    for (int k = 0; k < 4; ++k) {
        status.stepEnabled[k].store(k == 0 || engine.IsStepEnabled(k), relaxed);
        status.stepSums[k].store(engine.StepIntervalSum(k), relaxed);
        status.stepDelayMs[k].store(engine.StepDelaySeconds(k) * 1000.0, relaxed);
    }
    status.beatPosition.store(engine.SequencePosition(), relaxed);
    status.tempo.store(tempo, relaxed);
    status.bendSemitones.store(engine.BendSemitones(), relaxed);
    for (int i = 0; i < kNumParams; ++i) status.publishedParams[i].store(engine.Effective(i), relaxed);
}

void Kestrel::PublishWithoutAudio() {
    // No audio since the previous tick: the editor shows what the parameters say, the steps as the engine
    // would take them (at the last block's tempo). Should audio start meanwhile, its next block
    // publishes over this.
    constexpr auto relaxed = std::memory_order_relaxed;
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) {
        // Reads the kit parameters rather than paramCache and derives the step values from them,
        // so edits still show while no block runs.
        values[i] = GetParam(i)->Value();
        status.publishedParams[i].store(values[i], relaxed);
    }
    const double tempo = status.tempo.load(relaxed);
    for (int k = 0; k < 4; ++k) {
        status.stepEnabled[k].store(StepEnabledIn(values, k), relaxed);
        status.stepSums[k].store(StepIntervalSumIn(values, k), relaxed);
        status.stepDelayMs[k].store(StepDelaySecondsIn(values, k, tempo) * 1000.0, relaxed);
    }
}

// Only note-on and note-off messages are queued. When the queue refuses a message, that message is
// lost and the queue's drop count is copied into midiDropped.
void Kestrel::ProcessMidiMsg(const kit::IMidiMsg& msg) {
    const auto kind = msg.StatusMsg();
    if (kind != kit::IMidiMsg::kNoteOff && kind != kit::IMidiMsg::kNoteOn) return;
    if (!midiQueue.Add(msg)) midiDropped.store(midiQueue.Dropped(), std::memory_order_relaxed);
}

// isfinite rejects NaN and infinite rates first; any other rate must lie within the engine's
// range.
bool Kestrel::SupportsSampleRate(double sampleRate) const {
    return std::isfinite(sampleRate) && sampleRate >= DelayEngine::kMinSampleRate &&
           sampleRate <= DelayEngine::kMaxSampleRate;
}

// The engine is reset, and a lanes blob that arrived early is applied, only when the sample rate
// changes. Both happen under lanesMutex so HandOverLanesBlob cannot interleave. The work buffers
// only ever grow, to the host block size clamped into kMinWorkFrames .. kMaxWorkFrames. Finally
// the cached parameters are pushed into the engine and the frame counter restarts.
void Kestrel::OnReset() {
    const double sampleRate = GetSampleRate();
    if (!std::isfinite(sampleRate) || sampleRate <= 0) return;
    const int blockSize = std::clamp(GetBlockSize(), kMinWorkFrames, kMaxWorkFrames);

    if (sampleRate != lastSampleRate) {
        std::lock_guard<std::mutex> lock(lanesMutex);
        // A rate the engine cannot run at is refused whole.
        if (!engine.Reset(sampleRate)) return;
        lastSampleRate = sampleRate;
        engineReady = true;
        if (lanesBlobPending) {
            (void)ApplyLanesBlobToEngine(pendingLanesBlob.data(), pendingLanesBlob.size());
            lanesBlobPending = false;
            pendingLanesBlob.clear();
        }
    }
    if (static_cast<int>(workOutL.size()) < blockSize) {
        for (auto* buffer : {&workInL, &workInR, &workOutL, &workOutR})
            buffer->assign(static_cast<std::size_t>(blockSize), 0.0f);
    }
    for (int i = 0; i < kNumParams; ++i) engine.SetParam(i, paramCache[i].load(std::memory_order_relaxed));
    processedFrames.store(0, std::memory_order_relaxed);
}

// Applies the blob at once if the engine has been reset at a valid rate; otherwise it keeps a copy
// for OnReset. A zero size reaches the engine as a null pointer, and a null data pointer is stored
// as an empty blob.
void Kestrel::HandOverLanesBlob(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(lanesMutex);
    if (engineReady) {
        (void)ApplyLanesBlobToEngine(size ? data : nullptr, size);
        return;
    }
    pendingLanesBlob.assign(data, data + (data ? size : 0));
    lanesBlobPending = true;
}

bool Kestrel::ApplyLanesBlobToEngine(const std::uint8_t* data, std::size_t size) {
    return engine.ApplyLoopBlob(data, size);
}

// ---- Parameter changes ----------------------------------------------------------------------------

void Kestrel::OnParamChange(int index) {
    // Runs for host and editor edits alike; the cache is what the audio thread reads at each
    // block.
    if (!ValidIndex(index)) return;
    const double value = GetParam(index)->Value();
    paramCache[index].store(value, std::memory_order_relaxed);
    LatchTrigger(index, value);
    LatchStepPress(index, value);
}

// Every rising edge of "Next Step" is counted, whichever thread it comes on, so that a press released
// before the next block still reaches the engine.
void Kestrel::LatchStepPress(int index, double value) {
    if (index != kStepAdv) return;
    if (value >= 0.5) {
        // exchange returns the previous level, so only an off-to-on change adds a press; repeated
        // on values while the button is held add nothing.
        if (!stepPressLevel.exchange(true)) pendingStepPresses.fetch_add(1);
    } else {
        stepPressLevel.store(false);
    }
}

// Audio thread: the "Next Step" value the engine sees this block. The engine advances on an off-to-on
// change between two blocks, so a counted press is shown as one block on, after at least one block off
// when the engine still sees the previous press; a held button stays on without a further step.
double Kestrel::TakeStepPress(double value) {
    // For example, two quick presses while the engine last saw off: block 1 returns 1 and uses one
    // press, block 2 returns 0, block 3 returns 1 and uses the second, and after that the live
    // value passes through.
    if (pendingStepPresses.load() > 0) {
        if (stepAdvGiven >= 0.5) {
            stepAdvGiven = 0;
        } else {
            pendingStepPresses.fetch_sub(1);
            stepAdvGiven = 1;
        }
        return stepAdvGiven;
    }
    stepAdvGiven = value;
    return value;
}

// A trigger fires once per rising edge through 0.5, whichever thread the change comes on; its action
// runs in OnIdle.
void Kestrel::LatchTrigger(int index, double value) {
    // Trigger parameters are numbered from kTap, so j indexes both the latch and pending arrays.
    // The tap time is stamped at the edge rather than in OnIdle, so tap intervals measure the
    // presses and not idle-tick timing.
    if (!IsTriggerParam(index)) return;
    const int j = index - kTap;
    if (value >= 0.5) {
        if (triggerLatches[j].exchange(true)) return;
        if (index == kTap) tapTime.exchange(SteadyNowSeconds());
        pendingTriggers[j].store(true);
    } else {
        triggerLatches[j].store(false);
    }
}

// One edit path for every editor edit: the parameter takes the value, the host hears the perform, and
// OnParamChange (reached through the kit's perform) caches and latches it, once. The open editor then hears
// of the edited parameters only; whatever else it shows it reads from the model every frame.
void Kestrel::ApplyParamChanges(std::span<const ParamChange> changes) {
    // Invalid indices are skipped in both passes. Every parameter is set and reported to the host
    // before the editor hears of any of them.
    for (const ParamChange& change : changes) {
        if (!ValidIndex(change.index)) continue;
        kit::IParam* param = GetParam(change.index);
        param->Set(change.value);
        SendParameterValueFromUI(change.index, param->GetNormalized());
    }
    for (const ParamChange& change : changes)
        if (ValidIndex(change.index))
            SendParameterValueFromDelegate(change.index, GetParam(change.index)->GetNormalized());
}

// Wraps the edits in begin and end gesture calls for every listed parameter; the ends are sent
// only after all values are set.
void Kestrel::ApplyParamChangesWithGesture(std::span<const ParamChange> changes) {
    for (const ParamChange& change : changes) BeginInformHostOfParamChangeFromUI(change.index);
    ApplyParamChanges(changes);
    for (const ParamChange& change : changes) EndInformHostOfParamChangeFromUI(change.index);
}

// Returns the gap since the previous tap in milliseconds, or 0 when the gap is not positive or
// exceeds kTapMaxGapSeconds. For example, taps at 10.0 s and 10.5 s give 500 ms. lastTap moves to
// now either way, so after a long pause the next tap starts afresh.
double Kestrel::TapInterval(double& lastTap, double now) {
    const double dt = now - lastTap;
    lastTap = now;
    return dt > 0 && dt <= kTapMaxGapSeconds ? dt * 1000.0 : 0.0;
}

void Kestrel::TapTempoNow() { ApplyTapTime(SteadyNowSeconds()); }

// A valid tap turns Sync off and sets the delay time to the interval, clamped into the time
// parameter's range, in one set of edits.
void Kestrel::ApplyTapTime(double seconds) {
    const double interval = TapInterval(lastTapTime, seconds);
    if (!(interval > 0)) return;
    const ParamDef& time = GetParamDef(kTimeMs);
    const ParamChange changes[] = {{kSync, 0.0}, {kTimeMs, std::clamp(interval, time.minValue, time.maxValue)}};
    ApplyParamChanges(changes);
}

// Leaving the perform page releases any performance gestures still held or latched.
void Kestrel::SetRequestedPage(int page) {
    const int old = requestedPage.exchange(page);
    if (old == PagePerform && page != PagePerform) ReleaseGestures();
}

// At most five parameters can be listed, one per gesture group. The flags are cleared before the
// edits are sent.
void Kestrel::ReleaseGestures() {
    const auto on = [](const std::atomic<std::uint8_t>& flag) { return flag.load(std::memory_order_relaxed) != 0; };
    const GestureFlags& g = gestureFlags;
    ParamChange list[5];
    int n = 0;
    if (on(g.xyLatched) || on(g.xyHeld)) list[n++] = {kPerfXyOn, 0.0};
    if (on(g.bendLatched) || on(g.bendHeld)) list[n++] = {kPerfBendOn, 0.0};
    if (on(g.chokeHeld)) list[n++] = {kPerfChoke, 0.0};
    if (on(g.catchHeld) || on(g.catchLatched) || on(g.xyCatch)) list[n++] = {kPerfCatch, 0.0};
    if (on(g.catchArmed)) list[n++] = {kPerfCatchArm, 0.0};
    gestureFlags.ClearHeld();
    if (n > 0) ApplyParamChangesWithGesture(std::span<const ParamChange>(list, static_cast<std::size_t>(n)));
}

// Only loop record and loop clear are handled here. A press is refused while one is already down,
// or while the audio side still reports the previous press as on less than a second after its
// release. This guarantees the engine sees an off between two presses; OnIdle releases the press.
bool Kestrel::PressMomentary(int index) {
    if (index != kPerfLoopRec && index != kPerfLoopClear) return false;
    MomentaryPress& press = index == kPerfLoopClear ? momentaryClear : momentaryRecord;
    const double seen = (index == kPerfLoopClear ? seenLoopClear : seenLoopRecord).load(std::memory_order_relaxed);
    if (press.pressed) return false;
    const double now = SteadyNowSeconds();
    // The audio side still has the previous press, released less than a second ago.
    if (seen >= 0.5 && now - press.releaseTime < 1.0) return false;
    const ParamChange change[] = {{index, 1.0}};
    ApplyParamChangesWithGesture(change);
    press.pressed = true;
    press.pressTime = now;
    return true;
}

// While a record press made under a second ago has not yet reached the audio thread, the loop
// action is held back so the engine gets the press first. OnIdle then sends the request once the
// press is seen, released or a second old.
void Kestrel::RequestLoopAction() {
    const double now = SteadyNowSeconds();
    if (momentaryRecord.pressed && seenLoopRecord.load(std::memory_order_relaxed) < 0.5 &&
        now - momentaryRecord.pressTime < 1.0)
        loopActionDeferred = true;  // the audio thread has not seen the record press yet
    else loopActionRequest.store(true);
}

// Any other bar count is ignored.
void Kestrel::SetLoopBars(int bars) {
    if (bars == 1 || bars == 2 || bars == 4 || bars == 8) loopBars.store(bars, std::memory_order_relaxed);
}

// Returns 0 when GetParam gives no parameter for the index.
double Kestrel::ParamValue(int index) const {
    const kit::IParam* param = GetParam(index);
    return param ? param->Value() : 0.0;
}

double Kestrel::ParamNormalized(int index) const {
    const kit::IParam* param = GetParam(index);
    return param ? param->GetNormalized() : 0.0;
}

double Kestrel::ParamFromNormalized(int index, double normalized) const {
    const kit::IParam* param = GetParam(index);
    return param ? param->FromNormalized(normalized) : 0.0;
}

// Copies the looper's atomic view fields. Each lane's flag byte holds on in bit 0, trigger in bit
// 1 and loop-sourced in bit 2. Without a looper, the default-constructed view is returned.
SequenceView Kestrel::ReadSequenceView() const {
    SequenceView view;
    const LoopLanes* lanes = engine.Looper();
    if (!lanes) return view;
    constexpr auto relaxed = std::memory_order_relaxed;
    view.looperState = lanes->viewState.load(relaxed);
    view.bars = lanes->viewBars.load(relaxed);
    view.position = lanes->viewPosition.load(relaxed);
    for (int i = 0; i < kLooperLanes; ++i) {
        const std::uint8_t flags = lanes->viewLaneFlags[i].load(relaxed);
        view.lanes[i].on = (flags & 1) != 0;
        view.lanes[i].trigger = (flags & 2) != 0;
        view.laneFromLoop[i] = (flags & 4) != 0;
        for (int v = 0; v < 3; ++v) view.lanes[i].values[v] = lanes->viewLaneValues[i][v].load(relaxed);
    }
    return view;
}

// Keeps Loop Play in step with the looper: it is switched on when the looper starts playing, and
// off when playback ends in the empty or stopped state. lastLooperState is updated only once the
// audio thread has seen the current play value, so a change is never judged against a stale one.
void Kestrel::FollowLooperState() {
    const std::uint8_t state = ReadSequenceView().looperState;
    if (state == lastLooperState) return;
    const double play = GetParam(kPerfLoopPlay)->Value();
    // The audio thread has not seen the last value yet; the next tick retries.
    if (play != seenLoopPlay.load(std::memory_order_relaxed)) return;
    const bool wasPlaying = IsPlaying(lastLooperState);
    lastLooperState = state;
    if (IsPlaying(state)) {
        if (!wasPlaying && play < 0.5) {
            const ParamChange change[] = {{kPerfLoopPlay, 1.0}};
            ApplyParamChangesWithGesture(change);
        }
    } else if (wasPlaying && play >= 0.5 && (state == kLoopEmpty || state == kLoopStopped)) {
        const ParamChange change[] = {{kPerfLoopPlay, 0.0}};
        ApplyParamChangesWithGesture(change);
    }
}

void Kestrel::OnIdle() {
    RunPostedRestoreTasks();
    // Audio counts as stopped once no block came for two blocks' time (at least 50 ms): a tick that
    // falls between two blocks of a large buffer is no pause.
    const std::int64_t frames = processedFrames.load(std::memory_order_relaxed);
    const double idleNow = SteadyNowSeconds();
    if (frames != lastSeenFrames) lastAudioSeconds = idleNow;
    lastSeenFrames = frames;
    const double rate = GetSampleRate();
    // For example, 512 frames at 48 kHz is 10.7 ms, so the 50 ms floor applies; 8192 frames is
    // 170.7 ms, doubled to 341 ms.
    const double blockSeconds = rate > 0 ? GetBlockSize() / rate : 0.0;
    if (idleNow - lastAudioSeconds > std::max(0.05, 2 * blockSeconds)) PublishWithoutAudio();

    FollowLooperState();

    const double now = SteadyNowSeconds();
    if (loopActionDeferred && (!momentaryRecord.pressed || seenLoopRecord.load(std::memory_order_relaxed) >= 0.5 ||
                               now - momentaryRecord.pressTime >= 1.0)) {
        loopActionRequest.store(true);
        loopActionDeferred = false;
    }

    // A momentary press lasts until one audio block has passed it to the engine, or one second.
    const struct {
        int index;
        MomentaryPress* press;
        std::atomic<double>* seen;
    } presses[] = {{kPerfLoopRec, &momentaryRecord, &seenLoopRecord},
                   {kPerfLoopClear, &momentaryClear, &seenLoopClear}};
    for (const auto& p : presses) {
        if (!p.press->pressed) continue;
        if (p.seen->load(std::memory_order_relaxed) >= 0.5 || now - p.press->pressTime >= 1.0) {
            const ParamChange change[] = {{p.index, 0.0}};
            ApplyParamChangesWithGesture(change);
            p.press->pressed = false;
            p.press->releaseTime = now;
        }
    }

    // Once the looper reports a state above 1, its bar count replaces the requested one, so the
    // stored length follows the loop's actual length.
    const SequenceView view = ReadSequenceView();
    if (view.looperState > 1 && view.bars != loopBars.load(std::memory_order_relaxed))
        loopBars.store(view.bars, std::memory_order_relaxed);

    // Each pending flag is taken with exchange, so a trigger pressed several times between ticks
    // fires once.
    if (pendingTriggers[kTap - kTap].exchange(false)) ApplyTapTime(tapTime.load());
    if (pendingTriggers[kRecallA - kTap].exchange(false)) RecallFromSlot(0);
    if (pendingTriggers[kRecallB - kTap].exchange(false)) RecallFromSlot(1);
    if (pendingTriggers[kStoreA - kTap].exchange(false)) StoreToSlot(0);
    if (pendingTriggers[kStoreB - kTap].exchange(false)) StoreToSlot(1);
}

// Sends every parameter value to the newly opened editor.
void Kestrel::OnUIOpen() {
    SendCurrentParamValuesFromDelegate();
    // The standalone program's window shows the program's icon; a plug-in's window is its host's.
    if (GetHost() == kit::kHostStandalone)
        if (kit::IEditorView* view = GetEditorView()) view->SetTopLevelIcon(kProgramIconGroup);
}

// Releases gestures that only the editor's controls could end.
void Kestrel::OnUIClose() { ReleaseGestures(); }

// ---- A/B recall slots -------------------------------------------------------------------------------

void Kestrel::StoreToSlot(int slot) {
    if (slot != 0 && slot != 1) return;
    std::lock_guard<std::mutex> lock(recallMutex);
    RecallSlot& s = recallSlots[slot];
    s.filled = true;
    for (int i = 0; i < kNumParams; ++i) s.values[i] = GetParam(i)->Value();
    slotFilled[slot].store(true);
}

// Parameters outside the snapshot keep their current values, which SetAllParams writes back
// unchanged. The values are copied out under the lock and applied after it is released.
bool Kestrel::RecallFromSlot(int slot) {
    if (slot != 0 && slot != 1) return false;
    double values[kNumParams];
    {
        std::lock_guard<std::mutex> lock(recallMutex);
        const RecallSlot& s = recallSlots[slot];
        if (!s.filled) return false;
        for (int i = 0; i < kNumParams; ++i) values[i] = GetParamDef(i).inSnapshot ? s.values[i] : GetParam(i)->Value();
    }
    SetAllParams(values);
    return true;
}

bool Kestrel::SameParamValue(const kit::IParam& param, double a, double b) {
    // Half a float ulp below 1 is 3e-8, so a host's float copy of a normalised value lands well inside;
    // the finest edit a user can make (one step of the parameter, where its curve is flattest in
    // normalised terms: 0.1 ms of glide at 4 s, 1 Hz of filter at 12 kHz) is still above 8e-6 and stays
    // outside. The value texts and knobs move in coarser steps still.
    constexpr double kNormalisedTolerance = 1e-6;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    if (param.Type() != kit::IParam::kTypeDouble) {
        // Lists, toggles and integers hold whole values: compare what the parameter would take.
        const auto whole = [&param](double v) { return std::round(std::clamp(v, param.GetMin(), param.GetMax())); };
        return whole(a) == whole(b);
    }
    return std::fabs(param.ToNormalized(a) - param.ToNormalized(b)) <= kNormalisedTolerance;
}

// Compares only snapshot parameters, each through SameParamValue, under recallMutex; an empty slot
// never matches.
bool Kestrel::SlotMatchesCurrent(int slot) const {
    if (slot != 0 && slot != 1) return false;
    std::lock_guard<std::mutex> lock(recallMutex);
    const RecallSlot& s = recallSlots[slot];
    if (!s.filled) return false;
    for (int i = 0; i < kNumParams; ++i) {
        if (!GetParamDef(i).inSnapshot) continue;
        if (!SameParamValue(*GetParam(i), s.values[i], GetParam(i)->Value())) return false;
    }
    return true;
}

bool Kestrel::IsSlotFilled(int slot) const {
    return (slot == 0 || slot == 1) && slotFilled[slot].load(std::memory_order_relaxed);
}

// Sets and reports the parameters in index order, then sends every value to the editor.
void Kestrel::SetAllParams(const double values[kNumParams]) {
    for (int i = 0; i < kNumParams; ++i) {
        kit::IParam* param = GetParam(i);
        param->Set(values[i]);
        SendParameterValueFromUI(i, param->GetNormalized());  // also caches and latches it
    }
    SendCurrentParamValuesFromDelegate();
}

// Copies the record under presetMutex, so the caller gets it whole and not partly updated.
PresetRecord Kestrel::CopyCurrentPreset() const {
    std::lock_guard<std::mutex> lock(presetMutex);
    return currentPreset;
}
