// The program's plug-in, Kestrel, on the standalone host with scripted fake devices.
#include <gtest/gtest.h>

#include <cmath>

#include "app/kestrel_app.h"
#include "kit/app/app_loop.h"
#include "kit/app/standalone_host.h"
#include "platform/event_loop.h"
#include "tests/app/fake_devices.h"

namespace kit::app {
namespace {

using test::FakeAudioDevice;
using test::FakeMidiInput;
using test::FakeScript;
using test::Probe;
using test::WaitFor;

// Builds a StandaloneHost that owns a KestrelApp, a scripted fake audio device and a fake MIDI
// input, all reporting to one shared Probe. Each raw pointer is taken before its unique_ptr moves
// into the host, so the pointers stay valid only while the host lives.
struct KestrelRig {
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<StandaloneHost> host;
    KestrelApp* app = nullptr;
    FakeAudioDevice* audio = nullptr;
    FakeMidiInput* midi = nullptr;

    explicit KestrelRig(const FakeScript& script) {
        auto plugin = NewPlugin([] { return std::make_unique<KestrelApp>(); });
        // The static_cast holds only because the factory lambda always makes a KestrelApp. The
        // pointer is read here, before the plug-in moves into the host.
        app = static_cast<KestrelApp*>(plugin.get());
        host = std::make_unique<StandaloneHost>(std::move(plugin));
        auto a = std::make_unique<FakeAudioDevice>(script, probe);
        audio = a.get();
        host->SetAudio(std::move(a));
        auto m = std::make_unique<FakeMidiInput>(probe);
        midi = m.get();
        // Channel 0 is the setting under which note messages on any channel pass the host's
        // filter.
        host->SetMidiInput(std::move(m), 0);
    }
};

// In the second case, opening with input fails and the host retries with output only, so the
// stream runs with 0 active inputs while the plug-in still reports 2.
TEST(KestrelApp, EveryDeviceFrameGoesThroughKestrelWithoutAllocating) {
    struct Case {
        const char* name;
        bool failInput;
        std::uint32_t activeIn;
    };
    const Case cases[] = {{"duplex", false, 2}, {"output-only fallback", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScript script;
        script.failOpenWithInput = c.failInput;
        script.deviceFrames = 100;  // not a multiple of the 64-frame blocks
        KestrelRig rig(script);
        EXPECT_EQ(rig.app->NumInputChannels(), 2);
        EXPECT_EQ(rig.app->NumOutputChannels(), 2);
        // The stream asks for 128 frames, yet the plug-in is reset with a block size of 64. With
        // the scripted 100-frame buffers, each callback is cut into a 64-frame block and a
        // 36-frame block.
        ASSERT_TRUE(rig.host->OpenAudioStream(0, 0, 48000, 128));
        EXPECT_EQ(rig.host->ActiveInputChannels(), c.activeIn);
        EXPECT_EQ(rig.app->Plugin().GetSampleRate(), 48000.0);
        EXPECT_EQ(rig.app->Plugin().GetBlockSize(), 64);
        ASSERT_TRUE(WaitFor([&] { return rig.probe->callbacks.load() >= 20; }));
        rig.host->CloseAudioStream();

        // The plug-in's own frame count must equal the host's, so no part of any device buffer is
        // skipped or passed twice. Every output sample must then be finite and below 8 in
        // magnitude.
        EXPECT_EQ(static_cast<std::uint64_t>(rig.app->Plugin().ProcessedFrames()), rig.host->ProcessedFrames());
        EXPECT_EQ(rig.probe->callbackAllocations.load(), 0u);
        for (const auto& buffer : rig.probe->Outputs())
            for (double x : buffer) ASSERT_TRUE(std::isfinite(x) && std::abs(x) < 8.0) << x;
    }
}

TEST(KestrelApp, MidiNoteInPlayModeMovesTheDelayPitch) {
    KestrelRig rig(FakeScript{});
    Kestrel& k = rig.app->Plugin();
    // Both changes are applied before the stream opens, so the audio thread starts in play mode
    // with root note 60.
    const ParamChange changes[] = {{kMidiMode, 1.0}, {kMidiRoot, 60.0}};
    k.ApplyParamChanges(changes);
    ASSERT_TRUE(rig.host->OpenAudioStream(0, 0, 48000, 128));
    ASSERT_TRUE(WaitFor([&] { return rig.probe->callbacks.load() >= 2; }));

    // The note is sent from a thread other than the test's own, as a MIDI driver would send it.
    // After the join, the test waits four more callbacks so the audio thread has taken the message
    // before the engine is read.
    std::thread midiThread([&] { rig.midi->Send({0x90, 67, 100}); });
    midiThread.join();
    const int after = rig.probe->callbacks.load();
    ASSERT_TRUE(WaitFor([&] { return rig.probe->callbacks.load() >= after + 4; }));
    rig.host->CloseAudioStream();

    // Read once no callback runs any more.
    const DelayEngine& engine = k.AudioEngine();
    ASSERT_EQ(engine.SequencerPart().HeldCount(), 1);
    EXPECT_EQ(engine.SequencerPart().HeldNote(0), 67);
    EXPECT_NEAR(engine.SequencerPart().GlideTarget(), -7.0 / 12.0, 1e-12);  // a fifth up: the delay 2^(-7/12) as long
    EXPECT_EQ(rig.probe->callbackAllocations.load(), 0u);
}

// Counts the idle ticks that the program's loop gives the plug-in.
class IdleCounter final : public IAppPlugin {
public:
    // Forwards every call unchanged to the wrapped plug-in. OnIdle is the only call it changes: it
    // counts the tick before passing it on.
    explicit IdleCounter(IAppPlugin& inner) : inner_(inner) {}
    int NumInputChannels() const override { return inner_.NumInputChannels(); }
    int NumOutputChannels() const override { return inner_.NumOutputChannels(); }
    void Reset(double sampleRate, int maxBlockFrames) override { inner_.Reset(sampleRate, maxBlockFrames); }
    void ProcessBlock(const double* const* in, double* const* out, int n) override { inner_.ProcessBlock(in, out, n); }
    void PushMidi(const AppMidiMsg& msg) override { inner_.PushMidi(msg); }
    void OnIdle() override {
        ++ticks;
        inner_.OnIdle();
    }
    int ticks = 0;

private:
    IAppPlugin& inner_;
};

// The idle tick must release a momentary press only after the audio side has taken it. The test
// first waits two whole buffers, then runs the loop until the value drops back to 0.
TEST(KestrelApp, TheProgramsIdleReleasesAMomentaryLoopPressOnceTheAudioHasIt) {
    KestrelRig rig(FakeScript{});
    Kestrel& k = rig.app->Plugin();
    ASSERT_TRUE(rig.host->OpenAudioStream(0, 0, 48000, 128));
    heron::platform::EventLoop loop;
    IdleCounter counter(*rig.app);
    AddPluginIdle(loop, counter);

    ASSERT_TRUE(k.PressMomentary(kPerfLoopRec));
    EXPECT_EQ(k.GetParam(kPerfLoopRec)->Value(), 1.0);
    // Two whole buffers after the press, the audio thread has handed the press to the engine.
    const int seen = rig.probe->callbacks.load() + 2;
    // The loop that follows stops after 100 ticks, so it cannot spin forever if the release never
    // comes. Because of the wait here, the first tick should already find the press taken.
    ASSERT_TRUE(WaitFor([&] { return rig.probe->callbacks.load() >= seen; }));
    while (counter.ticks < 100 && k.GetParam(kPerfLoopRec)->Value() != 0.0) loop.RunOnce();
    EXPECT_EQ(k.GetParam(kPerfLoopRec)->Value(), 0.0);
    EXPECT_EQ(counter.ticks, 1) << "the first idle tick after the audio saw the press releases it";
    // Free again: a new press is taken once the audio side has seen the release.
    const int released = rig.probe->callbacks.load() + 2;
    // A second press made before the audio thread has seen the release would not be accepted, so
    // the test waits two more buffers first.
    ASSERT_TRUE(WaitFor([&] { return rig.probe->callbacks.load() >= released; }));
    EXPECT_TRUE(k.PressMomentary(kPerfLoopRec));
    rig.host->CloseAudioStream();
}

}  // namespace
}  // namespace kit::app
