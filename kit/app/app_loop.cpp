#include "kit/app/app_loop.h"

namespace heron::app {

int AddPluginIdle(platform::EventLoop& loop, IAppPlugin& plugin) {
    return loop.AddTimer(kIdlePeriodSeconds, [&plugin] { plugin.OnIdle(); });
}

} // namespace heron::app
