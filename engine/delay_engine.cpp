#include "engine/delay_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Loop-gain base of each flavour index; the engine always runs flavour 5 (SCREAM).
constexpr double kFlavourLoopGain[6] = {1.0, 0.444, 0.59, 0.869, 0.774, 0.569};
// Output gain per flavour index, handed to the voices.
constexpr double kFlavourGains[6] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};

// SCREAM loop-gain curve at resonance j/40; entry 12 (resonance 0.3) is 1.
constexpr double kScreamCurve[41] = {1.032, 1.032, 1.032, 1.031, 1.031, 1.032, 1.031, 1.03,  1.029, 1.028, 1.028,
                                     1.028, 1,     1.025, 1.024, 1.023, 1.022, 1.02,  1.019, 1.017, 1.016, 1.014,
                                     1.013, 1.012, 1.011, 1.012, 0.994, 0.975, 0.95,  0.912, 0.849, 0.777, 0.693,
                                     0.595, 0.477, 0.333, 0.171, 0.171, 0.171, 0.171, 0.171};

// Resonance compensation: rows by cutoff (Hz), columns by resonance 0, 0.1, .. 1.0.
constexpr double kCompCutoffs[17] = {300,  378,  476,  600,  756,  952,  1200, 1512, 1905,
                                     2400, 3024, 3810, 4800, 6048, 7620, 9600, 12000};
constexpr double kCompGains[17][11] = {
    {1.501, 1.495, 1.471, 1.468, 1.368, 1.279, 1.146, 1.01, 0.939, 0.904, 0.904},
    {1.406, 1.4, 1.379, 1.379, 1.29, 1.212, 1.095, 0.972, 0.906, 0.884, 0.884},
    {1.325, 1.319, 1.302, 1.305, 1.225, 1.157, 1.053, 0.94, 0.875, 0.865, 0.865},
    {1.256, 1.252, 1.237, 1.242, 1.17, 1.113, 1.02, 0.913, 0.851, 0.862, 0.862},
    {1.198, 1.194, 1.183, 1.19, 1.126, 1.075, 0.992, 0.892, 0.832, 0.848, 0.848},
    {1.149, 1.146, 1.137, 1.146, 1.089, 1.047, 0.972, 0.879, 0.822, 0.845, 0.845},
    {1.109, 1.107, 1.098, 1.111, 1.06, 1.026, 0.96, 0.875, 0.851, 0.863, 0.863},
    {1.076, 1.075, 1.068, 1.084, 1.039, 1.01, 0.956, 0.889, 0.828, 0.901, 0.901},
    {1.051, 1.05, 1.046, 1.064, 1.023, 1.003, 0.961, 0.917, 0.857, 0.904, 0.904},
    {1.031, 1.031, 1.028, 1.049, 1.013, 1, 0.972, 0.92, 0.909, 1.002, 1.002},
    {1.017, 1.017, 1.015, 1.038, 1.006, 0.999, 0.988, 0.942, 0.955, 1.042, 1.042},
    {1.006, 1.006, 1.005, 1.03, 1.002, 1, 0.995, 0.979, 0.993, 1.032, 1.032},
    {0.999, 1, 1, 1.026, 1, 1.001, 1.002, 1.012, 1.016, 1.033, 1.033},
    {0.994, 0.994, 0.995, 1.022, 0.998, 1.001, 1.003, 1.028, 1.066, 1.055, 1.055},
    {0.991, 0.991, 0.993, 1.02, 0.998, 1.001, 1.004, 1.064, 1.133, 1.209, 1.209},
    {0.989, 0.99, 0.991, 1.019, 0.996, 1.002, 1.005, 1.069, 1.252, 1.249, 1.249},
    {0.988, 0.989, 0.99, 1.019, 0.996, 1.002, 1.006, 1.071, 1.448, 2.471, 2.471},
};

// Soft limit of the wet sum: untouched up to 0.8, then bent so it never passes 0.95.
double SoftLimit(double x) {
    const double a = std::fabs(x);
    if (a <= 0.8) return x;
    const double y = 0.8 + 0.15 * std::tanh((a - 0.8) / 0.15);
    return x < 0 ? -y : y;
}

// Smoothing of the bounded one-pole kind used throughout: x moves toward target by (1 - coef).
double Smooth(double x, double target, double coef) { return target + (x - target) * coef; }

// A sample that is not a finite number is read as silence, so that one bad sample cannot poison the
// lines' state until the next reset.
double ReadSample(const float* in, int i) {
    const double x = in[i];
    return std::isfinite(x) ? x : 0.0;
}

}  // namespace

double ScreamLoopCurve(double resonance) {
    const double p = std::clamp(resonance, 0.0, 1.0) * 40;
    const int j = std::min(static_cast<int>(p), 39);
    const double y0 = kScreamCurve[j], y1 = kScreamCurve[j + 1];
    // The curve falls off a cliff near full resonance; do not interpolate across the cliff.
    if (std::max(y0, y1) > 1.5 * std::min(y0, y1)) return std::max(y0, y1);
    return y0 + (p - j) * (y1 - y0);
}

namespace {

// log2 of the rows' cutoffs, taken once from the same library function as per call before.
struct CompCutoffLogs {
    double values[17];
    CompCutoffLogs() {
        for (int i = 0; i < 17; ++i) values[i] = std::log2(kCompCutoffs[i]);
    }
};

}  // namespace

double ResonanceCompensation(double cutoff, double resonance) {
    static const CompCutoffLogs logs;
    const double* logCutoffs = logs.values;
    const double v = std::clamp(cutoff, 300.0, 12000.0);
    const double w = std::log2(v);
    int i = 0;
    while (i < 15 && w > logCutoffs[i + 1]) i += 1;
    const double s = std::clamp(resonance, 0.0, 1.0) * 10;
    const int d = std::min(static_cast<int>(s), 9);
    const double t = s - d;
    const double top = kCompGains[i][d] + (kCompGains[i][d + 1] - kCompGains[i][d]) * t;
    const double bottom = kCompGains[i + 1][d] + (kCompGains[i + 1][d + 1] - kCompGains[i + 1][d]) * t;
    const double l0 = logCutoffs[i], l1 = logCutoffs[i + 1];
    return top + (w - l0) / (l1 - l0) * (bottom - top);
}

DelayEngine::DelayEngine() = default;

bool DelayEngine::Reset(double newSampleRate) {
    if (!std::isfinite(newSampleRate) || newSampleRate < kMinSampleRate || newSampleRate > kMaxSampleRate) return false;

    sampleRate = newSampleRate;
    for (int i = 0; i < kNumParams; ++i) params[i] = GetParamDef(i).defaultValue;

    running = 0;
    tempo = 120;
    hostPpq = freePosition = beatPosition = 0;
    sequencer.Reset();
    sampleCounter = 0;
    reverseAmount = 0;
    reverseRampStep = 1 / (0.005 * sampleRate);
    firstBlock = 1;

    // Both main lines share one hiss seed, so a mono source stays mono through them.
    const std::uint64_t seeds[3] = {0x5EED0001, 0x5EED0001, 0x5EED0002};
    for (int v = 0; v < 3; ++v) {
        DelayVoice& voice = voices[v];
        voice.Init(seeds[v]);
        fe::Flavor* filters[6] = {&voice.cream,  &voice.acid,   &voice.twin,
                                  &voice.liquid, &voice.scream, &voice.reverseScream};
        for (fe::Flavor* f : filters) {
            f->sampleRate = sampleRate;
            f->SampleRateChanged();
            f->Reset();
        }
        voice.crossfadeLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::llround(0.01 * sampleRate)));
        voice.flavour = flavour;
        voice.previousFlavour = flavour;
        voice.crossfadeRemaining = 0;
        voice.rampCounter = 0;
    }

    lastCutoff = lastResonance = -1;
    std::copy(params, params + kNumParams, effective);

    modulation.Reset(sampleRate);

    recallA = RecallSlot{};
    recallB = RecallSlot{};
    noteCount = 0;
    bypassFade = 0;

    envAttack = std::exp(-1 / (0.002 * sampleRate));   // 2 ms
    envRelease = std::exp(-1 / (0.040 * sampleRate));  // 40 ms
    duckAttack = std::exp(-1 / (0.005 * sampleRate));  // 5 ms
    duckRelease = std::exp(-1 / (0.25 * sampleRate));  // 250 ms
    duckEnv = 0;

    looper.Configure();
    prepared = true;
    return true;
}

void DelayEngine::SetParam(int index, double value) {
    if (index < 0 || index >= kNumParams || std::isnan(value)) return;
    const ParamDef& def = GetParamDef(index);
    params[index] = std::clamp(value, def.minValue, def.maxValue);
}

void DelayEngine::SetTransport(bool isRunning, double newTempo, double ppqPosition) {
    running = isRunning;
    hostPpq = std::isfinite(ppqPosition) ? ppqPosition : 0.0;
    tempo = std::isfinite(newTempo) && newTempo > 1 ? newTempo : 120.0;
}

void DelayEngine::QueueNote(int note, bool on, int frameOffset) {
    if (noteCount >= kMaxQueuedNotes) return;
    notes[noteCount++] = NoteEvent{note, static_cast<std::uint8_t>(on), frameOffset};
}

void DelayEngine::SnapshotParams(const double* source, bool advance, bool sameSource) {
    if (sameSource) {
        // Since the last full copy from this unchanged source only the movement lanes and the pad have
        // written here: putting back what they wrote gives the same values as copying everything.
        for (int k = 0; k < touchedCount; ++k) effective[touched[k]] = source[touched[k]];
    } else {
        std::copy(source, source + kNumParams, effective);
    }
    touchedCount = 0;
    sequencer.Retake();
    if (movementActive) {
        int written[2];
        const int count = modulation.AdvanceMovement(params, effective, advance, written);
        for (int k = 0; k < count; ++k) Touch(written[k]);
    }
    feedbackInput = effective[kRegen];
    const GestureState& gestures = modulation.Gestures();
    const double a = gestures.dubAmount;
    if (a > 0) {
        // The pad's X maps exponentially onto Filter's 300..12000 Hz; crossfade in the log domain.
        // The pad's side changes only while its X moves: keep it between samples.
        if (gestures.dubX != padXSeen) {
            padXSeen = gestures.dubX;
            padLogCutoff = std::log(300 * std::pow(40.0, std::clamp(gestures.dubX, 0.0, 1.0)));
            padCutoff = std::exp(padLogCutoff);
        }
        Touch(kLpf);
        Touch(kRegen);
        if (a >= 1) {
            // Both logs lie in log 300 .. log 12000 (5.7 .. 9.4), within a factor of 2 of each other, so
            // padLogCutoff - logE1 is exact and logE1 plus it gives padLogCutoff back: the pad's cutoff,
            // whatever the movement lanes made of Filter (AdvanceMovement leaves it alone then).
            effective[kLpf] = padCutoff;
        } else {
            const double logE1 = std::log(effective[kLpf]);
            effective[kLpf] = std::exp(logE1 + (padLogCutoff - logE1) * a);
        }
        const double e2 = effective[kRegen];
        if (gestures.dubY != padYSeen) {
            padYSeen = gestures.dubY;
            padKnee = DubKnee(gestures.dubY);
        }
        effective[kRegen] = e2 + (std::min(padKnee / kFeedbackScale, 1.0) - e2) * a;
    }
}

void DelayEngine::DeriveValues(const double* source, bool bypass) {
    DerivedTargets& t = targets;
    if (effective[kDrive] != driveDb) {  // a pow per sample adds up while gestures run
        driveDb = effective[kDrive];
        t.driveGain = std::pow(10.0, driveDb / 20);
    }
    t.mix = effective[kMix];

    double f;
    if (On(source[kHold]) && !bypass) {
        f = kHoldFeedback;  // Hold: the repeats sustain without decay
    } else {
        f = feedbackInput * kFeedbackScale;
        const double a = modulation.Gestures().dubAmount;
        if (a > 0) f = f + (padKnee - f) * a;  // SnapshotParams has taken the knee of this dubY
    }
    if (modulation.Gestures().choke > 0) f = (1 - modulation.Gestures().choke) * f;
    t.feedback = f;

    t.width = effective[kWidth];
    const double seconds = static_cast<int>(effective[kSync]) != 0
                               ? DivisionBeats(static_cast<int>(effective[kDiv])) * 60 / tempo
                               : effective[kTimeMs] * 0.001;
    if (std::bit_cast<std::uint64_t>(seconds) != derivedKeys.seconds) {  // rests unless tempo or time moves
        derivedKeys.seconds = std::bit_cast<std::uint64_t>(seconds);
        t.logDelay = std::log2(seconds);
    }
    if (effective[kGlide] != derivedKeys.glide || sampleRate != derivedKeys.rate) {
        derivedKeys.glide = effective[kGlide];
        derivedKeys.rate = sampleRate;
        t.glideSamples = std::llround(effective[kGlide] * 0.001 * sampleRate);
    }
    t.chipAge = effective[kCharacter];
    t.pingPong = static_cast<int>(effective[kStereo]) == 1;

    if (effective[kLpf] != lastCutoff || effective[kFilterPeak] != lastResonance) {
        lastCutoff = effective[kLpf];
        lastResonance = effective[kFilterPeak];
        const double fc = std::min(0.45 * sampleRate, lastCutoff);
        const double g = std::tan(std::numbers::pi * fc / sampleRate);
        const double k = 1 / (2 * lastResonance + 0.5);
        const double a1 = 1 / (1 + g * (g + k));
        for (DelayVoice& voice : voices) {
            for (TwoPoleLowpass* section : {&voice.classic, &voice.reverseClassic}) {
                section->g = g;
                section->k = k;
                section->a1 = a1;
                section->a2 = g * a1;
                section->a3 = g * section->a2;
            }
        }
        resCompGain = ResonanceCompensation(fc, lastResonance);
        screamLoopGain = kFlavourLoopGain[5] * ScreamLoopCurve(lastResonance) * resCompGain;
    }
}

void DelayEngine::Process(const float* inL, const float* inR, float* outL, float* outR, int frames) {
    if (!prepared) {
        // The lines have no buckets before the first Reset.
        for (int i = 0; i < frames; ++i) {
            outL[i] = 0;
            if (outR) outR[i] = 0;
        }
        noteCount = 0;
        return;
    }

    const BlockSettings block = BeginBlock(inL, inR);
    const double* source = params;
    int noteIndex = 0;
    for (int i = 0; i < frames; ++i) {
        ApplyNotesUpTo(i, noteIndex);
        source = FollowControls(block, i, source);
        SmoothTowardTargets(block);

        const double inLeft = inL ? ReadSample(inL, i) : 0.0;
        const double inRight = inR ? ReadSample(inR, i) : inLeft;

        const double wobble = AdvanceModulation(block);
        AdvanceTransport(block);
        const double clockRatio = FollowDelayTime(block, wobble);
        FillLineParams();
        AdvanceReverse(block.stepMode, block.sync, clockRatio);
        pairParams.reverse = widthParams.reverse = reverseAmount > 0;

        double wetL, wetR;
        TickLines(block, inLeft, inRight, wetL, wetR);
        WriteOutput(block, inLeft, inRight, wetL, wetR, outL + i, outR ? outR + i : nullptr);
    }

    // Notes at or beyond the block's end still count, after its last sample.
    ApplyNotesUpTo(std::numeric_limits<int>::max(), noteIndex);
    noteCount = 0;
}

// The block's settings, and the values every sample starts from.
inline DelayEngine::BlockSettings DelayEngine::BeginBlock(const float* inL, const float* inR) {
    BlockSettings b;
    const double sr = sampleRate;
    b.c10 = std::exp(-1 / (0.01 * sr));  // 10 ms
    b.c20 = std::exp(-1 / (0.02 * sr));  // 20 ms
    b.bypassStep = 1 / (0.015 * sr);     // 15 ms

    movementActive = params[kBn1Target] > 0 || params[kBn2Target] > 0;
    b.bypass = On(params[kBypass]);
    b.trails = On(params[kTrails]);

    // While the looper runs, its lanes take over from the raw values from its first sample on.
    b.looperActive = looper.ApplyControls(params);
    b.gesturesActive = b.looperActive || On(params[kPerfBendOn]) || On(params[kPerfXyOn]) || On(params[kPerfChoke]) ||
                       On(params[kPerfCatchArm]) || modulation.GesturesAway();

    SnapshotParams(params, false, false);
    DeriveValues(params, b.bypass);
    b.outGainTarget = std::pow(10.0, params[kOut] / 20);

    if (firstBlock) {
        mixSmooth = targets.mix;
        driveSmooth = targets.driveGain;
        outGainSmooth = b.outGainTarget;
        feedbackSmooth = targets.feedback;
        delaySmooth = targets.logDelay;
        widthSmooth = targets.width;
        ageSmooth = targets.chipAge;
        bypassFade = b.bypass ? 1 : 0;
        firstBlock = 0;
    }

    b.stepMode = sequencer.StepModeNow();
    // The edge is also what the looper's step lane records.
    b.nextStepEdge = sequencer.PressNextStep(b.stepMode, On(params[kStepAdv]));

    b.beatsPerSample = tempo / 60 / sr;
    b.sync = static_cast<int>(effective[kSync]);
    b.monoInput = inR == nullptr || inR == inL;
    return b;
}

// The queued notes up to a frame, in order; noteIndex is the first not yet played.
inline void DelayEngine::ApplyNotesUpTo(int frame, int& noteIndex) {
    while (noteIndex < noteCount && notes[noteIndex].frameOffset <= frame) {
        sequencer.ApplyNote(notes[noteIndex].note, notes[noteIndex].on != 0);
        ++noteIndex;
    }
}

// The looper's lanes, the gestures and the effective values and targets of this sample. Returns the
// raw values in force: the looper's while it runs, else params.
inline const double* DelayEngine::FollowControls(const BlockSettings& b, int i, const double* source) {
    bool laneStep = false;  // a step advance played back by the looper's next-step lane
    if (b.looperActive) {
        const double loopPosition = (b.sync == 1 ? (running ? hostPpq : beatPosition) : freePosition) + 1e-9;
        laneStep = looper.Advance(params, loopPosition, i == 0 && b.nextStepEdge);
        source = looper.Params();
    }

    if (b.gesturesActive && modulation.AdvanceGestures(source)) {
        for (DelayVoice& voice : voices) voice.ChokeClear();
    }
    if (movementActive || b.gesturesActive) {
        SnapshotParams(source, true, source == params);
        DeriveValues(source, b.bypass);
    }
    if (b.stepMode && laneStep) sequencer.StepOn();
    return source;
}

inline void DelayEngine::SmoothTowardTargets(const BlockSettings& b) {
    mixSmooth = Smooth(mixSmooth, targets.mix, b.c10);
    driveSmooth = Smooth(driveSmooth, targets.driveGain, b.c10);
    outGainSmooth = Smooth(outGainSmooth, b.outGainTarget, b.c10);
    feedbackSmooth = Smooth(feedbackSmooth, targets.feedback, b.c10);
    widthSmooth = Smooth(widthSmooth, targets.width, b.c10);
    if (targets.width == 0 && widthSmooth < 1e-9) widthSmooth = 0;
    ageSmooth = Smooth(ageSmooth, targets.chipAge, b.c10);
    if (std::fabs(ageSmooth - targets.chipAge) <= 1e-9) ageSmooth = targets.chipAge;
    bypassFade = std::clamp(bypassFade + (b.bypass ? b.bypassStep : -b.bypassStep), 0.0, 1.0);
}

// The sequencer, the wobble and chip age take their step; returns the wobble's offset (octaves).
inline double DelayEngine::AdvanceModulation(const BlockSettings& b) {
    // The position the sequencer follows, before this sample advances it; the tiny bias keeps a
    // position that should sit exactly on a step boundary from landing just before it.
    const double position = (b.sync == 1 ? (running ? hostPpq : beatPosition) : freePosition) + 1e-9;
    sequencer.Advance(b.stepMode, position, targets.glideSamples, sampleCounter);

    const double wobble = modulation.AdvanceWobble(effective);
    modulation.AdvanceChipAge(ageSmooth);
    return wobble;
}

// The host's beats (or the engine's own while the host stands), the sample count and Free Time's periods.
inline void DelayEngine::AdvanceTransport(const BlockSettings& b) {
    const double sr = sampleRate;
    if (running) {
        hostPpq += b.beatsPerSample;
        beatPosition = hostPpq;
    } else {
        beatPosition += b.beatsPerSample;
    }
    sampleCounter += 1;
    if (effective[kTimeMs] != freeStep.timeMs || sr != freeStep.rate) {
        freeStep.timeMs = effective[kTimeMs];
        freeStep.rate = sr;
        freeStep.periods = 1 / (effective[kTimeMs] * 0.001 * sr);
    }
    freePosition += freeStep.periods;
}

// Delay time: one pass through the kBucketCount buckets takes d seconds. Returns the bucket steps per
// sample.
inline double DelayEngine::FollowDelayTime(const BlockSettings& b, double wobble) {
    delaySmooth = Smooth(delaySmooth, targets.logDelay, b.c20);
    const double exponent =
        delaySmooth + sequencer.PitchOffset() + wobble + modulation.ChipAge().wander + modulation.Gestures().bend;
    lineClock.Follow(exponent, sampleRate);
    return lineClock.ClockRatio();
}

// The lines' parameters of this sample but for their direction.
inline void DelayEngine::FillLineParams() {
    const double sr = sampleRate;
    const ChipAgeState& chipAge = modulation.ChipAge();
    const double clockRate = lineClock.ClockRate();  // bucket steps per second
    const double clockRatio = lineClock.ClockRatio();

    const double a = ageSmooth;
    const double b = std::clamp(2 * (a - 0.5), 0.0, 1.0);
    const double nyquistish = 0.45 * sr;
    // The width line's parameters are the pair's but for its clock; every field is stored into both from
    // its register, since copying one record into the other right after filling it makes the copy's
    // wide loads wait for the narrow stores.
    VoiceParams& rec = pairParams;
    VoiceParams& widthRec = widthParams;
    rec.lineCutoff = std::min(nyquistish, (0.45 + 0.35 * chipAge.depth) * clockRate);
    rec.clockRatio = clockRatio;
    widthRec.lineCutoff = std::min(nyquistish, 0.45 * 250 / 253 * clockRate);
    widthRec.clockRatio = clockRatio * (250.0 / 253.0);
    rec.compander = widthRec.compander = 1;
    const double h = a < 0.5 ? 0.5 * (2 * a) * (2 * a) * (2 * a) : a;
    rec.hiss = widthRec.hiss = lineClock.HissRoot() * h * 0.002;
    const double q = a < 0.5 ? 0.25 * (2 * a) * (2 * a) * (2 * a) : a * a;
    rec.clockLeak = widthRec.clockLeak = q * 0.0015;
    rec.feedback = widthRec.feedback = feedbackSmooth;
    rec.loopGain = widthRec.loopGain = screamLoopGain;
    rec.envAttack = widthRec.envAttack = envAttack;
    rec.envRelease = widthRec.envRelease = envRelease;
    rec.flavour = widthRec.flavour = flavour;
    rec.flavourCutoff = widthRec.flavourCutoff = std::min(nyquistish, lastCutoff);
    rec.flavourResonance = widthRec.flavourResonance = lastResonance;
    rec.flavourGains = widthRec.flavourGains = kFlavourGains;
    if (b == 0) {
        rec.satDrive = widthRec.satDrive = 0;
        rec.satBias = widthRec.satBias = 0;
        rec.leakCoeff = widthRec.leakCoeff = 0;
        rec.leakGain = widthRec.leakGain = 1;
        rec.ageMix = widthRec.ageMix = 0;
    } else {
        rec.satDrive = widthRec.satDrive = 1.6 - 1.25 * b;
        rec.satBias = widthRec.satBias = 0.3 * b;
        // The leak follows Chip Age and the clock; both rest unless something moves them.
        lineClock.FollowLeak(b, nyquistish, sr);
        rec.leakCoeff = widthRec.leakCoeff = lineClock.LeakCoeff();
        rec.leakGain = widthRec.leakGain = lineClock.LeakGain();
        rec.ageMix = widthRec.ageMix = std::min(4 * b, 1.0);
    }
    rec.dropoutGain = widthRec.dropoutGain = chipAge.dropoutGain;
}

// The input through the gestures' and the bypass's gains into the lines; wetL and wetR are the lines'
// soft-limited outputs with the width line mixed in.
inline void DelayEngine::TickLines(const BlockSettings& b, double inLeft, double inRight, double& wetL, double& wetR) {
    const double sr = sampleRate;
    const GestureState& g = modulation.Gestures();
    const VoiceParams& rec = pairParams;
    const VoiceParams& widthRec = widthParams;
    const double gain = (1 - (1 - g.catchAmount) * g.catchArm) * (1 - g.choke) * (1 - bypassFade) * driveSmooth;
    const double gL = gain * inLeft, gR = gain * inRight;
    const double mono = 0.5 * (gL + gR);
    const double fbLeft = voices[0].feedbackSample;
    const double fbRight = voices[1].feedbackSample;
    const bool pingPong = targets.pingPong;

    // Ping-pong feeds each line the other's output of the previous sample, so the two lines do not
    // wait on each other within a sample and run as one pair. The width line, while it runs, takes
    // its steps beside theirs.
    const double inPairA = pingPong || b.monoInput ? mono : gL;
    const double inPairB = pingPong ? 0.0 : (b.monoInput ? mono : gR);
    double yL, yR, wv = 0;
    if (widthSmooth > 0) {
        double yW;
        DelayVoice::TickPairAndOne(voices[0], voices[1], inPairA, pingPong ? fbRight : fbLeft, inPairB,
                                   pingPong ? fbLeft : fbRight, rec, yL, yR, voices[2], mono, voices[2].feedbackSample,
                                   widthRec, yW, sr);
        if (reverseAmount > 0) yW += (voices[2].reverseOut - yW) * reverseAmount;
        wv = 0.7 * widthSmooth * yW;
    } else {
        DelayVoice::TickPair(voices[0], voices[1], inPairA, pingPong ? fbRight : fbLeft, inPairB,
                             pingPong ? fbLeft : fbRight, sr, rec, yL, yR);
    }
    if (reverseAmount > 0) yL += (voices[0].reverseOut - yL) * reverseAmount;
    if (reverseAmount > 0) yR += (voices[1].reverseOut - yR) * reverseAmount;
    wetL = SoftLimit(yL + wv);
    wetR = SoftLimit(yR - wv);
}

// Ducking, the dry/wet law and the output gain; outR may be null.
inline void DelayEngine::WriteOutput(const BlockSettings& b, double inLeft, double inRight, double wetL, double wetR,
                                     float* outL, float* outR) {
    const GestureState& g = modulation.Gestures();
    const double m = std::max(std::fabs(inLeft), std::fabs(inRight));
    duckEnv = Smooth(duckEnv, m, m > duckEnv ? duckAttack : duckRelease);
    if (duckEnv < 1e-12) duckEnv = 0;
    // Ducking off: the product below is +0 (duckEnv is finite and not negative), so duck is exactly 1.
    const double duck = effective[kDuck] == 0 ? 1.0 : 1 - std::min(duckEnv / 0.1, 1.0) * effective[kDuck] * 0.9;

    if (mixSmooth != mixLaw.mix) {  // equal-power law; Mix settles, so this runs only while it moves
        mixLaw.mix = mixSmooth;
        mixLaw.dry = std::cos(mixSmooth * std::numbers::pi / 2);
        mixLaw.wet = std::sin(mixSmooth * std::numbers::pi / 2);
    }
    const double dry = mixLaw.dry * (1 - bypassFade) + bypassFade;
    const double wet = mixLaw.wet * duck * (b.trails ? 1.0 : 1 - bypassFade) * (1 - g.choke);
    *outL = static_cast<float>((dry * inLeft + wet * wetL) * outGainSmooth);
    if (outR) *outR = static_cast<float>((dry * inRight + wet * wetR) * outGainSmooth);
}

void DelayEngine::AdvanceReverse(bool stepMode, int sync, double clockRatio) {
    const double rampStep = reverseRampStep;
    const bool reverse = sequencer.StepReversed(sequencer.CurrentStep());
    reverseAmount = reverse ? std::min(reverseAmount + rampStep, 1.0) : std::max(reverseAmount - rampStep, 0.0);
    if (!reverse) return;

    DelayVoice& left = voices[0];
    if (left.captureRead < left.captureLength) return;  // still playing the last capture

    const double fade = 0.005 * sampleRate * clockRatio;  // bucket steps in 5 ms
    double n0;
    if (stepMode || (static_cast<int>(params[kMidiMode]) == 1 && sequencer.HeldCount() > 0)) {
        n0 = kBucketCount;
    } else {
        // The bucket steps left until the current step ends.
        const double len = sequencer.StepLength(sequencer.CurrentStep());
        const double unitSamples = (sync == 1 ? 60 / tempo : effective[kTimeMs] * 0.001) * sampleRate;
        const double elapsed = static_cast<double>(sampleCounter - sequencer.StepCycleStart() - 1);
        n0 = std::max(0.0, len * unitSamples - elapsed) * clockRatio;
    }
    // Longer than one pass: split into equal parts, each at most one pass.
    const double parts = std::max(std::ceil(n0 / kBucketCount - 0.02), 1.0);
    const double n = std::min(std::round(n0 / parts), static_cast<double>(kBucketCount));
    if (!(n > 2 * fade)) return;  // too short to fade in and out: try again next sample

    for (int v = 0; v < 3; ++v) {
        DelayVoice& voice = voices[v];
        const double wanted = v == 2 ? std::round(n * 250 / 253) : n;  // the width line is 253/250 longer
        const int count = static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(kBucketCount)));
        // The oldest bucket first, so that playing the capture backwards starts with the newest.
        int pos = voice.writePos;
        for (int j = 0; j < count; ++j) {
            voice.capture[j] = voice.buckets[pos];
            if (++pos == kBucketCount) pos = 0;
        }
        voice.captureLength = count;
        voice.captureRead = 0;
        voice.captureFade = std::max(v == 2 ? fade * 250 / 253 : fade, 1.0);
    }
}
