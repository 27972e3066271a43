// The charts through their lines: sizes, types and the values the charts are read by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "color/builtin_profiles.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/pixel_color.h"
#include "platform/unicode.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/generated/charts.h"

namespace
{

class charts_test : public run_entry_test
{
protected:
    charts_test() : run_entry_test(u"step_wedge", u"Chart", 4, 4) {}

    uint8_t run_chart(const char16_t *command, const std::u16string &keys)
    {
        return run_line(run_entry_of(command), nullptr, result, std::u16string(command) + u" 0" + keys);
    }
    uint16_t at16(int32_t x, int32_t y, int c = 0) const
    {
        return reinterpret_cast<const uint16_t *>(result->output.rows[y])[x * channels() + c];
    }
    uint8_t at8(int32_t x, int32_t y, int c = 0) const { return result->output.rows[y][x * channels() + c]; }
    int channels() const
    {
        return result->output.type == pixel_type_rgb24 || result->output.type == pixel_type_rgb48 ? 3 : 1;
    }
};

TEST_F(charts_test, chart_sizes_and_types)
{
    struct size_case
    {
        const char16_t *command, *keys;
        uint32_t type;
        int32_t width, height;
    } cases[] = {
        {u"step_wedge", u"", pixel_type_gray16, 3868, 188},
        {u"step_wedge", u" ntot 7 n 3 cell_width 10 cell_height 10 delta 0", pixel_type_gray16, 30, 30},
        {u"step_wedge", u" ntot 0 n 0 is16bit 0", pixel_type_gray8, 188, 188},
        {u"color_wheel", u"", pixel_type_rgb24, 1024, 1088},
        {u"color_wheel", u" width 32 out16 1", pixel_type_rgb48, 32, 96},
        {u"cosine_falloff", u"", pixel_type_gray8, 1024, 1024},
        {u"gamma_test", u"", pixel_type_gray8, 512, 512},
        {u"rgb_cube", u"", pixel_type_rgb48, 1024, 32},
        {u"rgb_cube", u" n 1", pixel_type_rgb48, 256, 3},
        {u"rgb_cube", u" n 2", pixel_type_rgb48, 4, 2},
    };
    for (const size_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command) + utf16_to_utf8(c.keys));
        ASSERT_EQ(run_chart(c.command, c.keys), 0);
        EXPECT_EQ(result->output.type, c.type);
        EXPECT_EQ(result->output.width, c.width);
        EXPECT_EQ(result->output.height, c.height);
    }
}

TEST_F(charts_test, step_wedge_values_and_labels)
{
    ASSERT_EQ(run_chart(u"step_wedge", u" is16bit 0"), 0);
    const int expected[21] = {0, 13, 26, 38, 51, 64, 77, 89, 102, 115, 128, 140, 153, 166, 179, 191, 204, 217, 230, 242, 255};
    for (int k = 0; k < 21; k++)
        // The patch's top-right corner is clear of its label.
        EXPECT_EQ(at8(4 + 184 * k + 179, 4 + 179), expected[k]) << k;
    // Labels: white on dark patches, black from 128 on; the ink lies above and right of (4, 4).
    int white_on_black = 0, black_on_128 = 0;
    for (int y = 8; y < 60; y++)
        for (int x = 8; x < 100; x++)
            white_on_black += at8(4 + x, 4 + y) == 255, black_on_128 += at8(4 + 184 * 10 + x, 4 + y) == 0;
    EXPECT_GT(white_on_black, 0);
    EXPECT_GT(black_on_128, 0);
    // The checkerboard: white in the bottom-left corner.
    EXPECT_EQ(at8(0, 0), 255);
    EXPECT_EQ(at8(5, 0), 0);
}

TEST_F(charts_test, color_wheel_corners)
{
    ASSERT_EQ(run_chart(u"color_wheel", u""), 0);
    // Red at the top corner, white at the centre, cyan at the bottom, black outside.
    EXPECT_EQ(at8(511, 1050, 2), 255);
    EXPECT_LE(at8(511, 1050, 1), 3);
    for (int c = 0; c < 3; c++)
        EXPECT_GE(at8(512, 543, c), 253) << c;
    EXPECT_LE(at8(511, 37, 2), 3);
    EXPECT_GE(at8(511, 37, 1), 254);
    EXPECT_EQ(at8(0, 544, 0), 0);
    EXPECT_EQ(at8(511, 10, 0), 0);
    ASSERT_EQ(run_chart(u"color_wheel", u" bgcolor 80ff out16 1"), 0);
    EXPECT_EQ(at16(0, 0, 2), 65535);
    EXPECT_EQ(at16(0, 0, 1), 32896);
    EXPECT_EQ(at16(0, 0, 0), 0);
}

TEST_F(charts_test, cosine_falloff_gamma_test_and_rgb_cube_values)
{
    ASSERT_EQ(run_chart(u"cosine_falloff", u" nx 101 ny 101"), 0);
    EXPECT_EQ(at8(50, 50), 255);
    EXPECT_EQ(at8(0, 0), 180);
    ASSERT_EQ(run_chart(u"cosine_falloff", u" nx 4 ny 4 fov 180"), 0);
    int white = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            white += at8(x, y) == 255;
    EXPECT_EQ(white, 1);
    EXPECT_EQ(at8(1, 1), 255);

    for (auto [keys, square] : {std::pair{u"", 187}, std::pair{u" gamma 3", 202}, std::pair{u" gamma 1", 128}})
    {
        ASSERT_EQ(run_chart(u"gamma_test", keys), 0);
        EXPECT_EQ(at8(200, 200), square);
        EXPECT_EQ(at8(0, 0), 0);
        EXPECT_EQ(at8(0, 511), 255);
    }

    ASSERT_EQ(run_chart(u"rgb_cube", u""), 0);
    EXPECT_EQ(at16(33, 0, 2), 2114);
    EXPECT_EQ(at16(33, 0, 1), 2114);
    EXPECT_EQ(at16(33, 0, 0), 0);
    EXPECT_EQ(at16(1023, 31, 0), 65535);
    ASSERT_EQ(run_chart(u"rgb_cube", u" n 1"), 0);
    EXPECT_EQ(at16(1, 0, 2), 257);
    EXPECT_EQ(at16(255, 2, 0), 65535);
    EXPECT_EQ(at16(255, 2, 2), 0);
}

// Each level's background, 17 patches one level apart and their numbers in the level's tone,
// placed as the target is read: the patches from column 280 to 1852, rows 406 to 745, each
// number's ink starting 4 pixels in from its patch's lower-left corner.
TEST_F(charts_test, gray_discrimination_levels_patches_and_numbers)
{
    struct level_case
    {
        const char16_t *keys;
        int background, first, number;
    } cases[] = {{u"", 0, 0, 32}, {u" test_level 1", 128, 120, 96}, {u" test_level 2", 255, 239, 223}};
    for (const level_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.keys));
        ASSERT_EQ(run_chart(u"gray_discrimination", c.keys), 0);
        ASSERT_EQ(result->output.type, pixel_type_gray8);
        ASSERT_EQ(result->output.width, 2048);
        ASSERT_EQ(result->output.height, 1152);
        EXPECT_EQ(result->output.resolution, 100.0);
        EXPECT_EQ(result->output.profile_size, get_working_profile(false).size);
        EXPECT_EQ(at8(0, 0), c.background);
        EXPECT_EQ(at8(2047, 1151), c.background);
        int previous_ink_width = 0;
        for (int k = 0; k < 17; k++)
        {
            const int left = 280 + 93 * k;
            // The patch's corners away from its number, and the background around it.
            EXPECT_EQ(at8(left, 745), c.first + k) << k;
            EXPECT_EQ(at8(left + 84, 745), c.first + k) << k;
            EXPECT_EQ(at8(left + 84, 406), c.first + k) << k;
            EXPECT_EQ(at8(left + 88, 600), c.background) << k;
            EXPECT_EQ(at8(left + 40, 405), c.background) << k;
            EXPECT_EQ(at8(left + 40, 746), c.background) << k;
            int x0 = 2048, y0 = 1152, x1 = -1, y1 = -1;
            for (int y = 406; y <= 745; y++)
                for (int x = left; x <= left + 84; x++)
                    if (at8(x, y) == c.number)
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            ASSERT_GE(x1, 0) << "patch " << k << " carries no number";
            EXPECT_EQ(x0, left + 4) << k;
            EXPECT_EQ(y0, 410) << k;
            EXPECT_LT(y1, 410 + 21) << k;
            // "9" to "10", "119" to "120"...: a number with a digit more is wider.
            const int width = x1 - x0 + 1, value = c.first + k;
            if (value == 10 || value == 100)
                EXPECT_GT(width, previous_ink_width + 4) << k;
            previous_ink_width = width;
        }
    }
    // The first patch starts 280 columns from the left edge, the last ends 195 from the right.
    ASSERT_EQ(run_chart(u"gray_discrimination", u" test_level 1"), 0);
    EXPECT_EQ(at8(279, 500), 128);
    EXPECT_EQ(at8(280, 500), 120);
    EXPECT_EQ(at8(1852, 500), 136);
    EXPECT_EQ(at8(1853, 500), 128);
    // A level with no tones of its own is refused, not drawn as another.
    for (const char16_t *keys : {u" test_level 3", u" test_level -1"})
        EXPECT_NE(run_chart(u"gray_discrimination", keys), 0) << utf16_to_utf8(keys);
}

TEST(windowless_charts, drawn_values)
{
    pixel_buffer out{};
    ASSERT_FALSE(draw_color_spin(&out));
    // Color Spin carries the built-in sRGB profile whatever the working space.
    EXPECT_EQ(out.profile_size, get_builtin_srgb_profile().size);
    EXPECT_EQ(out.rows[50][3 * 100 + 0], 255); // "R" shows blue
    free_pixel_buffer(&out);

    ASSERT_FALSE(draw_hue_saturation_chart(&out));
    int h, s, v;
    const uint8_t *p = out.rows[4 + 104 * 10 + 50] + 3 * (4 + 104 * 15 + 50);
    convert_rgb8_to_hsv12(p[2], p[1], p[0], &h, &s, &v);
    EXPECT_NEAR(h, 2048, 16);
    EXPECT_NEAR(s, 2048, 16);
    free_pixel_buffer(&out);

    ASSERT_FALSE(draw_sharpen_test(&out));
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(out.rows[4])[3 * 4], 0);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(out.rows[515])[3 * 4], 65535);
    free_pixel_buffer(&out);

    ASSERT_FALSE(draw_q13(&out));
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(out.rows[150])[120], 65535);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(out.rows[150])[100 + 75 * 19 + 10], 0);
    EXPECT_EQ(reinterpret_cast<const uint16_t *>(out.rows[10])[10], 32768);
    free_pixel_buffer(&out);
}

} // namespace

TEST_F(charts_test, resolution_chart_patterns_and_zone_plate)
{
    ASSERT_EQ(run_chart(u"resolution_chart", u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    ASSERT_EQ(result->output.width, 810);
    ASSERT_EQ(result->output.height, 310);
    EXPECT_EQ(result->output.profile_size, get_working_profile(false).size);
    // 1-pixel lines start with a black row; the border and the gaps are black.
    EXPECT_EQ(at8(10, 210), 0);
    EXPECT_EQ(at8(10, 211), 255);
    EXPECT_EQ(at8(5, 5), 0);
    EXPECT_EQ(at8(105, 50), 0);
    // The first 3 x 3 black dot, white beside it, the next dot 12 columns on.
    for (int y = 10; y <= 12; y++)
        for (int x = 310; x <= 312; x++)
            EXPECT_EQ(at8(x, y), 0) << x << "," << y;
    EXPECT_EQ(at8(313, 10), 255);
    EXPECT_EQ(at8(321, 10), 255);
    EXPECT_EQ(at8(322, 10), 0);
    EXPECT_EQ(at8(413, 10), 0); // the inverse
    EXPECT_EQ(at8(410, 10), 255);
    // The checkerboard's bottom-left square is black, its neighbour white.
    EXPECT_EQ(at8(210, 110), 0);
    EXPECT_EQ(at8(212, 110), 255);
    EXPECT_EQ(at8(510, 10), 255);
    for (int y = 10; y < 300; y++)
        for (int x = 510; x < 800; x++)
            ASSERT_TRUE(at8(x, y) >= 1) << x << "," << y;
    // A few plate pixels against the plain 33 x 33 average of cosines.
    for (auto [k, j] : {std::pair{0, 0}, std::pair{17, 200}, std::pair{289, 289}, std::pair{150, 3}})
    {
        double sum = 0;
        for (int a = -16; a <= 16; a++)
            for (int b = -16; b <= 16; b++)
            {
                const double x = k / 289.0 + a / 9248.0, y = j / 289.0 + b / 9248.0;
                sum += std::cos(500 * (x * x + y * y));
            }
        EXPECT_EQ(at8(510 + k, 10 + j), round_to_int(sum / 1089 * 127 + 128)) << k << "," << j;
    }
}
