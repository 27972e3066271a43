// The Ruler: its defaults, typed fields and units, the scale it draws and where, its output
// types, and the command-line values it refuses with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/args.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/overlays/ruler.h"
#include "transformations/transformation_descriptor.h"

// Gives access to ruler_transformation, whose window steps read() needs to prepare a replay.
TRANSFORMATION_DESCRIPTOR(ruler);

namespace
{

// Fixture that reaches the ruler in two ways: read() stops after a line has been parsed into
// settings, while run() executes the whole transformation on a new image. Photo has no pixels
// until make_photo is called, so a test that draws calls it first.
class ruler_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }
    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    void make_photo(uint32_t type, int w, int h, double dpi, int value)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, w, h, dpi));
        // Sets every byte of the row, so all channels get the same value. For a float type only 0
        // makes a sensible pixel value. A test may call this again to replace the photo.
        for (int y = 0; y < h; y++)
            std::memset(photo->output.rows[y], value, size_t(photo->output.row_bytes));
    }

    ruler_settings read(const char16_t *line)
    {
        // Uses the replay path, so the settings come from a line exactly as they would without a
        // window.
        replay_run replay;
        EXPECT_FALSE(prepare_replay(&replay, ruler_transformation.window->steps, photo, nullptr));
        arg_list args;
        split_args(&args, line);
        EXPECT_FALSE(reset_transformation_settings(&replay.run, args.count, args.tokens, true));
        ruler_settings s;
        // Copied out because the replay is local and ends with this call. A byte copy is right
        // only while ruler_settings stays a plain struct.
        std::memcpy(&s, replay.run.settings, sizeof s);
        return s;
    }

    // Runs the line into a new image placed after photo and returns that image. Expected is the
    // entry's result, 0 for success and 1 for a refusal, whose reason is then in error_text. The
    // image stays in the tree until TearDown, so the returned pointer holds for the whole test.
    image *run(const std::u16string &line, uint8_t expected = 0)
    {
        image *made = nullptr;
        EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 0, 0, bypass_active, u"Ruler"));
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(run_entry_of(u"ruler")(photo, made, args.count, args.tokens), expected) << utf16_to_utf8(made->error_text);
        return made;
    }
};

// 1000 x 800 at 100 dpi: five inches from (249.75, 399.5), the band 12.5 pixels below the
// line, 32 steps of 3.125 pixels to the inch, major ticks 11 pixels long.
TEST_F(ruler_test, defaults_draw_the_scale_below_the_start_line)
{
    // The start falls on fractions of the last pixel index: 0.25 * 999 = 249.75 and 0.5 * 799 =
    // 399.5.
    make_photo(pixel_type_gray8, 1000, 800, 100.0, 255);
    const ruler_settings s = read(u"ruler 0");
    EXPECT_DOUBLE_EQ(s.length, 5.0);
    EXPECT_DOUBLE_EQ(s.cx0, 0.25);
    EXPECT_DOUBLE_EQ(s.width, 0.125);
    // 0.02 inch is 2 pixels at 100 dpi, wide enough for a tick to cover a whole pixel. The tick at
    // 349.75 spans 348.75 to 350.75, so column 350 is dark and 352 shows plain band.
    image *out = run(u"ruler 0 line_width 0.02");
    ASSERT_EQ(out->output.type, pixel_type_gray8);
    auto at = [&](int x, int y) { return int(out->output.rows[y][x]); };
    // A major tick at 349.75 reaches 11 pixels down; a minor one (k = 1) 2.75 pixels.
    EXPECT_LT(at(350, 391), 120);
    EXPECT_EQ(at(352, 391), 192);
    EXPECT_LT(at(253, 398), 150);
    EXPECT_EQ(at(253, 393), 192);
    // The band ends 12.5 pixels below the line; nothing beyond the ends.
    EXPECT_EQ(at(300, 380), 255);
    EXPECT_EQ(at(300, 402), 255);
    EXPECT_EQ(at(245, 395), 255);
    EXPECT_EQ(at(755, 395), 255);
    EXPECT_EQ(at(300, 388), 192);
}

TEST_F(ruler_test, colours_transparency_and_output_types)
{
    make_photo(pixel_type_gray8, 200, 100, 100.0, 40);
    // A line colour with unequal channels forces a gray photo to RGB output; a neutral one leaves
    // it gray.
    EXPECT_EQ(run(u"ruler 0 line_color ff")->output.type, pixel_type_rgb24);
    EXPECT_EQ(run(u"ruler 0 line_color 808080")->output.type, pixel_type_gray8);
    // Transparency is a fraction: at 1 the output must equal the photo in every pixel.
    EXPECT_TRUE(are_pixel_buffers_equal(&run(u"ruler 0 transparency 1")->output, &photo->output));
    image *half = run(u"ruler 0 transparency 0.5 angle 30");
    int mid = 0;
    // Half transparent, the band's 192 over the photo's 40 gives (192 + 40) / 2 = 116. Counting
    // such pixels avoids having to know where the band lies at 30 degrees.
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 200; x++)
            mid += half->output.rows[y][x] == 116;
    EXPECT_GT(mid, 100);
}

TEST_F(ruler_test, command_line_values_nothing_can_be_drawn_from_fail_with_a_reason)
{
    make_photo(pixel_type_rgb24, 100, 60, 100.0, 40);
    // Each case adds its keys to an otherwise default line. The last one passes the check on the
    // single division counts, as its different message shows, and fails on how fine they are
    // together.
    const struct
    {
        const char16_t *keys;
        const char16_t *error;
    } cases[] = {
        {u" units 4", u"Illegal ruler units"},
        {u" div2 0", u"Illegal number of divisions"},
        {u" major_unit 0", u"Illegal ruler length, width or major unit"},
        {u" length -1", u"Illegal ruler length, width or major unit"},
        {u" div1 9999 div2 9999 div3 9999", u"The ruler's divisions are too fine"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::u16string(run(std::u16string(u"ruler 0") + c.keys, 1)->error_text), c.error);
    // Without a resolution a length in inches cannot be turned into pixels.
    make_photo(pixel_type_rgb24, 100, 60, 0.0, 40);
    EXPECT_EQ(std::u16string(run(u"ruler 0 length 0.5", 1)->error_text), u"The image has no resolution");
    // Still at 0 dpi: units 0 needs no resolution, so this run must succeed.
    run(u"ruler 0 units 0 length 50 major_unit 10");
    make_photo(pixel_type_float_rgb, 10, 10, 100.0, 0);
    EXPECT_EQ(std::u16string(run(u"ruler 0", 1)->error_text), u"Illegal input image type");
}

TEST_F(ruler_test, typed_fields_units_and_compass)
{
    // The field functions work on bare settings, so no window or photo is needed; units and
    // resolution are the context they are given.
    ruler_settings s{};
    s.units = 1;
    s.input_resolution = 100;
    // The function returns true when it refuses a text. Fractions are accepted, so 1/8 becomes
    // 0.125.
    EXPECT_FALSE(apply_ruler_field(&s, ruler_field_checks[1], u"1/8"));
    EXPECT_DOUBLE_EQ(s.width, 0.125);
    EXPECT_TRUE(apply_ruler_field(&s, ruler_field_checks[1], u"0"));
    EXPECT_TRUE(apply_ruler_field(&s, ruler_field_checks[6], u"abc"));
    // The limit of 1000 is itself allowed; 1000.5 is over it.
    EXPECT_FALSE(apply_ruler_field(&s, ruler_field_checks[9], u"1000"));
    EXPECT_TRUE(apply_ruler_field(&s, ruler_field_checks[9], u"1000.5"));
    // Zero is legal for this field though refused for the width, so the lower limit belongs to
    // each field.
    EXPECT_FALSE(apply_ruler_field(&s, ruler_field_checks[2], u"0"));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], u"Illegal ruler width: 0");
    EXPECT_EQ(boxes[1], u"Illegal starting value: abc");
    EXPECT_EQ(boxes[2], u"Illegal line width: 1000.5");
    boxes.clear();

    // Still in units 1, inches. Converting to 3 multiplies every length by 25.4: 2 becomes 50.8
    // and 0.75 becomes 19.05. The major unit is a length too and must follow.
    s.length = 2, s.width = 0.125, s.left_margin = 1, s.right_margin = 0.5, s.top_margin = 0.25;
    s.bottom_margin = 0.75, s.line_width = 0.01, s.major_unit = 1;
    convert_ruler_units(&s, 3);
    EXPECT_EQ(s.units, 3);
    EXPECT_DOUBLE_EQ(s.length, 50.8);
    EXPECT_DOUBLE_EQ(s.left_margin, 25.4);
    EXPECT_NEAR(s.line_width, 0.254, 1e-12);
    EXPECT_DOUBLE_EQ(s.major_unit, 25.4);
    EXPECT_DOUBLE_EQ(s.bottom_margin, 19.05);

    // The compass starts at 270 degrees and the angle falls as the position grows: 2502 positions
    // are 90 degrees, giving 180. Since -90 and 270 are the same direction, position 0 comes back
    // as 270.
    EXPECT_EQ(ruler_angle_to_compass(-90), 0);
    EXPECT_EQ(ruler_angle_to_compass(180), 2502);
    EXPECT_DOUBLE_EQ(compass_to_ruler_angle(2502), 180);
    EXPECT_DOUBLE_EQ(compass_to_ruler_angle(0), 270);
}

} // namespace
