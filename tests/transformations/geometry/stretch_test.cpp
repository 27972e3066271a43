// Stretch through its command line: the segment lengths from the markers and scales, the
// piecewise map at its corners, the vertical direction, the older single scale and settings
// that cannot stretch.
#include <gtest/gtest.h>

#include <string>

#include "tests/transformations/run_entry_fixture.h"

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

} // namespace
