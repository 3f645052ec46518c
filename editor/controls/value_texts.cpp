#include "editor/controls/value_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/params.h"
#include "kit/graphics/utf8.h"

namespace {

constexpr const char* kIntervalNames[11] = {"-2 oct", "-oct", "-5th", "-4th", "-2nd", "Hold",
                                            "+2nd",   "+4th", "+5th", "+oct", "+2 oct"};
constexpr const char* kIntervalValueTexts[11] = {"-2 oct", "-oct",  "-5 th", "-4 th", "-2 nd", "0",
                                                 "+2 nd",  "+4 th", "+5 th", "+oct",  "+2 oct"};
constexpr const char* kStepLengthNames[13] = {
    "2 bars", "1 bar", "3 beats", "2 beats", "1\u00BD beats", "1 beat", "\u00BE beat",
    "\u2154 beat", "\u00BD beat", "\u2153 beat", "\u00BC beat", "\u2159 beat", "\u215B beat"};
constexpr const char* kLengthLabels[13] = {"2/1", "1/1", "1/2.", "1/2", "1/4.", "1/4", "1/8.",
                                           "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
constexpr const char* kBaseDelayLabels[9] = {"1/16", "1/8T", "1/8", "1/8.", "1/4T", "1/4", "1/4.", "1/2", "1/1"};
constexpr const char* kFilterTypeLabels[6] = {"Classic", "Cream", "Acid", "Twin", "Liquid", "Scream"};
constexpr const char* kTargetLabels[10] = {"None",       "Mix",        "Cutoff", "Feedback", "Glide",
                                           "Interval 1", "Interval 2", "Width",  "Chip age", "Interval 3"};
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int kTargetMenuOrder[10] = {0, 1, 2, 3, 4, 5, 6, 9, 7, 8};

constexpr size_t kMaxTextBytes = 31;  // the texts fit a 32-byte buffer with its terminator

bool InTable(int param) { return param >= 0 && param < kNumParams; }

// Fixed-point text of v with `decimals` digits after '.', whatever the locale; "+" first when asked
// and v is not negative.
std::string Fixed(double v, int decimals, bool plus = false) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
    if (plus && !std::signbit(v)) s.insert(s.begin(), '+');
    return s;
}

std::string Int(std::int32_t n, bool plus = false) {
    std::string s = std::to_string(n);
    if (plus && n >= 0) s.insert(s.begin(), '+');
    return s;
}

std::string Cap(std::string s) { return std::string(kit::utf8::TruncateBytes(s, kMaxTextBytes)); }

}  // namespace

std::int32_t RoundToInt(double value) {
    if (!std::isfinite(value)) return 0;
    double r = std::round(value);  // halves away from zero
    if (r < -2147483648.0 || r > 2147483647.0) return 0;
    return static_cast<std::int32_t>(r);
}

std::string FormatParamValue(int param, double v) {
    switch (param) {
        case kMix: case kRegen: case kModDepth: case kWidth: case kCharacter: case kDuck: case kFilterPeak:
            return Cap(Int(RoundToInt(100.0 * v)) + " %");
        case kLpf:
            if (v >= 1000.0) return Cap(Fixed(v / 1000.0, 1) + " kHz");
            return Cap(Int(RoundToInt(v)) + " Hz");
        case kGlide:
            if (v < 0.5) return "Instant";
            return Cap(Int(RoundToInt(v)) + " ms");
        case kTimeMs:
            return Cap(Int(RoundToInt(v)) + " ms");
        case kInt1: case kInt2: case kInt3:
            return kIntervalValueTexts[std::clamp(RoundToInt(v), 0, 10)];
        case kModSpeed: case kBn1Rate: case kBn2Rate:
            return Cap(Fixed(v, 2) + " Hz");
        case kDrive: case kOut:
            if (std::fabs(v) < 0.05) return "0 dB";
            return Cap(Fixed(v, 1, true) + " dB");
        case kMidiRoot: {
            const std::int32_t n = RoundToInt(v);
            // The name by the non-negative remainder: a negative number must not index before the table.
            const int name = ((n % 12) + 12) % 12;
            return Cap(std::string(kNoteNames[name]) + Int(n / 12 - 2));
        }
        case kBn1Depth: case kBn2Depth:
            return Cap(Int(RoundToInt(100.0 * v), true) + " %");
        default:
            return Cap(Fixed(v, 2));
    }
}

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

std::string FormatChoiceLabel(int param, int index) {
    switch (param) {
        case kLenBase: case kLenInt1: case kLenInt2: case kLenInt3: return DivisionName(index);
        case kDiv: return kBaseDelayLabels[std::clamp(index, 0, 8)];
        case kModShape:
            if (index == 3) return "S&H";
            break;
        case kFilterType: return kFilterTypeLabels[std::clamp(index, 0, 5)];
        case kBn1Target: case kBn2Target: return kTargetLabels[std::clamp(index, 0, 9)];
        default: break;
    }
    std::vector<std::string> entries = SplitChoiceLabels(param);
    if (index < 0 || index >= static_cast<int>(entries.size())) return {};
    std::string s = entries[index];
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

std::vector<int> ChoiceMenuOrder(int param) {
    if (param == kBn1Target || param == kBn2Target) return {std::begin(kTargetMenuOrder), std::end(kTargetMenuOrder)};
    std::vector<int> out;
    if (!InTable(param)) return out;
    for (int i = 0; i < GetParamDef(param).count; ++i) out.push_back(i);
    return out;
}

std::string IntervalName(int index) { return kIntervalNames[std::clamp(index, 0, 10)]; }
std::string StepLengthName(int index) { return kStepLengthNames[std::clamp(index, 0, 12)]; }
std::string DivisionName(int index) { return kLengthLabels[std::clamp(index, 0, 12)]; }
