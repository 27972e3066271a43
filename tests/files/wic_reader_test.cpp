/*
 * Writes TIFF files from a computed sample pattern, reads them with read_wic_image and compares
 * the samples with values worked out from the same pattern. One tiff_layout drives both sides:
 * write_test_tiff makes the file from it, and pattern_sample gives what was stored at a position.
 * Further tests cover palettes, orientation, the colour profile and files that must be refused.
 * The last test skips files and hands single metadata items to store_wic_metadata_item. A read
 * returns true on failure, and get_reader_error then gives the text.
 */
#include "files/wic_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <cstring>
#include <string>

#include "files/image_reading.h"
#include "platform/codecs/image_codec.h"
#include "image/bit_depth.h"
#include "tests/files/codec_test_support.h"
#include "tests/support/test_buffer.h"
#include "tests/support/message_capture.h"

namespace
{

// One file layout together with the buffer type that the reader must choose for it.
struct tiff_format
{
    const char *name;
    // Zero in extra means that the file has no alpha, and the test then expects the alpha buffer
    // to stay without a type.
    uint16_t bits, samples, photometric, extra;
    uint32_t type;
};

// Four-bit gray widens to gray8, while one-bit images stay bilevel. The layouts with a fourth
// sample still expect a three-channel type, because alpha goes to a buffer of its own.
const tiff_format tiff_formats[] = {
    {"gray8", 8, 1, PHOTOMETRIC_MINISBLACK, 0, pixel_type_gray8},
    {"gray8 white is zero", 8, 1, PHOTOMETRIC_MINISWHITE, 0, pixel_type_gray8},
    {"gray16", 16, 1, PHOTOMETRIC_MINISBLACK, 0, pixel_type_gray16},
    {"gray4", 4, 1, PHOTOMETRIC_MINISBLACK, 0, pixel_type_gray8},
    {"bilevel white is zero", 1, 1, PHOTOMETRIC_MINISWHITE, 0, pixel_type_bilevel},
    {"rgb8", 8, 3, PHOTOMETRIC_RGB, 0, pixel_type_rgb24},
    {"rgb16", 16, 3, PHOTOMETRIC_RGB, 0, pixel_type_rgb48},
    {"rgba8", 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, pixel_type_rgb24},
    {"rgba16", 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA, pixel_type_rgb48},
};

// What the reader must make of sample c (0 blue .. 2 red) of a pattern pixel.
uint32_t expected_sample(const tiff_layout &layout, uint32_t x, uint32_t y, int c)
{
    // The file stores red first and the buffer blue first, so channel c is file sample 2 - c. Gray
    // files have just sample 0.
    const uint32_t s = layout.samples >= 3 ? pattern_sample(layout, x, y, 2 - c) : pattern_sample(layout, x, y, 0);
    // White-is-zero files are inverted within their own depth: at 8 bits a stored 10 becomes 245,
    // at 1 bit a stored 1 becomes 0. The table pairs this photometric with 8 and 1 bits, so no
    // widening is needed here.
    if (layout.photometric == PHOTOMETRIC_MINISWHITE)
        return (1u << layout.bits) - 1 - s;
    // Multiplying by 17 spreads the 16 levels over the full byte: 0 stays 0, 5 becomes 85 and 15
    // becomes 255.
    return layout.bits == 4 ? s * 17 : s;
}

void expect_pattern(const pixel_buffer &buffer, const tiff_layout &layout, const std::string &what)
{
    const int channels = layout.samples >= 3 ? 3 : 1;
    // The counter goes up on a mismatch alone, as it stands after the &&. The first three are
    // reported, so one wrong layout does not flood the log with a line for each sample.
    int wrong = 0;
    for (uint32_t y = 0; y < layout.height; y++)
        for (uint32_t x = 0; x < layout.width; x++)
            for (int c = 0; c < channels; c++)
                if (get_sample(buffer, (int32_t)x, (int32_t)y, c) != expected_sample(layout, x, y, c) && wrong++ < 3)
                    ADD_FAILURE() << what << " at " << x << "," << y << "," << c;
}

// Nine formats, four compressions, two byte orders and two arrangements make 144 files, each
// written over the last one.
TEST(wic_reader, tiff_layouts_compressions_byte_orders_and_tiles_read_exactly)
{
    temp_folder folder;
    const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                     COMPRESSION_PACKBITS};
    for (const tiff_format &format : tiff_formats)
        for (uint16_t compression : compressions)
            for (bool big_endian : {false, true})
                for (bool tiled : {false, true})
                {
                    tiff_layout layout;
                    // A width of 21 ends a row inside a byte at the low depths: 4-bit rows take
                    // ten and a half bytes, 1-bit rows two bytes and five bits. Both sides are
                    // above 16, the smallest tile side TIFF allows.
                    layout.width = 21;
                    layout.height = 18;
                    layout.bits = format.bits;
                    layout.samples = format.samples;
                    layout.photometric = format.photometric;
                    layout.extra = format.extra;
                    layout.compression = compression;
                    layout.big_endian = big_endian;
                    layout.tiled = tiled;
                    const std::string what = std::string(format.name) + " compression " + std::to_string(compression) +
                                             (big_endian ? " MM" : " II") + (tiled ? " tiled" : " stripped");
                    const std::string path = folder.file("t.tif");
                    ASSERT_TRUE(write_test_tiff(path, layout)) << what;
                    test_buffer buffer, alpha;
                    ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &buffer.b, &alpha.b))
                        << what << ": " << utf16_to_utf8(get_reader_error());
                    ASSERT_EQ(buffer.b.type, format.type) << what;
                    ASSERT_EQ(buffer.b.width, 21);
                    ASSERT_EQ(buffer.b.height, 18);
                    // The colour samples must come back as stored even for rgba16, which is marked
                    // as having associated alpha: the reader does not divide the colours by it.
                    expect_pattern(buffer.b, layout, what);
                    // Alpha is the fourth file sample and always arrives as gray8. Sixteen-bit
                    // alpha is narrowed through bit_depth_16_to_8, while the colours beside it
                    // keep their 16 bits.
                    if (format.extra)
                    {
                        ASSERT_EQ(alpha.b.type, pixel_type_gray8) << what;
                        for (uint32_t y = 0; y < 18; y++)
                            for (uint32_t x = 0; x < 21; x++)
                            {
                                const uint32_t a = pattern_sample(layout, x, y, 3);
                                ASSERT_EQ(get_sample(alpha.b, (int32_t)x, (int32_t)y, 0),
                                          format.bits == 16 ? bit_depth_16_to_8[a] : a)
                                    << what;
                            }
                    }
                    else
                        EXPECT_EQ(alpha.b.type, pixel_type_none) << what;
                }
}

TEST(wic_reader, planar_tiffs_interleave_their_planes_in_strips_and_in_tiles)
{
    temp_folder folder;
    for (bool tiled : {false, true})
        for (uint16_t bits : {8, 16})
        {
            tiff_layout layout;
            // Tiled: three tiles across and two down, the last ones partly outside the image.
            layout.width = tiled ? 37 : 9;
            // Rows 16 to 20 fall into the second row of tiles, as columns 32 to 36 fall into the
            // third tile across. The rest of those tiles is filler that must not reach the buffer.
            layout.height = tiled ? 21 : 7;
            layout.bits = bits;
            // Each colour has strips or tiles of its own, so the reader gathers the samples of one
            // pixel from separate places in the file.
            layout.planar = true;
            layout.tiled = tiled;
            layout.compression = COMPRESSION_LZW;
            const std::string what = std::string(tiled ? "tiled " : "stripped ") + std::to_string(bits);
            ASSERT_TRUE(write_test_tiff(folder.file("p.tif"), layout));
            test_buffer buffer;
            ASSERT_FALSE(read_wic_image(folder.wide_file("p.tif").c_str(), &buffer.b, nullptr))
                << utf16_to_utf8(get_reader_error()) << " " << what;
            expect_pattern(buffer.b, layout, "planar " + what);
            // The reference is written at 8 bits a sample, so it can be compared byte for byte
            // with the 8-bit files and not with the 16-bit ones.
            if (bits == 8)
            {
                // ImageMagick decodes the same file to the same samples.
                ASSERT_TRUE(run_tool({"convert", folder.file("p.tif"), "-depth", "8", "rgb:" + folder.file("p.rgb")}));
                std::ifstream in(folder.file("p.rgb"), std::ios::binary);
                // The extra parentheses around the first argument keep this from being parsed as a
                // function declaration.
                const std::string reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                EXPECT_EQ(reference, get_rgb_bytes(buffer.b)) << what;
            }
        }
}

TEST(wic_reader, sixteen_bit_alpha_narrows_through_the_table)
{
    // 65535 -> 255 and 32768 -> 128, whatever the colour samples.
    temp_folder folder;
    const std::string path = folder.file("a.tif");
    // The file is written directly through libtiff because the test needs chosen alpha values,
    // which the computed pattern does not offer.
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    // Two pixels of R, G, B and alpha. The second must read back as 4000 in channel 2 (red) and
    // 6000 in channel 0 (blue), since the buffer holds blue first.
    uint16_t row[8] = {1, 2, 3, 65535, 4000, 5000, 6000, 32768};
    ASSERT_GE(TIFFWriteScanline(tiff, row, 0, 0), 0);
    // Closing writes the directory, so it has to happen before the file is read.
    TIFFClose(tiff);
    test_buffer buffer, alpha;
    ASSERT_FALSE(read_wic_image(utf8_to_utf16(path).c_str(), &buffer.b, &alpha.b));
    EXPECT_EQ(buffer.b.type, pixel_type_rgb48);
    EXPECT_EQ(get_sample(buffer.b, 1, 0, 2), 4000u);
    EXPECT_EQ(get_sample(buffer.b, 1, 0, 0), 6000u);
    EXPECT_EQ(get_sample(alpha.b, 0, 0, 0), 255u);
    EXPECT_EQ(get_sample(alpha.b, 1, 0, 0), 128u);
}

TEST(wic_reader, palettes_give_their_colours_and_gray_palettes_their_levels)
{
    temp_folder folder;
    struct case_row
    {
        uint16_t bits;
        bool gray;
    } cases[] = {{8, true}, {8, false}, {4, true}, {4, false}, {1, false}};
    for (const case_row &c : cases)
    {
        tiff_layout layout;
        layout.width = 11;
        layout.height = 4;
        layout.bits = c.bits;
        layout.samples = 1;
        layout.photometric = PHOTOMETRIC_PALETTE;
        const uint32_t n = 1u << c.bits;
        // A TIFF colour map holds all the reds, then all the greens, then all the blues, each
        // block with one 16-bit entry per index.
        layout.colormap.resize(3 * n);
        // Levels run backwards, so an index stored as a level would show.
        for (uint32_t i = 0; i < n; i++)
        {
            // The factor 257 repeats the 8-bit level in both bytes. With 16 entries, index 5 gives
            // 10 * 255 / 15 = 170, and 170 * 257 = 43690, which is 0xAAAA. Index 0 gives 65535.
            const uint16_t level = (uint16_t)((n - 1 - i) * 255 / (n - 1) * 257);
            layout.colormap[i] = level;
            // For 8-bit indexes these values wrap: green at i = 66 is 66000, stored as 464, and
            // blue wraps from i = 219. That does no harm, as the check takes its expected values
            // from the same map.
            layout.colormap[n + i] = c.gray ? level : (uint16_t)(i * 1000);
            layout.colormap[2 * n + i] = c.gray ? level : (uint16_t)(65535 - i * 300);
        }
        ASSERT_TRUE(write_test_tiff(folder.file("p.tif"), layout));
        test_buffer buffer;
        ASSERT_FALSE(read_wic_image(folder.wide_file("p.tif").c_str(), &buffer.b, nullptr));
        // The colours of the palette decide the type, not its depth: equal red, green and blue
        // give gray8 even at 4 bits, and the two-colour 1-bit palette gives rgb24, not bilevel.
        ASSERT_EQ(buffer.b.type, c.gray ? pixel_type_gray8 : pixel_type_rgb24);
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 11; x++)
            {
                const uint32_t index = pattern_sample(layout, x, y, 0);
                for (int channel = 0; channel < (c.gray ? 1 : 3); channel++)
                {
                    // Channel 0 is blue and so comes from the third block: with n = 16, index 5 is
                    // entry 2 * 16 + 5 = 37. A gray palette has the same level in the three
                    // blocks, so its one channel can use this formula too.
                    const uint16_t entry = layout.colormap[(2 - channel) * n + index];
                    ASSERT_EQ(get_sample(buffer.b, (int32_t)x, (int32_t)y, channel), bit_depth_16_to_8[entry])
                        << c.bits << " " << x << "," << y;
                }
            }
    }
}

TEST(wic_reader, orientation_turns_pixels_and_alpha_and_keeps_the_file_value_as_a_tag)
{
    temp_folder folder;
    tiff_layout layout;
    layout.width = 5;
    layout.height = 3;
    layout.samples = 4;
    layout.extra = EXTRASAMPLE_UNASSALPHA;
    layout.orientation = 6;
    // TIFF keeps the fraction that a JFIF header drops: 118.11 * 2.54 = 299.9994, within 0.01 of
    // 300.
    layout.resolution = 118.11f;
    layout.resolution_unit = RESUNIT_CENTIMETER;
    ASSERT_TRUE(write_test_tiff(folder.file("o.tif"), layout));
    test_buffer buffer, alpha;
    ASSERT_FALSE(read_wic_image(folder.wide_file("o.tif").c_str(), &buffer.b, &alpha.b));
    ASSERT_EQ(buffer.b.width, 3);
    ASSERT_EQ(buffer.b.height, 5);
    ASSERT_EQ(alpha.b.width, 3);
    ASSERT_EQ(alpha.b.height, 5);
    EXPECT_NEAR(buffer.b.resolution, 300.0, 0.01);
    // Turned clockwise: the file's bottom-left pixel is now top-left.
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++)
        {
            // The file's row y becomes column 2 - y, and its column x becomes row x. The
            // bottom-left pixel (0, 2) therefore goes to (0, 0). Alpha has to take the same turn
            // or it would no longer lie over its colours.
            const int32_t tx = 2 - (int32_t)y, ty = (int32_t)x;
            EXPECT_EQ(get_sample(buffer.b, tx, ty, 2), pattern_sample(layout, x, y, 0));
            EXPECT_EQ(get_sample(alpha.b, tx, ty, 0), pattern_sample(layout, x, y, 3));
        }
    const metadata_tag *orientation = find_metadata_tag(&buffer.b, 274);
    const metadata_tag *original = find_metadata_tag(&buffer.b, 42649);
    // Both pointers are checked before they are followed. Tag 274 must then say 1, because the
    // turn is already in the pixels, and 42649 must hold the file's 6.
    ASSERT_TRUE(orientation && original);
    EXPECT_EQ(*(const uint16_t *)orientation->data, 1);
    EXPECT_EQ(*(const uint16_t *)original->data, 6);
    EXPECT_EQ(original->field_type, tag_type_short);
    EXPECT_EQ(original->count, 1);
}

TEST(wic_reader, profile_tag_becomes_the_buffer_profile_not_a_tag)
{
    temp_folder folder;
    tiff_layout layout;
    // These bytes wrap at 256 (i = 37 gives 259, stored as 3) and do not form a real profile. The
    // reader is expected to hand them on unchanged.
    for (int i = 0; i < 300; i++)
        layout.profile.push_back((uint8_t)(i * 7));
    ASSERT_TRUE(write_test_tiff(folder.file("p.tif"), layout));
    test_buffer buffer;
    ASSERT_FALSE(read_wic_image(folder.wide_file("p.tif").c_str(), &buffer.b, nullptr));
    ASSERT_EQ(buffer.b.profile_size, 300);
    EXPECT_EQ(memcmp(buffer.b.profile, layout.profile.data(), 300), 0);
    EXPECT_EQ(find_metadata_tag(&buffer.b, 34675), nullptr);
    // The width tag is present, so the missing 34675 above is not just the result of an empty tag
    // list.
    EXPECT_NE(find_metadata_tag(&buffer.b, 256), nullptr);
}

TEST(wic_reader, unsupported_layouts_are_reported_and_oversized_ones_refused_before_allocating)
{
    temp_folder folder;
    tiff_layout cmyk;
    cmyk.samples = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    ASSERT_TRUE(write_test_tiff(folder.file("cmyk.tif"), cmyk));
    // Collects the messages shown from here on. The CMYK file must produce one, while the
    // oversized files below are checked through get_reader_error.
    message_capture messages;
    test_buffer buffer;
    EXPECT_TRUE(read_wic_image(folder.wide_file("cmyk.tif").c_str(), &buffer.b, nullptr));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], u"Error: Unsupported image format");

    // Headers that claim more than a billion pixels, or a JPEG frame of 65,535 x 65,535.
    const struct
    {
        const char *name;
        // 40000 x 40000 is 1.6 billion pixels, which still fits in 32 bits. The second height,
        // 4,294,967,295, does not fit in a signed 32-bit number and would turn into -1 there, so
        // it has to be tested before any such conversion.
        uint32_t width, height;
    } large[] = {{"wide.tif", 40000, 40000}, {"tall.tif", 1, 0xFFFFFFFFu}};
    for (const auto &c : large)
    {
        // The eight-byte TIFF header: little-endian mark, the number 42 and the directory offset
        // 8. The length is given because the literal contains zero bytes.
        std::string t("II*\0\x08\0\0\0", 8);
        auto put16 = [&](uint16_t v) { t.push_back((char)v), t.push_back((char)(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16((uint16_t)v), put16((uint16_t)(v >> 16)); };
        // Tag id and field type, 3 for a 16-bit and 4 for a 32-bit value, in the ascending order
        // TIFF requires. The values in the next array stand in the same order.
        const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {262, 3}, {273, 4}, {277, 3}, {279, 4}};
        const uint32_t values[] = {c.width, c.height, 8, 1, 8, 1, 100};
        put16(7);
        // Each entry takes 12 bytes: id, type, count 1 and value. put32 also serves the 16-bit
        // values, since in little-endian order they occupy the first two bytes of the field. The
        // whole file comes to 8 + 2 + 84 + 4 = 98 bytes and holds no picture data.
        for (int i = 0; i < 7; i++)
            put16(tags[i][0]), put16(tags[i][1]), put32(1), put32(values[i]);
        put32(0);
        write_bytes(folder.file(c.name), t);
        EXPECT_TRUE(read_wic_image(folder.wide_file(c.name).c_str(), &buffer.b, nullptr)) << c.name;
        EXPECT_EQ(std::u16string(get_reader_error()), u"The image has more than 1,000,000,000 pixels") << c.name;
        // No rows may exist after the refusal, which shows that the size was tested before memory
        // was taken for it.
        EXPECT_EQ(buffer.b.rows, nullptr);
    }
    // Start marker, a frame header of length 11 with 8-bit precision, 65535 x 65535 and one
    // component, then the end marker. There are no tables and no scan, so the test asks for
    // failure without rows and not for a certain message.
    const std::string jpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08\xFF\xFF\xFF\xFF\x01\x01\x11\x00\xFF\xD9", 17);
    write_bytes(folder.file("huge.jpg"), jpeg);
    EXPECT_TRUE(read_wic_image(folder.wide_file("huge.jpg").c_str(), &buffer.b, nullptr));
    EXPECT_EQ(buffer.b.rows, nullptr);
    for (const char *name : {"missing.tif", ""})
        EXPECT_TRUE(read_wic_image(folder.wide_file(name).c_str(), &buffer.b, nullptr)) << name;
}

} // namespace

namespace
{

TEST(wic_metadata_items, names_and_value_types_decide_what_becomes_a_tag)
{
    const uint16_t short_value = 3;
    // Numerator and denominator, passed as one 8-byte VT_UI8 value that must be stored as a single
    // rational, not as an integer.
    const uint32_t rational[2] = {1, 3};
    const char text[] = "R98";
    const uint8_t blob[] = {9, 8, 7};
    const struct
    {
        const char16_t *name;
        codec_value value;
        int32_t tag; // expected tag id, 0: nothing stored
        uint32_t type;
        // For text this is one more than the length passed in: the three characters of "R98" give
        // 4, with the closing NUL.
        int32_t count;
    } cases[] = {
        {u"/{ushort=296}", {VT_UI2, 1, (const uint8_t *)&short_value}, 296, tag_type_short, 1},
        {u"/{ushort=282}", {VT_UI8, 1, (const uint8_t *)rational}, 282, tag_type_rational, 1},
        {u"/{ushort=37500}", {VT_BLOB, 3, blob}, 37500, tag_type_undefined, 3},
        {u"/{ushort=700}", {VT_VECTOR | VT_UI1, 3, blob}, 700, tag_type_byte, 3},
        {u"/{ushort=271}", {VT_LPSTR, 3, (const uint8_t *)text}, 271, tag_type_ascii, 4},
        {u"/{ushort=2}", {VT_BLOB, 3, blob}, 0, 0, 0},
        {u"/{ushort=5}", {VT_UI1, 1, blob}, 0, 0, 0},
        {u"/{ushort=6}", {VT_R4, 1, blob}, 0, 0, 0},
        {u"/{ushort=}", {VT_UI2, 1, (const uint8_t *)&short_value}, 0, 0, 0},
        {u"/{ushort=7x}", {VT_UI2, 1, (const uint8_t *)&short_value}, 0, 0, 0},
        {u"/{ushort=-1}", {VT_LPSTR, 3, (const uint8_t *)text}, 0, 0, 0},
        {u"/{ushort=70000}", {VT_UI2, 1, (const uint8_t *)&short_value}, 0, 0, 0},
        {u"/{short=8}", {VT_UI2, 1, (const uint8_t *)&short_value}, 0, 0, 0},
        {u"/{ushort=9", {VT_UI2, 1, (const uint8_t *)&short_value}, 0, 0, 0},
    };
    // The names that must be dropped have no digits, trailing letters, a minus sign, a number
    // above 65535, another type word or no closing brace. Tags 2, 5 and 6 have proper names, but
    // their values have the wrong type for them.
    for (const auto &c : cases)
    {
        test_buffer buffer;
        // None of the items is tag 274, so the orientation passed in must still be 1 afterwards.
        uint16_t orientation = 1;
        store_wic_metadata_item(c.name, &c.value, &buffer.b, &orientation);
        if (!c.tag)
        {
            // The buffer is new for each case, so a dropped item must leave its list empty.
            EXPECT_EQ(buffer.b.tags, nullptr) << utf16_to_utf8(c.name);
            continue;
        }
        ASSERT_TRUE(buffer.b.tags) << utf16_to_utf8(c.name);
        EXPECT_EQ(buffer.b.tags->tag_id, c.tag);
        EXPECT_EQ(buffer.b.tags->field_type, c.type);
        EXPECT_EQ(buffer.b.tags->count, c.count);
        EXPECT_EQ(orientation, 1);
    }

    // A second tag 1 given as text replaces the first.
    test_buffer buffer;
    uint16_t orientation = 1;
    const codec_value first = {VT_LPSTR, 1, (const uint8_t *)"N"}, second = {VT_LPSTR, 3, (const uint8_t *)text};
    store_wic_metadata_item(u"/{ushort=1}", &first, &buffer.b, &orientation);
    store_wic_metadata_item(u"/{ushort=1}", &second, &buffer.b, &orientation);
    ASSERT_TRUE(buffer.b.tags);
    // With no next entry the list has one tag, so the first value was replaced and not just hidden
    // behind the second.
    EXPECT_EQ(buffer.b.tags->next, nullptr);
    EXPECT_STREQ((const char *)buffer.b.tags->data, "R98");
}

} // namespace
