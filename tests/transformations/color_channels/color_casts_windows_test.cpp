// The colour-cast windows on the headless backend: Color Balance's graph markers, boxes and
// probe; Color Remap's pairs added by a shift-click and removed from the menu; Color
// Negative's automatic points; Primaries' points pinned to the diagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

std::vector<std::u16string> cast_runs;

void record_cast_run(progress_state *, int32_t, const char16_t *title, bool)
{
    if (title)
        cast_runs.push_back(title);
}

int32_t every_cast_run()
{
    return 1;
}

class color_casts_windows_test : public control_test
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
        strip_hooks.open_progress = record_cast_run;
        strip_hooks.progress_threshold = every_cast_run;
        cast_runs.clear();
    }

    void TearDown() override
    {
        strip_hooks.open_progress = nullptr;
        strip_hooks.progress_threshold = nullptr;
        destroy_image_root();
        control_test::TearDown();
    }

    static long runs(const char16_t *title)
    {
        return long(std::count(cast_runs.begin(), cast_runs.end(), std::u16string(title)));
    }

    HWND open(const char16_t *command, uint32_t type = pixel_type_rgb24)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, 48, 32, 72.0));
        fill_pattern(&photo->output, 3);
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        image *found = nullptr;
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

    static std::u16string line_of(HWND window)
    {
        const image *img = get_transformation_window(window)->run.img;
        return img->command_line ? img->command_line : u"";
    }

    static bool has(HWND window, const char16_t *part) { return line_of(window).find(part) != std::u16string::npos; }

    static int height_of(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return r.bottom - r.top;
    }

    static void mouse(HWND window, UINT message, int x, int y, WPARAM keys = 0)
    {
        SendMessageW(window, message, keys, MAKELPARAM(x, y));
    }

    void screenshot(HWND window, const char *name)
    {
        UpdateWindow(window);
        pump();
        EXPECT_FALSE(headless_save_png(window, screenshot_path(name).c_str(), true));
    }

    static void close(HWND window) { SendMessageW(window, WM_COMMAND, button_ok, 1); }
};

} // namespace

TEST_F(color_casts_windows_test, balance_probe_boxes_and_marker_drag)
{
    HWND window = open(u"color_balance");
    ASSERT_NE(window, nullptr);
    screenshot(window, "color_balance_window.png");
    EXPECT_TRUE(has(window, u"color_balance 0 white 1 ")) << utf16_to_utf8(line_of(window));

    // A probe of another colour takes it as the source, its gray as the destination.
    probe_event event{};
    event.red = 200 * 257, event.green = 100 * 257, event.blue = 50 * 257;
    SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    EXPECT_TRUE(has(window, u" white 3 white_threshold 0 probesize 2 wsrc 3264c8 wdst 7c7c7c "))
        << utf16_to_utf8(line_of(window));
    // The same colour again computes nothing.
    const long before = runs(u"Color Balance");
    SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    EXPECT_EQ(runs(u"Color Balance"), before);

    // Back to Auto; a press on Add keeps it, a press on Remove makes it Custom; each previews at
    // its release.
    SendMessageW(window, popup_list_changed_message, 107, 1);
    EXPECT_TRUE(has(window, u" white 1 "));
    RECT client{};
    GetClientRect(window, &client);
    transformation_window *w = get_transformation_window(window);
    const int s = w->font.spacing, bh = w->font.button_height;
    // The boxes stand under the amount control, Remove first: find them by their rows.
    RECT amount{};
    GetWindowRect(w->amount, &amount);
    POINT below{amount.left, amount.bottom};
    ScreenToClient(window, &below);
    const int box_y = below.y + s + bh + bh; // label strip, then the middle of the box
    const int remove_x = s + 2, add_x = s + get_text_width(u"Remove", window, &w->font) + 2 * s + s + 2;
    // Resting on Remove starts the second's timer, whose tick shows the help.
    mouse(window, WM_MOUSEMOVE, remove_x, box_y);
    SendMessageW(window, WM_TIMER, 103, 0);
    ASSERT_NE(current_popup_help, nullptr);
    // The tip is as wide as its text: the Remove box's.
    RECT tip{};
    GetClientRect(current_popup_help, &tip);
    EXPECT_EQ(int(tip.right), get_text_width(u"Select color to remove", window, &w->font) + 2 * s);
    mouse(window, WM_MOUSEMOVE, 1, 1);
    EXPECT_EQ(current_popup_help, nullptr) << "leaving the box hides it";
    long runs_before = runs(u"Color Balance");
    mouse(window, WM_LBUTTONDOWN, add_x, box_y, MK_LBUTTON);
    mouse(window, WM_LBUTTONUP, add_x, box_y);
    EXPECT_TRUE(has(window, u" white 1 ")) << "Add leaves the mode";
    EXPECT_EQ(runs(u"Color Balance"), runs_before + 1);
    mouse(window, WM_LBUTTONDOWN, remove_x, box_y, MK_LBUTTON);
    mouse(window, WM_LBUTTONUP, remove_x, box_y);
    EXPECT_TRUE(has(window, u" white 3 ")) << "Remove makes it Custom";
    screenshot(window, "color_balance_pickers.png");

    // The graph lies right of the split line, which stands right of the amount control and the
    // White list; the red marker is at (source, destination) of red.
    event.red = 10 * 257; // source (10, 100, 50), destination its gray 67
    SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    RECT list{};
    GetWindowRect(GetDlgItem(window, 107), &list);
    POINT list_right{list.right, list.top}, amount_right{amount.right, amount.top};
    ScreenToClient(window, &list_right);
    ScreenToClient(window, &amount_right);
    const int split = std::max({w->font.wide_field_width + 2 * s, int(amount_right.x) + s, int(list_right.x) + s});
    const int left = split + s, top = s, width = int(client.right) - s - left, height = int(client.bottom) - s - top;
    const int marker_x = left + width * 10 / 255, marker_y = top + (255 - 67) * height / 255;
    runs_before = runs(u"Color Balance");
    mouse(window, WM_LBUTTONDOWN, marker_x, marker_y, MK_LBUTTON);
    const int to_x = left + width / 2, to_y = top + height / 4;
    mouse(window, WM_MOUSEMOVE, to_x, to_y, MK_LBUTTON);
    EXPECT_EQ(runs(u"Color Balance"), runs_before) << "nothing is computed while dragging";
    mouse(window, WM_LBUTTONUP, to_x, to_y);
    EXPECT_EQ(runs(u"Color Balance"), runs_before + 1);
    const int red_source = std::clamp((to_x - left) * 255 / width, 0, 255);
    const int red_destination = std::clamp((top - to_y) * 255 / height + 255, 0, 255);
    char16_t expected[80];
    format_text(expected, u" white 3 white_threshold 0 probesize 2 wsrc %x wdst %x ", 0x326400 | red_source,
                0x434300 | red_destination);
    EXPECT_TRUE(has(window, expected)) << utf16_to_utf8(line_of(window)) << " wanted " << utf16_to_utf8(expected);
    screenshot(window, "color_balance_dragged.png");
    close(window);
}

TEST_F(color_casts_windows_test, remap_pairs_grow_and_shrink_the_window)
{
    HWND window = open(u"color_remap");
    ASSERT_NE(window, nullptr);
    char16_t hint[128] = u"";
    GetWindowTextW(GetDlgItem(window, 103), hint, 127);
    EXPECT_EQ(std::u16string(hint), u"Shift-click on the input image to select colors to remap");
    const int empty_height = height_of(window);
    probe_event event{};
    event.shift = 1;
    event.red = 200 * 257, event.green = 100 * 257, event.blue = 50 * 257;
    SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    const int one_height = height_of(window);
    EXPECT_GT(one_height, empty_height);
    EXPECT_TRUE(has(window, u" color1 3264c8 remappedcolor1 3264c8 chroma_radius1 0.1000 brightness_radius1 0.1000 "))
        << utf16_to_utf8(line_of(window));
    event.red = 20 * 257;
    SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    EXPECT_GT(height_of(window), one_height);
    EXPECT_TRUE(has(window, u" ncolors 2 "));
    screenshot(window, "color_remap_window.png");

    // "Remove color pair" takes the selected (new) pair and the window shrinks back.
    SendMessageW(window, WM_COMMAND, 2001, 0);
    EXPECT_TRUE(has(window, u" ncolors 1 "));
    EXPECT_EQ(height_of(window), one_height);

    // A double click on the first starting swatch opens its picker.
    transformation_window *w = get_transformation_window(window);
    RECT r{};
    GetWindowRect(GetDlgItem(window, 103), &r);
    POINT hint_bottom{r.left, r.bottom};
    ScreenToClient(window, &hint_bottom);
    const int sp = w->font.spacing;
    mouse(window, WM_LBUTTONDBLCLK, sp + 3, int(hint_bottom.y) + sp + 3);
    EXPECT_NE(FindWindowW(nullptr, u"Starting Color 1"), nullptr);
    SendMessageW(window, amount_changed_message, amount_control_id, 0); // writes the line again
    EXPECT_TRUE(has(window, u" currentcolor 0 ")) << utf16_to_utf8(line_of(window));

    // Eight pairs and no swatch selected: a shift-click has no pair to take and changes nothing.
    for (int i = 0; i < 7; i++)
        SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    EXPECT_TRUE(has(window, u" ncolors 8 "));
    mouse(window, WM_LBUTTONDBLCLK, 1, 1);
    SendMessageW(window, amount_changed_message, amount_control_id, 0); // writes the line again
    const std::u16string before = line_of(window);
    EXPECT_NE(before.find(u" currentcolor -1 "), std::u16string::npos) << utf16_to_utf8(before);
    event.red = 90 * 257;
    SendMessageW(window, probe_down_message, WPARAM(&event), 0);
    SendMessageW(window, amount_changed_message, amount_control_id, 0);
    EXPECT_EQ(line_of(window), before);
    close(window);
}

TEST_F(color_casts_windows_test, negative_opens_on_the_whole_image_and_auto_leaves_the_margin_out)
{
    // A dark frame (level 5) around a mid image: the whole image's white point is 5, the one
    // inside a 5% margin is the inner minimum.
    EXPECT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 100, 80, 72.0));
    for (int32_t y = 0; y < 80; y++)
        for (int32_t x = 0; x < 100; x++)
        {
            const bool frame = x < 2 || y < 2 || x >= 98 || y >= 78;
            for (int c = 0; c < 3; c++)
                px8(photo->output, x, y)[c] = uint8_t(frame ? 5 : 60 + (x + y) % 100);
        }
    ASSERT_EQ(open_entry_of(u"color_negative")(photo, 0, nullptr), 0);
    image *found = nullptr;
    for_each_image(
        [](image *img, void *context)
        {
            if (img->window)
                *(image **)context = img;
            return img->window != nullptr;
        },
        &found);
    ASSERT_NE(found, nullptr);
    HWND window = found->window;
    EXPECT_TRUE(has(window, u" white 50505 ")) << utf16_to_utf8(line_of(window));
    SendMessageW(window, WM_COMMAND, 113, 1); // Auto White
    EXPECT_TRUE(has(window, u" white 3c3c3c ")) << utf16_to_utf8(line_of(window));
    screenshot(window, "color_negative_window.png");
    close(window);
}

TEST_F(color_casts_windows_test, primaries_points_dragged_outside_the_square_are_pinned)
{
    HWND window = open(u"primaries");
    ASSERT_NE(window, nullptr);
    screenshot(window, "primaries_window.png");
    // The square is the client area's bottom part, centred; find the red point by its
    // chromaticity: the diagram's side is the client width less two spacings at the most.
    transformation_window *w = get_transformation_window(window);
    RECT client{};
    GetClientRect(window, &client);
    const int sp = w->font.spacing;
    // Drag from each pixel of a small grid near the red input point until one grabs it.
    bool grabbed = false;
    for (int side = int(client.right) - 2 * sp; side > 50 && !grabbed; side--)
    {
        const int left = (int(client.right) - side) / 2, bottom = int(client.bottom) - sp;
        const int x = left + side * 6485 / 10000, y = bottom - side * 3309 / 10000;
        mouse(window, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        mouse(window, WM_MOUSEMOVE, int(client.right) + 200, -300, MK_LBUTTON);
        mouse(window, WM_LBUTTONUP, int(client.right) + 200, -300);
        grabbed = has(window, u" redx 1 redy 1 ");
    }
    EXPECT_TRUE(grabbed) << utf16_to_utf8(line_of(window));
    screenshot(window, "primaries_dragged.png");
    close(window);
}
