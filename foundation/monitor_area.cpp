/*
 * Asks the system for the nearest monitor's rectangle and falls back to the primary screen's size
 * when that fails.
 */
#include "foundation/monitor_area.h"

#include "foundation/frame_window.h"

void get_monitor_work_area(HWND window, RECT *rect)
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize is set first.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
    {
        SetRect(rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return;
    }
    *rect = info.rcWork;
}

void get_frame_monitor_size(RECT *rect)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(frame_window, MONITOR_DEFAULTTONEAREST), &info))
    {
        SetRect(rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return;
    }
    // A monitor spanning 1920 to 3840 gives a width of 1920.
    SetRect(rect, 0, 0, info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top);
}
