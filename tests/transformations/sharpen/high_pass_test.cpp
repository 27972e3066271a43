// High Pass through its run entry: the detail around the mid level, the copy at radius 0 and
// the radii it refuses.
#include <gtest/gtest.h>

#include "tests/transformations/sharpen/sharpening_fixture.h"

namespace
{

using high_pass_test = sharpening_test;

} // namespace

TEST_F(high_pass_test, flat_areas_turn_mid_gray_and_detail_clips_at_the_ends)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const char16_t *radius : {u" radius 1", u" radius 7"})
        {
            pixel_buffer &b = input(type, 11, 7);
            fill(b, type >= pixel_type_gray16 ? 40000 : 90);
            ASSERT_EQ(run(u"high_pass", radius), 0);
            const int mid = type >= pixel_type_gray16 ? 32768 : 128;
            for (int32_t y = 0; y < 7; y++)
                for (int32_t x = 0; x < 11; x++)
                    ASSERT_EQ(get(result->output, x, y), mid) << type;
        }
    // The stripe stands 170 above its blur (255 - 85) and clips; its dark twin clips at 0.  Beside
    // it the blur is (field + 2 x the stripe's first box) / 3, rounded.
    struct stripe_case
    {
        int field, level, expected, beside;
    } cases[] = {{0, 255, 255, 71}, {255, 0, 0, 185}, {100, 130, 148, 121}};
    for (const stripe_case &c : cases)
    {
        stripe(pixel_type_gray8, c.field, c.level);
        ASSERT_EQ(run(u"high_pass", u" radius 1"), 0);
        EXPECT_EQ(get(result->output, 4, 3), c.expected);
        EXPECT_EQ(get(result->output, 3, 3), c.beside);
        EXPECT_EQ(get(result->output, 0, 3), 128);
    }
}

TEST_F(high_pass_test, radius_zero_copies_and_impossible_radii_are_refused)
{
    const uint8_t profile[] = {9, 8, 7};
    pixel_buffer &b = input(pixel_type_rgb24, 8, 8);
    fill_pattern(&b, 2);
    ASSERT_FALSE(set_pixel_buffer_profile(&b, profile, sizeof profile));
    ASSERT_EQ(run(u"high_pass", u" radius 0"), 0);
    EXPECT_TRUE(same_rows(b, result->output));
    EXPECT_EQ(result->output.profile_size, 3);
    EXPECT_EQ(run(u"high_pass", u" radius -2"), 1);
    EXPECT_NE(std::u16string(result->error_text).find(u"Radius -2"), std::u16string::npos);
    input(pixel_type_float_rgb, 3, 3);
    EXPECT_EQ(run(u"high_pass", u""), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
