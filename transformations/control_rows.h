// Rows of controls below a transformation window's amount control, stacked top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/win/win_types.h"

struct transformation_window;
struct amount_settings;

// The client x just right of the standard button row and one spacing: where a bar beside it
// stands.
int get_button_row_end(const transformation_window *w);
// The client x of a control's right edge.
int get_control_right(HWND window, HWND control);
// Engraved lines (dark over light) across the client at each y, one spacing in from either side.
void paint_grooves(transformation_window *w, HDC dc, const int *ys, size_t count);

// A popup list (items: an item list, label first) at (x, *y); moves *y below it and widens
// *width to it.
HWND add_popup_list_row(transformation_window *w, int x, int *y, int *width, int selected, const char16_t *items,
                        int id);
// A one-line static text as wide as the longest of the texts given (null-ended), so that the
// text can change later without clipping.
HWND add_label_row(transformation_window *w, int x, int *y, int *width, const char16_t *text,
                   const char16_t *const *texts, int id);
// A slider (0..slider_scale) at (x, *y) at least as wide as *width so far; moves *y below it.
HWND add_slider_row(transformation_window *w, int x, int *y, int *width, int value, int id);
// A check box with its text at (x, *y).
HWND add_check_row(transformation_window *w, int x, int *y, int *width, const char16_t *text, bool checked, int id);
// A further amount control for a record of the transformation's own (a second mask slot), as wide
// as the window's amount control.
HWND add_amount_row(transformation_window *w, int x, int *y, int *width, const amount_settings *record, int id);

// Each control of ids (0-ended; ids the window lacks are skipped) keeps its left and top edges
// and ends at the client x right; with bottom above 0 it also ends at the client y bottom, else
// it keeps its height.
void extend_controls(transformation_window *w, const int32_t *ids, int right, int bottom = 0);

// A tab strip along the client's bottom (client width by height): it keeps its left edge and
// height and ends one spacing inside the right and bottom edges; the controls of above (0-ended)
// take the width and reach down to one spacing over it.
void follow_with_tab_strip(transformation_window *w, RECT *tabs, const int32_t *above, int width, int height);

// Makes the window delta pixels taller (shorter when negative), its minimum height with it.
void change_window_height(transformation_window *w, int delta);
// The client y under the lowest control that shows (hidden ones take no room).
int get_shown_controls_bottom(HWND window);
// The window's height ends one spacing under its lowest shown control, so that controls that
// hid leave no empty band at the bottom; returns the change of height.  Nothing happens before
// the window has been given its first size, nor while it is minimized.
int fit_window_height_to_controls(transformation_window *w);
