#include "kit/app/app_loop.h"

namespace kit::app {

int AddPluginIdle(heron::platform::EventLoop& loop, IAppPlugin& plugin) {
    return loop.AddTimer(
        kIdlePeriodSeconds, [&plugin] { plugin.OnIdle(); }, 0.5 * kIdlePeriodSeconds);
}

}  // namespace kit::app
