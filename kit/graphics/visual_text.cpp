#include "kit/graphics/visual_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/graphics/utf8.h"

namespace kit {
namespace {

bool IsRtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF && !(c >= 0x0660 && c <= 0x0669) && !(c >= 0x06F0 && c <= 0x06F9)) ||
           (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}
bool IsDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}
// Blanks, ASCII punctuation and symbols, general punctuation: they take the direction of their context.
bool IsNeutral(char32_t c) {
    return c < 0x30 || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF) || c == 0xD7 ||
           c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || c == 0x060C || c == 0x061B || c == 0x061F;
}

// Arabic letters U+0621..U+064A: the isolated presentation form (the final, initial and medial forms
// follow it) and how the letter joins: 0 not at all, 1 to the letter before it only, 2 on both sides.
struct ArabicLetter {
    char16_t isolated;
    std::uint8_t joins;
};
constexpr ArabicLetter kArabic[] = {
    {0xFE80, 0}, {0xFE81, 1}, {0xFE83, 1}, {0xFE85, 1}, {0xFE87, 1}, {0xFE89, 2}, {0xFE8D, 1}, {0xFE8F, 2}, {0xFE93, 1},
    {0xFE95, 2}, {0xFE99, 2}, {0xFE9D, 2}, {0xFEA1, 2}, {0xFEA5, 2}, {0xFEA9, 1}, {0xFEAB, 1}, {0xFEAD, 1}, {0xFEAF, 1},
    {0xFEB1, 2}, {0xFEB5, 2}, {0xFEB9, 2}, {0xFEBD, 2}, {0xFEC1, 2}, {0xFEC5, 2}, {0xFEC9, 2}, {0xFECD, 2}, {0, 0},
    {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 2},      {0xFED1, 2}, {0xFED5, 2}, {0xFED9, 2}, {0xFEDD, 2},
    {0xFEE1, 2}, {0xFEE5, 2}, {0xFEE9, 2}, {0xFEED, 1}, {0xFEEF, 1}, {0xFEF1, 2}};
const ArabicLetter* Letter(char32_t c) {
    if (c < 0x0621 || c > 0x064A) return nullptr;
    const ArabicLetter& l = kArabic[c - 0x0621];
    return l.joins || l.isolated ? &l : nullptr;
}
// Marks drawn over or under a letter: they do not break the joining of the letters around them.
bool IsTransparent(char32_t c) { return (c >= 0x064B && c <= 0x065F) || c == 0x0670; }
int Joins(char32_t c) {
    const ArabicLetter* l = Letter(c);
    return l ? l->joins : 0;
}
// Lam followed by alef with madda, hamza above, hamza below or plain alef: one ligature (isolated form).
char32_t LamAlef(char32_t alef) {
    switch (alef) {
        case 0x0622: return 0xFEF5;
        case 0x0623: return 0xFEF7;
        case 0x0625: return 0xFEF9;
        case 0x0627: return 0xFEFB;
        default: return 0;
    }
}

void Shape(std::vector<char32_t>& cps) {
    std::vector<char32_t> out;
    out.reserve(cps.size());
    auto neighbour = [&](size_t i, int step) -> char32_t {
        for (long j = long(i) + step; j >= 0 && j < long(cps.size()); j += step)
            if (!IsTransparent(cps[size_t(j)])) return cps[size_t(j)];
        return 0;
    };
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        const ArabicLetter* l = Letter(c);
        if (!l || !l->isolated) {
            out.push_back(c);
            continue;
        }
        const bool joinsBefore = l->joins != 0 && Joins(neighbour(i, -1)) == 2;
        if (c == 0x0644 && i + 1 < cps.size() && LamAlef(cps[i + 1])) {
            out.push_back(LamAlef(cps[i + 1]) + (joinsBefore ? 1 : 0));
            ++i;
            continue;
        }
        const bool joinsAfter = l->joins == 2 && Joins(neighbour(i, 1)) != 0;
        const int form = joinsBefore && joinsAfter ? 3 : joinsAfter ? 2 : joinsBefore ? 1 : 0;
        out.push_back(char32_t(l->isolated) + char32_t(l->joins == 2 ? form : std::min(form, 1)));
    }
    cps.swap(out);
}

char32_t Mirrored(char32_t c) {
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        case '<': return '>';
        case '>': return '<';
        case 0xAB: return 0xBB;
        case 0xBB: return 0xAB;
        default: return c;
    }
}

}  // namespace

std::string VisualText(std::string_view text) {
    std::vector<char32_t> cps;
    bool rtl = false;
    for (size_t pos = 0; pos < text.size();) {
        cps.push_back(utf8::Next(text, pos));
        rtl = rtl || IsRtl(cps.back());
    }
    if (!rtl) return std::string(text);
    Shape(cps);

    // Directions: 'L', 'R', 'N' (neutral) and 'E' (a digit).
    std::vector<char> type(cps.size());
    for (size_t i = 0; i < cps.size(); ++i)
        type[i] = IsRtl(cps[i]) ? 'R' : IsDigit(cps[i]) ? 'E' : IsNeutral(cps[i]) ? 'N' : 'L';
    const auto firstStrong = std::find_if(type.begin(), type.end(), [](char t) { return t == 'L' || t == 'R'; });
    const char paragraph = firstStrong == type.end() ? 'L' : *firstStrong;
    // Digits after a left-to-right letter (or at the start of a left-to-right paragraph) are such letters.
    char lastStrong = paragraph;
    for (char& t : type) {
        if (t == 'L' || t == 'R') lastStrong = t;
        else if (t == 'E' && lastStrong == 'L') t = 'L';
    }
    // Neutrals between two runs of one direction (digits count as right-to-left) take it; others the
    // paragraph's.
    for (size_t i = 0; i < type.size();) {
        if (type[i] != 'N') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < type.size() && type[end] == 'N') ++end;
        auto dir = [](char t) { return t == 'E' ? 'R' : t; };
        const char before = i == 0 ? paragraph : dir(type[i - 1]);
        const char after = end == type.size() ? paragraph : dir(type[end]);
        std::fill(type.begin() + long(i), type.begin() + long(end), before == after ? before : paragraph);
        i = end;
    }
    // Levels, then every run at or above each level from the highest down to 1 reversed.
    const int base = paragraph == 'R' ? 1 : 0;
    std::vector<int> level(type.size());
    for (size_t i = 0; i < type.size(); ++i) {
        if (type[i] == 'R') level[i] = 1;
        else if (type[i] == 'E') level[i] = 2;
        else level[i] = base == 1 ? 2 : 0;
        if (level[i] % 2) cps[i] = Mirrored(cps[i]);
    }
    const int highest = *std::max_element(level.begin(), level.end());
    for (int l = highest; l >= 1; --l) {
        for (size_t i = 0; i < cps.size();) {
            if (level[i] < l) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < cps.size() && level[end] >= l) ++end;
            std::reverse(cps.begin() + long(i), cps.begin() + long(end));
            std::reverse(level.begin() + long(i), level.begin() + long(end));
            i = end;
        }
    }
    std::string out;
    out.reserve(text.size());
    for (char32_t c : cps) utf8::Append(out, c);
    return out;
}

}  // namespace kit
