// Speck Removal: small circles marked on the image, each rebuilt from the pixels around it by
// directional interpolation, patch match, four-way interpolation or shrinking.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

struct image;

constexpr int32_t max_specks = 1000;

enum speck_method : int32_t
{
    speck_directional = 0,
    speck_patch_match = 1,
    speck_four_way = 2,
    speck_shrink = 3,
};

struct speck_entry
{
    double x = 0, y = 0; // pixels of the working input, row 0 the bottom row
    double radius = 5;
    double outer_factor = 1; // Patch Match's search reach
    double strength = 1;
    double softness = 0.5;
    int32_t mode = 0; // 0 light and dark specks, 1 light only, 2 dark only
    int32_t method = speck_patch_match;
};

// The weight 0..1 of offset (dx, dy) in a speck of radius r and softness f: 1 out to (1 - f) r,
// then falling linearly to 0 at r.
double compute_speck_falloff(int32_t dx, int32_t dy, int32_t r, double f);
// The direction (radians) of the interpolation lines: across the ring of radius R sampled at 2n
// points, the axis along which the two sides differ least.
double find_speck_direction(const pixel_buffer *b, int32_t cx, int32_t cy, int32_t R, int32_t n);
// The end points on the circle of radius c through (x, y) along angle and their weights; true
// when the pixel is skipped.
bool get_speck_sample_points(const pixel_buffer *b, double cx, double cy, double c, double angle, int32_t x,
                             int32_t y, double *p1x, double *p1y, double *p2x, double *p2y, double *w1, double *w2);
void remove_speck_directional(pixel_buffer *b, int32_t r, double s, double f, int32_t cx, int32_t cy, int32_t mode);
// The best source centre within R_out: false when no candidate could be scored.
bool find_speck_patch(const pixel_buffer *b, int32_t cx, int32_t cy, int32_t r, int32_t outer, int32_t *sx,
                      int32_t *sy);
void copy_speck_patch(const pixel_buffer *source, pixel_buffer *destination, int32_t cx, int32_t cy, int32_t r,
                      int32_t sx, int32_t sy, int32_t mode, double s, double f);
void remove_speck_four_way(pixel_buffer *b, int32_t r, double s, double f, int32_t cx, int32_t cy, int32_t mode);
void remove_speck_shrink(pixel_buffer *b, int32_t r, double s, double f, int32_t cx, int32_t cy, int32_t mode);
// One speck in place by its method (nothing for a radius of 0.25 or less).
void remove_speck(pixel_buffer *b, const speck_entry &speck);

uint8_t run_speck(image *input, image *output, int count, char16_t **tokens);
uint8_t open_speck(image *img, int count, char16_t **tokens);
