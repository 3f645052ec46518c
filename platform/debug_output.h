#pragma once
#include <string_view>

namespace heron::platform {

// Writes one line to the debug channel (standard error on POSIX), adding the line break. Never throws
// and never blocks on a lock of ours; safe to call from any thread except the audio thread.
void DebugOutput(std::string_view line);
// Writes text as it is (no prefix, no line break added): OutputDebugStringA on Windows, standard error
// on POSIX. For lines whose exact text is their meaning (the standalone program's shutdown line).
void DebugOutputText(const char* text);
// Windows: a GUI program started from a console (cmd.exe) has no standard error of its own; this joins
// that console, so that the program's messages show there too. Nothing where standard error exists
// already, and nothing on POSIX.
void UseParentConsole();

}  // namespace heron::platform
