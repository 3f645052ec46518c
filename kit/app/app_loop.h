#pragma once
// The standalone program's user-interface loop pieces that run with a window or without one.
#include "kit/app/app_plugin.h"
#include "platform/event_loop.h"

namespace kit::app {

// Seconds between two runs of the plug-in's idle tasks.
inline constexpr double kIdlePeriodSeconds = 0.020;

// Runs plugin.OnIdle on the loop's thread every 20 ms. Returns the loop's timer id.
int AddPluginIdle(heron::platform::EventLoop& loop, IAppPlugin& plugin);

}  // namespace kit::app
