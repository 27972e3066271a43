// Outputs that take blocks freed lately must write every sample: each line runs twice, with the
// buffers taken for overwriting first filled with all bits clear and then all set, and the two
// outputs must match.  The lines reach the paths that default settings do not: type changes, a
// background beside the image, borders, tiling and padding.
#include <gtest/gtest.h>

#include <string>

#include "image/pixel_convert.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

struct written_whole_case
{
    const char16_t *command;
    uint32_t type; // the input's
    const char16_t *line;
};

const written_whole_case written_whole_cases[] = {
    {u"level", pixel_type_rgb24, u"level 0 angle 7 size 2"},
    {u"level", pixel_type_gray16, u"level 0 angle -20 size 0"},
    {u"fan", pixel_type_gray8, u"fan 0 method 1 n 33 angle 200 bg_color ff8000"},
    {u"fan", pixel_type_rgb48, u"fan 0 r0 6 method 0 bg_color 102030"},
    {u"projection", pixel_type_gray8, u"projection 0 method 0 normalized_radius 0.4 bg_color ff0000"},
    {u"projection", pixel_type_gray16, u"projection 0 method 2 normalized_radius -1 bg_color 00ff00"},
    {u"size_to_fit", pixel_type_rgb24, u"size_to_fit 0 method 0 nx 41 ny 13 units 0 dpi 72 autorotate 0 "
                                       u"border_color ff8040 cx0 0 cy0 0 cx1 1 cy1 1"},
    {u"size_to_fit", pixel_type_gray16, u"size_to_fit 0 method 2 nx 45 ny 31 units 0 dpi 72 autorotate 0 "
                                        u"cx0 0.1 cy0 0.2 cx1 0.6 cy1 0.9"},
    {u"size_to_fit", pixel_type_rgb48, u"size_to_fit 0 method 5 nx 40 ny 9 units 0 dpi 72 autorotate 0 "
                                       u"border_color 00ff00 cx0 0 cy0 0 cx1 1 cy1 1"},
    {u"add_border", pixel_type_gray8, u"add_border 0 units 0 constrain 0 left 3 top 2 right 5 bottom 1 color 4080c0"},
    {u"add_border", pixel_type_rgb48, u"add_border 0 units 0 constrain 0 left 4 top 4 right 4 bottom 4 color ffffff "
                                      u"shape 1 softness 20"},
    {u"crop_marks", pixel_type_gray8, u"crop_marks 0 units 1 border_color ffffff line_color ff0000 linelength 0.1 "
                                      u"linewidth 0.02 setback 0.03 margin 0.02"},
    {u"crop_marks", pixel_type_rgb48, u"crop_marks 0 units 1 border_color 808080 line_color 000000 linelength 0.05 "
                                      u"linewidth 0.01 setback 0 margin -0.02"},
    {u"fractal", pixel_type_rgb24, u"fractal 0 nx 23 ny 11 maxiterations 32 palette 2"},
    {u"fractal", pixel_type_rgb24, u"fractal 0 nx 21 ny 9 maxiterations 16 palette 0 antialias 1"},
    {u"color_wheel", pixel_type_rgb24, u"color_wheel 0 width 37 bgcolor 203040 out16 1"},
    {u"file_new", pixel_type_rgb24, u"file_new 0 type 5 nx 7 ny 5 units 0 dpi 72 color 80ff40"},
    {u"file_new", pixel_type_rgb24, u"file_new 0 type 2 nx 9 ny 3 units 0 dpi 72 color 102030"},
};

class outputs_written_whole_test : public image_tree_test
{
protected:
    void TearDown() override
    {
        set_overwrite_fill(-1);
        image_tree_test::TearDown();
    }
};

TEST_F(outputs_written_whole_test, no_sample_keeps_the_old_bytes_of_a_reused_block)
{
    for (const written_whole_case &c : written_whole_cases)
    {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)).c_str());
        image *source = top();
        image *result = after(source, c.command, 1);
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, c.type, 31, 17, 72.0));
        fill_pattern(&source->output, c.type);
        pixel_buffer first{};
        set_overwrite_fill(0x00);
        ASSERT_EQ(run_line(run_entry_of(c.command), source, result, c.line), 0);
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &first));
        set_overwrite_fill(0xff);
        ASSERT_EQ(run_line(run_entry_of(c.command), source, result, c.line), 0);
        EXPECT_TRUE(are_pixel_buffers_equal(&first, &result->output));
        free_pixel_buffer(&first);
    }
}

} // namespace
