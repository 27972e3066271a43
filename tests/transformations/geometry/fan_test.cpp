// Fan through its command line: the infinite radius, the sector's size, the radius raised when
// the width would overlap itself, the full circle's background and sizes outside 2..50000.
#include <gtest/gtest.h>

#include <string>

#include "tests/transformations/run_entry_fixture.h"

namespace
{

class fan_test : public run_entry_test
{
protected:
    fan_test() : run_entry_test(u"fan", u"Fan", 600, 200) {}
};

TEST_F(fan_test, sizes_follow_the_sector_and_the_disc)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(result->output, in));
    struct case_row
    {
        const char16_t *keys;
        int32_t w, h, width, height;
    };
    const case_row cases[] = {
        // theta 3, R 300: 598.497 and 292.926 rounded, each plus 4.
        {u" r0 100", 600, 200, 602, 297},
        // Wider than pi H: the radius rises to (W / pi - H) / 2 = 109.15 and the sector closes.
        {u" r0 0", 1000, 100, 422, 422},
        {u" method 1 n 64", 600, 200, 64, 64},
    };
    for (const case_row &c : cases)
    {
        input(pixel_type_gray8, c.w, c.h);
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.width, c.width) << c.w;
        EXPECT_EQ(result->output.height, c.height) << c.w;
    }
}

TEST_F(fan_test, a_coloured_background_turns_gray_into_colour_with_exact_corners)
{
    struct case_row
    {
        uint32_t in_type, out_type;
        const char16_t *color;
        int corner[3]; // stored order
    };
    const case_row cases[] = {
        {pixel_type_gray8, pixel_type_rgb24, u"ff", {0, 0, 255}},
        {pixel_type_gray16, pixel_type_rgb48, u"ff", {0, 0, 65535}},
        {pixel_type_gray8, pixel_type_gray8, u"808080", {128, 128, 128}},
        {pixel_type_rgb24, pixel_type_rgb24, u"ff00", {0, 255, 0}},
    };
    for (const case_row &c : cases)
    {
        input(c.in_type, 60, 40);
        ASSERT_EQ(run(std::u16string(u" method 1 n 50 bg_color ") + c.color), 0);
        const pixel_buffer &out = result->output;
        ASSERT_EQ(out.type, c.out_type);
        const int channels = c.out_type == pixel_type_rgb24 || c.out_type == pixel_type_rgb48 ? 3 : 1;
        const bool wide = c.out_type == pixel_type_gray16 || c.out_type == pixel_type_rgb48;
        for (int32_t at : {0, 49})
            for (int ch = 0; ch < channels; ch++)
            {
                const int v = wide ? reinterpret_cast<const uint16_t *>(out.rows[at])[at * channels + ch]
                                   : out.rows[at][at * channels + ch];
                EXPECT_EQ(v, c.corner[ch]) << int(c.in_type) << " " << at;
            }
    }
}

TEST_F(fan_test, full_circle_sizes_outside_their_range_fail)
{
    input(pixel_type_gray8, 30, 20);
    for (const char16_t *keys : {u" method 1 n 1", u" method 1 n 0", u" method 1 n 50001"})
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(keys), 1);
        EXPECT_EQ(std::u16string(result->error_text), u"Output image size must lie between 2 and 50000");
    }
}

} // namespace
