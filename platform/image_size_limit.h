// The largest picture the program holds: every reader refuses a larger one before allocating,
// and no step makes one.
#pragma once

#include <cstdint>

constexpr int64_t max_image_pixels = 1000000000;
