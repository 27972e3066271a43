// Brightness Curve's one entry for other transformations.
#pragma once

#include "controls/curve_record.h"
#include "image/pixel_buffer.h"

// One curve at full strength in colorspace (0 HSV, 1 HSL, 2 RGB), no colour balance, no
// saturation change; output is allocated like input.  True on failure.
bool apply_brightness_curve(const pixel_buffer *input, pixel_buffer *output, int colorspace, const curve_record *curve);
