// Edge detection without a window, for transformations that darken or lighten edges as one of
// their steps.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// Colour spaces, operators and actions of Edge.
constexpr int32_t edge_space_rgb = 0;
constexpr int32_t edge_space_hsv = 1;
constexpr int32_t edge_space_hsl = 2;
constexpr int32_t edge_kernel_roberts = 0;
constexpr int32_t edge_kernel_sobel = 1;
constexpr int32_t edge_kernel_laplacian = 2;
constexpr int32_t edge_action_compute = 0;
constexpr int32_t edge_action_darken = 1;
constexpr int32_t edge_action_lighten = 2;

// Output (allocated here) = Edge of input at 100% with these settings; input types 2 to 5.
// Compute in HSV or HSL on an RGB input gives gray of the input's depth.  1 on any failure,
// without a message.
uint8_t apply_edge_filter(const pixel_buffer *input, pixel_buffer *output, int32_t colorspace, int32_t kernel,
                          int32_t action, double strength);
