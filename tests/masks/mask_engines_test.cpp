// The curve, flood fill, hue difference and hue-saturation engines on small images made in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "controls/range_weight.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_hs_weights.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"

namespace
{

// Runs each mask engine on small images made from formulas in x and y, and compares the result
// with values worked out by hand or calculated again in the test. An engine reads a base image and
// a source mask, joins its own result to the source by a combine mode and writes a separate
// destination. Test buffers that are not filled serve as empty source masks, so in add mode the
// destination shows the engine's result alone. The window state carries what lies beside the
// pixels: the flood colour set, the hue difference histogram and the wheel's cell weights.
void set_rgb24(pixel_buffer *b, int x, int y, int r, int g, int bl)
{
    // A pixel is three bytes in the order blue, green, red. Tests that read a base back take red
    // from p[2] for the same reason.
    uint8_t *p = b->rows[y] + 3 * x;
    p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r);
}

// The callback gets x and y and returns its colour through three pointers. The values are then cut
// to eight bits, so a formula must stay within 255 or wrap on purpose with % 256.
template<typename F>
void fill_rgb24(pixel_buffer *b, F color)
{
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
        {
            int r, g, bl;
            color(x, y, &r, &g, &bl);
            set_rgb24(b, x, y, r, g, bl);
        }
}

void set_mask(pixel_buffer *m, int x, int y, int v)
{
    // The value is in the mask's own scale, 0 to 255 or 0 to 65535; nothing is widened here, so
    // callers multiply by 257 themselves.
    if (m->type == pixel_type_gray16)
        reinterpret_cast<uint16_t *>(m->rows[y])[x] = uint16_t(v);
    else
        m->rows[y][x] = uint8_t(v);
}

// ---- curve engines ---------------------------------------------------------------------------------

TEST(curve_mask, identity_luminance_add_keeps_the_larger_of_source_and_luma)
{
    test_buffer base(pixel_type_rgb24, 37, 23), src(pixel_type_gray8, 37, 23), dst(pixel_type_gray8, 37, 23);
    // The largest values are 36 x 7 = 252 and 22 x 11 = 242, so red and green do not wrap.
    fill_rgb24(base.get(), [](int x, int y, int *r, int *g, int *b) { *r = x * 7, *g = y * 11, *b = (x * y) % 256; });
    fill_gray8(src.get(), [](int x, int y) { return (x * 31 + y * 17) % 256; });
    curve_record identity;
    set_identity_curve(&identity);
    ASSERT_FALSE(create_curve_mask(base.get(), pixel_type_rgb24, src.get(), dst.get(), &identity, mask_combine_add, 0));
    for (int y = 0; y < 23; y++)
        for (int x = 0; x < 37; x++)
        {
            const uint8_t *p = base.get()->rows[y] + 3 * x;
            // The weights add up to 1024, so the shift by 10 brings white back to exactly 255. At
            // (1, 1) the colour is 7, 11, 1: 2142 + 6611 + 117 = 8870, which gives 8. The source
            // there is 48, so 48 stays.
            const int luma = (306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10;
            ASSERT_EQ(mask_at(dst.get(), x, y), std::max(mask_at(src.get(), x, y), luma)) << x << "," << y;
        }
}

TEST(curve_mask, sixteen_bit_source_uses_the_wide_table_for_every_channel)
{
    test_buffer base(pixel_type_rgb24, 9, 1), src(pixel_type_gray16, 9, 1), dst(pixel_type_gray16, 9, 1);
    fill_rgb24(base.get(), [](int x, int, int *r, int *g, int *b) { *r = 200 - 20 * x, *g = 30 * x, *b = 90; });
    curve_record curve;
    set_identity_curve(&curve);
    // The third point bends the curve: 64 goes to 192 and the rest climbs slowly to 255. With a
    // plain identity, a value that skipped the table would go unnoticed.
    curve.count = 3, curve.x[1] = 64, curve.y[1] = 192, curve.x[2] = 255, curve.y[2] = 255;
    std::vector<uint16_t> lut(65536);
    // The expected levels come from the same table builder, so this test checks which value each
    // channel looks up, not the shape of the curve.
    compute_curve_lut16(&curve, lut.data(), false);
    for (int channel = 0; channel < 10; channel++)
    {
        ASSERT_FALSE(
            create_curve_mask(base.get(), pixel_type_rgb24, src.get(), dst.get(), &curve, mask_combine_add, channel));
        for (int x = 0; x < 9; x++)
        {
            // Each 8-bit colour is widened by 257 before the channel is worked out. Working at 8
            // bits and widening afterwards would round differently and pick other table entries.
            const int r = 257 * (200 - 20 * x), g = 257 * 30 * x, b = 257 * 90;
            int h = 0, s = 0, l = 0, v = 0;
            // Channel 0 is luma, 1 to 3 are red, green and blue, 4 is the largest component and 5
            // the middle of smallest and largest. Channels 6 and 7 are the HSV and HSL saturation,
            // and 8 and 9 the hue of the same two models.
            switch (channel)
            {
            case 0: v = (306 * r + 601 * g + 117 * b) >> 10; break;
            case 1: v = r; break;
            case 2: v = g; break;
            case 3: v = b; break;
            case 4: v = std::max({r, g, b}); break;
            case 5: v = (std::min({r, g, b}) + std::max({r, g, b})) >> 1; break;
            case 6: v = get_rgb16_hsv_saturation(r, g, b); break;
            case 7: v = get_rgb16_hsl_saturation(r, g, b); break;
            case 8: convert_rgb16_to_hsv16(r, g, b, &h, &s, &l), v = h; break;
            default: convert_rgb16_to_hsl16(r, g, b, &h, &s, &l), v = h; break;
            }
            // The source mask is empty and add keeps the larger value, so the destination must
            // equal the table entry itself.
            EXPECT_EQ(mask_at(dst.get(), x, 0), lut[size_t(v)]) << channel << " " << x;
        }
    }
}

TEST(curve_mask, gray_and_bilevel_bases_and_the_modes_at_the_ends)
{
    test_buffer gray(pixel_type_gray8, 4, 1), bilevel(pixel_type_bilevel, 4, 1);
    fill_gray8(gray.get(), [](int x, int) { return 60 * x; });
    // The highest bit is the leftmost pixel: 0xA0 is 1010 0000.
    bilevel.get()->rows[0][0] = 0xA0; // pixels 0 and 2 set
    test_buffer src(pixel_type_gray8, 4, 1), dst(pixel_type_gray8, 4, 1);
    fill_gray8(src.get(), [](int x, int) { return 50 + x; });
    curve_record full, none;
    set_identity_curve(&full);
    // With both ends at 255 the curve is 255 everywhere; lowering the far end of the other one to
    // 0 makes it 0 everywhere. The base then has no influence, and each case shows the combine
    // mode alone.
    full.y[0] = 255;
    set_identity_curve(&none);
    none.y[1] = 0;
    // Taking 255 away leaves 0, overlap with 0 leaves 0, invert at full strength gives 255 less
    // the source, and adding 0 keeps the source.
    const struct
    {
        const pixel_buffer *base;
        const curve_record *curve;
        int mode;
        int expected[4];
    } cases[] = {
        {gray.get(), &full, mask_combine_subtract, {0, 0, 0, 0}},
        {gray.get(), &none, mask_combine_overlap, {0, 0, 0, 0}},
        {gray.get(), &full, mask_combine_invert, {255 - 50, 255 - 51, 255 - 52, 255 - 53}},
        {bilevel.get(), &none, mask_combine_add, {50, 51, 52, 53}},
    };
    curve_record identity;
    set_identity_curve(&identity);
    for (const auto &c : cases)
    {
        ASSERT_FALSE(create_curve_mask(c.base, c.base->type, src.get(), dst.get(), c.curve, c.mode, 3));
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(mask_at(dst.get(), x, 0), c.expected[x]) << c.mode << " " << x;
    }
    // A bilevel base feeds only the ends of the curve; a gray base ignores the channel.
    ASSERT_FALSE(
        create_curve_mask(bilevel.get(), pixel_type_bilevel, src.get(), dst.get(), &identity, mask_combine_add, 0));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 255);
    // An unset pixel reads the curve at 0, and add then keeps the source's 51.
    EXPECT_EQ(mask_at(dst.get(), 1, 0), 51);
    // Channel 42 lies outside 0 to 9 and must still work, since a gray base has no channels to
    // choose from. Pixel 3 is 60 x 3 = 180, above its source level of 53.
    for (int channel : {0, 5, 9, 42})
    {
        ASSERT_FALSE(create_curve_mask(gray.get(), pixel_type_gray8, src.get(), dst.get(), &identity, mask_combine_add,
                                       channel));
        EXPECT_EQ(mask_at(dst.get(), 3, 0), 180);
    }
}

TEST(curve_mask, brightness_curve_maps_the_mask_itself)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
    {
        test_buffer src(type, 5, 2), dst(type, 5, 2);
        // Only row 1 is filled; row 0 stays 0 for the last check. A level such as 9000 is no
        // multiple of 257, so an identity that passed through eight bits would change it.
        for (int x = 0; x < 5; x++)
            set_mask(src.get(), x, 1, x * (type == pixel_type_gray16 ? 9000 : 40));
        curve_record identity;
        set_identity_curve(&identity);
        EXPECT_FALSE(apply_curve_to_mask(src.get(), dst.get(), &identity));
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(mask_at(dst.get(), x, 1), mask_at(src.get(), x, 1));
        identity.y[0] = identity.y[1] = 255;
        EXPECT_FALSE(apply_curve_to_mask(src.get(), dst.get(), &identity));
        // This pixel is 0 in the source. It must become full, because the curve's value at 0 is
        // now 255.
        EXPECT_EQ(mask_at(dst.get(), 2, 0), type == pixel_type_gray16 ? 65535 : 255);
    }
}

// ---- flood fill ------------------------------------------------------------------------------------------

struct flood_fixture
{
    // The base is declared before the state because members are built in that order, and the state
    // is built from base.get(). Swapping them would hand it an object that does not exist yet.
    test_buffer base;
    test_mask_state state;
    flood_fixture(uint32_t type, int w, int h) : base(type, w, h), state(base.get()) {}
    // A second point of -1, -1 means that there is only the seed; t is the colour threshold.
    void fill(double x, double y, double x1, double y1, double t, const pixel_buffer *src, pixel_buffer *dst, int mode)
    {
        EXPECT_FALSE(create_flood_fill_mask(x, y, x1, y1, t, src, dst, mode, state.s));
        // The fill builds a colour set for its own use and must leave none behind in the state.
        EXPECT_EQ(state.s->flood_color_set, nullptr);
    }
};

int count_set_colors(const uint8_t *colors)
{
    int n = 0;
    // The set holds one bit for each 24-bit colour: 2^24 bits are 2^21 bytes.
    for (size_t i = 0; i < (size_t(1) << 21); i++)
        n += std::popcount(colors[i]);
    return n;
}

TEST(flood_fill, only_four_connected_pixels_of_the_colour_are_filled)
{
    // Two white squares touching at one corner, in black; the seed in the lower one, in the top
    // row of its square, so that the fill must also go down.
    flood_fixture f(pixel_type_gray8, 8, 8);
    fill_gray8(f.base.get(), [](int x, int y) { return (x < 4 && y < 4) || (x >= 4 && y >= 4) ? 255 : 0; });
    test_buffer src(pixel_type_gray8, 8, 8), dst(pixel_type_gray8, 8, 8);
    f.fill(1, 3, -1, -1, 0, src.get(), dst.get(), mask_combine_add);
    // The squares meet only diagonally, at (3, 3) and (4, 4). A fill that also stepped across
    // corners would reach the second square.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(mask_at(dst.get(), x, y), x < 4 && y < 4 ? 255 : 0) << x << "," << y;
    // A seed on the image's top row fills down too.
    f.fill(6, 7, -1, -1, 0, src.get(), dst.get(), mask_combine_add);
    EXPECT_EQ(mask_at(dst.get(), 4, 4), 255);
    // The destination still held 255 here from the fill before. It is 0 again because each call
    // builds its result from the source, not from what the destination had.
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 0);
}

TEST(flood_fill, threshold_and_sampled_colours)
{
    flood_fixture f(pixel_type_rgb24, 500, 3);
    // Red counts to 255 and green takes the carry, so each of the 500 columns has its own colour
    // and the set's count equals the number of samples taken.
    fill_rgb24(f.base.get(), [](int x, int, int *r, int *g, int *b) { *r = x % 256, *g = x / 256, *b = 7; });
    // Threshold 0: the sampled colours exactly.
    ASSERT_FALSE(build_flood_color_set(f.base.get(), 10, 1, -1, -1, 0, f.state.s));
    EXPECT_EQ(count_set_colors(f.state.s->flood_color_set), 1);
    ASSERT_FALSE(build_flood_color_set(f.base.get(), 10, 1, 15, 1, 0, f.state.s));
    EXPECT_EQ(count_set_colors(f.state.s->flood_color_set), 1); // 5 px apart: the seed alone
    ASSERT_FALSE(build_flood_color_set(f.base.get(), 10, 1, 412, 1, 0, f.state.s));
    // The points are 402 pixels apart and give 101 colours, about one for every 4 pixels.
    EXPECT_EQ(count_set_colors(f.state.s->flood_color_set), 101);
    // On gray levels the distance is sqrt(3) |g1 - g2|: threshold 5 admits |d| <= 2 (3 d^2 <= 25).
    std::memset(f.state.s->flood_color_set, 0, size_t(1) << 21);
    add_color_sphere(100, 100, 100, 5, f.state.s->flood_color_set);
    for (int d = -4; d <= 4; d++)
    {
        // The factor puts the gray level into all three bytes of the index. For level 100 this is
        // 6579300, so byte 822412 and bit 4 counted from the highest, mask 0x08.
        const uint32_t i = uint32_t(100 + d) * (1 + 256 + 65536);
        EXPECT_EQ(bool(f.state.s->flood_color_set[i >> 3] & (0x80 >> (i & 7))), d * d * 3 <= 25) << d;
    }
    // Clipped to the cube, and nothing for a negative threshold.
    std::memset(f.state.s->flood_color_set, 0, size_t(1) << 21);
    add_color_sphere(0, 255, 0, 1, f.state.s->flood_color_set);
    // This corner of the cube has six neighbours at distance 1, but only three lie inside; with
    // the corner itself that makes 4.
    EXPECT_EQ(count_set_colors(f.state.s->flood_color_set), 4);
    add_color_sphere(50, 50, 50, -0.5, f.state.s->flood_color_set);
    // The count is still 4 because the set was not cleared: the negative threshold added nothing.
    EXPECT_EQ(count_set_colors(f.state.s->flood_color_set), 4);
    // This test called build_flood_color_set directly, so it releases the set itself, and clears
    // the pointer so that the state does not keep a dangling one.
    std::free(f.state.s->flood_color_set);
    f.state.s->flood_color_set = nullptr;
}

TEST(flood_fill, region_joins_by_every_mode_at_both_depths)
{
    // The region is the left three columns; the source ramps.
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
    {
        flood_fixture f(pixel_type_rgb24, 6, 2);
        fill_rgb24(f.base.get(), [](int x, int, int *r, int *g, int *b) { *r = *g = *b = x < 3 ? 9 : 200; });
        test_buffer src(type, 6, 2), dst(type, 6, 2);
        const int full = type == pixel_type_gray16 ? 65535 : 255;
        const int unit = type == pixel_type_gray16 ? 257 : 1;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 6; x++)
                set_mask(src.get(), x, y, (40 + 10 * x) * unit);
        // The first three flags say what happens inside the region, and none of them set means
        // that the source is kept, as in overlap. Outside, only overlap clears; the other modes
        // leave the source.
        const struct
        {
            int mode;
            bool in_full, in_zero, in_inverted, out_zero;
        } cases[] = {
            {mask_combine_add, true, false, false, false},
            {mask_combine_subtract, false, true, false, false},
            {mask_combine_overlap, false, false, false, true},
            {mask_combine_invert, false, false, true, false},
        };
        for (const auto &c : cases)
        {
            // The two colours are about 331 apart (sqrt(3) x 191), far beyond the threshold of 10,
            // so the region ends exactly at column 3.
            f.fill(1, 0, -1, -1, 10, src.get(), dst.get(), c.mode);
            for (int x = 0; x < 6; x++)
            {
                const int s = (40 + 10 * x) * unit;
                // XOR with a value of all ones equals full less s: at x = 2 the level 60 becomes
                // 195, and at 16 bits 15420 becomes 50115.
                const int want = x < 3 ? (c.in_full       ? full
                                          : c.in_zero     ? 0
                                          : c.in_inverted ? s ^ full
                                                          : s)
                                       : (c.out_zero ? 0 : s);
                // The seed is in row 0 and the check in row 1, so the fill must also have changed
                // rows.
                EXPECT_EQ(mask_at(dst.get(), x, 1), want) << c.mode << " " << x;
            }
        }
    }
}

TEST(flood_fill, no_seed_leaves_the_destination_alone)
{
    flood_fixture f(pixel_type_gray8, 4, 4);
    test_buffer src(pixel_type_gray8, 4, 4), dst(pixel_type_gray8, 4, 4);
    // The 33 is a marker: the source is empty, so even a plain copy of it would show as 0.
    fill_gray8(dst.get(), [](int, int) { return 33; });
    // A seed outside the image, on either side, is no failure: the call still returns false, which
    // fill checks, and nothing is written.
    f.fill(-1, -1, -1, -1, 32, src.get(), dst.get(), mask_combine_add);
    f.fill(9, 1, -1, -1, 32, src.get(), dst.get(), mask_combine_add);
    EXPECT_EQ(mask_at(dst.get(), 1, 1), 33);
}

// ---- hue difference -----------------------------------------------------------------------------------

TEST(hue_difference, defaults_project_blue_against_yellow)
{
    test_buffer base(pixel_type_rgb24, 6, 1), src(pixel_type_gray8, 6, 1), dst(pixel_type_gray8, 6, 1);
    const int colors[6][3] = {{0, 0, 0}, {0, 0, 255}, {255, 255, 255}, {255, 255, 0}, {128, 128, 128}, {0, 0, 100}};
    // Black lies in the middle at 128. Blue moves up from there, so blue 100 gives 228, and full
    // blue would give 383 and is held at 255. White, yellow and middle gray are pushed down to 0.
    const int expected[6] = {128, 255, 0, 0, 0, 228};
    for (int x = 0; x < 6; x++)
        set_rgb24(base.get(), x, 0, colors[x][0], colors[x][1], colors[x][2]);
    test_mask_state s(base.get());
    ASSERT_FALSE(
        create_hue_difference_mask(base.get(), pixel_type_rgb24, src.get(), dst.get(), &s.s->hdiff, mask_combine_add));
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(mask_at(dst.get(), x, 0), expected[x]) << x;
    // Slot 0 of the histogram holds the largest count and level v is counted in slot 1 + v. Three
    // pixels are 0 here, which is also the largest count.
    EXPECT_EQ(s.s->hdiff.histogram[1 + 0], 3);
    EXPECT_EQ(s.s->hdiff.histogram[0], 3);

    // Strength 0 puts every pixel in the middle: 128, or 32768 on a 16-bit mask.
    test_buffer src16(pixel_type_gray16, 6, 1), dst16(pixel_type_gray16, 6, 1);
    s.s->hdiff.strength = 0;
    ASSERT_FALSE(create_hue_difference_mask(base.get(), pixel_type_rgb24, src16.get(), dst16.get(), &s.s->hdiff,
                                            mask_combine_add));
    EXPECT_EQ(mask_at(dst16.get(), 2, 0), 32768);
    // The 16-bit level 32768 is counted in bin 128, so the histogram keeps 256 bins at both
    // depths. The count is 6, not 7, although black fell in this bin in the first run: each run
    // starts counting from zero.
    EXPECT_EQ(s.s->hdiff.histogram[1 + 128], 6);
}

TEST(hue_difference, histogram_counts_every_pixel_on_many_threads)
{
    test_buffer base(pixel_type_rgb24, 97, 211), src(pixel_type_gray8, 97, 211), dst(pixel_type_gray8, 97, 211);
    fill_rgb24(base.get(), [](int x, int y, int *r, int *g, int *b) { *r = x * 2, *g = y, *b = (x + y) % 256; });
    test_mask_state s(base.get());
    // The count is set for the whole process and not for one buffer, so it is put back with 0
    // before the checks; otherwise later tests would run with it too.
    set_processor_count(8);
    ASSERT_FALSE(
        create_hue_difference_mask(base.get(), pixel_type_rgb24, src.get(), dst.get(), &s.s->hdiff, mask_combine_add));
    set_processor_count(0);
    int64_t total = 0;
    for (int v = 0; v < 256; v++)
        total += s.s->hdiff.histogram[1 + v];
    // Threads adding to one histogram without care would lose counts, and the total would fall
    // short of 20467.
    EXPECT_EQ(total, 97 * 211);
    // The largest count must be taken after the threads' parts are joined; the peak of one part
    // alone would be too low.
    EXPECT_EQ(s.s->hdiff.histogram[0], *std::max_element(s.s->hdiff.histogram + 1, s.s->hdiff.histogram + 257));
}

// ---- hue and saturation -----------------------------------------------------------------------------------

TEST(range_weight16, plain_wrapped_and_wide_ramps)
{
    // An inner low above the inner high means a wrapped range, which is full outside and empty
    // between. Results are cut, not rounded: 100 of 200 gives 32767.5 and becomes 32767, and 59999
    // of 60000 gives 65533. The falling ramp is 65535 less the rising value, hence 32768 at its
    // middle.
    const struct
    {
        int v, outer_low, outer_high, inner_low, inner_high, expected;
    } cases[] = {
        {500, 0, 65535, 0, 65535, 65535},       // defaults: full everywhere
        {100, 0, 1000, 200, 800, 32767},        // rising ramp
        {900, 0, 1000, 200, 800, 32768},        // falling ramp: 65535 - 32767
        {1200, 0, 1000, 200, 800, 0},           // beyond the outer limit
        {500, 0, 1000, 800, 200, 0},            // wrapped: 0 between the inner limits
        {100, 0, 1000, 800, 200, 65535},        // wrapped: full beyond the ramps
        {30000, 0, 65535, 60000, 65535, 32767}, // a ramp wider than half the range rises evenly
        {59999, 0, 65535, 60000, 65535, 65533},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_range_weight16(c.v, c.outer_low, c.outer_high, c.inner_low, c.inner_high), c.expected) << c.v;
}

TEST(hs_wheel, cells_and_weights)
{
    // The outer ring runs from cell 721 to 816, 96 cells for one turn, so half a turn lands 48
    // further on at 769. A full turn would give 817, one past the end, and is held at the last
    // cell.
    EXPECT_EQ(get_hs_wheel_cell(0, 4096), 721);
    EXPECT_EQ(get_hs_wheel_cell(2048, 4096), 769);
    EXPECT_EQ(get_hs_wheel_cell(4096, 4096), 816);
    // At a saturation this low the hue no longer matters and the colour belongs to the centre
    // cell.
    EXPECT_EQ(get_hs_wheel_cell(3000, 127), 0);
    // The weights start uninitialised on purpose of the check below: compute_hs_cell_weights must
    // write every cell, also when nothing is selected.
    uint8_t bits[hs_selection_bytes] = {}, weights[hs_wheel_cell_count];
    for (int blur : {0, 3, 20})
    {
        compute_hs_cell_weights(bits, weights, blur);
        EXPECT_EQ(std::count(weights, weights + hs_wheel_cell_count, 0), hs_wheel_cell_count) << blur;
    }
    // Bits count from the highest: 0x80 in byte 0 is cell 0, 0x11 in byte 50 is cells 403 and 407,
    // and 0x80 in byte 102 is cell 816, the last one. Both ends of the wheel are thus covered.
    bits[0] = 0x80, bits[50] = 0x11, bits[102] = 0x80;
    // With blur 0 the weights are hard, 255 or 0, which makes them comparable with the sampled
    // picture below.
    compute_hs_cell_weights(bits, weights, 0);
    for (int i = 0; i < hs_wheel_cell_count; i++)
        ASSERT_EQ(weights[i], (bits[i / 8] & (0x80 >> (i % 8))) ? 255 : 0) << i;
    // Each selected cell's centre lies in its own cell of the painted wheel.
    pixel_buffer picture{};
    ASSERT_FALSE(render_hs_selection(bits, &picture));
    uint8_t sampled[hs_wheel_cell_count];
    sample_hs_wheel(&picture, sampled);
    for (int i = 0; i < hs_wheel_cell_count; i++)
        EXPECT_EQ(sampled[i], weights[i]) << i;
    free_pixel_buffer(&picture);
}

TEST(hs_histogram_mask, gray_base_takes_the_centre_cell_limited_by_brightness)
{
    test_buffer base(pixel_type_gray8, 8, 2), src(pixel_type_gray8, 8, 2), dst(pixel_type_gray8, 8, 2);
    fill_gray8(base.get(), [](int x, int) { return x * 36; });
    test_mask_state s(base.get());
    // Gray has no saturation, so every pixel falls in cell 0 whatever its brightness, and this one
    // weight decides the whole row.
    s.s->hs_cell_weights[0] = 201;
    ASSERT_FALSE(create_hs_histogram_mask(src.get(), dst.get(), base.get(), mask_combine_add, s.s));
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(mask_at(dst.get(), x, 1), 201);
    // A brightness range that ends at half the scale cuts the bright pixels.
    s.s->hs.thresh[0] = 0, s.s->hs.thresh[1] = 5004, s.s->hs.thresh[2] = 0, s.s->hs.thresh[3] = 5004;
    ASSERT_FALSE(create_hs_histogram_mask(src.get(), dst.get(), base.get(), mask_combine_add, s.s));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 201);
    // Pixel 7 has brightness 7 x 36 = 252, well past half the scale, while pixel 0 is black and
    // stays inside the range.
    EXPECT_EQ(mask_at(dst.get(), 7, 0), 0);
    // On a 16-bit mask the weight is widened.
    s.s->mask_16bit = 1;
    test_buffer src16(pixel_type_gray16, 8, 2), dst16(pixel_type_gray16, 8, 2);
    ASSERT_FALSE(create_hs_histogram_mask(src16.get(), dst16.get(), base.get(), mask_combine_add, s.s));
    EXPECT_EQ(mask_at(dst16.get(), 0, 0), 201 * 257);
}

TEST(hs_histogram_mask, saturated_colours_fall_in_their_cells)
{
    // Pure red has full saturation and hue 0 or a full turn: the first or last cell of ring 16.
    test_buffer base(pixel_type_rgb24, 2, 1), src(pixel_type_gray8, 2, 1), dst(pixel_type_gray8, 2, 1);
    set_rgb24(base.get(), 0, 0, 255, 0, 0);
    set_rgb24(base.get(), 1, 0, 0, 255, 255);
    test_mask_state s(base.get());
    // The cell is found with the same conversion and lookup as the wheel uses, so the test does
    // not depend on which end of the ring red falls in.
    int h, sat, v;
    convert_rgb8_to_hsv12(255, 0, 0, &h, &sat, &v);
    EXPECT_TRUE(get_hs_wheel_cell(h, sat) == 721 || get_hs_wheel_cell(h, sat) == 816);
    // The two weights differ, so a mix-up of red and cyan, which lie half a turn apart, would
    // show.
    s.s->hs_cell_weights[get_hs_wheel_cell(h, sat)] = 77;
    convert_rgb8_to_hsv12(0, 255, 255, &h, &sat, &v);
    s.s->hs_cell_weights[get_hs_wheel_cell(h, sat)] = 99;
    ASSERT_FALSE(create_hs_histogram_mask(src.get(), dst.get(), base.get(), mask_combine_add, s.s));
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 77);
    EXPECT_EQ(mask_at(dst.get(), 1, 0), 99);
}

TEST(combine_masks, mismatched_types_are_refused)
{
    // The capture must exist before the call, so that the message ends up in its list.
    message_capture messages;
    test_buffer a(pixel_type_gray8, 3, 3), b(pixel_type_gray16, 3, 3), d(pixel_type_gray8, 3, 3);
    EXPECT_TRUE(combine_masks_by_mode(a.get(), b.get(), mask_combine_add, d.get()));
    // ASSERT stops the test here if there is no message, since the next line reads the first one.
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"Internal error: mask type mismatch"), std::u16string::npos);
}

TEST(huesat_mask, default_points_and_range_weight_every_pixel_fully)
{
    test_buffer base(pixel_type_rgb24, 5, 3), src(pixel_type_gray8, 5, 3), dst(pixel_type_gray8, 5, 3);
    fill_rgb24(base.get(), [](int x, int y, int *r, int *g, int *b) { *r = 50 * x, *g = 100 * y, *b = 255; });
    // The points are zeroed first and then given their defaults, so nothing in them is left
    // undefined.
    huesat_points points{};
    init_default_huesat_points(&points, 0);
    ASSERT_FALSE(create_huesat_mask(src.get(), dst.get(), pixel_type_rgb24, &points, base.get(), mask_combine_add));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
        {
            int16_t *const *table = nullptr;
            // The evaluator fills in table, which must not be used after the evaluator is freed;
            // the lookup below therefore comes before free_huesat_evaluator.
            huesat_evaluator *e = create_huesat_evaluator(&table, &points);
            uint8_t lut[256];
            // A table of 255 throughout stands for the default range, which weakens no pixel. What
            // remains is the weight from the points alone, and the mask must equal it at every
            // pixel.
            for (int i = 0; i < 256; i++)
                lut[i] = 255;
            EXPECT_EQ(mask_at(dst.get(), x, y), apply_huesat_table8(table, 50 * x, 100 * y, 255, -1, lut));
            free_huesat_evaluator(e);
        }
}

} // namespace
