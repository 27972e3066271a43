// The Text window's working record and what it draws and drags on the input pane: the anchor,
// the text box, the background box or the custom box with its handles.
#pragma once

#include <cstdint>

#include "controls/text_control.h"
#include "platform/win/win_types.h"

struct transformation_window;

struct text_window_state
{
    text_control_state control; // the shared text children and the record they show
    int32_t text_box_width;     // of the measured text, in image pixels
    int32_t text_box_height;
    int32_t drag_mode; // -1 none; 0..3 custom box corners, 4..7 its edges, 8 the box, 9 the anchor
    int32_t press_x, press_y;
    POINT anchor_at_press, corner0_at_press, corner1_at_press;
    uint8_t created;
    uint8_t destroying;
};

// Pane points of the overlay; false while the input is not on screen for the window's image.
struct text_pane_points
{
    POINT anchor, corner0, corner1; // A, P0, P1
    POINT box[4];                   // the text box: lower left, lower right, upper right, upper left
    POINT background[4];            // grown by the margins
    RECT pane;
};
bool get_text_pane_points(transformation_window *w, text_pane_points *p);

// The text's size as the rendering will give it, for the boxes of the overlay.
void measure_text_box(transformation_window *w);
void set_text_overlay(transformation_window *w);
void clear_text_overlay(transformation_window *w);
// The overlay callback (framework/probe.h); data is the transformation window.
bool text_pane_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// The drag mode a press at (x, y) starts for the points (-1 none); also sets the cursor.
int find_text_drag_mode(const transformation_window *w, const text_pane_points &p, int x, int y, bool press);
