// Spiral through its command line: the settings that change nothing, the solid and linear
// turns, frozen edges, bilevel inputs and antialias values outside 1..3; and its window's
// antialias field above the Freeze edges box.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <utility>

#include "image/point_samplers.h"
#include "tests/transformations/run_entry_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

namespace
{

class spiral_test : public run_entry_test
{
protected:
    spiral_test() : run_entry_test(u"spiral", u"Spiral", 21, 21) {}
};

TEST_F(spiral_test, no_radius_or_no_spin_copies_the_input)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const char16_t *keys : {u" radius 0", u" spin 0", u" radius 0 type 3", u" spin 0 type 1"})
        {
            pixel_buffer &in = input(type);
            ASSERT_EQ(run(keys), 0);
            EXPECT_TRUE(same_rows(result->output, in)) << int(type);
        }
}

TEST_F(spiral_test, solid_turns_the_disc_and_linear_turns_least_at_the_rim)
{
    pixel_buffer &in = input(pixel_type_gray8);
    // Half a turn about (10, 10) with radius 10: inside, each pixel mirrors through the centre.
    ASSERT_EQ(run(u" type 3 spin 3.141592653589793"), 0);
    EXPECT_EQ(result->output.rows[10][12], in.rows[10][8]);
    EXPECT_EQ(result->output.rows[13][10], in.rows[7][10]);
    EXPECT_EQ(result->output.rows[0][0], in.rows[0][0]);
    EXPECT_EQ(result->output.rows[20][3], in.rows[20][3]);
    // Linear: the turn at distance 1 is -0.9 spin, half a turn back here.
    ASSERT_EQ(run(u" type 0 spin -3.490658503988659"), 0);
    EXPECT_EQ(result->output.rows[10][11], in.rows[10][9]);
    EXPECT_EQ(result->output.rows[11][10], in.rows[9][10]);
}

TEST_F(spiral_test, frozen_edges_keep_the_border_even_with_a_circle_past_the_image)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    ASSERT_EQ(run(u" freeze 1 radius 2 spin 2"), 0);
    for (int32_t k = 0; k < 21; k++)
        for (int32_t at : {0, 20})
        {
            EXPECT_EQ(0, std::memcmp(px8(result->output, k, at), px8(in, k, at), 3)) << k << "," << at;
            EXPECT_EQ(0, std::memcmp(px8(result->output, at, k), px8(in, at, k), 3)) << at << "," << k;
        }
    ASSERT_EQ(run(u" radius 2 spin 2"), 0);
    EXPECT_NE(0, std::memcmp(px8(result->output, 0, 5), px8(in, 0, 5), 3));
}

TEST_F(spiral_test, bilevel_comes_out_gray_and_antialias_must_lie_in_its_range)
{
    input(pixel_type_bilevel);
    ASSERT_EQ(run(u" antialias 2"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    for (const char16_t *keys : {u" antialias 0", u" antialias 4"})
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(keys), 1);
        EXPECT_EQ(std::u16string(result->error_text), u"Antialias must lie between 1 and 3");
    }
}

using spiral_window_test = schema_window_test;

TEST_F(spiral_window_test, antialias_is_a_field_of_1_to_3_above_the_freeze_box)
{
    open(u"spiral");
    expect_integer_field(105, u"Antialias:", 1, 3);
    EXPECT_EQ(get_integer_control_state(control(105))->value, 1);
    // Beyond the range the field holds its end.
    expect_typed_value_written(105, u"7", u"antialias 3");
    for (auto [upper, lower] : {std::pair{104, 102}, std::pair{102, 105}, std::pair{105, 106}})
        EXPECT_LT(top_of(upper), top_of(lower)) << upper << " above " << lower;
    EXPECT_EQ(text_of(106), u"Freeze edges");
}

} // namespace
