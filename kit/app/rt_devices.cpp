#include "kit/app/rt_devices.h"

#include <RtAudio.h>
#include <RtMidi.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/debug_output.h"
#include "platform/module_file.h"

namespace heron::app {
namespace {

// RtAudio reports a stream's errors by throwing, also from its own stream thread, where nothing of ours
// can catch them and the process ends. An error callback on every stream turns that off: RtAudio then
// stops the stream and calls the callback instead. Errors met inside one of our calls on this thread
// (start, abort, close) still surface to the caller as exceptions, as before; errors on the stream
// thread are written to the debug channel, and the stream stays stopped.
thread_local std::string* tCallError = nullptr;

void OnStreamError(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    if (tCallError != nullptr) {
        if (tCallError->empty()) *tCallError = text;
        return;
    }
    platform::DebugOutput("audio stream stopped: " + text);
}

// Runs one stream call on this thread and throws what RtAudio handed the error callback meanwhile.
template <typename Call>
void StreamCall(Call&& call) {
    std::string error;
    std::string* const outer = tCallError;
    tCallError = &error;
    try {
        call();
    } catch (...) {
        tCallError = outer;
        throw;
    }
    tCallError = outer;
    if (!error.empty()) throw std::runtime_error(error);
}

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
        StreamCall([&] {
            rt_.openStream(output ? &out : nullptr, input ? &in : nullptr, RTAUDIO_FLOAT64, sampleRate, &frames,
                           callback, user, &options, &OnStreamError);
        });
        *bufferFrames = frames;
    }
    void StartStream() override { StreamCall([&] { rt_.startStream(); }); }
    void AbortStream() override { StreamCall([&] { rt_.abortStream(); }); }
    void CloseStream() override { StreamCall([&] { rt_.closeStream(); }); }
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
#ifdef _WIN32
    (void)audioDriver;
    return RtMidi::WINDOWS_MM;
#else
    return audioDriver == "jack" ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
#endif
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
    else if (driver == "wasapi") api = RtAudio::WINDOWS_WASAPI;
    else if (driver == "ds") api = RtAudio::WINDOWS_DS;
    else if (driver != "auto" && !driver.empty()) {
        error = "unknown audio driver \"" + driver + "\"";
        return nullptr;
    }
#ifdef _WIN32
    // WASAPI's stream converts through Media Foundation (MFPlat.dll), which Windows editions without the
    // media features lack; the program imports it on first use only, so it must not get that far.
    if (!platform::SystemLibraryLoads("mfplat.dll")) {
        if (api == RtAudio::WINDOWS_WASAPI) {
            error = "WASAPI needs Media Foundation (MFPlat.dll), which this Windows lacks; use driver=ds";
            return nullptr;
        }
        if (api == RtAudio::UNSPECIFIED) api = RtAudio::WINDOWS_DS;
    }
#endif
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
        {RtAudio::UNIX_JACK, "jack"},         {RtAudio::LINUX_PULSE, "pulse"}, {RtAudio::LINUX_ALSA, "alsa"},
        {RtAudio::WINDOWS_WASAPI, "wasapi"}, {RtAudio::WINDOWS_DS, "ds"}};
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
