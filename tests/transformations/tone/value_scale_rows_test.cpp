// The vector rows of 8-bit colour on HSV value against the scalar forms, over every 8-bit colour
// (a quarter of them a case, the cases' quarters together all): the value scale alone, after balance tables, and
// followed by saturation slopes up to the ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/rgb8_table_rows.h"
#include "transformations/tone/levels_and_color.h"
#include "transformations/tone/value_scale_rows.h"

namespace
{

struct value_rows_case
{
    bool balanced;
    double saturation; // 0: no saturation step
    double brightness;
    int32_t lo, hi;
};

// What the rows gave before they had vectors: a pixel at a time through the tables.
void scale_value_row_by_pixels(const uint8_t *in, uint8_t *out, int32_t width, const levels_and_color_tables &t,
                               bool balanced, bool saturated)
{
    auto get = [&](int32_t x, int *r, int *g, int *b)
    {
        *b = in[3 * x], *g = in[3 * x + 1], *r = in[3 * x + 2];
        if (balanced)
            *b = t.balance8[2][*b], *g = t.balance8[1][*g], *r = t.balance8[0][*r];
        scale_rgb8_value(r, g, b, &t.scale8);
    };
    if (saturated)
        return saturate_row8(out, width, &t.floor8, get);
    for (int32_t x = 0; x < width; x++)
    {
        int r, g, b;
        get(x, &r, &g, &b);
        out[3 * x] = uint8_t(b), out[3 * x + 1] = uint8_t(g), out[3 * x + 2] = uint8_t(r);
    }
}

TEST(value_scale_rows, every_8_bit_colour_comes_out_as_pixel_by_pixel)
{
    const value_rows_case cases[] = {
        {false, 0, 20, 10, 240},  {true, 0, -35, 0, 255}, {false, 15, 20, 3, 250},
        {true, -60, 50, 30, 200}, {true, 100, 0, 0, 255}, {false, -100, -80, 64, 64},
    };
    auto t = std::unique_ptr<levels_and_color_tables, decltype(&std::free)>(
        static_cast<levels_and_color_tables *>(std::malloc(sizeof(levels_and_color_tables))), &std::free);
    ASSERT_TRUE(t);
    // Rows of 4096 pixels (a width that is no multiple of sixteen comes last).
    constexpr int32_t width = 4096, rows = (1 << 22) / width;
    uint32_t quarter = 0;
    std::vector<uint8_t> in(3 * width + 3), vector_out(3 * width + 3), pixel_out(3 * width + 3),
        kernel_out(3 * width + 3);
    for (const value_rows_case &c : cases)
    {
        levels_and_color_settings s{};
        set_levels_and_color_defaults(&s);
        s.v1 = 0, s.v2 = 255, s.brightness = c.brightness, s.saturation = c.saturation;
        if (c.balanced)
            s.remove[0] = 230, s.remove[1] = 250, s.remove[2] = 200, s.add[0] = s.add[1] = s.add[2] = 236;
        for (int k = 0; k < 3; k++)
            fill_balance_table8(t->balance8[k], s.add[k], s.remove[k]);
        build_levels_run_tables(&s, pixel_type_rgb24, c.lo, c.hi, t.get());
        value_pixel_tables tables;
        if (c.balanced)
            tables.balance[0] = t->balance8[2], tables.balance[1] = t->balance8[1], tables.balance[2] = t->balance8[0];
        tables.level = t->tone8;
        tables.saturation = c.saturation != 0 ? t->saturation8 : nullptr;
        // The run's row kernel: the vector blocks or the multiplies by the largest, then the rest.
        const levels_kernel kernel{t.get(), 0, c.saturation != 0, c.balanced};
        int64_t differ = 0, kernel_differs = 0;
        for (int32_t row = 0; row < rows; row++)
        {
            const int32_t n = row == rows - 1 ? width - 5 : width;
            for (int32_t x = 0; x < n; x++)
            {
                const uint32_t colour = 4 * (uint32_t(row) * width + uint32_t(x)) + quarter;
                in[3 * size_t(x)] = uint8_t(colour), in[3 * size_t(x) + 1] = uint8_t(colour >> 8),
                       in[3 * size_t(x) + 2] = uint8_t(colour >> 16);
            }
            const int32_t done = scale_value_pixels8(in.data(), vector_out.data(), n, tables);
            ASSERT_EQ(done % 16, 0);
            scale_value_row_by_pixels(in.data(), pixel_out.data(), done, *t, c.balanced, c.saturation != 0);
            for (int32_t i = 0; i < 3 * done; i++)
                differ += vector_out[size_t(i)] != pixel_out[size_t(i)];
            scale_value_row_by_pixels(in.data(), pixel_out.data(), n, *t, c.balanced, c.saturation != 0);
            kernel.row<uint8_t, 3, 3>(in.data(), kernel_out.data(), n, 0);
            for (int32_t i = 0; i < 3 * n; i++)
                kernel_differs += kernel_out[size_t(i)] != pixel_out[size_t(i)];
        }
        EXPECT_EQ(kernel_differs, 0) << "the kernel; balanced " << c.balanced << ", saturation " << c.saturation;
        quarter = (quarter + 1) % 4;
        EXPECT_EQ(differ, 0) << "balanced " << c.balanced << ", saturation " << c.saturation << ", brightness "
                             << c.brightness;
    }
}

// Equalize's 8-bit colour rows take the factors by the largest channel: the same levels as the
// value scale table of its map, for every colour.
TEST(value_scale_rows, the_largest_channel_factors_give_the_value_scale_table)
{
    auto scale = std::make_unique<value_scale_table8>();
    uint8_t map[256];
    uint16_t levels[256];
    for (int i = 0; i < 256; i++)
        map[i] = uint8_t(i < 9 ? 0 : std::min(255, 12 + i * 251 / 255 + (i * 37 % 5))); // steps and plateaus
    for (int i = 0; i < 256; i++)
        levels[i] = map[i];
    fill_value_scale_table8(map, scale.get());
    rgb8_level_factors factors;
    build_rgb8_level_factors(levels, &factors);
    constexpr uint32_t width = 4000; // no multiple of the 64 pixels a step
    std::vector<uint8_t> in(3 * width), out(3 * width);
    int64_t differ = 0;
    for (uint32_t row = 0; row < ((1u << 24) + width - 1) / width; row++)
    {
        for (uint32_t x = 0; x < width; x++)
        {
            const uint32_t colour = (row * width + x) & 0xFFFFFF;
            in[3 * x] = uint8_t(colour), in[3 * x + 1] = uint8_t(colour >> 8), in[3 * x + 2] = uint8_t(colour >> 16);
        }
        rescale_rgb8_row_by_largest(in.data(), out.data(), width, factors);
        for (uint32_t x = 0; x < width; x++)
        {
            int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            scale_rgb8_value(&r, &g, &b, scale.get());
            differ += out[3 * x] != b || out[3 * x + 1] != g || out[3 * x + 2] != r;
        }
    }
    EXPECT_EQ(differ, 0);
}

} // namespace
