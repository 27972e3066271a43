/*
 * Checks the helpers that prepare pixels for processing and preview: promotion to a type that can
 * be worked on, cropping a preview window with its mask, and doubling a preview. Promotion returns
 * either the caller's own buffer or the temporary one, so the tests compare pointers as well as
 * pixels. The helpers reuse output buffers that already hold an image.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "tests/image/pixel_test_support.h"

TEST(working_input, promotion_returns_the_input_or_a_converted_copy)
{
    test_buffer rgb, gray16, bilevel, temporary;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 4, 3, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&temporary.b, pixel_type_gray8, 2, 2, 72));
    // An image already in colour is returned itself, and the old 2x2 image in temporary is
    // released, so no stale pixels remain there.
    EXPECT_EQ(promote_to_color(&rgb.b, &temporary.b), &rgb.b);
    EXPECT_EQ(temporary.b.type, pixel_type_none);

    ASSERT_FALSE(alloc_pixel_buffer(&gray16.b, pixel_type_gray16, 5, 2, 72));
    const pixel_buffer *promoted = promote_to_color(&gray16.b, &temporary.b);
    EXPECT_EQ(promoted, &temporary.b);
    // Promotion adds channels but keeps the depth: 16-bit gray becomes 16-bit colour.
    EXPECT_EQ(promoted->type, pixel_type_rgb48);
    EXPECT_EQ(promoted->width, 5);

    ASSERT_FALSE(alloc_pixel_buffer(&bilevel.b, pixel_type_bilevel, 9, 1, 72));
    // The highest bit is the leftmost pixel, so pixel 0 is set and becomes 255 while pixel 1
    // becomes 0.
    bilevel.b.rows[0][0] = 0x80;
    promoted = promote_bilevel_to_gray(&bilevel.b, &temporary.b);
    ASSERT_EQ(promoted, &temporary.b);
    EXPECT_EQ(promoted->type, pixel_type_gray8);
    EXPECT_EQ(promoted->rows[0][0], 255);
    EXPECT_EQ(promoted->rows[0][1], 0);
    EXPECT_EQ(promote_bilevel_to_gray(&rgb.b, &temporary.b), &rgb.b);
    EXPECT_EQ(temporary.b.type, pixel_type_none);
}

TEST(working_input, crop_stays_inside_and_narrows_to_8_bits)
{
    test_buffer source, mask, crop, mask_crop;
    ASSERT_FALSE(alloc_pixel_buffer(&source.b, pixel_type_rgb48, 20, 10, 72));
    fill_pattern(&source.b, 3);
    ASSERT_FALSE(alloc_pixel_buffer(&mask.b, pixel_type_gray16, 20, 10, 72));
    fill_pattern(&mask.b, 4);
    int32_t cx = 19, cy = 1;
    // The centre is passed by pointer and corrected. A width of 6 around 19 would run past column
    // 20, so the window starts at 20 - 6 = 14 and its centre becomes 14 + 3 = 17. Vertically, 1 -
    // 2 = -1 is raised to 0, which gives centre 2.
    crop_preview(&cx, &cy, 6, 4, &source.b, &crop.b, &mask.b, &mask_crop.b);
    EXPECT_EQ(cx, 17);
    EXPECT_EQ(cy, 2);
    ASSERT_EQ(crop.b.type, pixel_type_rgb24);
    ASSERT_EQ(mask_crop.b.type, pixel_type_gray8);
    ASSERT_EQ(crop.b.width, 6);
    ASSERT_EQ(crop.b.height, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
        {
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(px8(crop.b, x, y)[c], bit_depth_16_to_8[px16(source.b, 14 + x, y)[c]]);
            ASSERT_EQ(mask_crop.b.rows[y][x], bit_depth_16_to_8[px16(mask.b, 14 + x, y)[0]]);
        }

    // A source smaller than the window is taken whole; without a mask the mask crop is empty.
    cx = 3, cy = 3;
    crop_preview(&cx, &cy, 100, 100, &source.b, &crop.b, nullptr, &mask_crop.b);
    EXPECT_EQ(crop.b.width, 20);
    EXPECT_EQ(crop.b.height, 10);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 5);
    EXPECT_EQ(mask_crop.b.type, pixel_type_none);
}

TEST(working_input, zoom_repeats_the_middle_half)
{
    test_buffer proxy, zoomed;
    ASSERT_FALSE(alloc_pixel_buffer(&proxy.b, pixel_type_gray8, 4, 4, 100));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            proxy.b.rows[y][x] = uint8_t(10 * y + x);
    ASSERT_FALSE(zoom_preview_2x(&proxy.b, &zoomed.b));
    // Output index i reads source index 1 + i / 2. Output row 2, column 1 therefore comes from
    // source row 2, column 1, which holds 21.
    const int order[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(zoomed.b.rows[i][j], 10 * order[i] + order[j]);

    test_buffer wide;
    ASSERT_FALSE(alloc_pixel_buffer(&wide.b, pixel_type_gray16, 4, 4, 100));
    // Capturing has to start before the call that prints the error.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(zoom_preview_2x(&wide.b, &zoomed.b));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unexpected proxy image type: 4\n");
}
