// The colour mosaic: cells stay inside the table and strips follow the counts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "display/histogram_mosaic.h"
#include "tests/display/display_test_support.h"

namespace
{

// Checks how pixels are sorted into the 4096 cells of a colour mosaic and how the counts become
// areas of a bitmap. Counts and cell numbers sit in parallel arrays, largest count first, so a
// cell is found by searching for its number; -1 means it is not listed. The computed record is
// then passed to the bitmap builder, which also has to accept an empty one.
int count_of_cell(const color_mosaic &m, int cell)
{
    for (int i = 0; i < 4096; ++i)
        if (m.cells[i] == cell)
            return m.counts[i];
    return -1;
}

} // namespace

TEST(color_mosaic, white_and_full_saturation_stay_inside_the_table)
{
    EXPECT_EQ(get_color_mosaic_cell(0, 0, 4096), 15 * 256);
    // A cell is level * 256 + hue * 16 + saturation, each 0 to 15. At 4096 the hue wraps to 0
    // while the other two stop at 15; a level of 16 would give 4096, one past the table.
    EXPECT_EQ(get_color_mosaic_cell(4096, 4096, 4096), 15 * 256 + 0 * 16 + 15);
    EXPECT_EQ(get_color_mosaic_cell(4095, 4095, 4095), 4095);
    EXPECT_EQ(get_color_mosaic_cell(0, 0, 0), 0);

    auto m = std::make_unique<color_mosaic>();
    test_buffer image(pixel_type_rgb24, 10, 1);
    for (int x = 0; x < 10; ++x)
        set_pixel(image.get(), x, 0, 255, x < 6 ? 255 : 0, x < 6 ? 255 : 0);
    compute_color_mosaic(image.get(), m.get(), 1000000);
    EXPECT_EQ(m->largest, 6);
    EXPECT_EQ(m->counts[0], 6);
    EXPECT_EQ(m->cells[0], 15 * 256);
    EXPECT_EQ(m->counts[1], 4);
    // Red reaches level 15 because the level is the HSV value; its HSL lightness would be about
    // half.
    EXPECT_EQ(m->cells[1], 15 * 256 + 15);
    EXPECT_EQ(m->counts[2], 0);

    // Gray 16-bit and bilevel images count as grey levels.
    test_buffer gray(pixel_type_gray16, 4, 4);
    fill_pixels(gray.get(), [](int x, int, int *r, int *, int *) { *r = x < 2 ? 65535 : 0; });
    compute_color_mosaic(gray.get(), m.get(), 1000000);
    // Both cells hold 8 pixels, so they are looked up by number instead of relying on the order of
    // equal counts.
    EXPECT_EQ(count_of_cell(*m, 15 * 256), 8);
    EXPECT_EQ(count_of_cell(*m, 0), 8);
    test_buffer bits(pixel_type_bilevel, 9, 1);
    // Pixel 8 is the first bit of the second byte, so the count must go on past the first byte.
    set_pixel(bits.get(), 8, 0, 1, 0, 0);
    compute_color_mosaic(bits.get(), m.get(), 1000000);
    EXPECT_EQ(m->counts[0], 8);
    EXPECT_EQ(m->cells[0], 0);
    EXPECT_EQ(count_of_cell(*m, 15 * 256), 1);
}

TEST(color_mosaic, strips_share_the_area)
{
    auto m = std::make_unique<color_mosaic>();
    test_buffer image(pixel_type_rgb24, 4, 1);
    set_pixel(image.get(), 0, 0, 255, 255, 255);
    set_pixel(image.get(), 1, 0, 255, 255, 255);
    set_pixel(image.get(), 2, 0, 0, 0, 255);
    set_pixel(image.get(), 3, 0, 0, 0, 255);
    compute_color_mosaic(image.get(), m.get(), 1000000);
    pixel_buffer out{};
    ASSERT_FALSE(build_color_mosaic_bitmap(&out, 100, 60, m.get()));
    // Half the area each: a 50-wide strip at the left, then the top of the rest.
    auto at = [&](int x, int y)
    {
        // Flips y so that 0 is the top row of the 60, and turns the stored blue, green, red into
        // R, G, B.
        const uint8_t *p = out.rows[59 - y] + 3 * x;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    const std::array<int, 3> first = at(0, 0), second = at(99, 59);
    // Two of four pixels take 100 * 2 / 4 = 50 columns, 0 to 49; column 50 already belongs to the
    // second colour.
    EXPECT_EQ(at(49, 59), first);
    EXPECT_NE(at(50, 30), first);
    EXPECT_EQ(at(50, 0), second);
    EXPECT_NE(first, second);
    free_pixel_buffer(&out);

    // With no counts there is no total to share the area by; the call must still succeed and leave
    // the sampled byte 0.
    std::memset(m.get(), 0, sizeof *m);
    ASSERT_FALSE(build_color_mosaic_bitmap(&out, 10, 10, m.get()));
    EXPECT_EQ(out.rows[5][5], 0);
    free_pixel_buffer(&out);
}
