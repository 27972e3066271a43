// The windows of the colour transformations on the headless backend: Saturation on a
// photo-sized image (its line, a previewed slider change, OK, Cancel of an edit), the target
// Convert proposes, and Swap Channels keeping its mapping a permutation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/amount_control.h"
#include "tests/support/transformation_entries.h"
#include "color/builtin_profiles.h"
#include "color/profile_reader.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/profile_choice.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "framework/transformation_entry.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/color/color_test_support.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/window_listing.h"
#include "transformations/color/selective_color_pane.h"
#include "transformations/transformation_window.h"

namespace
{

// Color tool windows are opened on a photo and driven by messages, as a user would drive their
// lists, amounts, buttons and probe. The tests then check the image's command line, the output
// pixels and the message boxes recorded on the way. The fixture swaps one strip runner hook for a
// counter, so a test can tell that a preview really ran through the runner. The photo has no
// pixels until a test calls make_photo, which has to come before a window is opened. Many tests
// close with OK and open the written line again, to show that reading and writing agree.
int strip_runs = 0;

// Stands in for the hook that opens the progress display. It ignores its arguments and counts its
// calls, so a higher count means the strip runner has worked.
void count_strip_run(progress_state *, int32_t, const char16_t *, bool)
{
    strip_runs++;
}

class color_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    image *below = nullptr; // bypassed: a recompute copies its input's pixels
    // The hooks are shared by the whole program; they are saved here before the counter goes in
    // and restored in TearDown.
    strip_runner_hooks saved_hooks{};

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        saved_hooks = strip_hooks;
        strip_hooks.open_progress = count_strip_run;
        // The counter outlives the fixture object, so each test starts it again from zero.
        strip_runs = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    void TearDown() override
    {
        // The tree is destroyed before the hooks are restored and before the base fixture ends.
        destroy_image_root();
        strip_hooks = saved_hooks;
        control_test::TearDown();
    }

    void make_photo(uint32_t type, int32_t width, int32_t height)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, width, height, 300.0));
        fill_pattern(&photo->output, 17);
    }

    // A dependant below the photo's transformation, to see recomputes.
    void hang_below(image *parent)
    {
        // The new image starts with a copy of its parent's present pixels. From then on the two
        // differ once a preview changes the parent, and agree again once this image has been
        // recomputed.
        ASSERT_FALSE(insert_image_after(&below, parent, 1, 0, 0, 0, bypass_active, u"Below"));
        replace_text(&below->command_line, u"count_test 1.0");
        below->bypass_state = 1;
        ASSERT_FALSE(copy_pixel_buffer(&parent->output, &below->output));
    }

    // Finds the image with an open window, or null if there is none. Images left by earlier
    // windows are passed over because their window is null.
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

    // Passes no arguments, which makes a new image after the photo, and finds that image by its
    // window because the entry returns just a status.
    image *open_new(transformation_open_entry open)
    {
        EXPECT_EQ(open(photo, 0, nullptr), 0);
        image *made = window_image();
        EXPECT_NE(made, nullptr);
        return made;
    }

    // Change Profile opened on the photo in RGB with the sRGB profile.
    image *open_change_profile_on_srgb_photo()
    {
        make_photo(pixel_type_rgb24, 40, 30);
        const std::vector<uint8_t> srgb = standard_profile(u"sRGB Color Space Profile.icm");
        // A nonzero result means the profile could not be set. Null then goes back to the test,
        // which checks for it before using the image.
        if (set_pixel_buffer_profile(&photo->output, srgb.data(), int32_t(srgb.size())))
            return nullptr;
        return open_new(open_entry_of(u"change_profile"));
    }

    // Opens the window with the image's own line, so the image must already have one. The ASSERT
    // leaves this helper, not the calling test.
    static void open_for_editing(transformation_open_entry open, image *img)
    {
        arg_list args;
        split_args(&args, img->command_line);
        EXPECT_EQ(open(img, args.count, args.tokens), 0);
        free_args(&args);
        ASSERT_NE(img->window, nullptr);
    }

    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }

    static void press_button(HWND window, int id) { SendMessageW(window, WM_COMMAND, id, 1); }

    // Reads the whole settings first and replaces the amount alone, so the range and the texts of
    // the control stay as they were. The message at the end tells the window, which then updates
    // its line and preview.
    static void set_amount(HWND window, int32_t amount)
    {
        transformation_window *w = get_transformation_window(window);
        amount_settings s;
        get_amount_control_settings(w->amount, &s);
        s.amount = amount;
        set_amount_control_settings(w->amount, &s);
        SendMessageW(window, amount_changed_message, amount_control_id, 0);
    }

    // Sends the message a list sends after a choice, with the new index in it. The list control
    // itself is not touched here.
    static void choose(HWND window, int list_id, int index)
    {
        SendMessageW(window, popup_list_changed_message, list_id, index);
    }

    static std::u16string list_text(HWND window, int list_id)
    {
        char16_t text[100] = u"";
        get_popup_list_text(GetDlgItem(window, list_id), text, 99);
        return text;
    }

    // The sum of the HSV saturations of the output's first row.
    static int row_saturation(const image *img)
    {
        int sum = 0;
        for (int32_t x = 0; x < img->output.width; x++)
        {
            // Bytes are stored blue, green, red, so they are handed over in reverse to give red,
            // green, blue.
            const uint8_t *p = img->output.rows[0] + 3 * x;
            sum += get_rgb8_hsv_saturation(p[2], p[1], p[0]);
        }
        return sum;
    }
};

// The amount 0.5 is the neutral one in its range of -1 to 1: with it, the output equals the input.
const char16_t *const default_saturation_line =
    u"saturation 0 amount v1 0.5 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 colorspace 0 code 0 "
    u"display 1 sync_scroll 1 auto_preview 1";

} // namespace

TEST_F(color_windows_test, saturation_previews_a_photo_sized_image_and_ok_recomputes_its_dependants)
{
    make_photo(pixel_type_rgb24, 1600, 1200);
    image *made = open_new(open_entry_of(u"saturation"));
    EXPECT_EQ(line_of(made), default_saturation_line);
    EXPECT_TRUE(same_rows(photo->output, made->output)) << "the neutral amount copies";
    hang_below(made);

    // Opening the window may already have used the strip runner, so the count is taken just before
    // the change.
    const int runs = strip_runs;
    set_amount(made->window, 2000);
    EXPECT_GT(strip_runs, runs) << "previewed through the strip runner";
    // The control's whole number 2000 is written in the line as a fraction of its scale, here
    // 0.19984. The range of -1 to 1 after it is unchanged.
    EXPECT_NE(line_of(made).find(u"amount v1 0.19984 -1 1 1"), std::u16string::npos) << utf16_to_utf8(line_of(made));
    EXPECT_LT(row_saturation(made), row_saturation(photo));
    // A preview changes the edited image alone. Its dependant still has the pixels copied before
    // the change, and OK is what brings it up to date.
    EXPECT_FALSE(same_rows(made->output, below->output)) << "not yet recomputed";
    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(headless_save_png(made->window, test_output_path("screenshots/saturation_window.png").c_str(), true));

    press_button(made->window, button_ok);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(has_previous_settings_file(u"Saturation", u".saturation"));
    EXPECT_TRUE(same_rows(made->output, below->output));
}

TEST_F(color_windows_test, saturation_settings_round_trip_and_cancel_restores_an_edited_image)
{
    make_photo(pixel_type_rgb24, 64, 48);
    image *made = open_new(open_entry_of(u"saturation"));
    // List 102 sets the code key and list 101 the colorspace key, so indexes 2 and 1 must appear
    // in the line as colorspace 1 code 2.
    choose(made->window, 102, 2);
    choose(made->window, 101, 1);
    set_amount(made->window, 9000);
    press_button(made->window, button_ok);
    const std::u16string saved = line_of(made);
    EXPECT_NE(saved.find(u" colorspace 1 code 2 "), std::u16string::npos) << utf16_to_utf8(saved);
    // A copy of the pixels is needed because the preview overwrites the image's own buffer during
    // the edit.
    test_buffer saved_pixels;
    ASSERT_FALSE(copy_pixel_buffer(&made->output, saved_pixels.get()));

    open_for_editing(open_entry_of(u"saturation"), made);
    EXPECT_EQ(line_of(made), saved) << "an edited line is written back as it was read";
    EXPECT_EQ(list_text(made->window, 102), u"High");
    EXPECT_EQ(list_text(made->window, 101), u"HSL");
    // Both the amount and a list are changed, so Cancel has a real change to undo, in the line and
    // in the pixels.
    set_amount(made->window, 1000);
    choose(made->window, 102, 0);
    EXPECT_NE(line_of(made), saved);

    press_button(made->window, button_cancel);
    // Cancel asks once before dropping the changes. The window is closed afterwards, so the answer
    // given in the test lets it go on.
    ASSERT_EQ(boxes.size(), 1u);
    boxes.clear();
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(line_of(made), saved);
    EXPECT_TRUE(same_rows(made->output, saved_pixels.b));
}

TEST_F(color_windows_test, the_default_saturation_line_reads_back_unchanged)
{
    make_photo(pixel_type_gray16, 8, 8);
    image *made = nullptr;
    ASSERT_FALSE(insert_image_after(&made, photo, 1, 0, 1, 0, bypass_active, u"Saturation"));
    // The line is put into the image by hand, so it is the reader that is tested here and not a
    // line the same window has just written. The input is 16-bit gray, and the colour settings
    // must survive that as well.
    replace_text(&made->command_line, default_saturation_line);
    open_for_editing(open_entry_of(u"saturation"), made);
    EXPECT_EQ(line_of(made), default_saturation_line);
    press_button(made->window, button_cancel);
}

TEST_F(color_windows_test, convert_proposes_the_other_common_form_of_its_input)
{
    // Colour of 48 bits and gray are both offered 24-bit colour, while 24-bit colour itself is
    // offered gray.
    const struct
    {
        uint32_t type;
        const char16_t *proposed;
        const char16_t *label;
    } cases[] = {
        {pixel_type_rgb48, u"24-bit Color", u"Convert from: 48-bit Color"},
        {pixel_type_gray8, u"24-bit Color", u"Convert from: 8-bit Black and White"},
        {pixel_type_rgb24, u"8-bit Black and White", u"Convert from: 24-bit Color"},
    };
    for (const auto &c : cases)
    {
        make_photo(c.type, 32, 16);
        image *made = open_new(open_entry_of(u"convert"));
        EXPECT_EQ(list_text(made->window, 101), c.proposed);
        char16_t label[100] = u"";
        GetWindowTextW(GetDlgItem(made->window, 102), label, 100);
        EXPECT_EQ(std::u16string(label), c.label);
        EXPECT_NE(line_of(made).find(u"convert 0 "), std::u16string::npos);
        // Index 4 is the 48-bit entry, and the output takes that type at once, without OK.
        choose(made->window, 101, 4);
        EXPECT_EQ(made->output.type, pixel_type_rgb48);
        // Cancel removes the new image, so the next round has no open window and starts from the
        // photo again.
        press_button(made->window, button_cancel);
    }
}

TEST_F(color_windows_test, swap_channels_keeps_the_three_lists_a_permutation)
{
    make_photo(pixel_type_rgb24, 16, 8);
    image *made = open_new(open_entry_of(u"swap_channels"));
    // The lines goes from red 0 green 1 blue 2 to red 2 green 1 blue 0: blue receives the value
    // red gave up, so no value occurs twice.
    choose(made->window, 100, 2); // red to blue
    EXPECT_NE(line_of(made).find(u" red 2 green 1 blue 0 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    EXPECT_EQ(list_text(made->window, 102), u"Red Channel");
    // The pixel at x 5 in row 3: red and blue have changed places and green, the middle byte, is
    // the same.
    const uint8_t *in = photo->output.rows[3] + 3 * 5, *out = made->output.rows[3] + 3 * 5;
    EXPECT_TRUE(in[0] == out[2] && in[1] == out[1] && in[2] == out[0]);
    choose(made->window, 101, 1); // green to where it is: nothing changes
    EXPECT_NE(line_of(made).find(u" red 2 green 1 blue 0 "), std::u16string::npos);
    press_button(made->window, button_ok);
}

TEST_F(color_windows_test, each_default_line_is_written_in_its_own_key_order_and_reads_back_unchanged)
{
    const char16_t *const amount = u"amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
    // The lines are compared whole, so a key that is missing, added or moved makes the test fail.
    // Swap Channels, for one, writes no auto_preview key.
    const struct
    {
        transformation_open_entry open;
        std::u16string line;
        bool fixed_size;
        bool minimize_box;
    } cases[] = {
        {open_entry_of(u"saturation"), default_saturation_line, false, true},
        {open_entry_of(u"convert"), u"convert 0 otype 2 display 1 sync_scroll 1 auto_preview 1", true, false},
        {open_entry_of(u"invert"), u"invert 0 colorspace 0 " + std::u16string(amount) + u" display 1 sync_scroll 1 auto_preview 1",
         false, true},
        {open_entry_of(u"swap_channels"), u"swap_channels 0 red 0 green 1 blue 2 display 1 sync_scroll 1", true, true},
        {open_entry_of(u"monocolor"),
         u"monocolor 0 channel 0 method 0 " + std::u16string(amount) + u" display 1 sync_scroll 1 auto_preview 1",
         false, true},
    };
    make_photo(pixel_type_rgb24, 16, 8);
    for (const auto &c : cases)
    {
        image *made = open_new(c.open);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(line_of(made), c.line) << utf16_to_utf8(line_of(made));
        const LONG_PTR style = GetWindowLongPtrW(made->window, GWL_STYLE);
        EXPECT_EQ((style & WS_THICKFRAME) == 0, c.fixed_size) << utf16_to_utf8(c.line);
        EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, c.minimize_box) << utf16_to_utf8(c.line);
        // An amount control is expected exactly where the line has an amount key.
        EXPECT_EQ(get_transformation_window(made->window)->amount == nullptr, c.line.find(u" amount ") == c.line.npos);
        // OK keeps the image and its line for the second round, where nothing is changed before
        // Cancel.
        press_button(made->window, button_ok);

        open_for_editing(c.open, made);
        EXPECT_EQ(line_of(made), c.line) << "read back and written again";
        press_button(made->window, button_cancel);
    }
}

TEST_F(color_windows_test, change_profile_takes_the_working_profile_when_the_input_changes_kind)
{
    temp_color_folders folders("change-profile-kind");
    // The test changes the colour settings shared by the whole program, so the guard is created
    // before the first change.
    color_settings_guard guard;
    color_settings.enabled = 1;
    const profile_bytes gray = get_builtin_gray_profile();
    folders.write("Gray.icm", std::vector<uint8_t>(gray.bytes, gray.bytes + gray.size));
    // The gray slot is filled before the window opens, because its profile is the one the window
    // must fall back on once the photo turns gray.
    set_slot(&color_settings.gray_wcsprofile, gray);
    image *img = open_change_profile_on_srgb_photo();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;

    // The RGB pixels are released before the gray ones are made in the same buffer. The window
    // learns of the change through the message, not by itself.
    free_pixel_buffer(&photo->output);
    make_photo(pixel_type_gray8, 40, 30);
    SendMessageW(window, input_replaced_message, (WPARAM)photo, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"Profiles will be reset to working color space."), std::u16string::npos);
    boxes.clear();
    // Both names have to change: an sRGB profile describes three channels and does not fit gray
    // pixels on either side.
    EXPECT_NE(line_of(img).find(u"input_profile \u2033Gray Gamma 2.2\u2033 output_profile \u2033Gray Gamma 2.2\u2033"),
              std::u16string::npos)
        << utf16_to_utf8(line_of(img));
    // The output list now offers the gray profiles.
    char16_t chosen[100] = {};
    get_profile_choice(GetDlgItem(window, 101), chosen, 99);
    EXPECT_EQ(std::u16string(chosen), u"Gray Gamma 2.2");

    // Gray for gray keeps the names without a word.
    choose(window, 103, 2);
    SendMessageW(window, input_replaced_message, (WPARAM)photo, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(line_of(img).find(u"output_profile \u2033Gray Gamma 2.2\u2033 action 2"), std::u16string::npos);
    press_button(window, button_cancel);
}

TEST_F(color_windows_test, change_profile_retags_with_profile_only_and_writes_its_line)
{
    temp_color_folders folders("change-profile-window");
    color_settings_guard guard;
    color_settings.enabled = 1;
    folders.write("Bruce RGB.icm", standard_profile(u"Bruce RGB.icm"));
    image *img = open_change_profile_on_srgb_photo();
    ASSERT_NE(img, nullptr);
    HWND window = img->window;
    // The defaults name the input's own profile on both sides.
    EXPECT_NE(line_of(img).find(u"input_profile \u2033sRGB"), std::u16string::npos) << utf16_to_utf8(line_of(img));
    // Setting the choice from code is followed by the list's message with the index now selected,
    // which is how the window learns of it.
    set_profile_choice(GetDlgItem(window, 101), u"Bruce RGB");
    choose(window, 101, get_popup_list(GetDlgItem(window, 101))->selected);
    choose(window, 103, 2); // Profile Only
    EXPECT_NE(line_of(img).find(u"output_profile \u2033Bruce RGB\u2033 action 2"), std::u16string::npos)
        << utf16_to_utf8(line_of(img));
    // Reset names the input's profile again, as the window did when it opened.
    const std::u16string chosen = line_of(img);
    SendMessageW(window, WM_COMMAND, menu_reset, 0);
    EXPECT_NE(line_of(img).find(u"input_profile \u2033sRGB IEC61966-2.1\u2033 output_profile \u2033sRGB "
                                u"IEC61966-2.1\u2033 action 0"),
              std::u16string::npos)
        << utf16_to_utf8(line_of(img));
    set_profile_choice(GetDlgItem(window, 101), u"Bruce RGB");
    choose(window, 101, get_popup_list(GetDlgItem(window, 101))->selected);
    choose(window, 103, 2);
    EXPECT_EQ(line_of(img), chosen);
    press_button(window, button_ok);
    // The size is checked first, so that the comparison of rows below reads as many bytes as both
    // images have.
    ASSERT_EQ(img->output.width, 40);
    char16_t description[256] = {};
    ASSERT_FALSE(get_profile_description(img->output.profile, img->output.profile_size, description, 255));
    EXPECT_EQ(std::u16string(description), u"Bruce RGB");
    // A row has 40 * 3 = 120 bytes of pixels. The profile was replaced but the numbers in the
    // pixels must stay the same, which sets this action apart from a conversion.
    for (int32_t y = 0; y < 30; y++)
        ASSERT_EQ(std::memcmp(img->output.rows[y], photo->output.rows[y], 120), 0) << "pixels unchanged, row " << y;
}

namespace
{

// Set by the test before it sends a probe, and read by the hook below to tell the probe which
// pixels it is over.
const pixel_buffer *probed_pixels = nullptr;

// Accepts any point, so the probe test does not depend on where a picture pane lies in the frame.
bool whole_frame_is_the_pane(int32_t, int32_t, int32_t)
{
    return true;
}

// Takes the probe's position as the image position unchanged, with no zoom or scrolling in
// between: a probe at (20, 15) reads pixel (20, 15).
bool at_image_point(int32_t, int32_t x, int32_t y, probe_event *event)
{
    event->pixels = probed_pixels;
    event->image_x = x, event->image_y = y;
    return false;
}

} // namespace

// The window's probe size, from its line or its menu, is the square the pane's probe averages.
TEST_F(color_windows_test, selective_color_probes_the_square_its_settings_choose)
{
    make_photo(pixel_type_rgb24, 40, 30);
    probed_pixels = &photo->output;
    probe_frame_hooks = {whole_frame_is_the_pane, at_image_point, nullptr, nullptr, nullptr};
    image *made = open_new(open_entry_of(u"selective_correction"));
    ASSERT_NE(made, nullptr);
    constexpr int pane_id = 120, menu_probe_size = 210;
    // The source of the point a probe at (20, 15) adds, and of the one the pane makes of the
    // (2 size + 1)-square average there.
    auto last_source = [&]
    {
        selective_color_settings record{};
        get_selective_color_pane(GetDlgItem(made->window, pane_id), &record);
        // New points go to the end of the list, so the last one belongs to the latest probe. There
        // must be at least one, or the index would be -1.
        const int32_t *source = record.points[record.npts - 1].source;
        // The values are copied into a vector, since the record they lie in ends with this call.
        return std::vector<int>(source, source + 3);
    };
    auto probe_source = [&]
    {
        // The pane is activated before each probe, so that the probe goes to it. The point is
        // added by the whole path: hooks, the window's probe size, averaging and pane.
        SendMessageW(GetDlgItem(made->window, pane_id), activate_control_message, 0, 0);
        EXPECT_TRUE(send_probe_down(0, 20, 15));
        send_probe_up(0, 20, 15);
        return last_source();
    };
    auto average_source = [&](int size)
    {
        probe_event e{};
        // The expected values take the short way: the average is computed here for a given size
        // and sent straight to the pane, so the window's own probe size plays no part.
        average_probe_pixels(&photo->output, 20, 15, size, &e.red, &e.green, &e.blue);
        SendMessageW(GetDlgItem(made->window, pane_id), probe_down_message, WPARAM(&e), 0);
        return last_source();
    };
    // Size 0 is the single pixel and size 3 a square of 2 * 3 + 1 = 7 pixels. Around (20, 15) it
    // covers x 17 to 23 and y 12 to 18, well inside the 40 by 30 photo.
    const std::vector<int> single = average_source(0), square = average_source(3);
    // If the two were equal, the checks below could not tell which size the window had used.
    ASSERT_NE(single, square);
    EXPECT_EQ(probe_source(), single) << "the default 1x1 probe";
    // The menu ids follow the size: the base id plus 3 selects size 3, the same number that
    // appears as probesize in the line.
    SendMessageW(made->window, WM_COMMAND, menu_probe_size + 3, 0);
    EXPECT_EQ(probe_source(), square) << "7x7 chosen from the menu";
    press_button(made->window, button_ok);
    ASSERT_NE(line_of(made).find(u" probesize 3 "), std::u16string::npos) << utf16_to_utf8(line_of(made));

    open_for_editing(open_entry_of(u"selective_correction"), made);
    EXPECT_EQ(probe_source(), square) << "7x7 read from the line";
    press_button(made->window, button_ok);
    // The probe state and the hooks outlive the window, so they are cleared for later tests.
    reset_probe();
    probe_frame_hooks = {};
}

// The wheel shown and the drag mode are controls of the window itself and stay in its line; a
// click on one of them leaves the probe with the pane.
TEST_F(color_windows_test, selective_color_keeps_its_wheel_and_drag_mode_in_its_line)
{
    make_photo(pixel_type_rgb24, 40, 30);
    image *made = open_new(open_entry_of(u"selective_correction"));
    ASSERT_NE(made, nullptr);
    constexpr int pane_id = 120, show_modified_id = 101, zoom_id = 107, drag_mode_id = 108, horizontal_id = 110;
    click_push_button(GetDlgItem(made->window, show_modified_id));
    click_bar_button(GetDlgItem(made->window, drag_mode_id), 2);
    click_bar_button(GetDlgItem(made->window, zoom_id), 0);
    // The horizontal control belongs to the pane, not to the window, so it is looked up in two
    // steps. It is visible once the picture is larger than the pane.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(GetDlgItem(made->window, pane_id), horizontal_id))) << "zoomed in";
    // Checked after the three clicks, since a click that took the probe over would show here.
    EXPECT_TRUE(is_probe_owner(GetDlgItem(made->window, pane_id)));
    int32_t shown = 0, hs = 0;
    get_selective_color_pane_view(GetDlgItem(made->window, pane_id), &shown, &hs);
    // The pane is asked directly, so the buttons are known to have reached it and not just to look
    // pressed.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hs, 2);
    press_button(made->window, button_ok);
    const std::u16string line = line_of(made);
    EXPECT_NE(line.find(u" showcw 1 "), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" hs 2 "), std::u16string::npos) << utf16_to_utf8(line);

    open_for_editing(open_entry_of(u"selective_correction"), made);
    EXPECT_EQ(SendMessageW(GetDlgItem(made->window, show_modified_id), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(get_image_bar_first_down(GetDlgItem(made->window, drag_mode_id)), 2);
    // After reopening, the buttons and the pane are checked separately: the line has to set both,
    // or they would disagree.
    get_selective_color_pane_view(GetDlgItem(made->window, pane_id), &shown, &hs);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hs, 2);
    press_button(made->window, button_ok);
    // The pane held the probe while the window was open, so the probe is reset before the next
    // test.
    reset_probe();
}
