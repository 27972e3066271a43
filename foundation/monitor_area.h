// The part of the screen windows may use.
#pragma once

#include "platform/win/win.h"

// The work area of the monitor nearest to the window.
void get_monitor_work_area(HWND window, RECT *rect);

// 0, 0 and the size of the whole monitor nearest the frame (popup menus are kept on it).
void get_frame_monitor_size(RECT *rect);
