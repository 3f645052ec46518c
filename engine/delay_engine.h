#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "engine/delay_voice.h"
#include "engine/line_clock.h"
#include "engine/loop_lanes.h"
#include "engine/looper_handover.h"
#include "engine/modulation.h"
#include "engine/params.h"
#include "engine/sequencer.h"

// One MIDI note queued for the coming block.
struct NoteEvent {
    std::int32_t note = 0;
    std::uint8_t on = 0;
    std::int32_t frameOffset = 0;  // frame within the coming block
};

inline constexpr int kMaxQueuedNotes = 256;

// Targets that DeriveValues computes from the effective values; the smoothed engine fields move
// toward them per sample.
struct DerivedTargets {
    double driveGain = 1;  // linear input gain
    double mix = 0;        // 0..1
    double feedback = 0;   // line feedback multiplier
    double width = 0;      // 0..1
    double logDelay = 0;   // log2 of the base delay time in seconds
    std::int64_t glideSamples = 0;
    double chipAge = 0.5;
    bool pingPong = false;
};

// The stereo bucket-brigade delay: three lines (left, right and the longer width line), the interval
// sequencer, the modulation sources and the gestures. Not thread-safe: after Reset, everything runs on
// the audio thread. Process allocates nothing.
class DelayEngine {
public:
    DelayEngine();
    ~DelayEngine() = default;
    DelayEngine(const DelayEngine&) = delete;
    DelayEngine& operator=(const DelayEngine&) = delete;

    // Prepares for processing at a sample rate and restores every parameter default. A rate that is not
    // finite or outside kMinSampleRate..kMaxSampleRate is refused (false) and nothing changes.
    bool Reset(double newSampleRate);
    static constexpr double kMinSampleRate = 1000;
    static constexpr double kMaxSampleRate = 10000000;

    // Stores a value clamped to the row's range; an index outside 0..68 or a NaN value is ignored.
    void SetParam(int index, double value);
    // A tempo at or below 1 counts as 120; a non-finite tempo or position falls back to 120 and 0.
    void SetTransport(bool isRunning, double newTempo, double ppqPosition);
    // Notes beyond 256 per block are dropped. Queue a block's notes in frame order.
    void QueueNote(int note, bool on, int frameOffset);

    // inL null reads silence; inR null or equal to inL is mono input; outR may be null.
    void Process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // The looper's requests for the coming block: its length in bars, and one loop action (the next
    // Process takes it once).
    void RequestLoopBars(int bars) noexcept { looper.RequestBars(bars); }
    void RequestLoopAction() noexcept { looper.RequestAction(); }

    // What the last block left, for the user interface to show.
    int CurrentStep() const noexcept { return sequencer.CurrentStep(); }
    double StepPhase() const noexcept { return sequencer.StepPhase(); }
    // The position the sequence runs on: the host's beats while synced to it, else periods of Free Time.
    double SequencePosition() const noexcept {
        return static_cast<int>(effective[kSync]) == 1 ? hostPpq : freePosition;
    }
    double BendSemitones() const noexcept { return modulation.Gestures().bend * -12.0; }
    // A parameter's value after the movement lanes, the looper and the dub pad.
    double Effective(int index) const noexcept { return effective[index]; }
    // The gesture looper, for the user-interface side's reads (its own sequence counter guards them).
    const LoopLanes* Looper() const noexcept { return looper.Lanes(); }

    // The sequencer's answers for the present effective values (see Sequencer).
    void JumpToStep(int step) { sequencer.JumpToStep(step); }
    bool IsStepEnabled(int step) const { return sequencer.IsStepEnabled(step); }
    double StepIntervalSum(int step) const { return sequencer.StepIntervalSum(step); }
    double StepRatio(int step) const { return sequencer.StepRatio(step); }
    double StepDelaySeconds(int step) const { return sequencer.StepDelaySeconds(step, tempo); }

    // The user-interface side's post of a loop (under its owner's lanes mutex).
    bool ApplyLoopBlob(const std::uint8_t* data, std::size_t size) { return looper.PostLoopBlob(data, size); }

    // What the engine holds, for reads from outside.
    double SampleRate() const noexcept { return sampleRate; }
    double Tempo() const noexcept { return tempo; }        // beats per minute
    double HostBeats() const noexcept { return hostPpq; }  // the host's position, advanced while it runs
    int QueuedNoteCount() const noexcept { return noteCount; }
    const DerivedTargets& Targets() const noexcept { return targets; }
    // The smoothed mix, output gain and bypass fade the last sample used.
    double MixSmoothed() const noexcept { return mixSmooth; }
    double OutGainSmoothed() const noexcept { return outGainSmooth; }
    double BypassFade() const noexcept { return bypassFade; }
    // The parts (their own operations say what each holds).
    const Sequencer& SequencerPart() const noexcept { return sequencer; }
    const Modulation& ModulationPart() const noexcept { return modulation; }
    const DelayVoice& Voice(int line) const noexcept { return voices[line]; }  // 0 left, 1 right, 2 width
    // The looper's lanes for the user-interface side (the looper's own rules say which operations may run
    // beside Process).
    LoopLanes* LooperLanes() noexcept { return looper.Lanes(); }
    // The line clock is a cache: forgetting it makes the next sample compute it afresh, to the same bits.
    void ForgetLineClock() noexcept { lineClock.Forget(); }

    // The raw values, clamped to each row's range by SetParam, and the state chunk's in-memory slots: the
    // engine is also the chunk's container, and processing never reads the slots.
    double params[kNumParams] = {};
    RecallSlot recallA, recallB;

private:
    double sampleRate = 48000;
    std::uint8_t running = 0;
    double tempo = 120;              // beats per minute
    double hostPpq = 0;              // host position in beats, advanced per sample while running
    double freePosition = 0;         // position in periods of Free Time
    double beatPosition = 0;         // own beat position; equals hostPpq while running
    std::int64_t sampleCounter = 0;  // samples since the last Reset
    double reverseAmount = 0;        // forward/reverse crossfade 0..1
    double reverseRampStep = 0;      // reverseAmount's step per sample: 5 ms from 0 to 1
    double delaySmooth = 0;          // smoothed log2 of the base delay time in seconds
    std::uint8_t firstBlock = 1;     // the next Process snaps the smoothed values to their targets
    double mixSmooth = 0;
    double driveSmooth = 1;
    double outGainSmooth = 1;
    double feedbackSmooth = 0;
    double widthSmooth = 0;
    double ageSmooth = 0.5;
    std::int32_t flavour = 5;  // loop-filter flavour of every voice: always SCREAM
    NoteEvent notes[kMaxQueuedNotes];
    std::int32_t noteCount = 0;
    double bypassFade = 0;              // 0 processing .. 1 bypassed, 15 ms ramp
    double effective[kNumParams] = {};  // this sample's values after the movement lanes and the dub pad
    Sequencer sequencer{effective, params};
    Modulation modulation;  // wobble, movement lanes, chip age and the gestures' ramps
    DelayVoice voices[3];   // left, right, width
    LooperHandover looper;  // the gesture looper's engine side
    double lastCutoff = -1, lastResonance = -1;
    double resCompGain = 1;
    double screamLoopGain = 0;  // the voices' loop gain: follows lastResonance and resCompGain
    double envAttack = 0, envRelease = 0;
    double duckAttack = 0, duckRelease = 0;
    double duckEnv = 0;

    // Working state of Process.
    VoiceParams pairParams, widthParams;  // the lines' parameters of this sample: every field set per sample
    double feedbackInput = 0;             // effective Feedback after the movement lanes, before the dub pad
    bool movementActive = false;          // a movement lane has a target (decided per block)
    DerivedTargets targets;
    struct {
        double mix = 0, dry = 1, wet = 0;  // cos and sin of mix x pi/2
    } mixLaw;
    double driveDb = 0;                                          // Drive (dB) that targets.driveGain was computed from
    double padXSeen = std::numeric_limits<double>::quiet_NaN();  // dub pad X that padLogCutoff is for
    double padLogCutoff = 0;                                     // log of the dub pad's cutoff (Hz)
    double padCutoff = 0;                                        // exp(padLogCutoff)
    double padYSeen = std::numeric_limits<double>::quiet_NaN();  // dub pad Y that padKnee is for
    double padKnee = 0;                                          // DubKnee(padYSeen)
    // Entries of effective written since the last full copy (movement targets, the pad's two).
    std::int32_t touched[8] = {};
    std::int32_t touchedCount = 0;
    void Touch(int index) {
        for (int k = 0; k < touchedCount; ++k)
            if (touched[k] == index) return;
        touched[touchedCount++] = index;
    }
    // Keys of DeriveValues' values that rest while their inputs do (caches: the same inputs give the same
    // bits). NaN and an impossible bit pattern match nothing, so the first call computes.
    struct {
        std::uint64_t seconds = ~std::uint64_t{0};  // bits of the delay time logDelay is the log2 of
        double glide = std::numeric_limits<double>::quiet_NaN();
        double rate = std::numeric_limits<double>::quiet_NaN();
    } derivedKeys;
    // Free Time's step of freePosition per sample, for the Free Time and rate it was computed at.
    struct {
        double timeMs = std::numeric_limits<double>::quiet_NaN();
        double rate = std::numeric_limits<double>::quiet_NaN();
        double periods = 0;
    } freeStep;
    LineClock lineClock;    // the bucket clock and the chip-age leak that follows it
    bool prepared = false;  // a Reset has sized the voices; until then Process writes silence

    // The reverse capture of a reversed step (its direction read from the sequencer's current step).
    void AdvanceReverse(bool stepMode, int sync, double clockRatio);

    // Effective values and targets.
    // sameSource: source is the array of the last full copy, unchanged since.
    void SnapshotParams(const double* source, bool advance, bool sameSource);
    void DeriveValues(const double* source, bool bypass);

    // Process's stages, in the order each sample runs them.
    struct BlockSettings {
        double c10 = 0, c20 = 0;  // 10 ms and 20 ms smoothing coefficients
        double bypassStep = 0;    // bypassFade's step per sample
        double outGainTarget = 1;
        double beatsPerSample = 0;
        int sync = 0;
        bool bypass = false, trails = false;
        bool looperActive = false, gesturesActive = false;
        bool stepMode = false, nextStepEdge = false;
        bool monoInput = false;
    };
    BlockSettings BeginBlock(const float* inL, const float* inR);
    void ApplyNotesUpTo(int frame, int& noteIndex);
    const double* FollowControls(const BlockSettings& b, int i, const double* source);
    void SmoothTowardTargets(const BlockSettings& b);
    double AdvanceModulation(const BlockSettings& b);
    void AdvanceTransport(const BlockSettings& b);
    double FollowDelayTime(const BlockSettings& b, double wobble);
    void FillLineParams();
    void TickLines(const BlockSettings& b, double inLeft, double inRight, double& wetL, double& wetR);
    void WriteOutput(const BlockSettings& b, double inLeft, double inRight, double wetL, double wetR, float* outL,
                     float* outR);
};

// Loop-gain correction of the SCREAM loop filter at a cutoff (Hz) and resonance (0..1).
double ResonanceCompensation(double cutoff, double resonance);
// The SCREAM flavour's loop-gain curve over resonance 0..1 (1 at the default 0.3).
double ScreamLoopCurve(double resonance);
