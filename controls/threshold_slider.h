// Two special sliders.  The Threshold Slider edits a low and a high threshold on the 0..10008
// scale over a black-to-white ramp; its notifications carry ((low & 0xFFFF) << 16) |
// (high & 0xFFFF).  The Dynamic Range Slider edits a low and a high level on 0..255 (-128..383
// when extended) over a grey ramp with optional reference marks; its notifications carry
// ((high & 0xFFFF) << 16) | (low & 0xFFFF).
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

struct threshold_slider
{
    int32_t high;
    int32_t low; // mouse paths keep low <= high
    int32_t x_high, x_low;
    int32_t reset_high, reset_low; // -99999 until the first set call
    int32_t margin;
    int32_t control_id;
    int32_t drag_handle; // -1 none, 1 high, 2 low
    int32_t anchor_high, anchor_low;
    int32_t anchor_x;
    int32_t anchor_y;
    ui_font font;
};

struct dynamic_range_slider
{
    uint8_t extended; // the scale runs -128..383
    int32_t low;      // mouse paths keep low < high
    int32_t high;
    int32_t reference_low; // -1 none
    int32_t reference_high;
    int32_t control_id;
    int32_t drag_handle; // -1 none, 0 low, 1 high
    HWND window;
    ui_font font;
};

HWND create_threshold_slider(int x, int y, int width, HWND parent, int control_id);
// Stores both as given; the first call fixes the double-click values.  No notification.
void set_threshold_slider_values(HWND control, int high, int low);
threshold_slider *get_threshold_slider_state(HWND control);

HWND create_dynamic_range_slider(int x, int y, int width, HWND parent, int control_id);
void set_dynamic_range_slider_values(HWND control, int low, int high, int reference_low, int reference_high,
                                     int extended);
dynamic_range_slider *get_dynamic_range_slider_state(HWND control);
// Client x of a level in a control of width w, held within 0..w.
int get_dynamic_range_x(const dynamic_range_slider *s, int level, int w);
