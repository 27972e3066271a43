// What Adjust uses of the selective colour correction and the sharpening filters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_buffer.h"
#include "transformations/color/selective_color_engine.h"

// One pass of the multipass sharpening over a whole buffer (types 2 to 5), into an output of its
// type; true on failure.
bool sharpen_single_pass(const pixel_buffer *input, pixel_buffer *output, int32_t blur_radius, int32_t blur_threshold,
                         double sharpness, double threshold_b, double threshold_w, double max_overshoot,
                         double max_undershoot, int32_t method);
