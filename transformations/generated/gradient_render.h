// The gradient renderers that other subsystems call: a linear or oval gradient over an input's
// size into a new buffer, without a window.
#pragma once

#include <cstdint>

#include "controls/colorline.h"
#include "image/pixel_buffer.h"

// Points as fractions of width - 1 and height - 1 (rows from the bottom).  Only the Fill
// operation (0) is offered so far; the output is gray 8-bit (16-bit with is16bit), RGB when
// the colour line has colour.  True on failure or cancel.
bool render_linear_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                            const colorline_record *line, int32_t operation, int32_t is16bit, int32_t isgray,
                            int32_t cycle, int32_t oversample, pixel_buffer *output);
// The box between the two corners turned by angle (radians, counter-clockwise); shape 0 Oval,
// 1 Rectangle, with the roundness 0..1.
bool render_oval_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1, double angle,
                          double roundness, int32_t shape, const colorline_record *line, int32_t operation,
                          int32_t is16bit, int32_t isgray, int32_t cycle, int32_t oversample, pixel_buffer *output);
