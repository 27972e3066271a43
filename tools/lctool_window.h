// The Levels and Color Tool's window beyond the brush window: the adjustment column, "Apply
// To:" with its threshold, the mask overlay, and colour picks on the input pane.
#pragma once

#include "platform/win/win_types.h"

struct transformation_window;

int create_lctool_column(transformation_window *w, int x, int y, int *width);
void refresh_lctool_column(transformation_window *w);
bool lctool_column_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam);
bool take_lctool_press(transformation_window *w, HWND frame, WPARAM keys, int x, int y);
