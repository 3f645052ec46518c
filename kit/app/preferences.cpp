/*
 * Holds the audio and MIDI settings that the Preferences dialog edits, applies them to the running
 * host, and builds that dialog. Preferences keeps three copies of the settings: those the dialog
 * opened with (for Cancel), those being edited, and those last applied. Probe lists the edited
 * driver's devices and MIDI ports. Reopen swaps the device when needed, reopens the stream and
 * MIDI input, saves the settings file and returns a status sentence. PreferencesDialog builds
 * named choice boxes; each pick calls a Preferences setter and then Refresh, which rebuilds every
 * box from Preferences. Closing goes through End, which applies or cancels once and posts
 * onClosed.
 */
#include "kit/app/preferences.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "kit/app/main_window.h"
#include "kit/app/rt_devices.h"
#include "kit/app/startup.h"

namespace kit::app {
namespace {

// Returns -1 when absent; with duplicates, the first position.
template <typename T>
int IndexOf(const std::vector<T>& list, const T& value) {
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// A name the settings hold but the driver does not list stays choosable, so that looking at the dialog
// never changes a setting by itself.
void KeepListed(std::vector<std::string>& list, const std::string& name) {
    // Appended at the end, so a kept name follows the listed ones.
    if (IndexOf(list, name) < 0) list.push_back(name);
}

}  // namespace

// Each maker captures clientName by value, so the makers outlive the argument. Probe and Reopen
// pass the MIDI maker the audio driver's name.
DeviceMakers RtDeviceMakers(const std::string& clientName) {
    DeviceMakers m;
    m.audio = [clientName](const std::string& driver, std::string& error) {
        return MakeRtAudioDevice(driver, clientName, error);
    };
    m.midiIn = [clientName](const std::string& driver, std::string& error) {
        return MakeRtMidiInput(driver, clientName, error);
    };
    m.drivers = [] { return AudioDrivers(); };
    return m;
}

// Fallback for a device that reports no buffer sizes; the static is built once.
const std::vector<std::uint32_t>& Preferences::BufferSizes() {
    static const std::vector<std::uint32_t> sizes = {32, 64, 128, 256, 512, 1024, 2048, 4096};
    return sizes;
}

// Fallback for a device that lists no sample rates.
const std::vector<std::uint32_t>& Preferences::CommonRates() {
    static const std::vector<std::uint32_t> rates = {44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

// All three copies start equal to the host's settings. An empty or missing driver list becomes
// just "auto", the settings' driver is appended if unlisted, and Probe then fills the device
// lists.
Preferences::Preferences(StandaloneHost& host, std::filesystem::path settingsFile, DeviceMakers makers)
    : mHost(host), mFile(std::move(settingsFile)), mMakers(std::move(makers)) {
    mOriginal = mEdited = mRunning = mHost.settings;
    if (mMakers.drivers) mDrivers = mMakers.drivers();
    if (mDrivers.empty()) mDrivers = {"auto"};
    KeepListed(mDrivers, mEdited.audio.driver);
    Probe();
}

// Picking the current driver again does nothing, so it neither clears the devices nor probes
// again.
void Preferences::SetDriver(const std::string& driver) {
    if (driver == mEdited.audio.driver) return;
    mEdited.audio.driver = driver;
    // Device names belong to a driver: the new one starts on its default devices.
    mEdited.audio.indev.clear();
    mEdited.audio.outdev.clear();
    Probe();
}

// When one device serves both sides, the input follows the output.
void Preferences::SetOutputDevice(const std::string& name) {
    mEdited.audio.outdev = name;
    if (mOneDevice) mEdited.audio.indev = name;
}

// Rebuilds every list from scratch: inputs and outputs start with "" (the default device) and MIDI
// with "off". A device whose info throws is skipped. A throw from the driver ends the listing with
// what was gathered so far. mNoDevices stays true unless a device other than the program's own is
// seen.
void Preferences::Probe() {
    mInputs = {""};
    mOutputs = {""};
    mMidiInputs = {"off"};
    mOutputInfos.clear();
    mOneDevice = false;
    mNoDevices = true;
    std::string error;
    // The running device answers for its own driver; another driver gets a device of its own to ask.
    std::unique_ptr<IAudioDevice> own;
    IAudioDevice* audio = mHost.Audio();
    // The host's device is reused only for the driver it runs. Otherwise a temporary device is
    // made, and it is destroyed when Probe returns.
    if (!audio || mEdited.audio.driver != mRunning.audio.driver) {
        if (mMakers.audio) own = mMakers.audio(mEdited.audio.driver, error);
        audio = own.get();
    }
    // MIDI is probed with the driver name the audio device reports, falling back to the edited
    // name when there is no device or it throws.
    std::string resolvedDriver = mEdited.audio.driver;
    if (audio) {
        try {
            resolvedDriver = audio->DriverName();
            mOneDevice = audio->OneDeviceForBoth();
            const std::uint32_t count = audio->DeviceCount();
            for (std::uint32_t id = 0; id < count; ++id) {
                AudioDeviceInfo info;
                try {
                    info = audio->DeviceInfo(id);
                } catch (...) {
                    continue;
                }
                if (info.own) continue;
                mNoDevices = false;
                // A driver that did not answer for its channels is still one to choose (ASIO's drivers
                // answer only when they initialise): opening it says what is wrong.
                if (mOneDevice && info.inputChannels == 0 && info.outputChannels == 0) info.outputChannels = 1;
                // Names are listed once each, but every output's info is kept for SelectedOutput's
                // rates and buffer sizes.
                if (info.inputChannels > 0 && IndexOf(mInputs, info.name) < 0) mInputs.push_back(info.name);
                if (info.outputChannels > 0) {
                    if (IndexOf(mOutputs, info.name) < 0) mOutputs.push_back(info.name);
                    mOutputInfos.push_back(info);
                }
            }
        } catch (...) {}
    }
    if (mMakers.midiIn) {
        std::unique_ptr<IMidiInput> probe = mMakers.midiIn(resolvedDriver, error);
        if (probe) {
            try {
                const std::uint32_t count = probe->PortCount();
                for (std::uint32_t i = 0; i < count; ++i) KeepListed(mMidiInputs, probe->PortName(i));
            } catch (...) {}
        }
    }
    // The settings' own choices stay listed even when the probe did not find them.
    KeepListed(mInputs, mEdited.audio.indev);
    KeepListed(mOutputs, mEdited.audio.outdev);
    KeepListed(mMidiInputs, mEdited.midi.indev);
    mProbedDriver = mEdited.audio.driver;
}

// An empty outdev takes the device flagged as default output, or else the first listed; a name
// takes the last device of that name. Returns null when a named device is not among the probed
// outputs.
const AudioDeviceInfo* Preferences::SelectedOutput() const {
    const AudioDeviceInfo* device = nullptr;
    for (const AudioDeviceInfo& info : mOutputInfos)
        if (mEdited.audio.outdev.empty() ? info.isDefaultOutput : info.name == mEdited.audio.outdev) device = &info;
    if (!device && !mOutputInfos.empty() && mEdited.audio.outdev.empty()) device = &mOutputInfos.front();
    return device;
}

std::vector<std::uint32_t> Preferences::BufferChoices() const {
    const AudioDeviceInfo* device = SelectedOutput();
    return device && !device->bufferSizes.empty() ? device->bufferSizes : BufferSizes();
}

// Combines the device's rates (or the common ones) with the requested and shown rates, then sorts
// them. A device listing 44100 and 48000 while the settings ask for 96000 gives 44100, 48000,
// 96000.
std::vector<std::uint32_t> Preferences::SampleRates() const {
    const AudioDeviceInfo* device = SelectedOutput();
    std::vector<std::uint32_t> rates = device && !device->sampleRates.empty() ? device->sampleRates : CommonRates();
    for (const std::uint32_t rate : {mEdited.audio.sr, ShownSampleRate()})
        if (IndexOf(rates, rate) < 0) rates.push_back(rate);
    std::sort(rates.begin(), rates.end());
    return rates;
}

// 0 when no stream is open; otherwise the host's rate rounded to whole hertz.
std::uint32_t Preferences::RunningSampleRate() const {
    const IAudioDevice* audio = mHost.Audio();
    if (!audio || !audio->IsStreamOpen()) return 0;
    return static_cast<std::uint32_t>(std::lround(mHost.SampleRate()));
}

std::uint32_t Preferences::RunningBufferFrames() const {
    const IAudioDevice* audio = mHost.Audio();
    if (!audio || !audio->IsStreamOpen()) return 0;
    return mHost.BufferFrames();
}

// While the edited rate is still the applied one, this shows what the stream actually runs at; a
// new pick shows the pick. Applied 44100 with the device running 48000 shows 48000, and
// SampleRateNote then reads "requested 44100 Hz".
std::uint32_t Preferences::ShownSampleRate() const {
    const std::uint32_t running = RunningSampleRate();
    return running > 0 && mEdited.audio.sr == mRunning.audio.sr ? running : mEdited.audio.sr;
}

std::uint32_t Preferences::ShownBufferFrames() const {
    const std::uint32_t running = RunningBufferFrames();
    return running > 0 && mEdited.audio.buffer == mRunning.audio.buffer ? running : mEdited.audio.buffer;
}

std::string Preferences::SampleRateNote() const {
    // Empty when the shown rate is the requested one.
    if (ShownSampleRate() == mEdited.audio.sr) return {};
    return "requested " + std::to_string(mEdited.audio.sr) + " Hz";
}

std::string Preferences::BufferNote() const {
    if (ShownBufferFrames() == mEdited.audio.buffer) return {};
    return "requested " + std::to_string(mEdited.audio.buffer) + " frames";
}

// A new audio device is made only when the driver changed or the host has none; the stream is
// always closed and reopened. MIDI is remade only when the driver, port or channel changed. Any
// exception gives a failure status, but mRunning still becomes settings and the file is still
// saved.
std::string Preferences::Reopen(const AppSettings& settings) {
    std::string status;
    try {
        const bool newDriver = !mHost.Audio() || settings.audio.driver != mRunning.audio.driver;
        mHost.settings = settings;
        if (newDriver) {
            std::string error;
            std::unique_ptr<IAudioDevice> audio = mMakers.audio ? mMakers.audio(settings.audio.driver, error) : nullptr;
            mHost.SetAudio(std::move(audio));
            // Without a device, the stream part below is skipped and this status stands.
            if (!mHost.Audio()) status = "No audio: " + error + ".";
        }
        std::string driver = settings.audio.driver;
        if (IAudioDevice* audio = mHost.Audio()) {
            try {
                driver = audio->DriverName();
            } catch (...) {}
            // Closed before the devices are listed: a JACK stream's own client would otherwise be
            // among them, and its going away on the reopen would renumber the ones listed after it.
            mHost.CloseAudioStream();
            const StreamChoice choice = ChooseStream(*audio, settings.audio);
            if (!choice.ok) {
                mHost.CloseAudioStream();
                status = "No audio: " + choice.error + ".";
            } else if (mHost.OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate,
                                             settings.audio.buffer)) {
                // For example: "Playing through <driver>: <output>, no input, 48000 Hz, 256
                // frames." The rate and frames are what the host opened, not what was asked.
                status = "Playing through " + AudioDriverTitle(driver) + ": " + choice.outputName +
                         (mHost.ActiveInputChannels() > 0 ? ", input " + choice.inputName : ", no input") + ", " +
                         std::to_string(static_cast<long>(mHost.SampleRate())) + " Hz, " +
                         std::to_string(mHost.BufferFrames()) + " frames.";
            } else {
                status = "No audio: " + choice.outputName + " could not be opened at " +
                         std::to_string(choice.sampleRate) + " Hz";
                std::string reason = mHost.OpenError();
                // The trailing period is dropped so that the reason fits inside the parentheses.
                if (!reason.empty() && reason.back() == '.') reason.pop_back();
                status += reason.empty() ? std::string(".") : " (" + reason + ").";
            }
        }
        if (newDriver || settings.midi.indev != mRunning.midi.indev || settings.midi.inchan != mRunning.midi.inchan) {
            // The old input is released first, even when the new one is off or fails.
            mHost.SetMidiInput(nullptr, 0);
            if (settings.midi.indev != "off" && mMakers.midiIn) {
                std::string error;
                std::unique_ptr<IMidiInput> in = mMakers.midiIn(driver, error);
                // An empty result means the port opened; our port is named after the program with
                // " In".
                std::string e = in ? OpenMidiPortByName(*in, settings.midi.indev, mHost.names.name + " In") : error;
                if (e.empty() && !mHost.SetMidiInput(std::move(in), settings.midi.inchan))
                    e = "the MIDI input refused its callback";
                if (!e.empty()) status += " No MIDI input: " + e + ".";
            }
        }
    } catch (const std::exception& e) {
        status = std::string("The devices failed: ") + e.what() + ".";
    } catch (...) {
        status = "The devices failed.";
    }
    mRunning = settings;
    // An empty path saves nothing. Loading first keeps the file's other content, and only the
    // settings are replaced.
    if (!mFile.empty()) {
        SettingsFile file;
        file.Load(mFile);  // keeps the user's own lines and keys
        file.settings = settings;
        std::string error = file.Save(mFile);
        if (!error.empty() && error.back() == '.') error.pop_back();  // the sentence ends here
        if (!error.empty()) status += " The settings were not saved: " + error + ".";
    }
    return status;
}

std::string Preferences::Apply() {
    // Marks that Cancel must restore the opening settings.
    mApplied = true;
    return Reopen(mEdited);
}

std::string Preferences::Ok() {
    // Applies only when the edits differ from what runs; returns an empty status otherwise.
    if (mEdited == mRunning) return {};
    return Apply();
}

std::string Preferences::Cancel() {
    // The host is reopened with the opening settings only if something was applied and what runs
    // now differs from them.
    mEdited = mOriginal;
    if (!mApplied || mRunning == mOriginal) return {};
    return Reopen(mOriginal);
}

// --- The dialog --------------------------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(std::unique_ptr<Preferences> prefs, heron::platform::EventLoop& loop,
                                     std::function<void()> onClosed)
    : mPrefs(std::move(prefs)), mLoop(loop), mOnClosed(std::move(onClosed)) {}

// The controls are built before the window exists. The attachment's ids are kept in separate
// fields and reassembled for DetachWindow in the destructor.
std::unique_ptr<PreferencesDialog> PreferencesDialog::Open(std::unique_ptr<Preferences> prefs,
                                                           kit::IEditorDelegate& delegate,
                                                           heron::platform::EventLoop& loop,
                                                           std::function<void()> onClosed, std::string& error,
                                                           const char* display, std::uintptr_t owner) {
    std::unique_ptr<PreferencesDialog> d(new PreferencesDialog(std::move(prefs), loop, std::move(onClosed)));
    d->mSurface = std::make_unique<kit::IGraphics>(delegate, kWidth, kHeight, 60, 1.f);
    d->mSurface->SetBackgroundColor(AppColors::Background());
    d->Build();
    const ProgramNames& names = d->mPrefs->Host().names;
    kit::IWindowOptions options = ProgramWindowOptions(names, names.name + " Preferences");
    options.display = display;
    options.owner = owner;
    options.modal = owner != 0;
    d->mWindow = kit::IPlatformWindow::Create({d->mSurface.get()}, options, error);
    if (!d->mWindow) return nullptr;
    PreferencesDialog* self = d.get();
    d->mWindow->onCloseRequest = [self] { self->End(false); };
    d->mWindow->onDestroyed = [self] { self->End(false); };
    d->mWindow->onKey = [self](const kit::IWindowKey& key) { return self->mFocusRing->OnKey(key); };
    const LoopAttachment a = AttachWindow(loop, *d->mWindow, d->mSurface->FPS());
    d->mFdWatch = a.fdWatch;
    d->mFrameTimer = a.frameTimer;
    d->mHiddenPoll = a.hiddenPoll;
    d->mWindow->Show();
    return d;
}

// Detaches before clearing callbacks and destroying the window, then the surface; when creation
// failed, nothing was attached.
PreferencesDialog::~PreferencesDialog() {
    if (mWindow) {
        DetachWindow(mLoop, LoopAttachment{mWindow.get(), mFdWatch, mFrameTimer, mHiddenPoll});
        mWindow->onCloseRequest = nullptr;
        mWindow->onKey = nullptr;
        mWindow->onDestroyed = nullptr;
    }
    mWindow.reset();
    mSurface.reset();
}

// Linear search over the named controls; the first control of a name wins, and an unknown name
// gives null.
kit::IControl* PreferencesDialog::Find(const std::string& name) const {
    for (const auto& [n, c] : mNamed)
        if (n == name) return c;
    return nullptr;
}

void PreferencesDialog::Build() {
    kit::IGraphics& g = *mSurface;
    const kit::IText title(22.f, AppColors::Text(), "Roboto-Regular", kit::EAlign::Near);
    const kit::IText section(13.f, AppColors::Accent(), "Roboto-Regular", kit::EAlign::Near);
    const kit::IText label(15.f, AppColors::DimText(), "Roboto-Regular", kit::EAlign::Near);
    g.AttachControl(new TextLabel(kit::IRECT(24, 14, 536, 48), "Preferences", title));

    // Label at 24..176, choice box from 180 to right, each 30 high; the name registers the box for
    // Find and the focus order.
    auto row = [&](float y, const char* text, const char* name, std::function<void(int)> onChoose, float right = 536) {
        g.AttachControl(new TextLabel(kit::IRECT(24, y, 176, y + 30), text, label));
        kit::IControl* box = g.AttachControl(new ChoiceBox(kit::IRECT(180, y, right, y + 30), std::move(onChoose)));
        mNamed.emplace_back(name, box);
    };
    // The rate and the buffer size leave room for the settings' request where the device runs otherwise.
    constexpr float kShortRight = 376;
    const kit::IText note(13.f, AppColors::DimText(), "Roboto-Regular", kit::EAlign::Near);
    // Enter ends the dialog as OK, Escape as Cancel.
    mFocusRing = std::make_unique<FocusRing>(g, FocusRing::Actions{[this] { End(true); }, [this] { End(false); }});
    Preferences& p = *mPrefs;
    g.AttachControl(new TextLabel(kit::IRECT(24, 58, 536, 76), "AUDIO", section));
    // The index points into the list that Refresh last showed, which is the same order as
    // Drivers().
    row(82, "Driver", "driver", [this, &p](int i) {
        p.SetDriver(p.Drivers()[i]);
        Refresh();
    });
    row(122, "Input device", "input", [this, &p](int i) {
        p.SetInputDevice(p.InputDevices()[i]);
        Refresh();
    });
    row(162, "Output device", "output", [this, &p](int i) {
        p.SetOutputDevice(p.OutputDevices()[i]);
        Refresh();
    });
    row(
        202, "Sample rate", "rate",
        [this, &p](int i) {
            // The rate list is recomputed here, so the index is bounds-checked against it.
            const auto rates = p.SampleRates();
            if (i < static_cast<int>(rates.size())) p.SetSampleRate(rates[i]);
            Refresh();
        },
        kShortRight);
    mRateNote = static_cast<TextLabel*>(g.AttachControl(new TextLabel(kit::IRECT(388, 202, 536, 232), "", note)));
    mNamed.emplace_back("rate-note", mRateNote);
    row(
        242, "Buffer size", "buffer",
        [this, &p](int i) {
            // Likewise for the buffer sizes, which follow the selected output.
            const auto sizes = p.BufferChoices();
            if (i < static_cast<int>(sizes.size())) p.SetBufferFrames(sizes[i]);
            Refresh();
        },
        kShortRight);
    mBufferNote = static_cast<TextLabel*>(g.AttachControl(new TextLabel(kit::IRECT(388, 242, 536, 272), "", note)));
    mNamed.emplace_back("buffer-note", mBufferNote);
    g.AttachControl(new TextLabel(kit::IRECT(24, 290, 536, 308), "MIDI", section));
    row(314, "MIDI input", "midi", [this, &p](int i) {
        p.SetMidiInput(p.MidiInputs()[i]);
        Refresh();
    });
    row(354, "MIDI channel", "channel", [this, &p](int i) {
        p.SetMidiChannel(i);
        Refresh();
    });
    mStatusLabel = static_cast<TextLabel*>(
        g.AttachControl(new TextLabel(kit::IRECT(24, 396, 536, 418), "",
                                      kit::IText(13.f, AppColors::DimText(), "Roboto-Regular", kit::EAlign::Near))));
    mNamed.emplace_back("apply", g.AttachControl(new PushButton(kit::IRECT(24, 432, 124, 466), "Apply", [this] {
        SetStatus(mPrefs->Apply());
        Refresh();
    })));
    mNamed.emplace_back(
        "cancel", g.AttachControl(new PushButton(kit::IRECT(324, 432, 424, 466), "Cancel", [this] { End(false); })));
    mNamed.emplace_back("ok", g.AttachControl(new PushButton(
                                  kit::IRECT(436, 432, 536, 466), "OK", [this] { End(true); }, true)));
    // Reading order: the rows top to bottom, then the buttons left to right.
    for (const char* name : {"driver", "input", "output", "rate", "buffer", "midi", "channel", "apply", "cancel", "ok"})
        mFocusRing->Add(static_cast<FocusableControl*>(Find(name)));
    // Fills every box before the window is shown.
    Refresh();
}

// Rebuilds every box's choices and selection from Preferences after each change; a value missing
// from its list passes -1 as the index.
void PreferencesDialog::Refresh() {
    const Preferences& p = *mPrefs;
    const AppSettings& s = p.Edited();
    auto named = [](const std::vector<std::string>& names, const char* emptyText) {
        std::vector<std::string> shown;
        shown.reserve(names.size());
        // "" shows the given empty text, and "off" shows as "Off".
        for (const std::string& n : names) shown.push_back(n.empty() ? emptyText : (n == "off" ? "Off" : n));
        return shown;
    };
    std::vector<std::string> driverTitles;
    for (const std::string& d : p.Drivers()) driverTitles.push_back(AudioDriverTitle(d));
    static_cast<ChoiceBox*>(Find("driver"))->SetChoices(driverTitles, IndexOf(p.Drivers(), s.audio.driver));
    const std::string title = AudioDriverTitle(s.audio.driver);
    if (p.OneDeviceForBoth()) {
        // One driver is both sides: the input is said, not offered.
        static_cast<ChoiceBox*>(Find("input"))->SetChoices({"The output's " + title + " driver"}, 0);
        Find("input")->SetDisabled(true);
    } else {
        static_cast<ChoiceBox*>(Find("input"))
            ->SetChoices(named(p.InputDevices(), "Default device"), IndexOf(p.InputDevices(), s.audio.indev));
        Find("input")->SetDisabled(false);
    }
    // When no device was found, the empty entry says so; for a one-device driver it names the
    // missing ASIO driver.
    const char* noDevice =
        p.NoDevices() ? (p.OneDeviceForBoth() ? "No ASIO driver installed" : "No device") : "Default device";
    static_cast<ChoiceBox*>(Find("output"))
        ->SetChoices(named(p.OutputDevices(), noDevice), IndexOf(p.OutputDevices(), s.audio.outdev));
    const std::vector<std::uint32_t> rates = p.SampleRates();
    std::vector<std::string> rateTexts;
    rateTexts.reserve(rates.size());
    for (std::uint32_t r : rates) rateTexts.push_back(std::to_string(r) + " Hz");
    static_cast<ChoiceBox*>(Find("rate"))->SetChoices(rateTexts, IndexOf(rates, p.ShownSampleRate()));
    mRateNote->SetText(p.SampleRateNote());
    const std::vector<std::uint32_t> sizes = p.BufferChoices();
    std::vector<std::string> bufferTexts;
    bufferTexts.reserve(sizes.size());
    for (std::uint32_t b : sizes) bufferTexts.push_back(std::to_string(b) + " frames");
    const std::uint32_t frames = p.ShownBufferFrames();
    static_cast<ChoiceBox*>(Find("buffer"))
        ->SetChoices(bufferTexts, IndexOf(sizes, frames), std::to_string(frames) + " frames");
    mBufferNote->SetText(p.BufferNote());
    static_cast<ChoiceBox*>(Find("midi"))
        ->SetChoices(named(p.MidiInputs(), "Off"), IndexOf(p.MidiInputs(), s.midi.indev));
    std::vector<std::string> channels = {"All channels"};
    for (int c = 1; c <= 16; ++c) channels.push_back(std::to_string(c));
    // Index 0 is all channels and 1..16 are the channel numbers, so inchan serves directly as the
    // index.
    static_cast<ChoiceBox*>(Find("channel"))->SetChoices(channels, s.midi.inchan);
    // The channel matters only with a MIDI input, so it is disabled when MIDI is off.
    Find("channel")->SetDisabled(s.midi.indev == "off");
}

void PreferencesDialog::SetStatus(std::string status) {
    mStatus = std::move(status);
    if (mStatusLabel) mStatusLabel->SetText(mStatus);
}

void PreferencesDialog::End(bool ok) {
    if (mEnded) return;
    mEnded = true;
    // OK applies the edits, Cancel restores; the resulting status is shown as the dialog closes.
    SetStatus(ok ? mPrefs->Ok() : mPrefs->Cancel());
    // The owner destroys the dialog, which may not happen inside this window's own event handler.
    if (mOnClosed) mLoop.Post(mOnClosed);
}

}  // namespace kit::app
