#include "kit/app/rt_devices.h"

#include <RtAudio.h>
#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <utility>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/debug_output.h"
#include "platform/module_file.h"

#ifdef _WIN32
// The ASIO SDK's host side, compiled into RtAudio's library: used here only to ask a driver its buffer
// sizes, which RtAudio does not report.
#include <windows.h>
// clang-format off
#include "asiosys.h"
#include "asio.h"
#include "iasiodrv.h"
#include "asiodrivers.h"
// clang-format on
extern IASIO* theAsioDriver;
#endif

namespace kit::app {

// The buffer sizes an ASIO driver takes, from its minimum, maximum, preferred size and granularity
// (-1: powers of two; 0: the preferred size only; else steps of that many frames): the preferred size
// first, then the others from small to large. Fine steps give only the common power-of-two sizes.
std::vector<std::uint32_t> AsioBufferSizes(long minimum, long maximum, long preferred, long granularity) {
    std::vector<std::uint32_t> sizes;
    if (preferred > 0) sizes.push_back(static_cast<std::uint32_t>(preferred));
    auto add = [&](long size) {
        if (size > 0 && size >= minimum && size <= maximum &&
            std::find(sizes.begin(), sizes.end(), static_cast<std::uint32_t>(size)) == sizes.end())
            sizes.push_back(static_cast<std::uint32_t>(size));
    };
    if (granularity == -1) {
        for (long size = 1; size <= maximum && size > 0; size *= 2) add(size);
    } else if (granularity > 0 && (maximum - minimum) / granularity < 16) {
        for (long size = minimum; size <= maximum; size += granularity) add(size);
    } else if (granularity > 0) {
        add(minimum);
        for (long size = 16; size <= maximum && size > 0; size *= 2)
            if ((size - minimum) % granularity == 0) add(size);
        add(maximum);
    }
    if (sizes.size() > 1) std::sort(sizes.begin() + 1, sizes.end());
    return sizes;
}

namespace {

// RtAudio reports a stream's errors by throwing, also from its own stream thread, where nothing of ours
// can catch them and the process ends. An error callback on every stream turns that off: RtAudio then
// stops the stream and calls the callback instead. Errors met inside one of our calls on this thread
// (start, abort, close) still surface to the caller as exceptions, as before; errors on the stream
// thread are written to the debug channel, and the stream stays stopped.
thread_local std::string* tCallError = nullptr;

// Set on the driver's thread when an ASIO driver asks for a reset (RtAudio, as built for this program,
// reports it to the error callback as this warning); taken by the user-interface thread. The program
// has one stream, so one flag serves.
constexpr const char* kResetRequestText = "RtApiAsio: driver reset requested";
std::atomic<bool> gResetRequested{false};

void OnStreamError(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::WARNING && text == kResetRequestText) {
        gResetRequested.store(true, std::memory_order_release);
        return;
    }
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    if (tCallError != nullptr) {
        if (tCallError->empty()) *tCallError = text;
        return;
    }
    heron::platform::DebugOutput("audio stream stopped: " + text);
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

// The program's name in the device graph (clientName) is its JACK client and its PulseAudio stream. JACK
// gives each client a name of its own (a taken one gets "-01" and so on appended), so the MIDI ports,
// which are clients of their own there, are named apart from the audio stream.
std::string JackMidiInClient(const std::string& clientName) { return clientName + " MIDI In"; }
std::string JackMidiOutClient(const std::string& clientName) { return clientName + " MIDI Out"; }

// A JACK client of ours: one of our names, or one of them with JACK's "-NN" suffix.
bool IsOwnJackClient(const std::string& client, const std::string& clientName) {
    for (const std::string& base : {clientName, JackMidiInClient(clientName), JackMidiOutClient(clientName)}) {
        if (client == base) return true;
        if (client.size() > base.size() + 1 && client.compare(0, base.size(), base) == 0 &&
            client[base.size()] == '-' &&
            std::all_of(client.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, client.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

#ifdef _WIN32
// Loads the driver named name on its own, asks its buffer sizes and unloads it again, as RtAudio does
// to ask its channels and rates. Only while no ASIO stream is open: the process holds one driver at a
// time. Empty when the driver does not load or initialise.
std::vector<std::uint32_t> ProbeAsioBufferSizes(const std::string& name) {
    std::vector<std::uint32_t> sizes;
    AsioDrivers drivers;
    std::vector<char> driverName(name.begin(), name.end());
    driverName.push_back('\0');
    if (!drivers.loadDriver(driverName.data())) return sizes;
    ASIODriverInfo info{};
    info.asioVersion = 2;
    info.sysRef = ::GetDesktopWindow();
    if (ASIOInit(&info) == ASE_OK) {
        long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        if (ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity) == ASE_OK)
            sizes = AsioBufferSizes(minimum, maximum, preferred, granularity);
    }
    drivers.removeCurrentDriver();
    theAsioDriver = nullptr;
    return sizes;
}
#endif

class RtAudioDevice final : public IAudioDevice {
public:
    RtAudioDevice(RtAudio::Api api, std::string clientName) : mRt(api), mClientName(std::move(clientName)) {
        mRt.showWarnings(false);
    }

    std::string DriverName() const override { return RtAudio::getApiName(mRt.getCurrentApi()); }
    std::uint32_t DeviceCount() override { return mRt.getDeviceCount(); }
    AudioDeviceInfo DeviceInfo(std::uint32_t id) override {
        const RtAudio::DeviceInfo d = mRt.getDeviceInfo(id);
        AudioDeviceInfo info;
        info.name = d.name;
        info.inputChannels = d.inputChannels;
        info.outputChannels = d.outputChannels;
        info.sampleRates.assign(d.sampleRates.begin(), d.sampleRates.end());
        info.preferredSampleRate = d.preferredSampleRate;
        info.isDefaultInput = d.isDefaultInput;
        info.isDefaultOutput = d.isDefaultOutput;
        // JACK lists a client's ports as a device named after the client, ours among them.
        info.own = mRt.getCurrentApi() == RtAudio::UNIX_JACK && IsOwnJackClient(d.name, mClientName);
#ifdef _WIN32
        if (OneDeviceForBoth() && d.probed) {
            // A running stream holds the driver: the sizes asked before it opened answer then.
            if (!mRt.isStreamOpen()) mAsioBufferSizes[d.name] = ProbeAsioBufferSizes(d.name);
            const auto known = mAsioBufferSizes.find(d.name);
            if (known != mAsioBufferSizes.end()) info.bufferSizes = known->second;
        }
#endif
        return info;
    }
    std::uint32_t DefaultInputDevice() override { return mRt.getDefaultInputDevice(); }
    std::uint32_t DefaultOutputDevice() override { return mRt.getDefaultOutputDevice(); }

    void OpenStream(const AudioStreamParams* output, const AudioStreamParams* input, std::uint32_t sampleRate,
                    std::uint32_t* bufferFrames, AudioCallbackFn callback, void* user) override {
        RtAudio::StreamParameters out, in;
        if (output) out = {output->deviceId, output->nChannels, output->firstChannel};
        if (input) in = {input->deviceId, input->nChannels, input->firstChannel};
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED;
        options.streamName = mClientName;
        unsigned frames = *bufferFrames;
        gResetRequested.store(false, std::memory_order_relaxed);
        StreamCall([&] {
            mRt.openStream(output ? &out : nullptr, input ? &in : nullptr, RTAUDIO_FLOAT64, sampleRate, &frames,
                           callback, user, &options, &OnStreamError);
        });
        *bufferFrames = frames;
    }
    void StartStream() override {
        StreamCall([&] { mRt.startStream(); });
    }
    void AbortStream() override {
        StreamCall([&] { mRt.abortStream(); });
    }
    void CloseStream() override {
        StreamCall([&] { mRt.closeStream(); });
    }
    bool IsStreamOpen() const override { return mRt.isStreamOpen(); }
    bool IsStreamRunning() const override { return mRt.isStreamRunning(); }
    bool OneDeviceForBoth() const override { return mRt.getCurrentApi() == RtAudio::WINDOWS_ASIO; }
    bool TakeResetRequest() override { return gResetRequested.exchange(false, std::memory_order_acquire); }

private:
    mutable RtAudio mRt;
    std::string mClientName;
    std::map<std::string, std::vector<std::uint32_t>> mAsioBufferSizes;
};

// RtMidi writes the warnings of its constructors to std::cerr before an error callback can be set
// (WinMM: "no MIDI input devices currently available"), and the device lists make a new port object
// each time they are shown. The text is caught while the object is made and passed on to the debug
// channel once per process and text.
class ConstructorWarnings {
public:
    ConstructorWarnings() : mSaved(std::cerr.rdbuf(mText.rdbuf())) {}
    ~ConstructorWarnings() { Release(); }
    ConstructorWarnings(const ConstructorWarnings&) = delete;
    ConstructorWarnings& operator=(const ConstructorWarnings&) = delete;

    // Gives std::cerr back and passes on the lines not passed on before.
    void Release() {
        if (!mSaved) return;
        std::cerr.rdbuf(mSaved);
        mSaved = nullptr;
        std::istringstream lines(mText.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            static std::mutex shownMutex;
            static std::set<std::string> shown;
            bool fresh = false;
            {
                std::lock_guard<std::mutex> lock(shownMutex);
                fresh = shown.insert(line).second;
            }
            if (fresh) heron::platform::DebugOutput(line);
        }
    }

private:
    std::ostringstream mText;
    std::streambuf* mSaved;
};

// The ports of the MIDI back-end, less our own ones in JACK (our MIDI output offered as an input would
// feed the program into itself). Indexes are into the list without them.
template <class Base, class Rt>
class RtMidiPort : public Base {
public:
    RtMidiPort(RtMidi::Api api, const std::string& clientName, const std::string& jackClient)
        : mRt(api, api == RtMidi::UNIX_JACK ? jackClient : clientName), mClientName(clientName),
          mJack(api == RtMidi::UNIX_JACK) {
        mWarnings.Release();
    }
    std::uint32_t PortCount() override { return static_cast<std::uint32_t>(Listed().size()); }
    std::string PortName(std::uint32_t index) override { return mRt.getPortName(RtIndex(index)); }
    void OpenPort(std::uint32_t index, const std::string& ourPortName) override {
        mRt.openPort(RtIndex(index), ourPortName);
    }
    void ClosePort() override { mRt.closePort(); }

private:
    ConstructorWarnings mWarnings;  // made before mRt: catches what its constructor writes

protected:
    Rt mRt;

private:
    std::vector<unsigned> Listed() {
        std::vector<unsigned> listed;
        const unsigned count = mRt.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            if (mJack) {
                const std::string name = mRt.getPortName(i);
                if (IsOwnJackClient(name.substr(0, name.find(':')), mClientName)) continue;
            }
            listed.push_back(i);
        }
        return listed;
    }
    unsigned RtIndex(std::uint32_t index) {
        const std::vector<unsigned> listed = Listed();
        if (index >= listed.size()) throw std::out_of_range("no MIDI port " + std::to_string(index));
        return listed[index];
    }
    std::string mClientName;
    bool mJack;
};

class RtMidiInputPort final : public RtMidiPort<IMidiInput, RtMidiIn> {
public:
    RtMidiInputPort(RtMidi::Api api, const std::string& clientName)
        : RtMidiPort(api, clientName, JackMidiInClient(clientName)) {
        // Only short channel and system messages matter to the plug-in.
        mRt.ignoreTypes(true, true, true);
    }
    void SetCallback(MidiInCallbackFn callback, void* user) override { mRt.setCallback(callback, user); }
    void CancelCallback() override { mRt.cancelCallback(); }
};

class RtMidiOutputPort final : public RtMidiPort<IMidiOutput, RtMidiOut> {
public:
    RtMidiOutputPort(RtMidi::Api api, const std::string& clientName)
        : RtMidiPort(api, clientName, JackMidiOutClient(clientName)) {}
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
std::unique_ptr<Port> MakeMidiFor(RtMidi::Api api, const std::string& clientName, std::string& error) {
    try {
        return std::make_unique<Port>(api, clientName);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown MIDI error";
    }
    return nullptr;
}

template <class Port>
std::unique_ptr<Port> MakeMidi(const std::string& audioDriver, const std::string& clientName, std::string& error) {
    const RtMidi::Api api = MidiApiFor(audioDriver);
    std::unique_ptr<Port> port = MakeMidiFor<Port>(api, clientName, error);
#ifndef _WIN32
    // A machine without the ALSA sequencer (no snd-seq module, a container) may still run a JACK server:
    // its MIDI ports are then the ones there are.
    if (!port && api == RtMidi::LINUX_ALSA) {
        std::string jackError;
        port = MakeMidiFor<Port>(RtMidi::UNIX_JACK, clientName, jackError);
        bool any = false;
        try {
            any = port && port->PortCount() > 0;
        } catch (...) {}
        if (!any) port.reset();
    }
#endif
    return port;
}

}  // namespace

std::unique_ptr<IAudioDevice> MakeRtAudioDevice(const std::string& driver, const std::string& clientName,
                                                std::string& error) {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    if (driver == "jack") api = RtAudio::UNIX_JACK;
    else if (driver == "pulse") api = RtAudio::LINUX_PULSE;
    else if (driver == "alsa") api = RtAudio::LINUX_ALSA;
    else if (driver == "wasapi") api = RtAudio::WINDOWS_WASAPI;
    else if (driver == "ds") api = RtAudio::WINDOWS_DS;
    else if (driver == "asio") api = RtAudio::WINDOWS_ASIO;
    else if (driver != "auto" && !driver.empty()) {
        error = "unknown audio driver \"" + driver + "\"";
        return nullptr;
    }
#ifdef _WIN32
    // WASAPI's stream converts through Media Foundation (MFPlat.dll), which Windows editions without the
    // media features lack; the program imports it on first use only, so it must not get that far.
    if (!heron::platform::SystemLibraryLoads("mfplat.dll")) {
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
#ifdef _WIN32
        // RtAudio's own choice would try ASIO before the others; an ASIO driver serves one program at a
        // time, so it is only ever chosen by name. WASAPI when it has devices, else DirectSound.
        if (api == RtAudio::UNSPECIFIED) {
            if (heron::platform::SystemLibraryLoads("mfplat.dll")) {
                try {
                    auto wasapi = std::make_unique<RtAudioDevice>(RtAudio::WINDOWS_WASAPI, clientName);
                    if (wasapi->DeviceCount() > 0) return wasapi;
                } catch (...) {
                    // No WASAPI devices to be had: DirectSound then.
                }
            }
            api = RtAudio::WINDOWS_DS;
        }
#endif
        return std::make_unique<RtAudioDevice>(api, clientName);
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
        {RtAudio::UNIX_JACK, "jack"},        {RtAudio::LINUX_PULSE, "pulse"}, {RtAudio::LINUX_ALSA, "alsa"},
        {RtAudio::WINDOWS_WASAPI, "wasapi"}, {RtAudio::WINDOWS_DS, "ds"},     {RtAudio::WINDOWS_ASIO, "asio"}};
    for (const auto& [api, name] : known)
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) drivers.push_back(name);
    return drivers;
}

std::string AudioDriverTitle(const std::string& driver) {
    static const std::pair<const char*, const char*> titles[] = {
        {"auto", "Automatic"}, {"jack", "JACK"},      {"pulse", "PulseAudio"}, {"alsa", "ALSA"},
        {"wasapi", "WASAPI"},  {"ds", "DirectSound"}, {"asio", "ASIO"}};
    for (const auto& [key, title] : titles)
        if (driver == key) return title;
    return driver;
}

std::unique_ptr<IMidiInput> MakeRtMidiInput(const std::string& audioDriver, const std::string& clientName,
                                            std::string& error) {
    return MakeMidi<RtMidiInputPort>(audioDriver, clientName, error);
}

std::unique_ptr<IMidiOutput> MakeRtMidiOutput(const std::string& audioDriver, const std::string& clientName,
                                              std::string& error) {
    return MakeMidi<RtMidiOutputPort>(audioDriver, clientName, error);
}

}  // namespace kit::app
