// Outputs that take blocks freed lately must write every sample: each line runs twice, with the
// buffers taken for overwriting first filled with all bits clear and then all set, and the two
// outputs must match.  The lines reach the paths that default settings do not: type changes, a
// background beside the image, borders, tiling and padding, amounts, masks of detail and methods.
#include <gtest/gtest.h>

#include <string>

#include "foundation/utilities.h"
#include "framework/run_entry.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// One row of the table: a command, the input types it is tried on and the line that is run.
struct written_whole_case
{
    // Picks the run entry and names the result image, so it must be a command that run_entry_of
    // knows.
    const char16_t *command;
    uint32_t types; // the inputs', as bits of their pixel types
    const char16_t *line;
};

// One bit for each type lets a row name several input types at once, as in gray8 | rgb48.
constexpr uint32_t gray8 = pixel_type_bit(pixel_type_gray8), rgb24 = pixel_type_bit(pixel_type_rgb24),
                   gray16 = pixel_type_bit(pixel_type_gray16), rgb48 = pixel_type_bit(pixel_type_rgb48);
constexpr uint32_t all = gray8 | rgb24 | gray16 | rgb48;

// Builds the amount part of a line by joining neighbouring string literals, so the argument must
// itself be a u"" literal and not a variable. The double primes stand where the line quotes its
// texts.
#define AMOUNT(a) u" amount v1 " a u" -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033"

// Rows of the same command differ in the settings that choose a path: linear_blur, for one, runs
// at angles 0, 90, 30 and 200, and median_blur with kernels 0, 1 and 2. A new path in a command
// that reuses blocks needs a row of its own here, as the test runs nothing else.
const written_whole_case written_whole_cases[] = {
    {u"level", rgb24, u"level 0 angle 7 size 2"},
    {u"level", gray16, u"level 0 angle -20 size 0"},
    {u"fan", gray8, u"fan 0 method 1 n 33 angle 200 bg_color ff8000"},
    {u"fan", rgb48, u"fan 0 r0 6 method 0 bg_color 102030"},
    {u"projection", gray8, u"projection 0 method 0 normalized_radius 0.4 bg_color ff0000"},
    {u"projection", gray16, u"projection 0 method 2 normalized_radius -1 bg_color 00ff00"},
    {u"size_to_fit", pixel_type_rgb24,
     u"size_to_fit 0 method 0 nx 41 ny 13 units 0 dpi 72 autorotate 0 "
     u"border_color ff8040 cx0 0 cy0 0 cx1 1 cy1 1"},
    {u"size_to_fit", pixel_type_gray16,
     u"size_to_fit 0 method 2 nx 45 ny 31 units 0 dpi 72 autorotate 0 "
     u"cx0 0.1 cy0 0.2 cx1 0.6 cy1 0.9"},
    {u"size_to_fit", pixel_type_rgb48,
     u"size_to_fit 0 method 5 nx 40 ny 9 units 0 dpi 72 autorotate 0 "
     u"border_color 00ff00 cx0 0 cy0 0 cx1 1 cy1 1"},
    {u"add_border", gray8, u"add_border 0 units 0 constrain 0 left 3 top 2 right 5 bottom 1 color 4080c0"},
    {u"add_border", pixel_type_rgb48,
     u"add_border 0 units 0 constrain 0 left 4 top 4 right 4 bottom 4 color ffffff "
     u"shape 1 softness 20"},
    {u"crop_marks", pixel_type_gray8,
     u"crop_marks 0 units 1 border_color ffffff line_color ff0000 linelength 0.1 "
     u"linewidth 0.02 setback 0.03 margin 0.02"},
    {u"crop_marks", pixel_type_rgb48,
     u"crop_marks 0 units 1 border_color 808080 line_color 000000 linelength 0.05 "
     u"linewidth 0.01 setback 0 margin -0.02"},
    {u"fractal", rgb24, u"fractal 0 nx 23 ny 11 maxiterations 32 palette 2"},
    {u"fractal", rgb24, u"fractal 0 nx 21 ny 9 maxiterations 16 palette 0 antialias 1"},
    {u"color_wheel", rgb24, u"color_wheel 0 width 37 bgcolor 203040 out16 1"},
    {u"file_new", rgb24, u"file_new 0 type 5 nx 7 ny 5 units 0 dpi 72 color 80ff40"},
    {u"file_new", rgb24, u"file_new 0 type 2 nx 9 ny 3 units 0 dpi 72 color 102030"},
    {u"saturation", pixel_type_rgb24,
     u"saturation 0 amount v1 0.75 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0"},
    {u"saturation", pixel_type_rgb48,
     u"saturation 0 amount v1 0.2 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 1"},
    {u"monocolor", rgb48, u"monocolor 0 channel 1 method 1"},
    {u"monocolor", rgb24, u"monocolor 0 channel 2 method 0"},
    {u"filter", gray8, u"filter 0 filter_color 4080c0 exposure 2048"},
    {u"filter", rgb48, u"filter 0 filter_color 4080c0 exposure 2048 method 1 complement 1"},
    {u"light_falloff", gray16, u"light_falloff 0 darken_lighten 2"},
    {u"light_falloff", rgb24, u"light_falloff 0"},
    {u"autorange", rgb24, u"autorange 0 colorspace 1 black_threshold 0.05"},
    {u"autorange", gray16, u"autorange 0 black_threshold 0.05"},
    {u"hotspot", gray8, u"hotspot 0 radius 0.5 strength 0.4 xc 0.1 yc 0.9"},
    {u"hotspot", rgb48, u"hotspot 0 radius 0.7 strength 0.3 color 4080c0"},
    {u"high_contrast", rgb24, u"high_contrast 0 method 1"},
    {u"high_contrast", gray16, u"high_contrast 0" AMOUNT(u"0.6")},
    {u"add_texture", rgb48, u"add_texture 0 method 1 operation 3 colorspace 1 strength 0.7"},
    {u"add_texture", gray8, u"add_texture 0 method 0 operation 1"},
    {u"brightness_curve", pixel_type_rgb24,
     u"brightness_curve 0 advanced 1 radius 3 threshold 100 detail 2 curve 2 2 0 40 255 255"},
    {u"brightness_curve", pixel_type_gray16,
     u"brightness_curve 0 advanced 1 radius 2 threshold 0.5 detail 0.5 curve 2 2 0 0 255 200"},
    {u"linear_blur", all, u"linear_blur 0 radius 3 angle 0"},
    {u"linear_blur", all, u"linear_blur 0 radius 3 angle 90"},
    {u"linear_blur", all, u"linear_blur 0 radius 2 angle 30"},
    {u"linear_blur", rgb24, u"linear_blur 0 radius 5 angle 200"},
    {u"median_blur", all, u"median_blur 0 kernel 0"},
    {u"median_blur", all, u"median_blur 0 kernel 1"},
    {u"median_blur", gray8 | rgb24 | rgb48, u"median_blur 0 kernel 2 radius 2"},
    {u"blur", all, u"blur 0 kernel 0"},
    {u"blur", all, u"blur 0 kernel 1"},
    {u"precise_gaussian_blur", all, u"precise_gaussian_blur 0 radius1 2"},
    {u"precise_gaussian_blur", rgb24 | rgb48, u"precise_gaussian_blur 0 radius1 2 blurwhat 1"},
    {u"zoom_blur", all, u"zoom_blur 0 blur 0.2 xc 0.3 yc 0.6"},
    {u"zoom_blur", rgb24, u"zoom_blur 0 blur 0.5 direction 2 xc 1.4 yc -0.2"},
    {u"spin_blur", all, u"spin_blur 0 blur 20 xc 0.2 yc 0.7"},
    {u"orton", all, u"orton 0 method 0"},
    {u"orton", rgb24 | rgb48, u"orton 0 method 1 colorspace 1"},
    {u"glow", all, u"glow 0 what 1"},
    {u"glow", rgb24, u"glow 0 what 0 colorspace 1"},
    {u"unsharp_mask", rgb24 | rgb48, u"unsharp_mask 0 radius 2 what 1"},
    {u"multipass_sharpen", rgb24 | rgb48, u"multipass_sharpen 0 method 0 what 1"},
    {u"multipass_sharpen", gray8 | rgb24 | gray16, u"multipass_sharpen 0 method 1"},
};

#undef AMOUNT

// A constant seed makes both runs of a line draw the same numbers; with different seeds the
// outputs would differ even when every sample is written.
int32_t fixed_seed()
{
    return 99;
}

// Fixture that runs one line with a chosen fill and hands back a copy of the output. The seed hook
// and the fill are settings outside the fixture object, so it sets them and puts them back itself.
class outputs_written_whole_test : public image_tree_test
{
protected:
    void SetUp() override
    {
        image_tree_test::SetUp();
        // Add Texture draws the same numbers on both runs.
        random_seed_hook = fixed_seed;
    }

    void TearDown() override
    {
        // Both settings outlive the test, so they are reset here, which also covers a test that an
        // ASSERT ended early. Left in place, they would reach the tests that run afterwards.
        random_seed_hook = nullptr;
        set_overwrite_fill(-1);
        image_tree_test::TearDown();
    }

    // The line's output over a fresh pattern input, with blocks taken for overwriting filled
    // with fill.
    bool run_filled(const written_whole_case &c, uint32_t type, int fill, pixel_buffer *out)
    {
        // Set before anything is allocated, so that each block taken for overwriting during this
        // run, the output's among them, starts with the chosen bytes.
        set_overwrite_fill(fill);
        image *source = top();
        // The sides 31 and 17 are odd, so loops that work on several pixels at a time are left
        // with a remainder in each row. EXPECT is used since the function returns a value.
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, 31, 17, 72.0));
        // Writes the input after the allocation, so both runs read the same picture whatever the
        // fill was.
        fill_pattern(&source->output, type);
        // A new source and a new result are made for each call, so the second run does not start
        // from the output of the first.
        image *result = after(source, c.command, 1);
        const uint8_t failed = run_line(run_entry_of(c.command), source, result, c.line);
        EXPECT_EQ(failed, 0);
        // The copy is made only after a successful run; copy_pixel_buffer returns true on failure,
        // hence the negation. When this gives false the caller must not compare out.
        const bool copied = !failed && !copy_pixel_buffer(&result->output, out);
        // Turned off before returning, so the fill is in force only for the run and the copy of
        // its output.
        set_overwrite_fill(-1);
        return copied;
    }
};

// A sample the code forgets to write holds 0 after the first run and 255, or 65535 at 16 bits,
// after the second, so the rows differ. A sample that is written has the same value both times.
// The test says nothing about whether that value is right.
TEST_F(outputs_written_whole_test, no_sample_keeps_the_old_bytes_of_a_reused_block)
{
    for (const written_whole_case &c : written_whole_cases)
        for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        {
            // Types the row does not name are passed over without running anything.
            if (!(c.types & pixel_type_bit(type)))
                continue;
            // Names the line and type in a failure message, since all rows share one test. Each
            // char16_t is cut down to a char, which keeps ASCII as it is, while a double prime,
            // U+2033, shows up as the digit 3.
            SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)) + " type " +
                         std::to_string(type));
            // Start empty, as run_filled fills them by copying. The copies belong to this test and
            // not to an image, so they are freed at the end of each round.
            pixel_buffer low{}, high{};
            ASSERT_TRUE(run_filled(c, type, 0x00, &low));
            // ASSERT and not EXPECT, because after a failed run there is no second output to
            // compare.
            ASSERT_TRUE(run_filled(c, type, 0xff, &high));
            // A mismatch here with both runs successful points to samples left unwritten, or to a
            // result that depends on something else that changes between runs, such as an unseeded
            // random number.
            EXPECT_TRUE(same_rows(low, high));
            free_pixel_buffer(&low);
            free_pixel_buffer(&high);
        }
}

} // namespace
