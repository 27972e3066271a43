// Hotspot through its run entry: the falloff at the centre, the rim and beyond, the colour it
// takes per channel and depth, the drawn falloff and the copies of a zero radius or strength.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "foundation/pixel_math.h"
#include "tests/transformations/tone/tone_fixture.h"

namespace
{

class hotspot_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"hotspot"), source, result, u"hotspot 0" + rest); }

    // A flat image of one colour (B, G, R) or gray level.
    void flat(uint32_t type, int32_t width, int32_t height, std::vector<int> samples)
    {
        pixel_buffer &in = input(type, width, height);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                put(in, x, y, samples);
    }
};

} // namespace

TEST_F(hotspot_test, the_centre_loses_the_strength_and_the_rim_and_beyond_keep_their_levels)
{
    // 21 x 21: centre (10, 10); radius 1 gives R = 20 x 0.5 = 10 pixels.
    flat(pixel_type_gray8, 21, 21, {200});
    ASSERT_EQ(run(u" radius 1 strength 0.5"), 0);
    EXPECT_EQ(at(result->output, 10, 10)[0], round_to_int(200 - 255 * 0.5));
    EXPECT_EQ(at(result->output, 0, 10)[0], 200) << "exactly R away";
    EXPECT_EQ(at(result->output, 0, 0)[0], 200);
    // Half way out the standard weight is 1 - 3/4 + 2/8 = 0.5.
    EXPECT_EQ(at(result->output, 15, 10)[0], round_to_int(200 - 255 * 0.5 * 0.5));

    // The centre at the bottom-left pixel; 16-bit gray takes full scale.
    flat(pixel_type_gray16, 21, 21, {60000});
    ASSERT_EQ(run(u" radius 0.5 strength 0.25 xc 0 yc 0"), 0);
    EXPECT_EQ(at(result->output, 0, 0)[0], round_to_int(60000 - 65535 * 0.25));
    EXPECT_EQ(at(result->output, 10, 10)[0], 60000);
}

TEST_F(hotspot_test, a_tinted_colour_removes_that_tint_in_both_depths)
{
    // Colour (R 255, G 128, B 0): blue is untouched, red loses the most.
    flat(pixel_type_rgb24, 11, 11, {100, 150, 200});
    ASSERT_EQ(run(u" radius 1 strength 0.4 color 80ff"), 0);
    EXPECT_EQ(at(result->output, 5, 5),
              (std::vector<int>{100, round_to_int(150 - 128 * 0.4), round_to_int(200 - 102)}));
    flat(pixel_type_rgb48, 11, 11, {1000, 40000, 60000});
    ASSERT_EQ(run(u" radius 1 strength 1 color 80ff"), 0);
    EXPECT_EQ(at(result->output, 5, 5), (std::vector<int>{1000, 40000 - 128 * 257, 0}));
    expect_same_at_every_thread_count(run_entry_of(u"hotspot"), u"hotspot 0 radius 0.7 strength 0.3 xc 0.2 yc 0.9");
}

TEST_F(hotspot_test, the_drawn_falloff_and_the_neutral_settings)
{
    // A curve of 1 everywhere takes the full colour up to the rim.
    flat(pixel_type_gray8, 21, 21, {250});
    ASSERT_EQ(run(u" radius 1 strength 0.2 shape 1 curve 2 1 0 1 1 1"), 0);
    EXPECT_EQ(at(result->output, 18, 10)[0], 250 - 51);
    EXPECT_EQ(at(result->output, 20, 10)[0], 250);
    for (const char16_t *line : {u" radius 0", u" strength 0"})
    {
        input(pixel_type_rgb48, 16, 12, 2);
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(source->output, result->output));
    }
    input(pixel_type_float_gray, 4, 4);
    EXPECT_EQ(run(u""), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
