#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Host identity codes. Only the standalone program has a fixed code; a wrapper that cannot tell its
// host reports kHostUnknown.
enum EHost : int { kHostUninit = -1, kHostUnknown = 0, kHostStandalone = 24 };

// Where a parameter change came from, as OnParamChange's long form reports it.
enum EParamSource { kReset = 0, kHost, kPresetRecall, kUI, kDelegate, kUnknown };

enum ERoute { kInput = 0, kOutput = 1 };

enum EPlugType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

// One legal channel arrangement: numbers of input and output channels.
struct IOConfig {
    int nIn = 0;
    int nOut = 0;
};

// Parses a channel-layout text such as "1-2 2-2": blank-separated "inputs-outputs" pairs. A malformed
// pair is skipped, so a bad text gives fewer (or no) arrangements rather than a guess.
std::vector<IOConfig> ParseChannelIO(const char* text);

// Everything a plug-in tells the kit about itself when it is constructed.
struct IPlugConfig {
    int nParams = 0;
    int nPresets = 0;
    const char* channelIOStr = "";
    const char* pluginName = "";
    const char* productName = "";
    const char* mfrName = "";
    int vendorVersion = 0;  // major * 65536 + minor * 256 + bugfix
    int uniqueID = 0;       // four-character code, first character in the most significant byte
    int mfrID = 0;
    int latency = 0;  // frames
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMinHeight = 0;
    int plugMaxWidth = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    const char* bundleID = "";
    const char* appGroupID = "";
    // The standalone program: its folder name (its settings folder and its one-instance lock: no
    // spaces), its file name (the instance name of its X11 windows) and the line its About box shows
    // under the maker.
    const char* appFolderName = "";
    const char* appCommandName = "";
    const char* description = "";
};

// A four-character code, first character in the most significant byte: FourCC("CbHn").
constexpr int FourCC(const char (&c)[5]) {
    return static_cast<int>((static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[0])) << 24) |
                            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[1])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[2])) << 8) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[3])));
}

// The host's transport for the coming block. The wrapper fills it before each block; the defaults are
// what a host without a transport gives: stopped at position 0, 120 beats per minute, 4/4.
struct ITimeInfo {
    double mTempo = 120.0;    // beats per minute, as the host gives it (not clamped)
    double mPPQPos = 0.0;     // musical position in quarter notes at the first frame of the block
    double mSamplePos = 0.0;  // position in frames
    bool mTransportIsRunning = false;
    int mNumerator = 4;
    int mDenominator = 4;
};

// What the wrapper does for the plug-in towards its host: the three steps of an edit that the host
// should record (begin, perform with the normalised value, end). A wrapper without a host to inform
// (the standalone program) passes none, and the edits go nowhere.
class IHostCallbacks {
public:
    virtual ~IHostCallbacks() = default;
    virtual void BeginEdit(int paramIdx) = 0;
    virtual void PerformEdit(int paramIdx, double normalizedValue) = 0;
    virtual void EndEdit(int paramIdx) = 0;
};

// The steady clock in seconds. The kit reads std::chrono::steady_clock unless the wrapper (or a test
// host) hands in its own. Must be callable from any thread without locking.
class IClock {
public:
    virtual ~IClock() = default;
    virtual double NowSeconds() const = 0;
};

// What the wrapper's creation path hands the plug-in's constructor and the plug-in passes on to its kit
// base unchanged. The pointers must outlive the plug-in.
struct InstanceInfo {
    IHostCallbacks* host = nullptr;
    const IClock* clock = nullptr;
    int hostCode = kHostUnknown;
};

}  // namespace kit
