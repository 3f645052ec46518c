// Holds Wine's desktop for the Windows test stage (scripts/test, wine_hold_desktop): the desktop's
// process, which gives every program of the prefix its display driver, ends about a second after the last
// program that uses the desktop, and a test program that starts while it ends or starts again can find no
// display at all. This program uses the desktop from before the first test until the stage ends Wine, and
// shows nothing. It says "ready" once it holds the desktop, and exits 1 when it cannot (no display).
#include <windows.h>

#include <cstdio>

int main() {
    // A message-only window: a user of the desktop, never shown.
    if (!::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {
        std::printf("no window (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}
