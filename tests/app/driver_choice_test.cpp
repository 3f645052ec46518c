// Drivers whose one device is both input and output (ASIO), their buffer sizes, their requests for a new
// stream, and the reasons a stream does not open, through scripted devices.
#include <gtest/gtest.h>

#include "kit/app/preferences.h"
#include "kit/app/rt_devices.h"
#include "kit/app/startup.h"
#include "tests/app/fake_devices.h"

namespace kit::app {
namespace {

// Fills in only what the tests look at: every driver offers 44100 and 48000 Hz and prefers 48000,
// and `sizes` is the buffer-size list the driver reports, empty when it reports none.
AudioDeviceInfo Driver(const char* name, std::uint32_t in, std::uint32_t out, std::vector<std::uint32_t> sizes = {}) {
    AudioDeviceInfo d;
    d.name = name;
    d.inputChannels = in;
    d.outputChannels = out;
    d.sampleRates = {44100, 48000};
    d.preferredSampleRate = 48000;
    d.bufferSizes = std::move(sizes);
    return d;
}

// With granularity -1 the expected list is the powers of two from minimum to maximum, e.g.
// 64..1024 gives 64, 128, 256, 512, 1024, with the preferred 256 moved to the front and not
// repeated. A positive granularity steps from the minimum: 96, 192, …, 480. With granularity 1
// only the two ends and the powers of two between them are expected: 33, 64…1024, 2000.
TEST(AsioBufferSizes, PreferredFirstThenTheOthersTheDriverTakes) {
    struct Case {
        const char* name;
        long minimum, maximum, preferred, granularity;
        std::vector<std::uint32_t> sizes;
    };
    const Case cases[] = {
        {"powers of two", 64, 1024, 256, -1, {256, 64, 128, 512, 1024}},
        {"one size only", 512, 512, 512, 0, {512}},
        {"coarse steps", 96, 480, 192, 96, {192, 96, 288, 384, 480}},
        {"fine steps: the power-of-two sizes and the ends", 33, 2000, 300, 1, {300, 33, 64, 128, 256, 512, 1024, 2000}},
        {"a preferred size outside the range is still the driver's choice", 64, 128, 100, -1, {100, 64, 128}},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsioBufferSizes(c.minimum, c.maximum, c.preferred, c.granularity), c.sizes);
    }
}

TEST(AudioDriverTitle, DriversAreShownByTheirNamesAndUnknownKeysAsTheyAre) {
    const std::pair<const char*, const char*> cases[] = {
        {"asio", "ASIO"},        {"wasapi", "WASAPI"}, {"ds", "DirectSound"}, {"jack", "JACK"},
        {"pulse", "PulseAudio"}, {"alsa", "ALSA"},     {"auto", "Automatic"}, {"fake", "fake"}};
    // "fake" has no title of its own and is expected back unchanged.
    for (const auto& [key, title] : cases) EXPECT_EQ(AudioDriverTitle(key), title) << key;
}

// An ASIO driver is its own input: the settings' input name never picks another one, and a driver that
// gave no channels (it would not initialise when asked) is still taken by its name, so that opening it
// says why it fails.
TEST(ChooseStream, OneDeviceForBothTakesTheOutputsDriverAsInput) {
    // Default script: every open and start succeeds, so only the choice of devices is tested.
    test::FakeAudioDevice audio({}, std::make_shared<test::Probe>());
    audio.oneDevice = true;
    // Indices 0, 1 and 2; "Broken" has no channels on either side.
    audio.devices = {Driver("Card A", 2, 2), Driver("Card B", 8, 8), Driver("Broken", 0, 0)};
    struct Case {
        const char* outdev;
        const char* indev;
        std::uint32_t device;
    };
    // Each case gives the index expected for both sides. "Card B" wins over the indev "Card A". An
    // empty outdev gives 0, which is also the fake's default output. "Broken" is taken despite its
    // zero channels.
    for (const Case& c : {Case{"Card B", "Card A", 1}, Case{"", "Card B", 0}, Case{"Broken", "", 2}}) {
        SCOPED_TRACE(c.outdev);
        AudioSettings s;
        s.outdev = c.outdev;
        s.indev = c.indev;
        const StreamChoice choice = ChooseStream(audio, s);
        // An ASSERT inside the loop ends the whole test, not just this case.
        ASSERT_TRUE(choice.ok);
        EXPECT_EQ(choice.outputDevice, c.device);
        EXPECT_EQ(choice.inputDevice, c.device);
        EXPECT_EQ(choice.inputName, choice.outputName);
        EXPECT_TRUE(choice.notes.empty());
    }
}

// One host whose 2-in, 2-out TestPlugin and one-device fake share a Probe; the single driver "Card
// A" reports sizes 256, 64, 128, 512 in that order.
struct HostRig {
    std::shared_ptr<test::Probe> probe = std::make_shared<test::Probe>();
    std::unique_ptr<StandaloneHost> host;
    test::FakeAudioDevice* audio = nullptr;

    explicit HostRig(test::FakeScript script = {}) {
        host = std::make_unique<StandaloneHost>(std::make_unique<test::TestPlugin>(2, 2, probe));
        auto a = std::make_unique<test::FakeAudioDevice>(script, probe);
        // The raw pointer is taken before ownership moves to the host, and it is used only while
        // the host keeps this device.
        audio = a.get();
        audio->oneDevice = true;
        audio->devices = {Driver("Card A", 2, 2, {256, 64, 128, 512})};
        host->SetAudio(std::move(a));
    }
};

// A driver's request for a new stream reopens it with the running settings; when that fails the stream
// is closed and the message gives the driver's reason.
TEST(ReopenAfterReset, ReopensTheRunningStreamOrStopsItWithTheReason) {
    // A fresh rig for each outcome, so the failing pass starts from a stream that opened.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the reopen fails" : "the reopen succeeds");
        HostRig rig;
        // These settings match the open below, so the reopen uses the same driver, device, rate
        // and size.
        rig.host->settings.audio.driver = "asio";
        rig.host->settings.audio.outdev = "Card A";
        rig.host->settings.audio.sr = 48000;
        rig.host->settings.audio.buffer = 256;
        ASSERT_TRUE(rig.host->OpenAudioStream(0, 0, 48000, 256));
        // Waits for a callback so that the reset hits a stream that is actually running.
        ASSERT_TRUE(test::WaitFor([&] { return rig.probe->callbacks.load() > 0; }));
        // The count before the reset; the fake counts every OpenStream call, even one that throws,
        // so a failed reopen still raises it.
        const int opens = rig.probe->openAttempts.load();
        // From here on every OpenStream throws "open failed", which is the reason the message must
        // carry.
        rig.audio->failOpens = fails;

        const ResetOutcome reset = ReopenAfterReset(*rig.host);
        EXPECT_EQ(reset.playing, !fails);
        EXPECT_GT(rig.probe->openAttempts.load(), opens);
        EXPECT_NE(reset.message.find("driver asked for a reset"), std::string::npos) << reset.message;
        if (fails) {
            EXPECT_FALSE(rig.audio->IsStreamOpen());
            EXPECT_NE(reset.message.find("runs without sound"), std::string::npos) << reset.message;
            EXPECT_NE(reset.message.find("open failed"), std::string::npos) << reset.message;
        } else {
            EXPECT_TRUE(rig.audio->IsStreamRunning());
            // The script leaves deviceFrames at 0, so the device keeps the 256 frames that were
            // asked for.
            EXPECT_EQ(rig.host->BufferFrames(), 256u);
            EXPECT_NE(reset.message.find("\"Card A\", 48000 Hz, 256 frames"), std::string::npos) << reset.message;
            const int before = rig.probe->callbacks.load();
            // New callbacks after the reset show that the reopened stream delivers buffers.
            EXPECT_TRUE(test::WaitFor([&] { return rig.probe->callbacks.load() > before; }));
        }
    }
}

TEST(NoAudioMessage, AStreamThatDoesNotOpenGivesTheDriversReason) {
    test::FakeScript script;
    // Every open throws "open failed", and the host is expected to keep that text as OpenError.
    script.failOpenAlways = true;
    HostRig rig(script);
    EXPECT_FALSE(rig.host->OpenAudioStream(0, 0, 48000, 256));
    EXPECT_EQ(rig.host->OpenError(), "open failed");
    // The settings name no output, so the choice falls on "Card A", the only driver listed.
    const StreamChoice choice = ChooseStream(*rig.audio, rig.host->settings.audio);
    const std::string text = NoAudioMessage("Cobalt Heron", "asio", choice, rig.host->settings, {}, rig.audio,
                                            NoAudioAdvice::Preferences, rig.host->OpenError());
    EXPECT_NE(text.find("Tried: driver \"asio\", output \"Card A\""), std::string::npos) << text;
    EXPECT_NE(text.find("The driver said: open failed"), std::string::npos) << text;
}

// With a one-device driver the dialog's choices follow the output: its input is that driver, its buffer
// sizes are the driver's (preferred first), and an empty driver list is told apart from a default device.
TEST(PreferencesOneDevice, InputFollowsTheOutputAndBufferSizesAreTheDrivers) {
    HostRig rig;
    std::vector<AudioDeviceInfo> listed = {Driver("Card A", 2, 2, {256, 64, 128, 512}),
                                           Driver("Card B", 8, 8, {128, 32, 64})};
    DeviceMakers makers;
    makers.drivers = [] { return std::vector<std::string>{"auto", "asio"}; };
    // The maker ignores the driver key and the error text. It builds a new fake from `listed`,
    // read by reference at each call, so clearing `listed` later changes only devices made after
    // that.
    makers.audio = [&](const std::string&, std::string&) -> std::unique_ptr<IAudioDevice> {
        auto a = std::make_unique<test::FakeAudioDevice>(test::FakeScript{}, rig.probe);
        a->oneDevice = true;
        a->devices = listed;
        return a;
    };
    // Starts on "auto" so that SetDriver("asio") is a change of driver.
    rig.host->settings.audio.driver = "auto";
    Preferences prefs(*rig.host, {}, makers);
    prefs.SetDriver("asio");
    EXPECT_TRUE(prefs.OneDeviceForBoth());
    EXPECT_FALSE(prefs.NoDevices());
    // Choosing the output also sets the edited input to the same name.
    prefs.SetOutputDevice("Card B");
    EXPECT_EQ(prefs.Edited().audio.indev, "Card B");
    // The choices are Card B's own sizes, in the driver's order, with the preferred size first.
    EXPECT_EQ(prefs.BufferChoices(), (std::vector<std::uint32_t>{128, 32, 64}));
    prefs.SetOutputDevice("Card A");
    EXPECT_EQ(prefs.BufferChoices(), (std::vector<std::uint32_t>{256, 64, 128, 512}));
    EXPECT_EQ(prefs.Edited().audio.indev, "Card A");

    listed.clear();
    // Switching away and back makes the dialog build a new device, which now lists no drivers.
    prefs.SetDriver("auto");
    prefs.SetDriver("asio");
    EXPECT_TRUE(prefs.NoDevices());
    // With no devices, the general size list from Preferences::BufferSizes is offered.
    EXPECT_EQ(prefs.BufferChoices(), Preferences::BufferSizes());
}

}  // namespace
}  // namespace kit::app
