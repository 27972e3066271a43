// The windows of the channel tools on the headless backend: each default line and window style,
// lines with unknown and missing keys, settings files written with '.' under a German number
// format, the Channel Mixer's slider rows, Extract Channel's list, Combine Channels' level rows,
// and the Mobius disc under the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "framework/settings_files.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

// The tests open the channel tools' windows on a small photo, send them the messages their
// controls would send, and check what comes out. The evidence is mostly the image's command line,
// which the window rewrites as settings change, together with the output pixels and the state of
// the controls. A window opened without arguments makes a new image, found afterwards by its
// window; one opened with a line edits an existing image. The helpers expect one window open at a
// time, so a test closes it with OK or Cancel before opening the next. Each test gets its own
// image tree.
class channel_windows_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 48, 32, 300.0));
        fill_pattern(&photo->output, 17);
    }

    void TearDown() override
    {
        // The tree goes first, while the base fixture's window support is still up.
        destroy_image_root();
        control_test::TearDown();
    }

    // Finds the image that has a window open, or returns null if none has. The lambda captures
    // nothing and reaches the local variable through the context pointer.
    static image *window_image()
    {
        image *found = nullptr;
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

    // Opens the tool on the photo with no arguments, which makes a new image. The entry returns
    // just a status, so the new image is looked up by its window.
    image *open_new(const char16_t *command)
    {
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *made = window_image();
        EXPECT_NE(made, nullptr);
        return made;
    }

    // Opens the tool on an existing image, as for editing. The line is stored in the image and
    // also passed as tokens, so both tell the window the same settings. The ASSERT at the end
    // leaves this helper but not the calling test.
    static void open_with_line(const char16_t *command, image *img, const std::u16string &line)
    {
        replace_text(&img->command_line, line.c_str());
        arg_list args;
        split_args(&args, line.c_str());
        EXPECT_EQ(open_entry_of(command)(img, args.count, args.tokens), 0);
        free_args(&args);
        ASSERT_NE(img->window, nullptr);
    }

    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }
    // The 1 stands where Windows passes the handle of the control that was clicked; menu commands
    // in these tests send 0 there.
    static void press(HWND window, int id) { SendMessageW(window, WM_COMMAND, id, 1); }

    static std::u16string text_of(HWND window, int id)
    {
        char16_t text[200] = u"";
        GetWindowTextW(GetDlgItem(window, id), text, 199);
        return text;
    }

    static bool shown(HWND window, int id) { return IsWindowVisible(GetDlgItem(window, id)); }
    static void choose_display(HWND window, int mode) { SendMessageW(window, set_display_mode_message, 0, mode); }

    // A real key of the image's line.
    static double key_of(const image *img, const char16_t *key)
    {
        arg_list args;
        split_args(&args, img->command_line);
        // Starting from NAN makes a key that is not read fail the EXPECT_NEAR checks, because a
        // comparison with NAN is false.
        double value = NAN;
        get_double_arg(args.count, args.tokens, key, &value);
        free_args(&args);
        return value;
    }

    // Painting is finished before the picture is saved: UpdateWindow and pump handle the waiting
    // paint messages first.
    void screenshot(HWND window, const char *name)
    {
        UpdateWindow(window);
        pump();
        EXPECT_FALSE(headless_save_png(window, test_output_path(std::string("screenshots/") + name).c_str(), true));
    }
};

// The double primes (U+2033) enclose the texts in a line, so the label keeps the space after its
// colon.
const char16_t *const plain_amount = u"amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
// Differs from plain_amount in one number, 2 in place of 0; of the tools in the table, Mobius
// writes this form.
const char16_t *const range_amount = u"amount v1 1 -1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";

// What one tool's window is expected to write and look like, with one entry for each tool in
// members().
struct member
{
    const char16_t *command;
    // The complete line a new window writes, compared as a whole, so the order of the keys counts
    // too.
    std::u16string default_line;
    // fixed_size means the window has no WS_THICKFRAME, so its border cannot be dragged;
    // minimize_box means it has WS_MINIMIZEBOX.
    bool fixed_size, minimize_box;
    // A line with an unknown key and most keys missing, and what the window writes for it.
    std::u16string sparse, written;
};

// The sparse lines vary what can go wrong in reading: an unknown key with a value, one without a
// value at the end of the line, and known keys out of order. In replace_channel, auto_preview
// stands before channel, yet the written line puts channel first again.
std::vector<member> members()
{
    const std::u16string a = plain_amount, m = range_amount;
    return {
        {u"channel_mixer",
         u"channel_mixer 0 " + a +
             u" display 1 exposure 1 rr 1 rg 0 rb 0 gr 0 gg 1 gb 0 br 0 bg 0 bb 1 sync_scroll 1 auto_preview 1",
         false, true, u"channel_mixer 0 bogus 3 gb 0.25",
         u"channel_mixer 0 " + a +
             u" display 1 exposure 1 rr 1 rg 0 rb 0 gr 0 gg 1 gb 0.25 br 0 bg 0 bb 1 sync_scroll 1 auto_preview 1"},
        {u"extract_channel", u"extract_channel 0 channelcode 0 display 1 sync_scroll 1 auto_preview 1", true, false,
         u"extract_channel 0 channelcode 7 whatever", u"extract_channel 0 channelcode 7 display 1 sync_scroll 1 auto_preview 1"},
        {u"replace_channel", u"replace_channel 0 channel 0 " + a + u" display 2 sync_scroll 1 auto_preview 1", false,
         true, u"replace_channel 0 auto_preview 0 channel 5 more 1",
         u"replace_channel 0 channel 5 " + a + u" display 2 sync_scroll 1 auto_preview 0"},
        {u"combine_channels",
         u"combine_channels 0 colorspace 0 v1 255 v2 255 v3 255 display 1 sync_scroll 1 auto_preview 1", false, true,
         u"combine_channels 0 v2 17 x 1",
         u"combine_channels 0 colorspace 0 v1 255 v2 17 v3 255 display 1 sync_scroll 1 auto_preview 1"},
        {u"mobius",
         u"mobius 0 " + m + u" z0rw 0 z0iw 0 z0rb 0 z0ib 0 which_mask 0 display 1 sync_scroll 1 auto_preview 1",
         false, true, u"mobius 0 z0iw -0.25 unknown 2",
         u"mobius 0 " + m + u" z0rw 0 z0iw -0.25 z0rb 0 z0ib 0 which_mask 0 display 1 sync_scroll 1 auto_preview 1"},
    };
}

} // namespace

TEST_F(channel_windows_test, each_writes_its_default_line_and_reads_lines_back)
{
    for (const member &c : members())
    {
        const std::string name = utf16_to_utf8(c.command);
        // One image serves all three rounds for a tool: a new window, its default line read back,
        // and the sparse line. OK in the first round keeps the image, so the later rounds can edit
        // it.
        image *made = open_new(c.command);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(line_of(made), c.default_line) << name;
        const LONG_PTR style = GetWindowLongPtrW(made->window, GWL_STYLE);
        EXPECT_EQ((style & WS_THICKFRAME) == 0, c.fixed_size) << name;
        EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, c.minimize_box) << name;
        // The window has an amount control exactly when its default line has an amount key.
        EXPECT_EQ(get_transformation_window(made->window)->amount == nullptr,
                  c.default_line.find(u" amount ") == c.default_line.npos)
            << name;
        press(made->window, button_ok);
        ASSERT_EQ(made->window, nullptr) << name;

        open_with_line(c.command, made, c.default_line);
        EXPECT_EQ(line_of(made), c.default_line) << name << " read back and written again";
        press(made->window, button_cancel);
        open_with_line(c.command, made, c.sparse);
        press(made->window, button_ok);
        EXPECT_EQ(line_of(made), c.written) << name << ": unknown keys ignored, missing ones kept";
    }
}

TEST_F(channel_windows_test, settings_files_keep_the_point_under_a_german_number_format)
{
    // The first separator is the decimal one, the second groups thousands. With the C number
    // format ended as well, a number written by the locale's rules would come out as 1,5.
    set_locale_separators(u',', u'.');
    end_c_number_format();
    const struct
    {
        const char16_t *command, *title, *extension;
        std::u16string line, expected;
    } cases[] = {
        {u"channel_mixer", u"Channel Mixer", u".channel mixer", u"channel_mixer 0 exposure 1.5 rr 0.25",
         u" exposure 1.5 rr 0.25 "},
        {u"mobius", u"Mobius", u".mobius", u"mobius 0 z0rw 0.5 z0iw -0.125", u" z0rw 0.5 z0iw -0.125 "},
    };
    for (const auto &c : cases)
    {
        image *made = open_new(c.command);
        ASSERT_NE(made, nullptr);
        // OK closes the new window and leaves an image that can be opened again with the line
        // under test.
        press(made->window, button_ok);
        open_with_line(c.command, made, c.line);
        // The second OK is the one that matters: it saves the line just read to the Previous
        // settings file, which is looked up by title and extension.
        press(made->window, button_ok);
        char16_t path[1024];
        ASSERT_FALSE(build_settings_path(path, c.title, u"Previous", c.extension));
        const std::string saved = read_bytes(utf16_to_utf8(path));
        // The spaces around the expected text keep it from matching part of a longer number, such
        // as rr 0.255.
        EXPECT_NE(saved.find(utf16_to_utf8(c.expected)), std::string::npos) << saved;
        // The numbers inside the amount part have to keep their form too, not just the tool's own
        // keys.
        EXPECT_NE(saved.find("v1 1 -1 "), std::string::npos) << saved;
    }
    // Separators and number format are shared by the whole program, so both are put back for the
    // tests that follow.
    set_locale_separators(u'.', u',');
    begin_c_number_format();
}

TEST_F(channel_windows_test, channel_mixer_shows_ten_slider_rows_on_their_scales)
{
    image *made = open_new(u"channel_mixer");
    HWND window = made->window;
    // Each row has its text at an odd id, 101 to 119, and its slider at the next even id. The
    // exposure text counts in powers of two: 0 stands for the factor 1 in the default line.
    EXPECT_EQ(text_of(window, 101), u"Exposure Compensation: 0");
    EXPECT_EQ(text_of(window, 103), u"Red - Red: 100%");
    EXPECT_EQ(text_of(window, 119), u"Blue - Blue: 100%");
    for (int id = 102; id <= 120; id += 2)
        EXPECT_TRUE(shown(window, id)) << id;
    screenshot(window, "channel_mixer_window.png");

    SendMessageW(window, slider_moved_message, 104, 0);
    EXPECT_EQ(text_of(window, 103), u"Red - Red: -100%");
    // 5004 lies just beside the zero position, and the line must still say rg 0 rather than a tiny
    // fraction.
    SendMessageW(window, slider_moved_message, 106, 5004);
    SendMessageW(window, slider_moved_message, 102, slider_scale);
    // Slider 102 is the one released, yet the line checked next also holds the moves of 104 and
    // 106. The end of its scale shows 2, written as the factor 2 * 2 = 4.
    SendMessageW(window, slider_released_message, 102, slider_scale);
    EXPECT_EQ(text_of(window, 101), u"Exposure Compensation: 2");
    EXPECT_NE(line_of(made).find(u" exposure 4 rr -1 rg 0 "), std::u16string::npos) << utf16_to_utf8(line_of(made));

    // The height is fixed, the width is not: the rows follow it.
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    // Equal smallest and largest heights are what stop the user from changing the height.
    EXPECT_EQ(info.ptMaxTrackSize.y, info.ptMinTrackSize.y);
    RECT before{}, after{};
    GetWindowRect(GetDlgItem(window, 120), &before);
    RECT frame{};
    GetWindowRect(window, &frame);
    // SWP_NOMOVE makes the two zero positions count for nothing; just the width grows, by 100, and
    // slider 120 has to take up all of it.
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 100, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(GetDlgItem(window, 120), &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left + 100);
    press(window, button_cancel);
}

TEST_F(channel_windows_test, extract_channel_lists_ten_channels)
{
    image *made = open_new(u"extract_channel");
    HWND list = GetDlgItem(made->window, 100);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(get_popup_list(list)->item_count, 10);
    SendMessageW(made->window, popup_list_changed_message, 100, 9);
    EXPECT_EQ(made->output.type, pixel_type_gray8);
    // Offsets 15 to 17 are the blue, green and red bytes of pixel x 5. Their order does not affect
    // the result, since HSL lightness depends on the largest and the smallest of the three.
    EXPECT_EQ(made->output.rows[3][5], get_hsl_lightness(photo->output.rows[3][15], photo->output.rows[3][16],
                                                         photo->output.rows[3][17]));
    screenshot(made->window, "extract_channel_window.png");
    // Esc cancels: the new image goes.
    SendMessageW(made->window, WM_CHAR, 27, 0);
    // Cancel removes an image that was made with its window, so made must not be used after this.
    EXPECT_EQ(window_image(), nullptr);
}

TEST_F(channel_windows_test, combine_channels_hides_the_level_of_a_channel_with_an_image)
{
    image *gray = nullptr;
    ASSERT_FALSE(create_top_level_image(&gray, 0, 0, 0, 0, bypass_top_level, u"Gray"));
    ASSERT_FALSE(alloc_pixel_buffer(&gray->output, pixel_type_gray8, 30, 20, 72.0));
    fill_pattern(&gray->output, 3);
    image *made = open_new(u"combine_channels");
    HWND window = made->window;
    EXPECT_EQ(made->parent, image_root) << "a new top-level image";
    // Without any channel image the result has a size of its own, 100 wide; an image chosen later
    // sets the size instead.
    EXPECT_EQ(made->output.width, 100);
    // Each channel has a level text and a slider next to it: 104 and 105, 106 and 107, 108 and
    // 109.
    for (int id : {104, 105, 106, 107, 108, 109})
        EXPECT_TRUE(shown(window, id)) << id;
    EXPECT_EQ(text_of(window, 104), u"100.00%");

    set_image_select_choice(GetDlgItem(window, 102), -1, 0, 0, gray);
    // The choice is set from code, so the test also sends the message that tells the window about
    // it.
    SendMessageW(window, image_select_changed_message, 102, 0);
    EXPECT_EQ(made->inputs[1], gray);
    EXPECT_FALSE(shown(window, 106));
    EXPECT_FALSE(shown(window, 107));
    EXPECT_TRUE(shown(window, 104));
    EXPECT_EQ(made->output.width, 30);
    // The image was chosen for the second channel, so it lands in the green byte: offset 3 * 7 + 1
    // = 22 for x 7.
    EXPECT_EQ(made->output.rows[4][3 * 7 + 1], gray->output.rows[4][7]);
    screenshot(window, "combine_channels_window.png");

    // A level follows its slider; the text changes while it moves, the image on release.
    SendMessageW(window, slider_moved_message, 105, slider_scale / 2);
    // Half the scale is 127.5, taken as level 127, and 127 / 255 is 49.80%. The red byte below
    // still holds 255, since the slider has not been released.
    EXPECT_EQ(text_of(window, 104), u"49.80%");
    EXPECT_EQ(made->output.rows[0][2], 255);
    SendMessageW(window, slider_released_message, 105, slider_scale / 2);
    EXPECT_EQ(made->output.rows[0][2], 127);
    // Enter is OK.
    SendMessageW(window, WM_CHAR, 13, 0);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_NE(line_of(made).find(u" v1 127 "), std::u16string::npos) << utf16_to_utf8(line_of(made));

    // Reset without a Default file forgets the channel images too.
    open_with_line(u"combine_channels", made, line_of(made));
    SendMessageW(made->window, WM_COMMAND, menu_reset, 0);
    EXPECT_EQ(made->inputs[1], nullptr);
    EXPECT_TRUE(shown(made->window, 107));
    // The width returns to 100 because no channel image is left to give a size.
    EXPECT_EQ(made->output.width, 100);
    press(made->window, button_cancel);
    // Cancel after a change asks first, which the Mobius test checks; here the recorded box is
    // just dropped.
    boxes.clear();
}

TEST_F(channel_windows_test, mobius_moves_its_point_by_the_mouse_inside_the_disc)
{
    image *made = open_new(u"mobius");
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    screenshot(window, "mobius_window.png");
    EXPECT_FALSE(shown(window, 101)) << "no White/Black bar without a mask";

    // The disc square: the widest client square below the amount control.
    RECT client{};
    GetClientRect(window, &client);
    RECT amount{};
    GetWindowRect(w->amount, &amount);
    POINT below{amount.left, amount.bottom};
    // The control's rectangle is in screen coordinates, but the mouse messages and pixel reads
    // below use client ones.
    ScreenToClient(window, &below);
    const int sp = w->font.spacing, top = below.y + sp;
    // With a client area of 300 by 400, a spacing of 10 and top at 60, side is the smaller of 280
    // and 330. That gives left 10 and the centre at 150, 200. The layout is worked out again here,
    // so a change to the window's layout needs the same change in these lines.
    int side = std::min(int(client.right) - 2 * sp, int(client.bottom) - top - sp);
    const int left = std::max(sp, (int(client.right) - side) / 2);
    const int cx = left + side / 2, cy = top + side / 2;

    // Gray outside the circle, red at the top, the marker at the centre.
    UpdateWindow(window);
    pump();
    // One pixel inside the square's corner is still outside the circle that touches its sides.
    EXPECT_EQ(headless_get_pixel(window, left + 1, top + 1), RGB(128, 128, 128));
    const COLORREF top_colour = headless_get_pixel(window, cx, top + 3);
    EXPECT_GT(GetRValue(top_colour), 240);
    EXPECT_LT(GetGValue(top_colour), 40);
    EXPECT_LT(GetBValue(top_colour), 40);
    EXPECT_GT(count_dark_pixels(window, RECT{cx - 8, cy - 8, cx + 9, cy + 9}), 0);
    // The same count in a strip below the centre finds nothing, so the dark pixels above belong to
    // the marker and not to the disc's colours.
    EXPECT_EQ(count_dark_pixels(window, RECT{cx - 40, cy + 20, cx + 40, cy + 40}), 0);

    // A quarter side right of the centre: p 0, q -0.5.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx + side / 4, cy));
    // A quarter of the side is half the radius, hence 0.5. Moving right lowers z0iw and moving up
    // lowers z0rw. The tolerance of 0.02 covers the rounding to whole pixels.
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(cx + side / 4, cy));
    EXPECT_NEAR(key_of(made, u"z0rw"), 0, 0.02);
    EXPECT_NEAR(key_of(made, u"z0iw"), -0.5, 0.02);
    // A drag that leaves the circle moves nothing more.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy - side / 4));
    // The corner lies outside the circle, so the point has to stay where the button went down,
    // half a radius above the centre.
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(left + 1, top + 1));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(left + 1, top + 1));
    EXPECT_NEAR(key_of(made, u"z0rw"), -0.5, 0.02);
    EXPECT_NEAR(key_of(made, u"z0iw"), 0, 0.02);

    // Cancel after a change asks first.
    press(window, button_ok);
    // The image is closed with OK and opened again, so that Cancel acts on an edit of existing
    // settings and not on a new image.
    open_with_line(u"mobius", made, line_of(made));
    window = made->window;
    SendMessageW(window, WM_COMMAND, 200, 0); // Reset control point
    EXPECT_NE(line_of(made).find(u" z0rw 0 z0iw 0 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    press(window, button_cancel);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"Abandon changes to settings?"), std::u16string::npos);
    boxes.clear();
}

TEST_F(channel_windows_test, the_mobius_bar_shows_only_with_a_mask)
{
    image *made = nullptr;
    ASSERT_FALSE(insert_image_after(&made, photo, 1, 0, 1, 0, bypass_active, u"Mobius"));
    // The mask has to exist before the window opens, which is why the image is inserted by hand.
    // Its pixel values do not matter here, just that the slot has pixels.
    pixel_buffer &mask = made->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 48, 32, 72.0));
    open_with_line(u"mobius", made, u"mobius 0 amount v1 1 1 2 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 which_mask 1");
    EXPECT_TRUE(shown(made->window, 101));
    press(made->window, button_ok);
    EXPECT_NE(line_of(made).find(u" which_mask 1 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
}

TEST_F(channel_windows_test, choosing_a_channel_image_shows_input_and_result_side_by_side)
{
    image *gray = nullptr;
    ASSERT_FALSE(create_top_level_image(&gray, 0, 0, 0, 0, bypass_top_level, u"Gray"));
    ASSERT_FALSE(alloc_pixel_buffer(&gray->output, pixel_type_gray8, 48, 32, 72.0));
    fill_pattern(&gray->output, 9);
    image *made = open_new(u"replace_channel");
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    // Replace Channel starts with display 2, so the test moves to 1 first; otherwise the switch
    // back to 2 could not be seen.
    choose_display(window, 1);
    set_image_select_choice(GetDlgItem(window, 102), -1, 0, 0, gray);
    SendMessageW(window, image_select_changed_message, 102, 0);
    pump();
    EXPECT_EQ(made->inputs[0], gray);
    EXPECT_EQ(w->run.display, 2);
    // The default channel is 0, red, so the gray value of x 4 appears at offset 3 * 4 + 2 = 14.
    EXPECT_EQ(made->output.rows[5][3 * 4 + 2], gray->output.rows[5][4]) << "red from the channel image";
    screenshot(window, "replace_channel_window.png");
    press(window, button_ok);
    EXPECT_NE(line_of(made).find(u" display 2 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
}
