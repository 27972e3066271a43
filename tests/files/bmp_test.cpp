/*
 * Checks the BMP reader and writer on files built byte by byte in memory and on files written to
 * scratch paths. make_bmp lays out headers, palette and rows, and put32 then patches single fields
 * to make damaged variants. The read tests compare decoded rows, which are stored bottom line
 * first with B, G, R byte order. The write tests inspect the raw header with get32 before reading
 * the file back. Reads and writes return true on failure, and bmp_error_text() then gives the
 * reason.
 */
#include "files/bmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_buffer.h"
#include "tests/support/test_output.h"

namespace
{

typedef std::vector<uint8_t> bytes;

// Writes little-endian, lowest byte first, as BMP fields are stored. The vector must already reach
// at + 4, since nothing here grows it.
void put32(bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}

void put16(bytes &b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 would not fit a signed int.
uint32_t get32(const bytes &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// A BMP with an info header (or a core header when core is set); palette entries are 0xRRGGBB,
// pixels are the file rows in file order, each already padded.
bytes make_bmp(int32_t width, int32_t height, int bits, const std::vector<uint32_t> &palette, const bytes &pixels,
               bool core = false, int32_t ppm = 2835)
{
    // A core header takes 12 bytes with 3-byte palette entries, an info header 40 bytes with
    // 4-byte entries. The pixel offset follows from these: an info header with two colours gives
    // 14 + 40 + 8 = 62.
    const size_t header = core ? 12 : 40, entry = core ? 3 : 4;
    const size_t offset = 14 + header + entry * palette.size();
    // The vector starts zeroed, so fields not set below, such as the compression at offset 30 and
    // the fourth palette byte, are 0.
    bytes b(offset);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, (uint32_t)(offset + pixels.size()));
    put32(b, 10, (uint32_t)offset);
    put32(b, 14, (uint32_t)header);
    // The core header holds 16-bit sizes and has no place for ppm or a palette count, so those
    // arguments leave no trace in such a file.
    if (core)
    {
        put16(b, 18, (uint16_t)width);
        put16(b, 20, (uint16_t)height);
        put16(b, 22, 1);
        put16(b, 24, (uint16_t)bits);
    }
    else
    {
        // A negative height survives the cast as two's complement, which is how a caller asks for
        // top-down rows.
        put32(b, 18, (uint32_t)width);
        put32(b, 22, (uint32_t)height);
        put16(b, 26, 1);
        put16(b, 28, (uint16_t)bits);
        put32(b, 38, (uint32_t)ppm);
        put32(b, 46, (uint32_t)palette.size());
    }
    // The low byte goes first, so 0xRRGGBB is stored as B, G, R: 0xFF0000 becomes 0, 0, 0xFF.
    for (size_t i = 0; i < palette.size(); i++)
        for (size_t c = 0; c < 3; c++)
            b[14 + header + i * entry + c] = (uint8_t)(palette[i] >> (8 * c));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

std::u16string scratch(const char *name)
{
    return scratch_wide_path(std::string("bmp_test_") + name);
}

// Returns the whole file, or an empty vector if it cannot be opened. Callers therefore check the
// size, or compare contents, before trusting an offset.
bytes read_all(const std::u16string &path)
{
    os_file f = no_file;
    bytes out;
    if (open_file_for_reading(path.c_str(), &f))
        return out;
    int64_t size = 0;
    get_file_size(f, &size);
    out.resize((size_t)size);
    size_t n = out.size();
    read_file(f, &n, out.data());
    close_file(f);
    return out;
}

} // namespace

TEST(bmp, one_bit_palettes_choose_the_pixel_type)
{
    // One row of 3 pixels: 1, 0, 1.
    const bytes row = {0xA0, 0, 0, 0};
    // 0xA0 starts with bits 1, 0, 1, so pixel 0 uses the second palette entry, and the gray and
    // RGB cases expect that colour. Bilevel rows are compared as a packed byte: with black first
    // 0xA0 is kept, with white first the three bits flip to 0, 1, 0, giving 0x40 with the unused
    // bits clear.
    struct palette_case
    {
        uint32_t first, second, type;
        uint8_t pixel0[3]; // B, G, R (first byte only for bilevel and gray)
    } cases[] = {
        {0x000000, 0xFFFFFF, pixel_type_bilevel, {0xA0}},
        {0xFFFFFF, 0x000000, pixel_type_bilevel, {0x40}}, // white first: inverted, colours kept
        {0x000000, 0x808080, pixel_type_gray8, {0x80}},
        {0x000000, 0xFF0000, pixel_type_rgb24, {0, 0, 0xFF}},
        {0x000000, 0x000000, pixel_type_gray8, {0}},
    };
    for (const palette_case &c : cases)
    {
        test_buffer b;
        const bytes file = make_bmp(3, 1, 1, {c.first, c.second}, row);
        ASSERT_FALSE(read_bmp_memory(file.data(), file.size(), &b.b)) << c.second;
        EXPECT_EQ(b.b.type, c.type) << c.second;
        // An RGB pixel needs three bytes compared; for the other types the first byte is enough,
        // and the rest of pixel0 is unset filler.
        const int n = c.type == pixel_type_rgb24 ? 3 : 1;
        for (int i = 0; i < n; i++)
            EXPECT_EQ(b.b.rows[0][i], c.pixel0[i]) << c.second;
    }
}

TEST(bmp, indexed_and_direct_rows_in_both_orders)
{
    // Two rows of 5 pixels, 4 bits each: 3 bytes of pixels and 1 of padding per row.
    const std::vector<uint32_t> gray16 = []
    {
        // Entry i is the gray i * 0x11, so index 4 must decode to 0x44 and index 15 to 0xFF. A
        // decoded value thus shows directly which index was read.
        std::vector<uint32_t> p;
        for (uint32_t i = 0; i < 16; i++)
            p.push_back(i * 0x111111);
        return p;
    }();
    // The high nibble is the left pixel, so 0x01 0x23 0x40 gives indices 0, 1, 2, 3, 4 and one
    // spare nibble. The 0xEE padding would show up as a wrong gray if the reader ran into it.
    const bytes rows4 = {0x01, 0x23, 0x40, 0xEE, 0xFE, 0xDC, 0xB0, 0xEE};
    for (int top_down = 0; top_down < 2; top_down++)
    {
        test_buffer b;
        const bytes file = make_bmp(5, top_down ? -2 : 2, 4, gray16, rows4);
        ASSERT_FALSE(read_bmp_memory(file.data(), file.size(), &b.b));
        ASSERT_EQ(b.b.type, pixel_type_gray8);
        // rows[0] is the bottom line of the picture. With height 2 the first file row lands there;
        // with height -2 it lands in rows[1]. After the swap, bottom points at whichever row came
        // first in the file, so the same expectations serve both orders.
        const uint8_t *bottom = b.b.rows[0];
        const uint8_t *top = b.b.rows[1];
        if (top_down)
            std::swap(bottom, top);
        EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 5), (std::vector<uint8_t>{0, 0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(std::vector<uint8_t>(top, top + 5), (std::vector<uint8_t>{0xFF, 0xEE, 0xDD, 0xCC, 0xBB}));
    }
    {
        // 8 bits through a palette that is not in index order; index 9 lies past the palette.
        test_buffer b;
        // The final 0 pads three one-byte pixels to a four-byte row. Both palette entries are
        // gray, so the result has one byte per pixel.
        const bytes file = make_bmp(3, 1, 8, {0xFFFFFF, 0x404040}, {1, 0, 9, 0});
        ASSERT_FALSE(read_bmp_memory(file.data(), file.size(), &b.b));
        EXPECT_EQ(std::vector<uint8_t>(b.b.rows[0], b.b.rows[0] + 3), (std::vector<uint8_t>{0x40, 0xFF, 0}));
    }
    {
        // 2-bit core header with colours, 24 and 32 bits.
        test_buffer c2, c24, c32;
        // 0x6C is 01 10 11 00 in binary. Width 2 uses indices 1 and 2, blue and green, so the
        // expected bytes are FF 0 0 and 0 FF 0; the other two indices must be ignored.
        const bytes f2 = make_bmp(2, 1, 2, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}, {0x6C, 0, 0, 0}, true);
        ASSERT_FALSE(read_bmp_memory(f2.data(), f2.size(), &c2.b));
        EXPECT_EQ(c2.b.type, pixel_type_rgb24);
        // A core header stores no resolution, and the reader then reports 100.
        EXPECT_EQ(c2.b.resolution, 100.0);
        EXPECT_EQ(std::vector<uint8_t>(c2.b.rows[0], c2.b.rows[0] + 6), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0}));
        // Direct 24-bit pixels are already in the buffer's byte order and are copied as they are;
        // the last 0 is row padding.
        const bytes f24 = make_bmp(1, 1, 24, {}, {1, 2, 3, 0});
        ASSERT_FALSE(read_bmp_memory(f24.data(), f24.size(), &c24.b));
        EXPECT_EQ(std::vector<uint8_t>(c24.b.rows[0], c24.b.rows[0] + 3), (std::vector<uint8_t>{1, 2, 3}));
        // The fourth byte of a 32-bit pixel is dropped. The 99s make a reader that steps by three
        // bytes, or keeps the fourth, fail the comparison.
        const bytes f32 = make_bmp(2, 1, 32, {}, {1, 2, 3, 99, 4, 5, 6, 99});
        ASSERT_FALSE(read_bmp_memory(f32.data(), f32.size(), &c32.b));
        EXPECT_EQ(std::vector<uint8_t>(c32.b.rows[0], c32.b.rows[0] + 6),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    }
}

TEST(bmp, damaged_and_oversized_files_are_refused_with_a_reason)
{
    // Four 24-bit pixels need 12 bytes, so two rows take 24 with no padding and the file has 54 +
    // 24 = 78 bytes. Removing even the last byte therefore cuts into the pixels.
    const bytes good = make_bmp(4, 2, 24, {}, bytes(24, 7));
    // Each entry expects one particular reason, so the order of the reader's checks matters. The
    // two oversized files also lack their pixel data, yet must be called too large rather than
    // truncated. The 1000 x 1000 file passes the size limits but would need 1,000,000 bytes where
    // 16 follow.
    struct bad_case
    {
        const char *what;
        bytes file;
        std::u16string reason;
    } cases[] = {
        {"short", bytes(good.begin(), good.end() - 1), u"File is truncated"},
        {"header only", bytes(good.begin(), good.begin() + 20), u"File is truncated"},
        {"not bmp", bytes(good.size(), 'x'), u"Not a BMP file"},
        {"huge", make_bmp(1 << 21, 1, 24, {}, bytes(16, 0)), u"BMP image is too large"},
        {"many pixels", make_bmp(1 << 16, 1 << 16, 24, {}, bytes(16, 0)), u"BMP image is too large"},
        {"rows past the end", make_bmp(1000, 1000, 8, {0, 0xFFFFFF}, bytes(16, 0)), u"File is truncated"},
        {"16 bits", make_bmp(2, 1, 16, {}, bytes(4, 0)), u"Unsupported BMP bit count"},
        {"no width", make_bmp(0, 1, 24, {}, bytes(4, 0)), u"BMP image has no pixels"},
    };
    bytes unknown = good;
    // Offset 14 holds the header size, and 64 is not a size the reader accepts.
    put32(unknown, 14, 64);
    bytes compressed = good;
    // Offset 30 is the compression field, and a non-zero value there is refused for this 24-bit
    // file.
    put32(compressed, 30, 1);
    for (bad_case &c : cases)
    {
        test_buffer b;
        // The buffer starts with a picture in it, so the checks below prove that a failed read
        // empties it instead of leaving old pixels behind.
        alloc_pixel_buffer(&b.b, pixel_type_gray8, 2, 2, 72);
        EXPECT_TRUE(read_bmp_memory(c.file.data(), c.file.size(), &b.b)) << c.what;
        // bmp_error_text() takes no argument, so it is asked straight after the call it explains.
        EXPECT_EQ(std::u16string(bmp_error_text()), c.reason) << c.what;
        EXPECT_EQ(b.b.rows, nullptr) << c.what;
        EXPECT_EQ(b.b.width, 0) << c.what;
    }
    // One buffer goes through several failed reads and then a good one, which shows that a failure
    // leaves it fit for reuse.
    test_buffer b;
    EXPECT_TRUE(read_bmp_memory(unknown.data(), unknown.size(), &b.b));
    EXPECT_EQ(std::u16string(bmp_error_text()), u"Unknown BMP header");
    EXPECT_TRUE(read_bmp_memory(compressed.data(), compressed.size(), &b.b));
    EXPECT_TRUE(read_bmp_file(u"/nonexistent/none.bmp", &b.b, false));
    EXPECT_FALSE(read_bmp_memory(good.data(), good.size(), &b.b));
}

TEST(bmp, written_files_read_back_with_their_resolution)
{
    const uint32_t types[] = {pixel_type_bilevel, pixel_type_gray8, pixel_type_rgb24};
    for (uint32_t type : types)
    {
        test_buffer source, back;
        ASSERT_FALSE(alloc_pixel_buffer(&source.b, type, 13, 3, 300.0));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < source.b.row_bytes; x++)
                source.b.rows[y][x] = (uint8_t)(x * 37 + y * 11);
        // Thirteen bilevel pixels fill one byte and five bits of the next; the mask 0xF8 keeps
        // those five.
        if (type == pixel_type_bilevel)
            for (int y = 0; y < 3; y++)
                source.b.rows[y][1] &= 0xF8; // bits past the width stay clear
        // Bytes that carry pixels in a row: 2 for 13 bits, 13 for gray and 13 * 3 = 39 for RGB.
        // Padding is filled above but left out of the comparison.
        const int used = type == pixel_type_bilevel ? 2 : type == pixel_type_gray8 ? 13 : 39;
        const std::u16string path = scratch("round.bmp");
        ASSERT_FALSE(write_bmp_file(path.c_str(), &source.b, true, true)) << type;
        const bytes file = read_all(path);
        ASSERT_GE(file.size(), 54u);
        // The file stores whole pixels per metre: 300 / 0.0254 = 11811.02, which becomes 11811.
        EXPECT_EQ(get32(file, 38), 11811u); // 300 dpi
        EXPECT_EQ(get32(file, 14), 40u);    // no profile: the plain header
        ASSERT_FALSE(read_bmp_file(path.c_str(), &back.b, true)) << type;
        EXPECT_EQ(back.b.type, type);
        EXPECT_EQ(back.b.width, 13);
        EXPECT_EQ(back.b.height, 3);
        // Reading converts the rounded value back, 11811 * 0.0254 = 299.9994, so an exact 300
        // cannot be expected.
        EXPECT_NEAR(back.b.resolution, 299.9994, 1e-3);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < used; x++)
                EXPECT_EQ(back.b.rows[y][x], source.b.rows[y][x]) << type << " " << x << "," << y;
    }
    test_buffer b;
    // 3780 pixels per metre times 0.0254 is 96.012, and the reader must not round this to 96.
    const bytes f = make_bmp(1, 1, 24, {}, bytes(4, 0), false, 3780);
    ASSERT_FALSE(read_bmp_memory(f.data(), f.size(), &b.b));
    EXPECT_DOUBLE_EQ(b.b.resolution, 96.012);
    test_buffer wide;
    // The writer refuses 16-bit gray pixels.
    alloc_pixel_buffer(&wide.b, pixel_type_gray16, 2, 2, 72);
    EXPECT_TRUE(write_bmp_file(scratch("wide.bmp").c_str(), &wide.b, false, false));

    // A full disk keeps the old file and says why.
    const std::u16string path = scratch("round.bmp");
    // The loop wrote this path for each type in turn, so it now holds the RGB picture, which must
    // survive the failed write below.
    const bytes old = read_all(path);
    test_buffer large;
    ASSERT_FALSE(alloc_pixel_buffer(&large.b, pixel_type_rgb24, 100, 100, 72.0));
    // The new picture needs 100 rows of 300 bytes, far more than the 1000 allowed. The lambda
    // yields true only if the write fails and also gives the expected reason, so the result covers
    // both.
    EXPECT_EQ(write_with_file_size_limit(1000,
                                         [&]
                                         {
                                             return write_bmp_file(path.c_str(), &large.b, false, false) &&
                                                    std::u16string(bmp_error_text()) == u"File cannot be written";
                                         }),
              limited_write::failed);
    EXPECT_EQ(read_all(path), old);
}

TEST(bmp, version5_profiles)
{
    // The zero in the middle makes sure the profile is handled by its length and not as a C
    // string.
    const uint8_t profile[] = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 1, 2};
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray8})
    {
        test_buffer source, back;
        ASSERT_FALSE(alloc_pixel_buffer_with_profile(&source.b, type, 2, 2, 72, profile, sizeof profile, nullptr));
        source.b.rows[1][0] = 200;
        const std::u16string path = scratch("v5.bmp");
        ASSERT_FALSE(write_bmp_file(path.c_str(), &source.b, false, true));
        const bytes file = read_all(path);
        // An 8-bit gray file carries a full table of 256 four-byte entries, 1024 bytes, ahead of
        // the profile; an RGB file has none.
        const uint32_t palette = type == pixel_type_gray8 ? 256 * 4 : 0;
        EXPECT_EQ(get32(file, 14), 124u);
        // The file header and V5 header take 14 + 124 = 138 bytes, and the profile stands between
        // palette and pixels. The RGB pixels therefore start at 138 + 10 = 148, the gray ones at
        // 1172.
        EXPECT_EQ(get32(file, 10), 138 + palette + sizeof profile);
        EXPECT_EQ(file.size(), 138 + palette + sizeof profile + 2 * source.b.row_bytes);
        ASSERT_FALSE(read_bmp_file(path.c_str(), &back.b, false));
        EXPECT_EQ(back.b.rows[1][0], 200);
        if (type == pixel_type_rgb24)
        {
            ASSERT_EQ(back.b.profile_size, (int32_t)sizeof profile);
            // Both strings are built with an explicit size, so the bytes after the zero are
            // compared too.
            EXPECT_EQ(std::string((const char *)back.b.profile, sizeof profile),
                      std::string((const char *)profile, sizeof profile));
        }
        else
        {
            // The gray file carries the bytes unreferenced.
            EXPECT_EQ(back.b.profile, nullptr);
        }
        // A profile size running past the end fails the read.
        bytes cut = file;
        if (type == pixel_type_rgb24)
        {
            // Byte 116 of the V5 header is the profile size, and 1000 reaches far beyond this
            // small file.
            put32(cut, 14 + 116, 1000);
            EXPECT_TRUE(read_bmp_memory(cut.data(), cut.size(), &back.b));
            // A linked profile may name only a file of the colour folder.
            bytes linked = file;
            // Byte 56 of the V5 header is the colour space type. This value says that the profile
            // bytes hold a file name instead of a profile.
            put32(linked, 14 + 56, 0x4C494E4B);
            // Five bytes are copied, including the closing zero, over the start of the profile at
            // 138. That offset holds because an RGB file has no palette in between.
            const char name[] = "../x\0";
            for (int i = 0; i < 5; i++)
                linked[138 + i] = (uint8_t)name[i];
            const std::u16string linked_path = scratch("linked.bmp");
            ASSERT_FALSE(write_whole_file(linked_path.c_str(), linked.data(), linked.size()));
            // The read goes through a real file here, and the reason proves that the name itself
            // was refused, not that a lookup failed.
            EXPECT_TRUE(read_bmp_file(linked_path.c_str(), &back.b, false));
            EXPECT_EQ(std::u16string(bmp_error_text()), u"Linked profile name is not a plain file name");
        }
    }
}
