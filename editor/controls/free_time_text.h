#pragma once
#include <optional>
#include <string>
#include <string_view>

// The base delay's typed free time. Both directions use the C conventions whatever locale the host set:
// a full stop is the decimal mark, and a comma is no number at all.

// "%.1f" of the milliseconds: 350 gives "350.0".
std::string FormatFreeTime(double ms);

// A decimal number with optional leading white space and sign, followed by nothing but blanks. Nothing
// parsed, trailing text, infinity and not-a-number give nothing; the caller clamps to the range.
std::optional<double> ParseFreeTime(std::string_view text);
