/*
 * Strict conversions call the shared codec with lossy off, so the first ill-formed code point
 * gives nullopt.
 */
#include "platform/utf.h"

#include "platform/utf_codec.h"

namespace heron::platform {

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) { return detail::CodecUtf8ToUtf16(text, false); }

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) { return detail::CodecUtf16ToUtf8(text, false); }

}  // namespace heron::platform
