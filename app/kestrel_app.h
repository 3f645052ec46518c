#pragma once
// The standalone program's plug-in: one Kestrel, seen by the standalone host through IAppPlugin.
#include <memory>

#include "kit/app/app_plugin.h"
#include "kit/app/program_names.h"
#include "plugin/kestrel.h"

class KestrelApp final : public kit::app::IAppPlugin {
public:
    KestrelApp();

    // What the program is called, from the plug-in's configuration.
    static kit::app::ProgramNames Names() { return kit::app::NamesOf(Kestrel::Config()); }

    int NumInputChannels() const override;
    int NumOutputChannels() const override;
    void Reset(double sampleRate, int maxBlockFrames) override;
    void ProcessBlock(const double* const* inputs, double* const* outputs, int nFrames) override;
    void PushMidi(const kit::app::AppMidiMsg& msg) override;
    void OnIdle() override;
    kit::IEditorDelegate* EditorDelegate() override { return &mPlugin; }
    int EditorWidth() const override { return mPlugin.GetConfig().plugWidth; }
    int EditorHeight() const override { return mPlugin.GetConfig().plugHeight; }

    Kestrel& Plugin() { return mPlugin; }

private:
    Kestrel mPlugin;
};
