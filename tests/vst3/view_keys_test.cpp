// The keys a VST3 host hands the editor view, in the kit's terms.
#include <gtest/gtest.h>

#include <string>

#include "kit/vst3/view_keys.h"

namespace {

using kit::EVirtualKey;
using namespace kit::vst3;

TEST(HostKeys, EditingKeysMapAndOthersAreLeftToTheHost) {
    const struct {
        Steinberg::int16 code;
        EVirtualKey key;
    } cases[] = {
        {kHostKeyBack, EVirtualKey::Backspace},
        {kHostKeyTab, EVirtualKey::Tab},
        {kHostKeyReturn, EVirtualKey::Return},
        {kHostKeyEnter, EVirtualKey::Return},
        {kHostKeyEscape, EVirtualKey::Escape},
        {kHostKeyEnd, EVirtualKey::End},
        {kHostKeyHome, EVirtualKey::Home},
        {kHostKeyLeft, EVirtualKey::Left},
        {kHostKeyUp, EVirtualKey::Up},
        {kHostKeyRight, EVirtualKey::Right},
        {kHostKeyDown, EVirtualKey::Down},
        {kHostKeyDelete, EVirtualKey::Delete},
        {0, EVirtualKey::None},
        {7 /* space */, EVirtualKey::None},
        {-1, EVirtualKey::None},
        {30000, EVirtualKey::None},
    };
    // Each row runs through KeyFromHost: both kHostKeyReturn and kHostKeyEnter become Return, and
    // codes outside the editing set (0, negative, large) give None, so the view leaves those keys
    // to the host.
    for (const auto& c : cases) {
        // The loop shares one EXPECT, so the trace names the code of the row that failed.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KeyFromHost(c.code), c.key);
    }
}

// Covers one-, two- and three-byte UTF-8 results, for example U+00E9 becoming C3 A9; control
// characters and lone surrogates yield empty text, since a single surrogate has no UTF-8 encoding.
TEST(HostKeys, CharactersBecomeUtf8TextAndControlsAndLoneSurrogatesNone) {
    const struct {
        char16_t ch;
        std::string text;
    } cases[] = {
        {u'a', "a"},
        {u' ', " "},
        {u'\u00e9', "\xc3\xa9"},
        {u'\u20ac', "\xe2\x82\xac"},
        {u'\uffe1', "\xef\xbf\xa1"},
        {0, ""},
        {u'\b', ""},
        {u'\r', ""},
        {0x1B, ""},
        {0x7F, ""},
        {0xD83D, ""},
        {0xDE00, ""},
    };
    for (const auto& c : cases) {
        // Cast to int so the trace prints the code unit as a number.
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(TextFromHostChar(static_cast<Steinberg::char16>(c.ch)), c.text);
    }
}

// VST3's Command modifier is the Ctrl key on Windows and Linux, its Control modifier the Windows key:
// Ctrl reaches the kit as C, Ctrl+A selects all, and a key held with either types nothing.
TEST(HostKeys, CtrlIsTheCommandModifierAndCtrlASelectsAll) {
    const struct {
        char16_t ch;
        Steinberg::int16 code, modifiers;
        EVirtualKey key;
        bool shift, ctrl;
        std::string text;
    } cases[] = {
        {u'a', 0, kHostCommand, EVirtualKey::SelectAll, false, true, ""},
        {u'A', 0, kHostCommand | kHostShift, EVirtualKey::SelectAll, true, true, ""},
        {0x01, 0, kHostCommand, EVirtualKey::SelectAll, false, true, ""},
        {u'a', 0, kHostControl, EVirtualKey::None, false, false, ""},  // the Windows key
        {u'c', 0, kHostCommand, EVirtualKey::None, false, true, ""},
        {u'a', 0, 0, EVirtualKey::None, false, false, "a"},
        {u'A', 0, kHostShift, EVirtualKey::None, true, false, "A"},
        {0, kHostKeyLeft, kHostCommand | kHostShift, EVirtualKey::Left, true, true, ""},
        {0, kHostKeyHome, kHostControl, EVirtualKey::Home, false, false, ""},
        {u'\r', kHostKeyReturn, 0, EVirtualKey::Return, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.ch) << " " << c.code << " " << c.modifiers);
        // KeyPressFromHost folds the character, key code and modifiers into one press: a key, the
        // S and C flags, and any text.
        const HostKeyPress press = KeyPressFromHost(c.ch, c.code, c.modifiers);
        EXPECT_EQ(press.key, c.key);
        // S follows kHostShift alone.
        EXPECT_EQ(press.mod.S, c.shift);
        // C follows kHostCommand only: the kHostControl rows expect false even while that modifier
        // is held.
        EXPECT_EQ(press.mod.C, c.ctrl);
        // Text appears only for a character with no Command or Control held; a key code such as
        // Left gives none, and neither does a Command press that maps to no key, such as 'c'.
        EXPECT_EQ(press.text, c.text);
    }
}

}  // namespace
