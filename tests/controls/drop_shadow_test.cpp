/*
 * Checks the drop shadow calculations without any window, from the text form of the settings to
 * the finished composite. Offset and softness are percentages of a scale passed with each call,
 * which turns them into whole pixels. The functions that can fail return true on failure, so
 * ASSERT_FALSE marks success. Within a test the settings and output buffers are reused, so each
 * step builds on the values set before it.
 */
#include "controls/drop_shadow.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/controls/control_test_support.h"
#include "image/pixel_buffer.h"
#include "tests/support/test_buffer.h"

namespace
{

// Offset, softness and colour stay zero, so these settings draw no shadow until a test gives an
// offset or a softness.
drop_shadow_settings text_defaults()
{
    drop_shadow_settings s{};
    s.angle = -45.0;
    s.transparency = 50.0;
    return s;
}

} // namespace

TEST(drop_shadow, text_form_round_trips)
{
    drop_shadow_settings s = text_defaults();
    char16_t text[drop_shadow_text_size];
    format_drop_shadow(text, drop_shadow_text_size, &s);
    EXPECT_EQ(std::u16string(text), u"-45.0000 0.0000 0.0000 50.0000 0");
    // The keyword stands third here, so the parser has to find it among the tokens.
    split_line line(u"text 1 shadow " + std::u16string(text));
    drop_shadow_settings back{};
    // A nonzero red beforehand proves that the parser writes the colour.
    back.r = 9;
    ASSERT_FALSE(parse_drop_shadow_arg(line.count(), line.tokens(), u"shadow", &back));
    EXPECT_EQ(back.angle, -45.0);
    EXPECT_EQ(back.transparency, 50.0);
    EXPECT_EQ(back.r, 0);
    split_line colored(u"shadow 10 20 30 40 ff8000");
    ASSERT_FALSE(parse_drop_shadow_arg(colored.count(), colored.tokens(), u"shadow", &back));
    // The hex colour holds blue in its high byte and red in its low one: ff8000 is blue 255, green
    // 128, red 0.
    EXPECT_EQ(back.r, 0);
    EXPECT_EQ(back.g, 0x80);
    EXPECT_EQ(back.b, 0xff);
    EXPECT_EQ(back.offset, 30.0);
    // In turn: a value too few, a word for a number, a colour that is not hex, a number too large
    // for a double, and a missing keyword.
    for (const char16_t *bad :
         {u"shadow 1 2 3 4", u"shadow 1 2 x 4 0", u"shadow 1 2 3 4 zz", u"shadow 1e999 2 3 4 0", u"other 1 2 3 4 0"})
    {
        split_line l(bad);
        drop_shadow_settings t = text_defaults();
        EXPECT_TRUE(parse_drop_shadow_arg(l.count(), l.tokens(), u"shadow", &t)) << utf16_to_utf8(bad);
        // A failed parse leaves the angle as it was, even where the first number was good.
        EXPECT_EQ(t.angle, -45.0);
    }
}

TEST(drop_shadow, geometry_and_extent)
{
    drop_shadow_settings s = text_defaults();
    int extent = -1;
    EXPECT_FALSE(get_drop_shadow_extent(&s, 100.0, &extent)); // offset 0, softness 0
    EXPECT_EQ(extent, 0);
    s.offset = 10.0;
    // Full transparency hides the shadow, so it needs no room despite its offset.
    s.transparency = 100.0;
    EXPECT_FALSE(get_drop_shadow_extent(&s, 100.0, &extent));
    EXPECT_EQ(extent, 0);
    s.transparency = 50.0;
    s.softness = 20.0;
    EXPECT_TRUE(get_drop_shadow_extent(&s, 100.0, &extent));
    // The offset is 10% of 100. Softness 20 gives radius 2, and two blur passes each reach that
    // far: 10 + 4 = 14.
    EXPECT_EQ(extent, 10 + 2 * 2);
    drop_shadow_geometry g;
    get_drop_shadow_geometry(&s, 100.0, &g);
    // 10 x sin 45 is 7.07, cut to 7. A positive shift moves the shadow towards lower columns and
    // rows, so -7 goes right.
    EXPECT_EQ(g.shift_x, -7); // -45 degrees: down and to the right
    EXPECT_EQ(g.shift_y, 7);
    EXPECT_EQ(g.opacity, 128); // 50 x 2.55 falls just below 127.5
    s.angle = 0.0;
    get_drop_shadow_geometry(&s, 100.0, &g);
    EXPECT_EQ(g.shift_x, 0);
    EXPECT_EQ(g.shift_y, 10);
    s.angle = 90.0;
    get_drop_shadow_geometry(&s, 100.0, &g);
    EXPECT_EQ(g.shift_x, 10);
    EXPECT_EQ(g.shift_y, 0);
    // Values beyond the scale are held to it.
    s.offset = 1e300;
    // The product overflows a double, so it has to be limited before it becomes an int.
    get_drop_shadow_geometry(&s, 1e300, &g);
    EXPECT_EQ(g.shift_x, 10000000);
}

TEST(drop_shadow, box_blur)
{
    const uint8_t a[] = {10, 20, 30, 40};
    uint8_t out[5];
    box_blur_row(a, out, 4, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
    const uint8_t b[] = {0, 30, 0, 30, 0};
    box_blur_row(b, out, 5, 1);
    // The window shrinks at the ends, so the outer values keep their own: the second is (0 + 30 +
    // 0) / 3 = 10, the middle (30 + 0 + 30) / 3 = 20.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 10, 20, 10, 0}));
    // A radius too large for the row is reduced to fit.
    box_blur_row(b, out, 5, 9);
    // Radius 9 drops to 2, the most that fits around the middle of five: 60 / 5 = 12.
    EXPECT_EQ(out[2], 12);
    EXPECT_EQ(out[0], 0);
}

TEST(drop_shadow, text_mask_is_the_shifted_blurred_coverage_minus_the_object)
{
    test_buffer coverage(pixel_type_gray8, 40, 40, 100.0);
    coverage.b.rows[20][20] = 255;
    drop_shadow_settings s = text_defaults();
    s.angle = 0.0;
    s.offset = 10.0;
    s.transparency = 0.0;
    test_buffer mask;
    ASSERT_FALSE(make_drop_shadow_mask(&coverage.b, &mask.b, &s, 100.0));
    ASSERT_EQ(mask.b.type, pixel_type_gray8);
    // The shift of 10 is subtracted from the row: 20 becomes 10.
    EXPECT_EQ(mask.b.rows[10][20], 255);
    EXPECT_EQ(mask.b.rows[20][20], 0);
    s.softness = 10.0; // radius 1: the dot spreads over 3 x 3, blurred twice
    ASSERT_FALSE(make_drop_shadow_mask(&coverage.b, &mask.b, &s, 100.0));
    EXPECT_EQ(mask.b.rows[10][20], 255 / 3 / 3); // each pass of radius 1 spreads a third
    EXPECT_GT(mask.b.rows[10][20], mask.b.rows[10][22]);
    // Two passes of radius 1 reach two columns, to 22, so 24 stays empty.
    EXPECT_EQ(mask.b.rows[10][24], 0);
    s.offset = 0.0;
    s.softness = 0.0;
    ASSERT_FALSE(make_drop_shadow_mask(&coverage.b, &mask.b, &s, 100.0));
    // With nothing to draw the call succeeds but leaves the mask without a type, so callers must
    // check the type before reading rows.
    EXPECT_EQ(mask.b.type, pixel_type_none);
}

TEST(drop_shadow, compositing)
{
    test_buffer image(pixel_type_gray8, 30, 30, 100.0);
    test_buffer coverage(pixel_type_gray8, 30, 30, 100.0);
    for (int r = 0; r < 30; r++)
        for (int c = 0; c < 30; c++)
            image.b.rows[r][c] = 255;
    coverage.b.rows[20][5] = 255;
    drop_shadow_settings s = text_defaults();
    s.angle = 90.0; // to the left
    s.offset = 10.0;
    test_buffer out;
    ASSERT_FALSE(composite_drop_shadow(&image.b, &coverage.b, &out.b, &s, 30.0, false));
    ASSERT_EQ(out.b.type, pixel_type_gray8);
    // 10% of 30 is 3 pixels, so the shadow of column 5 falls on column 2. Opacity 128 leaves 255 -
    // 128 = 127 of the white.
    EXPECT_EQ(out.b.rows[20][2], 127); // black at half opacity over white
    EXPECT_EQ(out.b.rows[20][5], 255); // no shadow under the object
    EXPECT_EQ(out.b.rows[20][8], 255);
    // A coloured shadow makes the output RGB; the 16-bit flag makes it 48-bit.
    s.r = 255;
    s.transparency = 0.0;
    ASSERT_FALSE(composite_drop_shadow(&image.b, &coverage.b, &out.b, &s, 30.0, true));
    ASSERT_EQ(out.b.type, pixel_type_rgb48);
    // Rows are addressed as bytes; each pixel is three 16-bit samples in the order blue, green,
    // red, so this is column 2.
    const uint16_t *px = reinterpret_cast<const uint16_t *>(out.b.rows[20]) + 3 * 2;
    EXPECT_EQ(px[2], 65535);
    EXPECT_EQ(px[1], 0);
    // The shadow may fall outside the image; sizes that differ fail.
    s.offset = 90.0;
    // 90% of 30 is 27 pixels, which carries the dot past the edge; that still counts as success.
    ASSERT_FALSE(composite_drop_shadow(&image.b, &coverage.b, &out.b, &s, 30.0, false));
    test_buffer small(pixel_type_gray8, 10, 10, 100.0);
    EXPECT_TRUE(composite_drop_shadow(&image.b, &small.b, &out.b, &s, 30.0, false));
    // No shadow: a copy.
    s.transparency = 100.0;
    ASSERT_FALSE(composite_drop_shadow(&image.b, &coverage.b, &out.b, &s, 30.0, false));
    // The colour is still red, but with no shadow drawn the output keeps the image's gray type.
    EXPECT_EQ(out.b.type, pixel_type_gray8);
    EXPECT_EQ(out.b.rows[20][2], 255);
}
