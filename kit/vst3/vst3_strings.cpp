#include "kit/vst3/vst3_strings.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"

namespace kit::vst3 {

void CopyToField(Steinberg::char8* dest, int size, const std::string& text) {
    if (!dest || size <= 0) return;
    std::memset(dest, 0, static_cast<std::size_t>(size));
    std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
    // Step back over continuation bytes so that a cut never leaves half a character.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    // The field was zeroed above and n leaves its last byte, so it stays terminated.
    std::memcpy(dest, text.data(), n);  // NOLINT(bugprone-not-null-terminated-result)
}

void CopyToField(Steinberg::char16* dest, int size, const std::string& text) {
    if (!dest || size <= 0) return;
    std::memset(dest, 0, sizeof(Steinberg::char16) * static_cast<std::size_t>(size));
    const std::u16string wide = heron::platform::Utf8ToUtf16Lossy(text);
    std::size_t n = std::min(wide.size(), static_cast<std::size_t>(size - 1));
    // Never keep the first half of a surrogate pair without its second.
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<Steinberg::char16>(wide[i]);
}

std::string ToUtf8(const Steinberg::char16* text, int maxLength) {
    if (!text) return {};
    std::u16string wide;
    for (int i = 0; i < maxLength && text[i] != 0; ++i) wide.push_back(static_cast<char16_t>(text[i]));
    return heron::platform::Utf16ToUtf8Lossy(wide);
}

}  // namespace kit::vst3
