#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace heron::platform {

// Strict conversions between UTF-8 and UTF-16. Ill-formed input (overlong forms, surrogates encoded
// in UTF-8, code points above U+10FFFF, cut sequences, unpaired surrogates in UTF-16) gives nullopt
// rather than replacement characters, so a name that cannot round-trip is refused, not altered.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Lossy forms for text that must be shown whatever it holds (host and parameter names): each
// ill-formed byte or unpaired surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16Lossy(std::string_view text);
std::string Utf16ToUtf8Lossy(std::u16string_view text);

}  // namespace heron::platform
