// Shared by the desktop backend's own files.
#pragma once

#include "platform/win/win_types.h"

typedef struct _GdkDisplay GdkDisplay;

// A monitor's DPI from the desktop's DPI and the monitor's width in pixels and millimetres
// (0 when unknown): a dense monitor (192 pixels per inch or more) gets at least 192.
UINT monitor_dpi(UINT desktop_dpi, int width_px, int width_mm);

// The virtual key of a GDK key value; 0 for none.
int virtual_key_of_keyval(unsigned int keyval);

// Keeps the asynchronous state of Shift, Ctrl, Alt and the mouse buttons from a thread with
// its own connection to the display, so that it is current while the interface thread is busy.
void start_async_key_watch(const char *display_name);

// Pen tablets: finds pen devices, and takes pressure and proximity from pen events.
void pen_start_watch(GdkDisplay *display);
void pen_report_packet(POINT screen, bool down, double pressure);
void pen_report_proximity(bool in);
