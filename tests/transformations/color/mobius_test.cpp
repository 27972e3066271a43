// Mobius through its run entry: the identity point, gray pixels taking the control point's
// colour, the mask choosing between the two points, one map at both depths, and a numpy
// reference of the disc map on exact HSV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/mask_slots.h"
#include "image/pixel_convert.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class mobius_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Mobius", 1);
    }

    // Sets up the source image and returns a reference to its buffer, so a test can edit the
    // pixels before calling run. EXPECT is used because ASSERT needs a function that returns void.
    pixel_buffer &input(uint32_t type, int32_t width = 1, int32_t height = 1)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // The keys are joined directly to "mobius 0", so a non-empty string must start with a space,
    // as the one from points does. An empty string runs on the defaults. The output goes to result
    // unless another image is given.
    uint8_t run(const std::u16string &keys, image *to = nullptr)
    {
        return run_line(run_entry_of(u"mobius"), source, to ? to : result, u"mobius 0" + keys);
    }

    // Each argument carries both coordinates with the second key between them: "0.5 z0iw 0"
    // becomes " z0rw 0.5 z0iw 0 z0rb 0 z0ib 0". The black point stays at the centre unless it is
    // given.
    static std::u16string points(const char16_t *white, const char16_t *black = u"0 z0ib 0")
    {
        return std::u16string(u" z0rw ") + white + u" z0rb " + black;
    }

    // Returns R, G, B at the depth of the output, reversing the stored B, G, R order.
    std::vector<int> first_pixel()
    {
        if (result->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(result->output, 0, 0);
            return {p[2], p[1], p[0]};
        }
        const uint8_t *p = px8(result->output, 0, 0);
        return {p[2], p[1], p[0]};
    }
};

// The disc map on exact HSV in doubles, over raw R, G, B files of 8 or 16 bits; each argument is
// path,bits,p,q and the result goes beside it.
const char *numpy_mobius_script = R"(
import sys, numpy as np
for arg in sys.argv[1:]:
    path, bits, p, q = arg.split(',')
    top = 255.0 if bits == '8' else 65535.0
    rgb = np.fromfile(path, dtype=np.uint8 if bits == '8' else np.uint16).reshape(-1, 3).astype(np.float64)
    r, g, b = rgb[:, 0], rgb[:, 1], rgb[:, 2]
    mx, mn = rgb.max(axis=1), rgb.min(axis=1)
    d = mx - mn
    s = np.where(mx > 0, d / np.where(mx > 0, mx, 1), 0)
    dd = np.where(d > 0, d, 1)
    h = np.where(mx == r, (g - b) / dd, np.where(mx == g, 2 + (b - r) / dd, 4 + (r - g) / dd))
    h = np.where(d > 0, h / 6 % 1, 0)
    z = s * np.exp(2j * np.pi * h)
    z0 = complex(float(p), float(q))
    w = (z + z0) / (1 + np.conj(z0) * z)
    s2 = np.minimum(1, np.abs(w))
    h2 = np.angle(w) / (2 * np.pi) % 1
    k = (h2 * 6)[:, None]
    n = np.array([5, 3, 1])[None, :]
    f = (n + k) % 6
    out = mx[:, None] * (1 - s2[:, None] * np.clip(np.minimum(f, 4 - f), 0, 1))
    out = np.floor(out + 0.5).astype(np.uint8 if bits == '8' else np.uint16)
    out.tofile(path + '.out')
)";

} // namespace

TEST_F(mobius_test, the_point_at_the_centre_changes_nothing_at_any_amount)
{
    // With z0 = 0 the map (z + z0) / (1 + conj(z0) * z) is z itself, so the rows must match
    // exactly at 16 bits, whatever the amount.
    for (const char16_t *amount : {u"1", u"0.4", u"0"})
    {
        input(pixel_type_rgb48, 21, 5);
        ASSERT_EQ(run(amount_key(amount, u"-1", 2) + points(u"0 z0iw 0")), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << utf16_to_utf8(amount);
    }
    input(pixel_type_gray8, 7, 3);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24) << "gray is worked as colour";

    // Float pixels are refused with an error rather than converted, unlike gray ones.
    input(pixel_type_float_rgb, 7, 3);
    EXPECT_NE(run(points(u"0.1 z0iw 0")), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

TEST_F(mobius_test, a_gray_pixel_takes_the_colour_at_the_control_point)
{
    pixel_buffer &gray = input(pixel_type_gray8);
    gray.rows[0][0] = 200;
    // A gray pixel has saturation 0, so z = 0 and the map gives z0 itself. Here z0 = 0.5 means hue
    // 0 and saturation 0.5; the value stays 200 and the two lower channels become 200 * (1 - 0.5)
    // = 100.
    ASSERT_EQ(run(points(u"0.5 z0iw 0")), 0);
    EXPECT_EQ(first_pixel(), (std::vector<int>{200, 100, 100})) << "red at half saturation";
    // z0 = i lies on the rim: saturation 1, hue a quarter turn, or 1.5 sixths. Red is halfway down
    // at 100, green is full at 200 and blue is 0. The divisor 1 + conj(z0) * z is 1 because z = 0.
    ASSERT_EQ(run(points(u"0 z0iw 1")), 0);
    // A quarter turn from red: between yellow and green.
    EXPECT_EQ(first_pixel(), (std::vector<int>{100, 200, 0}));
}

TEST_F(mobius_test, with_a_mask_each_point_rules_its_own_areas)
{
    pixel_buffer &in = input(pixel_type_rgb24, 16, 4);
    pixel_buffer &mask = result->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, in.width, in.height, 72.0));
    // Mask 0 on the left half selects the black point and 255 on the right half the white one.
    // There are no values in between, so no pixel blends the two.
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            mask.rows[y][x] = x < in.width / 2 ? 0 : 255;
    // These two images have no mask drawn, and there the white point rules everywhere. That is why
    // the black point's values are passed as the white point for the second of them.
    image *white = after(source, u"White"), *black = after(source, u"Black");
    ASSERT_EQ(run(points(u"0.3 z0iw -0.2"), white), 0);
    ASSERT_EQ(run(points(u"-0.6 z0iw 0.1"), black), 0);
    ASSERT_EQ(run(amount_key(u"1", u"1", 2) + points(u"0.3 z0iw -0.2", u"-0.6 z0ib 0.1")), 0);
    // Half a row in bytes: 3 * 16 / 2 = 24, or 8 pixels. This needs 8-bit RGB and an even width to
    // fall on the mask's edge.
    const size_t half = size_t(3 * in.width / 2);
    for (int32_t y = 0; y < in.height; y++)
    {
        EXPECT_EQ(std::memcmp(result->output.rows[y], black->output.rows[y], half), 0) << y;
        EXPECT_EQ(std::memcmp(result->output.rows[y] + half, white->output.rows[y] + half, half), 0) << y;
    }
}

TEST_F(mobius_test, an_image_and_its_sixteen_bit_copy_agree)
{
    input(pixel_type_rgb24, 64, 32);
    ASSERT_EQ(run(points(u"0.35 z0iw -0.55")), 0);
    test_buffer eight;
    // The second run writes to the same result image, so the 8-bit output is copied away first.
    ASSERT_FALSE(copy_pixel_buffer(&result->output, eight.get()));
    // The exact widening: the program's own conversion dithers, and its noise is not the point here.
    test_buffer deep(pixel_type_rgb48, 64, 32);
    // Multiplying by 257 takes 0..255 exactly onto 0..65535; 200 becomes 51400.
    for (int32_t y = 0; y < 32; y++)
        for (int32_t i = 0; i < 3 * 64; i++)
            reinterpret_cast<uint16_t *>(deep.b.rows[y])[i] = uint16_t(source->output.rows[y][i] * 257);
    // Swapping the whole structs moves type, size and rows together, so the source becomes a
    // 16-bit image and deep holds the old 8-bit one.
    std::swap(source->output, deep.b);
    ASSERT_EQ(run(points(u"0.35 z0iw -0.55")), 0);
    int worst = 0;
    for (int32_t y = 0; y < 32; y++)
        for (int32_t i = 0; i < 3 * 64; i++)
        {
            // Scales back to 8 bits, rounding to nearest: 51400 * 255 / 65535 is exactly 200. The
            // largest product is about 16.7 million, which fits an int.
            const int narrow = (reinterpret_cast<uint16_t *>(result->output.rows[y])[i] * 255 + 32767) / 65535;
            worst = std::max(worst, std::abs(narrow - eight.b.rows[y][i]));
        }
    EXPECT_LE(worst, 2);
}

TEST_F(mobius_test, outputs_follow_the_disc_map_on_exact_hsv)
{
    temp_folder folder;
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python starts. The input files below rely on the same thing.
    std::ofstream(folder.file("mobius.py")) << numpy_mobius_script;
    std::string command = "/usr/bin/python3 " + folder.file("mobius.py");
    // The points are kept as text because the same strings go to the script and into the run line,
    // so both sides parse identical numbers.
    const struct
    {
        uint32_t type;
        const char *p, *q;
    } cases[] = {{pixel_type_rgb24, "0.4", "0.3"},
                 {pixel_type_rgb24, "-0.7", "0.05"},
                 {pixel_type_rgb48, "0.4", "0.3"},
                 {pixel_type_rgb48, "-0.2", "-0.6"}};
    constexpr int32_t width = 97, height = 13;
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<std::string> files, pixels;
    for (const auto &c : cases)
    {
        const bool wide = c.type == pixel_type_rgb48;
        std::string bytes(size_t(width * height * (wide ? 6 : 3)), '\0');
        for (char &v : bytes)
            v = char(rng());
        // The name takes the count before this file is added, so the files are in0.raw, in1.raw
        // and so on, in the order of cases.
        files.push_back(folder.file("in" + std::to_string(files.size()) + ".raw"));
        pixels.push_back(bytes);
        std::ofstream(files.back(), std::ios::binary) << bytes;
        command += " " + files.back() + "," + (wide ? "16" : "8") + "," + c.p + "," + c.q;
    }
    // One Python process handles all the cases; an exception in the script gives a non-zero status
    // and stops the test here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (size_t n = 0; n < files.size(); n++)
    {
        const bool wide = cases[n].type == pixel_type_rgb48;
        const std::string expected = read_bytes(files[n] + ".out");
        ASSERT_EQ(expected.size(), pixels[n].size());
        pixel_buffer &in = input(cases[n].type, width, height);
        const size_t sample = wide ? 2 : 1;
        // The files are R, G, B top row first; the buffer B, G, R.
        auto at = [&](const std::string &bytes, int32_t x, int32_t y, int c)
        {
            const size_t i = (size_t(y * width + x) * 3 + size_t(c)) * sample;
            // Joins two bytes with the low one first, the order numpy uses for uint16 on a
            // little-endian machine. The uint8_t casts stop a negative char from being
            // sign-extended.
            return wide ? int(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) : int(uint8_t(bytes[i]));
        };
        // Replaces the pattern that input drew with the random pixels the script was given, so
        // both sides work on the same data.
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                    if (wide)
                        px16(in, x, y)[2 - c] = uint16_t(at(pixels[n], x, y, c));
                    else
                        px8(in, x, y)[2 - c] = uint8_t(at(pixels[n], x, y, c));
        const std::u16string p = utf8_to_utf16(cases[n].p), q = utf8_to_utf16(cases[n].q);
        ASSERT_EQ(run(points((p + u" z0iw " + q).c_str())), 0);
        // The 8-bit colour model's hue has 4096 steps a turn; a strong map near the rim magnifies
        // a step up to (1 + |z0|) / (1 - |z0|) times, which can reach a second level.
        int worst = 0, beyond_one = 0;
        // One level is 1 at 8 bits and 16 of 65535 at 16 bits. For the point -0.7, 0.05, |z0| is
        // about 0.70, so the factor above is about 1.70 / 0.30, or 5.7.
        const int level = wide ? 16 : 1;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                {
                    const int got = wide ? px16(result->output, x, y)[2 - c] : px8(result->output, x, y)[2 - c];
                    const int off = std::abs(got - at(expected, x, y, c));
                    worst = std::max(worst, off);
                    beyond_one += off > level;
                }
        EXPECT_LE(worst, 2 * level) << "case " << n;
        // Integer division gives 97 * 13 * 3 / 1000 = 3, so at most three of the 3783 samples may
        // be off by more than one level, and by the check above none by more than two.
        EXPECT_LE(beyond_one, width * height * 3 / 1000) << "case " << n;
    }
}
