// The test charts that have no settings and no window: choosing one makes a new top-level image
// with the chart, whose line is the bare command name; a replay draws the same chart again.
#pragma once

#include <cstdint>

struct image;
struct pixel_buffer;

// Each allocates out and draws its chart; true when the allocation fails.
bool draw_color_spin(pixel_buffer *out);
bool draw_sharpen_test(pixel_buffer *out);
bool draw_color_chart(pixel_buffer *out);
bool draw_hue_saturation_chart(pixel_buffer *out);
bool draw_q13(pixel_buffer *out);
// Lines, checkerboards and dots 1, 2 and 3 pixels wide and a zone plate, 810 x 310 gray 8.
bool draw_resolution_chart(pixel_buffer *out);

// The table's entries.
uint8_t run_color_spin(image *input, image *output, int count, char16_t **args);
uint8_t open_color_spin(image *img, int count, char16_t **args);
uint8_t run_sharpen_test(image *input, image *output, int count, char16_t **args);
uint8_t open_sharpen_test(image *img, int count, char16_t **args);
uint8_t run_color_chart(image *input, image *output, int count, char16_t **args);
uint8_t open_color_chart(image *img, int count, char16_t **args);
uint8_t run_hue_saturation_chart(image *input, image *output, int count, char16_t **args);
uint8_t open_hue_saturation_chart(image *img, int count, char16_t **args);
uint8_t run_Q13(image *input, image *output, int count, char16_t **args);
uint8_t open_Q13(image *img, int count, char16_t **args);
uint8_t run_resolution_chart(image *input, image *output, int count, char16_t **args);
uint8_t open_resolution_chart(image *img, int count, char16_t **args);
