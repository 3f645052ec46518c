// The interval sequencer: which step sounds, the pitch it asks for, MIDI play and step, glide and the
// reverse capture. Pitch is in octaves added to log2 of the delay time: a step up by s semitones
// shortens the delay by 2^(-s/12).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/delay_engine.h"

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

bool DelayEngine::IsStepEnabled(int step) const { return StepEnabledIn(effective, step); }

int DelayEngine::NextEnabledStep(int step) const {
    for (int k = 1; k <= 4; ++k) {
        const int s = (step + k) % 4;
        if (IsStepEnabled(s)) return s;
    }
    return 0;
}

double DelayEngine::Interval(int step) const { return IntervalIn(effective, step); }

double DelayEngine::StepIntervalSum(int step) const { return StepIntervalSumIn(effective, step); }

double DelayEngine::StepRatio(int step) const { return std::pow(2.0, -StepIntervalSum(step) / 12); }

double DelayEngine::StepDelaySeconds(int step) const { return StepDelaySecondsIn(effective, step, tempo); }

bool DelayEngine::StepModeNow() const {
    return static_cast<int>(effective[kMode]) == 1 || static_cast<int>(params[kMidiMode]) == 2;
}

void DelayEngine::JumpToStep(int step) {
    if (!StepModeNow()) return;
    if (step < 0 || step > 3 || !IsStepEnabled(step)) return;
    currentStep = step;
}

void DelayEngine::ApplyNote(int note, bool on) {
    const int mode = static_cast<int>(params[kMidiMode]);
    const int root = static_cast<int>(std::round(params[kMidiRoot]));
    if (mode == 1) {
        int kept = 0;
        for (int k = 0; k < heldCount; ++k)
            if (heldNotes[k] != note) heldNotes[kept++] = heldNotes[k];
        heldCount = kept;
        if (on && heldCount < kMaxHeldNotes) heldNotes[heldCount++] = note;
    } else if (mode == 2 && on) {
        // Root, +2, +4 and +5 semitones pick steps 0..3; any other note moves on to the next step.
        int step;
        switch (static_cast<long long>(note) - root) {  // wide: a caller's note is any int
            case 0: step = 0; break;
            case 2: step = 1; break;
            case 4: step = 2; break;
            case 5: step = 3; break;
            default: step = NextEnabledStep(currentStep); break;
        }
        if (IsStepEnabled(step)) currentStep = step;
    }
}

void DelayEngine::RefreshSequence() {
    // Everything here follows from the effective values of kSequenceInputs alone, so it holds until one of
    // them changes.
    for (int k = 0; k < kSequenceInputCount; ++k)
        sequence.inputBits[k] = std::bit_cast<std::uint64_t>(effective[kSequenceInputs[k]]);
    const double slow = On(effective[kSlowdown]) ? 2.0 : 1.0;
    sequence.total = 0;
    for (int s = 0; s < 4; ++s) {
        sequence.lengths[s] =
            IsStepEnabled(s) ? StepLengthBeats(static_cast<int>(effective[kStepLength[s]])) * slow : 0;
        sequence.total += sequence.lengths[s];
        sequence.sums[s] = StepIntervalSum(s);
        sequence.pitches[s] = -sequence.sums[s] / 12;
    }
    sequence.stale = false;
}

void DelayEngine::AdvanceSequencer(bool stepMode, double position, std::int64_t glideSamples) {
    // The movement lanes and the gestures take the effective values anew every sample, mostly leaving the
    // sequence's inputs as they were: comparing 15 values costs far less than the refresh.
    bool changed = sequence.stale;
    for (int k = 0; sequence.retaken && k < kSequenceInputCount && !changed; ++k)
        changed = std::bit_cast<std::uint64_t>(effective[kSequenceInputs[k]]) != sequence.inputBits[k];
    sequence.retaken = false;
    if (changed) RefreshSequence();
    int step = 0;
    double phase = 0;
    if (!stepMode) {
        const double* lengths = sequence.lengths;
        const double total = sequence.total;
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
        step = currentStep;
    }
    if (!IsStepEnabled(step)) step = 0;
    stepPhase = stepMode ? 0.0 : std::clamp(phase, 0.0, std::nextafter(1.0, 0.0));
    if (step == currentStep && lastStepPhase <= stepPhase) {
        lastStepPhase = stepPhase;
    } else {
        stepCycleStart = sampleCounter;
        lastStepPhase = stepPhase;
        currentStep = step;
    }

    // log2 of the step's ratio 2^(-sum/12).
    double target = sequence.pitches[currentStep];
    if (static_cast<int>(params[kMidiMode]) == 1 && heldCount > 0) {
        const int root = static_cast<int>(std::round(params[kMidiRoot]));
        const auto d = std::clamp<long long>(static_cast<long long>(heldNotes[heldCount - 1]) - root, -24, 24);
        target = static_cast<double>(-d) / 12.0;
    }

    // A new target restarts a straight-line glide (in octaves) from wherever the pitch stands.
    if (target != glideTarget) {
        glideStart = pitchOffset;
        glideTarget = target;
        glideRemaining = glideTotal = glideSamples;
        if (glideSamples == 0) pitchOffset = target;
    }
    if (glideRemaining > 0) {
        glideRemaining -= 1;
        pitchOffset =
            target + (glideStart - target) * static_cast<double>(glideRemaining) / static_cast<double>(glideTotal);
    }
}

void DelayEngine::AdvanceReverse(bool stepMode, int sync, double clockRatio) {
    const double rampStep = reverseRampStep;
    const bool reverse = static_cast<int>(effective[kStepDirection[currentStep]]) == 1;
    reverseAmount = reverse ? std::min(reverseAmount + rampStep, 1.0) : std::max(reverseAmount - rampStep, 0.0);
    if (!reverse) return;

    DelayVoice& left = voices[0];
    if (left.captureRead < left.captureLength) return;  // still playing the last capture

    const double fade = 0.005 * sampleRate * clockRatio;  // bucket steps in 5 ms
    double n0;
    if (stepMode || (static_cast<int>(params[kMidiMode]) == 1 && heldCount > 0)) {
        n0 = kBucketCount;
    } else {
        // The bucket steps left until the current step ends.
        const double slow = On(effective[kSlowdown]) ? 2.0 : 1.0;
        const double len = StepLengthBeats(static_cast<int>(effective[kStepLength[currentStep]])) * slow;
        const double unitSamples = (sync == 1 ? 60 / tempo : effective[kTimeMs] * 0.001) * sampleRate;
        const double elapsed = static_cast<double>(sampleCounter - stepCycleStart - 1);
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
