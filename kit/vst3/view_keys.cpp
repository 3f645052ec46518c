/*
 * Turns the keys a VST3 host passes to a view into the kit's terms: KeyFromHost maps editing key
 * codes, TextFromHostChar encodes a typed character as UTF-8, and KeyPressFromHost combines them,
 * preferring an editing key, then Ctrl shortcuts, then typed text.
 */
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

std::string TextFromHostChar(Steinberg::char16 key) {
    const unsigned c = static_cast<unsigned>(key);
    // Control characters (Backspace, Return, Escape come as such too) and surrogate halves type nothing.
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) return {};
    std::string out;
    // UTF-8 by range: one byte below 0x80, two below 0x800, else three; U+00E9 gives 0xC3 0xA9. A
    // char16 is at most 0xFFFF and surrogates were refused, so three bytes always suffice.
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

HostKeyPress KeyPressFromHost(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) {
    HostKeyPress press;
    press.mod.S = (modifiers & kHostShift) != 0;
    press.mod.C = (modifiers & kHostCommand) != 0;
    press.key = KeyFromHost(keyCode);
    // An editing key returns at once without text, so Return never also types a character.
    if (press.key != EVirtualKey::None) return press;
    // Ctrl with any other key types nothing; only A becomes SelectAll.
    if (press.mod.C) {
        // Ctrl+A: hosts give the letter, either case, or its control character.
        if (key == u'a' || key == u'A' || key == 0x01) press.key = EVirtualKey::SelectAll;
        return press;
    }
    // Text is typed only when the kHostControl bit is clear.
    if (!(modifiers & kHostControl)) press.text = TextFromHostChar(key);
    return press;
}

}  // namespace kit::vst3
