// Add Border: its line (widths in five units, the constraint, refused widths), the output's size
// and placement, the colour and image borders, the outline shapes and roughness, the mask's
// softening and the values a command line may carry that the window never makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/numeric_kernels.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/overlays/border_core.h"
#include "transformations/transformation_descriptor.h"

// Declares add_border_transformation, whose window member rewrite uses. It stands outside the
// unnamed namespace, where a declaration would name something belonging to this file alone.
TRANSFORMATION_DESCRIPTOR(add_border);

namespace
{

// Fixture that drives Add Border in two ways: run_border produces pixels in bordered, and rewrite
// only reads keys and writes the line back. Both take the input from source, so a test sets that
// up first.
class add_border_test : public run_entry_test
{
protected:
    add_border_test() : run_entry_test(u"add_border", u"Add Border", 100, 50) {}

    // The result image, made anew for each test but shared by all runs within one, so each run
    // replaces the output of the run before.
    image *bordered = nullptr;

    void SetUp() override
    {
        // The base must be set up first, because bordered is placed after the source it provides.
        run_entry_test::SetUp();
        bordered = after(source, u"Add Border", 0, 1);
    }

    // Returns 0 on success. keys follows the line's head directly and so starts with a space, or
    // is empty for the defaults.
    uint8_t run_border(const std::u16string &keys)
    {
        return run_line(run_entry_of(u"add_border"), source, bordered, u"add_border 0" + keys);
    }

    // The line a replay of keys writes back.
    std::u16string rewrite(const std::u16string &keys)
    {
        arg_list args;
        const std::u16string line = u"add_border 0" + keys;
        split_args(&args, line.c_str());
        char16_t out[2048];
        // source is passed along with the parsed tokens; no border is drawn, so bordered stays as
        // it was.
        rewrite_transformation_line(add_border_transformation.window, source, args.count, args.tokens, out, 2048);
        return out;
    }

    // Replaces the source by a picture of one level. It fills bytes and not samples, so at 16 bits
    // the level 90 would become 90 x 257.
    void flat(uint32_t type, int32_t w, int32_t h, uint8_t level, double dpi = 72.0)
    {
        // The old pixels are released first because tests call this repeatedly on the same source.
        free_pixel_buffer(&source->output);
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, w, h, dpi));
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < int32_t(source->output.row_bytes); x++)
                source->output.rows[y][x] = level;
    }
};

// Looks for a part of the line, so a test can check the keys it cares about without spelling out
// the rest.
bool contains(const std::u16string &line, const char16_t *part)
{
    return line.find(part) != line.npos;
}

// Each case checks both the text written back and the output's size. Units 0 are percentages of
// the matching side: 10 and 10 on 200 x 100 add 20 and 10 pixels. Units 2 go through the
// resolution: 0.5 at 300 dpi is 150 pixels a side, so 200 x 100 becomes 500 x 400.
TEST_F(add_border_test, widths_read_and_write_in_their_units)
{
    // A width may be a product, as 2*25 shows, and -0 is written back as 0. With constrain 1 the
    // left width sets all four; with constrain 2 it sets top and right, while the bottom keeps its
    // own 40, giving 10 + 20 + 40 = 70 rows.
    struct
    {
        int32_t w, h;
        double dpi;
        const char16_t *keys, *written;
        int32_t out_w, out_h;
    } cases[] = {
        {200, 100, 72, u" constrain 0", u"left 0 top 0 right 0 bottom 0", 200, 100},
        {200, 100, 72, u" units 0 constrain 0 left 10 top 10", u"left 10 top 10 right 0 bottom 0", 220, 110},
        {200, 100, 300, u" units 2 left 0.5", u"units 2 constrain 1 left 0.5 top 0.5", 500, 400},
        {200, 100, 72, u" constrain 0 left 2*25", u"left 50 top 0", 250, 100},
        {20, 10, 72, u" constrain 0 left -0", u"left 0 top 0", 20, 10},
        {20, 10, 72, u" constrain 0 left 2000", u"left 2000 top 0", 2020, 10},
        {20, 10, 72, u" constrain 1 left 20 right 5 top 5 bottom 5", u"left 20 top 20 right 20 bottom 20", 60, 50},
        {20, 10, 72, u" constrain 2 left 20 bottom 40", u"left 20 top 20 right 20 bottom 40", 60, 70},
    };
    for (const auto &c : cases)
    {
        flat(pixel_type_gray8, c.w, c.h, 90, c.dpi);
        const std::u16string line = rewrite(c.keys);
        EXPECT_TRUE(contains(line, c.written)) << utf16_to_utf8(line);
        ASSERT_EQ(run_border(c.keys), 0) << utf16_to_utf8(c.keys);
        EXPECT_EQ(bordered->output.width, c.out_w) << utf16_to_utf8(c.keys);
        EXPECT_EQ(bordered->output.height, c.out_h) << utf16_to_utf8(c.keys);
    }
    // None of the accepted widths, the largest of 2000 included, may raise a message.
    EXPECT_EQ(reported_text(), "");
}

// One bad width throws away the good ones too: left 7 is valid but is written back as 0. Reading
// still goes on, as shape and radius after the bad value arrive.
TEST_F(add_border_test, a_bad_width_keeps_all_four_and_later_keys_are_read)
{
    struct
    {
        const char16_t *keys;
        const char *message;
    } cases[] = {
        {u" constrain 0 left 7 top x shape 1 radius 20", "Illegal number: x"},
        {u" constrain 0 left 7 top -1 shape 1 radius 20", "Negative values are illegal: -1"},
        {u" constrain 0 left 2001 shape 1 radius 20", "Border width out of range: 2001"},
    };
    flat(pixel_type_gray8, 20, 10, 90);
    for (const auto &c : cases)
    {
        const std::u16string line = rewrite(c.keys);
        EXPECT_TRUE(contains(line, u"left 0 top 0 right 0 bottom 0")) << utf16_to_utf8(line);
        EXPECT_TRUE(contains(line, u"shape 1 softness 0 radius 20")) << utf16_to_utf8(line);
        EXPECT_TRUE(reported(c.message)) << c.message;
    }
}

// Pins the full line written for no keys at all, so a changed default or a reordered key shows up
// here. A short colour is written back as given, ff, without leading zeros.
TEST_F(add_border_test, colour_key_and_defaults)
{
    flat(pixel_type_gray8, 20, 10, 90);
    EXPECT_EQ(rewrite(u""), u"add_border 0 units 1 constrain 1 left 0 top 0 right 0 bottom 0 color ffffff scale 1 "
                            u"shape 0 softness 0 radius 0 roundness 1 roughness_type 0 roughness_amount 0 "
                            u"roughness_scale 0.5 seed 1234567 display 1 auto_preview 1");
    EXPECT_TRUE(contains(rewrite(u" color ff"), u" color ff scale"));
}

// Rows count from the bottom, so the input's row y lands at y + 40, the bottom width, and column x
// at x + 10. The output is 100 + 30 by 50 + 70 pixels.
TEST_F(add_border_test, widths_place_the_input_and_fill_the_rest_with_the_colour)
{
    pixel_buffer &in = input(pixel_type_rgb24, 100, 50);
    ASSERT_EQ(run_border(u" constrain 0 left 10 right 20 top 30 bottom 40 color ff"), 0);
    const pixel_buffer &out = bordered->output;
    ASSERT_EQ(out.type, pixel_type_rgb24);
    ASSERT_EQ(out.width, 130);
    ASSERT_EQ(out.height, 120);
    for (int32_t y : {1, 25, 48})
        for (int32_t x : {1, 50, 98})
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(out.rows[y + 40][3 * (x + 10) + c], in.rows[y][3 * x + c]) << x << ", " << y;
    // Pure red border (B, G, R) all round.
    for (auto [x, y] : {std::pair{0, 0}, {9, 60}, {110, 60}, {60, 39}, {60, 90}, {129, 119}})
    {
        EXPECT_EQ(out.rows[y][3 * x], 0);
        EXPECT_EQ(out.rows[y][3 * x + 2], 255);
    }
}

// With all widths 0 and the plain shape the input comes through unchanged, 16-bit colour included.
// A gray input stays gray while the border colour is gray, and becomes rgb24 once the colour is
// red.
TEST_F(add_border_test, neutral_settings_copy_and_colours_choose_the_type)
{
    input(pixel_type_rgb48, 30, 20);
    ASSERT_EQ(run_border(u""), 0);
    EXPECT_TRUE(same_rows(bordered->output, source->output));

    flat(pixel_type_gray8, 30, 20, 90);
    // Only left is given, but the default constrain 1 puts 5 pixels on all sides.
    ASSERT_EQ(run_border(u" left 5"), 0);
    EXPECT_EQ(bordered->output.type, pixel_type_gray8);
    EXPECT_EQ(bordered->output.rows[0][0], 255);
    ASSERT_EQ(run_border(u" left 5 color ff"), 0);
    EXPECT_EQ(bordered->output.type, pixel_type_rgb24);
    // Pixel (15, 10) of the output is (10, 5) of the input, whose gray 90 must survive the change
    // to colour.
    EXPECT_EQ(bordered->output.rows[10][3 * 15], 90);
    EXPECT_EQ(bordered->output.rows[0][2], 255);
    EXPECT_EQ(bordered->output.rows[0][0], 0);
}

TEST_F(add_border_test, values_outside_the_window_lists_fail_with_a_text)
{
    flat(pixel_type_gray8, 30, 20, 90);
    for (const char16_t *keys : {u" left 5 scale 0", u" left 5 scale -2", u" units 7 left 5", u" left 5 shape 9",
                                 u" left 5 roughness_type 8", u" left 5 roughness_amount -0.5",
                                 u" left 5 roughness_amount 1.5", u" left 5 softness 300"})
    {
        // Cleared before each run, so that the text of the case before cannot satisfy the check
        // below.
        bordered->error_text[0] = 0;
        EXPECT_NE(run_border(keys), 0) << utf16_to_utf8(keys);
        EXPECT_NE(bordered->error_text[0], 0) << utf16_to_utf8(keys);
    }
    reported_text();
}

// A tile of side 3 repeats every 2 pixels in both directions, so its last column and row are not
// shown. Row 5 uses tile row 5 % 2 = 1 and reads 15, 55, 15, 55 and so on.
TEST_F(add_border_test, a_border_image_tiles_from_the_bottom_left)
{
    pixel_buffer tile{};
    ASSERT_FALSE(alloc_pixel_buffer(&tile, pixel_type_gray8, 3, 3, 72));
    // The levels differ in all nine pixels, 10 to 100, so a wrong row or column cannot give the
    // expected value by chance.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            tile.rows[y][x] = uint8_t(10 + 40 * x + 5 * y);
    uint8_t row[12];
    for (int32_t a : {0, 1, 2, 5})
    {
        fill_border_row(row, 12, pixel_type_gray8, 0, 0, 0, &tile, a, 1.0);
        for (int c = 0; c + 2 < 12; c++)
            EXPECT_EQ(row[c], row[c + 2]) << a << " " << c;
        EXPECT_EQ(row[0], tile.rows[a % 2][0]);
        EXPECT_EQ(row[1], tile.rows[a % 2][1]);
    }
    // One pixel wide and high: its only pixel repeats.
    pixel_buffer dot{};
    // A side of 1 leaves no pixel once the last is dropped, so this size needs its own handling,
    // here also with a scale other than 1.
    ASSERT_FALSE(alloc_pixel_buffer(&dot, pixel_type_gray8, 1, 1, 72));
    dot.rows[0][0] = 77;
    fill_border_row(row, 12, pixel_type_gray8, 0, 0, 0, &dot, 3, 1.5);
    for (uint8_t v : row)
        EXPECT_EQ(v, 77);
    free_pixel_buffer(&tile);
    free_pixel_buffer(&dot);
}

// ---- outline

border_outline_settings shape_of(int32_t shape)
{
    // The values are matched to the fields by position, so a field added or moved in
    // border_outline_settings changes their meaning here. Softness, radius and roughness amount
    // are 0, which gives a smooth outline to start from.
    return {shape, 0, 0, 1.0, roughness_white_noise, 0, 0.5, 1234567};
}

// A rounded shape with radius 0 and an oval with roundness 0 must both fall back to the four plain
// corners, listed from (0, 0) along the bottom edge first.
TEST(border_outline, smooth_shapes_and_their_corners)
{
    std::vector<double> table;
    border_outline o;
    for (auto s : {shape_of(border_rectangle), shape_of(border_rounded), [] { auto s = shape_of(border_oval); s.roundness = 0; return s; }()})
    {
        ASSERT_FALSE(build_border_outline(s, 1000, 800, &table, &o));
        ASSERT_EQ(o.point_count(), 4);
        const double xs[4] = {0, 1000, 1000, 0}, ys[4] = {0, 0, 800, 800};
        for (int i = 0; i < 4; i++)
            EXPECT_TRUE(o.xs[size_t(i)] == xs[i] && o.ys[size_t(i)] == ys[i]) << s.shape << " " << i;
    }
    // Softness 10%: s = 16, 32 pixels in from every edge.
    auto soft = shape_of(border_rectangle);
    soft.softness = 10;
    // The inset is twice the blur radius, 2 x 16 = 32, so the far corner lies at 1000 - 32 = 968
    // and 800 - 32 = 768.
    EXPECT_EQ(get_border_blur_radius(10, 1000, 800), 16);
    ASSERT_FALSE(build_border_outline(soft, 1000, 800, &table, &o));
    EXPECT_EQ(o.xs[0], 32);
    EXPECT_EQ(o.ys[0], 32);
    EXPECT_EQ(o.xs[2], 968);
    EXPECT_EQ(o.ys[2], 768);
    // The inscribed ellipse starts at (cx + Wi/2, cy) and keeps to it.
    ASSERT_FALSE(build_border_outline(shape_of(border_oval), 1000, 800, &table, &o));
    EXPECT_DOUBLE_EQ(o.xs[0], 1000);
    EXPECT_DOUBLE_EQ(o.ys[0], 400);
    // Every 97th point is enough to sample the whole curve. Divided by the half axes 500 and 400,
    // a point on the ellipse satisfies u x u + v x v = 1.
    for (int32_t i = 0; i < o.point_count(); i += 97)
    {
        const double u = (o.xs[size_t(i)] - 500) / 500, v = (o.ys[size_t(i)] - 400) / 400;
        EXPECT_NEAR(u * u + v * v, 1, 1e-3);
    }
    // Radius 100% with no softness: r = 400 and no vertical edges, 2 (Lh + Lv + 2A) points.
    auto round = shape_of(border_rounded);
    round.radius = 100;
    ASSERT_FALSE(build_border_outline(round, 1000, 800, &table, &o));
    // The horizontal edges keep 1000 - 2 x 400 = 200 points and the vertical ones none. A quarter
    // circle of radius 400 is 628.3 long and gives 628, so the total is 2 x (200 + 1256) = 2912.
    EXPECT_EQ(o.point_count(), 2 * (200 + 0 + 2 * 628));
}

// Radius 100 asks for half the full side, 150, but softness 5 shrinks the square to 6 to 294,
// whose half side is 144. An unheld radius would make the arcs overlap.
TEST(border_outline, a_radius_too_large_for_the_softened_square_is_held)
{
    std::vector<double> table;
    border_outline o;
    for (int32_t shape : {border_rounded, border_beveled, border_indented, border_inverse_rounded})
        for (double amount : {0.0, 0.01})
        {
            // Roughness 0 and 0.01 are both tried, as a rough outline is built from many more
            // points.
            auto s = shape_of(shape);
            s.radius = 100, s.softness = 5, s.roughness_amount = amount;
            ASSERT_FALSE(build_border_outline(s, 300, 300, &table, &o));
            ASSERT_GE(o.point_count(), 4);
            // Every point stays within the softened square.
            for (int32_t i = 0; i < o.point_count(); i++)
                ASSERT_TRUE(o.xs[size_t(i)] >= 6 - 5 && o.xs[size_t(i)] <= 294 + 5) << shape << " " << i;
            // xs5 runs parallel to the points, one entry for each, so code that walks both by one
            // index stays in range.
            EXPECT_EQ(o.xs5.size(), o.xs.size());
        }
}

// The same seed must give the same outline on every build, so that a replayed line draws the same
// border.
TEST(border_outline, roughness_is_seeded_and_points_inward)
{
    auto s = shape_of(border_rectangle);
    s.roughness_amount = 0.05;
    s.roughness_type = roughness_white_noise;
    // Two separate tables, so the second build has to draw its own numbers and cannot reuse those
    // of the first.
    std::vector<double> t1, t2;
    border_outline a, b;
    ASSERT_FALSE(build_border_outline(s, 400, 300, &t1, &a));
    ASSERT_FALSE(build_border_outline(s, 400, 300, &t2, &b));
    EXPECT_EQ(a.xs, b.xs);
    EXPECT_EQ(a.ys, b.ys);
    // A rough rectangle has one point for each pixel of its perimeter, 1400 here, where the smooth
    // one has four.
    EXPECT_EQ(a.point_count(), 2 * (400 + 300));
    // Bottom-edge points move up, never below the edge.
    for (int32_t i = 1; i < 400; i++)
        ASSERT_GE(a.ys[size_t(i)], 0.0);
    // Seed 0: an all-zero table, no displacement.
    s.seed = 0;
    // A fresh table again, so that numbers drawn for the earlier seed cannot be taken up for seed
    // 0.
    std::vector<double> t0;
    ASSERT_FALSE(build_border_outline(s, 400, 300, &t0, &a));
    for (int32_t i = 0; i < a.point_count(); i++)
        ASSERT_EQ(a.roughness_profile[size_t(i)], 0.0);
    // Point 200 lies in the middle of the bottom edge and must stay exactly on it.
    EXPECT_EQ(a.ys[200], 0.0);
}

TEST(border_outline, periodic_profiles)
{
    // Square at scale 0: four periods, each half unmoved and half full.
    std::vector<double> p(401);
    // The 401 points span 400 steps, so a period is 100 long: points in its first half are 0 and
    // in its second half 1, which puts 0 at point 0 and 1 at point 75. The null table shows that
    // periodic types need no random numbers.
    make_roughness_profile(p.data(), 401, roughness_square, 0, nullptr);
    int runs = 0;
    // Counts the rises from 0 to 1, one for each period.
    for (size_t i = 1; i < p.size(); i++)
        runs += p[i] == 1 && p[i - 1] == 0;
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[75], 1);
    // More periods than points: no division by zero, values in range.
    std::vector<double> q(50, -1);
    for (int32_t type : {roughness_sine, roughness_triangle, roughness_sawtooth, roughness_perforated})
    {
        make_roughness_profile(q.data(), 50, type, 1, nullptr);
        for (double v : q)
            ASSERT_TRUE(v >= 0 && v <= 1) << type;
    }
}

// ---- mask

TEST(border_mask, box_average_shrinks_at_the_ends)
{
    // Each value is the mean of up to g neighbours on either side, taken over those that exist and
    // cut to a whole number. In 1, 2, 4 with g 1 the ends use two values, 1.5 becoming 1 and 6 / 2
    // giving 3, and the middle 7 / 3 becomes 2. With g 0 the input is copied.
    struct
    {
        std::vector<uint8_t> in;
        int32_t g;
        std::vector<uint8_t> out;
    } cases[] = {
        {{10, 20, 30, 40, 50}, 1, {15, 20, 30, 40, 45}},
        {{10, 20, 30, 40, 50}, 10, {30, 30, 30, 30, 30}},
        {{0, 255, 0, 0}, 0, {0, 255, 0, 0}},
        {{1, 2, 4}, 1, {1, 2, 3}},
    };
    for (const auto &c : cases)
    {
        std::vector<uint8_t> out(c.in.size());
        box_average_bytes(c.in.data(), out.data(), int32_t(c.in.size()), c.g);
        EXPECT_EQ(out, c.out) << c.g;
    }
}

// Without softening, partial values may appear only where the outline crosses near a pixel, within
// one pixel of its centre.
TEST(border_mask, unsoftened_values_between_lie_on_the_outline)
{
    std::vector<double> table;
    border_outline o;
    ASSERT_FALSE(build_border_outline(shape_of(border_diamond), 60, 40, &table, &o));
    pixel_buffer mask{};
    ASSERT_FALSE(build_border_mask(o, 60, 40, 0, &mask));
    int between = 0;
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 60; x++)
        {
            const int v = mask.rows[y][x];
            if (v == 0 || v == 255)
                continue;
            between++;
            double d = 1e9;
            // The remainder joins the last corner back to the first, so all four sides are
            // measured. Adding 0.5 takes the distance from the pixel's centre.
            for (int i = 0; i < 4; i++)
                d = std::min(d, get_segment_distance_sq(x + 0.5, y + 0.5, o.xs[size_t(i)], o.ys[size_t(i)],
                                                        o.xs[size_t((i + 1) % 4)], o.ys[size_t((i + 1) % 4)]));
            EXPECT_LE(d, 1.0) << x << ", " << y;
        }
    // Without a partial value the distance check above would never have run.
    EXPECT_GT(between, 0);
    // The mask is 0 in the middle, where the picture shows, and 255 outside the diamond, where the
    // border goes.
    EXPECT_EQ(mask.rows[20][30], 0);
    EXPECT_EQ(mask.rows[1][1], 255);
    free_pixel_buffer(&mask);
}

// The softened mask against OpenCV: the two passes of two box averages each are two box blurs of
// side 2g + 1, compared away from the edges, where the windows shrink here and reflect there.
TEST(border_mask, softening_matches_opencv_box_blurs_off_the_edges)
{
    constexpr int32_t w = 160, h = 120, g = 5;
    std::vector<double> table;
    border_outline o;
    ASSERT_FALSE(build_border_outline(shape_of(border_diamond), w, h, &table, &o));
    pixel_buffer hard{}, soft{};
    // Both masks come from the same outline and differ only in the softening, so blurring the hard
    // one should reproduce the soft one.
    ASSERT_FALSE(build_border_mask(o, w, h, 0, &hard));
    ASSERT_FALSE(build_border_mask(o, w, h, g, &soft));
    temp_folder folder;
    std::string raw;
    // Only the w pixels of each row are written, without any padding at its end, because the
    // script reshapes the file as exactly h x w bytes.
    for (int32_t y = 0; y < h; y++)
        raw.append(reinterpret_cast<const char *>(hard.rows[y]), size_t(w));
    write_bytes(folder.file("hard.raw"), raw);
    // The stream is a temporary that is closed at the end of this statement, so the script is
    // complete on disk before Python starts.
    std::ofstream(folder.file("blur.py")) << "import sys, numpy, cv2\n"
                                             "a = numpy.fromfile(sys.argv[1], numpy.uint8).reshape(" << h << ", " << w
                                          << ")\n"
                                             "k = (" << 2 * g + 1 << ", " << 2 * g + 1 << ")\n"
                                             "cv2.blur(cv2.blur(a, k), k).tofile(sys.argv[2])\n";
    const std::string command = "/usr/bin/python3 " + folder.file("blur.py") + " " + folder.file("hard.raw") + " " +
                                folder.file("cv.raw");
    // The test needs /usr/bin/python3 with numpy and OpenCV; if either is missing the script ends
    // with an error and the test fails here rather than being skipped.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = read_bytes(folder.file("cv.raw"));
    // The loops below index the string directly, so its length is made sure of first.
    ASSERT_EQ(expected.size(), size_t(w * h));
    int low = 0, high = 0, between = 0;
    // Two blurs reach 2g = 10 pixels, so a margin of 4g = 20 keeps the different handling of the
    // edges out of the compared area.
    for (int32_t y = 4 * g; y < h - 4 * g; y++)
        for (int32_t x = 4 * g; x < w - 4 * g; x++)
        {
            // The cast to uint8_t matters where char is signed: a byte of 200 would otherwise read
            // as -56.
            const int v = soft.rows[y][x], d = v - int(uint8_t(expected[size_t(y * w + x)]));
            low = std::min(low, d), high = std::max(high, d);
            between += v > 0 && v < 255;
        }
    // Four truncating averages against OpenCV's two rounded blurs: never above, at most two below.
    EXPECT_EQ(high, 0);
    // low and high start at 0, so they record only differences below and above OpenCV's result.
    EXPECT_GE(low, -2);
    EXPECT_GT(between, 500) << "the softened edge lies inside the compared area";
    free_pixel_buffer(&hard);
    free_pixel_buffer(&soft);
}

} // namespace
