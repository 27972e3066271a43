#include "image/resample.h"

#include <gtest/gtest.h>

#include "tests/support/test_buffer.h"

TEST(resample, shrinking_averages_and_growing_keeps_flat_areas)
{
    test_buffer source(pixel_type_gray8, 4, 4);
    test_buffer result;
    pixel_buffer &src = source.b, &dst = result.b;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            src.rows[y][x] = (x + y) % 2 ? 255 : 0; // checkerboard
    ASSERT_FALSE(resample_image(&src, &dst, 1, 1, 100, resample_bilinear, -1.0, false));
    EXPECT_EQ(dst.resolution, 100);
    EXPECT_NEAR(dst.rows[0][0], 128, 2);
    ASSERT_FALSE(resample_image(&src, &dst, 2, 2, 100, resample_bilinear, -1.0, false));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_NEAR(dst.rows[y][x], 128, 20);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            src.rows[y][x] = 77;
    ASSERT_FALSE(resample_image(&src, &dst, 9, 7, 100, resample_bilinear, -1.0, false));
    EXPECT_EQ(dst.rows[0][0], 77);
    EXPECT_EQ(dst.rows[6][8], 77);
    EXPECT_TRUE(resample_image(&src, &dst, 0, 3, 100, resample_bilinear, -1.0, false));
    EXPECT_EQ(dst.type, pixel_type_none);
}
