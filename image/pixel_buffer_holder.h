// A working pixel buffer freed on every exit of the function that fills it.
#pragma once

#include "image/pixel_buffer.h"

struct pixel_buffer_holder
{
    pixel_buffer b{};
    pixel_buffer_holder() = default;
    pixel_buffer_holder(const pixel_buffer_holder &) = delete;
    pixel_buffer_holder &operator=(const pixel_buffer_holder &) = delete;
    ~pixel_buffer_holder() { free_pixel_buffer(&b); }
};
