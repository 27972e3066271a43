// The generated images' windows on the headless backend: Checkerboard's single-pixel warnings,
// integer fields in one column, Star's, Step Wedge's and Cosine Falloff's fields and typed
// resolution, Texture's Run bar and band sliders, Wave's refused typed width and Custom Image
// controls, Starfield's radius slider, and the pointer on Fractal's, Grid's, Multipoint's and the
// linear, oval and sweep gradients' images.
#include <string>
#include <utility>
#include <vector>

#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/integer_field.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "tests/transformations/generated/generated_window_fixture.h"
#include "transformations/generated/gradient_window.h"

namespace
{

using generated_windows_test = generated_window_fixture;

TEST_F(generated_windows_test, checkerboard_refuses_a_single_pixel_side)
{
    image *made = open(u"checkerboard");
    ASSERT_NE(made, nullptr);
    // Cell size 1, then one column.
    SendMessageW(made->window, integer_changed_message, 102, 1);
    EXPECT_EQ(take_boxes(), "");
    SendMessageW(made->window, integer_changed_message, 100, 1);
    EXPECT_EQ(take_boxes(), "Images must be more than a single pixel wide.\n");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_NE(line_of(made).find("ncols 2 nrows 8 cell_width 1 "), std::string::npos) << line_of(made);
    EXPECT_EQ(made->output.width, 2 * 1);
}

// Fields made in several groups between colour swatches still put their edits in one column.
TEST_F(generated_windows_test, integer_fields_line_up_in_one_column)
{
    struct window_case
    {
        const char16_t *command;
        std::vector<int> ids;
    } cases[] = {
        {u"grid", {101, 103, 105, 102, 104, 106}},
        {u"checkerboard", {100, 101, 102, 103}},
        {u"star", {100, 101, 103}},
    };
    for (const window_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *made = open(c.command);
        ASSERT_NE(made, nullptr);
        std::vector<int> lefts;
        for (int id : c.ids)
        {
            HWND edit = GetDlgItem(GetDlgItem(made->window, id), integer_edit_id);
            ASSERT_NE(edit, nullptr) << id;
            RECT r{};
            GetWindowRect(edit, &r);
            lefts.push_back(int(r.left));
        }
        for (size_t k = 1; k < lefts.size(); k++)
            EXPECT_EQ(lefts[k], lefts[0]) << c.ids[k];
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    }
}

TEST_F(generated_windows_test, star_fields_and_typed_resolution)
{
    image *made = nullptr;
    ASSERT_FALSE(create_top_level_image(&made, 0, 0, 0, 0, bypass_top_level, u"Star"));
    arg_list args;
    split_args(&args, u"star 0 nx 64 ny 48 nrays 4");
    ASSERT_EQ(open_entry_of(u"star")(made, args.count, args.tokens), 0);
    free_args(&args);
    ASSERT_NE(made->window, nullptr);
    set_integer_control_value(GetDlgItem(made->window, 103), 6);
    SendMessageW(made->window, integer_changed_message, 103, 6);
    EXPECT_EQ(made->output.width, 64);
    set_pedit_text(GetDlgItem(made->window, 102), u"0");
    SendMessageW(made->window, pedit_changed_message, 102, 0);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(take_boxes(), "Illegal image resolution: 0\n") << "OK stops at the refused resolution";
    ASSERT_NE(made->window, nullptr);
    set_pedit_text(GetDlgItem(made->window, 102), u"150*2");
    SendMessageW(made->window, pedit_changed_message, 102, 0);
    SendMessageW(made->window, WM_TIMER, 200, 0);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(line_of(made), "star 0 nx 64 ny 48 dpi 300 nrays 6");
    EXPECT_EQ(made->output.resolution, 300.0);
}

// Step Wedge and Cosine Falloff: typed integer fields and a typed resolution that OK checks.
TEST_F(generated_windows_test, chart_fields_and_typed_resolution)
{
    struct chart_case
    {
        const char16_t *command;
        int field, dpi;
        const char *line;
    } cases[] = {
        {u"step_wedge", 103, 108, "step_wedge 0 is16bit 1 horizontal 1 descending 0 ntot 5 n 21 cell_width 180 "
                                  "cell_height 180 delta 4 dpi 300 label 1 text_size 25"},
        {u"cosine_falloff", 100, 102, "cosine_falloff 0 nx 5 ny 1024 dpi 300 fov 90"},
    };
    for (const chart_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.command));
        image *made = open(c.command);
        ASSERT_NE(made, nullptr);
        set_integer_control_value(GetDlgItem(made->window, c.field), 5);
        SendMessageW(made->window, integer_changed_message, WPARAM(c.field), 5);
        set_pedit_text(GetDlgItem(made->window, c.dpi), u"0");
        SendMessageW(made->window, pedit_changed_message, WPARAM(c.dpi), 0);
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        EXPECT_EQ(take_boxes(), "Illegal image resolution: 0\n") << "OK stops at the refused resolution";
        ASSERT_NE(made->window, nullptr);
        set_pedit_text(GetDlgItem(made->window, c.dpi), u"150*2");
        SendMessageW(made->window, pedit_changed_message, WPARAM(c.dpi), 0);
        SendMessageW(made->window, WM_COMMAND, button_ok, 1);
        EXPECT_EQ(made->window, nullptr);
        EXPECT_EQ(line_of(made), c.line);
        EXPECT_EQ(made->output.resolution, 300.0);
    }
}

// Color Wheel's and RGB Cube's sizes are typed: OK reads a value still being typed; the wheel's
// depth comes from its bar.
TEST_F(generated_windows_test, color_wheel_and_rgb_cube_sizes_are_typed)
{
    image *wheel = open(u"color_wheel");
    ASSERT_NE(wheel, nullptr);
    // The 8/16 bar stands in the button row, right of its buttons, clear of the width field.
    RECT bar{}, ok{}, field{};
    GetWindowRect(GetDlgItem(wheel->window, 102), &bar);
    GetWindowRect(GetDlgItem(wheel->window, button_ok), &ok);
    GetWindowRect(GetDlgItem(wheel->window, 100), &field);
    EXPECT_EQ(bar.top, ok.top);
    EXPECT_GT(bar.left, ok.right);
    EXPECT_FALSE(bar.left < field.right && field.left < bar.right && bar.top < field.bottom && field.top < bar.bottom)
        << "the bar overlaps the width field";
    SendMessageW(wheel->window, image_bar_click_message, 102, 1);
    set_integer_control_value(GetDlgItem(wheel->window, 100), 64);
    SendMessageW(wheel->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(wheel->window, nullptr);
    EXPECT_EQ(line_of(wheel), "color_wheel 0 width 64 bgcolor 0 out16 1");
    EXPECT_EQ(wheel->output.width, 64);
    EXPECT_EQ(wheel->output.height, 128);
    EXPECT_EQ(wheel->output.type, pixel_type_rgb48);

    image *cube = open(u"rgb_cube");
    ASSERT_NE(cube, nullptr);
    set_integer_control_value(GetDlgItem(cube->window, 101), 2);
    SendMessageW(cube->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(cube->window, nullptr);
    EXPECT_EQ(line_of(cube), "rgb_cube 0 d 1 n 2");
    EXPECT_EQ(cube->output.width, 4);
    EXPECT_EQ(cube->output.height, 2);
}

// Gray Discrimination's "Test:" popup previews the chosen level and is written at OK; the window
// cannot be sized.
TEST_F(generated_windows_test, gray_discrimination_test_popup)
{
    image *made = open(u"gray_discrimination");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetWindowLongW(made->window, GWL_STYLE) & WS_THICKFRAME, 0);
    ASSERT_NE(GetDlgItem(made->window, 100), nullptr);
    EXPECT_EQ(made->output.rows[0][0], 0);
    SendMessageW(made->window, popup_list_changed_message, 100, 2);
    EXPECT_EQ(made->output.rows[0][0], 255) << "the White level previews at once";
    EXPECT_EQ(made->output.rows[406][280], 239);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(line_of(made), "gray_discrimination 0 test_level 2");
    EXPECT_EQ(take_boxes(), "");
}

TEST_F(generated_windows_test, texture_run_bar_and_band_sliders)
{
    image *made = open(u"texture");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->output.width, 1024);
    SendMessageW(made->window, image_bar_click_message, 112, 0);
    // The frequency band's two thumbs and the power's one; the tile is made again on release.
    SendMessageW(made->window, slider_moved_message, 107, pack_slider_values(2502, 7506));
    SendMessageW(made->window, slider_released_message, 107, pack_slider_values(2502, 7506));
    SendMessageW(made->window, slider_released_message, 111, pack_slider_values(5004 + 1251, -1));
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    const std::string line = line_of(made);
    EXPECT_NE(line.find(" power 1.0000 rmin 0.25 rmax 0.75 "), std::string::npos) << line;
    EXPECT_NE(line.find(" seed 1667098105 "), std::string::npos) << line;
}

TEST_F(generated_windows_test, wave_refuses_a_typed_width_and_swaps_the_custom_image_controls)
{
    image *made = open(u"wave");
    ASSERT_NE(made, nullptr);
    HWND width = GetDlgItem(made->window, 100), height = GetDlgItem(made->window, 101);
    SetWindowTextW(height, u"300");
    SetWindowTextW(width, u"1.5");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_NE(take_boxes().find("Bad width entry: 1.5"), std::string::npos);
    char16_t text[64];
    GetWindowTextW(width, text, 64);
    EXPECT_EQ(std::u16string(text), u"1024");
    GetWindowTextW(height, text, 64);
    EXPECT_EQ(std::u16string(text), u"512") << "all three fields revert";
    // Custom Image: the image select and its mask in place of Cycle and the colour line.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, 107)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(made->window, 113)));
    SendMessageW(made->window, popup_list_changed_message, 103, 4);
    for (int id : {107, 111})
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(made->window, id))) << id;
    for (int id : {112, 113})
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, id))) << id;
    EXPECT_NE(line_of(made).find(" style 4 "), std::string::npos);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(generated_windows_test, starfield_radius_slider_maps_to_pixels)
{
    image *made = open(u"starfield");
    ASSERT_NE(made, nullptr);
    struct radius_case
    {
        int slider;
        const char *key;
    } cases[] = {{10008, " max_radius 100 "}, {5004, " max_radius 50 "}, {0, " max_radius 0 "}};
    for (const radius_case &c : cases)
    {
        SendMessageW(made->window, slider_moved_message, 103, pack_slider_values(c.slider, -1));
        SendMessageW(made->window, slider_released_message, 103, pack_slider_values(c.slider, -1));
        EXPECT_NE(line_of(made).find(c.key), std::string::npos) << line_of(made);
    }
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// The panes as one large pane whose window pixels are image pixels (rows from the bottom).
class pointer_windows_test : public generated_window_fixture
{
protected:
    pane_frame_hooks saved{};
    view_state view{};
    display_state display{};

    static pointer_windows_test *self;

    static void own_view(image *img, int, image **shown, view_state **v, display_state **d, pixel_buffer **)
    {
        *shown = img, *v = &self->view, *d = &self->display;
    }
    static void input_view(image *img, int, image **shown, view_state **v, display_state **d, pixel_buffer **)
    {
        *shown = img->parent ? img->parent : img, *v = &self->view, *d = &self->display;
    }
    static void to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y,
                          int *wx, int *wy)
    {
        *wx = int(x), *wy = int(y);
    }
    static void to_image(const image *img, const view_state *, const display_state *, const RECT *, int wx, int wy,
                         double *x, double *y, bool clamp)
    {
        *x = wx, *y = wy;
        if (clamp)
        {
            *x = *x < 0 ? 0 : *x > img->output.width - 1 ? img->output.width - 1 : *x;
            *y = *y < 0 ? 0 : *y > img->output.height - 1 ? img->output.height - 1 : *y;
        }
    }

    void SetUp() override
    {
        generated_window_fixture::SetUp();
        self = this;
        saved = pane_hooks;
        pane_hooks.get_pane_rect = [](int, RECT *r) { *r = RECT{0, 0, 4000, 4000}; };
        pane_hooks.is_side_by_side = [] { return true; };
        pane_hooks.get_own_view = own_view;
        pane_hooks.get_input_view = input_view;
        pane_hooks.map_image_to_window = to_window;
        pane_hooks.map_window_to_image = to_image;
    }
    void TearDown() override
    {
        pane_hooks = saved;
        current_image = nullptr;
        generated_window_fixture::TearDown();
    }

    static bool mouse(UINT message, int x, int y, WPARAM wparam = 0)
    {
        return draw_overlay(nullptr, message, wparam, MAKELPARAM(x, y));
    }
};
pointer_windows_test *pointer_windows_test::self = nullptr;

TEST_F(pointer_windows_test, fractal_click_recentres_and_the_wheel_zooms)
{
    image *made = nullptr;
    ASSERT_FALSE(create_top_level_image(&made, 0, 0, 0, 0, bypass_top_level, u"Fractal"));
    arg_list args;
    split_args(&args, u"fractal 0 nx 20 ny 10 maxiterations 32");
    ASSERT_EQ(open_entry_of(u"fractal")(made, args.count, args.tokens), 0);
    free_args(&args);
    ASSERT_NE(made->window, nullptr);
    // A re-edited image keeps its output until a setting changes.
    SendMessageW(made->window, integer_changed_message, 103, 33);
    ASSERT_EQ(made->output.width, 20);
    current_image = made;
    // The top-right pixel: the centre moves by (W/2, H/2) = (2, 1).
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 19, 9));
    char16_t text[64];
    GetWindowTextW(GetDlgItem(made->window, 105), text, 64);
    EXPECT_EQ(std::u16string(text), u"1");
    GetWindowTextW(GetDlgItem(made->window, 106), text, 64);
    EXPECT_EQ(std::u16string(text), u"1");
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 20, 5)) << "outside the image nothing changes";
    // A notch toward the user widens by 1.2, away narrows by 0.8.
    EXPECT_TRUE(draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0));
    EXPECT_NE(line_of(made).find(" cx 1 cy 1 width 4.8 "), std::string::npos) << line_of(made);
    EXPECT_TRUE(draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    EXPECT_NE(line_of(made).find(" width 3.84 "), std::string::npos) << line_of(made);
    // The colour line's band shows only with the Custom palette; the fields below follow it.
    auto height = [&] {
        RECT r{};
        GetWindowRect(made->window, &r);
        return int(r.bottom - r.top);
    };
    const int gray_height = height();
    const HWND colorline = GetDlgItem(made->window, 108);
    SendMessageW(made->window, popup_list_changed_message, 104, 2);
    EXPECT_TRUE(IsWindowVisible(colorline));
    EXPECT_GT(height(), gray_height);
    SendMessageW(made->window, popup_list_changed_message, 104, 1);
    EXPECT_FALSE(IsWindowVisible(colorline));
    EXPECT_EQ(height(), gray_height);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_FALSE(draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0)) << "the window took its pointer along";
}

TEST_F(pointer_windows_test, grid_corner_and_body_drags)
{
    image *made = open(u"grid");
    ASSERT_NE(made, nullptr);
    current_image = made;
    // The photo is 60 x 40: corner B from (59, 39) to (40, 30).
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 59, 39));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENESW)) << "a corner of the rising diagonal";
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 40, 30));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 40, 30));
    EXPECT_NE(line_of(made).find("grid 0 cx0 0.0000 cy0 0.0000 cx1 0.6780 cy1 0.7692 "), std::string::npos)
        << line_of(made);
    // The body against the bottom-left border: each corner stops on its own.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 20, 15));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEALL));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, -10, 0));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, -10, 0));
    EXPECT_NE(line_of(made).find("grid 0 cx0 0.0000 cy0 0.0000 cx1 0.1695 cy1 0.3846 "), std::string::npos)
        << line_of(made);
    // A press away from the rectangle drags nothing.
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 55, 35));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Multipoint's points on the input pane: Shift+click adds one (the 101st is refused), Ctrl+click
// deletes one (never the last), a plain press drags one.
TEST_F(pointer_windows_test, multipoint_points_are_added_deleted_and_dragged)
{
    image *made = open(u"multipoint_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    // The photo is 60 x 40 with a point in each corner.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20, MK_SHIFT));
    EXPECT_NE(line_of(made).find(" npoints 5 curpoint 4 "), std::string::npos) << line_of(made);
    EXPECT_NE(line_of(made).find(" p4 0.5085 0.5128 "), std::string::npos) << line_of(made);
    // Point 2 (bottom right) dragged; the drag previews at the release.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 59, 0));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 40, 10));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 40, 10));
    EXPECT_NE(line_of(made).find(" curpoint 1 "), std::string::npos) << line_of(made);
    EXPECT_NE(line_of(made).find(" p1 0.678 0.2564 "), std::string::npos) << line_of(made);
    // Deleting the last point while current makes the new last one current.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20, MK_CONTROL));
    EXPECT_NE(line_of(made).find(" npoints 4 curpoint 3 "), std::string::npos) << line_of(made);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{40, 10}, std::pair{59, 39}})
        EXPECT_TRUE(mouse(WM_LBUTTONDOWN, x, y, MK_CONTROL)) << x << "," << y;
    EXPECT_NE(line_of(made).find(" npoints 1 "), std::string::npos) << line_of(made);
    EXPECT_EQ(take_boxes(), "");
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 0, 39, MK_CONTROL));
    EXPECT_EQ(take_boxes(), "Cannot delete last point\n");
    for (int k = 1; k < 100; k++)
        mouse(WM_LBUTTONDOWN, k % 60, k % 40, MK_SHIFT);
    EXPECT_NE(line_of(made).find(" npoints 100 "), std::string::npos);
    EXPECT_EQ(take_boxes(), "");
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 5, 5, MK_SHIFT));
    EXPECT_EQ(take_boxes(), "Too many points\n");
    EXPECT_NE(line_of(made).find(" npoints 100 "), std::string::npos);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Multipoint's swatch keeps its "Color N:" label in view through every change of the current
// point: the window's first showing, a point added, one deleted, one picked, and Reset.
TEST_F(pointer_windows_test, multipoint_swatch_label_keeps_its_room)
{
    image *made = open(u"multipoint_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    HWND swatch = GetDlgItem(made->window, 102);
    const auto label_fault = [&]() -> std::string
    {
        const color_swatch *s = get_color_swatch(swatch);
        if (!s)
            return "no swatch";
        const int text = get_text_width(s->label, swatch, &s->font);
        RECT r{};
        GetWindowRect(swatch, &r);
        if (std::u16string(s->label).rfind(u"Color ", 0) != 0 || s->label_width < text ||
            r.right - r.left < s->label_width + s->font.line_height)
            return utf16_to_utf8(s->label) + ": text " + std::to_string(text) + ", label " +
                   std::to_string(s->label_width) + ", control " + std::to_string(r.right - r.left);
        return "";
    };
    EXPECT_EQ(label_fault(), "") << "opened";
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20, MK_SHIFT));
    EXPECT_EQ(label_fault(), "") << "added";
    EXPECT_EQ(utf16_to_utf8(get_color_swatch(swatch)->label), "Color 5:");
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20, MK_CONTROL));
    EXPECT_EQ(label_fault(), "") << "deleted";
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 0, 39));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 0, 39));
    EXPECT_EQ(label_fault(), "") << "picked";
    SendMessageW(made->window, WM_COMMAND, menu_reset, 0);
    EXPECT_EQ(label_fault(), "") << "reset";
    EXPECT_EQ(take_boxes(), "");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Linear's handles on the input pane: Shift snaps a dragged end to the line's nearer axis, a
// plain drag skews it, and an inner stop dragged past its neighbour stays 0.001 before it.
TEST_F(pointer_windows_test, linear_gradient_ends_and_stops_follow_the_pointer)
{
    image *made = open(u"linear_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    // The photo is 60 x 40: the start at (30, 39), the end at (30, 0).
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 0));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 50, 5, MK_SHIFT));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 50, 5));
    EXPECT_NE(line_of(made).find(" lx0 0.5000 ly0 1.0000 lx1 0.5000 ly1 0.1282 "), std::string::npos)
        << line_of(made);
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 5));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 50, 5));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 50, 5));
    EXPECT_NE(line_of(made).find(" lx1 0.8475 ly1 0.1282 "), std::string::npos) << line_of(made);
    // A middle stop halfway along the line, dragged beyond the end.
    transformation_window *w = get_transformation_window(made->window);
    ASSERT_NE(w, nullptr);
    colorline_record &line = gradient_record_of(w->run.settings)->g.colorline;
    line.count = 3;
    line.position[1] = 0.5, line.position[2] = 1;
    line.transition[1] = line.transition[0], line.path[1] = line.path[0];
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 40, 22));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 70, -20));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 70, -20));
    EXPECT_NEAR(line.position[1], 0.999, 1e-12);
    // A press away from the line drags nothing.
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 5, 35));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Sweep's handles: the start ray turns the angle, the centre moves, and an inner stop's ray
// turned straight down from a start ray pointing up sits halfway round.
TEST_F(pointer_windows_test, sweep_gradient_ray_centre_and_stop_follow_the_pointer)
{
    image *made = open(u"sweep_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    // The photo is 60 x 40: the centre at (30, 20), the start ray to the right.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 60, 20));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 30, 0));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 30, 0));
    EXPECT_NE(line_of(made).find(" angle 1.5708 "), std::string::npos) << line_of(made);
    char16_t text[64];
    GetWindowTextW(GetDlgItem(made->window, 107), text, 64);
    EXPECT_EQ(std::u16string(text), u"90.00");
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 10, 10));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 10, 10));
    EXPECT_NE(line_of(made).find(" rxc 0.1695 ryc 0.2564 "), std::string::npos) << line_of(made);
    transformation_window *w = get_transformation_window(made->window);
    ASSERT_NE(w, nullptr);
    colorline_record &line = gradient_record_of(w->run.settings)->g.colorline;
    line.count = 3;
    line.position[1] = 0.3, line.position[2] = 1;
    line.transition[1] = line.transition[0], line.path[1] = line.path[0];
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 38, 19));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 10, 40));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 10, 40));
    EXPECT_NEAR(line.position[1], 0.5, 1e-12);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// Oval's handles: an edge handle with Shift makes the box square in pixels and keeps it centred;
// the rotation line turns the box, snapping to 15-degree steps with Shift.
TEST_F(pointer_windows_test, oval_gradient_box_and_rotation_follow_the_pointer)
{
    image *made = open(u"oval_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    auto key = [&](const char *name) {
        const std::string line = line_of(made), at = std::string(" ") + name + " ";
        const size_t k = line.find(at);
        return k == std::string::npos ? -99.0 : std::stod(line.substr(k + at.size()));
    };
    // The photo is 60 x 40: the box corners at (0, 0) and (59, 39), edge handle 4 at (59, 19).
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 59, 19));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 49, 19, MK_SHIFT));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 49, 19));
    EXPECT_NEAR(key("rx0") + key("rx1"), 1.0, 2e-4);
    EXPECT_NEAR(key("ry0") + key("ry1"), 1.0, 2e-4);
    EXPECT_NEAR((key("rx1") - key("rx0")) * 59, (key("ry1") - key("ry0")) * 39, 0.01) << line_of(made);
    EXPECT_NEAR(key("rx1") - key("rx0"), 0.6615, 2e-4);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    // A new box: the rotation line from the centre (29, 19) to edge handle 4; straight up is a
    // quarter turn.
    made = open(u"oval_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 44, 19));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 29, 0));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 29, 0));
    EXPECT_NEAR(key("angle"), 1.5708, 1e-4) << line_of(made);
    // Now up from the centre; with Shift 57 degrees snaps to 60.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 29, 4));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 40, 2, MK_SHIFT));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 40, 2));
    EXPECT_NEAR(key("angle"), 1.0472, 1e-4) << line_of(made);
    char16_t text[64];
    GetWindowTextW(GetDlgItem(made->window, 110), text, 64);
    EXPECT_EQ(std::u16string(text), u"60.00");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

} // namespace

// Multipoint's exposure slider (Filter and Subtractive Filter only), the scale slider (not for
// Shepard or Thin Plate), Match Input Image and the probe sizes.
TEST_F(pointer_windows_test, multipoint_exposure_match_input_and_probe_sizes)
{
    image *made = open(u"multipoint_gradient");
    ASSERT_NE(made, nullptr);
    current_image = made;
    HWND win = made->window;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(win, 107)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(win, 105))) << "Shepard has no scale";
    SendMessageW(win, popup_list_changed_message, 108, 1);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(win, 107)));
    SendMessageW(win, popup_list_changed_message, 101, 1);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(win, 105)));
    SendMessageW(win, slider_moved_message, 107, pack_slider_values(10008, -1));
    char16_t text[64];
    GetWindowTextW(GetDlgItem(win, 106), text, 64);
    EXPECT_EQ(std::u16string(text), u"Exposure Compensation: 16.00");
    SendMessageW(win, slider_released_message, 107, pack_slider_values(10008, -1));
    EXPECT_NE(line_of(made).find(" exposure 256 "), std::string::npos) << line_of(made);

    // Match Input Image off: a new point copies the last colour; on again, nothing changes
    // until a point is dragged.
    const std::string before = line_of(made);
    SendMessageW(GetDlgItem(win, 103), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(win, WM_COMMAND, 103, 0);
    EXPECT_EQ(line_of(made), before) << "the check alone redoes nothing";
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 0, 39));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 0, 39));
    SendMessageW(win, color_changed_message, 102, LPARAM(0x00332211));
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20, MK_SHIFT));
    EXPECT_NE(line_of(made).find(" mptrack 0 "), std::string::npos) << line_of(made);
    EXPECT_NE(line_of(made).find(" p4 0.5085 0.5128 332211"), std::string::npos) << line_of(made);
    SendMessageW(GetDlgItem(win, 103), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(win, WM_COMMAND, 103, 0);
    EXPECT_NE(line_of(made).find(" p4 0.5085 0.5128 332211"), std::string::npos) << "kept until a drag";

    // The probe sizes: 1x1 .. 19x19.
    SendMessageW(win, WM_COMMAND, 153, 0);
    EXPECT_NE(line_of(made).find(" mptrack 1 is_16bit 0 probesize 3 "), std::string::npos) << line_of(made);
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20));
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, 31, 20));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 31, 20));
    EXPECT_EQ(line_of(made).find(" p4 0.5254 0.5128 332211"), std::string::npos) << "a drag samples the input";
    EXPECT_NE(line_of(made).find(" p4 0.5254 0.5128 "), std::string::npos) << line_of(made);
    SendMessageW(win, WM_COMMAND, button_cancel, 1);
}
