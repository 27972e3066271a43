// The three stages of Advanced Sharpen, each a pass over a whole buffer on the strip runner:
// edge-keeping noise reduction, speck removal and band-limited sharpening, with the two
// measures of local detail its histograms and probe count.  Buffers are gray or RGB, 8 or 16
// bits (types 2 to 5); every stage allocates its destination like its source (type, size,
// resolution, profile, tags) and frees it again when it fails or is cancelled.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel_buffer.h"

// A square of (2 radius + 1)^2 integer weights, row offset outer, column offset inner.
struct detail_kernel
{
    int32_t radius = 0;
    std::vector<int32_t> weights;
};

// The whole-pixel reach of a radius: 1.0 reaches 1, 1.2 reaches 2, 0 nothing.
int32_t get_detail_radius(double radius);
// Noise reduction: 255 at the centre and a Gaussian of width amount x radius around it (the
// distances divided by the radius itself); amount 0 leaves the centre alone.
void build_blur_kernel(double radius, double amount, detail_kernel *kernel);
// Sharpening: negative Gaussian surroundings scaled and widened by amount, the centre making
// the sum 255; amount or radius 0 leaves the centre alone.
void build_sharpen_kernel(double radius, double amount, detail_kernel *kernel);

struct noise_reduction_params
{
    const detail_kernel *kernel;
    double amount;      // 0 copies
    int32_t thresh0;    // differences below count fully
    int32_t thresh1;    // from here on not at all; 0 copies
    int32_t chrominance; // RGB: smooth hue and chroma, keep each pixel's largest channel
};

struct speck_removal_params
{
    int32_t light, dark; // which specks are filled
    int32_t size;        // 1..15 pixels square
    int32_t flat;        // largest ring range that counts as flat surroundings
    int32_t difference;  // 255 - the centre difference required
};

struct sharpen_stage_params
{
    const detail_kernel *kernel;
    double amount;      // 0 copies
    int32_t thresh[4];  // the band: ramps up from 0 to 1, full to 2, down to 3; thresh[0] 255 copies
    double maxovershoot, maxundershoot; // halo limits, fractions of full scale
    int32_t luminance;  // RGB: sharpen the largest channel and rescale the colour to it
};

// Each returns 0, or the runner's result on out of memory or cancel (dst is then empty).
uint8_t run_noise_reduction_stage(const pixel_buffer *src, pixel_buffer *dst, const noise_reduction_params &p,
                                  const char16_t *title = u"Noise Reduction");
uint8_t run_speck_removal_stage(const pixel_buffer *src, pixel_buffer *dst, const speck_removal_params &p,
                                const char16_t *title = u"Speck Removal");
uint8_t run_sharpen_stage(const pixel_buffer *src, pixel_buffer *dst, const sharpen_stage_params &p,
                          const char16_t *title = u"Sharpen");

// The speck geometry of a size: the ring's margin g and the inner square's offsets first..f.
struct speck_geometry
{
    int32_t f, g, inner_first, outer_first;
};
speck_geometry get_speck_geometry(int32_t size);

// Mean difference from the centre over the (2r+1)^2 window, centre left out, on the 0..255
// scale (RGB: the largest channel difference); 0 for r 0.  The window must lie inside.
int mean_difference_at(const pixel_buffer *b, int32_t x, int32_t y, int32_t r);
// Range of the pixel values over the speck ring of the size around (x, y), at most 255.
int ring_range_at(const pixel_buffer *b, int32_t x, int32_t y, int32_t size);

// 256 bins and the largest of them.
struct detail_histogram
{
    int32_t bins[256];
    int32_t largest;
};
// One centre per block of (2 half + 1)^2 pixels, from half on, measured by mean_difference_at
// with radius half or, with speck_size above 0, by ring_range_at with that size, on all cores
// (under a progress window of the title when one is given).  Half 0 or a buffer of another type
// leaves the histogram empty.
void fill_detail_histogram(const pixel_buffer *b, int32_t half, int32_t speck_size, detail_histogram *h,
                           const char16_t *title = nullptr);
