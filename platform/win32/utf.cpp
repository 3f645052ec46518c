#include "platform/utf.h"

#include <windows.h>

#include <climits>

namespace heron::platform {

// The system's converters with their strict flags: MB_ERR_INVALID_CHARS refuses overlong forms, encoded
// surrogates, cut sequences and code points above U+10FFFF; WC_ERR_INVALID_CHARS refuses unpaired
// surrogates. Without the flags both would put U+FFFD (or '?') in silently. A call that fails for any
// reason (the text is longer than an int can count, memory) refuses the text too.

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    if (text.empty()) return std::u16string();  // a length of 0 is an error to the call
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::u16string out(static_cast<std::size_t>(units), u'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, reinterpret_cast<LPWSTR>(out.data()),
                              units) != units)
        return std::nullopt;
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto* source = reinterpret_cast<LPCWCH>(text.data());
    const int length = static_cast<int>(text.size());
    // For CP_UTF8 the default-character arguments must be null.
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, source, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, source, length, out.data(), bytes, nullptr, nullptr) !=
        bytes)
        return std::nullopt;
    return out;
}

}  // namespace heron::platform
