#include "platform/debug_output.h"

#include <windows.h>

#include <string>

#include "platform/utf.h"

namespace heron::platform {

void DebugOutput(std::string_view line) {
    try {
        std::string text = "Cobalt Heron: ";
        text.append(line);
        text.push_back('\n');
        // The debugger's channel takes UTF-16 text, so non-ASCII names arrive as they are.
        const std::u16string wide = Utf8ToUtf16Lossy(text);
        ::OutputDebugStringW(reinterpret_cast<const wchar_t*>(wide.c_str()));
    } catch (...) {
        // Out of memory while formatting a diagnostic: drop the line.
    }
}

}  // namespace heron::platform
