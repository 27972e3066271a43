// The program's main window, read by every layer that owns a dialog or a message box to it.
#pragma once

#include "platform/win/win_types.h"

// Null before the frame exists and in headless programs.
extern HWND frame_window;
// Set once the frame has begun to close.
extern bool frame_shutting_down;
// The frame's accelerator table; null until the frame loads it.
extern HACCEL frame_accelerators;
