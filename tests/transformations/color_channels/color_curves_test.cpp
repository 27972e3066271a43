// Color Curves through its run entry (defaults copy, RGB curves, the flat hue curve keeping
// every hue, the two sets by the mask) and in its window on the headless backend (colour space
// changes, "All", the cube save refused for HSV).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/transformations/run_entry_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/transformation_window.h"

namespace
{

// Every run goes from source->output to result->output, so a test first fills the source with
// input() and then passes run() only the part of the command line that differs from the defaults.
// The tests read pixels as B, G, R in memory, so index 2 is red. Input without a size has to be at
// least 16 wide, which the loops over x rely on.
class color_curves_run_test : public run_entry_test
{
protected:
    color_curves_run_test() : run_entry_test(u"color_curves", u"Color Curves", 16, 5) {}
};

} // namespace

TEST_F(color_curves_run_test, the_defaults_copy_and_gray_comes_out_rgb)
{
    input(pixel_type_rgb48);
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    input(pixel_type_gray8);
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
}

TEST_F(color_curves_run_test, rgb_curves_map_each_channel_at_both_depths)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // A curve is written as its point count, its kind, then x y pairs, so 2 1 0 255 255 0 runs
        // from (0, 255) to (255, 0) and inverts. With colorspace 2 curve1 acts on red; curve2 and
        // curve3 are left out and keep their identity defaults.
        ASSERT_EQ(run(u" curve1 2 1 0 255 255 0 colorspace 2"), 0);
        for (int32_t x = 0; x < 16; x++)
            if (type == pixel_type_rgb24)
            {
                EXPECT_EQ(px8(result->output, x, 2)[2], 255 - px8(source->output, x, 2)[2]);
                EXPECT_EQ(px8(result->output, x, 2)[1], px8(source->output, x, 2)[1]);
            }
            else
            {
                EXPECT_EQ(px16(result->output, x, 2)[2], 65535 - px16(source->output, x, 2)[2]);
                EXPECT_EQ(px16(result->output, x, 2)[0], px16(source->output, x, 2)[0]);
            }
    }
}

TEST_F(color_curves_run_test, raising_only_v_keeps_every_hue_at_both_depths)
{
    // Saturated colours at full value: the raised V curve keeps them, so any change is hue.
    const int colours[][3] = {{255, 100, 0}, {30, 255, 200}, {90, 0, 255}, {255, 0, 170}, {255, 255, 1}};
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (const char16_t *hue : {u"2 2 0 128 255 128", u"2 2 0 136 255 136"})
        {
            // Five pixels in one row, one per colour of the list, replace the pattern that input()
            // made.
            input(type, 5, 1);
            for (int i = 0; i < 5; i++)
                for (int c = 0; c < 3; c++)
                    type == pixel_type_rgb24 ? void(px8(source->output, i, 0)[2 - c] = uint8_t(colours[i][c]))
                                             : void(px16(source->output, i, 0)[2 - c] = uint16_t(colours[i][c] * 257));
            // No colorspace is given, so the default 0 (HSV) applies and curve3 is the V curve. It
            // lifts 128 to 190 but keeps 255, and each listed colour has a channel at 255.
            ASSERT_EQ(run(u" curve1 " + std::u16string(hue) + u" curve3 3 2 0 0 128 190 255 255"), 0);
            int largest = 0;
            for (int i = 0; i < 5; i++)
                for (int c = 0; c < 3; c++)
                {
                    const int in =
                        type == pixel_type_rgb24 ? px8(source->output, i, 0)[c] : px16(source->output, i, 0)[c];
                    const int out =
                        type == pixel_type_rgb24 ? px8(result->output, i, 0)[c] : px16(result->output, i, 0)[c];
                    largest = std::max(largest, std::abs(out - in));
                }
            // One 8-bit level of rounding is allowed, which is 257 on the 16-bit scale because 255
            // * 257 = 65535.
            const int step = type == pixel_type_rgb24 ? 1 : 257;
            // Index 7 is the second digit of the first y value: 2 in 128, 3 in 136. A change to
            // the text layout of the two curves moves this digit.
            if (hue[7] == u'2') // 128: no shift
                EXPECT_LE(largest, step) << type;
            else
                EXPECT_GT(largest, 4 * step) << type << " a hue curve off the middle shifts";
        }
}

TEST_F(color_curves_run_test, with_a_mask_the_first_set_acts_where_it_is_white_and_the_second_where_black)
{
    // The mask below must have the same 16 x 3 size as this input for its columns to line up with
    // the pixels checked.
    input(pixel_type_rgb24, 16, 3);
    pixel_buffer &mask = result->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 16, 3, 72.0));
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 16; x++)
            mask.rows[y][x] = x < 8 ? 255 : 0;
    // The first set inverts red only and the b_ set inverts green only, so each output channel
    // tells which set acted. b_curve1 has to be written out as the identity: its default is flat
    // at 128, which means no hue shift in HSV but would be a constant red in RGB.
    ASSERT_EQ(
        run(u" curve1 2 1 0 255 255 0 colorspace 2 b_curve1 2 2 0 0 255 255 b_curve2 2 1 0 255 255 0 b_colorspace 2" +
            amount_key(u"1", u"1", 2)),
        0);
    for (int32_t x = 0; x < 16; x++)
    {
        const uint8_t *in = px8(source->output, x, 1), *out = px8(result->output, x, 1);
        EXPECT_EQ(out[2], x < 8 ? 255 - in[2] : in[2]) << x;
        EXPECT_EQ(out[1], x < 8 ? in[1] : 255 - in[1]) << x;
        // Neither set touches blue, so it has to survive on both sides of the mask edge.
        EXPECT_EQ(out[0], in[0]) << x;
    }
}

namespace
{

// Opens the real window on a small photo and drives it with the messages its controls would send.
// The messages go through SendMessageW, which returns only after the window has handled them, so a
// test can read line() and the output pixels right after each step.
class color_curves_window_test : public control_test
{
protected:
    image *photo = nullptr;
    image *made = nullptr;
    HWND window = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // These two are globals, so they are reset here and cannot carry a value over from an
        // earlier test.
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 64, 48, 72.0));
        fill_pattern(&photo->output, 9);
        ASSERT_EQ(open_entry_of(u"color_curves")(photo, 0, nullptr), 0);
        // The open entry returns only a status, so the new image is looked up in the tree by
        // having a window. It is handed back through context.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        // The next line dereferences made, so the set-up has to stop here if no window was opened.
        ASSERT_NE(made, nullptr);
        window = made->window;
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when made may still be null. Command 2 is
        // IDCANCEL; it goes to the window while the image tree it belongs to still exists, before
        // destroy_image_root.
        if (made && made->window)
            SendMessageW(made->window, WM_COMMAND, 2, 1);
        destroy_image_root();
        control_test::TearDown();
    }

    // A null command line reads as an empty string, since a std::u16string must not be built from
    // a null pointer.
    std::u16string line() const { return made->command_line ? made->command_line : u""; }

    void choose(int list_id, int index) { SendMessageW(window, popup_list_changed_message, list_id, index); }

    // Draws a curve in the control as a user would and lets the window take it.
    void draw_curve(const curve_record &curve)
    {
        // Control 102 is the curve editor. The record is put into it first, because the message
        // that follows carries only the control's id and not the curve.
        HWND control = GetDlgItem(window, 102);
        set_curve_in_control(control, &curve);
        SendMessageW(window, curve_changed_message, 102, 0);
    }
};

// The whole line is compared, so a new key, another default or another order of keys has to be
// entered here as well. The text values are enclosed in double primes (U+2033), not in quotation
// marks.
const char16_t *const default_curves_line =
    u"color_curves 0 curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 2 0 0 255 255 colorspace 0 "
    u"component 2 b_curve1 2 2 0 128 255 128 b_curve2 2 2 0 0 255 255 b_curve3 2 2 0 0 255 255 b_colorspace 0 "
    u"b_component 2 which_curve 0 mask_histogram 0 amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 "
    u"\u2033\u2033 display 2 sync_scroll 1 auto_preview 1";

} // namespace

TEST_F(color_curves_window_test, colour_space_changes_carry_the_value_curve_and_all_sets_three)
{
    EXPECT_EQ(line(), default_curves_line);
    EXPECT_TRUE(same_rows(photo->output, made->output)) << "the defaults copy";
    const curve_record raised{3, 2, {0, 128, 255}, {0, 190, 255}};
    draw_curve(raised); // the V curve (component 2)
    // The record's points come out as x y pairs: x {0, 128, 255} and y {0, 190, 255} give 0 0 128
    // 190 255 255 after the count 3 and the kind 2.
    EXPECT_NE(line().find(u"curve3 3 2 0 0 128 190 255 255"), std::u16string::npos);
    EXPECT_FALSE(same_rows(photo->output, made->output));

    choose(101, 2); // RGB: all three take the V curve
    // The three curves and the colour space are searched as one string, so a stale curve1 or
    // curve2 cannot hide behind a correct curve3.
    EXPECT_NE(line().find(u"curve1 3 2 0 0 128 190 255 255 curve2 3 2 0 0 128 190 255 255 curve3 3 2 0 0 128 190 "
                          u"255 255 colorspace 2"),
              std::u16string::npos)
        << utf16_to_utf8(line());
    choose(105, 3); // All
    const curve_record lowered{2, 1, {0, 255}, {0, 200}};
    draw_curve(lowered);
    // A single curve drawn with component 3 chosen has to reach all three channels.
    EXPECT_NE(line().find(u"curve1 2 1 0 0 255 200 curve2 2 1 0 0 255 200 curve3 2 1 0 0 255 200 colorspace 2 "
                          u"component 3"),
              std::u16string::npos)
        << utf16_to_utf8(line());

    choose(101, 0); // HSV: blue stays as V, hue flat, saturation the identity
    // The component goes back from 3 to 2 along with the colour space, and curve3 keeps the
    // lowered points 0 0 255 200 drawn under "All".
    EXPECT_NE(line().find(u"curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 2 1 0 0 255 200 colorspace 0 "
                          u"component 2"),
              std::u16string::npos)
        << utf16_to_utf8(line());

    // Emptied first because the whole list is compared afterwards: exactly one message box may
    // appear. The refusal depends on the switch to HSV just above.
    boxes.clear();
    SendMessageW(window, WM_COMMAND, 109, 0); // Save as cube file...
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Only RGB curves can be saved as a cube file"});
    boxes.clear();
    // Painting and waiting messages are finished before the picture of the window is saved.
    UpdateWindow(window);
    pump();
    EXPECT_FALSE(headless_save_png(window, test_output_path("screenshots/color_curves_window.png").c_str(), true));
}
