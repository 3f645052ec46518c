#include "kit/app/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include "kit/app/app_loop.h"
#include "kit/app/rt_devices.h"
#if HERON_APP_WINDOW
#include "kit/app/standalone_ui.h"
#endif
#include "platform/debug_output.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"

namespace kit::app {
namespace {

// A message to the user: standard error (the terminal or console that started the program), and on
// Windows also the debug channel, since a program started from the desktop has no console.
void Say(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::fputs(buffer, stderr);
#ifdef _WIN32
    heron::platform::DebugOutputText(buffer);
#endif
}

std::string Quoted(const std::string& s) {
    std::string q(1, '"');
    q += s;
    q += '"';
    return q;
}

// False also for the program's own ports, which are no device to choose.
bool TryInfo(IAudioDevice& audio, std::uint32_t id, AudioDeviceInfo& info) {
    try {
        info = audio.DeviceInfo(id);
        return !info.own;
    } catch (...) {
        return false;
    }
}

// Probing a device can be slow (JACK opens a client for each query), so each is probed once.
struct Probed {
    bool ok = false;
    AudioDeviceInfo info;
};

// The device named name with channels on the wanted side, or the default one. anyChannels: a device
// that names no channels is taken by its name too (an ASIO driver that would not initialise when asked
// for them: opening it says why).
std::uint32_t PickDevice(const std::vector<Probed>& devices, const std::string& name, bool input,
                         std::string& pickedName, std::vector<std::string>& notes, bool anyChannels = false) {
    if (!name.empty()) {
        for (std::uint32_t id = 0; id < devices.size(); ++id) {
            const Probed& d = devices[id];
            if (!d.ok || d.info.name != name) continue;
            if (!anyChannels && (input ? d.info.inputChannels : d.info.outputChannels) == 0) continue;
            pickedName = d.info.name;
            return id;
        }
        notes.push_back(std::string(input ? "input" : "output") + " device " + Quoted(name) +
                        " not found; using the default one");
    }
    // The default device from the probes already made (asking the driver would probe every device
    // again); failing a flagged one, the first with channels on that side.
    std::uint32_t id = 0;
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass)
        for (std::uint32_t i = 0; i < devices.size() && !found; ++i) {
            const AudioDeviceInfo& info = devices[i].info;
            const bool flagged = input ? info.isDefaultInput : info.isDefaultOutput;
            const bool usable = (input ? info.inputChannels : info.outputChannels) > 0;
            if (devices[i].ok && usable && (flagged || pass == 1)) {
                id = i;
                found = true;
            }
        }
    if (id < devices.size() && devices[id].ok) pickedName = devices[id].info.name;
    return id;
}

}  // namespace

StreamChoice ChooseStream(IAudioDevice& audio, const AudioSettings& settings) {
    StreamChoice choice;
    std::uint32_t count = 0;
    try {
        count = audio.DeviceCount();
    } catch (...) {}
    if (count == 0) {
        choice.error = "the driver has no audio devices";
        return choice;
    }
    std::vector<Probed> devices(count);
    for (std::uint32_t id = 0; id < count; ++id) devices[id].ok = TryInfo(audio, id, devices[id].info);
    bool oneDevice = false;
    try {
        oneDevice = audio.OneDeviceForBoth();
    } catch (...) {}
    choice.outputDevice = PickDevice(devices, settings.outdev, false, choice.outputName, choice.notes, oneDevice);
    if (oneDevice) {
        // The input is the output's device, whatever the settings name.
        choice.inputDevice = choice.outputDevice;
        choice.inputName = choice.outputName;
    } else {
        choice.inputDevice = PickDevice(devices, settings.indev, true, choice.inputName, choice.notes);
    }

    choice.sampleRate = settings.sr;
    const AudioDeviceInfo info = choice.outputDevice < count && devices[choice.outputDevice].ok
                                     ? devices[choice.outputDevice].info
                                     : AudioDeviceInfo{};
    if (!info.sampleRates.empty() &&
        std::find(info.sampleRates.begin(), info.sampleRates.end(), settings.sr) == info.sampleRates.end()) {
        if (info.preferredSampleRate != 0) {
            choice.sampleRate = info.preferredSampleRate;
        } else {
            auto distance = [&](std::uint32_t r) { return r > settings.sr ? r - settings.sr : settings.sr - r; };
            choice.sampleRate =
                *std::min_element(info.sampleRates.begin(), info.sampleRates.end(),
                                  [&](std::uint32_t a, std::uint32_t b) { return distance(a) < distance(b); });
        }
        choice.notes.push_back("the output device does not offer " + std::to_string(settings.sr) + " Hz; using " +
                               std::to_string(choice.sampleRate) + " Hz");
    }
    choice.ok = true;
    return choice;
}

std::vector<std::string> NoAudioLines(const std::string& driver, const StreamChoice& choice,
                                      const AppSettings& settings, const std::filesystem::path& settingsFile,
                                      IAudioDevice* audio, NoAudioAdvice advice, const std::string& reason) {
    std::vector<std::string> lines = {"No audio device could be opened; the program runs without sound."};
    std::string tried = "Tried: driver " + Quoted(driver);
    if (choice.ok) {
        tried += ", output " + Quoted(choice.outputName) + ", input " + Quoted(choice.inputName) + ", " +
                 std::to_string(choice.sampleRate) + " Hz, " + std::to_string(settings.audio.buffer) + " frames";
    } else if (!choice.error.empty()) {
        tried += " (" + choice.error + ")";
    }
    lines.push_back(tried + ".");
    if (!reason.empty()) lines.push_back("The driver said: " + reason);
    if (audio) {
        std::uint32_t count = 0;
        try {
            count = audio->DeviceCount();
        } catch (...) {}
        AudioDeviceInfo info;
        for (std::uint32_t id = 0; id < count; ++id)
            if (TryInfo(*audio, id, info))
                lines.push_back("Device " + Quoted(info.name) + ": " + std::to_string(info.outputChannels) + " out, " +
                                std::to_string(info.inputChannels) + " in.");
#ifdef _WIN32
        bool oneDevice = false;
        try {
            oneDevice = audio->OneDeviceForBoth();
        } catch (...) {}
        if (count == 0) lines.push_back(oneDevice ? "No ASIO driver is installed." : "This driver offers no devices.");
#else
        if (count == 0) lines.push_back("This driver offers no devices (\"jack\" needs a running JACK server).");
#endif
    }
    if (advice == NoAudioAdvice::Preferences) {
        // The dialog lists every driver's devices and opens the chosen one at once.
        lines.push_back("Choose a device in File > Preferences... (it plays at once, without a restart).");
        return lines;
    }
    // Without a window the settings file is the only way to another device; the console that shows this
    // has a fixed-width font, so the keys' notes line up.
    lines.push_back("Choose the devices in " +
                    (settingsFile.empty() ? std::string("settings.ini") : heron::platform::PathToUtf8(settingsFile)) +
                    ", then start again:");
    lines.push_back("  [audio]");
#ifdef _WIN32
    lines.push_back("  driver=auto        (auto, wasapi, ds or asio)");
#else
    lines.push_back("  driver=auto        (auto, jack, pulse or alsa)");
#endif
    lines.push_back("  outdev=NAME        (a device name of the driver; empty for its default device)");
    lines.push_back("  indev=NAME");
    lines.push_back("  sr=44100");
    lines.push_back("  buffer=512");
    return lines;
}

std::string NoAudioMessage(const std::string& programName, const std::string& driver, const StreamChoice& choice,
                           const AppSettings& settings, const std::filesystem::path& settingsFile, IAudioDevice* audio,
                           NoAudioAdvice advice, const std::string& reason) {
    const std::vector<std::string> lines = NoAudioLines(driver, choice, settings, settingsFile, audio, advice, reason);
    // The first line names the program, as every line it prints does; the rest stand under it.
    std::string first = lines.front();
    first.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(first.front())));
    std::string m = programName + ": " + first + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) m += "  " + lines[i] + "\n";
    return m;
}

ResetOutcome ReopenAfterReset(StandaloneHost& host) {
    ResetOutcome outcome;
    IAudioDevice* audio = host.Audio();
    if (!audio) return outcome;
    std::string driver = host.activeSettings.audio.driver;
    try {
        driver = audio->DriverName();
    } catch (...) {}
    host.settings = host.activeSettings;
    const AudioSettings& settings = host.activeSettings.audio;
    try {
        host.CloseAudioStream();
    } catch (...) {}
    const StreamChoice choice = ChooseStream(*audio, settings);
    outcome.playing =
        choice.ok && host.OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate, settings.buffer);
    const std::string asked = host.names.name + ": the " + AudioDriverTitle(driver) + " driver asked for a reset";
    if (outcome.playing) {
        outcome.message = asked + "; playing again through " + Quoted(choice.outputName) + ", " +
                          std::to_string(static_cast<long>(host.SampleRate())) + " Hz, " +
                          std::to_string(host.BufferFrames()) + " frames.\n";
        return outcome;
    }
    const std::string reason = choice.ok ? host.OpenError() : choice.error;
    // A stream that opened but did not start stays open otherwise.
    try {
        host.CloseAudioStream();
    } catch (...) {}
    outcome.message = asked + ", and its stream could not be opened again; the program runs without sound.\n";
    if (!reason.empty()) outcome.message += "  The driver said: " + reason + "\n";
    outcome.message += "  Choose a device in File > Preferences.\n";
    return outcome;
}

std::string OpenMidiPortByName(IMidiPort& port, const std::string& name, const std::string& ourPortName) {
    try {
        const std::uint32_t count = port.PortCount();
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < count; ++i) names.push_back(port.PortName(i));
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end())
            it = std::find_if(names.begin(), names.end(),
                              [&](const std::string& n) { return n.find(name) != std::string::npos; });
        if (it == names.end()) {
            std::string e = "MIDI port " + Quoted(name) + " not found; ports:";
            for (const auto& n : names) {
                e += ' ';
                e += Quoted(n);
            }
            return names.empty() ? e + " none" : e;
        }
        port.OpenPort(static_cast<std::uint32_t>(it - names.begin()), ourPortName);
        return {};
    } catch (const std::exception& e) {
        return std::string("MIDI port ") + Quoted(name) + ": " + e.what();
    } catch (...) {
        return "MIDI port " + Quoted(name) + " could not be opened";
    }
}

namespace {

// The settings file's choices; a file that is missing or damaged is filled in, one that cannot be read
// is left as it is.
AppSettings LoadSettings(const ProgramNames& names, const std::filesystem::path& settingsFile) {
    const char* program = names.name.c_str();
    SettingsFile file;
    if (settingsFile.empty()) {
        Say("%s: neither XDG_CONFIG_HOME nor HOME is set; using the default settings.\n", program);
    } else if (!file.Load(settingsFile)) {
        if (file.Unreadable()) {
            // The user's file may hold choices we could not see: keep it as it is.
            Say("%s: the settings file %s could not be read; using the default settings without changing it.\n",
                program, heron::platform::PathToUtf8(settingsFile).c_str());
        } else {
            // A value the user typed and we refused is named, or the default would pass unnoticed.
            const std::string refused = file.RefusedMessage(settingsFile);
            for (std::size_t start = 0; start < refused.size();) {
                const std::size_t end = refused.find('\n', start);
                Say("%s: %s\n", program, refused.substr(start, end - start).c_str());
                start = end == std::string::npos ? refused.size() : end + 1;
            }
            // Fill in what was missing or damaged, so the user finds every key to edit.
            const std::string error = file.Save(settingsFile);
            if (!error.empty()) Say("%s: %s\n", program, error.c_str());
        }
    }
    return file.settings;
}

// The host with its plug-in, or null (said why) when the plug-in cannot be made.
std::unique_ptr<StandaloneHost> MakeHost(const ProgramNames& names, const PluginFactory& makePlugin,
                                         const AppSettings& settings) {
    const char* program = names.name.c_str();
    std::unique_ptr<StandaloneHost> host;
    try {
        std::unique_ptr<IAppPlugin> plugin = NewPlugin(makePlugin);
        if (!plugin) {
            Say("%s: out of memory while creating the plug-in.\n", program);
            return nullptr;
        }
        host = std::make_unique<StandaloneHost>(std::move(plugin));
    } catch (const std::exception& e) {
        Say("%s: the plug-in could not be created: %s\n", program, e.what());
        return nullptr;
    } catch (...) {
        Say("%s: the plug-in could not be created.\n", program);
        return nullptr;
    }
    host->settings = settings;
    host->names = names;
    return host;
}

// What the start-up's audio gave: the driver's name, the devices chosen and whether a stream plays.
struct AudioStart {
    std::string driver;
    StreamChoice choice;
    bool playing = false;
};

// Opens the settings' audio device and says what plays; without sound the message waits for the window
// (with one it points to the preferences dialog, without to the settings file's keys).
AudioStart StartAudio(StandaloneHost& host, const AppSettings& settings) {
    const char* program = host.names.name.c_str();
    AudioStart start;
    std::string error;
    std::unique_ptr<IAudioDevice> audio = MakeRtAudioDevice(settings.audio.driver, host.names.name, error);
    start.driver = settings.audio.driver;
    if (audio) {
        try {
            start.driver = audio->DriverName();
        } catch (...) {}
        start.choice = ChooseStream(*audio, settings.audio);
        host.SetAudio(std::move(audio));
        if (start.choice.ok)
            start.playing = host.OpenAudioStream(start.choice.inputDevice, start.choice.outputDevice,
                                                 start.choice.sampleRate, settings.audio.buffer);
    } else {
        start.choice.error = error;
    }
    for (const auto& note : start.choice.notes) Say("%s: %s.\n", program, note.c_str());
    if (start.playing) {
        Say("%s: playing through %s, output \"%s\"%s, %.0f Hz, %u frames.\n", program,
            AudioDriverTitle(start.driver).c_str(), start.choice.outputName.c_str(),
            host.ActiveInputChannels() > 0 ? (", input \"" + start.choice.inputName + "\"").c_str() : ", no input",
            host.SampleRate(), host.BufferFrames());
    }
    return start;
}

// Opens the settings' MIDI ports, through the back-end that goes with the audio driver.
void StartMidi(StandaloneHost& host, const AppSettings& settings, const std::string& driver,
               const std::filesystem::path& settingsFile) {
    const std::string& program = host.names.name;
    std::string error;
    if (settings.midi.indev != "off") {
        std::unique_ptr<IMidiInput> in = MakeRtMidiInput(driver, program, error);
        std::string e = in ? OpenMidiPortByName(*in, settings.midi.indev, program + " In") : error;
        if (e.empty() && !host.SetMidiInput(std::move(in), settings.midi.inchan))
            e = "the MIDI input refused its callback";
        if (!e.empty()) {
            Say("%s: no MIDI input: %s. Choose one with [midi] indev= in %s.\n", program.c_str(), e.c_str(),
                heron::platform::PathToUtf8(settingsFile).c_str());
        }
    }
    if (settings.midi.outdev != "off") {
        std::unique_ptr<IMidiOutput> out = MakeRtMidiOutput(driver, program, error);
        const std::string e = out ? OpenMidiPortByName(*out, settings.midi.outdev, program + " Out") : error;
        if (e.empty()) host.SetMidiOutput(std::move(out));
        else Say("%s: no MIDI output: %s.\n", program.c_str(), e.c_str());
    }
}

#if HERON_APP_WINDOW
// Opens the main window where there is a display, and tells the user how to quit and, without sound,
// what to change.
void ShowWindow(StandaloneUi& ui, StandaloneHost& host, const AudioStart& audio, const AppSettings& settings,
                const std::filesystem::path& settingsFile) {
    const char* program = host.names.name.c_str();
    std::string whyNot;
#ifdef _WIN32
    // Windows always has its desktop.
    const bool haveDisplay = true;
#else
    const char* display = std::getenv("DISPLAY");
    const bool haveDisplay = display && *display;
#endif
    bool windowShown = false;
    if (!haveDisplay) {
        Say("%s: no display (DISPLAY is not set): running without a window; press Ctrl+C to quit.\n", program);
    } else if (!ui.OpenMainWindow(nullptr, whyNot)) {
        Say("%s: no window (%s): running without one; press Ctrl+C to quit.\n", program, whyNot.c_str());
    } else {
        windowShown = true;
    }
    const NoAudioAdvice advice = windowShown ? NoAudioAdvice::Preferences : NoAudioAdvice::SettingsFile;
    if (!audio.playing)
        Say("%s", NoAudioMessage(host.names.name, audio.driver, audio.choice, settings, settingsFile, host.Audio(),
                                 advice, host.OpenError())
                      .c_str());
    if (windowShown) {
        Say("%s: close the window, choose File > Quit or press Ctrl+Q in it; or press Ctrl+C here to quit.\n", program);
#ifdef _WIN32
        // Once, over the main window, without stopping the loop (a message box would: nothing would
        // quit or raise the program until someone answered it). A program started from the desktop has
        // no console to read the message in.
        if (!audio.playing) {
            std::string text;
            for (const std::string& line : NoAudioLines(audio.driver, audio.choice, settings, settingsFile,
                                                        host.Audio(), advice, host.OpenError()))
                text += (text.empty() ? "" : "\n") + line;
            ui.ShowNotice(host.names.name + ": no sound", text, {"Preferences...", [&ui] { ui.OpenPreferences(); }});
        }
#endif
    }
}
#endif

// What the loop watches besides the windows: quit signals (the path of a closed main window), a second
// start's request to come to the front, and a driver's request for a new stream (ASIO's reset), answered
// here on this thread.
void Watch(heron::platform::EventLoop& loop, heron::platform::QuitSignals& quitSignals,
           heron::platform::SingleInstance& instance, std::unique_ptr<StandaloneHost>& owner,
           const std::function<void()>& requestQuit, const std::function<void()>& raise,
           const std::function<void(const std::string&)>& showNoSound) {
    loop.AddFd(quitSignals.Fd(), [&quitSignals, requestQuit] {
        if (quitSignals.Take()) requestQuit();
    });
    if (quitSignals.Fd() < 0)
        loop.AddTimer(0.2, [&quitSignals, requestQuit] {
            if (quitSignals.Take()) requestQuit();
        });
    loop.AddFd(instance.Fd(), [&instance, raise] {
        if (instance.TakeFrontRequest()) raise();
    });
    // A device reset is rare and a few frames' delay in answering it unnoticeable: the check rides on
    // the frames' wake-ups.
    loop.AddTimer(
        0.25,
        [&owner, showNoSound] {
            if (!owner || !owner->Audio() || !owner->Audio()->TakeResetRequest()) return;
            const ResetOutcome reset = ReopenAfterReset(*owner);
            Say("%s", reset.message.c_str());
            if (!reset.playing && showNoSound) showNoSound(reset.message);
        },
        0.125, 0.125);
}

// Ends the host after the loop: the program's exit code. A shutdown that did not finish cleanly leaves
// at once.
int ShutDown(std::unique_ptr<StandaloneHost>& owner, heron::platform::QuitSignals& quitSignals) {
    const QuitResult quit = OnMainWindowDestroy(owner);
    // A console's close (Windows) waits for this before the system ends the process.
    quitSignals.ShutdownFinished();
    if (!quit.clean) {
        // A worker may still be inside a driver: leave without running static destructors under it.
        std::fflush(nullptr);
        std::_Exit(quit.exitCode);
    }
    return quit.exitCode;
}

}  // namespace

int RunStandalone(const ProgramNames& names, const PluginFactory& makePlugin) {
    // Every message must show as it happens, also in a log file or a pipe that someone watches: the
    // Windows C runtime fully buffers stderr there, so a program that runs for hours would say nothing.
    heron::platform::UseParentConsole();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // SIGINT and SIGTERM reach the loop below as a descriptor; blocked before any thread starts, so
    // that device threads inherit the mask and never run a handler.
    heron::platform::QuitSignals quitSignals;

    heron::platform::SingleInstance instance(names.folder);
    if (!instance.Acquire()) {
        const bool asked = instance.AskHolderToFront();
        Say("%s is already running%s.\n", names.name.c_str(), asked ? "; it was asked to come to the front" : "");
        return 0;
    }

    const std::filesystem::path settingsFile = SettingsFilePath(names.folder);
    const AppSettings settings = LoadSettings(names, settingsFile);
    std::unique_ptr<StandaloneHost> owner = MakeHost(names, makePlugin, settings);
    if (!owner) return 1;
    const AudioStart audio = StartAudio(*owner, settings);
    StartMidi(*owner, settings, audio.driver, settingsFile);

    heron::platform::EventLoop loop;
    AddPluginIdle(loop, *owner->Plugin());
#if HERON_APP_WINDOW
    StandaloneUi ui(loop, *owner, settingsFile, RtDeviceMakers(names.name));
    // Windows ends the process once the session's end has been told to the window: the same shutdown,
    // with its limit, then out.
    ui.onEndSession = [&] {
        const QuitResult quit = OnMainWindowDestroy(owner);
        quitSignals.ShutdownFinished();
        std::fflush(nullptr);
        std::_Exit(quit.exitCode);
    };
    ShowWindow(ui, *owner, audio, settings, settingsFile);
    // Quit signals take the path of a closed main window.
    const std::function<void()> requestQuit = [&ui] { ui.RequestQuit(); };
    const std::function<void()> raise = [&ui] { ui.Raise(); };
#else
    // A build without a window back-end always runs head-less.
    Say("%s: running without a window; press Ctrl+C to quit.\n", names.name.c_str());
    if (!audio.playing)
        Say("%s", NoAudioMessage(names.name, audio.driver, audio.choice, settings, settingsFile, owner->Audio(),
                                 NoAudioAdvice::SettingsFile, owner->OpenError())
                      .c_str());
    const std::function<void()> requestQuit = [&loop] { loop.Quit(); };
    const std::function<void()> raise = [] {};
#endif
    // A stream the driver's reset left stopped is told over the main window (Windows: a program
    // started from the desktop has no console).
    std::function<void(const std::string&)> showNoSound;
#if HERON_APP_WINDOW && defined(_WIN32)
    showNoSound = [&ui, &names](const std::string& message) {
        const std::string prefix = names.name + ": ";
        ui.ShowNotice(names.name + ": no sound",
                      message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
    };
#endif
    Watch(loop, quitSignals, instance, owner, requestQuit, raise, showNoSound);
    loop.Run();
#if HERON_APP_WINDOW
    // The editor holds the plug-in: it closes before the host goes.
    ui.CloseWindows();
#endif
    return ShutDown(owner, quitSignals);
}

}  // namespace kit::app
