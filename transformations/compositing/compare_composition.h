// The composition of two images that Compare makes its output of and shows in its view: a
// curtain between them, the two side by side or one above the other, or their offset
// difference; and the extension of an image to a common size on white.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

constexpr int32_t compare_curtain = 0;
constexpr int32_t compare_side_by_side = 1;
constexpr int32_t compare_one_above_other = 2;
constexpr int32_t compare_a_minus_b = 3;
constexpr int32_t compare_b_minus_a = 4;
constexpr int32_t compare_a_only = 5;
constexpr int32_t compare_b_only = 6;
constexpr int32_t compare_blink = 7;

// The source centred on a white width x height buffer of its type (an odd extra row or column
// goes to the top or right), with its profile and tags and no resolution.  True on failure.
bool extend_compare_image(const pixel_buffer *source, int32_t width, int32_t height, pixel_buffer *destination);

// first and second (8-bit RGB) composed by the method into a new 8-bit RGB output with the
// first's resolution and tags; an empty second gives a copy of the first.  Methods 3 and 4
// both take first minus second (the swap chooses which is which).  True on failure, with
// "Illegal input image type" in error_text (may be null) for a first of another type.
bool compose_comparison(const pixel_buffer *first, const pixel_buffer *second, pixel_buffer *output, int32_t method,
                        double curtain, double strength, char16_t *error_text);
