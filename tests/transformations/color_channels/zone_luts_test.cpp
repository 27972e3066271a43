// The zone curve tables: the ends of the amount scale, the identity, the line and the arc, and
// that hand-edited amounts stay inside the scales.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "transformations/color_channels/zone_luts.h"

namespace
{

// Builds the 12-bit and 16-bit curve tables for one amount and checks their values, order and
// ends. Both tables start out filled with 0x5555 before the constructor has them built, so entries
// left unwritten don't pass for results. In t12 that filler lies above the top value of 4096. The
// tests go from the two ends and the middle of the scale to the shapes between them, and then to
// amounts outside it.
struct zone_tables
{
    std::vector<uint16_t> t12 = std::vector<uint16_t>(zone_lut12_size, 0x5555);
    std::vector<uint16_t> t16 = std::vector<uint16_t>(zone_lut16_size, 0x5555);
    explicit zone_tables(int amount) { build_zone_luts(amount, t12.data(), t16.data()); }
};

bool all_equal(const std::vector<uint16_t> &t, int v)
{
    return std::all_of(t.begin(), t.end(), [v](uint16_t e) { return e == v; });
}

} // namespace

TEST(zone_luts, the_ends_and_the_middle_of_the_amount_scale)
{
    EXPECT_TRUE(all_equal(zone_tables(-255).t12, 0));
    EXPECT_TRUE(all_equal(zone_tables(-255).t16, 0));
    EXPECT_TRUE(all_equal(zone_tables(255).t12, 4096)) << "0 included";
    EXPECT_TRUE(all_equal(zone_tables(255).t16, 65535));
    // One step below the end, input 0 still gives 0, whereas at 255 even that entry is at the top.
    const zone_tables almost(254);
    EXPECT_EQ(almost.t12[0], 0);
    EXPECT_EQ(almost.t16[0], 0);
    EXPECT_EQ(almost.t12[4096], 4096);
    EXPECT_GT(almost.t12[100], 3000) << "nearly a step to the top";
    const zone_tables identity(0);
    // ASSERT stops at the first wrong entry instead of printing a message for each one.
    for (int i = 0; i < zone_lut12_size; i++)
        ASSERT_EQ(identity.t12[i], i);
    for (int i = 0; i < zone_lut16_size; i++)
        ASSERT_EQ(identity.t16[i], i);
}

TEST(zone_luts, negative_amounts_are_lines_and_positive_ones_arcs_above_the_diagonal)
{
    const zone_tables low(-254);
    // The line's slope is (255 + amount) / 255. For -254 that is 1 / 255, so 4096 ends at 16.06,
    // stored as 16, and 65535 at 257. For -128 it is 127 / 255, and 4096 ends at 2039.97, stored
    // as 2040.
    EXPECT_EQ(low.t12[4096], 16);
    EXPECT_EQ(low.t16[65535], 257);
    EXPECT_EQ(zone_tables(-128).t12[4096], 2040);
    const zone_tables slight(1);
    EXPECT_EQ(slight.t12[0], 0);
    EXPECT_EQ(slight.t12[4096], 4096);
    EXPECT_EQ(slight.t16[65535], 65535);
    for (int i = 0; i < zone_lut12_size; i++)
        ASSERT_TRUE(slight.t12[i] >= i && slight.t12[i] <= i + 8) << i;
    for (int i = 0; i < zone_lut16_size; i++)
        ASSERT_GE(slight.t16[i], i) << i;
    for (int amount : {-200, -1, 1, 127, 254})
    {
        const zone_tables t(amount);
        EXPECT_TRUE(std::is_sorted(t.t12.begin(), t.t12.end())) << amount;
        EXPECT_TRUE(std::is_sorted(t.t16.begin(), t.t16.end())) << amount;
        // Another call with other contents in the tables gives the same bits.
        zone_tables again(-amount);
        build_zone_luts(amount, again.t12.data(), again.t16.data());
        EXPECT_EQ(again.t12, t.t12) << amount;
        EXPECT_EQ(again.t16, t.t16) << amount;
    }
}

TEST(zone_luts, amounts_beyond_the_scale_stay_inside_the_tables_ranges)
{
    // -256 and 256 are the first amounts past the ends and have to give the same flat tables as
    // -255 and 255.
    for (int amount : {-1000, 1000, -256, 256})
    {
        const zone_tables t(amount);
        EXPECT_TRUE(all_equal(t.t12, amount > 0 ? 4096 : 0)) << amount;
        EXPECT_TRUE(all_equal(t.t16, amount > 0 ? 65535 : 0)) << amount;
    }
}
