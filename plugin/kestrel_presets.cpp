#include "plugin/kestrel.h"

// The built-in presets. The factory table, the preset file image and the user preset listing join here
// with the preset code; until then "Init" (every parameter at its default) is the only built-in sound
// and the kit's 15 preset slots stay empty.

void Kestrel::BuildFactoryPresetValues(int i, double values[kNumParams]) {
    (void)i;
    for (int p = 0; p < kNumParams; ++p) values[p] = GetParamDef(p).defaultValue;
}

void Kestrel::BuildBuiltInPresets() {}

void Kestrel::RefreshUserPresetList() {}
