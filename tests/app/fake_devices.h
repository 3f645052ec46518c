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
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<std::vector<double>> outputs;  // channel 0 of every device buffer, in order
    std::atomic<int> openAttempts{0};
    std::atomic<int> callbacks{0};
    std::atomic<int> pluginDestroyed{0};
    std::atomic<std::size_t> callbackAllocations{0};  // heap allocations inside the host's callback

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
        hangCv.wait(lock, [this] { return released; });
    }
};

// Polls pred every millisecond for at most timeoutMs.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
    FakeAudioDevice(FakeScript script, std::shared_ptr<Probe> probe) : script_(script), probe_(std::move(probe)) {}
    ~FakeAudioDevice() override {
        StopThread();
        probe_->Step("audio.destroy");
    }

    std::string DriverName() const override { return "fake"; }
    std::uint32_t DeviceCount() override { return static_cast<std::uint32_t>(devices.size()); }
    AudioDeviceInfo DeviceInfo(std::uint32_t id) override {
        if (id >= devices.size()) throw std::runtime_error("invalid device");
        return devices[id];
    }
    std::uint32_t DefaultInputDevice() override { return defaultInput; }
    std::uint32_t DefaultOutputDevice() override { return defaultOutput; }

    void OpenStream(const AudioStreamParams* output, const AudioStreamParams* input, std::uint32_t sampleRate,
                    std::uint32_t* bufferFrames, AudioCallbackFn callback, void* user) override {
        probe_->openAttempts++;
        probe_->Step(input ? "audio.open" : "audio.open-output-only");
        if (mOpen) throw std::runtime_error("a stream is already open");
        if (script_.failOpenAlways || (input && script_.failOpenWithInput)) throw std::runtime_error("open failed");
        nOut_ = output ? output->nChannels : 0;
        nIn_ = input ? input->nChannels : 0;
        if (script_.deviceFrames) *bufferFrames = script_.deviceFrames;
        frames_ = *bufferFrames;
        rate_ = sampleRate;
        callback_ = callback;
        user_ = user;
        mOpen = true;
    }
    void StartStream() override {
        probe_->Step("audio.start");
        if (script_.failStart) throw std::runtime_error("start failed");
        mRunning = true;
        thread_ = std::thread([this] { Run(); });
    }
    void AbortStream() override {
        probe_->Step("audio.abort");
        StopThread();
    }
    void CloseStream() override {
        probe_->Step("audio.close");
        StopThread();
        mOpen = false;
        if (script_.hangInClose) probe_->WaitForRelease();
        if (script_.throwInClose) throw std::runtime_error("close failed");
        probe_->Step("audio.closed");
    }
    bool IsStreamOpen() const override { return mOpen; }
    bool IsStreamRunning() const override { return mRunning; }

    std::vector<AudioDeviceInfo> devices;
    std::uint32_t defaultInput = 0, defaultOutput = 0;

private:
    void StopThread() {
        mRunning = false;
        if (thread_.joinable()) thread_.join();
    }
    void Run() {
        std::vector<double> out(static_cast<std::size_t>(nOut_) * frames_),
            in(static_cast<std::size_t>(nIn_) * frames_);
        for (int n = 0; mRunning; ++n) {
            if (script_.callbacksBeforeStop < 0 || n < script_.callbacksBeforeStop) {
                // Garbage in the output, as a driver's buffer may hold: the host must overwrite all of it.
                std::fill(out.begin(), out.end(), 7.0);
                std::fill(in.begin(), in.end(), script_.inputValue);
                {
                    heron::test::AllocationScope scope;
                    callback_(out.empty() ? nullptr : out.data(), in.empty() ? nullptr : in.data(), frames_, 0.0, 0,
                              user_);
                    probe_->callbackAllocations += scope.Count();
                }
                {
                    std::lock_guard<std::mutex> lock(probe_->mutex);
                    probe_->outputs.emplace_back(out.begin(), out.begin() + (nOut_ ? frames_ : 0));
                }
                probe_->callbacks++;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    FakeScript script_;
    std::shared_ptr<Probe> probe_;
    std::atomic<bool> mOpen{false}, mRunning{false};
    std::uint32_t nOut_ = 0, nIn_ = 0, frames_ = 0, rate_ = 0;
    AudioCallbackFn callback_ = nullptr;
    void* user_ = nullptr;
    std::thread thread_;
};

class FakeMidiInput final : public IMidiInput {
public:
    explicit FakeMidiInput(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    ~FakeMidiInput() override { probe_->Step("midiin.destroy"); }
    std::uint32_t PortCount() override { return 0; }
    std::string PortName(std::uint32_t) override { return {}; }
    void OpenPort(std::uint32_t, const std::string&) override {}
    void ClosePort() override { probe_->Step("midiin.close"); }
    void SetCallback(MidiInCallbackFn callback, void* user) override {
        callback_ = callback;
        user_ = user;
    }
    void CancelCallback() override {
        probe_->Step("midiin.cancel");
        callback_.store(nullptr);
    }
    // Plays the MIDI thread: delivers one message the way the driver would.
    void Send(std::vector<unsigned char> message) {
        if (auto cb = callback_.load()) cb(0.0, &message, user_);
    }

private:
    std::shared_ptr<Probe> probe_;
    std::atomic<MidiInCallbackFn> callback_{nullptr};
    void* user_ = nullptr;
};

class FakeMidiOutput final : public IMidiOutput {
public:
    explicit FakeMidiOutput(std::shared_ptr<Probe> probe) : probe_(std::move(probe)) {}
    ~FakeMidiOutput() override { probe_->Step("midiout.destroy"); }
    std::uint32_t PortCount() override { return 0; }
    std::string PortName(std::uint32_t) override { return {}; }
    void OpenPort(std::uint32_t, const std::string&) override {}
    void ClosePort() override { probe_->Step("midiout.close"); }

private:
    std::shared_ptr<Probe> probe_;
};

// Adds 1 to every input sample (so silence in gives 1 out) and records what it was given.
class TestPlugin final : public IAppPlugin {
public:
    TestPlugin(int nIn, int nOut, std::shared_ptr<Probe> probe) : nIn_(nIn), nOut_(nOut), probe_(std::move(probe)) {}
    ~TestPlugin() override { probe_->pluginDestroyed++; }

    int NumInputChannels() const override { return nIn_; }
    int NumOutputChannels() const override { return nOut_; }
    void Reset(double sampleRate, int maxBlockFrames) override {
        resetRate = sampleRate;
        resetBlock = maxBlockFrames;
        resets++;
    }
    void ProcessBlock(const double* const* inputs, double* const* outputs, int nFrames) override {
        if (nFrames >= 1 && nFrames <= 64) blockSizes[nFrames]++;
        else badBlocks++;
        for (int c = 0; c < nOut_; ++c)
            for (int i = 0; i < nFrames; ++i) {
                const double x = nIn_ > 0 ? inputs[c % nIn_][i] : 0.0;
                if (std::abs(x) > maxInput.load()) maxInput = std::abs(x);
                outputs[c][i] = x + 1.0;
            }
    }
    void PushMidi(const AppMidiMsg& msg) override {
        lastMidi = static_cast<int>(msg.status) << 16 | msg.data1 << 8 | msg.data2;
        midiCount++;
    }

    std::atomic<double> resetRate{0};
    std::atomic<int> resetBlock{0}, resets{0};
    std::atomic<int> blockSizes[65] = {};
    std::atomic<int> badBlocks{0};
    std::atomic<double> maxInput{0};
    std::atomic<int> lastMidi{-1}, midiCount{0};

private:
    int nIn_, nOut_;
    std::shared_ptr<Probe> probe_;
};

}  // namespace kit::app::test
