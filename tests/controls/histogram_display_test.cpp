// Histogram display: smoothing, count scaling and the bar bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controls/histogram_display.h"
#include "image/pixel_buffer.h"
#include "tests/support/test_buffer.h"

namespace
{

// Lets a pixel be compared and printed as one value.
struct rgb_value
{
    int r, g, b;
    bool operator==(const rgb_value &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Google Test finds this operator through the argument's type and uses it in failure messages.
std::ostream &operator<<(std::ostream &os, const rgb_value &c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// For 24-bit buffers only: three bytes per pixel, stored blue, green, red. Row 0 is the bottom of
// the picture, which is why upright bars start there.
rgb_value at(const pixel_buffer &b, int x, int y)
{
    const uint8_t *p = b.rows[y] + 3 * x;
    return rgb_value{p[2], p[1], p[0]};
}

// Slot 0 holds the largest count and level v sits in slot v + 1, which explains the "1 +" in the
// indices below.
histogram_bins empty_bins()
{
    histogram_bins h;
    std::memset(&h, 0, sizeof h);
    return h;
}

// Has to run after the last change to the counts, since bar heights are measured against slot 0.
// Clearing it first keeps an old maximum from surviving.
void set_largest(histogram_bins *h)
{
    h->bins[0] = 0;
    for (int v = 1; v <= 256; ++v)
        h->bins[0] = std::max(h->bins[0], h->bins[v]);
}

} // namespace

TEST(histogram_smoothing, passes_spread_a_single_count)
{
    histogram_bins in = empty_bins(), out;
    // The weights add up to 256, so a count of 256 makes each one appear as a whole number. They
    // are what two passes of 1 4 6 4 1 over 16 give.
    in.bins[1 + 128] = 256;
    smooth_histogram(&in, &out, nullptr, nullptr, 1);
    const int moderate[] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(out.bins[1 + 124 + k], moderate[k]) << "level " << 124 + k;
    EXPECT_EQ(out.bins[1 + 123], 0);
    EXPECT_EQ(out.bins[0], 70);

    in.bins[1 + 128] = 16;
    smooth_histogram(&in, &out, nullptr, nullptr, 2);
    // These values fit four passes that each drop fractions: 1 4 6 4 1, then 1 3 4 3 1, then 1 2 3
    // 2 1, then 1 1 2 1 1. Small counts therefore shrink, here from a total of 16 to 6.
    const int heavy[] = {1, 1, 2, 1, 1};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(out.bins[1 + 126 + k], heavy[k]) << "level " << 126 + k;
    EXPECT_EQ(out.bins[1 + 125] + out.bins[1 + 131], 0);

    // The ends renormalise their kernels.
    histogram_bins ends = empty_bins();
    // At level 0 only the weights 6, 4 and 1 fall inside, so the divisor is 11 and 110 * 6 / 11 =
    // 60. At level 1 it is 15, giving 110 * 4 / 15 = 29. Level 2 has the full kernel: 110 / 16 =
    // 6.
    ends.bins[1] = 110;
    ends.bins[256] = 150;
    smooth_histogram_pass(&ends, &out);
    EXPECT_EQ(out.bins[1], 60);
    EXPECT_EQ(out.bins[2], 29);
    EXPECT_EQ(out.bins[3], 6);
    EXPECT_EQ(out.bins[256], 81);
    EXPECT_EQ(out.bins[255], 40);
    EXPECT_EQ(out.bins[0], 81);

    // Other types copy; the same record may be input and output.
    in.bins[0] = 16;
    smooth_histogram(&in, &out, nullptr, nullptr, 3);
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in));
    // The result is 4, with the fraction of 4.375 dropped. Working in place must not let values
    // already smoothed feed into their neighbours.
    smooth_histogram(&in, &in, nullptr, nullptr, 1);
    EXPECT_EQ(in.bins[1 + 128], 70 * 16 / 256);
}

TEST(histogram_smoothing, detail_tables_follow_the_kernel)
{
    std::vector<color_histogram_row> rows(256), out(256);
    std::memset(static_cast<void *>(rows.data()), 0, 256 * sizeof rows[0]);
    // One column of one level is filled, so whatever appears in other rows was spread there by the
    // kernel.
    rows[100].counts[5] = 256;
    rows[100].means[5] = 4096;
    rows[100].largest = 256;
    rows[100].samples[5] = 256;
    rows[100].sums[5] = 1e6;
    histogram_bins totals = empty_bins(), smoothed;
    totals.bins[1 + 100] = 256;
    totals.bins[0] = 256;
    smooth_histogram(&totals, &smoothed, rows.data(), out.data(), 1);
    EXPECT_EQ(smoothed.bins[1 + 100], 70);
    EXPECT_EQ(out[100].counts[5], 70);
    EXPECT_EQ(out[101].counts[5], 56);
    EXPECT_EQ(out[100].largest, 70);
    // Four levels away the weight is 1 of 256; the row maximum is worked out anew after smoothing.
    EXPECT_EQ(out[104].largest, 1);
    // Means are weighted like the counts: 4096 * 70 / 256 = 1120. The sample counts and sums are
    // not carried over but come out as zero.
    EXPECT_EQ(out[100].means[5], 4096 * 70 / 256);
    EXPECT_EQ(out[100].samples[5], 0);
    EXPECT_EQ(out[100].sums[5], 0.0);
}

TEST(histogram_display, count_scaling_and_gamma)
{
    // Kind 1 raises the count, kind 2 lowers it and kind 0 returns it unchanged. Zero stays zero.
    EXPECT_EQ(compress_histogram_count(1000, 1), 1122);
    EXPECT_EQ(compress_histogram_count(1000, 2), 398);
    EXPECT_EQ(compress_histogram_count(1000, 0), 1000);
    EXPECT_EQ(compress_histogram_count(0, 1), 0);
    // 100 / 800 is 1/8, whose cube root is 0.5, and half of the 100 usable rows is 50. With gamma
    // 1 the same count gives 12.5, rounded up to 13.
    EXPECT_EQ(histogram_bar_height(100, 800, 3.0, 101), 50);
    EXPECT_EQ(histogram_bar_height(100, 800, 1.0, 101), 13);
    // An empty histogram has a largest count of zero, which must give no bar instead of a division
    // by zero.
    EXPECT_EQ(histogram_bar_height(0, 0, 3.0, 101), 0);
    EXPECT_EQ(histogram_bar_height(5, 5, 1.0, 64), 63);
}

TEST(histogram_display, only_top_level_draws_one_full_bar_at_the_right)
{
    histogram_bins h = empty_bins();
    h.bins[256] = 42;
    set_largest(&h);
    test_buffer out;
    const int w = 259, ht = 50;
    ASSERT_FALSE(build_histogram_bitmap(&out.b, w, ht, &h, 1.0, 0, false, bar_gray, 4));
    // With 256 columns inside the border each level gets exactly one. Level 255 starts at 65408 /
    // 256 + 1 = 256 and ends before 65664 / 256 + 1 = 257, using whole-number division.
    const int g = w - 3;
    const int first = (g * 255 + 128) / 256 + 1, end = (g * 256 + 128) / 256 + 1;
    EXPECT_EQ(first, 256);
    for (int x = first; x < end; ++x)
    {
        EXPECT_EQ(at(out.b, x, 0), (rgb_value{255, 255, 255}));
        // A full bar is one row shorter than the bitmap, so with 50 rows it covers 0 to 48.
        EXPECT_EQ(at(out.b, x, ht - 2), (rgb_value{255, 255, 255}));
    }
    // Left of it only the ramp and grid: column 100 is ramp grey away from grid rows.
    EXPECT_EQ(at(out.b, 100, 5),
              (rgb_value{255 - 100 * 255 / (w - 1), 255 - 100 * 255 / (w - 1), 255 - 100 * 255 / (w - 1)}));
}

TEST(histogram_display, gamma_and_flip)
{
    histogram_bins h = empty_bins();
    h.bins[1 + 10] = 100;
    h.bins[1 + 20] = 800;
    set_largest(&h);
    const int w = 259, ht = 101;
    // Level 10 lands in column 2688 / 256 + 1 = 11.
    int x0 = (256 * 10 + 128) / 256 + 1;
    test_buffer up, down;
    ASSERT_FALSE(build_histogram_bitmap(&up.b, w, ht, &h, 3.0, 0, false, bar_red, 1));
    ASSERT_FALSE(build_histogram_bitmap(&down.b, w, ht, &h, 3.0, 0, true, bar_red, 1));
    // 1/8 of the largest at gamma 3: half height, 50 rows.
    EXPECT_EQ(at(up.b, x0, 49), (rgb_value{10, 0, 0}));
    EXPECT_NE(at(up.b, x0, 50), (rgb_value{10, 0, 0}));
    // Flipping mirrors rows as height - 1 - y, so the bar's last row moves from 49 to 51.
    EXPECT_EQ(at(down.b, x0, ht - 1 - 49), (rgb_value{10, 0, 0}));
    EXPECT_NE(at(down.b, x0, ht - 1 - 50), (rgb_value{10, 0, 0}));

    // Grid divisions 0 and 1 both draw the border lines only.
    test_buffer a, b;
    ASSERT_FALSE(build_histogram_bitmap(&a.b, 64, 40, &h, 1.0, 0, false, bar_hue, 0));
    ASSERT_FALSE(build_histogram_bitmap(&b.b, 64, 40, &h, 1.0, 0, false, bar_hue, 1));
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(0, std::memcmp(a.b.rows[y], b.b.rows[y], 64 * 3));
    EXPECT_EQ(at(a.b, 0, 20), (rgb_value{128, 128, 128}));
    EXPECT_EQ(at(a.b, 30, 20), (rgb_value{192, 192, 192}));

    // With a flat background, horizontal grid lines follow the gamma, counted from the top
    // when flipped: two divisions at gamma 3 put the middle line at 0.5^(1/3) of the height.
    test_buffer flipped;
    ASSERT_FALSE(build_histogram_bitmap(&flipped.b, 64, 101, &h, 3.0, 0, true, bar_hue_flat, 2));
    // Two divisions put the middle line at 79 of 100, which is row 21 when flipped; row 22 is
    // background again.
    const int row = int(100 * 0.7937005 + 0.5);
    EXPECT_EQ(at(flipped.b, 5, 100 - row), (rgb_value{128, 128, 128}));
    EXPECT_EQ(at(flipped.b, 5, 100 - row + 1), (rgb_value{192, 192, 192}));
}

TEST(histogram_display, empty_histogram_draws_background_and_grid)
{
    histogram_bins h = empty_bins();
    test_buffer out;
    ASSERT_FALSE(build_histogram_bitmap(&out.b, 100, 30, &h, 1.0, 1, false, bar_gray, 4));
    // Grid colours on the ramp: 112 in the left half, 144 in the right.
    EXPECT_EQ(at(out.b, 0, 15), (rgb_value{112, 112, 112}));
    EXPECT_EQ(at(out.b, 99, 15), (rgb_value{144, 144, 144}));
    EXPECT_EQ(at(out.b, 10, 0), (rgb_value{112, 112, 112}));
    EXPECT_EQ(at(out.b, 90, 0), (rgb_value{144, 144, 144}));
    EXPECT_EQ(at(out.b, 10, 12), (rgb_value{255 - 10 * 255 / 99, 255 - 10 * 255 / 99, 255 - 10 * 255 / 99}));
    // A zero width is refused, and the buffer's type drops to 0 although it held a bitmap from the
    // call before.
    EXPECT_TRUE(build_histogram_bitmap(&out.b, 0, 30, &h, 1.0, 0, false, bar_gray, 4));
    EXPECT_EQ(out.b.type, 0u);
}

TEST(histogram_display, rgb_rows_coloured_by_the_channels_reaching_them)
{
    histogram_bins r = empty_bins(), g = empty_bins(), b = empty_bins();
    r.bins[1 + 50] = 10; // red reaches a quarter
    g.bins[1 + 50] = 40;
    b.bins[1 + 50] = 40;
    g.bins[1 + 60] = 80;
    b.bins[1 + 60] = 80;
    r.bins[1 + 60] = 20;
    r.bins[1 + 70] = 40; // red's own largest elsewhere
    // Each channel is scaled to its own largest count. At level 50 red has 10 of 40 and reaches 20
    // of the 80 rows, while green and blue have 40 of 80 and reach 40.
    set_largest(&r);
    set_largest(&g);
    set_largest(&b);
    test_buffer out;
    const int w = 259, h = 81;
    ASSERT_FALSE(build_rgb_histograms_bitmap(&out.b, w, h, &r, &g, &b, 1.0, 0, false, 1));
    // Level 50 is column 51. Row 1 is inside three bars, row 30 inside two and row 60 above them.
    const int x = (256 * 50 + 128) / 256 + 1;
    EXPECT_EQ(at(out.b, x, 1), (rgb_value{223, 223, 223})); // every bar
    EXPECT_EQ(at(out.b, x, 30), (rgb_value{96, 223, 223})); // green and blue only
    EXPECT_EQ(at(out.b, x, 60), (rgb_value{192, 192, 192}));
    const int x2 = (256 * 60 + 128) / 256 + 1;
    // Green and blue are at their largest here and fill rows 0 to 79, leaving only row 80 for the
    // grid line.
    EXPECT_EQ(at(out.b, x2, 79), (rgb_value{96, 223, 223}));
    EXPECT_EQ(at(out.b, x2, 80), (rgb_value{128, 128, 128})); // the top grid line
}

TEST(histogram_display, split_bars_stack_their_parts)
{
    std::vector<color_histogram_row> rows(256);
    std::memset(static_cast<void *>(rows.data()), 0, 256 * sizeof rows[0]);
    // The two parts add up to 40, the number of usable rows, so one count is one row. The row's
    // largest field stays zero, so the scale has to come from the counts themselves.
    rows[128].counts[0] = 30;
    rows[128].counts[31] = 10;
    rows[128].means[0] = 4096;
    rows[128].means[31] = 4096;
    test_buffer out;
    const int w = 259, h = 41;
    ASSERT_FALSE(build_split_histogram_bitmap(&out.b, w, h, rows.data(), 1.0, 0, false, 1, split_brightness_by_hue));
    const int x = (256 * 128 + 128) / 256 + 1;
    // Parts 0..30 rows red (hue 0), 30..40 the hue of column 31, both at the level's value.
    EXPECT_EQ(at(out.b, x, 0), (rgb_value{128, 0, 0}));
    EXPECT_EQ(at(out.b, x, 29), (rgb_value{128, 0, 0}));
    const rgb_value top = at(out.b, x, 35);
    EXPECT_EQ(top.r, 128);
    EXPECT_EQ(top.g, 0);
    EXPECT_GT(top.b, 0);
    EXPECT_EQ(at(out.b, x, 40), (rgb_value{128, 128, 128}));
}

TEST(histogram_display, hue_map_and_probe_cell)
{
    hue_grid_histogram grid;
    std::memset(&grid, 0, sizeof grid);
    // Slot 0 is again the largest count, and cells follow as 1 + row * 32 + column. At 320 pixels
    // a cell is 10 wide, so row 31 starts at pixel row 310.
    grid.cells[1 + 31 * 32 + 0] = 9;
    grid.cells[0] = 9;
    test_buffer out;
    ASSERT_FALSE(build_hue_saturation_map_bitmap(&out.b, 320, 320, &grid, 1.0, 0x00102030, false));
    // Cell (row 31, column 0): white rim around a red swatch; cell (0, 0): black rim.
    EXPECT_EQ(at(out.b, 0, 319), (rgb_value{255, 255, 255}));
    EXPECT_EQ(at(out.b, 5, 315), (rgb_value{255, 0, 0}));
    EXPECT_EQ(at(out.b, 0, 0), (rgb_value{0, 0, 0}));
    draw_probe_cell_into(&out.b, 255, 0, 0, false);
    // Pure red: hue 4096 gives column 31, value 4096 row 31.
    EXPECT_EQ(at(out.b, 310, 310), (rgb_value{255, 0, 0}));
    // The corner pixel is red too: the probe fills its cell from 310 to 319 without a rim.
    EXPECT_EQ(at(out.b, 319, 319), (rgb_value{255, 0, 0}));
    // A negative red means there is no probed colour. Nothing is checked afterwards; the call only
    // has to return.
    draw_probe_cell_into(&out.b, -1, 0, 0, false);
}

TEST(histogram_display, empty_grid_and_ramps)
{
    test_buffer grid;
    // Row 3 lies between the horizontal lines at 0 and 4, so the pixels below meet vertical lines
    // only.
    ASSERT_FALSE(build_empty_grid_bitmap(&grid.b, 41, 21, 4));
    // Five divisions: lines at 0, 8, 16, 24, 32, 40 across.
    EXPECT_EQ(at(grid.b, 8, 3), (rgb_value{112, 112, 112}));
    EXPECT_EQ(at(grid.b, 9, 3), (rgb_value{192, 192, 192}));
    EXPECT_EQ(at(grid.b, 40, 3), (rgb_value{112, 112, 112}));

    struct row
    {
        int kind;
        rgb_value first, last, middle;
    };
    // Over 101 pixels, index 50 is the exact middle. A rising ramp rounds 127.5 up to 128, and a
    // falling one gives 255 - 128 = 127. Hue runs once round the circle, from red through cyan
    // back to red.
    const row cases[] = {
        {gradient_gray, {0, 0, 0}, {255, 255, 255}, {128, 128, 128}},
        {gradient_white_to_cyan, {255, 255, 255}, {0, 255, 255}, {127, 255, 255}},
        {gradient_red, {0, 0, 0}, {255, 0, 0}, {128, 0, 0}},
        {gradient_blue, {0, 0, 0}, {0, 0, 255}, {0, 0, 128}},
        {gradient_gray_v, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}},
        {gradient_hue, {255, 0, 0}, {255, 0, 0}, {0, 255, 255}},
    };
    for (const row &c : cases)
    {
        test_buffer ramp;
        ASSERT_FALSE(build_gradient_bar_bitmap(&ramp.b, 101, 3, c.kind, true));
        EXPECT_EQ(at(ramp.b, 0, 1), c.first) << "kind " << c.kind;
        EXPECT_EQ(at(ramp.b, 100, 1), c.last) << "kind " << c.kind;
        EXPECT_EQ(at(ramp.b, 50, 1), c.middle) << "kind " << c.kind;
        test_buffer column;
        // The last argument picks the direction; a vertical bar starts with its first colour at
        // row 0.
        ASSERT_FALSE(build_gradient_bar_bitmap(&column.b, 3, 101, c.kind, false));
        EXPECT_EQ(at(column.b, 1, 0), c.first);
        EXPECT_EQ(at(column.b, 1, 100), c.last);
    }
}

TEST(histogram_display, options_defaults)
{
    // Reads the live global options, so code that ran earlier in the process must have put the
    // defaults back.
    EXPECT_EQ(current_curve_display_options.show, 0);
    EXPECT_EQ(current_curve_display_options.expand, 0);
    EXPECT_EQ(current_curve_display_options.smoothing, 3);
    EXPECT_EQ(current_curve_display_options.grid_divisions, 10);
    EXPECT_EQ(current_curve_display_options.probe_size, 1);
}
