// The Range Slider: a feathered range on the 0..10008 scale with two inner handles (upper half)
// and two outer handles (lower half), showing the weight of every position in grey or over
// the hue spectrum.  An inner start above the inner end wraps the range around the ends.
// Reports slider_moved_message and slider_released_message with lparam 0.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

struct range_slider
{
    uint8_t first_set; // 1 until the first set call stored the reset values
    int32_t outer_start;
    int32_t outer_end;
    int32_t inner_start;
    int32_t inner_end;
    int32_t hue_mode;
    int32_t x_outer_start, x_outer_end, x_inner_start, x_inner_end;
    int32_t reset_outer_start, reset_outer_end, reset_inner_start, reset_inner_end;
    int32_t control_id;
    int32_t drag_handle; // -1 none, 0 inner start, 1 inner end, 2 outer start, 3 outer end
    ui_font font;
};

HWND create_range_slider(int x, int y, int width, HWND parent, int control_id);
// Null pointers are skipped.
void get_range_slider_values(HWND control, int *inner_start, int *inner_end, int *outer_start, int *outer_end);
// Stores the values as given; the first call fixes the reset values.  No notification.
void set_range_slider_values(HWND control, int inner_start, int inner_end, int outer_start, int outer_end,
                             int hue_mode);
range_slider *get_range_slider_state(HWND control);
