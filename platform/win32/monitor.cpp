#include "platform/monitor.h"

#include <windows.h>
#include <shellscalingapi.h>

namespace heron::platform {

namespace {

// The monitor's effective DPI (96 at 100 %); 0 when the system cannot say. GetDpiForMonitor is looked
// up at run time: Shcore.dll came with Windows 8.1, and a load-time import would keep the program from
// starting without it.
float DpiOf(HMONITOR monitor) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
    static const GetDpiForMonitorFn getDpi = [] {
        HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    UINT x = 0, y = 0;
    if (getDpi && SUCCEEDED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0) return static_cast<float>(x);
    return 0.f;
}

HMONITOR MonitorOfPointer() {
    POINT pointer{};
    if (!::GetCursorPos(&pointer)) return ::MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    return ::MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
}

}  // namespace

// display names an X display elsewhere; Windows has one desktop per session.
bool MonitorUnderPointer(MonitorInfo& info, const char* /*display*/) {
    const HMONITOR monitor = MonitorOfPointer();
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (monitor == nullptr || !::GetMonitorInfoW(monitor, &mi)) return false;
    // rcWork leaves out the task bar and docked bars already.
    info.x = mi.rcWork.left;
    info.y = mi.rcWork.top;
    info.width = mi.rcWork.right - mi.rcWork.left;
    info.height = mi.rcWork.bottom - mi.rcWork.top;
    const float dpi = DpiOf(monitor);
    info.dpiX = info.dpiY = dpi > 0 ? dpi : 96.f;
    return info.width > 0 && info.height > 0;
}

float ScreenScale(const char* display) {
    MonitorInfo info;
    if (!MonitorUnderPointer(info, display) || info.dpiX <= 0) return 1.f;
    return info.dpiX / 96.f;
}

}  // namespace heron::platform
