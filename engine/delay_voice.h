#pragma once
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/dsp.h"
#include "engine/flavors.h"

// Buckets in one delay line. Each bucket is read exactly this many clock steps after it was written,
// so the line's delay is kBucketCount / (clockRatio x sampleRate) seconds whatever the sample rate.
inline constexpr int kBucketCount = 8192;

// Flavour indices of the loop filter: 0 classic two-pole, then the fe flavours.
enum FlavourIndex : int {
    kFlavourClassic = 0,
    kFlavourCream = 1,
    kFlavourAcid = 2,
    kFlavourTwin = 3,
    kFlavourLiquid = 4,
    kFlavourScream = 5,
};
inline constexpr int kFlavourCount = 6;

// Everything a delay line needs for one sample; the engine fills it once per sample.
struct VoiceParams {
    double lineCutoff = 0;                 // Hz, cutoff of the line's input and output low-passes
    double clockRatio = 0;                 // bucket clock steps per sample
    double compander = 0;                  // 0..1, 0 = off
    double hiss = 0;                       // noise level added to each bucket write
    double clockLeak = 0;                  // clock leak, sign alternating per clock step
    double feedback = 0;                   // multiplier of the feedback input
    double loopGain = 0;                   // gain of the output when stored as the next feedback sample
    double envAttack = 0;                  // compander envelope coefficient while the level rises
    double envRelease = 0;                 // ... while it falls
    std::int32_t flavour = 0;              // loop-filter flavour index 0..5
    double flavourCutoff = 0;              // Hz
    double flavourResonance = 0;           // 0..1
    const double* flavourGains = nullptr;  // 6 output gains by flavour index; null = all 1
    double satDrive = 0;                   // scale of the biased saturator before the buckets, 0 = off
    double satBias = 0;
    double leakCoeff = 0;  // one-pole coefficient of the two leak low-passes, 0 = off
    double leakGain = 0;
    double ageMix = 0;       // 0..1, how much saturator and leak low-pass reach the signal
    double dropoutGain = 0;  // chip-age dropout gain on the line output
    bool reverse = false;    // play the capture backwards beside the line
};

// The instruction set the lines' per-sample code (Tick, TickPair, TickPairAndOne) runs on: the x86-64
// baseline (SSE2), or, where the processor has them, the x86-64-v3 set (AVX2, FMA), whose fused
// multiply-adds round once where the baseline rounds twice: the same sound within the engine's rounding
// rules, not the same bits. The wider set is taken by default where the processor has it.
enum class LineIsa : std::uint8_t { kBaseline, kWide };
// True where this build has the wider code and the processor runs it.
bool WideLineIsaAvailable();
// The set that Tick runs on now.
LineIsa ActiveLineIsa();
// Chooses the set for every voice from then on (kWide only where available) and returns the one taken.
// For tests and benchmarks that compare the two; not while audio runs.
LineIsa SelectLineIsa(LineIsa wanted);

// One bucket-brigade delay line with its colouring stages, loop filter and reverse path.
// Init must run before Tick (it sizes the rings); Tick never allocates.
class DelayVoice {
public:
    std::vector<float> buckets;        // the bucket ring, kBucketCount after Init
    std::int32_t writePos = 0;         // bucket the next clock step reads and then overwrites
    double clockPhase = 0;             // fractional clock phase, 0 <= phase < 1 between samples
    BucketRamp outRamp;                // reconstruction ramp of the line output
    std::vector<float> capture;        // copy of the buckets for reverse playback (filled by the engine)
    std::int32_t captureLength = 0;    // captured buckets
    std::int32_t captureRead = 0;      // captured buckets already played
    double captureFade = 1.0;          // fade length of the reverse read, in clock steps
    BucketRamp reverseRamp;            // reconstruction ramp of the reverse read
    std::uint8_t leakSign = 0;         // 0: next step adds +clockLeak, 1: -clockLeak
    double history[4] = {0, 0, 0, 0};  // last four line inputs, oldest first
    FourPoleLowpass reverseFilter;     // output filter of the reverse path
    TwoPoleLowpass reverseClassic;     // flavour-0 section of the reverse path (engine sets coefficients)
    fe::ScreamFilter reverseScream;    // loop filter of the reverse path
    double reverseLeak1 = 0;
    double reverseLeak2 = 0;
    double reverseSample = 0;        // reverse sample before its loop filter
    double reverseOut = 0;           // reverse output of the last Tick
    std::uint8_t reverseActive = 0;  // the reverse path ran in the previous Tick
    FourPoleLowpass preFilter;       // input filter (Butterworth)
    FourPoleLowpass postFilter;      // output filter (resonant second section after Init)
    TwoPoleLowpass classic;          // flavour-0 loop section (engine sets coefficients)
    fe::CreamFilter cream;
    fe::AcidFilter acid;
    fe::TwinFilter twin;
    fe::LiquidFilter liquid;
    fe::ScreamFilter scream;
    std::int32_t flavour = 0;             // current flavour index
    std::int32_t previousFlavour = 0;     // index before the last change
    std::int32_t crossfadeRemaining = 0;  // samples left of a flavour crossfade
    std::int32_t rampCounter = 0;         // countdown between flavour Ramp calls
    std::int32_t crossfadeLength = 480;   // samples
    double compEnv = 0;
    double expEnv = 0;
    double feedbackSample = 0;  // output x loopGain of the last Tick
    double satDc = 0;           // slow average of the saturator's difference signal
    double leak1 = 0;
    double leak2 = 0;
    std::uint64_t noiseState = 1;  // xorshift64* state of the hiss
    // tanh(satBias) for the last bias seen (NaN: none yet); a cache, not state of the sound.
    double satBiasSeen = std::numeric_limits<double>::quiet_NaN();
    double satBiasTanh = 0;
    double satBiasGain = 1;  // 1 / (1 - satBiasTanh^2)
    // The clock period in samples (1 / clockRatio), its reciprocal, and the reciprocals of the two ramps'
    // widths: caches of the bucket line, which divides by them only when they change.
    CachedReciprocal clockPeriod;
    CachedReciprocal clockRate;
    CachedReciprocal outRampRate;
    CachedReciprocal reverseRampRate;
    // 1 / satDrive for the last drive seen (NaN: none yet); a cache as well.
    double satDriveSeen = std::numeric_limits<double>::quiet_NaN();
    double satDriveInverse = 0;

    DelayVoice() = default;
    ~DelayVoice() = default;
    DelayVoice(const DelayVoice&) = delete;
    DelayVoice& operator=(const DelayVoice&) = delete;

    // Sizes the rings (the only allocation), clears the line and seeds the hiss (seed 0 is replaced
    // by a fixed non-zero seed).
    void Init(std::uint64_t seed);
    // Empties the buckets and restarts the clock.
    void ClearBuckets();
    // Clears the reverse path's filters and output; re-initialises its SCREAM filter.
    void ResetReversePath();
    // Silences the line in place at a full choke; the clock position and leak sign run on.
    void ChokeClear();
    // One sample: returns the line output. Also sets feedbackSample, and reverseOut while p.reverse.
    // Returns 0 before Init.
    double Tick(double in, double feedbackIn, double sampleRate, const VoiceParams& p);
    // Tick of two voices that take the same record (the engine's left and right lines). The same
    // numbers as a.Tick then b.Tick; while the two lines' clocks run in step, their bucket steps run
    // together, two lanes at a time.
    static void TickPair(DelayVoice& a, DelayVoice& b, double inA, double feedbackInA, double inB, double feedbackInB,
                         double sampleRate, const VoiceParams& p, double& outA, double& outB);
    // TickPair and a third voice c with a record of its own (the engine's width line): the same numbers
    // as TickPair then c.Tick. c's stages run beside the pair's, stage by stage, so that its long
    // dependency chains overlap theirs instead of waiting behind them.
    static void TickPairAndOne(DelayVoice& a, DelayVoice& b, double inA, double feedbackInA, double inB,
                               double feedbackInB, const VoiceParams& p, double& outA, double& outB, DelayVoice& c,
                               double inC, double feedbackInC, const VoiceParams& pc, double& outC, double sampleRate);
    // Tick in its three stages (Ready must hold): the stages before the buckets (returns the line
    // input), the bucket line (RunBuckets, raw receiving the reverse read while p.reverse), and the
    // stages after it (returns what Tick returns).
    bool Ready() const {
        return buckets.size() == static_cast<std::size_t>(kBucketCount) &&
               capture.size() == static_cast<std::size_t>(kBucketCount);
    }
    double InputStage(double in, double feedbackIn, double sampleRate, const VoiceParams& p);
    // InputStage in two: the line filters' cutoffs and the reverse path's edges, which the stages after
    // the line need as well, then the input's own stages (returns the line input).
    void PrepareStages(double sampleRate, const VoiceParams& p);
    double InputSignalStage(double in, double feedbackIn, const VoiceParams& p);
    // InputSignalStage up to its anti-alias filter (preFilter), which the caller runs and flushes: the
    // paired lines run their two filters in two lanes.
    double InputSignalBeforeFilter(double in, double feedbackIn, const VoiceParams& p);
    // InputSignalBeforeFilter in two: input plus feedback through the compressor, then the saturator.
    double InputCompressed(double in, double feedbackIn, const VoiceParams& p);
    double InputSaturated(double x, const VoiceParams& p);
    double OutputStage(double y, double raw, double sampleRate, const VoiceParams& p);
    // OutputStage in two: the line's output filters, leak, expander, dropouts, reverse read and the
    // loop filters' ramps (returns the loop filter's input y), then the loop filter, crossfade and
    // soft limit (returns the line output). filtered, when given, is RunFlavor(flavour, y) already run,
    // and reverseFiltered the reverse SCREAM filter's output for reverseSample.
    double LineOutputStage(double y, double raw, double sampleRate, const VoiceParams& p);
    // LineOutputStage after its output filter: filtered is postFilter's output for y, already flushed.
    double LineOutputAfterFilter(double filtered, double raw, double sampleRate, const VoiceParams& p);
    double LoopStage(double y, const VoiceParams& p, const double* filtered, const double* reverseFiltered);
    // One sample of the bucket line alone; reverseOutput, when given, receives the reverse read.
    double RunBuckets(double x, double clockRatio, double hiss, double clockLeak, std::uint64_t& noise,
                      double* reverseOutput);
    // RunBuckets in two passes over the same clock steps: ReadBuckets reads the buckets (returns the
    // line output; reverseOutput as above), then WriteBuckets writes them with the input x. No step of a
    // sample reads what a step of the same sample wrote, so the two compute what RunBuckets computes.
    double ReadBuckets(double clockRatio, double clockLeak, double* reverseOutput);
    void WriteBuckets(double x, double clockRatio, double hiss, std::uint64_t& noise);
    // Runs loop-filter flavour index (0..5) on x.
    double RunFlavor(int index, double x);

    // The Flavor object of index 1..5, null for 0 (classic is a plain section).
    fe::Flavor* FlavorAt(int index);
};
