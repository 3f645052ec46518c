#include "engine/modulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/params.h"

namespace {

// Movement targets 1..9 in list order: mix, cutoff, feedback, glide, interval 1, interval 2, width,
// chip age, interval 3.
constexpr int kMovementTargets[9] = {kMix, kLpf, kRegen, kGlide, kInt1, kInt2, kWidth, kCharacter, kInt3};

}  // namespace

double DubKnee(double y) {
    y = std::clamp(y, 0.0, 1.0);
    if (y < kDubKneeY) return y / kDubKneeY * kDubKneeFeedback;
    return kDubKneeFeedback + (y - kDubKneeY) / (1 - kDubKneeY) * (kHoldFeedback - kDubKneeFeedback);
}

double DubKneeInverse(double feedback) {
    if (!(feedback > 0)) return 0;
    if (feedback <= kDubKneeFeedback) return kDubKneeY * feedback / kDubKneeFeedback;
    return kDubKneeY +
           (1 - kDubKneeY) * std::min((feedback - kDubKneeFeedback) / (kHoldFeedback - kDubKneeFeedback), 1.0);
}

Modulation::Modulation() {
    movement_[0].seed = kMovementSeed1;
    movement_[1].seed = kMovementSeed1;  // lane 2 gets its own seed at the first Reset
}

void Modulation::Reset(double sampleRate) {
    sampleRate_ = sampleRate;

    movement_[0] = MovementLfo{};
    movement_[0].seed = kMovementSeed1;
    movement_[1] = MovementLfo{};
    movement_[1].seed = kMovementSeed2;
    wobble_ = WobbleState{};

    chipAge_ = ChipAgeState{};
    chipWanderCoef_ = 1 - std::exp(-50.26548245743669 / sampleRate);
    chipGainCoef_ = 1 - std::exp(-1 / (0.003 * sampleRate));

    gestures_ = GestureState{};
    gestures_.sampleRate = sampleRate;
    gestures_.bendCoef = std::exp(-1 / (0.06 * sampleRate));  // 60 ms
    gestures_.padCoef = std::exp(-1 / (0.015 * sampleRate));  // 15 ms
}

double Modulation::AdvanceWobble(const double* effective) {
    const double sampleRate = sampleRate_;
    const double speed = effective[kModSpeed];  // Hz
    const double depth = effective[kModDepth];
    WobbleState& w = wobble_;

    if (speed != w.speedSeen || sampleRate != w.rateSeen) {  // Wobble Speed rests unless a lane moves it
        w.speedSeen = speed;
        w.rateSeen = sampleRate;
        w.increment = speed / sampleRate;
    }
    w.phase += w.increment;
    const bool wrapped = w.phase >= 1;
    if (wrapped) w.phase -= std::floor(w.phase);
    const double p = w.phase;

    double v;
    switch (static_cast<int>(effective[kModShape])) {
        case 0: v = p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4); break;
        case 1:
            // At depth 0 the wave is multiplied by 0 below, and only the sign of that zero would follow the
            // sine. The offset enters nothing but the delay exponent's sum, where a zero of either sign
            // gives the same exp2 (x + 0 and x - 0 are x for x != 0, and exp2 of +-0 is 1): a still wobble
            // skips the sine.
            v = depth != 0 ? std::sin(2 * std::numbers::pi * p) : 0.0;
            break;
        case 2: v = p < 0.5 ? 1.0 : -1.0; break;
        case 4: v = 2 * p - 1; break;
        case 5: v = 1 - 2 * p; break;
        default:
            if (wrapped || !w.haveHeld) {
                w.heldValue = NoiseBipolar(w.seed);
                w.haveHeld = 1;
            }
            v = w.heldValue;
            break;
    }

    // Motion roughens only the second half of the cycle: twitchy jitters it in 12 segments, abrupt
    // replaces it with 3 random steps.
    const int motion = static_cast<int>(effective[kModRand]);
    if (p >= 0.5 && (motion == 1 || motion == 2)) {
        const int segment = static_cast<int>((p - 0.5) * (motion == 1 ? 24 : 6));
        if (segment != w.motionSegment) {
            w.motionSegment = segment;
            w.motionValue = NoiseBipolar(w.seed);
        }
        v = motion == 1 ? std::clamp(v + 0.35 * w.motionValue, -1.0, 1.0) : w.motionValue;
    } else {
        w.motionSegment = -1;
    }

    // At full depth the delay swings by one semitone either way.
    w.offset = depth * depth * v / 12;
    return w.offset;
}

int Modulation::AdvanceMovement(const double* params, double* effective, bool advance, int* written) {
    const double sampleRate = sampleRate_;
    int count = 0;
    // Filter moves on a log scale so that the sweep sounds even across its 300..12000 Hz range.
    // log(hi / lo) of Filter's range is a constant: taken once.
    static const double filterLogSpan = std::log(GetParamDef(kLpf).maxValue / GetParamDef(kLpf).minValue);
    const bool continuous = On(params[kIntFree]);
    for (int lane = 0; lane < 2; ++lane) {
        MovementLfo& m = movement_[lane];
        const int base = lane == 0 ? kBn1Target : kBn2Target;
        const int target = static_cast<int>(params[base]);
        const double rate = params[base + 1];  // Hz
        const double depth = params[base + 2];
        const int shape = static_cast<int>(params[base + 3]);

        bool due = false;
        if (advance) {
            if (rate != m.rateSeen || sampleRate != m.sampleRateSeen) {
                m.rateSeen = rate;
                m.sampleRateSeen = sampleRate;
                m.increment = rate / sampleRate;
            }
            const double g = m.phase + m.increment;
            // floor(g) is 0 below 1: the library call only for a wrap.
            m.phase = g >= 0 && g < 1 ? g : g - std::floor(g);
            due = g >= 1;
        }
        if (due || !m.haveHeld) {
            m.held = NoiseUnipolar(m.seed);
            m.haveHeld = 1;
        }

        if (target < 1 || target > 9 || depth == 0) continue;
        int id = kMovementTargets[target - 1];
        if (continuous) {
            if (id == kInt1) id = kInt1Free;
            else if (id == kInt2) id = kInt2Free;
            else if (id == kInt3) id = kInt3Free;
        }
        // With the dub pad all the way in, its cutoff replaces Filter's value whatever it is.
        if (id == kLpf && gestures_.dubAmount >= 1) continue;

        const double p = m.phase;
        double v;
        switch (shape) {
            case 1: v = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * p); break;
            case 2: v = p < 0.5 ? 0.0 : 1.0; break;
            case 3: v = m.held; break;
            case 4: v = p; break;
            case 5: v = 1 - p; break;
            default: v = p < 0.5 ? 2 * p : 2 - 2 * p; break;
        }

        const ParamDef& def = GetParamDef(id);
        const double lo = def.minValue, hi = def.maxValue;
        const double x = effective[id];
        double norm;
        if (id == kLpf) {
            // The lane's input rests unless the knob or the other lane moves it: its log is kept between
            // samples.
            if (x != m.filterInput) {
                m.filterInput = x;
                m.filterNorm = std::log(x / lo) / filterLogSpan;
            }
            norm = m.filterNorm;
        } else {
            norm = (x - lo) / (hi - lo);
        }
        const double t = std::clamp(std::fabs(depth) * v * ((depth > 0 ? 1.0 : 0.0) - norm) + norm, 0.0, 1.0);
        double y = id == kLpf ? lo * std::exp(filterLogSpan * t) : lo + (hi - lo) * t;
        if (id == kInt1 || id == kInt2 || id == kInt3) y = std::round(y);
        written[count++] = id;
        effective[id] = y;
    }
    return count;
}

void Modulation::AdvanceChipAge(double chipAge) {
    const double sampleRate = sampleRate_;
    ChipAgeState& c = chipAge_;
    // At or below 0.9 the quotient is at most +0 (0.9 - 0.9 is +0), which the clamp makes +0.
    c.depth = chipAge <= 0.9 ? 0.0 : std::clamp((chipAge - 0.9) / 0.1, 0.0, 1.0);
    if (c.depth <= 0) {
        // At or below 0.9 the generator does not step, so the sequence picks up where it left off.
        c.wander = 0;
        c.dropoutGain = 1;
        c.wanderSmooth = 0;
        c.dropoutLeft = 0;
        return;
    }

    c.wanderHold -= 1;
    if (c.wanderHold <= 0) {
        c.wanderHold = static_cast<std::int32_t>(0.06 * sampleRate);  // a new target every 60 ms
        c.wanderTarget = NoiseBipolar(c.seed);
    }
    c.wanderSmooth += chipWanderCoef_ * (c.wanderTarget - c.wanderSmooth);
    c.wander = c.depth * 0.02 * c.wanderSmooth;

    if (c.dropoutLeft <= 0) {
        // On average 1.5 x depth dropouts per second, each 25 to 90 ms long.
        const double u = NoiseUnipolar(c.seed);
        if (c.depth * 1.5 / sampleRate > u) {
            const double u2 = NoiseUnipolar(c.seed);
            c.dropoutLeft = static_cast<std::int32_t>((u2 * 0.065 + 0.025) * sampleRate);
        }
    }
    double gainTarget = 1;
    if (c.dropoutLeft >= 1) {
        c.dropoutLeft -= 1;
        gainTarget = 1 - 0.85 * c.depth;
    }
    c.dropoutGain += chipGainCoef_ * (gainTarget - c.dropoutGain);
}

bool Modulation::AdvanceGestures(const double* source) {
    GestureState& g = gestures_;
    const double sr = g.sampleRate;

    // Bend: a 60 ms glide toward -amount/12 octaves (bending up shortens the delay); on release a
    // 20 ms straight line back to 0 from wherever the bend stands.
    const bool bendOn = On(source[kPerfBendOn]);
    if (bendOn) {
        const double b = source[kPerfBend] / 12;
        g.releaseRemaining = 0;
        g.bend = -b + (g.bend + b) * g.bendCoef;
    } else {
        if (g.bendWasOn) {
            g.releaseStart = g.bend;
            g.releaseTotal = std::max<std::int64_t>(std::llround(0.02 * sr), 1);
            g.releaseRemaining = g.releaseTotal;
        }
        if (g.releaseRemaining >= 1) {
            g.releaseRemaining -= 1;
            g.bend = static_cast<double>(g.releaseRemaining) * g.releaseStart / static_cast<double>(g.releaseTotal);
        } else {
            g.bend = 0;
        }
    }
    g.bendWasOn = bendOn;

    // Dub pad: engaging from rest starts at the pad's position instead of gliding from old values.
    if (On(source[kPerfXyOn])) {
        const double x = source[kPerfX], y = source[kPerfY];
        if (g.dubAmount == 0) {
            g.dubX = x;
            g.dubY = y;
        }
        g.dubX = x + (g.dubX - x) * g.padCoef;
        g.dubY = y + (g.dubY - y) * g.padCoef;
        g.dubAmount = std::min(g.dubAmount + 1 / (0.02 * sr), 1.0);  // 20 ms in
    } else {
        g.dubAmount = std::max(g.dubAmount - 1 / (0.25 * sr), 0.0);  // 250 ms out
    }

    const bool chokeOn = On(source[kPerfChoke]);
    if (chokeOn) g.choke = std::min(g.choke + 1 / (0.008 * sr), 1.0);  // 8 ms
    else g.choke = std::max(g.choke - 1 / (0.015 * sr), 0.0);          // 15 ms

    const double r = 1 / (0.005 * sr);  // 5 ms
    if (On(source[kPerfCatchArm])) {
        g.catchArm = std::min(g.catchArm + r, 1.0);
        if (On(source[kPerfCatch])) g.catchAmount = std::min(g.catchAmount + r, 1.0);
        else g.catchAmount = std::max(g.catchAmount - r, 0.0);
    } else {
        g.catchArm = std::max(g.catchArm - r, 0.0);
        g.catchAmount = std::max(g.catchAmount - r, 0.0);
    }

    if (!chokeOn) {
        g.chokeFired = 0;
        return false;
    }
    if (g.choke >= 1 && !g.chokeFired) {
        g.chokeFired = 1;
        return true;
    }
    return false;
}
