#pragma once
// The engine's reference runs, the files that store their output, and the rules that judge a new
// engine's output against them. Shared by the reference-output test (the engine as built) and by the
// rule's own test, which builds altered copies of the engine and checks that the rules tell the wrong
// ones from the ones that only round differently.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace heron::reference {

inline constexpr int kSampleRate = 48000;
// Hashes cover blocks of this many samples: the first differing block says where an exact rewrite
// stopped being exact.
inline constexpr int kHashBlock = 512;

struct Stream {
    std::string name;
    std::vector<double> samples;
    // First sample at which the run is set to self-oscillate, or -1 when it never does. From there on
    // one float bucket rounded the other way grows to full scale, so only the oscillation's character
    // can be held (rule 2), not its samples.
    std::int64_t onset = -1;
    double sampleRate = kSampleRate;  // the rate the run plays at (rule 2 measures time and pitch by it)
    int file = 0;                     // the reference file that stores it (kReferenceFiles)
    // The engine runs' lines' feedback samples (doubles) at the end of each block, neither stored nor
    // hashed: the float outputs round away a difference in the last bits of the lines' arithmetic, these
    // keep it (what tells the wider instruction set's render from the baseline's).
    std::vector<double> probe;
};

// The stored reference is kept in files that are each written once and left alone after: the later
// runs went into a file of their own, so that adding them did not rewrite the first file's samples.
inline constexpr const char* kReferenceFiles[] = {"engine_reference.bin", "engine_reference_states.bin"};

// Renders every run of the present engine (flush-to-zero set, as the plug-in processes).
std::vector<Stream> RenderAll();

// The stored reference: every sample of every run as 32-bit floats (the engine runs' outputs are
// floats; the voice runs' doubles round by 3e-8 at full scale at most, 30 times under the bound of
// rule 1), zlib-compressed. It is the sound the engine was accepted with; it is rewritten only when the
// sound is meant to change.
struct StoredStream {
    std::string name;
    std::int64_t onset = -1;
    std::vector<float> samples;
};
// Both return an empty string on success, else what went wrong.
std::string WriteReference(const std::string& path, const std::vector<Stream>& streams);
std::string ReadReference(const std::string& path, std::vector<StoredStream>& out);
// Every file of kReferenceFiles in the folder (or only the one named `only`): written from the streams
// each stores; read in order into one list (the order of RenderAll).
std::string WriteReferenceFiles(const std::string& folder, const std::vector<Stream>& streams,
                                const std::string& only = "");
std::string ReadReferenceFiles(const std::string& folder, std::vector<StoredStream>& out);

// The exact output of the present engine as 64-bit FNV-1a hashes of blocks of kHashBlock samples (as
// doubles): what an exact rewrite keeps. Recorded again, beside the reference, when a change that only
// rounds differently has been accepted by the rules below. A text file: stream name, then its hashes.
using StreamHashes = std::vector<std::pair<std::string, std::vector<std::uint64_t>>>;
std::vector<std::uint64_t> BlockHashes(const std::vector<double>& x);
std::string WriteHashes(const std::string& path, const std::vector<Stream>& streams);
std::string ReadHashes(const std::string& path, StreamHashes& out);

// The acceptance rules for a change that is not exact.
// Rule 1: every sample of a run that does not self-oscillate, and of a self-oscillating run before its
// onset, within kRule1Bound of the reference (absolute, about -120 dBFS).
// Rule 2, a self-oscillating run from its onset on: within kRule1Bound for at least kHoldSeconds;
// the oscillation's frequency within kMaxCents; its RMS within kMaxLevelDb; each third-octave band
// that is within kBandRangeDb of the loudest band within kMaxBandDb; each 100 ms window's level within
// kMaxWindowDb.
inline constexpr double kRule1Bound = 1e-6;
inline constexpr double kHoldSeconds = 0.05;
inline constexpr double kMaxCents = 0.25;
inline constexpr double kMaxLevelDb = 0.5;
inline constexpr double kBandRangeDb = 40;
inline constexpr double kMaxBandDb = 0.5;
inline constexpr double kWindowSeconds = 0.1;
inline constexpr double kMaxWindowDb = 2;

struct StreamVerdict {
    std::string name;
    double worstBeforeOnset = 0;  // largest |new - ref| where rule 1 applies
    std::int64_t worstAt = -1;
    // Self-oscillating runs only.
    double heldSeconds = 0;  // time from the onset until the first sample beyond kRule1Bound
    double centsOff = 0;
    double levelDbOff = 0;
    double worstBandDbOff = 0;
    double worstWindowDbOff = 0;
    double largest = 0;               // largest |new - ref| anywhere in the stream
    std::vector<std::string> broken;  // the rules this stream breaks, in words; empty: accepted
};

struct Verdict {
    std::string error;  // the reference does not fit the runs (names, lengths, onsets)
    std::vector<StreamVerdict> streams;
    bool Accepted() const;
    // The largest |new - ref| over every sample of every stream, onsets or not.
    double LargestDifference() const;
    std::string Describe() const;  // one line per stream
};

Verdict Judge(const std::vector<Stream>& now, const std::vector<StoredStream>& reference);

// Self-oscillation measures, exposed for their own tests.
// The frequency (Hz) of the strongest spectral peak of x, refined between FFT bins.
double PeakFrequency(const std::vector<double>& x, double sampleRate);
// Power (mean square) per third-octave band, bands centred on 1000 x 2^(k/3) Hz from 25 Hz up to the
// band that holds sampleRate / 2.
std::vector<double> ThirdOctaveBands(const std::vector<double>& x, double sampleRate);

}  // namespace heron::reference
