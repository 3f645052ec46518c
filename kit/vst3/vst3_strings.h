#pragma once
#include <string>

#include "pluginterfaces/base/ftypes.h"

namespace kit::vst3 {

// Copies UTF-8 text into a fixed char field of `size` elements, truncated to fit and zero-filled to the end.
// Truncation never splits a multi-byte character.
void CopyToField(Steinberg::char8* dest, int size, const std::string& text);

// Converts UTF-8 text into a fixed UTF-16 field of `size` elements, truncated to fit (never between the
// two halves of a surrogate pair) and zero-filled to the end. Malformed UTF-8 bytes become U+FFFD.
void CopyToField(Steinberg::char16* dest, int size, const std::string& text);

// UTF-16 (zero-terminated, at most `maxLength` units read) to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(const Steinberg::char16* text, int maxLength);

}  // namespace kit::vst3
