// The stream lifecycle of the standalone host, driven by scripted fake devices whose callback runs on
// a thread of its own. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>

#include "kit/app/standalone_host.h"
#include "tests/app/fake_devices.h"

namespace kit::app {
namespace {

using test::FakeAudioDevice;
using test::FakeMidiInput;
using test::FakeMidiOutput;
using test::FakeScript;
using test::Probe;
using test::TestPlugin;
using test::WaitFor;

using Clock = std::chrono::steady_clock;

// Returns the whole milliseconds elapsed on the steady clock since start, truncated by
// duration_cast.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A host with a test plug-in and a scripted audio device; raw pointers stay valid while the host
// lives (or is retained after a failed shutdown).
struct Rig {
    // The probe is held by the fake devices and by the rig, so the rig can still read it after the
    // host is gone or retained.
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<StandaloneHost> host;
    TestPlugin* plugin = nullptr;
    FakeAudioDevice* audio = nullptr;
    FakeMidiInput* midiIn = nullptr;

    // A pluginInputs value of 0 makes the plug-in ask for no input. withMidi adds a fake MIDI
    // input on channel 0 and a fake MIDI output.
    explicit Rig(const FakeScript& script, int pluginInputs = 2, bool withMidi = false) {
        auto p = std::make_unique<TestPlugin>(pluginInputs, 2, probe);
        plugin = p.get();
        host = std::make_unique<StandaloneHost>(std::move(p));
        auto a = std::make_unique<FakeAudioDevice>(script, probe);
        audio = a.get();
        host->SetAudio(std::move(a));
        if (withMidi) {
            auto in = std::make_unique<FakeMidiInput>(probe);
            midiIn = in.get();
            host->SetMidiInput(std::move(in), 0);
            host->SetMidiOutput(std::make_unique<FakeMidiOutput>(probe));
        }
    }
    // Always opens devices 0 and 0 at 48000 Hz. Only the buffer size varies.
    bool Open(std::uint32_t frames = 128) { return host->OpenAudioStream(0, 0, 48000, frames); }
    // Counts from the number of callbacks seen at entry, so callbacks that ran before the call do
    // not count toward n.
    bool WaitForCallbacks(int n) {
        const int start = probe->callbacks.load();
        return WaitFor([&] { return probe->callbacks.load() >= start + n; });
    }
};

// Each case fixes how many open attempts are made. A failing input costs two attempts, duplex
// first and then output only. A request for no inputs makes a single output-only attempt. In every
// case, even when no audio results, the plug-in is reset exactly once, with 48000 Hz and 64-frame
// blocks.
TEST(StandaloneStream, OpenFallsBackToOutputOnlyAndReportsFailures) {
    struct Case {
        const char* name;
        FakeScript script;
        int pluginInputs;
        bool result;
        int attempts;
        std::uint32_t activeIn, activeOut;
        bool open, running;
        double inputSeen;  // largest input sample the plug-in got
    };
    FakeScript duplex, badInput, badBoth, badStart;
    badInput.failOpenWithInput = true;
    badBoth.failOpenAlways = true;
    badStart.failStart = true;
    // The inputSeen value of 0.5 is the sample value the fake device feeds as input. In the
    // fallback case the plug-in's inputs are filled with silence, so the largest value it sees is
    // 0.
    const Case cases[] = {
        {"duplex stream plays the device input", duplex, 2, true, 1, 2, 2, true, true, 0.5},
        {"failing input falls back to output only, inputs silent", badInput, 2, true, 2, 0, 2, true, true, 0.0},
        {"failing input and output give no audio", badBoth, 2, false, 2, 0, 0, false, false, 0.0},
        {"no input requested: one attempt only", badBoth, 0, false, 1, 0, 0, false, false, 0.0},
        {"failed start leaves the stream open, not running", badStart, 2, false, 1, 2, 2, true, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.script, c.pluginInputs);
        EXPECT_EQ(rig.Open(), c.result);
        EXPECT_EQ(rig.probe->openAttempts.load(), c.attempts);
        EXPECT_EQ(rig.host->ActiveInputChannels(), c.activeIn);
        EXPECT_EQ(rig.host->ActiveOutputChannels(), c.activeOut);
        EXPECT_EQ(rig.audio->IsStreamOpen(), c.open);
        EXPECT_EQ(rig.audio->IsStreamRunning(), c.running);
        EXPECT_EQ(rig.plugin->resets.load(), 1);
        EXPECT_EQ(rig.plugin->resetRate.load(), 48000.0);
        EXPECT_EQ(rig.plugin->resetBlock.load(), 64);
        if (c.running) {
            ASSERT_TRUE(rig.WaitForCallbacks(5));
            EXPECT_EQ(rig.plugin->maxInput.load(), c.inputSeen);
            // Once the stream runs, the settings in use must equal the settings that were asked
            // for.
            EXPECT_EQ(rig.host->activeSettings, rig.host->settings);
        }
        rig.host->CloseAudioStream();
        EXPECT_FALSE(rig.audio->IsStreamOpen());
        // A stream that never ran is closed without a fade-out or an abort.
        EXPECT_EQ(rig.probe->HasStep("audio.abort"), c.running);
    }
}

// The device answers the request for 128 frames with 150. Each 150-frame buffer is cut into 64, 64
// and 22 frames, so n buffers give 2n blocks of 64, n blocks of 22, and no other block sizes.
TEST(StandaloneStream, CallbackCutsBuffersIntoBlocksOf64) {
    FakeScript script;
    script.deviceFrames = 150;  // the device overrides the 128 asked for
    Rig rig(script);
    ASSERT_TRUE(rig.Open(128));
    EXPECT_EQ(rig.host->BufferFrames(), 150u);
    ASSERT_TRUE(rig.WaitForCallbacks(4));
    rig.host->CloseAudioStream();
    // Buffers after the fade-out are silence and never reach the plug-in.
    ASSERT_EQ(rig.host->ProcessedFrames() % 150, 0u);
    // ProcessedFrames counts whole device buffers only. The modulo check above guarantees that
    // this division is exact.
    const int buffers = static_cast<int>(rig.host->ProcessedFrames() / 150);
    EXPECT_GE(buffers, 4);
    EXPECT_EQ(rig.plugin->blockSizes[64].load(), 2 * buffers);
    EXPECT_EQ(rig.plugin->blockSizes[22].load(), buffers);
    EXPECT_EQ(rig.plugin->badBlocks.load(), 0);
}

// The fade-in scales the first buffer by (i+1)/128. Sample 0 is therefore 1.5/128 ≈ 0.0117, and
// sample 127 is the full 1.5. The fade-out buffer is scaled by (127-i)/128, so its last sample is
// exactly 0.
TEST(StandaloneStream, FadesInAfterOpenAndOutAtCloseThenStaysSilent) {
    FakeScript script;
    Rig rig(script);
    ASSERT_TRUE(rig.Open(128));
    ASSERT_TRUE(rig.WaitForCallbacks(3));
    rig.host->CloseAudioStream();

    const auto outputs = rig.probe->Outputs();
    ASSERT_GE(outputs.size(), 3u);
    const double full = 1.5;  // the plug-in adds 1 to the device's 0.5
    const auto& first = outputs[0];
    ASSERT_EQ(first.size(), 128u);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(first[i], full * (i + 1) / 128.0, 1e-12) << i;
    EXPECT_DOUBLE_EQ(outputs[1][0], full);

    // Exactly one buffer ramps down to zero; every buffer after it is silent.
    std::size_t fade = outputs.size();
    // The fade-out buffer is the first one after buffer 0 that starts above zero and ends at
    // exactly zero. Silent buffers after it start at zero, so they never match.
    for (std::size_t b = 1; b < outputs.size(); ++b)
        if (outputs[b].back() == 0.0 && outputs[b][0] > 0.0) {
            fade = b;
            break;
        }
    ASSERT_LT(fade, outputs.size());
    for (std::size_t i = 0; i < 128; ++i) EXPECT_NEAR(outputs[fade][i], full * (127 - i) / 128.0, 1e-12) << i;
    for (std::size_t b = fade + 1; b < outputs.size(); ++b)
        for (double x : outputs[b]) ASSERT_EQ(x, 0.0) << "buffer " << b;

    // A new open fades in again.
    const std::size_t before = outputs.size();
    ASSERT_TRUE(rig.Open(128));
    ASSERT_TRUE(rig.WaitForCallbacks(2));
    rig.host->CloseAudioStream();
    const auto again = rig.probe->Outputs();
    // Index before is the first buffer of the new stream. Its first sample at full/128 shows that
    // the fade-in started over.
    EXPECT_NEAR(again[before][0], full / 128.0, 1e-12);
}

// In the first case, the close returns as soon as the next buffer confirms the fade-out. In the
// second case, the device stops calling back after three callbacks, so the close can only wait out
// its bound of about one second before it aborts.
TEST(StandaloneStream, CloseWaitsForTheFadeOutAtMostOneSecond) {
    struct Case {
        const char* name;
        int callbacksBeforeStop;
        long long minMs, maxMs;
    };
    const Case cases[] = {
        {"fade-out confirmed by the next buffer returns early", -1, 0, 800},
        {"callback no longer called: abort after about 1000 ms", 3, 950, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScript script;
        script.callbacksBeforeStop = c.callbacksBeforeStop;
        Rig rig(script);
        ASSERT_TRUE(rig.Open());
        ASSERT_TRUE(WaitFor([&] { return rig.probe->callbacks.load() >= 3; }));
        // Waits a little past the third callback before closing, so in the second case the device
        // has already stopped calling back.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        rig.host->CloseAudioStream();
        const long long ms = MsSince(start);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        const auto steps = rig.probe->Steps();
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[steps.size() - 3], "audio.abort");
        EXPECT_EQ(steps[steps.size() - 2], "audio.close");
    }
}

// On a clean shutdown, OnMainWindowDestroy nulls the caller's host pointer, writes no lines and
// destroys the plug-in once. The expected steps put the audio abort and close before the MIDI
// input is cancelled, and the MIDI input before the MIDI output.
TEST(StandaloneShutdown, ClosesAudioThenMidiInOrderAndDestroysTheHostOnce) {
    Rig rig(FakeScript{}, 2, true);
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(rig.WaitForCallbacks(2));
    std::vector<std::string> lines;
    const QuitResult quit = OnMainWindowDestroy(rig.host, 3000, [&](const char* l) { lines.push_back(l); });
    EXPECT_TRUE(quit.clean);
    EXPECT_EQ(quit.exitCode, 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(rig.host, nullptr);
    EXPECT_EQ(rig.probe->pluginDestroyed.load(), 1);
    const std::vector<std::string> expected = {"audio.open",    "audio.start",    "audio.abort",   "audio.close",
                                               "audio.closed",  "audio.destroy",  "midiin.cancel", "midiin.destroy",
                                               "midiout.close", "midiout.destroy"};
    EXPECT_EQ(rig.probe->Steps(), expected);
}

// Whatever happens, the caller's host pointer comes back null. In the unclean cases the host is
// moved to the retained set instead of being destroyed, and exactly one line is written. When the
// driver hangs, the call returns only once the 3000 ms timeout has run out.
TEST(StandaloneShutdown, FailedOrLateShutdownKeepsTheHostAndWritesOneDebugLine) {
    struct Case {
        const char* name;
        FakeScript script;
        bool hasHost;
        bool threadFails;
        std::int64_t timeoutMs;
        bool clean;
        long long minMs, maxMs;
    };
    FakeScript ok, hang, throws;
    hang.hangInClose = true;
    throws.throwInClose = true;
    const Case cases[] = {
        {"clean shutdown", ok, true, false, 3000, true, 0, 2000},
        {"no host: nothing to do", ok, false, false, 3000, true, 0, 1000},
        {"driver hangs in close: gives up after 3000 ms", hang, true, false, 3000, false, 2950, 6000},
        {"worker throws", throws, true, false, 3000, false, 0, 2000},
        {"worker cannot be started", ok, true, true, 3000, false, 0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.script, 2, true);
        ASSERT_TRUE(rig.Open());
        ASSERT_TRUE(rig.WaitForCallbacks(2));
        // For the no-host case, the stream is closed here and the host is moved into keep, so
        // OnMainWindowDestroy receives a null pointer. Keep destroys the host at the end of the
        // iteration.
        if (!c.hasHost) rig.host->CloseAudioStream();
        std::unique_ptr<StandaloneHost> keep;
        if (!c.hasHost) keep = std::move(rig.host);

        const std::size_t retainedBefore = RetainedHostCount();
        ShutdownThreadStarter starter;
        if (c.threadFails)
            starter = [](std::function<void()>) -> std::thread {
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            };
        std::vector<std::string> lines;
        const auto start = Clock::now();
        const QuitResult quit = OnMainWindowDestroy(
            rig.host, c.timeoutMs, [&](const char* l) { lines.push_back(l); }, starter);
        const long long ms = MsSince(start);

        EXPECT_EQ(quit.clean, c.clean);
        EXPECT_EQ(quit.exitCode, 0);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        EXPECT_EQ(rig.host, nullptr);
        if (c.clean) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(RetainedHostCount(), retainedBefore);
            EXPECT_EQ(rig.probe->pluginDestroyed.load(), c.hasHost ? 1 : 0);
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_STREQ(lines[0].c_str(),
                         "iPlug2: audio shutdown timed out or failed; retaining host until process exit.\n");
            EXPECT_EQ(RetainedHostCount(), retainedBefore + 1);
            EXPECT_EQ(rig.probe->pluginDestroyed.load(), 0);
            EXPECT_FALSE(rig.probe->HasStep("audio.destroy"));
        }
        if (c.threadFails) {
            // Nothing was closed; stop the fake's thread ourselves (the host stays retained).
            EXPECT_FALSE(rig.probe->HasStep("audio.close"));
            rig.audio->AbortStream();
        }
        if (c.script.hangInClose) {
            // The late worker still finishes its steps into its own result, not into our dead frame.
            rig.probe->Release();
            EXPECT_TRUE(WaitFor([&] { return rig.probe->HasStep("midiout.destroy"); }));
            EXPECT_EQ(rig.probe->pluginDestroyed.load(), 0);
        }
    }
}

// Channel 2 passes only messages whose status has low nibble 1, such as 0x81; 0x90 is on another
// channel. System messages of 0xF0 and above skip the channel filter. Empty messages are dropped,
// as are messages longer than three bytes and messages that start with a data byte.
TEST(StandaloneMidi, MessagesReachThePluginOnTheAudioThreadUnlessFilteredOrExiting) {
    struct Case {
        const char* name;
        int channel;  // the host's MIDI input channel setting
        std::vector<unsigned char> message;
        bool exiting;
        bool delivered;
    };
    const Case cases[] = {
        {"note on, every channel", 0, {0x90, 60, 100}, false, true},
        {"note off on the chosen channel", 2, {0x81, 60, 0}, false, true},
        {"note on another channel", 2, {0x90, 60, 100}, false, false},
        {"system message passes the channel filter", 2, {0xF8}, false, true},
        {"data byte without status", 0, {60, 100}, false, false},
        {"long message", 0, {0xF0, 1, 2, 3, 0xF7}, false, false},
        {"empty message", 0, {}, false, false},
        {"exiting drops everything", 0, {0x90, 60, 100}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(FakeScript{}, 2, true);
        // Replaces the rig's channel-0 MIDI input with one set to the case's channel.
        auto in = std::make_unique<FakeMidiInput>(rig.probe);
        FakeMidiInput* midi = in.get();
        rig.host->SetMidiInput(std::move(in), c.channel);
        ASSERT_TRUE(rig.Open());
        ASSERT_TRUE(rig.WaitForCallbacks(1));
        if (c.exiting) rig.host->SetExiting();
        std::thread midiThread([&] { midi->Send(c.message); });
        midiThread.join();
        ASSERT_TRUE(rig.WaitForCallbacks(3));
        EXPECT_EQ(rig.plugin->midiCount.load(), c.delivered ? 1 : 0);
        if (c.delivered) {
            // The plug-in packs a message as status<<16 | data1<<8 | data2, with missing bytes as
            // 0. For example, {0x81, 60, 0} gives 0x813C00 and {0xF8} gives 0xF80000.
            const int expect = c.message[0] << 16 | (c.message.size() > 1 ? c.message[1] << 8 : 0) |
                               (c.message.size() > 2 ? c.message[2] : 0);
            EXPECT_EQ(rig.plugin->lastMidi.load(), expect);
        }
        rig.host->CloseAudioStream();
    }
}

TEST(StandaloneMidi, BurstFromTheMidiThreadArrivesInOrderWithoutCorruption) {
    // The plug-in checks the order itself: each message carries its sequence number.
    class OrderPlugin final : public IAppPlugin {
    public:
        int NumInputChannels() const override { return 0; }
        int NumOutputChannels() const override { return 2; }
        void Reset(double, int) override {}
        void ProcessBlock(const double* const*, double* const* outputs, int n) override {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) outputs[c][i] = 0;
        }
        void PushMidi(const AppMidiMsg& m) override {
            // Rebuilds the 14-bit sequence number from two 7-bit data bytes. For example, s = 200
            // is sent as 1 and 72, and 1<<7 | 72 = 200. Any status other than 0x90, and any number
            // not above the last one, counts as disorder.
            const int seq = m.data1 << 7 | m.data2;
            if (m.status != 0x90 || seq <= last) disorder++;
            last = seq;
            count++;
        }
        std::atomic<int> count{0}, disorder{0};
        int last = -1;
    };
    auto probe = std::make_shared<Probe>();
    auto p = std::make_unique<OrderPlugin>();
    OrderPlugin* plugin = p.get();
    StandaloneHost host(std::move(p));
    host.SetAudio(std::make_unique<FakeAudioDevice>(FakeScript{}, probe));
    auto in = std::make_unique<FakeMidiInput>(probe);
    FakeMidiInput* midi = in.get();
    host.SetMidiInput(std::move(in), 0);
    ASSERT_TRUE(host.OpenAudioStream(0, 0, 48000, 64));
    constexpr int kMessages = 4000;
    std::thread midiThread([&] {
        for (int s = 0; s < kMessages; ++s) {
            midi->Send({0x90, static_cast<unsigned char>(s >> 7), static_cast<unsigned char>(s & 0x7F)});
            // Pauses for 200 µs after every 64 messages, spreading the 4000 messages over many
            // audio callbacks.
            if (s % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    midiThread.join();
    EXPECT_TRUE(WaitFor([&] { return probe->callbacks.load() > 5 && plugin->count.load() > 0; }));
    host.CloseAudioStream();
    EXPECT_EQ(plugin->disorder.load(), 0);
    EXPECT_EQ(probe->callbackAllocations.load(), 0u);
    EXPECT_GT(plugin->count.load(), 0);
    // Messages may be dropped under the burst, so fewer than kMessages can arrive. The ones that
    // do arrive must keep their order.
    EXPECT_LE(plugin->count.load(), kMessages);
}

// Four threads each call NewPlugin five times. The overlap counter rises if any factory call
// starts while another is still inside it.
TEST(NewPlugin, SerialisesConstructionAndPassesFailuresOn) {
    auto probe = std::make_shared<Probe>();
    std::atomic<int> inside{0}, overlap{0};
    auto make = [&]() -> std::unique_ptr<IAppPlugin> {
        if (inside.fetch_add(1) != 0) overlap++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
        return std::make_unique<TestPlugin>(2, 2, probe);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) EXPECT_NE(NewPlugin(make), nullptr);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlap.load(), 0);

    // A bad_alloc from the factory comes back as a null plug-in, while any other exception passes
    // through to the caller.
    EXPECT_EQ(NewPlugin([]() -> std::unique_ptr<IAppPlugin> { throw std::bad_alloc(); }), nullptr);
    EXPECT_THROW(NewPlugin([]() -> std::unique_ptr<IAppPlugin> { throw std::runtime_error("ctor"); }),
                 std::runtime_error);
    // The lock was left after the throw.
    EXPECT_NE(NewPlugin(make), nullptr);
}

}  // namespace
}  // namespace kit::app
