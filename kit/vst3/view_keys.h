#pragma once
// The keys a VST3 host hands a view (IPlugView::onKeyDown/onKeyUp), in the kit's terms.
#include <string>

#include "kit/graphics/igraphics_structs.h"
#include "pluginterfaces/base/ftypes.h"

namespace kit::vst3 {

// The SDK's virtual key codes (keycodes.h, not among the interface headers we have) that the kit's text
// entry and popup menu act on.
enum HostKeyCode : Steinberg::int16 {
    kHostKeyBack = 1,
    kHostKeyTab = 2,
    kHostKeyReturn = 4,
    kHostKeyEscape = 6,
    kHostKeyEnd = 9,
    kHostKeyHome = 10,
    kHostKeyLeft = 11,
    kHostKeyUp = 12,
    kHostKeyRight = 13,
    kHostKeyDown = 14,
    kHostKeyEnter = 19,
    kHostKeyDelete = 22,
};
// The SDK's modifier bits (KeyModifier). kHostCommand is the Ctrl key on Windows and Linux (Cmd on a
// Mac); kHostControl is the Windows key there.
enum HostKeyModifier : Steinberg::int16 {
    kHostShift = 1 << 0,
    kHostAlt = 1 << 1,
    kHostCommand = 1 << 2,
    kHostControl = 1 << 3
};

// The kit's key for a host key code; EVirtualKey::None for codes the kit has no use for.
EVirtualKey KeyFromHost(Steinberg::int16 keyCode);

// The text a host's key character types, as UTF-8: empty for none (0), for control characters and for
// a lone surrogate half.
std::string TextFromHostChar(Steinberg::char16 key);

// What one key a host hands the view (onKeyDown) does in the kit: an editing key with its modifiers
// (Ctrl as the kit's C), Ctrl+A as SelectAll, or else the text it types; key None and no text for a
// key the kit leaves to the host. A key held with Ctrl or the Windows key types nothing.
struct HostKeyPress {
    EVirtualKey key = EVirtualKey::None;
    IMouseMod mod;
    std::string text;
};
HostKeyPress KeyPressFromHost(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers);

}  // namespace kit::vst3
