#pragma once
// The portable UTF-8/UTF-16 codec: the lossy conversions on every system and the strict ones where the
// system has none of its own. Strict stops at the first ill-formed code point (nullopt); lossy writes
// U+FFFD for each ill-formed piece.
#include <optional>
#include <string>
#include <string_view>

namespace heron::platform::detail {

std::optional<std::u16string> CodecUtf8ToUtf16(std::string_view text, bool lossy);
std::optional<std::string> CodecUtf16ToUtf8(std::u16string_view text, bool lossy);

}  // namespace heron::platform::detail
