/*
 * Builds small PNG files, mostly with libpng, and checks what the reader makes of them: pixel
 * type, sample bytes, alpha, resolution, colour profile and text tags. Pictures then go through
 * write_png_file and are read back, so writer and reader are checked against each other as well as
 * against fixed bytes. Expected values follow the pixel buffer's layout: the bottom row comes
 * first in rows, colours are stored blue, green, red, and 16-bit samples have their low byte
 * first. The functions under test return false on success, hence ASSERT_FALSE around calls that
 * must work.
 */
#include "files/png.h"

#include <gtest/gtest.h>

#include "tests/support/test_buffer.h"
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../support/temp_folder.h"
#include "color/builtin_profiles.h"
#include "foundation/files.h"

namespace
{

typedef std::vector<uint8_t> bytes;

// What a test file holds besides its rows.
struct png_extras
{
    // Left empty, no PLTE chunk is written; palette colour types need it filled.
    std::vector<png_color> palette = {};
    // One alpha byte for each palette entry from index 0. It may be shorter than the palette, and
    // the entries past its end are then opaque.
    bytes transparent = {}; // tRNS for palettes
    // Borrowed, so the colour it points to must outlive the make_png call. Null writes no bKGD
    // chunk.
    const png_color_16 *background = nullptr;
    // Used for both directions; 0 leaves the pHYs chunk out, so the file states no resolution.
    uint32_t pixels_per_metre = 0;
    bool srgb = false; // an sRGB chunk right after IHDR, beside any iCCP
    bytes profile = {};
    // Keyword and text, written in this order. Nothing here rejects repeated keywords, which the
    // tests use to see which one the reader keeps.
    std::vector<std::pair<std::string, std::string>> texts = {};
    bool interlaced = false;
};

// Writes a PNG with libpng itself: rows top-down, packed as PNG stores them.
void make_png(const std::string &path, uint32_t width, uint32_t height, int depth, int color_type,
              const std::vector<bytes> &rows, const png_extras &x = {})
{
    // The ASSERT macros return from this helper only. A failure here is recorded, but the calling
    // test goes on to its next statement.
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a non-zero value, which makes the
    // assertion fail. It has to come before the calls below, because they rely on the jump target
    // being set.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, depth, color_type, x.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!x.palette.empty())
        png_set_PLTE(png, info, x.palette.data(), (int)x.palette.size());
    if (!x.transparent.empty())
        png_set_tRNS(png, info, x.transparent.data(), (int)x.transparent.size(), nullptr);
    if (x.background)
        png_set_bKGD(png, info, x.background);
    if (x.pixels_per_metre)
        png_set_pHYs(png, info, x.pixels_per_metre, x.pixels_per_metre, PNG_RESOLUTION_METER);
    if (!x.profile.empty())
    {
        // Turns off libpng's comparison of the profile with the sRGB profiles it knows, so the
        // bytes given are judged on their form alone.
        png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        png_set_iCCP(png, info, "test", 0, x.profile.data(), (png_uint_32)x.profile.size());
    }
    // The entries point into the strings of x.texts, which stay alive for the whole call because x
    // is held by reference.
    std::vector<png_text> texts;
    for (const auto &t : x.texts)
        texts.push_back({PNG_TEXT_COMPRESSION_NONE, (png_charp)t.first.c_str(), (png_charp)t.second.c_str(),
                         t.second.size(), 0, nullptr, nullptr});
    if (!texts.empty())
        png_set_text(png, info, texts.data(), (int)texts.size());
    // Writes the chunks that go before the pixels, so the palette, background, resolution, profile
    // and texts must all have been set by now.
    png_write_info(png, info);
    // Gives 7 passes for Adam7 and 1 for a plain file. In each pass the full set of rows is handed
    // over again, and libpng picks out the pixels that belong to that pass.
    const int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; p++)
        for (const bytes &row : rows)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    // Runs after fclose, so the file read back here is complete on disk.
    if (x.srgb)
    {
        // libpng writes only one of sRGB and iCCP, so the chunk goes in by hand.
        std::string file = read_bytes(path);
        // Big-endian length 1, the chunk type and one data byte: 9 bytes in use. The CRC is
        // appended separately below.
        const uint8_t chunk[13] = {0, 0, 0, 1, 's', 'R', 'G', 'B', 0};
        // A PNG chunk's CRC covers the type and the data but not the length, so it starts at byte
        // 4 and runs over 5 bytes.
        const uint32_t crc = (uint32_t)crc32(crc32(0, nullptr, 0), chunk + 4, 5);
        // The length is passed explicitly because the chunk starts with zero bytes, which would
        // end a C string at once.
        std::string c((const char *)chunk, 9);
        // Appends the CRC with its highest byte first, as PNG stores numbers.
        for (int i = 3; i >= 0; i--)
            c += (char)(crc >> (8 * i));
        // 33 is the end of IHDR: 8 bytes of signature, then 4 of length, 4 of type, 13 of data and
        // 4 of CRC.
        file.insert(33, c);
        FILE *g = fopen(path.c_str(), "wb");
        fwrite(file.data(), 1, file.size(), g);
        fclose(g);
    }
}

// Samples of picture row y (0 = top) from x0, n bytes.
bytes top_row(const pixel_buffer &b, int y, size_t n)
{
    // Row 0 of the buffer is the bottom of the picture, so in a buffer 13 high the top row is
    // rows[12]. The count n is not checked here; callers must keep it within the row.
    const uint8_t *r = b.rows[b.height - 1 - y];
    return bytes(r, r + n);
}

// Returns true on failure, like the functions under test: either the program could not be run or
// it ended with a code other than 0.
bool run_tool(std::vector<std::u16string> args)
{
    // Holds pointers into args, which is a copy owned by this call and so outlives the run. The
    // list must end with a null pointer.
    std::vector<const char16_t *> argv;
    for (const std::u16string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = -1;
    return run_program(argv.data(), &code, 60) || code != 0;
}

bytes rgb_profile()
{
    const profile_bytes p = get_builtin_adobe_rgb_profile();
    return bytes(p.bytes, p.bytes + p.size);
}

} // namespace

TEST(png, colour_types_and_depths_read_into_pixel_types)
{
    temp_folder folder;
    // Both palettes have two entries and are used at 1 bit. Black followed by white can stay
    // bilevel, since the bits already mean the right thing; red and blue have to be expanded to
    // rgb24 to keep their colours.
    const std::vector<png_color> red_blue = {{255, 0, 0}, {0, 0, 255}};
    const std::vector<png_color> black_white = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<png_color> four = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    struct layout_case
    {
        const char *what;
        int depth, color_type;
        // Packed as in the file, with the leftmost pixel in the high bits. 0x9C at 2 bits is 2, 1,
        // 3, 0, which times 85 gives gray 170, 85, 255, 0; at 4 bits 0x1F is 1 and 15, which times
        // 17 gives 17 and 255. The palette row 0x1B is the indexes 0, 1, 2, 3.
        bytes row;
        std::vector<png_color> palette;
        uint32_t type;
        // Colour order is reversed from the file, and so are the two bytes of a 16-bit sample. The
        // file's 01 02 03 04 05 06 therefore comes out as 06 05 04 03 02 01, blue first.
        bytes expected; // the buffer's first bytes of the top row
    } cases[] = {
        {"gray 1", 1, PNG_COLOR_TYPE_GRAY, {0xA0}, {}, pixel_type_bilevel, {0xA0}},
        {"gray 2", 2, PNG_COLOR_TYPE_GRAY, {0x9C}, {}, pixel_type_gray8, {170, 85, 255, 0}},
        {"gray 4", 4, PNG_COLOR_TYPE_GRAY, {0x1F, 0x80}, {}, pixel_type_gray8, {17, 255, 136, 0}},
        {"gray 8", 8, PNG_COLOR_TYPE_GRAY, {7, 200, 0, 1}, {}, pixel_type_gray8, {7, 200, 0, 1}},
        {"gray 16", 16, PNG_COLOR_TYPE_GRAY, {0x12, 0x34, 0, 0, 0, 0, 0, 0}, {}, pixel_type_gray16, {0x34, 0x12}},
        {"palette 2",
         2,
         PNG_COLOR_TYPE_PALETTE,
         {0x1B},
         four,
         pixel_type_rgb24,
         {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100}},
        {"palette 8", 8, PNG_COLOR_TYPE_PALETTE, {3, 0, 0, 0}, four, pixel_type_rgb24, {120, 110, 100}},
        {"1-bit palette in its colours",
         1,
         PNG_COLOR_TYPE_PALETTE,
         {0x40},
         red_blue,
         pixel_type_rgb24,
         {0, 0, 255, 255, 0, 0}},
        {"1-bit black and white palette", 1, PNG_COLOR_TYPE_PALETTE, {0x40}, black_white, pixel_type_bilevel, {0x40}},
        {"rgb 8",
         8,
         PNG_COLOR_TYPE_RGB,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {},
         pixel_type_rgb24,
         {3, 2, 1, 6, 5, 4}},
        {"rgb 16",
         16,
         PNG_COLOR_TYPE_RGB,
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         pixel_type_rgb48,
         {0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    };
    // The cases share one file name; make_png opens it with "wb", which empties what the case
    // before left there.
    for (const layout_case &c : cases)
    {
        const std::string path = folder.file("layout.png");
        png_extras x;
        x.palette = c.palette;
        make_png(path, 4, 1, c.depth, c.color_type, {c.row}, x);
        test_buffer b;
        ASSERT_FALSE(read_png_file(utf8_to_utf16(path).c_str(), &b.b, nullptr)) << c.what;
        EXPECT_EQ(b.b.type, c.type) << c.what;
        EXPECT_EQ(top_row(b.b, 0, c.expected.size()), c.expected) << c.what;
        // None of these files has a pHYs chunk, so this is the resolution the reader falls back
        // on.
        EXPECT_EQ(b.b.resolution, 100.0) << c.what;
    }
}

TEST(png, interlaced_files_equal_their_plain_twins)
{
    // The picture is 11 x 13, not a multiple of Adam7's 8 x 8 block, so the passes end in
    // incomplete blocks at the right and bottom edges.
    temp_folder folder;
    for (int alpha = 0; alpha < 2; alpha++)
    {
        const int channels = alpha ? 4 : 3;
        std::vector<bytes> rows;
        for (int y = 0; y < 13; y++)
        {
            bytes row(11 * channels);
            // The value wraps at 256. Steps of 29 along a row and 71 between rows give neighbours
            // different values, so a pixel put in the wrong place shows up.
            for (size_t i = 0; i < row.size(); i++)
                row[i] = (uint8_t)(i * 29 + y * 71);
            rows.push_back(row);
        }
        const int type = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        png_extras interlaced;
        interlaced.interlaced = true;
        make_png(folder.file("plain.png"), 11, 13, 8, type, rows);
        make_png(folder.file("adam7.png"), 11, 13, 8, type, rows, interlaced);
        test_buffer plain, adam7, plain_alpha, adam7_alpha;
        ASSERT_FALSE(read_png_file(folder.wide_file("plain.png").c_str(), &plain.b, &plain_alpha.b));
        ASSERT_FALSE(read_png_file(folder.wide_file("adam7.png").c_str(), &adam7.b, &adam7_alpha.b));
        for (int y = 0; y < 13; y++)
        {
            // 33 is 11 pixels of 3 colour bytes. It holds for the RGBA file too, because its alpha
            // goes to the separate buffer.
            EXPECT_EQ(top_row(adam7.b, y, 33), top_row(plain.b, y, 33)) << y;
            if (alpha)
            {
                EXPECT_EQ(top_row(adam7_alpha.b, y, 11), top_row(plain_alpha.b, y, 11)) << y;
            }
        }
        // An alpha buffer passed in for a file without alpha keeps the type none, which is how a
        // caller can tell the two apart.
        EXPECT_EQ(adam7_alpha.b.type, alpha ? pixel_type_gray8 : pixel_type_none);
    }
}

TEST(png, alpha_goes_to_its_buffer_or_is_laid_over_white)
{
    temp_folder folder;
    // 16-bit RGBA: a transparent and a half-covered pixel.
    const bytes rgba16 = {0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x00, 0x00,
                          0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00};
    make_png(folder.file("rgba16.png"), 2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {rgba16});
    test_buffer image, alpha;
    ASSERT_FALSE(read_png_file(folder.wide_file("rgba16.png").c_str(), &image.b, &alpha.b));
    EXPECT_EQ(image.b.type, pixel_type_rgb48);
    EXPECT_EQ(alpha.b.type, pixel_type_gray16);
    // One sample for each pixel, low byte first: 0x0000 and then 0x8000.
    EXPECT_EQ(top_row(alpha.b, 0, 4), (bytes{0, 0, 0x00, 0x80}));
    // With a separate alpha buffer the colours are left as they were: the fully transparent pixel
    // keeps 0x3000, 0x2000, 0x1000 and the half-covered one its full red.
    EXPECT_EQ(top_row(image.b, 0, 12), (bytes{0, 0x30, 0, 0x20, 0, 0x10, 0, 0, 0, 0, 0xFF, 0xFF}));

    // Written back with its alpha buffer: the same 16-bit RGBA file.
    ASSERT_FALSE(write_png_file(folder.wide_file("again.png").c_str(), &image.b, false, &alpha.b));
    test_buffer image2, alpha2;
    ASSERT_FALSE(read_png_file(folder.wide_file("again.png").c_str(), &image2.b, &alpha2.b));
    EXPECT_EQ(top_row(image2.b, 0, 12), top_row(image.b, 0, 12));
    EXPECT_EQ(top_row(alpha2.b, 0, 4), top_row(alpha.b, 0, 4));

    // Without an alpha buffer the pixels are laid over white, or over the file's background.
    struct over_case
    {
        const char *what;
        int depth, color_type;
        bytes row;
        png_extras extras;
        // The first pixel of each row has alpha 0 and shows only what lies beneath; the second is
        // opaque and keeps its own colour. RGBA 1, 2, 3, 0 over white gives 255, 255, 255, while
        // 1, 2, 3, 255 gives 3, 2, 1.
        bytes expected;
    };
    // The value is in the file's own 8-bit range, so 255 is full green. It must live as long as
    // with_background, which only points to it.
    png_color_16 green = {};
    green.green = 255;
    png_extras palette_clear;
    palette_clear.palette = {{10, 20, 30}, {40, 50, 60}};
    // Covers index 0 alone. Index 1 has no tRNS entry and is opaque, so it reads as 60, 50, 40.
    palette_clear.transparent = {0};
    png_extras with_background;
    with_background.background = &green;
    const over_case cases[] = {
        {"rgba", 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 0, 1, 2, 3, 255}, {}, {255, 255, 255, 3, 2, 1}},
        {"gray alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {9, 0, 9, 255}, {}, {255, 9}},
        {"palette tRNS", 8, PNG_COLOR_TYPE_PALETTE, {0, 1}, palette_clear, {255, 255, 255, 60, 50, 40}},
        {"file background",
         8,
         PNG_COLOR_TYPE_RGB_ALPHA,
         {1, 2, 3, 0, 1, 2, 3, 255},
         with_background,
         {0, 255, 0, 3, 2, 1}},
    };
    for (const over_case &c : cases)
    {
        make_png(folder.file("over.png"), 2, 1, c.depth, c.color_type, {c.row}, c.extras);
        test_buffer b, a;
        ASSERT_FALSE(read_png_file(folder.wide_file("over.png").c_str(), &b.b, nullptr)) << c.what;
        EXPECT_EQ(top_row(b.b, 0, c.expected.size()), c.expected) << c.what;
        // An alpha buffer given for a file whose transparency is not a channel stays empty.
        ASSERT_FALSE(read_png_file(folder.wide_file("over.png").c_str(), &b.b, &a.b)) << c.what;
        if (c.color_type == PNG_COLOR_TYPE_PALETTE)
        {
            EXPECT_EQ(a.b.type, pixel_type_none);
        }
    }
}

TEST(png, resolution_profiles_and_text_travel)
{
    temp_folder folder;
    const std::vector<bytes> gray_row = {{1, 2}};
    const std::vector<bytes> rgb_row = {{1, 2, 3, 4, 5, 6}};
    {
        png_extras x;
        x.pixels_per_metre = 2835;
        // The first two keywords differ only in case. Only the first text may become the comment
        // tag, which is why the tags are also counted below.
        x.texts = {{"Comment", "made here"}, {"comment", "not this one"}, {"Title", "A title"}};
        make_png(folder.file("text.png"), 2, 1, 8, PNG_COLOR_TYPE_GRAY, gray_row, x);
        test_buffer b;
        ASSERT_FALSE(read_png_file(folder.wide_file("text.png").c_str(), &b.b, nullptr));
        // The reader's result includes half a pixel per metre: 2835.5 / 39.3701 is 72.022. Without
        // the half it would be 72.009, outside this tolerance.
        EXPECT_NEAR(b.b.resolution, 72.02, 0.005);
        const metadata_tag *comment = find_metadata_tag(&b.b, 12290);
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->field_type, tag_type_ascii);
        // The count is the text's length without a terminating zero, so the string is built from
        // pointer and count.
        EXPECT_EQ(std::string((const char *)comment->data, (size_t)comment->count), "made here");
        int comments = 0;
        // find_metadata_tag returns a single tag, so a duplicate can only be seen by walking the
        // list.
        for (const metadata_tag *t = b.b.tags; t; t = t->next)
            comments += t->tag_id == 12290;
        EXPECT_EQ(comments, 1);
        ASSERT_NE(find_metadata_tag(&b.b, 800), nullptr);

        // Written at 300 dpi with the tags and read back.
        b.b.resolution = 300;
        ASSERT_FALSE(write_png_file(folder.wide_file("text2.png").c_str(), &b.b, false, nullptr));
        test_buffer back;
        ASSERT_FALSE(read_png_file(folder.wide_file("text2.png").c_str(), &back.b, nullptr));
        const metadata_tag *again = find_metadata_tag(&back.b, 12290);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::string((const char *)again->data, (size_t)again->count), "made here");
        // The trip is not exact: 300 dpi is stored as 11811 pixels per metre and comes back as
        // 11811.5 / 39.3701, about 300.012.
        EXPECT_NEAR(back.b.resolution, 11811.5 / 39.3701, 1e-9);
        const std::string file = read_bytes(folder.file("text2.png"));
        const size_t phys = file.find("pHYs");
        ASSERT_NE(phys, std::string::npos);
        // Skips the four letters of the chunk type. The data starts with the horizontal pixels per
        // unit as a big-endian 32-bit number.
        const uint8_t *p = (const uint8_t *)file.data() + phys + 4;
        // 300 x 39.3701 is 11811.03, stored as a whole number.
        EXPECT_EQ((uint32_t)(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]), 11811u);
    }
    struct profile_case
    {
        const char *what;
        int color_type;
        bool srgb, iccp;
        // The cases fix an order of precedence: an sRGB chunk selects the built-in profile even
        // beside an iCCP, and an iCCP counts only when it stands alone. A gray file's profile is
        // not attached to the buffer.
        int expected; // 0 none, 1 built-in sRGB, 2 the file's profile
    } cases[] = {
        {"sRGB wins over iCCP", PNG_COLOR_TYPE_RGB, true, true, 1},
        {"sRGB alone", PNG_COLOR_TYPE_RGB, true, false, 1},
        {"iCCP", PNG_COLOR_TYPE_RGB, false, true, 2},
        {"gray iCCP", PNG_COLOR_TYPE_GRAY, false, true, 0},
    };
    const bytes adobe = rgb_profile();
    const profile_bytes srgb = get_builtin_srgb_profile();
    for (const profile_case &c : cases)
    {
        png_extras x;
        x.srgb = c.srgb;
        // The profile has to fit the colour type, since libpng does not accept an RGB profile in a
        // gray PNG. The gray case therefore uses the built-in gray one.
        if (c.iccp)
            x.profile = c.color_type == PNG_COLOR_TYPE_GRAY
                            ? bytes(get_builtin_gray_profile().bytes,
                                    get_builtin_gray_profile().bytes + get_builtin_gray_profile().size)
                            : adobe;
        make_png(folder.file("profile.png"), 2, 1, 8, c.color_type,
                 c.color_type == PNG_COLOR_TYPE_GRAY ? gray_row : rgb_row, x);
        test_buffer b;
        ASSERT_FALSE(read_png_file(folder.wide_file("profile.png").c_str(), &b.b, nullptr)) << c.what;
        // With no profile the size is 0 and the range is empty, so the same line serves the case
        // that expects none.
        const bytes got(b.b.profile, b.b.profile + b.b.profile_size);
        if (c.expected == 0)
            EXPECT_TRUE(got.empty()) << c.what;
        else if (c.expected == 1)
            EXPECT_EQ(got, bytes(srgb.bytes, srgb.bytes + srgb.size)) << c.what;
        else
            EXPECT_EQ(got, adobe) << c.what;
    }
    // The profile is written unless asked not to.
    test_buffer b;
    ASSERT_FALSE(alloc_pixel_buffer(&b.b, pixel_type_rgb24, 2, 2, 72));
    ASSERT_FALSE(set_pixel_buffer_profile(&b.b, adobe.data(), (int32_t)adobe.size()));
    // The second round overwrites the file of the first, so its empty result also shows that the
    // old profile is gone.
    for (int no_profile = 0; no_profile < 2; no_profile++)
    {
        ASSERT_FALSE(write_png_file(folder.wide_file("p.png").c_str(), &b.b, no_profile, nullptr));
        test_buffer back;
        ASSERT_FALSE(read_png_file(folder.wide_file("p.png").c_str(), &back.b, nullptr));
        EXPECT_EQ(bytes(back.b.profile, back.b.profile + back.b.profile_size),
                  no_profile ? bytes() : adobe);
    }
}

TEST(png, every_writable_type_round_trips)
{
    temp_folder folder;
    const uint32_t types[] = {pixel_type_bilevel, pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16,
                              pixel_type_rgb48};
    for (uint32_t type : types)
        for (int with_alpha = 0; with_alpha < 2; with_alpha++)
        {
            test_buffer b, a, back, back_alpha;
            ASSERT_FALSE(alloc_pixel_buffer(&b.b, type, 21, 3, 96));
            ASSERT_FALSE(alloc_pixel_buffer(&a.b, pixel_type_gray8, 21, 3, 96));
            // Bytes of a row that hold pixels: 21 bits need 3 bytes for bilevel, and 21 rgb24
            // pixels need 63. Only these are filled and compared; padding after them is left out.
            const int64_t used = type == pixel_type_bilevel ? 3 : 21 * get_pixel_size(type);
            for (int y = 0; y < 3; y++)
            {
                for (int64_t i = 0; i < used; i++)
                    b.b.rows[y][i] = (uint8_t)(i * 37 + y * 101);
                // The largest value is 20 x 12 + 2 = 242, so the ramp fits a byte without
                // wrapping.
                for (int x = 0; x < 21; x++)
                    a.b.rows[y][x] = (uint8_t)(x * 12 + y);
            }
            if (type == pixel_type_bilevel)
                for (int y = 0; y < 3; y++)
                    b.b.rows[y][2] &= 0xF8; // bits past the width are not pixels
            const std::u16string path = folder.wide_file("trip.png");
            ASSERT_FALSE(write_png_file(path.c_str(), &b.b, false, with_alpha ? &a.b : nullptr)) << type;
            ASSERT_FALSE(read_png_file(path.c_str(), &back.b, &back_alpha.b)) << type;
            // The type must survive even when alpha is written with it. A bilevel picture stays
            // bilevel, and its alpha is not stored, as the last branch below checks.
            ASSERT_EQ(back.b.type, type);
            for (int y = 0; y < 3; y++)
                EXPECT_EQ(0, memcmp(back.b.rows[y], b.b.rows[y], (size_t)used)) << type << " row " << y;
            if (with_alpha && type != pixel_type_bilevel)
            {
                const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
                ASSERT_EQ(back_alpha.b.type, wide ? pixel_type_gray16 : pixel_type_gray8);
                // An 8-bit alpha next to 16-bit colour is widened (v x 257).
                for (int x = 0; x < 21; x++)
                {
                    // Puts a 16-bit sample together from its low and high byte. For x = 1 in this
                    // row the 8-bit alpha is 13, and 13 x 257 = 3341, or 0x0D0D.
                    const int v = wide ? back_alpha.b.rows[1][2 * x] | back_alpha.b.rows[1][2 * x + 1] << 8
                                       : back_alpha.b.rows[1][x];
                    EXPECT_EQ(v, a.b.rows[1][x] * (wide ? 257 : 1)) << type;
                }
            }
            else
                EXPECT_EQ(back_alpha.b.type, pixel_type_none);
        }
    // Float gray is a type the writer refuses. It must also leave no file behind under the
    // requested name.
    test_buffer floats;
    ASSERT_FALSE(alloc_pixel_buffer(&floats.b, pixel_type_float_gray, 2, 2, 96));
    EXPECT_TRUE(write_png_file(folder.wide_file("float.png").c_str(), &floats.b, false, nullptr));
    EXPECT_FALSE(does_file_exist(folder.wide_file("float.png").c_str()));
}

TEST(png, files_made_by_the_reference_tool_read_as_it_reads_them)
{
    temp_folder folder;
    struct tool_case
    {
        const char *name;
        std::vector<std::u16string> options;
    } cases[] = {
        {"png24.png", {u"-depth", u"8"}},
        {"png8.png", {u"-colors", u"50"}},
        {"interlaced.png", {u"-depth", u"8", u"-interlace", u"PNG"}},
        {"gray.png", {u"-colorspace", u"gray", u"-depth", u"8"}},
    };
    for (const tool_case &c : cases)
    {
        const std::u16string path = folder.wide_file(c.name);
        // The fixed seed makes the tool draw the same picture on each run, so a mismatch can be
        // reproduced.
        std::vector<std::u16string> args = {u"convert", u"-seed", u"3", u"-size", u"41x17", u"plasma:fractal"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The prefix makes the tool write a palette file; without it the format would be left to
        // the tool's own choice.
        args.push_back(std::string(c.name) == "png8.png" ? u"PNG8:" + path : path);
        ASSERT_FALSE(run_tool(args)) << c.name;
        const std::string raw = folder.file(std::string(c.name) + ".rgb");
        // The tool decodes its own PNG into bare bytes, 3 for each pixel in red, green, blue order
        // from the top row down. That output is the reference for our reader.
        ASSERT_FALSE(run_tool({u"convert", path, u"-depth", u"8", u"rgb:" + utf8_to_utf16(raw)})) << c.name;
        test_buffer b;
        ASSERT_FALSE(read_png_file(path.c_str(), &b.b, nullptr)) << c.name;
        const std::string reference = read_bytes(raw);
        ASSERT_EQ(reference.size(), (size_t)41 * 17 * 3) << c.name;
        // One byte means gray8, where the same sample is compared with all three reference
        // channels, which are equal for gray. Otherwise the index below assumes 8-bit colour.
        const int n = get_pixel_size(b.b.type);
        for (int y = 0; y < 17; y++)
            for (int x = 0; x < 41; x++)
                for (int ch = 0; ch < 3; ch++)
                {
                    // Turns the reference order into the buffer's: picture row 0 is rows[16], and
                    // red, channel 0, is at offset 2 of its pixel.
                    const uint8_t ours = b.b.rows[16 - y][x * n + (n == 1 ? 0 : 2 - ch)];
                    ASSERT_EQ(ours, (uint8_t)reference[(size_t)(y * 41 + x) * 3 + ch])
                        << c.name << " " << x << "," << y;
                }
    }
}

// The buffers of a file that is not interlaced may take blocks that hold old bytes: each file is
// read into blocks filled first with 0x00 and then with 0xFF, and every byte of every row, the
// spare ones and the bits past a bilevel row's width included, comes out the same.
TEST(png, every_byte_of_a_read_is_written_whatever_the_blocks_held)
{
    temp_folder folder;
    const struct
    {
        const char *what;
        int depth, color_type;
        // Size of a row as PNG packs it at 13 pixels wide: 13 bits take 2 bytes, RGB takes 39,
        // 16-bit RGBA 104 and 8-bit RGBA 52.
        size_t row_bytes;
        bool interlaced;
    } cases[] = {
        {"bilevel, 13 wide", 1, PNG_COLOR_TYPE_GRAY, 2, false},
        {"gray 8", 8, PNG_COLOR_TYPE_GRAY, 13, false},
        {"rgb 8", 8, PNG_COLOR_TYPE_RGB, 39, false},
        {"rgba 16, alpha apart", 16, PNG_COLOR_TYPE_RGB_ALPHA, 104, false},
        {"rgba 8, interlaced", 8, PNG_COLOR_TYPE_RGB_ALPHA, 52, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<bytes> rows;
        for (int y = 0; y < 7; y++)
        {
            bytes row(c.row_bytes);
            for (size_t i = 0; i < row.size(); i++)
                row[i] = uint8_t(i * 37 + size_t(y) * 101 + 5);
            rows.push_back(row);
        }
        png_extras extras;
        extras.interlaced = c.interlaced;
        make_png(folder.file("f.png"), 13, 7, c.depth, c.color_type, rows, extras);
        test_buffer first, first_alpha, second, second_alpha;
        set_overwrite_fill(0x00);
        ASSERT_FALSE(read_png_file(folder.wide_file("f.png").c_str(), &first.b, &first_alpha.b));
        set_overwrite_fill(0xFF);
        ASSERT_FALSE(read_png_file(folder.wide_file("f.png").c_str(), &second.b, &second_alpha.b));
        // The fill is not tied to a buffer, so it is set to -1 once both reads are done and does
        // not carry over to what runs next.
        set_overwrite_fill(-1);
        for (const auto &[a, b] : {std::pair{&first.b, &second.b}, std::pair{&first_alpha.b, &second_alpha.b}})
        {
            // Both sizes must agree before the rows are compared, because the loop uses the first
            // buffer's height and row length for both.
            ASSERT_EQ(a->height, b->height);
            ASSERT_EQ(a->row_bytes, b->row_bytes);
            for (int32_t y = 0; y < a->height; y++)
                EXPECT_EQ(memcmp(a->rows[y], b->rows[y], size_t(a->row_bytes)), 0) << "row " << y;
        }
        // For files without alpha both alpha buffers have height 0 and the loop above compares
        // nothing. This makes sure that the RGBA cases did have alpha rows to compare.
        EXPECT_EQ(first_alpha.b.height, c.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 7 : 0);
    }
}

TEST(png, damaged_and_oversized_files_are_refused)
{
    temp_folder folder;
    std::vector<bytes> rows(9, bytes(27, 0x55));
    make_png(folder.file("good.png"), 9, 9, 8, PNG_COLOR_TYPE_RGB, rows);
    const std::string good_text = read_bytes(folder.file("good.png"));
    const bytes good(good_text.begin(), good_text.end());
    // IHDR's width and height at 16 and 20: 40000 x 40000 is over a billion pixels.
    bytes huge = good;
    // 0x9C40 is 40000, written big-endian as IHDR needs it.
    const uint8_t side[4] = {0, 0, 0x9C, 0x40};
    memcpy(huge.data() + 16, side, 4);
    memcpy(huge.data() + 20, side, 4);
    // The header's CRC is made anew over type and data, 4 + 13 bytes from offset 12, and stored at
    // 29. With the old CRC the file would be refused as corrupt and the pixel limit would not be
    // reached.
    const uint32_t crc = (uint32_t)crc32(crc32(0, nullptr, 0), huge.data() + 12, 17);
    const uint8_t crc_bytes[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    memcpy(huge.data() + 29, crc_bytes, 4);
    // A text chunk after the pixels that claims 754 MB: refused before anything is allocated.
    bytes long_text = good;
    // The length 0x2D000025 is 754,974,757, while only 7 bytes of data follow the type. The last
    // four zeros stand in the CRC's place.
    const uint8_t text_chunk[] = {0x2D, 0, 0, 0x25, 't', 'E', 'X', 't', 'd', 'a', 't', 'e', 0, '2', '0', 0, 0, 0, 0};
    // IEND takes the last 12 bytes of a PNG, so the chunk lands just before it.
    long_text.insert(long_text.end() - 12, text_chunk, text_chunk + sizeof text_chunk);
    struct bad_case
    {
        const char *what;
        bytes file;
        // The exact text expected from get_reader_error, so a file refused for a different cause
        // fails the test as well.
        std::u16string reason;
    } cases[] = {
        {"not png", bytes(good.size(), 'P'), u"Not a PNG file"},
        {"chunk longer than the file", long_text, u"PNG chunk is longer than the file can hold"},
        {"too many pixels", huge, u"The image has more than 1,000,000,000 pixels"},
        {"truncated", bytes(good.begin(), good.begin() + 60), u"Error reading PNG file"},
    };
    for (const bad_case &c : cases)
    {
        test_buffer b, a;
        EXPECT_TRUE(read_png_memory(c.file.data(), c.file.size(), &b.b, &a.b)) << c.what;
        // Takes no argument and reports on the latest read, so it is asked before anything else is
        // read.
        EXPECT_EQ(std::u16string(get_reader_error()), c.reason) << c.what;
        // A failed read leaves no rows in the buffer, so a caller cannot take a half-read picture
        // for a good one.
        EXPECT_EQ(b.b.rows, nullptr) << c.what;
    }
    // Tries each shorter length, from no bytes at all to a file lacking only the last byte of
    // IEND's CRC. Pixels that are complete do not make up for a missing end.
    for (size_t n = 0; n < good.size(); n++)
    {
        test_buffer b;
        EXPECT_TRUE(read_png_memory(good.data(), n, &b.b, nullptr)) << n;
    }
}

namespace
{

// The file is read through a block of its own: small chunks, a chunk longer than the block and
// the block's edges must give what the bytes in memory give.
TEST(png, a_file_reads_as_its_bytes_in_memory)
{
    temp_folder folder;
    const uint32_t width = 301, height = 257;
    std::vector<bytes> rows(height, bytes(size_t(3) * width));
    // The top byte of a simple random sequence, whose unsigned arithmetic wraps at 32 bits. Such
    // noise hardly compresses, so the file stays about as large as its 301 x 257 x 3 = 232,071
    // pixel bytes.
    uint32_t noise = 12345;
    for (bytes &row : rows)
        for (uint8_t &v : row)
            noise = noise * 1664525u + 1013904223u, v = (uint8_t)(noise >> 24);
    png_extras extras;
    // The long comment gives a single chunk of over 100,000 bytes, with a tiny one right after it.
    extras.texts = {{"Comment", std::string(100000, 'c')}, {"Title", "t"}};
    make_png(folder.file("a.png"), width, height, 8, PNG_COLOR_TYPE_RGB, rows, extras);
    const std::string file = read_bytes(folder.file("a.png"));
    test_buffer from_file, from_memory;
    ASSERT_FALSE(read_png_file(folder.wide_file("a.png").c_str(), &from_file.b, nullptr));
    ASSERT_FALSE(read_png_memory((const uint8_t *)file.data(), file.size(), &from_memory.b, nullptr));
    for (uint32_t y = 0; y < height; y++)
        ASSERT_EQ(top_row(from_file.b, (int)y, size_t(3) * width), top_row(from_memory.b, (int)y, size_t(3) * width));
    const metadata_tag *comment = find_metadata_tag(&from_file.b, 12290);
    ASSERT_NE(comment, nullptr);
    // The full count shows that the long chunk arrived whole and not just its first part.
    EXPECT_EQ(comment->count, 100000);
    // A file cut inside its rows fails through the block as it does in memory.
    std::FILE *cut = std::fopen(folder.file("cut.png").c_str(), "wb");
    ASSERT_NE(cut, nullptr);
    // Only the 12 bytes of IEND follow the pixel data, so dropping 5000 bytes cuts well into the
    // rows.
    std::fwrite(file.data(), 1, file.size() - 5000, cut);
    std::fclose(cut);
    test_buffer short_file;
    EXPECT_TRUE(read_png_file(folder.wide_file("cut.png").c_str(), &short_file.b, nullptr));
    EXPECT_EQ(short_file.b.rows, nullptr);
}

} // namespace
