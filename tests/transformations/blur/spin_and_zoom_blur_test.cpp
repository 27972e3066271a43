// Spin Blur and Zoom Blur through their run entries: what leaves the image as it is, the samples
// of a limited arc, the segments of the three zoom directions, centres far off the image, the
// ranges a line may give, and every pixel against the rule computed plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "image/point_samplers.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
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

namespace
{

struct centred_case
{
    bool spin;
    double blur, step, xc, yc;
    int direction;
};

// One pixel of a centred blur computed plainly: each sample's angle (or place along the segment)
// from its index, its position from that, the point sampler where the position lies in the image,
// integer means.  A pixel with no sample inside keeps its value, as a pixel too near the centre
// does.
void reference_centred_pixel(const pixel_buffer &in, const centred_case &c, int32_t x, int32_t y, int out[3])
{
    const bool wide = in.type == pixel_type_gray16 || in.type == pixel_type_rgb48;
    const int channels = in.type == pixel_type_rgb24 || in.type == pixel_type_rgb48 ? 3 : 1;
    for (int k = 0; k < channels; k++)
        out[k] = wide ? reinterpret_cast<const uint16_t *>(in.rows[y])[x * channels + k] : in.rows[y][x * channels + k];
    const double right = in.width - 1, top = in.height - 1, cx = right * c.xc, cy = top * c.yc;
    const int limit = c.step > 0 ? int(std::lround(3 / c.step)) : 0;
    double x0 = x, y0 = y, x1 = x, y1 = y, start = 0, end = 0, r = 0;
    int n = 0;
    if (c.spin)
    {
        const double angle = c.blur * std::numbers::pi / 180, h = angle / 2;
        r = std::hypot(x - cx, y - cy);
        if (r == 0)
            return;
        const double a = std::atan2(y - cy, x - cx);
        start = a - h, end = a + h;
        n = int(std::lround(r * angle));
    }
    else
    {
        const double ex = (x - cx) * c.blur, ey = (y - cy) * c.blur;
        if (c.direction != 2)
            x0 = x - ex, y0 = y - ey;
        if (c.direction != 1)
            x1 = x + ex, y1 = y + ey;
        n = int(std::lround(std::hypot(x1 - x0, y1 - y0)));
    }
    if (limit > 0)
        n = std::min(n, limit);
    if (n < 2)
        return;
    int64_t sums[3] = {}, count = 0;
    for (int j = 0; j < n; j++)
    {
        double sx, sy;
        if (c.spin)
        {
            const double t = start + j * (end - start) / (n - 1);
            sx = std::cos(t) * r + cx, sy = std::sin(t) * r + cy;
        }
        else
            sx = x0 + j * (x1 - x0) / (n - 1), sy = y0 + j * (y1 - y0) / (n - 1);
        if (!(sx >= 0 && sx <= right && sy >= 0 && sy <= top))
            continue;
        int v[3] = {};
        switch (in.type)
        {
        case pixel_type_gray8: v[0] = sample_gray8(&in, sx, sy, 0); break;
        case pixel_type_gray16: v[0] = sample_gray16(&in, sx, sy, 0); break;
        case pixel_type_rgb24: sample_rgb24(&in, sx, sy, &v[2], &v[1], &v[0], 0, 0, 0); break;
        default: sample_rgb48(&in, sx, sy, &v[2], &v[1], &v[0], 0, 0, 0); break;
        }
        for (int k = 0; k < channels; k++)
            sums[k] += v[k];
        count++;
    }
    if (count)
        for (int k = 0; k < channels; k++)
            out[k] = int(sums[k] / count);
}

std::u16string centred_line(const centred_case &c)
{
    char text[160];
    if (c.spin)
        std::snprintf(text, sizeof text, "spin_blur 0 blur %.17g step_size %.17g xc %.17g yc %.17g", c.blur, c.step,
                      c.xc, c.yc);
    else
        std::snprintf(text, sizeof text, "zoom_blur 0 blur %.17g step_size %.17g xc %.17g yc %.17g direction %d",
                      c.blur, c.step, c.xc, c.yc, c.direction);
    return utf8_to_utf16(text);
}

} // namespace

// Every pixel against the plain rule.  Centres on a pixel, on the image's edge and off it, and a
// quarter, half and whole turn put many samples exactly on the edges, where the last bit of a
// position decides whether it counts.
TEST_F(centred_blur_test, every_pixel_follows_the_rule_with_samples_on_the_edges)
{
    const centred_case cases[] = {
        {true, 40, 0.25, 0.5, 0.5, 0},  {true, 90, 0, 0.5, 0.5, 0},    {true, 180, 0, 0, 0, 0},
        {true, 360, 0.25, 1, 0.5, 0},   {true, 30, 0, 0.5, -2, 0},     {false, 0.3, 0, 1.3, -0.2, 0},
        {false, 0.5, 0, 0, 1, 1},       {false, 0.25, 0, 0.5, 0.5, 2}, {false, 0.5, 0.5, 0.5, 0, 0},
        {false, 0.5, 0, 0.25, 0.75, 0},
    };
    // The last size is that of the inputs every_transformation_test records these lines on.
    const int32_t sizes[][2] = {{64, 48}, {41, 31}, {96, 64}};
    for (const auto &size : sizes)
        for (uint32_t type : {pixel_type_gray16, pixel_type_rgb24})
        {
            pixel_buffer &in = input(type, size[0], size[1]);
            fill_pattern(&in, 0x5eed);
            const int channels = type == pixel_type_rgb24 ? 3 : 1;
            for (const centred_case &c : cases)
            {
                const std::u16string line = centred_line(c);
                ASSERT_EQ(run(line), 0);
                int64_t differing = 0;
                for (int32_t y = 0; y < in.height; y++)
                    for (int32_t x = 0; x < in.width; x++)
                    {
                        int want[3];
                        reference_centred_pixel(in, c, x, y, want);
                        for (int k = 0; k < channels; k++)
                        {
                            const int got = type == pixel_type_gray16 ? px16(result->output, x, y)[k]
                                                                      : px8(result->output, x, y)[k];
                            if (got != want[k] && differing++ < 3)
                                ADD_FAILURE() << utf16_to_utf8(line) << " on " << size[0] << "x" << size[1] << " type "
                                              << type << " at " << x << "," << y << ": " << got << " not " << want[k];
                        }
                    }
                EXPECT_EQ(differing, 0) << utf16_to_utf8(line) << " on " << size[0] << "x" << size[1];
            }
        }
    // White stays white: a corner pixel whose samples all fall just outside keeps its value rather
    // than turning black.
    pixel_buffer &white = input(pixel_type_rgb24, 64, 48);
    for (int32_t y = 0; y < 48; y++)
        std::memset(white.rows[y], 255, 3 * 64);
    for (const char16_t *line :
         {u"spin_blur 0 blur 40 step_size 0.25 xc 0.5 yc 0.5", u"zoom_blur 0 blur 0.3 step_size 0 xc 1.3 yc -0.2"})
    {
        ASSERT_EQ(run(line), 0);
        for (int32_t y = 0; y < 48; y++)
            for (int32_t x = 0; x < 64; x++)
                ASSERT_EQ(px8(result->output, x, y)[0] + px8(result->output, x, y)[1] + px8(result->output, x, y)[2],
                          765)
                    << utf16_to_utf8(std::u16string(line)) << " at " << x << "," << y;
    }
}
