// Three Zone through its run entry: neutral settings copy the input, the colour balance of a
// zone, the expansion between the black and white points at 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"

namespace
{

class three_zone_test : public tone_test
{
protected:
    // The command both picks the run entry and opens the line, so the same helper serves
    // three_zone and two_zone.
    uint8_t run(const char16_t *command, const std::u16string &rest)
    {
        return run_line(run_entry_of(command), source, result, std::u16string(command) + u" 0" + rest);
    }

    // Overwrites every pixel of the current source and keeps its size and type, so input() has to
    // come first. Single pixels can be changed with put() afterwards.
    void fill(std::vector<int> samples)
    {
        for (int32_t y = 0; y < source->output.height; y++)
            for (int32_t x = 0; x < source->output.width; x++)
                put(source->output, x, y, samples);
    }
};

} // namespace

TEST_F(three_zone_test, defaults_copy_the_input_with_its_profile_and_tags_at_both_depths)
{
    // Far too short for a real ICC profile, whose header alone takes 128 bytes; it only has to be
    // carried over to the output.
    const uint8_t profile[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const char16_t *command : {u"three_zone", u"two_zone"})
        for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        {
            input(type);
            ASSERT_FALSE(set_pixel_buffer_profile(&source->output, profile, sizeof profile));
            ASSERT_FALSE(add_metadata_tag(&source->output, 270, tag_type_ascii, 4, "abc"));
            ASSERT_EQ(run(command, u""), 0);
            EXPECT_EQ(result->output.type, type);
            EXPECT_TRUE(same_rows(source->output, result->output));
            EXPECT_EQ(result->output.profile_size, int32_t(sizeof profile));
            EXPECT_NE(find_metadata_tag(&result->output, 270), nullptr);
        }
}

TEST_F(three_zone_test, removing_pure_red_for_gray_halves_red_and_leaves_green_and_blue)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, 24, 16);
        const int k = wide(source->output) ? 257 : 1;
        fill({60 * k, 120 * k, 240 * k}); // a bright orange, wholly in the highlight zone
        // The remove colour ff is pure red (255, 0, 0) and the add colour is gray 128, so red is
        // scaled by 128 / 255. Green and blue are 0 in the remove colour and stay as they are.
        ASSERT_EQ(run(u"three_zone", u" hsl 0 highlight_remove ff highlight_add 808080"), 0);
        const std::vector<int> out = at(result->output, 5, 5);
        // The 8-bit path cuts down: 128 x 240 / 255 = 120.47 gives 120. The 16-bit path rounds,
        // with 32896 = 128 x 257, and 30960.94 gives 30961.
        const int red = k == 1 ? 128 * 240 / 255 : round_to_int(32896.0 * (240 * 257) / 65535);
        EXPECT_EQ(out, (std::vector<int>{60 * k, 120 * k, red})) << type;
    }
}

TEST_F(three_zone_test, black_and_white_points_stretch_sixteen_bit_levels_without_overflow)
{
    input(pixel_type_gray16, 16, 8);
    fill({32768});
    put(source->output, 3, 3, {65535});
    put(source->output, 4, 3, {0});
    // The white point is 254 x 257 = 65278 in 16 bits, and 32768 x 65535 / 65278 gives 32897. A
    // level of 32769 or more times 65535 no longer fits a signed 32-bit integer, which is why the
    // brightest pixel is checked too.
    ASSERT_EQ(run(u"three_zone", u" b 0 w 254"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_EQ(at(result->output, 10, 6)[0], 32897);
    EXPECT_EQ(at(result->output, 3, 3)[0], 65535);
    EXPECT_EQ(at(result->output, 4, 3)[0], 0);

    input(pixel_type_rgb48, 16, 8);
    fill({10000, 20000, 40000});
    ASSERT_EQ(run(u"three_zone", u" b 20 w 200"), 0);
    const std::vector<int> out = at(result->output, 8, 4);
    // Red is the largest channel and sets the scale: (40000 - 5140) x 65535 / 46260 = 49385. The
    // product is above the 32-bit limit, hence the LL.
    EXPECT_EQ(out[2], (40000 - 20 * 257) * 65535LL / (180 * 257));
    EXPECT_NEAR(double(out[0]) / out[2], 0.25, 1e-4) << "channel ratios kept";
    EXPECT_NEAR(double(out[1]) / out[2], 0.5, 1e-4);
}

TEST_F(three_zone_test, two_zones_without_amounts_give_the_stretched_input)
{
    input(pixel_type_gray8, 32, 8);
    // A brightness of 90 is set on purpose: with an amount of 0 it must have no effect.
    ASSERT_EQ(run(u"two_zone", u" b 20 w 200 highlight_amount 0 shadow_amount 0 highlight_brightness 90"), 0);
    // Levels are held between the two points and the division cuts down: 110 gives 90 x 255 / 180
    // = 127.
    EXPECT_EQ(samples_differing([](int v, int) { return (std::clamp(v, 20, 200) - 20) * 255 / 180; }), 0);
}

TEST_F(three_zone_test, eight_bit_colour_expansion_scales_each_channel_by_the_largest)
{
    input(pixel_type_rgb24, 4, 2);
    // B, G, R with the largest channel 150: expanded to (150 - 20) * 255 / 180 = 184.
    struct expanded
    {
        std::vector<int> in, out;
    };
    // The other cases: a largest channel below the black point gives black, and one above the
    // white point counts as 200, so 250 becomes 255 and the other channels scale by 255 / 250, to
    // 204 and 244.
    for (const expanded &e : {expanded{{30, 90, 150}, {30 * 184 / 150, 90 * 184 / 150, 184}},
                              expanded{{0, 0, 10}, {0, 0, 0}}, expanded{{200, 250, 240}, {200 * 255 / 250, 255, 240 * 255 / 250}},
                              expanded{{7, 7, 7}, {0, 0, 0}}})
    {
        fill(e.in);
        ASSERT_EQ(run(u"two_zone", u" b 20 w 200 highlight_amount 0 shadow_amount 0"), 0);
        EXPECT_EQ(at(result->output, 1, 1), e.out) << e.in[0] << " " << e.in[1] << " " << e.in[2];
    }
}

TEST_F(three_zone_test, eight_bit_colour_expansion_matches_the_plain_rescale_for_every_largest_and_channel)
{
    // Row m holds every channel level v <= m beside a largest channel m, which moves from channel
    // to channel; the ragged width puts levels in a row's last pixels, past its whole blocks.
    constexpr int width = 256 + 45;
    input(pixel_type_rgb24, width, 256);
    for (int m = 0; m < 256; m++)
        for (int x = 0; x < width; x++)
        {
            const int v = x % 256;
            // One channel rises with x and one falls, both capped at m, so the largest channel of
            // row m is m in every pixel. Row 0 is black throughout and tries the rescale with a
            // largest channel of 0.
            std::vector<int> samples = {std::min(v, m), std::min(255 - v, m), m};
            std::rotate(samples.begin(), samples.begin() + (x + m) % 3, samples.end());
            put(source->output, x, m, samples);
        }
    // std::to_string gives plain chars, so the digits are widened one by one for the UTF-16 line.
    const auto text = [](int n) {
        std::u16string t;
        for (char c : std::to_string(n))
            t += char16_t(c);
        return t;
    };
    // Pairs of black and white point. {0, 255} leaves the levels alone, while {100, 101} is the
    // narrowest range: up to 100 gives 0, from 101 on gives 255.
    const int points[][2] = {{20, 200}, {0, 254}, {1, 255}, {100, 101}, {0, 255}, {250, 255}};
    for (const auto &bw : points)
    {
        const int b = bw[0], w = bw[1];
        ASSERT_EQ(run(u"two_zone", u" b " + text(b) + u" w " + text(w) + u" highlight_amount 0 shadow_amount 0"), 0);
        // Differences are counted and checked once for each pair, since a failure message for each
        // of the 77,056 pixels would bury the result.
        int64_t differing = 0;
        for (int m = 0; m < 256; m++)
        {
            const int level = (std::clamp(m, b, w) - b) * 255 / (w - b);
            for (int x = 0; x < width; x++)
            {
                std::vector<int> want = at(source->output, x, m);
                // References into want, so rescale_rgb_level turns the source pixel into the
                // expected one in place.
                int &c0 = want[0], &c1 = want[1], &c2 = want[2];
                rescale_rgb_level(&c0, &c1, &c2, m, level);
                differing += at(result->output, x, m) != want;
            }
        }
        EXPECT_EQ(differing, 0) << "b " << b << " w " << w;
    }
}

TEST_F(three_zone_test, each_zone_moves_only_its_own_levels)
{
    // Column x holds level x, so the column read below is also the input level it is compared
    // with.
    input(pixel_type_gray8, 256, 2);
    for (int x = 0; x < 256; x++)
        put(source->output, x, 0, {x}), put(source->output, x, 1, {x});
    ASSERT_EQ(run(u"three_zone", u" bmblur 0 mwblur 0 shadow_brightness 200"), 0);
    EXPECT_GT(at(result->output, 30, 0)[0], 30) << "shadows lifted";
    EXPECT_EQ(at(result->output, 120, 0)[0], 120) << "midtones kept";
    EXPECT_EQ(at(result->output, 240, 0)[0], 240) << "highlights kept";
}
