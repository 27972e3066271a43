/*
 * Renders a 40 x 40 gray image through the magnifier and compares each output pixel with one
 * computed from the source. The fixture feeds the zoom index and probe point through the shared
 * magnifier state, which the renderer reads, and clears that state after each test. Separate tests
 * cover the zoom table and the placement of the magnifier window beside the cursor.
 */
#include "display/magnifier.h"

#include <gtest/gtest.h>

#include "tests/display/display_test_support.h"

namespace
{

struct magnified : testing::Test
{
    test_buffer source{pixel_type_gray8, 40, 40};
    test_buffer out;
    void SetUp() override
    {
        // Values run from 1 to 1 + 39 x 5 + 39 = 235, so they fit a byte and none is 0. That
        // leaves 0 to mean a point outside the source, as source_at returns it.
        fill_pixels(source.get(), [](int x, int y, int *r, int *, int *) { *r = 1 + x * 5 + y; });
    }
    void TearDown() override { magnifier = magnifier_state{}; }
    // The gray value of display pixel (x, y from the bottom).
    int at(int x, int y) const { return out.b.rows[y][3 * x]; }
    int source_at(int x, int y) const { return x < 0 || y < 0 || x >= 40 || y >= 40 ? 0 : 1 + x * 5 + y; }
    void render(int zoom_index, int px, int py, int w, int h)
    {
        magnifier.zoom_index = zoom_index;
        magnifier.probe_x = px;
        magnifier.probe_y = py;
        render_magnified_view(out.get(), source.get(), w, h, nullptr);
        ASSERT_EQ(out.b.type, pixel_type_rgb24);
        ASSERT_EQ(out.b.width, w);
        ASSERT_EQ(out.b.height, h);
    }
};

} // namespace

TEST(magnifier_zoom, steps_count_from_a_sixth_to_six)
{
    // A positive count repeats each source pixel that many times; a negative one steps over that
    // many source pixels for each display pixel.
    const int counts[magnifier_zoom_count] = {-6, -5, -4, -3, -2, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < magnifier_zoom_count; i++)
        EXPECT_EQ(get_magnifier_zoom_count(i), counts[i]) << "index " << i;
    EXPECT_EQ(std::u16string(magnifier_zoom_steps[5]), u"1X");
}

TEST_F(magnified, repeats_pixels_at_6x_and_skips_them_at_a_sixth)
{
    struct
    {
        int index, px, py;
    } cases[] = {{10, 20, 20}, {10, 0, 1}, {0, 20, 20}, {0, 3, 38}, {5, 20, 20}, {7, 39, 0}};
    for (const auto &c : cases)
    {
        const int count = get_magnifier_zoom_count(c.index);
        const int step = count < 0 ? -count : 1, repeat = count < 0 ? 1 : count;
        const int w = 37, h = 31;
        render(c.index, c.px, c.py, w, h);
        const int ew = count < 0 ? w * step : w / count, eh = count < 0 ? h * step : h / count;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            {
                // The view is centred on the probe. At 6x, 37 display columns show 37 / 6 = 6
                // source columns, so probe 20 starts at 17. At a sixth they span 222, so it starts
                // at 20 - 111 = -91, outside the image.
                const int sx = c.px - ew / 2 + x / repeat * step, sy = c.py - eh / 2 + y / repeat * step;
                ASSERT_EQ(at(x, y), source_at(sx, sy)) << "index " << c.index << " at " << x << ", " << y;
            }
    }
}

TEST_F(magnified, nothing_is_drawn_without_a_probe_point)
{
    render(5, 3, 3, 8, 8);
    magnifier.probe_x = magnifier.probe_y = -1;
    render_magnified_view(out.get(), source.get(), 8, 8, nullptr);
    EXPECT_EQ(out.b.type, pixel_type_none);
}

TEST(magnifier_placement, follows_the_cursor_and_stays_out_of_the_pane_edges)
{
    const RECT pane{100, 50, 900, 650};
    struct
    {
        POINT mouse;
        POINT expect; // screen = client + (1000, 2000)
    } cases[] = {
        {{500, 300}, {1500 - 100, 2300 + 8}}, // centred, below the cursor
        {{880, 300}, {1880 - 200, 2300 + 8}}, // near the right: left of the cursor
        {{150, 300}, {1150, 2300 + 8}},       // near the left: from the cursor
        {{500, 600}, {1400, 2600 - 150 - 8}}, // near the bottom: above the cursor
    };
    for (const auto &c : cases)
    {
        // Fit is judged in client coordinates against the pane, but the result is in screen
        // coordinates. At x 880 a centred 200 wide window would reach 980, past 900, so it moves
        // left of the cursor.
        const POINT to = place_magnifier(c.mouse, POINT{c.mouse.x + 1000, c.mouse.y + 2000}, 200, 150, &pane, 4);
        EXPECT_EQ(to.x, c.expect.x) << c.mouse.x << ", " << c.mouse.y;
        EXPECT_EQ(to.y, c.expect.y) << c.mouse.x << ", " << c.mouse.y;
    }
}
