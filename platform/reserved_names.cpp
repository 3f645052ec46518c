#include <string_view>

#include "platform/files.h"

namespace heron::platform::detail {

bool IsWindowsReservedName(std::u16string_view fileName) {
    if (fileName.empty()) return false;
    // Windows drops trailing full stops and blanks from a name, so the file would get another name.
    if (fileName.back() == u'.' || fileName.back() == u' ') return true;
    // The device names count up to the first full stop, blanks before it ignored: "con .txt" is CON.
    std::u16string_view stem = fileName.substr(0, fileName.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    auto is = [&](std::u16string_view word) {
        if (stem.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (upper(stem[i]) != word[i]) return false;
        return true;
    };
    if (stem.size() == 3) return is(u"CON") || is(u"PRN") || is(u"AUX") || is(u"NUL");
    if (stem.size() == 4 && (is(u"COM") || is(u"LPT"))) {
        // Digits 1 to 9 and the superscripts one, two and three, which Windows counts as digits here.
        const char16_t n = stem[3];
        return (n >= u'1' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

}  // namespace heron::platform::detail
