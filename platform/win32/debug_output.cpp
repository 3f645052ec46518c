#include "platform/debug_output.h"

#include <windows.h>

#include <cstdio>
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

void DebugOutputText(const char* text) {
    if (text) ::OutputDebugStringA(text);
}

void UseParentConsole() {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) return;  // redirected, or a console program's
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;        // started from the desktop
    FILE* f = nullptr;
    ::_wfreopen_s(&f, L"CONOUT$", L"w", stderr);
}

}  // namespace heron::platform
