#pragma once
// What the standalone host needs of the plug-in it runs: channel counts, a reset before each stream,
// block processing on the audio thread and MIDI input. The program's entry adapts its plug-in class to
// this; the host never sees anything else of it.
#include <cstdint>

namespace kit {
class IEditorDelegate;
}

namespace kit::app {

// One short MIDI message (note on, note off, controller...). offset is the frame within the next block.
struct AppMidiMsg {
    int offset = 0;
    std::uint8_t status = 0, data1 = 0, data2 = 0;
};

class IAppPlugin {
public:
    virtual ~IAppPlugin() = default;

    virtual int NumInputChannels() const = 0;
    virtual int NumOutputChannels() const = 0;

    // User-interface thread, while no stream runs: the stream's rate and the largest block that
    // ProcessBlock will get.
    virtual void Reset(double sampleRate, int maxBlockFrames) = 0;

    // Audio thread. inputs and outputs hold NumInputChannels() and NumOutputChannels() pointers to
    // nFrames doubles each (1 <= nFrames <= maxBlockFrames). Must not lock, allocate or throw.
    virtual void ProcessBlock(const double* const* inputs, double* const* outputs, int nFrames) = 0;

    // Audio thread, before the ProcessBlock call that the message belongs to.
    virtual void PushMidi(const AppMidiMsg& msg) = 0;

    // User-interface thread, every 20 ms while the program runs, with a window or without one: the
    // plug-in's idle tasks (pending triggers, momentary releases, posted restores).
    virtual void OnIdle() {}

    // The editor's delegate, for the main window; null for a plug-in without an editor. The editor's
    // design size comes with it.
    virtual kit::IEditorDelegate* EditorDelegate() { return nullptr; }
    virtual int EditorWidth() const { return 0; }
    virtual int EditorHeight() const { return 0; }
};

}  // namespace kit::app
