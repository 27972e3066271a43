/*
 * Checks the table of colour filters and the display colour worked out for a stack of them. A
 * selection is one flag byte per table row, and the transmittances of the chosen rows multiply
 * channel by channel before gamma encoding.
 */
#include "controls/filter_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Walks to the entry with a null name that ends the table. A result used as an index needs a name
// that is present, since a miss gives -1.
int find_filter(const std::u16string &name)
{
    for (int i = 0; filter_pack_table[i].name; i++)
    {
        if (name == filter_pack_table[i].name)
            return i;
    }
    return -1;
}

} // namespace

TEST(filter_table, table_rows)
{
    ASSERT_EQ(count_filter_pack_entries(), 131);
    EXPECT_EQ(find_filter(u"CC025C"), 0);
    EXPECT_EQ(find_filter(u"1A"), 72);
    EXPECT_EQ(find_filter(u"106"), 130);
    const filter_pack_entry &c = filter_pack_table[0];
    EXPECT_EQ(c.red, 0.944);
    EXPECT_EQ(c.green, 1.0);
    const filter_pack_entry &b = filter_pack_table[find_filter(u"CC90B")];
    EXPECT_EQ(b.red, 0.126);
    EXPECT_EQ(b.green, 0.126);
    EXPECT_EQ(b.blue, 1.0);
    EXPECT_EQ(filter_pack_table[find_filter(u"CC30Y")].blue, 0.501);
    EXPECT_EQ(filter_pack_table[find_filter(u"85N9")].green, 0.073);
}

TEST(filter_table, stacked_filters_report_their_product)
{
    std::vector<uint8_t> selected(131, 0);
    EXPECT_EQ(combine_filter_pack(selected.data(), 131, 2.2222), 0xFFFFFFu);
    selected[find_filter(u"CC30C")] = 1;
    // Red sits in the low byte: 0.501 to the power 1 / 2.2222 is about 0.733, or 187 of 255.
    EXPECT_EQ(combine_filter_pack(selected.data(), 131, 2.2222), 0xFFFFBBu); // red 187
    selected[find_filter(u"CC30R")] = 1;
    EXPECT_EQ(combine_filter_pack(selected.data(), 131, 2.2222), 0xBBBBBBu);
    selected[find_filter(u"8")] = 1;
    EXPECT_EQ(combine_filter_pack(selected.data(), 131, 2.2222) >> 16, 0u);
    selected[find_filter(u"8")] = 0;
    selected[find_filter(u"CC30R")] = 0;
    // Clearing the flags brings the earlier colour back, as nothing carries over between calls.
    EXPECT_EQ(combine_filter_pack(selected.data(), 131, 2.2222), 0xFFFFBBu);
    // At gamma 1 the values only scale: 0.5 x 255 = 127.5 rounds up to 0x80.
    EXPECT_EQ(get_filter_display_color(0.5, 1.0, 0.0, 1.0), 0x00FF80u);
}

TEST(filter_table, gamma_of_the_working_space)
{
    // Without a working profile the default gamma encodes the colours.
    EXPECT_DOUBLE_EQ(get_filter_pack_gamma(), 2.2222222222222223);
}
