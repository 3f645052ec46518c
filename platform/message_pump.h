#pragma once
// Windows delivers a window's input, paints and timers as messages queued for the thread that made the
// window; the user-interface loop's wait (event_wait) wakes for them and runs them through here. POSIX
// has no such queue: both calls do nothing there.
namespace heron::platform {

// Sees each message (a MSG*) before it is dispatched; true when it took the message (an accelerator).
using MessageFilter = bool (*)(void* msg);
// One filter per process (the window back-end's); null removes it.
void SetMessageFilter(MessageFilter filter);
// Dispatches every message queued for this thread so far. Never blocks.
void PumpMessages();

}  // namespace heron::platform
