// The mask tools on the frame's image panes: the overlay callback the mask window installs, the
// mapping between the input pane and the base image, and the routines of the tools that draw
// shapes and gradients, paint, or sample colours there.
#pragma once

#include <cstdint>

#include "image/image_record.h"
#include "masks/mask_state.h"
#include "platform/win/win_types.h"

// What the input side of the panes shows and where.
struct mask_tool_view
{
    image *shown;
    view_state *view;
    display_state *display;
    RECT pane;
};
// True when the input side shows nothing (the mapping then gives 0).
bool get_mask_tool_view(const mask_window_state *state, mask_tool_view *view);
void map_mask_image_to_window(const mask_window_state *state, double x, double y, int *window_x, int *window_y);
void map_mask_window_to_image(const mask_window_state *state, int window_x, int window_y, double *x, double *y);

// The overlay callback: paint, characters, the wheel and the mouse over the input pane.
bool handle_mask_pane_event(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// The current kind's outline drawn once more (XOR) into the frame; drawing twice removes it.
void draw_mask_tool_overlay(mask_window_state *state, HDC dc);

// Colour range limits from the sampled colour.
void extend_color_range(mask_window_state *state);
void center_color_range_on_sample(mask_window_state *state);

// Sample-match touch points on the panes.
void edit_touch_points(int x, int y, double image_x, double image_y, bool shift, bool ctrl, mask_window_state *state);
int hit_test_touch_point(int x, int y, const mask_window_state *state);
void draw_touch_points(mask_window_state *state, HDC dc);

// The brush circle drawn into a paint context, or with none its box invalidated on the frame.
void draw_brush_circle(mask_window_state *state, HDC dc);
