// Composite's alignment points edited on the panes, driven as the frame drives them: its mouse
// and key messages go to the window's overlay callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "display/pane_hooks.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "transformations/compositing/composite_points.h"
#include "transformations/transformation_window.h"

namespace
{

// Side by side, the input pane from (0, 0) to (2000, 1100): ten window pixels to an image
// pixel, y turned down with row 0 at y = 1000.
display_state points_display{};

void points_pane_rect(int pane, RECT *rect)
{
    *rect = pane == 2 ? RECT{2000, 0, 4000, 1100} : RECT{0, 0, 2000, 1100};
}

bool points_side_by_side()
{
    return true;
}

void points_view(image *img, int index, image **shown, view_state **view, display_state **display,
                 pixel_buffer **mask)
{
    if (shown)
        *shown = index >= 0 && img && index < img->input_count ? img->inputs[index] : img;
    if (view)
        *view = img ? &img->input_view : nullptr;
    if (display)
        *display = &points_display;
    if (mask)
        *mask = nullptr;
}

void points_to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y,
                      int *wx, int *wy)
{
    *wx = int(std::lround(10 * x));
    *wy = int(std::lround(1000 - 10 * y));
}

void points_to_image(const image *, const view_state *, const display_state *, const RECT *, int wx, int wy,
                     double *x, double *y, bool)
{
    *x = wx / 10.0;
    *y = (1000 - wy) / 10.0;
}

LPARAM at(int x, int y)
{
    return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y)));
}

HCURSOR cursor_named(const char16_t *name)
{
    return LoadCursorW(IS_INTRESOURCE(name) ? nullptr : GetModuleHandleW(nullptr), name);
}

class composite_points_test : public control_test
{
protected:
    image *photo = nullptr, *second = nullptr, *made = nullptr;
    pane_frame_hooks saved{};

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        saved = pane_hooks;
        pane_hooks.get_pane_rect = points_pane_rect;
        pane_hooks.is_side_by_side = points_side_by_side;
        pane_hooks.get_input_view = points_view;
        pane_hooks.get_own_view = points_view;
        pane_hooks.map_image_to_window = points_to_window;
        pane_hooks.map_window_to_image = points_to_image;
        ASSERT_FALSE(create_image_root());
        for (image **img : {&photo, &second})
        {
            ASSERT_FALSE(create_top_level_image(img, 0, 0, 0, 0, bypass_top_level, u"Shot"));
            ASSERT_FALSE(alloc_pixel_buffer(&(*img)->output, pixel_type_rgb24, 41, 21, 72.0));
            fill_pattern(&(*img)->output, img == &photo ? 3 : 11);
        }
        ASSERT_EQ(open_entry_of(u"composite")(photo, 0, nullptr), 0);
        made = photo->child_count > 0 ? photo->children[0] : nullptr;
        ASSERT_TRUE(made && made->window);
        set_image_select_choice(GetDlgItem(made->window, 101), -1, 0, 0, second);
        SendMessageW(made->window, image_select_changed_message, 101, 0);
        ASSERT_EQ(made->inputs[0], second);
        ASSERT_EQ(current_image, made);
    }

    void TearDown() override
    {
        if (made && made->window)
            SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
        clear_overlay();
        destroy_image_root();
        pane_hooks = saved;
        control_test::TearDown();
    }

    composite_settings &settings() const
    {
        return *static_cast<composite_settings *>(get_transformation_window(made->window)->run.settings);
    }

    void align(int kind) const { SendMessageW(made->window, popup_list_changed_message, 108, kind); }

    void drag_mode(int mode) const
    {
        HWND bar = GetDlgItem(made->window, 119);
        select_image_bar_button(bar, mode);
        SendMessageW(made->window, image_bar_click_message, 119, mode);
    }

    // A press, a move and a release; the cursors seen at the press and during the move.
    void drag(int x0, int y0, int x1, int y1, HCURSOR *pressed = nullptr, HCURSOR *moving = nullptr) const
    {
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        if (pressed)
            *pressed = GetCursor();
        draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(x1, y1));
        if (moving)
            *moving = GetCursor();
        draw_overlay(nullptr, WM_LBUTTONUP, 0, at(x1, y1));
    }

    void expect_point(int i, double x, double y) const
    {
        EXPECT_NEAR(settings().ix[i], x, 1e-9) << "point " << i + 1;
        EXPECT_NEAR(settings().iy[i], y, 1e-9) << "point " << i + 1;
    }
};

} // namespace

// Base corners of the 41 x 21 photo: points 1..4 at window (0, 1000), (400, 1000), (0, 800),
// (400, 800).
TEST_F(composite_points_test, shift_click_adds_and_ctrl_click_removes_multipoint_points)
{
    align(6);
    ASSERT_EQ(settings().nalign, 3);
    // The overlay is the base's size with corner points: the new point lands on the same place.
    EXPECT_TRUE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(100, 950)));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(100, 950));
    EXPECT_TRUE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(300, 850)));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(300, 850));
    ASSERT_EQ(settings().nalign, 5);
    expect_point(3, 10, 5);
    EXPECT_NEAR(settings().ox[3], 10, 1e-9);
    EXPECT_NEAR(settings().oy[3], 5, 1e-9);
    expect_point(4, 30, 15);

    // Points 1..3 stay, as does a click away from every point.
    for (LPARAM where : {at(0, 1000), at(400, 1000), at(0, 800), at(1500, 300)})
    {
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, where);
        draw_overlay(nullptr, WM_LBUTTONUP, 0, where);
    }
    EXPECT_EQ(settings().nalign, 5);
    // Point 4 goes and point 5 takes its place.
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at(100, 950));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(100, 950));
    ASSERT_EQ(settings().nalign, 4);
    expect_point(3, 30, 15);
    EXPECT_NEAR(settings().ox[3], 30, 1e-9);

    // No overlay image: the clicks are left to the frame.
    set_image_select_choice(GetDlgItem(made->window, 101), 255, 255, 255, nullptr);
    SendMessageW(made->window, image_select_changed_message, 101, 0);
    ASSERT_EQ(made->inputs[0], nullptr);
    EXPECT_FALSE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(200, 900)));
    EXPECT_EQ(settings().nalign, 4);
}

TEST_F(composite_points_test, drags_move_one_point_all_points_or_turn_them_with_their_cursors)
{
    align(2); // two points: (0, 1000) and (400, 1000), their centre (200, 1000)
    settings().auto_align = 1;
    HCURSOR pressed = nullptr, moving = nullptr;

    // Over a point the cursor is the cross; away from it the arrow.
    draw_overlay(nullptr, WM_MOUSEMOVE, 0, at(3, 998));
    EXPECT_EQ(GetCursor(), cursor_named(u"IDCROSSCURSOR"));
    draw_overlay(nullptr, WM_MOUSEMOVE, 0, at(200, 500));
    EXPECT_EQ(GetCursor(), cursor_named(IDC_ARROW));

    // Mode 0: the point under the press follows the mouse and becomes the selected one.
    drag(0, 1000, 50, 950, &pressed, &moving);
    EXPECT_EQ(pressed, cursor_named(u"IDCROSSCURSOR"));
    EXPECT_EQ(moving, cursor_named(IDC_SIZEALL));
    expect_point(0, 5, 5);
    expect_point(1, 40, 0);
    EXPECT_EQ(get_selected_composite_point(get_transformation_window(made->window)), 0);
    EXPECT_EQ(settings().auto_align, 0) << "a drag releases the automatic alignment";
    // A press on no point does not drag.
    EXPECT_FALSE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(1500, 300)));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(1500, 300));
    drag(50, 950, 0, 1000);

    // Mode 1: every point moves by the mouse's offset, wherever the press is.
    drag_mode(1);
    drag(1500, 300, 1510, 280, &pressed, &moving);
    EXPECT_EQ(pressed, cursor_named(IDC_SIZEALL));
    EXPECT_EQ(moving, cursor_named(IDC_SIZENESW));
    expect_point(0, 1, 2);
    expect_point(1, 41, 2);
    drag(1510, 280, 1500, 300);

    // Mode 2: a quarter turn about the points' centre, swept by the mouse as seen from it.
    drag_mode(2);
    drag(300, 1000, 200, 1100, &pressed, &moving);
    EXPECT_EQ(pressed, cursor_named(u"IDROTATECURSOR"));
    EXPECT_EQ(moving, cursor_named(u"IDROTATECURSOR"));
    expect_point(0, 20, 20);
    expect_point(1, 20, -20);

    // A single point has nothing to turn about.
    align(1);
    const double x = settings().ix[0], y = settings().iy[0];
    EXPECT_FALSE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(300, 1000)));
    draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(200, 1100));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(200, 1100));
    expect_point(0, x, y);
}

TEST_F(composite_points_test, label_keys_select_points_and_the_menu_and_bar_share_the_drag_mode)
{
    align(4); // three points
    transformation_window *w = get_transformation_window(made->window);
    EXPECT_FALSE(draw_overlay(nullptr, WM_CHAR, u'8', 0)) << "no eighth point";
    EXPECT_EQ(get_selected_composite_point(w), -1);
    EXPECT_TRUE(draw_overlay(nullptr, WM_CHAR, u'2', 0));
    EXPECT_EQ(get_selected_composite_point(w), 1);
    EXPECT_TRUE(draw_overlay(nullptr, WM_CHAR, u'2', 0)) << "again: zooms about it";
    EXPECT_EQ(get_selected_composite_point(w), 1);
    // A key that reaches the window goes the same way; a press on the pane deselects.
    SendMessageW(made->window, WM_CHAR, u'3', 0);
    EXPECT_EQ(get_selected_composite_point(w), 2);
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(1500, 300));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, at(1500, 300));
    EXPECT_EQ(get_selected_composite_point(w), -1);

    // The panes' menu commands and the bar set one drag mode.
    HWND bar = GetDlgItem(made->window, 119);
    ASSERT_NE(bar, nullptr);
    for (int mode : {2, 0, 1})
    {
        SendMessageW(made->window, WM_COMMAND, WPARAM(300 + mode), 0);
        EXPECT_EQ(settings().drag_mode, mode);
        EXPECT_EQ(get_image_bar_first_down(bar), mode);
    }
    drag_mode(2);
    EXPECT_EQ(settings().drag_mode, 2);

    // Alignment "None": keys and clicks are the frame's.
    align(0);
    EXPECT_FALSE(draw_overlay(nullptr, WM_CHAR, u'1', 0));
    EXPECT_FALSE(draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(0, 1000)));
}
