#include "platform/debug_output.h"

#include <cstring>

#include <unistd.h>

#include <cerrno>
#include <string>

namespace heron::platform {

void DebugOutput(std::string_view line) {
    try {
        std::string text = "Cobalt Heron: ";
        text.append(line);
        text.push_back('\n');
        // One write call, so lines from several threads do not interleave.
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Out of memory while formatting a diagnostic: drop the line.
    }
}

void DebugOutputText(const char* text) {
    if (!text) return;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void UseParentConsole() {}

}  // namespace heron::platform
