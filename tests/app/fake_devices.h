/*
 * Stands in for audio drivers, MIDI ports and a plug-in so that StandaloneHost can be driven and
 * observed in tests. Every fake writes named steps into a shared Probe, and the test reads them
 * afterwards to check the order of calls. FakeAudioDevice follows a FakeScript fixed at
 * construction, plus public fields a test may change while it runs. OpenStream stores the callback
 * and sizes, and StartStream runs Run on a thread that fills buffers and calls back until
 * AbortStream, CloseStream or the destructor clears mRunning and joins it. TestPlugin records its
 * resets, block sizes, largest input and last MIDI message in atomics, because the audio thread
 * writes them while the test reads them.
 */
#pragma once
// Scripted devices and a test plug-in for driving StandaloneHost without hardware. The fake audio
// device calls the host's callback from a thread of its own, as a driver does, about once a millisecond.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/app/app_plugin.h"
#include "kit/app/devices.h"
#include "tests/support/alloc_counter.h"

namespace kit::app::test {

// What the fakes did, shared with the test (it outlives every fake).
struct Probe {
    // Guards steps and outputs, which the audio thread and the test both touch; the accessors
    // return copies taken under the lock.
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<std::vector<double>> outputs;  // channel 0 of every device buffer, in order
    std::atomic<int> openAttempts{0};
    std::atomic<int> callbacks{0};
    std::atomic<int> pluginDestroyed{0};
    std::atomic<std::size_t> callbackAllocations{0};  // heap allocations inside the host's callback

    // The gate for hangInClose. released stays true once set, so any wait that starts after
    // Release returns at once.
    std::mutex hangMutex;
    std::condition_variable hangCv;
    bool released = false;

    void Step(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(s);
    }
    std::vector<std::string> Steps() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    bool HasStep(const std::string& s) {
        const auto v = Steps();
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    std::vector<std::vector<double>> Outputs() {
        std::lock_guard<std::mutex> lock(mutex);
        return outputs;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(hangMutex);
        released = true;
        hangCv.notify_all();
    }
    void WaitForRelease() {
        std::unique_lock<std::mutex> lock(hangMutex);
        // The predicate covers spurious wakeups and a Release that came before the wait.
        hangCv.wait(lock, [this] { return released; });
    }
};

// Polls pred every millisecond for at most timeoutMs.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is checked before the deadline, so a condition that already holds returns true
    // even with a timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct FakeScript {
    bool failOpenWithInput = false;  // opening with an input throws
    bool failOpenAlways = false;     // every open throws
    bool failStart = false;          // start throws
    int callbacksBeforeStop = -1;    // the device stops calling back after this many buffers (-1: never)
    bool hangInClose = false;        // CloseStream blocks until Probe::Release
    bool throwInClose = false;       // CloseStream throws (after closing)
    unsigned deviceFrames = 0;       // the buffer size the device insists on (0: the one asked for)
    double inputValue = 0.5;         // every input sample the device delivers
};

class FakeAudioDevice final : public IAudioDevice {
public:
    // The script is copied, so changing the caller's FakeScript later has no effect; failOpens is
    // the field to use for a change at run time.
    FakeAudioDevice(FakeScript script, std::shared_ptr<Probe> probe) : mScript(script), mProbe(std::move(probe)) {}
    ~FakeAudioDevice() override {
        // Joins the callback thread before the members Run reads are destroyed.
        StopThread();
        mProbe->Step("audio.destroy");
    }

    std::string DriverName() const override { return "fake"; }
    std::uint32_t DeviceCount() override { return static_cast<std::uint32_t>(devices.size()); }
    AudioDeviceInfo DeviceInfo(std::uint32_t id) override {
        // An out-of-range id throws, as a driver would refuse it.
        if (id >= devices.size()) throw std::runtime_error("invalid device");
        return devices[id];
    }
    std::uint32_t DefaultInputDevice() override { return defaultInput; }
    std::uint32_t DefaultOutputDevice() override { return defaultOutput; }

    void OpenStream(const AudioStreamParams* output, const AudioStreamParams* input, std::uint32_t sampleRate,
                    std::uint32_t* bufferFrames, AudioCallbackFn callback, void* user) override {
        // Counted before any check, so refused and failed opens count as attempts too.
        mProbe->openAttempts++;
        mProbe->Step(input ? "audio.open" : "audio.open-output-only");
        // A second open without a close throws before any scripted failure is checked.
        if (mOpen) throw std::runtime_error("a stream is already open");
        if (mScript.failOpenAlways || failOpens || (input && mScript.failOpenWithInput))
            throw std::runtime_error("open failed");
        mNOut = output ? output->nChannels : 0;
        mNIn = input ? input->nChannels : 0;
        // Writes the device's size back through the pointer, so the host must read bufferFrames
        // after the call rather than keep the size it asked for.
        if (mScript.deviceFrames) *bufferFrames = mScript.deviceFrames;
        mFrames = *bufferFrames;
        mRate = sampleRate;
        mCallback = callback;
        mUser = user;
        // All the throws come before these assignments, so a failed open leaves the device closed
        // and unchanged.
        mOpen = true;
    }
    void StartStream() override {
        mProbe->Step("audio.start");
        // Throws before mRunning is set and before the thread starts, so there is nothing to join
        // afterwards.
        if (mScript.failStart) throw std::runtime_error("start failed");
        mRunning = true;
        mThread = std::thread([this] { Run(); });
    }
    void AbortStream() override {
        mProbe->Step("audio.abort");
        // Stops the callbacks but leaves the stream open; only CloseStream clears mOpen.
        StopThread();
    }
    void CloseStream() override {
        mProbe->Step("audio.close");
        // The stream is marked closed before the scripted hang or throw, so IsStreamOpen is false
        // even then; "audio.closed" is logged only when the close completes.
        StopThread();
        mOpen = false;
        if (mScript.hangInClose) mProbe->WaitForRelease();
        if (mScript.throwInClose) throw std::runtime_error("close failed");
        mProbe->Step("audio.closed");
    }
    bool IsStreamOpen() const override { return mOpen; }
    bool IsStreamRunning() const override { return mRunning; }
    bool OneDeviceForBoth() const override { return oneDevice; }
    // exchange clears the flag, so each request is taken only once.
    bool TakeResetRequest() override { return resetRequested.exchange(false); }

    std::vector<AudioDeviceInfo> devices;
    std::uint32_t defaultInput = 0, defaultOutput = 0;
    bool oneDevice = false;                   // one device is input and output, as an ASIO driver
    std::atomic<bool> resetRequested{false};  // the driver asks for its stream anew
    std::atomic<bool> failOpens{false};       // every open from now on throws

private:
    void StopThread() {
        // Run checks the flag at the top of each pass. With no thread, the join is skipped.
        mRunning = false;
        if (mThread.joinable()) mThread.join();
    }
    void Run() {
        // Sized once per run from the values OpenStream stored; the first mFrames output values
        // are what gets recorded as channel 0.
        std::vector<double> out(static_cast<std::size_t>(mNOut) * mFrames),
            in(static_cast<std::size_t>(mNIn) * mFrames);
        for (int n = 0; mRunning; ++n) {
            // After callbacksBeforeStop passes the loop keeps running without calling back, so the
            // stream reports running but delivers no buffers.
            if (mScript.callbacksBeforeStop < 0 || n < mScript.callbacksBeforeStop) {
                // Garbage in the output, as a driver's buffer may hold: the host must overwrite all of it.
                std::fill(out.begin(), out.end(), 7.0);
                std::fill(in.begin(), in.end(), mScript.inputValue);
                {
                    heron::test::AllocationScope scope;
                    // An empty side is passed as null; an output-only stream, for example, gets a
                    // null input.
                    mCallback(out.empty() ? nullptr : out.data(), in.empty() ? nullptr : in.data(), mFrames, 0.0, 0,
                              mUser);
                    // Adds up across callbacks, so any allocation inside the callback shows as a
                    // non-zero total.
                    mProbe->callbackAllocations += scope.Count();
                }
                {
                    std::lock_guard<std::mutex> lock(mProbe->mutex);
                    // With no outputs an empty entry is still stored, keeping one entry per
                    // callback.
                    mProbe->outputs.emplace_back(out.begin(), out.begin() + (mNOut ? mFrames : 0));
                }
                // Counted after the output is stored, so a test that sees n callbacks finds at
                // least n outputs.
                mProbe->callbacks++;
            }
            // Sleeps on every pass, including passes with no callback, so a stop is seen within
            // about half a millisecond.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    FakeScript mScript;
    std::shared_ptr<Probe> mProbe;
    // Atomic because the test thread reads these flags while the callback thread runs.
    std::atomic<bool> mOpen{false}, mRunning{false};
    std::uint32_t mNOut = 0, mNIn = 0, mFrames = 0, mRate = 0;
    AudioCallbackFn mCallback = nullptr;
    void* mUser = nullptr;
    std::thread mThread;
};

// Has no ports; tests feed it messages through Send.
class FakeMidiInput final : public IMidiInput {
public:
    explicit FakeMidiInput(std::shared_ptr<Probe> probe) : mProbe(std::move(probe)) {}
    ~FakeMidiInput() override { mProbe->Step("midiin.destroy"); }
    std::uint32_t PortCount() override { return 0; }
    std::string PortName(std::uint32_t) override { return {}; }
    void OpenPort(std::uint32_t, const std::string&) override {}
    void ClosePort() override { mProbe->Step("midiin.close"); }
    void SetCallback(MidiInCallbackFn callback, void* user) override {
        mCallback = callback;
        mUser = user;
    }
    void CancelCallback() override {
        mProbe->Step("midiin.cancel");
        // Once cleared, later Send calls deliver nothing.
        mCallback.store(nullptr);
    }
    // Plays the MIDI thread: delivers one message the way the driver would.
    void Send(std::vector<unsigned char> message) {
        // Loads the callback once, so a cancel on another thread cannot clear it between the check
        // and the call.
        if (auto cb = mCallback.load()) cb(0.0, &message, mUser);
    }

private:
    std::shared_ptr<Probe> mProbe;
    std::atomic<MidiInCallbackFn> mCallback{nullptr};
    void* mUser = nullptr;
};

// Has no ports and only logs its close and destruction.
class FakeMidiOutput final : public IMidiOutput {
public:
    explicit FakeMidiOutput(std::shared_ptr<Probe> probe) : mProbe(std::move(probe)) {}
    ~FakeMidiOutput() override { mProbe->Step("midiout.destroy"); }
    std::uint32_t PortCount() override { return 0; }
    std::string PortName(std::uint32_t) override { return {}; }
    void OpenPort(std::uint32_t, const std::string&) override {}
    void ClosePort() override { mProbe->Step("midiout.close"); }

private:
    std::shared_ptr<Probe> mProbe;
};

// Adds 1 to every input sample (so silence in gives 1 out) and records what it was given.
class TestPlugin final : public IAppPlugin {
public:
    TestPlugin(int nIn, int nOut, std::shared_ptr<Probe> probe) : mNIn(nIn), mNOut(nOut), mProbe(std::move(probe)) {}
    ~TestPlugin() override { mProbe->pluginDestroyed++; }

    int NumInputChannels() const override { return mNIn; }
    int NumOutputChannels() const override { return mNOut; }
    void Reset(double sampleRate, int maxBlockFrames) override {
        resetRate = sampleRate;
        resetBlock = maxBlockFrames;
        resets++;
    }
    void ProcessBlock(const double* const* inputs, double* const* outputs, int nFrames) override {
        // Only sizes 1 to 64 are counted by size; 0 and anything above 64 count as bad blocks.
        if (nFrames >= 1 && nFrames <= 64) blockSizes[nFrames]++;
        else badBlocks++;
        for (int c = 0; c < mNOut; ++c)
            for (int i = 0; i < nFrames; ++i) {
                // Output channel c reads input c % mNIn, so two inputs feeding two outputs pass
                // straight through. With inputValue 0.5 every output sample is 1.5; with no inputs
                // it is 1.
                const double x = mNIn > 0 ? inputs[c % mNIn][i] : 0.0;
                if (std::abs(x) > maxInput.load()) maxInput = std::abs(x);
                outputs[c][i] = x + 1.0;
            }
    }
    void PushMidi(const AppMidiMsg& msg) override {
        // Packs status, data1 and data2 into one int: 0x90, 67, 100 gives 0x904364. It stays -1
        // until a message arrives.
        lastMidi = static_cast<int>(msg.status) << 16 | msg.data1 << 8 | msg.data2;
        midiCount++;
    }

    std::atomic<double> resetRate{0};
    std::atomic<int> resetBlock{0}, resets{0};
    // 65 entries so that the index equals the block size; entry 0 stays unused.
    std::atomic<int> blockSizes[65] = {};
    std::atomic<int> badBlocks{0};
    std::atomic<double> maxInput{0};
    std::atomic<int> lastMidi{-1}, midiCount{0};

private:
    int mNIn, mNOut;
    std::shared_ptr<Probe> mProbe;
};

}  // namespace kit::app::test
