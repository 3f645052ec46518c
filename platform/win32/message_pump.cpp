#include "platform/message_pump.h"

#include <windows.h>

#include <atomic>

namespace heron::platform {
namespace {
std::atomic<MessageFilter> gFilter{nullptr};
}  // namespace

void SetMessageFilter(MessageFilter filter) { gFilter.store(filter); }

void PumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Nothing here posts WM_QUIT; one from elsewhere (a library) must not end the loop's messages.
        if (msg.message == WM_QUIT) continue;
        const MessageFilter filter = gFilter.load();
        if (filter && filter(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace heron::platform
