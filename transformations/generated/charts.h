// The test charts that have no settings and no window: choosing one makes a new top-level image
// with the chart, whose line is the bare command name; a replay draws the same chart again.
#pragma once

#include <cstdint>

struct pixel_buffer;

// Each allocates out and draws its chart; true when the allocation fails.
bool draw_color_spin(pixel_buffer *out);
bool draw_sharpen_test(pixel_buffer *out);
bool draw_color_chart(pixel_buffer *out);
bool draw_hue_saturation_chart(pixel_buffer *out);
bool draw_q13(pixel_buffer *out);
// Lines, checkerboards and dots 1, 2 and 3 pixels wide and a zone plate, 810 x 310 gray 8.
bool draw_resolution_chart(pixel_buffer *out);

