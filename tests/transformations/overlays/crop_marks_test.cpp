/*
 * Checks the crop marks transformation through its settings line, its typed fields and its
 * drawing. Settings start from their defaults and are written as a line, parsed back, or filled
 * from text fields, then passed with an input picture to make_crop_marks(), which fills the output
 * or a problem text. Lengths are kept in inches, so the expected pixel positions follow from the
 * input's 300 dpi. Rows count from the bottom, and colour pixels are stored blue first.
 */
#include "transformations/overlays/crop_marks_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/args.h"
#include "image/image_record.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"

namespace
{

uint32_t crop_marks_pixel(const pixel_buffer *b, int x, int y) // 0xRRGGBB, or the gray level
{
    if (b->type == pixel_type_gray8)
        return b->rows[y][x];
    const uint8_t *p = b->rows[y] + 3 * x;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

} // namespace

TEST(crop_marks, the_line_reads_back)
{
    crop_marks_settings s;
    s.line[0] = 255;
    s.margin = -0.1;
    char16_t line[400];
    format_crop_marks_settings(&s, 1, 1, line, 400);
    EXPECT_EQ(std::u16string(line), u"crop_marks 0 units 1 border_color ffffff line_color ff linelength 0.5 "
                                    u"linewidth 0.01 setback 0.25 margin -0.1 display 1 auto_preview 1");
    crop_marks_settings back;
    arg_list args;
    split_args(&args, u"crop_marks 0 units 3 line_color ff linelength 2000 margin -0.1 border_color zz");
    parse_crop_marks_settings(args.count, args.tokens, &back);
    EXPECT_EQ(back.units, 3);
    EXPECT_EQ(back.line[0], 255);
    EXPECT_EQ(back.linelength, 2000) << "the line is not clamped";
    EXPECT_EQ(back.border[1], 255) << "a bad colour keeps the old one";
}

TEST(crop_marks, typed_fields_in_every_unit)
{
    // The four texts are line length, line thickness, setback and margin. The expected length is
    // in inches: 25.4 in units 3 and 2.54 in units 2 are both 1.0, and 150 pixels at 300 dpi are
    // 0.5.
    const struct
    {
        int units;
        const char16_t *texts[4];
        const char16_t *message; // null: accepted
        double length;
    } cases[] = {
        {3, {u"25.4", u"0.254", u"6.35", u"0"}, nullptr, 1.0},
        {0, {u"150", u"3", u"75", u"0"}, nullptr, 0.5},
        {2, {u"2.54", u"0", u"0", u"-2.54"}, nullptr, 1.0},
        {1, {u"1001", u"0", u"0", u"0"}, u"Error: Line length out of range (0.0 .. 1000.0): 1001", 0.5},
        {3, {u"1", u"x", u"0", u"0"}, u"Error: Illegal line thickness value: x", 0.5},
        {1, {u"1", u"0", u"-1", u"0"}, u"Error: Setback out of range (0.0 .. 1000.0): -1", 0.5},
        {1, {u"1", u"0", u"0", u"-1001"}, u"Error: Margin out of range (-1000.0 .. 1000.0): -1001", 0.5},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.texts[0]));
        crop_marks_settings s;
        s.units = c.units;
        message_capture messages;
        EXPECT_EQ(check_crop_marks_fields(c.texts, 300, &s), c.message != nullptr);
        if (c.message)
            EXPECT_EQ(messages.texts, std::vector<std::u16string>{c.message});
        // A refused field stores nothing, not even a good one before it: in the row with thickness
        // x the length text 1 is valid, yet the default 0.5 stays.
        EXPECT_NEAR(s.linelength, c.length, 1e-12);
    }
    char16_t text[40];
    format_crop_marks_length(0.5, 0, 300, false, text, 40);
    EXPECT_EQ(std::u16string(text), u"150");
}

TEST(crop_marks, marks_at_300_dpi)
{
    test_buffer in(pixel_type_gray8, 100, 60, 300);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 100; x++)
            in.b.rows[y][x] = 128;
    crop_marks_settings s;
    test_buffer out;
    char16_t problem[image_text_size] = {};
    ASSERT_EQ(make_crop_marks(&s, in.get(), out.get(), problem), 0);
    ASSERT_EQ(out.b.type, pixel_type_gray8) << "black on white keeps a gray image gray";
    // Each side grows by the 0.5 inch line and the 0.25 inch setback: 150 + 75 = 225 pixels, so
    // the image starts at (225, 225).
    ASSERT_EQ(out.b.width, 100 + 450);
    ASSERT_EQ(out.b.height, 60 + 450);
    EXPECT_EQ(crop_marks_pixel(out.get(), 225, 225), 128u);
    // The near vertical mark left of the image: columns 221..224, rows 0..149 from the bottom.
    for (int x = 219; x <= 226; x++)
        EXPECT_EQ(crop_marks_pixel(out.get(), x, 100), x >= 221 && x <= 224 ? 0u : x >= 225 ? 255u : 255u) << x;
    EXPECT_EQ(crop_marks_pixel(out.get(), 222, 149), 0u) << "150 long";
    EXPECT_EQ(crop_marks_pixel(out.get(), 222, 150), 255u) << "75 short of the corner";
    // The horizontal mark below the image's left edge: rows 221..224 from the left edge to 149.
    EXPECT_EQ(crop_marks_pixel(out.get(), 0, 222), 0u);
    EXPECT_EQ(crop_marks_pixel(out.get(), 149, 222), 0u);
    EXPECT_EQ(crop_marks_pixel(out.get(), 150, 222), 255u);
    // The far marks start one column past the image: columns 326..329 above it.
    EXPECT_EQ(crop_marks_pixel(out.get(), 326, 500), 0u);
    // The image covers columns 225..324, so column 325 stays blank before this mark, while the
    // near mark ends right beside the image.
    EXPECT_EQ(crop_marks_pixel(out.get(), 329, 500), 0u);
    EXPECT_EQ(crop_marks_pixel(out.get(), 330, 500), 255u);

    s.line[0] = 255;
    ASSERT_EQ(make_crop_marks(&s, in.get(), out.get(), problem), 0);
    EXPECT_EQ(out.b.type, pixel_type_rgb24) << "a red line makes it colour";
    EXPECT_EQ(crop_marks_pixel(out.get(), 222, 100), 0xFF0000u);
    EXPECT_EQ(crop_marks_pixel(out.get(), 300, 250), 0x808080u);

    // -0.8 inch is -240 pixels, more than the 225 the line and setback add.
    s.margin = -0.8;
    EXPECT_EQ(make_crop_marks(&s, in.get(), out.get(), problem), 1);
    EXPECT_EQ(std::u16string(problem), u"The margin leaves no room for the border");
    // The settings still hold the impossible margin, so the expected text also shows that the type
    // is checked before the margin.
    test_buffer wrong(pixel_type_float_rgb, 4, 4, 300);
    EXPECT_EQ(make_crop_marks(&s, wrong.get(), out.get(), problem), 1);
    EXPECT_EQ(std::u16string(problem), u"Illegal input image type");
}
