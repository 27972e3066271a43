// Primaries: the normalised primary matrix against the published sRGB one, the Matrix method's
// levels, grays and round trip, the Profile method against transicc on our patched profile,
// and the failures that used to pass a copy off as a result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "color/builtin_profiles.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color_channels/primaries.h"

namespace
{

// Exercises the primaries matrix builder directly and the transformation through its run entry.
// The fixture places a result image after the source; tests fill the source's buffer, pass
// settings as a text line to run(), then read the result's pixels. Expected values come from the
// input itself, a published matrix or the transicc tool. Samples lie blue first, so index 0 is
// blue and index 2 is red, while the transicc text is red first. A test has to call input() or
// allocate the source's buffer itself before run().
const chromaticities srgb_points = {{0.3127, 0.3290}, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};

class primaries_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Primaries", 1);
    }

    // Allocates the source's pixels, with or without the built-in sRGB profile, and fills them
    // with a pattern. The reference returned is the source's own output, so a test can overwrite
    // pixels through it before run().
    pixel_buffer &input(uint32_t type, int32_t width = 21, int32_t height = 7, bool srgb_profile = false)
    {
        const profile_bytes srgb = get_builtin_srgb_profile();
        EXPECT_FALSE(alloc_pixel_buffer_with_profile(&source->output, type, width, height, 72.0,
                                                     srgb_profile ? srgb.bytes : nullptr, srgb_profile ? srgb.size : 0,
                                                     nullptr));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // Puts the settings after the fixed start of the line, so rest has to begin with a space or be
    // empty. Null images stand for the fixture's source and result; the round trip passes its own
    // pair.
    uint8_t run(const std::u16string &rest, image *from = nullptr, image *to = nullptr)
    {
        return run_line(run_entry_of(u"primaries"), from ? from : source, to ? to : result, u"primaries 0" + rest);
    }

    // The cast only lets px8 and px16 be called on a const buffer; nothing is written. Any type
    // other than rgb24 is read as 16-bit samples.
    static int sample(const pixel_buffer &b, int x, int y, int c)
    {
        pixel_buffer &m = const_cast<pixel_buffer &>(b);
        return b.type == pixel_type_rgb24 ? px8(m, x, y)[c] : px16(m, x, y)[c];
    }

    // Largest difference between two buffers of one type and size.
    static int largest_difference(const pixel_buffer &a, const pixel_buffer &b)
    {
        int most = 0;
        for (int32_t y = 0; y < a.height; y++)
            for (int32_t x = 0; x < a.width; x++)
                for (int c = 0; c < 3; c++)
                    most = std::max(most, std::abs(sample(a, x, y, c) - sample(b, x, y, c)));
        return most;
    }
};

// The input's white kept (left at its default), the primaries moved.
const char16_t *const moved_primaries = u" redx 0.68 redy 0.31 greenx 0.25 greeny 0.65 bluex 0.16 bluey 0.05";

} // namespace

TEST(primaries_matrix, srgb_points_give_the_published_matrix_to_four_decimals)
{
    const double published[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    double m[3][3];
    ASSERT_FALSE(build_primaries_matrix(srgb_points, m));
    // Half a unit of the fourth decimal is allowed, so 0.4124 accepts 0.41235 to 0.41245; the
    // 1e-12 covers floating-point error at those limits. Each published row adds up to the white
    // point: the first gives 0.9505, which is 0.3127 / 0.3290.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m[i][j], published[i][j], 0.00005 + 1e-12) << i << "," << j;
    // All three primaries lie on the line x = y, so their triangle has no area and the system has
    // no single solution. The builder returns true for failure.
    const chromaticities collinear = {{0.3127, 0.3290}, {0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}};
    EXPECT_TRUE(build_primaries_matrix(collinear, m));
}

TEST_F(primaries_test, the_defaults_copy_the_input)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        // The 8-bit pass has no profile and the 16-bit pass has the sRGB one, so the copy is
        // checked with and without a profile.
        input(type, 21, 7, type == pixel_type_rgb48);
        ASSERT_EQ(run(u""), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
}

TEST_F(primaries_test, output_levels_lift_black_and_keep_white)
{
    pixel_buffer &b = input(pixel_type_rgb24, 2, 1);
    for (int c = 0; c < 3; c++)
        px8(b, 0, 0)[c] = 0, px8(b, 1, 0)[c] = 255;
    ASSERT_EQ(run(u" method 0 drv1 10 drv2 255"), 0);
    for (int c = 0; c < 3; c++)
    {
        // Lifted black may be one level off through rounding, but white has to stay exactly 255.
        EXPECT_NEAR(px8(result->output, 0, 0)[c], 10, 1);
        EXPECT_EQ(px8(result->output, 1, 0)[c], 255);
    }
}

TEST_F(primaries_test, moved_primaries_keep_grays_gray_and_the_full_range_in_both_directions)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (const char16_t *direction : {u" direction 0", u" direction 1"})
        {
            pixel_buffer &b = input(type, 64, 1);
            const int top = type == pixel_type_rgb24 ? 255 : 65535;
            // The ramp reaches both ends exactly: at 8 bits x = 1 gives 4 and x = 63 gives 255, at
            // 16 bits 1040 and 65535. The void casts give both arms of the conditional one type.
            for (int32_t x = 0; x < 64; x++)
                for (int c = 0; c < 3; c++)
                    type == pixel_type_rgb24 ? void(px8(b, x, 0)[c] = uint8_t(x * 255 / 63))
                                             : void(px16(b, x, 0)[c] = uint16_t(x * 65535 / 63));
            ASSERT_EQ(run(std::u16string(direction) + moved_primaries), 0);
            for (int32_t x = 0; x < 64; x++)
            {
                const int r = sample(result->output, x, 0, 2), g = sample(result->output, x, 0, 1),
                          bl = sample(result->output, x, 0, 0);
                // The limit of 2 is for both channel differences together, and it is the same 2
                // levels at 16 bits, where it is far stricter.
                EXPECT_LE(std::abs(r - g) + std::abs(g - bl), 2) << type << " at " << x;
            }
            // The last pixel is white, and its blue and red have to reach the top exactly. Green
            // is held within 2 of them by the gray check above.
            EXPECT_EQ(sample(result->output, 63, 0, 0), top) << type;
            EXPECT_EQ(sample(result->output, 63, 0, 2), top) << type;
        }
}

TEST_F(primaries_test, output_to_input_after_input_to_output_gives_the_input_back)
{
    input(pixel_type_rgb24, 32, 16);
    // The second run reads result and writes here, which leaves the source untouched for the final
    // comparison.
    image *back = after(result, u"Back");
    // Colours well inside both gamuts, so that no channel clips on the way.
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 32; x++)
            for (int c = 0; c < 3; c++)
                px8(source->output, x, y)[c] = uint8_t(80 + (x * 3 + y * 5 + c * 17) % 90);
    // Samples run from 80 to 169, since the remainder is at most 89; x = 0, y = 0, c = 2 gives 80
    // + 34 = 114.
    ASSERT_EQ(run(std::u16string(u" direction 0") + moved_primaries), 0);
    ASSERT_EQ(run(std::u16string(u" direction 1") + moved_primaries, result, back), 0);
    // One level is allowed because the picture between the two runs is itself stored in 8 bits.
    EXPECT_LE(largest_difference(source->output, back->output), 1);
}

// The Profile method agrees with Little CMS's own calculator run from the input profile to the
// same patched copy.
TEST_F(primaries_test, the_profile_method_agrees_with_transicc)
{
    const profile_bytes srgb = get_builtin_srgb_profile();
    std::vector<uint8_t> patched(srgb.bytes, srgb.bytes + srgb.size);
    const chromaticities moved = {{0.3127, 0.329}, {0.68, 0.31}, {0.25, 0.65}, {0.16, 0.05}};
    ASSERT_FALSE(patch_profile_colorants(&patched, moved));
    const std::string in_path = test_output_path("primaries/input.icc"),
                      out_path = test_output_path("primaries/patched.icc");
    for (const auto &[path, bytes] :
         {std::pair{in_path, std::vector<uint8_t>(srgb.bytes, srgb.bytes + srgb.size)}, std::pair{out_path, patched}})
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const int colors[][3] = {{200, 100, 50}, {30, 180, 220}, {128, 128, 128}, {250, 20, 120}, {10, 10, 10}};
    pixel_buffer &b = input(pixel_type_rgb24, 5, 1, true);
    std::string feed;
    for (int i = 0; i < 5; i++)
    {
        uint8_t *p = px8(b, i, 0);
        // The table is red first and the buffer blue first, so the pixel is written in reverse
        // while the text line keeps the table's order.
        p[0] = uint8_t(colors[i][2]), p[1] = uint8_t(colors[i][1]), p[2] = uint8_t(colors[i][0]);
        feed += std::to_string(colors[i][0]) + " " + std::to_string(colors[i][1]) + " " + std::to_string(colors[i][2]) +
                "\n";
    }
    // The white point is spelled out here so that the run uses the same four points the profile
    // was patched with.
    ASSERT_EQ(run(std::u16string(u" direction 0 method 1 wpx 0.3127 wpy 0.329") + moved_primaries), 0);
    const std::string feed_path = test_output_path("primaries/colors.txt");
    FILE *f = std::fopen(feed_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(feed.c_str(), f);
    std::fclose(f);
    // Intent 0 is perceptual and -n asks for terse output. The quotes keep paths with spaces
    // whole.
    const std::string command =
        "transicc -t 0 -n -i '" + in_path + "' -o '" + out_path + "' < '" + feed_path + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<double> values;
    double v;
    char word[64];
    // Words that don't start with a number are dropped. The width 63 leaves room for the
    // terminating zero in word.
    while (std::fscanf(pipe, "%63s", word) == 1)
        if (std::sscanf(word, "%lf", &v) == 1)
            values.push_back(v);
    const int status = pclose(pipe);
    // Five colours of three channels make 15 numbers; fewer, or a failing exit status, means there
    // is nothing to compare with.
    if (status != 0 || values.size() < 15)
        GTEST_SKIP() << "transicc is not available here";
    values.erase(values.begin(), values.end() - 15); // the banner's version numbers come first
    // Values come in red, green, blue order, so c = 0 is compared with sample 2. For i = 1 that is
    // values[3], the converted red of the input 30, 180, 220.
    for (int i = 0; i < 5; i++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(px8(result->output, i, 0)[2 - c], values[size_t(3 * i + c)], 1.0) << i << "," << c;
}

TEST_F(primaries_test, a_transform_that_cannot_be_made_fails_the_run_with_the_reason)
{
    // A profile too short for its tag table: neither its gamma nor a transform can be had.
    const uint8_t stub[100] = {};
    for (const char16_t *method : {u" method 0", u" method 1"})
    {
        ASSERT_FALSE(
            alloc_pixel_buffer_with_profile(&source->output, pixel_type_rgb24, 4, 4, 72.0, stub, 100, nullptr));
        fill_pattern(&source->output, 1);
        // Both methods have to report failure through the return value and through the result's
        // error text, not only one of them.
        EXPECT_EQ(run(std::u16string(method) + moved_primaries), 1);
        EXPECT_NE(std::u16string(result->error_text).find(u"Problem creating color transform"), std::u16string::npos);
    }
}

TEST_F(primaries_test, singular_points_with_no_earlier_matrix_give_the_identity)
{
    input(pixel_type_rgb24);
    // These are the collinear points the matrix builder refuses, yet the run still returns 0 and
    // the pixels come through within one level.
    ASSERT_EQ(run(u" direction 0 wpx 0.3127 wpy 0.329 redx 0.1 redy 0.1 greenx 0.2 greeny 0.2 bluex 0.3 bluey 0.3"), 0);
    EXPECT_LE(largest_difference(source->output, result->output), 1);
}
