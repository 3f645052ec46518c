#pragma once
// The audio and MIDI devices as the standalone host uses them. The real ones wrap RtAudio and RtMidi
// (rt_devices.h); tests drive the host with scripted fakes.
//
// Every call except the Is... queries may throw, as RtAudio 5 and RtMidi 5 do: the host catches at its
// edge and turns a throw into its own failure result.
#include <cstdint>
#include <string>
#include <vector>

namespace kit::app {

struct AudioDeviceInfo {
    std::string name;
    std::uint32_t inputChannels = 0, outputChannels = 0;
    std::vector<std::uint32_t> sampleRates;
    std::uint32_t preferredSampleRate = 0;
    // The buffer sizes in frames that the device takes, its preferred one first; empty when it takes
    // any (the driver then rounds what it is given).
    std::vector<std::uint32_t> bufferSizes;
    bool isDefaultInput = false, isDefaultOutput = false;
    // The program's own ports (its JACK client, listed once its stream runs): never offered or chosen
    // as a device, which would route the program into itself.
    bool own = false;
};

struct AudioStreamParams {
    std::uint32_t deviceId = 0;
    std::uint32_t nChannels = 0;
    std::uint32_t firstChannel = 0;
};

// Non-interleaved 64-bit float buffers: channel c of a buffer starts at c * nFrames. Return 0 to go on.
using AudioCallbackFn = int (*)(void* output, void* input, unsigned nFrames, double streamTime, unsigned status,
                                void* user);

class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;

    virtual std::string DriverName() const = 0;
    virtual std::uint32_t DeviceCount() = 0;
    virtual AudioDeviceInfo DeviceInfo(std::uint32_t id) = 0;
    virtual std::uint32_t DefaultInputDevice() = 0;
    virtual std::uint32_t DefaultOutputDevice() = 0;

    // One stream: non-interleaved doubles, the driver's default buffer count and priority.
    // input is null for an output-only stream. bufferFrames is in/out: the device may change it.
    virtual void OpenStream(const AudioStreamParams* output, const AudioStreamParams* input, std::uint32_t sampleRate,
                            std::uint32_t* bufferFrames, AudioCallbackFn callback, void* user) = 0;
    virtual void StartStream() = 0;
    // Stops at once, without draining; no callback runs after it returns.
    virtual void AbortStream() = 0;
    virtual void CloseStream() = 0;
    virtual bool IsStreamOpen() const = 0;
    virtual bool IsStreamRunning() const = 0;

    // One device is both input and output (an ASIO driver): a stream's input is then always its
    // output's device.
    virtual bool OneDeviceForBoth() const { return false; }
    // True once after the driver asked, on its own thread, for the stream to be made anew (an ASIO
    // driver's reset request, also for a new buffer size); the user-interface thread polls it.
    virtual bool TakeResetRequest() { return false; }
};

// Called on the device's MIDI thread with one whole message.
using MidiInCallbackFn = void (*)(double deltaSeconds, std::vector<unsigned char>* message, void* user);

class IMidiPort {
public:
    virtual ~IMidiPort() = default;
    virtual std::uint32_t PortCount() = 0;
    virtual std::string PortName(std::uint32_t index) = 0;
    virtual void OpenPort(std::uint32_t index, const std::string& ourPortName) = 0;
    virtual void ClosePort() = 0;
};

class IMidiInput : public IMidiPort {
public:
    virtual void SetCallback(MidiInCallbackFn callback, void* user) = 0;
    virtual void CancelCallback() = 0;
};

class IMidiOutput : public IMidiPort {};

}  // namespace kit::app
