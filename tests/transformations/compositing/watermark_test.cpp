// Watermark through its run entry: the placement of a single and a tiled watermark, the opacity
// mix, a colour watermark on gray, and the limits a line is held to.
#include "tests/transformations/compositing/compositing_fixture.h"

#include "image/pixel_primitives.h"

namespace
{

class watermark_test : public compositing_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        make_images(u"Watermark", 1, 1);
        result->inputs[0] = second;
    }

    uint8_t watermark(const std::u16string &keys) { return run(u"watermark", u"watermark 0 " + keys); }

    // The columns and rows of the output that differ from the input.
    void covered(int *x0, int *x1, int *y0, int *y1)
    {
        *x0 = *y0 = 1 << 30, *x1 = *y1 = -1;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
                if (get(result->output, x, y) != get(base->output, x, y))
                    *x0 = std::min(*x0, x), *x1 = std::max(*x1, x), *y0 = std::min(*y0, y), *y1 = std::max(*y1, y);
    }
};

TEST_F(watermark_test, a_single_watermark_is_scaled_and_centred)
{
    fill(base->output, pixel_type_gray8, 2000, 300, 0);
    fill(second->output, pixel_type_gray8, 1000, 500, 200);
    int x0, x1, y0, y1;
    ASSERT_EQ(watermark(u"size 10 xc 0.5 yc 0.5"), 0);
    covered(&x0, &x1, &y0, &y1);
    // 200 x 100 centred on (1000, 150) (rnd(1999 x 0.5), rnd(299 x 0.5)).
    EXPECT_EQ(x0, 1000 - 100);
    EXPECT_EQ(x1, 1000 + 99);
    EXPECT_EQ(y0, 150 - 50);
    EXPECT_EQ(y1, 150 + 49);
    EXPECT_EQ(get(result->output, 1000, 150), 200);

    // At the bottom-left corner only the upper-right quarter falls on the input.
    ASSERT_EQ(watermark(u"size 10 xc 0 yc 0"), 0);
    covered(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 99);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 49);

    // A line's centre outside 0..1 and a size beyond 100 % are held to the window's ranges.
    ASSERT_EQ(watermark(u"size 1e9 xc -5 yc 7"), 0);
    covered(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 999) << "2000 wide, centred on column 0";
    EXPECT_EQ(y1, 299) << "centred on the top row";
    ASSERT_EQ(watermark(u"size 0.01"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output)) << "a size too small places nothing";
}

TEST_F(watermark_test, tiles_start_at_the_bottom_left_corner)
{
    fill(base->output, pixel_type_rgb24, 1000, 800, 0);
    ASSERT_FALSE(alloc_pixel_buffer(&second->output, pixel_type_rgb24, 300, 200, 72.0));
    fill_pattern(&second->output, 5);
    ASSERT_EQ(watermark(u"size 30 style 1"), 0);
    // Every tile is the first one: the output repeats with periods 300 and 200, and the last
    // column of tiles is 100 wide.
    for (int32_t y : {0, 199, 200, 777})
        for (int32_t x : {0, 299, 300, 901, 999})
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(get(result->output, x, y, c), get(result->output, x % 300, y % 200, c)) << x << " " << y;
    EXPECT_NE(get(result->output, 0, 0), get(result->output, 1, 0));
}

TEST_F(watermark_test, the_amount_mixes_and_colour_on_gray_uses_luma)
{
    fill(base->output, pixel_type_gray8, 40, 20, 30);
    fill(second->output, pixel_type_rgb24, 40, 20, 0);
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 40; x++)
            set(second->output, x, y, 2, 250); // red
    ASSERT_EQ(watermark(u"size 100 watermark_amount v1 0.5 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033"), 0);
    const int luma = (306 * 250) >> 10;
    EXPECT_EQ(get(result->output, 10, 10), mix8_table(30, luma, 128));

    // Offset Difference of equal samples is the middle before the mix, at both depths.
    fill(base->output, pixel_type_gray16, 40, 20, 5000);
    fill(second->output, pixel_type_gray16, 40, 20, 5000);
    ASSERT_EQ(watermark(u"size 100 operation 14"), 0);
    EXPECT_EQ(get(result->output, 3, 3), 32768);

    // No watermark or size 0: the input.
    ASSERT_EQ(watermark(u"size 0"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output));
    result->inputs[0] = nullptr;
    ASSERT_EQ(watermark(u"size 50"), 0);
    EXPECT_TRUE(same_rows(base->output, result->output));
}

} // namespace
