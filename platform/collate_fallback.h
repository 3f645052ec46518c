#pragma once
// Shared by the collation of both systems (collate.cpp, win32/collate.cpp): reading a locale identifier,
// and the ordering used when the system has no collator to give.
#include <string>
#include <string_view>

namespace heron::platform::collate {

// "de_DE.UTF-8@euro" -> "de_DE": the codeset and the POSIX modifier say nothing of the ordering.
std::string_view BaseLocaleName(std::string_view id);

// "C", "POSIX" and "" (after BaseLocaleName) name no language: the root ordering.
bool IsRootLocale(std::string_view base);

// A key whose byte order is code-unit order: big-endian code units.
std::string CodeUnitSortKey(std::u16string_view text);

}  // namespace heron::platform::collate
