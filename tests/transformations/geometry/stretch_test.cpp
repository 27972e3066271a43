// Stretch through its command line: the segment lengths from the markers and scales, the
// piecewise map at its corners, the vertical direction, the older single scale and settings
// that cannot stretch; and its window's direction bar, aspect line and the slider lines that
// follow the direction.
#include <gtest/gtest.h>

#include <string>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

namespace
{

class stretch_test : public run_entry_test
{
protected:
    stretch_test() : run_entry_test(u"stretch", u"Stretch", 301, 7) {}
};

TEST_F(stretch_test, scales_stretch_each_segment_between_the_markers)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        pixel_buffer &in = input(type);
        ASSERT_EQ(run(u""), 0);
        EXPECT_TRUE(same_rows(result->output, in));
        // l = 100, m = 200: r = 200, t = 101, N = 200 + 101 + 50.
        ASSERT_EQ(run(u" scale1 2 scale2 1 scale3 0.5"), 0);
        ASSERT_EQ(result->output.width, 351);
        ASSERT_EQ(result->output.height, 7);
        const int size = get_pixel_size(type);
        const int32_t corners[][2] = {{0, 0}, {200, 100}, {301, 200}, {350, 300}};
        for (const auto &c : corners)
            for (int32_t y : {0, 6})
                EXPECT_EQ(0, std::memcmp(px8(result->output, c[0], y), px8(in, c[1], y), size_t(size)))
                    << int(type) << " column " << c[0];
    }
}

TEST_F(stretch_test, vertical_stretches_from_the_bottom_and_old_lines_scale_the_middle)
{
    pixel_buffer &in = input(pixel_type_gray8, 7, 31);
    // l = 10, m = 20: the bottom third doubles, so output row 20 is input row 10.
    ASSERT_EQ(run(u" direction 1 scale1 2"), 0);
    ASSERT_EQ(result->output.height, 41);
    EXPECT_EQ(result->output.rows[20][3], in.rows[10][3]);
    EXPECT_EQ(result->output.rows[40][3], in.rows[30][3]);
    input(pixel_type_gray8);
    // "scale" alone: the middle 101 columns become 152, the outer ones stay.
    ASSERT_EQ(run(u" scale1 3 scale3 3 scale 1.5"), 0);
    EXPECT_EQ(result->output.width, 100 + 152 + 100);
}

TEST_F(stretch_test, settings_that_cannot_stretch_fail_with_their_reason)
{
    struct case_row
    {
        const char16_t *keys;
        const char16_t *error;
    };
    const case_row cases[] = {
        {u" scale2 0", u"Stretch scales must be above 0"},
        {u" scale1 -1", u"Stretch scales must be above 0"},
        {u" marker1 0.7 marker2 0.6", u"Stretch markers must lie in order within 0 to 1"},
        {u" marker1 -0.1", u"Stretch markers must lie in order within 0 to 1"},
        {u" direction 2", u"Illegal stretch direction"},
        {u" scale2 1e9", u"Output image is too large"},
    };
    input(pixel_type_rgb24);
    for (const case_row &c : cases)
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(c.keys), 1) << std::u16string(c.keys).size();
        EXPECT_EQ(std::u16string(result->error_text), c.error);
    }
}

using stretch_window_test = schema_window_test;

TEST_F(stretch_window_test, the_direction_bar_renames_and_rebinds_the_outer_sliders_and_the_aspect_line_follows)
{
    open(u"stretch");
    const image_bar *bar = get_image_bar(control(100));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->columns * bar->rows, 2);
    EXPECT_EQ(std::u16string(bar->tooltips[0]), u"Stretch Image Horizontally");
    EXPECT_EQ(std::u16string(bar->tooltips[1]), u"Stretch Image Vertically");
    EXPECT_TRUE(is_image_bar_button_down(control(100), 0));
    // The photo is 400 x 300.
    EXPECT_EQ(text_of(106), u"Aspect ratio: 1.33 : 1");
    EXPECT_EQ(text_of(107), u"Left Scale: 100%");
    EXPECT_EQ(text_of(108), u"Middle Scale: 100%");
    EXPECT_EQ(text_of(109), u"Right Scale: 100%");
    EXPECT_LT(top_of(106), top_of(107));
    // The first slider at its right end: the left segment three times as long.
    SendMessageW(made->window, slider_released_message, 101, 10008);
    pump();
    EXPECT_TRUE(line_has(u"scale1 3")) << line();
    EXPECT_EQ(text_of(107), u"Left Scale: 300%");
    // l = 133, m = 266: 399 + 134 + 133 columns.
    EXPECT_EQ(made->output.width, 666);
    EXPECT_EQ(text_of(106), u"Aspect ratio: 2.22 : 1");
    press_bar_button(100, 1);
    EXPECT_TRUE(line_has(u"direction 1")) << line();
    EXPECT_TRUE(is_image_bar_button_down(control(100), 1));
    // Vertical: the top line is the last segment's, the bottom line the first's.
    EXPECT_EQ(text_of(107), u"Top Scale: 100%");
    EXPECT_EQ(text_of(109), u"Bottom Scale: 300%");
    int position = 0, second = 0;
    get_slider_values(control(105), &position, &second);
    EXPECT_EQ(position, 10008);
    SendMessageW(made->window, slider_released_message, 101, 0);
    pump();
    EXPECT_TRUE(line_has(u"scale3 0.3333")) << line();
    EXPECT_EQ(text_of(107), u"Top Scale: 33.33%");
    // l = 100, m = 199: 300 + 100 + 33 rows.
    EXPECT_EQ(made->output.width, 400);
    EXPECT_EQ(made->output.height, 433);
    EXPECT_EQ(text_of(106), u"Aspect ratio: 1 : 1.08");
}

} // namespace
