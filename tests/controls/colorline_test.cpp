#include "controls/colorline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control_test_support.h"
#include "foundation/text_file.h"

namespace
{

colorline_record two_stops(int r0, int g0, int b0, int r1, int g1, int b1, int transition, int path)
{
    colorline_record line{};
    init_default_colorline(&line);
    const int c[2][3] = {{r0, g0, b0}, {r1, g1, b1}};
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 3; i++)
            line.color[s][i] = c[s][i];
    line.transition[0] = transition;
    line.path[0] = path;
    return line;
}

std::u16string format(const colorline_record &line)
{
    std::vector<char16_t> text(colorline_text_size);
    format_colorline(text.data(), text.size(), &line);
    return text.data();
}

} // namespace

TEST(colorline, default_line_samples_to_a_grey_ramp)
{
    colorline_record line{};
    init_default_colorline(&line);
    EXPECT_EQ(get_colorline_image_type(&line), 2);
    int rgb[256][3];
    sample_colorline_rgb8(&line, rgb, 256);
    for (int k = 0; k < 256; k++)
    {
        ASSERT_EQ(rgb[k][0], k);
        ASSERT_EQ(rgb[k][2], k);
    }
    std::vector<uint16_t> r(256), g(256), b(256);
    sample_colorline_rgb16(&line, r.data(), g.data(), b.data(), 256);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(g[255], 65535);
    EXPECT_EQ(b[1], 257);
    std::vector<uint8_t> r8(3), g8(3), b8(3);
    sample_colorline_rgb8_planes(&line, r8.data(), g8.data(), b8.data(), 3);
    EXPECT_EQ(r8[1], 128);
    line.color[1][0] = 200;
    EXPECT_EQ(get_colorline_image_type(&line), 3);
}

TEST(colorline, step_transitions)
{
    // lstep: the end colour everywhere but exactly at the left stop.
    colorline_record l = two_stops(10, 10, 10, 200, 200, 200, 0, 5);
    int rgb[5][3];
    sample_colorline_rgb8(&l, rgb, 5);
    EXPECT_EQ(rgb[0][0], 10);
    EXPECT_EQ(rgb[1][0], 200);
    EXPECT_EQ(rgb[4][0], 200);
    // rstep: the start colour but exactly at the right stop, whatever the path.
    colorline_record r = two_stops(10, 10, 10, 200, 200, 200, 2, 7);
    sample_colorline_rgb8(&r, rgb, 5);
    EXPECT_EQ(rgb[3][0], 10);
    EXPECT_EQ(rgb[4][0], 200);
    // cstep: the start colour up to the middle.
    colorline_record c = two_stops(10, 10, 10, 200, 200, 200, 1, 5);
    sample_colorline_rgb8(&c, rgb, 5);
    EXPECT_EQ(rgb[2][0], 10);
    EXPECT_EQ(rgb[3][0], 200);
}

TEST(colorline, sine_blends_slowly_at_the_ends)
{
    colorline_record s = two_stops(0, 0, 0, 255, 255, 255, 4, 5);
    int rgb[5][3];
    sample_colorline_rgb8(&s, rgb, 5);
    EXPECT_EQ(rgb[1][0], 37); // (1 - cos(pi / 4)) / 2 x 255
    EXPECT_NEAR(rgb[2][0], 128, 1);
}

TEST(colorline, hue_paths_go_the_chosen_way)
{
    // Equal hues go once around the circle: half way is the opposite hue.
    for (int path : {6, 7, 8, 9})
    {
        colorline_record red = two_stops(255, 0, 0, 255, 0, 0, 3, path);
        int r, g, b;
        interpolate_colorline8(&red, 1.0, 0.5, 0, &r, &g, &b);
        EXPECT_LT(r, 10) << path;
        EXPECT_GT(g, 200) << path;
        EXPECT_GT(b, 200) << path;
        interpolate_colorline16(&red, 1.0, 0.5, 0, &r, &g, &b);
        EXPECT_LT(r, 2600) << path;
        EXPECT_GT(g, 51000) << path;
    }
    // Red to green counter-clockwise falls through magenta, blue and cyan, at 8 and 16 bits.
    colorline_record ccw = two_stops(255, 0, 0, 0, 255, 0, 3, 7);
    colorline_record cw = two_stops(255, 0, 0, 0, 255, 0, 3, 6);
    int r, g, b;
    interpolate_colorline8(&ccw, 1.0, 0.5, 0, &r, &g, &b);
    EXPECT_EQ(b, 255);
    EXPECT_LT(r, 10);
    EXPECT_LT(g, 10);
    interpolate_colorline16(&ccw, 1.0, 0.5, 0, &r, &g, &b);
    EXPECT_EQ(b, 65535);
    EXPECT_LT(r, 2600);
    EXPECT_LT(g, 2600);
    interpolate_colorline8(&ccw, 1.0, 0.25, 0, &r, &g, &b);
    EXPECT_GT(r, 240); // magenta on the way
    EXPECT_LT(g, 10);
    EXPECT_GT(b, 240);
    interpolate_colorline8(&cw, 1.0, 0.5, 0, &r, &g, &b);
    EXPECT_GT(r, 240); // clockwise passes yellow
    EXPECT_GT(g, 240);
    EXPECT_LT(b, 10);
}

TEST(colorline, evaluation_stays_within_the_stops)
{
    // The last stop below 1: later samples take the end colour, nothing past the stops is read.
    colorline_record line = two_stops(0, 0, 0, 100, 100, 100, 3, 5);
    line.position[1] = 0.5;
    for (int i = 2; i < 256; i++)
        line.position[i] = NAN;
    int rgb[11][3];
    sample_colorline_rgb8(&line, rgb, 11);
    EXPECT_EQ(rgb[5][0], 100);
    EXPECT_EQ(rgb[10][0], 100);
    // A segment of no width and bad numbers in a record made in code give defined colours.
    line.position[1] = 0.0;
    line.path[0] = 42;
    line.transition[0] = -3;
    sample_colorline_rgb8(&line, rgb, 11);
    EXPECT_EQ(rgb[0][0], 0);
    EXPECT_EQ(rgb[10][0], 100);
    line.count = 1;
    sample_colorline_rgb8(&line, rgb, 3);
    EXPECT_EQ(rgb[2][1], 0);
}

TEST(colorline, parts_sample_what_the_whole_samples)
{
    // Five stops, one out of order and one segment of no width, over both scales: any split of
    // the positions gives the samples of one pass.
    colorline_record line{};
    init_default_colorline(&line);
    line.count = 5;
    const double positions[5] = {0.0, 0.3, 0.2, 0.2, 1.0};
    for (int s = 0; s < 5; s++)
    {
        line.position[s] = positions[s];
        for (int i = 0; i < 3; i++)
            line.color[s][i] = (s * 97 + i * 41) % 256;
        if (s < 4)
            line.transition[s] = s % 5, line.path[s] = 5 + s;
    }
    constexpr int n = 1000;
    std::vector<int> whole8(3 * n), whole32(3 * n);
    sample_colorline_rgb8(&line, reinterpret_cast<int(*)[3]>(whole8.data()), n);
    sample_colorline_rgb32(&line, reinterpret_cast<int(*)[3]>(whole32.data()), n);
    for (int part : {1, 7, 250, 333})
    {
        std::vector<int> parts8(3 * n, -1), parts32(3 * n, -1);
        for (int first = 0; first < n; first += part)
        {
            sample_colorline_rgb8_part(&line, reinterpret_cast<int(*)[3]>(parts8.data()), n, first, first + part);
            sample_colorline_rgb32_part(&line, reinterpret_cast<int(*)[3]>(parts32.data()), n, first, first + part);
        }
        EXPECT_EQ(parts8, whole8) << part;
        EXPECT_EQ(parts32, whole32) << part;
    }
}

TEST(colorline, samples_are_the_point_evaluation_of_their_segment)
{
    // Straight RGB segments (transition 3, paths 5 and out of range) among steps, a sine, hue
    // paths, a segment of no width and one out of order, at both scales.
    colorline_record line{};
    init_default_colorline(&line);
    line.count = 8;
    const double positions[8] = {0.0, 0.15, 0.4, 0.4, 0.55, 0.5, 0.8, 1.0};
    const int transitions[7] = {3, 3, 3, 0, 3, 4, 3}, paths[7] = {5, 0, 5, 5, 12, 5, 7};
    for (int s = 0; s < 8; s++)
    {
        line.position[s] = positions[s];
        for (int i = 0; i < 3; i++)
            line.color[s][i] = (s * 89 + i * 53 + 7) % 256;
        if (s < 7)
            line.transition[s] = transitions[s], line.path[s] = paths[s];
    }
    line.color[2][1] = 300; // clamped to 255
    constexpr int n = 4099;
    std::vector<int> samples8(3 * n), samples32(3 * n);
    sample_colorline_rgb8(&line, reinterpret_cast<int(*)[3]>(samples8.data()), n);
    sample_colorline_rgb32(&line, reinterpret_cast<int(*)[3]>(samples32.data()), n);
    int a = 0, wrong = 0;
    for (int k = 0; k < n && wrong < 5; k++)
    {
        const double x = double(k) / (n - 1);
        while (x > line.position[a + 1] && a < line.count - 2)
            a++;
        int want8[3], want16[3];
        interpolate_colorline8(&line, 1.0, x, a, &want8[0], &want8[1], &want8[2]);
        interpolate_colorline16(&line, 1.0, x, a, &want16[0], &want16[1], &want16[2]);
        for (int i = 0; i < 3; i++)
            if (samples8[size_t(3 * k + i)] != want8[i] || samples32[size_t(3 * k + i)] != want16[i])
                ADD_FAILURE() << "sample " << k << " channel " << i, wrong++;
    }
}

TEST(colorline, text_form)
{
    colorline_record line{};
    init_default_colorline(&line);
    EXPECT_EQ(format(line), u"2 0 5 3 0 1 0 0 ffffff");
    line.count = 3;
    line.position[1] = 0.5;
    line.position[2] = 1.0;
    line.color[1][0] = 255;
    line.color[1][1] = 0;
    line.color[1][2] = 0;
    line.color[2][0] = line.color[2][1] = line.color[2][2] = 0;
    line.transition[1] = 4;
    line.path[1] = 9;
    const std::u16string text = format(line);
    EXPECT_EQ(text, u"3 0 5 3 0 0.5 9 4 ff 1 0 0 0");
    split_line split(u"wave 1 colorline " + text + u" amount 1");
    colorline_record back{};
    init_default_colorline(&back);
    ASSERT_FALSE(parse_colorline_arg(split.count(), split.tokens(), u"colorline", &back));
    EXPECT_EQ(format(back), text);
    int position = 3;
    ASSERT_FALSE(parse_colorline_at(split.count(), split.tokens(), &position, &back));
    EXPECT_EQ(position, 3 + 1 + 12);
}

TEST(colorline, full_line_writes_and_reads_its_spare_numbers_safely)
{
    colorline_record line{};
    line.count = 256;
    for (int i = 0; i < 256; i++)
    {
        line.position[i] = i / 255.0;
        line.color[i][0] = i;
        if (i < 255)
        {
            line.transition[i] = 3;
            line.path[i] = 6;
        }
    }
    const std::u16string text = format(line);
    EXPECT_EQ(text.substr(text.size() - 9), u" 1 5 3 ff");
    split_line split(u"k " + text);
    colorline_record back{};
    ASSERT_FALSE(parse_colorline_arg(split.count(), split.tokens(), u"k", &back));
    EXPECT_EQ(back.count, 256);
    EXPECT_EQ(back.path[254], 6);
    EXPECT_EQ(back.color[255][0], 255);
}

TEST(colorline, bad_text_leaves_the_line_alone)
{
    const char16_t *lines[] = {
        u"k 1 0 5 3 0",            // one stop
        u"k 300 0 5 3 0 1 5 3 ff", // too many
        u"k 2 0 10 3 0 1 5 3 ff",  // path of a segment in use
        u"k 2 0 5 5 0 1 5 3 ff",   // transition
        u"k 2 0 5 -1 0 1 5 3 ff",
        u"k 2 0 5 3 0 1 5 3",        // runs out
        u"k 2 0 5 3 0 1 5 3 fg",     // not hex
        u"k 2 x 5 3 0 1 5 3 ff",     // not a number
        u"k 2 1e999 5 3 0 1 5 3 ff", // not a finite position
        u"k",
    };
    for (const char16_t *text : lines)
    {
        split_line split(text);
        colorline_record line{};
        init_default_colorline(&line);
        line.color[0][1] = 77;
        EXPECT_TRUE(parse_colorline_arg(split.count(), split.tokens(), u"k", &line)) << utf16_to_utf8(text);
        EXPECT_EQ(line.count, 2);
        EXPECT_EQ(line.color[0][1], 77);
        EXPECT_EQ(line.path[0], 5);
        EXPECT_EQ(line.position[1], 1.0);
    }
    // The last stop's spare numbers are not checked: old lines carry whatever was there.
    split_line split(u"k 2 0 5 3 0 1 0 0 ffffff");
    colorline_record line{};
    EXPECT_FALSE(parse_colorline_arg(split.count(), split.tokens(), u"k", &line));
}
