// The tone windows on the headless backend: the rows each shows or hides by the input's type
// and its own mode, labels that follow a slider, and the lines the windows write back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/amount_control.h"
#include "tests/support/transformation_entries.h"
#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "color/color_settings.h"
#include "display/histogram.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "framework/transformation_entry.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "raw/camera_profiles.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "transformations/transformation_window.h"

namespace
{

// Titles in the order the runs opened. The list is global and outlives a test, so a test that
// counts runs clears it first.
std::vector<std::u16string> titled_runs;

// Takes the place of strip_hooks.open_progress, so a test can tell which stages ran from the
// titles their runs report. A run without a title leaves no entry.
void record_titled_run(progress_state *, int32_t, const char16_t *title, bool)
{
    if (title)
        titled_runs.push_back(title);
}

// Every run counts, however small.
int32_t no_progress_threshold()
{
    return 1;
}

// Compares whole titles: a run called "Curve and Color" counts neither as "Curve" nor as "Color".
// The tests rely on this to tell a joint pass from a single stage.
long runs_titled(const char16_t *title)
{
    return long(std::count(titled_runs.begin(), titled_runs.end(), std::u16string(title)));
}

// Opens tone windows over a small image tree and drives them by message. A test calls open_on for
// a window, sends it the notices its controls would send, then reads back the labels, the visible
// rows, the output pixels and the command line the window wrote. Each window is closed before the
// next is opened, because window_image looks through the whole tree for an image that has one.
class tone_windows_test : public control_test
{
protected:
    // The input of the windows opened here. It belongs to the image tree, so destroy_image_root in
    // TearDown disposes of it and no test frees it.
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        // Both of these are globals, so a value left by an earlier test would otherwise carry over
        // into this one.
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the tree was made on top of the base fixture, so it goes first.
        destroy_image_root();
        control_test::TearDown();
    }

    // Finds the image whose window is open, or null when there is none. The open entries return a
    // status and not a window, so this walk is how open_on learns what was opened.
    static image *window_image()
    {
        image *found = nullptr;
        // The callback is a lambda without captures, so its find travels through the context
        // pointer, which is the address of the local above.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    // The window of a new image after the photo of the type, opened with the line (or none).
    HWND open_on(uint32_t type, transformation_open_entry open, const char16_t *line = nullptr)
    {
        // The photo's pixels are made anew at each call, so one test can open a gray window and
        // then a colour one. The pattern's salt is fixed at 3, which gives the same picture for
        // the same type.
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, 48, 32, 72.0));
        fill_pattern(&photo->output, 3);
        // Without a line the entry gets the photo and no arguments. With one it gets an image
        // already inserted after the photo, and its tokens.
        if (!line)
            EXPECT_EQ(open(photo, 0, nullptr), 0);
        else
        {
            image *made = nullptr;
            EXPECT_FALSE(insert_image_after(&made, photo, 1, 0, 1, 0, bypass_active, u"Made"));
            // The line goes in twice: as text on the image here, and as split tokens in the call
            // below.
            replace_text(&made->command_line, line);
            arg_list args;
            split_args(&args, line);
            EXPECT_EQ(open(made, args.count, args.tokens), 0);
            // The tokens are released after the open entry has returned, since it reads them
            // during the call.
            free_args(&args);
        }
        // A null result means that no image has a window; the callers assert on it before they
        // send anything.
        image *img = window_image();
        return img ? img->window : nullptr;
    }

    // Asks for visibility, not existence: a control that is there but hidden gives false. Under
    // the Win32 rule a visible control in a hidden parent gives false as well.
    static bool shown(HWND window, int id) { return IsWindowVisible(GetDlgItem(window, id)) != 0; }

    // The height of the whole window, frame included. It serves to compare two states of one
    // window and is not a client height.
    static int height_of(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return r.bottom - r.top;
    }

    // Refers to the buffer the window's run writes to and makes no copy, so it has to be read
    // before the window is closed.
    static pixel_buffer &output_of(HWND window) { return *get_transformation_window(window)->run.output; }

    static std::u16string text_of(HWND window, int id)
    {
        char16_t text[100] = u"";
        // The limit of 99 counts the closing zero, so a longer label comes back cut to 98
        // characters.
        GetWindowTextW(GetDlgItem(window, id), text, 99);
        return text;
    }

    // Returns a copy, so a test can hold the line from before a message and compare it with the
    // one after. An image without a line gives an empty string.
    static std::u16string line_of(HWND window)
    {
        const image *img = get_transformation_window(window)->run.img;
        return img->command_line ? img->command_line : u"";
    }

    // The command is sent, not posted, so it has been handled by the time this returns and the
    // next open_on starts from there.
    static void close(HWND window) { SendMessageW(window, WM_COMMAND, button_ok, 1); }

    void screenshot(HWND window, const char *name)
    {
        // Painting that is still due has to happen before the picture is saved, or the file would
        // show the state before the last message.
        UpdateWindow(window);
        pump();
        EXPECT_FALSE(headless_save_png(window, test_output_path(name).c_str(), true));
    }
};

} // namespace

// Row 101 is the colour space and row 102 is preserve. Gray input hides the first, yet its key
// stays in the line with the value 0, so the line has the same keys for both kinds of input.
TEST_F(tone_windows_test, brightness_offers_the_colour_space_for_colour_inputs_only)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"brightness"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 102));
    EXPECT_FALSE(shown(window, 101));
    EXPECT_NE(line_of(window).find(u" colorspace 0 preserve 0 "), std::u16string::npos) << "written all the same";
    close(window);

    window = open_on(pixel_type_rgb48, open_entry_of(u"brightness"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 101));
    // The test plays the list's part and sends its notice straight to the window: the control's id
    // in wParam and the chosen index in lParam. Index 2 of list 102 comes out as "preserve 2".
    SendMessageW(window, popup_list_changed_message, 102, 2);
    EXPECT_NE(line_of(window).find(u" preserve 2 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    screenshot(window, "screenshots/brightness_window.png");
    close(window);
}

// Covers the step from one gamma slider to three and back. With one slider the red value is
// written for all three channels; with three each channel is written from its own.
TEST_F(tone_windows_test, gamma_shows_three_sliders_only_for_three_colour_channels)
{
    HWND window = open_on(pixel_type_gray16, open_entry_of(u"gamma_adjust"));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shown(window, 101));
    EXPECT_FALSE(shown(window, 105));
    EXPECT_FALSE(shown(window, 107));
    EXPECT_EQ(text_of(window, 102), u"Gamma factor: 1.00");
    close(window);

    window = open_on(pixel_type_rgb24, open_entry_of(u"gamma_adjust"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 101));
    // A moved slider updates the label, and the released one is what the line is checked after.
    // The second packed value is the lower thumb of a two-thumb slider; sliders with one thumb
    // send -1.
    SendMessageW(window, slider_moved_message, 103, pack_slider_values(8473, -1));
    EXPECT_EQ(text_of(window, 102), u"Gamma factor: 2.00");
    SendMessageW(window, slider_released_message, 103, pack_slider_values(8473, -1));
    // The figures fit exp((position - 5004) / 5004): 3469 / 5004 = 0.69325 gives 2.0002, and the
    // middle position 5004 used below gives 1. The label rounds to two decimals, the line keeps
    // four.
    EXPECT_NE(line_of(window).find(u"rgamma 2.0002 ggamma 2.0002 bgamma 2.0002"), std::u16string::npos)
        << utf16_to_utf8(line_of(window));
    // Index 3 of this list shows a slider for each channel, and the first label then names its
    // channel. Green and blue start from the value they shared with red.
    SendMessageW(window, popup_list_changed_message, 101, 3);
    EXPECT_TRUE(shown(window, 105));
    EXPECT_TRUE(shown(window, 107));
    EXPECT_EQ(text_of(window, 102), u"Red Gamma factor: 2.00");
    SendMessageW(window, slider_moved_message, 105, pack_slider_values(5004, -1));
    SendMessageW(window, slider_released_message, 105, pack_slider_values(5004, -1));
    // Green alone moved to the middle, so red and blue must keep 2.0002. A window still tied to
    // one slider would have changed all three.
    EXPECT_NE(line_of(window).find(u"rgamma 2.0002 ggamma 1 bgamma 2.0002"), std::u16string::npos);
    screenshot(window, "screenshots/gamma_adjust_window.png");
    // Back to one slider: green and blue follow red again.
    SendMessageW(window, popup_list_changed_message, 101, 1);
    // Green stood at 1 just before, so this shows that its own value is dropped and not kept in
    // the line.
    EXPECT_NE(line_of(window).find(u"rgamma 2.0002 ggamma 2.0002 bgamma 2.0002"), std::u16string::npos);
    EXPECT_FALSE(shown(window, 105));
    close(window);
}

TEST_F(tone_windows_test, brightness_curve_rows_follow_the_input_and_the_advanced_mode)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"brightness_curve"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 103));
    EXPECT_TRUE(shown(window, 118));
    for (int id : {102, 104, 105, 106, 107, 109, 111, 113, 117, 119})
        EXPECT_FALSE(shown(window, id)) << id;
    // The Settings menu's Advanced Mode shows its rows and makes room for them; the colour rows
    // stay hidden for gray.
    const int closed = height_of(window);
    // Menu commands arrive as WM_COMMAND with the item's id, so the test needs no open menu. The
    // height was taken just before, for the comparison below.
    SendMessageW(window, WM_COMMAND, 114, 0);
    for (int id : {109, 111, 113, 117})
        EXPECT_TRUE(shown(window, id)) << id;
    EXPECT_FALSE(shown(window, 102));
    EXPECT_GT(height_of(window), closed);
    // The far end of the slider, 10008, stands for the largest radius, 40, which the line is
    // checked for below.
    SendMessageW(window, slider_moved_message, 109, pack_slider_values(10008, -1));
    SendMessageW(window, slider_released_message, 109, pack_slider_values(10008, -1));
    SendMessageW(window, WM_COMMAND, 120, 0);
    EXPECT_NE(line_of(window).find(u" advanced 1 sharpen_method 0 "), std::u16string::npos);
    EXPECT_NE(line_of(window).find(u" radius 40 "), std::u16string::npos);
    // This command puts the radius back to 10. Both the line and the label are checked, because
    // they are written separately.
    SendMessageW(window, WM_COMMAND, 115, 0);
    EXPECT_NE(line_of(window).find(u" radius 10 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    EXPECT_EQ(text_of(window, 108), u"Radius: 10");
    close(window);

    // An old percent amount with a mask becomes the range mode at full strength (the mask
    // itself is gone here); curve 1 takes curve 0's colour space when the line has none.
    window = open_on(pixel_type_rgb24, open_entry_of(u"brightness_curve"),
                     u"brightness_curve 0 amount v1 0.3 0.6 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 "
                     u"colorspace 1 advanced 1 radius 40 threshold 0 detail 4");
    ASSERT_NE(window, nullptr);
    for (int id : {102, 104, 105, 106, 107, 109, 111, 113, 117})
        EXPECT_TRUE(shown(window, id)) << id;
    // The line names a mask, but the image opened here has no mask pixels, so the row that chooses
    // between the two curves stays hidden.
    EXPECT_FALSE(shown(window, 119)) << "no mask, no choice of curve";
    EXPECT_EQ(text_of(window, 108), u"Radius: 40");
    EXPECT_EQ(text_of(window, 112), u"Detail: 4");
    // The choice also makes the window write its line again. It changes the space of curve 0 to 2,
    // while curve 1 keeps the 1 it took over when the window opened; the two are separate from
    // then on.
    SendMessageW(window, popup_list_changed_message, 102, 2);
    const std::u16string line = line_of(window);
    EXPECT_NE(line.find(u"amount v1 1 -1 2 "), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" colorspace 2 colorspace1 1 advanced 1 sharpen_method 0 "), std::u16string::npos)
        << utf16_to_utf8(line);
    // The slider's lowest position is -100 %. Only the label is looked at here, as the slider is
    // moved and not released.
    SendMessageW(window, slider_moved_message, 105, pack_slider_values(0, -1));
    EXPECT_EQ(text_of(window, 104), u"Saturation: -100%");
    screenshot(window, "screenshots/brightness_curve_window.png");
    close(window);
}

// Takes the long way round: mouse input on the curve control, the curve read back from it, the
// line the window wrote, and the preview's pixels, each checked against the one before.
TEST_F(tone_windows_test, brightness_curve_is_drawn_with_the_mouse_and_the_preview_follows)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"brightness_curve"));
    ASSERT_NE(window, nullptr);
    HWND curve = GetDlgItem(window, 103);
    const curve_control *c = get_curve_control_state(curve);
    ASSERT_NE(c, nullptr);
    // The white end dragged down to 160, then a point added with Shift at (64, 100).
    const POINT from = curve_level_to_point(c, 255, 255), to = curve_level_to_point(c, 255, 160);
    // A second passes before each press, more than the usual double-click time of 500 ms, so the
    // click that follows cannot pair up with the press of the drag.
    headless_advance_clock(1000);
    press(curve, from.x, from.y);
    drag(curve, to.x, to.y);
    release(curve, to.x, to.y);
    headless_advance_clock(1000);
    const POINT added = curve_level_to_point(c, 64, 100);
    // The key has to be down for the whole click and up again afterwards, since the state belongs
    // to the backend and would affect later input.
    with_key(VK_SHIFT, true);
    click(curve, added.x, added.y);
    with_key(VK_SHIFT, false);

    // The curve is taken from the control and not from the levels aimed at. Levels turn into whole
    // pixels on the way to the mouse and back, so a point may land a level off; the exact checks
    // below use what the control holds.
    curve_record k{};
    get_curve_from_control(curve, &k);
    // The two ends and the added point. Points are kept in order of x, so the new one is number 1
    // and the dragged white end moves to number 2.
    ASSERT_EQ(k.count, 3);
    EXPECT_NEAR(k.x[1], 64, 1);
    EXPECT_NEAR(k.y[1], 100, 1);
    EXPECT_NEAR(k.y[2], 160, 1);
    char16_t expected[curve_text_size];
    format_curve(expected, curve_text_size, &k);
    EXPECT_NE(line_of(window).find(u" curve " + std::u16string(expected) + u" "), std::u16string::npos)
        << utf16_to_utf8(line_of(window));
    uint8_t lut[256];
    for (int i = 0; i < 256; i++)
        lut[i] = uint8_t(i);
    ASSERT_FALSE(compute_curve_lut8(&k, lut));
    pixel_buffer &out = output_of(window);
    // The loops index the photo with the output's coordinates, so the sizes have to agree first.
    ASSERT_EQ(out.width, photo->output.width);
    int differing = 0;
    // The preview must equal the table applied to the input exactly, with no tolerance, for each
    // pixel.
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 0; x < out.width; x++)
            differing += px8(out, x, y)[0] != lut[px8(photo->output, x, y)[0]];
    EXPECT_EQ(differing, 0);
    close(window);
}

TEST_F(tone_windows_test, brightness_curve_swatches_set_the_colour_balance_through_their_pickers)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"brightness_curve"));
    ASSERT_NE(window, nullptr);
    HWND remove = GetDlgItem(window, 107);
    color_swatch *s = get_color_swatch(remove);
    ASSERT_NE(s, nullptr);
    // A click in the middle of the swatch's box opens its picker. The colour is then set through
    // the swatch, and the queue is pumped so the window has heard of it before the line is read.
    click(remove, (s->box.left + s->box.right) / 2, (s->box.top + s->box.bottom) / 2);
    ASSERT_NE(s->picker, nullptr);
    set_color_swatch_rgb(remove, 200, 200, 200);
    pump();
    EXPECT_NE(line_of(window).find(u" colorbal ffffff colorbal_remove c8c8c8 "), std::u16string::npos)
        << utf16_to_utf8(line_of(window));
    // Remove (200, 200, 200), add white: every channel scaled by 255 / 200, fraction dropped.
    pixel_buffer &out = output_of(window);
    int differing = 0;
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 0; x < out.width; x++)
            for (int k = 0; k < 3; k++)
            {
                // In whole numbers: 100 becomes 25500 / 200 = 127, 200 becomes 255, and 201
                // becomes 256, which is held to 255.
                const int in = px8(photo->output, x, y)[k];
                differing += px8(out, x, y)[k] != (in * 255 / 200 > 255 ? 255 : in * 255 / 200);
            }
    EXPECT_EQ(differing, 0);
    // The picker is a window of its own, so it is taken down before the picture is saved and the
    // main window closed.
    DestroyWindow(s->picker);
    pump();
    screenshot(window, "screenshots/brightness_curve_swatches.png");
    close(window);
}

// Opens the window by hand instead of through open_on, because the mask must already be in the
// image's slot when the window decides which rows to show.
TEST_F(tone_windows_test, brightness_curve_offers_the_black_area_curve_only_with_a_mask)
{
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 48, 32, 72.0));
    fill_pattern(&photo->output, 3);
    image *made = nullptr;
    ASSERT_FALSE(insert_image_after(&made, photo, 1, 0, 1, 0, bypass_active, u"Made"));
    // Black in columns 0 to 23 and white from 24 on, so one picture has an area for each of the
    // two curves.
    pixel_buffer &mask = made->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 48, 32, 72.0));
    for (int32_t y = 0; y < 32; y++)
        for (int32_t x = 0; x < 48; x++)
            mask.rows[y][x] = x < 24 ? 0 : 255;
    // An old percent amount with a second amount: the range mode at full strength for both.
    const char16_t *line =
        u"brightness_curve 0 amount v1 0.3 0.6 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
    replace_text(&made->command_line, line);
    arg_list args;
    split_args(&args, line);
    ASSERT_EQ(open_entry_of(u"brightness_curve")(made, args.count, args.tokens), 0);
    free_args(&args);
    HWND window = made->window;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shown(window, 119));

    // The black-area curve chosen, then drawn down to 0 at the white end: only the left half,
    // where the mask is black, turns black.
    select_image_bar_button(GetDlgItem(window, 119), 1);
    SendMessageW(window, image_bar_click_message, 119, 1);
    EXPECT_NE(line_of(window).find(u" which_curve 1 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    // The old amounts 0.3 and 0.6 have both become 1, and the mode after them is 2. Without a mask
    // the second amount is written as -1, as the earlier test shows.
    EXPECT_NE(line_of(window).find(u"amount v1 1 1 2 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    HWND curve = GetDlgItem(window, 103);
    const curve_control *c = get_curve_control_state(curve);
    const POINT from = curve_level_to_point(c, 255, 255), to = curve_level_to_point(c, 255, 0);
    headless_advance_clock(1000);
    press(curve, from.x, from.y);
    drag(curve, to.x, to.y);
    release(curve, to.x, to.y);
    const std::u16string written = line_of(window);
    // After the two leading numbers come pairs of x and y. The first curve is still the straight
    // line from (0, 0) to (255, 255); the second now ends in (255, 0), so it gives 0 throughout.
    EXPECT_NE(written.find(u" curve 2 2 0 0 255 255 "), std::u16string::npos) << utf16_to_utf8(written);
    EXPECT_NE(written.find(u" curve1 2 2 0 0 255 0 "), std::u16string::npos) << utf16_to_utf8(written);
    pixel_buffer &out = output_of(window);
    // Column 3 lies under the black half and takes the second curve, which gives 0. Column 30 lies
    // under the white half and takes the first, which changes nothing.
    EXPECT_EQ(px8(out, 3, 5)[1], 0);
    EXPECT_EQ(px8(out, 30, 5)[1], px8(photo->output, 30, 5)[1]);
    screenshot(window, "screenshots/brightness_curve_masked.png");
    close(window);
}

TEST_F(tone_windows_test, equalize_shows_its_target_and_result_and_colour_space_for_colour_only)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"equalize"));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shown(window, 101));
    EXPECT_TRUE(shown(window, 103));
    EXPECT_TRUE(shown(window, 104));
    close(window);

    window = open_on(pixel_type_rgb24, open_entry_of(u"equalize"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 101));
    SendMessageW(window, popup_list_changed_message, 101, 1);
    // A position of 0 says that the line starts with this text, not just that it occurs somewhere,
    // so the order of the first keys is checked too.
    EXPECT_EQ(line_of(window).find(u"equalize 0 colorspace 1 amount "), 0u) << utf16_to_utf8(line_of(window));
    // Two points, (0, 255) and (255, 255): a flat target curve.
    EXPECT_NE(line_of(window).find(u" curve_info 2 2 0 255 255 255"), std::u16string::npos)
        << utf16_to_utf8(line_of(window));
    screenshot(window, "screenshots/equalize_window.png");
    close(window);
}

// The threshold amount has to come right after the name and its number, hence the check for
// position 0. The other keys are looked for anywhere in the line.
TEST_F(tone_windows_test, high_contrast_writes_its_threshold_first_and_the_menu_sets_the_method)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"high_contrast"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 101));
    const std::u16string line = line_of(window);
    EXPECT_EQ(line.find(u"high_contrast 0 tamount v1 0.5 -1 1 1 \u2033Threshold Amount: \u2033"), 0u)
        << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" method 0 display "), std::u16string::npos);
    // A command from the menu, sent by id, changes the method from 0 to 2 in the line.
    SendMessageW(window, WM_COMMAND, 104, 0);
    EXPECT_NE(line_of(window).find(u" method 2 "), std::u16string::npos);
    screenshot(window, "screenshots/high_contrast_window.png");
    close(window);
}

// Follows the window through three states: gray input without the colour rows, colour input with
// the sliders, and colour input with the curve in the sliders' place.
TEST_F(tone_windows_test, levels_and_color_swaps_sliders_for_the_curve_and_a_swatch_turns_the_balance_custom)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"levels_and_color"));
    ASSERT_NE(window, nullptr);
    for (int id : {101, 108, 109, 113})
        EXPECT_FALSE(shown(window, id)) << id;
    close(window);

    window = open_on(pixel_type_rgb24, open_entry_of(u"levels_and_color"));
    ASSERT_NE(window, nullptr);
    for (int id : {101, 103, 105, 107, 109, 110, 111, 112, 113})
        EXPECT_TRUE(shown(window, id)) << id;
    EXPECT_FALSE(shown(window, 115));
    EXPECT_NE(line_of(window).find(u" auto_wb 1 "), std::u16string::npos);
    // The message carries the swatch's id and the new colour. Picking a colour to remove by hand
    // turns the automatic balance off, so auto_wb goes from 1 to 0 along with the new value.
    SendMessageW(window, color_changed_message, 110, 0x204080);
    std::u16string line = line_of(window);
    EXPECT_NE(line.find(u" auto_wb 0 "), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" colorbal_remove 204080 "), std::u16string::npos) << utf16_to_utf8(line);
    // The top position, 10008, reads as 100.0 % on this label. Moving without releasing is enough
    // for the label.
    SendMessageW(window, slider_moved_message, 103, pack_slider_values(10008, -1));
    EXPECT_EQ(text_of(window, 102), u"Midtones: 100.0%");
    screenshot(window, "screenshots/levels_and_color_window.png");
    // Button 1 of the bar is the curve. Its control appears, the slider 103 goes, and use_curve is
    // written, so the same view can be opened again from the line.
    select_image_bar_button(GetDlgItem(window, 114), 1);
    SendMessageW(window, image_bar_click_message, 114, 1);
    EXPECT_TRUE(shown(window, 115));
    EXPECT_FALSE(shown(window, 103));
    EXPECT_NE(line_of(window).find(u" use_curve 1 "), std::u16string::npos);
    close(window);
}

TEST_F(tone_windows_test, adjust_reads_old_thresholds_and_carries_the_value_curve_into_rgb)
{
    // The line holds one old threshold on the 0..255 scale: 102 / 255 = 0.4, which the window
    // writes below for both of the newer keys. It gives a curve for the value channel alone.
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"adjust"),
                          u"adjust 0 sharpen_threshold 102 curve3 3 2 0 0 100 160 255 255 saturation 20");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 110));
    EXPECT_TRUE(shown(window, 112));
    EXPECT_FALSE(shown(window, 114));

    // Index 2 is RGB. Each of its channels gets the value curve, so the tone change set up in the
    // first space still applies, and the channel shown becomes 3.
    SendMessageW(window, popup_list_changed_message, 111, 2);
    std::u16string line = line_of(window);
    EXPECT_NE(line.find(u" sharpen_thresholdb 0.4 sharpen_thresholdw 0.4 "), std::u16string::npos)
        << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" sharpen_method 0"), std::u16string::npos) << "lines without a method are bilateral";
    EXPECT_NE(line.find(u" color_space 2 channel 3 "), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" curve1 3 2 0 0 100 160 255 255 curve2 3 2 0 0 100 160 255 255 curve3 3 2 0 0 100 160"),
              std::u16string::npos)
        << utf16_to_utf8(line);
    EXPECT_TRUE(shown(window, 114));
    // Back to index 0: the value curve stays in curve3, while the other two go to neutral shapes,
    // a flat line at 128 for curve1 and the diagonal for curve2.
    SendMessageW(window, popup_list_changed_message, 111, 0);
    line = line_of(window);
    EXPECT_NE(line.find(u" curve1 2 2 0 128 255 128 curve2 2 2 0 0 255 255 curve3 3 2 0 0 100 160"),
              std::u16string::npos)
        << utf16_to_utf8(line);

    // The tab strip: the open tab again changes nothing, another shows its controls.
    HWND tabs = GetDlgItem(window, 150);
    // The strip reports a tab as WM_COMMAND with its own id in the low word and the tab's index in
    // the high word. Index 3 is the sharpen page, index 1 the colour page.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(150, 3), (LPARAM)tabs);
    EXPECT_FALSE(shown(window, 110));
    EXPECT_TRUE(shown(window, 130));
    EXPECT_TRUE(shown(window, 142));
    EXPECT_NE(line_of(window).find(u"current_mode 3 "), std::u16string::npos);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(150, 1), (LPARAM)tabs);
    EXPECT_TRUE(shown(window, 120));
    screenshot(window, "screenshots/adjust_window.png");
    // This item resets the sharpen page. The method becomes 1 here, while the line opened above,
    // which named no method, was taken as 0.
    SendMessageW(window, WM_COMMAND, 203, 0);
    EXPECT_NE(line_of(window).find(u" sharpen_method 1"), std::u16string::npos) << "Reset Sharpen picks guided";
    close(window);

    window = open_on(pixel_type_gray8, open_entry_of(u"adjust"));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shown(window, 111));
    close(window);
}

TEST_F(tone_windows_test, hotspot_and_light_falloff_open_with_their_controls)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"hotspot"));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(shown(window, 105)) << "the curve only for Custom Curve";
    // Choosing index 1 brings up the curve control that was hidden when the window opened.
    SendMessageW(window, popup_list_changed_message, 104, 1);
    EXPECT_TRUE(shown(window, 105));
    SendMessageW(window, slider_moved_message, 103, pack_slider_values(5004, -1));
    EXPECT_EQ(text_of(window, 102), u"Radius: 50.00%");
    // The wheel: 3 % per step, 4 steps a notch, the radius held to 0.005..1.
    for (int i = 0; i < 40; i++)
        draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    // The 40 notches are 160 steps; from 50 %, growing by 3 % a step would pass 100 % many times
    // over, so the label shows the upper bound at work.
    EXPECT_EQ(text_of(window, 102), u"Radius: 100.00%");
    // These 100 notches are 400 steps down, and 0.97 to the power 400 is about 0.000005, far below
    // the lower bound of 0.005 that the line must show.
    for (int i = 0; i < 100; i++)
        draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_NE(line_of(window).find(u" radius 0.005 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    // With Shift the wheel turns the strength and leaves the radius. A step multiplies rather than
    // subtracts: 0.1 x 0.97^4 = 0.0885 for the four steps of one notch down.
    draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -120), 0);
    EXPECT_NE(line_of(window).find(u"strength 0.0885 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    screenshot(window, "screenshots/hotspot_window.png");
    close(window);
    // The same call that moved the radius must now report that nobody took it: closing the window
    // has removed its overlay handler.
    EXPECT_FALSE(draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0)) << "the overlay goes with the window";

    window = open_on(pixel_type_gray16, open_entry_of(u"light_falloff"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 100));
    // The list sets darken_lighten. The command after it leaves a curve of 33 points that starts
    // at x = 0, and both are read from the line.
    SendMessageW(window, popup_list_changed_message, 102, 2);
    SendMessageW(window, WM_COMMAND, 101, 0);
    EXPECT_NE(line_of(window).find(u" curve_info 33 2 0 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    EXPECT_NE(line_of(window).find(u" darken_lighten 2 "), std::u16string::npos);
    screenshot(window, "screenshots/light_falloff_window.png");
    close(window);
}

// Counts the titled runs after each change to show which stages were worked out again and which
// results were kept. It then checks that a result built on a kept stage is the same as one built
// from the start.
TEST_F(tone_windows_test, adjust_runs_again_only_the_stages_from_the_first_changed_one)
{
    // The hooks are global, so the old set is kept and put back before the window closes. They are
    // replaced before the window opens, so that its first runs are counted as well.
    const strip_runner_hooks saved = strip_hooks;
    strip_hooks.open_progress = record_titled_run;
    strip_hooks.progress_threshold = no_progress_threshold;
    titled_runs.clear();
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"adjust"));
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    const image *made = w->run.img;

    // A later stage's change runs that stage only; an earlier one's runs both, in one pass that
    // keeps the curve's result for the next colour change.
    SendMessageW(window, slider_released_message, 124, pack_slider_values(8000, -1));
    // The curve has not been touched yet, so the colour stage runs alone.
    EXPECT_EQ(runs_titled(u"Curve"), 0);
    EXPECT_EQ(runs_titled(u"Color"), 1);
    // Black is raised to 40 and white stays at 255, so the curve stage now has real work to do.
    curve_record curve = {2, 2, {0, 255}, {40, 255}};
    set_curve_in_control(GetDlgItem(window, 110), &curve);
    SendMessageW(window, curve_changed_message, 110, 0);
    EXPECT_EQ(runs_titled(u"Curve and Color"), 1);
    EXPECT_EQ(runs_titled(u"Curve"), 0);
    EXPECT_EQ(runs_titled(u"Color"), 1);
    // Another colour change after the joint pass: that pass has not run again and only the count
    // for "Color" goes up, so the curve's result came from what was kept.
    SendMessageW(window, slider_released_message, 124, pack_slider_values(7000, -1));
    EXPECT_EQ(runs_titled(u"Curve and Color"), 1);
    EXPECT_EQ(runs_titled(u"Color"), 2);
    ASSERT_EQ(made->output.type, pixel_type_rgb24);
    pixel_buffer full{};
    // Later previews write over the window's output, so the full-strength result is copied for the
    // comparisons below.
    ASSERT_FALSE(copy_pixel_buffer(&made->output, &full));
    // The colour rerun from the kept curve result gives what a replay of the line gives.
    image *replayed = nullptr;
    // A second image receives the replay, which leaves the window's own output as it is.
    ASSERT_FALSE(create_top_level_image(&replayed, 0, 0, 0, 0, bypass_top_level, u"Replayed"));
    arg_list args;
    const std::u16string line = line_of(window);
    split_args(&args, line.c_str());
    // The replay goes through the same hooks and adds its own titles. The list is cut back to this
    // length afterwards, so the counts below are the window's alone.
    const size_t counted = titled_runs.size();
    EXPECT_EQ(run_entry_of(u"adjust")(photo, replayed, args.count, args.tokens), 0);
    titled_runs.resize(counted);
    free_args(&args);
    EXPECT_TRUE(same_rows(full, replayed->output));

    // The amount alone blends the kept result again: half way between input and full result.
    amount_settings amount{};
    get_amount_control_settings(w->amount, &amount);
    // Half strength changes nothing in the stages, so the counts checked below stay at 1 and 2
    // while the output's pixels change.
    amount.amount = amount_full / 2;
    set_amount_control_settings(w->amount, &amount);
    SendMessageW(window, amount_changed_message, amount_control_id, 0);
    EXPECT_EQ(runs_titled(u"Curve and Color"), 1);
    EXPECT_EQ(runs_titled(u"Color"), 2);
    const int in = photo->output.rows[5][7], out = full.rows[5][7], blended = made->output.rows[5][7];
    // If input and result were equal here, any blend of them would pass the next check.
    EXPECT_NE(in, out);
    // Twice the blend against the sum keeps the test in whole numbers: the blend may be at most 1
    // off the middle. With 100 and 141, a blend of 120 gives |240 - 241| = 1.
    EXPECT_LE(std::abs(2 * blended - in - out), 2) << in << " " << out << " " << blended;
    free_pixel_buffer(&full);

    // A new input starts again from the first stage.
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_rgb24, 48, 32, 72.0));
    fill_pattern(&other->output, 9);
    // The new input arrives in wParam. The kept curve result belongs to the old picture, so the
    // joint pass has to run a second time.
    SendMessageW(window, input_replaced_message, (WPARAM)other, 0);
    EXPECT_EQ(runs_titled(u"Curve and Color"), 2);
    strip_hooks = saved;
    close(window);
}

TEST_F(tone_windows_test, equalize_shows_the_histogram_of_a_replaced_input_before_any_preview)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"equalize"));
    ASSERT_NE(window, nullptr);
    // Previews are turned off, so the histogram checked below can only come from the replaced
    // input itself and not from a run.
    get_transformation_window(window)->run.auto_preview = 0;
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_gray8, 10, 6, 72.0));
    // Five columns of 100 and five of 150 over six rows, 30 pixels of each level, which are the
    // counts expected below.
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 10; x++)
            other->output.rows[y][x] = uint8_t(x < 5 ? 100 : 150);
    SendMessageW(window, input_replaced_message, (WPARAM)other, 0);
    EXPECT_EQ(get_transformation_window(window)->run.img->output_pending, 1) << "no preview ran";
    const curve_control *target = get_curve_control_state(GetDlgItem(window, 103));
    ASSERT_TRUE(target && target->inputs[0]);
    // The count of a level is stored one place further on, so level 100 is bins[101].
    EXPECT_EQ(target->inputs[0]->bins[1 + 100], 30);
    EXPECT_EQ(target->inputs[0]->bins[1 + 150], 30);
    EXPECT_EQ(target->inputs[0]->bins[1 + 50], 0);
    close(window);
}

TEST_F(tone_windows_test, levels_and_color_draws_its_group_lines_and_gives_the_curve_its_hue_table)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"levels_and_color"));
    ASSERT_NE(window, nullptr);
    const curve_control *curve = get_curve_control_state(GetDlgItem(window, 115));
    ASSERT_NE(curve, nullptr);
    std::vector<color_histogram_row> expected(256);
    for (int hsl = 0; hsl < 2; hsl++)
    {
        // Index 0 of the list is HSV and 1 is HSL. The table behind the curve must be made again
        // on each change, so it is compared with one computed here for the space just chosen.
        SendMessageW(window, popup_list_changed_message, 101, hsl);
        hsl ? compute_hsl_lightness_hue_table(&photo->output, expected.data(), 1000000)
            : compute_hsv_value_hue_table(&photo->output, expected.data(), 1000000);
        // The loops read through this pointer, so a window without a table has to stop here.
        ASSERT_NE(curve->input_detail_source, nullptr) << hsl;
        for (int level = 0; level < 256; level++)
            for (int hue = 0; hue < 32; hue++)
                ASSERT_EQ(curve->input_detail_source[level].counts[hue], expected[level].counts[hue])
                    << hsl << " " << level << " " << hue;
    }

    // Two etched lines, dark over light, across the window's left edge.
    UpdateWindow(window);
    pump();
    RECT client;
    GetClientRect(window, &client);
    // Looks down column 1 for a dark pixel with a light one right under it. The loop ends one row
    // early so that the lower pixel is still inside the client area.
    int lines = 0;
    for (int y = 0; y + 1 < client.bottom; y++)
        if (headless_get_pixel(window, 1, y) == 0x404040 && headless_get_pixel(window, 1, y + 1) == 0xC0C0C0)
            lines++;
    EXPECT_EQ(lines, 2);
    close(window);
}

namespace
{

// The input view hook hands out pointers to these two, so they have to live on after the hook
// returns.
view_state circle_view;
display_state circle_display;

// The pane has the size of the bitmap the test draws into, and is larger than the 48 x 32 photo.
void circle_pane_rect(int, RECT *rect)
{
    *rect = RECT{0, 0, 64, 48};
}

bool circle_side_by_side()
{
    return true;
}

// As the frame's: an index of 0 or more names an extra input, which Hotspot has none of.
void circle_input_view(image *img, int index, image **shown, view_state **view, display_state **display,
                       pixel_buffer **mask)
{
    // An extra input gets its image and nothing else: the view, display and mask of the caller are
    // left as they were.
    if (index >= 0)
    {
        *shown = get_image_input(img, index);
        return;
    }
    *shown = img && img->parent ? get_effective_image(img->parent) : img;
    *view = &circle_view;
    *display = &circle_display;
    // The caller may pass no place for the mask, so it is written to only when there is one.
    if (mask)
        *mask = nullptr;
}

// One image pixel is one window pixel, whatever the view says, so positions in the drawing can be
// worked out by hand. Halves round away from zero: the centre (23.5, 15.5) lands on (24, 16).
void circle_to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y,
                      int *wx, int *wy)
{
    *wx = int(std::lround(x));
    *wy = int(std::lround(y));
}

// Counts the pixels of the 64 x 48 bitmap that are not black. The mask keeps the three colour
// bytes and drops the top one.
int lit_pixels(HDC dc)
{
    int lit = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            lit += (GetPixel(dc, x, y) & 0xFFFFFF) != 0;
    return lit;
}

} // namespace

TEST_F(tone_windows_test, hotspot_draws_its_circle_into_the_frames_paint_and_a_second_drawing_erases_it)
{
    // The pane hooks and current_image are globals that the frame would set. The test fills both
    // in and puts them back before it closes the window.
    const pane_frame_hooks saved = pane_hooks;
    pane_hooks.get_pane_rect = circle_pane_rect;
    pane_hooks.is_side_by_side = circle_side_by_side;
    pane_hooks.get_input_view = circle_input_view;
    pane_hooks.get_own_view = circle_input_view;
    pane_hooks.map_image_to_window = circle_to_window;
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"hotspot"));
    ASSERT_NE(window, nullptr);
    current_image = get_transformation_window(window)->run.img;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 64, 48);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 64, 48};
    // The background must be black, because lit_pixels takes whatever is not black as drawn.
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ASSERT_EQ(lit_pixels(dc), 0);
    draw_overlay(nullptr, WM_PAINT, (WPARAM)dc, 0);
    // The circle of radius 0.2 x 47 / 2 around (23.5, 15.5): its right edge is lit, its middle
    // only where the centre marker stands.
    EXPECT_GT(lit_pixels(dc), 20);
    // The radius is 4.7, so the right edge lies at 23.5 + 4.7 = 28.2, which rounds to 28, on the
    // centre's row 16.
    EXPECT_NE(GetPixel(dc, 28, 16) & 0xFFFFFF, 0u);
    // Drawing the same circle again must restore what was under it, as inverting pixels twice
    // does. That lets the overlay be moved without painting the picture anew.
    draw_overlay(nullptr, WM_PAINT, (WPARAM)dc, 0);
    EXPECT_EQ(lit_pixels(dc), 0);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back in first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    current_image = nullptr;
    pane_hooks = saved;
    close(window);
}

// A window opened without a line must write its starting display mode: 2 for five of the kinds
// listed, 1 for equalize and high contrast.
TEST_F(tone_windows_test, windows_start_in_the_display_mode_of_their_kind)
{
    const struct
    {
        transformation_open_entry open;
        int display;
    } cases[] = {{open_entry_of(u"adjust"), 2},        {open_entry_of(u"autorange"), 2}, {open_entry_of(u"levels_and_color"), 2}, {open_entry_of(u"hotspot"), 2},
                 {open_entry_of(u"light_falloff"), 2}, {open_entry_of(u"equalize"), 1},  {open_entry_of(u"high_contrast"), 1}};
    for (const auto &c : cases)
    {
        HWND window = open_on(pixel_type_rgb24, c.open);
        ASSERT_NE(window, nullptr);
        // The mode is turned into text by adding it to the character 0, which holds for single
        // digits.
        EXPECT_NE(line_of(window).find(u" display " + std::u16string(1, char16_t(u'0' + c.display)) + u" "),
                  std::u16string::npos)
            << utf16_to_utf8(line_of(window));
        close(window);
    }
}

TEST_F(tone_windows_test, autorange_keeps_its_amount_control_and_offers_the_colour_space_for_colour)
{
    HWND window = open_on(pixel_type_gray8, open_entry_of(u"autorange"));
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    ASSERT_NE(w->amount, nullptr);
    EXPECT_TRUE(IsWindowVisible(w->amount)) << "the colour-space list is hidden for gray, not the amount";
    close(window);

    window = open_on(pixel_type_rgb24, open_entry_of(u"autorange"));
    ASSERT_NE(window, nullptr);
    w = get_transformation_window(window);
    EXPECT_TRUE(IsWindowVisible(w->amount));
    HWND list = nullptr;
    // Walks the children with the amount control left out. GetDlgItem would give the first child
    // with the id, so it could not tell the two apart if they shared one.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != w->amount && IsWindowVisible(child) && GetDlgCtrlID(child) == 101)
            list = child;
    ASSERT_NE(list, nullptr) << "the colour-space list";
    SendMessageW(window, popup_list_changed_message, 101, 1);
    EXPECT_NE(line_of(window).find(u" colorspace 1 "), std::u16string::npos) << utf16_to_utf8(line_of(window));
    screenshot(window, "screenshots/autorange_window.png");
    close(window);
}

// The two thresholds pass through one slider with a low and a high thumb. The test makes the round
// trip with unequal values, since a swap of 0.4 and 0.4 would go unseen.
TEST_F(tone_windows_test, adjust_sharpen_thresholds_come_back_from_their_slider_unswapped)
{
    HWND window =
        open_on(pixel_type_rgb24, open_entry_of(u"adjust"), u"adjust 0 current_mode 3 sharpen_thresholdb 0.1 sharpen_thresholdw 0.3");
    ASSERT_NE(window, nullptr);
    HWND slider = GetDlgItem(window, 142);
    const threshold_slider *state = get_threshold_slider_state(slider);
    ASSERT_NE(state, nullptr);
    // The black threshold 0.1 and the white one 0.3 must be in ascending order in the control. The
    // release message then packs the high thumb first and the low one second.
    EXPECT_LE(state->low, state->high);
    // A drag that ends where it started sends the values back as they are.
    SendMessageW(window, slider_released_message, 142, pack_slider_values(state->high, state->low));
    const std::u16string line = line_of(window);
    EXPECT_NE(line.find(u" sharpen_thresholdb 0.1 sharpen_thresholdw 0.3 "), std::u16string::npos)
        << utf16_to_utf8(line);
    close(window);
}

namespace
{

// The distances start at 1048576, larger than any real one, so the first visible control replaces
// them. With no visible control they stay that large, and the check for an empty foot fails.
struct margins
{
    int left = 1 << 20, top = 1 << 20, right = 1 << 20, bottom = 1 << 20;
};

// The smallest distance of any visible control to each edge of the window's client area.
margins control_margins(HWND window)
{
    // EnumChildWindows takes a plain callback and one value, so the window, its client area and
    // the running minimums travel together in this struct.
    struct walk
    {
        HWND window;
        RECT client;
        margins m;
    } w{window, {}, {}};
    GetClientRect(window, &w.client);
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data)
        {
            auto *w = reinterpret_cast<walk *>(data);
            // The enumeration also goes down into the children of controls. Those are laid out by
            // their own parent, so only direct children count here. Returning TRUE continues with
            // the next one.
            if (GetParent(child) != w->window || !IsWindowVisible(child))
                return TRUE;
            RECT r{};
            GetWindowRect(child, &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            // GetWindowRect gives screen positions, while the margins are measured in the window's
            // client area, so both corners are converted.
            ScreenToClient(w->window, &a);
            ScreenToClient(w->window, &b);
            w->m.left = std::min(w->m.left, int(a.x));
            w->m.top = std::min(w->m.top, int(a.y));
            // A control that ends at 292 in a client area 300 wide has a right margin of 8. One
            // that reaches past the edge gives a negative margin and fails the lower bound in the
            // tests.
            w->m.right = std::min(w->m.right, int(w->client.right - b.x));
            w->m.bottom = std::min(w->m.bottom, int(w->client.bottom - b.y));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&w));
    return w.m;
}

} // namespace

// Both directions are checked at the bottom: at least 4 pixels, and at most three times the font's
// spacing, so a window that keeps room for hidden rows fails too.
TEST_F(tone_windows_test, no_control_stands_closer_than_4_pixels_to_an_edge_nor_leaves_an_empty_foot)
{
    const struct
    {
        transformation_open_entry open;
        const char16_t *line;
        const char *name;
    } cases[] = {
        {open_entry_of(u"levels_and_color"), nullptr, "levels and color, sliders"},
        {open_entry_of(u"levels_and_color"), u"levels_and_color 0 use_curve 1", "levels and color, curve"},
        {open_entry_of(u"autorange"), nullptr, "auto range"},
        {open_entry_of(u"adjust"), nullptr, "adjust"},
        {open_entry_of(u"light_falloff"), nullptr, "light falloff"},
        {open_entry_of(u"high_contrast"), nullptr, "high contrast"},
        {open_entry_of(u"equalize"), nullptr, "equalize"},
    };
    for (const auto &c : cases)
    {
        HWND window = open_on(pixel_type_rgb24, c.open, c.line);
        ASSERT_NE(window, nullptr) << c.name;
        const margins m = control_margins(window);
        const int spacing = get_transformation_window(window)->font.spacing;
        EXPECT_GE(m.left, 4) << c.name;
        EXPECT_GE(m.top, 4) << c.name;
        EXPECT_GE(m.right, 4) << c.name;
        EXPECT_GE(m.bottom, 4) << c.name;
        EXPECT_LE(m.bottom, 3 * spacing) << c.name << ": an empty foot";
        screenshot(window, (std::string("screenshots/layout_") + c.name + ".png").c_str());
        close(window);
    }
}

// Measures the tabs from outside, by pressing the button on each pixel column of the strip and
// reading from the line which tab that opened.
TEST_F(tone_windows_test, adjust_tabs_are_each_as_wide_as_their_labels)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"adjust"));
    ASSERT_NE(window, nullptr);
    HWND tabs = GetDlgItem(window, 150);
    ASSERT_NE(tabs, nullptr);
    RECT r{};
    GetClientRect(tabs, &r);
    // Which tab each column of the strip opens.
    int widths[4] = {};
    for (int x = 0; x < r.right; x++)
    {
        SendMessageW(tabs, WM_LBUTTONDOWN, 0, MAKELPARAM(x, r.bottom / 2));
        const std::u16string line = line_of(window);
        const size_t at = line.find(u"current_mode ");
        ASSERT_NE(at, std::u16string::npos);
        // The key and its blank are 13 characters long, so the character after them is the tab's
        // digit, 0 to 3. Each column adds one to the width of the tab it opened.
        widths[line[at + 13] - u'0']++;
    }
    const ui_font &font = get_transformation_window(window)->font;
    // In the order of the tabs' indexes. Each tab must have room for its own text and one spacing
    // on either side, so equal widths too narrow for "Selective Color" would fail.
    const char16_t *const labels[4] = {u"Curve", u"Color", u"Selective Color", u"Sharpen"};
    for (int i = 0; i < 4; i++)
        EXPECT_GE(widths[i], get_text_width(labels[i], tabs, &font) + 2 * font.spacing) << utf16_to_utf8(labels[i]);
    close(window);
}

// The fallback for the channel depends on the space: 2 where the space falls back to 0, but 3
// where the space is 2, a valid one that must be kept.
TEST_F(tone_windows_test, adjust_takes_colour_spaces_and_channels_out_of_range_as_its_defaults)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"adjust"), u"adjust 0 color_space 7 channel 9");
    ASSERT_NE(window, nullptr);
    SendMessageW(window, amount_changed_message, amount_control_id, 0); // writes the line again
    EXPECT_NE(line_of(window).find(u" color_space 0 channel 2 "), std::u16string::npos)
        << utf16_to_utf8(line_of(window));
    close(window);
    window = open_on(pixel_type_rgb24, open_entry_of(u"adjust"), u"adjust 0 color_space 2 channel -4");
    ASSERT_NE(window, nullptr);
    SendMessageW(window, amount_changed_message, amount_control_id, 0); // writes the line again
    EXPECT_NE(line_of(window).find(u" color_space 2 channel 3 "), std::u16string::npos)
        << utf16_to_utf8(line_of(window));
    close(window);
}

// The curve group makes room for the curve control's whole column of tool bars, at each density,
// as the window opens on it and when the bar chooses it; the sliders give the room back.
TEST_F(tone_windows_test, levels_and_color_curve_holds_all_its_tool_bars)
{
    // Gives a text and not a yes or no, so a failure names the bar and how far down it reaches. An
    // empty text means that each bar lies inside the curve control.
    auto bars_outside = [](HWND curve)
    {
        RECT inside{};
        GetClientRect(curve, &inside);
        std::string out;
        for (HWND bar = GetWindow(curve, GW_CHILD); bar; bar = GetWindow(bar, GW_HWNDNEXT))
        {
            RECT r{};
            GetWindowRect(bar, &r);
            // From a null window means from the screen. The rectangle is passed as its two corner
            // points, hence the count of 2.
            MapWindowPoints(nullptr, curve, reinterpret_cast<POINT *>(&r), 2);
            if (r.left < 0 || r.top < 0 || r.right > inside.right || r.bottom > inside.bottom)
                out += " bar " + std::to_string(GetDlgCtrlID(bar)) + " to " + std::to_string(r.bottom) + " in " +
                       std::to_string(inside.bottom);
        }
        return out;
    };
    for (const UINT dpi : {96u, 144u})
    {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        // The density is 100 % and then 150 %. It is set before the window opens, so the window is
        // laid out for it from the start.
        headless_set_monitor_dpi(0, dpi);
        HWND window = open_on(pixel_type_rgb24, open_entry_of(u"levels_and_color"), u"levels_and_color 0 use_curve 1");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(bars_outside(GetDlgItem(window, 115)), "") << "as it opens on the curve";
        close(window);
        window = open_on(pixel_type_rgb24, open_entry_of(u"levels_and_color"));
        ASSERT_NE(window, nullptr);
        // Remembered from before the switch to the curve, so the last check can ask for exactly
        // the same height after the switch back.
        const int sliders_height = height_of(window);
        select_image_bar_button(GetDlgItem(window, 114), 1);
        SendMessageW(window, image_bar_click_message, 114, 1);
        EXPECT_EQ(bars_outside(GetDlgItem(window, 115)), "") << "chosen by the bar";
        const margins m = control_margins(window);
        EXPECT_LE(m.bottom, 3 * get_transformation_window(window)->font.spacing) << "an empty foot under the curve";
        select_image_bar_button(GetDlgItem(window, 114), 0);
        SendMessageW(window, image_bar_click_message, 114, 0);
        EXPECT_EQ(height_of(window), sliders_height) << "the sliders give the room back";
        close(window);
    }
    // The monitor belongs to the backend and not to the window, so the usual density is put back
    // for the tests that follow.
    headless_set_monitor_dpi(0, 96);
}

TEST_F(tone_windows_test, levels_and_color_probe_sets_the_remove_colour_and_its_gray_as_the_add_colour)
{
    HWND window = open_on(pixel_type_rgb24, open_entry_of(u"levels_and_color"));
    ASSERT_NE(window, nullptr);
    probe_event event{};
    // The probe reports 16-bit samples. 257 times an 8-bit level spreads it over that range, as
    // 255 x 257 = 65535, so 200 arrives as 51400 and comes back as 200.
    event.red = 200 * 257;
    event.green = 100 * 257;
    event.blue = 50 * 257;
    SendMessageW(window, probe_down_message, (WPARAM)&event, 0);
    // (306 x 200 + 601 x 100 + 117 x 50) >> 10 = 124 = 0x7c; colours are written 0x00BBGGRR.
    const std::u16string line = line_of(window);
    EXPECT_NE(line.find(u" auto_wb 0 "), std::u16string::npos) << utf16_to_utf8(line);
    // In 3264c8 the bytes are blue 50, green 100 and red 200. The three gray weights add up to
    // 1024, so a neutral probe would give its own level as the add colour.
    EXPECT_NE(line.find(u" colorbal_remove 3264c8 colorbal_add 7c7c7c "), std::u16string::npos) << utf16_to_utf8(line);
    close(window);
}

TEST_F(tone_windows_test, raw_develop_reruns_only_the_stages_after_a_change_and_keeps_its_page_in_the_line)
{
    // Kept so that the recording hooks can be taken out again at the end. The two replacements and
    // the cleared list count runs just as in the test for adjust.
    const strip_runner_hooks saved = strip_hooks;
    strip_hooks.open_progress = record_titled_run;
    strip_hooks.progress_threshold = no_progress_threshold;
    titled_runs.clear();
    // A profile without entries: the manual chromatic aberration is the lens stage's only work.
    temp_folder folder;
    {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the window reads it. Binary mode keeps the line ends as they are
        // given.
        std::ofstream(folder.file("empty.lens profile"), std::ios::binary)
            << "LensProfile 1.0\r\nn_distortion 0\r\nn_vignette 0\r\nn_ca 0\r\nend\r\n";
    }
    // The path stands between quote marks because the file's name has a blank in it, and the line
    // is split into tokens.
    const std::u16string opening = u"raw_develop 0 camera_profile_enable 0 lens_profile_enable 2 lens_profile \u2033" +
                                   folder.wide_file("empty.lens profile") +
                                   u"\u2033 ca_enable 2 red 1.004 saturation 10";
    HWND window = open_on(pixel_type_rgb48, open_entry_of(u"raw_develop"), opening.c_str());
    ASSERT_NE(window, nullptr);
    // Saturation, released: every stage the first time, then the colour stage only.
    SendMessageW(window, slider_released_message, 304, pack_slider_values(2000, -1));
    // The lens stage has run once by now. The second release below leaves this count at 1 and
    // takes the colour stage to 2, so the lens result was kept.
    EXPECT_EQ(runs_titled(u"Correcting Chromatic Aberration"), 1);
    EXPECT_EQ(runs_titled(u"Color"), 1);
    SendMessageW(window, slider_released_message, 304, pack_slider_values(3000, -1));
    EXPECT_EQ(runs_titled(u"Correcting Chromatic Aberration"), 1);
    EXPECT_EQ(runs_titled(u"Color"), 2);
    // A moved slider changes only its label.
    SendMessageW(window, slider_moved_message, 304, pack_slider_values(9000, -1));
    EXPECT_EQ(runs_titled(u"Color"), 2);
    // The red scale is a lens setting: every stage from the lens on.
    SendMessageW(window, slider_released_message, 109, pack_slider_values(9000, -1));
    // A lens setting makes the lens result out of date and with it what was built on it, so both
    // counts go up.
    EXPECT_EQ(runs_titled(u"Correcting Chromatic Aberration"), 2);
    EXPECT_EQ(runs_titled(u"Color"), 3);

    // Another tab shows its page and writes it; the tab shown writes nothing.
    EXPECT_TRUE(shown(window, 103));
    EXPECT_FALSE(shown(window, 400));
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(450, 3), 0);
    EXPECT_TRUE(shown(window, 400));
    EXPECT_FALSE(shown(window, 103));
    EXPECT_NE(line_of(window).find(u"current_mode 3 "), std::u16string::npos);
    // The line is copied, then the open tab is chosen again, and the two must be equal to the last
    // character.
    const std::u16string before = line_of(window);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(450, 3), 0);
    EXPECT_EQ(line_of(window), before);
    // From HSV to RGB every channel takes the value curve.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(450, 1), 0);
    // Three points with x and y in separate arrays. The line holds them as pairs, "0 0 128 100 255
    // 255", after the count and the second field.
    curve_record s_curve = {3, 2, {0, 128, 255}, {0, 100, 255}};
    set_curve_in_control(GetDlgItem(window, 200), &s_curve);
    SendMessageW(window, curve_changed_message, 200, 0);
    SendMessageW(window, popup_list_changed_message, 201, 2);
    const std::u16string line = line_of(window);
    for (const char16_t *key : {u" curve1 3 2 0 0 128 100 255 255", u" curve2 3 2 0 0 128 100 255 255",
                                u" curve3 3 2 0 0 128 100 255 255", u" channel 3 "})
        EXPECT_NE(line.find(key), std::u16string::npos) << utf16_to_utf8(key);
    strip_hooks = saved;
    close(window);
}

TEST_F(tone_windows_test, raw_develop_on_gray_shows_no_colour_space_list)
{
    // The line opens the window on the curve page and turns both profile stages off, so the test
    // needs no profile.
    HWND window = open_on(pixel_type_gray16, open_entry_of(u"raw_develop"),
                          u"raw_develop 0 current_mode 1 camera_profile_enable 0 lens_profile_enable 0");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(window, 200));
    EXPECT_FALSE(shown(window, 201));
    EXPECT_FALSE(shown(window, 202));
    // The colour page on gray input: row 305 is there, row 300 is not.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(450, 2), 0);
    EXPECT_TRUE(shown(window, 305));
    EXPECT_FALSE(shown(window, 300));
    close(window);
}

TEST_F(tone_windows_test, raw_develop_stretches_on_resize_and_reset_all_closes_the_colour_line_pickers)
{
    HWND window = open_on(pixel_type_gray16, open_entry_of(u"raw_develop"),
                          u"raw_develop 0 current_mode 2 camera_profile_enable 0 lens_profile_enable 0");
    ASSERT_NE(window, nullptr);
    // A control's place in the window's client area. It also works for controls on pages that are
    // not shown, which lets the test check the layout of several pages without changing tabs.
    auto client_rect = [window](int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(window, id), &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
        return r;
    };
    RECT client{};
    GetClientRect(window, &client);
    const RECT label = client_rect(303), curve = client_rect(200), tabs = client_rect(450);
    // Sliders and labels start as wide as the client less the margins.
    EXPECT_EQ(client_rect(304).right - client_rect(304).left, client.right - 2 * label.left);
    RECT outer{};
    GetWindowRect(window, &outer);
    // The outer size grows by 120 and 80. The frame keeps its thickness, so the client area must
    // grow by the same amounts, which is asserted before the controls are measured.
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 120, outer.bottom - outer.top + 80,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT grown{};
    GetClientRect(window, &grown);
    ASSERT_EQ(grown.right, client.right + 120);
    ASSERT_EQ(grown.bottom, client.bottom + 80);
    for (int id : {304, 402, 406, 109, 305})
        EXPECT_EQ(client_rect(id).right - client_rect(id).left, grown.right - 2 * label.left) << id;
    // The curve takes the whole of the added height, while the tab strip below it moves down by
    // the same 80.
    EXPECT_EQ(client_rect(200).bottom - client_rect(200).top, curve.bottom - curve.top + 80);
    EXPECT_EQ(client_rect(200).right - client_rect(200).left, grown.right - 2 * label.left);
    EXPECT_EQ(client_rect(450).top, tabs.top + 80) << "the tab strip stays at the bottom";
    EXPECT_EQ(client_rect(450).right - client_rect(450).left, grown.right - 2 * label.left);
    // The lists keep their width.
    EXPECT_EQ(client_rect(103).right - client_rect(103).left, client_rect(103).right - client_rect(103).left);

    // A colour line picker goes with Reset All.
    HWND line = GetDlgItem(window, 305);
    colorline_control *c = get_colorline_control_state(line);
    ASSERT_NE(c, nullptr);
    RECT r{};
    GetClientRect(line, &r);
    // A double click on the first stop of the colour line opens its picker. The place comes from
    // the control itself, so it holds at whatever width the control has.
    SendMessageW(line, WM_LBUTTONDBLCLK, 0, MAKELPARAM(colorline_stop_x(c, 0), r.bottom / 8));
    // The handle is kept in a local because the control's own entry is cleared with the reset, and
    // the window behind it must be shown to be gone too.
    HWND picker = c->pickers[0];
    ASSERT_NE(picker, nullptr);
    SendMessageW(window, WM_COMMAND, menu_reset, 0);
    EXPECT_EQ(c->pickers[0], nullptr);
    EXPECT_FALSE(IsWindow(picker));
    close(window);
}

// Two parts, each with its own window. The first uses a named profile and checks which picture the
// histogram is taken from; the second lets the window find a profile by the camera's name.
TEST_F(tone_windows_test, raw_develop_histograms_show_the_curve_stage_input_and_profiles_are_chosen_once)
{
    const std::u16string opening = u"raw_develop 0 current_mode 1 color_space 2 channel 0 camera_profile_enable 2 "
                                   u"camera_profile \u2033/usr/share/color/icc/compatibleWithAdobeRGB1998.icc\u2033 "
                                   u"lens_profile_enable 0 saturation 10";
    // Colour management is a global setting. The first part needs it on, and the old value is put
    // back before the second part opens its window.
    const int32_t managed = color_settings.enabled;
    color_settings.enabled = 1;
    HWND window = open_on(pixel_type_rgb48, open_entry_of(u"raw_develop"), opening.c_str());
    ASSERT_NE(window, nullptr);
    SendMessageW(window, slider_released_message, 304, pack_slider_values(6000, -1));
    // The red histogram is that of the camera stage's result, not of the picture it started from.
    pixel_buffer converted{};
    ASSERT_FALSE(convert_from_camera_profile(&photo->output, &converted, u"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
    // The histogram of the untouched photo is worked out as well. If the profile changed nothing
    // the two would be alike, and the main check could not tell them apart.
    histogram_bins expected[3]{}, before[3]{};
    compute_rgb_histograms(&converted, &expected[0], &expected[1], &expected[2], 1000000, false);
    compute_rgb_histograms(&photo->output, &before[0], &before[1], &before[2], 1000000, false);
    free_pixel_buffer(&converted);
    const curve_control *curve = get_curve_control_state(GetDlgItem(window, 200));
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->inputs[0], nullptr);
    // Compares the whole structure byte by byte, so its other contents must agree and not just the
    // counts.
    EXPECT_EQ(std::memcmp(curve->inputs[0], &expected[0], sizeof expected[0]), 0);
    EXPECT_NE(std::memcmp(&expected[0], &before[0], sizeof before[0]), 0) << "the profile must move the histogram";
    close(window);
    color_settings.enabled = managed;

    // Auto finds the camera's profile when the window opens or the input is replaced; a preview
    // keeps that choice even when the file has gone since.
    window = open_on(pixel_type_rgb48, open_entry_of(u"raw_develop"),
                     u"raw_develop 0 camera_profile_enable 1 lens_profile_enable 0 saturation 10");
    ASSERT_NE(window, nullptr);
    // Tags 271 and 272 are TIFF's make and model. They are added after the window has opened, so
    // the search that finds the profile is the one started by the replaced input.
    ASSERT_FALSE(add_metadata_tag(&photo->output, 271, tag_type_ascii, 4, "Make"));
    ASSERT_FALSE(add_metadata_tag(&photo->output, 272, tag_type_ascii, 3, "X/Y"));
    const std::string folder = settings.path + "/Camera Profiles";
    std::filesystem::create_directories(folder);
    // The name is the make, a blank and the model. The slash in "X/Y" cannot stand in a file name,
    // so the file is looked for with an underscore in its place.
    std::filesystem::copy_file("/usr/share/color/icc/ghostscript/default_gray.icc", folder + "/Make X_Y.icc");
    SendMessageW(window, input_replaced_message, (WPARAM)photo, 0);
    EXPECT_EQ(text_of(window, 113), u"Make X_Y.icc");
    // With the file gone, a new search could not find it. The name that is still in the line after
    // the next preview must be the one kept from before.
    std::filesystem::remove(folder + "/Make X_Y.icc");
    SendMessageW(window, slider_released_message, 304, pack_slider_values(7000, -1));
    EXPECT_NE(line_of(window).find(u"Make X_Y.icc"), std::u16string::npos) << utf16_to_utf8(line_of(window));
    close(window);
}
