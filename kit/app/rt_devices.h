#pragma once
// The real devices: RtAudio and RtMidi. RtAudio 5 and RtMidi 5 report errors by throwing; these
// adapters pass the throws on (the host catches them) and are themselves made without throwing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/app/devices.h"

namespace kit::app {

// driver: "auto" (the first back-end that has devices: JACK when a server runs, then PulseAudio, then
// ALSA; on Windows WASAPI, then DirectSound; never ASIO, whose drivers serve one program at a time),
// "jack", "pulse", "alsa", "wasapi", "ds" or "asio". clientName: the program's name in the device graph
// (its JACK client, its PulseAudio stream). Null with error set when the back-end cannot be created.
std::unique_ptr<IAudioDevice> MakeRtAudioDevice(const std::string& driver, const std::string& clientName,
                                                std::string& error);

// The drivers MakeRtAudioDevice takes in this build: "auto", then "jack", "pulse", "alsa" (Linux) or
// "wasapi", "ds", "asio" (Windows) as compiled in.
std::vector<std::string> AudioDrivers();
// The name a driver key is shown by ("WASAPI" for "wasapi", "Automatic" for "auto"); the settings file
// keeps the keys.
std::string AudioDriverTitle(const std::string& driver);
// The buffer sizes an ASIO driver takes, from what it reports (see rt_devices.cpp).
std::vector<std::uint32_t> AsioBufferSizes(long minimum, long maximum, long preferred, long granularity);

// MIDI goes through JACK when the audio driver is JACK, through ALSA otherwise (and through JACK where
// there is no ALSA sequencer but a JACK server with MIDI ports). Our own JACK ports are not listed. In
// JACK the ports are clients of their own, "<clientName> MIDI In" and "<clientName> MIDI Out".
std::unique_ptr<IMidiInput> MakeRtMidiInput(const std::string& audioDriver, const std::string& clientName,
                                            std::string& error);
std::unique_ptr<IMidiOutput> MakeRtMidiOutput(const std::string& audioDriver, const std::string& clientName,
                                              std::string& error);

}  // namespace kit::app
