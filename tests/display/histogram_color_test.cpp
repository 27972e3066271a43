// Colour-space histograms, tables, grids and wheels.
#include <gtest/gtest.h>

#include <vector>

#include "display/histogram.h"
#include "display/histogram_internal.h"
#include "tests/display/display_test_support.h"


namespace
{

// Checks colour histograms on small images whose pixels land in known places. The same pixels go
// through plain histograms, 256-row tables, 32 x 32 grids and hue wheels, and each result is read
// at the index worked out for the colour. Tables and plain histograms are written into records the
// test owns, while a wheel's cells are allocated by the compute call and released through
// wheel_holder. Records are reused between calls, which also shows that each call replaces the
// earlier contents.
std::vector<color_histogram_row> make_rows()
{
    return std::vector<color_histogram_row>(256);
}

// Compares means exactly and leaves out samples, so two tables can pass with different sample
// numbers.
bool rows_equal_counts_and_means(const color_histogram_row *a, const color_histogram_row *b)
{
    for (int i = 0; i < 256; ++i)
    {
        if (a[i].largest != b[i].largest)
            return false;
        for (int c = 0; c < 32; ++c)
            if (a[i].counts[c] != b[i].counts[c] || a[i].means[c] != b[i].means[c])
                return false;
    }
    return true;
}

// Frees the cells when the test's scope ends, even after a failed assertion. The wheel starts
// zeroed because the compute calls replace what the record already holds.
struct wheel_holder
{
    hue_wheel_histogram wheel{};
    ~wheel_holder() { free_hue_wheel_histogram(&wheel); }
};

} // namespace

TEST(color_histograms, pure_red_sits_at_the_full_turn)
{
    test_buffer red(pixel_type_rgb24, 4, 3);
    fill_pixels(red.get(), [](int, int, int *r, int *, int *) { *r = 255; });
    histogram_bins hue, sat, light;
    compute_hsl_histograms(red.get(), &hue, &sat, &light, 1000, false);
    // Levels are stored from index 1 and bins[0] holds the largest count. Pure red counts as a
    // full turn, level 255, instead of hue 0; all 12 pixels fall there.
    EXPECT_EQ(hue.bins[1 + 255], 12);
    EXPECT_EQ(hue.bins[0], 12);

    auto rows = make_rows();
    compute_hsl_lightness_hue_table(red.get(), rows.data(), 1000);
    // Pure red has half lightness, 2048 of 4096, which picks the row; its full-turn hue picks the
    // last of 32 columns.
    EXPECT_EQ(rows[histogram_level_index(2048)].counts[31], 12);

    hue_grid_histogram grid;
    compute_hsv_hue_value_grid(red.get(), &grid, 1000);
    // Cells start at index 1, then run row by row: row 31 is full value and column 31 the
    // full-turn hue, so this is the last cell, 1024.
    EXPECT_EQ(grid.cells[1 + 31 * 32 + 31], 12);

    wheel_holder w;
    compute_hsl_hue_wheel_histogram(red.get(), &w.wheel, 16, 1000, false);
    // Cell 0 is the centre and ring k has 6k sectors, so 16 rings need 1 + 3 * 16 * 17 = 817
    // cells. Full saturation at the full turn is the last one, 816.
    EXPECT_EQ(w.wheel.cells[816], 12);
    EXPECT_EQ(w.wheel.largest, 12);

    // Leaning to yellow: hue level 0, column 0, first sector of the outer ring.
    test_buffer orange(pixel_type_rgb24, 1, 1);
    set_pixel(orange.get(), 0, 0, 255, 1, 0);
    compute_hsl_histograms(orange.get(), &hue, &sat, &light, 1000, false);
    EXPECT_EQ(hue.bins[1 + 0], 1);
    compute_hsl_lightness_hue_table(orange.get(), rows.data(), 1000);
    int h, s, l;
    convert_rgb8_to_hsl12(255, 1, 0, &h, &s, &l);
    EXPECT_EQ(rows[histogram_level_index(l)].counts[0], 1);
    compute_hsl_hue_wheel_histogram(orange.get(), &w.wheel, 16, 1000, false);
    // The rings inside the outer one hold 3 * 16 * 15 = 720 sectors, so with the centre the outer
    // ring starts at 721.
    EXPECT_EQ(w.wheel.cells[3 * 16 * 15 + 1], 1);
}

// Grey has no hue of its own and must be counted at level 0, not at the full turn as pure red is.
TEST(color_histograms, grey_has_hue_and_saturation_zero)
{
    test_buffer grey(pixel_type_rgb24, 5, 5);
    fill_pixels(grey.get(), [](int, int, int *r, int *g, int *b) { *r = *g = *b = 128; });
    histogram_bins hue, sat, light;
    compute_hsl_histograms(grey.get(), &hue, &sat, &light, 1000, false);
    EXPECT_EQ(hue.bins[1], 25);
    EXPECT_EQ(sat.bins[1], 25);
    EXPECT_EQ(light.bins[1 + 128], 25);
    wheel_holder w;
    compute_hsv_hue_wheel_histogram(grey.get(), &w.wheel, 16, 1000, false);
    // Without saturation the pixels belong to the centre, and the loop proves that no sector
    // received a share.
    EXPECT_EQ(w.wheel.cells[0], 25);
    for (int i = 1; i < 817; ++i)
        EXPECT_EQ(w.wheel.cells[i], 0);
}

TEST(color_histograms, gray_images)
{
    test_buffer gray(pixel_type_gray8, 6, 6);
    wheel_holder w;
    compute_hsl_hue_wheel_histogram(gray.get(), &w.wheel, 16, 1000, true);
    // With the last argument true the cells hold shares of 10000 instead of counts, so 36 pixels
    // in one cell give 10000.
    EXPECT_EQ(w.wheel.cells[0], 10000);
    EXPECT_EQ(w.wheel.largest, 10000);
    EXPECT_EQ(w.wheel.rings, 16);

    histogram_bins a, b, c;
    compute_hsv_histograms(gray.get(), &a, &b, &c, 1000, false);
    for (int v = 0; v <= 256; ++v)
        EXPECT_EQ(a.bins[v] | b.bins[v] | c.bins[v], 0);
    auto rows = make_rows();
    // A planted count shows that the table is cleared even though a gray image adds nothing to it.
    // The grid below gets the same check.
    rows[3].counts[4] = 9;
    compute_hsv_value_hue_table(gray.get(), rows.data(), 1000);
    EXPECT_EQ(rows[3].counts[4], 0);
    hue_grid_histogram grid;
    grid.cells[5] = 3;
    compute_hsl_hue_lightness_grid(gray.get(), &grid, 1000);
    for (int i = 0; i < 1025; ++i)
        EXPECT_EQ(grid.cells[i], 0);

    test_buffer floats(pixel_type_float_rgb, 2, 2);
    compute_hsl_hue_wheel_histogram(floats.get(), &w.wheel, 4, 1000, false);
    // Unlike 8-bit gray, a float image does not even count at the centre: the wheel left from the
    // earlier call is emptied.
    EXPECT_EQ(w.wheel.largest, 0);
    EXPECT_EQ(w.wheel.cells[0], 0);
}

TEST(color_histograms, unweighted_table_means_and_samples)
{
    // Same hue level and lightness column, different saturations.
    test_buffer image(pixel_type_rgb24, 3, 1);
    set_pixel(image.get(), 0, 0, 200, 100, 100);
    set_pixel(image.get(), 1, 0, 180, 120, 120);
    set_pixel(image.get(), 2, 0, 180, 120, 120);
    int h1, s1, l1, h2, s2, l2;
    convert_rgb8_to_hsl12(200, 100, 100, &h1, &s1, &l1);
    convert_rgb8_to_hsl12(180, 120, 120, &h2, &s2, &l2);
    // The mean expected below holds only if all three pixels share one cell, so the test stops
    // here if they do not.
    ASSERT_EQ(histogram_level_index(h1), histogram_level_index(h2));
    ASSERT_EQ(histogram_column_index(l1), histogram_column_index(l2));
    auto rows = make_rows();
    compute_hsl_hue_lightness_table(image.get(), rows.data(), 1000);
    const color_histogram_row &row = rows[histogram_level_index(h1)];
    const int col = histogram_column_index(l1);
    EXPECT_EQ(row.counts[col], 3);
    EXPECT_EQ(row.samples[col], 3);
    EXPECT_EQ(row.largest, 3);
    // Each pixel counts once: saturations of 100/210 and twice 60/210 average to about 0.349,
    // where averaging the two distinct colours would give 0.381.
    EXPECT_EQ(row.means[col], round_to_int((s1 + 2.0 * s2) / 3));
    // Picks some column other than col; a cell without pixels must have mean 0.
    EXPECT_EQ(row.means[col == 0 ? 1 : 0], 0);
}

TEST(color_histograms, grid_top_rows)
{
    test_buffer image(pixel_type_rgb24, 4, 1);
    set_pixel(image.get(), 0, 0, 255, 255, 255);
    set_pixel(image.get(), 1, 0, 255, 0, 0);
    set_pixel(image.get(), 2, 0, 0, 255, 10);
    set_pixel(image.get(), 3, 0, 254, 254, 254);
    hue_grid_histogram grid;
    compute_hsl_hue_lightness_grid(image.get(), &grid, 1000);
    int top = 0;
    for (int c = 0; c < 32; ++c)
        top += grid.cells[1 + 31 * 32 + c];
    // The top row is reached by full lightness alone. White is there; red and the green lie near
    // half lightness, and 254 grey falls just below.
    EXPECT_EQ(top, 1);
    compute_hsv_hue_value_grid(image.get(), &grid, 1000);
    top = 0;
    for (int c = 0; c < 32; ++c)
        top += grid.cells[1 + 31 * 32 + c];
    // By value, each colour with a channel at 255 is in the top row, so red and the green join
    // white while 254 grey stays out.
    EXPECT_EQ(top, 3);
}

TEST(color_histograms, wheel_record_is_reallocated_per_call)
{
    test_buffer image(pixel_type_rgb24, 8, 8);
    fill_pixels(image.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = x * 30;
                    *g = y * 30;
                    *b = 90;
                });
    wheel_holder w;
    compute_hsv_hue_wheel_histogram(image.get(), &w.wheel, 16, 1000, false);
    EXPECT_EQ(w.wheel.rings, 16);
    int64_t total = 0;
    for (int i = 0; i < 817; ++i)
        total += w.wheel.cells[i];
    // The sum equals the 8 x 8 pixels, so none is lost or counted twice.
    EXPECT_EQ(total, 64);
    compute_hsv_hue_wheel_histogram(image.get(), &w.wheel, 8, 1000, false);
    EXPECT_EQ(w.wheel.rings, 8);
    total = 0;
    // Eight rings have 1 + 3 * 8 * 9 = 217 cells; reading up to 817 as before would run past the
    // new allocation.
    for (int i = 0; i < 217; ++i)
        total += w.wheel.cells[i];
    EXPECT_EQ(total, 64);
    // A ring count that cannot be held leaves a consistent empty record.
    compute_hsv_hue_wheel_histogram(image.get(), &w.wheel, -1, 1000, false);
    EXPECT_EQ(w.wheel.cells, nullptr);
    EXPECT_EQ(w.wheel.rings, 0);
}

TEST(color_histograms, masked_tables_fall_back_and_white_masks_match)
{
    test_buffer image(pixel_type_rgb48, 40, 30);
    fill_pixels(image.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = x * 1600;
                    *g = y * 2100;
                    *b = (x * y * 53) & 0xFFFF;
                });
    auto a = make_rows(), b = make_rows();
    // A null mask must give the same table as the unmasked call.
    compute_hsl_saturation_hue_table_masked(image.get(), nullptr, a.data(), 1000000);
    compute_hsl_saturation_hue_table(image.get(), b.data(), 1000000);
    EXPECT_TRUE(rows_equal_counts_and_means(a.data(), b.data()));

    test_buffer white(pixel_type_gray8, 40, 30);
    fill_pixels(white.get(), [](int, int, int *r, int *, int *) { *r = 255; });
    // This masked table has value rows and hue columns, so with a fully white mask it must equal
    // the value-hue table.
    compute_hsv_table_in_mask(image.get(), white.get(), a.data(), 1000000);
    compute_hsv_value_hue_table(image.get(), b.data(), 1000000);
    EXPECT_TRUE(rows_equal_counts_and_means(a.data(), b.data()));

    // A 16-bit mask weighs by its own level, not its 8-bit reduction.
    test_buffer half(pixel_type_gray16, 40, 30);
    fill_pixels(half.get(), [](int, int, int *r, int *, int *) { *r = 32768; });
    test_buffer one(pixel_type_rgb24, 40, 30);
    fill_pixels(one.get(),
                [](int, int, int *r, int *g, int *b)
                {
                    *r = 200;
                    *g = 40;
                    *b = 40;
                });
    compute_hsl_table_in_mask(one.get(), half.get(), a.data(), 1000000);
    int h, s, l;
    convert_rgb8_to_hsl12(200, 40, 40, &h, &s, &l);
    // 1200 pixels at 32768 / 65535 weigh 600. Reduced to 8 bits, the mask would be 128 / 255 and
    // give about 602.
    EXPECT_EQ(a[histogram_level_index(l)].counts[histogram_column_index(h)], 600);
    // The mean is divided by the same weights, so a half mask halves the count but leaves the
    // saturation unchanged.
    EXPECT_EQ(a[histogram_level_index(l)].means[histogram_column_index(h)], s);

    histogram_bins h1, s1, l1, h2, s2, l2;
    compute_hsv_histograms_masked(image.get(), nullptr, &h1, &s1, &l1, 1000000, false);
    compute_hsv_histograms(image.get(), &h2, &s2, &l2, 1000000, false);
    // The byte comparison covers the whole saturation record, including the largest count in
    // bins[0].
    EXPECT_EQ(0, std::memcmp(&s1, &s2, sizeof s1));
}
