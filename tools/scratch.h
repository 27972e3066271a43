// Scratch Removal: thin defects traced as smooth bands, each band's pixels rebuilt from the
// pixels on both sides of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/pixel_buffer.h"

struct image;

struct scratch_polyline
{
    std::vector<double> x, y; // fractions of (width - 1) and (height - 1), row 0 the bottom row
    double radius = 5;
    double strength = 1;
    double softness = 0.5;
    int32_t mode = 0;   // 0 light and dark, 1 light scratches only, 2 dark scratches only
    int32_t method = 0; // 0 interpolate, 1 clone
};

// The centre line and band of one scratch, in pixels.
struct scratch_path
{
    std::vector<double> x, y, normal; // samples and the perpendicular direction at each
    std::vector<double> outline_x, outline_y;
};

constexpr int32_t max_scratch_samples = 8000;

// Empty for fewer than two points or points that all coincide.
void build_scratch_path(const scratch_polyline &scratch, int32_t width, int32_t height, scratch_path *path);
// Rebuilds the band's pixels of a gray or RGB 8- or 16-bit buffer in place, row by row under the
// progress popup of scratch number (from 1) of count; true when the popup was cancelled.
bool remove_scratch(pixel_buffer *buffer, const scratch_polyline &scratch, scratch_path *path, int32_t number,
                    int32_t count);

uint8_t run_scratch(image *input, image *output, int count, char16_t **tokens);
uint8_t open_scratch(image *img, int count, char16_t **tokens);
