#include "kit/app/startup.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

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

constexpr const char* kInstanceName = "CobaltHeron";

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

// The device named name with channels on the wanted side, or the default one.
std::uint32_t PickDevice(const std::vector<Probed>& devices, const std::string& name, bool input,
                         std::string& pickedName, std::vector<std::string>& notes) {
    if (!name.empty()) {
        for (std::uint32_t id = 0; id < devices.size(); ++id) {
            const Probed& d = devices[id];
            if (!d.ok || d.info.name != name) continue;
            if ((input ? d.info.inputChannels : d.info.outputChannels) == 0) continue;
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
    choice.outputDevice = PickDevice(devices, settings.outdev, false, choice.outputName, choice.notes);
    choice.inputDevice = PickDevice(devices, settings.indev, true, choice.inputName, choice.notes);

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

std::string NoAudioMessage(const std::string& driver, const StreamChoice& choice, const AppSettings& settings,
                           const std::filesystem::path& settingsFile, IAudioDevice* audio) {
    std::string m = "Cobalt Heron: no audio device could be opened; the program runs without sound.\n";
    m += "  Tried: driver " + Quoted(driver);
    if (choice.ok) {
        m += ", output " + Quoted(choice.outputName) + ", input " + Quoted(choice.inputName) + ", " +
             std::to_string(choice.sampleRate) + " Hz, " + std::to_string(settings.audio.buffer) + " frames";
    } else if (!choice.error.empty()) {
        m += " (" + choice.error + ")";
    }
    m += ".\n";
    if (audio) {
        std::uint32_t count = 0;
        try {
            count = audio->DeviceCount();
        } catch (...) {}
        AudioDeviceInfo info;
        for (std::uint32_t id = 0; id < count; ++id)
            if (TryInfo(*audio, id, info))
                m += "  Device " + Quoted(info.name) + ": " + std::to_string(info.outputChannels) + " out, " +
                     std::to_string(info.inputChannels) + " in\n";
#ifdef _WIN32
        if (count == 0) m += "  This driver offers no devices.\n";
#else
        if (count == 0) m += "  This driver offers no devices (\"jack\" needs a running JACK server).\n";
#endif
    }
    m += "  Choose the devices in " +
         (settingsFile.empty() ? std::string("settings.ini") : heron::platform::PathToUtf8(settingsFile)) +
         ", then start again:\n"
         "    [audio]\n"
#ifdef _WIN32
         "    driver=auto        (auto, wasapi or ds)\n"
#else
         "    driver=auto        (auto, jack, pulse or alsa)\n"
#endif
         "    outdev=NAME        (a device name of the driver; empty for its default device)\n"
         "    indev=NAME\n"
         "    sr=44100\n"
         "    buffer=512\n";
    return m;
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

int RunStandalone(const PluginFactory& makePlugin) {
    // Every message must show as it happens, also in a log file or a pipe that someone watches: the
    // Windows C runtime fully buffers stderr there, so a program that runs for hours would say nothing.
    heron::platform::UseParentConsole();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // SIGINT and SIGTERM reach the loop below as a descriptor; blocked before any thread starts, so
    // that device threads inherit the mask and never run a handler.
    heron::platform::QuitSignals quitSignals;

    heron::platform::SingleInstance instance(kInstanceName);
    if (!instance.Acquire()) {
        const bool asked = instance.AskHolderToFront();
        Say("Cobalt Heron is already running%s.\n", asked ? "; it was asked to come to the front" : "");
        return 0;
    }

    const std::filesystem::path settingsFile = SettingsFilePath();
    SettingsFile file;
    if (settingsFile.empty()) {
        Say("Cobalt Heron: neither XDG_CONFIG_HOME nor HOME is set; using the default settings.\n");
    } else if (!file.Load(settingsFile)) {
        if (file.Unreadable()) {
            // The user's file may hold choices we could not see: keep it as it is.
            Say("Cobalt Heron: the settings file %s could not be read; using the default settings "
                "without changing it.\n",
                heron::platform::PathToUtf8(settingsFile).c_str());
        } else {
            // A value the user typed and we refused is named, or the default would pass unnoticed.
            const std::string refused = file.RefusedMessage(settingsFile);
            for (std::size_t start = 0; start < refused.size();) {
                const std::size_t end = refused.find('\n', start);
                Say("Cobalt Heron: %s\n", refused.substr(start, end - start).c_str());
                start = end == std::string::npos ? refused.size() : end + 1;
            }
            // Fill in what was missing or damaged, so the user finds every key to edit.
            const std::string error = file.Save(settingsFile);
            if (!error.empty()) Say("Cobalt Heron: %s\n", error.c_str());
        }
    }
    const AppSettings settings = file.settings;

    std::unique_ptr<StandaloneHost> owner;
    try {
        std::unique_ptr<IAppPlugin> plugin = NewPlugin(makePlugin);
        if (!plugin) {
            Say("Cobalt Heron: out of memory while creating the plug-in.\n");
            return 1;
        }
        owner = std::make_unique<StandaloneHost>(std::move(plugin));
    } catch (const std::exception& e) {
        Say("Cobalt Heron: the plug-in could not be created: %s\n", e.what());
        return 1;
    } catch (...) {
        Say("Cobalt Heron: the plug-in could not be created.\n");
        return 1;
    }
    owner->settings = settings;

    std::string error;
    std::unique_ptr<IAudioDevice> audio = MakeRtAudioDevice(settings.audio.driver, error);
    std::string driver = settings.audio.driver;
    StreamChoice choice;
    bool playing = false;
    if (audio) {
        try {
            driver = audio->DriverName();
        } catch (...) {}
        choice = ChooseStream(*audio, settings.audio);
        owner->SetAudio(std::move(audio));
        if (choice.ok)
            playing = owner->OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate,
                                             settings.audio.buffer);
    } else {
        choice.error = error;
    }
    for (const auto& note : choice.notes) Say("Cobalt Heron: %s.\n", note.c_str());
    // Kept for the window: a program started from the desktop has no console to read it in.
    std::string noAudio;
    if (!playing) {
        noAudio = NoAudioMessage(driver, choice, settings, settingsFile, owner->Audio());
        Say("%s", noAudio.c_str());
    } else {
        Say("Cobalt Heron: playing through %s, output \"%s\"%s, %.0f Hz, %u frames.\n", driver.c_str(),
            choice.outputName.c_str(),
            owner->ActiveInputChannels() > 0 ? (", input \"" + choice.inputName + "\"").c_str() : ", no input",
            owner->SampleRate(), owner->BufferFrames());
    }

    if (settings.midi.indev != "off") {
        std::unique_ptr<IMidiInput> in = MakeRtMidiInput(driver, error);
        std::string e = in ? OpenMidiPortByName(*in, settings.midi.indev, "Cobalt Heron In") : error;
        if (e.empty() && !owner->SetMidiInput(std::move(in), settings.midi.inchan))
            e = "the MIDI input refused its callback";
        if (!e.empty()) {
            Say("Cobalt Heron: no MIDI input: %s. Choose one with [midi] indev= in %s.\n", e.c_str(),
                heron::platform::PathToUtf8(settingsFile).c_str());
        }
    }
    if (settings.midi.outdev != "off") {
        std::unique_ptr<IMidiOutput> out = MakeRtMidiOutput(driver, error);
        const std::string e = out ? OpenMidiPortByName(*out, settings.midi.outdev, "Cobalt Heron Out") : error;
        if (e.empty()) owner->SetMidiOutput(std::move(out));
        else Say("Cobalt Heron: no MIDI output: %s.\n", e.c_str());
    }
    heron::platform::EventLoop loop;
    AddPluginIdle(loop, *owner->Plugin());
#if HERON_APP_WINDOW
    StandaloneUi ui(loop, *owner, settingsFile, RtDeviceMakers());
    // Windows ends the process once the session's end has been told to the window: the same shutdown,
    // with its limit, then out.
    ui.onEndSession = [&] {
        const QuitResult quit = OnMainWindowDestroy(owner);
        quitSignals.ShutdownFinished();
        std::fflush(nullptr);
        std::_Exit(quit.exitCode);
    };
    std::string whyNot;
#ifdef _WIN32
    // Windows always has its desktop.
    const bool haveDisplay = true;
#else
    const char* display = std::getenv("DISPLAY");
    const bool haveDisplay = display && *display;
#endif
    if (!haveDisplay) {
        Say("Cobalt Heron: no display (DISPLAY is not set): running without a window; press Ctrl+C to quit.\n");
    } else if (!ui.OpenMainWindow(nullptr, whyNot)) {
        Say("Cobalt Heron: no window (%s): running without one; press Ctrl+C to quit.\n", whyNot.c_str());
    } else {
        Say("Cobalt Heron: close the window, choose File > Quit or press Ctrl+Q in it; or press Ctrl+C here to "
            "quit.\n");
#ifdef _WIN32
        // Once, over the main window, without stopping the loop (a message box would: nothing would
        // quit or raise the program until someone answered it).
        constexpr std::string_view kPrefix = "Cobalt Heron: ";
        if (!noAudio.empty())
            ui.ShowNotice("Cobalt Heron: no sound",
                          noAudio.rfind(kPrefix, 0) == 0 ? noAudio.substr(kPrefix.size()) : noAudio);
#endif
    }
    // Quit signals take the path of a closed main window.
    auto requestQuit = [&] { ui.RequestQuit(); };
    auto raise = [&] { ui.Raise(); };
#else
    // A build without a window back-end always runs head-less.
    Say("Cobalt Heron: running without a window; press Ctrl+C to quit.\n");
    auto requestQuit = [&] { loop.Quit(); };
    auto raise = [] {};
#endif
    loop.AddFd(quitSignals.Fd(), [&] {
        if (quitSignals.Take()) requestQuit();
    });
    if (quitSignals.Fd() < 0)
        loop.AddTimer(0.2, [&] {
            if (quitSignals.Take()) requestQuit();
        });
    loop.AddFd(instance.Fd(), [&] {
        if (instance.TakeFrontRequest()) raise();
    });
    loop.Run();
#if HERON_APP_WINDOW
    // The editor holds the plug-in: it closes before the host goes.
    ui.CloseWindows();
#endif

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

}  // namespace kit::app
