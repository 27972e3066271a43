// Waveform displays: each column of a (reduced) picture shown as a column of levels, 0 at the
// bottom and 255 at the top, the brightness of a point telling how many pixels of that column
// have that level.
#pragma once

#include "image/pixel_buffer.h"

// What the colour waveform counts: 0 the HSV value with the pixel's hue and saturation, 1 the
// HSL lightness likewise, 2 red, green and blue levels each in its own colour.
enum waveform_mode
{
    waveform_value = 0,
    waveform_lightness = 1,
    waveform_rgb = 2,
};

// Reduce a source to an 8-bit width x height work image (bicubic, 100 dpi).  True on failure.
bool resample_bilevel_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination);
bool resample_gray16_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination);
bool resample_8bit_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination);
bool resample_rgb48_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination);

// The waveform of a gray8 or RGB24 work image, of its size; points are 255 x (n / m)^(1/f) for
// a count n and the largest count m.  True on failure, the destination empty.
bool compute_gray_waveform(const pixel_buffer *work, pixel_buffer *destination, double f);
bool compute_color_waveform(const pixel_buffer *work, pixel_buffer *destination, double f, int mode);
