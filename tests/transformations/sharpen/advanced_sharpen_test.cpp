// Advanced Sharpen through its run entry and its three stages on small images: the kernels,
// which neighbours each stage takes in, the speck fills against one sequential pass at every
// band split, the sharpening against a plain convolution, and the detail measures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/transformations/sharpen/sharpening_fixture.h"
#include "transformations/sharpen/detail_stages.h"

namespace
{

using advanced_sharpen_test = sharpening_test;

// Frees its pixels at the end of the scope, also when a failed ASSERT leaves the test early.
// Copying is deleted because two owners of the same rows would free them twice.
struct owned_buffer
{
    pixel_buffer b{};
    owned_buffer() = default;
    owned_buffer(uint32_t type, int32_t width, int32_t height)
    {
        // EXPECT rather than ASSERT, since ASSERT returns from its function with a value, which a
        // constructor cannot do.
        EXPECT_FALSE(alloc_pixel_buffer(&b, type, width, height, 72.0));
    }
    ~owned_buffer() { free_pixel_buffer(&b); }
    owned_buffer(const owned_buffer &) = delete;
    owned_buffer &operator=(const owned_buffer &) = delete;
};

// Reads a sample in the buffer's own depth, so 16-bit values come back unscaled. The index counts
// samples, not bytes: x 2, channel 1 of an RGB buffer is sample 7 of its row. Types other than the
// four named here would be read as one byte per pixel.
int sample(const pixel_buffer &b, int32_t x, int32_t y, int c = 0)
{
    const int channels = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    if (b.type == pixel_type_gray16 || b.type == pixel_type_rgb48)
        return reinterpret_cast<const uint16_t *>(b.rows[y])[x * channels + c];
    return b.rows[y][x * channels + c];
}

// The speck stage as one sequential pass over 8-bit gray: copy, then every centre in order.
void sequential_specks(const pixel_buffer &src, pixel_buffer &out, const speck_removal_params &p)
{
    // Every decision below reads src and only the fills write to out, so a filled speck never
    // changes the ring or the centre of a later one.
    ASSERT_FALSE(copy_pixel_buffer(&src, &out));
    const speck_geometry g = get_speck_geometry(p.size);
    // Centres too near an edge for a whole ring are passed over, so the margin keeps the copy's
    // pixels unless a fill from further in reaches them.
    for (int32_t cy = g.g; cy < src.height - g.g; cy++)
        for (int32_t cx = g.g; cx < src.width - g.g; cx++)
        {
            // The extremes start reversed, so the first ring sample sets both.
            int lo = 255, hi = 0, sum = 0, n = 0;
            for (int32_t dy = g.outer_first; dy <= g.g; dy++)
                for (int32_t dx = g.outer_first; dx <= g.g; dx++)
                    if (dy < g.inner_first || dy > g.f || dx < g.inner_first || dx > g.f)
                    {
                        const int v = sample(src, cx + dx, cy + dy);
                        lo = std::min(lo, v), hi = std::max(hi, v), sum += v, n++;
                    }
            // The mean drops its fraction, and the comparisons below use that whole level.
            const int m = sum / n, v = sample(src, cx, cy);
            // A centre is filled only if its ring is flat enough, it stands far enough from the
            // mean, and its side is switched on. A larger difference setting asks for less: 230
            // needs 25 levels from the mean, 255 needs none.
            if (hi - lo > p.flat || std::abs(v - m) < 255 - p.difference || (v > m && !p.light) ||
                (v < m && !p.dark))
                continue;
            for (int32_t dy = g.inner_first; dy <= g.f; dy++)
                for (int32_t dx = g.inner_first; dx <= g.f; dx++)
                {
                    uint8_t &q = out.rows[cy + dy][cx + dx];
                    // Each pixel of the inner square is judged by its own source level, not the
                    // centre's, so a pixel at the mean stays. Where the squares of two centres
                    // overlap, the later fill overwrites the earlier, which makes the order of the
                    // centres part of the result.
                    if ((src.rows[cy + dy][cx + dx] > m && p.light) || (src.rows[cy + dy][cx + dx] < m && p.dark))
                        q = uint8_t(m);
                }
        }
}

} // namespace

TEST_F(advanced_sharpen_test, out_of_range_choices_radii_and_amounts_refuse_the_line)
{
    const char16_t *const lines[] = {
        u" uimode 3", u" uimode -1", u" speckradius 15", u" linearhist 3", u" blurflags 2", u" sharpenflags -1",
        u" sharpenamt 2.01", u" blurradius 16.5", u" sharpenradius 40", u" bluramt -0.5",
    };
    for (const char16_t *line : lines)
    {
        pixel_buffer &b = input(pixel_type_gray8, 6, 5);
        fill_pattern(&b);
        // Made anew for each line, so the count of one below is this line's message alone.
        message_capture boxes;
        EXPECT_EQ(run(u"advanced_sharpen", line), 1) << utf16_to_utf8(line);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find(u"Illegal Advanced Sharpen command line"), std::u16string::npos);
    }
    // Limits themselves are taken, and thresholds out of order stand as they are.
    pixel_buffer &b = input(pixel_type_gray8, 6, 5);
    fill_pattern(&b);
    // The values sit just inside the refused ones above: 14 against 15 for the speck radius, 2
    // against 2.01 for the amount, 16 against 16.5 for the blur radius.
    EXPECT_EQ(run(u"advanced_sharpen", u" uimode 2 speckradius 14 sharpenamt 2 sharpenradius 16 bluramt 1 blurradius 16 "
                                       u"sharpenthresh0 200 sharpenthresh1 10"),
              0);
}

// With no keys, all three stages leave the pixels alone, which shows what the entry itself does to
// its input: it keeps the four gray and RGB integer types, profile and tags included, widens
// bilevel to 8-bit gray and turns float away.
TEST_F(advanced_sharpen_test, defaults_give_the_working_input_and_refuse_float)
{
    const uint8_t profile[] = {9, 8, 7};
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        pixel_buffer &b = input(type, 11, 7);
        fill_pattern(&b, type);
        ASSERT_FALSE(set_pixel_buffer_profile(&b, profile, sizeof profile));
        const uint16_t tag = 6;
        ASSERT_FALSE(add_metadata_tag(&b, 274, 3, 1, &tag));
        ASSERT_EQ(run(u"advanced_sharpen", u""), 0);
        EXPECT_TRUE(same_rows(b, result->output)) << type;
        ASSERT_EQ(result->output.profile_size, int32_t(sizeof profile));
        EXPECT_NE(find_metadata_tag(&result->output, 274), nullptr);
    }
    pixel_buffer &bilevel = input(pixel_type_bilevel, 12, 4);
    fill_pattern(&bilevel);
    ASSERT_EQ(run(u"advanced_sharpen", u""), 0);
    EXPECT_EQ(result->output.type, uint32_t(pixel_type_gray8));

    input(pixel_type_float_rgb, 4, 4);
    EXPECT_EQ(run(u"advanced_sharpen", u""), 1);
    EXPECT_EQ(utf16_to_utf8(result->error_text), "Illegal input image type");
}

// The reach is the radius rounded up, so 0.01 already takes in the next pixel while 0 takes in
// none.
TEST(advanced_sharpen_kernels, radii_and_weights)
{
    const struct
    {
        double radius;
        int32_t reach;
    } reaches[] = {{1.2, 2}, {1.0, 1}, {0, 0}, {16, 16}, {0.01, 1}};
    for (const auto &c : reaches)
        EXPECT_EQ(get_detail_radius(c.radius), c.reach) << c.radius;

    detail_kernel blur, sharpen;
    build_blur_kernel(1, 1, &blur);
    // The weights agree with 255 times exp(-d²) at distance d: 255 x 0.368 gives 94 beside the
    // centre and 255 x 0.135 gives 35 at the corners.
    EXPECT_EQ(blur.weights, (std::vector<int32_t>{35, 94, 35, 94, 255, 94, 35, 94, 35}));
    build_sharpen_kernel(1, 1, &sharpen);
    // The neighbours are the blur's negated, and the centre makes up for them: 255 + 4 x 94 + 4 x
    // 35 = 771. The sum stays 255, so a flat area keeps its level after the division by 255.
    EXPECT_EQ(sharpen.weights, (std::vector<int32_t>{-35, -94, -35, -94, 771, -94, -35, -94, -35}));
    // Off: the centre alone.
    build_blur_kernel(1, 0, &blur);
    // An amount of 0 keeps the 3 by 3 size with a lone 1 in the middle, whereas a radius of 0
    // below shrinks the kernel to a single weight.
    EXPECT_EQ(blur.weights, (std::vector<int32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    build_sharpen_kernel(0, 1, &sharpen);
    EXPECT_EQ(sharpen.weights, (std::vector<int32_t>{1}));
    // The largest kernel still sums to 255 with a centre below 31,000.
    build_sharpen_kernel(16, 2, &sharpen);
    int64_t sum = 0;
    for (int32_t w : sharpen.weights)
        sum += w;
    EXPECT_EQ(sum, 255);
    // With a centre under 31,000, its product with the largest 16-bit sample stays below 31,000 x
    // 65,535 = 2,031,585,000, which fits a signed 32-bit integer.
    EXPECT_LT(sharpen.weights[sharpen.weights.size() / 2], 31000);
}

TEST_F(advanced_sharpen_test, noise_reduction_takes_in_only_neighbours_under_the_thresholds)
{
    struct step_case
    {
        uint32_t type;
        const char16_t *line;
        // Both in the units of the type, so the 16-bit cases state their step in 16-bit levels.
        // The table's results match division by 257 with rounding: 2442 / 257 = 9.502 gives 10,
        // 2441 / 257 = 9.498 gives 9.
        int field, level;
        bool blurred;
    } cases[] = {
        // Off: an exact copy.
        {pixel_type_gray8, u" bluramt 0", 100, 140, false},
        {pixel_type_gray8, u" bluramt 1 blurthresh1 0", 100, 140, false},
        {pixel_type_gray8, u" bluramt 1 blurradius 0", 100, 140, false},
        // Equal thresholds: a step of t stays, one of t - 1 is averaged.
        {pixel_type_gray8, u" bluramt 1 blurthresh0 20 blurthresh1 20", 100, 120, false},
        {pixel_type_gray8, u" bluramt 1 blurthresh0 20 blurthresh1 20", 100, 119, true},
        {pixel_type_rgb24, u" bluramt 1 blurthresh0 20 blurthresh1 20", 100, 120, false},
        {pixel_type_rgb24, u" bluramt 1 blurthresh0 20 blurthresh1 20", 100, 119, true},
        // 16-bit differences through the 16-to-8 table: 2442 is level 10, 2441 level 9.
        {pixel_type_gray16, u" bluramt 1 blurthresh0 10 blurthresh1 10", 10000, 12442, false},
        {pixel_type_gray16, u" bluramt 1 blurthresh0 10 blurthresh1 10", 10000, 12441, true},
        {pixel_type_rgb48, u" bluramt 1 blurthresh0 10 blurthresh1 10", 10000, 12442, false},
        {pixel_type_rgb48, u" bluramt 1 blurthresh0 10 blurthresh1 10", 10000, 12441, true},
    };
    for (const step_case &c : cases)
    {
        pixel_buffer &b = stripe(c.type, c.field, c.level);
        ASSERT_EQ(run(u"advanced_sharpen", c.line), 0);
        EXPECT_EQ(same_rows(b, result->output), !c.blurred) << utf16_to_utf8(c.line) << " " << c.level;
        // Column 4 lies on the stripe and the field beside it is darker, so averaging can only
        // pull it down.
        if (c.blurred)
            EXPECT_LT(get(result->output, 4, 2), c.level);
    }

    // Threshold 0 still gives the centre its full weight: 100 among eight neighbours of 101
    // takes 255 x 100 against 4 x 47 + 4 x 17 of 101 and stays 100.
    pixel_buffer &b = input(pixel_type_gray8, 5, 5);
    fill(b, 101);
    set(b, 2, 2, 0, 100);
    ASSERT_EQ(run(u"advanced_sharpen", u" bluramt 1 blurthresh0 0 blurthresh1 2"), 0);
    // The neighbours' difference of 1 lies halfway between the thresholds and halves their
    // weights, 94 to 47 and 35 to 17. The sum is 25,500 + 256 x 101 = 51,356 over a weight of 511,
    // or 100.501, and the fraction is dropped.
    EXPECT_EQ(get(result->output, 2, 2), 100);
}

TEST_F(advanced_sharpen_test, chrominance_only_keeps_black_and_each_largest_channel)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        pixel_buffer &b = input(type, 12, 9);
        fill_pattern(&b, 5);
        // One black pixel inside the image and one in a corner, both among coloured neighbours
        // whose colour could bleed into them.
        for (int c = 0; c < 3; c++)
            set(b, 4, 4, c, 0), set(b, 0, 8, c, 0);
        ASSERT_EQ(run(u"advanced_sharpen", u" bluramt 0.8 blurradius 2 blurflags 1 blurthresh0 200 blurthresh1 250"), 0);
        // A plain copy would pass all the checks below, so the blur must first be seen to change
        // something.
        EXPECT_FALSE(same_rows(b, result->output));
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
            {
                const int before = std::max({get(b, x, y, 0), get(b, x, y, 1), get(b, x, y, 2)});
                const int after = std::max({get(result->output, x, y, 0), get(result->output, x, y, 1),
                                            get(result->output, x, y, 2)});
                // The scaled colour's largest channel is full, so the level comes back exactly.
                EXPECT_EQ(after, before) << x << "," << y;
            }
        EXPECT_EQ(get(result->output, 4, 4, 1), 0);
        EXPECT_EQ(get(result->output, 0, 8, 2), 0);
    }
}

TEST_F(advanced_sharpen_test, light_specks_of_one_pixel_take_the_mean_of_their_ring)
{
    pixel_buffer &b = input(pixel_type_gray8, 9, 8);
    fill_pattern(&b, 3);
    // The two 255s open both gates: no ring range can exceed 255, and the centre needs no least
    // distance from the mean. Every pixel brighter than its ring is then a speck.
    ASSERT_EQ(run(u"advanced_sharpen", u" removewhitespecks 1 speckthresh 255 speckdifferencethreshold 255"), 0);
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < b.width; x++)
        {
            int expected = get(b, x, y);
            // Border pixels have no whole ring and are expected unchanged.
            if (x >= 1 && y >= 1 && x < b.width - 1 && y < b.height - 1)
            {
                int sum = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        sum += dx || dy ? get(b, x + dx, y + dy) : 0;
                // The minimum stands for light specks only: a pixel below its ring's mean keeps
                // its level because dark specks are not switched on.
                expected = std::min(expected, sum / 8);
            }
            EXPECT_EQ(get(result->output, x, y), expected) << x << "," << y;
        }

    // A speck in one channel moves that channel only.
    pixel_buffer &rgb = input(pixel_type_rgb24, 5, 5);
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 5; x++)
            set(rgb, x, y, 0, 70), set(rgb, x, y, 1, 60), set(rgb, x, y, 2, 50);
    set(rgb, 2, 2, 1, 200);
    ASSERT_EQ(run(u"advanced_sharpen", u" removewhitespecks 1 speckthresh 255 speckdifferencethreshold 255"), 0);
    EXPECT_EQ(get(result->output, 2, 2, 0), 70);
    EXPECT_EQ(get(result->output, 2, 2, 1), 60);
    EXPECT_EQ(get(result->output, 2, 2, 2), 50);

    // Smaller than the outer square of 3x3 specks (7 pixels): a copy.
    pixel_buffer &small = input(pixel_type_gray8, 6, 10);
    fill_pattern(&small, 4);
    ASSERT_EQ(run(u"advanced_sharpen", u" removewhitespecks 1 removeblackspecks 1 speckradius 2"), 0);
    EXPECT_TRUE(same_rows(small, result->output));
}

// Fills reach beyond their centre's row, so a centre near the edge of a band writes into rows of
// the next band. Whatever the number of threads, such overlaps must end as they do when one pass
// visits the centres in order.
TEST(advanced_sharpen_specks, every_band_split_gives_the_sequential_pass)
{
    owned_buffer src(pixel_type_gray8, 83, 71);
    fill_pattern(&src.b, 11);
    // Smooth the pattern so that some rings are flat enough.
    for (int32_t y = 0; y < src.b.height; y++)
        for (int32_t x = 0; x < src.b.width; x++)
            src.b.rows[y][x] = uint8_t(100 + src.b.rows[y][x] / 16);
    // The 40 specks fall on different rows, as 37 and 71 share no factor, and alternate between
    // dark and light. The ground holds only levels 100 to 115, so 5 and 250 stand well clear of it
    // on either side.
    for (int32_t i = 0; i < 40; i++)
        src.b.rows[(i * 37) % 71][(i * 53) % 83] = uint8_t(i % 2 ? 250 : 5);
    const speck_removal_params cases[] = {
        {1, 1, 15, 30, 230}, {1, 0, 2, 20, 200}, {0, 1, 4, 16, 240}, {1, 1, 3, 255, 255}, {1, 1, 1, 15, 180},
    };
    for (const speck_removal_params &p : cases)
    {
        owned_buffer expected;
        sequential_specks(src.b, expected.b, p);
        for (int32_t threads : {1, 2, 3, 8})
        {
            set_processor_count(threads);
            owned_buffer out;
            ASSERT_EQ(run_speck_removal_stage(&src.b, &out.b, p), 0);
            EXPECT_TRUE(same_rows(expected.b, out.b)) << "size " << p.size << " at " << threads << " threads";
        }
        // Ends the forced count, so that what runs next does not inherit the eight threads.
        set_processor_count(0);
    }
}

TEST_F(advanced_sharpen_test, default_band_sharpening_is_the_plain_kernel_with_halo_limits)
{
    // Checked against a convolution with the integer kernel over replicated edges, divided by
    // 255 toward zero, clamped and capped at 26 levels.
    const uint8_t expected[6][7] = {{0, 11, 48, 85, 174, 211, 248},   {65, 167, 217, 255, 9, 59, 132},
                                    {208, 255, 26, 89, 204, 255, 22}, {0, 67, 195, 255, 39, 141, 243},
                                    {85, 223, 4, 93, 234, 15, 152},   {225, 19, 173, 255, 69, 223, 17}};
    pixel_buffer &b = input(pixel_type_gray8, 7, 6);
    // The levels wrap at 256, for instance 291 to 35 at x 4, y 1, which gives steps steep enough
    // to reach both the clamp and the cap.
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 7; x++)
            set(b, x, y, 0, (x * 37 + y * 91 + x * y * 13) % 256);
    // At x 1, y 1 the source is 141 and the kernel gives 44,915 / 255 = 176, a rise of 35 that is
    // capped at 26, hence 167. At x 6, y 1 the source is 135, the missing right column repeats the
    // last one, and 33,665 / 255 = 132 stands uncapped.
    ASSERT_EQ(run(u"advanced_sharpen", u" sharpenamt 1 sharpenradius 1"), 0);
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 7; x++)
            EXPECT_EQ(get(result->output, x, y), expected[y][x]) << x << "," << y;

    // Off, or halo limits of nothing: the source.
    for (const char16_t *line : {u" sharpenamt 0", u" sharpenamt 1 sharpenthresh0 255", u" sharpenamt 1 sharpenradius 0",
                                 u" sharpenamt 1 maxovershoot 0 maxundershoot 0"})
    {
        ASSERT_EQ(run(u"advanced_sharpen", line), 0);
        EXPECT_TRUE(same_rows(b, result->output)) << utf16_to_utf8(line);
    }
}

// Green differs by 20 in both cases, inside the band ending at 50 to 60. Only red changes: 200
// against 100 is outside it and 120 against 100 inside, so a green that stays put shows that red
// alone kept the neighbour out.
TEST_F(advanced_sharpen_test, a_red_difference_outside_the_band_leaves_a_neighbour_out_of_every_channel)
{
    struct band_case
    {
        int red;
        bool green_moves;
    } cases[] = {{200, false}, {120, true}};
    for (const band_case &c : cases)
    {
        pixel_buffer &b = input(pixel_type_rgb24, 5, 5);
        fill(b, 100);
        set(b, 2, 2, 2, c.red);
        set(b, 2, 2, 1, 120);
        ASSERT_EQ(run(u"advanced_sharpen", u" sharpenamt 1 sharpenthresh0 0 sharpenthresh1 0 sharpenthresh2 50 "
                                           u"sharpenthresh3 60 maxovershoot 1 maxundershoot 1"),
                  0);
        EXPECT_EQ(get(result->output, 1, 2, 1) != 100, c.green_moves) << c.red;
        // Channel 0 is 100 everywhere, so it has nothing to sharpen even when the neighbour is
        // taken in.
        EXPECT_EQ(get(result->output, 1, 2, 0), 100);
    }
}

TEST_F(advanced_sharpen_test, luminance_only_keeps_the_ratios_and_sixteen_bits_stay_sixteen)
{
    pixel_buffer &b = input(pixel_type_rgb24, 10, 8);
    fill_pattern(&b, 21);
    ASSERT_EQ(run(u"advanced_sharpen", u" sharpenamt 1.5 sharpenradius 2 sharpenflags 1 maxovershoot 1 maxundershoot 1"), 0);
    EXPECT_FALSE(same_rows(b, result->output));
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < b.width; x++)
        {
            const int level = std::max({get(b, x, y, 0), get(b, x, y, 1), get(b, x, y, 2)});
            const int u = std::max({get(result->output, x, y, 0), get(result->output, x, y, 1),
                                    get(result->output, x, y, 2)});
            // Each channel follows the largest one in whole numbers: if that goes from 200 to 220,
            // a channel of 51 becomes 51 x 220 / 200 = 56. Black pixels are skipped because their
            // level would be the divisor.
            for (int c = 0; c < 3; c++)
                if (level && u)
                    EXPECT_EQ(get(result->output, x, y, c), get(b, x, y, c) * u / level) << x << "," << y;
        }

    // 16-bit data is sharpened as 16-bit: a step too small for 8 bits still moves.
    pixel_buffer &wide = stripe(pixel_type_rgb48, 30000, 30300);
    ASSERT_EQ(run(u"advanced_sharpen", u" sharpenamt 1"), 0);
    EXPECT_EQ(result->output.type, uint32_t(pixel_type_rgb48));
    EXPECT_GT(get(result->output, 4, 2), 30300);
    EXPECT_LT(get(result->output, 3, 2), 30000);
    // An 8-bit level widened to 16 bits is a multiple of 257, so a remainder shows that the value
    // did not pass through 8 bits.
    EXPECT_NE(get(result->output, 3, 2) % 257, 0);
    (void)wide;
}

// Global because the progress hook is a plain function and has no other place to leave what it
// sees.
std::vector<std::u16string> advanced_sharpen_titles;

// A call may come without a title, and a string cannot be built from null.
void record_advanced_sharpen_title(progress_state *, int32_t, const char16_t *title, bool)
{
    if (title)
        advanced_sharpen_titles.push_back(title);
}

// Stands in for the progress threshold so that an image of only 12 by 9 pixels still reports its
// stages.
int32_t advanced_sharpen_low_threshold()
{
    return 1;
}

TEST_F(advanced_sharpen_test, each_stage_runs_under_its_own_title)
{
    pixel_buffer &b = input(pixel_type_gray8, 12, 9);
    fill_pattern(&b, 2);
    advanced_sharpen_titles.clear();
    const strip_runner_hooks saved = strip_hooks;
    strip_hooks.open_progress = record_advanced_sharpen_title;
    strip_hooks.progress_threshold = advanced_sharpen_low_threshold;
    const uint8_t failed =
        run(u"advanced_sharpen", u" bluramt 0.5 removewhitespecks 1 speckthresh 50 sharpenamt 1 uimode 1");
    // Put back before the first ASSERT, which would otherwise leave the test with the hooks still
    // replaced for those that follow.
    strip_hooks = saved;
    ASSERT_EQ(failed, 0);
    // An ASSERT, because the three lines below index the list.
    ASSERT_GE(advanced_sharpen_titles.size(), 3u);
    EXPECT_EQ(advanced_sharpen_titles[0], u"Noise Reduction");
    EXPECT_EQ(advanced_sharpen_titles[1], u"Speck Removal");
    EXPECT_EQ(advanced_sharpen_titles[2], u"Sharpen");
}

TEST(advanced_sharpen_histograms, detail_measures_count_one_centre_per_block)
{
    owned_buffer flat(pixel_type_rgb48, 10, 10);
    detail_histogram h;
    fill_detail_histogram(&flat.b, 1, 0, &h);
    // One count per block, not per channel: three blocks of 3 pixels fit into 10 each way, and the
    // last row and column are left over.
    EXPECT_EQ(h.bins[0], 9); // centres at 1, 4 and 7 both ways
    EXPECT_EQ(h.largest, 9);
    int counted = 0;
    for (int i = 0; i < 256; i++)
        counted += h.bins[i];
    EXPECT_EQ(counted, 9);
    // With a radius of 0 there are no neighbours to compare, so the histogram stays empty and the
    // mean below is 0.
    fill_detail_histogram(&flat.b, 0, 0, &h);
    EXPECT_EQ(h.largest, 0);
    EXPECT_EQ(mean_difference_at(&flat.b, 0, 0, 0), 0);

    // A centre of 100 among neighbours of 110, 16-bit through the table; ring ranges.
    owned_buffer g(pixel_type_gray8, 7, 7);
    for (int32_t y = 0; y < 7; y++)
        for (int32_t x = 0; x < 7; x++)
            g.b.rows[y][x] = uint8_t(110 + x);
    // The centre must stay out of its own ring: counted in, its 100 would raise the 3 by 3 range
    // from 114 - 112 = 2 to 14.
    g.b.rows[3][3] = 100;
    EXPECT_EQ(mean_difference_at(&g.b, 3, 3, 1), 13); // (3 x 12 + 2 x 13 + 3 x 14) / 8
    EXPECT_EQ(ring_range_at(&g.b, 3, 3, 1), 2);       // columns 2..4 of the 3 x 3 ring
    EXPECT_EQ(ring_range_at(&g.b, 3, 3, 3), 6);       // the 7 x 7 ring
    fill_detail_histogram(&g.b, 3, 3, &h);
    // The 7 by 7 image holds a single block, and its count lands on the ring range of 6. A mean
    // difference could not land there, as every neighbour is at least 10 levels above the centre.
    EXPECT_EQ(h.bins[6], 1);
    EXPECT_EQ(h.largest, 1);
}
