/*
 * Turns parameter values into the short texts the editor shows and into the bare numbers a value
 * prompt starts with, and parses typed prompt text back into a value. FormatParamValue picks each
 * parameter's unit and precision. FormatPromptValue drops the unit after the last blank, and
 * ParsePromptValue accepts that bare number again, or else a choice label, a note name, or a
 * number with an optional unit. PromptUnitOf tells both directions which unit applies. Choice
 * labels come from fixed tables for some parameters and from splitting the definition's " /
 * "-separated labels for the rest.
 */
#include "editor/controls/value_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/params.h"
#include "kit/graphics/utf8.h"

namespace {

constexpr const char* kIntervalNames[11] = {"-2 oct", "-oct", "-5th", "-4th", "-2nd",  "Hold",
                                            "+2nd",   "+4th", "+5th", "+oct", "+2 oct"};
// Indexed by interval value 0 to 10. The two tables differ only in spacing and in the middle
// entry, and spacing does not matter where typed text is compared folded.
constexpr const char* kIntervalValueTexts[11] = {"-2 oct", "-oct",  "-5 th", "-4 th", "-2 nd", "0",
                                                 "+2 nd",  "+4 th", "+5 th", "+oct",  "+2 oct"};
constexpr const char* kStepLengthNames[13] = {
    "2 bars",      "1 bar",       "3 beats",     "2 beats",     "1\u00BD beats", "1 beat",     "\u00BE beat",
    "\u2154 beat", "\u00BD beat", "\u2153 beat", "\u00BC beat", "\u2159 beat",   "\u215B beat"};
constexpr const char* kLengthLabels[13] = {"2/1",  "1/1", "1/2.", "1/2",  "1/4.",  "1/4", "1/8.",
                                           "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
constexpr const char* kBaseDelayLabels[9] = {"1/16", "1/8T", "1/8", "1/8.", "1/4T", "1/4", "1/4.", "1/2", "1/1"};
constexpr const char* kFilterTypeLabels[6] = {"Classic", "Cream", "Acid", "Twin", "Liquid", "Scream"};
constexpr const char* kTargetLabels[10] = {"None",       "Mix",        "Cutoff", "Feedback", "Glide",
                                           "Interval 1", "Interval 2", "Width",  "Chip age", "Interval 3"};
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Menu order of the target choices: index 9 moves up to follow 6, so the three intervals are
// listed together.
constexpr int kTargetMenuOrder[10] = {0, 1, 2, 3, 4, 5, 6, 9, 7, 8};

constexpr size_t kMaxTextBytes = 31;  // the texts fit a 32-byte buffer with its terminator

// Checked before GetParamDef is called.
bool InTable(int param) { return param >= 0 && param < kNumParams; }

// Fixed-point text of v with `decimals` digits after '.', whatever the locale; "+" first when asked
// and v is not negative.
std::string Fixed(double v, int decimals, bool plus = false) {
    // to_chars ignores the locale, and on failure the text is "0". Example: Fixed(2.5, 1, true)
    // gives "+2.5".
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
    if (plus && !std::signbit(v)) s.insert(s.begin(), '+');
    return s;
}

// With plus set, zero gets a sign too: 0 gives "+0".
std::string Int(std::int32_t n, bool plus = false) {
    std::string s = std::to_string(n);
    if (plus && n >= 0) s.insert(s.begin(), '+');
    return s;
}

// Shortens a text to at most kMaxTextBytes through kit::utf8::TruncateBytes.
std::string Cap(const std::string& s) { return std::string(kit::utf8::TruncateBytes(s, kMaxTextBytes)); }

// The unit of a parameter's value text, shown and typed alike: every parameter whose text is in percent
// (the signed movement depths too) takes a typed percentage.
enum class PromptUnit { None, Percent, Frequency, Millis, Hertz, Decibel };

// Formatting, prompt text and parsing all use this mapping, so each parameter's prompt accepts the
// unit its value text shows.
PromptUnit PromptUnitOf(int param) {
    switch (param) {
        case kMix:
        case kRegen:
        case kModDepth:
        case kWidth:
        case kCharacter:
        case kDuck:
        case kFilterPeak:
        case kBn1Depth:
        case kBn2Depth: return PromptUnit::Percent;
        case kLpf: return PromptUnit::Frequency;
        case kGlide:
        case kTimeMs: return PromptUnit::Millis;
        case kModSpeed:
        case kBn1Rate:
        case kBn2Rate: return PromptUnit::Hertz;
        case kDrive:
        case kOut: return PromptUnit::Decibel;
        default: return PromptUnit::None;
    }
}

}  // namespace

// Example: 2.5 gives 3 and -2.5 gives -3. NaN, infinities and values outside the int32 range give
// 0.
std::int32_t RoundToInt(double value) {
    if (!std::isfinite(value)) return 0;
    double r = std::round(value);  // halves away from zero
    if (r < -2147483648.0 || r > 2147483647.0) return 0;
    return static_cast<std::int32_t>(r);
}

std::string FormatParamValue(int param, double v) {
    // The movement depths run from -1 to 1 and show their sign.
    if (PromptUnitOf(param) == PromptUnit::Percent)
        return Cap(Int(RoundToInt(100.0 * v), param == kBn1Depth || param == kBn2Depth) + " %");
    switch (param) {
        case kLpf:
            // 1500 gives "1.5 kHz", and 999.4 gives "999 Hz".
            if (v >= 1000.0) return Cap(Fixed(v / 1000.0, 1) + " kHz");
            return Cap(Int(RoundToInt(v)) + " Hz");
        case kGlide:
            if (v < 0.5) return "Instant";
            return Cap(Int(RoundToInt(v)) + " ms");
        case kTimeMs: return Cap(Int(RoundToInt(v)) + " ms");
        case kInt1:
        case kInt2:
        // Rounded and clamped to 0..10, so a fractional or out-of-range value still names an
        // interval.
        case kInt3: return kIntervalValueTexts[std::clamp(RoundToInt(v), 0, 10)];
        case kModSpeed:
        case kBn1Rate:
        case kBn2Rate: return Cap(Fixed(v, 2) + " Hz");
        case kDrive:
        case kOut:
            // Values within 0.05 of zero show "0 dB" rather than a signed zero, and 3.14 gives
            // "+3.1 dB".
            if (std::fabs(v) < 0.05) return "0 dB";
            return Cap(Fixed(v, 1, true) + " dB");
        case kMidiRoot: {
            const std::int32_t n = RoundToInt(v);
            // The name by the non-negative remainder: a negative number must not index before the table.
            const int name = ((n % 12) + 12) % 12;
            // Example: 60 gives "C3".
            return Cap(std::string(kNoteNames[name]) + Int(n / 12 - 2));
        }
        default: return Cap(Fixed(v, 2));
    }
}

namespace {

std::string Trim(const std::string& s) {
    // Only spaces and tabs count as blanks, and text that is all blanks gives an empty string.
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Lower case (ASCII) without blanks: how typed labels and units are compared.
std::string Folded(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// A leading number ("-1.5", "+3", "0,25"): its value and the rest of the text after it.
bool LeadingNumber(const std::string& text, double& value, std::string& rest) {
    // Works on a copy so a decimal comma can be rewritten to '.' for from_chars. Only the first
    // mark counts, and a second one ends the number.
    std::string s = text;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t digitsFrom = i;
    bool mark = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') continue;
        if ((s[i] == '.' || s[i] == ',') && !mark) {
            mark = true;
            s[i] = '.';
            continue;
        }
        break;
    }
    // Rejects text with no digits, such as "-" or ".".
    if (i == digitsFrom || (i == digitsFrom + 1 && mark)) return false;
    // from_chars takes no leading '+', so it is skipped. s is not empty here, because at least one
    // digit was read.
    const size_t from = s[0] == '+' ? 1 : 0;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data() + from, s.data() + i, v);
    // The whole scanned prefix must convert, and the result must be finite.
    if (ec != std::errc() || end != s.data() + i || !std::isfinite(v)) return false;
    value = v;
    // Example: "0,25 kHz" gives 0.25 with rest "khz".
    rest = Folded(s.substr(i));
    return true;
}

bool ParseNoteName(const std::string& folded, double& value) {
    // Pitch classes of the letters a to g, indexed from 'a'.
    static constexpr int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (folded.empty() || folded[0] < 'a' || folded[0] > 'g') return false;
    int pitch = kPitch[folded[0] - 'a'];
    size_t i = 1;
    // After the letter, '#' raises the pitch by one and 'b' lowers it. The input is already
    // folded, so "Bb2" is B flat while "b2" is B.
    if (i < folded.size() && (folded[i] == '#' || folded[i] == 'b')) pitch += folded[i++] == '#' ? 1 : -1;
    double octave;
    std::string rest;
    // The rest must be a whole octave number and nothing else.
    if (!LeadingNumber(folded.substr(i), octave, rest) || !rest.empty() || octave != std::floor(octave)) return false;
    // Same numbering as FormatParamValue: "c#3" gives 5 * 12 + 1 = 61, and "c3" gives 60.
    value = (octave + 2) * 12 + pitch;
    return true;
}

}  // namespace

std::string FormatPromptValue(int param, double value) {
    // Glide's "Instant" becomes "0", which ParsePromptValue reads back as 0.
    if (param == kGlide && value < 0.5) return "0";
    std::string text = FormatParamValue(param, value);
    if (PromptUnitOf(param) == PromptUnit::None) return text;
    // Drops the unit after the last blank: "25 %" gives "25" and "1.5 kHz" gives "1.5".
    // ParsePromptValue reads a bare number in the parameter's own unit, taking frequencies below
    // 100 as kHz, so these round-trip.
    const size_t blank = text.rfind(' ');
    return blank == std::string::npos ? text : text.substr(0, blank);
}

bool ParsePromptValue(int param, const std::string& typed, double& value) {
    const std::string text = Trim(typed);
    if (text.empty() || !InTable(param)) return false;
    const ParamDef& def = GetParamDef(param);
    // Non-continuous parameters first try their labels, compared folded. Intervals match both
    // their value text and their name, so "+5th" and "+5 th" both work. With no match, the text
    // still goes on to the number parse.
    if (def.kind != ParamContinuous) {
        const std::string folded = Folded(text);
        const bool interval = param == kInt1 || param == kInt2 || param == kInt3;
        for (int i = 0; i < def.count; ++i) {
            if (folded == Folded(interval ? FormatParamValue(param, i) : FormatChoiceLabel(param, i)) ||
                (interval && folded == Folded(IntervalName(i)))) {
                value = i;
                return true;
            }
        }
    }
    if (param == kMidiRoot && ParseNoteName(Folded(text), value)) return true;
    if (param == kGlide && Folded(text) == "instant") {
        value = 0;
        return true;
    }
    double n;
    std::string unit;
    if (!LeadingNumber(text, n, unit)) return false;
    double v = n;
    // Unit check and scaling: "25" and "25%" give 0.25; "2k" gives 2000 and a bare "1.5" gives
    // 1500; "1.5 s" gives 1500 ms. A unit the parameter does not take fails.
    switch (PromptUnitOf(param)) {
        case PromptUnit::Percent:
            if (!unit.empty() && unit != "%") return false;
            v = n / 100.0;
            break;
        case PromptUnit::Frequency:
            if (unit == "khz" || unit == "k") v = n * 1000.0;
            else if (unit.empty()) v = std::fabs(n) < 100.0 ? n * 1000.0 : n;
            else if (unit != "hz") return false;
            break;
        case PromptUnit::Millis:
            if (unit == "s") v = n * 1000.0;
            else if (!unit.empty() && unit != "ms") return false;
            break;
        case PromptUnit::Hertz:
            if (!unit.empty() && unit != "hz") return false;
            break;
        case PromptUnit::Decibel:
            if (!unit.empty() && unit != "db") return false;
            break;
        case PromptUnit::None:
            if (!unit.empty()) return false;
            break;
    }
    // Scaling by 1000 can turn a huge finite number into infinity, so the result is checked again.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

// Splits the definition's labels at each " / ": "a / b" gives {"a", "b"}. Text without the
// separator gives one entry, and a parameter without labels gives none.
std::vector<std::string> SplitChoiceLabels(int param) {
    std::vector<std::string> out;
    if (!InTable(param)) return out;
    const char* labels = GetParamDef(param).labels;
    if (!labels) return out;
    std::string_view text(labels);
    constexpr std::string_view kSep = " / ";
    size_t start = 0;
    for (size_t at; (at = text.find(kSep, start)) != std::string_view::npos; start = at + kSep.size())
        out.emplace_back(text.substr(start, at - start));
    out.emplace_back(text.substr(start));
    return out;
}

// Lengths, delays, filter types, targets and kModShape's index 3 come from fixed texts, with
// indices clamped. Every other choice comes from the split labels: an out-of-range index gives an
// empty string, and a lower-case ASCII first letter is raised to upper case.
std::string FormatChoiceLabel(int param, int index) {
    switch (param) {
        case kLenBase:
        case kLenInt1:
        case kLenInt2:
        case kLenInt3: return DivisionName(index);
        case kDiv: return kBaseDelayLabels[std::clamp(index, 0, 8)];
        case kModShape:
            if (index == 3) return "S&H";
            break;
        case kFilterType: return kFilterTypeLabels[std::clamp(index, 0, 5)];
        case kBn1Target:
        case kBn2Target: return kTargetLabels[std::clamp(index, 0, 9)];
        default: break;
    }
    std::vector<std::string> entries = SplitChoiceLabels(param);
    if (index < 0 || index >= static_cast<int>(entries.size())) return {};
    std::string s = entries[index];
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Targets follow kTargetMenuOrder. Any other parameter in the table lists its choices 0 to count -
// 1, and a parameter outside the table lists none.
std::vector<int> ChoiceMenuOrder(int param) {
    if (param == kBn1Target || param == kBn2Target) return {std::begin(kTargetMenuOrder), std::end(kTargetMenuOrder)};
    std::vector<int> out;
    if (!InTable(param)) return out;
    for (int i = 0; i < GetParamDef(param).count; ++i) out.push_back(i);
    return out;
}

// Indices are clamped to each table, so any int names an entry.
std::string IntervalName(int index) { return kIntervalNames[std::clamp(index, 0, 10)]; }
std::string StepLengthName(int index) { return kStepLengthNames[std::clamp(index, 0, 12)]; }
std::string DivisionName(int index) { return kLengthLabels[std::clamp(index, 0, 12)]; }
