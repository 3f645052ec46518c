/*
 * Tests of the stream choice made at start-up. ChooseStream maps the saved AudioSettings onto a
 * fake device list and yields output and input indexes, a sample rate, and notes for each fallback
 * it took. NoAudioMessage and NoAudioLines build the text shown when nothing opens: with
 * Preferences advice it points to the dialog, with SettingsFile advice it names the file and its
 * keys. Device fills an AudioDeviceInfo in one call for the case tables.
 */
#include <gtest/gtest.h>

#include "kit/app/startup.h"
#include "tests/app/fake_devices.h"

namespace kit::app {
namespace {

AudioDeviceInfo Device(const char* name, std::uint32_t in, std::uint32_t out, std::vector<std::uint32_t> rates,
                       std::uint32_t preferred, bool defIn, bool defOut) {
    AudioDeviceInfo d;
    d.name = name;
    d.inputChannels = in;
    d.outputChannels = out;
    d.sampleRates = std::move(rates);
    d.preferredSampleRate = preferred;
    d.isDefaultInput = defIn;
    d.isDefaultOutput = defOut;
    return d;
}

TEST(ChooseStream, NamedDevicesDefaultsAndRates) {
    const std::vector<AudioDeviceInfo> devices = {
        Device("speakers", 0, 2, {44100, 48000}, 48000, false, true),
        Device("mic", 2, 0, {48000}, 48000, true, false),
        Device("interface", 2, 2, {96000}, 96000, false, false),
        Device("odd", 0, 2, {32000, 88200}, 0, false, false),
    };
    struct Case {
        const char* name;
        const char* outdev;
        const char* indev;
        std::uint32_t sr;
        std::uint32_t out, in, rate;
        std::size_t notes;
    };
    // Worked cases: empty names pick the default output "speakers" (index 0) and input "mic" (1),
    // and keep 44100. "interface" lacks 44100 and falls to its preferred 96000. Each missing name
    // adds one note. "mic" has no outputs. "odd" has no preferred rate, and 44100 is 12100 from
    // 32000 but 44100 from 88200, so 32000 wins.
    const Case cases[] = {
        {"defaults", "", "", 44100, 0, 1, 44100, 0},
        {"named device, rate it lacks: its preferred one", "interface", "interface", 44100, 2, 2, 96000, 1},
        {"missing names fall back to the defaults", "gone", "gone too", 48000, 0, 1, 48000, 2},
        {"a device without outputs is no output device", "mic", "", 44100, 0, 1, 44100, 1},
        {"no preferred rate: the nearest offered", "odd", "", 44100, 3, 1, 32000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Devices are assigned after construction, so each case starts from a fresh fake with this
        // same list.
        test::FakeAudioDevice audio({}, std::make_shared<test::Probe>());
        audio.devices = devices;
        AudioSettings s;
        s.outdev = c.outdev;
        s.indev = c.indev;
        s.sr = c.sr;
        const StreamChoice choice = ChooseStream(audio, s);
        ASSERT_TRUE(choice.ok);
        EXPECT_EQ(choice.outputDevice, c.out);
        EXPECT_EQ(choice.inputDevice, c.in);
        EXPECT_EQ(choice.sampleRate, c.rate);
        EXPECT_EQ(choice.notes.size(), c.notes);
    }
}

// The program's own ports (its JACK client, listed first and flagged as the default here) are never
// chosen, by name or as the default.
TEST(ChooseStream, TheProgramsOwnPortsAreNeverChosen) {
    test::FakeAudioDevice audio({}, std::make_shared<test::Probe>());
    // The own device sits at index 0 and claims both defaults, so only the exclusion leads to
    // index 1 for an empty name as well as for its own name.
    AudioDeviceInfo own = Device("Cobalt Heron", 2, 2, {48000}, 48000, true, true);
    own.own = true;
    audio.devices = {own, Device("system", 2, 2, {48000}, 48000, false, false)};
    for (const char* name : {"", "Cobalt Heron"}) {
        SCOPED_TRACE(name);
        AudioSettings s;
        s.outdev = s.indev = name;
        const StreamChoice choice = ChooseStream(audio, s);
        ASSERT_TRUE(choice.ok);
        EXPECT_EQ(choice.outputDevice, 1u);
        EXPECT_EQ(choice.inputDevice, 1u);
        EXPECT_EQ(choice.outputName, "system");
    }
}

// With a window the message points to the preferences dialog and names no settings key; without one the
// keys are the only way, and the console shows them in columns.
TEST(ChooseStream, NoDevicesSaysHowToChooseOne) {
    test::FakeAudioDevice audio({}, std::make_shared<test::Probe>());
    AppSettings settings;
    // No devices are assigned, so the choice fails and both messages describe that failure.
    const StreamChoice choice = ChooseStream(audio, settings.audio);
    EXPECT_FALSE(choice.ok);
    struct Case {
        NoAudioAdvice advice;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        {NoAudioAdvice::SettingsFile,
         {"no audio device could be opened", "/x/CobaltHeron/settings.ini", "[audio]",
          "outdev=", "driver=", "start again"},
         {"Preferences"}},
        {NoAudioAdvice::Preferences,
         {"no audio device could be opened", "File > Preferences...", "without a restart"},
         {"settings.ini", "[audio]", "outdev=", "driver=", "start again"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advice == NoAudioAdvice::Preferences ? "window" : "head-less");
        const std::string text =
            NoAudioMessage("Cobalt Heron", "alsa", choice, settings, "/x/CobaltHeron/settings.ini", &audio, c.advice);
        // rfind at position 0 checks that the text begins with the program name and the failure.
        EXPECT_EQ(text.rfind("Cobalt Heron: no audio device could be opened", 0), 0u) << text;
        for (const char* part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
        for (const char* part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << " in\n" << text;
        // The lines for a window: no line starts with spaces, and none holds a run of them (a proportional
        // font would never line such columns up).
        if (c.advice != NoAudioAdvice::Preferences) continue;
        for (const std::string& line :
             NoAudioLines("alsa", choice, settings, "/x/CobaltHeron/settings.ini", &audio, c.advice)) {
            EXPECT_NE(line.front(), ' ') << line;
            EXPECT_EQ(line.find("  "), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace kit::app
