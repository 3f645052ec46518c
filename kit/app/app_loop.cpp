#include "kit/app/app_loop.h"

namespace kit::app {

int AddPluginIdle(heron::platform::EventLoop& loop, IAppPlugin& plugin) {
    // Early or late by half a period: it then runs in the frames' wake-ups (60 a second, more often
    // than it) and never wakes the thread for itself while the window shows.
    return loop.AddTimer(
        kIdlePeriodSeconds, [&plugin] { plugin.OnIdle(); }, 0.5 * kIdlePeriodSeconds, 0.5 * kIdlePeriodSeconds);
}

}  // namespace kit::app
