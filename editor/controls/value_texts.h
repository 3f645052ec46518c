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
