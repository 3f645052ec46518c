#include "engine/flavors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "engine/dsp.h"

namespace fe {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// 1 / x-style gain factor of a saturator: out / in, or 1 near zero where the ratio is undefined.
double GainFactor(double out, double in) { return std::abs(in) > 1e-9 ? out / in : 1.0; }

// Saturating one-pole of the ladders: returns the stage output, updates the trapezoidal state.
double OnePole(double& s, double x, double a) {
    const double v = (x - s) * a;
    const double y = s + v;
    s = y + v;
    return y;
}

}  // namespace

double ClampedWarp(double cutoffHz, double sampleRate) {
    const double c = cutoffHz < 1.0 ? 1.0 : std::min(0.49 * sampleRate, cutoffHz);
    return std::tan(std::numbers::pi * c / sampleRate);
}

// ---- base -------------------------------------------------------------------------------------

void Flavor::SetPolarity(int) {}
void Flavor::SetParam(int, double) {}
void Flavor::Idle() {}
double Flavor::Saturate(double x) { return TanhPade(x); }
bool Flavor::IsSymmetricDrive() const { return true; }
int Flavor::StageCount() const { return 2; }
void Flavor::SampleRateChanged() {}
void Flavor::Flush() {}

// ---- SCREAM -----------------------------------------------------------------------------------

void InitStage(ScreamStage& stage, double cutoffHz, double peak, double fs) {
    stage.z = 0;
    stage.s1 = 0;
    stage.s2 = 0;
    stage.mSignal = 0;
    stage.g = ClampedWarp(cutoffHz, fs);
    stage.dg = 0;
    stage.k = peak;
    stage.dk = 0;
}

void RampStage(ScreamStage& stage, double cutoffHz, double peak, double fs, int steps) {
    RampStageTo(stage, ClampedWarp(cutoffHz, fs), peak, steps);
}

void RampStageTo(ScreamStage& stage, double gTarget, double peak, int steps) {
    // A power of two (the voice's 8) divides exactly as its reciprocal multiplies: the same rounding of
    // the same quotient, without the divisions.
    const unsigned n = steps > 0 ? static_cast<unsigned>(steps) : 1u;
    if ((n & (n - 1)) == 0) {  // a power of two (has_single_bit would call popcount on the baseline)
        // 2^-log2(n), built from its exponent field (n < 2^32 keeps it a normal number).
        const double inverse = std::bit_cast<double>(static_cast<std::uint64_t>(1023 - std::countr_zero(n)) << 52);
        stage.dg = (gTarget - stage.g) * inverse;
        stage.dk = (peak - stage.k) * inverse;
    } else {
        stage.dg = (gTarget - stage.g) / static_cast<double>(n);
        stage.dk = (peak - stage.k) / static_cast<double>(n);
    }
}

namespace {
// A cutoff that a logarithm can take: anything below 1 Hz (or not a number) counts as 1 Hz, which the
// stage clamps to anyway.
double LogSafeCutoff(double fc) { return fc >= 1.0 ? fc : 1.0; }
}  // namespace

double ScreamFilter::HighCutoff() const {
    const double fc = LogSafeCutoff(cutoff);
    if (useTuning) {
        const double v = tuningHighCutoff * fc / std::max(tuningReference, 20.0);
        return v < 20.0 ? 20.0 : std::min(0.45 * sampleRate, v);
    }
    const double tH = Clamp01(2.0 * mode);
    return std::exp(std::log(20.0) + (std::log(fc) - std::log(20.0)) * tH);
}

double ScreamFilter::HighPeak() const {
    if (useTuning) return tuningHighPeak * tuningHighPeak * 2.05 * 1.1;
    const double tH = Clamp01(2.0 * mode);
    return resonance * resonance * 2.05 * 1.1 * tH;
}

double ScreamFilter::LowCutoff() const {
    const double fc = LogSafeCutoff(cutoff);
    if (useTuning) {
        const double v = tuningLowCutoff * fc / std::max(tuningReference, 20.0);
        return v < 20.0 ? 20.0 : std::min(0.45 * sampleRate, v);
    }
    const double tL = Clamp01(2.0 * (mode - 0.5));
    const double top = std::min(0.45 * sampleRate, 20000.0);
    return std::exp(std::log(fc) + (std::log(top) - std::log(fc)) * tL);
}

double ScreamFilter::LowPeak() const {
    if (useTuning) return tuningLowPeak * tuningLowPeak * 2.05;
    const double tL = Clamp01(2.0 * (mode - 0.5));
    return resonance * resonance * 2.05 * (1.0 - tL);
}

void ScreamFilter::Reset() {
    highStage.highPass = 1;
    lowStage.highPass = 0;
    InitStage(highStage, HighCutoff(), HighPeak(), sampleRate);
    InitStage(lowStage, LowCutoff(), LowPeak(), sampleRate);
}

ScreamFilter::Targets ScreamFilter::ComputeTargets() const {
    Targets t;
    t.highG = ClampedWarp(HighCutoff(), sampleRate);
    t.highPeak = HighPeak();
    t.lowG = ClampedWarp(LowCutoff(), sampleRate);
    t.lowPeak = LowPeak();
    return t;
}

ScreamFilter::TargetKey ScreamFilter::CurrentTargetKey() const {
    return {std::bit_cast<std::uint64_t>(sampleRate),      std::bit_cast<std::uint64_t>(cutoff),
            std::bit_cast<std::uint64_t>(resonance),       std::bit_cast<std::uint64_t>(mode),
            std::bit_cast<std::uint64_t>(tuningReference), std::bit_cast<std::uint64_t>(tuningHighCutoff),
            std::bit_cast<std::uint64_t>(tuningLowCutoff), std::bit_cast<std::uint64_t>(tuningHighPeak),
            std::bit_cast<std::uint64_t>(tuningLowPeak),   useTuning};
}

// The voice calls Ramp every 8 samples, mostly with the cutoff and resonance it gave last time. The
// targets are a pure function of the key's fields, so reusing them while the key is unchanged gives
// the very increments a recomputation would; only the tan, exp and log are saved.
// Built without the vectoriser: it read the key's fields, and the copy of the key it had just
// written, two words at a time, while the voice writes cutoff and resonance one word each right before
// this call. A load over two smaller stores cannot take their values on the way and waits until both
// reach the cache, which cost more than the rest of Ramp.
#if defined(__GNUC__) && !defined(__clang__)
#define HERON_SCALAR_WORDS __attribute__((optimize("no-tree-vectorize")))
#else
#define HERON_SCALAR_WORDS
#endif
HERON_SCALAR_WORDS void ScreamFilter::Ramp() {
    const TargetKey key = CurrentTargetKey();
    // The keys compared word by word, without a branch per word: std::array's != is a memcmp call,
    // which cost more than the rest of a resting Ramp.
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < key.size(); ++i) differ |= key[i] ^ targetKey[i];
    if (targetsValid == 0 || differ != 0) {
        targets = ComputeTargets();
        targetKey = key;
        targetsValid = 1;
    }
    RampStageTo(highStage, targets.highG, targets.highPeak, rampLength);
    RampStageTo(lowStage, targets.lowG, targets.lowPeak, rampLength);
}

void ScreamFilter::SetParam(int id, double value) {
    switch (id) {
        case 0: tuningReference = value; break;
        case 10: useTuning = value > 0.5 ? 1 : 0; break;
        case 11: tuningHighCutoff = value; break;
        case 12: tuningLowCutoff = value; break;
        case 13: tuningHighPeak = value; break;
        case 14: tuningLowPeak = value; break;
        default: break;
    }
}

double ScreamFilter::Saturate(double x) { return x >= 0.0 ? TanhPade(2.2 * x) / 2.2 : TanhPade(1.1 * x) / 1.1; }

// ---- SCREAM, two filters in the lanes of SSE2 registers ------------------------------------------

#if HERON_FLAVORS_SSE2
namespace {

using Pair = __m128d;  // lane 0: filter a, lane 1: filter b

Pair Splat(double v) { return _mm_set1_pd(v); }
Pair Select(Pair mask, Pair ifSet, Pair otherwise) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, otherwise));
}

// Opaque per lane.
Pair OpaquePair(Pair v) {
    asm("" : "+x"(v));
    return v;
}

// Asym per lane.
Pair AsymPair(Pair v) {
    return Select(_mm_cmplt_pd(v, _mm_setzero_pd()), _mm_mul_pd(v, Splat(2.0)), _mm_mul_pd(v, Splat(2.6)));
}

// ScreamTanh per lane: the rational, and the clamps only where a lane needs one. A branch that audio
// almost never takes costs nothing, where picking with masks would add two steps after the division
// to the resonance loop's chain. NaN keeps the rational's NaN, as the scalar form does.
Pair ScreamTanhPair(Pair x) {
    const Pair x2 = _mm_mul_pd(x, x);
    const Pair x4 = _mm_mul_pd(x2, x2);
    const Pair num =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(Splat(135135.0), x), _mm_mul_pd(_mm_mul_pd(Splat(17325.0), x), x2)),
                   _mm_mul_pd(x4, _mm_add_pd(_mm_mul_pd(Splat(378.0), x), _mm_mul_pd(x, x2))));
    const Pair den = _mm_add_pd(_mm_add_pd(Splat(135135.0), _mm_mul_pd(Splat(62370.0), x2)),
                                _mm_mul_pd(x4, _mm_add_pd(Splat(3150.0), _mm_mul_pd(Splat(28.0), x2))));
    Pair r = _mm_div_pd(num, den);
    const Pair high = _mm_cmpgt_pd(x, Splat(4.97));
    const Pair low = _mm_cmplt_pd(x, Splat(-4.97));
    if (_mm_movemask_pd(_mm_or_pd(high, low)) != 0) r = Select(low, Splat(-1.0), Select(high, Splat(1.0), r));
    return r;
}

// LoopGainRatio per lane: the numerator, the denominator and the slope; the clamp's and the small
// signal's terms, like ScreamTanhPair's clamps, only where a lane needs them.
void LoopGainRatioPair(Pair v, Pair& num, Pair& den, Pair& slope) {
    const Pair magnitude = _mm_andnot_pd(Splat(-0.0), v);
    slope = Select(_mm_cmplt_pd(v, _mm_setzero_pd()), Splat(1.0), Splat(1.3));
    const Pair x = AsymPair(v);
    const Pair x2 = _mm_mul_pd(x, x);
    const Pair x4 = _mm_mul_pd(x2, x2);
    num = _mm_add_pd(_mm_add_pd(Splat(135135.0), _mm_mul_pd(Splat(17325.0), x2)),
                     _mm_mul_pd(x4, _mm_add_pd(Splat(378.0), x2)));
    den = _mm_add_pd(_mm_add_pd(Splat(135135.0), _mm_mul_pd(Splat(62370.0), x2)),
                     _mm_mul_pd(x4, _mm_add_pd(Splat(3150.0), _mm_mul_pd(Splat(28.0), x2))));
    const Pair clamped = _mm_cmpgt_pd(_mm_andnot_pd(Splat(-0.0), x), Splat(4.97));
    const Pair live = _mm_cmpgt_pd(magnitude, Splat(1e-9));
    const Pair rare = _mm_or_pd(clamped, _mm_cmpngt_pd(magnitude, Splat(1e-9)));  // NaN included
    if (_mm_movemask_pd(rare) != 0) {
        num = Select(live, Select(clamped, Splat(0.5), num), Splat(1.0));
        den = Select(live, Select(clamped, magnitude, den), Splat(1.0));
        slope = Select(rare, Splat(1.0), slope);
    }
}

struct StagePair {
    ScreamStage& a;
    ScreamStage& b;
    Pair Load(double ScreamStage::*field) const { return _mm_set_pd(b.*field, a.*field); }
    void Store(double ScreamStage::*field, Pair v) const {
        _mm_storel_pd(&(a.*field), v);
        _mm_storeh_pd(&(b.*field), v);
    }
};

// ProcessStage per lane; both stages have the same topology.
Pair ProcessStagePair(const StagePair& st, Pair x) {
    const Pair g = _mm_add_pd(st.Load(&ScreamStage::g), st.Load(&ScreamStage::dg));
    const Pair k = _mm_add_pd(st.Load(&ScreamStage::k), st.Load(&ScreamStage::dk));
    st.Store(&ScreamStage::g, g);
    st.Store(&ScreamStage::k, k);
    const Pair one = Splat(1.0);
    // a = g / (1 + g) and h = 1 - a from the stages' caches while neither lane's g changed its bits;
    // else both lanes afresh (a lane whose g kept its bits gets its cached values again).
    Pair a, h;
    const __m128i sameBits = _mm_cmpeq_epi32(_mm_castpd_si128(g), _mm_castpd_si128(st.Load(&ScreamStage::gKey)));
    if (_mm_movemask_epi8(sameBits) == 0xFFFF) {
        a = st.Load(&ScreamStage::a);
        h = st.Load(&ScreamStage::h);
    } else {
        a = _mm_div_pd(g, _mm_add_pd(one, g));
        h = _mm_sub_pd(one, a);
        st.Store(&ScreamStage::gKey, g);
        st.Store(&ScreamStage::a, a);
        st.Store(&ScreamStage::h, h);
    }
    // ProcessStage per lane, in the same operations.
    const Pair z = st.Load(&ScreamStage::z);
    const Pair hz = _mm_mul_pd(h, z);
    const Pair lp = _mm_add_pd(_mm_mul_pd(a, x), hz);
    st.Store(&ScreamStage::z, _mm_sub_pd(_mm_mul_pd(Splat(2.0), lp), z));
    const Pair s1 = st.Load(&ScreamStage::s1);
    const Pair s2 = st.Load(&ScreamStage::s2);
    const bool highPass = st.a.highPass != 0;
    const Pair s1h = _mm_mul_pd(s1, h);
    const Pair e = _mm_sub_pd(s1h, s2);  // the low-pass topology's s1 h - s2
    // The saturator's input without the loop's feedback: 0.4 lp, or 0.4 hp in the high-pass topology.
    const Pair hz04 = OpaquePair(_mm_mul_pd(Splat(0.4), hz));
    const Pair base = highPass ? _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(Splat(0.4), h), x), hz04)
                               : _mm_add_pd(_mm_mul_pd(_mm_mul_pd(Splat(0.4), a), x), hz04);

    // The resonance loop, in the lanes whose k is not 0; the others add exactly 0.0. Its feedback
    // (already scaled by 0.4) joins the saturator's input with its product fused where the build fuses.
    const Pair peaked = _mm_cmpneq_pd(k, _mm_setzero_pd());
    const int peakedLanes = _mm_movemask_pd(peaked);
    Pair saturatorIn;
    if (peakedLanes != 0) {
        Pair num, den, slope;
        LoopGainRatioPair(st.Load(&ScreamStage::mSignal), num, den, slope);
        const Pair ah = _mm_mul_pd(a, h);
        // Asym(c) den / (den - num slope k a h), c as ProcessStage forms it in each topology.
        Pair c;
        if (highPass) {
            const Pair hp = _mm_sub_pd(_mm_mul_pd(h, x), hz);
            c = AsymPair(_mm_mul_pd(h, _mm_add_pd(_mm_mul_pd(a, _mm_sub_pd(hp, s1)), s2)));
        } else {
            const Pair rest = OpaquePair(_mm_add_pd(_mm_mul_pd(ah, hz), _mm_mul_pd(h, e)));
            c = AsymPair(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(ah, a), x), rest));
        }
        const Pair kah = _mm_mul_pd(slope, _mm_mul_pd(k, ah));
        const Pair drive = _mm_div_pd(_mm_mul_pd(c, den), _mm_sub_pd(den, _mm_mul_pd(num, kah)));
        const Pair kf = _mm_mul_pd(Splat(0.2), k);
        const Pair tanh = ScreamTanhPair(drive);
        saturatorIn = peakedLanes == 3 ? _mm_add_pd(base, _mm_mul_pd(kf, tanh))
                                       : _mm_add_pd(base, _mm_and_pd(peaked, _mm_mul_pd(kf, tanh)));
    } else {
        saturatorIn = _mm_add_pd(base, _mm_setzero_pd());
    }
    const Pair t = ScreamTanhPair(saturatorIn);
    if (!highPass) {
        const Pair a25 = _mm_mul_pd(Splat(2.5), a);
        const Pair y1 = _mm_add_pd(s1h, _mm_mul_pd(a25, t));
        const Pair d = _mm_add_pd(e, _mm_mul_pd(a25, t));
        st.Store(&ScreamStage::s1, _mm_sub_pd(_mm_mul_pd(Splat(2.0), y1), s1));
        st.Store(&ScreamStage::s2, _mm_add_pd(s2, _mm_mul_pd(_mm_mul_pd(Splat(2.0), a), d)));
        st.Store(&ScreamStage::mSignal, _mm_add_pd(_mm_mul_pd(e, h), _mm_mul_pd(_mm_mul_pd(a25, h), t)));
        return y1;
    }
    const Pair y = _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(Splat(2.5), h), t), OpaquePair(_mm_mul_pd(h, s1)));
    st.Store(&ScreamStage::s1,
             _mm_add_pd(s1, _mm_mul_pd(_mm_mul_pd(Splat(2.0), a), _mm_sub_pd(_mm_mul_pd(Splat(2.5), t), s1))));
    const Pair w2 = _mm_mul_pd(_mm_sub_pd(y, s2), a);
    const Pair y2 = _mm_add_pd(s2, w2);
    st.Store(&ScreamStage::s2, _mm_add_pd(y2, w2));
    st.Store(&ScreamStage::mSignal, y2);
    return y;
}

}  // namespace
#endif

bool ProcessPair(ScreamFilter& a, ScreamFilter& b, double xa, double xb, double& ya, double& yb) {
    if (a.highStage.highPass != b.highStage.highPass || a.lowStage.highPass != b.lowStage.highPass) return false;
#if HERON_FLAVORS_SSE2
    const Pair high = ProcessStagePair(StagePair{a.highStage, b.highStage}, _mm_set_pd(xb, xa));
    const Pair y = ProcessStagePair(StagePair{a.lowStage, b.lowStage}, high);
    ya = _mm_cvtsd_f64(y);
    yb = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
#else
    ya = a.Process(xa);
    yb = b.Process(xb);
#endif
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Every call above inlined and compiled for the wider set (the attribute's flatten).
__attribute__((target("avx2,fma,bmi,bmi2,f16c,lzcnt,movbe,popcnt,sse4.2"), optimize("fp-contract=fast"), flatten)) bool
ProcessPairWide(ScreamFilter& a, ScreamFilter& b, double xa, double xb, double& ya, double& yb) {
    return ProcessPair(a, b, xa, xb, ya, yb);
}
#else
bool ProcessPairWide(ScreamFilter& a, ScreamFilter& b, double xa, double xb, double& ya, double& yb) {
    return ProcessPair(a, b, xa, xb, ya, yb);
}
#endif

// ---- CREAM ------------------------------------------------------------------------------------

double CreamFilter::PeakTarget() const {
    const double r = resonance;
    const double q = 1.0 - (0.48 * r + 0.52) * r * r;
    const double p = Clamp01((r - 0.8) / 0.2);
    return 4.5 * (1.0 - q * q) + 7.5 * p * p;
}

void CreamFilter::SetMix() {
    const double t = 2.0 * mode;
    if (t < 1.0) {
        mix0 = 0;
        mix1 = 0;
        mix2 = 4.0 * t;
        mix3 = -8.0 * t;
        mix4 = 3.0 * t + 1.0;
    } else {
        const double u = t - 1.0;
        mix0 = u;
        mix1 = -4.0 * u;
        mix2 = 2.0 * u + 4.0;
        mix3 = 4.0 * u - 8.0;
        mix4 = 4.0 - 3.0 * u;
    }
}

void CreamFilter::Reset() {
    s1 = s2 = s3 = s4 = 0;
    m0 = m1 = m2 = m3 = 1.0;
    g = ClampedWarp(cutoff, sampleRate);
    k = PeakTarget();
    dg = dk = 0;
    SetMix();
}

void CreamFilter::Ramp() {
    const double n = RampSteps();
    dg = (ClampedWarp(cutoff, sampleRate) - g) / n;
    dk = (PeakTarget() - k) / n;
    SetMix();
}

double CreamFilter::Process(double x) {
    k += dk;
    g += dg;
    const double a = g / (1.0 + g);
    const double b = 1.0 - a;
    const double G1 = a * m1, G2 = a * m2, G3 = a * m3;
    // Solve the feedback loop with last sample's saturator gain factors.
    x = (x - k * (G1 * G2 * G3 * b * s1 + G2 * G3 * b * s2 + G3 * b * s3 + b * s4)) / (1.0 + a * m0 * k * G1 * G2 * G3);
    const double o = TanhPade(x);
    m0 = GainFactor(o, x);
    const double y1 = OnePole(s1, o, a);
    const double o1 = TanhPade(y1);
    m1 = GainFactor(o1, y1);
    const double y2 = OnePole(s2, o1, a);
    const double o2 = TanhPade(y2);
    m2 = GainFactor(o2, y2);
    const double y3 = OnePole(s3, o2, a);
    const double o3 = TanhPade(y3);
    m3 = GainFactor(o3, y3);
    const double y4 = OnePole(s4, o3, a);
    return mix0 * x + mix1 * y1 + mix2 * y2 + mix3 * y3 + mix4 * y4;
}

// ---- ACID -------------------------------------------------------------------------------------

double AcidFilter::PeakTarget() const {
    const double r = resonance;
    const double q = 1.0 - r * r * (0.8 * r + 0.2);
    return 0.9 * (1.0 - q * q);
}

double AcidFilter::HighPassTarget() const {
    const double fHp = std::exp(std::log(20.0) + (std::log(std::max(cutoff, 21.0)) - std::log(20.0)) * mode);
    return ClampedWarp(fHp, sampleRate);
}

void AcidFilter::Reset() {
    s1 = s2 = s3 = s4 = 0;
    hpBand = hpLow = 0;
    m = 1.0;
    g = ClampedWarp(cutoff, sampleRate);
    k = PeakTarget();
    gHp = HighPassTarget();
    dg = dk = dgHp = 0;
}

void AcidFilter::Ramp() {
    const double n = RampSteps();
    dg = (ClampedWarp(cutoff, sampleRate) - g) / n;
    dk = (PeakTarget() - k) / n;
    dgHp = (HighPassTarget() - gHp) / n;
}

double AcidFilter::Saturate(double x) { return x >= 0.0 ? TanhPade(1.8 * x) / 1.8 : TanhPade(1.2 * x) / 1.2; }

double AcidFilter::Process(double x) {
    g += dg;
    k += dk;
    const double c = TanhPade(0.5 * x);
    const double a = g / (g + 1.0);
    const double e = 1.0 - a;
    const double f = -0.5 * a;
    const double h = 1.5 * a;
    // Implicit ladder solution from the states.
    const double G = (f * e * s4 + e * s3) / (1.0 - f * a);
    const double l = h / (1.0 - f * a);
    const double M = (G * f + e * s2) / (1.0 - l * f);
    const double o = h / (1.0 - l * f);
    const double R = 1.0 - o * f;
    const double F = (M * f + e * s1) / R;
    const double t = 2.1 * l * a - 1.1 * l;
    const double u = 2.1 * (G * a + e * s4) - 1.1 * G + (F * o + M) * t;
    const double T = t * o * h / R;
    const double v = k * m;
    const double y1 = (h / R) * (2.0 * c - k * TanhPade(1.15 * ((2.0 * c - u * v) / (v * T + 1.0) * T + u))) + F;
    s1 = 2.0 * y1 - s1;
    const double y2 = y1 * o + M;
    s2 = 2.0 * y2 - s2;
    const double y3 = y2 * l + G;
    s3 = 2.0 * y3 - s3;
    const double y4 = y3 * a + e * s4;
    s4 = 2.0 * y4 - s4;
    const double q = 2.1 * y4 - 1.1 * y3;
    m = std::abs(q) > 1e-9 ? TanhPade(1.15 * q) / q : 1.0;
    // DC-blocking output high-pass (state-variable, Butterworth damping).
    gHp += dgHp;
    const double E = 1.0 / ((gHp + kSqrt2) * gHp + 1.0);
    const double band = E * hpBand + gHp * E * (y4 - hpLow);
    const double low = gHp * gHp * E * (y4 - hpLow) + gHp * E * hpBand + hpLow;
    hpBand = 2.0 * band - hpBand;
    hpLow = 2.0 * low - hpLow;
    return y4 - kSqrt2 * band - low;
}

// ---- LIQUID -----------------------------------------------------------------------------------

double LiquidFilter::PeakTarget() const {
    const double r = resonance;
    const double q = 1.0 - r * r * (0.4 * r + 0.6);
    return 4.6 * (1.0 - q * q);
}

void LiquidFilter::SetMix() {
    const double t = 2.0 * mode;
    if (t < 1.0) {
        w0 = 0;
        w1 = 2.0 * t;
        w2 = -2.0 * t;
        w3 = 0;
        w4 = 1.0 - t;
    } else {
        const double u = t - 1.0;
        w0 = u;
        w1 = 2.0 - 4.0 * u;
        w2 = 3.0 * u - 2.0;
        w3 = 0;
        w4 = 0;
    }
}

void LiquidFilter::Reset() {
    s1 = s2 = s3 = s4 = 0;
    m = 1.0;
    g = ClampedWarp(cutoff, sampleRate);
    k = PeakTarget();
    dg = dk = 0;
    SetMix();
}

void LiquidFilter::Ramp() {
    const double n = RampSteps();
    dg = (ClampedWarp(cutoff, sampleRate) - g) / n;
    dk = (PeakTarget() - k) / n;
    SetMix();
}

double LiquidFilter::Process(double x) {
    g += dg;
    k += dk;
    const double a = g / (g + 1.0);
    const double b = 1.0 - a;
    const double L = k * m;
    const double a2 = a * a;
    const double a3 = a2 * a;
    x = ((1.0 + 0.85 * k) * x - L * (b * a3 * s1 + b * a2 * s2 + b * a * s3 + b * s4)) / (1.0 + L * a3 * a);
    const double y1 = OnePole(s1, x, a);
    const double y2 = OnePole(s2, y1, a);
    const double y3 = OnePole(s3, y2, a);
    const double y4 = OnePole(s4, y3, a);
    const double yk = y4 * k;
    m = std::abs(yk) > 1e-9 ? 2.0 * TanhPade(0.5 * yk) / yk : 1.0;
    return w0 * x + w1 * y1 + w2 * y2 + w3 * y3 + w4 * y4;
}

// ---- TWIN -------------------------------------------------------------------------------------

TwinFilter::Targets TwinFilter::ComputeTargets() const {
    const double ref = std::max(tuningReference, 20.0);
    const double top = std::min(20000.0, 0.49 * sampleRate);
    const auto warp = [&](double c) { return std::tan(std::numbers::pi * std::clamp(c, 20.0, top) / sampleRate); };
    // A negative peak would take the root of a negative number; treat it as no peak.
    const auto damping = [](double p) { return 2.0 * (1.0 - 1.02 * std::sqrt(std::max(p, 0.0))); };
    Targets t;
    if (useTuning) {
        t.gA = warp(tuningCutoffA * cutoff / ref);
        t.gB = warp(tuningCutoffB * cutoff / ref);
        t.kA = damping(tuningPeakA);
        t.kB = damping(tuningPeakB);
        t.morphA = tuningMorphA;
        t.morphB = tuningMorphB;
        t.balance = tuningBalance;
        t.spread = tuningSpread;
    } else {
        t.gA = warp(cutoff);
        t.gB = warp(cutoff * std::exp2(2.5 * resonance));
        t.kA = damping(resonance);
        t.kB = t.kA;
        t.morphA = mode;
        t.morphB = mode;
        t.balance = 0.5;
        t.spread = 0;
    }
    return t;
}

void TwinFilter::Reset() {
    const Targets t = ComputeTargets();
    gA = t.gA;
    gB = t.gB;
    kA = t.kA;
    kB = t.kB;
    morphA = t.morphA;
    morphB = t.morphB;
    balance = t.balance;
    spread = t.spread;
    dgA = dgB = dkA = dkB = dMorphA = dMorphB = dBalance = dSpread = 0;
    stateA1 = stateA2 = stateB1 = stateB2 = 0;
    bandA = bandB = 0;
}

void TwinFilter::Ramp() {
    const double n = RampSteps();
    const Targets t = ComputeTargets();
    dgA = (t.gA - gA) / n;
    dgB = (t.gB - gB) / n;
    dkA = (t.kA - kA) / n;
    dkB = (t.kB - kB) / n;
    dMorphA = (t.morphA - morphA) / n;
    dMorphB = (t.morphB - morphB) / n;
    dBalance = (t.balance - balance) / n;
    dSpread = (t.spread - spread) / n;
}

void TwinFilter::SetParam(int id, double value) {
    switch (id) {
        case 0: tuningReference = value; break;
        case 1: useTuning = value > 0.5 ? 1 : 0; break;
        case 2: tuningCutoffA = value; break;
        case 3: tuningCutoffB = value; break;
        case 4: tuningPeakA = value; break;
        case 5: tuningPeakB = value; break;
        case 6: tuningMorphA = value; break;
        case 7: tuningMorphB = value; break;
        case 8: tuningBalance = value; break;
        case 9: tuningSpread = value; break;
        default: break;
    }
}

namespace {
// One state-variable filter of TWIN; its damping grows with last sample's band level, and its
// states are held to +-4 so that a negative damping cannot run away.
struct TwinOut {
    double low, high;
};
TwinOut TwinSection(double x, double g, double kBase, double& s1, double& s2, double& lastBand) {
    const double K = 0.25 * lastBand * lastBand + kBase;
    const double o = 1.0 / ((g + K) * g + 1.0);
    const double band = o * s1 + g * o * (x - s2);
    const double low = g * g * o * (x - s2) + g * o * s1 + s2;
    s1 = std::clamp(2.0 * band - s1, -4.0, 4.0);
    s2 = std::clamp(2.0 * low - s2, -4.0, 4.0);
    lastBand = band;
    return {low, x - K * band - low};
}
}  // namespace

double TwinFilter::Process(double x) {
    kA += dkA;
    kB += dkB;
    gA += dgA;
    gB += dgB;
    morphA += dMorphA;
    morphB += dMorphB;
    balance += dBalance;
    spread += dSpread;
    const TwinOut A = TwinSection(x, gA, kA, stateA1, stateA2, bandA);
    const TwinOut B = TwinSection(x, gB, kB, stateB1, stateB2, bandB);
    const double S = polarity != 0 ? -spread : spread;
    const double Bal = balance;
    const double outA = std::min(2.0 * morphA, 1.0) * A.high + std::min(2.0 * (1.0 - morphA), 1.0) * A.low;
    const double outB = std::min(2.0 * morphB, 1.0) * B.high + std::min(2.0 * (1.0 - morphB), 1.0) * B.low;
    return (1.0 - Bal) * (1.0 + S) * outA + (1.0 - S) * Bal * outB;
}

}  // namespace fe
