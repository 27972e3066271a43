// Where windows go on the screen: first placement of tool and transformation windows, keeping
// them on their monitor, and sizing for a wanted client area.  All in screen coordinates.
#pragma once

#include "controls/dialog_placement.h"
#include "foundation/monitor_area.h"
#include "platform/win/win.h"

// The window rectangle around a client rectangle for the style, at the window's DPI.
void adjust_window_rect_dpi(RECT *rect, DWORD style, HWND window);
// Sizes the window (position and z-order kept) for a client area of width x height.
void set_client_size(HWND window, DWORD style, int width, int height);
// Moves and sizes the window to the rectangle; nothing when either is null.
void set_window_rect(HWND window, const RECT *rect);
// Where a new transformation window is created: the frame's centre, or the second monitor's
// when the preference places windows there; 0, 0 without a frame.
void get_new_window_position(int *x, int *y);
// Monitor enumeration callback: the work area of the first monitor whose rectangle does not
// start at (0, 0) goes to the RECT that lparam points to, and the enumeration stops.
BOOL find_second_monitor(HMONITOR monitor, HDC dc, RECT *monitor_rect, LPARAM lparam);
// Moves the window back inside its monitor's work area, a spacing inside each edge it crossed.
// A maximized frame and a minimized window are left alone.
void keep_window_on_monitor(HWND window);
// The top-left for a width x height window at the window's position, moved to lie 4 pixels
// inside its monitor's work area.
void fit_popup_on_monitor(HWND window, int width, int height, int *x, int *y);
// Sizes the window to a fraction of its monitor's work area and keeps it on the monitor.
void size_window_to_monitor_fraction(HWND window, double fraction);
// Moves the window where initial_dialog_position says, then to the placement saved for the
// command (null for none) when there is one.
void place_tool_window(HWND window, const char16_t *command);
void place_tool_window_default(HWND window);
// Places a window beside the current image's transformation window, on the side with more
// room, or by the preference when there is none.
void place_near_current_window(HWND window);
// Places a window just above the current image's transformation window, or below it when
// there is no room above.
void place_near_transformation_window(HWND window);
// Moves a popup up and then left so that it ends 8 spacings of the frame font inside its
// parent's (or owner's) bottom and right edges; a popup already inside stays.
void keep_popup_inside_parent(HWND popup);
