#include "platform/normalize.h"

#include <windows.h>

namespace heron::platform {

std::optional<std::u16string> NormalizeNfc(std::u16string_view text) {
    if (text.empty()) return std::u16string();
    if (text.size() > 0x3FFFFFFF) return std::nullopt;
    const auto* source = reinterpret_cast<LPCWSTR>(text.data());
    const int sourceLength = static_cast<int>(text.size());
    // The first call estimates the length; a guess can be too small, in which case the call says so
    // with ERROR_INSUFFICIENT_BUFFER and a better estimate.
    int estimate = ::NormalizeString(NormalizationC, source, sourceLength, nullptr, 0);
    for (int attempt = 0; attempt < 8 && estimate > 0; ++attempt) {
        std::u16string out(static_cast<std::size_t>(estimate), u'\0');
        const int written =
            ::NormalizeString(NormalizationC, source, sourceLength, reinterpret_cast<LPWSTR>(out.data()), estimate);
        if (written > 0) {
            out.resize(static_cast<std::size_t>(written));
            return out;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;  // e.g. an unpaired surrogate
        estimate = -written;
    }
    return std::nullopt;
}

namespace {

// The White_Space property; every member is in the BMP.
bool IsWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::u16string TrimWhiteSpace(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin])) ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

}  // namespace heron::platform
