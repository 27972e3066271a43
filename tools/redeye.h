// Redeye Removal: circles on the image pulled toward their darkest channel (Auto) or painted
// with a pupil and a highlight colour (Manual).
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

struct image;

constexpr int32_t max_redeyes = 1000;

struct redeye_spot
{
    double x = 0, y = 0; // centre, row 0 the bottom row
    double radius = 5;
    int32_t mode = 1;                     // 0 Manual, 1 Auto
    int32_t pupil_color[3] = {50, 50, 50}; // red, green, blue
    int32_t highlight_color[3] = {205, 205, 205};
};

// The share 0..255 of pixel (x, y) inside the circle: whole within radius - 1.5 of the centre,
// none beyond radius + 1.5, and between them counted on a 5 x 5 grid in the pixel.
int redeye_pixel_coverage(double cx, double cy, int32_t x, int32_t y, double radius);
// Corrects one circle of an RGB 8- or 16-bit buffer in place; a centre off the image does
// nothing.
void correct_redeye(pixel_buffer *buffer, const redeye_spot &spot);

uint8_t run_redeye(image *input, image *output, int count, char16_t **tokens);
uint8_t open_redeye(image *img, int count, char16_t **tokens);
