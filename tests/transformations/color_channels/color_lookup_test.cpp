// Color Lookup through its run entry: no table copies (gray comes out RGB), 1-D and 3-D
// tables from the line, lines whose table cannot be used, and values outside 0..1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Each test writes its table straight into the command line and compares result->output with
// source->output. In these lines d 0 is a 1-D table and d 1 a 3-D one; the tests with only n cover
// lines that lack d.
class color_lookup_test : public run_entry_test
{
protected:
    color_lookup_test() : run_entry_test(u"color_lookup", u"Color Lookup", 16, 5) {}
};

std::u16string utf16_number(double v)
{
    // std::to_string writes six decimals, so an entry is off by at most 0.0000005, far below half
    // a 16-bit level (about 0.0000076). Its characters are plain ASCII here and can be widened one
    // by one.
    const std::string text = std::to_string(v);
    return std::u16string(text.begin(), text.end());
}

// " lut" and n³ entries of (1 − r, g, b) over a grid of n.
std::u16string inverting_red_table(int n)
{
    std::u16string text = u" lut";
    for (int i = 0; i < n * n * n; i++)
    {
        // Red runs fastest, then green, then blue. For n = 3, entry 5 is r = 2, g = 1, b = 0 and
        // is written as 0, 0.5, 0. n has to be at least 2, since the grid positions are divided by
        // n - 1.
        const int r = i % n, g = i / n % n, b = i / n / n;
        text += u" " + utf16_number(1.0 - double(r) / (n - 1)) + u" " + utf16_number(double(g) / (n - 1)) + u" " +
                utf16_number(double(b) / (n - 1));
    }
    return text;
}

} // namespace

TEST_F(color_lookup_test, without_a_table_the_input_is_copied_and_gray_comes_out_rgb)
{
    input(pixel_type_gray8);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    const uint8_t *p = px8(result->output, 3, 2);
    EXPECT_EQ(p[0], px8(source->output, 3, 2)[0]);
    // Red equal to blue shows that the gray level was spread over the channels.
    EXPECT_EQ(p[2], p[0]);
}

TEST_F(color_lookup_test, an_old_n_1_line_is_a_1d_table_of_256)
{
    input(pixel_type_rgb24);
    // Here n 1 does not mean one entry: 256 triples follow, one for each 8-bit level.
    std::u16string values = u" n 1 lut";
    for (int i = 0; i < 256; i++)
        values += u" " + utf16_number(i / 255.0) + u" " + utf16_number((255 - i) / 255.0) + u" 0.5";
    ASSERT_EQ(run(values), 0);
    for (int32_t x = 0; x < 16; x++)
    {
        const uint8_t *in = px8(source->output, x, 1), *out = px8(result->output, x, 1);
        EXPECT_EQ(out[2], in[2]);
        EXPECT_EQ(out[1], 255 - in[1]);
        // 0.5 * 255 = 127.5 rounds up to 128, whatever the input blue is.
        EXPECT_EQ(out[0], 128);
    }
}

TEST_F(color_lookup_test, n_without_d_is_a_3d_table_at_both_depths)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // The table is linear in each channel, so interpolating between its 3 grid levels gives
        // the exact inverse of red. That is why 8 bits are compared for equality, while 16 bits
        // may differ by one level.
        ASSERT_EQ(run(u" n 3" + inverting_red_table(3)), 0);
        for (int32_t x = 0; x < 16; x++)
            if (type == pixel_type_rgb24)
            {
                const uint8_t *in = px8(source->output, x, 4), *out = px8(result->output, x, 4);
                EXPECT_EQ(out[2], 255 - in[2]);
                EXPECT_EQ(out[1], in[1]);
                EXPECT_EQ(out[0], in[0]);
            }
            else
            {
                const uint16_t *in = px16(source->output, x, 4), *out = px16(result->output, x, 4);
                EXPECT_NEAR(out[2], 65535 - in[2], 1);
                EXPECT_NEAR(out[1], in[1], 1);
            }
    }
}

TEST_F(color_lookup_test, lines_whose_table_cannot_be_used_fail_with_the_reason)
{
    input(pixel_type_rgb24);
    struct
    {
        std::u16string rest;
        const char16_t *reason;
    } cases[] = {
        {u" d 1 n 257 lut 0 0 0", u"Lookup table size out of range"},
        {u" d 0 n 65536 lut 0 0 0", u"Lookup table size out of range"},
        {u" d 1 n -4 lut 0 0 0", u"Lookup table size out of range"},
        {u" d 1 n 2 lut 0 0 0 1 1 1", u"Lookup table values missing"},
        {u" d 0 n 3", u"Lookup table values missing"},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(run(c.rest), 1);
        EXPECT_EQ(std::u16string(result->error_text), c.reason);
        EXPECT_EQ(result->failed, 1);
    }
    ASSERT_EQ(run(u" d 0 n 2 lut 0 0 0 1 1 1"), 0);
    EXPECT_EQ(result->error_text[0], 0) << "a good line empties the error";
}

TEST_F(color_lookup_test, entries_outside_0_to_1_give_clamped_pixels)
{
    input(pixel_type_rgb24);
    // Both entries are equal, so every pixel gets the same result and the pixel chosen for the
    // check does not matter.
    ASSERT_EQ(run(u" d 0 n 2 lut -1 2 0.5 -1 2 0.5"), 0);
    EXPECT_EQ(px8(result->output, 2, 2)[2], 0);
    EXPECT_EQ(px8(result->output, 2, 2)[1], 255);
    std::u16string wild = u" d 1 n 2 lut";
    for (int i = 0; i < 8; i++)
        wild += u" -3 7 1e30";
    ASSERT_EQ(run(wild), 0);
    const uint8_t *p = px8(result->output, 5, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[0], 255);
}
