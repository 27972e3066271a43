// The pictures in the mask window's panel (colour range graph, brush preview, separate
// swatches, texture strip, hue-saturation disc, hue difference histograms) and the mouse work
// on them.
#pragma once

#include <cstdint>

#include "masks/mask_state.h"
#include "platform/win/win.h"

// The picture areas of the current kind from its top (picture_top) and the client width;
// returns the y below them.
int place_mask_panel_pictures(mask_window_state *state);
// What WM_PAINT draws for the current kind.
void paint_mask_panel(mask_window_state *state, HDC dc);
// The colour range rows alone, as a drag redraws them.
void paint_range_markers(mask_window_state *state, HDC dc);

// Mouse messages over the window's client area (positions in client pixels).
void press_mask_panel(mask_window_state *state, int x, int y);
void move_mask_panel(mask_window_state *state, int x, int y, bool left_down);
void release_mask_panel(mask_window_state *state, int x, int y);
void right_click_mask_panel(mask_window_state *state, int x, int y);
// The panel menus' commands (1403, 1404, 468, 469); false for other ids.
bool handle_mask_panel_menu_command(mask_window_state *state, int id);

// A red line on the brightness strip at a level of 0..4096, left until the strip is painted
// again.
void draw_hs_level_marker(mask_window_state *state, int level);

// Centre of a wheel cell in the disc drawn in the rectangle.
void get_hs_cell_center(const RECT *disc, int32_t cell, double *x, double *y);
// The cells with pixels whose centres lie inside the lasso in point_list are selected (cleared
// while hs.add_remove is 1); the cell weights follow.  Fewer than 3 points select nothing.
void select_hs_cells_in_lasso(mask_window_state *state);
