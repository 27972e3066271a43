// The image pair the sharpening tests run on, and the small pictures they are made of.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/transformation_entry.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

// A source image and a result image placed after it. A test fills the source through input, fill
// or stripe, calls run with a command and its options, and reads result->output or
// result->error_text.
class sharpening_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Sharpened", 1);
    }

    // The reference is to source->output itself, so a second call changes what an earlier
    // reference shows.
    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    // Every sample of every channel.
    void fill(pixel_buffer &b, int value)
    {
        // Samples in a row, not pixels: 11 pixels of rgb48 at 6 bytes each make 11 x (6 / 2) = 33.
        // Types from pixel_type_gray16 up are written as 16-bit samples.
        const int n = b.width * (get_pixel_size(b.type) / (b.type >= pixel_type_gray16 ? 2 : 1));
        for (int32_t y = 0; y < b.height; y++)
            for (int i = 0; i < n; i++)
                if (b.type >= pixel_type_gray16)
                    reinterpret_cast<uint16_t *>(b.rows[y])[i] = uint16_t(value);
                else
                    b.rows[y][i] = uint8_t(value);
    }

    // A field with one column of another level, every channel alike.
    pixel_buffer &stripe(uint32_t type, int field, int column_level, int32_t width = 9, int32_t height = 5)
    {
        pixel_buffer &b = input(type, width, height);
        fill(b, field);
        const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
        // The column is width / 2, so column 4 at the default width of 9, with four columns of
        // plain field on either side.
        for (int32_t y = 0; y < height; y++)
            for (int c = 0; c < channels; c++)
                set(b, width / 2, y, c, column_level);
        return b;
    }

    static int get(pixel_buffer &b, int32_t x, int32_t y, int c = 0)
    {
        return b.type >= pixel_type_gray16 ? px16(b, x, y)[c] : px8(b, x, y)[c];
    }
    static void set(pixel_buffer &b, int32_t x, int32_t y, int c, int v)
    {
        if (b.type >= pixel_type_gray16)
            px16(b, x, y)[c] = uint16_t(v);
        else
            px8(b, x, y)[c] = uint8_t(v);
    }

    uint8_t run(const char16_t *command, const std::u16string &rest)
    {
        // The brackets matter: two plain literals cannot be added, so the 0 is joined to the
        // string first. The options must begin with a space: " threshold 26" makes "sharpen 0
        // threshold 26".
        return run_line(run_entry_of(command), source, result, command + (u" 0" + rest));
    }
};
