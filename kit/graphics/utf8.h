#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 helpers for texts that are drawn, measured, typed or cut to a length.
namespace kit::utf8 {

// The text with every invalid sequence (a stray continuation byte, a truncated or overlong sequence, a
// surrogate, a value above U+10FFFF) replaced by U+FFFD, one replacement per maximal invalid prefix.
// Valid text comes back unchanged.
std::string Sanitize(std::string_view text);
bool IsValid(std::string_view text);

// Decodes the code point at pos and advances pos past it; an invalid sequence yields U+FFFD and advances
// by at least one byte. pos must be < text.size().
char32_t Next(std::string_view text, size_t& pos);
// Appends the UTF-8 form of cp (U+FFFD for a value that is not a scalar value).
void Append(std::string& out, char32_t cp);

// Number of code points (an invalid byte counts as one).
size_t Length(std::string_view text);
// The longest prefix of at most maxChars code points; never ends inside a character.
std::string_view TruncateChars(std::string_view text, size_t maxChars);
// The longest prefix of at most maxBytes bytes that does not end inside a character.
std::string_view TruncateBytes(std::string_view text, size_t maxBytes);
// The start of the last code point before pos (0 when pos is 0).
size_t PrevBoundary(std::string_view text, size_t pos);

}  // namespace kit::utf8
