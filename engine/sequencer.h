#pragma once
#include <cstdint>

#include "engine/params.h"

inline constexpr int kMaxHeldNotes = 16;

// The effective values that the step lengths and intervals follow from (the sequence cache reads no others).
inline constexpr int kSequenceInputCount = 15;
inline constexpr int kSequenceInputs[kSequenceInputCount] = {kStep1On, kStep2On, kStep3On,  kLenBase,  kLenInt1,
                                                             kLenInt2, kLenInt3, kSlowdown, kIntFree,  kInt1,
                                                             kInt2,    kInt3,    kInt1Free, kInt2Free, kInt3Free};

// The sequencer's step queries on a table of kNumParams values in the parameters' units, answered as the
// engine answers them for its own values: for a caller that has the values but no running engine (an
// editor while no audio runs). Step 0 is always enabled.
bool StepEnabledIn(const double* values, int step);
double StepIntervalSumIn(const double* values, int step);  // semitones, steps past 3 read as step 3
double StepDelaySecondsIn(const double* values, int step, double tempo);

// The interval sequencer: which step sounds, the pitch it asks for, MIDI play and step, and the glide
// between steps. Pitch is in octaves added to log2 of the delay time: a step up by s semitones shortens
// the delay by 2^(-s/12). It reads its owner's effective values (per sample, after the movement lanes,
// the looper and the dub pad) and raw parameters (the MIDI mode and root) through the tables it was made
// with, which must outlive it. Runs on the audio thread; allocates nothing.
class Sequencer {
public:
    Sequencer(const double* effective, const double* params) : effective_(effective), params_(params) {}
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Step 0, the pitch at rest, no held notes, the cache stale.
    void Reset();

    // Step queries on the present effective values.
    bool IsStepEnabled(int step) const;
    int NextEnabledStep(int step) const;
    double Interval(int step) const;         // semitones of one step's own interval
    double StepIntervalSum(int step) const;  // semitones from the base to the step
    double StepRatio(int step) const;        // the step's delay over the base delay
    double StepDelaySeconds(int step, double tempo) const;
    // A step's length in beats or free-time periods, slow factor applied; its direction.
    double StepLength(int step) const;
    bool StepReversed(int step) const;
    // Steps move by Next Step and notes rather than by the position.
    bool StepModeNow() const;

    // Moves to an enabled step in step mode; anything else is ignored.
    void JumpToStep(int step);
    // A MIDI note: held for MIDI play, or picking a step in MIDI step mode.
    void ApplyNote(int note, bool on);
    // Next Step's value at a block's start: true on its rising edge, which in step mode moves on a step.
    bool PressNextStep(bool stepMode, bool on);
    // Moves on to the next enabled step (a step press played back by the looper).
    void StepOn() { currentStep_ = NextEnabledStep(currentStep_); }
    // The effective values were taken anew: compare the cache's inputs at the next Advance.
    void Retake() { sequence_.retaken = true; }
    // One sample: the step at the position (or the current one in step mode), its phase and the pitch,
    // gliding over glideSamples samples to a new step's. sampleCounter counts the samples since the reset.
    void Advance(bool stepMode, double position, std::int64_t glideSamples, std::int64_t sampleCounter);

    int CurrentStep() const { return currentStep_; }
    double StepPhase() const { return stepPhase_; }  // 0..<1 through the current step (auto mode)
    double PitchOffset() const { return pitchOffset_; }
    double GlideTarget() const { return glideTarget_; }
    std::int64_t StepCycleStart() const { return stepCycleStart_; }
    bool NextStepHeld() const { return nextStepLatch_ != 0; }
    int HeldCount() const { return heldCount_; }
    int HeldNote(int k) const { return heldNotes_[k]; }  // 0..HeldCount()-1, the most recent last

private:
    // The step lengths and cumulative intervals read per sample; recomputed when one of its inputs
    // changes bits.
    struct Cache {
        double lengths[4] = {};
        double total = 0;
        double sums[4] = {};
        double pitches[4] = {};                             // -sums / 12: log2 of each step's delay ratio
        std::uint64_t inputBits[kSequenceInputCount] = {};  // the inputs these were computed from
        bool stale = true;                                  // recompute whatever the inputs hold
        bool retaken = false;                               // the effective values were taken anew: compare the inputs
    };
    void Refresh();

    const double* effective_;
    const double* params_;
    std::int32_t currentStep_ = 0;     // 0 base, 1..3 interval steps
    std::uint8_t nextStepLatch_ = 0;   // Next Step was on at the previous block
    double stepPhase_ = 0;             // progress 0..<1 through the current step (auto mode)
    std::int64_t stepCycleStart_ = 0;  // sample count at which the current step (or its repeat) began
    double lastStepPhase_ = 0;
    double pitchOffset_ = 0;  // sequence pitch, octaves added to log2 of the delay time
    double glideStart_ = 0, glideTarget_ = 0;
    std::int64_t glideRemaining_ = 0, glideTotal_ = 0;
    std::int32_t heldNotes_[kMaxHeldNotes] = {};  // MIDI play: held notes, most recent last
    std::int32_t heldCount_ = 0;
    Cache sequence_;
};
