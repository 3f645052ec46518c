// A small ASIO driver for the Windows program's tests under Wine: an in-process COM server whose IASIO
// plays a device with two inputs and two outputs (32-bit float), buffer sizes 64 to 2048 in powers of
// two (256 preferred), at 44100 or 48000 Hz. A thread of its own calls the host's bufferSwitch once a
// buffer's time has passed, as a card's interrupt would.
//
// The inputs carry a 10 ms burst of 1 kHz every two seconds, the first a quarter second after the start;
// what the host writes to the outputs is measured and written, with the driver's steps, to the file
// named by HERON_TEST_ASIO_REPORT (one line per event; a "stats" line twice a second).
//
// HERON_TEST_ASIO chooses a fault: "fail-init" (init fails with a message), "reset" (a second after the
// start it asks the host for a reset, once per process), "reset-fail" (the same, and every init after it
// fails), "block-stop" (stop never returns).
#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include "asiosys.h"
#include "asio.h"
#include "iasiodrv.h"
// clang-format on

// COM interfaces have no virtual destructor: their objects delete themselves in Release.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// {5B0C4A63-9E21-4C5D-8F0B-2D6A9C41E7B3}
const CLSID kClsid = {0x5b0c4a63, 0x9e21, 0x4c5d, {0x8f, 0x0b, 0x2d, 0x6a, 0x9c, 0x41, 0xe7, 0xb3}};
constexpr const char* kName = "Heron Test ASIO";
constexpr long kInputs = 2, kOutputs = 2;

std::string Env(const char* name) {
    char value[512] = {};
    const DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::mutex gReportMutex;
void Report(const std::string& line) {
    const std::string file = Env("HERON_TEST_ASIO_REPORT");
    if (file.empty()) return;
    std::lock_guard<std::mutex> lock(gReportMutex);
    if (FILE* f = std::fopen(file.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Process-wide, through the environment: it outlives the driver object and the module.
constexpr const char* kResetSent = "HERON_TEST_ASIO_RESET_SENT";

class TestAsio final : public IASIO {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // Hosts ask for the driver's own class id as the interface.
        if (riid == IID_IUnknown || riid == kClsid) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++mRefs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG refs = --mRefs;
        if (refs == 0) delete this;
        return refs;
    }

    ASIOBool init(void*) override {
        const std::string mode = Env("HERON_TEST_ASIO");
        Report("init " + mode);
        if (mode == "fail-init" || (mode == "reset-fail" && !Env(kResetSent).empty())) {
            mError = "the test driver was told to fail";
            return ASIOFalse;
        }
        return ASIOTrue;
    }
    void getDriverName(char* name) override { std::strcpy(name, kName); }
    long getDriverVersion() override { return 1; }
    void getErrorMessage(char* text) override { std::snprintf(text, 124, "%s", mError.c_str()); }
    ASIOError start() override {
        if (!mCallbacks || mBuffers.empty()) return ASE_NotPresent;
        Report("start");
        mRunning = true;
        mThread = std::thread([this] { Run(); });
        return ASE_OK;
    }
    ASIOError stop() override {
        Report("stop");
        StopThread();
        if (Env("HERON_TEST_ASIO") == "block-stop") {
            Report("stop blocks");
            ::Sleep(INFINITE);
        }
        return ASE_OK;
    }
    ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override {
        *numInputChannels = kInputs;
        *numOutputChannels = kOutputs;
        return ASE_OK;
    }
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override {
        *inputLatency = *outputLatency = mFrames;
        return ASE_OK;
    }
    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) override {
        *minSize = 64;
        *maxSize = 2048;
        *preferredSize = 256;
        *granularity = -1;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        return rate == 44100.0 || rate == 48000.0 ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        *rate = mRate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override {
        if (canSampleRate(rate) != ASE_OK) return ASE_NoClock;
        mRate = rate;
        return ASE_OK;
    }
    ASIOError getClockSources(ASIOClockSource* clocks, long* numSources) override {
        if (*numSources < 1) return ASE_InvalidParameter;
        std::memset(clocks, 0, sizeof *clocks);
        clocks->index = 0;
        clocks->associatedChannel = -1;
        clocks->associatedGroup = -1;
        clocks->isCurrentSource = ASIOTrue;
        std::strcpy(clocks->name, "Internal");
        *numSources = 1;
        return ASE_OK;
    }
    ASIOError setClockSource(long reference) override { return reference == 0 ? ASE_OK : ASE_InvalidParameter; }
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override {
        const unsigned long long frames = mPosition.load();
        position->hi = static_cast<unsigned long>(frames >> 32);
        position->lo = static_cast<unsigned long>(frames & 0xffffffffu);
        const unsigned long long ns = static_cast<unsigned long long>(::GetTickCount64()) * 1000000ull;
        stamp->hi = static_cast<unsigned long>(ns >> 32);
        stamp->lo = static_cast<unsigned long>(ns & 0xffffffffu);
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        const long count = info->isInput ? kInputs : kOutputs;
        if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
        info->isActive = ASIOTrue;
        info->channelGroup = 0;
        info->type = ASIOSTFloat32LSB;
        std::snprintf(info->name, sizeof info->name, "%s %ld", info->isInput ? "In" : "Out", info->channel + 1);
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, long count, long frames, ASIOCallbacks* callbacks) override {
        if (frames < 64 || frames > 2048 || (frames & (frames - 1)) != 0) return ASE_InvalidMode;
        mBuffers.clear();
        mFrames = frames;
        for (long i = 0; i < count; ++i) {
            Channel c;
            c.input = infos[i].isInput == ASIOTrue;
            c.half[0].assign(static_cast<std::size_t>(frames), 0.f);
            c.half[1].assign(static_cast<std::size_t>(frames), 0.f);
            mBuffers.push_back(std::move(c));
        }
        for (long i = 0; i < count; ++i) {
            infos[i].buffers[0] = mBuffers[static_cast<std::size_t>(i)].half[0].data();
            infos[i].buffers[1] = mBuffers[static_cast<std::size_t>(i)].half[1].data();
        }
        mCallbacks = callbacks;
        Report("buffers " + std::to_string(frames) + " at " + std::to_string(static_cast<long>(mRate)));
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        StopThread();
        mBuffers.clear();
        mCallbacks = nullptr;
        return ASE_OK;
    }
    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError future(long, void*) override { return ASE_InvalidParameter; }
    ASIOError outputReady() override { return ASE_NotPresent; }

private:
    struct Channel {
        bool input = false;
        std::vector<float> half[2];
    };

    ~TestAsio() { StopThread(); }

    void StopThread() {
        mRunning = false;
        if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
    }

    // The burst in the inputs, and what comes out: the loudest output before the first burst, and after
    // each burst has ended the loudest output and when it came.
    void Run() {
        const double rate = mRate;
        const long burstEvery = static_cast<long>(2 * rate), burstFirst = static_cast<long>(rate / 4),
                   burstLength = static_cast<long>(rate / 100), quietAfter = static_cast<long>(rate / 50);
        const bool askReset = Env("HERON_TEST_ASIO").rfind("reset", 0) == 0 && Env(kResetSent).empty();
        double peakBefore = 0, echoPeak = 0, echoAt = 0, outputPeak = 0;
        long long frame = 0, nextStats = static_cast<long long>(rate / 2);
        int index = 0;
        const auto period = std::chrono::duration<double>(mFrames / rate);
        auto due = std::chrono::steady_clock::now();
        while (mRunning) {
            for (Channel& c : mBuffers) {
                if (!c.input) continue;
                for (long i = 0; i < mFrames; ++i) {
                    const long long f = frame + i - burstFirst;
                    const long phase = f >= 0 ? static_cast<long>(f % burstEvery) : -1;
                    c.half[index][static_cast<std::size_t>(i)] =
                        phase >= 0 && phase < burstLength
                            ? static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 1000 * phase / rate))
                            : 0.f;
                }
            }
            mCallbacks->bufferSwitch(index, ASIOTrue);
            for (const Channel& c : mBuffers) {
                if (c.input) continue;
                for (long i = 0; i < mFrames; ++i) {
                    const double v = std::fabs(c.half[index][static_cast<std::size_t>(i)]);
                    const long long f = frame + i - burstFirst;
                    outputPeak = std::max(outputPeak, v);
                    if (f < 0) {
                        peakBefore = std::max(peakBefore, v);
                    } else if (f % burstEvery >= burstLength + quietAfter && v > echoPeak) {
                        echoPeak = v;
                        echoAt = static_cast<double>(f % burstEvery) / rate;
                    }
                }
            }
            frame += mFrames;
            mPosition = static_cast<unsigned long long>(frame);
            if (frame >= nextStats) {
                char line[200];
                std::snprintf(line, sizeof line, "stats frames=%lld peak=%.4f before=%.4f echo=%.4f echo_ms=%.1f",
                              frame, outputPeak, peakBefore, echoPeak, echoAt * 1000);
                Report(line);
                nextStats += static_cast<long long>(rate / 2);
            }
            if (askReset && frame >= static_cast<long long>(rate) && Env(kResetSent).empty()) {
                ::SetEnvironmentVariableA(kResetSent, "1");
                if (mCallbacks->asioMessage(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr) == 1) {
                    Report("reset asked");
                    mCallbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
                }
            }
            index ^= 1;
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(due);
        }
    }

    std::atomic<ULONG> mRefs{1};
    std::string mError;
    ASIOSampleRate mRate = 48000;
    long mFrames = 256;
    std::vector<Channel> mBuffers;
    ASIOCallbacks* mCallbacks = nullptr;
    std::atomic<bool> mRunning{false};
    std::atomic<unsigned long long> mPosition{0};
    std::thread mThread;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* driver = new (std::nothrow) TestAsio;
        if (!driver) return E_OUTOFMEMORY;
        const HRESULT hr = driver->QueryInterface(riid, object);
        driver->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
Factory gFactory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (clsid != kClsid) {
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return gFactory.QueryInterface(riid, object);
}

// The module stays loaded: its thread may still run when the host lets go of the driver.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
