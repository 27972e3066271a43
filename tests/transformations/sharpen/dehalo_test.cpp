// Dehalo through its run entry: a white line between black and mid gray is a light halo of the
// gray side, found in the 16 directions and flattened or painted on the map.
#include <gtest/gtest.h>

#include "tests/transformations/sharpen/sharpening_fixture.h"

namespace
{

class dehalo_test : public sharpening_test
{
protected:
    // Black columns 0..4, the halo column 5, mid gray 6..10.
    pixel_buffer &edge(uint32_t type, int halo)
    {
        pixel_buffer &b = input(type, 11, 9);
        const bool wide = type >= pixel_type_gray16;
        const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                for (int c = 0; c < channels; c++)
                    set(b, x, y, c, x < 5 ? 0 : x == 5 ? (wide ? halo * 257 : halo) : (wide ? 128 * 257 : 128));
        return b;
    }
};

} // namespace

TEST_F(dehalo_test, a_light_line_beside_gray_takes_the_gray_and_nothing_else_moves)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        const int mid = type >= pixel_type_gray16 ? 128 * 257 : 128;
        pixel_buffer &b = edge(type, 255);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 0"), 0);
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                ASSERT_EQ(get(result->output, x, y), x == 5 ? mid : get(b, x, y)) << type << " " << x << "," << y;
        // Looking for dark halos finds none; nor does radius 0.
        for (const char16_t *line : {u" remove 1 radius 1 halo_detect 0", u" remove 0 radius 0 halo_detect 0"})
        {
            ASSERT_EQ(run(u"dehalo", line), 0);
            EXPECT_TRUE(same_rows(b, result->output)) << type;
        }
    }
}

TEST_F(dehalo_test, the_map_paints_light_red_and_dark_green_and_both_shows_dark)
{
    pixel_buffer &b = edge(pixel_type_gray8, 255);
    ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    EXPECT_EQ(px8(result->output, 5, 4)[2], 255);
    EXPECT_EQ(px8(result->output, 5, 4)[1], 0);
    EXPECT_EQ(px8(result->output, 2, 4)[2], 0);
    // A dark line between white and gray is a dark halo of the gray side.
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < 5; x++)
            *px8(b, x, y) = 255;
    for (int32_t y = 0; y < b.height; y++)
        *px8(b, 5, y) = 0;
    ASSERT_EQ(run(u"dehalo", u" remove 2 radius 1 halo_detect 1"), 0);
    EXPECT_EQ(px8(result->output, 5, 4)[1], 255);
    EXPECT_EQ(px8(result->output, 5, 4)[2], 0);
    // At amount 0 the map stays black.
    ASSERT_EQ(run(u"dehalo", u" remove 2 radius 1 halo_detect 1" + amount_key(u"0", u"-1", 0)), 0);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(px8(result->output, 5, 4)[c], 0);
}

TEST_F(dehalo_test, the_map_blends_with_gray_and_deep_inputs_as_colour)
{
    // At half amount the map meets the input converted to 8-bit RGB: a gray 16-bit line of
    // 255 * 257 blends with red to (255, 128, 128) give or take the rounding.
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16, pixel_type_rgb48})
    {
        edge(type, 255);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 1" + amount_key(u"0.5", u"-1", 0)), 0);
        ASSERT_EQ(result->output.type, pixel_type_rgb24);
        EXPECT_EQ(px8(result->output, 5, 4)[2], 255) << type;
        EXPECT_NEAR(px8(result->output, 5, 4)[1], 128, 1) << type;
        EXPECT_NEAR(px8(result->output, 8, 4)[0], 64, 1) << type;
    }
}

TEST_F(dehalo_test, thresholds_in_levels_and_refused_settings)
{
    // A line 13 levels above the gray passes the 8-bit threshold 0.05 (13); 12 does not.
    for (auto [halo, moved] : {std::pair{141, true}, {140, false}})
    {
        edge(pixel_type_gray8, halo);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 0"), 0);
        EXPECT_EQ(*px8(result->output, 5, 4), moved ? 128 : halo) << halo;
    }
    // 16-bit: 3277 levels.
    for (auto [step, moved] : {std::pair{3277, true}, {3276, false}})
    {
        pixel_buffer &b = edge(pixel_type_gray16, 0);
        for (int32_t y = 0; y < b.height; y++)
            *px16(b, 5, y) = uint16_t(128 * 257 + step);
        ASSERT_EQ(run(u"dehalo", u" remove 0 radius 1 halo_detect 0"), 0);
        EXPECT_EQ(*px16(result->output, 5, 4), moved ? 128 * 257 : 128 * 257 + step) << step;
    }
    for (const char16_t *line : {u" radius -1", u" halo_threshold -0.1", u" difference_threshold -1"})
    {
        edge(pixel_type_gray8, 255);
        EXPECT_EQ(run(u"dehalo", line), 1);
        EXPECT_NE(std::u16string(result->error_text).find(u"negative"), std::u16string::npos);
    }
}
