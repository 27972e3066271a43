// The mask text: every kind written and read back, geometry that follows the image size, and
// texts that must be refused without harm.
#include <gtest/gtest.h>

#include <string>

#include "foundation/batch_state.h"
#include "foundation/session.h"
#include "foundation/text_file.h"
#include "masks/mask_text.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_buffer.h"

namespace
{

// Non-default settings for a kind, as the tools would leave them, then the record.
void record_kind(mask_window_state *s, int kind)
{
    // Seven and 32 share no factor, so the 32 kinds get 32 different tools; kind 5 gives 35 % 32 =
    // 3. Tool and kind agree just for 0 and 16, so a mix-up of the two would show.
    s->current_kind = (kind * 7) % 32;
    s->combine_mode = kind % 4;
    switch (kind)
    {
    case mask_op_freehand:
    case mask_op_polygon:
    case mask_op_spline:
        // The last argument is -1 for outline points, while the paint points further down carry a
        // value between 0 and 1 there.
        append_mask_point(&s->point_list, 10, 5, -1);
        append_mask_point(&s->point_list, 80, 12.5, -1);
        append_mask_point(&s->point_list, 40, 45, -1);
        break;
    case mask_op_rectangle:
    case mask_op_oval:
        s->shape_x0 = 5, s->shape_y0 = 10, s->shape_x1 = 90, s->shape_y1 = 40, s->shape_angle = 0.25;
        break;
    case mask_op_feather: s->feather_width = -12, s->feather_falloff = 2, s->feather_corners = 1; break;
    case mask_op_blur: s->blur_radius = 3; break;
    case mask_op_color_range:
        s->range_colorspace = 2, s->range_sample[0] = 10, s->range_sample[1] = 20, s->range_sample[2] = 30;
        for (int i = 0; i < 12; i++)
            s->range_limits[i] = 50 * i + 1;
        break;
    case mask_op_paint:
        s->paint_pressure = 1, s->paint_apply_to = 2, s->paint_radius = 7.5, s->paint_transparency = 12;
        s->paint_softness = 40, s->paint_spacing = 10, s->paint_threshold = 3, s->paint_accumulate = 0;
        append_mask_point(&s->point_list, 20, 20, 0.25);
        append_mask_point(&s->point_list, 30, 25, 0.75);
        break;
    case mask_op_curve:
        s->curve_channel = 6;
        s->curve_mask_curve.count = 3, s->curve_mask_curve.x[1] = 100, s->curve_mask_curve.y[1] = 30;
        s->curve_mask_curve.x[2] = 255, s->curve_mask_curve.y[2] = 255;
        break;
    case mask_op_flood_fill:
        s->flood_x = 20, s->flood_y = 10, s->flood_x1 = 60, s->flood_y1 = 30, s->flood_threshold = 12.5;
        break;
    case mask_op_separate: s->separate.off[3] = 0, s->separate.rgb[3][0] = 200, s->separate.rgb[3][1] = 100; break;
    case mask_op_texture: s->texture_method = 1, s->texture_size = 4, s->texture_thresh0 = 9; break;
    case mask_op_linear_gradient:
    case mask_op_oval_gradient:
        s->shape_x0 = 10, s->shape_y0 = 5, s->shape_x1 = 70, s->shape_y1 = 45;
        s->oval_gradient_angle = 0.5, s->oval_gradient_roundness = 0.75, s->oval_gradient_shape = 1;
        s->gradient_colorline.position[1] = 0.8;
        break;
    case mask_op_remove_pinholes: s->speck_size = 4, s->pinhole_threshold = 9, s->pinhole_remove = 1; break;
    case mask_op_median: s->median_radius = 2.5, s->median_threshold = 0.5; break;
    case mask_op_brightness_curve:
        s->brightness_curve.count = 2, s->brightness_curve.y[0] = 20, s->brightness_curve.y[1] = 230;
        break;
    case mask_op_hue_saturation: s->huesat.weight[2] = 0.5, s->huesat.range[1] = 9000; break;
    case mask_op_hs_histogram:
        s->hs.selection[0] = 0x80, s->hs.selection[102] = 0x80, s->hs.blur = 0, s->hs.colorspace = 1;
        s->hs.thresh[2] = 100, s->hs.expand = 2.5, s->hs.display = 3;
        break;
    case mask_op_hue_difference: s->hdiff.hw = 100, s->hdiff.hb = 3000, s->hdiff.vb = 10, s->hdiff.strength = 2; break;
    case mask_op_sample_match:
        s->touch.count = 2, s->touch.current = 1, s->touch.feather = 3;
        s->touch.x[0] = 12, s->touch.y[1] = 30, s->touch.inner[1] = 44, s->touch.mode[0] = 2;
        s->touch.tthresh[1] = 70;
        break;
    default: break;
    }
    // The call returns false on success. ASSERT leaves this helper but not the calling test, so a
    // failing kind skips the reset below and the loop goes on; the count of 32 records catches it
    // there.
    ASSERT_FALSE(record_mask_operation(s, kind)) << kind;
    // The outline and paint cases append to one shared point list, so points left behind would end
    // up in the next kind's record.
    reset_pending_shape(s);
}

TEST(mask_text, every_kind_reads_back_as_written_and_holds_no_quote)
{
    message_capture messages;
    // Fractions are taken of size - 1, here 100 and 50, so the rectangle's 5, 10, 90, 40 become
    // 0.05, 0.2, 0.9, 0.8. Such short decimals help the second writing to match the first.
    test_buffer base(pixel_type_rgb24, 101, 51);
    test_mask_state a(base.get());
    a.s->hs.blur = 0;
    for (int kind = 0; kind < mask_operation_kind_count; kind++)
        record_kind(a.s, kind);
    ASSERT_EQ(a.records(), 32);
    const std::u16string text = a.text();
    EXPECT_EQ(text.find_first_of(u"\u2033\u2034\""), std::u16string::npos);

    // Split as a command line carries it, read into a fresh state, written again.
    test_mask_state b(base.get());
    b.read(text);
    ASSERT_EQ(b.records(), 32);
    int kind = 0;
    // The first node holds the starting mask and no operation, so the walk begins after it.
    for (const mask_operation *op = b.s->op_list->first->next; op; op = op->next, kind++)
    {
        EXPECT_EQ(op->kind, kind);
        EXPECT_EQ(op->combine_mode, kind % 4);
        EXPECT_EQ(op->tool, (kind * 7) % 32);
    }
    // The loop compares three fields per record. The parameters of each kind are compared here, by
    // writing what was read and expecting the same text.
    EXPECT_EQ(b.text(), text);
    EXPECT_TRUE(messages.texts.empty());
}

TEST(mask_text, reset_with_a_text_replaces_the_whole_list)
{
    test_buffer base(pixel_type_gray8, 6, 4);
    test_mask_state a(base.get());
    // Had the text been appended to this operation, the count below would be 3 and not 2.
    ASSERT_FALSE(record_mask_operation(a.s, mask_op_all));
    arg_list args;
    split_args(&args, u"mask 0 n_op 2 command1 operation 22 command2 operation 19");
    reset_mask_settings(a.s, args.count, args.tokens);
    ASSERT_EQ(a.records(), 2);
    EXPECT_EQ(mask_at(&a.s->working_mask, 0, 0), 255);
    EXPECT_EQ(mask_at(&a.s->working_mask, 0, 3), 0);
}

TEST(mask_text, settings_only_text_has_no_commands_and_keeps_settings)
{
    test_buffer base(pixel_type_gray8, 20, 10);
    test_mask_state a(base.get());
    record_kind(a.s, mask_op_feather);
    // Set after the record was made and not recorded itself, so 17 can reach the other state just
    // through the settings part of the text.
    a.s->blur_radius = 17;
    // True asks for the settings alone: the count is written as 0 although the state holds one
    // record.
    const std::u16string text = a.text(true);
    EXPECT_NE(text.find(u" n_op 0 "), std::u16string::npos);
    EXPECT_EQ(text.find(u"command1"), std::u16string::npos);
    test_mask_state b(base.get());
    b.read(text);
    EXPECT_EQ(b.records(), 0);
    EXPECT_EQ(b.s->blur_radius, 17);
    EXPECT_EQ(b.s->feather_width, -12);
}

TEST(mask_text, rectangle_is_written_as_fractions_and_follows_the_image_size)
{
    test_buffer small(pixel_type_gray8, 1000, 500);
    test_mask_state a(small.get());
    a.s->shape_x1 = 999, a.s->shape_y1 = 499;
    ASSERT_FALSE(record_mask_operation(a.s, mask_op_rectangle));
    const std::u16string text = a.text();
    EXPECT_NE(text.find(u"coords1 0 0 1 1 0 "), std::u16string::npos);

    test_buffer large(pixel_type_gray8, 2000, 1000);
    test_mask_state b(large.get());
    b.read(text);
    // After a read the current node is the last record. Its corner was written as 999 / 999 = 1
    // and is scaled to the new size: 1 * (2000 - 1) = 1999 and 1 * (1000 - 1) = 999.
    const mask_operation *op = b.s->op_list->current;
    ASSERT_EQ(op->kind, mask_op_rectangle);
    EXPECT_DOUBLE_EQ(op->params.box.x1, 1999);
    EXPECT_DOUBLE_EQ(op->params.box.y1, 999);
    const pixel_buffer *m = &b.s->working_mask;
    // The far corner is exclusive: x1 = 1999 fills columns up to 1998 and y1 = 999 rows up to 998,
    // so the last column and row stay black.
    for (int y : {0, 500, 998, 999})
        for (int x : {0, 1000, 1998, 1999})
            EXPECT_EQ(mask_at(m, x, y), x <= 1998 && y <= 998 ? 255 : 0) << x << "," << y;
}

TEST(mask_text, header_reaches_the_overlay_and_bad_values_are_ignored)
{
    test_buffer base(pixel_type_gray8, 8, 8);
    test_mask_state a(base.get());
    // The session outlives the test, so both values start at a known place. The transparency 9 is
    // turned down and leaves the 2, while the colour 3 beside it is still taken.
    session.mask_overlay_color = 0, session.mask_transparency = 2;
    a.read(u"mask 0 mask_color 3 mask_transparency 9 mask_mode 2 mask16 1 n_op 0");
    EXPECT_EQ(session.mask_overlay_color, 3);
    EXPECT_EQ(session.mask_transparency, 2);
    EXPECT_EQ(a.s->combine_mode, 2);
    EXPECT_EQ(a.s->working_mask.type, pixel_type_gray16);
    session.mask_overlay_color = 0;
}

// Each text must leave exactly the listed number of records, read without touching memory it
// does not own (the address sanitizer watches).
TEST(mask_text, absurd_counts_and_truncated_blocks_are_left_out)
{
    message_capture messages;
    test_buffer base(pixel_type_rgb24, 16, 16);
    // In several rows operation 17, which needs no parameters, stands beside a damaged command: a
    // count of 1 shows that just the damaged one was dropped. The numbers must cover the point
    // count, so n 3 with five numbers gives nothing, as three points need six. Command numbers may
    // have gaps: command1 and command7 give 2. Kinds 99 and -1 lie outside 0 to 31. The rows
    // without n_op carry damaged settings and no command, hence 0.
    const struct
    {
        const char16_t *text;
        int records;
    } cases[] = {
        {u"mask 0 n_op 2 command1 operation 17 command2 operation 31 touch_npts 50", 1},
        {u"mask 0 n_op 2 command1 operation 17 command2 operation 31 touch_npts 2 touch_current 9", 1},
        {u"mask 0 n_op 2 command1 operation 17 command2 operation 29 hs_n_selection 500 hs_selection 1 2", 1},
        {u"mask 0 n_op 1 command1 operation 29 hs_n_selection 5 hs_selection ff ff", 0},
        {u"mask 0 n_op 2 command1 operation 3 n 1000000000 0.1 0.2 command2 operation 17", 1},
        {u"mask 0 n_op 1 command1 operation 0 n 3 0.1 0.2 0.3 0.4 0.5", 0},
        {u"mask 0 n_op 1 command1 operation 8 pressure_controls 1 n 2 0.1 0.2 0.3 0.4", 0},
        {u"mask 0 n_op 1 command1 operation 1 coords1 0.1 0.2", 0},
        {u"mask 0 n_op 1000000000 command1 operation 17 command7 operation 19", 2},
        {u"mask 0 n_op 3 command1 operation 17 command3 operation 19", 2},
        {u"mask 0 n_op 2 command1 operation 99 command2 operation -1", 0},
        {u"mask 0 n_op 1 command1 operation 9 channel 1 curve 1000 2 0 0", 1},
        {u"mask 0 n_op 1 command1 operation 13 linear_gradient 0 0 1 1 900 5", 1},
        {u"mask 0 n_op 1 command1", 0},
        {u"mask 0 n_op 1 command1 operation", 0},
        {u"mask 0 separate_settings 1 0 ff 0.5", 0},
        {u"mask 0 gradient_settings 2 2 0 5 3 0 1 5 3 ffffff", 0},
        {u"mask 0 color_range_settings 0 1 ff 3", 0},
    };
    for (const auto &c : cases)
    {
        test_mask_state a(base.get());
        a.read(c.text);
        EXPECT_EQ(a.records(), c.records) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(a.s->working_mask.width, 16);
    }
    // A refused curve keeps the identity it had.
    test_mask_state b(base.get());
    // The same text gives one record in the table above: the curve with its count of 1000 is
    // turned down, but the operation is kept and goes on with the two points already there.
    b.read(u"mask 0 n_op 1 command1 operation 9 channel 1 curve 1000 2 0 0");
    EXPECT_EQ(b.s->curve_mask_curve.count, 2);
}

TEST(mask_text, flood_seed_outside_the_image_is_refused_with_a_warning)
{
    message_capture messages;
    test_buffer base(pixel_type_rgb24, 11, 11);
    test_mask_state a(base.get());
    // Fractions are of size - 1 = 10, so x 1.5 means column 15, beyond the last column 10. The y
    // of 0.5 means row 5 and would do; one coordinate outside is enough.
    a.read(u"mask 0 n_op 1 command1 operation 10 floodfill_x 1.5 floodfill_y 0.5 floodfill_x1 -1 floodfill_y1 -1");
    EXPECT_EQ(a.records(), 0); // a flood fill without a seed records nothing
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"Illegal flood fill seed coordinates"), std::u16string::npos);

    test_mask_state b(base.get());
    b.read(u"mask 0 n_op 1 command1 operation 10 floodfill_x 0.5 floodfill_y 0.2 floodfill_x1 -1 floodfill_y1 -1");
    ASSERT_EQ(b.records(), 1);
    EXPECT_DOUBLE_EQ(b.s->op_list->current->params.flood.x, 5);
    EXPECT_DOUBLE_EQ(b.s->op_list->current->params.flood.y, 2);
    EXPECT_EQ(b.s->flood_x, -1); // the replay leaves no seed behind
}

TEST(mask_text, older_separate_pairs_fill_the_rows_in_turn)
{
    test_buffer base(pixel_type_rgb24, 4, 4);
    test_mask_state a(base.get());
    // After the leading 0 come eight pairs of a flag and a hexadecimal colour. They do not fill
    // the rows straight through: the third pair, 0 ff0000, goes to row 1, the fourth, 0 1, to row
    // 2 and the fifth, 0 2, to row 8. The lowest byte is the first component, so ff sets rgb[0][0]
    // and ff0000 sets rgb[1][2].
    a.read(u"mask 0 separate_settings 0 0 ff 1 ff00 0 ff0000 0 1 0 2 1 3 1 4 1 5");
    EXPECT_EQ(a.s->separate.off[0], 0);
    EXPECT_EQ(a.s->separate.rgb[0][0], 255);
    EXPECT_EQ(a.s->separate.rgb[1][2], 255);
    EXPECT_EQ(a.s->separate.off[2], 0);
    EXPECT_EQ(a.s->separate.rgb[2][0], 1);
    EXPECT_EQ(a.s->separate.rgb[8][0], 2);
    EXPECT_EQ(a.s->separate.off[9], 1);
}

TEST(mask_text, separate_colour_picked_on_the_image_is_picked_again)
{
    test_buffer base(pixel_type_gray8, 3, 3);
    fill_gray8(base.get(), [](int x, int y) { return 40 * x + y; });
    test_mask_state a(base.get());
    // A position overrides the colour written before it: 1 and 0.5 of size - 1 = 2 mean column 2,
    // row 1, with the level 40 * 2 + 1 = 81. With -1 -1 there is no position, so 123456 is taken
    // as it stands, lowest byte first.
    a.read(u"mask 0 n_op 1 command1 operation 11 separate_color1 ff 1 0.5 separate_color2 123456 -1 -1");
    ASSERT_EQ(a.records(), 1);
    const separate_settings &sep = a.s->op_list->current->params.separate;
    EXPECT_EQ(sep.rgb[0][0], 81); // column 2, row 1
    EXPECT_EQ(sep.rgb[1][0], 0x56);
    EXPECT_EQ(sep.rgb[1][2], 0x12);
}

TEST(mask_text, mask_file_round_trip_and_wrong_command)
{
    message_capture messages;
    test_buffer base(pixel_type_gray8, 10, 10);
    test_mask_state a(base.get());
    ASSERT_FALSE(record_mask_operation(a.s, mask_op_top_half));
    const std::string path = testing::TempDir() + "masks_test.mask";
    const std::u16string wide(path.begin(), path.end());
    {
        // The text comes from the C heap and belongs to the caller, hence the free once it is
        // written.
        char16_t *t = make_mask_settings_text(a.s, false);
        ASSERT_FALSE(write_text_file(wide.c_str(), t));
        std::free(t);
    }
    test_mask_state b(base.get());
    EXPECT_EQ(read_mask_settings_file(wide.c_str(), b.s, false), outcome::ok);
    EXPECT_EQ(b.records(), 1);
    // With true the commands in the file are passed over, and the record that the first read
    // brought is gone as well.
    EXPECT_EQ(read_mask_settings_file(wide.c_str(), b.s, true), outcome::ok);
    EXPECT_EQ(b.records(), 0);

    // The first word is compared whole: one letter too many makes the read fail with a single
    // message.
    ASSERT_FALSE(write_text_file(wide.c_str(), u"masks 0 n_op 0"));
    EXPECT_EQ(read_mask_settings_file(wide.c_str(), b.s, false), outcome::failed);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(u"starts with wrong command"), std::u16string::npos);
}

} // namespace
