// Equalize through its run entry and equalize_image: the level map on images whose histograms
// are known, targets without counts, the colour spaces and the 16-bit table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/equalize.h"

namespace
{

class equalize_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"equalize"), source, result, u"equalize 0" + rest); }

    // A gray image whose column x holds level(x) on every row.
    template<typename F>
    void gray_columns(int32_t width, F level)
    {
        pixel_buffer &in = input(pixel_type_gray8, width, 4);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                put(in, x, y, {level(x)});
    }

    int level_of(int32_t x) { return at(result->output, x, 0)[0]; }
};

} // namespace

TEST_F(equalize_test, a_flat_target_spreads_the_levels_by_their_cumulative_share)
{
    gray_columns(256, [](int32_t x) { return int(x); });
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(source->output, result->output)) << "equally frequent levels stay";

    // 51 equally frequent levels 100..150: level 100 + k goes to the level whose share of a
    // flat histogram is nearest (k + 1) / 51.
    gray_columns(51, [](int32_t x) { return int(100 + x); });
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(level_of(50), 255);
    EXPECT_EQ(level_of(0), 4);
    EXPECT_EQ(level_of(25), 130);
    for (int32_t x = 1; x < 51; x++)
        EXPECT_GT(level_of(x), level_of(x - 1));

    // One level goes to the top of the target; a target of all 0 is the identity.
    gray_columns(8, [](int32_t) { return 80; });
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(level_of(3), 255);
    gray_columns(51, [](int32_t x) { return int(100 + x); });
    ASSERT_EQ(run(u" curve_info 2 1 0 0 255 0"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    // The target's shape counts: all of it in the top half lifts the bottom level there.
    ASSERT_EQ(run(u" curve_info 4 1 0 0 127 0 128 255 255 255"), 0);
    EXPECT_GE(level_of(0), 128);
}

TEST_F(equalize_test, colour_keeps_hue_in_both_spaces_and_16_bits_follow_the_8_bit_map)
{
    input(pixel_type_rgb48, 40, 24, 3);
    test_buffer tile;
    ASSERT_FALSE(equalize_image(&source->output, tile.get(), false));
    // The value is remapped and the other channels scaled in the same proportion.
    for (int32_t y = 0; y < tile.b.height; y++)
        for (int32_t x = 0; x < tile.b.width; x++)
        {
            const uint16_t *in = px16(source->output, x, y), *out = px16(tile.b, x, y);
            const int64_t high = std::max({in[0], in[1], in[2]}), now = std::max({out[0], out[1], out[2]});
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(out[c], high ? now * in[c] / high : now) << x << "," << y;
        }
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(tile.b, result->output)) << "the run entry's defaults are equalize_image";

    expect_same_at_every_thread_count(run_entry_of(u"equalize"), u"equalize 0 colorspace 1");
    test_buffer hsl;
    ASSERT_FALSE(copy_pixel_buffer(&result->output, hsl.get()));
    EXPECT_FALSE(same_rows(hsl.b, tile.b)) << "lightness and value give different maps";
    ASSERT_EQ(run(u" colorspace 7"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output)) << "a colour space the window never offers copies";

    // 16-bit gray: levels inside one 8-bit step keep their order, the map's points are exact.
    pixel_buffer &in = input(pixel_type_gray16, 256, 2);
    for (int32_t x = 0; x < in.width; x++)
        for (int32_t y = 0; y < 2; y++)
            put(in, x, y, {x < 128 ? 20000 + x : 40000 + x});
    ASSERT_EQ(run(u""), 0);
    for (int32_t x = 1; x < in.width; x++)
        EXPECT_GE(at(result->output, x, 0)[0], at(result->output, x - 1, 0)[0]);
}

TEST_F(equalize_test, types_it_cannot_take_fail)
{
    input(pixel_type_float_gray, 8, 8);
    EXPECT_EQ(run(u""), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
    test_buffer out;
    EXPECT_TRUE(equalize_image(&source->output, out.get(), false));
}
