#pragma once
#include <memory>

#include "kit/core/iplug_base.h"

// The effect's instance for the plug-in module: the plug-in object on the kit's plug-in base.
std::unique_ptr<kit::IPlug> MakeEffect(const kit::InstanceInfo& info);

// Index of the effect's own bypass switch, which the host sees as its bypass, or -1.
int BypassParam();

// Windows: the module's instance handle (HINSTANCE), stored by the DLL entry on process attach.
void* DllInstance();
