// Spin Blur and Zoom Blur through their run entries: what leaves the image as it is, the samples
// of a limited arc, the segments of the three zoom directions, centres far off the image and
// the ranges a line may give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "image/point_samplers.h"
#include "platform/backend/headless.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class centred_blur_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Blur", 1);
    }

    pixel_buffer &input(uint32_t type, int32_t width, int32_t height)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        return source->output;
    }

    uint8_t run(const std::u16string &line)
    {
        return run_line(run_entry_of(line.substr(0, line.find(u' ')).c_str()), source, result, line);
    }

    void fill_constant(pixel_buffer &b, uint16_t value)
    {
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                *px16(b, x, y) = value;
    }
};

} // namespace

TEST_F(centred_blur_test, nothing_to_blur_leaves_the_image_as_it_is)
{
    pixel_buffer &in = input(pixel_type_rgb24, 31, 23);
    fill_pattern(&in, 3);
    const std::u16string neutral = u" amount v1 0 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033";
    for (const std::u16string &line : {std::u16string(u"spin_blur 0 blur 0"), u"spin_blur 0 blur 40" + neutral,
                                       std::u16string(u"spin_blur 0 blur -90"), std::u16string(u"zoom_blur 0 blur 0"),
                                       u"zoom_blur 0 blur 0.3" + neutral})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(in, result->output)) << std::string(line.begin(), line.end());
    }
}

TEST_F(centred_blur_test, the_centre_and_arcs_under_two_pixels_keep_their_values)
{
    pixel_buffer &in = input(pixel_type_gray8, 41, 41);
    fill_pattern(&in, 8);
    // Centre (20, 20); at 60 degrees an arc of radius 1 is one pixel long.
    for (const char16_t *line : {u"spin_blur 0 blur 60", u"zoom_blur 0 blur 0.5"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_EQ(*px8(result->output, 20, 20), *px8(in, 20, 20)) << std::u16string(line).size();
        EXPECT_EQ(*px8(result->output, 21, 20), *px8(in, 21, 20));
        EXPECT_NE(std::memcmp(result->output.rows[2], in.rows[2], 41), 0);
    }
}

TEST_F(centred_blur_test, a_full_step_averages_the_arcs_start_the_pixel_and_its_end)
{
    pixel_buffer &in = input(pixel_type_gray8, 41, 41);
    fill_pattern(&in, 21);
    ASSERT_EQ(run(u"spin_blur 0 blur 90 step_size 1"), 0);
    // Pixel (35, 20) lies 15 to the right of the centre: its arc runs from -45 to 45 degrees.
    const double d = 15 * std::cos(std::numbers::pi / 4);
    const int expected =
        (sample_gray8(&in, 20 + d, 20 - d, 0) + *px8(in, 35, 20) + sample_gray8(&in, 20 + d, 20 + d, 0)) / 3;
    EXPECT_EQ(*px8(result->output, 35, 20), expected);
}

TEST_F(centred_blur_test, zoom_in_and_out_take_the_centre_side_and_the_far_side_of_the_segment)
{
    // A ramp along x; the pixel 16 right of the centre has a segment of 2 x 8 pixels.
    pixel_buffer &in = input(pixel_type_gray8, 41, 5);
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 41; x++)
            *px8(in, x, y) = uint8_t(5 * x);
    const struct
    {
        int direction;
        double x0, x1;
    } cases[] = {{0, 28, 44}, {1, 28, 36}, {2, 36, 44}};
    for (const auto &c : cases)
    {
        ASSERT_EQ(run(u"zoom_blur 0 blur 0.5 direction " + std::u16string(1, char16_t(u'0' + c.direction))), 0);
        // Samples past the right edge are left out of the mean.
        int sum = 0, n = int(std::lround(c.x1 - c.x0)), k = 0;
        for (int j = 0; j < n; j++)
        {
            const double x = c.x0 + j * (c.x1 - c.x0) / (n - 1);
            if (x <= 40)
                sum += sample_gray8(&in, x, 2, 0), k++;
        }
        EXPECT_EQ(*px8(result->output, 36, 2), sum / k) << c.direction;
    }
}

TEST_F(centred_blur_test, a_centre_far_off_the_image_averages_only_the_samples_inside)
{
    pixel_buffer &in = input(pixel_type_gray16, 60, 40);
    fill_constant(in, 51234);
    for (const char16_t *line : {u"spin_blur 0 blur 360 xc -3 yc 0.5", u"spin_blur 0 blur 20 xc 900 yc -700",
                                 u"zoom_blur 0 blur 0.5 xc 40 yc 40", u"zoom_blur 0 blur 0.5 xc -1000 yc 0"})
    {
        ASSERT_EQ(run(line), 0);
        for (int32_t y = 0; y < 40; y++)
            for (int32_t x = 0; x < 60; x++)
                ASSERT_EQ(*px16(result->output, x, y), 51234) << x << "," << y << " " << std::u16string(line).size();
    }
    // Far away, the arcs through the image are nearly straight: a ramp across them stays a
    // ramp, and no row turns black.
    fill_pattern(&in, 4);
    ASSERT_EQ(run(u"spin_blur 0 blur 30 xc 0.5 yc -900"), 0);
    for (int32_t y = 0; y < 40; y++)
        EXPECT_NE(*px16(result->output, 30, y), 0);
}

TEST_F(centred_blur_test, lines_outside_the_windows_ranges_are_refused_or_read_as_the_default)
{
    pixel_buffer &in = input(pixel_type_gray8, 20, 20);
    fill_pattern(&in, 6);
    message_capture boxes;
    for (const char16_t *line : {u"spin_blur 0 blur -400", u"spin_blur 0 blur 30 step_size 2", u"zoom_blur 0 blur 0.7",
                                 u"spin_blur 0 blur 30 xc 1e9"})
    {
        bool answered = false;
        headless_set_idle_hook(
            [](void *done)
            {
                HWND dialog = GetActiveWindow();
                if (!dialog || *static_cast<bool *>(done))
                    return;
                *static_cast<bool *>(done) = true;
                SendMessageW(dialog, WM_COMMAND, 101, (LPARAM)GetDlgItem(dialog, 101));
            },
            &answered);
        EXPECT_NE(run(line), 0) << std::u16string(line).size();
        headless_set_idle_hook(nullptr, nullptr);
    }
    std::u16string shown;
    for (const std::u16string &text : boxes.texts)
        shown += text + u"\n";
    EXPECT_EQ(std::count_if(boxes.texts.begin(), boxes.texts.end(),
                            [](const std::u16string &text) { return text.find(u"Illegal") != text.npos; }),
              4)
        << std::string(shown.begin(), shown.end());
    // A direction out of range reads as in and out.
    ASSERT_EQ(run(u"zoom_blur 0 blur 0.3 direction 0"), 0);
    test_buffer both;
    ASSERT_FALSE(copy_pixel_buffer(&result->output, both.get()));
    ASSERT_EQ(run(u"zoom_blur 0 blur 0.3 direction 7"), 0);
    EXPECT_TRUE(same_rows(both.b, result->output));
}
