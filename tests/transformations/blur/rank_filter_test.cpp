// The histogram rank filter: every way through it against a plain count of each window, the true
// median against numpy's, the narrowed median's rules, the bit depths and the trivial and refused
// cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "transformations/blur/rank_filter.h"

namespace
{

void fill_random8(pixel_buffer *b, uint32_t seed, int levels = 256)
{
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t i = 0; i < b->width * get_pixel_size(b->type); i++)
            b->rows[y][i] = uint8_t(rng() % unsigned(levels) * (255 / (levels - 1)));
}

// Medians of every window with edge pixels repeated, by numpy, for radii 1..10.
const char *median_script = R"(
import sys, numpy as np
h, w, c = (int(v) for v in sys.argv[2:5])
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, c)
out = []
for r in range(1, 11):
    padded = np.pad(img, ((r, r), (r, r), (0, 0)), mode='edge')
    windows = np.lib.stride_tricks.sliding_window_view(padded, (2 * r + 1, 2 * r + 1), axis=(0, 1))
    out.append(np.median(windows.reshape(h, w, c, -1), axis=3).astype(np.uint8))
np.stack(out).tofile(sys.argv[5])
)";

// How many of the window's positions lo..hi land on index i of n once clamped to the picture.
int64_t clamped_times(int32_t i, int64_t lo, int64_t hi, int32_t n)
{
    if (n == 1)
        return hi - lo + 1;
    if (i == 0)
        return std::max<int64_t>(0, std::min<int64_t>(hi, 0) - lo + 1);
    if (i == n - 1)
        return std::max<int64_t>(0, hi - std::max<int64_t>(lo, n - 1) + 1);
    return lo <= i && i <= hi;
}

// The selection written plainly: the clamped window counted afresh for every sample (each
// picture position once, times the window positions that land on it), then the true median or
// the keep samples nearest the centre grown by whole value steps.
uint8_t plain_rank_select(const pixel_buffer &in, int32_t x, int32_t y, int32_t k, int32_t hr, int32_t vr,
                          int32_t share)
{
    const int32_t step = get_pixel_size(in.type);
    int64_t hist[256] = {};
    for (int32_t r = std::max(y - vr, 0); r <= std::min(y + vr, in.height - 1); r++)
        for (int32_t c = std::max(x - hr, 0); c <= std::min(x + hr, in.width - 1); c++)
            hist[in.rows[r][c * step + k]] += clamped_times(r, int64_t(y) - vr, int64_t(y) + vr, in.height) *
                                              clamped_times(c, int64_t(x) - hr, int64_t(x) + hr, in.width);
    const int64_t count = (2 * int64_t(hr) + 1) * (2 * int64_t(vr) + 1);
    int32_t keep = int32_t((count * share + 512) / 1024);
    if (keep == count)
        keep = -1;
    if (keep == -1)
    {
        int64_t sum = 0;
        for (int m = 0;; m++)
            if ((sum += hist[m]) >= (count + 1) / 2)
                return uint8_t(m);
    }
    const int v = in.rows[y][x * step + k];
    if (keep == 0 || hist[v] >= keep)
        return uint8_t(v);
    int lo = v, hi = v;
    int64_t acc = hist[v];
    for (int steps = 0; acc < keep && steps < 255; steps++)
    {
        if (lo > 0)
            acc += hist[--lo];
        if (hi < 255)
            acc += hist[++hi];
    }
    int64_t sum = 0;
    for (int m = lo; m < hi; m++)
        if ((sum += hist[m]) >= acc / 2)
            return uint8_t(m);
    return uint8_t(hi);
}

// Windows across each way through the filter: a single row or column, the 3 x 3 and 5 x 5
// medians, narrowed medians of windows up to 65 rows and taller, windows wider or taller than the
// picture, pictures wider than one stripe of column histograms; 16-bit counts past 32,767 (a
// 255 x 255 window at radius 127, 3 x 21,845 = 65,535 samples), windows just past 16 bits (radius
// 128, 3 x 21,847), columns of 32,767 and 32,769 rows in wider windows, also with neighbouring
// columns at opposite extremes, where one column's count less the next one's is the largest;
// shares of the true median, narrowed ones and one above the count; every band division.
TEST(rank_filter, every_window_and_share_matches_a_plain_count_at_every_thread_count)
{
    struct window_case
    {
        int32_t width, height, hr, vr;
        std::vector<int32_t> shares;
        // Columns of 255 and of 0 in turn, not random samples: the window's entering and leaving
        // columns then differ by a whole column in two bins.
        bool opposite_columns = false;
    };
    const std::vector<int32_t> shares = {1024, 1000, 512, 200, 40, 2048};
    const window_case cases[] = {
        {23, 17, 1, 0, shares},         {23, 17, 0, 1, shares},     {23, 17, 0, 4, shares},
        {23, 17, 5, 0, shares},         {23, 17, 1, 1, shares},     {23, 17, 2, 2, shares},
        {23, 17, 3, 1, shares},         {23, 17, 1, 3, shares},     {23, 17, 7, 7, shares},
        {23, 17, 20, 9, shares},        {9, 5, 12, 30, shares},     {7, 3, 129, 2, {1024, 700}},
        {5, 4, 128, 128, {1024, 300}},  {3, 1, 1000, 0, {1024, 512}}, {1, 6, 0, 40000, {1024, 512}},
        {1203, 5, 1, 1, {1024, 512}},   {1203, 5, 2, 3, {1024, 512}}, {1203, 4, 60, 1, {1024, 512}},
        {701, 3, 130, 130, {1024, 512}}, {23, 17, 3, 35, shares},     {600, 3, 1, 40, {1024, 512, 900}},
        {300, 7, 127, 127, {1024, 512, 2048}}, {300, 7, 128, 128, {1024, 512}}, {2, 9, 1, 10922, {1024, 512, 2048}},
        {2, 9, 1, 10923, {1024, 512}},  {2, 5, 1, 16383, {1024, 512}},  {2, 5, 1, 16384, {1024, 512}},
        {4, 5, 1, 16383, {1024, 512}, true}, {4, 5, 1, 16384, {1024, 512}, true},
    };
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
        for (const window_case &c : cases)
        {
            test_buffer in(type, c.width, c.height);
            // Few levels in colour give ties; all levels in gray reach every coarse bin.
            fill_random8(in.get(), uint32_t(c.width * 31 + c.hr), type == pixel_type_gray8 ? 256 : 12);
            if (c.opposite_columns)
                for (int32_t y = 0; y < c.height; y++)
                    for (int32_t x = 0; x < c.width; x++)
                        std::memset(in.b.rows[y] + x * get_pixel_size(type), x % 2 ? 0 : 255, get_pixel_size(type));
            for (int32_t share : c.shares)
            {
                test_buffer expected(type, c.width, c.height);
                for (int32_t y = 0; y < c.height; y++)
                    for (int32_t x = 0; x < c.width; x++)
                        for (int32_t k = 0; k < get_pixel_size(type); k++)
                            expected.b.rows[y][x * get_pixel_size(type) + k] =
                                plain_rank_select(in.b, x, y, k, c.hr, c.vr, share);
                for (int32_t threads : {1, 2, 3, 0})
                {
                    set_processor_count(threads);
                    test_buffer out;
                    ASSERT_FALSE(rank_filter_image(in.get(), out.get(), c.hr, c.vr, share, false, false));
                    EXPECT_TRUE(same_rows(out.b, expected.b))
                        << "type " << type << " " << c.width << " x " << c.height << " radii " << c.hr << ", "
                        << c.vr << " share " << share << " threads " << threads;
                }
                set_processor_count(0);
            }
        }
}

// A window of 2^32 samples or more cannot be counted: refused at once, not computed for hours.
TEST(rank_filter, a_window_past_32_bits_of_samples_is_refused)
{
    test_buffer in(pixel_type_gray8, 4, 4);
    test_buffer out(pixel_type_gray8, 2, 2);
    EXPECT_TRUE(rank_filter_image(in.get(), out.get(), 40000, 60000, 1024, false, false));
    EXPECT_EQ(out.b.rows, nullptr);
    EXPECT_TRUE(rank_filter_image(in.get(), out.get(), INT32_MAX, INT32_MAX, 512, false, false));
}

TEST(rank_filter, the_true_median_equals_numpys_for_radii_1_to_10)
{
    temp_folder folder;
    std::ofstream(folder.file("median.py")) << median_script;
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        const int32_t w = 37, h = 26, c = get_pixel_size(type);
        test_buffer in(type, w, h);
        // Few levels give ties, which a histogram median must count right.
        fill_random8(in.get(), type, type == pixel_type_gray8 ? 256 : 6);
        {
            std::ofstream raw(folder.file("in.raw"), std::ios::binary);
            for (int32_t y = 0; y < h; y++)
                raw.write(reinterpret_cast<const char *>(in.b.rows[y]), w * c);
        }
        const std::string command = "/usr/bin/python3 " + folder.file("median.py") + " " + folder.file("in.raw") + " " +
                                    std::to_string(h) + " " + std::to_string(w) + " " + std::to_string(c) + " " +
                                    folder.file("out.raw");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string expected = read_bytes(folder.file("out.raw"));
        ASSERT_EQ(expected.size(), size_t(10 * w * h * c));
        for (int32_t r = 1; r <= 10; r++)
        {
            set_processor_count(r % 2 ? 3 : 0);
            test_buffer out;
            ASSERT_FALSE(rank_filter_image(in.get(), out.get(), r, r, 1024, false, false));
            for (int32_t y = 0; y < h; y++)
                ASSERT_EQ(std::memcmp(out.b.rows[y], expected.data() + size_t((r - 1) * h + y) * w * c, w * c), 0)
                    << "type " << type << " radius " << r << " row " << y;
        }
        set_processor_count(0);
    }
}

TEST(rank_filter, the_share_narrows_the_median_to_values_near_the_centre)
{
    // Column 1 of a 3 x 3 gray image: centre 100 between an edge of 10s and one of 200s.
    test_buffer in(pixel_type_gray8, 3, 3);
    const uint8_t values[3][3] = {{10, 100, 200}, {10, 100, 200}, {10, 90, 200}};
    for (int32_t y = 0; y < 3; y++)
        std::memcpy(in.b.rows[y], values[y], 3);
    struct share_case
    {
        int32_t share;
        uint8_t centre; // output at (1, 1)
    };
    // 1024: the fifth of nine.  512 (k = 5): the interval about 100 reaches the 10s before the
    // 200s and holds six samples, whose third smallest is 10.  100 (k = 1): unchanged.  2048:
    // the whole range, the fourth of nine.
    const share_case cases[] = {{1024, 100}, {512, 10}, {100, 100}, {2048, 90}};
    for (const share_case &c : cases)
    {
        test_buffer out;
        ASSERT_FALSE(rank_filter_image(in.get(), out.get(), 1, 1, c.share, false, false));
        EXPECT_EQ(*px8(out.b, 1, 1), c.centre) << c.share;
    }
    // k <= 1 leaves every sample as it was.
    test_buffer noisy(pixel_type_rgb24, 20, 15);
    fill_random8(noisy.get(), 9);
    test_buffer kept;
    ASSERT_FALSE(rank_filter_image(noisy.get(), kept.get(), 2, 2, 30, false, false));
    EXPECT_TRUE(same_rows(noisy.b, kept.b));
}

TEST(rank_filter, sixteen_bits_come_out_as_eight_with_profile_and_tags)
{
    test_buffer in(pixel_type_rgb48, 17, 9);
    fill_pattern(in.get());
    const uint8_t profile[] = {7, 7, 7};
    ASSERT_FALSE(set_pixel_buffer_profile(in.get(), profile, 3));
    ASSERT_FALSE(add_metadata_tag(in.get(), 305, tag_type_ascii, 2, "x"));
    test_buffer out, reduced, expected;
    ASSERT_FALSE(rank_filter_image(in.get(), out.get(), 2, 1, 1024, false, false));
    EXPECT_EQ(out.b.type, pixel_type_rgb24);
    EXPECT_EQ(out.b.profile_size, 3);
    EXPECT_NE(find_metadata_tag(out.get(), 305), nullptr);
    ASSERT_FALSE(convert_rgb48_to_rgb24(in.get(), reduced.get()));
    ASSERT_FALSE(rank_filter_image(reduced.get(), expected.get(), 2, 1, 1024, false, false));
    EXPECT_TRUE(same_rows(out.b, expected.b));

    // No window, a negative radius or share 0: the 8-bit copy.
    for (int32_t hr : {0, -1})
    {
        test_buffer copy;
        ASSERT_FALSE(rank_filter_image(in.get(), copy.get(), hr, 0, 1024, false, false));
        EXPECT_TRUE(same_rows(copy.b, reduced.b));
    }
    test_buffer unshared;
    ASSERT_FALSE(rank_filter_image(in.get(), unshared.get(), 3, 3, 0, false, false));
    EXPECT_TRUE(same_rows(unshared.b, reduced.b));
}

TEST(rank_filter, a_single_column_repeats_its_edge_and_float_or_bilevel_fail)
{
    test_buffer column(pixel_type_gray8, 1, 5);
    const uint8_t values[] = {0, 200, 0, 200, 200};
    for (int32_t y = 0; y < 5; y++)
        column.b.rows[y][0] = values[y];
    test_buffer out;
    ASSERT_FALSE(rank_filter_image(column.get(), out.get(), 3, 1, 1024, false, false));
    const uint8_t expected[] = {0, 0, 200, 200, 200};
    for (int32_t y = 0; y < 5; y++)
        EXPECT_EQ(out.b.rows[y][0], expected[y]) << y;

    for (uint32_t type : {pixel_type_float_rgb, pixel_type_bilevel})
    {
        test_buffer in(type, 4, 4);
        test_buffer refused(pixel_type_gray8, 2, 2);
        EXPECT_TRUE(rank_filter_image(in.get(), refused.get(), 1, 1, 1024, false, false));
        EXPECT_EQ(refused.b.rows, nullptr);
    }
}

} // namespace
