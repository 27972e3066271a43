// Drop Shadow through its command line: the line and its defaults, the copies for settings that
// cast nothing, the shift, blend and knock-out of the shadow, the output types, a mask of
// another size, and the whole output against the shadow worked out pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/blur_engine.h"
#include "image/pixel_primitives.h"

#include "image/mask_slots.h"
#include "platform/unicode.h"
#include "tests/support/row_vectors_scope.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/transformation_descriptor.h"

// Stands outside the unnamed namespace, where a declaration would name something local to this
// file instead of the program's own descriptor.
TRANSFORMATION_DESCRIPTOR(drop_shadow);

namespace
{

struct shadow_settings_case
{
    // The offset is in pixels and the angle in degrees, clockwise from straight up: 90 casts to
    // the right, 180 down. Transparency is a percentage, where 0 gives the full shadow and 100
    // none.
    double offset, angle, transparency;
    int radius;
    uint32_t color; // 0xBBGGRR
};

// Starts with a space because the keys are appended to the command name and its first argument. %g
// writes six significant digits, so a setting needing more would reach the command line rounded
// while shadow_by_pixels() used the exact value.
std::u16string shadow_keys(const shadow_settings_case &c)
{
    char text[160];
    std::snprintf(text, sizeof text, " offset %g angle %g transparency %g radius %d color %x", c.offset, c.angle,
                  c.transparency, c.radius, unsigned(c.color));
    return std::u16string(text, text + std::strlen(text));
}

std::string describe(const shadow_settings_case &c, uint32_t type, int32_t width)
{
    std::string keys;
    // The keys are plain ASCII, so cutting each unit down to a char loses nothing.
    for (char16_t ch : shadow_keys(c))
        keys += char(ch);
    return "type " + std::to_string(type) + " width " + std::to_string(width) + keys;
}

// The output worked out one sample at a time: the mask in bytes, moved, blurred, knocked out
// under the object, and each sample mixed toward the colour by the shadow and back by the
// opacity, 8-bit samples rounded by the product table's rule and 16-bit ones truncated.
std::vector<uint16_t> shadow_by_pixels(const pixel_buffer &in, const pixel_buffer &mask,
                                       const shadow_settings_case &c, uint32_t *out_type)
{
    const int32_t width = in.width, height = in.height;
    const bool wide = in.type == pixel_type_gray16 || in.type == pixel_type_rgb48;
    const bool gray_in = in.type == pixel_type_gray8 || in.type == pixel_type_gray16;
    const int red = int(c.color & 255), green = int(c.color >> 8 & 255), blue = int(c.color >> 16 & 255);
    // Only a colour with three equal parts can be drawn into a gray picture. 404040 keeps gray8,
    // while ff (pure red) turns it into rgb24.
    const bool gray_color = red == green && green == blue;
    *out_type = gray_in && gray_color ? in.type : wide ? pixel_type_rgb48 : pixel_type_rgb24;
    const int channels = *out_type == pixel_type_gray8 || *out_type == pixel_type_gray16 ? 1 : 3;
    // Reads one input sample at its own depth. A gray input ignores the channel, so its level is
    // repeated in blue, green and red when the output is colour.
    auto sample = [&](int32_t x, int32_t y, int ch) -> int
    {
        const int i = gray_in ? x : 3 * x + ch;
        return wide ? reinterpret_cast<const uint16_t *>(in.rows[y])[i] : in.rows[y][i];
    };
    // The object's level as a byte. A 16-bit mask goes through the reduction table first, because
    // the shadow is worked out in bytes whatever the picture's depth.
    auto object = [&](int32_t x, int32_t y) -> int
    {
        return mask.type == pixel_type_gray8 ? mask.rows[y][x]
                                             : bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask.rows[y])[x]];
    };
    const double a = c.angle * std::numbers::pi / 180;
    // Rows count from the bottom, so a negative dy moves the shadow down. Offset 10 at 135 degrees
    // gives 7.07 and -7.07, rounded to 7 right and 7 down.
    const int dx = round_to_int(std::sin(a) * c.offset), dy = round_to_int(std::cos(a) * c.offset);
    pixel_buffer moved{}, blurred{};
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return one.
    EXPECT_FALSE(alloc_pixel_buffer(&moved, pixel_type_gray8, width, height, 72));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            // Looks back from the target to the source pixel. What would come from outside the
            // picture counts as 0, so nothing wraps round from the opposite edge.
            const int32_t sx = x - dx, sy = y - dy;
            moved.rows[y][x] = uint8_t(sx >= 0 && sx < width && sy >= 0 && sy < height ? object(sx, sy) : 0);
        }
    // The blur is the program's own, so comparisons with this function cannot find an error inside
    // it; the numpy test works the blur out separately.
    EXPECT_FALSE(blur_two_pass(&moved, &blurred, c.radius, blur_all_channels, false, false));
    // The shadow's weight, 0 to 255. Transparency 50 gives 255 - 128 = 127, 99.7 gives 255 - 254 =
    // 1, and 99.9 gives 0, which is why that last setting leaves the picture unchanged.
    const int w = 255 - clamp_u8(round_to_int(c.transparency * 255 / 100));
    // In the order the samples are stored, blue first, so that the channel number can index it.
    const int colour[3] = {blue, green, red};
    std::vector<uint16_t> out;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            // Where the object is solid (255) the factor is 0 and no shadow is left. Elsewhere the
            // division truncates: a shadow of 200 under an object level of 128 gives 200 * 127 /
            // 255 = 99.
            const int s = blurred.rows[y][x] * (255 - object(x, y)) / 255;
            for (int ch = 0; ch < channels; ch++)
            {
                const int v = sample(x, y, ch);
                int k = channels == 1 ? red : colour[ch];
                // Widens the colour byte to 16 bits. 65535 is 255 * 257, so the result is exactly
                // 257 times the byte: 64 becomes 16448.
                if (wide)
                    k = (k * 65535 + 127) / 255;
                // The inner mix pulls the sample toward the colour by the shadow level, the outer
                // one takes that result by the weight. White under a full black shadow at weight
                // 127 goes to 0, then to 128. Each mix rounds for itself, so folding both into one
                // factor would give other values.
                out.push_back(uint16_t(wide ? mix8(v, mix8(v, k, s), w) : mix8_table(v, mix8_table(v, k, s), w)));
            }
        }
    free_pixel_buffer(&moved);
    free_pixel_buffer(&blurred);
    return out;
}

class drop_shadow_test : public run_entry_test
{
protected:
    // The default input is 40 x 30, and the default size in mask_rect() has to agree with it, or
    // the mask would be reset as one of another size.
    drop_shadow_test() : run_entry_test(u"drop_shadow", u"Drop Shadow", 40, 30) {}

    // Makes a new input and sets each byte of its rows to the level. A 16-bit sample therefore
    // becomes 257 times the level, so 255 is white at both depths and also sets each bit of a
    // bilevel row.
    void flat(uint32_t type, uint8_t level)
    {
        pixel_buffer &in = input(type);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < int32_t(in.row_bytes); x++)
                in.rows[y][x] = level;
    }

    // The mask in the output's slot: 255 inside the rectangle, 0 elsewhere.
    pixel_buffer &mask_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t w = 40, int32_t h = 30)
    {
        pixel_buffer &m = result->mask_slots[0]->mask_pixels;
        // The slot keeps its mask from one call to the next, so the old pixels are released before
        // the buffer is allocated again, perhaps in another size.
        free_pixel_buffer(&m);
        EXPECT_FALSE(alloc_pixel_buffer(&m, pixel_type_gray8, w, h, 72));
        // Both corners are included: 5 to 14 is ten columns.
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                m.rows[y][x] = 255;
        return m;
    }

    // Passes the given keys through the rewriting of the command line. Keys that are left out come
    // back with their defaults, which is how the defaults are read here.
    std::u16string rewrite(const std::u16string &keys)
    {
        arg_list args;
        const std::u16string line = u"drop_shadow 0" + keys;
        split_args(&args, line.c_str());
        char16_t out[2048];
        rewrite_transformation_line(drop_shadow_transformation.window, source, args.count, args.tokens, out, 2048);
        return out;
    }
};

TEST_F(drop_shadow_test, line_defaults_and_unbounded_values)
{
    input(pixel_type_rgb24);
    const std::u16string line = rewrite(u"");
    EXPECT_EQ(line.substr(0, 25), u"drop_shadow 0 shadow_mask");
    // Only the start and the end of the line are compared; what the line says about the mask
    // between them is left open.
    const std::u16string tail = u"offset 10.0000 angle 135.0000 transparency 50.0000 radius 6 color 0 display 1 "
                                u"sync_scroll 1 auto_preview 1";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << utf16_to_utf8(line);
    // The space after 250 makes the search match the whole number. The value comes back as given,
    // with no upper limit applied at that size.
    EXPECT_NE(rewrite(u" radius 250").find(u" radius 250 "), std::u16string::npos);
    EXPECT_NE(rewrite(u" color ff angle 90").find(u" angle 90.0000 "), std::u16string::npos);
}

TEST_F(drop_shadow_test, settings_that_cast_nothing_copy_the_input)
{
    flat(pixel_type_gray8, 200);
    // The first entry has to run before a mask is drawn, because a mask stays in the slot for the
    // entries after it. With offset 0 and radius 0 the shadow lies exactly under the object and is
    // knocked out completely.
    for (const char16_t *keys : {u" color ff", u" transparency 99.9", u" transparency 100", u" offset 0 radius 0"})
    {
        if (std::u16string(keys) != u" color ff")
            mask_rect(5, 5, 15, 15);
        ASSERT_EQ(run(keys), 0) << utf16_to_utf8(keys);
        EXPECT_TRUE(same_rows(result->output, source->output)) << utf16_to_utf8(keys);
        // A red shadow would normally turn a gray picture into colour. With nothing to cast, the
        // copy keeps the input's type.
        EXPECT_EQ(result->output.type, pixel_type_gray8) << utf16_to_utf8(keys);
    }
}

TEST_F(drop_shadow_test, shadow_moves_blends_and_spares_the_object)
{
    flat(pixel_type_gray8, 255);
    mask_rect(5, 5, 14, 24);
    // 90 degrees: ten columns to the right, no blur.
    ASSERT_EQ(run(u" offset 10 angle 90 radius 0"), 0);
    // Read again after each later run, so the checks count on run() filling this same object.
    const pixel_buffer &out = result->output;
    EXPECT_EQ(out.rows[10][10], 255); // the object
    // Column 20 is shaded by mask column 10. The weight at 50 percent is 127, and 255 - 127 leaves
    // 128.
    EXPECT_EQ(out.rows[10][20], 128); // full shadow at half transparency
    // Ten columns back is 15, one past the mask's last column.
    EXPECT_EQ(out.rows[10][25], 255); // past the shadow
    EXPECT_EQ(out.rows[26][20], 255);
    ASSERT_EQ(run(u" offset 10 angle 90 radius 0 transparency 99.7"), 0);
    // The faintest shadow that still shows: a weight of 1 takes white to 254.
    EXPECT_EQ(out.rows[10][20], 254);

    // 135 degrees: 7 right and 7 down (rows count from the bottom).
    mask_rect(20, 20, 20, 20);
    ASSERT_EQ(run(u" offset 10 angle 135 radius 0"), 0);
    // The single mask pixel at (20, 20) lands at (27, 13).
    EXPECT_EQ(out.rows[13][27], 128);
    EXPECT_EQ(out.rows[20][20], 255);
    // Counts the changed pixels, so a stray one outside the positions checked above fails the test
    // too.
    int shaded = 0;
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++)
            shaded += out.rows[y][x] != 255;
    EXPECT_EQ(shaded, 1);
}

TEST_F(drop_shadow_test, output_types_follow_the_input_and_the_colour)
{
    struct
    {
        uint32_t in;
        const char16_t *keys;
        uint32_t out;
    } cases[] = {
        {pixel_type_gray8, u" color 404040", pixel_type_gray8},  {pixel_type_gray8, u" color ff", pixel_type_rgb24},
        {pixel_type_gray16, u" color 0", pixel_type_gray16},     {pixel_type_gray16, u" color ff00", pixel_type_rgb48},
        {pixel_type_rgb24, u" color 0", pixel_type_rgb24},       {pixel_type_rgb48, u" color ff", pixel_type_rgb48},
        {pixel_type_bilevel, u" color ff", pixel_type_rgb24},
    };
    for (const auto &c : cases)
    {
        flat(c.in, 255);
        mask_rect(5, 5, 14, 24);
        ASSERT_EQ(run(std::u16string(u" offset 10 angle 90 radius 2") + c.keys), 0) << c.in;
        EXPECT_EQ(result->output.type, c.out) << c.in << " " << utf16_to_utf8(c.keys);
    }
    // Red on white gray: the shadow's red stays, green and blue fall to half.
    flat(pixel_type_gray8, 255);
    mask_rect(5, 5, 14, 24);
    ASSERT_EQ(run(u" offset 10 angle 90 radius 0 color ff"), 0);
    // Column 20 of row 10 lies in the shadow, and each pixel takes three bytes, blue first.
    const uint8_t *p = result->output.rows[10] + 3 * 20;
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 128);
    // Both the paper and the colour have red at 255, so mixing them changes nothing.
    EXPECT_EQ(p[2], 255);
}

// Every output sample against the shadow worked out pixel by pixel: gray and colour inputs and
// shadows at both depths, 8- and 16-bit masks, widths off the vector steps, shadows moved
// partly or wholly outside, blurs, and transparencies from none to nearly full, with each
// vector form the processor has.
TEST_F(drop_shadow_test, output_matches_the_shadow_worked_out_by_pixels)
{
    // Angle 300 moves the shadow 5 left and 3 up. Offset 90 is wider than the widest picture, so
    // that shadow falls wholly outside, yet the output must still have the type its colour asks
    // for. Offset 0 with radius 4 is no plain copy, because the blur spreads past the object.
    const shadow_settings_case settings[] = {
        {10, 135, 50, 2, 0x000000}, {6, 300, 0, 0, 0x2060c0},  {13, 45, 37.3, 5, 0xffffff},
        {3, 200, 99.7, 1, 0x404040}, {90, 90, 20, 3, 0x00ff00}, {0, 0, 50, 4, 0x123456},
    };
    const uint32_t types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    const int32_t widths[] = {1, 37, 70};
    for (int bits : {512, 256, 0})
    {
        // Holds the vector setting for this round of the loop only; its destructor ends it before
        // the next width is tried.
        const row_vectors_scope scope(bits);
        for (const int32_t width : widths)
            for (const uint32_t type : types)
                for (const uint32_t mask_type : {pixel_type_gray8, pixel_type_gray16})
                {
                    constexpr int32_t height = 19;
                    pixel_buffer &in = input(type, width, height);
                    // The seed depends only on width and type, so a failing picture comes out the
                    // same on each run.
                    uint32_t seed = 12345 + uint32_t(width) * 7 + type;
                    // A linear congruential generator whose unsigned product wraps by definition.
                    // It gives out the upper 16 bits, because the low bits of such a generator
                    // repeat after short periods.
                    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t i = 0; i < int32_t(in.row_bytes); i++)
                            in.rows[y][i] = uint8_t(next());
                    // Allocated here and not through mask_rect(), which makes only 8-bit masks.
                    pixel_buffer &m = result->mask_slots[0]->mask_pixels;
                    free_pixel_buffer(&m);
                    ASSERT_FALSE(alloc_pixel_buffer(&m, mask_type, width, height, 72));
                    for (int32_t y = 0; y < height; y++)
                        for (int32_t x = 0; x < width; x++)
                        {
                            // The middle half of the columns in rows 5 to 11 is solid object. At
                            // width 1 both bounds are 0, so that picture has only the scattered
                            // levels.
                            const bool inside = x >= width / 4 && x < 3 * width / 4 && y >= 5 && y < 12;
                            // Outside the block about two pixels in three are empty and the others
                            // take a random level, so partly covered pixels are tested as well.
                            const uint32_t level = inside ? 65535 : next() % 3 ? 0 : next();
                            if (mask_type == pixel_type_gray8)
                                m.rows[y][x] = uint8_t(level >> 8);
                            else
                                reinterpret_cast<uint16_t *>(m.rows[y])[x] = uint16_t(level);
                        }
                    for (const shadow_settings_case &c : settings)
                    {
                        const std::string what = describe(c, type, width) + " vectors " + std::to_string(bits);
                        uint32_t out_type = 0;
                        // Worked out before the run, from the same input and mask the run is about
                        // to read.
                        const std::vector<uint16_t> expected = shadow_by_pixels(in, m, c, &out_type);
                        ASSERT_EQ(run(shadow_keys(c)), 0) << what;
                        const pixel_buffer &out = result->output;
                        // Fatal on a mismatch, because the comparison below chooses its sample
                        // size and row length from the expected type.
                        ASSERT_EQ(out.type, out_type) << what;
                        const bool wide = out_type == pixel_type_gray16 || out_type == pixel_type_rgb48;
                        // The expected samples are packed without row padding, so a row is the
                        // width times the channels.
                        const size_t row_samples = expected.size() / size_t(height);
                        // Differences are counted and reported once for each picture and setting,
                        // which keeps a broken blend from printing thousands of failures.
                        int wrong = 0;
                        for (int32_t y = 0; y < height; y++)
                            for (size_t i = 0; i < row_samples; i++)
                            {
                                const int got =
                                    wide ? reinterpret_cast<const uint16_t *>(out.rows[y])[i] : out.rows[y][i];
                                wrong += got != expected[size_t(y) * row_samples + i];
                            }
                        EXPECT_EQ(wrong, 0) << what;
                    }
                }
    }
}

// Every 8-bit sample under every shadow level: the even rows' shadow is the mask of the row above
// them (one row down, nothing knocked out), 0..255 down the picture, the samples 0..255 across.
TEST_F(drop_shadow_test, every_sample_and_shadow_level_blends_as_by_pixels)
{
    constexpr int32_t width = 256, height = 512;
    // One pixel at 180 degrees gives dx 0 and dy -1, so each row takes the shadow of the row above
    // it. The weights run from 255 at transparency 0 down to 1 at 99.7.
    const shadow_settings_case settings[] = {
        {1, 180, 50, 0, 0x000000},   {1, 180, 0, 0, 0xffffff}, {1, 180, 0.2, 0, 0x2060c0},
        {1, 180, 73, 0, 0x808080},   {1, 180, 99.7, 0, 0xfe01a0},
    };
    for (const uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        pixel_buffer &in = input(type, width, height);
        const int channels = type == pixel_type_gray8 ? 1 : 3;
        // Each channel takes all 256 levels across a row in its own order: blue rises, green
        // falls, and red is 5 * x cut to a byte. Five is odd, so no red level repeats.
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                for (int ch = 0; ch < channels; ch++)
                    in.rows[y][channels * x + ch] = uint8_t(ch == 1 ? 255 - x : x * (2 * ch + 1));
        pixel_buffer &m = result->mask_slots[0]->mask_pixels;
        free_pixel_buffer(&m);
        ASSERT_FALSE(alloc_pixel_buffer(&m, pixel_type_gray8, width, height, 72));
        // Odd row y holds level y / 2, so even row 2n is shaded by level n from row 2n + 1. The
        // even rows have to stay empty, or the object would knock out the shadow being tested.
        for (int32_t y = 1; y < height; y += 2)
            std::memset(m.rows[y], y / 2, size_t(width));
        for (const shadow_settings_case &c : settings)
        {
            uint32_t out_type = 0;
            const std::vector<uint16_t> expected = shadow_by_pixels(in, m, c, &out_type);
            ASSERT_EQ(run(shadow_keys(c)), 0);
            const pixel_buffer &out = result->output;
            ASSERT_EQ(out.type, out_type);
            const size_t row_samples = expected.size() / size_t(height);
            int wrong = 0;
            for (int32_t y = 0; y < height; y++)
                for (size_t i = 0; i < row_samples; i++)
                    wrong += out.rows[y][i] != expected[size_t(y) * row_samples + i];
            EXPECT_EQ(wrong, 0) << describe(c, type, width);
        }
    }
}

// The slot's mask is reset (with a warning) before the run reads it: the output is a copy.
TEST_F(drop_shadow_test, a_mask_of_another_size_is_never_read)
{
    flat(pixel_type_rgb24, 200);
    // Half the picture's width. A size that does not match is no failure: the run still returns 0
    // and only the warning tells of it.
    mask_rect(1, 1, 5, 5, 20, 30);
    EXPECT_EQ(run(u" offset 10"), 0);
    EXPECT_TRUE(reported("mask size mismatch"));
    EXPECT_TRUE(same_rows(result->output, source->output));
}

// The whole shadow against numpy: the mask moved, blurred by two box passes down the columns
// (rows mirrored past the ends) and two along the rows (edge columns repeated), rounded after
// each, knocked out under the object and blended twice; within one level everywhere.
TEST_F(drop_shadow_test, shadow_matches_a_numpy_reference)
{
    constexpr int32_t width = 40, height = 30;
    pixel_buffer &in = input(pixel_type_rgb24);
    mask_rect(8, 6, 21, 17);
    const pixel_buffer &m = result->mask_slots[0]->mask_pixels;
    ASSERT_EQ(run(u" offset 10 angle 135 radius 3 transparency 30 color 2060c0"), 0);
    const pixel_buffer &out = result->output;
    ASSERT_EQ(out.type, pixel_type_rgb24);
    temp_folder folder;
    std::string image_bytes, mask_bytes;
    // Written row by row at exact width, because the script reshapes the files without knowing of
    // row padding.
    for (int32_t y = 0; y < height; y++)
    {
        image_bytes.append(reinterpret_cast<const char *>(in.rows[y]), size_t(3 * width));
        mask_bytes.append(reinterpret_cast<const char *>(m.rows[y]), size_t(width));
    }
    write_bytes(folder.file("in.raw"), image_bytes);
    write_bytes(folder.file("mask.raw"), mask_bytes);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is started. In it, row y takes mask row y + 7 for the move down, radius 3 averages 2 * 3
    // + 1 = 7 samples, and the colour is listed as blue 20, green 60, red c0 to match the stored
    // order.
    std::ofstream(folder.file("shadow.py"))
        << "import sys, numpy as np\n"
           "h, w, r = " << height << ", " << width << ", 3\n"
           "img = np.fromfile(sys.argv[1], np.uint8).reshape(h, w, 3).astype(np.int64)\n"
           "m = np.fromfile(sys.argv[2], np.uint8).reshape(h, w).astype(np.int64)\n"
           "s = np.zeros_like(m)\n"
           "s[:h - 7, 7:] = m[7:, :w - 7]\n" // 7 right, 7 down: rows count from the bottom
           "def box(a, axis, mode):\n"
           "    pad = [(0, 0), (0, 0)]\n"
           "    pad[axis] = (r, r)\n"
           "    p = np.pad(a, pad, mode=mode)\n"
           "    n = a.shape[axis]\n"
           "    total = sum(np.take(p, range(k, k + n), axis=axis) for k in range(2 * r + 1))\n"
           "    return np.floor(total / (2 * r + 1) + 0.5).astype(np.int64)\n"
           "s = box(box(s, 0, 'reflect'), 0, 'reflect')\n"
           "s = box(box(s, 1, 'edge'), 1, 'edge')\n"
           "s = s * (255 - m) // 255\n"
           "k = np.array([0x20, 0x60, 0xc0])\n"
           "wt = 255 - round(30 * 255 / 100)\n"
           "mix = lambda a, b, t: np.floor(a + (b - a) * t / 255 + 0.5)\n"
           "out = mix(img, mix(img, k, s[:, :, None]), wt)\n"
           "out.astype(np.uint8).tofile(sys.argv[3])\n";
    // Needs Python with numpy at this path; without them the command returns nonzero and the test
    // fails here.
    const std::string command = "/usr/bin/python3 " + folder.file("shadow.py") + " " + folder.file("in.raw") + " " +
                                folder.file("mask.raw") + " " + folder.file("np.raw");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = read_bytes(folder.file("np.raw"));
    // Checked first, because the loop below indexes the string by the picture's size.
    ASSERT_EQ(expected.size(), size_t(3 * width * height));
    int worst = 0, shaded = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < 3 * width; x++)
        {
            // The bytes arrive as char, which may be signed. Without the cast to uint8_t a level
            // of 200 could read as -56.
            worst = std::max(worst, std::abs(out.rows[y][x] - int(uint8_t(expected[size_t(y * 3 * width + x)]))));
            shaded += out.rows[y][x] != in.rows[y][x];
        }
    EXPECT_LE(worst, 1);
    // Makes sure a shadow was really drawn, so that the comparison is not between two nearly
    // untouched pictures.
    EXPECT_GT(shaded, 300);
}

} // namespace
