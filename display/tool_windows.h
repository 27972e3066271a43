// Handles of the tool windows that follow the current image; null while closed.
#pragma once

#include "platform/win/win_types.h"

struct image;

extern HWND readout_window;
extern HWND magnifier_window;
extern HWND histogram_window;
extern HWND measure_window;
extern HWND preview_window;  // the floating preview ("preview tool")
extern image *preview_image; // the image it shows
extern HWND image_info_window;

// Tells the open tool windows that the current image or its display changed.
void notify_tool_windows();
