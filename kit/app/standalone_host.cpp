#include "kit/app/standalone_host.h"

#include "platform/debug_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>

namespace heron::app {

StandaloneHost::StandaloneHost(std::unique_ptr<IAppPlugin> plugin) : plugin_(std::move(plugin)) {}

StandaloneHost::~StandaloneHost() {
    try {
        CloseAudioStream();
    } catch (...) {
    }
    midiIn_.reset();
    midiOut_.reset();
    audio_.reset();
}

void StandaloneHost::SetAudio(std::unique_ptr<IAudioDevice> audio) {
    try {
        CloseAudioStream();
    } catch (...) {
    }
    audio_ = std::move(audio);
}

bool StandaloneHost::SetMidiInput(std::unique_ptr<IMidiInput> input, int channel) {
    if (midiIn_) {
        try {
            midiIn_->CancelCallback();
        } catch (...) {
        }
    }
    midiIn_.reset();
    midiInChannel_.store(channel, std::memory_order_relaxed);
    if (!input) return true;
    try {
        input->SetCallback(&StandaloneHost::MidiCallback, this);
    } catch (...) {
        return false;
    }
    midiIn_ = std::move(input);
    return true;
}

void StandaloneHost::SetMidiOutput(std::unique_ptr<IMidiOutput> output) { midiOut_ = std::move(output); }

bool StandaloneHost::OpenAudioStream(std::uint32_t inputDevice, std::uint32_t outputDevice,
                                     std::uint32_t sampleRate, std::uint32_t bufferFrames) {
    try {
        CloseAudioStream();
    } catch (...) {
        // A stream that cannot be closed cannot be reopened either.
        return false;
    }
    if (!audio_ || !plugin_) return false;

    const int nIn = std::max(0, plugin_->NumInputChannels());
    const int nOut = std::max(0, plugin_->NumOutputChannels());
    AudioStreamParams inParams{inputDevice, static_cast<std::uint32_t>(nIn), 0};
    AudioStreamParams outParams{outputDevice, static_cast<std::uint32_t>(nOut), 0};

    bufferFrames_ = bufferFrames;
    sampleRate_ = sampleRate;
    processedFrames_.store(0, std::memory_order_relaxed);
    firstCallbackDone_.store(false, std::memory_order_relaxed);
    ending_.exchange(false);
    done_.exchange(false);
    activeIn_.store(0, std::memory_order_relaxed);
    activeOut_.store(0, std::memory_order_relaxed);

    plugin_->Reset(sampleRate_, kBlockFrames);

    std::uint32_t openedIn = 0;
    bool opened = false;
    try {
        audio_->OpenStream(&outParams, nIn > 0 ? &inParams : nullptr, sampleRate, &bufferFrames_,
                           &StandaloneHost::AudioCallback, this);
        opened = true;
        openedIn = static_cast<std::uint32_t>(nIn);
    } catch (...) {
    }
    if (!opened) {
        if (nIn == 0) return false;
        // Try again without the input: a program whose input device does not work still plays.
        try {
            if (audio_->IsStreamOpen()) audio_->CloseStream();
        } catch (...) {
        }
        bufferFrames_ = bufferFrames;
        try {
            audio_->OpenStream(&outParams, nullptr, sampleRate, &bufferFrames_, &StandaloneHost::AudioCallback,
                               this);
        } catch (...) {
            return false;
        }
    }

    activeIn_.store(openedIn, std::memory_order_relaxed);
    activeOut_.store(static_cast<std::uint32_t>(nOut), std::memory_order_relaxed);
    inputPtrs_.assign(static_cast<std::size_t>(nIn), silentInput_.data());
    outputPtrs_.assign(static_cast<std::size_t>(nOut), scratchOutput_.data());

    try {
        audio_->StartStream();
    } catch (...) {
        // The stream stays open until the next open or the shutdown closes it.
        return false;
    }
    activeSettings = settings;
    return true;
}

void StandaloneHost::CloseAudioStream() {
    if (!audio_ || !audio_->IsStreamOpen()) return;
    std::exception_ptr abortError;
    if (audio_->IsStreamRunning()) {
        ending_.exchange(true);
        // The callback fades its next buffer out and then sets done; one that is no longer called
        // never will, so give up after 100 x 10 ms.
        for (int i = 0; i < 100 && !done_.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            audio_->AbortStream();
        } catch (...) {
            abortError = std::current_exception();
        }
    }
    audio_->CloseStream();
    if (abortError) std::rethrow_exception(abortError);
}

int StandaloneHost::AudioCallback(void* output, void* input, unsigned nFrames, double, unsigned,
                                  void* user) noexcept {
    auto* host = static_cast<StandaloneHost*>(user);
    host->Process(static_cast<double*>(output), static_cast<const double*>(input), nFrames);
    return 0;
}

void StandaloneHost::Process(double* output, const double* input, unsigned nFrames) noexcept {
    if (nFrames == 0) return;
    const std::uint32_t devOut = output ? activeOut_.load(std::memory_order_relaxed) : 0;
    const std::uint32_t devIn = input ? activeIn_.load(std::memory_order_relaxed) : 0;
    auto silenceDevice = [&] {
        std::fill(output, output + static_cast<std::size_t>(devOut) * nFrames, 0.0);
    };

    AppMidiMsg msg;
    if (done_.load(std::memory_order_acquire)) {
        while (midiQueue_.Pop(msg)) {
        }
        silenceDevice();
        return;
    }

    while (midiQueue_.Pop(msg)) plugin_->PushMidi(msg);

    const std::size_t nIn = inputPtrs_.size(), nOut = outputPtrs_.size();
    for (unsigned offset = 0; offset < nFrames; offset += kBlockFrames) {
        const unsigned n = std::min<unsigned>(kBlockFrames, nFrames - offset);
        for (std::size_t c = 0; c < nIn && c < devIn; ++c)
            inputPtrs_[c] = input + c * nFrames + offset;
        for (std::size_t c = 0; c < nOut && c < devOut; ++c)
            outputPtrs_[c] = output + c * nFrames + offset;
        try {
            plugin_->ProcessBlock(inputPtrs_.data(), outputPtrs_.data(), static_cast<int>(n));
        } catch (...) {
            for (std::size_t c = 0; c < nOut && c < devOut; ++c) std::fill(outputPtrs_[c], outputPtrs_[c] + n, 0.0);
        }
    }

    // The first buffer after an open ramps up from silence; a buffer asked to end ramps down to it.
    const double step = 1.0 / nFrames;
    if (!firstCallbackDone_.exchange(true, std::memory_order_relaxed)) {
        for (std::uint32_t c = 0; c < devOut; ++c)
            for (unsigned i = 0; i < nFrames; ++i) output[c * nFrames + i] *= (i + 1) * step;
    }
    if (ending_.load(std::memory_order_acquire)) {
        for (std::uint32_t c = 0; c < devOut; ++c)
            for (unsigned i = 0; i < nFrames; ++i) output[c * nFrames + i] *= (nFrames - 1 - i) * step;
        done_.store(true, std::memory_order_release);
    }
    processedFrames_.fetch_add(nFrames, std::memory_order_relaxed);
}

void StandaloneHost::MidiCallback(double, std::vector<unsigned char>* message, void* user) noexcept {
    auto* host = static_cast<StandaloneHost*>(user);
    if (host->exiting_.load(std::memory_order_acquire) || !message) return;
    const std::size_t size = message->size();
    if (size == 0 || size > 3) return;
    const std::uint8_t status = (*message)[0];
    if (status < 0x80) return;
    const int channel = host->midiInChannel_.load(std::memory_order_relaxed);
    if (channel > 0 && status < 0xF0 && (status & 0x0F) != channel - 1) return;
    AppMidiMsg msg;
    msg.status = status;
    msg.data1 = size > 1 ? (*message)[1] : 0;
    msg.data2 = size > 2 ? (*message)[2] : 0;
    host->midiQueue_.Push(msg);
}

std::unique_ptr<IAppPlugin> NewPlugin(const PluginFactory& make) {
    // A function-local static: created on first use, thread-safely, and destroyed at process exit.
    static std::mutex creationLock;
    std::lock_guard<std::mutex> lock(creationLock);
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CloseAudioAndMidi(StandaloneHost& host) {
    host.CloseAudioStream();
    host.audio_.reset();
    if (host.midiIn_) host.midiIn_->CancelCallback();
    host.midiIn_.reset();
    if (host.midiOut_) host.midiOut_->ClosePort();
    host.midiOut_.reset();
}

void RunShutdownWorker(StandaloneHost* host, std::promise<bool>& result) noexcept {
    bool ok = false;
    try {
        CloseAudioAndMidi(*host);
        ok = true;
    } catch (...) {
    }
    try {
        result.set_value(ok);
    } catch (...) {
    }
}

namespace {
std::atomic<StandaloneHost*> gRetainedHosts{nullptr};
} // namespace

void RetainHost(StandaloneHost* host) {
    if (!host) return;
    StandaloneHost* head = gRetainedHosts.load(std::memory_order_relaxed);
    do {
        host->retainedNext_ = head;
    } while (!gRetainedHosts.compare_exchange_weak(head, host, std::memory_order_release, std::memory_order_relaxed));
}

std::size_t RetainedHostCount() {
    std::size_t n = 0;
    for (StandaloneHost* h = gRetainedHosts.load(std::memory_order_acquire); h; h = h->retainedNext_) ++n;
    return n;
}

bool ShutdownHostWithTimeout(std::unique_ptr<StandaloneHost>& owner, std::int64_t timeoutMs,
                             const ShutdownThreadStarter& startThread) {
    if (!owner) return true;
    StandaloneHost* host = owner.get();

    // The worker shares ownership of its result, so a worker that finishes after we gave up writes
    // into a live object, never into our finished stack frame.
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> done = result->get_future();
    std::function<void()> body = [host, result] { RunShutdownWorker(host, *result); };

    std::thread worker;
    try {
        worker = startThread ? startThread(std::move(body)) : std::thread(std::move(body));
    } catch (...) {
        worker = std::thread();
    }
    if (!worker.joinable()) {
        // Without a worker the devices were never closed: treat it as a failed shutdown.
        RetainHost(owner.release());
        return false;
    }

    if (done.wait_for(std::chrono::milliseconds(std::max<std::int64_t>(0, timeoutMs))) != std::future_status::ready) {
        worker.detach();
        RetainHost(owner.release());
        return false;
    }
    worker.join();
    if (!done.get()) {
        RetainHost(owner.release());
        return false;
    }
    owner.reset();
    return true;
}

void WriteDebugLine(const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
#ifdef _WIN32
    // A Windows program has no console to write to unless one started it: the debug channel has it.
    platform::DebugOutputText(line);
#endif
}

QuitResult OnMainWindowDestroy(std::unique_ptr<StandaloneHost>& processOwner, std::int64_t timeoutMs,
                               const DebugOutput& debugOut, const ShutdownThreadStarter& startThread) {
    // The editor and the window handle come first here once the program has a main window.
    std::unique_ptr<StandaloneHost> host = std::move(processOwner);
    if (host) host->SetExiting();
    QuitResult quit;
    quit.clean = ShutdownHostWithTimeout(host, timeoutMs, startThread);
    if (!quit.clean && debugOut) debugOut(kShutdownFailedLine);
    quit.exitCode = 0;
    return quit;
}

} // namespace heron::app
