// Lines, Arrows, Text: the outline and arrowhead geometry, the drawing on each pixel type, the
// settings line read back on another size, the lines a bad line gives, and the edits.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/text_settings.h"
#include "foundation/args.h"
#include "image/pixel_buffer.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/test_buffer.h"
#include "transformations/overlays/arrow.h"

namespace
{

// Settings with a working line and the lines given, freed with the record.
struct arrow_record
{
    arrow_settings s{};

    arrow_record(int width = 200, int height = 100)
    {
        init_arrow_line(&s.working);
        s.current = -1;
        s.input_width = width, s.input_height = height;
    }
    ~arrow_record()
    {
        free_arrow_lines(&s);
        free_arrow_line(&s.working);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    arrow_record(const arrow_record &) = delete;
    arrow_record &operator=(const arrow_record &) = delete;

    // Builds the line in the working line, stores it after each further point and returns the
    // stored one. Tests then change that stored line directly, while the working line keeps its
    // older values.
    arrow_line &add(std::initializer_list<std::pair<double, double>> points)
    {
        // A line still being worked on is put away before its points are dropped. With current at
        // -1 the first point then begins a new line.
        commit_working_line(&s);
        s.current = -1;
        s.working.point_count = 0;
        for (auto [x, y] : points)
        {
            if (s.working.point_count == 0)
            {
                start_arrow_line(&s, x, y);
                continue;
            }
            const int k = s.working.point_count;
            // Appends in the order given. insert_control_point picks the place by position, so a
            // point near an earlier segment would land in the middle of the line.
            s.working.points = static_cast<arrow_point *>(std::realloc(s.working.points, sizeof(arrow_point) * (k + 1)));
            // realloc leaves the new element uninitialised, so all six fields are set.
            s.working.points[k] = {x, y, 0, 0, 100, 100};
            s.working.point_count++;
            store_working_line(&s);
        }
        return s.lines[s.current];
    }
    // Returns true when the settings line is refused. Faulty values for a single arrow are not a
    // refusal: they give false and leave defaults, so callers must look at the lines too.
    bool parse(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        return parse_arrow_keys(&s, args.count, args.tokens, false);
    }
};

void fill(pixel_buffer *b, int value)
{
    // The value goes into each byte, so a 16-bit sample gets it twice: 0x40 becomes 0x4040.
    for (int y = 0; y < b->height; y++)
        std::memset(b->rows[y], value, size_t(b->row_bytes));
}

TEST(arrow_geometry, flat_ends_and_arrowheads)
{
    arrow_record r;
    arrow_line &line = r.add({{10, 10}, {110, 10}});
    line.color[0] = line.color[1] = line.color[2] = 0;
    test_buffer work(pixel_type_gray8, 130, 30);
    fill(work.get(), 255);
    ASSERT_FALSE(render_arrow_lines(&r.s, work.get()));
    // The default line_width of 5 reaches 5 pixels to each side of the axis, so the bar spans y 5
    // to 15 and x 10 to 110. The loop stays clear of the edges.
    for (int y = 6; y <= 14; y++)
        for (int x = 11; x <= 109; x++)
            ASSERT_EQ(work.b.rows[y][x], 0) << x << "," << y;
    // Two bytes add up to 510 only when both are 255, so both rows are still white.
    for (int x = 0; x < 130; x++)
        EXPECT_EQ(work.b.rows[18][x] + work.b.rows[2][x], 510);
    // These columns lie 3 pixels past the ends. Round caps of radius 5 would reach x 5 and 115 and
    // darken them.
    for (int y = 0; y < 30; y++)
        EXPECT_EQ(work.b.rows[y][7] + work.b.rows[y][113], 510);

    line.heads = 1;
    double *xs, *ys;
    int n;
    build_segment_outline(&line, 0, false, &xs, &ys, &n);
    ASSERT_EQ(n, 7);
    // The tip sits on the end point, so a head does not lengthen the line; the shaft stops at the
    // head's base instead. The head spreads 12.5 to each side (10 - 12.5 = -2.5, 10 + 12.5 = 22.5)
    // and is 12.5 * sqrt(2) = 17.68 long, which puts its base at 92.32.
    const double expected[7][2] = {{10, 15}, {10, 5}, {92.32, 5}, {92.32, -2.5}, {110, 10}, {92.32, 22.5}, {92.32, 15}};
    for (int k = 0; k < 7; k++)
    {
        EXPECT_NEAR(xs[k], expected[k][0], 0.01) << k;
        EXPECT_NEAR(ys[k], expected[k][1], 0.01) << k;
    }
    // A head style the window does not offer draws the normal one.
    line.head_style = 7;
    double *xs7, *ys7;
    int n7;
    build_segment_outline(&line, 0, false, &xs7, &ys7, &n7);
    ASSERT_EQ(n7, 7);
    EXPECT_NEAR(xs7[4], 110, 1e-9);
    EXPECT_NEAR(xs7[2], 92.3223, 1e-3);
    std::free(xs), std::free(ys), std::free(xs7), std::free(ys7);
}

TEST(arrow_rendering, transparency_joins_and_sixteen_bits)
{
    {
        arrow_record r;
        arrow_line &line = r.add({{10, 20}, {60, 20}, {60, 80}});
        line.color[0] = line.color[1] = line.color[2] = 0;
        line.transparency = 50;
        test_buffer work(pixel_type_gray8, 100, 100);
        fill(work.get(), 255);
        ASSERT_FALSE(render_arrow_lines(&r.s, work.get()));
        int full = 0, darker = 0;
        // Black at half transparency over 255 gives 127.5, stored as 128. Blending the two
        // segments one after the other would leave about 64 where they overlap, so any pixel below
        // 128 means the line was not blended as one shape.
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 100; x++)
                full += work.b.rows[y][x] == 128, darker += work.b.rows[y][x] < 128;
        EXPECT_GT(full, 400);
        EXPECT_EQ(darker, 0);
        EXPECT_EQ(work.b.rows[20][60], 128); // the join
    }
    {
        arrow_record r;
        arrow_line &line = r.add({{5, 10}, {45, 10}});
        line.color[0] = 255, line.color[1] = line.color[2] = 0;
        test_buffer work(pixel_type_rgb48, 50, 20);
        fill(work.get(), 0x40);
        ASSERT_FALSE(render_arrow_lines(&r.s, work.get()));
        // The middle of the line, at three samples a pixel. Red is the last sample, so color[0]
        // shows up in p[2], with 255 widened to 65535.
        const auto *p = reinterpret_cast<const uint16_t *>(work.b.rows[10]) + 3 * 25;
        EXPECT_EQ(p[2], 65535);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[0], 0);
    }
    {
        // Transparency 100 draws nothing, the label included.
        arrow_record r;
        arrow_line &line = r.add({{5, 10}, {45, 10}});
        line.transparency = 100;
        line.has_text = 1;
        // sizeof includes the terminating zero, so the label's text ends after its two letters.
        std::memcpy(line.label->text, u"Hi", sizeof(u"Hi"));
        test_buffer work(pixel_type_gray8, 50, 20);
        fill(work.get(), 90);
        ASSERT_FALSE(render_arrow_lines(&r.s, work.get()));
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 50; x++)
                ASSERT_EQ(work.b.rows[y][x], 90);
    }
}

// The antialiased coverage of an arrow against cairo's fill of the same outline.
TEST(arrow_rendering, coverage_matches_cairo)
{
    arrow_record r;
    arrow_line &line = r.add({{12.3, 17.8}, {70.6, 44.1}});
    line.color[0] = line.color[1] = line.color[2] = 0;
    line.heads = 3;
    line.head_size = 3;
    line.line_width = 3.3;
    const int W = 90, H = 60;
    test_buffer work(pixel_type_gray8, W, H);
    fill(work.get(), 255);
    ASSERT_FALSE(render_arrow_lines(&r.s, work.get()));
    double *xs, *ys;
    int n;
    build_segment_outline(&line, 0, false, &xs, &ys, &n);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t *cr = cairo_create(surface);
    // With no current point yet, the first cairo_line_to acts as a move, so the loop needs no
    // special case.
    for (int k = 0; k < n; k++)
        cairo_line_to(cr, xs[k], ys[k]);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int worst = 0;
    // Black on white makes 255 minus the pixel the coverage, on the same scale as cairo's A8 data.
    // Cairo's rows are stepped by its own stride, which can be wider than W.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            worst = std::max(worst, std::abs((255 - work.b.rows[y][x]) - int(data[y * stride + x])));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    EXPECT_LE(worst, 16);
    std::free(xs), std::free(ys);
}

TEST(arrow_settings_line, points_follow_the_input_size)
{
    arrow_record written(1000, 500);
    arrow_line &line = written.add({{999, 499}, {0, 0}, {333.25, 101.5}});
    line.line_style = 1;
    line.heads = 3;
    line.points[1].in_angle = 0.5, line.points[1].out_length = 40;
    const std::u16string text = format_arrow_line(&written.s, 2, 1, 1, false);
    arrow_record same(1000, 500);
    ASSERT_FALSE(same.parse(text));
    ASSERT_EQ(same.s.line_count, 1);
    ASSERT_EQ(same.s.lines[0].point_count, 3);
    EXPECT_NEAR(same.s.lines[0].points[2].x, 333.25, 1e-3);
    EXPECT_NEAR(same.s.lines[0].points[2].y, 101.5, 1e-3);
    EXPECT_DOUBLE_EQ(same.s.lines[0].points[1].in_angle, 0.5);
    EXPECT_EQ(same.s.lines[0].heads, 3);
    // Parsing also makes the line current and loads it into the working line.
    EXPECT_EQ(same.s.current, 0);
    EXPECT_EQ(same.s.working.point_count, 3);
    // Read and written again, the line stays as it is.
    const std::u16string again = format_arrow_line(&same.s, 2, 1, 1, false);
    arrow_record third(1000, 500);
    ASSERT_FALSE(third.parse(again));
    // Compares the second and third writings, not the first, whose numbers may still be rounded on
    // the way through text.
    EXPECT_EQ(format_arrow_line(&third.s, 2, 1, 1, false), again);

    arrow_record larger(2000, 1000);
    ASSERT_FALSE(larger.parse(text));
    // Positions scale by the size less one, so the last pixel stays the last: 999 / 999 * 1999 =
    // 1999. Scaling by the full sizes would give 1998.
    EXPECT_DOUBLE_EQ(larger.s.lines[0].points[0].x, 1999);
    EXPECT_DOUBLE_EQ(larger.s.lines[0].points[0].y, 999);

    // Without lines: the count 0 and no line keys.
    const std::u16string bare = format_arrow_line(&written.s, 2, 1, 1, true);
    EXPECT_NE(bare.find(u" narrows 0"), std::u16string::npos);
    EXPECT_EQ(bare.find(u" arrow0 "), std::u16string::npos);
}

TEST(arrow_settings_line, bad_lines_get_defaults_and_impossible_counts_are_refused)
{
    const std::u16string head = u"arrow 0 nx 100 ny 100 line_width 9 narrows ";
    // After arrow0 come the width, six more numbers, the point count and then six numbers for each
    // point. The second case announces two points but brings the numbers of one, so the whole line
    // falls back to no points and width 5.
    const struct
    {
        const char16_t *rest;
        bool refused;
        int points; // of line 0
        double width;
    } cases[] = {
        {u"1 arrow0 3 5 0 0 0 0 0 1 0.5 0.5 0 0 1 1", false, 1, 3},
        {u"1 arrow0 3 5 0 0 0 0 0 2 0.5 0.5 0 0 1 1", false, 0, 5},        // the points run out
        {u"1 arrow0 3 5 0", false, 0, 5},                                   // a short run
        {u"1 arrow0 x 5 0 0 0 0 0 1 0.5 0.5 0 0 1 1", false, 0, 5},        // a bad value
        {u"1", false, 0, 5},                                                // no key
        {u"500 arrow0 3 5 0 0 0 0 0 0", true, 0, 0},                       // more lines than tokens
    };
    for (const auto &c : cases)
    {
        arrow_record r(101, 101);
        EXPECT_EQ(r.parse(head + c.rest), c.refused) << std::string(c.rest, c.rest + 10);
        if (c.refused)
            continue;
        ASSERT_EQ(r.s.line_count, 1);
        EXPECT_EQ(r.s.lines[0].point_count, c.points);
        EXPECT_DOUBLE_EQ(r.s.lines[0].line_width, c.width);
    }
    // More points than a line holds: no line is taken, and the processing is to fail with why.
    arrow_record many(101, 101);
    EXPECT_FALSE(many.parse(head + u"1 arrow0 3 5 0 0 0 0 0 1001 0.5"));
    EXPECT_EQ(many.s.line_count, 0);
    EXPECT_TRUE(many.s.too_many_points);
    // Reading another line clears the flag, so an earlier failure does not stick.
    EXPECT_FALSE(many.parse(head + u"0"));
    EXPECT_FALSE(many.s.too_many_points);

    // A has_text key without text_info: no label.
    arrow_record r(101, 101);
    ASSERT_FALSE(r.parse(u"arrow 0 narrows 1 arrow0 3 5 0 0 0 0 0 1 0.5 0.5 0 0 1 1 has_text0 1"));
    EXPECT_EQ(r.s.lines[0].has_text, 0);
    EXPECT_EQ(r.s.lines[0].label->background_opacity, 255);
    EXPECT_EQ(r.s.lines[0].label->outline_width, 0);
}

// The fixture supplies boxes, which collects the text of message boxes.
class arrow_edit_test : public control_test
{
};

TEST_F(arrow_edit_test, inserting_snapping_removing_and_the_wheel)
{
    arrow_record r;
    start_arrow_line(&r.s, 10, 10);
    EXPECT_EQ(r.s.line_count, 1);
    EXPECT_EQ(r.s.current, 0);
    // The result is the index the new point takes. From x 10, 50, 90 the later calls put 30 at
    // index 1, 120 at 4 and -20 at 0, six points in all.
    EXPECT_EQ(insert_control_point(&r.s.working, 50, 10), 1);
    EXPECT_EQ(insert_control_point(&r.s.working, 90, 10), 2);
    // On the first segment's middle: between its ends; past the last point: appended.
    EXPECT_EQ(insert_control_point(&r.s.working, 30, 12), 1);
    EXPECT_EQ(insert_control_point(&r.s.working, 120, 10), 4);
    EXPECT_EQ(insert_control_point(&r.s.working, -20, 10), 0);
    store_working_line(&r.s);
    EXPECT_EQ(r.s.lines[0].point_count, 6);

    arrow_record snap;
    snap.s.snap45 = 1;
    start_arrow_line(&snap.s, 0, 0);
    insert_control_point(&snap.s.working, 1, 1);
    // Point 1 snaps around point 0 at the origin. (10, 4) lies at 21.8 degrees, below the halfway
    // 22.5, and goes flat; (10, 7) at 35 degrees goes diagonal. The larger coordinate is kept,
    // giving (10, 10) rather than the nearest diagonal point (8.5, 8.5). A point on its neighbour
    // has no direction and stays.
    const struct
    {
        double x, y, sx, sy;
    } snaps[] = {{10, 4, 10, 0}, {10, 7, 10, 10}, {-3, 10, 0, 10}, {0, 0, 0, 0}};
    for (const auto &c : snaps)
    {
        double x = c.x, y = c.y;
        snap_to_45_degrees(&snap.s, 1, &x, &y);
        EXPECT_EQ(x, c.sx);
        EXPECT_EQ(y, c.sy);
    }

    // A one-point line goes whole; the last line left becomes current.
    arrow_record lines;
    start_arrow_line(&lines.s, 5, 5);
    insert_control_point(&lines.s.working, 50, 5);
    // The inserted point is in the working line alone until this store, and the next start takes
    // the working line over.
    store_working_line(&lines.s);
    start_arrow_line(&lines.s, 70, 70);
    ASSERT_EQ(lines.s.line_count, 2);
    remove_control_point(&lines.s, 1, 0);
    EXPECT_EQ(lines.s.line_count, 1);
    EXPECT_EQ(lines.s.current, 0);
    // The working line follows to the line that is now current; otherwise it would still hold the
    // removed line's single point.
    EXPECT_EQ(lines.s.working.point_count, 2);
    remove_control_point(&lines.s, 0, 0);
    EXPECT_EQ(lines.s.lines[0].point_count, 1);
    EXPECT_EQ(lines.s.lines[0].points[0].x, 50);
    wheel_arrow_width(&lines.s, 120);
    // A wheel turn of 120 makes four steps of 3 percent: 5 * 1.1255 = 5.63. The stored line
    // changes at once, without a separate store.
    EXPECT_NEAR(lines.s.lines[0].line_width, 5 * std::pow(1.03, 4), 1e-12);
    remove_all_arrow_lines(&lines.s);
    EXPECT_EQ(lines.s.line_count, 0);
    EXPECT_EQ(lines.s.working.point_count, 0);

    arrow_line full{};
    init_arrow_line(&full);
    for (int k = 0; k < arrow_max_points; k++)
        ASSERT_GE(insert_control_point(&full, k, k), 0);
    // At the limit the insertion gives -1 and one message box, and the count stays as it is.
    EXPECT_EQ(insert_control_point(&full, 5000, 5000), -1);
    EXPECT_EQ(full.point_count, arrow_max_points);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Too many control points");
    boxes.clear();
    free_arrow_line(&full);
}

} // namespace
