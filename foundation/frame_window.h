// The program's main window, read by every layer that owns a dialog or a message box to it.
#pragma once

#include "platform/win/win_types.h"

// Null before the frame exists and in headless programs.
extern HWND frame_window;
// Set once the frame has begun to close.
extern bool frame_shutting_down;
// The frame's accelerator table; null until the frame loads it.
extern HACCEL frame_accelerators;

// The frame's own messages and those it sends to the current image's window.
constexpr UINT second_instance_message = WM_APP + 0x1B;  // another copy wrote its command line
constexpr UINT set_display_mode_message = WM_APP + 0x25; // lparam the mode
constexpr UINT image_deselected_message = WM_APP + 0x32;
constexpr UINT open_file_list_message = WM_APP + 0x3B; // lparam a double-NUL-ended name list
constexpr UINT toggle_display_message = WM_APP + 0x3C;
constexpr UINT mask_key_f3_message = WM_APP + 0x3D;
constexpr UINT mask_key_f4_message = WM_APP + 0x3E;
constexpr UINT bypass_changed_message = WM_APP + 0x40; // lparam the new bypass state

// The frame's one-second timer that opens queued files.
constexpr UINT_PTR frame_timer_id = 300;
