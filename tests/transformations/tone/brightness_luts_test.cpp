// The brightness curves: the fixed levels, each curve's fixed end, worked values, and the
// tables of every level against the single tables.
#include "transformations/tone/brightness_luts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/strip_runner.h"

// Checks the lookup tables that turn a brightness level and a curve choice into output samples, at
// 8 and 16 bits. Single tables are written into caller-supplied arrays and compared with fixed
// points and values worked out by hand. The set holding a table for every level must be
// initialised before building and freed afterwards, and its entries are compared with tables built
// for one level at a time. Level 127 is the neutral point: lower levels darken and higher ones
// brighten.
TEST(brightness_luts, levels_0_127_and_255_are_black_identity_and_white_for_every_curve)
{
    std::vector<uint16_t> t16(65536);
    std::vector<uint8_t> t8(256);
    for (int curve = 0; curve <= 3; curve++)
    {
        make_brightness_lut8(0, t8.data(), curve);
        make_brightness_lut16(0, t16.data(), curve);
        EXPECT_EQ(t8[255] + t16[65535], 0) << curve;
        make_brightness_lut8(127, t8.data(), curve);
        make_brightness_lut16(127, t16.data(), curve);
        EXPECT_EQ(t8[200], 200) << curve;
        EXPECT_EQ(t16[40000], 40000) << curve;
        make_brightness_lut8(255, t8.data(), curve);
        make_brightness_lut16(255, t16.data(), curve);
        EXPECT_EQ(t8[0], 255) << curve;
        EXPECT_EQ(t16[0], 65535) << curve;
    }
}

TEST(brightness_luts, each_curve_keeps_its_end_and_follows_its_formula)
{
    struct worked
    {
        int curve, level, index, value8;
    } cases[] = {
        // power arc, p = sqrt(0.5 / (64/255)) = 1.4113: (1 - (1 - 0.5^p)^(1/p)) 255
        {curve_power_arc, 64, 128, 73},
        // p = sqrt(0.5 / (1 - 200/255)) = 1.5225: (1 - (1 - x)^p)^(1/p) 255
        {curve_power_arc, 200, 64, 129},
        {curve_slope, 200, 100, 255},        // 100 tan(200 pi / 510) = 302 clipped
        {curve_slope, 64, 100, 42},          // 100 tan(64 pi / 510) = 41.6
        {curve_inverted_slope, 64, 155, 15}, // 255 - round(100 tan(191 pi / 510)) = 255 - 240
        {curve_offset, 64, 200, 73},         // 200 + 128 - 255
        {curve_offset, 200, 200, 255},
    };
    std::vector<uint8_t> t8(256);
    for (const worked &c : cases)
    {
        // The table is rebuilt for each row, since level and curve both change; only the listed
        // entry is checked. The last offset row clips: 200 + 400 - 255 = 345 becomes 255.
        make_brightness_lut8(c.level, t8.data(), c.curve);
        EXPECT_EQ(t8[size_t(c.index)], c.value8) << "curve " << c.curve << " level " << c.level;
    }
    // Levels 0, 127 and 255 are left out because they are fixed tables: at level 0, for instance,
    // entry 255 is 0 and the ends could not hold.
    for (int level : {1, 60, 126, 128, 200, 254})
    {
        make_brightness_lut8(level, t8.data(), curve_power_arc);
        EXPECT_EQ(t8[0], 0);
        EXPECT_EQ(t8[255], 255);
        make_brightness_lut8(level, t8.data(), curve_slope);
        EXPECT_EQ(t8[0], 0);
        make_brightness_lut8(level, t8.data(), curve_inverted_slope);
        EXPECT_EQ(t8[255], 255);
    }
}

TEST(brightness_luts, tables_of_every_level_equal_the_single_tables)
{
    brightness_luts luts;
    init_brightness_luts(&luts);
    set_processor_count(3);
    // Level -1 asks for the tables of all levels. The flag picks the width, false for 8 bits and
    // true for 16, and the two widths use different curves so that a mix-up would show.
    ASSERT_FALSE(build_brightness_luts(&luts, -1, false, curve_power_arc));
    ASSERT_FALSE(build_brightness_luts(&luts, -1, true, curve_inverted_slope));
    set_processor_count(0);
    for (int level : {0, 37, 127, 201, 255})
    {
        // Building one level fills the single table and must leave the full set from above intact,
        // since both are read from the same structure below.
        ASSERT_FALSE(build_brightness_luts(&luts, level, false, curve_power_arc));
        ASSERT_FALSE(build_brightness_luts(&luts, level, true, curve_inverted_slope));
        EXPECT_EQ(std::vector<uint8_t>(luts.table8, luts.table8 + 256),
                  std::vector<uint8_t>(luts.tables8[level], luts.tables8[level] + 256));
        EXPECT_EQ(std::vector<uint16_t>(luts.table16, luts.table16 + 65536),
                  std::vector<uint16_t>(luts.tables16[level], luts.tables16[level] + 65536));
    }
    free_brightness_luts(&luts);
    EXPECT_EQ(luts.tables16, nullptr);
}

TEST(brightness_luts, slope_curves_near_the_middle_and_the_offset_at_both_widths)
{
    std::vector<uint8_t> t8(256);
    std::vector<uint16_t> t16(65536);
    // Just above neutral the slope is tan(128 pi / 510) = 1.006, so 200 becomes 201 and 255 is
    // clipped back from 256.6.
    make_brightness_lut8(128, t8.data(), curve_slope);
    EXPECT_EQ(t8[200], 201);
    EXPECT_EQ(t8[255], 255);
    make_brightness_lut8(1, t8.data(), curve_inverted_slope);
    EXPECT_EQ(t8[255], 255);
    // At level 1 the slope is about 162.3, measured down from white: entry 254 is 255 - 162 = 93,
    // and entry 253 would already be negative, so entries 0 to 253 are 0.
    EXPECT_EQ(t8[254], 93);
    EXPECT_EQ(std::vector<uint8_t>(t8.begin(), t8.begin() + 254), std::vector<uint8_t>(254, 0));
    // The offset is 2 * 128 - 255 = 1 here and 2 * 126 - 255 = -3 below, which clips entry 2 to 0
    // and takes 100 to 97.
    make_brightness_lut8(128, t8.data(), curve_offset);
    EXPECT_EQ(t8[0], 1);
    EXPECT_EQ(t8[254], 255);
    EXPECT_EQ(t8[255], 255);
    make_brightness_lut8(126, t8.data(), curve_offset);
    EXPECT_EQ(t8[2], 0);
    EXPECT_EQ(t8[100], 97);
    // 16 bits: the offset 2 L 65535 / 255 - 65535, rounded.
    make_brightness_lut16(128, t16.data(), curve_offset);
    // The offset is 65792 - 65535 = 257, one 8-bit level at 16-bit scale.
    EXPECT_EQ(t16[1000], 1257);
    // A type no caller offers still fills the whole table.
    std::fill(t8.begin(), t8.end(), uint8_t(77));
    // The fill with 77 would show through wherever an entry was left unwritten; the unknown type 9
    // has to give the power arc.
    make_brightness_lut8(60, t8.data(), 9);
    std::vector<uint8_t> arc(256);
    make_brightness_lut8(60, arc.data(), curve_power_arc);
    EXPECT_EQ(t8, arc);
}
