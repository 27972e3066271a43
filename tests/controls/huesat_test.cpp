/*
 * Checks the calculation behind the hue and saturation points without any window. Points are
 * turned into a table over the colour plane, colours are looked up in it to adjust a value, and
 * the points are written to text and parsed back. Table entries hold a brightness times 30000, at
 * plane coordinates shifted by 255 so that the range -255 to 255 becomes the index range 0 to 510.
 * The last test covers the conversion between colours and plane coordinates on which the table
 * rests.
 */
#include "controls/huesat.h"

#include <gtest/gtest.h>

#include <vector>

#include "control_test_support.h"
#include "controls/opponent_plane.h"

namespace
{

huesat_points default_points(int mode)
{
    huesat_points p{};
    init_default_huesat_points(&p, mode);
    return p;
}

// Ties an evaluator to a scope, so that a failed assertion, which leaves the test early, still
// frees it. It must not be copied, since each copy's destructor would free the same evaluator.
struct evaluator_holder
{
    huesat_evaluator *evaluator;
    int16_t *const *table = nullptr;
    explicit evaluator_holder(const huesat_points &p) { evaluator = create_huesat_evaluator(&table, &p); }
    ~evaluator_holder() { free_huesat_evaluator(evaluator); }
};

std::u16string format(const huesat_points &p)
{
    // huesat_text_size has to be large enough for the longest text these tests format, including
    // its terminating zero.
    std::vector<char16_t> text(huesat_text_size);
    format_huesat_points(text.data(), text.size(), &p);
    return text.data();
}

} // namespace

TEST(huesat, default_points_change_nothing)
{
    evaluator_holder h(default_points(1));
    ASSERT_TRUE(h.evaluator);
    // Samples every fifth entry in both directions, 103 by 103, including the edges at 0 and 510.
    for (int x = 0; x < 511; x += 5)
        for (int y = 0; y < 511; y += 5)
            ASSERT_EQ(h.table[x][y], 0);
    EXPECT_EQ(apply_huesat_table8(h.table, 200, 30, 90, 77, nullptr), 77);
    EXPECT_EQ(apply_huesat_table16(h.table, 20000, 30, 900, 4000, nullptr), 4000);
}

TEST(huesat, one_point_weighs_the_whole_wheel)
{
    huesat_points p = default_points(1);
    p.count = 1;
    p.brightness[0] = 1.0;
    evaluator_holder h(p);
    // 1.0 * 30000: with no other point to share the weight, the entries inside the hexagon hold
    // this point's full brightness.
    EXPECT_EQ(h.table[255][255], 30000);
    EXPECT_EQ(h.table[255 + 100][255 - 20], 30000);
    EXPECT_EQ(h.table[0][0], 0); // outside the hexagon
    EXPECT_EQ(apply_huesat_table8(h.table, 10, 200, 40, 100, nullptr), 255);
    // A value of -1 asks for the weight itself on the channel's scale instead of an adjusted
    // value, so +1 reads as 255, or as 65535 with 16 bits.
    EXPECT_EQ(apply_huesat_table8(h.table, 10, 200, 40, -1, nullptr), 255);
    EXPECT_EQ(apply_huesat_table16(h.table, 1000, 20000, 4000, -1, nullptr), 65535);
    // The per-level table scales by the entry of the largest channel.
    uint8_t levels[256];
    for (int i = 0; i < 256; i++)
        levels[i] = 128;
    EXPECT_EQ(apply_huesat_table8(h.table, 10, 200, 40, 100, levels), 128);
    // One entry for each possible channel value: 65536 here against 256 for the 8-bit table.
    std::vector<uint16_t> levels16(65536, 32768);
    EXPECT_EQ(apply_huesat_table16(h.table, 1000, 20000, 4000, 0, levels16.data()), 32768);
}

TEST(huesat, negative_weights_move_toward_black)
{
    huesat_points p = default_points(1);
    p.count = 1;
    p.brightness[0] = -0.5;
    evaluator_holder h(p);
    // A negative weight takes away that share of the value: 100 * (1 - 0.5) = 50. Asked for the
    // weight itself, the result is -0.5 * 255 = -127.5, cut to -127.
    EXPECT_EQ(apply_huesat_table8(h.table, 255, 255, 255, 100, nullptr), 50);
    EXPECT_EQ(apply_huesat_table8(h.table, 255, 255, 255, -1, nullptr), -127);
}

TEST(huesat, exact_hits_and_lookups)
{
    huesat_points p = default_points(0);
    p.brightness[1] = 0.6; // red
    // A tenth of the default weight, so a plain weighted average would be drawn towards the other
    // points.
    p.weight[1] = 0.1;
    evaluator_holder h(p);
    int x, y;
    rgb_to_opponent(255, 0, 0, &x, &y);
    // 0.6 * 30000 = 18000.
    EXPECT_EQ(h.table[x + 255][y + 255], 18000); // its own value, whatever its weight
    // A darker red and black look up the full-brightness colour (black as white).
    EXPECT_EQ(apply_huesat_table8(h.table, 100, 0, 0, -1, nullptr), 18000 * 255 / 30000);
    EXPECT_EQ(apply_huesat_table8(h.table, 0, 0, 0, -1, nullptr), 0);
    huesat_points none = default_points(1);
    none.count = 0;
    evaluator_holder empty(none);
    EXPECT_EQ(empty.table[255][255], 0);
}

TEST(huesat, text_form)
{
    huesat_points p = default_points(1);
    const std::u16string text = format(p);
    // After the leading 1 come the selection, the count and four range values. Then each point
    // follows as a hex colour, a weight and a brightness. The 36 characters end with the second
    // point's colour, ff, which is red because red is the low byte.
    EXPECT_EQ(text.substr(0, 36), u"1 -1 7 0 10008 0 10008 ffffff 1 0 ff");
    p.selected = 2;
    // 2.5 and -0.125 have exact binary forms, so the text can come back unchanged.
    p.weight[2] = 2.5;
    p.brightness[2] = -0.125;
    const std::u16string changed = format(p);
    // Another option stands in front, so the parser has to find its own key in the line.
    split_line line(u"monochrome 1 hue_sat1 " + changed);
    huesat_points back = default_points(0);
    // The parser returns false on success. The target starts from another mode, so that equal text
    // can't come from values that were already there.
    ASSERT_FALSE(parse_huesat_points_arg(line.count(), line.tokens(), u"hue_sat1", &back, 1));
    EXPECT_EQ(format(back), changed);
    // Version 0 has no range values.
    split_line old(u"k 0 -1 1 ff 1 0.5");
    huesat_points o = default_points(1);
    ASSERT_FALSE(parse_huesat_points_arg(old.count(), old.tokens(), u"k", &o, 0));
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.range[1], 10008);
    EXPECT_EQ(o.brightness[0], 0.5);
}

TEST(huesat, bad_text_leaves_the_points_alone)
{
    const char16_t *lines[] = {
        u"k 1 7 1 0 10008 0 10008 ff 1 0", // selection past the points
        u"k 1 -2 1 0 10008 0 10008 ff 1 0",
        u"k 1 -1 300 0 10008 0 10008", // too many points
        u"k 1 -1 -1 0 10008 0 10008",
        u"k 1 -1 1 0 10008 0 10008 ff -1 0",    // negative weight
        u"k 1 -1 1 0 10008 0 10008 ff 1e999 0", // weight not usable
        u"k 1 -1 1 0 10008 0 10008 ff 1 1e999",
        u"k 1 -1 1 0 10008 0 10008 fz 1 0",
        u"k 1 -1 2 0 10008 0 10008 ff 1 0", // runs out
        u"k 1 -1",
    };
    for (const char16_t *text : lines)
    {
        split_line line(text);
        huesat_points p = default_points(1);
        // True means failure. Some lines fail only at their last field, so nothing may be stored
        // in p before the whole argument has been read.
        EXPECT_TRUE(parse_huesat_points_arg(line.count(), line.tokens(), u"k", &p, 1)) << utf16_to_utf8(text);
        EXPECT_EQ(p.count, 7);
        EXPECT_EQ(p.selected, -1);
        EXPECT_EQ(p.weight[0], 1.0);
    }
}

TEST(opponent_plane, round_trips_full_brightness_colours)
{
    const int colors[][3] = {{255, 0, 0},   {255, 255, 0},  {0, 255, 0},   {0, 255, 255},  {0, 0, 255},
                             {255, 0, 255}, {255, 128, 40}, {30, 90, 255}, {255, 255, 255}};
    for (const auto &c : colors)
    {
        int x, y, r, g, b;
        rgb_to_opponent(c[0], c[1], c[2], &x, &y);
        // 0 means that the point lies inside the hexagon. Outside, the result is positive.
        EXPECT_EQ(opponent_to_rgb(x, y, &r, &g, &b), 0);
        // Whole-number plane coordinates lose a little, hence the tolerance of 1.
        EXPECT_NEAR(r, c[0], 1);
        EXPECT_NEAR(g, c[1], 1);
        EXPECT_NEAR(b, c[2], 1);
    }
    int r, g, b;
    // Red, the top of the hexagon, is at y 255, so y 300 lies 300 - 255 = 45 beyond it.
    EXPECT_EQ(opponent_to_rgb(0, 300, &r, &g, &b), 45);
    EXPECT_GT(opponent_to_rgb(-255, -255, &r, &g, &b), 0);
}
