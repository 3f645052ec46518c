// The effect the module offers: Kestrel on the kit's plug-in base.
#include "editor/layout/editor_build.h"
#include "engine/params.h"
#include "plugin/kestrel.h"
#include "vst3/module.h"

std::unique_ptr<kit::IPlug> MakeEffect(const kit::InstanceInfo& info) {
    auto plug = std::make_unique<Kestrel>(info);
    InstallEditorHooks(*plug);
    return plug;
}

// "Keep Tails": with it on, the host's bypass lets the echoes ring out.
int KeepTailsParam() { return kTrails; }
