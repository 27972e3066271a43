// Magnify through its command line: factor 0 copies, the abrupt and smooth scales at the centre
// and their reach, the shapes, the older method key and a shape outside the list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"

TRANSFORMATION_DESCRIPTOR(magnify);

namespace
{

class magnify_test : public run_entry_test
{
protected:
    magnify_test() : run_entry_test(u"magnify", u"Magnify", 101, 101) {}

    // A horizontal ramp: the level tells the column the sample came from.
    pixel_buffer &ramp_input()
    {
        pixel_buffer &in = input(pixel_type_gray16);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                px16(in, x, y)[0] = uint16_t(x * 600);
        return in;
    }
    // The column the output's level at (x, 50) was sampled from.
    double source_column(int32_t x) { return sample_at(result->output, x, 50) / 600.0; }
};

TEST_F(magnify_test, factor_zero_copies_and_bilevel_comes_out_gray)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        input(type);
        ASSERT_EQ(run(u" factor 0 radius 30"), 0);
        EXPECT_TRUE(same_rows(result->output, source->output));
    }
    input(pixel_type_bilevel);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
}

TEST_F(magnify_test, abrupt_half_scales_by_tan_pi_over_8_inside_the_radius)
{
    ramp_input();
    ASSERT_EQ(run(u" edge 1 radius 20 factor 0.5"), 0);
    const double k = std::tan(3.14159265358979323846 / 8);
    EXPECT_NEAR(source_column(60), 50 + 10 * k, 0.02);
    EXPECT_NEAR(source_column(69), 50 + 19 * k, 0.02);
    for (int32_t x : {70, 80, 100})
        EXPECT_EQ(source_column(x), x);
}

TEST_F(magnify_test, smooth_half_magnifies_the_centre_three_times_and_leaves_twice_the_radius)
{
    ramp_input();
    ASSERT_EQ(run(u" radius 20 factor 0.5"), 0);
    EXPECT_NEAR(source_column(51) - 50, 1.0 / 3, 0.02);
    for (int32_t x : {90, 95, 100})
        EXPECT_EQ(source_column(x), x);
    EXPECT_GT(source_column(70), 50);
    EXPECT_LT(source_column(70), 70);
}

TEST_F(magnify_test, shapes_reach_their_own_outline)
{
    struct shape_case
    {
        const char16_t *keys;
        int32_t x, y; // a point just inside R = 20 from the centre (50, 50)
        bool moved;
    } cases[] = {
        {u" shape 0 edge 1 radius 20 factor 0.5", 65, 65, false}, // the circle stops at 20
        {u" shape 1 edge 1 radius 20 factor 0.5", 65, 65, true},  // the square reaches the corner
        {u" shape 2 edge 1 radius 20 factor 0.5", 59, 59, true},  // the diamond at |dx| + |dy| < 20
        {u" shape 2 edge 1 radius 20 factor 0.5", 61, 60, false},
        // The older key: a round region with an abrupt edge, whatever shape says.
        {u" shape 1 edge 0 method 1 radius 20 factor 0.5", 65, 65, false},
        {u" radius -5 factor 0.5", 52, 50, false},
    };
    pixel_buffer &in = input(pixel_type_rgb24);
    for (const shape_case &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0);
        const bool same = sample_at(result->output, c.x, c.y, 1) == sample_at(in, c.x, c.y, 1);
        EXPECT_EQ(!same, c.moved) << utf16_to_utf8(c.keys);
    }
}

TEST_F(magnify_test, a_shape_outside_the_list_fails_with_its_reason)
{
    input(pixel_type_gray8);
    EXPECT_NE(run(u" shape 3 factor 0.5"), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal shape: 3");
}

TEST_F(magnify_test, the_line_reads_back_as_written)
{
    input(pixel_type_gray8);
    const std::u16string line =
        u"magnify 0 shape 2 edge 1 cx 0.3 cy 0.7 radius 42.5 factor -0.25 display 1 auto_preview 0";
    EXPECT_EQ(rewrite_described_line(magnify_transformation, source, line), line);
}

} // namespace
