// A pixel buffer owned by a test.
#pragma once

#include <gtest/gtest.h>

#include "image/pixel_buffer.h"

// Frees its buffer on destruction; copying is deleted so that two objects never free the same
// rows.
struct test_buffer
{
    pixel_buffer b{};

    test_buffer() = default;
    test_buffer(uint32_t type, int32_t width, int32_t height, double resolution = 72.0)
    {
        // A failed allocation is recorded as a test failure, but construction still completes.
        EXPECT_FALSE(alloc_pixel_buffer(&b, type, width, height, resolution));
    }
    ~test_buffer() { free_pixel_buffer(&b); }
    test_buffer(const test_buffer &) = delete;
    test_buffer &operator=(const test_buffer &) = delete;

    pixel_buffer *get() { return &b; }
    const pixel_buffer *get() const { return &b; }
};
