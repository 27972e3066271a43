// Emboss through its run entry: the relief of a step against OpenCV's [-1 0 1] filter with
// delta 128, the direction, the height's rounding, flat settings, colour spaces and bad lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/exact_byte_tables.h"
#include "image/pixel_primitives.h"
#include "platform/unicode.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/sharpen/filter_run_fixture.h"

namespace
{

class emboss_test : public filter_run_test
{
protected:
    const char16_t *command() const override { return u"emboss"; }
    const char16_t *caption() const override { return u"Emboss"; }

    // Gray 8-bit, columns below `at` low, the rest high.
    void step(int32_t width, int32_t at, int low, int high)
    {
        pixel_buffer &b = input(pixel_type_gray8, width, 3);
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < width; x++)
                px8(b, x, y)[0] = uint8_t(x < at ? low : high);
    }
};

} // namespace

TEST_F(emboss_test, a_step_gives_relief_beside_it_and_mid_gray_elsewhere)
{
    struct relief_case
    {
        const char16_t *line;
        int beside; // columns 4 and 5 of a step 0 -> 200 at column 5
    };
    for (relief_case c : {relief_case{u" radius 1 angle 0 height 1", 255}, {u" radius 1 angle 180 height 1", 0}})
    {
        step(10, 5, 0, 200);
        ASSERT_EQ(run(c.line), 0);
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 1; x < 9; x++)
                EXPECT_EQ(px8(result->output, x, y)[0], x == 4 || x == 5 ? c.beside : 128)
                    << utf16_to_utf8(c.line) << " x " << x;
    }
    // Height 0.5 halves towards minus infinity: d 3 -> 1, d -3 -> -2.
    step(4, 2, 10, 13);
    ASSERT_EQ(run(u" radius 1 angle 0 height 0.5"), 0);
    EXPECT_EQ(px8(result->output, 1, 1)[0], 129);
    ASSERT_EQ(run(u" radius 1 angle 180 height 0.5"), 0);
    EXPECT_EQ(px8(result->output, 1, 1)[0], 126);
}

TEST_F(emboss_test, no_radius_or_height_gives_mid_gray_or_the_input)
{
    for (const char16_t *flat : {u" radius 0", u" height 0"})
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        {
            pixel_buffer &b = input(type, 9, 5);
            fill_pattern(&b, 5);
            ASSERT_EQ(run(std::u16string(flat) + u" colorspace 2"), 0);
            const int mid = type == pixel_type_gray16 || type == pixel_type_rgb48 ? 32768 : 128;
            const bool wide = mid == 32768;
            EXPECT_EQ(wide ? px16(result->output, 4, 2)[0] : px8(result->output, 4, 2)[0], mid);
            ASSERT_EQ(run(std::u16string(flat) + u" shadow 1"), 0);
            EXPECT_TRUE(same_rows(source->output, result->output)) << type;
            ASSERT_EQ(run(std::u16string(flat) + u" shadow 7 colorspace 0"), 0);
            EXPECT_TRUE(same_rows(source->output, result->output)) << "any nonzero shadow, HSV";
        }
    // A black RGB pixel in HSV with Normal becomes mid gray.
    pixel_buffer &b = input(pixel_type_rgb24, 3, 3);
    ASSERT_EQ(run(u" radius 0"), 0);
    EXPECT_EQ(std::vector<int>(px8(result->output, 1, 1), px8(result->output, 1, 1) + 3),
              (std::vector<int>{128, 128, 128}));
    (void)b;
}

TEST_F(emboss_test, hsv_keeps_hue_and_a_uniform_image_shows_relief_only_at_its_borders)
{
    pixel_buffer &b = input(pixel_type_rgb24, 12, 12);
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 12; x++)
        {
            uint8_t *p = px8(b, x, y);
            p[0] = 50, p[1] = 100, p[2] = 200;
        }
    ASSERT_EQ(run(u" shadow 1"), 0);
    EXPECT_TRUE(std::memcmp(px8(result->output, 5, 5), px8(b, 5, 5), 3) == 0) << "inside: unchanged";
    // On the left border B lies half outside, where mid-gray blends in.
    const uint8_t *border = px8(result->output, 0, 5);
    EXPECT_NE(border[2], 200) << "the border picks up mid-gray";
    // Rescaled from level 200: the channel ratios stay.
    EXPECT_NEAR(border[1] * 2, border[2], 2);
}

// OpenCV's filter2D with the kernel [-1 0 1] and delta 128 on the rows of gray 8-bit images
// with a border of 128 (the sampler's mid-gray beyond the image).
const char *opencv_emboss_script = R"(
import sys, numpy as np, cv2
for arg in sys.argv[1:]:
    path, h, w = arg.split(',')
    img = np.fromfile(path, dtype=np.uint8).reshape((int(h), int(w)))
    k = np.array([[-1, 0, 1]], np.float32)
    padded = cv2.copyMakeBorder(img, 0, 0, 1, 1, cv2.BORDER_CONSTANT, value=128)
    cv2.filter2D(padded, -1, k, delta=128)[:, 1:-1].tofile(path + '.out')
)";

TEST_F(emboss_test, angle_0_equals_opencvs_horizontal_difference_with_delta_128)
{
    temp_folder folder;
    std::ofstream(folder.file("emboss.py")) << opencv_emboss_script;
    const int32_t width = 41, height = 7;
    std::mt19937 rng(5);
    std::string pixels(size_t(width * height), '\0');
    for (char &p : pixels)
        p = char(rng());
    const std::string file = folder.file("in.raw");
    std::ofstream(file, std::ios::binary) << pixels;
    const std::string command = "/usr/bin/python3 " + folder.file("emboss.py") + " " + file + "," +
                                std::to_string(height) + "," + std::to_string(width);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = read_bytes(file + ".out");
    ASSERT_EQ(expected.size(), pixels.size());
    pixel_buffer &in = input(pixel_type_gray8, width, height);
    for (int32_t y = 0; y < height; y++)
        std::memcpy(in.rows[y], pixels.data() + y * width, size_t(width));
    ASSERT_EQ(run(u" radius 1 angle 0 height 1"), 0);
    for (int32_t y = 0; y < height; y++)
        EXPECT_EQ(std::memcmp(result->output.rows[y], expected.data() + y * width, size_t(width)), 0) << y;
}

namespace
{

// The 8-bit sample at (x + ox, y + oy) of channel k as the rule gives it: the four pixels around
// the point blended by the point's own fractions, mid-gray outside the image.
int reference_sample8(const pixel_buffer &in, int channels, int32_t x, int32_t y, int k, double ox, double oy)
{
    uint32_t wx = 0, wy = 0;
    const int64_t cx = split_sample_position(to_sample_fixed(x + ox), &wx, true);
    const int64_t cy = split_sample_position(to_sample_fixed(y + oy), &wy, true);
    auto at = [&](int64_t px, int64_t py)
    { return px < 0 || px >= in.width || py < 0 || py >= in.height ? 128 : int(in.rows[py][px * channels + k]); };
    return blend_bilinear8(at(cx, cy), at(cx + 1, cy), at(cx, cy + 1), at(cx + 1, cy + 1), wx, wy);
}

} // namespace

// 8-bit samples against the plain bilinear blend of the four pixels around each point (mid-gray
// outside the image), at offsets within a pixel, a few pixels and beyond the image, on gray and
// on RGB channels, over mid-gray and over the pixel: every pixel, the image's edges included.
// Radius 2.5 at 30, 210 and 240 degrees gives offsets a unit in the last place off a 1/256 step
// (2.5 sin 30 = 1.2499999999999998), which the sums with the rows or columns round onto it.
TEST_F(emboss_test, eight_bit_samples_equal_the_plain_bilinear_blend_everywhere)
{
    struct offset_case
    {
        double radius, angle;
    };
    const offset_case offsets[] = {{1, -45},   {1.5, 30}, {3.3, 200}, {0.4, 90},  {2, 0},
                                   {7.7, 123}, {60, 10},  {2.5, 30},  {2.5, 210}, {2.5, 240}};
    // Narrower than one vector step of gray samples, and wider: whole steps and a rest; and the
    // pattern every_transformation_test records its lines on.
    const int32_t sizes[][2] = {{37, 11}, {150, 5}, {96, 64}};
    std::mt19937 rng(9);
    for (const auto &size : sizes)
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
            for (int shadow : {0, 1})
                for (const offset_case &o : offsets)
                {
                    const int32_t width = size[0], height = size[1];
                    const int channels = type == pixel_type_gray8 ? 1 : 3;
                    pixel_buffer &in = input(type, width, height);
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t i = 0; i < width * channels; i++)
                            in.rows[y][i] = uint8_t(rng());
                    if (width == 96)
                        fill_pattern(&in, 0x5eed);
                    ASSERT_EQ(run(u" radius " + utf8_to_utf16(std::to_string(o.radius)) + u" angle " +
                                  utf8_to_utf16(std::to_string(o.angle)) + u" height 1 colorspace 2 shadow " +
                                  utf8_to_utf16(std::to_string(shadow))),
                              0);
                    const double theta = o.angle * M_PI / 180;
                    const double dx = std::clamp(o.radius * std::cos(theta), -double(width + 2), double(width + 2));
                    const double dy = std::clamp(o.radius * std::sin(theta), -double(height + 2), double(height + 2));
                    auto sample = [&](int32_t x, int32_t y, int k, double ox, double oy)
                    { return reference_sample8(in, channels, x, y, k, ox, oy); };
                    int64_t differing = 0;
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t x = 0; x < width; x++)
                            for (int k = 0; k < channels; k++)
                            {
                                const int base = shadow ? int(in.rows[y][x * channels + k]) : 128;
                                const int want =
                                    std::clamp(sample(x, y, k, dx, dy) - sample(x, y, k, -dx, -dy) + base, 0, 255);
                                differing += result->output.rows[y][x * channels + k] != want;
                            }
                    EXPECT_EQ(differing, 0) << channels << " channels, shadow " << shadow << ", radius " << o.radius
                                            << " angle " << o.angle;
                }
}

// The tables the 8-bit kernels look up against the integer rules they stand for, every case: the
// mix of two samples by every weight, and every channel c rescaled from its level V (c <= V) to
// every new level n.
TEST(emboss_tables, byte_mixes_and_level_divisions_equal_their_integer_rules)
{
    int64_t differing = 0;
    uint8_t table[256];
    for (int w = 0; w < 256; w++)
    {
        build_byte_mix_table(w, table);
        for (int a = 0; a < 256; a++)
            for (int b = 0; b < 256; b++)
                differing += mix_bytes_by_table(a, b, table) != (a * (255 - w) + b * w + 127) / 255;
    }
    EXPECT_EQ(differing, 0) << "mixes";
    for (int level = 1; level < 256; level++)
        for (int c = 0; c <= level; c++)
            for (int n = 0; n < 256; n++)
                differing += divide_by_level(c * n, level) != c * n / level;
    EXPECT_EQ(differing, 0) << "divisions";
}

// 8-bit RGB reliefs on the HSV value and the HSL lightness against the rule pixel by pixel: the
// samples blended from their four neighbours (mid-gray outside), the levels of both samples and
// of the pixel, the new level clamped, the pixel rescaled to it.  Images wide enough for whole
// vector steps and a rest, one row high, and narrower than one step; black, white and gray pixels
// among random ones; heights 1, fractional, negative and past saturation.
TEST_F(emboss_test, eight_bit_hsv_and_hsl_reliefs_equal_the_per_pixel_rule)
{
    struct offset_case
    {
        double radius, angle;
    };
    // Rows one to seven apart between the samples, and far apart; columns beyond the image.
    const offset_case offsets[] = {{1, -45},   {1.5, 30}, {3.3, 200}, {0.4, 90},  {3, 90},
                                   {2.9, 270}, {100, 0},  {60, 10},   {2.5, 210}, {2.5, 240}};
    struct size_case
    {
        int32_t width, height;
    };
    const size_case sizes[] = {{150, 9}, {150, 1}, {5, 4}};
    std::mt19937 rng(17);
    for (const size_case &size : sizes)
        for (int colorspace : {0, 1})
            for (int shadow : {0, 1})
                for (double height : {1.0, 0.6, -2.25, 1000.0})
                    for (const offset_case &o : offsets)
                    {
                        const int32_t width = size.width, rows = size.height;
                        pixel_buffer &in = input(pixel_type_rgb24, width, rows);
                        for (int32_t y = 0; y < rows; y++)
                            for (int32_t x = 0; x < width; x++)
                            {
                                uint8_t *p = px8(in, x, y);
                                const uint32_t kind = rng() % 8, gray = rng() % 256;
                                for (int k = 0; k < 3; k++)
                                    p[k] = uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? gray : rng());
                            }
                        ASSERT_EQ(run(u" radius " + utf8_to_utf16(std::to_string(o.radius)) + u" angle " +
                                      utf8_to_utf16(std::to_string(o.angle)) + u" height " +
                                      utf8_to_utf16(std::to_string(height)) + u" colorspace " +
                                      utf8_to_utf16(std::to_string(colorspace)) + u" shadow " +
                                      utf8_to_utf16(std::to_string(shadow))),
                                  0);
                        const double theta = o.angle * M_PI / 180;
                        const double dx = std::clamp(o.radius * std::cos(theta), -double(width + 2), double(width + 2));
                        const double dy = std::clamp(o.radius * std::sin(theta), -double(rows + 2), double(rows + 2));
                        const int64_t factor = round_to_int(height * 1024);
                        auto sample = [&](int32_t x, int32_t y, int k, double ox, double oy)
                        { return reference_sample8(in, 3, x, y, k, ox, oy); };
                        auto level_of = [&](int b, int g, int r)
                        { return colorspace == 1 ? get_hsl_lightness(b, g, r) : get_max3(b, g, r); };
                        int64_t differing = 0;
                        for (int32_t y = 0; y < rows; y++)
                            for (int32_t x = 0; x < width; x++)
                            {
                                const uint8_t *p = px8(in, x, y);
                                const int level = level_of(p[0], p[1], p[2]);
                                const int la =
                                    level_of(sample(x, y, 0, dx, dy), sample(x, y, 1, dx, dy), sample(x, y, 2, dx, dy));
                                const int lb = level_of(sample(x, y, 0, -dx, -dy), sample(x, y, 1, -dx, -dy),
                                                        sample(x, y, 2, -dx, -dy));
                                const int64_t n =
                                    std::clamp<int64_t>(((factor * (la - lb)) >> 10) + (shadow ? level : 128), 0, 255);
                                int b = p[0], g = p[1], r = p[2];
                                if (colorspace == 1)
                                    set_rgb8_hsl_lightness(&r, &g, &b, int(n));
                                else
                                    rescale_rgb_level(&r, &g, &b, level, int(n));
                                const uint8_t *got = px8(result->output, x, y);
                                differing += got[0] != b || got[1] != g || got[2] != r;
                            }
                        EXPECT_EQ(differing, 0)
                            << width << " x " << rows << ", colour space " << colorspace << ", shadow " << shadow
                            << ", height " << height << ", radius " << o.radius << " angle " << o.angle;
                    }
}

TEST_F(emboss_test, a_colour_space_outside_the_list_or_a_float_input_is_refused)
{
    input(pixel_type_rgb24, 4, 4);
    EXPECT_EQ(run(u" colorspace 3"), 1);
    EXPECT_TRUE(reported("Illegal Emboss command line"));
    // Far radii and angles read only mid-gray and the pixel: no overflow.
    fill_pattern(&source->output, 2);
    ASSERT_EQ(run(u" radius 1e200 angle 1e200 height 1e200"), 0);
    input(pixel_type_float_gray, 4, 4);
    EXPECT_EQ(run(u""), 1);
    EXPECT_EQ(utf16_to_utf8(result->error_text), "Illegal input image type");
}
