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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KeyFromHost(c.code), c.key);
    }
}

TEST(HostKeys, ControlAIsSelectAllAndKeyCodesKeepTheirMeaning) {
    const struct {
        char16_t ch;
        Steinberg::int16 code, modifiers;
        EVirtualKey key;
    } cases[] = {
        {u'a', 0, kHostControl, EVirtualKey::SelectAll},
        {u'A', 0, kHostControl | kHostShift, EVirtualKey::SelectAll},
        {1, 0, kHostControl, EVirtualKey::SelectAll},  // the control character itself
        {u'a', 0, kHostCommand, EVirtualKey::SelectAll},
        {u'a', 0, 0, EVirtualKey::None},  // plain text
        {u'a', 0, kHostControl | kHostAlt, EVirtualKey::None},
        {u'b', 0, kHostControl, EVirtualKey::None},
        {0, kHostKeyLeft, kHostShift, EVirtualKey::Left},
        {0, kHostKeyHome, kHostShift, EVirtualKey::Home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(KeyFromHost(c.ch, c.code, c.modifiers), c.key);
    }
}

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
        SCOPED_TRACE(static_cast<int>(c.ch));
        EXPECT_EQ(TextFromHostChar(static_cast<Steinberg::char16>(c.ch)), c.text);
    }
}

}  // namespace
