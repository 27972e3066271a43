// Drop Shadow through its command line: the line and its defaults, the copies for settings that
// cast nothing, the shift, blend and knock-out of the shadow, the output types and a mask of
// another size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "image/mask_slots.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/transformation_descriptor.h"

TRANSFORMATION_DESCRIPTOR(drop_shadow);

namespace
{

class drop_shadow_test : public run_entry_test
{
protected:
    drop_shadow_test() : run_entry_test(u"drop_shadow", u"Drop Shadow", 40, 30) {}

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
        free_pixel_buffer(&m);
        EXPECT_FALSE(alloc_pixel_buffer(&m, pixel_type_gray8, w, h, 72));
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                m.rows[y][x] = 255;
        return m;
    }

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
    const std::u16string tail = u"offset 10.0000 angle 135.0000 transparency 50.0000 radius 6 color 0 display 1 "
                                u"sync_scroll 1 auto_preview 1";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << utf16_to_utf8(line);
    EXPECT_NE(rewrite(u" radius 250").find(u" radius 250 "), std::u16string::npos);
    EXPECT_NE(rewrite(u" color ff angle 90").find(u" angle 90.0000 "), std::u16string::npos);
}

TEST_F(drop_shadow_test, settings_that_cast_nothing_copy_the_input)
{
    flat(pixel_type_gray8, 200);
    for (const char16_t *keys : {u" color ff", u" transparency 99.9", u" transparency 100", u" offset 0 radius 0"})
    {
        if (std::u16string(keys) != u" color ff")
            mask_rect(5, 5, 15, 15);
        ASSERT_EQ(run(keys), 0) << utf16_to_utf8(keys);
        EXPECT_TRUE(same_rows(result->output, source->output)) << utf16_to_utf8(keys);
        EXPECT_EQ(result->output.type, pixel_type_gray8) << utf16_to_utf8(keys);
    }
}

TEST_F(drop_shadow_test, shadow_moves_blends_and_spares_the_object)
{
    flat(pixel_type_gray8, 255);
    mask_rect(5, 5, 14, 24);
    // 90 degrees: ten columns to the right, no blur.
    ASSERT_EQ(run(u" offset 10 angle 90 radius 0"), 0);
    const pixel_buffer &out = result->output;
    EXPECT_EQ(out.rows[10][10], 255); // the object
    EXPECT_EQ(out.rows[10][20], 128); // full shadow at half transparency
    EXPECT_EQ(out.rows[10][25], 255); // past the shadow
    EXPECT_EQ(out.rows[26][20], 255);
    ASSERT_EQ(run(u" offset 10 angle 90 radius 0 transparency 99.7"), 0);
    EXPECT_EQ(out.rows[10][20], 254);

    // 135 degrees: 7 right and 7 down (rows count from the bottom).
    mask_rect(20, 20, 20, 20);
    ASSERT_EQ(run(u" offset 10 angle 135 radius 0"), 0);
    EXPECT_EQ(out.rows[13][27], 128);
    EXPECT_EQ(out.rows[20][20], 255);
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
    const uint8_t *p = result->output.rows[10] + 3 * 20;
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 128);
    EXPECT_EQ(p[2], 255);
}

// The slot's mask is reset (with a warning) before the run reads it: the output is a copy.
TEST_F(drop_shadow_test, a_mask_of_another_size_is_never_read)
{
    flat(pixel_type_rgb24, 200);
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
    for (int32_t y = 0; y < height; y++)
    {
        image_bytes.append(reinterpret_cast<const char *>(in.rows[y]), size_t(3 * width));
        mask_bytes.append(reinterpret_cast<const char *>(m.rows[y]), size_t(width));
    }
    write_bytes(folder.file("in.raw"), image_bytes);
    write_bytes(folder.file("mask.raw"), mask_bytes);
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
    const std::string command = "/usr/bin/python3 " + folder.file("shadow.py") + " " + folder.file("in.raw") + " " +
                                folder.file("mask.raw") + " " + folder.file("np.raw");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = read_bytes(folder.file("np.raw"));
    ASSERT_EQ(expected.size(), size_t(3 * width * height));
    int worst = 0, shaded = 0;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < 3 * width; x++)
        {
            worst = std::max(worst, std::abs(out.rows[y][x] - int(uint8_t(expected[size_t(y * 3 * width + x)]))));
            shaded += out.rows[y][x] != in.rows[y][x];
        }
    EXPECT_LE(worst, 1);
    EXPECT_GT(shaded, 300);
}

} // namespace
