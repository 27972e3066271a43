// The mouse on the frame's image panes, headless, as a user drives it: each window's handles and
// probes answer on the pane they belong to, from the moment the window opens and after a click
// on its title bar, and Tab in a typed field counts what was typed at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "display/pane_hooks.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "shell/frame_state.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/headless_frame.h"
#include "tests/transformations/photo_window_fixture.h"
#include "transformations/transformation_window.h"

namespace
{

class pane_mouse_test : public photo_window_test
{
protected:
    HWND frame = nullptr;

    void SetUp() override
    {
        photo_window_test::SetUp();
        frame = create_headless_frame();
        ASSERT_TRUE(frame);
        select_image(photo);
        notify_image_changed(photo, true);
        pump_frame();
        // The typed-value timers never fire on their own here.
        headless_use_virtual_clock(true);
    }

    void TearDown() override
    {
        reset_probe();
        destroy_headless_frame();
        photo_window_test::TearDown();
    }

    void pump_frame() { pump_headless_frame(frame); }

    // The image with the window of the command, opened on the photo with its defaults.
    image *open_new(const char16_t *command)
    {
        select_image(photo);
        EXPECT_EQ(open_entry_of(command)(photo, 0, nullptr), 0);
        pump_frame();
        image *found = window_image();
        EXPECT_NE(found, nullptr) << utf16_to_utf8(command);
        return found;
    }

    static std::u16string line_of(const image *img) { return img && img->command_line ? img->command_line : u""; }
    static bool line_has(const image *img, const char16_t *text)
    {
        return line_of(img).find(text) != std::u16string::npos;
    }

    static POINT middle_of(const RECT &r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // Where an image point of the edited image's input stands in the input pane.
    static POINT input_point(image *img, double x, double y)
    {
        image *shown = nullptr;
        view_state *view = nullptr;
        display_state *display = nullptr;
        get_pane_input_view(img, -1, &shown, &view, &display, nullptr);
        EXPECT_TRUE(view && display);
        const RECT pane = get_input_side_pane();
        POINT p{};
        if (view && display)
            map_pane_image_to_window(shown, view, display, &pane, x, y, (int *)&p.x, (int *)&p.y);
        return p;
    }

    void press(POINT p, WPARAM keys = 0)
    {
        SendMessageW(frame, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(p.x, p.y));
    }
    void drag(POINT p) { SendMessageW(frame, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void release(POINT p, WPARAM keys = 0) { SendMessageW(frame, WM_LBUTTONUP, keys, MAKELPARAM(p.x, p.y)); }
    void click(POINT p, WPARAM keys = 0)
    {
        press(p, keys);
        release(p, keys);
    }
    // What the panes show, row by row.
    std::vector<COLORREF> pane_pixels()
    {
        std::vector<COLORREF> pixels;
        const RECT *panes[2] = {side_by_side ? &input_pane_rect : &single_pane_rect,
                                side_by_side ? &output_pane_rect : nullptr};
        for (const RECT *r : panes)
            for (int y = r ? r->top : 0; r && y < r->bottom; y++)
                for (int x = r->left; x < r->right; x++)
                    pixels.push_back(headless_get_pixel(frame, x, y));
        return pixels;
    }
    // The wheel's point is on the screen.
    void wheel(POINT p, int delta, WPARAM keys = 0)
    {
        // The frame takes the wheel once its panes are drawn.
        pump_frame();
        ClientToScreen(frame, &p);
        SendMessageW(frame, WM_MOUSEWHEEL, MAKEWPARAM(keys, uint16_t(int16_t(delta))), MAKELPARAM(p.x, p.y));
    }
};

} // namespace

// The circle's centre is dragged on the input pane and the wheel there sizes it; the output
// pane is the picture's own, zoomed by its wheel.
TEST_F(pane_mouse_test, hotspot_drags_its_centre_and_sizes_its_circle_on_the_input_pane)
{
    image *made = open_new(u"hotspot");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(side_by_side);
    EXPECT_EQ(get_probe_pane_mode(), 0);
    const pixel_buffer *in = &photo->output;
    const POINT centre = input_point(made, 0.5 * (in->width - 1), 0.5 * (in->height - 1));
    ASSERT_TRUE(PtInRect(&input_pane_rect, centre));
    const POINT moved{centre.x - 30, centre.y};
    press(centre);
    drag(moved);
    release(moved);
    EXPECT_FALSE(line_has(made, u" xc 0.5 ")) << "the centre follows the drag: " << utf16_to_utf8(line_of(made));
    EXPECT_TRUE(line_has(made, u" yc 0.5 ")) << utf16_to_utf8(line_of(made));

    wheel(middle_of(input_pane_rect), 120);
    EXPECT_FALSE(line_has(made, u" radius 0.2 "))
        << "the wheel over the input sizes the circle: " << utf16_to_utf8(line_of(made));
    EXPECT_TRUE(line_has(made, u" strength 0.1 "));
    wheel(middle_of(input_pane_rect), -120, MK_SHIFT);
    EXPECT_FALSE(line_has(made, u" strength 0.1 ")) << "with Shift the strength";
    const std::u16string before = line_of(made);
    wheel(middle_of(output_pane_rect), 120);
    EXPECT_EQ(line_of(made), before) << "the output pane is not the circle's";
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// Color Remap probes either pane from the moment it opens, and a click on its title bar keeps
// its display mode and its probe.
TEST_F(pane_mouse_test, color_remap_takes_pairs_from_either_pane_at_once_and_after_a_title_bar_click)
{
    image *made = open_new(u"color_remap");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(line_has(made, u" display 2 ")) << utf16_to_utf8(line_of(made));
    click(middle_of(output_pane_rect), MK_SHIFT);
    EXPECT_TRUE(line_has(made, u" ncolors 1 "))
        << "a Shift+click right after opening adds a pair: " << utf16_to_utf8(line_of(made));
    SendMessageW(made->window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    SendMessageW(made->window, WM_NCLBUTTONUP, HTCAPTION, 0);
    pump_frame();
    EXPECT_TRUE(line_has(made, u" display 2 "))
        << "the title bar keeps the display mode: " << utf16_to_utf8(line_of(made));
    EXPECT_TRUE(side_by_side);
    EXPECT_TRUE(is_probe_owner(made->window));
    click(middle_of(input_pane_rect), MK_SHIFT);
    EXPECT_TRUE(line_has(made, u" ncolors 2 ")) << "the input pane too: " << utf16_to_utf8(line_of(made));
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// Selective Correction holds the probe from its opening: a click on the image adds a point.
TEST_F(pane_mouse_test, selective_correction_adds_a_point_from_a_click_right_after_opening)
{
    image *made = open_new(u"selective_correction");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(line_has(made, u" npts 7 ")) << utf16_to_utf8(line_of(made));
    click(middle_of(side_by_side ? output_pane_rect : single_pane_rect));
    EXPECT_TRUE(line_has(made, u" npts 8 ")) << utf16_to_utf8(line_of(made));
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// Fractal's overlay is the output pane's after a click on its window, either pane's after a
// control's click, each time another overlay had taken the slot.
TEST_F(pane_mouse_test, fractal_takes_the_output_pane_back_on_a_window_click_and_either_on_a_control_click)
{
    image *made = open_new(u"fractal");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(get_probe_pane_mode(), 1);
    const overlay_callback other = [](void *, HWND, UINT, WPARAM, LPARAM) { return false; };
    set_overlay(other, nullptr, 0);
    SendMessageW(made->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(made->window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_FALSE(is_current_overlay(other));
    EXPECT_EQ(get_probe_pane_mode(), 1);
    set_overlay(other, nullptr, 0);
    SendMessageW(made->window, control_clicked_message, 0, 0);
    EXPECT_FALSE(is_current_overlay(other));
    EXPECT_EQ(get_probe_pane_mode(), 2);
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// A window's figure over the panes stays when the window is clicked: on its empty area, its
// title bar or a control; and a click takes it back when another overlay took the slot.
TEST_F(pane_mouse_test, a_click_on_a_window_keeps_its_figure_on_the_panes)
{
    static const char16_t *const commands[] = {
        u"warp", u"crop", u"lens_distortion", u"distort", u"level", u"magnify", u"tile", u"stretch", u"kaleidoscope",
        u"chromatic_aberration", u"size_to_fit", u"spiral", u"hotspot", u"linear_gradient",
        u"multipoint_gradient"};
    const overlay_callback other = [](void *, HWND, UINT, WPARAM, LPARAM) { return false; };
    for (const char16_t *command : commands)
    {
        SCOPED_TRACE(utf16_to_utf8(command));
        image *made = open_new(command);
        ASSERT_NE(made, nullptr);
        pump_frame();
        const int32_t pane_mode = get_probe_pane_mode();
        ASSERT_NE(pane_mode, -1);
        const std::vector<COLORREF> drawn = pane_pixels();
        RECT client;
        GetClientRect(made->window, &client);
        const LPARAM empty = MAKELPARAM(client.right - 1, client.bottom - 1);
        struct click
        {
            const char *name;
            UINT down, up;
            WPARAM wparam;
            LPARAM lparam;
        };
        const click clicks[] = {{"empty area", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, empty},
                                {"title bar", WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, HTCAPTION, 0},
                                {"control", control_clicked_message, 0, 0, 0}};
        for (bool taken : {false, true})
            for (const click &c : clicks)
            {
                SCOPED_TRACE(std::string(c.name) + (taken ? " after another overlay" : ""));
                if (taken)
                {
                    set_overlay(other, nullptr, 0);
                    pump_frame();
                    ASSERT_FALSE(pane_pixels() == drawn) << "the figure is on the panes";
                }
                SendMessageW(made->window, c.down, c.wparam, c.lparam);
                if (c.up)
                    SendMessageW(made->window, c.up, 0, c.lparam);
                pump_frame();
                EXPECT_FALSE(is_current_overlay(other));
                EXPECT_EQ(get_probe_pane_mode(), pane_mode);
                EXPECT_TRUE(pane_pixels() == drawn) << "the figure is drawn as before the click";
            }
        SendMessageW(made->window, WM_CLOSE, 0, 0);
        pump_frame();
    }
}

// Tab in a typed field of Crop applies what was typed at once and moves to the next field;
// Shift+Tab goes back.
TEST_F(pane_mouse_test, crop_tab_applies_the_typed_margin_at_once_and_moves_on)
{
    image *made = open_new(u"crop");
    ASSERT_NE(made, nullptr);
    HWND left = GetDlgItem(made->window, 104), right = GetDlgItem(made->window, 105);
    ASSERT_TRUE(left && right);
    const std::u16string before = line_of(made);
    SetFocus(left);
    SetWindowTextW(left, u"100");
    EXPECT_EQ(line_of(made), before) << "the typed value waits for the timer";
    MSG tab{GetFocus(), WM_CHAR, 9, 0, 0, {}};
    EXPECT_TRUE(handle_tab_key(&tab));
    EXPECT_EQ(GetFocus(), right);
    EXPECT_NE(line_of(made), before) << "Tab applies the left margin at once";
    // Columns 100 to 399 of the 400.
    EXPECT_TRUE(line_has(made, u" w 0.7493")) << utf16_to_utf8(line_of(made));
    with_key(VK_SHIFT, true);
    MSG back{GetFocus(), WM_CHAR, 9, 0, 0, {}};
    EXPECT_TRUE(handle_tab_key(&back));
    with_key(VK_SHIFT, false);
    EXPECT_EQ(GetFocus(), left);
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}
