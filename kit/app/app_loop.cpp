#include "kit/app/app_loop.h"

namespace kit::app {

int AddPluginIdle(heron::platform::EventLoop& loop, IAppPlugin& plugin) {
    return loop.AddTimer(kIdlePeriodSeconds, [&plugin] { plugin.OnIdle(); });
}

}  // namespace kit::app
