/*
 * Checks the conversion between pixel buffers and the bitmap blocks of the clipboard, and the
 * reading of dropped file lists. Pictures go out through make_clipboard_dib or
 * make_clipboard_dibv5, and the raw block is then inspected field by field or read back.
 * Hand-built blocks from make_dib go straight to read_dib_bytes, which covers palettes, bit fields
 * and refused input. The drop list tests work on double-NUL-terminated names. Conversions return
 * true on failure, and color_settings is global state that decides whether the plain bitmap is
 * converted.
 */
#include "files/clipboard_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "color/color_settings.h"
#include "image/bit_depth.h"
#include "image/pixel_buffer.h"
#include "platform/backend/clipboard_codecs.h"
#include "tests/color/color_test_support.h"

namespace
{

typedef std::vector<uint8_t> bytes;

uint32_t get32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

void put32(bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Copies the block out and then frees it, so the handle must not be used afterwards.
bytes block_bytes(HGLOBAL block)
{
    const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(block));
    bytes out(p, p + GlobalSize(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return out;
}

// Owns the source picture b and the result read, and frees both when a test ends, also after a
// failed assertion.
struct clipboard_images : ::testing::Test
{
    color_settings_guard guard;
    pixel_buffer b{};
    pixel_buffer read{};
    ~clipboard_images() override
    {
        free_pixel_buffer(&b);
        free_pixel_buffer(&read);
    }
    // A 5 x 3 RGB picture of distinct samples at 300 dpi with the profile.
    void make_picture(const bytes &profile)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb24, 5, 3, 300));
        // The largest sample is 2 * 40 + 14 * 9 = 206, so no value wraps. Five RGB pixels take 15
        // bytes, which forces one byte of row padding in a block.
        for (int32_t y = 0; y < 3; y++)
            for (int i = 0; i < 15; i++)
                b.rows[y][i] = uint8_t(y * 40 + i * 9);
        ASSERT_FALSE(set_pixel_buffer_profile(&b, profile.data(), int32_t(profile.size())));
    }
    // Returns the finished block as bytes, or an empty vector if none was made. The check here is
    // not fatal, so callers assert the size or a header field before going deeper.
    bytes dib(bool v5)
    {
        HGLOBAL block = nullptr;
        EXPECT_FALSE(v5 ? make_clipboard_dibv5(&b, &block) : make_clipboard_dib(&b, &block));
        return block ? block_bytes(block) : bytes();
    }
};

// A CF_DIB of 8-bit pixels with a table (entries 0xRRGGBB) and rows already padded.
bytes make_dib(int32_t width, int32_t height, int bits, uint32_t compression, const std::vector<uint32_t> &table,
               const bytes &rows)
{
    bytes b(40 + 4 * table.size());
    put32(b, 0, 40);
    put32(b, 4, uint32_t(width));
    put32(b, 8, uint32_t(height));
    b[12] = 1;
    b[14] = uint8_t(bits);
    put32(b, 16, compression);
    // Bit-field blocks, compression 3, declare no table; the caller appends the three masks after
    // the 40-byte header.
    put32(b, 32, uint32_t(compression == 3 ? 0 : table.size()));
    for (size_t i = 0; i < table.size(); i++)
        put32(b, 40 + 4 * i, table[i]);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

} // namespace

TEST_F(clipboard_images, rows_are_padded_to_four_bytes_and_resolution_differs_by_block)
{
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_gray8, 3, 2, 72));
    std::memset(b.rows[0], 7, 3);
    const bytes d = dib(false), v = dib(true);
    // The size is 40 for the header, 256 * 4 for the gray table, hence 1064, plus two rows of 3
    // pixels padded to 4 bytes.
    ASSERT_EQ(d.size(), 1064u + 4 * 2);
    // The plain block states 300 dpi, 11811 pixels per metre, although the picture has 72. The V5
    // block states the real value: 72 / 0.0254 = 2834.6, stored as 2835.
    EXPECT_EQ(get32(&d[24]), 11811u);
    EXPECT_EQ(get32(&v[24]), 2835u);
    EXPECT_EQ(get32(&d[32]), 256u);
    EXPECT_EQ(d[1064 + 2], 7);
    EXPECT_EQ(d[1064 + 3], 0); // padding
    EXPECT_EQ(d[40 + 4 * 200], 200); // table entry 200

    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_bilevel, 10, 1, 300));
    b.rows[0][0] = 0xA5, b.rows[0][1] = 0xC0;
    const bytes bw = dib(false);
    // Two table entries put the pixels at 40 + 8 = 48, and ten one-bit pixels take two bytes
    // padded to four.
    ASSERT_EQ(bw.size(), 48u + 4);
    EXPECT_EQ(get32(&bw[44]), 0x00FFFFFFu); // entry 1 white
    EXPECT_EQ(bw[48], 0xA5);
    EXPECT_EQ(bw[49], 0xC0);

    // Float pixels have no bitmap form.
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_float_gray, 2, 2, 300));
    // Starts as null so the last check can show that a refused picture hands out no block to free.
    HGLOBAL block = nullptr;
    EXPECT_TRUE(make_clipboard_dib(&b, &block));
    EXPECT_TRUE(make_clipboard_dibv5(&b, &block));
    EXPECT_EQ(block, nullptr);
}

TEST_F(clipboard_images, dib_holds_srgb_and_v5_holds_the_image_with_its_profile)
{
    const bytes adobe = standard_profile(u"AdobeRGB1998.icc");
    ASSERT_FALSE(alloc_pixel_buffer(&b, pixel_type_rgb48, 2, 1, 240));
    uint16_t *s = reinterpret_cast<uint16_t *>(b.rows[0]);
    const uint16_t samples[6] = {10000, 40000, 60000, 65535, 0, 30000};
    std::memcpy(s, samples, sizeof samples);
    ASSERT_FALSE(set_pixel_buffer_profile(&b, adobe.data(), int32_t(adobe.size())));

    // Must be set before the blocks are made: with it on, the plain block is converted to sRGB,
    // while the V5 block keeps the picture's own colours.
    color_settings.enabled = 1;
    const bytes d = dib(false), v = dib(true);
    ASSERT_EQ(get32(&v[0]), 124u);
    EXPECT_EQ(get32(&v[24]), 9449u); // 240 dpi
    // This value of the colour space field marks an embedded profile, whose offset and size are
    // read from bytes 112 and 116.
    EXPECT_EQ(get32(&v[56]), 0x4D424544u);
    // The profile offset counts from the start of the header. One row of two RGB pixels is 6 bytes
    // padded to 8, so the profile begins at 124 + 8 = 132.
    const uint32_t offset = get32(&v[112]);
    EXPECT_EQ(offset, 124u + 8);
    ASSERT_EQ(get32(&v[116]), adobe.size());
    EXPECT_EQ(0, std::memcmp(&v[offset], adobe.data(), adobe.size()));
    // The V5 pixels are just the 16-bit samples narrowed through the table, in unchanged order and
    // with no colour conversion.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(v[124 + i], bit_depth_16_to_8[samples[i]]) << i;
    // The CF_DIB pixels were converted to sRGB.
    EXPECT_NE(0, std::memcmp(&d[40], &v[124], 6));

    // With the setting off, the plain block must hold the same pixel bytes as the V5 block made
    // earlier.
    color_settings.enabled = 0;
    const bytes plain = dib(false);
    EXPECT_EQ(0, std::memcmp(&plain[40], &v[124], 6));

    // Without a profile: sRGB named, no bytes, the offset still past the rows.
    set_pixel_buffer_profile(&b, nullptr, 0);
    const bytes none = dib(true);
    EXPECT_EQ(get32(&none[56]), 0x73524742u);
    EXPECT_EQ(get32(&none[116]), 0u);
    EXPECT_EQ(get32(&none[112]), 124u + 8);
    EXPECT_EQ(none.size(), 124u + 8);
}

TEST_F(clipboard_images, copy_then_read_restores_profile_at_100_dpi)
{
    const bytes adobe = standard_profile(u"AdobeRGB1998.icc");
    make_picture(adobe);
    HGLOBAL block = nullptr;
    ASSERT_FALSE(make_clipboard_dibv5(&b, &block));
    EXPECT_FALSE(read_clipboard_dibv5(block, &read));
    // Reading leaves the block with the caller, who still has to free it.
    GlobalFree(block);
    ASSERT_EQ(read.type, uint32_t(pixel_type_rgb24));
    // The picture was 300 dpi, but the reader does not take over the resolution of the block.
    EXPECT_EQ(read.resolution, 100);
    ASSERT_EQ(read.profile_size, int32_t(adobe.size()));
    EXPECT_EQ(0, std::memcmp(read.profile, adobe.data(), adobe.size()));
    for (int32_t y = 0; y < 3; y++)
        EXPECT_EQ(0, std::memcmp(read.rows[y], b.rows[y], 15)) << y;

    // A V5 block cut short of its profile keeps the pixels without a profile.
    ASSERT_FALSE(make_clipboard_dibv5(&b, &block));
    bytes v = block_bytes(block);
    // The profile is the last part of the block, so dropping one byte damages the profile and
    // leaves the pixels whole.
    v.resize(v.size() - 1);
    EXPECT_FALSE(read_dib_bytes(v.data(), v.size(), 124, &read));
    EXPECT_EQ(read.profile, nullptr);
    EXPECT_TRUE(read_dib_bytes(v.data(), v.size(), 40, &read)); // wrong header size
}

TEST_F(clipboard_images, blocks_made_from_another_programs_png_read_back_with_pixels_and_profile)
{
    // Copy here, out as a PNG (what another program receives), back in as the desktop's V5 and
    // plain bitmaps: the V5 one holds its bit-field masks inside its header.
    const bytes adobe = standard_profile(u"AdobeRGB1998.icc");
    make_picture(adobe);
    const bytes v5 = dib(true);
    std::vector<uint8_t> png;
    ASSERT_FALSE(dib_to_png(v5.data(), v5.size(), &png));
    // Both bitmap forms come from the same PNG, so a difference between them must arise in
    // png_to_dib or in the reader.
    for (bool version5 : {true, false})
    {
        SCOPED_TRACE(version5);
        std::vector<uint8_t> block;
        ASSERT_FALSE(png_to_dib(png.data(), png.size(), version5, &block));
        // The third argument is the header size the reader should find, 124 for V5 and 40 for the
        // plain form.
        ASSERT_FALSE(read_dib_bytes(block.data(), block.size(), version5 ? 124 : 40, &read));
        ASSERT_EQ(read.type, uint32_t(pixel_type_rgb24));
        for (int32_t y = 0; y < 3; y++)
            EXPECT_EQ(0, std::memcmp(read.rows[y], b.rows[y], 15)) << y;
        // The plain header has no profile fields, so the profile is expected back from the V5 form
        // alone.
        if (version5)
        {
            ASSERT_EQ(read.profile_size, int32_t(adobe.size()));
            EXPECT_EQ(0, std::memcmp(read.profile, adobe.data(), adobe.size()));
        }
    }
}

TEST_F(clipboard_images, tables_decide_the_pixel_type)
{
    // 1 bit, two grays: gray with the table's values.
    bytes d = make_dib(3, 1, 1, 0, {0x404040, 0xC0C0C0}, {0xA0, 0, 0, 0});
    ASSERT_FALSE(read_dib_bytes(d.data(), d.size(), 40, &read));
    ASSERT_EQ(read.type, uint32_t(pixel_type_gray8));
    // 0xA0 selects entries 1, 0, 1, and 0xC0 is 192 while 0x40 is 64.
    EXPECT_EQ(read.rows[0][0], 192);
    EXPECT_EQ(read.rows[0][1], 64);
    EXPECT_EQ(read.rows[0][2], 192);

    // 1 bit, white then black: bilevel with the bits inverted.
    d = make_dib(8, 1, 1, 0, {0xFFFFFF, 0x000000}, {0xF0, 0, 0, 0});
    ASSERT_FALSE(read_dib_bytes(d.data(), d.size(), 40, &read));
    ASSERT_EQ(read.type, uint32_t(pixel_type_bilevel));
    // Index 0 means white here, so the four leading 1 bits of 0xF0 are black and the row becomes
    // 0x0F.
    EXPECT_EQ(read.rows[0][0], 0x0F);

    // 4 bits with a black-and-white table: bilevel, white entries set.
    std::vector<uint32_t> bw(16, 0);
    bw[3] = 0xFFFFFF;
    d = make_dib(4, 1, 4, 0, bw, {0x30, 0x03, 0, 0});
    ASSERT_FALSE(read_dib_bytes(d.data(), d.size(), 40, &read));
    ASSERT_EQ(read.type, uint32_t(pixel_type_bilevel));
    // The bytes 0x30 0x03 are indices 3, 0, 0, 3. Entry 3 is the white one, so bits 1001 are set,
    // which is 0x90 in the high half of the byte.
    EXPECT_EQ(read.rows[0][0], 0x90);

    // 8 bits, an index past a two-entry table reads as black.
    d = make_dib(2, 1, 8, 0, {0x102030, 0x405060}, {1, 9, 0, 0});
    ASSERT_FALSE(read_dib_bytes(d.data(), d.size(), 40, &read));
    ASSERT_EQ(read.type, uint32_t(pixel_type_rgb24));
    // Entry 1 is 0x405060 and is stored as B, G, R, so byte 0 is 0x60 and byte 2 is 0x40.
    EXPECT_EQ(read.rows[0][0], 0x60);
    EXPECT_EQ(read.rows[0][2], 0x40);
    EXPECT_EQ(read.rows[0][3] | read.rows[0][4] | read.rows[0][5], 0);

    // 5-6-5 bit fields widen to 0..255.
    d = make_dib(2, 1, 16, 3, {}, {});
    // Makes room for three 4-byte masks and one row of two 16-bit pixels, which fills four bytes
    // without padding.
    d.resize(40 + 12 + 4);
    // The masks for red, green and blue cover 5, 6 and 5 bits. A full 5-bit 31 must widen to 255,
    // not to 248 as a bare shift would give.
    put32(d, 40, 0xF800), put32(d, 44, 0x07E0), put32(d, 48, 0x001F);
    d[52] = 0xFF, d[53] = 0xFF;       // white
    d[54] = 0x1F, d[55] = 0x00;       // pure blue
    ASSERT_FALSE(read_dib_bytes(d.data(), d.size(), 40, &read));
    EXPECT_EQ(read.rows[0][0], 255);
    EXPECT_EQ(read.rows[0][2], 255);
    EXPECT_EQ(read.rows[0][3], 255);
    EXPECT_EQ(read.rows[0][4] | read.rows[0][5], 0);

    // 32-bit BI_RGB drops the fourth byte.
    d = make_dib(1, 1, 32, 0, {}, {1, 2, 3, 99});
    ASSERT_FALSE(read_dib_bytes(d.data(), d.size(), 40, &read));
    // The sum 1 + 2 + 3 leaves no room for the fourth byte, 99.
    EXPECT_EQ(read.rows[0][0] + read.rows[0][1] + read.rows[0][2], 6);
}

TEST_F(clipboard_images, refused_blocks)
{
    // 16-bit BI_RGB: refused after allocation, black.
    bytes d = make_dib(2, 2, 16, 0, {}, bytes(8, 0x77));
    EXPECT_TRUE(read_dib_bytes(d.data(), d.size(), 40, &read));
    // This failure comes late, so unlike a block refused at its header it leaves a picture of the
    // right size behind, with its pixels still zero.
    EXPECT_EQ(read.width, 2);
    EXPECT_EQ(read.rows[0][0], 0);
    // Top-down rows, other compressions, rows past the block, a table past the block.
    const struct
    {
        int32_t height;
        uint32_t compression;
        size_t cut;
    } cases[] = {{-2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 0, 14}};
    for (auto &c : cases)
    {
        d = make_dib(2, c.height, 24, c.compression, {}, bytes(16, 1));
        d.resize(d.size() - c.cut);
        EXPECT_TRUE(read_dib_bytes(d.data(), d.size(), 40, &read)) << c.height << " " << c.compression << " " << c.cut;
    }
    d = make_dib(2, 1, 8, 0, std::vector<uint32_t>(256, 0), {});
    // The table alone needs 1024 bytes and just 100 are left after the header.
    d.resize(40 + 100);
    EXPECT_TRUE(read_dib_bytes(d.data(), d.size(), 40, &read));

    // Header sizes too small for the fields read, or past the block; bit fields in a header
    // between the plain one and the one that holds masks.
    const struct
    {
        uint32_t header_size;
        size_t block_size;
        uint32_t compression;
    } headers[] = {{0, 0, 0}, {0, 8, 0}, {12, 12, 0}, {39, 64, 0}, {124, 123, 0}, {44, 64, 3}};
    for (const auto &h : headers)
    {
        // The vector is exactly as long as the block, with no slack behind it that could hide a
        // read past the end.
        std::vector<uint8_t> exact(h.block_size);
        if (h.block_size >= 4)
            put32(exact, 0, h.header_size);
        // A 1 x 1 picture of 32 bits is otherwise acceptable, which leaves the header size or the
        // compression as the cause. The length test keeps the writes inside the short blocks.
        if (h.block_size >= 20)
            put32(exact, 4, 1), put32(exact, 8, 1), exact[14] = 32, put32(exact, 16, h.compression);
        EXPECT_TRUE(read_dib_bytes(exact.data(), exact.size(), h.header_size, &read)) << h.header_size;
    }
}

TEST(drop_lists, count_and_items)
{
    // The literal's own terminator supplies the second NUL that ends the list.
    const char16_t list[] = u"a\0b\0";
    EXPECT_EQ(count_drop_list(list), 2);
    EXPECT_EQ(std::u16string(get_drop_list_item(list, 1)), u"b");
    // The index just past the last name lands on the closing NUL and yields an empty string; one
    // further yields null, so a loop can end on either.
    EXPECT_EQ(std::u16string(get_drop_list_item(list, 2)), u"");
    EXPECT_EQ(get_drop_list_item(list, 3), nullptr);
    EXPECT_EQ(count_drop_list(u"\0"), 1);
}

TEST(drop_lists, hdrop_blocks_are_read_within_the_block)
{
    const char16_t names[] = u"/p/one.jpg\0/p/two.jpg\0";
    // The 20 bytes in front are the DROPFILES header. GHND zeroes the block, so fields not set
    // below are 0.
    HGLOBAL block = GlobalAlloc(GHND, 20 + sizeof names);
    uint8_t *p = static_cast<uint8_t *>(GlobalLock(block));
    // Byte 0 is the offset of the names and byte 16 marks them as wide characters.
    p[0] = 20, p[16] = 1;
    std::memcpy(p + 20, names, sizeof names);
    GlobalUnlock(block);
    // Twelve units hold the ten characters of the first name and two NULs exactly, so the second
    // name has to be dropped whole.
    char16_t out[12];
    EXPECT_FALSE(read_hdrop_list(block, out, 12));
    // Cut at the room, both closing NULs kept.
    EXPECT_EQ(std::u16string(out), u"/p/one.jpg");
    EXPECT_EQ(count_drop_list(out), 1);
    // The same block is read again with enough room, which shows that the first, cut read did not
    // change it.
    char16_t all[100];
    EXPECT_FALSE(read_hdrop_list(block, all, 100));
    EXPECT_EQ(count_drop_list(all), 2);
    EXPECT_EQ(std::u16string(get_drop_list_item(all, 1)), u"/p/two.jpg");
    GlobalFree(block);
}
