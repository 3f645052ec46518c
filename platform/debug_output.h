#pragma once
#include <string_view>

namespace heron::platform {

// Writes one line to the debug channel (standard error on POSIX), adding the line break. Never throws
// and never blocks on a lock of ours; safe to call from any thread except the audio thread.
void DebugOutput(std::string_view line);

}  // namespace heron::platform
