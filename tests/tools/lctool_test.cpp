// The Levels and Color Tool: the automatic limits, strokes painting the mask in its three
// modes, "Apply To" at threshold 0, the adjustment pass equal to a full replay, gray inputs
// widened only by a tint, and the settings text in both versions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "image/image_tree.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tools/lctool.h"
#include "transformations/tone/levels_and_color.h"

namespace
{

// A uniform picture of type with the colour (r, g, b) (gray takes r).
void lc_picture(pixel_buffer *b, uint32_t type, int r, int g, int bl, int w = 60, int h = 40)
{
    ASSERT_FALSE(alloc_pixel_buffer(b, type, w, h, 72));
    const int rgb[3] = {bl, g, r};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (type == pixel_type_gray8)
                b->rows[y][x] = uint8_t(r);
            else
                for (int c = 0; c < 3; c++)
                    b->rows[y][3 * x + c] = uint8_t(rgb[c]);
}

// An engine of the tool on in, with a line read as the run entry reads it.
struct lc_run
{
    pixel_buffer out{};
    brush_engine e;

    lc_run(const pixel_buffer *in, const std::u16string &line)
    {
        init_brush_engine(&e, &lctool_tool_kind, nullptr, in, &out);
        arg_list args;
        split_args(&args, line.c_str());
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
        free_args(&args);
    }
    ~lc_run() { free_pixel_buffer(&out); }
};

// One stroke of a hard round brush of radius 5 at the middle of a 60 x 40 image, with the
// stroke's mode, transparency and Apply To.
std::u16string lc_stroke(int index, int mode, int transparency, int apply_to = 0, int threshold = 32)
{
    char16_t text[160];
    format_text(text, 160, u" stroke%d 5 %d 0 0.25 0 0 0 1 0 0 %d %d %d 0 0 1 0.5 0.5", index, transparency, mode,
                apply_to, threshold);
    return text;
}

} // namespace

TEST(lctool, automatic_limits_skip_one_ten_thousandth_at_each_end)
{
    // 100 x 100 gray: one pixel at 0, one at 255, the rest 50..200 by rows.
    pixel_buffer in{};
    ASSERT_FALSE(alloc_pixel_buffer(&in, pixel_type_gray8, 100, 100, 72));
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++)
            in.rows[y][x] = uint8_t(50 + y * 150 / 99);
    in.rows[0][0] = 0, in.rows[99][99] = 255;
    lc_run run(&in, u"lctool 1");
    int32_t low = -1, high = -1;
    compute_lctool_auto_range(&run.e, true, &low, &high);
    EXPECT_EQ(low, 50) << "one pixel of 10000 is not more than 10000 / 10000";
    EXPECT_EQ(high, 200);
    EXPECT_EQ(get_lctool_adjustment(&run.e)->v1, 50);
    free_pixel_buffer(&in);
}

TEST(lctool, strokes_accumulate_keep_the_largest_or_remove)
{
    pixel_buffer in{};
    lc_picture(&in, pixel_type_rgb24, 200, 150, 100);
    // Transparency 50: every dab is 128 at the centre.
    const struct
    {
        int mode;
        int expected;
    } cases[] = {{0, 255}, {1, 128}};
    for (const auto &c : cases)
    {
        lc_run run(&in, u"lctool 1 nx 60 ny 40 nstrokes 3" + lc_stroke(1, c.mode, 50) + lc_stroke(2, c.mode, 50));
        ASSERT_FALSE(process_brush_strokes(&run.e));
        EXPECT_NEAR(get_lctool_mask(&run.e)->rows[20][30], c.expected, 1) << "mode " << c.mode;
    }
    lc_run removed(&in, u"lctool 1 nx 60 ny 40 nstrokes 3" + lc_stroke(1, 0, 0) + lc_stroke(2, 2, 50));
    ASSERT_FALSE(process_brush_strokes(&removed.e));
    EXPECT_NEAR(get_lctool_mask(&removed.e)->rows[20][30], 127, 1);
    EXPECT_EQ(get_lctool_mask(&removed.e)->rows[20][45], 0) << "off the stroke";
    free_pixel_buffer(&in);
}

TEST(lctool, a_picked_cast_turns_gray_where_painted_and_similar_pixels_at_threshold_zero_paint_nothing)
{
    pixel_buffer in{};
    lc_picture(&in, pixel_type_rgb24, 200, 150, 100);
    // Remove the cast colour, add its luma gray (what a click on the input sets).
    const std::u16string head = u"lctool 1 nx 60 ny 40 add_color a0a0a0 remove_color 6496c8 nstrokes 2";
    lc_run run(&in, head + lc_stroke(1, 0, 0));
    ASSERT_FALSE(process_brush_strokes(&run.e));
    const uint8_t *painted = run.out.rows[20] + 3 * 30;
    EXPECT_NEAR(painted[0], painted[2], 1) << "blue and red meet";
    EXPECT_NEAR(painted[1], painted[2], 1);
    EXPECT_EQ(run.out.rows[20][3 * 50 + 2], 200) << "unpainted pixels keep the cast";

    lc_run none(&in, head + lc_stroke(1, 0, 0, 1, 0));
    ASSERT_FALSE(process_brush_strokes(&none.e));
    EXPECT_EQ(none.out.rows[20][3 * 30 + 2], 200);
    EXPECT_EQ(get_lctool_mask(&none.e)->rows[20][30], 0);
    free_pixel_buffer(&in);
}

TEST(lctool, the_adjustment_pass_equals_a_full_replay)
{
    pixel_buffer in{};
    ASSERT_FALSE(alloc_pixel_buffer(&in, pixel_type_rgb24, 60, 40, 72));
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 180; x++)
            in.rows[y][x] = uint8_t((x * 7 + y * 13) & 255);
    lc_run run(&in, u"lctool 1 nx 60 ny 40 nstrokes 2" + lc_stroke(1, 0, 30));
    ASSERT_FALSE(process_brush_strokes(&run.e));
    levels_and_color_settings *a = get_lctool_adjustment(&run.e);
    a->brightness = 40, a->saturation = -30, a->add[0] = 200;
    ASSERT_FALSE(refresh_lctool_adjustment(&run.e));
    pixel_buffer pass{};
    ASSERT_FALSE(copy_pixel_buffer(&run.out, &pass));
    ASSERT_FALSE(process_brush_strokes(&run.e));
    for (int y = 0; y < 40; y++)
        ASSERT_EQ(std::vector<uint8_t>(pass.rows[y], pass.rows[y] + 180),
                  std::vector<uint8_t>(run.out.rows[y], run.out.rows[y] + 180))
            << "row " << y;
    free_pixel_buffer(&pass);
    free_pixel_buffer(&in);
}

TEST(lctool, gray_stays_gray_unless_the_colours_tint_it)
{
    pixel_buffer in{};
    lc_picture(&in, pixel_type_gray8, 120, 0, 0);
    lc_run plain(&in, u"lctool 1 nx 60 ny 40 nstrokes 2" + lc_stroke(1, 0, 0));
    ASSERT_FALSE(process_brush_strokes(&plain.e));
    EXPECT_EQ(plain.out.type, pixel_type_gray8);
    lc_run tinted(&in, u"lctool 1 nx 60 ny 40 add_color ffffff remove_color ffc0ff nstrokes 2" + lc_stroke(1, 0, 0));
    ASSERT_FALSE(process_brush_strokes(&tinted.e));
    ASSERT_EQ(tinted.out.type, pixel_type_rgb24);
    EXPECT_GT(tinted.out.rows[20][3 * 30 + 1], tinted.out.rows[20][3 * 30 + 2]) << "green gains 255 / 192";
    EXPECT_EQ(tinted.out.rows[20][3 * 50 + 1], 120) << "unpainted stays the gray";
    free_pixel_buffer(&in);
}

TEST(lctool, lines_write_back_the_same_and_older_lines_read_their_keys)
{
    pixel_buffer in{};
    lc_picture(&in, pixel_type_rgb24, 200, 150, 100);
    lc_run first(&in, u"lctool 1 nx 60 ny 40 brightness 20 saturation 10 nstrokes 3" + lc_stroke(1, 0, 30) +
                          lc_stroke(2, 2, 10, 2, 40));
    const std::u16string line = write_brush_tool_line(&first.e, false);
    EXPECT_EQ(line.rfind(u"lctool 1 nx 60 ny 40 amount ", 0), 0u);
    EXPECT_NE(line.find(u" sync_scroll 1 mask_histogram 0 nstrokes 3 brush_radius 20"), std::u16string::npos);
    EXPECT_NE(line.find(u" stroke2 5 10 0 0.25 0 0 0 1 0 0 2 2 40 0 0 1 "), std::u16string::npos);
    arg_list args;
    split_args(&args, line.c_str());
    lc_run again(&in, u"lctool 1");
    parse_brush_tool_line(&again.e, args.count, args.tokens, true, false);
    free_args(&args);
    EXPECT_EQ(write_brush_tool_line(&again.e, false), line);
    EXPECT_EQ(write_brush_tool_line(&again.e, true).find(u" stroke1"), std::u16string::npos) << "Default: no strokes";

    // Version 0: v1 and v2, colorbal as the remove colour with a 155 gray add colour, no curve.
    lc_run old(&in, u"lctool 0 nx 60 ny 40 v1 10 v2 240 colorbal 6496c8 use_curve 1 nstrokes 2 pstroke1 5 0 0 0.25 0 0 "
                    u"0 0 0 1 0.5 0.5");
    const levels_and_color_settings *a = get_lctool_adjustment(&old.e);
    EXPECT_EQ(a->v1, 10);
    EXPECT_EQ(a->v2, 240);
    EXPECT_EQ(a->remove[0], 200);
    EXPECT_EQ(a->add[1], 155);
    EXPECT_EQ(a->use_curve, 0);
    ASSERT_EQ(old.e.strokes.size(), 2u);
    EXPECT_EQ(old.e.strokes[1].x.size(), 1u);
    free_pixel_buffer(&in);
}

// The tool's tone numbers: the contrast curve's bends, the saturation slopes and the brightness
// table's limits, midtones and contrast spline.
TEST(lctool, contrast_saturation_and_brightness_tables_keep_their_numbers)
{
    struct bend
    {
        double v, c, expected;
    } bends[] = {{0.25, -50, 0.1017}, {0.5, -50, 0.2829}, {0.75, -50, 0.5392}, {0.25, 50, 0.4608},
                 {0.5, 50, 0.7171},   {0.75, 50, 0.8983},  {0.3, 0, 0.3},      {-0.1, 50, 0},
                 {1.2, -50, 1}};
    for (const bend &b : bends)
        EXPECT_NEAR(apply_contrast_curve(b.v, b.c), b.expected, 5e-4) << b.v << " at " << b.c;

    // Saturation slopes k = tan((q + 1) pi / 4), q = s|s|: -50 gives 0.6682, +50 1.4966, +99 63.98.
    struct slope
    {
        double percent;
        int level, expected;
    } slopes[] = {{-50, 200, 134}, {50, 100, 150}, {99, 3, 192}, {99, 4, 255}, {0, 77, 77}, {-100, 255, 0},
                  {100, 1, 255}};
    uint8_t table8[256];
    for (const slope &sl : slopes)
    {
        fill_saturation_table8(table8, sl.percent);
        EXPECT_EQ(table8[sl.level], sl.expected) << sl.percent << " at " << sl.level;
    }

    auto s = std::make_unique<levels_and_color_settings>();
    auto t = std::make_unique<levels_and_color_tables>();
    set_levels_and_color_defaults(s.get());
    // Limits 20 and 230 stretched to 0 and 255: the ends flat, 125 at 127.5 rounded up.
    s->v1 = 0, s->v2 = 255;
    build_tone_tables(s.get(), 20, 230, t.get());
    EXPECT_EQ(t->tone8[0], 0);
    EXPECT_EQ(t->tone8[20], 0);
    EXPECT_EQ(t->tone8[125], 128);
    EXPECT_EQ(t->tone8[230], 255);
    EXPECT_EQ(t->tone8[255], 255);
    // Midtones at either end make the table the output low or high.
    s->v1 = 10, s->v2 = 240;
    s->brightness = -100;
    build_tone_tables(s.get(), 20, 230, t.get());
    EXPECT_EQ(t->tone8[0], 10);
    EXPECT_EQ(t->tone8[255], 10);
    s->brightness = 100;
    build_tone_tables(s.get(), 20, 230, t.get());
    EXPECT_EQ(t->tone8[128], 240);
    // Contrast +-100 bends the identity through (32, 32 -+ 32) and (223, 223 +- 32).
    s->brightness = 0, s->v1 = 0, s->v2 = 255;
    s->contrast = 100;
    build_tone_tables(s.get(), 0, 255, t.get());
    EXPECT_EQ(t->tone8[0], 0);
    EXPECT_EQ(t->tone8[32], 0);
    EXPECT_EQ(t->tone8[223], 255);
    EXPECT_EQ(t->tone8[255], 255);
    s->contrast = -100;
    build_tone_tables(s.get(), 0, 255, t.get());
    EXPECT_EQ(t->tone8[32], 64);
    EXPECT_EQ(t->tone8[223], 191);
    // With the curve in use the contrast is ignored.
    s->use_curve = 1;
    s->curve = {2, 1, {0, 255}, {255, 0}};
    s->contrast = 50;
    build_tone_tables(s.get(), 0, 255, t.get());
    for (int i : {0, 32, 128, 223, 255})
        EXPECT_EQ(t->tone8[i], 255 - i) << "the curve alone";
}

TEST(lctool, the_version_warnings_name_its_settings_file)
{
    pixel_buffer in{};
    lc_picture(&in, pixel_type_rgb24, 90, 90, 90);
    message_capture messages;
    const struct
    {
        const char16_t *line;
        const char16_t *warning; // empty: none
    } cases[] = {
        {u"lctool 1", u""},
        {u"lctool 2", u"Warning: Levels and Color Tool settings file was created for a newer version of Lumora -- "
                      u"some settings may be ignored"},
        {u"lctool 0", u"Warning: Levels and Color Tool settings file was created for an older version of Lumora -- "
                      u"some settings may assigned default values"},
        {u"lctool v2", u"Warning: Levels and Color Tool settings file has invalid version number: v2"},
    };
    for (const auto &c : cases)
    {
        messages.texts.clear();
        lc_run run(&in, c.line);
        EXPECT_EQ(messages.texts, c.warning[0] ? std::vector<std::u16string>{c.warning} : std::vector<std::u16string>{})
            << utf16_to_utf8(c.line);
    }
    free_pixel_buffer(&in);
}
