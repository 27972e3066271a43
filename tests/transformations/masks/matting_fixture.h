// What the alpha-matting tests share: a photograph, the image that takes it as input with its
// extra inputs, and made-up trimaps, White and Black images as top-level images.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/strip_runner.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

class matting_test : public image_tree_test
{
protected:
    image *photo = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        photo = top(u"Photo");
    }

    void TearDown() override
    {
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    // The image below the photo with that many extra inputs and mask slots.
    void make_result(int inputs, int masks = 0) { result = after(photo, u"Result", masks, inputs); }

    // A top-level image of the type and size, every sample v.
    image *solid(uint32_t type, int32_t width, int32_t height, int v, const char16_t *caption)
    {
        image *img = top(caption);
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, type, width, height, 72.0));
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                set(img->output, x, y, v);
        return img;
    }

    static int channels(const pixel_buffer &b)
    {
        return b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    }
    static bool wide(const pixel_buffer &b) { return b.type == pixel_type_gray16 || b.type == pixel_type_rgb48; }

    static void set(pixel_buffer &b, int32_t x, int32_t y, int v)
    {
        for (int c = 0; c < channels(b); c++)
            wide(b) ? void(px16(b, x, y)[c] = uint16_t(v)) : void(px8(b, x, y)[c] = uint8_t(v));
    }

    static int get(pixel_buffer &b, int32_t x, int32_t y, int c = 0)
    {
        return wide(b) ? px16(b, x, y)[c] : px8(b, x, y)[c];
    }

    uint8_t run(const std::u16string &line)
    {
        const size_t blank = line.find(u' ');
        return run_line(run_entry_of(line.substr(0, blank).c_str()), photo, result, line);
    }

    // The line gives the same output at one thread as at every thread.
    void expect_same_at_every_thread_count(const std::u16string &line)
    {
        set_processor_count(1);
        ASSERT_EQ(run(line), 0);
        pixel_buffer one = {};
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &one));
        set_processor_count(0);
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(one, result->output)) << std::string(line.begin(), line.end());
        free_pixel_buffer(&one);
    }

    // The run failed with the message and left a black 8-bit output of the photo's size.
    void expect_stopped(uint8_t run_result, const char16_t *message)
    {
        EXPECT_EQ(run_result, 1);
        EXPECT_EQ(std::u16string(result->error_text), message);
        ASSERT_EQ(result->output.type, pixel_type_gray8);
        EXPECT_EQ(result->output.width, photo->output.width);
        bool black = true;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
                black = black && result->output.rows[y][x] == 0;
        EXPECT_TRUE(black);
    }
};
