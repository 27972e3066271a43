// What the sharpening filters share: the difference view of their previews, the step that
// sharpens one pixel against a smoothed value under two thresholds and two halo limits, and
// the luminance-only detour of RGB images.  The cores that other transformations and export
// call without a window are declared here too.
#pragma once

#include <cstdint>

#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"

struct image;

// out becomes 2 x (after - before) + mid level, clamped, for integer gray and RGB pairs of the
// same type and size; other types leave out's zeroed rows.  Out of memory leaves out empty.
void make_difference_image(const pixel_buffer *before, const pixel_buffer *after, pixel_buffer *out);

// The sharpening keys as integer sample levels of one bit depth.
struct sharpen_levels
{
    int32_t full;  // 255 or 65535
    int32_t tb;    // differences below are left alone
    int32_t tw;    // differences from here on are sharpened fully
    int32_t ov;    // largest rise
    int32_t un;    // largest fall
    double strength;
};

sharpen_levels get_sharpen_levels(bool sixteen_bit, double thresholdb, double thresholdw, double maxovershoot,
                                  double maxundershoot, double strength);

// One row: each pixel of in is pushed away from its smoothed value in smooth.  With from_smooth
// the sharpened value starts from the smoothed one (smooth + strength x d) rather than from the
// sample (in + strength x d).  out may be smooth.
void sharpen_row8(const uint8_t *in, const uint8_t *smooth, uint8_t *out, int32_t width, int channels,
                  bool from_smooth, const sharpen_levels &k);
void sharpen_row16(const uint16_t *in, const uint16_t *smooth, uint16_t *out, int32_t width, int channels,
                   bool from_smooth, const sharpen_levels &k);

template<typename T, int C, bool from_smooth>
inline void sharpen_row(const T *in, const T *smooth, T *out, int32_t width, const sharpen_levels &k)
{
    if constexpr (sizeof(T) == 1)
        sharpen_row8(in, smooth, out, width, C, from_smooth, k);
    else
        sharpen_row16(in, smooth, out, width, C, from_smooth, k);
}

// Luminance only: a gray image of the largest channel of each RGB pixel (8- or 16-bit as the
// input), and back: every pixel of input rescaled from its level in level to the one in
// sharpened.  True on failure.
bool make_max_channel_image(const pixel_buffer *input, pixel_buffer *level);
bool rescale_to_level_image(const pixel_buffer *input, const pixel_buffer *level, const pixel_buffer *sharpened,
                            pixel_buffer *output);

// Unsharp mask of a whole buffer (types 2 to 5) with the amount at 100% and no mask; the
// output is allocated like the input.  Halo limits of 1 or more never bind.  1 on failure.
uint8_t apply_unsharp_mask(const pixel_buffer *input, pixel_buffer *output, int32_t radius, double thresholdb,
                           double thresholdw, double strength, double maxovershoot, double maxundershoot);

// The 3 x 3 sharpening of export: kernel 0 the four edge neighbours, 1 all eight; both
// thresholds are threshold.  1 on failure (types other than 2 to 5 among them).
uint8_t sharpen_image(const pixel_buffer *input, pixel_buffer *output, int32_t kernel, double maxovershoot,
                      double maxundershoot, double threshold, double strength, bool show_progress);
