// Distort through its command line: the corner defaults under every method, destinations that
// take their sources, singular systems, the edge band, points that are not numbers, the point
// count's limits and the older point key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/headless.h"
#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"

// Runs the distort entry on small generated images and compares chosen pixels or whole rows of the
// result with the input. Each run gets its settings as a key line appended to the entry's name,
// where a control point is source x and y, destination x and y, then a weight. Refusals are read
// from the return value, the error text and a hooked message box. The last test runs nothing: it
// hands lines to rewrite_described_line, which needs the descriptor declared here.
TRANSFORMATION_DESCRIPTOR(distort);

namespace
{

class distort_test : public run_entry_test
{
protected:
    // With 101 pixels a side, fractions of 0 to 1 span 100 steps, so 0.2, 0.3 and 0.5 land exactly
    // on pixels 20, 30 and 50 and no interpolation blurs the comparison.
    distort_test() : run_entry_test(u"distort", u"Distort", 101, 101) {}

    // A ramp across: the level tells the column the sample came from.
    void ramp_input(int32_t w, int32_t h)
    {
        pixel_buffer &in = input(pixel_type_gray16, w, h);
        // The step of 60 has to fit 16 bits: the widest ramp used here, 1001 columns, ends at 1000
        // x 60 = 60000, and anything wider than 1093 columns would wrap.
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                px16(in, x, y)[0] = uint16_t(x * 60);
    }
};

// Each corner is its own source and destination, which pins the frame. The records take numbers 0
// to 3, so a test that adds a point calls it control_point4 and sets ncp to 5.
const char16_t *const corners = u" control_point0 0 0 0 0 1 control_point1 1 0 1 0 1 control_point2 1 1 1 1 1 "
                                u"control_point3 0 1 0 1 1";

TEST_F(distort_test, the_corner_defaults_keep_the_image_under_every_method)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (char16_t method = u'0'; method <= u'5'; method++)
        {
            input(type);
            ASSERT_EQ(run(std::u16string(u" method ") + method), 0);
            EXPECT_TRUE(same_rows(result->output, source->output)) << type << " " << char(method);
        }
}

TEST_F(distort_test, a_pixel_on_a_destination_takes_its_source)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    for (char16_t method = u'0'; method <= u'5'; method++)
    {
        // The band is 0.2 x 100 = 20 pixels wide, and the centre lies 50 from every border, so the
        // full shift applies there.
        ASSERT_EQ(run(std::u16string(u" method ") + method + u" edge_width 0.2" + corners +
                      u" ncp 5 control_point4 0.2 0.3 0.5 0.5 1"),
                  0)
            << char(method);
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(sample_at(result->output, 50, 50, c), sample_at(in, 20, 30, c)) << char(method);
    }
}

TEST_F(distort_test, equal_destinations_are_singular_except_for_shepard_and_thin_plate)
{
    std::vector<std::u16string> boxes;
    // The hook answers the box in place of a user and keeps its text; a captureless lambda is
    // needed, so the vector travels through the context pointer.
    headless_set_message_box_hook(
        [](HWND, const char16_t *text, const char16_t *, UINT, void *context)
        {
            static_cast<std::vector<std::u16string> *>(context)->push_back(text);
            return IDOK;
        },
        &boxes);
    input(pixel_type_gray8);
    // Two different sources claim the same destination, 0.5 0.5, so no exact solution can meet
    // both.
    const std::u16string points = u" ncp 2 control_point0 0.2 0.2 0.5 0.5 1 control_point1 0.3 0.3 0.5 0.5 1";
    for (char16_t method : {u'1', u'3', u'4', u'5'})
    {
        // Emptied for each method, so that the size check below counts the boxes of this run
        // alone.
        boxes.clear();
        EXPECT_NE(run(std::u16string(u" method ") + method + points), 0) << char(method);
        EXPECT_EQ(std::u16string(result->error_text), u"Equations are singluar - try moving one or more control points");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], u"Equations are singular -- try different control point locations");
    }
    for (char16_t method : {u'0', u'2'})
        EXPECT_EQ(run(std::u16string(u" method ") + method + points), 0) << char(method);
    // The hook holds the address of the local vector, so it must not outlive this test.
    headless_set_message_box_hook(nullptr, nullptr);
}

TEST_F(distort_test, the_edge_band_fades_the_shift_toward_the_border)
{
    ramp_input(1001, 501);
    // One Shepard point shifts every pixel by 10 columns; the band is 50 pixels.
    ASSERT_EQ(run(u" method 0 edge_width 0.1 ncp 1 control_point0 0.51 0.5 0.5 0.5 1"), 0);
    // The source lies 0.01 x 1000 = 10 columns right of the destination. Row 10 is 10 / 50 of the
    // way into the band and gets 2 of those columns, the border row none, and row 250 all 10.
    EXPECT_EQ(sample_at(result->output, 500, 10), 502 * 60);
    EXPECT_EQ(sample_at(result->output, 500, 0), 500 * 60);
    EXPECT_EQ(sample_at(result->output, 500, 250), 510 * 60);
}

TEST_F(distort_test, sources_that_are_not_numbers_read_black)
{
    ramp_input(101, 101);
    // In the first line both weights are 0, so the weighted mean is 0 / 0.
    struct nan_case
    {
        const char16_t *keys;
    } cases[] = {
        {u" method 0 ncp 2 control_point0 0.2 0.2 0.3 0.3 0 control_point1 0.6 0.6 0.7 0.7 0"},
        {u" method 4 r 0 ncp 2 control_point0 0.2 0.2 0.3 0.3 1 control_point1 0.6 0.6 0.7 0.7 1"},
    };
    for (const nan_case &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0) << utf16_to_utf8(c.keys);
        // An unmoved pixel would read 90 x 60 = 5400 here, so 0 can't come from a plain copy.
        EXPECT_EQ(sample_at(result->output, 90, 10), 0) << utf16_to_utf8(c.keys);
    }
}

TEST_F(distort_test, refused_point_counts_and_methods)
{
    // Every expected message names its own refused value, so text left from the case before can't
    // satisfy the next one.
    struct refusal
    {
        const char16_t *keys, *error;
    } cases[] = {
        {u" ncp 0", u"Illegal number of control points: 0"},
        {u" ncp 1001", u"Illegal number of control points: 1001"},
        {u" method 6", u"Illegal distort method: 6"},
    };
    input(pixel_type_gray8);
    for (const refusal &c : cases)
    {
        EXPECT_NE(run(c.keys), 0);
        EXPECT_EQ(std::u16string(result->error_text), c.error);
    }
}

TEST_F(distort_test, the_older_point_key_gives_weight_one)
{
    input(pixel_type_gray8);
    // The old record has four numbers and no weight of its own; the separate weight key is
    // dropped, not applied to the point. Keys the line lacks come back with their defaults.
    EXPECT_EQ(rewrite_described_line(distort_transformation, source, u"distort 0 ncp 1 cp0 0.1 0.2 0.3 0.4 weight 5"),
              u"distort 0 method 0 r 1 edge_width 0 display 2 sync_scroll 1 auto_preview 1 ncp 1  control_point0 0.1 "
              u"0.2 0.3 0.4 1");
    // A line already in the written form must survive unchanged, including a fractional weight and
    // coordinates outside 0 to 1. The double space before the first point is part of that form.
    const std::u16string line = u"distort 0 method 3 r 0.5 edge_width 0.05 display 1 sync_scroll 0 auto_preview 1 ncp 2 "
                                u" control_point0 0.1 0.2 0.3 0.4 2.5 control_point1 1.2 -0.1 0.9 0.8 1";
    EXPECT_EQ(rewrite_described_line(distort_transformation, source, line), line);
}

} // namespace
