// Shared by the desktop backend's own files.
#pragma once

#include "platform/win/win_types.h"

typedef struct _GdkDisplay GdkDisplay;

// The virtual key of a GDK key value; 0 for none.
int virtual_key_of_keyval(unsigned int keyval);

// Keeps the asynchronous state of Shift, Ctrl, Alt and the mouse buttons from a thread with
// its own connection to the display, so that it is current while the interface thread is busy.
void start_async_key_watch(const char *display_name);

// Pen tablets: finds pen devices, and takes pressure and proximity from pen events.
void pen_start_watch(GdkDisplay *display);
void pen_report_packet(POINT screen, bool down, double pressure);
void pen_report_proximity(bool in);
