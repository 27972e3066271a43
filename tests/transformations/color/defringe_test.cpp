// Purple Fringe through its run entry: what it leaves alone, a lone bright fringe pixel at
// radius 0, the weight of the window's far corner, and a radius out of range.
#include <gtest/gtest.h>

#include <string>

#include "image/pixel_primitives.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Tests paint single pixels on a black source, run, and compare chosen output pixels. Expected
// colours are worked out from the painted values, so each test must repaint after changing the
// size.
class defringe_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Purple Fringe", 1);
    }

    uint8_t run(const std::u16string &keys)
    {
        // Non-empty keys must start with a space, as they are appended directly to the 0.
        return run_line(run_entry_of(u"defringe"), source, result, u"defringe 0" + keys);
    }

    void black(int32_t size)
    {
        // Nothing is painted here; the tests count on a new buffer being all zero.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, size, size, 72.0));
    }

    void set(int32_t x, int32_t y, int r, int g, int b)
    {
        // Arguments come as red, green, blue and are stored in reverse order.
        uint8_t *p = px8(source->output, x, y);
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
    }

    std::array<int, 3> out(int32_t x, int32_t y)
    {
        const uint8_t *p = px8(result->output, x, y);
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST_F(defringe_test, gray_images_and_the_top_threshold_change_nothing)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 9, 9, 72.0));
    fill_pattern(&source->output, 1);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    // Gray input comes out as RGB, so the green byte is compared with the single gray byte of the
    // source.
    for (int32_t x = 0; x < 9; x++)
        EXPECT_EQ(px8(result->output, x, 4)[1], px8(source->output, x, 4)[0]);
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 9, 9, 72.0));
    fill_pattern(&source->output, 1);
    ASSERT_EQ(run(u" threshold 10008"), 0);
    // Input and output are both RGB 24 here, so every row can be compared whole.
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(defringe_test, a_lone_bright_fringe_pixel_at_radius_zero_becomes_its_luminance_gray)
{
    black(3);
    set(1, 1, 128, 0, 255);
    ASSERT_EQ(run(u" radius 0"), 0);
    // The gray is (306 x 128 + 117 x 255) >> 10 = 69003 >> 10 = 67. Green is 0 and adds nothing.
    EXPECT_EQ(out(1, 1), (std::array<int, 3>{67, 67, 67}));
    // A radius far beyond 32 reads as 32 and never overflows the window.
    ASSERT_EQ(run(u" radius 2000000000"), 0);
    EXPECT_EQ(out(0, 0), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(defringe_test, the_far_corner_of_a_radius_3_window_weighs_42)
{
    // A radius of 3 spans 2 x 3 + 1 = 7 pixels, so the window around (3, 3) covers this image
    // exactly and (0, 0) is its far corner.
    black(7);
    set(3, 3, 10, 0, 20); // a dim purple, not bright itself
    set(0, 0, 255, 255, 255);
    ASSERT_EQ(run(u" radius 3"), 0);
    // This is 5400 >> 10 = 5, with green left out because it is 0.
    const int luma = (306 * 10 + 117 * 20) >> 10;
    // All three channels are mixed with the same gray 5 at weight 42, so 10 and 20 move down and 0
    // moves up. Using the table helper for the expected values keeps the rounding the same as the
    // table's.
    EXPECT_EQ(out(3, 3), (std::array<int, 3>{mix8_table(10, luma, 42), mix8_table(0, luma, 42),
                                             mix8_table(20, luma, 42)}));
}
