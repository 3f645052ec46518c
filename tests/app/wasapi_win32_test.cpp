// The WASAPI back-end as the program uses it, in this process: a stream reopened again and again leaves
// no audio clients (and their threads) of the earlier streams running.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "kit/app/rt_devices.h"

namespace kit::app {
namespace {

int ThreadsOfThisProcess() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        n += entry.th32OwnerProcessID == ::GetCurrentProcessId();
    ::CloseHandle(snapshot);
    return n;
}

bool WaitUntil(const std::function<bool()>& pred, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::atomic<int> gCallbacks{0};

int Silence(void* output, void*, unsigned frames, double, unsigned, void*) {
    if (output) std::memset(output, 0, sizeof(double) * 2 * frames);
    gCallbacks++;
    return 0;
}

// Each reopen used to leave the two IAudioClient3 objects of the stream before it running, with their
// threads (Wine: two more threads per reopen, and the processor time they take).
TEST(WasapiStream, ReopeningItTenTimesLeavesTheThreadCountOfTheFirstOpen) {
    std::string error;
    std::unique_ptr<IAudioDevice> audio = MakeRtAudioDevice("wasapi", "Cobalt Heron", error);
    ASSERT_TRUE(audio) << error;
    ASSERT_GT(audio->DeviceCount(), 0u) << "the Windows stage gives Wine ALSA's null device";
    const std::uint32_t outId = audio->DefaultOutputDevice(), inId = audio->DefaultInputDevice();
    const AudioDeviceInfo outInfo = audio->DeviceInfo(outId);
    const bool withInput = audio->DeviceInfo(inId).inputChannels >= 2;
    const std::uint32_t rate = outInfo.preferredSampleRate ? outInfo.preferredSampleRate : 48000;
    const AudioStreamParams out{outId, 2, 0}, in{inId, 2, 0};

    int afterFirst = 0;
    for (int open = 1; open <= 10; ++open) {
        SCOPED_TRACE(open);
        std::uint32_t frames = 512;
        ASSERT_NO_THROW(audio->OpenStream(&out, withInput ? &in : nullptr, rate, &frames, &Silence, nullptr));
        ASSERT_NO_THROW(audio->StartStream());
        const int before = gCallbacks.load();
        ASSERT_TRUE(WaitUntil([&] { return gCallbacks.load() > before + 2; }, 10)) << "the stream does not run";
        if (open == 1) {
            afterFirst = ThreadsOfThisProcess();
            ASSERT_GT(afterFirst, 0);
        } else if (open == 10) {
            // A thread that a close ends may take a moment to be gone.
            int now = 0;
            EXPECT_TRUE(WaitUntil([&] { return (now = ThreadsOfThisProcess()) <= afterFirst; }, 5))
                << now << " threads after the tenth open, " << afterFirst << " after the first";
            RecordProperty("threads_after_first_open", afterFirst);
            RecordProperty("threads_after_tenth_open", now);
            std::printf("threads with a WASAPI stream: %d after the first open, %d after the tenth\n", afterFirst, now);
        }
        ASSERT_NO_THROW(audio->AbortStream());
        ASSERT_NO_THROW(audio->CloseStream());
    }
}

}  // namespace
}  // namespace kit::app
