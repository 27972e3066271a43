// A base image, a second image and an output below the base with masks and extra inputs, for
// the tests of the transformations that combine two images; uniform fills and sample access.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

inline const uint32_t compositing_integer_types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16,
                                                     pixel_type_rgb48};

inline bool is_wide_type(uint32_t type)
{
    return type == pixel_type_gray16 || type == pixel_type_rgb48;
}

inline int channels_of_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
}

class compositing_test : public image_tree_test
{
protected:
    image *base = nullptr;
    image *second = nullptr;
    image *result = nullptr;

    // The output below the base, with this many masks and extra inputs.
    void make_images(const char16_t *caption, int masks, int inputs)
    {
        base = top(u"Base");
        second = top(u"Second");
        result = after(base, caption, masks, inputs);
    }

    static void fill(pixel_buffer &b, uint32_t type, int32_t width, int32_t height, int level)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&b, type, width, height, 72.0));
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                for (int c = 0; c < channels_of_type(type); c++)
                    set(b, x, y, c, level);
    }

    static void set(pixel_buffer &b, int32_t x, int32_t y, int c, int v)
    {
        if (is_wide_type(b.type))
            px16(b, x, y)[c] = uint16_t(v);
        else
            px8(b, x, y)[c] = uint8_t(v);
    }

    static int get(pixel_buffer &b, int32_t x, int32_t y, int c = 0)
    {
        return is_wide_type(b.type) ? px16(b, x, y)[c] : px8(b, x, y)[c];
    }

    uint8_t run(const char16_t *command, const std::u16string &line)
    {
        return run_line(run_entry_of(command), base, result, line);
    }

    std::u16string error() const { return result->error_text; }
};
