// The "Lines, Arrows, Text" window's own controls and its editing of the lines on the input
// pane: points, handles, whole lines, labels, the context menu and the wheel.
#pragma once

#include <cstddef>

#include "platform/win/win_types.h"

struct transformation_window;

int create_arrow_controls(transformation_window *w, int x, int y, int *width);
void refresh_arrow_controls(transformation_window *w);
bool arrow_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam);
bool arrow_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);
// Takes text typed in the label editor before OK, Apply or Preview.
bool arrow_before_confirm(transformation_window *w);
// The pane callback (framework/probe.h); data is the transformation window.
bool arrow_pane_mouse_handler(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
