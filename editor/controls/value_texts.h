#pragma once
// The texts the editor shows for parameter values and list entries. Pure functions of the static
// parameter table; independent of the process's locale (the decimal mark is always '.'). Texts are
// UTF-8. None fails: a parameter index outside the table gives an empty label or list.
#include <cstdint>
#include <string>
#include <vector>

// Nearest integer, halves away from zero, as a 32-bit integer; a value that is not finite or outside
// the 32-bit range gives 0.
std::int32_t RoundToInt(double value);

// Display text of `value` (in the parameter's unit) for parameter `param`; at most 31 bytes. An index
// without a text rule of its own (also one outside the table) gives "%.2f" of the value.
std::string FormatParamValue(int param, double value);
// The value prompt's text: the value as FormatParamValue shows it, without its unit ("72" for "72 %",
// "4.5" for "4.5 kHz", "+35" for "+35 %", "0" for a glide of "Instant"); note names and list texts stay.
std::string FormatPromptValue(int param, double value);
// The value (in the parameter's unit) a typed prompt text stands for, read as FormatParamValue shows it:
// a number with '.' or ',' as the decimal mark, with or without the shown unit ("72", "72 %", "72%"
// give 0.72 for a percentage; "4.5 kHz", "4500 Hz" and "4.5" a filter of 4500 Hz: a bare number below
// 100 is read in kHz there); "Instant" for Glide; a note name ("C#3") or number for MIDI Root; an
// entry's text, in any case, for a list. False, and value untouched, for anything else (another unit,
// text after the number, a value that is not finite).
bool ParsePromptValue(int param, const std::string& text, double& value);
// Label of entry `index` of list parameter `param`.
std::string FormatChoiceLabel(int param, int index);
// The parameter's list text split at every " / ", empty pieces kept; empty for a parameter without list
// text or outside the table.
std::vector<std::string> SplitChoiceLabels(int param);
// The order in which a choice menu lists the entries of `param`.
std::vector<int> ChoiceMenuOrder(int param);
// Interval name (index clamped to 0..10), step length name and length label (both clamped to 0..12).
std::string IntervalName(int index);
std::string StepLengthName(int index);
std::string DivisionName(int index);
