// The Measure tool window (class "measure"): the length, extents and direction of a line
// between two handles dragged on the output pane, or the angle at a vertex between two rays.
// Keys 1, 2 and 3 centre the display on a handle and then zoom in about it.
#pragma once

#include "platform/win/win.h"

constexpr int measure_mode_list_id = 100;
constexpr int measure_result_id = 101;
constexpr int measure_units_list_id = 102;
constexpr int measure_snap_id = 103;
constexpr int measure_help_id = 104;

struct measure_point
{
    double x, y; // image coordinates, row 0 at the bottom
};

struct measure_state
{
    HWND window;
    measure_point points[3];
    int dragged;     // -1 none, 0..2, or 10 all three
    int last_zoomed; // -1 none
    bool snap;
    POINT press;
    POINT press_points[3];
    HWND mode_list, units_list, snap_bar, help_bar, result;
};
// The open tool's state; null while closed.
measure_state *get_measure_state();

// Moves p so that the line from a is horizontal, vertical or diagonal, whichever is nearest.
void snap_measure_point(measure_point *p, measure_point a);
// The result text for the points in a mode (0 line, 1 angle) and units (0 pixels, 1 in,
// 2 cm, 3 mm) at a resolution in dots per inch.
void format_measurement(char16_t *text, int size, const measure_point *points, int mode, int units, double resolution);
// A zoom key on the tool or the image: '1', '2', and '3' in Angle mode.  True when handled.
bool press_measure_key(measure_state *s, int ch);

void open_measure_tool();
LRESULT measure_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The overlay of the output pane: paint, keys and mouse.  True when it handled the message.
bool measure_overlay_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
