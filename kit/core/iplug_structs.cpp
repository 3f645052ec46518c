/*
 * Turns a blank-separated text of "inputs-outputs" pairs into channel arrangements, and skips any
 * token that is not exactly two counts joined by a dash.
 */
#include "kit/core/iplug_structs.h"

#include <cctype>
#include <string>

namespace kit {

namespace {
// Reads a non-negative decimal number of at most 4 digits at text[pos]; -1 if there is none.
int ReadCount(const std::string& text, std::size_t& pos) {
    int value = 0, digits = 0;
    // The four-digit cap keeps the value at 9999 or less; a fifth digit is left unread, so
    // "12345-2" fails the dash test.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0 ? value : -1;
}
}  // namespace

std::vector<IOConfig> ParseChannelIO(const char* text) {
    std::vector<IOConfig> out;
    if (!text) return out;
    const std::string s = text;
    std::size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        if (pos >= s.size()) break;
        std::size_t end = s.find(' ', pos);
        if (end == std::string::npos) end = s.size();
        const std::string pair = s.substr(pos, end - pos);
        std::size_t at = 0;
        const int nIn = ReadCount(pair, at);
        if (nIn >= 0 && at < pair.size() && pair[at] == '-') {
            ++at;
            const int nOut = ReadCount(pair, at);
            // The whole token must be used up, so "2-2x" is skipped, while "1-2 2-2" gives {1,2}
            // and {2,2}.
            if (nOut >= 0 && at == pair.size()) out.push_back({nIn, nOut});
        }
        pos = end;
    }
    return out;
}

}  // namespace kit
