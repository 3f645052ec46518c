// Reference output of the engine and of one delay line, stored in the repository, so that speed work on
// the audio path can show it still computes the same sound. Every feature moves in these runs: the
// interval sequence with glide and reverse steps, wobble and both movement lanes, chip age (hiss,
// clock leak, saturator, dropouts), ping-pong, ducking, the width line, and every loop-filter flavour
// with its crossfades.
//
// The file holds, per stream and per block of kBlock samples, a 64-bit FNV-1a hash of the block's
// samples (as doubles) and kSamplesPerBlock of its samples. Two checks:
//  - the hashes: the output is equal bit for bit (what an exact rewrite must keep);
//  - the stored samples: each within kRelativeBound of the reference, relative to the larger of the
//    reference value and kRelativeFloor (what a rewrite that only rounds differently must keep).
// The voice runs are the exception: the reference predates the line's FastTanh, so they are held to
// kRelativeBound alone (see CarriesTanhRounding).
//
// To rewrite the file from the present code (only when the sound is meant to change), run the engine
// test program with HERON_WRITE_ENGINE_REFERENCE=1 set; it writes into the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/delay_engine.h"
#include "engine/delay_voice.h"
#include "engine/params.h"
#include "kit/core/denormals.h"
#include "tests/engine/engine_fixture.h"

#ifndef HERON_REFERENCE_DIR
#error "HERON_REFERENCE_DIR must name tests/engine/reference"
#endif

namespace {

using heron::test::Noise;

constexpr int kBlock = 512;
constexpr int kSamplesPerBlock = 8;  // every 64th sample of a block is stored
constexpr double kRelativeBound = 1e-12;
constexpr double kRelativeFloor = 1e-6;  // about -120 dBFS: below it the bound is absolute
// The line's saturator and soft limit use FastTanh, which lands within a few ulp of the library tanh
// that rendered the reference. The voice runs return the line's output as doubles, so those last-ulp
// differences show in every sample there (the engine runs hand out floats, which round them away):
// those runs skip the hashes and keep kRelativeBound. Measured when FastTanh came in: 9.4e-14 at worst.
// Should a later change round one float bucket the other way (6e-8 of its value), this bound fails on
// purpose: such a change needs the reference looked at again, not a wider bound.
bool CarriesTanhRounding(const std::string& name) { return name.rfind("voice_", 0) == 0; }
constexpr char kMagic[8] = {'H', 'R', 'N', 'R', 'E', 'F', '1', '\0'};

std::string ReferencePath() { return std::string(HERON_REFERENCE_DIR) + "/engine_voice.bin"; }

struct Stream {
    std::string name;
    std::vector<double> samples;
};

// 64-bit FNV-1a over the bytes of the doubles.
std::uint64_t HashBlock(const double* x, std::size_t n) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &x[i], sizeof(double));
        for (unsigned char b : bytes) {
            h ^= b;
            h *= 0x100000001B3ULL;
        }
    }
    return h;
}

// Input: noise with bursts and silences, so tails, ducking and the compander all move.
std::vector<float> TestSignal(std::size_t n, unsigned seed) {
    std::vector<float> x = Noise(n, 0.4f, seed);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t phase = i % 24000;
        if (phase > 9000) x[i] = phase % 4000 == 0 ? 0.8f : 0.0f;  // silence with clicks: the tails
    }
    return x;
}

void RenderEngine(DelayEngine& e, const std::vector<float>& in, int block, std::vector<double>& left,
                  std::vector<double>& right, void (*midway)(DelayEngine&)) {
    std::vector<float> outL(static_cast<std::size_t>(block)), outR(outL.size());
    const std::size_t n = in.size();
    for (std::size_t at = 0; at < n; at += static_cast<std::size_t>(block)) {
        if (midway != nullptr && at <= n / 2 && n / 2 < at + static_cast<std::size_t>(block)) midway(e);
        const int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), n - at));
        e.Process(in.data() + at, nullptr, outL.data(), outR.data(), m);
        left.insert(left.end(), outL.begin(), outL.begin() + m);
        right.insert(right.end(), outR.begin(), outR.begin() + m);
    }
}

void AddEngineRun(std::vector<Stream>& streams, const std::string& name, void (*setup)(DelayEngine&),
                  void (*midway)(DelayEngine&), double seconds, int block, unsigned seed) {
    auto e = std::make_unique<DelayEngine>();
    e->Reset(48000);
    e->SetTransport(true, 132, 0);
    if (setup != nullptr) setup(*e);
    Stream l{name + ".left", {}}, r{name + ".right", {}};
    RenderEngine(*e, TestSignal(static_cast<std::size_t>(seconds * 48000), seed), block, l.samples, r.samples, midway);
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

void PingPongMidway(DelayEngine& e) {
    e.SetParam(kFilterPeak, 1);
    e.SetParam(kLpf, 9000);
    e.SetParam(kMix, 0.8);
}

// One voice ticked directly through every flavour (with crossfades), a sweeping delay, moving cutoff and
// resonance, and a reverse read switched on halfway, playing captures of the line.
void AddVoiceRun(std::vector<Stream>& streams, const std::string& name, double shortestMs, double longestMs,
                 double seconds, unsigned seed) {
    constexpr double fs = 48000;
    static const double gains[kFlavourCount] = {1.0, 2.88, 1.55, 0.97, 1.15, 1.5};
    auto voice = std::make_unique<DelayVoice>();
    voice->Init(seed);
    for (fe::Flavor* f : {static_cast<fe::Flavor*>(&voice->cream), static_cast<fe::Flavor*>(&voice->acid),
                          static_cast<fe::Flavor*>(&voice->twin), static_cast<fe::Flavor*>(&voice->liquid),
                          static_cast<fe::Flavor*>(&voice->scream),
                          static_cast<fe::Flavor*>(&voice->reverseScream)}) {
        f->sampleRate = fs;
        f->SampleRateChanged();
        f->Reset();
    }
    voice->classic.SetCoefficients(std::tan(std::numbers::pi * 3000 / fs), 0.8);
    voice->reverseClassic.SetCoefficients(std::tan(std::numbers::pi * 3000 / fs), 0.8);
    voice->crossfadeLength = 480;

    const auto n = static_cast<std::size_t>(seconds * fs);
    const std::vector<float> in = TestSignal(n, seed);
    Stream out{name + ".out", {}}, rev{name + ".reverse", {}};
    const double age = 0.9, b = 0.7;
    VoiceParams p;
    p.compander = 1;
    p.feedback = 0.7;
    p.loopGain = 0.6;
    p.envAttack = std::exp(-1 / (0.002 * fs));
    p.envRelease = std::exp(-1 / (0.040 * fs));
    p.flavourGains = gains;
    p.satDrive = 1.6 - 1.25 * b;
    p.satBias = 0.3 * b;
    p.leakCoeff = 1 - std::exp(-2 * std::numbers::pi * 3000 / fs);
    p.ageMix = std::min(4 * b, 1.0);
    p.clockLeak = age * age * 0.0015;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        // Delay sweeps from the shortest to the longest and back (log scale).
        const double sweep = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t);
        const double delaySeconds = shortestMs * 1e-3 * std::pow(longestMs / shortestMs, sweep);
        const double clockRate = kBucketCount / delaySeconds;
        p.clockRatio = clockRate / fs;
        p.lineCutoff = std::min(0.45 * fs, 0.45 * clockRate);
        p.hiss = std::sqrt(4 * delaySeconds) * age * 0.002;
        p.leakGain = std::exp(-0.05 * b * delaySeconds);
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

std::vector<Stream> RenderAll() {
    kit::ScopedFlushDenormals ftz;  // the float mode the plug-in processes in
    std::vector<Stream> streams;
    AddEngineRun(streams, "init", nullptr, nullptr, 1.5, 64, 11);
    AddEngineRun(streams, "sequence", Sequence, SequenceMidway, 2.5, 64, 12);
    AddEngineRun(streams, "pingpong", PingPong, PingPongMidway, 2.0, 512, 13);
    AddVoiceRun(streams, "voice_short", 5, 30, 1.5, 21);
    AddVoiceRun(streams, "voice_long", 100, 500, 2.0, 22);
    return streams;
}

struct RefBlock {
    std::uint64_t hash = 0;
    double samples[kSamplesPerBlock] = {};
};
struct RefStream {
    std::string name;
    std::uint64_t length = 0;
    std::vector<RefBlock> blocks;
};

std::vector<RefBlock> Summarise(const std::vector<double>& x) {
    std::vector<RefBlock> blocks;
    for (std::size_t at = 0; at < x.size(); at += kBlock) {
        const std::size_t m = std::min<std::size_t>(kBlock, x.size() - at);
        RefBlock b;
        b.hash = HashBlock(x.data() + at, m);
        for (int k = 0; k < kSamplesPerBlock; ++k) {
            const std::size_t i = at + static_cast<std::size_t>(k) * (kBlock / kSamplesPerBlock);
            b.samples[k] = i < x.size() ? x[i] : 0.0;
        }
        blocks.push_back(b);
    }
    return blocks;
}

// Little-endian file (this code ships for x86-64 only): magic, stream count (u32), then per stream the
// name (u32 length, bytes), the sample count (u64) and its blocks (hash u64, samples as f64).
template <typename T>
void Put(std::ofstream& f, const T& v) { f.write(reinterpret_cast<const char*>(&v), sizeof v); }
template <typename T>
bool Get(std::ifstream& f, T& v) { return static_cast<bool>(f.read(reinterpret_cast<char*>(&v), sizeof v)); }

void WriteReference(const std::vector<Stream>& streams) {
    std::ofstream f(ReferencePath(), std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(f) << ReferencePath();
    f.write(kMagic, sizeof kMagic);
    Put(f, static_cast<std::uint32_t>(streams.size()));
    for (const Stream& s : streams) {
        Put(f, static_cast<std::uint32_t>(s.name.size()));
        f.write(s.name.data(), static_cast<std::streamsize>(s.name.size()));
        Put(f, static_cast<std::uint64_t>(s.samples.size()));
        for (const RefBlock& b : Summarise(s.samples)) {
            Put(f, b.hash);
            for (double v : b.samples) Put(f, v);
        }
    }
    ASSERT_TRUE(f.good());
}

std::vector<RefStream> ReadReference() {
    std::vector<RefStream> out;
    std::ifstream f(ReferencePath(), std::ios::binary);
    char magic[sizeof kMagic];
    if (!f.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return {};
    std::uint32_t count = 0;
    if (!Get(f, count) || count > 64) return {};
    for (std::uint32_t s = 0; s < count; ++s) {
        RefStream r;
        std::uint32_t nameLength = 0;
        if (!Get(f, nameLength) || nameLength > 256) return {};
        r.name.resize(nameLength);
        if (!f.read(r.name.data(), nameLength) || !Get(f, r.length) || r.length > 100'000'000) return {};
        r.blocks.resize((r.length + kBlock - 1) / kBlock);
        for (RefBlock& b : r.blocks) {
            if (!Get(f, b.hash)) return {};
            for (double& v : b.samples)
                if (!Get(f, v)) return {};
        }
        out.push_back(std::move(r));
    }
    return out;
}

class ReferenceOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rendered = new std::vector<Stream>(RenderAll());
        reference = new std::vector<RefStream>(ReadReference());
    }
    static void TearDownTestSuite() {
        delete rendered;
        delete reference;
        rendered = nullptr;
        reference = nullptr;
    }
    void SetUp() override {
        if (std::getenv("HERON_WRITE_ENGINE_REFERENCE") != nullptr) {
            WriteReference(*rendered);
            GTEST_SKIP() << "reference rewritten";
        }
        ASSERT_EQ(reference->size(), rendered->size()) << "missing or unreadable " << ReferencePath();
        for (std::size_t s = 0; s < rendered->size(); ++s) {
            ASSERT_EQ((*reference)[s].name, (*rendered)[s].name);
            ASSERT_EQ((*reference)[s].length, (*rendered)[s].samples.size()) << (*rendered)[s].name;
        }
    }
    static std::vector<Stream>* rendered;
    static std::vector<RefStream>* reference;
};
std::vector<Stream>* ReferenceOutput::rendered = nullptr;
std::vector<RefStream>* ReferenceOutput::reference = nullptr;

TEST_F(ReferenceOutput, StoredSamplesWithinRoundingBound) {
    for (std::size_t s = 0; s < rendered->size(); ++s) {
        const Stream& now = (*rendered)[s];
        SCOPED_TRACE(now.name);
        const std::vector<RefBlock> blocks = Summarise(now.samples);
        double worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (int k = 0; k < kSamplesPerBlock; ++k) {
                const double ref = (*reference)[s].blocks[b].samples[k];
                const double err = std::abs(blocks[b].samples[k] - ref) / std::max(std::abs(ref), kRelativeFloor);
                if (!(err <= worst)) {
                    worst = err;
                    worstAt = b * kBlock + static_cast<std::size_t>(k) * (kBlock / kSamplesPerBlock);
                }
            }
        EXPECT_LE(worst, kRelativeBound)
            << "largest relative difference at sample " << worstAt;
    }
}

// The stored hashes come from glibc's math library; another one (MinGW's, in the Windows build) rounds
// sin, exp and pow differently in the last bit, so there only the rounding bound above can hold.
#if defined(__GLIBC__)
TEST_F(ReferenceOutput, EqualBitForBit) {
    for (std::size_t s = 0; s < rendered->size(); ++s) {
        const Stream& now = (*rendered)[s];
        if (CarriesTanhRounding(now.name)) continue;  // held to a bound by the test above
        SCOPED_TRACE(now.name);
        const std::vector<RefBlock> blocks = Summarise(now.samples);
        std::size_t firstDiffering = blocks.size();
        for (std::size_t b = 0; b < blocks.size() && firstDiffering == blocks.size(); ++b)
            if (blocks[b].hash != (*reference)[s].blocks[b].hash) firstDiffering = b;
        EXPECT_EQ(firstDiffering, blocks.size()) << "first differing block starts at sample " << firstDiffering * kBlock;
    }
}

#endif

// The runs must be loud enough to mean something: a silent stream would match any rewrite.
TEST_F(ReferenceOutput, EveryStreamCarriesSignal) {
    for (const Stream& s : *rendered) {
        double peak = 0;
        for (double v : s.samples) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01) << s.name;
    }
}

}  // namespace
