/*
 * Checks GIF reading and writing by passing pixel buffers through real files and comparing them
 * with the source or with what the convert tool makes of the same file. Buffers keep the bottom
 * row first and colour as B, G, R, so top_down_rgb reorders them before they are compared with the
 * tool's raw output. The tested functions return true on failure; the writer then explains itself
 * in a message box, the reader through get_reader_error. The memory test also sets the global
 * available_memory_override, which has to go back to 0 before other reads.
 */
#include "files/gif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/message_capture.h"
#include "../support/temp_folder.h"
#include "files/image_reading.h"
#include "foundation/files.h"
#include "foundation/memory_check.h"
#include "tests/support/test_buffer.h"

namespace
{

typedef std::vector<uint8_t> bytes;

// Runs a reference tool from an argument vector; true when it failed.
bool run_tool(std::vector<std::u16string> args)
{
    // The pointers borrow from the strings in args, which is held by value and so outlives the
    // call.
    std::vector<const char16_t *> argv;
    for (const std::u16string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = -1;
    // A program that could not be run and one that ended with a nonzero code both count as
    // failure.
    return run_program(argv.data(), &code, 60) || code != 0;
}

// Converts to unsigned bytes, so the content compares directly with pixel rows.
bytes file_bytes(const std::string &path)
{
    const std::string s = read_bytes(path);
    return bytes(s.begin(), s.end());
}

// The buffer's picture from the top, R, G, B per pixel (gray buffers repeat the level).
bytes top_down_rgb(const pixel_buffer &b)
{
    // Anything but gray8 is read as three bytes per pixel, so pass only gray8 or rgb24 buffers.
    // Row height - 1 is the top of the picture and comes out first.
    bytes out;
    for (int32_t y = b.height - 1; y >= 0; y--)
        for (int32_t x = 0; x < b.width; x++)
            if (b.type == pixel_type_gray8)
                out.insert(out.end(), 3, b.rows[y][x]);
            else
                out.insert(out.end(), {b.rows[y][3 * x + 2], b.rows[y][3 * x + 1], b.rows[y][3 * x]});
    return out;
}

} // namespace

TEST(gif, files_made_by_the_reference_tool_read_as_it_reads_them)
{
    temp_folder folder;
    struct tool_case
    {
        const char *name;
        std::vector<std::u16string> options;
        // The buffer type the reader has to choose: gray8 for the gray picture, rgb24 for the
        // coloured ones.
        uint32_t type;
    } cases[] = {
        {"gray.gif", {u"-colorspace", u"gray", u"-colors", u"16"}, pixel_type_gray8},
        {"color.gif", {u"-colors", u"40"}, pixel_type_rgb24},
        {"interlaced.gif", {u"-colors", u"200", u"-interlace", u"GIF"}, pixel_type_rgb24},
    };
    for (const tool_case &c : cases)
    {
        const std::u16string path = folder.wide_file(c.name);
        // The fixed seed makes the random plasma picture the same on each run.
        std::vector<std::u16string> args = {u"convert", u"-seed", u"7", u"-size", u"37x23", u"plasma:fractal"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        ASSERT_FALSE(run_tool(args)) << c.name;
        // The tool decodes its own GIF to headerless 8-bit R, G, B from the top, 37 * 23 * 3 =
        // 2553 bytes, which gives a reference that does not depend on the reader under test.
        const std::u16string raw = folder.wide_file(std::string(c.name) + ".rgb");
        ASSERT_FALSE(run_tool({u"convert", path, u"-depth", u"8", u"rgb:" + raw})) << c.name;
        test_buffer b;
        ASSERT_FALSE(read_gif_file(path.c_str(), &b.b)) << c.name;
        EXPECT_EQ(b.b.type, c.type) << c.name;
        EXPECT_EQ(b.b.width, 37);
        EXPECT_EQ(b.b.height, 23);
        // GIF stores no dots per inch, so the reader fills in this constant.
        EXPECT_EQ(b.b.resolution, gif_resolution);
        EXPECT_EQ(top_down_rgb(b.b), file_bytes(folder.file(std::string(c.name) + ".rgb"))) << c.name;
    }
}

TEST(gif, gray_color_and_bilevel_buffers_round_trip)
{
    temp_folder folder;
    const std::u16string path = folder.wide_file("round.gif");
    struct trip_case
    {
        // A bilevel buffer comes back as gray8; the other types keep theirs.
        uint32_t type, read_type;
    } cases[] = {
        {pixel_type_gray8, pixel_type_gray8},
        {pixel_type_rgb24, pixel_type_rgb24},
        {pixel_type_bilevel, pixel_type_gray8},
    };
    for (const trip_case &c : cases)
    {
        test_buffer source, back;
        // 19 x 5 is 95 pixels, so even the colour buffer has fewer colours than the 256 a palette
        // can hold, and the round trip can be exact. A width of 19 also leaves the last byte of a
        // bilevel row partly used.
        ASSERT_FALSE(alloc_pixel_buffer(&source.b, c.type, 19, 5, 300));
        for (int32_t y = 0; y < 5; y++)
            for (int32_t x = 0; x < source.b.row_bytes; x++)
                source.b.rows[y][x] = (uint8_t)(x * 13 + y * 50);
        if (c.type == pixel_type_bilevel)
            source.b.rows[0][2] &= 0xE0; // the padding bits of a bilevel row are not pixels
        ASSERT_FALSE(write_gif_file(path.c_str(), &source.b, false)) << c.type;
        ASSERT_FALSE(read_gif_file(path.c_str(), &back.b)) << c.type;
        ASSERT_EQ(back.b.type, c.read_type);
        if (c.type == pixel_type_bilevel)
        {
            // Black then white in the file's palette; set bits white.
            const bytes file = file_bytes(folder.file("round.gif"));
            // The palette starts at byte 13, after the 6-byte signature and the 7-byte screen
            // descriptor.
            EXPECT_EQ(bytes(file.begin() + 13, file.begin() + 19), (bytes{0, 0, 0, 255, 255, 255}));
            // One source bit is compared with one whole gray byte. The high bit is the leftmost
            // pixel: x = 10 is bit 5 of byte 1.
            for (int32_t y = 0; y < 5; y++)
                for (int32_t x = 0; x < 19; x++)
                    EXPECT_EQ(back.b.rows[y][x], (source.b.rows[y][x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0);
            continue;
        }
        // Compares the 19 pixels of each row only; bytes that pad the row are left out.
        for (int32_t y = 0; y < 5; y++)
            EXPECT_EQ(0, memcmp(back.b.rows[y], source.b.rows[y], (size_t)get_pixel_size(c.type) * 19))
                << c.type << " row " << y;
    }
}

TEST(gif, many_colours_are_reduced_and_16_bit_only_when_asked)
{
    temp_folder folder;
    const std::u16string path = folder.wide_file("reduced.gif");
    test_buffer rgb, back;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb48, 64, 64, 72));
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64 * 3; x++)
        {
            // The product is cut to 16 bits, which spreads the samples over the whole range. It is
            // copied with memcpy because rows are addressed as bytes.
            const uint16_t v = (uint16_t)((x * 1021 + y * 4099) * 7);
            memcpy(rgb.b.rows[y] + 2 * x, &v, 2);
        }
    test_buffer gray16;
    ASSERT_FALSE(alloc_pixel_buffer(&gray16.b, pixel_type_gray16, 3, 1, 72));
    const uint16_t levels[3] = {0, 32768, 65535};
    memcpy(gray16.b.rows[0], levels, 6);
    // Left unfilled, since it is refused for its type alone.
    test_buffer floats;
    ASSERT_FALSE(alloc_pixel_buffer(&floats.b, pixel_type_float_rgb, 3, 1, 72));

    struct refusal
    {
        const pixel_buffer *image;
        const char16_t *message;
    } refusals[] = {
        {&gray16.b, u"Error: Cannot save 16-bit black and white images as a GIF file"},
        {&rgb.b, u"Error: Cannot save 48-bit color images as a GIF file"},
        {&floats.b, u"Error: Cannot save images of this type as a GIF file"},
    };
    // This has to run before the first successful write to the same path; otherwise the file would
    // exist and the check that a refusal creates none would fail.
    for (const refusal &r : refusals)
    {
        message_capture messages;
        EXPECT_TRUE(write_gif_file(path.c_str(), r.image, false));
        // Comparing the whole vector also proves that exactly one message was shown.
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{r.message});
        EXPECT_FALSE(does_file_exist(path.c_str()));
    }

    // With true as the last argument, 16-bit samples are accepted and scaled to 8 bits: 32768
    // becomes 128 and 65535 becomes 255.
    ASSERT_FALSE(write_gif_file(path.c_str(), &gray16.b, true));
    ASSERT_FALSE(read_gif_file(path.c_str(), &back.b));
    EXPECT_EQ(back.b.type, pixel_type_gray8);
    EXPECT_EQ(bytes(back.b.rows[0], back.b.rows[0] + 3), (bytes{0, 128, 255}));

    // 4096 colours: a reduced palette, each pixel near its colour.
    ASSERT_FALSE(write_gif_file(path.c_str(), &rgb.b, true));
    ASSERT_FALSE(read_gif_file(path.c_str(), &back.b));
    ASSERT_EQ(back.b.type, pixel_type_rgb24);
    int worst = 0;
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64 * 3; x++)
        {
            uint16_t v;
            memcpy(&v, rgb.b.rows[y] + 2 * x, 2);
            // The source sample is scaled to 8 bits with rounding, then compared with the byte at
            // the same place; worst keeps the largest error of any channel.
            const int d = std::abs((int)back.b.rows[y][x] - (v * 255 + 32767) / 65535);
            worst = d > worst ? d : worst;
        }
    EXPECT_LT(worst, 80);
}

TEST(gif, damaged_and_oversized_files_are_refused)
{
    test_buffer source;
    ASSERT_FALSE(alloc_pixel_buffer(&source.b, pixel_type_gray8, 8, 8, 72));
    temp_folder folder;
    const std::u16string path = folder.wide_file("good.gif");
    ASSERT_FALSE(write_gif_file(path.c_str(), &source.b, false));
    const bytes good = file_bytes(folder.file("good.gif"));
    bytes huge = good;
    // Bytes 6 to 9 are the width and height, low byte first. 65535 x 65535 is about 4.29 billion
    // pixels, over the limit.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF; // a 65535 x 65535 screen
    bytes no_map = good;
    // The top bit of byte 10 says whether a global colour table follows.
    no_map[10] &= 0x7F; // no global colour table, none local
    struct bad_case
    {
        const char *what;
        bytes file;
        // The exact text expected from get_reader_error. The "no image" file is a complete header
        // for a 1 x 1 screen followed directly by the trailer.
        std::u16string reason;
    } cases[] = {
        {"not gif", bytes(good.size(), 'G'), u"Not a GIF file"},
        {"too many pixels", huge, u"The image has more than 1,000,000,000 pixels"},
        {"truncated rows", bytes(good.begin(), good.end() - 8), u"File is truncated"},
        {"no image", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, u"GIF file holds no image"},
    };
    for (const bad_case &c : cases)
    {
        test_buffer b;
        EXPECT_TRUE(read_gif_memory(c.file.data(), c.file.size(), &b.b)) << c.what;
        EXPECT_EQ(std::u16string(get_reader_error()), c.reason) << c.what;
        // A refused read must leave no rows behind in the buffer.
        EXPECT_EQ(b.b.rows, nullptr) << c.what;
    }
    // Only the trailer may be missing.
    for (size_t n = 0; n + 1 < good.size(); n++)
    {
        // The last n is size - 2. The length size - 1, which lacks just the trailer byte, is left
        // out on purpose.
        test_buffer b;
        EXPECT_TRUE(read_gif_memory(good.data(), n, &b.b)) << n;
    }
    test_buffer b;
    EXPECT_TRUE(read_gif_memory(no_map.data(), no_map.size(), &b.b));
}

TEST(gif, a_comment_and_a_profile_travel_with_the_pixels_both_ways)
{
    temp_folder folder;
    // Written by the reference tool: its comment and its profile are read.
    const std::u16string made = folder.wide_file("tagged.gif");
    ASSERT_FALSE(run_tool({u"convert", u"-size", u"9x4", u"xc:orange", u"-profile", u"/usr/share/color/icc/sRGB.icc",
                           u"-set", u"comment", u"Harbour at dusk", made}));
    test_buffer b;
    ASSERT_FALSE(read_gif_file(made.c_str(), &b.b));
    // The same profile file that was given to the tool, so the embedded copy has to match it byte
    // for byte.
    const bytes expected_profile = file_bytes("/usr/share/color/icc/sRGB.icc");
    ASSERT_EQ(b.b.profile_size, (int32_t)expected_profile.size());
    EXPECT_EQ(bytes(b.b.profile, b.b.profile + b.b.profile_size), expected_profile);
    const metadata_tag *comment = b.b.tags;
    ASSERT_NE(comment, nullptr);
    // 270 is the TIFF ImageDescription tag; the GIF comment is kept under that number.
    EXPECT_EQ(comment->tag_id, 270);
    EXPECT_EQ(std::string((const char *)comment->data), "Harbour at dusk");

    // Written here: the reference tool reads them back.
    const std::u16string ours = folder.wide_file("ours.gif");
    // The buffer just read is written again, so the comment and profile go from one file to the
    // other inside it.
    ASSERT_FALSE(write_gif_file(ours.c_str(), &b.b, false));
    const std::u16string listing = folder.wide_file("comment.txt");
    // %c prints the comment of the file.
    ASSERT_FALSE(run_tool({u"convert", ours, u"-format", u"%c", u"info:" + listing}));
    EXPECT_EQ(read_bytes(folder.file("comment.txt")), "Harbour at dusk");
    // Converting to an .icc name extracts the embedded profile.
    ASSERT_FALSE(run_tool({u"convert", ours, folder.wide_file("back.icc")}));
    EXPECT_EQ(file_bytes(folder.file("back.icc")), expected_profile);
}

TEST(gif, a_screen_larger_than_the_memory_the_system_can_give_is_refused_saying_how_much)
{
    test_buffer source;
    ASSERT_FALSE(alloc_pixel_buffer(&source.b, pixel_type_gray8, 1, 1, 72));
    temp_folder folder;
    ASSERT_FALSE(write_gif_file(folder.wide_file("dot.gif").c_str(), &source.b, false));
    bytes wide = file_bytes(folder.file("dot.gif"));
    // 31000 x 31000 is 961,000,000 pixels, just below the pixel limit, so the read gets as far as
    // the memory check.
    wide[6] = wide[8] = uint8_t(31000 & 0xFF); // a 31000 x 31000 screen around one pixel
    wide[7] = wide[9] = uint8_t(31000 >> 8);
    available_memory_override = int64_t(100) << 20;
    test_buffer b;
    const bool failed = read_gif_memory(wide.data(), wide.size(), &b.b);
    // Reset before the result is checked, so the global does not reach later reads.
    available_memory_override = 0;
    EXPECT_TRUE(failed);
    // Three bytes for each of the 961,000,000 pixels come to about 2749.4 MB, just under the
    // figure in the message.
    EXPECT_EQ(std::u16string(get_reader_error()),
              u"Not enough memory: the image needs 2750 MB and 100 MB are available");
    EXPECT_EQ(b.b.rows, nullptr);
    // Below the size that is checked, the same machine gives the memory.
    const bytes dot = file_bytes(folder.file("dot.gif"));
    // One byte is less than even this 1 x 1 image needs, so success shows that the check is
    // skipped for small images.
    available_memory_override = 1;
    EXPECT_FALSE(read_gif_memory(dot.data(), dot.size(), &b.b));
    available_memory_override = 0;
}
