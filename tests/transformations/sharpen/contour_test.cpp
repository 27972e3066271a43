// Contour through its run entry: where lines fall on ramps, flat images, transparency, the
// output types the background and line colours choose, smoothing and refused lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/sharpen/filter_run_fixture.h"

namespace
{

// Each test fills an input buffer, runs a command line through the fixture and reads the result's
// pixels, so the expected numbers follow from the ramp or pattern set just before the run.
class contour_test : public filter_run_test
{
protected:
    const char16_t *command() const override { return u"contour"; }
    const char16_t *caption() const override { return u"Contour"; }

    // Gray 8-bit rows whose value is step x column.
    void ramp(int step)
    {
        // The division keeps the last value within a byte: step 1 gives 256 columns up to 255,
        // step 2 gives 128 columns up to 254. A step of 0 would divide by zero. Three rows give
        // the middle one a neighbour above and below.
        pixel_buffer &b = input(pixel_type_gray8, 256 / step, 3);
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < b.width; x++)
                px8(b, x, y)[0] = uint8_t(step * x);
    }

    // Columns marked black on white (the background colour).
    std::vector<int> marked_columns(int32_t row = 1)
    {
        // Only the first channel is read, as 8 bits, so this suits gray8 results of runs with "bg
        // 1" and the default black lines. Over the input itself, a dark pixel of the picture would
        // count as marked too.
        std::vector<int> marked;
        for (int32_t x = 0; x < result->output.width; x++)
            if (px8(result->output, x, row)[0] == 0)
                marked.push_back(x);
        return marked;
    }
};

} // namespace

TEST_F(contour_test, a_level_marks_the_pixels_on_both_sides_of_it)
{
    ramp(1);
    ASSERT_EQ(run(u" n 1 bg 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    // The single level is 127: column 127 holds it exactly, and 126 and 128 are its neighbours on
    // either side.
    EXPECT_EQ(marked_columns(), (std::vector<int>{126, 127, 128}));
    EXPECT_EQ(marked_columns(0), (std::vector<int>{126, 127, 128})) << "edge rows repeat";
    // With step 2 no pixel holds 127, so the level falls between two columns and marks just that
    // pair.
    ramp(2);
    ASSERT_EQ(run(u" n 1 bg 1"), 0);
    EXPECT_EQ(marked_columns(), (std::vector<int>{63, 64})) << "values 126 and 128";
    ramp(1);
    ASSERT_EQ(run(u" n 3 bg 1"), 0);
    // Three lines put the levels 64 apart, at 63, 127 and 191, each marking three columns as
    // above.
    EXPECT_EQ(marked_columns(), (std::vector<int>{62, 63, 64, 126, 127, 128, 190, 191, 192}));
    // A zero or negative count is accepted and draws nothing, unlike the too large count refused
    // in the last test.
    for (const char16_t *none : {u" n 0 bg 1", u" n -4 bg 1"})
    {
        ASSERT_EQ(run(none), 0);
        EXPECT_TRUE(marked_columns().empty());
    }
}

TEST_F(contour_test, uniform_images_have_no_lines_even_on_a_level)
{
    // 127 is exactly the level that "n 1" uses, while 200 lies off it; neither may give a line, as
    // no neighbour differs.
    for (int value : {127, 200})
    {
        pixel_buffer &b = input(pixel_type_gray8, 7, 5);
        for (int32_t y = 0; y < 5; y++)
            for (int32_t x = 0; x < 7; x++)
                px8(b, x, y)[0] = uint8_t(value);
        // Without "bg 1" the lines go over the input, so an unmarked result must equal the source
        // row for row.
        ASSERT_EQ(run(u" n 1"), 0);
        EXPECT_TRUE(same_rows(source->output, result->output));
        ASSERT_EQ(run(u" n 1 radius 3"), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << "smoothed";
    }
}

TEST_F(contour_test, transparency_255_leaves_the_input_or_the_plain_background)
{
    ramp(1);
    // The invisible red lines still decide the output type, so the gray ramp comes back as three
    // equal channels.
    ASSERT_EQ(run(u" n 5 transparency 255 color ff"), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24) << "red lines";
    for (int32_t x = 0; x < 256; x++)
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(px8(result->output, x, 1)[c], x);
    ASSERT_EQ(run(u" n 5 transparency 255 bg 1 bgcolor 404040"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    for (int32_t x = 0; x < 256; x++)
        ASSERT_EQ(px8(result->output, x, 1)[0], 64);
    // Half transparent black over the ramp: base + (0 - base) * 127 / 255, rounded.
    ASSERT_EQ(run(u" n 1 transparency 128"), 0);
    // Column 127 lies on the level and holds 127: 127 - 127 * 127 / 255 = 63.75, which rounds to
    // 64.
    EXPECT_EQ(px8(result->output, 127, 1)[0], 64);
}

TEST_F(contour_test, output_types_follow_the_background_and_line_colours)
{
    struct type_case
    {
        uint32_t in;
        const char16_t *line;
        uint32_t out;
    };
    // Gray colours on a plain background allow gray8 even from rgb48, and a red one needs rgb24.
    // Lines over the input keep its depth. In the last two cases, with an amount of 0.5, the
    // result keeps the input's type, even gray16 with a red background.
    const type_case cases[] = {
        {pixel_type_rgb48, u" bg 1", pixel_type_gray8}, // black on white at 100%
        {pixel_type_rgb48, u" bg 1 bgcolor ff", pixel_type_rgb24},
        {pixel_type_gray16, u" color ff", pixel_type_rgb48}, // red lines on gray
        {pixel_type_gray8, u" color ff00", pixel_type_rgb24},
        {pixel_type_rgb48, u" bg 1 amount v1 0.5 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033",
         pixel_type_rgb48},
        {pixel_type_gray16, u" bg 1 bgcolor ff amount v1 0.5 -1 0 1 \u2033A\u2033 \u2033M\u2033 \u2033\u2033",
         pixel_type_gray16},
    };
    for (const type_case &c : cases)
    {
        pixel_buffer &b = input(c.in, 16, 9);
        fill_pattern(&b, 4);
        ASSERT_EQ(run(c.line), 0) << utf16_to_utf8(c.line);
        EXPECT_EQ(result->output.type, c.out) << utf16_to_utf8(c.line);
    }
    // Off the lines every channel of a gray input with red lines is the gray.
    pixel_buffer &b = input(pixel_type_gray16, 4, 3);
    // Columns hold 1000 to 4000; column 0 is checked below in all three 16-bit channels.
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 4; x++)
            px16(b, x, y)[0] = uint16_t(1000 * (x + 1));
    ASSERT_EQ(run(u" color ff"), 0);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(px16(result->output, 0, 1)[c], 1000);
}

TEST_F(contour_test, smoothing_removes_lines_made_by_noise)
{
    pixel_buffer &b = input(pixel_type_gray8, 40, 40);
    // One pixel in 11 along each row is 160 and the rest 100, on opposite sides of level 127, so
    // each speck draws a line. The mean is about 105, so smoothing should bring most of the
    // picture below the level.
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 40; x++)
            px8(b, x, y)[0] = uint8_t((x * 7 + y * 13) % 11 == 0 ? 160 : 100);
    // Reads whatever result is current, so the noisy count has to be taken before the second run.
    auto count_marked = [this]
    {
        int marked = 0;
        for (int32_t y = 0; y < 40; y++)
            marked += int(marked_columns(y).size());
        return marked;
    };
    ASSERT_EQ(run(u" n 1 bg 1"), 0);
    const int noisy = count_marked();
    ASSERT_EQ(run(u" n 1 bg 1 radius 4"), 0);
    // Fewer than a quarter of the marks may remain; a few are tolerated.
    EXPECT_LT(count_marked() * 4, noisy);
}

TEST_F(contour_test, out_of_range_counts_and_colour_spaces_are_refused)
{
    ramp(1);
    for (const char16_t *line : {u" n 65536", u" colorspace 2"})
    {
        EXPECT_EQ(run(line), 1) << utf16_to_utf8(line);
        EXPECT_TRUE(reported("Illegal Contour command line"));
    }
    // The most lines allowed on a 16-bit input: levels in 64 bits, every value a level.
    pixel_buffer &b = input(pixel_type_gray16, 5, 3);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 5; x++)
            px16(b, x, y)[0] = uint16_t(60000 + x);
    // 60000 * 65535 is about 3.9 billion, more than a signed 32-bit integer holds. The values rise
    // by one per column and each is a level, so the whole row is black.
    ASSERT_EQ(run(u" n 65535 bg 1"), 0);
    for (int32_t x = 0; x < 5; x++)
        EXPECT_EQ(px8(result->output, x, 1)[0], 0);
    // The pixels are left unfilled because the type alone must cause the refusal, with its message
    // in the result's error text.
    input(pixel_type_float_rgb, 3, 3);
    EXPECT_EQ(run(u" bg 1"), 1);
    EXPECT_EQ(utf16_to_utf8(result->error_text), "Illegal input image type");
}
