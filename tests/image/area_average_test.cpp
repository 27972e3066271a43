// Area averaging against the mean of the covered area worked out in double precision, over
// whole and fractional ratios and every type it takes.
#include "image/area_average.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "image/strip_runner.h"
#include "tests/image/pixel_test_support.h"

namespace
{

// Reads one sample of an 8-bit or 16-bit image as a double, so one formula serves all four types
// tested here. For gray images c must be 0.
double area_sample(const pixel_buffer &b, int32_t x, int32_t y, int c)
{
    const int channels = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    if (b.type == pixel_type_gray8 || b.type == pixel_type_rgb24)
        return b.rows[y][channels * x + c];
    return reinterpret_cast<const uint16_t *>(b.rows[y])[channels * x + c];
}

// The part of source pixel k that output pixel i of to covers, from pixels of one axis.
double covered(int32_t k, int32_t i, int32_t from, int32_t to)
{
    // Shrinking 13 to 5 gives a scale of 2.6, so output pixel 1 covers 2.6 to 5.2. Source pixel 2
    // contributes 0.4, pixels 3 and 4 contribute 1 each and pixel 5 contributes 0.2, together 2.6.
    // Without overlap the difference is negative, and the outer max turns it into 0.
    const double scale = double(from) / to;
    return std::max(0.0, std::min(k + 1.0, (i + 1) * scale) - std::max(double(k), i * scale));
}

} // namespace

TEST(area_average, each_pixel_is_the_mean_of_the_area_it_covers)
{
    struct shrink
    {
        uint32_t type;
        int32_t from_width, from_height, width, height;
    };
    // The cases include a whole ratio of 4, fractional ratios, a shrink to a single pixel and one
    // where the width stays at 7 and only the height changes.
    for (const shrink &s : {shrink{pixel_type_rgb24, 16, 12, 4, 3}, shrink{pixel_type_gray8, 13, 7, 5, 3},
                            shrink{pixel_type_rgb48, 9, 11, 2, 5}, shrink{pixel_type_gray16, 5, 4, 1, 1},
                            shrink{pixel_type_rgb24, 7, 30, 7, 4}})
    {
        SCOPED_TRACE(testing::Message() << s.type << ": " << s.from_width << "x" << s.from_height << " to " << s.width
                                        << "x" << s.height);
        test_buffer source(s.type, s.from_width, s.from_height);
        fill_pattern(source.get(), 11);
        pixel_buffer out{};
        ASSERT_FALSE(area_average_image(source.get(), &out, s.width, s.height));
        ASSERT_EQ(out.type, s.type);
        ASSERT_EQ(out.width, s.width);
        ASSERT_EQ(out.height, s.height);
        const int channels = s.type == pixel_type_rgb24 || s.type == pixel_type_rgb48 ? 3 : 1;
        // The weights of one output pixel add up to this area, for example 4 * 4 = 16 for 16x12 to
        // 4x3, so dividing by it gives the mean.
        const double area = double(s.from_width) / s.width * s.from_height / s.height;
        for (int32_t y = 0; y < s.height; y++)
            for (int32_t x = 0; x < s.width; x++)
                for (int c = 0; c < channels; c++)
                {
                    double sum = 0;
                    for (int32_t v = 0; v < s.from_height; v++)
                        for (int32_t u = 0; u < s.from_width; u++)
                            sum += covered(u, x, s.from_width, s.width) * covered(v, y, s.from_height, s.height) *
                                   area_sample(*source.get(), u, v, c);
                    // One level of difference is allowed, since the reference works in double
                    // precision and may round the other way.
                    ASSERT_LE(std::abs(area_sample(out, x, y, c) - std::round(sum / area)), 1) << x << "," << y;
                }
        // This is a plain pixel_buffer, so it is freed by hand on each round.
        free_pixel_buffer(&out);
    }
}

TEST(area_average, the_result_does_not_depend_on_the_workers_and_refuses_what_it_cannot_do)
{
    // Neither 301 / 97 nor 203 / 41 is whole, so neighbouring output pixels share source pixels,
    // also where the work is divided between threads.
    test_buffer source(pixel_type_rgb24, 301, 203);
    fill_pattern(source.get(), 3);
    pixel_buffer one{}, many{}, out{};
    set_processor_count(1);
    ASSERT_FALSE(area_average_image(source.get(), &one, 97, 41));
    set_processor_count(7);
    ASSERT_FALSE(area_average_image(source.get(), &many, 97, 41));
    // The processor count is global and is set back before the remaining calls.
    set_processor_count(0);
    EXPECT_TRUE(same_rows(one, many));
    test_buffer floats(pixel_type_float_rgb, 8, 8);
    // Float pixels, a width larger than the source and a height of zero are each refused, and out
    // stays without rows, so it needs no freeing.
    EXPECT_TRUE(area_average_image(floats.get(), &out, 4, 4));
    EXPECT_TRUE(area_average_image(source.get(), &out, 302, 10)); // wider than the source
    EXPECT_TRUE(area_average_image(source.get(), &out, 10, 0));
    EXPECT_EQ(out.rows, nullptr);
    free_pixel_buffer(&one);
    free_pixel_buffer(&many);
}
