#include "kit/app/preferences.h"

#include <algorithm>
#include <exception>

#include "kit/app/main_window.h"
#include "kit/app/rt_devices.h"
#include "kit/app/startup.h"

namespace heron::app {
namespace {

template <typename T>
int IndexOf(const std::vector<T>& list, const T& value) {
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// A name the settings hold but the driver does not list stays choosable, so that looking at the dialog
// never changes a setting by itself.
void KeepListed(std::vector<std::string>& list, const std::string& name) {
    if (IndexOf(list, name) < 0) list.push_back(name);
}

} // namespace

DeviceMakers RtDeviceMakers() {
    DeviceMakers m;
    m.audio = [](const std::string& driver, std::string& error) { return MakeRtAudioDevice(driver, error); };
    m.midiIn = [](const std::string& driver, std::string& error) { return MakeRtMidiInput(driver, error); };
    m.drivers = [] { return AudioDrivers(); };
    return m;
}

const std::vector<std::uint32_t>& Preferences::BufferSizes() {
    static const std::vector<std::uint32_t> sizes = {32, 64, 128, 256, 512, 1024, 2048, 4096};
    return sizes;
}

const std::vector<std::uint32_t>& Preferences::CommonRates() {
    static const std::vector<std::uint32_t> rates = {44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

Preferences::Preferences(StandaloneHost& host, std::filesystem::path settingsFile, DeviceMakers makers)
    : host_(host), file_(std::move(settingsFile)), makers_(std::move(makers)) {
    original_ = edited_ = running_ = host_.settings;
    if (makers_.drivers) drivers_ = makers_.drivers();
    if (drivers_.empty()) drivers_ = {"auto"};
    KeepListed(drivers_, edited_.audio.driver);
    Probe();
}

void Preferences::SetDriver(const std::string& driver) {
    if (driver == edited_.audio.driver) return;
    edited_.audio.driver = driver;
    // Device names belong to a driver: the new one starts on its default devices.
    edited_.audio.indev.clear();
    edited_.audio.outdev.clear();
    Probe();
}

void Preferences::SetOutputDevice(const std::string& name) { edited_.audio.outdev = name; }

void Preferences::Probe() {
    inputs_ = {""};
    outputs_ = {""};
    midiInputs_ = {"off"};
    outputInfos_.clear();
    std::string error;
    // The running device answers for its own driver; another driver gets a device of its own to ask.
    std::unique_ptr<IAudioDevice> own;
    IAudioDevice* audio = host_.Audio();
    if (!audio || edited_.audio.driver != running_.audio.driver) {
        if (makers_.audio) own = makers_.audio(edited_.audio.driver, error);
        audio = own.get();
    }
    std::string resolvedDriver = edited_.audio.driver;
    if (audio) {
        try {
            resolvedDriver = audio->DriverName();
            const std::uint32_t count = audio->DeviceCount();
            for (std::uint32_t id = 0; id < count; ++id) {
                AudioDeviceInfo info;
                try {
                    info = audio->DeviceInfo(id);
                } catch (...) {
                    continue;
                }
                if (info.own) continue;
                if (info.inputChannels > 0 && IndexOf(inputs_, info.name) < 0) inputs_.push_back(info.name);
                if (info.outputChannels > 0) {
                    if (IndexOf(outputs_, info.name) < 0) outputs_.push_back(info.name);
                    outputInfos_.push_back(info);
                }
            }
        } catch (...) {
        }
    }
    if (makers_.midiIn) {
        std::unique_ptr<IMidiInput> probe = makers_.midiIn(resolvedDriver, error);
        if (probe) {
            try {
                const std::uint32_t count = probe->PortCount();
                for (std::uint32_t i = 0; i < count; ++i) KeepListed(midiInputs_, probe->PortName(i));
            } catch (...) {
            }
        }
    }
    KeepListed(inputs_, edited_.audio.indev);
    KeepListed(outputs_, edited_.audio.outdev);
    KeepListed(midiInputs_, edited_.midi.indev);
    probedDriver_ = edited_.audio.driver;
}

std::vector<std::uint32_t> Preferences::SampleRates() const {
    const AudioDeviceInfo* device = nullptr;
    for (const AudioDeviceInfo& info : outputInfos_)
        if (edited_.audio.outdev.empty() ? info.isDefaultOutput : info.name == edited_.audio.outdev) device = &info;
    if (!device && !outputInfos_.empty() && edited_.audio.outdev.empty()) device = &outputInfos_.front();
    std::vector<std::uint32_t> rates = device && !device->sampleRates.empty() ? device->sampleRates : CommonRates();
    if (IndexOf(rates, edited_.audio.sr) < 0) {
        rates.push_back(edited_.audio.sr);
        std::sort(rates.begin(), rates.end());
    }
    return rates;
}

std::string Preferences::Reopen(const AppSettings& settings) {
    std::string status;
    try {
        const bool newDriver = !host_.Audio() || settings.audio.driver != running_.audio.driver;
        host_.settings = settings;
        if (newDriver) {
            std::string error;
            std::unique_ptr<IAudioDevice> audio = makers_.audio ? makers_.audio(settings.audio.driver, error) : nullptr;
            host_.SetAudio(std::move(audio));
            if (!host_.Audio()) status = "No audio: " + error + ".";
        }
        std::string driver = settings.audio.driver;
        if (IAudioDevice* audio = host_.Audio()) {
            try {
                driver = audio->DriverName();
            } catch (...) {
            }
            // Closed before the devices are listed: a JACK stream's own client would otherwise be
            // among them, and its going away on the reopen would renumber the ones listed after it.
            host_.CloseAudioStream();
            const StreamChoice choice = ChooseStream(*audio, settings.audio);
            if (!choice.ok) {
                host_.CloseAudioStream();
                status = "No audio: " + choice.error + ".";
            } else if (host_.OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate,
                                             settings.audio.buffer)) {
                status = "Playing through " + driver + ": " + choice.outputName +
                         (host_.ActiveInputChannels() > 0 ? ", input " + choice.inputName : ", no input") + ", " +
                         std::to_string(static_cast<long>(host_.SampleRate())) + " Hz, " +
                         std::to_string(host_.BufferFrames()) + " frames.";
            } else {
                status = "No audio: " + choice.outputName + " could not be opened at " +
                         std::to_string(choice.sampleRate) + " Hz.";
            }
        }
        if (newDriver || settings.midi.indev != running_.midi.indev || settings.midi.inchan != running_.midi.inchan) {
            host_.SetMidiInput(nullptr, 0);
            if (settings.midi.indev != "off" && makers_.midiIn) {
                std::string error;
                std::unique_ptr<IMidiInput> in = makers_.midiIn(driver, error);
                std::string e = in ? OpenMidiPortByName(*in, settings.midi.indev, "Cobalt Heron In") : error;
                if (e.empty() && !host_.SetMidiInput(std::move(in), settings.midi.inchan))
                    e = "the MIDI input refused its callback";
                if (!e.empty()) status += " No MIDI input: " + e + ".";
            }
        }
    } catch (const std::exception& e) {
        status = std::string("The devices failed: ") + e.what() + ".";
    } catch (...) {
        status = "The devices failed.";
    }
    running_ = settings;
    if (!file_.empty()) {
        SettingsFile file;
        file.Load(file_);  // keeps the user's own lines and keys
        file.settings = settings;
        std::string error = file.Save(file_);
        if (!error.empty() && error.back() == '.') error.pop_back();  // the sentence ends here
        if (!error.empty()) status += " The settings were not saved: " + error + ".";
    }
    return status;
}

std::string Preferences::Apply() {
    applied_ = true;
    return Reopen(edited_);
}

std::string Preferences::Ok() {
    if (edited_ == running_) return {};
    return Apply();
}

std::string Preferences::Cancel() {
    edited_ = original_;
    if (!applied_ || running_ == original_) return {};
    return Reopen(original_);
}

// --- The dialog --------------------------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(std::unique_ptr<Preferences> prefs, platform::EventLoop& loop,
                                     std::function<void()> onClosed)
    : prefs_(std::move(prefs)), loop_(loop), onClosed_(std::move(onClosed)) {}

std::unique_ptr<PreferencesDialog> PreferencesDialog::Open(std::unique_ptr<Preferences> prefs,
                                                           kit::IEditorDelegate& delegate, platform::EventLoop& loop,
                                                           std::function<void()> onClosed, std::string& error,
                                                           const char* display, std::uintptr_t owner) {
    std::unique_ptr<PreferencesDialog> d(new PreferencesDialog(std::move(prefs), loop, std::move(onClosed)));
    d->surface_ = std::make_unique<kit::IGraphics>(delegate, kWidth, kHeight, 60, 1.f);
    d->surface_->SetBackgroundColor(AppColors::Background());
    d->Build();
    kit::IWindowOptions options;
    options.title = "Cobalt Heron Preferences";
    options.icons = ProgramIcons();
    options.display = display;
    options.owner = owner;
    options.modal = owner != 0;
    d->window_ = kit::IPlatformWindow::Create({d->surface_.get()}, options, error);
    if (!d->window_) return nullptr;
    PreferencesDialog* self = d.get();
    d->window_->onCloseRequest = [self] { self->End(false); };
    d->window_->onDestroyed = [self] { self->End(false); };
    d->window_->onKey = [self](const kit::IWindowKey& key) { return self->mFocusRing->OnKey(key); };
    const LoopAttachment a = AttachWindow(loop, *d->window_, d->surface_->FPS());
    d->fdWatch_ = a.fdWatch;
    d->frameTimer_ = a.frameTimer;
    d->hiddenPoll_ = a.hiddenPoll;
    d->window_->Show();
    return d;
}

PreferencesDialog::~PreferencesDialog() {
    if (window_) {
        DetachWindow(loop_, LoopAttachment{window_.get(), fdWatch_, frameTimer_, hiddenPoll_});
        window_->onCloseRequest = nullptr;
        window_->onKey = nullptr;
        window_->onDestroyed = nullptr;
    }
    window_.reset();
    surface_.reset();
}

kit::IControl* PreferencesDialog::Find(const std::string& name) const {
    for (const auto& [n, c] : named_)
        if (n == name) return c;
    return nullptr;
}

void PreferencesDialog::Build() {
    kit::IGraphics& g = *surface_;
    const kit::IText title(22.f, AppColors::Text(), "Roboto-Regular", kit::EAlign::Near);
    const kit::IText section(13.f, AppColors::Accent(), "Roboto-Regular", kit::EAlign::Near);
    const kit::IText label(15.f, AppColors::DimText(), "Roboto-Regular", kit::EAlign::Near);
    g.AttachControl(new TextLabel(kit::IRECT(24, 14, 536, 48), "Preferences", title));

    auto row = [&](float y, const char* text, const char* name, std::function<void(int)> onChoose) {
        g.AttachControl(new TextLabel(kit::IRECT(24, y, 176, y + 30), text, label));
        kit::IControl* box = g.AttachControl(new ChoiceBox(kit::IRECT(180, y, 536, y + 30), std::move(onChoose)));
        named_.emplace_back(name, box);
    };
    mFocusRing = std::make_unique<FocusRing>(g, FocusRing::Actions{[this] { End(true); }, [this] { End(false); }});
    Preferences& p = *prefs_;
    g.AttachControl(new TextLabel(kit::IRECT(24, 58, 536, 76), "AUDIO", section));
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
    row(202, "Sample rate", "rate", [this, &p](int i) {
        const auto rates = p.SampleRates();
        if (i < static_cast<int>(rates.size())) p.SetSampleRate(rates[i]);
        Refresh();
    });
    row(242, "Buffer size", "buffer", [this, &p](int i) {
        p.SetBufferFrames(Preferences::BufferSizes()[i]);
        Refresh();
    });
    g.AttachControl(new TextLabel(kit::IRECT(24, 290, 536, 308), "MIDI", section));
    row(314, "MIDI input", "midi", [this, &p](int i) {
        p.SetMidiInput(p.MidiInputs()[i]);
        Refresh();
    });
    row(354, "MIDI channel", "channel", [this, &p](int i) {
        p.SetMidiChannel(i);
        Refresh();
    });
    statusLabel_ = static_cast<TextLabel*>(g.AttachControl(
        new TextLabel(kit::IRECT(24, 396, 536, 418), "", kit::IText(13.f, AppColors::DimText(), "Roboto-Regular",
                                                                   kit::EAlign::Near))));
    named_.emplace_back("apply", g.AttachControl(new PushButton(kit::IRECT(24, 432, 124, 466), "Apply", [this] {
        SetStatus(prefs_->Apply());
    })));
    named_.emplace_back("cancel", g.AttachControl(new PushButton(kit::IRECT(324, 432, 424, 466), "Cancel",
                                                                 [this] { End(false); })));
    named_.emplace_back("ok", g.AttachControl(new PushButton(kit::IRECT(436, 432, 536, 466), "OK",
                                                             [this] { End(true); }, true)));
    // Reading order: the rows top to bottom, then the buttons left to right.
    for (const char* name : {"driver", "input", "output", "rate", "buffer", "midi", "channel", "apply", "cancel", "ok"})
        mFocusRing->Add(static_cast<FocusableControl*>(Find(name)));
    Refresh();
}

void PreferencesDialog::Refresh() {
    const Preferences& p = *prefs_;
    const AppSettings& s = p.Edited();
    auto named = [](const std::vector<std::string>& names, const char* emptyText) {
        std::vector<std::string> shown;
        for (const std::string& n : names) shown.push_back(n.empty() ? emptyText : (n == "off" ? "Off" : n));
        return shown;
    };
    static_cast<ChoiceBox*>(Find("driver"))->SetChoices(p.Drivers(), IndexOf(p.Drivers(), s.audio.driver));
    static_cast<ChoiceBox*>(Find("input"))
        ->SetChoices(named(p.InputDevices(), "Default device"), IndexOf(p.InputDevices(), s.audio.indev));
    static_cast<ChoiceBox*>(Find("output"))
        ->SetChoices(named(p.OutputDevices(), "Default device"), IndexOf(p.OutputDevices(), s.audio.outdev));
    const std::vector<std::uint32_t> rates = p.SampleRates();
    std::vector<std::string> rateTexts;
    for (std::uint32_t r : rates) rateTexts.push_back(std::to_string(r) + " Hz");
    static_cast<ChoiceBox*>(Find("rate"))->SetChoices(rateTexts, IndexOf(rates, s.audio.sr));
    std::vector<std::string> bufferTexts;
    for (std::uint32_t b : Preferences::BufferSizes()) bufferTexts.push_back(std::to_string(b) + " frames");
    static_cast<ChoiceBox*>(Find("buffer"))
        ->SetChoices(bufferTexts, IndexOf(Preferences::BufferSizes(), s.audio.buffer),
                     std::to_string(s.audio.buffer) + " frames");
    static_cast<ChoiceBox*>(Find("midi"))->SetChoices(named(p.MidiInputs(), "Off"), IndexOf(p.MidiInputs(), s.midi.indev));
    std::vector<std::string> channels = {"All channels"};
    for (int c = 1; c <= 16; ++c) channels.push_back(std::to_string(c));
    static_cast<ChoiceBox*>(Find("channel"))->SetChoices(channels, s.midi.inchan);
    Find("channel")->SetDisabled(s.midi.indev == "off");
}

void PreferencesDialog::SetStatus(std::string status) {
    status_ = std::move(status);
    if (statusLabel_) statusLabel_->SetText(status_);
}

void PreferencesDialog::End(bool ok) {
    if (ended_) return;
    ended_ = true;
    SetStatus(ok ? prefs_->Ok() : prefs_->Cancel());
    // The owner destroys the dialog, which may not happen inside this window's own event handler.
    if (onClosed_) loop_.Post(onClosed_);
}

} // namespace heron::app
