// Size to Fit and Level without a window, for export, the video writer, Repeat, Stereo and the
// text renderer.
#pragma once

#include <cstdint>

struct pixel_buffer;

// The Size to Fit methods.
constexpr int32_t fit_scale_to_fit = 0;
constexpr int32_t fit_scale_to_fill = 1;
constexpr int32_t fit_tile = 2;
constexpr int32_t fit_stretch = 3;
constexpr int32_t fit_scale_no_border = 4;
constexpr int32_t fit_crop_to_fill = 5;

// The whole source fitted into width x height at the resolution by the method, the border in
// colour (r, g, b); a bilevel source is first made 8-bit gray.  True on failure: a type the
// method does not take (float), a size below 1 pixel, or no memory.
bool size_image_to_fit(const pixel_buffer *source, pixel_buffer *destination, int32_t method, int r, int g, int b,
                       int32_t width, int32_t height, double resolution);

// The Level size modes.
constexpr int32_t level_trim = 0;
constexpr int32_t level_original_size = 1;
constexpr int32_t level_include_all = 2;

// The output size of a turn of a w x h image by angle degrees in the size mode.
void compute_level_size(int32_t w, int32_t h, double angle, int32_t size_mode, int32_t *width, int32_t *height);
// The source turned clockwise on screen by angle degrees about its centre (types 1..5), sized by
// the size mode; angle 0 copies.  True on failure (another type, no memory, a cancel).
bool rotate_image(const pixel_buffer *source, pixel_buffer *destination, double angle, int32_t size_mode);
