// The part of the screen windows may use.
#pragma once

#include "platform/win/win.h"

// The work area of the monitor nearest to the window.
void get_monitor_work_area(HWND window, RECT *rect);
