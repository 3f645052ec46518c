#pragma once
#include <cstdint>
#include <limits>

// The engine's per-sample modulation sources: the wobble LFO, the two movement lanes, chip age and the
// performance gestures. Each owns an xorshift64* state with a fixed seed, so every random sequence
// repeats after an engine reset. Modulation owns them; the DelayEngine advances them once per sample.

inline constexpr std::uint64_t kWobbleSeed = 0x5EED0003;
inline constexpr std::uint64_t kMovementSeed1 = 0x5EED0004;
inline constexpr std::uint64_t kMovementSeed2 = 0x5EED0005;
inline constexpr std::uint64_t kChipAgeSeed = 0x5EED0006;

// One xorshift64* step; returns u uniform in [0, 1).
inline double NoiseUnipolar(std::uint64_t& s) {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<double>((s * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
}

// 2u - 1, written the way the voices' unit-variance noise is scaled back to [-1, 1).
inline double NoiseBipolar(std::uint64_t& s) {
    return (NoiseUnipolar(s) - 0.5) * 3.4641016151377544 / 1.7320508075688772;
}

// The wobble: a tape-like LFO on the delay time; `offset` is in octaves.
struct WobbleState {
    double phase = 0;        // cycle position 0..<1
    double offset = 0;       // last output, octaves
    double motionValue = 0;  // random value of the current motion segment, -1..1
    double heldValue = 0;    // sample-and-hold value, -1..1
    std::uint8_t haveHeld = 0;
    std::int32_t motionSegment = -1;  // -1 = none
    std::uint64_t seed = kWobbleSeed;
    double speedSeen = std::numeric_limits<double>::quiet_NaN();  // speed and rate that increment is for
    double rateSeen = std::numeric_limits<double>::quiet_NaN();
    double increment = 0;  // phase step per sample
};

// A slow LFO that pushes one effective parameter toward its maximum or minimum.
struct MovementLfo {
    double phase = 0;   // 0..<1
    double held = 0.5;  // sample-and-hold value 0..1
    std::uint8_t haveHeld = 0;
    std::uint64_t seed = kMovementSeed1;
    double rateSeen = std::numeric_limits<double>::quiet_NaN();  // rate (Hz) and sample rate that increment is for
    double sampleRateSeen = std::numeric_limits<double>::quiet_NaN();
    double increment = 0;                                           // phase step per sample
    double filterInput = std::numeric_limits<double>::quiet_NaN();  // Filter value filterNorm is for
    double filterNorm = 0;                                          // its place 0..1 on the log scale
};

// Above Chip Age 0.9: a slow random wander of the delay time and random dropouts of the line level.
struct ChipAgeState {
    double depth = 0;              // how far Chip Age is above 0.9, 0..1
    double wander = 0;             // delay-time wander, octaves
    double wanderSmooth = 0;       // smoothed random value -1..1
    double wanderTarget = 0;       // current random target -1..1
    double dropoutGain = 1;        // gain on the line output, 1 = no dropout
    std::int32_t wanderHold = 0;   // samples until the next random target
    std::int32_t dropoutLeft = 0;  // samples left in the current dropout
    std::uint64_t seed = kChipAgeSeed;
};

// Ramped amounts of the performance gestures. Before the engine's first reset the two smoothing
// coefficients are 0, so bend and pad values jump instead of gliding.
struct GestureState {
    double bend = 0;         // octaves added to the delay exponent; the editor shows -12 x bend semitones
    double dubAmount = 0;    // dub-pad amount 0..1
    double dubX = 0;         // smoothed pad X (Perf Filter)
    double dubY = 0;         // smoothed pad Y (Perf Feedback)
    double choke = 0;        // 0..1
    double catchArm = 0;     // 0..1
    double catchAmount = 0;  // 0..1
    double sampleRate = 48000;
    double bendCoef = 0;      // 60 ms glide coefficient
    double padCoef = 0;       // 15 ms glide coefficient
    double releaseStart = 0;  // bend at the moment the bend was released
    std::uint8_t bendWasOn = 0;
    std::uint8_t chokeFired = 0;
    std::int64_t releaseRemaining = 0;
    std::int64_t releaseTotal = 0;
};

// The modulation sources and the gestures' ramps, advanced once per sample on the audio thread in the
// order the engine calls them. Parameter tables are kNumParams values in the parameters' units.
// Allocates nothing.
class Modulation {
public:
    Modulation();

    // Every source back to its seed and phase, the ramps at rest, coefficients for the sample rate.
    void Reset(double sampleRate);

    // The wobble's offset (octaves) for this sample from the effective Wobble values; also kept for
    // Wobble().offset.
    double AdvanceWobble(const double* effective);
    // Pushes the movement lanes' targets in `effective` (lanes read their own settings from the raw
    // `params`). advance: the lanes' phases step this sample. Writes the indices of `effective` it
    // changed to `written` (at most two) and returns their count.
    int AdvanceMovement(const double* params, double* effective, bool advance, int* written);
    // Wander and dropouts for the smoothed Chip Age (0..1).
    void AdvanceChipAge(double chipAge);
    // Ramps the gestures toward the switches and values in `source`; true on the sample a full choke
    // first lands in a press (the lines are to be cleared then).
    bool AdvanceGestures(const double* source);

    const WobbleState& Wobble() const noexcept { return wobble_; }
    const ChipAgeState& ChipAge() const noexcept { return chipAge_; }
    const GestureState& Gestures() const noexcept { return gestures_; }
    // A gesture still ramps or stands away from rest.
    bool GesturesAway() const noexcept {
        const GestureState& g = gestures_;
        return g.bend != 0 || g.releaseRemaining > 0 || g.dubAmount > 0 || g.choke > 0 || g.catchArm > 0 ||
               g.catchAmount > 0;
    }

private:
    double sampleRate_ = 48000;
    MovementLfo movement_[2];
    WobbleState wobble_;
    ChipAgeState chipAge_;
    double chipWanderCoef_ = 0;  // one-pole at 8 Hz (16 pi rad/s) for the chip-age wander
    double chipGainCoef_ = 0;    // 3 ms one-pole for the dropout gain
    GestureState gestures_;
};

// The line's feedback at Feedback 1, and the feedback of Hold (the repeats sustain without decay).
inline constexpr double kFeedbackScale = 0.767;
inline constexpr double kHoldFeedback = 1.6;
// The dub pad's knee: the pad height where the runaway band starts, and the feedback there (Feedback 0.9
// on the knob's scale).
inline constexpr double kDubKneeY = 0.87;
inline constexpr double kDubKneeFeedback = 0.6903;

// The dub pad's feedback curve: y / 0.87 x 0.6903 below the knee at 0.87, then a steep rise to 1.6
// (the feedback of Hold) at y = 1.
double DubKnee(double y);

// The pad height 0..1 whose DubKnee is `feedback`: the inverse of DubKnee, 0 below 0 and 1 from Hold's
// feedback on.
double DubKneeInverse(double feedback);
