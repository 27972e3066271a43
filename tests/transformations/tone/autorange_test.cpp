// Auto Range: the points found in made-up histograms, the tables and the shown curve, and the
// run entry on images whose levels are known; and its window's Dynamic Range Slider and shown
// curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/curve_editor.h"
#include "controls/threshold_slider.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/schema_window_fixture.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/autorange_tables.h"

// Each search adds up samples from its own end of the histogram and stops at the first level where
// the sum exceeds the allowed share. From above, levels 255 to 201 are empty and 200 holds
// 900,000, so white is 200.
TEST(autorange_tables, the_points_lie_where_the_threshold_share_is_passed)
{
    // 1,000,000 samples, 1,000 on each level below 100 and the rest on 200: the default 0.05 %
    // allows 500 samples beyond each point.
    std::vector<int32_t> counts(256, 0);
    for (int v = 0; v < 100; v++)
        counts[size_t(v)] = 1000;
    counts[200] = 1000000 - 100 * 1000;
    autorange_points p = find_autorange_points(counts.data(), true, true, 0.0005, 0.0005);
    EXPECT_EQ(p.black, 0) << "1000 samples on level 0 already pass 500";
    EXPECT_EQ(p.white, 200);
    // Still 500 allowed below: 501 samples on level 0 pass it, 500 do not.
    counts[0] = 501;
    EXPECT_EQ(find_autorange_points(counts.data(), true, true, 0.0005, 0.0005).black, 0);
    // The total is now 999,500, whose 0.05 % is 499.75, yet 500 samples must not pass: the limit
    // counts as 500 and has to be exceeded. Level 1 brings the sum to 1500, so black moves there.
    counts[0] = 500;
    EXPECT_EQ(find_autorange_points(counts.data(), true, true, 0.0005, 0.0005).black, 1);
    // With both searches switched off the counts play no part, and the points are the ends of the
    // scale.
    p = find_autorange_points(counts.data(), false, false, 0.0005, 0.0005);
    EXPECT_EQ(p.black, 0);
    EXPECT_EQ(p.white, 255);
    // No samples, or a threshold of every sample: the points stay at the ends.
    const std::vector<int32_t> empty(256, 0);
    p = find_autorange_points(empty.data(), true, true, 0.0005, 0.0005);
    EXPECT_EQ(p.black, 0);
    EXPECT_EQ(p.white, 255);
    // A share above 1 can never be exceeded, so neither search may run on to the opposite end and
    // swap the points.
    p = find_autorange_points(counts.data(), true, true, 1.5, 1.5);
    EXPECT_EQ(p.black, 0);
    EXPECT_EQ(p.white, 255);
}

TEST(autorange_tables, the_stretch_maps_the_points_to_the_output_range)
{
    autorange_tables t{};
    fill_autorange_tables({0, 255}, 0.2, 0.8, &t);
    EXPECT_EQ(t.table8[0], 51);
    EXPECT_EQ(t.table8[255], 204);
    // 51 + 128 x 153 / 255 is 127.8, so the 8-bit table drops the fraction.
    EXPECT_EQ(t.table8[128], 127);
    EXPECT_EQ(t.table16[0], 13107);
    EXPECT_EQ(t.table16[65535], 52428);
    fill_autorange_tables({40, 200}, 0, 1, &t);
    EXPECT_EQ(t.table8[40], 0);
    EXPECT_EQ(t.table8[120], 127);
    EXPECT_EQ(t.table8[200], 255);
    // Halfway between the points is 32767.5, which the 16-bit table rounds up, while the 8-bit
    // entry for the same level turns 127.5 into 127.
    EXPECT_EQ(t.table16[257 * 120], 32768);
    // Points that meet, and ranges beyond full scale, give a step and no overflow.
    fill_autorange_tables({90, 90}, -0.5, 7, &t);
    EXPECT_EQ(t.table8[90], 0);
    EXPECT_EQ(t.table8[91], 255);
    // The step is just as sharp at 16 bits: level 90 is 23130 there, and 23131 is already at full
    // scale.
    EXPECT_EQ(t.table16[257 * 90], 0);
    EXPECT_EQ(t.table16[257 * 90 + 1], 65535);

    // The pairs include points that meet, lie at either end or come in reverse order, since the
    // curve has to be valid for all of them.
    for (autorange_points p : {autorange_points{90, 90}, autorange_points{200, 30}, autorange_points{255, 255},
                               autorange_points{0, 0}, autorange_points{0, 255}, autorange_points{12, 240}})
    {
        curve_record curve{};
        build_autorange_curve(p, 0.1, 0.9, &curve);
        EXPECT_TRUE(is_curve_valid(&curve, 255)) << p.black << " " << p.white;
    }
}

namespace
{

class autorange_test : public tone_test
{
protected:
    // The rest is appended directly to the command, so a setting passed in must begin with a
    // space.
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"autorange"), source, result, u"autorange 0" + rest); }
};

} // namespace

TEST_F(autorange_test, a_narrow_image_is_stretched_and_an_identity_copies)
{
    pixel_buffer &in = input(pixel_type_gray8);
    // Levels stay within 60 to 159 and pixel (0, 0) holds the lowest, so it has to land on 0.
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            in.rows[y][x] = uint8_t(60 + (x * 3 + y) % 100);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(at(result->output, 0, 0)[0], 0);
    // Where the brightest sample lies depends on the image size, so the whole output is searched
    // for it.
    int high = 0;
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            high = std::max(high, int(result->output.rows[y][x]));
    EXPECT_EQ(high, 255);

    ASSERT_EQ(run(u" autoblack 0 autowhite 0 max_black 0 max_white 1"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    ASSERT_EQ(run(u" autoblack 0 autowhite 0 max_black 0.2 max_white 0.8"), 0);
    // Integer division drops the fraction just as the 8-bit table does: level 100 gives 51 + 60 =
    // 111.
    EXPECT_EQ(samples_differing([](int v, int) { return 51 + v * 153 / 255; }), 0);
}

TEST_F(autorange_test, colour_is_stretched_on_its_value_keeping_hue_and_flat_images_stay_sound)
{
    input(pixel_type_rgb48, 40, 24, 7);
    expect_same_at_every_thread_count(run_entry_of(u"autorange"), u"autorange 0 colorspace 1 black_threshold 0.01");
    // colorspace 2 is HSV.
    ASSERT_EQ(run(u" colorspace 2 max_black 0.1"), 0);
    // The next run writes to the same result, so the first picture has to be copied before the two
    // can be compared.
    test_buffer hsv;
    ASSERT_FALSE(copy_pixel_buffer(&result->output, hsv.get()));
    ASSERT_EQ(run(u" colorspace 0 max_black 0.1"), 0);
    EXPECT_TRUE(same_rows(hsv.b, result->output));

    pixel_buffer &flat = input(pixel_type_rgb24, 16, 8);
    for (int32_t y = 0; y < flat.height; y++)
        for (int32_t x = 0; x < flat.width; x++)
            put(flat, x, y, {20, 40, 80});
    ASSERT_EQ(run(u""), 0) << "every sample on one level";
    // One colour makes the two points meet, and as with {90, 90} above, a level on the point
    // itself goes to 0, hence black.
    EXPECT_EQ(at(result->output, 3, 3), (std::vector<int>{0, 0, 0}));
}

namespace
{

using autorange_window_test = schema_window_test;

} // namespace

TEST_F(autorange_window_test, the_range_slider_marks_the_points_and_moves_the_shown_curve_before_the_output)
{
    // Levels 50..200 across the photo: both points lie inside.
    for (int32_t y = 0; y < photo->output.height; y++)
        for (int32_t x = 0; x < photo->output.width; x++)
            for (int c = 0; c < 3; c++)
                px8(photo->output, x, y)[c] = uint8_t(50 + x * 150 / (photo->output.width - 1));
    open(u"autorange");
    const dynamic_range_slider *range = get_dynamic_range_slider_state(control(107));
    ASSERT_NE(range, nullptr);
    // The handles stand for the output range and start at full scale; the reference marks show the
    // points found in the photo, checked loosely around 50 and 200.
    EXPECT_EQ(range->low, 0);
    EXPECT_EQ(range->high, 255);
    EXPECT_GT(range->reference_low, 40);
    EXPECT_LT(range->reference_high, 210);
    EXPECT_EQ(text_of(106), u"Dynamic Range: 0.0%..100.0%");
    const curve_control *curve = get_curve_control_state(control(110));
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(curve->locked);
    curve_record shown{};
    get_curve_from_control(control(110), &shown);
    EXPECT_EQ(shown.y[0], 0);
    EXPECT_EQ(shown.y[shown.count - 1], 255);
    // A drag rewrites the label and the curve; the output waits for the release.
    SendMessageW(made->window, dynamic_range_moved_message, 107, MAKELPARAM(51, 204));
    pump();
    // The message carries both handles as levels, low word first: 51 / 255 is 20 % and 204 / 255
    // is 80 %.
    EXPECT_EQ(text_of(106), u"Dynamic Range: 20.0%..80.0%");
    get_curve_from_control(control(110), &shown);
    EXPECT_EQ(shown.y[0], 51);
    EXPECT_EQ(shown.y[shown.count - 1], 204);
    EXPECT_FALSE(line_has(u"max_black 0.2")) << line();
    SendMessageW(made->window, dynamic_range_released_message, 107, MAKELPARAM(51, 204));
    pump();
    EXPECT_TRUE(line_has(u"max_black 0.2")) << line();
    EXPECT_TRUE(line_has(u"max_white 0.8")) << line();
    // Pixel (0, 0) has the photo's darkest level, so after the release it sits at the bottom of
    // the new output range, 0.2 x 255 = 51.
    EXPECT_EQ(px8(made->output, 0, 0)[0], 51);
}
