// Tile through its command line and through tile_image: mirrored copies on every type, the
// size limit, cells too small, values outside their lists and the parallelogram cell; and its
// window's size boxes in their units and repeat fields.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/message_capture.h"
#include "tests/transformations/run_entry_fixture.h"
#include "tests/transformations/schema_window_fixture.h"
#include "transformations/geometry/tile.h"

namespace
{

class tile_test : public run_entry_test
{
protected:
    tile_test() : run_entry_test(u"tile", u"Tile", 10, 4) {}
};

// The expected sample of an output pixel: copy t of each axis read plainly or mirrored, the
// way numpy tiles a flipped and a plain cell side by side.
int32_t folded(int32_t k, int32_t n, int32_t mode)
{
    const int32_t t = k / n, r = k % n;
    return (mode == 1 && t % 2 == 0) || (mode == 2 && t % 2 == 1) ? n - 1 - r : r;
}

TEST_F(tile_test, mirrored_copies_follow_the_chosen_side_on_every_type)
{
    struct case_row
    {
        const char16_t *keys;
        int32_t htile, vtile, hmirror, vmirror;
    };
    const case_row cases[] = {
        {u"", 1, 1, 0, 0},
        {u" htile 3 hmirror 1", 3, 1, 1, 0},
        {u" htile 3 hmirror 2", 3, 1, 2, 0},
        {u" vtile 2 vmirror 1", 1, 2, 0, 1},
        {u" htile 2 vtile 2 hmirror 2 vmirror 2", 2, 2, 2, 2},
    };
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const case_row &c : cases)
        {
            pixel_buffer &in = input(type);
            ASSERT_EQ(run(c.keys), 0) << int(type);
            const pixel_buffer &out = result->output;
            ASSERT_EQ(out.width, 10 * c.htile * (c.hmirror ? 2 : 1));
            ASSERT_EQ(out.height, 4 * c.vtile * (c.vmirror ? 2 : 1));
            const int size = get_pixel_size(type);
            for (int32_t y = 0; y < out.height; y++)
                for (int32_t x = 0; x < out.width; x++)
                    ASSERT_EQ(0, std::memcmp(out.rows[y] + x * size,
                                             in.rows[folded(y, 4, c.vmirror)] + folded(x, 10, c.hmirror) * size,
                                             size_t(size)))
                        << int(type) << " " << std::u16string(c.keys).size() << " at " << x << "," << y;
        }
}

TEST_F(tile_test, the_output_may_reach_40000_pixels_but_not_pass_it)
{
    pixel_buffer in{}, out{};
    ASSERT_FALSE(alloc_pixel_buffer(&in, pixel_type_gray8, 20000, 2, 72));
    message_capture boxes;
    EXPECT_FALSE(tile_image(&in, &out, 1, 1, 1, 0));
    EXPECT_EQ(out.width, 40000);
    EXPECT_TRUE(boxes.texts.empty());
    free_pixel_buffer(&out);
    free_pixel_buffer(&in);
    ASSERT_FALSE(alloc_pixel_buffer(&in, pixel_type_gray8, 40001, 2, 72));
    EXPECT_TRUE(tile_image(&in, &out, 1, 2, 0, 0));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(u"Output image is too large (40001 x 4)"), std::u16string::npos);
    free_pixel_buffer(&out);
    free_pixel_buffer(&in);
}

TEST_F(tile_test, cells_and_values_that_cannot_tile_fail_with_their_reason)
{
    struct case_row
    {
        const char16_t *keys;
        const char16_t *error;
    };
    const case_row cases[] = {
        {u" cx0 0.5 cy0 0 cx1 0.5 cy1 1 cx2 0.5 cy2 0 cx3 0.5 cy3 1", u"Tile region too small"},
        {u" cx0 0 cy0 0.5 cx1 1 cy1 0.5 cx2 1 cy2 0.5 cx3 0 cy3 0.5", u"Tile region too small"},
        {u" cx0 0 cy0 0 cx1 1.5 cy1 1 cx2 1.5 cy2 0 cx3 0 cy3 1", u"Tile region lies outside the input"},
        {u" htile 0", u"Repeat counts must lie between 1 and 100"},
        {u" vtile 101", u"Repeat counts must lie between 1 and 100"},
        {u" hmirror 3", u"Illegal tile settings"},
        {u" vmirror -1", u"Illegal tile settings"},
    };
    input(pixel_type_rgb24);
    for (const case_row &c : cases)
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(c.keys), 1);
        EXPECT_EQ(std::u16string(result->error_text), c.error);
    }
    // tile_image has no image to hold a reason: a one-pixel-wide input fails quietly.
    pixel_buffer narrow{}, out{};
    ASSERT_FALSE(alloc_pixel_buffer(&narrow, pixel_type_gray8, 1, 5, 72));
    message_capture boxes;
    EXPECT_TRUE(tile_image(&narrow, &out, 2, 2, 0, 0));
    EXPECT_TRUE(boxes.texts.empty());
    free_pixel_buffer(&narrow);
}

TEST_F(tile_test, a_corner_group_cut_short_keeps_the_cell_and_still_reads_the_counts)
{
    input(pixel_type_gray8);
    ASSERT_EQ(run(u" cx0 0.5 cy0 0.5 method 1 htile 2"), 0);
    // cx1 is missing: no corner after it and no method are read, so the whole input tiles twice.
    EXPECT_EQ(result->output.width, 20);
    EXPECT_EQ(result->output.height, 4);
}

TEST_F(tile_test, a_parallelogram_cell_samples_its_slanted_copies)
{
    pixel_buffer &in = input(pixel_type_gray8, 9, 9);
    // The whole input as a parallelogram: inside the first cell every pixel is the input's.
    ASSERT_EQ(run(u" cx0 0 cy0 0 cx1 1 cy1 1 cx2 1 cy2 0 cx3 0 cy3 1 method 1"), 0);
    ASSERT_EQ(result->output.width, 9);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 8; x++)
            ASSERT_EQ(result->output.rows[y][x], in.rows[y][x]) << x << "," << y;
    // A cell slanted by half a column per row: inside it the output is the input, left of its
    // slanted side the copy before it, one cell width (4 columns) further right.
    ASSERT_EQ(run(u" cx0 0 cy0 0 cx1 1 cy1 1 cx2 0.5 cy2 0 cx3 0.5 cy3 1 method 1"), 0);
    ASSERT_EQ(result->output.width, 9);
    EXPECT_EQ(result->output.rows[0][0], in.rows[0][0]);
    EXPECT_EQ(result->output.rows[4][2], in.rows[4][2]);
    EXPECT_EQ(result->output.rows[4][0], in.rows[4][4]);
}

using tile_window_test = schema_window_test;

TEST_F(tile_window_test, the_size_boxes_follow_the_repeats_and_the_units_and_the_repeats_are_fields)
{
    open(u"tile");
    expect_integer_field(103, u"Horizontal Repeat:", 1, 100);
    expect_integer_field(105, u"Vertical Repeat:", 1, 100);
    // The photo is 400 x 300 at 300 dpi, one cell of the whole.
    EXPECT_EQ(text_of(108), u"400");
    EXPECT_EQ(text_of(109), u"300");
    expect_typed_value_written(103, u"3", u"htile 3");
    EXPECT_EQ(text_of(108), u"1200");
    EXPECT_EQ(made->output.width, 1200);
    choose(106, 1); // mirrored: twice as many copies
    EXPECT_EQ(text_of(108), u"2400");
    choose(101, 1);
    EXPECT_EQ(text_of(108), u"8.00");
    EXPECT_EQ(text_of(109), u"1.00");
    choose(101, 4);
    EXPECT_EQ(text_of(108), u"600.00");
    choose(101, 2);
    EXPECT_EQ(text_of(108), u"20.3");
    // Rows top to bottom: the sizes with the units, the cell, the mirrors, the repeats.
    EXPECT_EQ(top_of(108), top_of(101));
    EXPECT_LT(top_of(101), top_of(100));
    EXPECT_LT(top_of(100), top_of(106));
    EXPECT_LT(top_of(106), top_of(107));
    EXPECT_LT(top_of(107), top_of(103));
    EXPECT_LT(top_of(103), top_of(105));
}

} // namespace
