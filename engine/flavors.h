#pragma once
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// SSE2 is the x86-64 baseline; elsewhere (ARM) the same operations are written out in plain C++.
#if defined(__SSE2__) || defined(_M_X64)
#define HERON_FLAVORS_SSE2 1
#include <emmintrin.h>
#endif

#include "engine/dsp.h"

// Loop-filter flavours: nonlinear filters that colour every repeat of a delay line. Each voice embeds
// one object of every class (no heap objects). The owner sets sampleRate, then calls SampleRateChanged
// and Reset; while running it rewrites cutoff and resonance and calls Ramp every rampLength samples,
// and Process once per sample. Coefficients glide linearly between Ramp calls, so they never jump.
namespace fe {

// Frequency coefficient tan(pi c / fs) with c held to 1 Hz .. 0.49 fs.
double ClampedWarp(double cutoffHz, double sampleRate);

class Flavor {
public:
    std::int32_t rampLength = 8;  // samples over which Ramp spreads a coefficient change
    double sampleRate = 96000;    // Hz
    double cutoff = 1000;         // Hz
    double resonance = 0;         // 0..1, clamped by the caller
    double mode = 0;              // low-pass 0, band-pass 0.5, high-pass 1 (nothing sets it: stays 0)

    virtual ~Flavor() = default;
    // Recomputes the coefficients from the fields and clears the state.
    virtual void Reset() = 0;
    virtual double Process(double x) = 0;
    // Sets per-sample increments that reach the coefficients of the present fields in rampLength samples.
    virtual void Ramp() = 0;
    virtual void SetPolarity(int value);
    virtual void SetParam(int id, double value);
    // Unused hook kept so that the operations keep their order; does nothing.
    virtual void Idle();
    virtual const char* Name() const = 0;
    // The flavour's saturation curve.
    virtual double Saturate(double x);
    // Unused query kept for the class interface: true for every flavour but ACID.
    virtual bool IsSymmetricDrive() const;
    // Unused query kept for the class interface: 2 for every flavour.
    virtual int StageCount() const;
    virtual void SampleRateChanged();
    // Unused hook kept for the class interface; does nothing.
    virtual void Flush();

protected:
    // max(1, rampLength): the number of samples a glide takes.
    double RampSteps() const { return rampLength > 0 ? static_cast<double>(rampLength) : 1.0; }
};

// One nonlinear two-pole stage of SCREAM: input one-pole, two integrators and a saturating,
// asymmetric resonance loop solved with last sample's loop-gain factor m.
struct ScreamStage {
    double z = 0;
    double s1 = 0;
    double s2 = 0;
    double g = 0;
    double dg = 0;
    double k = 0;
    double dk = 0;
    std::uint8_t highPass = 0;
    // The previous sample's signal that m is measured on (y1 - y2, or y2 in the high-pass topology):
    // m = LoopGainFactor(mSignal) is all the state the loop gain has. The loop needs m only while k is
    // non-zero, so it is measured from this when a sample needs it, and only its two terms (the
    // division is folded into the loop's); a stage with no peak (SCREAM's 20 Hz stage) never pays for
    // it. 0 gives m = 1, as after InitStage.
    double mSignal = 0;
    // a = g / (1 + g) and h = 1 - a for the g whose bits gKey holds: a cache, not state of the sound.
    // g keeps its bits once a glide has arrived (no new target, or an increment too small to move it),
    // which is the engine's steady state, and then the sample needs no division for them. Keyed on the
    // bits, so it can never go stale (NaN and -0 included) and nothing has to clear it; the defaults
    // are the entry for g = 0.
    double gKey = 0;
    double a = 0;
    double h = 1.0;
};

// a and h of the stage's present g, from the cache or computed (and kept).
inline void UpdateStageFactors(ScreamStage& st) {
    if (std::bit_cast<std::uint64_t>(st.g) != std::bit_cast<std::uint64_t>(st.gKey)) {
        st.gKey = st.g;
        st.a = st.g / (1.0 + st.g);
        st.h = 1.0 - st.a;
    }
}

// Clears the stage and sets its coefficients at once (cutoff held to 1 Hz .. 0.49 fs). highPass stays.
void InitStage(ScreamStage& stage, double cutoffHz, double peak, double fs);
// Sets increments that reach the new coefficients after max(1, steps) samples.
void RampStage(ScreamStage& stage, double cutoffHz, double peak, double fs, int steps);
// The same toward a frequency coefficient already warped (ClampedWarp of the cutoff).
void RampStageTo(ScreamStage& stage, double gTarget, double peak, int steps);
// Asymmetric drive of the resonance loop: positive swings are pushed harder into the saturator.
// Both products are formed and the sign picks one with an SSE2 mask, not a branch: the sign of an
// audio signal is a coin toss for the predictor, and compilers turn every plain form of the choice
// back into a branch. The mask stays in the vector unit, so the choice adds two logic operations to
// the resonance loop's dependency chain. Same values as 2.6 v for v >= 0 and 2 v below, -0 and NaN
// included.
inline double Asym(double v) {
#if HERON_FLAVORS_SSE2
    const __m128d x = _mm_set_sd(v);
    const __m128d negative = _mm_cmplt_sd(x, _mm_setzero_pd());
    const __m128d up = _mm_mul_sd(x, _mm_set_sd(2.6));
    const __m128d down = _mm_mul_sd(x, _mm_set_sd(2.0));
    return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(negative, down), _mm_andnot_pd(negative, up)));
#else
    // NaN compares false and takes 2.6 v, as the mask does.
    return v < 0.0 ? v * 2.0 : v * 2.6;
#endif
}

// TanhPade's [7/6] rational for SCREAM's saturators, +-1 beyond +-4.97 as TanhPade is, with each
// polynomial evaluated as two halves joined by x^4 instead of one term after the other, and x taken
// into the numerator's halves: the same rational, rounded differently, whose numerator and
// denominator are both ready a multiply-add after x^4. Both saturators of a stage sit on its resonance
// loop's chain, the longest of the line. The pair form in flavors.cpp does the same operations lane by
// lane.
inline double ScreamTanh(double x) {
    if (x < -4.97) return -1.0;
    if (x > 4.97) return 1.0;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    return ((135135.0 * x + (17325.0 * x) * x2) + x4 * (378.0 * x + x * x2)) /
           ((135135.0 + 62370.0 * x2) + x4 * (3150.0 + 28.0 * x2));
}

// v, with how it was formed hidden from the compiler: a sum of two products then fuses the other one
// into a multiply-add (where the build fuses them), the one on the resonance loop's chain.
inline double Opaque(double v) {
#if defined(__GNUC__) && HERON_FLAVORS_SSE2
    asm("" : "+x"(v));
#elif defined(__GNUC__) && defined(__aarch64__)
    asm("" : "+w"(v));  // the floating-point registers' constraint there
#endif
    return v;
}

// Gain factor of the resonance loop's saturator for signal v, TanhPade(Asym(v)) / (2 v) (1 near 0,
// where the ratio is undefined), as slope num / den: the stage folds den into the division that solves
// its loop, which keeps a division off the loop's chain, and multiplies slope into a coefficient formed
// beside it. Inside the Pade range TanhPade(x) is x N(x^2) / D(x^2), and x = s v (s 2.6 or 2) cancels
// against v, leaving (s / 2) N / D (N and D as ScreamTanh evaluates them); beyond it tanh is +-1 and
// the factor 0.5 / |v|. The pair form in flavors.cpp does the same operations lane by lane.
struct LoopGainTerms {
    double num = 1.0, den = 1.0, slope = 1.0;
};
inline LoopGainTerms LoopGainRatio(double v) {
#if HERON_FLAVORS_SSE2
    const __m128d vv = _mm_set_sd(v);
    const __m128d negative = _mm_cmplt_sd(vv, _mm_setzero_pd());
    const double halfSlope =
        _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(negative, _mm_set_sd(1.0)), _mm_andnot_pd(negative, _mm_set_sd(1.3))));
#else
    const double halfSlope = v < 0.0 ? 1.0 : 1.3;
#endif
    const double x = Asym(v);
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double magnitude = std::abs(v);
    LoopGainTerms r{(135135.0 + 17325.0 * x2) + x4 * (378.0 + x2),
                    (135135.0 + 62370.0 * x2) + x4 * (3150.0 + 28.0 * x2), halfSlope};
    if (std::abs(x) > 4.97) r = {0.5, magnitude, 1.0};
    if (!(magnitude > 1e-9)) r = {1.0, 1.0, 1.0};
    return r;
}

// The factor itself: slope num / den of LoopGainRatio.
inline double LoopGainFactor(double v) {
    const LoopGainTerms r = LoopGainRatio(v);
    return r.slope * r.num / r.den;
}

// One sample of the stage. Forced inline: it runs twice per sample in every voice, and inlined into
// ScreamFilter::Process the second stage's coefficient updates overlap the first stage's work.
//
// The resonance loop, linearised with last sample's saturator factor m, solves in both topologies to
// u = c / (1 - m k a h), with c = h (lp a + s1 h - s2) in the low-pass one and h (a (hp - s1) + s2) in
// the high-pass one; with m = slope num / den that is u = c den / (den - num slope k a h), one division.
// The saturator's drive Asym(u) is taken on c instead: den > 0 and m k a h < 1 (m <= 1.3, a h <= 1/4
// and k <= 2.255 from the peak maps), so u has c's sign. The loop's chain runs from last sample's
// mSignal through LoopGainRatio, that division and both saturators to this sample's mSignal; all the
// rest is formed beside it.
inline __attribute__((always_inline)) double ProcessStage(ScreamStage& st, double x) {
    st.g += st.dg;
    st.k += st.dk;
    UpdateStageFactors(st);  // a = g / (1 + g), h = 1 - a
    const double a = st.a;
    const double h = st.h;
    // Input one-pole: lp = z + (x - z) a = a x + h z and hp = x - lp = h x - h z; z steps on to
    // lp + (x - z) a = 2 lp - z. The line's signal x reaches the stage's output through one saturator
    // (and, with a peak, the loop's division and the other saturator): what depends on x is formed in
    // the fewest steps after it, the rest beside (the sums of two products keep the product with x
    // for a multiply-add, where the build fuses them).
    const double z = st.z;
    const double hz = h * z;
    const double lp = a * x + hz;
    st.z = 2.0 * lp - z;
    double y;
    if (st.highPass == 0) {
        // With no peak (k 0) the resonance loop adds exactly nothing: skip its saturator, and last
        // sample's factor m with it. The SCREAM stage at 20 Hz never has a peak.
        // The integrators' updates with the fewest steps after t: y1 = s1 + (2.5 t - s1) a = s1 h +
        // 2.5 a t, y1 - s2 = e + 2.5 a t with e = s1 h - s2, and m's signal y1 - y2 = (y1 - s2) h =
        // e h + 2.5 a h t.
        const double s1h = st.s1 * h;
        const double e = s1h - st.s2;
        const double lp04 = (0.4 * a) * x + Opaque(0.4 * hz);  // 0.4 lp
        double t;
        if (st.k != 0.0) {
            const LoopGainTerms r = LoopGainRatio(st.mSignal);
            const double ah = a * h;
            const double c = Asym((ah * a) * x + Opaque(ah * hz + h * e));  // h (lp a + e)
            const double drive = c * r.den / (r.den - r.num * (r.slope * (st.k * ah)));
            // The feedback already scaled by 0.4, as the saturator's input is.
            t = ScreamTanh(lp04 + (0.2 * st.k) * ScreamTanh(drive));
        } else {
            t = ScreamTanh(lp04 + 0.0);
        }
        const double a25 = 2.5 * a;
        const double y1 = s1h + a25 * t;
        const double d = e + a25 * t;  // y1 - s2
        st.s1 = 2.0 * y1 - st.s1;
        st.s2 += (2.0 * a) * d;
        st.mSignal = e * h + (a25 * h) * t;
        y = y1;
    } else {
        // The integrators: w = (2.5 t - s1) a, y1 = s1 + w, s1 steps on to y1 + w, and the output
        // y = 2.5 t - y1 = (2.5 t - s1) h, a multiply-add after t.
        const double hp04 = (0.4 * h) * x - Opaque(0.4 * hz);  // 0.4 hp
        double t;
        if (st.k != 0.0) {
            const LoopGainTerms r = LoopGainRatio(st.mSignal);
            const double hp = h * x - hz;
            const double c = Asym(h * (a * (hp - st.s1) + st.s2));
            const double drive = c * r.den / (r.den - r.num * (r.slope * (st.k * (a * h))));
            t = ScreamTanh(hp04 + (0.2 * st.k) * ScreamTanh(drive));  // 0.4 (hp + 0.5 k tanh)
        } else {
            t = ScreamTanh(hp04 + 0.0);
        }
        y = (2.5 * h) * t - Opaque(h * st.s1);
        st.s1 += (2.0 * a) * (2.5 * t - st.s1);
        const double w2 = (y - st.s2) * a;
        const double y2 = st.s2 + w2;
        st.s2 = y2 + w2;
        st.mSignal = y2;
    }
    return y;
}

// SCREAM: a saturating high-pass stage (20 Hz, no peak, in this system) then a resonant low-pass stage.
class ScreamFilter final : public Flavor {
public:
    std::uint8_t useTuning = 0;
    double tuningReference = 1200;
    double tuningHighCutoff = 200;
    double tuningLowCutoff = 2000;
    double tuningHighPeak = 0.35;
    double tuningLowPeak = 0.35;
    ScreamStage highStage;
    ScreamStage lowStage;

    // Coefficient targets of both stages (warped cutoffs and peaks) as Ramp last computed them.
    struct Targets {
        double highG = 0, highPeak = 0, lowG = 0, lowPeak = 0;
    };
    // Every field the coefficient maps read, as bit patterns: equal keys give equal targets, whatever
    // the values (NaN and -0 included), so a cache keyed on them can never go stale.
    using TargetKey = std::array<std::uint64_t, 10>;
    Targets targets;
    TargetKey targetKey{};
    std::uint8_t targetsValid = 0;  // 0 until the first Ramp fills targets

    void Reset() override;
    double Process(double x) override { return ProcessStage(lowStage, ProcessStage(highStage, x)); }
    void Ramp() override;
    void SetParam(int id, double value) override;
    const char* Name() const override { return "SCREAM"; }
    double Saturate(double x) override;

    // Coefficient maps from cutoff, resonance, mode and the tuning.
    double HighCutoff() const;
    double HighPeak() const;
    double LowCutoff() const;
    double LowPeak() const;
    // The targets of the present fields, computed afresh (tan, exp and log).
    Targets ComputeTargets() const;
    TargetKey CurrentTargetKey() const;
};

// CREAM: four saturating one-pole stages with global feedback and a mode mix of the stage outputs.
class CreamFilter final : public Flavor {
public:
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    double m0 = 1.0, m1 = 1.0, m2 = 1.0, m3 = 1.0;
    double g = 0, dg = 0, k = 0, dk = 0;
    double mix0 = 0, mix1 = 0, mix2 = 0, mix3 = 0, mix4 = 1.0;

    void Reset() override;
    double Process(double x) override;
    void Ramp() override;
    const char* Name() const override { return "CREAM"; }

    double PeakTarget() const;
    void SetMix();
};

// ACID: a 4-pole ladder with coupled stages and saturated resonance, behind a DC-blocking high-pass.
class AcidFilter final : public Flavor {
public:
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    double m = 1.0;
    double g = 0, dg = 0, k = 0, dk = 0;
    double gHp = 0, dgHp = 0;
    double hpBand = 0, hpLow = 0;

    void Reset() override;
    double Process(double x) override;
    void Ramp() override;
    const char* Name() const override { return "ACID"; }
    double Saturate(double x) override;
    bool IsSymmetricDrive() const override { return false; }

    double PeakTarget() const;
    double HighPassTarget() const;
};

// LIQUID: a linear 4-pole ladder with saturated feedback gain and a mode mix.
class LiquidFilter final : public Flavor {
public:
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    double m = 1.0;
    double g = 0, dg = 0, k = 0, dk = 0;
    double w0 = 0, w1 = 0, w2 = 0, w3 = 0, w4 = 1.0;

    void Reset() override;
    double Process(double x) override;
    void Ramp() override;
    const char* Name() const override { return "LIQUID"; }

    double PeakTarget() const;
    void SetMix();
};

// TWIN: two state-variable filters A and B in parallel, each morphing from low- to high-pass.
class TwinFilter final : public Flavor {
public:
    std::int32_t polarity = 0;
    double tuningSpread = 0;
    double spread = 0, dSpread = 0;
    std::uint8_t useTuning = 0;
    double tuningReference = 1200;
    double tuningCutoffA = 600, tuningCutoffB = 1800;
    double tuningPeakA = 0.35, tuningPeakB = 0.35;
    double tuningMorphA = 0, tuningMorphB = 0;
    double tuningBalance = 0.5;
    double kB = 0, dkB = 0;
    double morphA = 0, dMorphA = 0, morphB = 0, dMorphB = 0, balance = 0, dBalance = 0;
    double stateA1 = 0, stateA2 = 0, stateB1 = 0, stateB2 = 0;
    double bandA = 0, bandB = 0;
    double gA = 0, dgA = 0, gB = 0, dgB = 0, kA = 0, dkA = 0;

    void Reset() override;
    double Process(double x) override;
    void Ramp() override;
    void SetPolarity(int value) override { polarity = value; }
    void SetParam(int id, double value) override;
    const char* Name() const override { return "TWIN"; }

    // Targets of the present fields.
    struct Targets {
        double gA, gB, kA, kB, morphA, morphB, balance, spread;
    };
    Targets ComputeTargets() const;
};

}  // namespace fe

namespace fe {

// One sample of two SCREAM filters at once, each in one lane of the SSE2 registers: per lane the same
// operations in the same order as Process, so each output is Process's to the bit, while the two
// resonance loops' long dependency chains run side by side. Without SSE2 it runs the two filters one
// after the other. Needs equal stage topologies (highPass)
// in both filters, as Reset leaves them; returns false and touches nothing otherwise.
bool ProcessPair(ScreamFilter& a, ScreamFilter& b, double xa, double xb, double& ya, double& yb);
// ProcessPair built for the x86-64-v3 set (AVX2, FMA; multiply-adds fused, so it rounds a little
// differently): only for a processor that has it, which the delay line checks before it calls this.
// Built where the compiler offers per-function targets (GCC on x86-64); elsewhere it is ProcessPair.
bool ProcessPairWide(ScreamFilter& a, ScreamFilter& b, double xa, double xb, double& ya, double& yb);

}  // namespace fe
