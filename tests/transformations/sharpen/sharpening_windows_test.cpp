// The sharpening windows on the headless backend: the preview pane's Show Difference, the
// Multipass pass buttons and tabs, and a picture of every window as its menu opens it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_window.h"

namespace
{

// Every test opens its windows on the same 400 x 300 rgb24 photo. open_new runs a command's open
// entry and returns the image whose window is open; the tests drive that window by messages and
// compare its command line, preview or pixels.
class sharpening_windows_test : public control_test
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
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 400, 300, 300.0));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // Null when no window is open. With two open the answer would be ambiguous, so tests close one
    // window before opening another.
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

    image *open_new(const char16_t *command)
    {
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *made = window_image();
        EXPECT_NE(made, nullptr);
        return made;
    }

    void save_picture(image *made, const char *name)
    {
        // Painting and waiting messages are dealt with first, so that the picture shows the state
        // the test has just set.
        UpdateWindow(made->window);
        pump();
        EXPECT_FALSE(headless_save_png(made->window, test_output_path(std::string("screenshots/") + name).c_str(), true));
    }

    // The window must still be open, as its state is read without a check. The pane itself may be
    // null, which the caller tests.
    static split_preview *preview(image *img) { return get_transformation_window(img->window)->split; }
};

} // namespace

TEST_F(sharpening_windows_test, unsharp_mask_shows_the_difference_at_mid_gray_where_nothing_changed)
{
    // A flat picture: sharpening changes nothing, so the difference is 128 everywhere.
    for (int32_t y = 0; y < photo->output.height; y++)
        std::memset(photo->output.rows[y], 90, size_t(photo->output.row_bytes));
    // Opened only after the photo has been made flat, since the preview is computed from the
    // pixels it finds.
    image *made = open_new(u"unsharp_mask");
    split_preview *p = preview(made);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->delta_bar, nullptr);
    ASSERT_TRUE(has_pixels(&p->difference_crop));
    // A grid of samples is enough on a flat picture; the steps 7 and 5 keep the number of checks
    // small.
    for (int32_t y = 0; y < p->difference_crop.height; y += 7)
        for (int32_t x = 0; x < p->difference_crop.width; x += 5)
            ASSERT_EQ(px8(p->difference_crop, x, y)[1], 128);
    // The click message carries only the bar's id and the button's index, so the button's new
    // state has to be set before the message is sent.
    set_image_bar_button_down(p->delta_bar, 0, true);
    SendMessageW(made->window, image_bar_click_message, 113, 0);
    EXPECT_TRUE(p->difference);
    save_picture(made, "unsharp_mask_difference.png");
    // A slider moved but not let go changes its label only.
    const std::u16string line = made->command_line;
    // The slider position is a share of slider_scale: 10 / 40 of it stands for radius 10. The
    // multiplication comes first so that the integer division loses as little as possible.
    SendMessageW(made->window, slider_moved_message, 102, LPARAM(10 * slider_scale / 40));
    EXPECT_EQ(std::u16string(made->command_line), line);
    SendMessageW(made->window, slider_released_message, 102, LPARAM(10 * slider_scale / 40));
    EXPECT_NE(std::u16string(made->command_line).find(u"radius 10"), std::u16string::npos);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
}

// The previewed crop follows clicks on the image: a click on the window, its controls or its
// title leaves it the probe's owner.
TEST_F(sharpening_windows_test, unsharp_mask_keeps_the_probe_after_clicks_on_its_window)
{
    image *made = open_new(u"unsharp_mask");
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    // The window must own the probe from the start, or the checks in the loop would say nothing
    // about keeping it.
    ASSERT_TRUE(is_probe_owner(window));
    const struct
    {
        UINT message;
        const char *name;
    } clicks[] = {{control_clicked_message, "a control"},
                  {WM_LBUTTONDOWN, "the window"},
                  {WM_NCLBUTTONDOWN, "the title"}};
    for (const auto &c : clicks)
    {
        SendMessageW(window, c.message, 0, MAKELPARAM(2, 2));
        // Each press is followed by a release, so no click is left half done when the next begins.
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        EXPECT_TRUE(is_probe_owner(window)) << c.name;
    }
    SendMessageW(window, WM_COMMAND, button_ok, 1);
}

TEST_F(sharpening_windows_test, multipass_tabs_and_pass_buttons_choose_the_current_pass)
{
    image *made = open_new(u"multipass_sharpen");
    transformation_window *w = get_transformation_window(made->window);
    HWND bar = GetDlgItem(made->window, 117);
    ASSERT_NE(bar, nullptr);
    save_picture(made, "multipass_sharpen_window.png");
    // The middle third of the tab strip selects pass 2 though it is off.
    struct tabs
    {
        // Stands in for the window's own state, of which only the rectangle at the very beginning
        // is read. The cast below holds only as long as the tab strip's rectangle stays the first
        // member there.
        RECT r;
    } *state = static_cast<tabs *>(w->own);
    ASSERT_NE(state, nullptr);
    // Copied before any message is sent, because handling the click may change the window's state.
    const RECT r = state->r;
    SendMessageW(made->window, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(r.left + (r.right - r.left) / 2, (r.top + r.bottom) / 2));
    serialize_transformation(w); // a tab changes no pixels: the line follows at the next preview
    // The line counts passes from 0, so the tab of pass 2 is written as current_pass 1; the keys
    // passa1 to passa3 count from 1.
    EXPECT_NE(std::u16string(made->command_line).find(u"current_pass 1"), std::u16string::npos);
    // Pass 3 on, then switched off while current: the first pass that is on takes over.
    set_image_bar_button_down(bar, 2, true);
    // One click does two things: pass 3 is switched on and becomes the current pass, and both must
    // show in the line.
    SendMessageW(made->window, image_bar_click_message, 117, 2);
    EXPECT_NE(std::u16string(made->command_line).find(u"current_pass 2"), std::u16string::npos);
    EXPECT_NE(std::u16string(made->command_line).find(u"passa3 1"), std::u16string::npos);
    set_image_bar_button_down(bar, 2, false);
    SendMessageW(made->window, image_bar_click_message, 117, 2);
    // Pass 1 is on by default, so it is the one that takes over, written as current_pass 0.
    EXPECT_NE(std::u16string(made->command_line).find(u"current_pass 0"), std::u16string::npos);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// The window keeps each pass's mean image and result; whatever it reuses, Run gives what the
// line gives from scratch.
TEST_F(sharpening_windows_test, multipass_runs_after_pass_and_method_changes_match_a_fresh_replay)
{
    image *made = open_new(u"multipass_sharpen");
    HWND bar = GetDlgItem(made->window, 117);
    image *fresh = nullptr;
    // A second image after the same photo receives the replay, so the window's own output stays
    // untouched for the comparison.
    ASSERT_FALSE(insert_image_after(&fresh, photo, 1, 0, 1, 0, bypass_active, u"Fresh"));
    // Runs the window, replays the line it wrote into the fresh image and compares the two. A
    // fatal assertion in here leaves only this lambda, so later steps still run; the trace names
    // the step that failed.
    auto same_as_replay = [&](const char *step)
    {
        SCOPED_TRACE(step);
        SendMessageW(made->window, image_bar_click_message, 120, 0); // Run
        arg_list args;
        // Split after Run, so the replay gets the settings that Run has just used.
        split_args(&args, made->command_line);
        ASSERT_EQ(run_entry_of(u"multipass_sharpen")(photo, fresh, args.count, args.tokens), 0);
        free_args(&args);
        ASSERT_EQ(made->output.width, fresh->output.width);
        int differ = 0;
        // Counts differing rows over width x 3 bytes, the pixels of rgb24, and so leaves out any
        // padding at the row ends.
        for (int32_t y = 0; y < fresh->output.height; y++)
            differ += std::memcmp(made->output.rows[y], fresh->output.rows[y], size_t(fresh->output.width) * 3) != 0;
        EXPECT_EQ(differ, 0);
    };
    set_image_bar_button_down(bar, 1, true);
    SendMessageW(made->window, image_bar_click_message, 117, 1); // pass 2 on, current
    same_as_replay("pass 2 on");
    set_image_bar_button_down(bar, 0, true);
    SendMessageW(made->window, image_bar_click_message, 117, 0); // pass 1 current again
    // The slider acts on the current pass, which is why pass 1 was chosen first. With pass 2 on as
    // well, a new radius in pass 1 makes what was kept for both passes out of date; a stale result
    // would show up as differing rows.
    SendMessageW(made->window, slider_released_message, 101, LPARAM(9 * slider_scale / 128));
    EXPECT_NE(std::u16string(made->command_line).find(u"passa1 1 9 "), std::u16string::npos)
        << utf16_to_utf8(made->command_line);
    same_as_replay("pass 1 radius 9 under pass 2");
    SendMessageW(made->window, WM_COMMAND, 123, 0);
    same_as_replay("range mean");
    // Back to the first method with the same radii: means kept from the range mean must not be
    // taken for those of the guided filter.
    SendMessageW(made->window, WM_COMMAND, 124, 0);
    same_as_replay("guided filter again");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(sharpening_windows_test, every_sharpening_window_opens_from_its_entry)
{
    for (const char16_t *command : {u"sharpen", u"high_pass", u"dehalo", u"dehaze"})
    {
        image *made = open_new(command);
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->failed);
        std::string name;
        // The command names are plain ASCII, so each character can be narrowed by itself to build
        // the file name.
        for (const char16_t *c = command; *c; c++)
            name += char(*c);
        save_picture(made, (name + "_window.png").c_str());
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        // OK must close the window even with nothing changed, and the next round relies on it to
        // find its own image.
        EXPECT_EQ(made->window, nullptr);
    }
}
