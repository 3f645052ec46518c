/*
 * Runs the standalone program's host: it owns the plug-in and its devices, feeds the plug-in from
 * the audio callback, filters MIDI into a queue and shuts everything down at exit on a worker with
 * a deadline. OpenAudioStream resets the shared atomic flags and rebuilds the channel pointer
 * vectors before it starts the stream, and Process reads them on the device's thread.
 * CloseAudioStream sets mEnding and waits for the callback's mDone before it aborts. MIDI goes
 * from MidiCallback through mMidiQueue into the plug-in at the start of each device buffer. A host
 * whose shutdown fails is pushed onto a lock-free list and never freed.
 */
#include "kit/app/standalone_host.h"

#include "platform/debug_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>

namespace kit::app {

StandaloneHost::StandaloneHost(std::unique_ptr<IAppPlugin> plugin) : mPlugin(std::move(plugin)) {}

// The stream is closed before the ports and the device are reset, so no device callback can reach
// the host while they are being destroyed.
StandaloneHost::~StandaloneHost() {
    try {
        CloseAudioStream();
    } catch (...) {}
    mMidiIn.reset();
    mMidiOut.reset();
    mAudio.reset();
}

void StandaloneHost::SetAudio(std::unique_ptr<IAudioDevice> audio) {
    try {
        CloseAudioStream();
    } catch (...) {}
    mAudio = std::move(audio);
}

// The old input's callback is cancelled before that input is destroyed. The channel is stored
// before the new callback is set, so the first message is filtered by the new channel. A null
// input leaves the host without MIDI input and still returns true.
bool StandaloneHost::SetMidiInput(std::unique_ptr<IMidiInput> input, int channel) {
    if (mMidiIn) {
        try {
            mMidiIn->CancelCallback();
        } catch (...) {}
    }
    mMidiIn.reset();
    mMidiInChannel.store(channel, std::memory_order_relaxed);
    if (!input) return true;
    try {
        input->SetCallback(&StandaloneHost::MidiCallback, this);
    } catch (...) {
        // The refused input is destroyed as the parameter leaves scope, and mMidiIn stays null.
        return false;
    }
    mMidiIn = std::move(input);
    return true;
}

void StandaloneHost::SetMidiOutput(std::unique_ptr<IMidiOutput> output) { mMidiOut = std::move(output); }

namespace {
// Rethrows the stored exception to read what(). An exception not derived from std::exception gets
// the fixed text.
std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {}
    return "unknown device error";
}
}  // namespace

bool StandaloneHost::OpenAudioStream(std::uint32_t inputDevice, std::uint32_t outputDevice, std::uint32_t sampleRate,
                                     std::uint32_t bufferFrames) {
    // Cleared first, so a missing device or plug-in below fails with an empty OpenError.
    mOpenError.clear();
    try {
        CloseAudioStream();
    } catch (...) {
        // A stream that cannot be closed cannot be reopened either.
        mOpenError = ErrorText(std::current_exception());
        return false;
    }
    if (!mAudio || !mPlugin) return false;

    // Negative channel counts count as none. With no inputs, no input parameters are passed at
    // all.
    const int nIn = std::max(0, mPlugin->NumInputChannels());
    const int nOut = std::max(0, mPlugin->NumOutputChannels());
    AudioStreamParams inParams{inputDevice, static_cast<std::uint32_t>(nIn), 0};
    AudioStreamParams outParams{outputDevice, static_cast<std::uint32_t>(nOut), 0};

    // Passed by address to OpenStream, so the device can write back the size it chose. It is reset
    // to the request before the retry.
    mBufferFrames = bufferFrames;
    mSampleRate = sampleRate;
    // Reset while no callback runs, so the new stream's first buffer fades in and is neither
    // ending nor done.
    mProcessedFrames.store(0, std::memory_order_relaxed);
    mFirstCallbackDone.store(false, std::memory_order_relaxed);
    mEnding.exchange(false);
    mDone.exchange(false);
    mActiveIn.store(0, std::memory_order_relaxed);
    mActiveOut.store(0, std::memory_order_relaxed);

    // 64 is the largest block Process ever hands to the plug-in.
    mPlugin->Reset(mSampleRate, kBlockFrames);

    std::uint32_t openedIn = 0;
    bool opened = false;
    try {
        mAudio->OpenStream(&outParams, nIn > 0 ? &inParams : nullptr, sampleRate, &mBufferFrames,
                           &StandaloneHost::AudioCallback, this);
        opened = true;
        openedIn = static_cast<std::uint32_t>(nIn);
    } catch (...) {
        mOpenError = ErrorText(std::current_exception());
    }
    if (!opened) {
        // With no input to drop, the failure is final.
        if (nIn == 0) return false;
        // Try again without the input: a program whose input device does not work still plays.
        try {
            // Closes any half-open stream before the second attempt.
            if (mAudio->IsStreamOpen()) mAudio->CloseStream();
        } catch (...) {}
        mBufferFrames = bufferFrames;
        try {
            mAudio->OpenStream(&outParams, nullptr, sampleRate, &mBufferFrames, &StandaloneHost::AudioCallback, this);
        } catch (...) {
            mOpenError = ErrorText(std::current_exception());
            return false;
        }
        // The input's error is dropped, so OpenError is empty after a stream that plays
        // output-only.
        mOpenError.clear();
    }

    mActiveIn.store(openedIn, std::memory_order_relaxed);
    mActiveOut.store(static_cast<std::uint32_t>(nOut), std::memory_order_relaxed);
    // Every slot starts at the 64-frame silent input or scratch output. Slots past the device's
    // active channels keep them. Example: with 2 plug-in inputs and the input dropped, openedIn is
    // 0, so both inputs read silence. All unconnected outputs share one scratch buffer whose
    // contents are discarded.
    mInputPtrs.assign(static_cast<std::size_t>(nIn), mSilentInput.data());
    mOutputPtrs.assign(static_cast<std::size_t>(nOut), mScratchOutput.data());

    try {
        mAudio->StartStream();
    } catch (...) {
        // The stream stays open until the next open or the shutdown closes it.
        mOpenError = ErrorText(std::current_exception());
        return false;
    }
    // Copied only after the stream has started.
    activeSettings = settings;
    return true;
}

void StandaloneHost::CloseAudioStream() {
    // A no-op when there is no device or no open stream.
    if (!mAudio || !mAudio->IsStreamOpen()) return;
    std::exception_ptr abortError;
    if (mAudio->IsStreamRunning()) {
        mEnding.exchange(true);
        // The callback fades its next buffer out and then sets done; one that is no longer called
        // never will, so give up after 100 x 10 ms.
        for (int i = 0; i < 100 && !mDone.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            // An abort error is held so that CloseStream still runs. It is rethrown afterwards; an
            // error from CloseStream itself propagates at once.
            mAudio->AbortStream();
        } catch (...) {
            abortError = std::current_exception();
        }
    }
    mAudio->CloseStream();
    if (abortError) std::rethrow_exception(abortError);
}

// Hands the buffers to the host passed as user and always returns 0.
int StandaloneHost::AudioCallback(void* output, void* input, unsigned nFrames, double, unsigned, void* user) noexcept {
    auto* host = static_cast<StandaloneHost*>(user);
    host->Process(static_cast<double*>(output), static_cast<const double*>(input), nFrames);
    return 0;
}

// Device buffers hold one channel after another: channel c starts at c * nFrames. Example: nFrames
// 200 is cut into blocks of 64, 64, 64 and 8, and output channel 1 of the fourth block starts at
// output + 200 + 192.
void StandaloneHost::Process(double* output, const double* input, unsigned nFrames) noexcept {
    if (nFrames == 0) return;
    // A null buffer counts as zero device channels, so nothing is written through it.
    const std::uint32_t devOut = output ? mActiveOut.load(std::memory_order_relaxed) : 0;
    const std::uint32_t devIn = input ? mActiveIn.load(std::memory_order_relaxed) : 0;
    auto silenceDevice = [&] { std::fill(output, output + static_cast<std::size_t>(devOut) * nFrames, 0.0); };

    AppMidiMsg msg;
    // Once done, queued MIDI is drained and discarded, and every buffer is silent.
    if (mDone.load(std::memory_order_acquire)) {
        while (mMidiQueue.Pop(msg)) {}
        silenceDevice();
        return;
    }

    while (mMidiQueue.Pop(msg)) mPlugin->PushMidi(msg);

    const std::size_t nIn = mInputPtrs.size(), nOut = mOutputPtrs.size();
    for (unsigned offset = 0; offset < nFrames; offset += kBlockFrames) {
        const unsigned n = std::min<unsigned>(kBlockFrames, nFrames - offset);
        for (std::size_t c = 0; c < nIn && c < devIn; ++c) mInputPtrs[c] = input + c * nFrames + offset;
        for (std::size_t c = 0; c < nOut && c < devOut; ++c) mOutputPtrs[c] = output + c * nFrames + offset;
        try {
            mPlugin->ProcessBlock(mInputPtrs.data(), mOutputPtrs.data(), static_cast<int>(n));
        } catch (...) {
            // An exception from the plug-in silences only that block's device channels.
            for (std::size_t c = 0; c < nOut && c < devOut; ++c) std::fill(mOutputPtrs[c], mOutputPtrs[c] + n, 0.0);
        }
    }

    // The first buffer after an open ramps up from silence; a buffer asked to end ramps down to it.
    const double step = 1.0 / nFrames;
    // Fade-in gain is (i+1)/nFrames. Example: for 4 frames it is 0.25, 0.5, 0.75, 1. If a buffer
    // both starts and ends, both ramps multiply it.
    if (!mFirstCallbackDone.exchange(true, std::memory_order_relaxed)) {
        for (std::uint32_t c = 0; c < devOut; ++c)
            for (unsigned i = 0; i < nFrames; ++i) output[c * nFrames + i] *= (i + 1) * step;
    }
    // Fade-out gain is (nFrames-1-i)/nFrames. Example: for 4 frames it is 0.75, 0.5, 0.25, 0, so
    // the last frame is silent.
    if (mEnding.load(std::memory_order_acquire)) {
        for (std::uint32_t c = 0; c < devOut; ++c)
            for (unsigned i = 0; i < nFrames; ++i) output[c * nFrames + i] *= (nFrames - 1 - i) * step;
        // The release store pairs with the acquire loads in CloseAudioStream's wait and at the top
        // of Process.
        mDone.store(true, std::memory_order_release);
    }
    mProcessedFrames.fetch_add(nFrames, std::memory_order_relaxed);
}

// Keeps only messages of 1 to 3 bytes that begin with a status byte, so longer messages are
// dropped. A nonzero channel passes voice messages whose low nibble is channel - 1: for channel 3,
// 0x92 passes and 0x90 does not. Status 0xF0 and above always passes.
void StandaloneHost::MidiCallback(double, std::vector<unsigned char>* message, void* user) noexcept {
    auto* host = static_cast<StandaloneHost*>(user);
    if (host->mExiting.load(std::memory_order_acquire) || !message) return;
    const std::size_t size = message->size();
    if (size == 0 || size > 3) return;
    const std::uint8_t status = (*message)[0];
    if (status < 0x80) return;
    const int channel = host->mMidiInChannel.load(std::memory_order_relaxed);
    if (channel > 0 && status < 0xF0 && (status & 0x0F) != channel - 1) return;
    AppMidiMsg msg;
    msg.status = status;
    msg.data1 = size > 1 ? (*message)[1] : 0;
    msg.data2 = size > 2 ? (*message)[2] : 0;
    host->mMidiQueue.Push(msg);
}

// Only std::bad_alloc is turned into null; the lock is released as the guard leaves scope on any
// exit.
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

// A throw at any step stops the remaining steps, so the later devices stay with the host.
void CloseAudioAndMidi(StandaloneHost& host) {
    host.CloseAudioStream();
    host.mAudio.reset();
    if (host.mMidiIn) host.mMidiIn->CancelCallback();
    host.mMidiIn.reset();
    if (host.mMidiOut) host.mMidiOut->ClosePort();
    host.mMidiOut.reset();
}

// set_value is also guarded, since nothing may escape this noexcept function.
void RunShutdownWorker(StandaloneHost* host, std::promise<bool>& result) noexcept {
    bool ok = false;
    try {
        CloseAudioAndMidi(*host);
        ok = true;
    } catch (...) {}
    try {
        result.set_value(ok);
    } catch (...) {}
}

namespace {
// Head of a singly linked list chained through mRetainedNext. Entries are only pushed, never
// removed.
std::atomic<StandaloneHost*> gRetainedHosts{nullptr};
}  // namespace

// On failure, compare_exchange_weak reloads head, and the loop points the new node at the fresh
// head before it tries again. The release ordering publishes mRetainedNext to RetainedHostCount's
// acquire load.
void RetainHost(StandaloneHost* host) {
    if (!host) return;
    StandaloneHost* head = gRetainedHosts.load(std::memory_order_relaxed);
    do {
        host->mRetainedNext = head;
    } while (!gRetainedHosts.compare_exchange_weak(head, host, std::memory_order_release, std::memory_order_relaxed));
}

std::size_t RetainedHostCount() {
    std::size_t n = 0;
    for (StandaloneHost* h = gRetainedHosts.load(std::memory_order_acquire); h; h = h->mRetainedNext) ++n;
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
        // A starter that throws is treated like one that returns a thread that is not joinable.
        worker = startThread ? startThread(std::move(body)) : std::thread(std::move(body));
    } catch (...) {
        worker = std::thread();
    }
    if (!worker.joinable()) {
        // Without a worker the devices were never closed: treat it as a failed shutdown.
        RetainHost(owner.release());
        return false;
    }

    // A negative timeout counts as 0, so only a worker that is already done passes.
    if (done.wait_for(std::chrono::milliseconds(std::max<std::int64_t>(0, timeoutMs))) != std::future_status::ready) {
        // The detached worker may still be using the host, which is why the host is retained
        // rather than destroyed.
        worker.detach();
        RetainHost(owner.release());
        return false;
    }
    worker.join();
    // The worker finished but reported a failed close.
    if (!done.get()) {
        RetainHost(owner.release());
        return false;
    }
    owner.reset();
    return true;
}

void WriteDebugLine(const char* line) {
    // Flushed at once so the line is out even if the process ends right after.
    std::fputs(line, stderr);
    std::fflush(stderr);
#ifdef _WIN32
    // A Windows program has no console to write to unless one started it: the debug channel has it.
    heron::platform::DebugOutputText(line);
#endif
}

QuitResult OnMainWindowDestroy(std::unique_ptr<StandaloneHost>& processOwner, std::int64_t timeoutMs,
                               const DebugOutput& debugOut, const ShutdownThreadStarter& startThread) {
    // The editor and the window handle come first here once the program has a main window.
    std::unique_ptr<StandaloneHost> host = std::move(processOwner);
    // The host is moved out first, so processOwner is empty whatever follows. Setting exiting
    // before the shutdown stops the MIDI callback from queueing while the worker closes the
    // devices.
    if (host) host->SetExiting();
    QuitResult quit;
    quit.clean = ShutdownHostWithTimeout(host, timeoutMs, startThread);
    if (!quit.clean && debugOut) debugOut(kShutdownFailedLine);
    quit.exitCode = 0;
    return quit;
}

}  // namespace kit::app
