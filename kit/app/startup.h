#pragma once
// The standalone program's start-up: one instance per user, the settings file, the devices it names,
// and a quiet run until SIGINT or SIGTERM, which shuts down the way a closed main window does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/app/devices.h"
#include "kit/app/program_names.h"
#include "kit/app/settings.h"
#include "kit/app/standalone_host.h"

namespace kit::app {

// The device ids and the rate for the settings: a named device that is missing gives the driver's
// default (with a note saying so); the rate is the settings' one when the output device offers it,
// else the device's preferred rate, else its nearest.
struct StreamChoice {
    bool ok = false;
    std::uint32_t inputDevice = 0, outputDevice = 0, sampleRate = 0;
    std::string inputName, outputName;
    std::vector<std::string> notes;
    std::string error;  // set when ok is false
};
StreamChoice ChooseStream(IAudioDevice& audio, const AudioSettings& settings);

// What a user without sound is told to do: choose a device in the preferences dialog (a window is open)
// or in the settings file (no window: the only way there is).
enum class NoAudioAdvice { Preferences, SettingsFile };
// The lines shown when no audio device could be opened: what happened, what was tried, why it failed
// (reason: the device's words, when known), the devices the
// driver offers, and how to choose another (only the settings file's keys are indented, for a console).
std::vector<std::string> NoAudioLines(const std::string& driver, const StreamChoice& choice,
                                      const AppSettings& settings, const std::filesystem::path& settingsFile,
                                      IAudioDevice* audio, NoAudioAdvice advice, const std::string& reason = {});
// The same as one message for the console: the first line after the program's name, the others indented.
std::string NoAudioMessage(const std::string& programName, const std::string& driver, const StreamChoice& choice,
                           const AppSettings& settings, const std::filesystem::path& settingsFile, IAudioDevice* audio,
                           NoAudioAdvice advice, const std::string& reason = {});

// The driver asked for its stream to be made anew (ASIO's reset request, also for a new buffer size):
// reopens it with the running settings. playing: it plays again; message: what to tell the user.
struct ResetOutcome {
    bool playing = false;
    std::string message;
};
ResetOutcome ReopenAfterReset(StandaloneHost& host);

// Opens the port whose name is name (or, failing that, the first whose name contains it).
// Returns an error text, empty on success.
std::string OpenMidiPortByName(IMidiPort& port, const std::string& name, const std::string& ourPortName);

// The whole program: returns its exit code. names: what it is called (see ProgramNames).
int RunStandalone(const ProgramNames& names, const PluginFactory& makePlugin);

}  // namespace kit::app
