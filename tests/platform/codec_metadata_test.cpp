/*
 * Builds small TIFF-structured blocks in memory and checks how the metadata reader turns their
 * entries into typed items. The first test writes the same directory in both byte orders and
 * expects the same values from each. The second feeds damaged directories, which must still read
 * successfully with the intact entries kept, and broken headers, which must fail. Entries that
 * store data elsewhere hold offsets from the start of the block, so the order in which bytes are
 * appended fixes those numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/image_codec.h"

namespace
{

// A TIFF-structured block built entry by entry, in either byte order.
struct block_builder
{
    bool big;
    std::string bytes;

    void put16(uint16_t v)
    {
        bytes += big ? std::string{(char)(v >> 8), (char)v} : std::string{(char)v, (char)(v >> 8)};
    }
    void put32(uint32_t v)
    {
        // The halves must follow the byte order as well, the high one first when big is set.
        if (big)
            put16((uint16_t)(v >> 16)), put16((uint16_t)v);
        else
            put16((uint16_t)v), put16((uint16_t)(v >> 16));
    }
    void header(uint32_t first)
    {
        // Assigns rather than appends, so it has to come before any other write.
        bytes = big ? "MM" : "II";
        put16(42);
        put32(first);
    }
    // Each entry takes 2 + 2 + 4 + 4 = 12 bytes, the size used in the offset sums. The value is
    // written as one 32-bit number, whatever the type.
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        put16(tag), put16(type), put32(count), put32(value);
    }
};

struct metadata_holder
{
    codec_metadata metadata = {};
    // Frees the items even when a failed ASSERT leaves the test early. The zeroed start gives the
    // call a defined struct if nothing was read.
    ~metadata_holder() { free_codec_metadata(&metadata); }
};

// Searches by name and returns a pointer into the block, valid until the metadata is freed, or
// null when the name is absent.
const codec_metadata_item *find_item(const codec_metadata_block &block, const char16_t *name)
{
    for (int32_t i = 0; i < block.count; i++)
        if (std::u16string(block.items[i].name) == name)
            return &block.items[i];
    return nullptr;
}

TEST(codec_metadata, entries_take_the_component_value_types_in_host_order)
{
    for (bool big : {false, true})
    {
        block_builder b{big, {}};
        b.header(8);
        b.put16(7);
        // A SHORT fills the first two bytes of the field. In big-endian order those are the high
        // half of the number, hence the shift.
        b.entry(274, 3, 1, big ? 6u << 16 : 6u);       // SHORT in the value field
        // The data area begins at 8 + 2 + 84 + 4 = 98. The text is there, the RATIONAL follows at
        // 104 and the EXIF directory at 112.
        b.entry(271, 2, 6, 8 + 2 + 7 * 12 + 4);        // ASCII at an offset
        b.entry(282, 5, 1, 8 + 2 + 7 * 12 + 4 + 6);    // RATIONAL
        b.entry(700, 1, 3, 0x00030201);                // BYTE vector
        b.entry(37500, 7, 2, 0x00004141);              // UNDEFINED
        b.entry(34665, 4, 1, 8 + 2 + 7 * 12 + 4 + 14); // EXIF pointer
        b.entry(9999, 11, 1, 0);                       // FLOAT
        b.put32(0);
        b.bytes += std::string("Maker\0", 6);
        b.put32(300), b.put32(1);
        b.put16(1);
        // The nested directory takes 2 + 12 + 4 = 18 bytes, so its value lies at 112 + 18 = 130.
        b.entry(33434, 10, 1, 8 + 2 + 7 * 12 + 4 + 14 + 18);
        b.put32(0);
        b.put32((uint32_t)-1), b.put32(250);
        metadata_holder holder;
        ASSERT_FALSE(read_codec_metadata((const uint8_t *)b.bytes.data(), b.bytes.size(), &holder.metadata));
        const codec_metadata &m = holder.metadata;
        ASSERT_EQ(m.ifd.count, 6); // the EXIF pointer is a nested block, not an item
        const codec_metadata_item *orientation = find_item(m.ifd, u"/{ushort=274}");
        ASSERT_TRUE(orientation);
        EXPECT_EQ(orientation->value.vt, VT_UI2);
        EXPECT_EQ(*(const uint16_t *)orientation->value.data, 6);
        const codec_metadata_item *make = find_item(m.ifd, u"/{ushort=271}");
        EXPECT_EQ(make->value.vt, VT_LPSTR);
        // The entry counts 6 bytes with the terminator; the item counts only the 5 characters.
        EXPECT_EQ(make->value.count, 5u);
        EXPECT_STREQ((const char *)make->value.data, "Maker");
        const codec_metadata_item *resolution = find_item(m.ifd, u"/{ushort=282}");
        EXPECT_EQ(resolution->value.vt, VT_UI8);
        // The numerator 300 sits in the low 32 bits and the denominator 1 in the high ones.
        EXPECT_EQ(*(const uint64_t *)resolution->value.data, 300u | uint64_t(1) << 32);
        EXPECT_EQ(find_item(m.ifd, u"/{ushort=700}")->value.vt, VT_VECTOR | VT_UI1);
        EXPECT_EQ(find_item(m.ifd, u"/{ushort=37500}")->value.vt, VT_BLOB);
        EXPECT_EQ(find_item(m.ifd, u"/{ushort=9999}")->value.vt, VT_R4);
        ASSERT_EQ(m.exif.count, 1);
        EXPECT_EQ(m.exif.items[0].value.vt, VT_I8);
        EXPECT_EQ(*(const int32_t *)m.exif.items[0].value.data, -1);
        // A known path gives the address of the block inside m, an unknown one gives null.
        EXPECT_EQ(find_codec_metadata_block(&m, u"/app1/ifd/exif"), &m.exif);
        EXPECT_EQ(find_codec_metadata_block(&m, u"/ifd/gps"), &m.gps);
        EXPECT_EQ(find_codec_metadata_block(&m, u"/xmp"), nullptr);
    }
}

TEST(codec_metadata, damaged_blocks_are_cut_short_never_read_outside)
{
    struct case_row
    {
        const char *what;
        int entries;
        std::vector<std::vector<uint32_t>> list; // tag, type, count, value
        // In the count cases the byte size wraps in 32 bits: 0x40000000 * 4 and 0x20000000 * 8 are
        // both 2^32, which would become 0 and slip past a simple bounds check. The EXIF case
        // points back to offset 8, its own directory, so following it blindly would never end.
        bool header_fails;
    } cases[] = {
        {"value past the end", 2, {{271, 2, 100, 4000}, {274, 3, 1, 1}}, false},
        {"huge count", 2, {{273, 4, 0x40000000, 8}, {274, 3, 1, 1}}, false},
        {"count overflowing the offset", 2, {{273, 5, 0x20000000, 0xFFFFFFF0}, {274, 3, 1, 1}}, false},
        {"directory past the end", -1, {}, false},
        {"entry count past the end", 60000, {{274, 3, 1, 1}}, false},
        {"unknown type", 2, {{5, 77, 1, 1}, {274, 3, 1, 1}}, false},
        {"exif pointing at itself", 2, {{34665, 4, 1, 8}, {274, 3, 1, 1}}, false},
    };
    for (const case_row &c : cases)
    {
        block_builder b{false, {}};
        // A negative entry count stands for a directory offset of 5000, far beyond the few bytes
        // written.
        b.header(c.entries < 0 ? 5000 : 8);
        b.put16((uint16_t)(c.entries < 0 ? 0 : c.entries));
        // Nothing follows the last entry, not even the offset of a next directory, so the reader
        // must also cope with that being absent.
        for (const auto &e : c.list)
            b.entry((uint16_t)e[0], (uint16_t)e[1], e[2], e[3]);
        metadata_holder holder;
        ASSERT_FALSE(read_codec_metadata((const uint8_t *)b.bytes.data(), b.bytes.size(), &holder.metadata)) << c.what;
        // What can be read is kept: the orientation entry after the damaged one.
        if (c.entries > 0)
            EXPECT_TRUE(find_item(holder.metadata.ifd, u"/{ushort=274}")) << c.what;
        else
            EXPECT_EQ(holder.metadata.ifd.count, 0) << c.what;
    }
    // The explicit length of 8 keeps the null bytes inside the strings. The cases are no data, a
    // header cut short, 43 in place of 42, and a byte order mark whose letters differ.
    for (const std::string &bad :
         {std::string(""), std::string("II*"), std::string("MM\0\x2B\0\0\0\x08", 8), std::string("IX*\0\x08\0\0\0", 8)})
    {
        metadata_holder holder;
        EXPECT_TRUE(read_codec_metadata((const uint8_t *)bad.data(), bad.size(), &holder.metadata));
    }
}

} // namespace
