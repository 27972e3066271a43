// Tone histograms: the sampling grid, level reduction, weighting and the builders.
#include <gtest/gtest.h>

#include "display/histogram.h"
#include "display/histogram_internal.h"
#include "framework/amount_settings.h"
#include "image/strip_runner.h"
#include "tests/display/display_test_support.h"
#include "tests/framework/amount_test_support.h"

namespace
{

// Adds up the level counts alone. Level v sits in bins[v + 1], and bins[0] holds the largest count
// of a level, so starting at 0 would add that peak a second time.
int64_t sum_counts(const histogram_bins &h)
{
    int64_t s = 0;
    for (int v = 1; v <= 256; ++v)
        s += h.bins[v];
    return s;
}

// Unlike sum_counts this includes slot 0, so a builder that cleared the levels but left an old
// peak behind still fails.
bool all_zero(const histogram_bins &h)
{
    for (int v = 0; v <= 256; ++v)
        if (h.bins[v])
            return false;
    return true;
}

// Gives a record with 77 in every slot. A builder that returns early without writing its output
// leaves the 77s in place, and all_zero then reports it.
histogram_bins filled_bins()
{
    histogram_bins h;
    for (int v = 0; v <= 256; ++v)
        h.bins[v] = 77;
    return h;
}

} // namespace

TEST(histogram_grid, steps_and_visited_counts)
{
    struct row
    {
        int w, h, m, row_step, column_step;
        int64_t visited;
    };
    // Visited is the number of rows hit times the number of columns hit, both rounded up: 10 x 10
    // with steps 3 and 2 hits rows 0, 3, 6, 9 and five columns, giving 20. The budget steers the
    // steps but is no strict cap: 3 x 3 with a budget of 4 visits two rows of three, which is 6.
    const row cases[] = {
        {3, 3, 4, 2, 1, 6},
        {1001, 1001, 1000000, 2, 1, 501501},
        {2000, 2000, 1000000, 2, 2, 1000000},
        {1000, 1000, 1000000, 1, 1, 1000000},
        {10, 10, 24, 3, 2, 20},
        {5, 4, 0, 4, 3, 2},  // a budget below one counts as one
        {5, 4, -3, 4, 3, 2}, // and never loops forever
    };
    for (const row &c : cases)
    {
        const histogram_grid g = get_histogram_grid(c.w, c.h, c.m);
        EXPECT_EQ(g.row_step, c.row_step) << c.w << "x" << c.h << " m " << c.m;
        EXPECT_EQ(g.column_step, c.column_step) << c.w << "x" << c.h << " m " << c.m;
        EXPECT_EQ(count_histogram_grid_samples(c.w, c.h, c.m), c.visited) << c.w << "x" << c.h;
    }
}

TEST(histogram_grid, large_image_visits_even_rows_and_every_column)
{
    // 1001 x 1001 is 1002001 pixels, just over the budget of 1000000, so the row step becomes 2
    // while the column step stays 1.
    test_buffer image(pixel_type_gray8, 1001, 1001);
    // Odd rows white; even rows alternate 0 and 100 by column.
    fill_pixels(image.get(), [](int x, int y, int *r, int *, int *) { *r = (y & 1) ? 255 : ((x & 1) ? 100 : 0); });
    histogram_bins h;
    compute_gray_histogram(image.get(), &h, 1000000, false);
    // Rows 0, 2, ... 1000 are 501 rows. Each has 501 even columns at level 0 and 500 odd ones at
    // level 100. A zero count for level 255 shows that the white odd rows were skipped, and slot 0
    // repeats the larger of the two counts.
    EXPECT_EQ(h.bins[1 + 0], 501 * 501);
    EXPECT_EQ(h.bins[1 + 100], 501 * 500);
    EXPECT_EQ(h.bins[1 + 255], 0);
    EXPECT_EQ(h.bins[0], 501 * 501);
    EXPECT_EQ(sum_counts(h), 501501);
}

TEST(histogram_levels, gray16_reduces_through_the_level_table)
{
    // Pairs of 16-bit sample and expected level. The reduction rounds sample / 257 to the nearest
    // level: 128 / 257 is 0.498 and gives 0, 129 / 257 is 0.502 and gives 1. Taking the high byte
    // instead would turn 129 into 0 and 65406 into 255, so these pairs tell the two methods apart.
    const int samples[][2] = {{0, 0}, {128, 0}, {129, 1}, {32896, 128}, {65406, 254}, {65407, 255}, {65535, 255}};
    for (const auto &s : samples)
    {
        test_buffer image(pixel_type_gray16, 1, 1);
        set_pixel(image.get(), 0, 0, s[0], 0, 0);
        histogram_bins h;
        compute_gray_histogram(image.get(), &h, 1000000, false);
        EXPECT_EQ(h.bins[1 + s[1]], 1) << "sample " << s[0];
        EXPECT_EQ(sum_counts(h), 1);
    }
}

TEST(histogram_levels, small_image_counted_whole_and_all_black_fills_level_zero)
{
    // 37 x 23 is 851 pixels, far below the budget, so both steps are 1 and the counts must add up
    // to the full area.
    test_buffer image(pixel_type_gray8, 37, 23);
    fill_pixels(image.get(), [](int x, int y, int *r, int *, int *) { *r = (x * 7 + y * 13) & 255; });
    histogram_bins h;
    compute_gray_histogram(image.get(), &h, 1000000, false);
    EXPECT_EQ(sum_counts(h), 37 * 23);

    // The buffer is used as created, without a fill, so this relies on new test buffers starting
    // out black. The record h still holds the gray counts, so the builder must replace them and
    // not add to them.
    test_buffer black(pixel_type_rgb24, 40, 30);
    compute_value_histogram(black.get(), &h, 1000000, false);
    EXPECT_EQ(h.bins[1], 1200);
    EXPECT_EQ(h.bins[0], 1200);
}

TEST(histogram_levels, unsupported_or_empty_images_give_zeros)
{
    test_buffer rgb(pixel_type_rgb24, 4, 4);
    test_buffer gray(pixel_type_gray8, 4, 4);
    test_buffer floats(pixel_type_float_rgb, 4, 4);
    pixel_buffer empty{};
    // The record is refilled before each call, because a passing call leaves zeros and the next
    // check would then pass without the builder doing anything. The calls pair each builder with a
    // pixel type it does not take, or with an image that has no pixels.
    histogram_bins h = filled_bins();
    compute_gray_histogram(rgb.get(), &h, 1000, false);
    EXPECT_TRUE(all_zero(h));
    h = filled_bins();
    compute_luminance_histogram(gray.get(), &h, 1000, false);
    EXPECT_TRUE(all_zero(h));
    h = filled_bins();
    compute_value_histogram(floats.get(), &h, 1000, false);
    EXPECT_TRUE(all_zero(h));
    h = filled_bins();
    compute_gray_histogram(&empty, &h, 1000, false);
    EXPECT_TRUE(all_zero(h));
    h = filled_bins();
    count_bilevel_pixels(gray.get(), &h, 1000);
    EXPECT_TRUE(all_zero(h));
}

TEST(histogram_levels, bilevel_counts_black_and_white)
{
    test_buffer image(pixel_type_bilevel, 13, 3);
    // Nine ones and four zeros in each of three rows give 27 and 12. A one counts as level 255 in
    // slot 256 and a zero as level 0 in slot 1. Width 13 is no multiple of 8, so a count that
    // works by whole bytes would have to leave out the unused end of a row.
    fill_pixels(image.get(), [](int x, int, int *r, int *, int *) { *r = x < 9 ? 1 : 0; });
    histogram_bins h;
    count_bilevel_pixels(image.get(), &h, 1000000);
    EXPECT_EQ(h.bins[256], 27);
    EXPECT_EQ(h.bins[1], 12);
    EXPECT_EQ(h.bins[0], h.bins[256]);
    for (int v = 2; v <= 255; ++v)
        EXPECT_EQ(h.bins[v], 0);
}

TEST(histogram_levels, tone_channels_of_one_pixel)
{
    struct row
    {
        int r, g, b;
        int luminance, value, lightness, hsl_saturation, hsv_saturation;
    };
    // Worked for 200, 100, 50: luminance is 0.299 x 200 + 0.587 x 100 + 0.114 x 50 = 124.2, value
    // is the maximum 200, and lightness is (200 + 50) / 2 = 125. HSL saturation is 255 x 150 / 250
    // = 153 and HSV saturation 255 x 150 / 200 = 191.25, cut to 191. For 10, 20, 250 the sum of
    // maximum and minimum exceeds 255, so HSL divides by 510 - 260 instead: 244.8, cut to 244.
    // Black and white have zero divisors and must give saturation 0.
    const row cases[] = {
        {255, 0, 0, 76, 255, 127, 255, 255},   {200, 100, 50, 124, 200, 125, 153, 191},
        {10, 20, 250, 43, 250, 130, 244, 244}, {128, 128, 128, 128, 128, 128, 0, 0},
        {255, 255, 255, 255, 255, 255, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const row &c : cases)
    {
        test_buffer image(pixel_type_rgb24, 1, 1);
        set_pixel(image.get(), 0, 0, c.r, c.g, c.b);
        histogram_bins h;
        compute_luminance_histogram(image.get(), &h, 10, false);
        EXPECT_EQ(h.bins[1 + c.luminance], 1) << c.r << "," << c.g << "," << c.b;
        compute_value_histogram(image.get(), &h, 10, false);
        EXPECT_EQ(h.bins[1 + c.value], 1);
        compute_lightness_histogram(image.get(), &h, 10, false);
        EXPECT_EQ(h.bins[1 + c.lightness], 1);
        compute_hsl_saturation_histogram(image.get(), &h, 10, false);
        EXPECT_EQ(h.bins[1 + c.hsl_saturation], 1);
        compute_hsv_saturation_histogram(image.get(), &h, 10, false);
        EXPECT_EQ(h.bins[1 + c.hsv_saturation], 1);
        histogram_bins red, green, blue;
        compute_rgb_histograms(image.get(), &red, &green, &blue, 10, false);
        EXPECT_EQ(red.bins[1 + c.r], 1);
        EXPECT_EQ(green.bins[1 + c.g], 1);
        EXPECT_EQ(blue.bins[1 + c.b], 1);
    }
}

TEST(histogram_levels, rgb48_gives_the_histogram_of_its_reduction)
{
    test_buffer wide(pixel_type_rgb48, 61, 17);
    test_buffer narrow(pixel_type_rgb24, 61, 17);
    // The expected image is reduced with the builders' own level table, so this test checks where
    // the reduction is applied; the table's values are checked by the gray16 test.
    const uint8_t *t = histogram_detail::level16_table();
    fill_pixels(wide.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = (x * 1031 + y * 7) & 0xFFFF;
                    *g = (x * 97 + y * 3001) & 0xFFFF;
                    *b = (x * y * 211) & 0xFFFF;
                });
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 61; ++x)
        {
            // Samples are stored blue, green, red, three to a pixel, which is why red is read from
            // p[2] and blue from p[0].
            const uint16_t *p = reinterpret_cast<const uint16_t *>(wide.b.rows[y]) + 3 * x;
            set_pixel(narrow.get(), x, y, t[p[2]], t[p[1]], t[p[0]]);
        }
    histogram_bins a[3], b[3];
    compute_rgb_histograms(wide.get(), &a[0], &a[1], &a[2], 1000000, false);
    compute_rgb_histograms(narrow.get(), &b[0], &b[1], &b[2], 1000000, false);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(&a[k], &b[k], sizeof a[k])) << "channel " << k;
    // Lightness combines two channels, so the order of work matters here: the result matches only
    // if each channel is reduced to 8 bits before the maximum and minimum are averaged.
    compute_lightness_histogram(wide.get(), &a[0], 1000000, false);
    compute_lightness_histogram(narrow.get(), &b[0], 1000000, false);
    EXPECT_EQ(0, std::memcmp(&a[0], &b[0], sizeof a[0]));
}

TEST(histogram_levels, shared_output_record_holds_red)
{
    test_buffer image(pixel_type_rgb24, 2, 1);
    set_pixel(image.get(), 0, 0, 10, 20, 30);
    set_pixel(image.get(), 1, 0, 10, 40, 50);
    // Callers that want red alone may pass one record for several outputs. Both pixels have red 10
    // while green and blue differ between them, so a count of 2 at level 10 can only come from
    // red.
    histogram_bins red, scratch;
    compute_rgb_histograms(image.get(), &red, &scratch, &scratch, 100, false);
    EXPECT_EQ(red.bins[1 + 10], 2);
    compute_rgb_histograms(image.get(), &red, &red, &red, 100, false);
    EXPECT_EQ(red.bins[1 + 10], 2);
    EXPECT_EQ(red.bins[0], 2);
}

TEST(histogram_weights, amounts_to_mask_weights)
{
    // The weight runs from the first amount at mask level 0 to the second at mask level 255, with
    // an amount of 10008 giving the full weight 255. Equal amounts therefore ignore the mask, and
    // 0 to 10008 yields the mask level itself.
    int32_t w[256];
    histogram_detail::build_amount_weights(10008, 10008, w);
    for (int m = 0; m < 256; ++m)
        EXPECT_EQ(w[m], 255);
    histogram_detail::build_amount_weights(0, 10008, w);
    for (int m = 0; m < 256; ++m)
        EXPECT_EQ(w[m], m);
    histogram_detail::build_amount_weights(0, 0, w);
    for (int m = 0; m < 256; ++m)
        EXPECT_EQ(w[m], 0);
    // Half of 10008 is 127.5 of 255 and rounds up to 128. At mask level 128 the part taken away is
    // (16384 + 127) / 255 = 64 in whole numbers, leaving a weight of 64.
    histogram_detail::build_amount_weights(5004, 0, w);
    EXPECT_EQ(w[0], 128);
    EXPECT_EQ(w[255], 0);
    EXPECT_EQ(w[128], 128 - (128 * 128 + 127) / 255);
}

TEST(histogram_weights, masked_builders_without_mask_give_unweighted)
{
    test_buffer image(pixel_type_rgb24, 50, 40);
    fill_pixels(image.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = x * 5;
                    *g = y * 6;
                    *b = (x + y) * 2;
                });
    // A record with amounts but no mask must behave like a null record. The amounts differ on
    // purpose: were they applied to an assumed mask, the counts would be scaled and the comparison
    // would fail.
    amount_settings settings{};
    settings.amount = 10008;
    settings.second_amount = 0;
    const amount_settings *choices[] = {nullptr, &settings};
    for (const amount_settings *s : choices)
    {
        histogram_bins a, b;
        compute_value_histogram_masked(image.get(), s, &a, 1000000, false);
        compute_value_histogram(image.get(), &b, 1000000, false);
        // Comparing whole records also covers the peak in slot 0, so a builder that weights the
        // levels correctly but derives the peak otherwise is caught.
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        compute_lightness_histogram_masked(image.get(), s, &a, 1000000, false);
        compute_lightness_histogram(image.get(), &b, 1000000, false);
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        histogram_bins r1, g1, b1, r2, g2, b2;
        compute_rgb_histograms_masked(image.get(), s, &r1, &g1, &b1, 1000000, false);
        compute_rgb_histograms(image.get(), &r2, &g2, &b2, 1000000, false);
        EXPECT_EQ(0, std::memcmp(&g1, &g2, sizeof g1));
    }
}

// The builders reach an amount record's mask through the framework's own record: a mask
// that is white on the left half weighs only that half.
TEST(histogram_weights, masked_builders_use_the_framework_amount_mask)
{
    test_buffer image(pixel_type_rgb24, 30, 20);
    fill_pixels(image.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = x * 8;
                    *g = y * 12;
                    *b = 7;
                });
    masked_image m;
    m.set_mask(pixel_type_gray8, 30, 20, [](int x, int) { return x < 15 ? 255 : 0; });
    // With amounts 0 and 10008 the weight equals the mask level, so the result has to match the
    // builder that is handed the mask pixels directly.
    amount_settings settings = make_amount(0, 10008, m.img);
    histogram_bins masked, in_mask, plain;
    compute_value_histogram_masked(image.get(), &settings, &masked, 1000000, false);
    compute_value_histogram_in_mask(image.get(), &m.slot->mask_pixels, &in_mask, 1000000);
    compute_value_histogram(image.get(), &plain, 1000000, false);
    EXPECT_EQ(0, std::memcmp(&masked, &in_mask, sizeof masked));
    // Guards against both masked paths ignoring the mask, in which case they would still agree
    // with each other. The plain histogram counts all 600 pixels, the masked one the 300 in the
    // left half.
    EXPECT_NE(0, std::memcmp(&masked, &plain, sizeof masked));
}

TEST(histogram_weights, in_mask_builders)
{
    test_buffer image(pixel_type_rgb24, 30, 20);
    fill_pixels(image.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = x * 8;
                    *g = y * 12;
                    *b = 7;
                });
    test_buffer black(pixel_type_gray8, 30, 20);
    histogram_bins h;
    // Every weight is zero, so no level gets a count and the peak must be zero as well.
    compute_value_histogram_in_mask(image.get(), black.get(), &h, 1000000);
    EXPECT_TRUE(all_zero(h));

    // A white mask counts every pixel once.
    test_buffer white(pixel_type_gray16, 30, 20);
    fill_pixels(white.get(), [](int, int, int *r, int *, int *) { *r = 65535; });
    histogram_bins plain;
    compute_lightness_histogram_in_mask(image.get(), white.get(), &h, 1000000);
    compute_lightness_histogram(image.get(), &plain, 1000000, false);
    EXPECT_EQ(0, std::memcmp(&h, &plain, sizeof h));

    // Level 51 of 255 counts a fifth: 600 pixels of one level give 120.
    test_buffer gray(pixel_type_gray8, 30, 20);
    test_buffer fifth(pixel_type_gray8, 30, 20);
    fill_pixels(gray.get(), [](int, int, int *r, int *, int *) { *r = 9; });
    fill_pixels(fifth.get(), [](int, int, int *r, int *, int *) { *r = 51; });
    // The weights have to be summed before dividing: 600 x 51 = 30600, and 30600 / 255 = 120.
    // Dividing for each pixel in whole numbers would give 51 / 255 = 0 every time and lose the
    // count.
    compute_gray_histogram_in_mask(gray.get(), fifth.get(), &h, 1000000);
    EXPECT_EQ(h.bins[1 + 9], 120);
    EXPECT_EQ(h.bins[0], 120);

    // A mask smaller than the image is not read past its end.
    test_buffer small(pixel_type_gray8, 3, 3);
    compute_gray_histogram_in_mask(gray.get(), small.get(), &h, 1000000);
    EXPECT_TRUE(all_zero(h));
}

TEST(histogram_statistics, median_and_otsu)
{
    struct row
    {
        int levels[4];
        int count;
        int median, otsu;
    };
    // Both functions return 255 minus a level. With equal counts at 50 and 200 the lower half is
    // complete at 50, so the median is 205. A single level cannot be split and gives Otsu 255, as
    // does an empty histogram. For levels 0 and 255 the Otsu result is 254, which stands for level
    // 1.
    const row cases[] = {
        {{100}, 1, 155, 255},
        {{50, 200}, 2, 205, 205},
        {{0, 255}, 2, 255, 254},
        {{}, 0, 255, 255},
    };
    for (const row &c : cases)
    {
        // These functions take 256 plain counts indexed by level, without the peak slot that
        // shifts the levels in histogram_bins.
        int32_t counts[256] = {};
        for (int i = 0; i < c.count; ++i)
            counts[c.levels[i]] = 1000;
        EXPECT_EQ(find_histogram_median(counts), c.median);
        EXPECT_EQ(find_otsu_threshold(counts), c.otsu);
    }
    int32_t counts[256] = {};
    counts[3] = 2;
    counts[10] = 5;
    // The moment is the sum of level times count: 3 x 2 + 10 x 5 = 56. A range without counts, or
    // one whose first level lies above its last, gives 0.
    EXPECT_EQ(sum_level_moments(0, 255, counts), 56.0);
    EXPECT_EQ(sum_level_moments(11, 255, counts), 0.0);
    EXPECT_EQ(sum_level_moments(10, 3, counts), 0.0);
}

TEST(histogram_statistics, otsu_splits_two_clusters)
{
    int32_t counts[256] = {};
    for (int v = 20; v < 60; ++v)
        counts[v] = 100;
    for (int v = 180; v < 230; ++v)
        counts[v] = 80;
    const int level = 255 - find_otsu_threshold(counts);
    // The dark cluster ends at 59 and the bright one starts at 180. Every level from 59 to 179
    // puts the same pixels on each side, so the test accepts that whole range and does not fix one
    // answer.
    EXPECT_GE(level, 59);
    EXPECT_LT(level, 180);
}

TEST(histogram_statistics, matching_tables)
{
    int32_t counts[256] = {};
    counts[10] = 4;
    counts[11] = 3;
    counts[50] = 9;
    counts[200] = 2;
    int32_t table[256];
    // Each level maps to the lowest target level whose running total comes closest. Matching a
    // histogram to itself therefore keeps the levels that have counts, while an empty level falls
    // back to the last occupied one: 12 has the same total, 7, as 11, and 199 the same, 16, as 50.
    // Levels before the first count have total 0 and map to 0.
    build_histogram_matching_table(counts, counts, table);
    EXPECT_EQ(table[5], 0);
    EXPECT_EQ(table[10], 10);
    EXPECT_EQ(table[11], 11);
    EXPECT_EQ(table[12], 11);
    EXPECT_EQ(table[50], 50);
    EXPECT_EQ(table[199], 50);
    EXPECT_EQ(table[200], 200);
    EXPECT_EQ(table[255], 200);

    // Without counts on either side there are no shares to compare, so the table must leave every
    // level as it is.
    int32_t empty[256] = {};
    for (const auto &pair : {std::make_pair(empty, counts), std::make_pair(counts, empty)})
    {
        build_histogram_matching_table(pair.first, pair.second, table);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(table[i], i);
    }

    // Mapping a dark histogram onto a bright one never decreases and moves levels up.
    int32_t dark[256] = {}, bright[256] = {};
    for (int v = 0; v < 128; ++v)
        dark[v] = 10;
    for (int v = 128; v < 256; ++v)
        bright[v] = 10;
    build_histogram_matching_table(dark, bright, table);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(table[i], table[i - 1]);
    // Level 0 already holds 1 / 128 of the dark pixels, a share the bright histogram first reaches
    // at 128. Level 127 completes the total, which happens only at 255.
    EXPECT_GE(table[0], 128);
    EXPECT_EQ(table[127], 255);
}

TEST(histogram_statistics, an_exact_tie_between_two_levels_keeps_the_lower_one)
{
    // A 64 x 48 image: the first 16 levels hold 186 of its 3072 pixels, which lies exactly halfway
    // between 15 and 16 of 256 on a flat target.
    int32_t counts[256] = {21, 12, 9, 14, 18, 11, 8, 14, 10, 7, 7, 15, 12, 13, 10, 5};
    // The rest of the pixels go to level 255 to bring the total to 3072. Then 186 / 3072 x 256 is
    // exactly 15.5, and since level 14 completes 15 parts and level 15 completes 16, the lower
    // level 14 is expected.
    counts[255] = 3072 - 186;
    int32_t flat[256];
    // The flat target totals 256 x 65535 = 16776960. Multiplying that by 186 to compare shares
    // exceeds 32 signed bits, and a small floating-point error could tip the tie to the wrong
    // side.
    for (int32_t &f : flat)
        f = 65535;
    int32_t table[256];
    build_histogram_matching_table(counts, flat, table);
    EXPECT_EQ(table[15], 14);
    // 18 of 3072 at one level: halfway between the first two levels.
    int32_t single[256] = {};
    single[22] = 18;
    single[255] = 3072 - 18;
    build_histogram_matching_table(single, flat, table);
    EXPECT_EQ(table[22], 0);
}

TEST(histogram_levels, banded_counting_matches_one_thread)
{
    const uint32_t types[] = {pixel_type_gray8, pixel_type_gray16, pixel_type_rgb24, pixel_type_rgb48};
    for (uint32_t type : types)
    {
        test_buffer image(type, 1500, 1400);
        uint32_t seed = 12345;
        for (int y = 0; y < 1400; ++y)
        {
            uint8_t *row = image.b.rows[y];
            for (int i = 0; i < image.b.row_bytes; ++i)
            {
                seed = seed * 1103515245u + 12345u;
                // The top half uses full-range bytes and the bottom half only values up to 63, so
                // bands differ in content and a band counted twice or left out changes the result.
                // The byte is taken from the upper bits because the low bits of such a generator
                // repeat quickly.
                row[i] = uint8_t((seed >> 16) & (y < 700 ? 255 : 63));
            }
        }
        histogram_bins banded[3], single[3];
        // The budget exceeds the 2100000 pixels, so every pixel is counted and the sums below can
        // be checked against the full area.
        const int m = 3000000;
        if (type == pixel_type_gray8 || type == pixel_type_gray16)
        {
            compute_gray_histogram(image.get(), &banded[0], m, false);
            // The banded run has to come first, since from here on the work is held to one
            // processor.
            set_processor_count(1);
            compute_gray_histogram(image.get(), &single[0], m, false);
        }
        else
        {
            compute_rgb_histograms(image.get(), &banded[0], &banded[1], &banded[2], m, true);
            histogram_bins tone_banded, tone_single;
            compute_lightness_histogram(image.get(), &tone_banded, m, true);
            set_processor_count(1);
            compute_rgb_histograms(image.get(), &single[0], &single[1], &single[2], m, true);
            compute_lightness_histogram(image.get(), &tone_single, m, true);
            EXPECT_EQ(0, std::memcmp(&tone_banded, &tone_single, sizeof tone_banded));
        }
        // Undoes the setting of 1 before the next pixel type; otherwise its first run would also
        // use one processor and the comparison would prove nothing.
        set_processor_count(0);
        // The gray builder fills only the first record of each array, so the other two must not be
        // compared.
        const int outputs = (type == pixel_type_gray8 || type == pixel_type_gray16) ? 1 : 3;
        for (int k = 0; k < outputs; ++k)
        {
            EXPECT_EQ(0, std::memcmp(&banded[k], &single[k], sizeof banded[k])) << "type " << type;
            EXPECT_EQ(sum_counts(banded[k]), 1500 * 1400);
        }
    }
}
