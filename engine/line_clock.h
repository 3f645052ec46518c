#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "engine/delay_voice.h"
#include "engine/params.h"

// The bucket clock of the lines, derived per sample from the delay exponent (log2 of the delay time in
// seconds) at a sample rate, and the chip-age leak that follows it. Both are caches, not state of the
// sound: keyed on the bits of their inputs, so the same inputs give the very values the exp2, the
// divisions, the square root and the exponentials would, and nothing has to clear them. The exponent
// stands still whenever nothing moves the delay, and then a sample computes none of them.
class LineClock {
public:
    // Takes the clock of a delay exponent at a sample rate; one pass through the kBucketCount buckets
    // takes Seconds(), the exponent's delay held to kMinDelaySeconds..kMaxDelaySeconds.
    void Follow(double exponent, double sampleRate) noexcept {
        if (valid_ == 0 || std::bit_cast<std::uint64_t>(exponent) != exponentKey_ ||
            std::bit_cast<std::uint64_t>(sampleRate) != rateKey_) {
            exponentKey_ = std::bit_cast<std::uint64_t>(exponent);
            rateKey_ = std::bit_cast<std::uint64_t>(sampleRate);
            valid_ = 1;
            seconds_ = std::clamp(std::exp2(exponent), kMinDelaySeconds, kMaxDelaySeconds);
            clockRate_ = kBucketCount / seconds_;
            clockRatio_ = clockRate_ / sampleRate;
            hissRoot_ = std::sqrt(4 * seconds_);
        }
    }
    double Seconds() const noexcept { return seconds_; }        // d
    double ClockRate() const noexcept { return clockRate_; }    // bucket steps per second
    double ClockRatio() const noexcept { return clockRatio_; }  // bucket steps per sample
    double HissRoot() const noexcept { return hissRoot_; }      // sqrt(4 d)

    // Takes the leak low-pass and gain for the age amount b (above 0) at the clock Follow last took, the
    // cutoff held to nyquistish.
    void FollowLeak(double b, double nyquistish, double sampleRate) noexcept {
        const std::uint64_t bKey = std::bit_cast<std::uint64_t>(b);
        if (leak_.valid == 0 || bKey != leak_.ageKey || exponentKey_ != leak_.exponentKey ||
            rateKey_ != leak_.rateKey) {
            if (leak_.valid == 0 || bKey != leak_.ageKey)
                leak_.cutoffScale = 1.56 * std::sqrt(2 * std::numbers::ln2 / (b * 6e-5 * kBucketCount));
            leak_.ageKey = bKey;
            leak_.exponentKey = exponentKey_;
            leak_.rateKey = rateKey_;
            leak_.valid = 1;
            // Short delays put the leak's cutoff above the clamp, where a moving clock leaves it still.
            const double fL = std::min(nyquistish, leak_.cutoffScale * clockRate_ / (2 * std::numbers::pi));
            if (fL != leak_.cutoff || sampleRate != leak_.cutoffRate) {
                leak_.cutoff = fL;
                leak_.cutoffRate = sampleRate;
                leak_.coeff = 1 - std::exp(-2 * std::numbers::pi * fL / sampleRate);
            }
            leak_.gain = std::exp(-0.05 * b * seconds_);
        }
    }
    double LeakCoeff() const noexcept { return leak_.coeff; }
    double LeakGain() const noexcept { return leak_.gain; }

    // Drops both caches: the next Follow and FollowLeak compute afresh (what a cache must not change).
    void Forget() noexcept {
        valid_ = 0;
        leak_.valid = 0;
    }

private:
    std::uint64_t exponentKey_ = 0, rateKey_ = 0;
    std::uint8_t valid_ = 0;
    double seconds_ = 0;
    double clockRate_ = 0;
    double clockRatio_ = 0;
    double hissRoot_ = 0;
    struct {
        std::uint64_t ageKey = 0, exponentKey = 0, rateKey = 0;
        std::uint8_t valid = 0;
        double cutoffScale = 0;                                    // 1.56 sqrt(2 ln 2 / (b 6e-5 kBucketCount))
        double cutoff = std::numeric_limits<double>::quiet_NaN();  // Hz, and the rate, coeff is for
        double cutoffRate = std::numeric_limits<double>::quiet_NaN();
        double coeff = 0;
        double gain = 0;
    } leak_;
};
