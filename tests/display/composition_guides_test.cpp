// Composition guides: geometry of the types, the guide file reader and the name list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/composition_guides.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/display/display_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{

// The panes' corners of a w x h image whose bottom-left lies at window (x, y + h).
void pane_corners(int x, int y, int w, int h, POINT p[4])
{
    // The corners run counter-clockwise on screen, from bottom-left through bottom-right and
    // top-right to top-left. Window y grows downwards, so the bottom edge has the larger y. The
    // expected coordinates in the tests depend on this order.
    p[0] = {x, y + h};
    p[1] = {x + w, y + h};
    p[2] = {x + w, y};
    p[3] = {x, y};
}

// Sizes the array from the counting function, then trims it to the count that the geometry
// function returns. The floor of 1 keeps the array non-empty for types that have no shapes. The
// check between the two steps holds them to their contract: the stated maximum may never be lower
// than the real count.
std::vector<guide_shape> shapes_of(int type, int n, const POINT p[4], const composition_guide *guide = nullptr,
                                   const char16_t *name = nullptr)
{
    std::vector<guide_shape> s(size_t(std::max(count_composition_guide_shapes_max(type, n), 1)));
    const int count = get_composition_guide_shapes(type, n, p, guide, name, s.data(), int(s.size()));
    EXPECT_LE(count, int(s.size()));
    s.resize(size_t(count));
    return s;
}

// Matches exact endpoints in either direction, so the tests do not depend on which end a guide
// starts from. Circles are skipped because their coordinate fields carry other meanings.
bool has_line(const std::vector<guide_shape> &s, int x1, int y1, int x2, int y2)
{
    for (const guide_shape &g : s)
        if (!g.circle && ((g.x1 == x1 && g.y1 == y1 && g.x2 == x2 && g.y2 == y2) ||
                          (g.x1 == x2 && g.y1 == y2 && g.x2 == x1 && g.y2 == y1)))
            return true;
    return false;
}

// Hands on the parser's own result, where true means failure. Success is therefore asserted with
// ASSERT_FALSE.
bool parse(const std::u16string &text, composition_guide *g)
{
    return parse_composition_guide_text(text.data(), int64_t(text.size()), g);
}

} // namespace

TEST(composition_guides, named_guides_on_a_square)
{
    POINT p[4];
    pane_corners(0, 0, 300, 300, p);

    auto grid = shapes_of(guide_n_by_n, 3, p);
    // An n by n grid has n - 1 lines each way: for n = 3 that is 2 + 2 = 4, spaced 300 / 3 = 100
    // apart. With n = 1 nothing is left to divide, hence the empty result below.
    ASSERT_EQ(grid.size(), 4u);
    EXPECT_TRUE(has_line(grid, 100, 300, 100, 0));
    EXPECT_TRUE(has_line(grid, 200, 300, 200, 0));
    EXPECT_TRUE(has_line(grid, 300, 200, 0, 200));
    EXPECT_TRUE(has_line(grid, 300, 100, 0, 100));
    EXPECT_TRUE(shapes_of(guide_n_by_n, 1, p).empty());

    auto westhoff = shapes_of(guide_westhoff_diagonal, 0, p);
    // On a square the 45-degree lines from opposite corners coincide, so two shapes remain where
    // the 400 x 200 pane further down gives four.
    ASSERT_EQ(westhoff.size(), 2u);
    EXPECT_TRUE(has_line(westhoff, 300, 300, 0, 0));
    EXPECT_TRUE(has_line(westhoff, 0, 300, 300, 0));

    auto dynamic = shapes_of(guide_dynamic_symmetry, 0, p);
    ASSERT_EQ(dynamic.size(), 4u);
    EXPECT_TRUE(has_line(dynamic, 0, 150, 300, 150));
    EXPECT_TRUE(has_line(dynamic, 150, 300, 150, 0));

    auto circles = shapes_of(guide_circular, 2, p);
    // Two circles come first, then four rays. For a circle x2 holds the radius: half the side is
    // 150, so two rings get 150 / 2 = 75 and 150.
    ASSERT_EQ(circles.size(), 6u);
    EXPECT_TRUE(circles[0].circle && circles[1].circle);
    EXPECT_EQ(circles[0].x2, 75);
    EXPECT_EQ(circles[1].x2, 150);
    // The first ray runs along P0 -> P1, from the centre.
    EXPECT_FALSE(circles[2].circle);
    EXPECT_EQ(circles[2].x1, 150);
    EXPECT_EQ(circles[2].y1, 150);
    EXPECT_EQ(circles[2].x2, 300);
    EXPECT_EQ(circles[2].y2, 150);
    // The second ray is a quarter turn from the first and ends in the middle of the bottom edge.
    EXPECT_EQ(circles[3].x2, 150);
    EXPECT_EQ(circles[3].y2, 300);

    auto golden = shapes_of(guide_golden_mean, 0, p);
    ASSERT_EQ(golden.size(), 4u);
    // The golden section of 300 lies at 114.6 and 185.4, which round to 115 and 185.
    EXPECT_TRUE(has_line(golden, 115, 300, 115, 0));
    EXPECT_TRUE(has_line(golden, 185, 300, 185, 0));

    EXPECT_TRUE(shapes_of(guide_none, 0, p).empty());
    // A type number that matches no guide yields no shapes rather than an error.
    EXPECT_TRUE(shapes_of(42, 0, p).empty());
}

TEST(composition_guides, rectangle_guides)
{
    POINT p[4];
    pane_corners(0, 0, 400, 200, p);
    // Westhoff: the 45-degree lines from the corners.
    auto westhoff = shapes_of(guide_westhoff_diagonal, 0, p);
    ASSERT_EQ(westhoff.size(), 4u);
    // A 45-degree line from a bottom corner climbs 200 and so moves 200 sideways. As the pane is
    // twice as wide as high, both lines meet at (200, 0).
    EXPECT_TRUE(has_line(westhoff, 0, 200, 200, 0));
    EXPECT_TRUE(has_line(westhoff, 400, 200, 200, 0));

    // Dynamic symmetry: reciprocals meet the diagonals at right angles.
    auto dynamic = shapes_of(guide_dynamic_symmetry, 0, p);
    ASSERT_EQ(dynamic.size(), 8u);
    // The diagonal it crosses runs by (400, -200) and this line by (100, 200): 40000 - 40000 = 0,
    // a right angle.
    EXPECT_TRUE(has_line(dynamic, 0, 0, 100, 200));

    // Golden triangles: the diagonal and two lines meeting it at right angles.
    for (int type : {guide_golden_triangle_left, guide_golden_triangle_right})
    {
        auto tri = shapes_of(type, 0, p);
        ASSERT_EQ(tri.size(), 3u);
        // The diagonal has to be the first shape, since the other two are measured against it.
        const guide_shape &d = tri[0];
        for (int k = 1; k < 3; ++k)
        {
            // Divided by both lengths, the dot product is the cosine of the angle. The tolerance
            // of 0.01 leaves room for endpoints rounded to whole pixels.
            const double dot =
                double(d.x2 - d.x1) * (tri[k].x2 - tri[k].x1) + double(d.y2 - d.y1) * (tri[k].y2 - tri[k].y1);
            EXPECT_NEAR(
                dot / (std::hypot(d.x2 - d.x1, d.y2 - d.y1) * std::hypot(tri[k].x2 - tri[k].x1, tri[k].y2 - tri[k].y1)),
                0.0, 0.01);
        }
    }
    // A collapsed frame draws no broken lines.
    POINT dot[4] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    EXPECT_TRUE(shapes_of(guide_dynamic_symmetry, 0, dot).empty());
    EXPECT_EQ(shapes_of(guide_golden_triangle_left, 0, dot).size(), 1u);
}

TEST(composition_guides, guide_file_lines)
{
    composition_guide g{};
    ASSERT_FALSE(parse(u"CompositionGuide 1\r\nline 0 0 1 1\r\nend\r\n", &g));
    ASSERT_EQ(g.line_count, 1);
    POINT p[4];
    pane_corners(10, 20, 300, 200, p);
    auto lines = shapes_of(guide_file, 0, p, &g, u"Mine");
    ASSERT_EQ(lines.size(), 1u);
    // File coordinates are fractions of the pane: 0 0 to 1 1 spans the diagonal between P1 and P3,
    // here (310, 220) and (10, 20). The pane's offset shows that lines follow its position.
    EXPECT_TRUE(has_line(lines, p[1].x, p[1].y, p[3].x, p[3].y));
    // The name decides as well as the type: with "None" or no name the loaded line is not drawn.
    EXPECT_TRUE(shapes_of(guide_file, 0, p, &g, u"None").empty());
    EXPECT_TRUE(shapes_of(guide_file, 0, p, &g, nullptr).empty());
}

TEST(composition_guides, guide_file_rules)
{
    // Exactly 100 lines is the most a file may hold; the last two cases stand on either side of
    // that limit.
    std::u16string hundred = u"CompositionGuide 1\n";
    for (int i = 0; i < 100; ++i)
        hundred += u"line 0.5 0 0.5 1\n";
    struct row
    {
        std::u16string text;
        bool fails;
        // The expected line_count, also after a failure: a file without "end" fails but keeps the
        // line already read, and a 101st line fails with 100 kept.
        int lines;
    };
    // Blank lines and unknown words are skipped and text after "end" is ignored, but a "line"
    // needs four numbers, each from 0 to 1.
    const row cases[] = {
        {u"CompositionGuide 1\nline 0 0 1 1\nend", false, 1},
        {u"\n\nCompositionGuide 1\n\ncomment words\nline 0.25 0 0.25 1\nline 1 1 0 0\nend\nline 0 0 0 0", false, 2},
        {u"CompositionGuide 1\nline 0 0 1.0001 1\nend", true, 0},
        {u"CompositionGuide 1\nline 0 -0.1 1 1\nend", true, 0},
        {u"CompositionGuide 1\nline 0 0 1\nend", true, 0},
        {u"CompositionGuide 1\nline 0 0 x 1\nend", true, 0},
        {u"CompositionGuide 1\nline 0 0 1 1\n", true, 1},
        {u"Composition 1\nline 0 0 1 1\nend", true, 0},
        {u"", true, 0},
        {hundred + u"end", false, 100},
        {hundred + u"line 0 0 1 1\nend", true, 100},
    };
    for (const row &c : cases)
    {
        composition_guide g{};
        EXPECT_EQ(parse(c.text, &g), c.fails) << utf16_to_utf8(c.text).substr(0, 60);
        EXPECT_EQ(g.line_count, c.lines) << utf16_to_utf8(c.text).substr(0, 60);
    }
}

TEST(composition_guides, files_and_name_list)
{
    temp_folder scratch;
    const std::string folder = scratch.path;
    {
        // The inner block closes every stream before loading starts, so the files are complete on
        // disk when they are read.
        std::ofstream(folder + "/Thirds.composition guide", std::ios::binary)
            << "\xEF\xBB\xBF"
               "CompositionGuide 1\r\nline 0.3333 0 0.3333 1\r\nend\r\n";
        // UTF-16 with a byte-order mark.
        std::ofstream f(folder + "/Wide.composition guide", std::ios::binary);
        const std::u16string text = u"CompositionGuide 1\nline 0 0.5 1 0.5\nend\n";
        f.put(char(0xFF)).put(char(0xFE));
        for (char16_t c : text)
            f.put(char(c & 0xFF)).put(char(c >> 8));
        // The 90-letter name is longer than the list keeps; it comes back below cut to 80.
        std::ofstream(folder + "/" + std::string(90, 'a') + ".composition guide") << "CompositionGuide 1\nend\n";
        std::ofstream(folder + "/notes.txt") << "x";
    }
    composition_guide g{};
    EXPECT_FALSE(load_composition_guide_path(utf8_to_utf16(folder + "/Thirds.composition guide").c_str(), &g));
    EXPECT_EQ(g.line_count, 1);
    EXPECT_DOUBLE_EQ(g.lines[0][0], 0.3333);
    EXPECT_FALSE(load_composition_guide_path(utf8_to_utf16(folder + "/Wide.composition guide").c_str(), &g));
    EXPECT_EQ(g.line_count, 1);
    EXPECT_DOUBLE_EQ(g.lines[0][1], 0.5);
    EXPECT_TRUE(load_composition_guide_path(utf8_to_utf16(folder + "/Missing.composition guide").c_str(), &g));

    load_composition_guides_from(utf8_to_utf16(folder).c_str());
    const char16_t *list = list_composition_guides();
    ASSERT_NE(list, nullptr);
    std::vector<std::u16string> items;
    const char16_t *p = list;
    // The list is a row of zero-terminated strings, ended by one that starts with U+0001. Each
    // step skips the text and its terminator.
    while (*p != u'\u0001')
    {
        items.emplace_back(p);
        p += items.back().size() + 1;
    }
    // The heading, "None" and three guides; notes.txt is left out for its extension.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], u"Composition Guide:");
    EXPECT_EQ(items[1], u"None");
    EXPECT_EQ(items[2], u"Thirds");
    EXPECT_EQ(items[3], u"Wide");
    EXPECT_EQ(items[4], std::u16string(80, u'a'));
    free_composition_guides();
    EXPECT_EQ(list_composition_guides(), nullptr);

    // A missing folder is made.
    const std::string fresh = folder + "/new";
    load_composition_guides_from(utf8_to_utf16(fresh).c_str());
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    // Even an empty folder yields a list, unlike the null after freeing.
    ASSERT_NE(list_composition_guides(), nullptr);
    free_composition_guides();
    std::filesystem::remove_all(folder);
}

TEST(composition_guides, drawing_into_a_buffer_is_an_xor_pen)
{
    test_buffer image(pixel_type_rgb24, 30, 20);
    // Red depends only on the column and green only on the row, and neither exceeds 255, so each
    // expected value can be worked out from its position.
    fill_pixels(image.get(),
                [](int x, int y, int *r, int *g, int *b)
                {
                    *r = x * 8;
                    *g = y * 12;
                    *b = 200;
                });
    test_buffer copy;
    ASSERT_FALSE(copy_pixel_buffer(image.get(), copy.get()));
    POINT p[4];
    pane_corners(0, 0, 30, 20, p);
    draw_composition_guide(image.get(), guide_n_by_n, 2, p, nullptr, nullptr);
    // The vertical midline at x = 15 runs from window y 20 (outside) up to y 0, the end left out.
    int r, g, b;
    get_rgb(image.get(), 15, 5, &r, &g, &b);
    // The pen flips the top bit of each channel: 120 becomes 248 and 200 becomes 72. Column 14
    // stays as it was, so the line is one pixel wide.
    EXPECT_EQ(r, (15 * 8) ^ 0x80);
    EXPECT_EQ(b, 200 ^ 0x80);
    get_rgb(image.get(), 14, 5, &r, &g, &b);
    EXPECT_EQ(r, 14 * 8);
    // The horizontal midline at window y 10 is buffer row 9.
    get_rgb(image.get(), 3, 9, &r, &g, &b);
    // Buffer rows count from the bottom: 20 - 1 - 10 = 9. Column 3 is well away from the vertical
    // midline.
    EXPECT_EQ(g, (9 * 12) ^ 0x80);
    // Drawing again restores every pixel.
    draw_composition_guide(image.get(), guide_n_by_n, 2, p, nullptr, nullptr);
    // XOR with the same value twice cancels out. The 90 bytes are 30 pixels of 3 bytes, without
    // any row padding.
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(0, std::memcmp(image.b.rows[y], copy.b.rows[y], 90)) << "row " << y;
    // Circles and far-away lines stay inside the buffer.
    POINT far[4] = {{-100000, 100000}, {100000, 100000}, {100000, -100000}, {-100000, -100000}};
    draw_composition_guide(image.get(), guide_circular, 3, far, nullptr, nullptr);
    draw_composition_guide(image.get(), guide_diagonal, 0, far, nullptr, nullptr);
    // With 999 rings in a 30 x 20 pane the radii grow by less than a pixel each.
    draw_composition_guide(image.get(), guide_circular, 999, p, nullptr, nullptr);
}

namespace
{

// Stands in for the message box: it stores the text in the vector passed as context and answers 1,
// the OK button, so the caller continues without a user.
int count_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
{
    static_cast<std::vector<std::u16string> *>(context)->push_back(text);
    return 1;
}

} // namespace

TEST(composition_guides, other_version_warns_and_reads_on)
{
    std::vector<std::u16string> boxes;
    headless_set_message_box_hook(count_box, &boxes);
    composition_guide g{};
    const bool failed = parse(u"CompositionGuide 2\nline 0 0 1 1\nend\n", &g);
    // The hook holds a pointer to the local vector, so it is removed before the checks and before
    // the vector goes out of scope.
    headless_set_message_box_hook(nullptr, nullptr);
    // An unexpected version number is not a failure: one box appears and the line is still read.
    EXPECT_FALSE(failed);
    EXPECT_EQ(g.line_count, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"Composition Guide file"), std::u16string::npos);
}
