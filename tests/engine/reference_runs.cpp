#include "tests/engine/reference_runs.h"

#if HERON_REFERENCE_SAMPLES
#include <zlib.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>

#include "engine/delay_engine.h"
#include "engine/delay_voice.h"
#include "engine/params.h"
#include "kit/core/denormals.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/engine_setup.h"

namespace heron::reference {

namespace {

using heron::test::Noise;

// ---- the runs -----------------------------------------------------------------------------------

// Input: noise with bursts and silences, so tails, ducking and the compander all move.
std::vector<float> TestSignal(std::size_t n, unsigned seed) {
    std::vector<float> x = Noise(n, 0.4f, seed);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t phase = i % 24000;
        if (phase > 9000) x[i] = phase % 4000 == 0 ? 0.8f : 0.0f;  // silence with clicks: the tails
    }
    return x;
}

Stream NewStream(const std::string& name, double sampleRate, int file) {
    Stream s;
    s.name = name;
    s.sampleRate = sampleRate;
    s.file = file;
    return s;
}

// An engine run: the engine reset at a rate, set up, then fed the test signal in blocks. midway runs
// before the block that holds the run's middle sample; a self-oscillating run's onset is that block's
// first sample. events runs before every block (at: the block's first sample, n: the run's length).
struct EngineRun {
    const char* name = "";
    void (*setup)(DelayEngine&) = nullptr;
    void (*midway)(DelayEngine&) = nullptr;
    double seconds = 1;
    int block = 64;
    unsigned seed = 1;
    bool selfOscillates = false;
    double sampleRate = kSampleRate;
    bool stereoInput = false;  // the right input a signal of its own; else none (mono input)
    bool transportRunning = true;
    float inputGain = 1;  // on both inputs: a host may pass samples beyond full scale
    void (*events)(DelayEngine&, std::size_t at, std::size_t n) = nullptr;
    int file = 0;  // which reference file stores it
};

void AddEngineRun(std::vector<Stream>& streams, const EngineRun& run) {
    auto e = std::make_unique<DelayEngine>();
    e->Reset(run.sampleRate);
    e->SetTransport(run.transportRunning, 132, 0);
    if (run.setup != nullptr) run.setup(*e);
    const auto n = static_cast<std::size_t>(run.seconds * run.sampleRate);
    std::vector<float> in = TestSignal(n, run.seed);
    for (float& v : in) v *= run.inputGain;
    // The right input: other noise, its bursts and silences out of step with the left's.
    std::vector<float> inRight;
    if (run.stereoInput) {
        inRight = TestSignal(n + 7000, run.seed + 1000);
        inRight.erase(inRight.begin(), inRight.begin() + 7000);
        for (float& v : inRight) v *= run.inputGain;
    }
    const std::string name = run.name;
    Stream l = NewStream(name + ".left", run.sampleRate, run.file),
           r = NewStream(name + ".right", run.sampleRate, run.file);
    const auto block = static_cast<std::size_t>(run.block);
    std::vector<float> outL(block), outR(block);
    for (std::size_t at = 0; at < n; at += block) {
        if (run.midway != nullptr && at <= n / 2 && n / 2 < at + block) {
            run.midway(*e);
            if (run.selfOscillates) l.onset = r.onset = static_cast<std::int64_t>(at);
        }
        if (run.events != nullptr) run.events(*e, at, n);
        const int m = static_cast<int>(std::min(block, n - at));
        e->Process(in.data() + at, run.stereoInput ? inRight.data() + at : nullptr, outL.data(), outR.data(), m);
        l.samples.insert(l.samples.end(), outL.begin(), outL.begin() + m);
        r.samples.insert(r.samples.end(), outR.begin(), outR.begin() + m);
        l.probe.push_back(e->Voice(0).feedbackSample);
        l.probe.push_back(e->Voice(2).feedbackSample);
        r.probe.push_back(e->Voice(1).feedbackSample);
    }
    streams.push_back(std::move(l));
    streams.push_back(std::move(r));
}

// Free time, three steps of short lengths with glide, two reverse steps, full wobble with random motion,
// both movement lanes, full chip age, drive, ducking, width line, high feedback and resonance.
void Sequence(DelayEngine& e) {
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 60);
    e.SetParam(kStep1On, 1);
    e.SetParam(kStep2On, 1);
    e.SetParam(kStep3On, 1);
    e.SetParam(kIntFree, 1);
    e.SetParam(kInt1Free, 7);
    e.SetParam(kInt2Free, -12);
    e.SetParam(kInt3Free, 19);
    e.SetParam(kLenBase, 10);
    e.SetParam(kLenInt1, 8);
    e.SetParam(kLenInt2, 10);
    e.SetParam(kLenInt3, 6);
    e.SetParam(kGlide, 40);
    e.SetParam(kDirInt1, 1);
    e.SetParam(kDirInt3, 1);
    e.SetParam(kModDepth, 0.7);
    e.SetParam(kModShape, 3);
    e.SetParam(kModRand, 1);
    e.SetParam(kCharacter, 1);
    e.SetParam(kDrive, 6);
    e.SetParam(kDuck, 0.5);
    e.SetParam(kWidth, 1);
    e.SetParam(kRegen, 0.8);
    e.SetParam(kFilterPeak, 0.7);
    e.SetParam(kBn1Target, 2);
    e.SetParam(kBn1Depth, 0.8);
    e.SetParam(kBn1Rate, 3);
    e.SetParam(kBn1Shape, 1);
    e.SetParam(kBn2Target, 3);
    e.SetParam(kBn2Depth, -0.5);
    e.SetParam(kBn2Rate, 1.3);
    e.SetParam(kBn2Shape, 4);
}

void SequenceMidway(DelayEngine& e) {
    e.SetParam(kLpf, 1500);
    e.SetParam(kTimeMs, 20);  // the shortest lines: the most clock steps per sample
    e.SetParam(kPerfXyOn, 1);
    e.SetParam(kPerfX, 0.3);
}

// Host sync at a fast division, ping-pong, base step reversed, medium chip age and wobble.
void PingPong(DelayEngine& e) {
    e.SetParam(kStereo, 1);
    e.SetParam(kDiv, 0);
    e.SetParam(kStep1On, 1);
    e.SetParam(kStep2On, 1);
    e.SetParam(kLenBase, 11);
    e.SetParam(kLenInt1, 11);
    e.SetParam(kLenInt2, 10);
    e.SetParam(kDirBase, 1);
    e.SetParam(kCharacter, 0.8);
    e.SetParam(kModDepth, 0.5);
    e.SetParam(kModShape, 2);
    e.SetParam(kRegen, 0.7);
    e.SetParam(kDuck, 0.3);
}

// Full resonance at a high cutoff: the loop screams from here on.
void PingPongMidway(DelayEngine& e) {
    e.SetParam(kFilterPeak, 1);
    e.SetParam(kLpf, 9000);
    e.SetParam(kMix, 0.8);
}

// The self-oscillating run's twin: the same settings at a resonance that stays below the scream, so
// that everything the scream would cover (the hiss, the clock leak, the line filters at these
// settings) is held sample by sample.
void PingPongCalmMidway(DelayEngine& e) {
    e.SetParam(kFilterPeak, 0.6);
    e.SetParam(kLpf, 9000);
    e.SetParam(kMix, 0.8);
}

// One voice ticked directly through every flavour (with crossfades), a sweeping delay, moving cutoff and
// resonance, and a reverse read switched on halfway, playing captures of the line.
void AddVoiceRun(std::vector<Stream>& streams, const std::string& name, double shortestMs, double longestMs,
                 double seconds, unsigned seed) {
    constexpr double fs = kSampleRate;
    static const double gains[kFlavourCount] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};
    auto voice = std::make_unique<DelayVoice>();
    heron::test::ResetVoiceLikeEngine(*voice, seed, fs);
    voice->classic.SetCoefficients(std::tan(std::numbers::pi * 3000 / fs), 0.8);
    voice->reverseClassic.SetCoefficients(std::tan(std::numbers::pi * 3000 / fs), 0.8);

    const auto n = static_cast<std::size_t>(seconds * fs);
    const std::vector<float> in = TestSignal(n, seed);
    Stream out = NewStream(name + ".out", fs, 0), rev = NewStream(name + ".reverse", fs, 0);
    const double age = 0.9, b = 0.7;
    VoiceParams p;
    heron::test::SetChipAgeColouring(p, fs, age, b);
    p.feedback = 0.7;
    p.loopGain = 0.6;
    p.flavourGains = gains;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        // Delay sweeps from the shortest to the longest and back (log scale).
        const double sweep = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t);
        const double delaySeconds = shortestMs * 1e-3 * std::pow(longestMs / shortestMs, sweep);
        heron::test::SetLineDelay(p, fs, delaySeconds, age, b);
        p.dropoutGain = 0.9 + 0.1 * std::sin(40 * t);
        // Flavours in turn, each held for a twelfth of the run (two passes).
        p.flavour = static_cast<int>(t * 12) % kFlavourCount;
        p.flavourCutoff = 400 * std::pow(20.0, 0.5 + 0.5 * std::sin(7 * t));
        p.flavourResonance = 0.5 + 0.5 * std::sin(11 * t);
        const bool reverse = t >= 0.5;
        if (reverse && voice->captureRead >= voice->captureLength) {
            // A new capture whenever the last one has played, as the engine takes it: the ring, oldest
            // bucket first.
            for (int j = 0; j < kBucketCount; ++j)
                voice->capture[static_cast<std::size_t>(j)] =
                    voice->buckets[static_cast<std::size_t>((voice->writePos + j) % kBucketCount)];
            voice->captureLength = kBucketCount;
            voice->captureRead = 0;
            voice->captureFade = 64;
        }
        p.reverse = reverse;
        out.samples.push_back(voice->Tick(in[i], voice->feedbackSample, fs, p));
        rev.samples.push_back(voice->reverseOut);
    }
    streams.push_back(std::move(out));
    streams.push_back(std::move(rev));
}

// ---- the runs of the later file: the states a user reaches that the first runs never play ----------

// Dual lines fed different signals left and right: at width 0 (the lines alone, as a pair) until
// midway, then with the width line.
void StereoDual(DelayEngine& e) {
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 70);
    e.SetParam(kWidth, 0);
    e.SetParam(kRegen, 0.6);
    e.SetParam(kMix, 0.6);
}

void StereoDualMidway(DelayEngine& e) { e.SetParam(kWidth, 0.8); }

// Ping-pong fed different signals left and right, the width line at full.
void StereoPingPong(DelayEngine& e) {
    e.SetParam(kStereo, 1);
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 45);
    e.SetParam(kWidth, 1);
    e.SetParam(kRegen, 0.65);
}

void StereoPingPongMidway(DelayEngine& e) { e.SetParam(kTimeMs, 90); }

// Chip Age 0: no hiss, no clock leak, no saturator; the width line runs beside the pair.
void AgeZero(DelayEngine& e) {
    e.SetParam(kCharacter, 0);
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 50);
    e.SetParam(kWidth, 0.4);
    e.SetParam(kRegen, 0.7);
}

void AgeZeroMidway(DelayEngine& e) { e.SetParam(kTimeMs, 25); }

// MIDI notes in each mode in turn: off (the notes change nothing), play (the held note sets the
// delay), step (the notes pick the steps).
void Midi(DelayEngine& e) {
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 60);
    e.SetParam(kStep2On, 1);
    e.SetParam(kStep3On, 1);
    e.SetParam(kGlide, 20);
    e.SetParam(kRegen, 0.6);
    e.SetParam(kMidiRoot, 60);
}

void MidiEvents(DelayEngine& e, std::size_t at, std::size_t n) {
    // A note every 40 blocks of 64 samples, on for 20 blocks: root, then a figure around it.
    static constexpr int kNotes[] = {60, 67, 62, 64, 65, 55, 72, 61};
    const std::size_t block = at / 64;
    if (at == n / 3 / 64 * 64) e.SetParam(kMidiMode, 1);
    if (at == 2 * n / 3 / 64 * 64) e.SetParam(kMidiMode, 2);
    const int note = kNotes[block / 40 % std::size(kNotes)];
    if (block % 40 == 0) e.QueueNote(note, true, 17);
    if (block % 40 == 20) e.QueueNote(note, false, 3);
    // In play, a second note held over the first: the later one wins until it is let go.
    if (block % 40 == 10) e.QueueNote(note + 5, true, 40);
    if (block % 40 == 15) e.QueueNote(note + 5, false, 0);
}

// Hold (the repeats sustain) for the second quarter of the run, then, after an eighth, a choke for an
// eighth.
void HoldChoke(DelayEngine& e) {
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 55);
    e.SetParam(kRegen, 0.5);
}

void HoldChokeEvents(DelayEngine& e, std::size_t at, std::size_t n) {
    const auto q = [&](std::size_t k) { return k * n / 8 / 64 * 64; };
    if (at == q(2)) e.SetParam(kHold, 1);
    if (at == q(4)) e.SetParam(kHold, 0);
    if (at == q(5)) e.SetParam(kPerfChoke, 1);
    if (at == q(6)) e.SetParam(kPerfChoke, 0);
}

// The gesture looper on the engine's own clock (transport stopped) at 960 bpm, a bar in 12000
// samples (187.5 blocks): a one-bar take of the dub pad's path, a bend and a choke, then the loop
// replays it while the user's hands are off. The interval steps follow the stopped clock as well.
void Looper(DelayEngine& e) {
    e.SetTransport(false, 960, 0);
    e.SetParam(kDiv, 2);
    e.SetParam(kStep2On, 1);
    e.SetParam(kLenBase, 8);
    e.SetParam(kLenInt1, 10);
    e.SetParam(kLenInt2, 8);
    e.SetParam(kRegen, 0.6);
    e.RequestLoopBars(1);
    e.SetParam(kPerfLoopPlay, 1);
    e.SetParam(kPerfLoopRec, 1);
}

void LooperEvents(DelayEngine& e, std::size_t at, std::size_t) {
    const std::size_t block = at / 64;
    if (block == 1) e.SetParam(kPerfLoopRec, 0);
    if (block >= 10 && block < 80) {  // the pad's path
        e.SetParam(kPerfXyOn, 1);
        e.SetParam(kPerfX, 0.2 + 0.6 * static_cast<double>(block - 10) / 70);
        e.SetParam(kPerfY, 0.5);
    }
    if (block == 80) e.SetParam(kPerfXyOn, 0);
    if (block == 95) {
        e.SetParam(kPerfBendOn, 1);
        e.SetParam(kPerfBend, -7);
    }
    if (block == 135) e.SetParam(kPerfBendOn, 0);
    if (block == 150) e.SetParam(kPerfChoke, 1);
    if (block == 170) e.SetParam(kPerfChoke, 0);
}

// Input beyond full scale, drive and feedback high enough that the SCREAM filter's saturators see more
// than 3, where the rational's clamp matters.
void Hot(DelayEngine& e) {
    e.SetParam(kSync, 0);
    e.SetParam(kTimeMs, 40);
    e.SetParam(kDrive, 12);
    e.SetParam(kRegen, 0.9);
    e.SetParam(kFilterPeak, 0.5);
    e.SetParam(kCharacter, 0.4);  // below half: no saturator before the line to hold the level down
}

void HotMidway(DelayEngine& e) { e.SetParam(kLpf, 3000); }

// Two voices ticked as one pair with hiss from noise of their own (different seeds), fed different
// signals; halfway their delay changes.
void AddPairRun(std::vector<Stream>& streams, const std::string& name, double seconds, unsigned seed) {
    constexpr double fs = kSampleRate;
    auto a = std::make_unique<DelayVoice>(), b = std::make_unique<DelayVoice>();
    heron::test::ResetVoiceLikeEngine(*a, seed, fs);
    heron::test::ResetVoiceLikeEngine(*b, seed + 1, fs);
    const auto n = static_cast<std::size_t>(seconds * fs);
    const std::vector<float> inA = TestSignal(n, seed), inB = TestSignal(n, seed + 500);
    Stream left = NewStream(name + ".left", fs, 1), right = NewStream(name + ".right", fs, 1);
    const double age = 0.8, ageCurve = 0.6;
    VoiceParams p;
    heron::test::SetChipAgeColouring(p, fs, age, ageCurve);
    p.feedback = 0.6;
    p.loopGain = 0.6;
    p.flavour = 5;
    p.flavourCutoff = 4000;
    p.flavourResonance = 0.4;
    static const double gains[kFlavourCount] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};
    p.flavourGains = gains;
    p.dropoutGain = 0.95;
    for (std::size_t i = 0; i < n; ++i) {
        heron::test::SetLineDelay(p, fs, i < n / 2 ? 0.03 : 0.07, age, ageCurve);
        double yA = 0, yB = 0;
        DelayVoice::TickPair(*a, *b, inA[i], a->feedbackSample, inB[i], b->feedbackSample, fs, p, yA, yB);
        left.samples.push_back(yA);
        right.samples.push_back(yB);
    }
    streams.push_back(std::move(left));
    streams.push_back(std::move(right));
}

// ---- the file -------------------------------------------------------------------------------------

constexpr char kMagic[8] = {'H', 'R', 'N', 'R', 'E', 'F', '2', '\0'};
constexpr std::uint64_t kMaxRawBytes = 64u << 20;

template <typename T>
void Put(std::string& out, const T& v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <typename T>
    bool Get(T& v) {
        if (bytes_.size() - at_ < sizeof v) return false;
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    bool GetBytes(char* to, std::size_t n) {
        if (bytes_.size() - at_ < n) return false;
        std::memcpy(to, bytes_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// ---- measures --------------------------------------------------------------------------------------

void Fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // The longest stage's twiddles, once: a stage of length len takes every (n / len)-th. The judge
    // runs this on every self-oscillating stream of every variant, so the sines and the library's
    // checked complex product stay out of the butterflies.
    std::vector<std::complex<double>> twiddles(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        twiddles[k] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = twiddles[k * stride], a = x[i + k + len / 2];
                const std::complex<double> u = x[i + k];
                const std::complex<double> v{a.real() * w.real() - a.imag() * w.imag(),
                                             a.real() * w.imag() + a.imag() * w.real()};
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
    }
}

// |X|^2 of the Hann-windowed signal, zero-padded to a power of two at least four times its length (so
// that the peak's interpolation between bins errs by well under a hundredth of a cent); returns the FFT
// length.
std::size_t PowerSpectrum(const std::vector<double>& x, std::vector<double>& power) {
    const std::size_t n = std::bit_ceil(std::max<std::size_t>(4 * x.size(), 2));
    std::vector<std::complex<double>> buffer(n);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(x.size()));
        buffer[i] = x[i] * w;
    }
    Fft(buffer);
    power.resize(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) power[k] = std::norm(buffer[k]);
    return n;
}

// The measures on a power spectrum of FFT length n (PowerSpectrum), so that the judge takes each tail's
// spectrum once for both.
double PeakOf(const std::vector<double>& power, std::size_t n, double sampleRate) {
    std::size_t peak = 1;
    for (std::size_t k = 2; k + 1 < power.size(); ++k)
        if (power[k] > power[peak]) peak = k;
    // A parabola through the log magnitudes of the peak bin and its neighbours.
    double offset = 0;
    if (peak + 1 < power.size() && power[peak - 1] > 0 && power[peak + 1] > 0) {
        const double a = std::log(power[peak - 1]), b = std::log(power[peak]), c = std::log(power[peak + 1]);
        const double curve = a - 2 * b + c;
        if (curve < 0) offset = 0.5 * (a - c) / curve;
    }
    return (static_cast<double>(peak) + offset) * sampleRate / static_cast<double>(n);
}

std::vector<double> BandsOf(const std::vector<double>& power, std::size_t n, double sampleRate) {
    const double binHz = sampleRate / static_cast<double>(n);
    std::vector<double> bands;
    for (int k = -16;; ++k) {  // 1000 x 2^(-16/3) = 25 Hz
        const double centre = 1000 * std::pow(2.0, k / 3.0);
        const double low = centre * std::pow(2.0, -1.0 / 6), high = centre * std::pow(2.0, 1.0 / 6);
        if (low >= sampleRate / 2) break;
        double sum = 0;
        for (std::size_t b = 0; b < power.size(); ++b) {
            const double f = static_cast<double>(b) * binHz;
            if (f >= low && f < high) sum += power[b];
        }
        bands.push_back(sum);
    }
    return bands;
}

double MeanSquare(const double* x, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += x[i] * x[i];
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

double Db(double newPower, double refPower) {
    constexpr double kFloor = 1e-30;  // silence against silence is 0 dB apart
    return 10 * std::log10((newPower + kFloor) / (refPower + kFloor));
}

std::string Format(double v) {
    std::ostringstream s;
    s.precision(3);
    s << v;
    return s.str();
}

}  // namespace

std::vector<Stream> RenderAll() {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    std::vector<Stream> streams;
    AddEngineRun(streams, {.name = "init", .seconds = 1.5, .block = 64, .seed = 11});
    AddEngineRun(
        streams,
        {.name = "sequence", .setup = Sequence, .midway = SequenceMidway, .seconds = 2.5, .block = 64, .seed = 12});
    AddEngineRun(streams, {.name = "pingpong",
                           .setup = PingPong,
                           .midway = PingPongMidway,
                           .seconds = 2.0,
                           .block = 512,
                           .seed = 13,
                           .selfOscillates = true});
    AddEngineRun(streams, {.name = "pingpong_calm",
                           .setup = PingPong,
                           .midway = PingPongCalmMidway,
                           .seconds = 2.0,
                           .block = 512,
                           .seed = 13});
    AddVoiceRun(streams, "voice_short", 5, 30, 1.5, 21);
    AddVoiceRun(streams, "voice_long", 100, 500, 2.0, 22);

    AddEngineRun(streams, {.name = "stereo_dual",
                           .setup = StereoDual,
                           .midway = StereoDualMidway,
                           .seconds = 0.4,
                           .block = 64,
                           .seed = 31,
                           .stereoInput = true,
                           .file = 1});
    AddEngineRun(streams, {.name = "stereo_pingpong",
                           .setup = StereoPingPong,
                           .midway = StereoPingPongMidway,
                           .seconds = 0.3,
                           .block = 64,
                           .seed = 32,
                           .stereoInput = true,
                           .file = 1});
    AddEngineRun(streams, {.name = "age_zero",
                           .setup = AgeZero,
                           .midway = AgeZeroMidway,
                           .seconds = 0.3,
                           .block = 64,
                           .seed = 33,
                           .file = 1});
    AddEngineRun(
        streams,
        {.name = "midi", .setup = Midi, .seconds = 0.6, .block = 64, .seed = 34, .events = MidiEvents, .file = 1});
    AddEngineRun(streams, {.name = "hold_choke",
                           .setup = HoldChoke,
                           .seconds = 0.4,
                           .block = 64,
                           .seed = 35,
                           .events = HoldChokeEvents,
                           .file = 1});
    AddEngineRun(streams, {.name = "looper_stopped",
                           .setup = Looper,
                           .seconds = 0.6,
                           .block = 64,
                           .seed = 36,
                           .transportRunning = false,
                           .events = LooperEvents,
                           .file = 1});
    AddEngineRun(streams, {.name = "hot",
                           .setup = Hot,
                           .midway = HotMidway,
                           .seconds = 0.3,
                           .block = 64,
                           .seed = 37,
                           .inputGain = 4,
                           .file = 1});
    AddPairRun(streams, "voice_pair", 0.3, 38);
    for (const double rate : {44100.0, 96000.0}) {
        const std::string suffix = rate == 44100 ? "_44k1" : "_96k";
        // The scream is at full level within 50 ms of its onset: a short run leaves rule 2 enough of it.
        const double screamSeconds = rate == 44100 ? 0.5 : 0.4;
        const std::string init = "init" + suffix, scream = "pingpong" + suffix, calm = "pingpong" + suffix + "_calm";
        AddEngineRun(streams, {.name = init.c_str(),
                               .seconds = rate == 44100 ? 0.25 : 0.2,
                               .block = 64,
                               .seed = 39,
                               .sampleRate = rate,
                               .file = 1});
        AddEngineRun(streams, {.name = scream.c_str(),
                               .setup = PingPong,
                               .midway = PingPongMidway,
                               .seconds = screamSeconds,
                               .block = 512,
                               .seed = 40,
                               .selfOscillates = true,
                               .sampleRate = rate,
                               .file = 1});
        AddEngineRun(streams, {.name = calm.c_str(),
                               .setup = PingPong,
                               .midway = PingPongCalmMidway,
                               .seconds = screamSeconds,
                               .block = 512,
                               .seed = 40,
                               .sampleRate = rate,
                               .file = 1});
    }
    return streams;
}

// 64-bit FNV-1a over the bytes of each block's doubles.
std::vector<std::uint64_t> BlockHashes(const std::vector<double>& x) {
    std::vector<std::uint64_t> hashes;
    for (std::size_t at = 0; at < x.size(); at += kHashBlock) {
        const std::size_t end = std::min<std::size_t>(x.size(), at + kHashBlock);
        std::uint64_t h = 0xCBF29CE484222325ULL;
        for (std::size_t i = at; i < end; ++i) {
            unsigned char bytes[sizeof(double)];
            std::memcpy(bytes, &x[i], sizeof(double));
            for (unsigned char b : bytes) {
                h ^= b;
                h *= 0x100000001B3ULL;
            }
        }
        hashes.push_back(h);
    }
    return hashes;
}

// Little-endian (this code ships for x86-64 only): magic, the raw size (u64), then zlib's stream of:
// stream count (u32), per stream the name (u32 length, bytes), sample count (u64), onset (i64), then the
// samples as 32-bit floats split into four byte planes (all first bytes, then all second bytes, ...),
// which zlib packs smaller than the floats as they are.
std::string WriteReference(const std::string& path, const std::vector<Stream>& streams) {
    std::string raw;
    Put(raw, static_cast<std::uint32_t>(streams.size()));
    for (const Stream& s : streams) {
        Put(raw, static_cast<std::uint32_t>(s.name.size()));
        raw += s.name;
        Put(raw, static_cast<std::uint64_t>(s.samples.size()));
        Put(raw, static_cast<std::int64_t>(s.onset));
        const std::size_t n = s.samples.size(), start = raw.size();
        raw.resize(start + 4 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(s.samples[i]));
            for (std::size_t plane = 0; plane < 4; ++plane)
                raw[start + plane * n + i] = static_cast<char>((bits >> (8 * plane)) & 0xFF);
        }
    }
#if HERON_REFERENCE_SAMPLES
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return "compression failed";
    packed.resize(packedSize);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(kMagic, sizeof kMagic);
    const auto rawSize = static_cast<std::uint64_t>(raw.size());
    f.write(reinterpret_cast<const char*>(&rawSize), sizeof rawSize);
    f.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    return f.good() ? "" : "cannot write " + path;
#else
    return "this build has no zlib to pack " + path;
#endif
}

std::string WriteHashes(const std::string& path, const std::vector<Stream>& streams) {
    std::ofstream f(path, std::ios::trunc);
    f << "# Block hashes of the engine's exact output (see tests/engine/reference_runs.h).\n";
    for (const Stream& s : streams) {
        f << s.name;
        char hex[24];
        for (std::uint64_t h : BlockHashes(s.samples)) {
            std::snprintf(hex, sizeof hex, " %016llx", static_cast<unsigned long long>(h));
            f << hex;
        }
        f << "\n";
    }
    return f.good() ? "" : "cannot write " + path;
}

std::string ReadHashes(const std::string& path, StreamHashes& out) {
    out.clear();
    std::ifstream f(path);
    if (!f) return "missing " + path;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::pair<std::string, std::vector<std::uint64_t>> stream;
        words >> stream.first;
        std::string hex;
        while (words >> hex) stream.second.push_back(std::stoull(hex, nullptr, 16));
        out.push_back(std::move(stream));
    }
    return "";
}

std::string ReadReference(const std::string& path, std::vector<StoredStream>& out) {
    out.clear();
#if !HERON_REFERENCE_SAMPLES
    return "this build has no zlib to unpack " + path;
#else
    std::ifstream f(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::uint64_t rawSize = 0;
    if (file.size() < sizeof kMagic + sizeof rawSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        return "missing or not a reference file: " + path;
    std::memcpy(&rawSize, file.data() + sizeof kMagic, sizeof rawSize);
    if (rawSize > kMaxRawBytes) return "reference too large";
    std::string raw(rawSize, '\0');
    uLongf unpacked = static_cast<uLongf>(rawSize);
    const std::size_t header = sizeof kMagic + sizeof rawSize;
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &unpacked,
                   reinterpret_cast<const Bytef*>(file.data() + header),
                   static_cast<uLong>(file.size() - header)) != Z_OK ||
        unpacked != rawSize)
        return "corrupt reference";
    Reader r(raw);
    std::uint32_t count = 0;
    if (!r.Get(count) || count > 64) return "bad stream count";
    for (std::uint32_t k = 0; k < count; ++k) {
        StoredStream s;
        std::uint32_t nameLength = 0;
        std::uint64_t length = 0;
        if (!r.Get(nameLength) || nameLength > 256) return "bad name";
        s.name.resize(nameLength);
        if (!r.GetBytes(s.name.data(), nameLength) || !r.Get(length) || length > rawSize || !r.Get(s.onset))
            return "bad stream header";
        std::vector<unsigned char> planes(4 * length);
        if (!r.GetBytes(reinterpret_cast<char*>(planes.data()), planes.size())) return "truncated samples";
        s.samples.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            std::uint32_t bits = 0;
            for (std::size_t plane = 0; plane < 4; ++plane)
                bits |= std::uint32_t{planes[plane * length + i]} << (8 * plane);
            s.samples[i] = std::bit_cast<float>(bits);
        }
        out.push_back(std::move(s));
    }
    return r.AtEnd() ? "" : "trailing bytes";
#endif
}

std::string WriteReferenceFiles(const std::string& folder, const std::vector<Stream>& streams,
                                const std::string& only) {
    for (std::size_t f = 0; f < std::size(kReferenceFiles); ++f) {
        if (!only.empty() && only != kReferenceFiles[f]) continue;
        std::vector<Stream> own;
        for (const Stream& s : streams)
            if (s.file == static_cast<int>(f)) own.push_back(s);
        const std::string path = folder + "/" + kReferenceFiles[f];
        const std::string error = WriteReference(path, own);
        if (!error.empty()) return error;
    }
    return "";
}

std::string ReadReferenceFiles(const std::string& folder, std::vector<StoredStream>& out) {
    out.clear();
    for (const char* file : kReferenceFiles) {
        std::vector<StoredStream> part;
        const std::string error = ReadReference(folder + "/" + file, part);
        if (!error.empty()) return error;
        for (StoredStream& s : part) out.push_back(std::move(s));
    }
    return "";
}

double PeakFrequency(const std::vector<double>& x, double sampleRate) {
    std::vector<double> power;
    const std::size_t n = PowerSpectrum(x, power);
    return PeakOf(power, n, sampleRate);
}

std::vector<double> ThirdOctaveBands(const std::vector<double>& x, double sampleRate) {
    std::vector<double> power;
    const std::size_t n = PowerSpectrum(x, power);
    return BandsOf(power, n, sampleRate);
}

bool Verdict::Accepted() const {
    if (!error.empty()) return false;
    for (const StreamVerdict& s : streams)
        if (!s.broken.empty()) return false;
    return true;
}

double Verdict::LargestDifference() const {
    double largest = 0;
    for (const StreamVerdict& s : streams) largest = std::max(largest, s.largest);
    return largest;
}

std::string Verdict::Describe() const {
    if (!error.empty()) return error + "\n";
    std::string text;
    for (const StreamVerdict& s : streams) {
        text += s.name + ": rule 1 worst " + Format(s.worstBeforeOnset);
        if (s.worstAt >= 0) text += " at sample " + std::to_string(s.worstAt);
        if (s.heldSeconds > 0 || s.centsOff != 0)
            text += "; after the onset: held " + Format(s.heldSeconds * 1000) + " ms, " + Format(s.centsOff) +
                    " cent, level " + Format(s.levelDbOff) + " dB, bands " + Format(s.worstBandDbOff) +
                    " dB, windows " + Format(s.worstWindowDbOff) + " dB";
        for (const std::string& b : s.broken) text += "\n    breaks " + b;
        text += "\n";
    }
    return text;
}

Verdict Judge(const std::vector<Stream>& now, const std::vector<StoredStream>& reference) {
    Verdict verdict;
    if (now.size() != reference.size()) {
        verdict.error = "the reference holds " + std::to_string(reference.size()) + " streams, the runs " +
                        std::to_string(now.size());
        return verdict;
    }
    for (std::size_t k = 0; k < now.size(); ++k) {
        const Stream& s = now[k];
        const StoredStream& ref = reference[k];
        if (s.name != ref.name || s.samples.size() != ref.samples.size() || s.onset != ref.onset) {
            verdict.error =
                "stream " + s.name + " does not match the reference's " + ref.name + " (name, length or onset)";
            return verdict;
        }
        StreamVerdict v;
        v.name = s.name;
        const std::size_t n = s.samples.size();
        const std::size_t onset = s.onset < 0 ? n : static_cast<std::size_t>(s.onset);
        const auto diff = [&](std::size_t i) { return std::abs(s.samples[i] - static_cast<double>(ref.samples[i])); };
        for (std::size_t i = 0; i < onset; ++i)
            if (!(diff(i) <= v.worstBeforeOnset)) {
                v.worstBeforeOnset = diff(i);
                v.worstAt = static_cast<std::int64_t>(i);
            }
        for (std::size_t i = 0; i < n; ++i) v.largest = std::max(v.largest, diff(i));
        if (!(v.worstBeforeOnset <= kRule1Bound))
            v.broken.push_back("rule 1: |new - ref| " + Format(v.worstBeforeOnset) + " at sample " +
                               std::to_string(v.worstAt));

        if (onset < n) {
            std::size_t departs = onset;
            while (departs < n && diff(departs) <= kRule1Bound) ++departs;
            v.heldSeconds = static_cast<double>(departs - onset) / s.sampleRate;
            if (v.heldSeconds < kHoldSeconds)
                v.broken.push_back("rule 2: departs " + Format(v.heldSeconds * 1000) + " ms after the onset");

            // A tail held within rule 1's bound to its end is held sample by sample, closer than any of
            // the measures below could tell; they are taken only where it departs.
            if (departs < n) {
                const std::vector<double> tailNow(s.samples.begin() + static_cast<std::ptrdiff_t>(onset),
                                                  s.samples.end());
                const std::vector<double> tailRef(ref.samples.begin() + static_cast<std::ptrdiff_t>(onset),
                                                  ref.samples.end());
                std::vector<double> powerNow, powerRef;
                const std::size_t fftNow = PowerSpectrum(tailNow, powerNow);
                const std::size_t fftRef = PowerSpectrum(tailRef, powerRef);
                v.centsOff =
                    1200 * std::log2(PeakOf(powerNow, fftNow, s.sampleRate) / PeakOf(powerRef, fftRef, s.sampleRate));
                if (!(std::abs(v.centsOff) <= kMaxCents))
                    v.broken.push_back("rule 2: frequency " + Format(v.centsOff) + " cent off");
                v.levelDbOff =
                    Db(MeanSquare(tailNow.data(), tailNow.size()), MeanSquare(tailRef.data(), tailRef.size()));
                if (!(std::abs(v.levelDbOff) <= kMaxLevelDb))
                    v.broken.push_back("rule 2: RMS level " + Format(v.levelDbOff) + " dB off");

                const std::vector<double> bandsNow = BandsOf(powerNow, fftNow, s.sampleRate);
                const std::vector<double> bandsRef = BandsOf(powerRef, fftRef, s.sampleRate);
                const double loudest = *std::max_element(bandsRef.begin(), bandsRef.end());
                for (std::size_t b = 0; b < bandsRef.size(); ++b) {
                    if (Db(bandsRef[b], loudest) < -kBandRangeDb) continue;
                    const double off = Db(bandsNow[b], bandsRef[b]);
                    if (!(std::abs(off) <= std::abs(v.worstBandDbOff))) v.worstBandDbOff = off;
                }
                if (!(std::abs(v.worstBandDbOff) <= kMaxBandDb))
                    v.broken.push_back("rule 2: a third-octave band " + Format(v.worstBandDbOff) + " dB off");

                const auto window = static_cast<std::size_t>(kWindowSeconds * s.sampleRate);
                for (std::size_t at = 0; at + window <= tailNow.size(); at += window) {
                    const double off =
                        Db(MeanSquare(tailNow.data() + at, window), MeanSquare(tailRef.data() + at, window));
                    if (!(std::abs(off) <= std::abs(v.worstWindowDbOff))) v.worstWindowDbOff = off;
                }
                if (!(std::abs(v.worstWindowDbOff) <= kMaxWindowDb))
                    v.broken.push_back("rule 2: a 100 ms window " + Format(v.worstWindowDbOff) + " dB off");
            }
        }
        verdict.streams.push_back(std::move(v));
    }
    return verdict;
}

}  // namespace heron::reference
