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

// "Bypass" is the host's bypass too: one switch, and the engine's own bypass (its fade, and the echoes
// ringing out while "Keep Tails" is on) is what the host's bypass button does.
int BypassParam() { return kBypass; }
