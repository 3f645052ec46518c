#pragma once
// The standalone program's preferences: audio driver, input and output device, sample rate, buffer size,
// MIDI input port and channel. Preferences holds the choices and applies them; PreferencesDialog shows
// them in a window of their own, drawn with the kit.
//
// The stream always opens the first two channels of each device, so no channel is offered: a choice
// that changes nothing would only mislead. The channel keys of the settings file stay as they are.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/app/app_controls.h"
#include "kit/app/devices.h"
#include "kit/app/settings.h"
#include "kit/app/standalone_host.h"
#include "kit/graphics/window/platform_window.h"
#include "platform/event_loop.h"

namespace kit::app {

// How the preferences reach devices; the program passes the RtAudio and RtMidi makers, tests fakes.
struct DeviceMakers {
    std::function<std::unique_ptr<IAudioDevice>(const std::string& driver, std::string& error)> audio;
    std::function<std::unique_ptr<IMidiInput>(const std::string& audioDriver, std::string& error)> midiIn;
    std::function<std::vector<std::string>()> drivers;  // the driver names to offer, "auto" first
};
// clientName: the program's name in the device graph (see MakeRtAudioDevice).
DeviceMakers RtDeviceMakers(const std::string& clientName);

class Preferences {
public:
    // Buffer sizes offered, in frames.
    static const std::vector<std::uint32_t>& BufferSizes();
    // Rates offered when the device names none.
    static const std::vector<std::uint32_t>& CommonRates();

    // Starts from the host's settings. settingsFile may be empty (nothing is written then).
    Preferences(StandaloneHost& host, std::filesystem::path settingsFile, DeviceMakers makers);
    const StandaloneHost& Host() const { return mHost; }

    // The choices for the selected driver, probed once per driver.
    const std::vector<std::string>& Drivers() const { return mDrivers; }
    const std::vector<std::string>& InputDevices() const { return mInputs; }    // names, "" first: the default
    const std::vector<std::string>& OutputDevices() const { return mOutputs; }  // names, "" first: the default
    // Of the selected output device, with the chosen and the shown rate among them.
    std::vector<std::uint32_t> SampleRates() const;
    // The buffer sizes of the selected output device, its preferred one first; BufferSizes() when it
    // takes any.
    std::vector<std::uint32_t> BufferChoices() const;
    // The driver's one device is both input and output (ASIO): the input follows the output.
    bool OneDeviceForBoth() const { return mOneDevice; }
    // The driver listed no device at all.
    bool NoDevices() const { return mNoDevices; }
    const std::vector<std::string>& MidiInputs() const { return mMidiInputs; }  // "off" first

    // The settings as chosen so far.
    const AppSettings& Edited() const { return mEdited; }
    void SetDriver(const std::string& driver);
    void SetInputDevice(const std::string& name) { mEdited.audio.indev = name; }
    void SetOutputDevice(const std::string& name);
    void SetSampleRate(std::uint32_t rate) { mEdited.audio.sr = rate; }
    void SetBufferFrames(std::uint32_t frames) { mEdited.audio.buffer = frames; }
    void SetMidiInput(const std::string& name) { mEdited.midi.indev = name; }
    void SetMidiChannel(int channel) { mEdited.midi.inchan = channel; }  // 0: every channel

    // What the running stream really does, which a device may decide on its own (a JACK server has one
    // rate and one period); 0 while no stream runs.
    std::uint32_t RunningSampleRate() const;
    std::uint32_t RunningBufferFrames() const;
    // The rate and buffer size to show: the running stream's while the choice is still the one it was
    // opened with, else the new choice. The settings keep their request either way: showing changes none.
    std::uint32_t ShownSampleRate() const;
    std::uint32_t ShownBufferFrames() const;
    // "requested 44100 Hz", "requested 512 frames": the settings' request where the shown value differs
    // from it; empty where they agree.
    std::string SampleRateNote() const;
    std::string BufferNote() const;

    // Reopens the stream (and the MIDI input) with the chosen settings, through the host's
    // OpenAudioStream with its output-only fallback, and writes the settings file. Returns the status
    // line: what plays now, or why nothing does.
    std::string Apply();
    // OK: applies what differs from the running settings, then the dialog ends.
    std::string Ok();
    // Cancel: when choices were applied since the dialog opened, reopens with the settings it opened
    // with and writes those back; otherwise nothing.
    std::string Cancel();

private:
    void Probe();
    const AudioDeviceInfo* SelectedOutput() const;
    std::string Reopen(const AppSettings& settings);

    StandaloneHost& mHost;
    std::filesystem::path mFile;
    DeviceMakers mMakers;
    AppSettings mOriginal, mEdited, mRunning;
    bool mApplied = false;
    std::vector<std::string> mDrivers, mInputs, mOutputs, mMidiInputs;
    std::vector<AudioDeviceInfo> mOutputInfos;
    std::string mProbedDriver;
    bool mOneDevice = false, mNoDevices = false;
};

// The dialog: a window of its own over the main window, attached to the program's loop.
class PreferencesDialog {
public:
    // Opens the window; null with error when it cannot be made. onClosed runs (posted to the loop)
    // once OK or Cancel ended the dialog or its window was closed; the owner then destroys it. owner:
    // the main window's native handle (0 for none); the dialog is then modal for it, centred over it.
    static std::unique_ptr<PreferencesDialog> Open(std::unique_ptr<Preferences> prefs, kit::IEditorDelegate& delegate,
                                                   heron::platform::EventLoop& loop, std::function<void()> onClosed,
                                                   std::string& error, const char* display = nullptr,
                                                   std::uintptr_t owner = 0);
    ~PreferencesDialog();

    kit::IGraphics& Surface() { return *mSurface; }
    kit::IPlatformWindow& Window() { return *mWindow; }
    void Raise() { mWindow->Raise(); }
    // The dialog's controls by name ("driver", "input", "output", "rate", "buffer", "midi", "channel",
    // "ok", "cancel", "apply", and the labels "rate-note" and "buffer-note"), for tests.
    kit::IControl* Find(const std::string& name) const;
    const std::string& StatusText() const { return mStatus; }
    // The keyboard focus over the choices and buttons, in reading order.
    FocusRing& Focus() { return *mFocusRing; }

    static constexpr int kWidth = 560, kHeight = 484;

private:
    PreferencesDialog(std::unique_ptr<Preferences> prefs, heron::platform::EventLoop& loop,
                      std::function<void()> onClosed);
    void Build();
    void Refresh();
    void SetStatus(std::string status);
    void End(bool ok);

    std::unique_ptr<Preferences> mPrefs;
    heron::platform::EventLoop& mLoop;
    std::function<void()> mOnClosed;
    std::unique_ptr<kit::IGraphics> mSurface;
    std::unique_ptr<kit::IPlatformWindow> mWindow;
    int mFdWatch = 0, mFrameTimer = 0, mHiddenPoll = 0;
    bool mEnded = false;
    std::string mStatus;
    std::vector<std::pair<std::string, kit::IControl*>> mNamed;
    TextLabel* mStatusLabel = nullptr;
    TextLabel *mRateNote = nullptr, *mBufferNote = nullptr;
    std::unique_ptr<FocusRing> mFocusRing;
};

}  // namespace kit::app
