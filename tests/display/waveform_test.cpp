/*
 * Checks how a small work image becomes a waveform plot, and how source images of several pixel
 * types become such a work image. The tests fill a buffer with known levels, run one call into a
 * second buffer and read the plot's rows back. A plot column belongs to the picture column above
 * it, and a plot row stands for a level that rises with the row index. The called functions return
 * true on failure, so ASSERT_FALSE means the call worked and its output can be read.
 */
#include "display/waveform.h"

#include <gtest/gtest.h>

#include "tests/display/display_test_support.h"

namespace
{

// Row 0 gives level 0 and row h - 1 gives 255, with truncation between: h = 4 gives 0, 85, 170,
// 255, and h = 256 makes row and level equal. h must be at least 2, or the division is by zero.
int level_of_row(int r, int h)
{
    return r * 255 / (h - 1);
}

} // namespace

TEST(waveform, a_uniform_level_lights_only_its_rows)
{
    for (int v : {0, 64, 255, 200})
    {
        test_buffer work(pixel_type_gray8, 5, 256), out;
        // The whole column has level v, so one row collects the full count and must reach 255
        // while the others stay 0.
        fill_pixels(work.get(), [&](int, int, int *r, int *, int *) { *r = v; });
        ASSERT_FALSE(compute_gray_waveform(work.get(), out.get(), 1.0));
        ASSERT_EQ(out.b.type, pixel_type_gray8);
        ASSERT_EQ(out.b.width, 5);
        ASSERT_EQ(out.b.height, 256);
        EXPECT_EQ(out.b.resolution, 100.0);
        for (int r = 0; r < 256; r++)
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(out.b.rows[r][x], level_of_row(r, 256) == v ? 255 : 0) << "v " << v << " row " << r;
    }
    // Fewer rows than levels: a level no row maps to shows nowhere.
    test_buffer work(pixel_type_gray8, 2, 4), out;
    // Four rows stand for levels 0, 85, 170 and 255. Level 100 is none of these, so the plot must
    // stay black rather than round to a neighbour.
    fill_pixels(work.get(), [](int, int, int *r, int *, int *) { *r = 100; });
    ASSERT_FALSE(compute_gray_waveform(work.get(), out.get(), 1.0));
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(out.b.rows[r][0], 0);
}

TEST(waveform, the_expansion_factor_brightens_small_counts)
{
    // Column 0: 16 pixels at level 0 (the largest count); column 1: 4 pixels at level 0.
    test_buffer work(pixel_type_gray8, 2, 16), out;
    fill_pixels(work.get(), [](int x, int y, int *r, int *, int *) { *r = x == 1 && y >= 4 ? 255 : 0; });
    struct
    {
        double f;
        // Expected brightness for a count of 4 against a largest count of 16. The values fit 255 *
        // (4/16)^(1/f), rounded: 63.75 gives 64, 127.5 gives 128 and 180.3 gives 180.
        int quarter;
    } cases[] = {{1.0, 64}, {2.0, 128}, {4.0, 180}};
    for (const auto &c : cases)
    {
        ASSERT_FALSE(compute_gray_waveform(work.get(), out.get(), c.f));
        // The largest count stays at 255 whatever the factor, since a ratio of 1 is unchanged by
        // it.
        EXPECT_EQ(out.b.rows[0][0], 255);
        EXPECT_EQ(out.b.rows[0][1], c.quarter) << "f " << c.f;
    }
}

TEST(waveform, colour_modes_trace_channels_and_keep_hues)
{
    test_buffer work(pixel_type_rgb24, 2, 8), out;
    fill_pixels(work.get(),
                [](int x, int, int *r, int *g, int *bl)
                {
                    *r = 255;
                    *g = *bl = x == 0 ? 0 : 255; // column 0 pure red, column 1 white
                });
    // Reads the plot at a level instead of a row. It captures out by reference, so it sees the
    // latest waveform. A failed ASSERT_GE leaves just this lambda, with r, g and b unchanged.
    auto at = [&](int x, int level, int *r, int *g, int *b)
    {
        int row = -1;
        for (int y = 0; y < out.b.height; y++)
            if (level_of_row(y, out.b.height) == level)
                row = y;
        ASSERT_GE(row, 0);
        get_rgb(out.get(), x, row, r, g, b);
    };
    int r, g, b;
    ASSERT_FALSE(compute_color_waveform(work.get(), out.get(), 1.0, waveform_rgb));
    at(0, 255, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Red is 255 in column 0, so it leaves no trace at level 0, while green and blue are both 0
    // there and together show as cyan.
    at(0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    at(1, 255, &r, &g, &b); // white: all three traces at the top
    EXPECT_EQ(r + g + b, 3 * 255);

    // Lightness: pure red at level 127 keeps its hue; white is neutral.
    test_buffer tall(pixel_type_rgb24, 2, 256);
    // With 256 rows level 127 has a row of its own; eight rows would jump from 109 to 145. Pure
    // red lands there because (255 + 0) / 2 truncates to 127.
    fill_pixels(tall.get(),
                [](int x, int, int *r, int *g, int *bl)
                {
                    *r = 255;
                    *g = *bl = x == 0 ? 0 : 255;
                });
    ASSERT_FALSE(compute_color_waveform(tall.get(), out.get(), 1.0, waveform_lightness));
    at(0, 127, &r, &g, &b);
    EXPECT_GT(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    at(1, 255, &r, &g, &b);
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);

    // Another mode counts nothing: black.
    ASSERT_FALSE(compute_color_waveform(tall.get(), out.get(), 1.0, 7));
    // Byte 2 is the red byte of column 0, which a counting mode would light somewhere for this
    // picture. The unknown mode still reports success.
    for (int y = 0; y < 256; y++)
        EXPECT_EQ(out.b.rows[y][2], 0);
}

TEST(waveform, every_source_type_reduces_to_an_8_bit_work_image)
{
    struct
    {
        uint32_t type;
        bool (*reduce)(const pixel_buffer *, int, int, pixel_buffer *);
        uint32_t work_type;
    } cases[] = {
        {pixel_type_bilevel, resample_bilevel_for_waveform, pixel_type_gray8},
        {pixel_type_gray16, resample_gray16_for_waveform, pixel_type_gray8},
        {pixel_type_gray8, resample_8bit_for_waveform, pixel_type_gray8},
        {pixel_type_rgb24, resample_8bit_for_waveform, pixel_type_rgb24},
        {pixel_type_rgb48, resample_rgb48_for_waveform, pixel_type_rgb24},
    };
    for (const auto &c : cases)
    {
        test_buffer src(c.type, 40, 30), work;
        // White is written at full scale for the type, 65535 for the 16-bit ones and 255
        // otherwise, so the reduced pixel must be 255 in each case.
        fill_pixels(src.get(), [&](int, int, int *r, int *g, int *bl)
                    { *r = *g = *bl = c.type == pixel_type_gray16 || c.type == pixel_type_rgb48 ? 65535 : 255; });
        ASSERT_FALSE(c.reduce(src.get(), 17, 9, work.get())) << c.type;
        EXPECT_EQ(work.b.type, c.work_type);
        EXPECT_EQ(work.b.width, 17);
        EXPECT_EQ(work.b.height, 9);
        EXPECT_EQ(work.b.resolution, 100.0);
        EXPECT_EQ(work.b.rows[4][0], 255) << c.type;
        // A size the reduction cannot make fails.
        EXPECT_TRUE(c.reduce(src.get(), 0, 9, work.get())) << c.type;
    }
}
