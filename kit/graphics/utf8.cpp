/*
 * Decodes and encodes UTF-8 so that bad input never stops a walk through the text. Decode is the
 * shared core: it returns a code point with its byte length, or a length of 0 and a skip count for
 * an invalid sequence. Next turns that into a step of at least one byte that yields U+FFFD.
 * Counting, truncating, sanitizing and boundary search are all forward walks built on Next, and
 * IsValid uses Decode directly.
 */
#include "kit/graphics/utf8.h"

namespace kit::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at pos. Returns the code point and its length in bytes, or length 0 for an invalid
// sequence (then `skip` bytes form the maximal invalid prefix, at least 1).
char32_t Decode(std::string_view s, size_t pos, size_t& len, size_t& skip) {
    // The cast to unsigned keeps the comparisons against 0x80..0xF4 right where char is signed.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    len = 0;
    skip = 1;
    if (b0 < 0x80) {
        len = 1;
        return b0;
    }
    size_t need;
    char32_t cp;
    // Only the second byte gets a narrowed range. E0 must be followed by A0..BF, because E0 80..9F
    // would encode a value below U+0800.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return kReplacement;
    }
    for (size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end of the text is invalid, and skip covers the bytes already
        // accepted. For example, "E2 82" at the end gives skip 2 and one replacement.
        if (pos + i >= s.size()) return kReplacement;
        unsigned char b = byte(pos + i);
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
        // Skip grows only after a byte passes. In "E2 82 41" the 0x41 fails at i=2, so skip stays
        // 2 and the 'A' is decoded on its own.
        skip = i + 1;
    }
    len = need + 1;
    return cp;
}

}  // namespace

char32_t Next(std::string_view text, size_t& pos) {
    size_t len, skip;
    char32_t cp = Decode(text, pos, len, skip);
    pos += len ? len : skip;
    return len ? cp : kReplacement;
}

void Append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValid(std::string_view text) {
    size_t pos = 0, len, skip;
    while (pos < text.size()) {
        Decode(text, pos, len, skip);
        if (!len) return false;
        pos += len;
    }
    return true;
}

std::string Sanitize(std::string_view text) {
    if (IsValid(text)) return std::string(text);
    std::string out;
    // Each invalid byte may become three bytes of U+FFFD, so the extra eight bytes are only a
    // hint.
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) Append(out, Next(text, pos));
    return out;
}

size_t Length(std::string_view text) {
    size_t n = 0, pos = 0;
    while (pos < text.size()) {
        Next(text, pos);
        ++n;
    }
    return n;
}

std::string_view TruncateChars(std::string_view text, size_t maxChars) {
    size_t pos = 0, n = 0;
    while (pos < text.size() && n < maxChars) {
        Next(text, pos);
        ++n;
    }
    return text.substr(0, pos);
}

std::string_view TruncateBytes(std::string_view text, size_t maxBytes) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        Next(text, next);
        // A code point that would cross the limit is left out whole. For "aé" (61 C3 A9) with
        // maxBytes 2 the result is "a".
        if (next > maxBytes) break;
        pos = next;
    }
    return text.substr(0, pos);
}

size_t PrevBoundary(std::string_view text, size_t pos) {
    if (pos == 0) return 0;
    if (pos > text.size()) pos = text.size();
    // Walk forward from a safe start: the boundary before pos is the last one reached below pos.
    size_t start = pos >= 4 ? pos - 4 : 0;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The backward scan stops on a non-continuation byte or 0, so the forward walk starts on a
    // boundary. For "a€" (61 E2 82 AC) and pos 4, the walk goes 0→1→4 and returns 1.
    size_t prev = start, p = start;
    while (p < pos) {
        prev = p;
        Next(text, p);
    }
    return prev;
}

}  // namespace kit::utf8
