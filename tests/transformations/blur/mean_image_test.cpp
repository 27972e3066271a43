// The edge-preserving means: the copy cases, the range mean as a box mean and at an edge, and
// the guided filter between the input and a blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/progress_popup.h"
#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "tests/image/pixel_test_support.h"
#include "transformations/blur/mean_image.h"

namespace
{

// Owns an input and an output. Both start zeroed because most tests hand over out without
// allocating it, and the destructor frees them even when a failed ASSERT leaves the test early.
struct buffers
{
    pixel_buffer in{}, out{};
    ~buffers()
    {
        free_pixel_buffer(&in);
        free_pixel_buffer(&out);
    }
};

} // namespace

TEST(mean_image, nothing_to_smooth_copies_and_other_types_fail)
{
    // Mode 0 is the range mean and mode 1 the guided filter. In either, radius 0 or strength 0
    // alone is enough to make the result a copy.
    for (int mode : {0, 1})
        for (auto [radius, strength] : {std::pair{0, 100}, {4, 0}})
        {
            buffers b;
            ASSERT_FALSE(alloc_pixel_buffer(&b.in, pixel_type_rgb48, 9, 7, 72));
            fill_pattern(&b.in, 4);
            ASSERT_FALSE(compute_mean_image(&b.in, &b.out, radius, strength, mode));
            EXPECT_TRUE(same_rows(b.in, b.out));
        }
    for (uint32_t type : {pixel_type_bilevel, pixel_type_float_gray})
    {
        buffers b;
        ASSERT_FALSE(alloc_pixel_buffer(&b.in, type, 4, 4, 72));
        // A true return means failure, so both modes must turn these pixel types down.
        EXPECT_TRUE(compute_mean_image(&b.in, &b.out, 2, 100, 0));
        EXPECT_TRUE(compute_mean_image(&b.in, &b.out, 2, 100, 1));
    }
    // An unknown mode fails before the output is touched.
    buffers b;
    ASSERT_FALSE(alloc_pixel_buffer(&b.in, pixel_type_gray8, 4, 4, 72));
    // The output gets a type and size unlike the input's, so preparing it for a gray8 4 by 4
    // result before the mode is checked would show.
    ASSERT_FALSE(alloc_pixel_buffer(&b.out, pixel_type_rgb24, 2, 3, 72));
    EXPECT_TRUE(compute_mean_image(&b.in, &b.out, 2, 100, 2));
    EXPECT_EQ(b.out.type, pixel_type_rgb24);
    EXPECT_EQ(b.out.width, 2);
}

TEST(mean_image, the_full_range_mean_is_the_box_mean_and_a_smaller_range_keeps_an_edge)
{
    buffers b;
    ASSERT_FALSE(alloc_pixel_buffer(&b.in, pixel_type_gray8, 13, 9, 72));
    fill_pattern(&b.in, 9);
    const int r = 2;
    // Two 8-bit levels differ by at most 255, so this strength lets in the whole window and leaves
    // a plain mean of 5 * 5 = 25 taps.
    ASSERT_FALSE(compute_mean_image(&b.in, &b.out, r, 255, 0));
    for (int32_t y = 0; y < 9; y++)
        for (int32_t x = 0; x < 13; x++)
        {
            int sum = 0;
            for (int j = -r; j <= r; j++)
                for (int i = -r; i <= r; i++)
                    sum += *px8(b.in, std::clamp(x + i, 0, 12), std::clamp(y + j, 0, 8));
            // The mean is cut, not rounded: a sum of 1249 gives 49, although 49.96 is nearer 50.
            ASSERT_EQ(*px8(b.out, x, y), sum / 25) << x << "," << y;
        }
    // A step of 100 levels with a range of 50: each side keeps its level.
    for (int32_t y = 0; y < 9; y++)
        for (int32_t x = 0; x < 13; x++)
            *px8(b.in, x, y) = x < 6 ? 50 : 150;
    // The step is wider than the strength, so levels across it are left out. At column 5 the
    // window spans columns 2 to 8, and a plain box mean would give (4 * 50 + 3 * 150) / 7 = 92
    // instead of 50.
    ASSERT_FALSE(compute_mean_image(&b.in, &b.out, 3, 50, 0));
    for (int32_t x = 0; x < 13; x++)
        EXPECT_EQ(*px8(b.out, x, 4), x < 6 ? 50 : 150);
}

// Each sample is the mean of the window's levels (edges repeated) within the strength of its own,
// whichever way the radius sums them (tap by tap up to 7, a sliding histogram beyond), across a
// row wider than one run of taps and pictures smaller than the window, at any thread count.
TEST(mean_image, the_range_mean_is_its_formula_at_every_radius_depth_and_thread_count)
{
    // Radii 7 and 8 sit on either side of the change of method. Strength 300 exceeds every 8-bit
    // difference and so admits the full window. The 3 by 17 picture is narrower than the 15
    // columns of radius 7, so its windows run over both sides at once.
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (auto [width, height] : {std::pair{300, 4}, {3, 17}})
            for (auto [r, strength] : {std::pair{1, 40}, {7, 40}, {7, 300}, {8, 40}})
                for (int threads : {1, 3})
                {
                    const int32_t w = width, h = height;
                    buffers b;
                    ASSERT_FALSE(alloc_pixel_buffer(&b.in, type, w, h, 72));
                    fill_pattern(&b.in, uint32_t(r));
                    // The split of the work among threads must not show in the samples; the count
                    // goes back to 0 once the call is done.
                    set_processor_count(threads);
                    ASSERT_FALSE(compute_mean_image(&b.in, &b.out, r, strength, 0));
                    set_processor_count(0);
                    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
                    const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
                    // Reads a sample as an 8-bit level with the edges repeated. Wide samples go
                    // through the 16-to-8 table first, so the strength is measured in 8-bit levels
                    // at both depths.
                    auto level = [&](int32_t x, int32_t y, int c)
                    {
                        x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
                        return wide ? int(bit_depth_16_to_8[px16(b.in, x, y)[c]]) : int(px8(b.in, x, y)[c]);
                    };
                    for (int32_t y = 0; y < h; y++)
                        for (int32_t x = 0; x < w; x++)
                            for (int c = 0; c < channels; c++)
                            {
                                const int v = level(x, y, c);
                                int n = 0, sum = 0;
                                for (int j = -r; j <= r; j++)
                                    for (int i = -r; i <= r; i++)
                                    {
                                        const int a = level(x + i, y + j, c);
                                        // The limit is inclusive: with strength 40 around level
                                        // 100, levels 60 and 140 count and 141 does not. The
                                        // centre tap differs from itself by 0, so n is at least 1
                                        // and the division below is defined.
                                        if (std::abs(a - v) <= strength)
                                            n++, sum += a;
                                    }
                                // 8-bit output cuts the mean, while 16-bit output keeps its
                                // fraction by scaling with 257, which takes 255 to 65535. A sum of
                                // 301 over 2 taps gives 150 in 8 bits, but 257 * 150.5 = 38678.5,
                                // rounded to 38679, in 16.
                                const int want = wide ? int(std::lround(257.0 * sum / n)) : sum / n;
                                const int got = wide ? px16(b.out, x, y)[c] : px8(b.out, x, y)[c];
                                ASSERT_EQ(got, want) << type << " " << w << "x" << h << " r " << r << " strength "
                                                     << strength << " at " << x << "," << y << "," << c;
                            }
                }
}

TEST(mean_image, the_guided_filter_keeps_detail_at_a_small_range_and_smooths_at_a_large_one)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16})
        for (int radius : {2, 5, 9})
        {
            buffers b;
            ASSERT_FALSE(alloc_pixel_buffer(&b.in, type, 40, 30, 72));
            fill_pattern(&b.in, 2);
            const bool wide = type == pixel_type_gray16;
            const int channels = type == pixel_type_rgb24 ? 3 : 1;
            // Mean absolute difference between output and input per sample, in 8-bit levels. It
            // reads b.out when called, so each call measures the latest filter run; dividing
            // 16-bit differences by 257 lets one pair of limits serve every type.
            auto total_change = [&]
            {
                double change = 0;
                for (int32_t y = 0; y < 30; y++)
                    for (int32_t x = 0; x < 40; x++)
                        for (int c = 0; c < channels; c++)
                            change += wide ? std::abs(px16(b.out, x, y)[c] - px16(b.in, x, y)[c]) / 257.0
                                           : std::abs(px8(b.out, x, y)[c] - px8(b.in, x, y)[c]);
                return change / (40 * 30 * channels);
            };
            ASSERT_FALSE(compute_mean_image(&b.in, &b.out, radius, 1, 1));
            EXPECT_LT(total_change(), 2.0) << type << " r " << radius;
            // Writes over the output of the weak run, with the input unchanged, so the two
            // measurements differ by the strength alone.
            ASSERT_FALSE(compute_mean_image(&b.in, &b.out, radius, 255, 1));
            EXPECT_EQ(b.out.type, type);
            // Noise of mean distance about 85 from its neighbours is smoothed well away.
            EXPECT_GT(total_change(), 30.0) << type << " r " << radius;
        }
}

// From radius 4 the guided filter works at half size with (r + 2) / 4, from 8 at quarter size:
// radii that meet at the same scale and reduced radius give the same bytes.
TEST(mean_image, the_guided_filter_radius_picks_the_working_scale)
{
    buffers b;
    ASSERT_FALSE(alloc_pixel_buffer(&b.in, pixel_type_gray8, 48, 40, 72));
    fill_pattern(&b.in, 5);
    // Returns a buffer that the caller must free.
    auto smooth = [&](int radius)
    {
        pixel_buffer out{};
        EXPECT_FALSE(compute_mean_image(&b.in, &out, radius, 200, 1));
        return out;
    };
    // By the half-size formula radii 4 and 5 both reduce to 1, and 6 and 7 to 2, so 5 and 6
    // differ. The pairs 3 and 4, and 7 and 8, lie across a change of scale.
    struct case_row
    {
        int a, b;
        bool same;
    } const cases[] = {{4, 5, true}, {6, 7, true}, {8, 9, true}, {3, 4, false}, {5, 6, false}, {7, 8, false},
                       {9, 10, false}};
    for (const case_row &c : cases)
    {
        pixel_buffer first = smooth(c.a), second = smooth(c.b);
        // EXPECT rather than ASSERT, so a mismatch still reaches the two frees below.
        EXPECT_EQ(same_rows(first, second), c.same) << c.a << " " << c.b;
        free_pixel_buffer(&first);
        free_pixel_buffer(&second);
    }
}

// The guided filter shows "Mean Image" over colour's split and three planes, and over a large
// gray picture's eight stages; a cancel fails the call.
TEST(mean_image, the_guided_filter_counts_its_stages_in_its_own_popup_and_stops_when_cancelled)
{
    // The hooks below are lambdas without captures, so what they record and read has to be static.
    static std::vector<int32_t> positions;
    static std::u16string titles;
    static int cancel_at = -1;
    const progress_popup_hooks saved = progress_popup_calls;
    progress_popup_calls.begin_progress = [](int32_t, int32_t maximum, const char16_t *title, bool)
    {
        // The maximum is written as one digit, which works up to 9, the value the gray picture
        // needs.
        titles += title + std::u16string(u" 0..") + char16_t(u'0' + maximum) + u";";
        return HWND(nullptr);
    };
    progress_popup_calls.update_progress = [](int32_t position)
    {
        positions.push_back(position);
        // A nonzero answer asks the filter to stop; -1 matches none of the reported positions, so
        // nothing is cancelled until cancel_at is set.
        return int(position == cancel_at);
    };
    progress_popup_calls.end_progress = [] { titles += u"end;"; };
    const strip_runner_hooks saved_strips = strip_hooks;
    // Lowers the threshold to 1 so that a picture of 40 by 30 counts as large enough to show
    // progress.
    strip_hooks.progress_threshold = [] { return int32_t(1); };

    buffers colour, gray;
    ASSERT_FALSE(alloc_pixel_buffer(&colour.in, pixel_type_rgb24, 40, 30, 72));
    fill_pattern(&colour.in, 3);
    EXPECT_FALSE(compute_mean_image(&colour.in, &colour.out, 3, 60, 1));
    // One opening and one closing for the whole call: the three planes report into the colour
    // popup instead of opening their own.
    EXPECT_EQ(titles, u"Mean Image 0..4;end;");
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3, 4}));

    titles.clear(), positions.clear();
    ASSERT_FALSE(alloc_pixel_buffer(&gray.in, pixel_type_gray16, 40, 30, 72));
    fill_pattern(&gray.in, 5);
    EXPECT_FALSE(compute_mean_image(&gray.in, &gray.out, 5, 60, 1));
    // The maximum is one above the last reported position, so the gray run ends at 8 of 9.
    EXPECT_EQ(titles, u"Mean Image 0..9;end;");
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    titles.clear(), positions.clear();
    // Stops the colour run at the third of its four steps; the call must fail and still close its
    // popup.
    cancel_at = 3;
    EXPECT_TRUE(compute_mean_image(&colour.in, &colour.out, 3, 60, 1));
    EXPECT_EQ(titles, u"Mean Image 0..4;end;") << "closed on the way out";
    cancel_at = -1;
    // Both hook tables are shared by the whole program, so they are put back for the tests that
    // follow.
    strip_hooks = saved_strips;
    progress_popup_calls = saved;
}
