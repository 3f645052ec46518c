/*
 * Converts the free time between milliseconds and text with std::to_chars and std::from_chars,
 * which ignore the locale. FormatFreeTime writes one decimal place. ParseFreeTime accepts leading
 * white space, an optional plus and a number that from_chars reads (a minus included), followed
 * only by spaces.
 */
#include "editor/controls/free_time_text.h"

#include <charconv>
#include <cmath>

std::string FormatFreeTime(double ms) {
    char buffer[64];
    // to_chars never looks at the locale, unlike printf.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed, 1);
    // A value too long for the 64-character buffer, such as 1e300 in fixed notation, yields an
    // empty string.
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

std::optional<double> ParseFreeTime(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    // from_chars takes no plus sign; a typed one is harmless.
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        // "+-5" is refused here, since from_chars would otherwise read the minus and return -5.
        if (pos < text.size() && text[pos] == '-') return std::nullopt;
    }
    double value = 0;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars accepts "inf" and "nan" spellings, so the isfinite test is what turns them away.
    if (result.ec != std::errc() || result.ptr == first || !std::isfinite(value)) return std::nullopt;
    for (const char* p = result.ptr; p != last; ++p) {
        if (*p != ' ') return std::nullopt;
    }
    return value;
}
