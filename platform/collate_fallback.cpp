/*
 * Splits a locale identifier down to its ordering part, and builds code-unit sort keys.
 */
#include "platform/collate_fallback.h"

namespace heron::platform::collate {

// Without '.' or '@', npos keeps the whole id: "de-DE" stays "de-DE".
std::string_view BaseLocaleName(std::string_view id) { return id.substr(0, id.find_first_of(".@")); }

bool IsRootLocale(std::string_view base) { return base.empty() || base == "C" || base == "POSIX"; }

std::string CodeUnitSortKey(std::u16string_view text) {
    std::string key;
    key.reserve(2 * text.size());
    // High byte first, so bytes compare like units: 0x00E9 gives 00 E9.
    for (char16_t unit : text) {
        key.push_back(static_cast<char>(unit >> 8));
        key.push_back(static_cast<char>(unit & 0xFF));
    }
    return key;
}

}  // namespace heron::platform::collate
