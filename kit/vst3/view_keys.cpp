#include "kit/vst3/view_keys.h"

namespace kit::vst3 {

EVirtualKey KeyFromHost(Steinberg::int16 keyCode) {
    switch (keyCode) {
        case kHostKeyBack: return EVirtualKey::Backspace;
        case kHostKeyTab: return EVirtualKey::Tab;
        case kHostKeyReturn:
        case kHostKeyEnter: return EVirtualKey::Return;
        case kHostKeyEscape: return EVirtualKey::Escape;
        case kHostKeyEnd: return EVirtualKey::End;
        case kHostKeyHome: return EVirtualKey::Home;
        case kHostKeyLeft: return EVirtualKey::Left;
        case kHostKeyUp: return EVirtualKey::Up;
        case kHostKeyRight: return EVirtualKey::Right;
        case kHostKeyDown: return EVirtualKey::Down;
        case kHostKeyDelete: return EVirtualKey::Delete;
        default: return EVirtualKey::None;
    }
}

EVirtualKey KeyFromHost(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) {
    const EVirtualKey vk = KeyFromHost(keyCode);
    if (vk != EVirtualKey::None) return vk;
    const bool chord = (modifiers & (kHostControl | kHostCommand)) != 0 && (modifiers & kHostAlt) == 0;
    // Some hosts pass the control character itself (Ctrl+A is U+0001).
    if (chord && (key == u'a' || key == u'A' || key == 1)) return EVirtualKey::SelectAll;
    return EVirtualKey::None;
}

std::string TextFromHostChar(Steinberg::char16 key) {
    const unsigned c = static_cast<unsigned>(key);
    // Control characters (Backspace, Return, Escape come as such too) and surrogate halves type nothing.
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) return {};
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace kit::vst3
