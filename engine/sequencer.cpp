#include "engine/sequencer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/dsp.h"

namespace {

constexpr int kStepOn[4] = {-1, kStep1On, kStep2On, kStep3On};
constexpr int kStepLength[4] = {kLenBase, kLenInt1, kLenInt2, kLenInt3};
constexpr int kStepInterval[4] = {-1, kInt1, kInt2, kInt3};
constexpr int kStepFreeInterval[4] = {-1, kInt1Free, kInt2Free, kInt3Free};
constexpr int kStepDirection[4] = {kDirBase, kDirInt1, kDirInt2, kDirInt3};

}  // namespace

bool StepEnabledIn(const double* values, int step) {
    if (step == 0) return true;
    if (step < 1 || step > 3) return false;
    return On(values[kStepOn[step]]);
}

namespace {

double IntervalIn(const double* values, int step) {
    if (On(values[kIntFree])) return values[kStepFreeInterval[step]];
    return IntervalSemitones(static_cast<int>(std::round(values[kStepInterval[step]])));
}

}  // namespace

double StepIntervalSumIn(const double* values, int step) {
    // Steps past the last one read as the last one rather than past the parameter table.
    step = std::min(step, 3);
    double sum = 0;
    for (int s = 1; s <= step; ++s)
        if (s == step || StepEnabledIn(values, s)) sum += IntervalIn(values, s);
    return sum;
}

double StepDelaySecondsIn(const double* values, int step, double tempo) {
    const double base = static_cast<int>(values[kSync]) == 0
                            ? values[kTimeMs] * 0.001
                            : DivisionBeats(static_cast<int>(values[kDiv])) * 60 / tempo;
    return std::clamp(base * std::pow(2.0, -StepIntervalSumIn(values, step) / 12), kMinDelaySeconds, kMaxDelaySeconds);
}

void Sequencer::Reset() {
    currentStep_ = 0;
    nextStepLatch_ = 0;
    pitchOffset_ = glideStart_ = glideTarget_ = 0;
    glideRemaining_ = glideTotal_ = 0;
    stepCycleStart_ = 0;
    lastStepPhase_ = 0;
    heldCount_ = 0;
    sequence_.stale = true;
}

bool Sequencer::IsStepEnabled(int step) const { return StepEnabledIn(effective_, step); }

int Sequencer::NextEnabledStep(int step) const {
    for (int k = 1; k <= 4; ++k) {
        const int s = (step + k) % 4;
        if (IsStepEnabled(s)) return s;
    }
    return 0;
}

double Sequencer::Interval(int step) const { return IntervalIn(effective_, step); }

double Sequencer::StepIntervalSum(int step) const { return StepIntervalSumIn(effective_, step); }

double Sequencer::StepRatio(int step) const { return std::pow(2.0, -StepIntervalSum(step) / 12); }

double Sequencer::StepDelaySeconds(int step, double tempo) const { return StepDelaySecondsIn(effective_, step, tempo); }

double Sequencer::StepLength(int step) const {
    const double slow = On(effective_[kSlowdown]) ? 2.0 : 1.0;
    return StepLengthBeats(static_cast<int>(effective_[kStepLength[step]])) * slow;
}

bool Sequencer::StepReversed(int step) const { return static_cast<int>(effective_[kStepDirection[step]]) == 1; }

bool Sequencer::StepModeNow() const {
    return static_cast<int>(effective_[kMode]) == 1 || static_cast<int>(params_[kMidiMode]) == 2;
}

void Sequencer::JumpToStep(int step) {
    if (!StepModeNow()) return;
    if (step < 0 || step > 3 || !IsStepEnabled(step)) return;
    currentStep_ = step;
}

bool Sequencer::PressNextStep(bool stepMode, bool on) {
    const bool edge = on && !nextStepLatch_;
    if (stepMode && edge) currentStep_ = NextEnabledStep(currentStep_);
    nextStepLatch_ = on;
    return edge;
}

void Sequencer::ApplyNote(int note, bool on) {
    const int mode = static_cast<int>(params_[kMidiMode]);
    const int root = static_cast<int>(std::round(params_[kMidiRoot]));
    if (mode == 1) {
        int kept = 0;
        for (int k = 0; k < heldCount_; ++k)
            if (heldNotes_[k] != note) heldNotes_[kept++] = heldNotes_[k];
        heldCount_ = kept;
        if (on && heldCount_ < kMaxHeldNotes) heldNotes_[heldCount_++] = note;
    } else if (mode == 2 && on) {
        // Root, +2, +4 and +5 semitones pick steps 0..3; any other note moves on to the next step.
        int step;
        switch (static_cast<long long>(note) - root) {  // wide: a caller's note is any int
            case 0: step = 0; break;
            case 2: step = 1; break;
            case 4: step = 2; break;
            case 5: step = 3; break;
            default: step = NextEnabledStep(currentStep_); break;
        }
        if (IsStepEnabled(step)) currentStep_ = step;
    }
}

void Sequencer::Refresh() {
    // Everything here follows from the effective values of kSequenceInputs alone, so it holds until one of
    // them changes.
    for (int k = 0; k < kSequenceInputCount; ++k)
        sequence_.inputBits[k] = std::bit_cast<std::uint64_t>(effective_[kSequenceInputs[k]]);
    const double slow = On(effective_[kSlowdown]) ? 2.0 : 1.0;
    sequence_.total = 0;
    for (int s = 0; s < 4; ++s) {
        sequence_.lengths[s] =
            IsStepEnabled(s) ? StepLengthBeats(static_cast<int>(effective_[kStepLength[s]])) * slow : 0;
        sequence_.total += sequence_.lengths[s];
        sequence_.sums[s] = StepIntervalSum(s);
        sequence_.pitches[s] = -sequence_.sums[s] / 12;
    }
    sequence_.stale = false;
}

void Sequencer::Advance(bool stepMode, double position, std::int64_t glideSamples, std::int64_t sampleCounter) {
    // The movement lanes and the gestures take the effective values anew every sample, mostly leaving the
    // sequence's inputs as they were: comparing 15 values costs far less than the refresh.
    bool changed = sequence_.stale;
    for (int k = 0; sequence_.retaken && k < kSequenceInputCount && !changed; ++k)
        changed = std::bit_cast<std::uint64_t>(effective_[kSequenceInputs[k]]) != sequence_.inputBits[k];
    sequence_.retaken = false;
    if (changed) Refresh();
    int step = 0;
    double phase = 0;
    if (!stepMode) {
        const double* lengths = sequence_.lengths;
        const double total = sequence_.total;
        double ph = position - Floor(position / total) * total;
        // A position too large for the step cycle gives no usable phase; near +-1e15 beats the rounding
        // of floor(position / total) * total can also leave ph just below 0.
        if (!std::isfinite(ph) || ph < 0) ph = 0;
        // A position exactly on a boundary belongs to the later step; rounding at the very end of the
        // cycle can leave no step, which reads as step 0.
        for (int s = 0; s < 4; ++s) {
            if (lengths[s] > ph) {
                step = s;
                phase = ph / lengths[s];
                break;
            }
            ph -= lengths[s];
        }
    } else {
        step = currentStep_;
    }
    if (!IsStepEnabled(step)) step = 0;
    stepPhase_ = stepMode ? 0.0 : std::clamp(phase, 0.0, std::nextafter(1.0, 0.0));
    if (step == currentStep_ && lastStepPhase_ <= stepPhase_) {
        lastStepPhase_ = stepPhase_;
    } else {
        stepCycleStart_ = sampleCounter;
        lastStepPhase_ = stepPhase_;
        currentStep_ = step;
    }

    // log2 of the step's ratio 2^(-sum/12).
    double target = sequence_.pitches[currentStep_];
    if (static_cast<int>(params_[kMidiMode]) == 1 && heldCount_ > 0) {
        const int root = static_cast<int>(std::round(params_[kMidiRoot]));
        const auto d = std::clamp<long long>(static_cast<long long>(heldNotes_[heldCount_ - 1]) - root, -24, 24);
        target = static_cast<double>(-d) / 12.0;
    }

    // A new target restarts a straight-line glide (in octaves) from wherever the pitch stands.
    if (target != glideTarget_) {
        glideStart_ = pitchOffset_;
        glideTarget_ = target;
        glideRemaining_ = glideTotal_ = glideSamples;
        if (glideSamples == 0) pitchOffset_ = target;
    }
    if (glideRemaining_ > 0) {
        glideRemaining_ -= 1;
        pitchOffset_ =
            target + (glideStart_ - target) * static_cast<double>(glideRemaining_) / static_cast<double>(glideTotal_);
    }
}
