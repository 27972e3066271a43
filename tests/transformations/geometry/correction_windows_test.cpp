// The Level, Size to Fit, Distort and warp windows on the headless backend: typed angles, sizes
// and resolutions with their checks, lines, corners, cells and centres dragged on the input pane,
// and control points added, deleted and weighted with the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"

namespace
{

// The input pane from (0, 0) to (2000, 1100), image pixels one to one with y turned down and row
// 0 at y = 1000.
display_state correction_display{};

void correction_pane_rect(int pane, RECT *rect)
{
    *rect = pane == 2 ? RECT{2000, 0, 4000, 1100} : RECT{0, 0, 2000, 1100};
}

bool correction_side_by_side()
{
    return true;
}

void correction_view(image *img, int, image **shown, view_state **view, display_state **display, pixel_buffer **mask)
{
    *shown = img && img->parent ? get_effective_image(img->parent) : img;
    *view = nullptr;
    *display = &correction_display;
    if (mask)
        *mask = nullptr;
}

void correction_to_window(const image *, const view_state *, const display_state *, const RECT *, double x, double y,
                          int *wx, int *wy)
{
    *wx = int(std::lround(x));
    *wy = int(std::lround(1000 - y));
}

void correction_to_image(const image *, const view_state *, const display_state *, const RECT *, int wx, int wy,
                         double *x, double *y, bool)
{
    *x = wx;
    *y = 1000 - wy;
}

// A window point of the image point (x, y).
LPARAM on_image(int x, int y)
{
    return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(1000 - y)));
}

class correction_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    pane_frame_hooks saved{};

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        saved = pane_hooks;
        pane_hooks.get_pane_rect = correction_pane_rect;
        pane_hooks.is_side_by_side = correction_side_by_side;
        pane_hooks.get_input_view = correction_view;
        pane_hooks.get_own_view = correction_view;
        pane_hooks.map_image_to_window = correction_to_window;
        pane_hooks.map_window_to_image = correction_to_image;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    void TearDown() override
    {
        clear_overlay();
        destroy_image_root();
        pane_hooks = saved;
        control_test::TearDown();
    }

    image *open(const char16_t *command, uint32_t type, int32_t w, int32_t h)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&photo->output, type, w, h, 300));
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
        EXPECT_NE(found, nullptr);
        return found;
    }

    std::string take_boxes()
    {
        std::string text;
        for (const std::u16string &b : boxes)
            text += utf16_to_utf8(b) + "\n";
        boxes.clear();
        return text;
    }

    static std::u16string text_of(image *made, int id)
    {
        char16_t text[100] = u"";
        GetWindowTextW(GetDlgItem(made->window, id), text, 100);
        return text;
    }

    static void type_into(image *made, int id, const char16_t *text)
    {
        SetWindowTextW(GetDlgItem(made->window, id), text);
    }

    static void drag(int x0, int y0, int x1, int y1, WPARAM keys = 0)
    {
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | keys, on_image(x0, y0));
        draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON | keys, on_image(x1, y1));
        draw_overlay(nullptr, WM_LBUTTONUP, keys, on_image(x1, y1));
    }

    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }
};

TEST_F(correction_windows_test, level_line_dragged_typed_and_refused)
{
    image *made = open(u"level", pixel_type_gray8, 1201, 1001);
    ASSERT_NE(made, nullptr);
    // The default line runs from (0, 500) to (1200, 500).
    drag(0, 500, 100, 500);
    drag(1200, 500, 1100, 520);
    EXPECT_EQ(text_of(made, 102), u"1.15");
    // Past 45 degrees the angle stops there and the endpoint stays.
    drag(1100, 520, 150, 1000);
    EXPECT_EQ(text_of(made, 102), u"45");
    EXPECT_NE(line_of(made).find(u" x1 0.91666667 y1 0.52000000 "), std::u16string::npos) << utf16_to_utf8(line_of(made));

    type_into(made, 102, u"10+2.5");
    SendMessageW(made->window, WM_TIMER, 103, 0);
    EXPECT_NE(line_of(made).find(u"angle 12.5000 "), std::u16string::npos);
    type_into(made, 102, u"50");
    SendMessageW(made->window, WM_TIMER, 103, 0);
    EXPECT_EQ(take_boxes(), "Angle value out of range (-45.00 .. 45.00): 50\n");
    EXPECT_EQ(text_of(made, 102), u"45.00");
    EXPECT_NE(line_of(made).find(u"angle 12.5000 "), std::u16string::npos);
    // OK with the refused angle still waiting is dropped; the next one goes through.
    type_into(made, 102, u"-60");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(take_boxes(), "Angle value out of range (-45.00 .. 45.00): -60\n");
    ASSERT_NE(made->window, nullptr);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
}

TEST_F(correction_windows_test, size_to_fit_reads_typed_resolution_and_refuses_zero)
{
    image *made = open(u"size_to_fit", pixel_type_rgb24, 300, 200);
    ASSERT_NE(made, nullptr);
    type_into(made, 106, u"2*150");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_NE(line_of(made).find(u" dpi 300 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    type_into(made, 106, u"0");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_EQ(take_boxes(), "Illegal image resolution: 0\n");
    EXPECT_NE(line_of(made).find(u" dpi 300 "), std::u16string::npos);
    // Millimetres at 300 dpi: 25.4 mm is 300 pixels.
    set_popup_list_selection(GetDlgItem(made->window, 108), 1);
    SendMessageW(made->window, popup_list_changed_message, 108, 1);
    type_into(made, 106, u"300");
    type_into(made, 104, u"25.4");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_NE(line_of(made).find(u" nx 300 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(correction_windows_test, distort_points_added_deleted_and_weighted)
{
    image *made = open(u"distort", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    // Shift+press adds a point and drags its source.
    drag(500, 400, 520, 410, MK_SHIFT);
    EXPECT_NE(line_of(made).find(u"ncp 5 "), std::u16string::npos);
    EXPECT_NE(line_of(made).find(u"control_point4 0.52 0.5125 0.5 0.5 1"), std::u16string::npos)
        << utf16_to_utf8(line_of(made));
    // The weight shows for Shepard with a point selected only.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(made->window, 104)));
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, on_image(300, 300));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, on_image(300, 300));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(made->window, 104)));
    // Ctrl+press deletes the point under the mouse, down to the last one.
    for (auto [x, y] : {std::pair{0, 0}, {1000, 0}, {1000, 800}, {0, 800}})
        drag(x, y, x, y, MK_CONTROL);
    EXPECT_EQ(take_boxes(), "");
    EXPECT_NE(line_of(made).find(u"ncp 1 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    drag(500, 400, 500, 400, MK_CONTROL);
    EXPECT_EQ(take_boxes(), "There needs to be at least one control point\n");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// The values of keys in a window's line, three decimals each.
std::string values_of(const std::u16string &line, std::initializer_list<const char16_t *> keys)
{
    std::string out;
    for (const char16_t *key : keys)
    {
        const std::u16string spaced = u" " + std::u16string(key) + u" ";
        const size_t at = line.find(spaced);
        if (at == std::u16string::npos)
            return "missing";
        const size_t from = at + spaced.size();
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f ",
                      std::stod(utf16_to_utf8(line.substr(from, line.find(u' ', from) - from))));
        out += buffer;
    }
    return out;
}

std::string warp_corners_of(const std::u16string &line)
{
    return values_of(line, {u"cx0", u"cy0", u"cx1", u"cy1", u"cx2", u"cy2", u"cx3", u"cy3"});
}

TEST_F(correction_windows_test, warp_corners_follow_the_drag_rules)
{
    // 1001 x 801: the corners (0, 0), (1000, 0), (1000, 800), (0, 800) about the centre (500, 400).
    struct drag_case
    {
        int32_t rigid, constrain;
        int x0, y0, x1, y1;
        const char *corners;
    } cases[] = {
        // Free, horizontal only: corner 2 moves along x alone.
        {0, 1, 1000, 800, 900, 700, "0.000 0.000 1.000 0.000 0.900 1.000 0.000 1.000 "},
        // Free edge 1-2, then the inside, both by the mouse's step.
        {0, 0, 1000, 400, 1020, 408, "0.000 0.000 1.020 0.010 1.020 1.010 0.000 1.000 "},
        {0, 2, 500, 400, 520, 408, "0.000 0.010 1.000 0.010 1.000 1.010 0.000 1.010 "},
        // Corner 0 to twice its distance from the centre, turned a quarter: Rigid doubles and
        // turns all, Rotate Only turns, Scale Only doubles.
        {1, 0, 0, 0, 1300, -600, "1.300 -0.750 1.300 1.750 -0.300 1.750 -0.300 -0.750 "},
        {2, 0, 0, 0, 1300, -600, "0.900 -0.125 0.900 1.125 0.100 1.125 0.100 -0.125 "},
        {3, 0, 0, 0, 1300, -600, "-0.500 -0.500 1.500 -0.500 1.500 1.500 -0.500 1.500 "},
        // Not Free: near an edge but inside moves all four, horizontally only here.
        {1, 1, 995, 400, 1005, 408, "0.010 0.000 1.010 0.000 1.010 1.000 0.010 1.000 "},
        // A press outside the quadrilateral and away from it does nothing.
        {0, 0, -200, -200, 100, 100, "0.000 0.000 1.000 0.000 1.000 1.000 0.000 1.000 "},
    };
    for (const drag_case &c : cases)
    {
        image *made = open(u"warp", pixel_type_gray8, 1001, 801);
        ASSERT_NE(made, nullptr);
        // The Settings menu's Free, Rigid, Rotate Only and Scale Only.
        const int rule_items[] = {121, 120, 122, 123};
        SendMessageW(made->window, WM_COMMAND, rule_items[c.rigid], 0);
        SendMessageW(made->window, image_bar_click_message, 112, c.constrain);
        drag(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(warp_corners_of(line_of(made)), c.corners) << c.rigid << " " << c.x0 << "," << c.y0;
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    }
}

TEST_F(correction_windows_test, warp_bounds_typed_size_and_grid)
{
    image *made = open(u"warp", pixel_type_rgb24, 1001, 801);
    ASSERT_NE(made, nullptr);
    drag(1000, 800, 1200, 900);
    EXPECT_EQ(warp_corners_of(line_of(made)), "0.000 0.000 1.000 0.000 1.200 1.125 0.000 1.000 ");
    // Turning the bound on pulls the corner in at once; a drag then stops at the border.
    image_bar *bounds = get_image_bar(GetDlgItem(made->window, 111));
    ASSERT_NE(bounds, nullptr);
    bounds->button_down[0] = 0, bounds->button_down[1] = 1;
    SendMessageW(made->window, image_bar_click_message, 111, 1);
    EXPECT_NE(line_of(made).find(u" in_bounds 1 "), std::u16string::npos);
    EXPECT_EQ(warp_corners_of(line_of(made)), "0.000 0.000 1.000 0.000 1.000 1.000 0.000 1.000 ");
    drag(0, 0, -50, 100);
    EXPECT_EQ(warp_corners_of(line_of(made)), "0.000 0.125 1.000 0.000 1.000 1.000 0.000 1.000 ");

    // A typed expression is the width in pixels; 0 becomes the smallest output, 2.
    type_into(made, 105, u"2*150");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_EQ(made->output.width, 300);
    EXPECT_EQ(text_of(made, 105), u"300");
    type_into(made, 106, u"0");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_EQ(made->output.height, 2);
    EXPECT_EQ(text_of(made, 106), u"2");
    type_into(made, 105, u"nonsense");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_EQ(text_of(made, 105), u"300");
    // Inches: the sizes convert at the resolution they were typed against, then the new
    // resolution rewrites them.
    SendMessageW(made->window, popup_list_changed_message, 107, 1);
    EXPECT_EQ(text_of(made, 105), u"1.00");
    type_into(made, 106, u"1.5");
    type_into(made, 108, u"100");
    SendMessageW(made->window, WM_TIMER, 200, 0);
    EXPECT_EQ(made->output.height, 450);
    EXPECT_EQ(made->output.width, 300);
    EXPECT_EQ(text_of(made, 105), u"3.00");

    // The grid is the overlay's alone: no new output.
    const uint32_t version = made->output_version;
    SendMessageW(made->window, integer_changed_message, 100, 1);
    EXPECT_NE(line_of(made).find(u" grid 1 "), std::u16string::npos);
    EXPECT_EQ(made->output_version, version);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
}

TEST_F(correction_windows_test, tile_cell_keeps_its_shape_when_dragged)
{
    image *made = open(u"tile", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    // A rectangle's corner takes its neighbours' sides along; moved whole, it stops at the border.
    drag(0, 0, 100, 50);
    EXPECT_EQ(warp_corners_of(line_of(made)), "0.100 0.062 1.000 1.000 1.000 0.062 0.100 1.000 ");
    drag(500, 400, 300, 300);
    EXPECT_EQ(warp_corners_of(line_of(made)), "0.000 0.000 0.900 0.938 0.900 0.000 0.000 0.938 ");
    EXPECT_EQ(made->output.width, 901);
    // A parallelogram's corner moves the opposite one so that the sides stay parallel.
    SendMessageW(made->window, popup_list_changed_message, 100, 1);
    drag(900, 750, 800, 750);
    EXPECT_EQ(warp_corners_of(line_of(made)), "0.100 0.000 0.800 0.938 0.900 0.000 0.000 0.938 ");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(correction_windows_test, stretch_markers_stop_short_of_each_other)
{
    image *made = open(u"stretch", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    // The markers stand at columns 333 and 667.
    drag(333, 400, 800, 400);
    EXPECT_EQ(values_of(line_of(made), {u"marker1", u"marker2"}), "0.333 0.667 ");
    drag(333, 400, 500, 400);
    drag(667, 400, 100, 400);
    EXPECT_EQ(values_of(line_of(made), {u"marker1", u"marker2"}), "0.500 0.667 ");
    drag(667, 400, 2000, 400);
    EXPECT_EQ(values_of(line_of(made), {u"marker1", u"marker2"}), "0.500 1.000 ");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// The output pane shows the markers where their pixels went: scales 3, 1, 1/3 on 1001 columns
// with the markers at 333 and 667 put them at output columns 999 and 999 + 335 - 1.
void shifted_to_window(const image *, const view_state *, const display_state *, const RECT *pane, double x, double y,
                       int *wx, int *wy)
{
    *wx = pane->left + int(std::lround(x));
    *wy = int(std::lround(1000 - y));
}

TEST_F(correction_windows_test, stretch_markers_show_on_the_output_where_their_pixels_went)
{
    pane_hooks.map_image_to_window = shifted_to_window;
    image *made = open(u"stretch", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    for (auto [id, position] : {std::pair{101, 10008}, std::pair{105, 0}})
    {
        set_slider_values(GetDlgItem(made->window, id), position, -1);
        SendMessageW(made->window, slider_moved_message, id, position);
        SendMessageW(made->window, slider_released_message, id, position);
    }
    ASSERT_EQ(made->output.width, 999 + 335 + 111);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4000, 1100);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 4000, 1100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    draw_overlay(frame_window, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    auto lit = [dc](int x) { return GetPixel(dc, x, 500) != 0 ? 1 : 0; };
    // The input's lines at 333 and 667, the output's at 2000 + 999 and 2000 + 1333, nothing
    // else on the output.
    EXPECT_EQ(lit(333) + lit(667), 2);
    EXPECT_EQ(lit(2000 + 999) + lit(2000 + 1333), 2);
    int others = 0;
    for (int x = 2000; x < 4000; x++)
        others += std::abs(x - 2999) > 3 && std::abs(x - 3333) > 3 && lit(x);
    EXPECT_EQ(others, 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

// The input pane with a view of its own, so that zooming at a point has something to change.
view_state keyed_view{};

void keyed_input_view(image *img, int, image **shown, view_state **view, display_state **display, pixel_buffer **mask)
{
    if (shown)
        *shown = img && img->parent ? get_effective_image(img->parent) : img;
    if (view)
        *view = &keyed_view;
    if (display)
        *display = &correction_display;
    if (mask)
        *mask = nullptr;
}

// Warp's keys 1..4: the key of the corner last chosen (corner 1 at the start) zooms in by a
// quarter stop about it; another key only centres the view on its own corner first.
TEST_F(correction_windows_test, warp_corner_keys_zoom_about_their_corner_after_centring_on_it)
{
    image *made = open(u"warp", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    pane_hooks.get_input_view = keyed_input_view;
    keyed_view = view_state{1, 0, 0, 0, 0, -1, -1};
    const double step = std::pow(2.0, 0.25);
    struct press
    {
        char16_t key;
        double zoom;
    } presses[] = {{u'1', step}, {u'1', step * step}, {u'3', step * step}, {u'3', step * step * step},
                   {u'2', step * step * step}, {u'1', step * step * step}, {u'1', step * step * step * step}};
    for (const press &p : presses)
    {
        draw_overlay(frame_window, WM_CHAR, p.key, 0);
        EXPECT_NEAR(keyed_view.zoom, p.zoom, 1e-9) << char(p.key);
    }
    pane_hooks.get_input_view = correction_view;
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(correction_windows_test, centres_dragged_on_the_input)
{
    // Spiral's centre may leave the image; Displace's stays inside and moves only for Circular.
    image *made = open(u"spiral", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    drag(500, 400, 2000, 100);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc"}), "2.000 0.125 ");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);

    made = open(u"displace", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    SendMessageW(made->window, set_display_mode_message, 0, 2);
    drag(500, 400, 2000, 100);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc"}), "0.500 0.500 ");
    SendMessageW(made->window, popup_list_changed_message, 110, 1);
    drag(500, 400, 2000, 100);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc"}), "1.000 0.125 ");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);

    // Watermark's centre is held to the image and the output follows at the release.
    made = open(u"watermark", pixel_type_rgb24, 1001, 801);
    ASSERT_NE(made, nullptr);
    const uint32_t version = made->output_version;
    drag(500, 400, 2000, -100);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc"}), "1.000 0.000 ");
    EXPECT_NE(made->output_version, version);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);

    // Kaleidoscope: Shift drags both points anywhere; otherwise the point under the mouse.
    made = open(u"kaleidoscope", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    drag(10, 10, 110, 60, MK_SHIFT);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc", u"xc1", u"yc1"}), "0.600 0.562 1.100 0.562 ");
    drag(1100, 450, 900, 450);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc", u"xc1", u"yc1"}), "0.600 0.562 0.900 0.562 ");
    drag(10, 10, 110, 60);
    EXPECT_EQ(values_of(line_of(made), {u"xc", u"yc", u"xc1", u"yc1"}), "0.600 0.562 0.900 0.562 ");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(correction_windows_test, repeat_ranges_take_a_thumb_for_each_end)
{
    image *made = open(u"repeat", pixel_type_rgb24, 301, 201);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(text_of(made, 101), u"Scale: 50.00% .. 50.00%");
    // Thumbs dragged past each other still give the least first.
    set_slider_values(GetDlgItem(made->window, 103), 7506, 2502);
    SendMessageW(made->window, slider_moved_message, 103, 0);
    EXPECT_EQ(text_of(made, 101), u"Scale: 25.00% .. 75.00%");
    set_slider_values(GetDlgItem(made->window, 104), 0, 7506);
    SendMessageW(made->window, slider_released_message, 104, 0);
    EXPECT_EQ(values_of(line_of(made), {u"size_min", u"size_max", u"angle_min", u"angle_max"}),
              "0.250 0.750 -180.000 90.000 ");
    EXPECT_EQ(text_of(made, 102), u"Rotation: -180.00\u00b0 .. 90.00\u00b0");
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

TEST_F(correction_windows_test, warp_scale_follows_the_lock_and_the_menu_sets_the_rules)
{
    image *made = open(u"warp", pixel_type_gray8, 1001, 801);
    ASSERT_NE(made, nullptr);
    auto release = [made](int id, int position)
    {
        set_slider_values(GetDlgItem(made->window, id), position, -1);
        SendMessageW(made->window, slider_released_message, id, 0);
    };
    // Locked output size: a new scale leaves the size and the slider goes back to 1 : 1.
    release(104, 7054);
    EXPECT_EQ(made->output.width, 1001);
    int position = 0;
    get_slider_values(GetDlgItem(made->window, 104), &position, nullptr);
    EXPECT_EQ(position, 5004);
    EXPECT_EQ(text_of(made, 103), u"Scale Factor: 1 : 1");
    // Locked scale: twice the scale, then square proportions at that scale.
    SendMessageW(made->window, WM_COMMAND, 126, 0);
    release(104, 7054);
    EXPECT_EQ(made->output.width, 2001);
    release(102, 5004);
    EXPECT_EQ(made->output.width, 1790);
    EXPECT_EQ(made->output.height, 1790);
    // The menu's rules and types reach the line; the type previews again.
    SendMessageW(made->window, WM_COMMAND, 120, 0);
    const uint32_t version = made->output_version;
    SendMessageW(made->window, WM_COMMAND, 124, 0);
    EXPECT_NE(line_of(made).find(u"warptype 0 rigid 1 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    EXPECT_NE(made->output_version, version);
    // The batch reset toggles without a new output.
    const uint32_t typed = made->output_version;
    SendMessageW(made->window, WM_COMMAND, 110, 0);
    EXPECT_NE(line_of(made).find(u" reset_batch 1 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    SendMessageW(made->window, WM_COMMAND, 110, 0);
    EXPECT_NE(line_of(made).find(u" reset_batch 0 "), std::u16string::npos) << utf16_to_utf8(line_of(made));
    EXPECT_EQ(made->output_version, typed);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
}

} // namespace
