// The Color Zones window on the headless backend: zone controls enable their zone, the zone
// reset, the tab strip, the gray image's Define Zone Mask controls, and the depth of the image
// after OK and after a Cancel that changed nothing.
#include <gtest/gtest.h>

#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "tests/support/test_output.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

// Opens the real window over a small picture, sends it the messages its controls would send, and
// reads the outcome from the command line, the control visibility and the output of the image
// behind the window. That image holds the state the tests share with the window: a control message
// changes its line and its output, and OK or Cancel settles the final pixels. The image tree is
// built after the control fixture and destroyed before it. Each test closes its window before the
// tree goes away.
class color_zones_window_test : public control_test
{
protected:
    image *photo = nullptr;

    void SetUp() override
    {
        // The base fixture comes first. The two globals are then reset so that values left by an
        // earlier test cannot affect how the entry opens its window.
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    void TearDown() override
    {
        // Images go before the control fixture, in the reverse order of SetUp.
        destroy_image_root();
        control_test::TearDown();
    }

    // Without an image it fills the photo with a 40 by 24 pattern and opens a new transformation
    // on it. With an image and its line it edits that image again, and the type is then ignored.
    HWND open(uint32_t type, image *on = nullptr, const char16_t *line = nullptr)
    {
        if (!on)
        {
            EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, 40, 24, 72.0));
            fill_pattern(&photo->output, 3);
            on = photo;
        }
        arg_list args;
        split_args(&args, line ? line : u"");
        EXPECT_EQ(open_entry_of(u"color_zones")(on, line ? args.count : 0, line ? args.tokens : nullptr), 0);
        free_args(&args);
        // The entry returns just a status, so the window has to be looked up in the image tree.
        return window_of_open_image();
    }

    // Finds the first image that has a window, or null. It is meant for one open window at a time,
    // since the walk stops at the first match.
    static HWND window_of_open_image()
    {
        image *found = nullptr;
        // The walk takes a plain function and a context pointer, so the lambda captures nothing
        // and hands its find back through the context. Returning true ends the walk.
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found ? found->window : nullptr;
    }

    static image *image_of(HWND window) { return get_transformation_window(window)->run.img; }

    static std::u16string line_of(HWND window)
    {
        const image *img = image_of(window);
        // An image may have no line yet; it then reads as empty, and a search in it fails instead
        // of following a null pointer.
        return img->command_line ? img->command_line : u"";
    }

    static bool has(HWND window, const char16_t *part) { return line_of(window).find(part) != std::u16string::npos; }

    static bool visible(HWND window, int id) { return IsWindowVisible(GetDlgItem(window, id)) != FALSE; }
};

} // namespace

TEST_F(color_zones_window_test, a_zone_2_control_enables_zone_2_and_its_reset_keeps_it_off_with_its_amount)
{
    HWND window = open(pixel_type_rgb24);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(has(window, u" enable2 0 "));
    // The saturation slider of zone 2, released at +50 %.
    SendMessageW(window, slider_released_message, 302, 7506);
    EXPECT_TRUE(has(window, u" enable2 1 ")) << "line: " << line_of(window).size();
    EXPECT_TRUE(has(window, u" saturation2 128 "));
    // The reset must also undo the enabling that the slider caused, while the tab and the full
    // amount of the zone remain.
    SendMessageW(window, WM_COMMAND, 153, 0);
    EXPECT_TRUE(has(window, u" whichtab 1 "));
    EXPECT_TRUE(has(window, u" enable2 0 "));
    EXPECT_TRUE(has(window, u" saturation2 0 "));
    EXPECT_TRUE(has(window, u"amount2 v1 1 -1 0 1"));
    EXPECT_TRUE(visible(window, 171));
    EXPECT_FALSE(visible(window, 170));
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(color_zones_window_test, a_click_in_the_tab_strip_picks_the_third_it_lies_in_and_only_the_width_changes)
{
    HWND window = open(pixel_type_rgb24);
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    // Rounded up so that x * 3 reaches the width: at a width of 400 it is 134, as 3 * 134 = 402,
    // while 133 gives 399 and still lies in the first tab.
    const int width = client.right, second = (width + 2) / 3; // the first x of tab 2
    // The strip lies at the foot of the client area.
    const int y = client.bottom - get_transformation_window(window)->font.spacing - 2;
    // The order makes each click land on a different tab from the one before, so a click that did
    // nothing would fail. The last two test both sides of the first border.
    const struct
    {
        int x;
        const char16_t *tab;
    } clicks[] = {{width - 1, u" whichtab 2 "}, {0, u" whichtab 0 "}, {second, u" whichtab 1 "},
                  {second - 1, u" whichtab 0 "}};
    for (const auto &c : clicks)
    {
        SendMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(c.x, y));
        EXPECT_TRUE(has(window, c.tab)) << c.x << " of " << width;
    }
    // The window may widen but keeps its height.
    MINMAXINFO limits{};
    // A large value is put in first, so the two heights can agree only if the window sets the
    // limit itself.
    limits.ptMaxTrackSize.y = 100000;
    SendMessageW(window, WM_GETMINMAXINFO, 0, LPARAM(&limits));
    EXPECT_EQ(limits.ptMaxTrackSize.y, limits.ptMinTrackSize.y);
    // Widened, the curve and the range sliders follow the width.
    RECT frame{}, curve{}, range{};
    // These are screen coordinates, so the checks use differences of edges and not the positions.
    GetWindowRect(window, &frame);
    GetWindowRect(GetDlgItem(window, 200), &curve);
    GetWindowRect(GetDlgItem(window, 204), &range);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 120, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT wider{}, wider_range{};
    GetWindowRect(GetDlgItem(window, 200), &wider);
    GetWindowRect(GetDlgItem(window, 204), &wider_range);
    // The curve has to take all 120 added pixels; the range slider is just required to grow.
    EXPECT_EQ(wider.right - wider.left, curve.right - curve.left + 120);
    EXPECT_GT(wider_range.right - wider_range.left, range.right - range.left);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(color_zones_window_test, define_zone_mask_on_a_gray_image_shows_no_hue_controls)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24})
    {
        HWND window = open(type);
        ASSERT_NE(window, nullptr);
        // The click message carries the bar and the button but not whether it is down, so the
        // state is set before the message is sent.
        set_image_bar_button_down(GetDlgItem(window, 100), 0, true);
        SendMessageW(window, image_bar_click_message, 100, 0);
        ASSERT_TRUE(has(window, u" define_zone 1 "));
        const bool color = type == pixel_type_rgb24;
        // The value range concerns gray and colour alike and stays visible, while the three
        // controls after it depend on colour. The curve gives way to the mask controls in both
        // cases.
        EXPECT_TRUE(visible(window, 204));
        EXPECT_EQ(visible(window, 205), color);
        EXPECT_EQ(visible(window, 203), color);
        EXPECT_EQ(visible(window, 102), color);
        EXPECT_FALSE(visible(window, 200));
        // The mask display is RGB whatever the input.
        EXPECT_EQ(image_of(window)->output.type, uint32_t(pixel_type_rgb24));
        // Pending painting is done now so that the saved picture shows the new layout.
        UpdateWindow(window);
        const std::string png =
            test_output_path(std::string("screenshots/color_zones_define_") + (color ? "rgb" : "gray") + ".png");
        EXPECT_FALSE(headless_save_png(window, png.c_str(), true));
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
    }
}

TEST_F(color_zones_window_test, a_16_bit_image_is_16_bit_after_ok_and_after_a_cancel_that_changed_nothing)
{
    HWND window = open(pixel_type_rgb48);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, slider_released_message, 202, 7506);
    image *made = image_of(window);
    // While the window is open the output is an 8-bit preview; OK has to compute it again at the
    // depth of the input.
    EXPECT_EQ(made->output.type, uint32_t(pixel_type_rgb24));
    SendMessageW(window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->output.type, uint32_t(pixel_type_rgb48));
    // Edited again and left by Cancel without a change.
    const std::u16string line = made->command_line;
    window = open(pixel_type_rgb48, made, line.c_str());
    ASSERT_NE(window, nullptr);
    // Saturation goes to no change and back to the value it had. The line ends up the same, but
    // the output is now an 8-bit preview.
    SendMessageW(window, slider_released_message, 202, 5004);
    SendMessageW(window, slider_released_message, 202, 7506);
    EXPECT_EQ(line_of(window), line);
    EXPECT_EQ(made->output.type, uint32_t(pixel_type_rgb24));
    // Equal lines are not enough to leave the output alone: Cancel must still bring back 16 bits,
    // or the preview would remain as the result.
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(made->output.type, uint32_t(pixel_type_rgb48));
}
