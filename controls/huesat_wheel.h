// The maths of the huesat control's wheel: which opponent point each wheel pixel shows, the
// wheel and modified-wheel images, marker positions and the weight and brightness slider scales.
#pragma once

#include <cstdint>

struct pixel_buffer;

// The opponent point (x = G - B, y = R - (G + B) / 2) shown at column j and row i (counted
// from the bottom) of a wheel of size pixels at zoom 1..4 around the centre (cx in wheel units
// across, cy in opponent units).
void get_huesat_wheel_point(int i, int j, int size, int zoom, int cx, int cy, int *x, int *y);

// The wheel image (RGB 24 with the working profile, 100 dpi) and its inside mask (gray 8):
// inside the hexagon each channel of the full-brightness colour halved and mask 255, outside
// grey 64 and mask 0.  The caller converts the image to monitor colours.  True on failure.
bool make_huesat_wheel(pixel_buffer *wheel, pixel_buffer *mask, int size, int zoom, int cx, int cy);
// The wheel as the weight table changes it: inside pixels change brightness by the weight of
// their hue and saturation, outside pixels are copied.  True on failure.
bool make_modified_huesat_wheel(const pixel_buffer *wheel, const pixel_buffer *mask, int16_t *const *table,
                                pixel_buffer *modified);

// Where a colour's marker stands in the wheel rectangle (left, top, right; the wheel is square).
void get_huesat_marker_position(int r, int g, int b, int left, int top, int right, int zoom, int cx, int cy, int *px,
                                int *py);
// The full-brightness colour under a mouse position; returns how far it lies outside the hexagon.
int get_huesat_color_at(int mx, int my, int left, int top, int right, int zoom, int cx, int cy, int *r, int *g, int *b);

// Slider scales (0..10008): weight 0.1..10 on a log scale; brightness change -1..1 (mode
// nonzero) or level 0..1 (mode 0).
int huesat_weight_to_slider(double weight);
double huesat_slider_to_weight(int v);
int huesat_brightness_to_slider(double brightness, int mode);
double huesat_slider_to_brightness(int v, int mode);
