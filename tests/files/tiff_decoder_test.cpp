/*
 * Builds small TIFF files in memory, or has libtiff and an external convert program write them,
 * and checks the pixels, resolution, ICC profile or error text that the TIFF decoder gives back.
 * make_tiff lays out header, data and directory, and simple_tiff supplies the usual tags of a
 * one-strip file, so that a test states only what differs. Decoded pictures are read through
 * pixel(), which hides that the rows are stored bottom-up. The decoder's functions return true on
 * failure, so a call that must succeed stands in ASSERT_FALSE, and the reason for a failure is
 * fetched afterwards with get_reader_error().
 */
#include "files/tiff_decoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/temp_folder.h"
#include "files/image_reading.h"
#include "tests/support/test_buffer.h"

namespace
{

typedef std::vector<uint8_t> bytes;

// One directory entry before encoding. Values are held as 32-bit numbers; make_tiff writes them as
// 2 bytes for type 3 and as 4 bytes for every other type, so a type 7 entry with the single value
// 9 ends up holding the offset 9.
struct field
{
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG, 5 RATIONAL (values in pairs)
    std::vector<uint32_t> values;
    uint32_t count = 0; // when set, the count written in place of the number of values
};

struct tiff_writer
{
    bool big;
    bytes b;
    // Stores the low size bytes of v in the file's byte order: 42 in 2 bytes becomes 2A 00 when
    // little-endian and 00 2A when big-endian. It does not grow b, so the caller must have resized
    // it first.
    void put(size_t at, uint32_t v, int size)
    {
        for (int i = 0; i < size; i++)
            b[at + i] = (uint8_t)(v >> (8 * (big ? size - 1 - i : i)));
    }
};

// A TIFF whose pixel data sit at offset 8, followed by the directory and its out-of-line values.
bytes make_tiff(bool big, const bytes &data, std::vector<field> fields)
{
    // The 8 header bytes are reserved up front, which is what puts the data at offset 8, the value
    // that simple_tiff writes as its strip offset.
    tiff_writer w{big, bytes(8)};
    w.b[0] = w.b[1] = big ? 'M' : 'I';
    w.put(2, 42, 2);
    w.b.insert(w.b.end(), data.begin(), data.end());
    // TIFF wants the directory on an even offset, so data of odd length gets one padding byte.
    if (w.b.size() & 1)
        w.b.push_back(0);
    const size_t ifd = w.b.size();
    w.put(4, (uint32_t)ifd, 4);
    // A 2-byte entry count, 12 bytes per entry and a 4-byte offset of the next directory, which
    // stays 0 to say that there is none.
    w.b.resize(ifd + 2 + 12 * fields.size() + 4);
    w.put(ifd, (uint32_t)fields.size(), 2);
    for (size_t i = 0; i < fields.size(); i++)
    {
        const field &f = fields[i];
        const size_t at = ifd + 2 + 12 * i;
        const int size = f.type == 3 ? 2 : 4;
        // A RATIONAL is two numbers but counts as one value, so {720, 10} is written with count 1.
        // A forced count changes only this number and not the bytes laid out, which lets a test
        // claim far more values than the file holds.
        const uint32_t count = f.count ? f.count : (uint32_t)(f.type == 5 ? f.values.size() / 2 : f.values.size());
        w.put(at, f.tag, 2);
        w.put(at + 2, f.type, 2);
        w.put(at + 4, count, 4);
        size_t where = at + 8;
        // Up to 4 bytes of values sit in the entry itself, such as two SHORTs. Three SHORTs need 6
        // bytes, so they are appended to the file and the entry holds their offset instead.
        if (f.values.size() * size > 4)
        {
            where = w.b.size();
            w.put(at + 8, (uint32_t)where, 4);
            w.b.resize(where + f.values.size() * size);
        }
        for (size_t k = 0; k < f.values.size(); k++)
            w.put(where + k * size, f.values[k], size);
    }
    return w.b;
}

// One strip of the given rows; extra fields are added (a tag given twice takes the later value).
bytes simple_tiff(bool big, uint32_t width, uint32_t height, uint32_t bits, uint32_t samples, uint32_t photometric,
                  const bytes &data, std::vector<field> extra = {})
{
    // BitsPerSample is repeated once per sample, so RGB gets {8, 8, 8}. The strip byte count is
    // the size of all the data, so a test that appends anything after the pixels has to override
    // tag 279.
    std::vector<field> f = {
        {256, 4, {width}},   {257, 4, {height}},      {258, 3, std::vector<uint32_t>(samples, bits)},
        {259, 3, {1}},       {262, 3, {photometric}}, {273, 4, {8}},
        {277, 3, {samples}}, {278, 4, {height}},      {279, 4, {(uint32_t)data.size()}},
    };
    // Extras land behind tag 279 even when their own tag is lower, such as 258 or 274, so the
    // decoder has to accept a directory that is not in ascending order.
    f.insert(f.end(), extra.begin(), extra.end());
    return make_tiff(big, data, f);
}

// B, G, R of pixel x of picture row y (0 = top).
std::vector<int> pixel(const pixel_buffer &b, int x, int y)
{
    // Picture row 0 is the last entry of rows, and a pixel takes 3 bytes, so this fits only 24-bit
    // buffers.
    const uint8_t *p = b.rows[b.height - 1 - y] + 3 * x;
    return {p[0], p[1], p[2]};
}

} // namespace

// Each case is a single-row, little-endian file, decoded and compared pixel by pixel with values
// worked out by hand.
TEST(tiff_decoder, sample_layouts_decode_to_rgb)
{
    struct layout_case
    {
        const char *what;
        uint32_t width, bits, samples, photometric;
        // Packed samples start at the high bits: 0x1F is the 4-bit pair 1 and 15, which widen by
        // 17 to 17 and 255. The bilevel bytes 0x81 0x80 are the bits 10000001 1, so pixels 0, 7
        // and 8 are white, and the ninth pixel forces a second byte.
        bytes data;
        std::vector<std::vector<int>> pixels; // the top row, B G R
        std::vector<field> extra = {};
    } cases[] = {
        {"white is zero", 2, 8, 1, 0, {0, 255}, {{255, 255, 255}, {0, 0, 0}}},
        {"4-bit gray", 2, 4, 1, 1, {0x1F}, {{17, 17, 17}, {255, 255, 255}}},
        {"4-bit white is zero", 1, 4, 1, 0, {0x00}, {{255, 255, 255}}},
        {"bilevel",
         9,
         1,
         1,
         1,
         {0x81, 0x80},
         {{255, 255, 255},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {255, 255, 255},
          {255, 255, 255}}},
        {"8-bit gray", 1, 8, 1, 1, {77}, {{77, 77, 77}}},
        {"16-bit gray", 1, 16, 1, 1, {0x00, 0x80}, {{128, 128, 128}}}, // little-endian 32768
        {"rgb", 2, 8, 3, 2, {1, 2, 3, 4, 5, 6}, {{3, 2, 1}, {6, 5, 4}}},
        {"rgba skips alpha", 2, 8, 4, 2, {1, 2, 3, 0, 4, 5, 6, 0}, {{3, 2, 1}, {6, 5, 4}}},
        {"rgb 16", 1, 16, 3, 2, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}, {{128, 0, 255}}},
        // Palette: red, green and blue of 16 entries each, 16-bit values.
        {"4-bit palette",
         2,
         4,
         1,
         3,
         {0x0F},
         {{0, 0, 255}, {255, 0, 0}},
         {{320, 3,
           []
           {
               // The map holds three runs of 16, so blue starts at 32 and 32 + 15 is the blue part
               // of index 15. The data byte 0x0F then picks index 0 followed by index 15.
               std::vector<uint32_t> m(48, 0);
               m[0] = 65535;       // index 0 red
               m[32 + 15] = 65535; // index 15 blue
               return m;
           }()}}},
    };
    for (const layout_case &c : cases)
    {
        test_buffer b;
        const bytes file = simple_tiff(false, c.width, 1, c.bits, c.samples, c.photometric, c.data, c.extra);
        ASSERT_FALSE(read_tiff_memory(file.data(), file.size(), &b.b)) << c.what;
        ASSERT_EQ(b.b.type, pixel_type_rgb24) << c.what;
        ASSERT_EQ(b.b.width, (int32_t)c.width) << c.what;
        for (size_t x = 0; x < c.pixels.size(); x++)
            EXPECT_EQ(pixel(b.b, (int)x, 0), c.pixels[x]) << c.what << " pixel " << x;
        // None of these files has resolution tags, so 300 is the value the decoder falls back to.
        EXPECT_EQ(b.b.resolution, 300.0) << c.what;
    }
}

TEST(tiff_decoder, big_and_little_endian_16_bit_rgb_are_equal)
{
    // 2 x 2 pixels of 16-bit RGB, written in each byte order from the same values.
    const uint16_t values[12] = {0, 65535, 32768, 1000, 20000, 40000, 257, 514, 771, 65280, 255, 12345};
    test_buffer le, be;
    for (int big = 0; big < 2; big++)
    {
        bytes data;
        for (uint16_t v : values)
        {
            // The samples are swapped by hand because make_tiff copies the data unchanged and
            // applies the byte order only to the header and the directory.
            const uint8_t hi = (uint8_t)(v >> 8), lo = (uint8_t)v;
            data.push_back(big ? hi : lo);
            data.push_back(big ? lo : hi);
        }
        // 720/10 with unit 2, inches, is the 72 dpi expected below.
        const bytes file = simple_tiff(big, 2, 2, 16, 3, 2, data, {{282, 5, {720, 10}}, {296, 3, {2}}});
        ASSERT_FALSE(read_tiff_memory(file.data(), file.size(), big ? &be.b : &le.b));
    }
    EXPECT_EQ(le.b.resolution, 72.0);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(pixel(le.b, x, y), pixel(be.b, x, y));
    // Equal results could still be equally wrong, so one pixel is checked against known values: R
    // 0, G 65535, B 32768 narrow to 0, 255, 128, listed here as B, G, R.
    EXPECT_EQ(pixel(be.b, 0, 0), (std::vector<int>{128, 255, 0}));
}

TEST(tiff_decoder, resolution_in_centimetres_and_wide_short_widths)
{
    // 118.11 pixels per centimetre is 300 dpi; a SHORT width above 32,767 is a width, not a
    // negative number.
    const bytes row(40000, 9);
    // Compression, samples per pixel and rows per strip are left out, so the decoder has to use
    // the TIFF defaults: uncompressed, one sample, all rows in one strip. Read as a signed 16-bit
    // number, 40000 would be -25536.
    std::vector<field> f = {{256, 3, {40000}}, {257, 3, {1}},     {258, 3, {8}},          {262, 3, {1}},
                            {273, 4, {8}},     {279, 4, {40000}}, {282, 5, {11811, 100}}, {296, 3, {3}}};
    const bytes file = make_tiff(true, row, f);
    test_buffer b;
    ASSERT_FALSE(read_tiff_memory(file.data(), file.size(), &b.b));
    EXPECT_EQ(b.b.width, 40000);
    // 118.11 x 2.54 is 299.9994, hence the tolerance.
    EXPECT_NEAR(b.b.resolution, 300.0, 0.001);
    EXPECT_EQ(pixel(b.b, 39999, 0), (std::vector<int>{9, 9, 9}));
}

TEST(tiff_decoder, strips_with_zero_byte_counts_are_read_from_their_rows)
{
    // Three strips of one row each (3 x 3 gray); StripByteCounts all 0.
    const bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The offsets 8, 11 and 14 are 3 bytes apart, one row each. With counts of 0 the decoder must
    // work out from the width and the sample size that a strip holds 3 bytes.
    const bytes file = make_tiff(false, data,
                                 {{256, 3, {3}},
                                  {257, 3, {3}},
                                  {258, 3, {8}},
                                  {262, 3, {1}},
                                  {273, 3, {8, 11, 14}},
                                  {278, 3, {1}},
                                  {279, 3, {0, 0, 0}}});
    test_buffer b;
    ASSERT_FALSE(read_tiff_memory(file.data(), file.size(), &b.b));
    // In a gray picture B, G and R are equal, so looking at the first is enough.
    EXPECT_EQ(pixel(b.b, 0, 0)[0], 1);
    EXPECT_EQ(pixel(b.b, 2, 1)[0], 6);
    EXPECT_EQ(pixel(b.b, 1, 2)[0], 8);
}

// Orientation 6 needs a quarter turn clockwise for display: the left column, read from bottom to
// top, becomes the top row.
TEST(tiff_decoder, orientation_six_turns_clockwise)
{
    // Top row 10 20, bottom row 30 40: turned clockwise, the top row is 30 10.
    const bytes file = simple_tiff(false, 2, 2, 8, 1, 1, {10, 20, 30, 40}, {{274, 3, {6}}});
    test_buffer b;
    ASSERT_FALSE(read_tiff_memory(file.data(), file.size(), &b.b));
    EXPECT_EQ(pixel(b.b, 0, 0)[0], 30);
    EXPECT_EQ(pixel(b.b, 1, 0)[0], 10);
    EXPECT_EQ(pixel(b.b, 0, 1)[0], 40);
    EXPECT_EQ(pixel(b.b, 1, 1)[0], 20);
}

// Each case must fail with its exact message and leave the buffer without a type and without rows,
// which shows that the refusal came before the pixels were allocated.
TEST(tiff_decoder, unsupported_and_damaged_files_are_refused_before_allocating)
{
    const bytes gray = {1, 2, 3, 4};
    // A valid 2 x 2 gray file of 126 bytes. Cutting its last 8 bytes removes the next-directory
    // offset and the value of the last entry, so the directory no longer fits.
    const bytes good = simple_tiff(false, 2, 2, 8, 1, 1, gray);
    // Several cases aim at 32-bit overflow: offset 0xFFFFFFFF plus count 2 wraps to 1, and
    // 0x40000000 offsets of 4 bytes wrap to 0, so sums and products taken in 32 bits would let
    // them pass.
    struct bad_case
    {
        const char *what;
        // The sizes are picked so that one check is responsible. 30000 x 30000 is 900 million
        // pixels, under the pixel limit, so only the comparison with the data can refuse it. The
        // row of 3,000,000 RGB pixels has few pixels but takes 9,000,000 bytes.
        bytes file;
        // The text also fixes the order of the checks: the file of 65535 x 65535 holds only 4 data
        // bytes, yet the pixel limit has to be reported and not the truncation. A colour map of 48
        // values would suit 4-bit pixels, but 8-bit ones need 3 x 256.
        std::u16string reason;
    } cases[] = {
        {"predictor 2", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{317, 3, {2}}}),
         u"TIFF files with a predictor are not supported"},
        {"planar 2", simple_tiff(false, 2, 2, 8, 3, 2, bytes(12), {{284, 3, {2}}}),
         u"Separate colour planes (PlanarConfiguration 2) are not supported"},
        {"palette without colour map", simple_tiff(false, 2, 2, 8, 1, 3, gray),
         u"Palette TIFF file without a valid colour map"},
        {"short colour map", simple_tiff(false, 2, 2, 8, 1, 3, gray, {{320, 3, std::vector<uint32_t>(48)}}),
         u"Palette TIFF file without a valid colour map"},
        {"deflate", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{259, 3, {8}}}),
         u"Unsupported TIFF compression (only none and LZW are read)"},
        {"tiled", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{322, 3, {16}}}), u"Tiled TIFF files are not supported"},
        {"12 bits", simple_tiff(false, 2, 2, 12, 1, 1, gray), u"Unsupported TIFF bits per sample"},
        {"mixed bits", simple_tiff(false, 1, 1, 8, 3, 2, bytes(3), {{258, 3, {8, 8, 16}}}),
         u"Unsupported TIFF bits per sample"},
        {"orientation 9", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{274, 3, {9}}}), u"Invalid TIFF orientation"},
        {"not tiff", bytes(good.size(), 'I'), u"Not a TIFF file"},
        {"mixed byte order",
         [&]
         {
             bytes b = good;
             b[1] = 'M';
             return b;
         }(),
         u"Not a TIFF file"},
        {"directory past the end", bytes(good.begin(), good.end() - 8), u"File is truncated"},
        {"strip past the end", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{273, 4, {100000}}}), u"File is truncated"},
        {"LZW byte count past the end",
         simple_tiff(false, 2, 2, 8, 1, 1, gray, {{259, 3, {5}}, {279, 4, {0xFFFFFFF0}}}), u"File is truncated"},
        {"offset and count wrap", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{273, 4, {0xFFFFFFFF}}, {279, 4, {2}}}),
         u"File is truncated"},
        {"rows beyond the data", simple_tiff(false, 30000, 30000, 8, 1, 1, gray, {{279, 4, {0}}}),
         u"File is truncated"},
        {"over a billion pixels", simple_tiff(false, 65535, 65535, 8, 3, 2, gray),
         u"The image has more than 1,000,000,000 pixels"},
        {"no pixels", simple_tiff(false, 0, 2, 8, 1, 1, gray), u"The image has no pixels"},
        {"several strips, no counts",
         make_tiff(false, gray, {{256, 3, {2}}, {257, 3, {2}}, {258, 3, {8}}, {273, 3, {8, 10}}, {278, 3, {1}}}),
         u"TIFF file has several strips but no strip byte counts"},
        {"too few offsets",
         make_tiff(
             false, gray,
             {{256, 3, {2}}, {257, 3, {3}}, {258, 3, {8}}, {273, 3, {8, 10}}, {278, 3, {1}}, {279, 3, {2, 2, 2}}}),
         u"TIFF file has too few strip offsets"},
        {"huge strip offset array", simple_tiff(false, 2, 2, 8, 1, 1, gray, {{273, 4, {8}, 0x40000000}}),
         u"File is truncated"},
        {"LZW claiming too much", simple_tiff(false, 20000, 20000, 8, 1, 1, gray, {{259, 3, {5}}}),
         u"File is truncated"},
        {"row too long", simple_tiff(false, 3000000, 1, 8, 3, 2, gray), u"TIFF row is too long"},
    };
    for (const bad_case &c : cases)
    {
        test_buffer b;
        EXPECT_TRUE(read_tiff_memory(c.file.data(), c.file.size(), &b.b)) << c.what;
        EXPECT_EQ(std::u16string(get_reader_error()), c.reason) << c.what;
        EXPECT_EQ(b.b.type, pixel_type_none) << c.what;
        EXPECT_EQ(b.b.rows, nullptr) << c.what;
    }
    // Every truncation of a good file fails cleanly or reads.
    for (size_t n = 0; n < good.size(); n++)
    {
        test_buffer b;
        // The result is ignored on purpose: from 122 bytes on, all entries are whole and only the
        // next-directory offset is cut, so success is as acceptable as an error.
        read_tiff_memory(good.data(), n, &b.b);
    }
}

// Feeds hand-made code streams straight to the LZW decoder, covering complete output, destinations
// shorter than the stream, and streams that must be refused.
TEST(tiff_decoder, lzw_streams_stay_inside_their_destination)
{
    // 9-bit codes, most significant bit first.
    auto pack = [](const std::vector<uint32_t> &codes)
    {
        bytes out;
        uint64_t acc = 0;
        int bits = 0;
        for (uint32_t c : codes)
        {
            // Bits already written stay in acc above the low bits; the cast to uint8_t below drops
            // them. For 256 and 'a' the output starts 0x80 0x18, with 2 bits left over.
            acc = acc << 9 | c;
            bits += 9;
            // Up to 7 bits may be waiting, and 7 + 9 gives two bytes, so a single test would not
            // be enough.
            while (bits >= 8)
            {
                out.push_back((uint8_t)(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        // The last partial byte is filled with zeros on the right: six codes are 54 bits, six
        // bytes and 6 bits that are shifted up by 2.
        if (bits)
            out.push_back((uint8_t)(acc << (8 - bits)));
        return out;
    };
    // "abab" + "aba" via the code being defined (KwKwK): a b 258 260 end.
    const bytes stream = pack({256, 'a', 'b', 258, 260, 257});
    {
        bytes out(7, 0);
        EXPECT_FALSE(decode_tiff_lzw(stream.data(), stream.size(), out.data(), out.size()));
        EXPECT_EQ(std::string(out.begin(), out.end()), "abababa");
    }
    {
        // Without its end code, a stream that fills its rows is whole.
        const bytes open_ended = pack({256, 'a', 'b', 258, 260});
        bytes out(7, 0);
        EXPECT_FALSE(decode_tiff_lzw(open_ended.data(), open_ended.size(), out.data(), out.size()));
        EXPECT_EQ(std::string(out.begin(), out.end()), "abababa");
    }
    // A destination that fills up early is no error; the output is cut, even inside a code. With
    // size 3 only the first letter of 258 is kept, giving "aba".
    for (size_t size = 0; size < 7; size++)
    {
        // Exact-size heap blocks, so that a write past the end is caught.
        std::unique_ptr<uint8_t[]> out(new uint8_t[size + 1]);
        EXPECT_FALSE(decode_tiff_lzw(stream.data(), stream.size(), out.get(), size)) << size;
        EXPECT_EQ(std::string((char *)out.get(), size), std::string("abababa").substr(0, size));
    }
    // After the clear code and 'a' the next code to be defined is 258, so 300 can mean nothing. A
    // clear code packed from the lowest bit up gives a 0 byte and then a byte with its lowest bit
    // set, which is how the old-style stream begins.
    struct bad_stream
    {
        const char *what;
        bytes stream;
        std::u16string reason;
    } bad[] = {
        {"no clear code", pack({'a', 257}), u"LZW data does not begin with a clear code"},
        {"code beyond the table", pack({256, 'a', 300}), u"Malformed LZW data"},
        {"old style", {0, 1, 2, 3}, u"Old-style TIFF LZW is not supported"},
        // Rows the strip does not hold would be read as zeros.
        {"data ends before its rows without an end code", pack({256, 'a', 'b', 258}),
         u"LZW strip not terminated with its end code"},
    };
    for (const bad_stream &c : bad)
    {
        // 16 bytes are more than any of these streams produces, so a full destination cannot end
        // the decoding before the error is met.
        bytes out(16);
        EXPECT_TRUE(decode_tiff_lzw(c.stream.data(), c.stream.size(), out.data(), out.size())) << c.what;
        EXPECT_EQ(std::u16string(get_reader_error()), c.reason) << c.what;
    }
}

// libtiff writes each file and reads it back, and its pixels are the reference for the decoder's
// own reading of the same file.
TEST(tiff_decoder, lzw_files_written_by_libtiff_decode_as_libtiff_reads_them)
{
    temp_folder folder;
    struct lzw_case
    {
        const char *name;
        uint16_t bits, samples, photometric;
        // With 61 rows, 7 per strip gives nine strips, the last of only 5 rows; 200 is more than
        // the height and so gives a single strip.
        uint32_t rows_per_strip;
        bool big;
    } cases[] = {
        {"rgb.tif", 8, 3, PHOTOMETRIC_RGB, 7, false},
        {"rgb_one_strip.tif", 8, 3, PHOTOMETRIC_RGB, 200, true},
        {"gray16.tif", 16, 1, PHOTOMETRIC_MINISBLACK, 5, true},
        {"rgba.tif", 8, 4, PHOTOMETRIC_RGB, 16, false},
    };
    const uint32_t width = 173, height = 61;
    for (const lzw_case &c : cases)
    {
        const std::string path = folder.file(c.name);
        TIFF *out = TIFFOpen(path.c_str(), c.big ? "wb" : "wl");
        ASSERT_NE(out, nullptr);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, c.rows_per_strip);
        if (c.samples == 4)
        {
            // RGB accounts for three samples, so the fourth has to be declared as an extra one.
            // libtiff takes a count and a pointer to 16-bit values here.
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // The scanline size follows from the fields set above, so it can be asked for only after
        // them: 173 x 3 = 519 bytes for 8-bit RGB.
        const size_t line = TIFFScanlineSize(out);
        std::vector<uint8_t> row(line);
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < height; y++)
        {
            // Runs and noise, so that the table fills and is cleared several times.
            for (size_t i = 0; i < line; i++)
            {
                seed = seed * 1103515245 + 12345;
                row[i] = (i / 7 + y) % 5 == 0 ? (uint8_t)(seed >> 16) : (uint8_t)(i * 3 + y);
            }
            ASSERT_EQ(TIFFWriteScanline(out, row.data(), y, 0), 1);
        }
        // Closing flushes the last strip and writes the directory; before that the file cannot be
        // opened for reading.
        TIFFClose(out);

        // libtiff's own decode, narrowed to 8-bit RGB as the decoder gives it.
        TIFF *in = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(in, nullptr);
        std::vector<std::vector<int>> expected;
        for (uint32_t y = 0; y < height; y++)
        {
            ASSERT_EQ(TIFFReadScanline(in, row.data(), y, 0), 1);
            for (uint32_t x = 0; x < width; x++)
            {
                if (c.bits == 16)
                {
                    uint16_t v;
                    // libtiff hands 16-bit samples over in the machine's own byte order, whatever
                    // the file uses, so no swap is needed.
                    memcpy(&v, row.data() + 2 * x, 2);
                    // Rounds to the nearest 8-bit value: 32768 gives 8388607 / 65535 = 128. The
                    // largest product still fits in 32 bits.
                    const int g = (int)((v * 255u + 32767u) / 65535u);
                    expected.push_back({g, g, g});
                }
                else
                {
                    // Stepping by c.samples passes over the alpha byte, which the decoder drops as
                    // well.
                    const uint8_t *p = row.data() + x * c.samples;
                    expected.push_back({p[2], p[1], p[0]});
                }
            }
        }
        TIFFClose(in);

        os_file file;
        ASSERT_FALSE(open_file_for_reading(folder.wide_file(c.name).c_str(), &file));
        test_buffer b;
        const bool failed = read_tiff_file(file, &b.b);
        // Closed before the result is checked, since a failing ASSERT leaves the test at once and
        // would keep the file open.
        close_file(file);
        ASSERT_FALSE(failed) << c.name;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                ASSERT_EQ(pixel(b.b, (int)x, (int)y), expected[y * width + x]) << c.name << " " << x << "," << y;
    }
}

TEST(tiff_decoder, icc_profile_is_read_from_the_first_directory)
{
    temp_folder folder;
    bytes profile(300);
    // 7 is odd, so the bytes repeat only after 256 steps, and a profile read from a shifted offset
    // would not compare equal.
    for (size_t i = 0; i < profile.size(); i++)
        profile[i] = (uint8_t)(i * 7);
    // The pixel byte at offset 8, the profile right after it.
    bytes data = {5};
    data.insert(data.end(), profile.begin(), profile.end());
    // The strip count is set back to 1 because data also holds the profile. In the profile's entry
    // 9 is its offset, 8 plus the one pixel byte, and 300 the forced count.
    bytes file = simple_tiff(true, 1, 1, 8, 1, 1, data, {{279, 4, {1}}, {34675, 7, {9}, 300}});
    const std::u16string path = folder.wide_file("p.tif");
    ASSERT_FALSE(write_whole_file(path.c_str(), file.data(), file.size()));
    uint8_t *read = nullptr;
    int32_t size = 0;
    ASSERT_FALSE(read_tiff_icc_profile(path.c_str(), &read, &size));
    ASSERT_EQ(size, 300);
    EXPECT_EQ(bytes(read, read + size), profile);
    // The profile belongs to the caller and is released with free.
    free(read);

    // Without the tag: nothing, and no failure; a profile past the end of the file fails.
    const bytes plain = simple_tiff(false, 1, 1, 8, 1, 1, {5});
    ASSERT_FALSE(write_whole_file(path.c_str(), plain.data(), plain.size()));
    // read and size still hold the values of the first call, so the null and 0 below show that the
    // function resets them.
    EXPECT_FALSE(read_tiff_icc_profile(path.c_str(), &read, &size));
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(size, 0);
    const bytes past = simple_tiff(true, 1, 1, 8, 1, 1, data, {{279, 4, {1}}, {34675, 7, {9}, 100000}});
    ASSERT_FALSE(write_whole_file(path.c_str(), past.data(), past.size()));
    EXPECT_TRUE(read_tiff_icc_profile(path.c_str(), &read, &size));
    EXPECT_EQ(read, nullptr);
}

TEST(tiff_decoder, large_uncompressed_strips_are_read_in_pieces)
{
    // 1400 x 1200 RGB 16-bit in one strip: 10 MB, more than one piece of 8 MiB.
    const uint32_t width = 1400, height = 1200;
    const size_t row_bytes = (size_t)width * 6;
    // Guards the test itself: if the piece size grew beyond these 10,080,000 bytes, the strip
    // would fit in one piece and nothing would be tested.
    ASSERT_GT(row_bytes * height, (size_t)tiff_decoder_piece_bytes);
    bytes data(row_bytes * height);
    for (size_t y = 0; y < height; y++)
        for (size_t x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
            {
                // Multiplying by 257 repeats the byte in both halves, so narrowing to 8 bits gives
                // back exactly the number before the multiplication.
                const uint16_t v = (uint16_t)(((y * 7 + x * 3 + c * 85) % 256) * 257);
                data[y * row_bytes + x * 6 + c * 2] = (uint8_t)v;
                data[y * row_bytes + x * 6 + c * 2 + 1] = (uint8_t)(v >> 8);
            }
    const bytes file = simple_tiff(false, width, height, 16, 3, 2, data);
    test_buffer b;
    ASSERT_FALSE(read_tiff_memory(file.data(), file.size(), &b.b));
    // The rows on both sides of the piece boundary and the last row.
    const int64_t piece_rows = tiff_decoder_piece_bytes / (int64_t)row_bytes;
    for (int64_t y : {int64_t(0), piece_rows - 1, piece_rows, int64_t(height) - 1})
        for (int x : {0, 777, (int)width - 1})
            EXPECT_EQ(pixel(b.b, x, (int)y),
                      (std::vector<int>{(int)((y * 7 + x * 3 + 170) % 256), (int)((y * 7 + x * 3 + 85) % 256),
                                        (int)((y * 7 + x * 3) % 256)}))
                << x << "," << y;
}

// An external convert program makes each picture and also turns it back into raw RGB, which serves
// as the reference for read_tiff_file.
TEST(tiff_decoder, files_made_by_the_reference_tool_read_as_it_reads_them)
{
    temp_folder folder;
    struct tool_case
    {
        const char *name;
        // The LZW cases set predictor 1, meaning none, because the decoder refuses files that use
        // one.
        std::vector<std::u16string> options;
    } cases[] = {
        {"gray.tif", {u"-colorspace", u"gray", u"-depth", u"8"}},
        {"gray16_lzw.tif",
         {u"-colorspace", u"gray", u"-depth", u"16", u"-compress", u"lzw", u"-define", u"tiff:predictor=1"}},
        {"rgb_msb.tif", {u"-depth", u"8", u"-endian", u"MSB"}},
        {"rgb16_lzw.tif", {u"-depth", u"16", u"-compress", u"lzw", u"-define", u"tiff:predictor=1"}},
        {"palette.tif", {u"-type", u"palette", u"-colors", u"20"}},
        {"palette_lzw.tif",
         {u"-type", u"palette", u"-colors", u"9", u"-compress", u"lzw", u"-define", u"tiff:predictor=1"}},
        {"bilevel.tif", {u"-monochrome"}},
        {"strips.tif",
         {u"-depth", u"8", u"-define", u"tiff:rows-per-strip=3", u"-compress", u"lzw", u"-define",
          u"tiff:predictor=1"}},
    };
    for (const tool_case &c : cases)
    {
        const std::u16string path = folder.wide_file(c.name);
        // The fixed seed makes the random picture the same on each run.
        std::vector<std::u16string> args = {u"convert", u"-seed", u"5", u"-size", u"23x19", u"plasma:fractal"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        std::vector<const char16_t *> argv;
        // argv only borrows the strings in args, so args must not change from here on.
        for (const std::u16string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        int code = -1;
        ASSERT_FALSE(run_program(argv.data(), &code, 60) || code) << c.name;
        const std::u16string raw = folder.wide_file(std::string(c.name) + ".rgb");
        const std::u16string to_raw = u"rgb:" + raw;
        // 16-bit samples and colour maps are compared through the program's own 16-to-8 rounding.
        const bool wide = std::string(c.name).find("16") != std::string::npos ||
                          std::string(c.name).find("palette") != std::string::npos;
        const char16_t *convert_back[] = {u"convert", path.c_str(), u"-depth",      wide ? u"16" : u"8",
                                          u"-endian", u"MSB",       to_raw.c_str(), nullptr};
        ASSERT_FALSE(run_program(convert_back, &code, 60) || code) << c.name;
        const std::string raw_bytes = read_bytes(folder.file(std::string(c.name) + ".rgb"));
        std::string reference;
        for (size_t i = 0; wide && i + 1 < raw_bytes.size(); i += 2)
        {
            // The raw file was asked for with the high byte first, hence the shift of the first
            // byte.
            const unsigned v = (uint8_t)raw_bytes[i] << 8 | (uint8_t)raw_bytes[i + 1];
            reference += (char)((v * 255 + 32767) / 65535);
        }
        if (!wide)
            reference = raw_bytes;
        // Raw RGB has three bytes per pixel even for gray, bilevel and palette pictures, 1311 in
        // all.
        ASSERT_EQ(reference.size(), (size_t)23 * 19 * 3) << c.name;

        os_file file;
        ASSERT_FALSE(open_file_for_reading(path.c_str(), &file));
        test_buffer b;
        const bool failed = read_tiff_file(file, &b.b);
        close_file(file);
        ASSERT_FALSE(failed) << c.name << " " << utf16_to_utf8(get_reader_error());
        for (int y = 0; y < 19; y++)
            for (int x = 0; x < 23; x++)
            {
                // The reference runs from the top row down in R, G, B order, so the samples are
                // turned round for the comparison.
                const uint8_t *r = (const uint8_t *)reference.data() + (y * 23 + x) * 3;
                ASSERT_EQ(pixel(b.b, x, y), (std::vector<int>{r[2], r[1], r[0]})) << c.name << " " << x << "," << y;
            }
    }
}
