#include "app/kestrel_app.h"

#include "editor/layout/editor_build.h"

// No host to inform of edits and the kit's own steady clock; the host code tells Kestrel it runs in
// the standalone program (tempo texts in beats per minute).
KestrelApp::KestrelApp() : mPlugin(kit::InstanceInfo{nullptr, nullptr, kit::kHostStandalone}) {
    InstallEditorHooks(mPlugin);
}

int KestrelApp::NumInputChannels() const { return mPlugin.MaxNChannels(kit::kInput); }
int KestrelApp::NumOutputChannels() const { return mPlugin.MaxNChannels(kit::kOutput); }

void KestrelApp::Reset(double sampleRate, int maxBlockFrames) {
    mPlugin.SetSampleRate(sampleRate);
    mPlugin.SetBlockSize(maxBlockFrames);
    // The host always hands over every channel: silence stands in for inputs the stream lacks.
    mPlugin.SetChannelConnections(NumInputChannels(), NumOutputChannels());
    mPlugin.OnReset();
}

void KestrelApp::ProcessBlock(const double* const* inputs, double* const* outputs, int nFrames) {
    // The kit's processing signature is not const; Kestrel only reads its inputs (the host's silent
    // input buffer is shared between channels and must stay silent).
    mPlugin.ProcessBlock(const_cast<double**>(inputs), const_cast<double**>(outputs), nFrames);
}

void KestrelApp::PushMidi(const kit::app::AppMidiMsg& msg) {
    mPlugin.ProcessMidiMsg(kit::IMidiMsg(msg.offset, msg.status, msg.data1, msg.data2));
}

void KestrelApp::OnIdle() { mPlugin.OnIdle(); }
