/*
 * Wraps ICU: NFC normalisation through the process-wide Normalizer2 instance after a surrogate
 * check of its own, and trimming by the Unicode White_Space property.
 */
#include "platform/normalize.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace heron::platform {

std::optional<std::u16string> NormalizeNfc(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::nullopt;
    // Steps over each high surrogate that a low one follows, and rejects any other surrogate unit.
    // For example, a lone 0xD800 at the end, or a low surrogate standing first, gives nullopt.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    // A read-only alias of the caller's buffer, with no copy, so text must stay valid until
    // normalize returns.
    const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status) || result.isBogus()) return std::nullopt;
    return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}

std::u16string TrimWhiteSpace(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && u_isUWhiteSpace(text[begin])) ++begin;
    while (end > begin && u_isUWhiteSpace(text[end - 1])) --end;
    // Text made only of white space leaves begin equal to end and yields an empty string.
    return std::u16string(text.substr(begin, end - begin));
}

}  // namespace heron::platform
