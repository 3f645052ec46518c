// The preferences against scripted devices: what the dialog's rate and buffer fields show when a device
// runs at other values than the settings ask for.
#include <gtest/gtest.h>

#include "kit/app/preferences.h"
#include "kit/app/startup.h"
#include "tests/app/fake_devices.h"

namespace kit::app {
namespace {

using test::FakeAudioDevice;
using test::FakeScript;
using test::Probe;
using test::TestPlugin;

struct PrefsRig {
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<StandaloneHost> host;

    // A host whose one output device offers rates and insists on deviceFrames (0: takes any), opened
    // from the settings as the program opens it at start-up when open is true.
    PrefsRig(std::vector<std::uint32_t> rates, unsigned deviceFrames, bool open) {
        host = std::make_unique<StandaloneHost>(std::make_unique<TestPlugin>(2, 2, probe));
        FakeScript script;
        script.deviceFrames = deviceFrames;
        auto audio = std::make_unique<FakeAudioDevice>(script, probe);
        AudioDeviceInfo d;
        d.name = "Card";
        d.inputChannels = d.outputChannels = 2;
        d.sampleRates = std::move(rates);
        d.preferredSampleRate = d.sampleRates.back();
        d.isDefaultInput = d.isDefaultOutput = true;
        audio->devices = {d};
        host->SetAudio(std::move(audio));
        host->settings.audio.driver = "fake";
        if (!open) return;
        const StreamChoice choice = ChooseStream(*host->Audio(), host->settings.audio);
        EXPECT_TRUE(choice.ok) << choice.error;
        EXPECT_TRUE(host->OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate,
                                          host->settings.audio.buffer));
    }
    ~PrefsRig() { host->CloseAudioStream(); }

    DeviceMakers Makers() {
        DeviceMakers m;
        m.drivers = [] { return std::vector<std::string>{"fake"}; };
        return m;
    }
};

TEST(PreferencesShown, TheRunningRateAndBufferWithTheRequestApart) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> rates;
        unsigned deviceFrames;
        bool open;
        std::uint32_t rate, frames;
        const char *rateNote, *bufferNote;
    };
    // The settings ask for their defaults, 44100 Hz and 512 frames.
    const Case cases[] = {
        {"the device decides both (a JACK server)",
         {48000},
         256,
         true,
         48000,
         256,
         "requested 44100 Hz",
         "requested 512 frames"},
        {"the device gives what was asked", {44100, 48000}, 0, true, 44100, 512, "", ""},
        {"only the period differs", {44100}, 1024, true, 44100, 1024, "", "requested 512 frames"},
        {"no stream runs: the request", {48000}, 256, false, 44100, 512, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefsRig rig(c.rates, c.deviceFrames, c.open);
        Preferences prefs(*rig.host, {}, rig.Makers());
        EXPECT_EQ(prefs.ShownSampleRate(), c.rate);
        EXPECT_EQ(prefs.ShownBufferFrames(), c.frames);
        EXPECT_EQ(prefs.SampleRateNote(), c.rateNote);
        EXPECT_EQ(prefs.BufferNote(), c.bufferNote);
        const auto rates = prefs.SampleRates();
        EXPECT_NE(std::find(rates.begin(), rates.end(), c.rate), rates.end()) << "the shown rate is choosable";
        // Showing what runs leaves the settings' request as it was: OK with nothing changed reopens nothing.
        EXPECT_EQ(prefs.Edited().audio.sr, 44100u);
        EXPECT_EQ(prefs.Edited().audio.buffer, 512u);
        const int opens = rig.probe->openAttempts.load();
        EXPECT_EQ(prefs.Ok(), "");
        EXPECT_EQ(rig.probe->openAttempts.load(), opens);
    }
}

TEST(PreferencesShown, AChoiceShowsItselfUntilAppliedThenWhatRuns) {
    PrefsRig rig({48000, 96000}, 256, true);
    Preferences prefs(*rig.host, {}, rig.Makers());
    prefs.SetSampleRate(96000);
    prefs.SetBufferFrames(1024);
    EXPECT_EQ(prefs.ShownSampleRate(), 96000u);
    EXPECT_EQ(prefs.ShownBufferFrames(), 1024u);
    EXPECT_EQ(prefs.SampleRateNote(), "");
    EXPECT_EQ(prefs.BufferNote(), "");
    // Applied: the device takes the rate but keeps its own period, which the dialog then shows.
    const std::string status = prefs.Apply();
    EXPECT_NE(status.find("96000 Hz, 256 frames"), std::string::npos) << status;
    EXPECT_EQ(prefs.ShownSampleRate(), 96000u);
    EXPECT_EQ(prefs.ShownBufferFrames(), 256u);
    EXPECT_EQ(prefs.BufferNote(), "requested 1024 frames");
}

}  // namespace
}  // namespace kit::app
