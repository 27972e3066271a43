// The pixel buffers that could not be allocated for want of memory (or for more than
// max_image_pixels pixels): how many since the start, and the size of the last, so that a step
// that failed without a reason of its own can say why.
#pragma once

#include <cstdint>

struct pixel_allocation_failures
{
    uint64_t count;
    int32_t width, height;
};
pixel_allocation_failures get_pixel_allocation_failures();
