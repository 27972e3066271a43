// Stack Images, Expand Dynamic Range and Blend on a real display, kept as screenshots: Stack Images
// with three plain inputs shows their thumbnails in boxes 1 to 3 and nothing in box 4; Expand
// Dynamic Range with an underexposed image shows its controls on the gray window; Blend with an
// overlay offers its input toggle in the button row, and hides it with the preview alone.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/interface_bitmaps.h"
#include "controls/progress_windows.h"
#include "controls/ui_font.h"
#include "foundation/folders.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_internal.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "shell/preferences.h"
#include "shell/session_state.h"
#include "tests/support/desktop_program.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/pump_until.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"

// Opens transformation windows inside the test process by calling their entry functions, then
// judges them by the pixels on the screen. The fixture builds an image tree with three
// solid-colour photos for each test, and the windows take those photos as inputs through their
// image selectors. shoot captures the whole screen and cuts the window out of it; shoot_until
// repeats that while pumping messages until a predicate accepts the pixels. The predicates work
// out where to look from control rectangles and font metrics in client coordinates, and step
// between rows by the width that shoot reports.
extern char **environ;

namespace
{

class stack_expand_desktop_test : public testing::Test
{
protected:
    // gtest builds a new fixture object for each test, so no settings folder carries over from one
    // test to the next.
    temp_folder settings;
    // Filled by SetUp. A fatal failure there makes gtest skip the test body, so the tests use
    // these without a null check.
    image *photos[3] = {};

    // Runs once before the first test, so the four tests share one started platform while SetUp
    // rebuilds the preferences, session and image tree for each.
    static void SetUpTestSuite() { ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        set_default_preferences();
        set_default_session_state();
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
        init_progress_status();
        install_progress_hooks();
        frame_window = nullptr;
        ASSERT_FALSE(create_image_root());
        // In the 0x00RRGGBB form that shoot returns, these are 0xFF0000, 0x00FF00 and 0x0000FF. A
        // solid colour can be recognised at a thumbnail's centre whatever size the photo is scaled
        // to.
        const uint8_t colours[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}; // B, G, R
        for (int i = 0; i < 3; i++)
        {
            ASSERT_FALSE(create_top_level_image(&photos[i], 0, 0, 0, 0, bypass_top_level, u"Photo"));
            ASSERT_FALSE(alloc_pixel_buffer(&photos[i]->output, pixel_type_rgb24, 60, 40, 72.0));
            for (int32_t y = 0; y < 40; y++)
                for (int32_t x = 0; x < 60; x++)
                    std::copy(colours[i], colours[i] + 3, photos[i]->output.rows[y] + 3 * x);
        }
    }

    void TearDown() override
    {
        // gtest calls TearDown after a failed ASSERT in the body too, so the tree goes away even
        // when a test stopped early.
        destroy_image_root();
        reset_window_state();
    }

    // The window's client area as a screenshot kept under name; its pixels, 0x00RRGGBB, row by row.
    static std::vector<uint32_t> shoot(HWND window, const std::string &name, int *width)
    {
        // This rectangle is relative to the window's own corner; adding the window's screen
        // position gives the area to cut from the root screenshot.
        RECT shown = desktop_shown_rect(window), wr;
        GetWindowRect(window, &wr);
        OffsetRect(&shown, wr.left, wr.top);
        *width = shown.right - shown.left;
        const int height = shown.bottom - shown.top;
        const std::string whole = screenshot_path(name + "_root.png"), png = screenshot_path(name + ".png");
        const std::string raw = test_scratch_path(name + ".rgb");
        // The root capture holds whatever is visible, so another window lying over this one would
        // appear in the pixels. A tool that fails here marks the test failed even if a later
        // attempt from shoot_until succeeds.
        EXPECT_EQ(run_tool({"import", "-window", "root", whole}), 0);
        const std::string crop = std::to_string(*width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(shown.left) + "+" + std::to_string(shown.top);
        EXPECT_EQ(run_tool({"convert", whole, "-crop", crop, "+repage", png}), 0);
        // The raw file has no header, just R, G and B bytes in turn. If it can't be opened, the
        // read below yields nothing and the result is an empty vector.
        EXPECT_EQ(run_tool({"convert", png, "-depth", "8", "rgb:" + raw}), 0);
        std::remove(whole.c_str());
        std::ifstream f(raw, std::ios::binary);
        const std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::remove(raw.c_str());
        std::vector<uint32_t> pixels;
        // Testing i + 2 drops an incomplete last pixel: 7 bytes give two pixels. The bytes 9E C2
        // ED become 0x9EC2ED.
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
        return pixels;
    }

    // Once the window has settled, its screenshot taken again until it shows what the test
    // looks for (a preview or thumbnail painted late); the last one taken.
    static std::vector<uint32_t> shoot_until(HWND window, const std::string &name, int *width,
                                             const std::function<bool(const std::vector<uint32_t> &)> &shows)
    {
        EXPECT_TRUE(pump_until_idle());
        std::vector<uint32_t> pixels;
        RECT client;
        GetClientRect(window, &client);
        // The size is tested before shows is called, since the predicates index the pixels without
        // a bounds check of their own. shoot has stored *width by then, so a predicate that
        // captures the caller's width sees the current value. A timeout is recorded as a failure
        // but the test goes on, which is why callers check the returned pixels again.
        EXPECT_TRUE(pump_until(
            [&]
            {
                pixels = shoot(window, name, width);
                return pixels.size() >= size_t(client.right) * size_t(client.bottom) && shows(pixels);
            }));
        return pixels;
    }

    // The command's new window on photos[0] at (40, 40), photos[1] chosen in its selector.
    HWND open_choosing(const char16_t *command, int selector)
    {
        EXPECT_EQ(open_entry_of(command)(photos[0], 0, nullptr), 0);
        // The new image is expected as the first child of photos[0], which has no children when
        // SetUp is done. A null result leaves it to the caller's ASSERT_NE to end the test.
        HWND window = photos[0]->child_count > 0 ? photos[0]->children[0]->window : nullptr;
        if (!window)
            return nullptr;
        SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // The choice is stored before the change message goes out, so the window finds photos[1]
        // in the selector when it handles the message. SendMessageW returns only after that
        // handling.
        set_image_select_choice(GetDlgItem(window, selector), -1, 0, 0, photos[1]);
        SendMessageW(window, image_select_changed_message, WPARAM(selector), 0);
        return window;
    }

    // Gives an image that has a window, or null if there is none, without assuming where in the
    // tree the command put it.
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
};

} // namespace

// Selectors 200 to 202 each get one photo. The fourth box is left alone, and its centre must show
// none of the three colours.
TEST_F(stack_expand_desktop_test, stack_images_shows_the_thumbnails_of_its_inputs)
{
    ASSERT_EQ(open_entry_of(u"stack_images")(photos[0], 0, nullptr), 0);
    image *made = window_image();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    for (int i = 0; i < 3; i++)
    {
        set_image_select_choice(GetDlgItem(window, 200 + i), -1, 0, 0, photos[i]);
        SendMessageW(window, image_select_changed_message, WPARAM(200 + i), 0);
    }
    // The boxes stand above the operation list: box i's centre from the window's metrics.
    ui_font font{};
    init_ui_font(window, &font);
    RECT list;
    GetWindowRect(GetDlgItem(window, 103), &list);
    POINT corner{list.left, list.top};
    ScreenToClient(window, &corner);
    const int sp = font.spacing, b = font.button_size;
    // The strip of boxes is one button plus a spacing above and below, and ends one spacing above
    // the list. With spacing 6, button size 32 and the list at y 200, it starts at 200 - 6 - 44 =
    // 150. The centres are then at y 150 + 6 + 16 = 172, and at x 28, 72, 116 and 160 from the
    // list's left edge.
    const int strip_top = corner.y - sp - (2 * sp + b);
    int width = 0;
    std::vector<uint32_t> pixels;
    auto centre_in = [&](const std::vector<uint32_t> &shown, int i)
    {
        const int x = corner.x + 2 * sp + i * (b + 2 * sp) + b / 2, y = strip_top + sp + b / 2;
        return shown[size_t(y) * size_t(width) + size_t(x)];
    };
    pixels = shoot_until(window, "stack_images_window", &width,
                         [&](const std::vector<uint32_t> &shown)
                         {
                             return centre_in(shown, 0) == 0xFF0000u && centre_in(shown, 1) == 0x00FF00u &&
                                    centre_in(shown, 2) == 0x0000FFu;
                         });
    auto box_centre = [&](int i) { return centre_in(pixels, i); };
    // box_centre indexes the pixels, so an empty screenshot has to end the test before the first
    // call.
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(box_centre(0), 0xFF0000u);
    EXPECT_EQ(box_centre(1), 0x00FF00u);
    EXPECT_EQ(box_centre(2), 0x0000FFu);
    const uint32_t empty = box_centre(3);
    EXPECT_NE(empty, 0xFF0000u);
    EXPECT_NE(empty, 0x00FF00u);
    EXPECT_NE(empty, 0x0000FFu);
    // The test holds the font that init_ui_font set up, and deletes it once the metrics are no
    // longer needed.
    delete_gdi_object((HGDIOBJ *)&font.font);
    SendMessageW(window, WM_COMMAND, 1, 1);
}

TEST_F(stack_expand_desktop_test, expand_dynamic_range_shows_its_controls)
{
    HWND window = open_choosing(u"expand", 102);
    ASSERT_NE(window, nullptr);
    RECT client;
    GetClientRect(window, &client);
    int width = 0;
    const std::vector<uint32_t> pixels =
        shoot_until(window, "expand_window", &width,
                    [&](const std::vector<uint32_t> &shown)
                    {
                        // The point two pixels in from the bottom right corner stands for the
                        // window's background. In a client area of 400 by 300 it is pixel 298 *
                        // 400 + 398 = 119598.
                        return IsWindowVisible(GetDlgItem(window, 105)) && !IsWindowVisible(GetDlgItem(window, 107)) &&
                               shown[size_t(client.bottom - 2) * size_t(width) + size_t(client.right - 2)] == 0x808080u;
                    });
    // Checked again one by one, so that after a timeout the report tells which condition was not
    // met.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 105)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 107)));
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[size_t(client.bottom - 2) * size_t(width) + size_t(client.right - 2)], 0x808080u);
    SendMessageW(window, WM_COMMAND, 1, 1);
}

TEST_F(stack_expand_desktop_test, blend_offers_its_input_toggle_unless_the_preview_shows_alone)
{
    HWND window = open_choosing(u"blend", 101);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, set_display_mode_message, 0, 2);
    SendMessageW(window, image_bar_click_message, 66, 1);
    EXPECT_EQ(shown_input, 0);
    ASSERT_TRUE(pump_until_idle());

    // The input picture's pale sky on the toggle's first button.
    RECT bar;
    GetWindowRect(GetDlgItem(window, 66), &bar);
    // GetWindowRect gives screen coordinates; a RECT is mapped as its two corner points. The
    // result stays in use after the display mode changes, so both screenshots are searched at the
    // same spot.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&bar), 2);
    auto sky_in_first_button = [&](const std::vector<uint32_t> &pixels, int width)
    {
        int n = 0;
        for (int y = bar.top; y < bar.bottom; y++)
            for (int x = bar.left; x < (bar.left + bar.right) / 2; x++)
            {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
                // Each channel may differ from the sky colour (158, 194, 237) by up to 23. The
                // window's grey 0x808080 is not counted, as its red is 30 away.
                n += std::abs(int(p >> 16) - 158) < 24 && std::abs(int(p >> 8 & 0xFF) - 194) < 24 &&
                     std::abs(int(p & 0xFF) - 237) < 24;
            }
        return n;
    };
    int width = 0;
    const std::vector<uint32_t> offered =
        shoot_until(window, "blend_input_toggle", &width,
                    [&](const std::vector<uint32_t> &shown) { return sky_in_first_button(shown, width) > 20; });
    ASSERT_FALSE(offered.empty());
    EXPECT_GT(sky_in_first_button(offered, width), 20);

    SendMessageW(window, set_display_mode_message, 0, 1);
    const std::vector<uint32_t> alone =
        shoot_until(window, "blend_preview_alone", &width,
                    [&](const std::vector<uint32_t> &shown) { return sky_in_first_button(shown, width) == 0; });
    // An equal size shows that the row width and the toggle's rectangle still fit the second
    // screenshot, and rules out an empty one.
    ASSERT_EQ(alone.size(), offered.size());
    EXPECT_EQ(sky_in_first_button(alone, width), 0) << "no toggle with the preview alone";
    SendMessageW(window, WM_COMMAND, 1, 1);
}

// Match Reference with a reference image: the input side shows it, and the toggle's second
// button carries the reference picture (its red ring).
TEST_F(stack_expand_desktop_test, match_reference_offers_its_reference_on_the_input_toggle)
{
    HWND window = open_choosing(u"match_reference", 101);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, set_display_mode_message, 0, 2);
    SendMessageW(window, image_bar_click_message, 66, 1);
    EXPECT_EQ(shown_input, 0);
    ASSERT_TRUE(pump_until_idle());
    HWND toggle = GetDlgItem(window, 66);
    // The toggle must exist and be visible before its rectangle is used to choose the pixels to
    // search.
    ASSERT_TRUE(toggle && IsWindowVisible(toggle));
    RECT bar;
    GetWindowRect(toggle, &bar);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&bar), 2);
    int width = 0;
    auto red_in_second_button = [&](const std::vector<uint32_t> &shown)
    {
        int red = 0;
        for (int y = bar.top; y < bar.bottom; y++)
            for (int x = (bar.left + bar.right) / 2; x < bar.right; x++)
            {
                const uint32_t p = shown[size_t(y) * size_t(width) + size_t(x)];
                // Strong red with little green and blue: (200, 50, 50) counts, the grey 0x808080
                // does not. The chosen photos[1] is solid green, so its own pixels would not count
                // either.
                red += (p >> 16) > 180 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80;
            }
        return red;
    };
    const std::vector<uint32_t> shown =
        shoot_until(window, "match_reference_input_toggle", &width,
                    [&](const std::vector<uint32_t> &pixels) { return red_in_second_button(pixels) > 3; });
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(red_in_second_button(shown), 3) << "the reference picture on the second button";
    SendMessageW(window, WM_COMMAND, 1, 1);
}
