// The Text window on the headless backend: its overlay on the input pane (drawn in XOR, so a
// second drawing erases it), the anchor and custom box dragged with one preview at the release,
// Enter and Escape, the label colours and the controls rebuilt after a DPI change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "controls/button_row.h"
#include "controls/text_control.h"
#include "display/pane_hooks.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/overlays/text_overlay.h"
#include "transformations/overlays/text_rendering.h"
#include "transformations/transformation_window.h"

namespace
{

// The input pane from (0, 0) to (400, 300), image pixels one to one with row 0 at the bottom.
display_state text_test_display{};
view_state text_test_view_state{};

void text_test_pane_rect(int, RECT *rect)
{
    *rect = RECT{0, 0, 400, 300};
}

bool text_test_side_by_side()
{
    return true;
}

void text_test_view(image *img, int, image **shown, view_state **view, display_state **display, pixel_buffer **mask)
{
    *shown = img && img->parent ? get_effective_image(img->parent) : img;
    *view = &text_test_view_state;
    *display = &text_test_display;
    if (mask)
        *mask = nullptr;
}

void text_test_to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y,
                         int *wx, int *wy)
{
    *wx = int(std::lround(x));
    *wy = int(std::lround(299 - y));
}

void text_test_to_image(const image *, const view_state *, const display_state *, const RECT *, int wx, int wy,
                        double *x, double *y, bool)
{
    *x = wx;
    *y = 299 - wy;
}

LPARAM at(int x, int y)
{
    return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y)));
}

class text_window_test : public control_test
{
protected:
    image *photo = nullptr;
    image *made = nullptr;
    transformation_window *w = nullptr;
    pane_frame_hooks saved{};

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        saved = pane_hooks;
        pane_hooks.get_pane_rect = text_test_pane_rect;
        pane_hooks.is_side_by_side = text_test_side_by_side;
        pane_hooks.get_input_view = text_test_view;
        pane_hooks.get_own_view = text_test_view;
        pane_hooks.map_image_to_window = text_test_to_window;
        pane_hooks.map_window_to_image = text_test_to_image;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 400, 300, 300));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        current_image = nullptr;
        clear_overlay();
        destroy_image_root();
        pane_hooks = saved;
        control_test::TearDown();
    }

    void open()
    {
        ASSERT_EQ(open_entry_of(u"text")(photo, 0, nullptr), 0);
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        ASSERT_NE(made, nullptr);
        w = get_transformation_window(made->window);
        ASSERT_NE(w, nullptr);
        current_image = made;
    }

    text_transformation_settings *settings() { return static_cast<text_transformation_settings *>(w->run.settings); }
    text_window_state *state() { return static_cast<text_window_state *>(w->own); }

    // A short text at size 20, the anchor at (40, 30) and the custom box over the middle half.
    void custom_box()
    {
        text_transformation_settings *s = settings();
        copy_text(u"Hi", s->text, text_max_characters);
        s->font_size = 20;
        s->ax = 40.0 / 399, s->ay = 30.0 / 299;
        s->bg_margins = -1;
        s->cx0 = 100.0 / 399, s->cy0 = 75.0 / 299;
        s->cx1 = 300.0 / 399, s->cy1 = 225.0 / 299;
        measure_text_box(w);
    }

    std::string line() const { return made->command_line ? utf16_to_utf8(made->command_line) : std::string(); }

    static void press_move_release(int x0, int y0, int x1, int y1, std::string *during = nullptr,
                                   const image *img = nullptr)
    {
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(x1, y1));
        if (during && img)
            *during = img->command_line ? utf16_to_utf8(img->command_line) : std::string();
        draw_overlay(nullptr, WM_LBUTTONUP, 0, at(x1, y1));
    }
};

int lit_pixels(HDC dc)
{
    int lit = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
            lit += (GetPixel(dc, x, y) & 0xFFFFFF) != 0;
    return lit;
}

} // namespace

TEST_F(text_window_test, overlay_draws_the_anchor_text_box_and_custom_box_in_xor)
{
    open();
    custom_box();
    ASSERT_GT(state()->text_box_width, 0);
    // A colour bitmap (one compatible with a fresh memory DC would be monochrome).
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 300);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 400, 300};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    draw_overlay(nullptr, WM_PAINT, (WPARAM)dc, 0);
    // The custom box's edges in the XOR grey: the top edge (image row 225 is window row 74) and
    // the left one; the centre cross's arm beside (200, 149).
    EXPECT_EQ(GetPixel(dc, 200, 74) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(GetPixel(dc, 100, 150) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(GetPixel(dc, 203, 149) & 0xFFFFFF, 0x808080u);
    // Corner squares stand out of the box's outline.
    int corner_lit = 0;
    for (int y = 215; y < 235; y++)
        for (int x = 90; x < 100; x++)
            corner_lit += (GetPixel(dc, x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(corner_lit, 0);
    // The text box around the anchor (40, 269 on the window).
    int text_box_lit = 0;
    for (int y = 240; y < 300; y++)
        for (int x = 0; x < 90; x++)
            text_box_lit += (GetPixel(dc, x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(text_box_lit, 8);
    draw_overlay(nullptr, WM_PAINT, (WPARAM)dc, 0);
    EXPECT_EQ(lit_pixels(dc), 0) << "a second drawing erases the first";
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(text_window_test, drags_change_the_settings_and_preview_once_at_the_release)
{
    open();
    custom_box();
    // Anchor: a press inside the text box carries it along.
    std::string during;
    press_move_release(40, 269, 60, 259, &during, made);
    EXPECT_NEAR(settings()->ax, 60.0 / 399, 1e-9);
    EXPECT_NEAR(settings()->ay, 40.0 / 299, 1e-9);
    EXPECT_EQ(during.find("ax 0.1504 "), std::string::npos) << "no preview while the mouse moves";
    EXPECT_NE(line().find("ax 0.1504 ay 0.1338 "), std::string::npos) << line();

    // The box by corner, edge and body; (100, 224) is the window point of image (100, 75).
    struct
    {
        int x0, y0, x1, y1;
        double cx0, cy0, cx1, cy1;
    } drags[] = {
        {100, 224, 110, 214, 110, 85, 300, 225},  // lower-left corner
        {300, 74, 310, 64, 110, 85, 310, 235},    // upper-right corner
        {110, 150, 90, 120, 90, 85, 310, 235},    // left edge: x only
        {200, 214, 200, 224, 90, 75, 310, 235},   // bottom edge: y only
        {200, 150, 210, 140, 100, 85, 320, 245},  // the body moves both corners
    };
    for (const auto &d : drags)
    {
        press_move_release(d.x0, d.y0, d.x1, d.y1);
        const text_transformation_settings *s = settings();
        EXPECT_NEAR(s->cx0 * 399, d.cx0, 1e-6) << d.x0 << "," << d.y0;
        EXPECT_NEAR(s->cy0 * 299, d.cy0, 1e-6) << d.x0 << "," << d.y0;
        EXPECT_NEAR(s->cx1 * 399, d.cx1, 1e-6) << d.x0 << "," << d.y0;
        EXPECT_NEAR(s->cy1 * 299, d.cy1, 1e-6) << d.x0 << "," << d.y0;
    }
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(text_window_test, enter_confirms_and_escape_cancels)
{
    open();
    SendMessageW(made->window, WM_CHAR, 13, 0);
    EXPECT_EQ(made->window, nullptr) << "Enter is OK";
    EXPECT_TRUE(has_pixels(&made->output));

    // Escape typed in the text box, which has the focus, cancels too.
    made = nullptr;
    open();
    SendMessageW(state()->control.edit, WM_CHAR, 27, 0);
    int windows = 0;
    for_each_image(
        [](image *img, void *context)
        {
            *(int *)context += img->window != nullptr;
            return false;
        },
        &windows);
    EXPECT_EQ(windows, 0) << "Escape is Cancel";
}

TEST_F(text_window_test, labels_take_their_greys_and_a_dpi_change_rebuilds_the_controls)
{
    open();
    text_control_state &c = state()->control;
    HWND text_label = nullptr;
    EnumChildWindows(
        made->window,
        [](HWND child, LPARAM context)
        {
            char16_t text[16] = u"";
            GetWindowTextW(child, text, 16);
            if (std::u16string(text) == u"Text:")
                *(HWND *)context = child;
            return TRUE;
        },
        (LPARAM)&text_label);
    ASSERT_NE(text_label, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    auto background = [&](UINT message, HWND control)
    {
        SetBkColor(dc, 0x123456);
        SendMessageW(made->window, message, (WPARAM)dc, (LPARAM)control);
        return GetBkColor(dc) & 0xFFFFFF;
    };
    EXPECT_EQ(background(WM_CTLCOLORSTATIC, text_label), 0x808080u);
    EXPECT_EQ(background(WM_CTLCOLORSTATIC, c.opacity_label), 0x808080u);
    EXPECT_EQ(background(WM_CTLCOLORSTATIC, c.background_label), 0x808080u);
    EXPECT_EQ(background(WM_CTLCOLOREDIT, c.edit), 0xC0C0C0u);
    EXPECT_EQ(background(WM_CTLCOLORBTN, GetDlgItem(made->window, text_unicode_id)), 0xC0C0C0u);
    DeleteDC(dc);

    // Typed and applied text survives the rebuild; the controls are new and work.
    SetWindowTextW(c.edit, u"Caption");
    apply_text_control_typing(&c);
    HWND old_edit = c.edit;
    RECT suggested{50, 60, 650, 900};
    SendMessageW(made->window, WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&suggested);
    ASSERT_NE(state(), nullptr);
    EXPECT_NE(state()->control.edit, old_edit);
    EXPECT_FALSE(IsWindow(old_edit));
    HWND edit = GetDlgItem(made->window, text_edit_id);
    ASSERT_EQ(edit, state()->control.edit);
    char16_t text[32] = u"";
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"Caption");
    EXPECT_TRUE(is_current_overlay(text_pane_callback));
    SetWindowTextW(edit, u"Caption 2");
    apply_text_control_typing(&state()->control);
    EXPECT_NE(line().find("string \u2033Caption 2\u2033"), std::string::npos) << line();
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}
