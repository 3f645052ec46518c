#pragma once
// The standalone program's user-interface loop pieces that run with a window or without one.
#include "kit/app/app_plugin.h"
#include "kit/core/idle_timer.h"
#include "platform/event_loop.h"

namespace kit::app {

// Seconds between two runs of the plug-in's idle tasks: the kit's one idle period.
inline constexpr double kIdlePeriodSeconds = IdleTimer::kPeriodSeconds;

// Runs plugin.OnIdle on the loop's thread every 20 ms. Returns the loop's timer id. A run may come up to
// half a period early, in a wake-up of the window's frames: the idle tasks keep their rate and the thread
// wakes 60 times a second with the editor open instead of up to 110.
int AddPluginIdle(heron::platform::EventLoop& loop, IAppPlugin& plugin);

}  // namespace kit::app
