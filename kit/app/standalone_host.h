#pragma once
// The standalone program's host object: it owns the plug-in, the audio device with its one stream and
// the MIDI ports, and runs the audio callback that feeds the plug-in in blocks of 64 frames.
//
// Threads: OpenAudioStream and CloseAudioStream run on the user-interface thread (the shutdown worker
// runs CloseAudioStream at exit); the audio callback on the device's thread; the MIDI callback on the
// MIDI thread. Everything the callbacks share with the other threads is atomic; no mutex is used.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/app/app_plugin.h"
#include "kit/app/devices.h"
#include "kit/app/midi_queue.h"
#include "kit/app/program_names.h"
#include "kit/app/settings.h"

namespace kit::app {

// Frames per plug-in block: the callback cuts every device buffer into blocks of at most this many.
constexpr int kBlockFrames = 64;

// The debug line written when the host could not be shut down in time at exit.
inline constexpr const char* kShutdownFailedLine =
    "iPlug2: audio shutdown timed out or failed; retaining host until process exit.\n";

class StandaloneHost {
public:
    explicit StandaloneHost(std::unique_ptr<IAppPlugin> plugin);
    // Closes the stream (a device that throws here is ignored: nothing may escape a destructor), then
    // destroys the MIDI ports, the audio device and, last, the plug-in.
    ~StandaloneHost();
    StandaloneHost(const StandaloneHost&) = delete;
    StandaloneHost& operator=(const StandaloneHost&) = delete;

    // Replaces the audio device; the old one's stream is closed first (throws of that close are ignored).
    void SetAudio(std::unique_ptr<IAudioDevice> audio);
    // channel: 1-16 keeps only that channel's voice messages, 0 keeps every channel. False (and no
    // MIDI input) when the device refused the callback.
    bool SetMidiInput(std::unique_ptr<IMidiInput> input, int channel);
    void SetMidiOutput(std::unique_ptr<IMidiOutput> output);

    // Opens and starts the stream; false when the output cannot be opened or the stream not started.
    // An input that cannot be opened is dropped: the stream plays output-only with silent inputs.
    bool OpenAudioStream(std::uint32_t inputDevice, std::uint32_t outputDevice, std::uint32_t sampleRate,
                         std::uint32_t bufferFrames);
    // Why the last OpenAudioStream failed, in the device's words; empty after one that played.
    const std::string& OpenError() const { return mOpenError; }
    // Lets the callback fade out (at most 1000 ms), aborts and closes the stream. Throws what the
    // device throws; OpenAudioStream and the destructor catch it, the shutdown worker reports it.
    void CloseAudioStream();

    // Set at shutdown: the MIDI callback drops every message from then on.
    void SetExiting() { mExiting.store(true, std::memory_order_release); }

    IAppPlugin* Plugin() const { return mPlugin.get(); }
    IAudioDevice* Audio() const { return mAudio.get(); }
    IMidiInput* MidiInput() const { return mMidiIn.get(); }
    IMidiOutput* MidiOutput() const { return mMidiOut.get(); }
    double SampleRate() const { return mSampleRate; }
    std::uint32_t BufferFrames() const { return mBufferFrames; }
    std::uint32_t ActiveInputChannels() const { return mActiveIn.load(std::memory_order_relaxed); }
    std::uint32_t ActiveOutputChannels() const { return mActiveOut.load(std::memory_order_relaxed); }
    std::uint64_t ProcessedFrames() const { return mProcessedFrames.load(std::memory_order_relaxed); }

    AppSettings settings;        // being applied by the next OpenAudioStream
    AppSettings activeSettings;  // those of the running stream
    ProgramNames names;          // what the program is called in its windows, messages and devices

private:
    friend void CloseAudioAndMidi(StandaloneHost& host);
    friend void RetainHost(StandaloneHost* host);
    friend std::size_t RetainedHostCount();

    static int AudioCallback(void* output, void* input, unsigned nFrames, double streamTime, unsigned status,
                             void* user) noexcept;
    static void MidiCallback(double deltaSeconds, std::vector<unsigned char>* message, void* user) noexcept;
    void Process(double* output, const double* input, unsigned nFrames) noexcept;

    // Declared first so that it is destroyed last: the devices' callbacks reach it until they are gone.
    std::unique_ptr<IAppPlugin> mPlugin;
    MidiQueue mMidiQueue;
    std::atomic<int> mMidiInChannel{0};
    std::atomic<bool> mExiting{false};

    std::string mOpenError;
    double mSampleRate = 44100;
    std::uint32_t mBufferFrames = 512;
    std::atomic<std::uint64_t> mProcessedFrames{0};
    std::atomic<bool> mFirstCallbackDone{false};
    std::atomic<std::uint32_t> mActiveIn{0}, mActiveOut{0};
    std::atomic<bool> mEnding{false}, mDone{false};

    // Built by OpenAudioStream while no callback runs; the callback fills the slots of active channels.
    std::vector<const double*> mInputPtrs;
    std::vector<double*> mOutputPtrs;
    std::array<double, kBlockFrames> mSilentInput{};
    std::array<double, kBlockFrames> mScratchOutput{};

    StandaloneHost* mRetainedNext = nullptr;

    std::unique_ptr<IAudioDevice> mAudio;
    std::unique_ptr<IMidiInput> mMidiIn;
    std::unique_ptr<IMidiOutput> mMidiOut;
};

// Creates the plug-in under a process-wide lock, so no two instances are constructed at once.
// Null when memory ran out; any other exception of the construction reaches the caller (after the lock
// is left and the memory freed).
using PluginFactory = std::function<std::unique_ptr<IAppPlugin>()>;
std::unique_ptr<IAppPlugin> NewPlugin(const PluginFactory& make);

// The shutdown worker's steps, in this order: close the stream, destroy the audio device, cancel the
// MIDI input callback, destroy the MIDI input, close the MIDI output port, destroy the MIDI output.
void CloseAudioAndMidi(StandaloneHost& host);

// The shutdown worker's body: CloseAudioAndMidi, then true into result; any exception gives false.
void RunShutdownWorker(StandaloneHost* host, std::promise<bool>& result) noexcept;

// Starts a thread running body. Tests replace it to make the start fail.
using ShutdownThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Closes audio and MIDI on a worker thread and waits at most timeoutMs (steady clock). On success the
// host is destroyed and owner cleared: true. When the worker fails, throws, cannot be started or is not
// done in time, the host is kept alive for the rest of the process (the worker may still be using it),
// owner is released and the result is false. With no host: true at once.
bool ShutdownHostWithTimeout(std::unique_ptr<StandaloneHost>& owner, std::int64_t timeoutMs,
                             const ShutdownThreadStarter& startThread = {});

// Hosts kept alive after a failed shutdown. They are never freed; keeping them listed leaves them
// reachable (and visible to tests).
void RetainHost(StandaloneHost* host);
std::size_t RetainedHostCount();

// The main window's destroy step: takes the host out of the process-wide owner, sets exiting, shuts it
// down within timeoutMs and, when that fails, writes kShutdownFailedLine to debugOut. Returns the
// program's exit code (0 in every case) and whether the shutdown was clean.
struct QuitResult {
    int exitCode = 0;
    bool clean = true;
};
using DebugOutput = std::function<void(const char* line)>;
void WriteDebugLine(const char* line);  // stderr on Linux
QuitResult OnMainWindowDestroy(std::unique_ptr<StandaloneHost>& processOwner, std::int64_t timeoutMs = 3000,
                               const DebugOutput& debugOut = WriteDebugLine,
                               const ShutdownThreadStarter& startThread = {});

}  // namespace kit::app
