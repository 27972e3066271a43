// The Levels and Color Tool's window beyond the brush window: the band of overlay, brightness
// and histogram bars, the adjustment column with its sliders or curve, "Apply To:" with its
// threshold under the brush, and colour picks (or the curve's probe) on the input pane.
#pragma once

#include "platform/win/win_types.h"

struct transformation_window;

int create_lctool_column(transformation_window *w, int x, int y, int *width);
// The band: the brightness-source and histogram bars right of the button row, the overlay bars
// under the amount control; returns the separator's y.
int create_lctool_band(transformation_window *w, int x, int y, POINT *undo_at, int *width);
void lay_out_lctool_column(transformation_window *w, int left, int width, int bottom);
void refresh_lctool_column(transformation_window *w);
bool lctool_column_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam);
// OK and Apply: a shown overlay goes, and the output is the result the line replays to.
void finish_lctool_output(transformation_window *w);
void create_lctool_brush_rows(transformation_window *w, int x, int *y, int *width);
bool take_lctool_mouse(transformation_window *w, HWND frame, UINT message, WPARAM keys, int x, int y);
// The brush modes' bitmaps, in the order of the mode list.
extern const char16_t *const lctool_mode_bitmaps[3];
