// Reference output of the engine and of its delay lines, stored in the repository, so that speed work on
// the audio path can show it still computes the same sound. Every feature moves in these runs: the
// interval sequence with glide and reverse steps, wobble and both movement lanes, chip age (hiss,
// clock leak, saturator, dropouts) and Chip Age 0, ping-pong into self-oscillation, ducking, the width
// line and width 0, stereo input, MIDI notes in each MIDI mode, Hold, choke, the gesture looper on a
// stopped transport, every loop-filter flavour with its crossfades, a pair of lines with noise of
// their own, and the rates 44.1 and 96 kHz beside 48. The runs, the files and the rules are in
// reference_runs.h.
//
// Two checks:
//  - the block hashes of the present engine's exact output (engine_hashes.txt): what an exact rewrite
//    keeps, bit for bit;
//  - the stored samples (engine_reference.bin): what a change that only rounds differently must keep,
//    judged by the rules of reference_runs.h. One float bucket rounded the other way is enough to part
//    a self-oscillating loop from the reference after a while, so such a run is held sample by sample
//    only up to its onset and by the oscillation's pitch, level and spectrum after it; every setting it
//    uses also has a run that does not self-oscillate, held sample by sample throughout.
//
// A change that rounds differently and is accepted by the rules records the new hashes (run the engine
// test program with HERON_WRITE_ENGINE_HASHES=1); the samples stay. Only a change meant to alter the
// sound rewrites the samples (HERON_WRITE_ENGINE_REFERENCE=1; new runs stored in a file of their own
// write that file alone: HERON_WRITE_ENGINE_REFERENCE=<its name>). Both write into the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/delay_voice.h"
#include "tests/engine/reference_runs.h"

#ifndef HERON_REFERENCE_DIR
#error "HERON_REFERENCE_DIR must name tests/engine/reference"
#endif

namespace {

namespace ref = heron::reference;

[[maybe_unused]] const std::string kFolder = HERON_REFERENCE_DIR;
// Read only where the recorded hashes are checked (glibc builds).
[[maybe_unused]] std::string HashesPath() { return std::string(HERON_REFERENCE_DIR) + "/engine_hashes.txt"; }

class ReferenceOutput : public ::testing::Test {
protected:
    // The stored hashes are the baseline instruction set's: rendered there, whatever the processor has.
    static void SetUpTestSuite() {
        const LineIsa before = ActiveLineIsa();
        SelectLineIsa(LineIsa::kBaseline);
        rendered = new std::vector<ref::Stream>(ref::RenderAll());
        SelectLineIsa(before);
    }
    static void TearDownTestSuite() {
        delete rendered;
        rendered = nullptr;
    }
    static std::vector<ref::Stream>* rendered;
};
std::vector<ref::Stream>* ReferenceOutput::rendered = nullptr;

// The stored samples are zlib streams: a build without zlib for its target (the engine-only cross
// build) leaves these two out.
#if HERON_REFERENCE_SAMPLES
TEST_F(ReferenceOutput, WithinTheRoundingRulesOfTheStoredSamples) {
    if (const char* which = std::getenv("HERON_WRITE_ENGINE_REFERENCE"); which != nullptr) {
        // "1": every file; a file's name: that file alone (runs added in a file of their own).
        ASSERT_EQ(ref::WriteReferenceFiles(kFolder, *rendered, std::string(which) == "1" ? "" : which), "");
        GTEST_SKIP() << "reference samples rewritten";
    }
    std::vector<ref::StoredStream> stored;
    ASSERT_EQ(ref::ReadReferenceFiles(kFolder, stored), "");
    const ref::Verdict verdict = ref::Judge(*rendered, stored);
    EXPECT_TRUE(verdict.Accepted()) << verdict.Describe();
    // How far the present engine sits from the reference, for whoever changes it next.
    std::cout << verdict.Describe();
}

// The wider instruction set (fused multiply-adds) rounds differently: held to the rules, on a processor
// that has it, against the stored samples and against the baseline set's own render of the same runs.
// Every stream must differ from the baseline's somewhere, in its samples or in its lines' feedback
// (the float outputs mostly round the difference away): the voice runs go through the single line's
// entry, the voice pair and the width-0 half of the stereo run through the pair's, the others through
// the pair's with the width line, so a wide entry that is not taken, or that is not compiled for the
// wider set, leaves its streams at the baseline's very numbers.
TEST_F(ReferenceOutput, WideWithinTheRoundingRulesOfTheStoredSamplesAndOfTheBaseline) {
    if (!WideLineIsaAvailable()) GTEST_SKIP() << "this processor lacks the wider instruction set";
    const LineIsa before = ActiveLineIsa();
    ASSERT_EQ(SelectLineIsa(LineIsa::kWide), LineIsa::kWide);
    const std::vector<ref::Stream> wide = ref::RenderAll();
    SelectLineIsa(before);
    std::vector<ref::StoredStream> stored;
    ASSERT_EQ(ref::ReadReferenceFiles(kFolder, stored), "");
    const ref::Verdict verdict = ref::Judge(wide, stored);
    EXPECT_TRUE(verdict.Accepted()) << verdict.Describe();
    std::cout << "wide against the stored samples:\n" << verdict.Describe();

    // The baseline's render as a reference: the voice runs' doubles round to floats by far less than
    // rule 1's bound, and the engine runs' outputs are floats already.
    std::vector<ref::StoredStream> baseline;
    for (const ref::Stream& s : *rendered)
        baseline.push_back({s.name, s.onset, std::vector<float>(s.samples.begin(), s.samples.end())});
    const ref::Verdict againstBaseline = ref::Judge(wide, baseline);
    EXPECT_TRUE(againstBaseline.Accepted()) << againstBaseline.Describe();
    std::cout << "wide against the baseline:\n" << againstBaseline.Describe();
    ASSERT_EQ(wide.size(), rendered->size());
    for (std::size_t k = 0; k < wide.size(); ++k)
        EXPECT_TRUE(wide[k].samples != (*rendered)[k].samples || wide[k].probe != (*rendered)[k].probe)
            << wide[k].name << ": the wider set computes the baseline's very samples";
}

#endif

// The stored hashes come from glibc's math library; another one (MinGW's, in the Windows build) rounds
// sin, exp and pow differently in the last bit, so there only the rules above can hold.
#if defined(__GLIBC__)
TEST_F(ReferenceOutput, EqualBitForBitToTheRecordedHashes) {
    if (std::getenv("HERON_WRITE_ENGINE_HASHES") != nullptr || std::getenv("HERON_WRITE_ENGINE_REFERENCE") != nullptr) {
        ASSERT_EQ(ref::WriteHashes(HashesPath(), *rendered), "");
        GTEST_SKIP() << "hashes recorded";
    }
#if !defined(__x86_64__)
    // Recorded on x86-64, whose baseline set has no multiply-add: the compiler fuses them on other
    // processors (ARM), which rounds differently in the last bit from the first sample on.
    GTEST_SKIP() << "the hashes are x86-64's; this processor's build fuses multiply-adds";
#endif
    ref::StreamHashes recorded;
    ASSERT_EQ(ref::ReadHashes(HashesPath(), recorded), "");
    ASSERT_EQ(recorded.size(), rendered->size());
    for (std::size_t s = 0; s < rendered->size(); ++s) {
        const ref::Stream& now = (*rendered)[s];
        SCOPED_TRACE(now.name);
        ASSERT_EQ(recorded[s].first, now.name);
        const std::vector<std::uint64_t> hashes = ref::BlockHashes(now.samples);
        const auto differing =
            std::mismatch(hashes.begin(), hashes.end(), recorded[s].second.begin(), recorded[s].second.end());
        EXPECT_TRUE(differing.first == hashes.end() && differing.second == recorded[s].second.end())
            << "first differing block starts at sample " << (differing.first - hashes.begin()) * ref::kHashBlock;
    }
}
#endif

// The runs must be loud enough to mean something: a silent stream would match any rewrite.
TEST_F(ReferenceOutput, EveryStreamCarriesSignal) {
    for (const ref::Stream& s : *rendered) {
        double peak = 0;
        for (double v : s.samples) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.01) << s.name;
    }
}

// Each self-oscillating run has a twin that shares its settings up to the onset (so its samples are the
// same there) and then does not scream; the run itself is loud after its onset, so that rule 2 has an
// oscillation to measure.
TEST_F(ReferenceOutput, EverySelfOscillatingRunHasATwinThatDoesNot) {
    int screaming = 0;
    for (const ref::Stream& s : *rendered) {
        if (s.onset < 0) continue;
        SCOPED_TRACE(s.name);
        ++screaming;
        const std::size_t dot = s.name.find('.');
        const std::string twinName = s.name.substr(0, dot) + "_calm" + s.name.substr(dot);
        const auto twin =
            std::find_if(rendered->begin(), rendered->end(), [&](const ref::Stream& t) { return t.name == twinName; });
        ASSERT_NE(twin, rendered->end());
        EXPECT_EQ(twin->onset, -1);
        ASSERT_EQ(twin->samples.size(), s.samples.size());
        const auto onset = static_cast<std::ptrdiff_t>(s.onset);
        EXPECT_TRUE(std::equal(s.samples.begin(), s.samples.begin() + onset, twin->samples.begin()));
        double sum = 0;
        for (auto i = static_cast<std::size_t>(onset); i < s.samples.size(); ++i) sum += s.samples[i] * s.samples[i];
        EXPECT_GT(std::sqrt(sum / static_cast<double>(s.samples.size() - static_cast<std::size_t>(onset))), 0.2);
    }
    EXPECT_GT(screaming, 0);
}

// The measures of rule 2 on known signals: a sine's frequency to far better than the rule's 0.25 cent,
// and its power in the third-octave band that holds it.
TEST(ReferenceRuleMeasures, FindASinesFrequencyAndBand) {
    for (double hz : {97.3, 1234.5, 8876.0}) {
        SCOPED_TRACE(hz);
        std::vector<double> x(48000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / ref::kSampleRate + 0.3);
        EXPECT_LT(std::abs(1200 * std::log2(ref::PeakFrequency(x, ref::kSampleRate) / hz)), 0.02);
        const std::vector<double> bands = ref::ThirdOctaveBands(x, ref::kSampleRate);
        const auto loudest = static_cast<int>(std::max_element(bands.begin(), bands.end()) - bands.begin());
        const double centre = 1000 * std::pow(2.0, (loudest - 16) / 3.0);
        EXPECT_LT(std::abs(std::log2(hz / centre)), 1.0 / 6 + 1e-9);
    }
}

}  // namespace
