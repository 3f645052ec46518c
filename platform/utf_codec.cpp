#include "platform/utf_codec.h"

#include <cstdint>

#include "platform/utf.h"

namespace heron::platform {
namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at text[i] and moves i past it; an ill-formed sequence gives kIllFormed and
// moves i by one byte only, so decoding resumes at the next possible lead.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    char32_t cp = 0;
    std::size_t len = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        len = 2;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        len = 3;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        len = 4;
        minimum = 0x10000;
    } else {
        ++i;  // continuation byte without a lead, or 0xF8..0xFF
        return kIllFormed;
    }
    if (text.size() - i < len) {
        ++i;
        return kIllFormed;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kIllFormed;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kIllFormed;
    return cp;
}

// Decodes the code point at text[i] and moves i past it; an unpaired surrogate gives kIllFormed.
char32_t DecodeUtf16(std::u16string_view text, std::size_t& i) {
    const char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i >= text.size()) return kIllFormed;
        const char32_t low = text[i];
        if (low < 0xDC00 || low > 0xDFFF) return kIllFormed;
        ++i;
        return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return kIllFormed;
    return unit;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One conversion loop for both directions and both policies: strict stops at the first ill-formed
// code point, lossy writes U+FFFD in its place.
template <typename Out, typename In, typename Decode, typename Append>
std::optional<Out> Convert(In text, bool lossy, Decode decode, Append append) {
    Out out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = decode(text, i);
        if (cp == kIllFormed) {
            if (!lossy) return std::nullopt;
            cp = kReplacement;
        }
        append(out, cp);
    }
    return out;
}

}  // namespace

namespace detail {

std::optional<std::u16string> CodecUtf8ToUtf16(std::string_view text, bool lossy) {
    return Convert<std::u16string>(text, lossy, DecodeUtf8, AppendUtf16);
}

std::optional<std::string> CodecUtf16ToUtf8(std::u16string_view text, bool lossy) {
    return Convert<std::string>(text, lossy, DecodeUtf16, AppendUtf8);
}

}  // namespace detail

// The lossy forms are this codec's on every system, so that a name shows the same replacements
// everywhere (the systems' own converters differ in how many U+FFFD one bad sequence gives).
std::u16string Utf8ToUtf16Lossy(std::string_view text) { return *detail::CodecUtf8ToUtf16(text, true); }

std::string Utf16ToUtf8Lossy(std::u16string_view text) { return *detail::CodecUtf16ToUtf8(text, true); }

}  // namespace heron::platform
