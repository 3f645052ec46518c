#include "kit/app/rt_devices.h"

#include <RtAudio.h>
#include <RtMidi.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace heron::app {
namespace {

class RtAudioDevice final : public IAudioDevice {
public:
    explicit RtAudioDevice(RtAudio::Api api) : rt_(api) { rt_.showWarnings(false); }

    std::string DriverName() const override { return RtAudio::getApiName(rt_.getCurrentApi()); }
    std::uint32_t DeviceCount() override { return rt_.getDeviceCount(); }
    AudioDeviceInfo DeviceInfo(std::uint32_t id) override {
        const RtAudio::DeviceInfo d = rt_.getDeviceInfo(id);
        AudioDeviceInfo info;
        info.name = d.name;
        info.inputChannels = d.inputChannels;
        info.outputChannels = d.outputChannels;
        info.sampleRates.assign(d.sampleRates.begin(), d.sampleRates.end());
        info.preferredSampleRate = d.preferredSampleRate;
        info.isDefaultInput = d.isDefaultInput;
        info.isDefaultOutput = d.isDefaultOutput;
        return info;
    }
    std::uint32_t DefaultInputDevice() override { return rt_.getDefaultInputDevice(); }
    std::uint32_t DefaultOutputDevice() override { return rt_.getDefaultOutputDevice(); }

    void OpenStream(const AudioStreamParams* output, const AudioStreamParams* input, std::uint32_t sampleRate,
                    std::uint32_t* bufferFrames, AudioCallbackFn callback, void* user) override {
        RtAudio::StreamParameters out, in;
        if (output) out = {output->deviceId, output->nChannels, output->firstChannel};
        if (input) in = {input->deviceId, input->nChannels, input->firstChannel};
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED;
        unsigned frames = *bufferFrames;
        rt_.openStream(output ? &out : nullptr, input ? &in : nullptr, RTAUDIO_FLOAT64, sampleRate, &frames,
                       callback, user, &options);
        *bufferFrames = frames;
    }
    void StartStream() override { rt_.startStream(); }
    void AbortStream() override { rt_.abortStream(); }
    void CloseStream() override { rt_.closeStream(); }
    bool IsStreamOpen() const override { return rt_.isStreamOpen(); }
    bool IsStreamRunning() const override { return rt_.isStreamRunning(); }

private:
    mutable RtAudio rt_;
};

template <class Base, class Rt>
class RtMidiPort : public Base {
public:
    explicit RtMidiPort(RtMidi::Api api) : rt_(api, "Cobalt Heron") {}
    std::uint32_t PortCount() override { return rt_.getPortCount(); }
    std::string PortName(std::uint32_t index) override { return rt_.getPortName(index); }
    void OpenPort(std::uint32_t index, const std::string& ourPortName) override { rt_.openPort(index, ourPortName); }
    void ClosePort() override { rt_.closePort(); }

protected:
    Rt rt_;
};

class RtMidiInputPort final : public RtMidiPort<IMidiInput, RtMidiIn> {
public:
    explicit RtMidiInputPort(RtMidi::Api api) : RtMidiPort(api) {
        // Only short channel and system messages matter to the plug-in.
        rt_.ignoreTypes(true, true, true);
    }
    void SetCallback(MidiInCallbackFn callback, void* user) override { rt_.setCallback(callback, user); }
    void CancelCallback() override { rt_.cancelCallback(); }
};

class RtMidiOutputPort final : public RtMidiPort<IMidiOutput, RtMidiOut> {
public:
    using RtMidiPort::RtMidiPort;
};

RtMidi::Api MidiApiFor(const std::string& audioDriver) {
    return audioDriver == "jack" ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

template <class Port>
std::unique_ptr<Port> MakeMidi(const std::string& audioDriver, std::string& error) {
    try {
        return std::make_unique<Port>(MidiApiFor(audioDriver));
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown MIDI error";
    }
    return nullptr;
}

} // namespace

std::unique_ptr<IAudioDevice> MakeRtAudioDevice(const std::string& driver, std::string& error) {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    if (driver == "jack") api = RtAudio::UNIX_JACK;
    else if (driver == "pulse") api = RtAudio::LINUX_PULSE;
    else if (driver == "alsa") api = RtAudio::LINUX_ALSA;
    else if (driver != "auto" && !driver.empty()) {
        error = "unknown audio driver \"" + driver + "\"";
        return nullptr;
    }
    if (api != RtAudio::UNSPECIFIED) {
        std::vector<RtAudio::Api> compiled;
        RtAudio::getCompiledApi(compiled);
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
            error = "the audio driver \"" + driver + "\" is not available in this build";
            return nullptr;
        }
    }
    try {
        return std::make_unique<RtAudioDevice>(api);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown audio error";
    }
    return nullptr;
}

std::vector<std::string> AudioDrivers() {
    std::vector<std::string> drivers = {"auto"};
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    const std::pair<RtAudio::Api, const char*> known[] = {
        {RtAudio::UNIX_JACK, "jack"}, {RtAudio::LINUX_PULSE, "pulse"}, {RtAudio::LINUX_ALSA, "alsa"}};
    for (const auto& [api, name] : known)
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) drivers.push_back(name);
    return drivers;
}

std::unique_ptr<IMidiInput> MakeRtMidiInput(const std::string& audioDriver, std::string& error) {
    return MakeMidi<RtMidiInputPort>(audioDriver, error);
}

std::unique_ptr<IMidiOutput> MakeRtMidiOutput(const std::string& audioDriver, std::string& error) {
    return MakeMidi<RtMidiOutputPort>(audioDriver, error);
}

} // namespace heron::app
