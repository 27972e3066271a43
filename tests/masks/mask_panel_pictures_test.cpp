// The pictures of the mask window's panel on the headless backend and the mouse work on them:
// the colour range rows, the texture strip, the hue-saturation disc and its lasso, the separate
// swatches and the hue difference markers.
#include "masks/mask_panel_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>
#include <string>

#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/huesat_control.h"
#include "controls/image_bar.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "framework/probe.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_window.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/masks/mask_test_support.h"
#include "tests/support/pixel_checks.h"

namespace
{

class mask_panel_pictures_test : public control_test
{
protected:
    image *top = nullptr;
    image *masked = nullptr;
    HWND window = nullptr;
    mask_window_state *s = nullptr;

    void SetUp() override
    {
        control_test::SetUp();
        ASSERT_FALSE(create_image_root());
        session.mask_initial_display = 2;
    }

    void TearDown() override
    {
        if (window && IsWindow(window))
            DestroyWindow(window);
        destroy_image_root();
        control_test::TearDown();
    }

    // A base whose pixel (x, y) has the colour colour(x, y) (R, G, B), gray or RGB.
    template<typename F>
    void open_over(int width, int height, bool rgb, F colour)
    {
        ASSERT_FALSE(create_top_level_image(&top, 1, 0, 0, 0, bypass_top_level, u"Base"));
        ASSERT_FALSE(alloc_pixel_buffer(&top->output, rgb ? pixel_type_rgb24 : pixel_type_gray8, width, height, 72));
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
            {
                const COLORREF c = colour(x, y);
                uint8_t *p = top->output.rows[y];
                if (rgb)
                    p[3 * x] = GetBValue(c), p[3 * x + 1] = GetGValue(c), p[3 * x + 2] = GetRValue(c);
                else
                    p[x] = GetRValue(c);
            }
        ASSERT_FALSE(insert_image_after(&masked, top, 1, 0, 1, 0, bypass_active, u"Saturation"));
        mask_slot *slot = masked->mask_slots[0];
        slot->owning_image = masked;
        slot->base_image = masked;
        slot->base_input_index = -1;
        masked->window = parent;
        window = open_mask_window(masked, masked, -1, 0, nullptr, -1, 0, 0);
        ASSERT_NE(window, nullptr);
        masked->mask_slots[0]->mask_window = window;
        s = get_mask_window_state(window);
    }

    void choose(int32_t kind)
    {
        SendMessageW(window, image_bar_click_message, mask_tool_bar_id, get_kind_tool_button(kind));
        ASSERT_EQ(s->current_kind, kind);
    }

    void repaint()
    {
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
    }
    COLORREF pixel(int x, int y) { return headless_get_pixel(window, x, y); }

    void press(int x, int y) { SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    void drag(int x, int y) { SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
    void release(int x, int y) { SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }

    int bar_width() const
    {
        RECT c{};
        GetClientRect(window, &c);
        return c.right - 3 * s->font.spacing - s->range_letter_width;
    }
    int limit_x(int value) const { return s->range_bar_left + value * (bar_width() - 1) / 1024; }
    // Level of the membership ramp of block k at limit value v.
    int ramp_at(int k, int value) { return GetRValue(pixel(limit_x(value), s->range_row_y[k] + s->font.spacing + 2)); }
};

COLORREF gray(int, int)
{
    return RGB(90, 90, 90);
}

} // namespace

TEST_F(mask_panel_pictures_test, a_gray_base_shows_one_value_block_with_a_gray_ramp)
{
    open_over(40, 30, false, gray);
    choose(mask_op_color_range);
    s->range_sample[0] = s->range_sample[1] = s->range_sample[2] = 90;
    repaint();
    const int sp = s->font.spacing, b = s->font.button_size;
    const int top = s->range_rect.top, n = bar_width();
    EXPECT_EQ(s->range_rect.bottom - top, 2 * b + 3 * sp + 1);
    // The bar runs from black to white with the middle gray.
    EXPECT_LT(brightness(pixel(s->range_bar_left, top + b / 2)), 8);
    EXPECT_GT(brightness(pixel(s->range_bar_left + n - 1, top + b / 2)), 247);
    EXPECT_NEAR(brightness(pixel(s->range_bar_left + n / 2, top + b / 2)), 128, 4);
    // The letter "V" left of the bar.
    EXPECT_GT(count_dark_pixels(window, RECT{sp, top, s->range_bar_left - sp / 2, top + s->font.text_height}), 3);
    // The sample line marks level 90 on the row, over the white of the full range.
    const int x = s->range_bar_left + (n - 1) * 90 / 255;
    EXPECT_EQ(pixel(x, s->range_row_y[0] + sp + 1), RGB(0, 0, 0));
    EXPECT_EQ(pixel(x + 2, s->range_row_y[0] + sp + 1), RGB(255, 255, 255));
}

TEST_F(mask_panel_pictures_test, membership_ramps_follow_the_limits_and_a_hue_range_wraps)
{
    open_over(40, 30, true, [](int, int) { return RGB(200, 60, 60); });
    choose(mask_op_color_range);
    int32_t *l = s->range_limits;
    // Hue: inner 900..100 wraps around the ends; saturation: inner 400..600, outer 200..800.
    l[0] = 900, l[1] = 100, l[6] = 900, l[7] = 100;
    l[2] = 200, l[3] = 800, l[8] = 400, l[9] = 600;
    repaint();
    EXPECT_EQ(ramp_at(0, 20), 255);
    EXPECT_EQ(ramp_at(0, 1010), 255);
    EXPECT_EQ(ramp_at(0, 500), 0);
    EXPECT_EQ(ramp_at(1, 500), 255);
    EXPECT_EQ(ramp_at(1, 100), 0);
    EXPECT_NEAR(ramp_at(1, 300), 128, 8);
    // Three blocks, each with a hue, saturation or value bar.
    for (int k = 0; k < 3; k++)
        EXPECT_GT(s->range_row_y[k], s->range_rect.top);
    const int bar_y = s->range_rect.top + s->font.button_size / 2;
    const COLORREF hue_left = pixel(s->range_bar_left + 1, bar_y), hue_mid = pixel(s->range_bar_left + bar_width() / 2, bar_y);
    EXPECT_GT(GetRValue(hue_left), GetGValue(hue_left) + 100) << "hue 0 is red";
    EXPECT_GT(GetBValue(hue_mid) + GetGValue(hue_mid), GetRValue(hue_mid) + 100) << "hue 180 is cyan";
}

TEST_F(mask_panel_pictures_test, dragging_range_handles_keeps_the_outer_limits_around_and_runs_once)
{
    open_over(40, 30, false, gray);
    choose(mask_op_color_range);
    int32_t *l = s->range_limits;
    l[0] = 200, l[1] = 800, l[6] = 300, l[7] = 700;
    repaint();
    engine_counter counter(mask_op_color_range);
    const int sp = s->font.spacing;
    // The inner minimum to 0 takes the outer minimum along.
    press(limit_x(300), s->range_row_y[0] + sp / 2);
    ASSERT_EQ(s->drag_handle, 0);
    drag(limit_x(150), s->range_row_y[0] + sp / 2);
    EXPECT_NEAR(l[6], 150, 1);
    EXPECT_EQ(l[0], l[6] - 100) << "the outer limit moves by as much";
    drag(0, s->range_row_y[0]);
    EXPECT_EQ(l[6], 0);
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(engine_counter::runs, 0) << "a drag runs nothing before the release";
    release(0, s->range_row_y[0]);
    EXPECT_EQ(engine_counter::runs, 1);
    EXPECT_EQ(s->drag_handle, -1);
    // The outer maximum moves alone, but never inside the inner one.
    press(limit_x(800), s->range_row_y[0] + s->font.button_size - sp / 2);
    ASSERT_EQ(s->drag_handle, 3);
    drag(limit_x(500), s->range_row_y[0] + s->font.button_size);
    EXPECT_EQ(l[1], 700);
    EXPECT_EQ(l[7], 700);
    release(limit_x(500), s->range_row_y[0]);
    // The handle rows are redrawn as the limits say.
    repaint();
    EXPECT_EQ(ramp_at(0, 400), 255);
    EXPECT_EQ(ramp_at(0, 900), 0);
    // A press away from every handle grabs nothing.
    press(limit_x(512), s->range_row_y[0] + s->font.button_size / 2);
    EXPECT_EQ(s->drag_handle, -1);
    release(limit_x(512), s->range_row_y[0]);
    EXPECT_EQ(engine_counter::runs, 2);
}

TEST_F(mask_panel_pictures_test, texture_strip_steps_hard_for_equal_thresholds_and_drags_push_each_other)
{
    open_over(40, 30, false, [](int x, int) { return RGB(x % 2 ? 255 : 0, 0, 0); });
    choose(mask_op_texture);
    const RECT r = s->texture_strip_rect;
    ASSERT_GT(r.right - r.left, 100);
    ASSERT_EQ(s->texture_histogram_rect.bottom - s->texture_histogram_rect.top, 100);
    s->texture_thresh0 = s->texture_thresh1 = 128;
    repaint();
    const int y = r.top + 1, w = r.right - r.left;
    std::set<int> levels;
    for (int x = r.left; x < r.right; x++)
        levels.insert(GetRValue(pixel(x, y)));
    EXPECT_EQ(levels, (std::set<int>{0, 255}));
    EXPECT_EQ(GetRValue(pixel(r.left + 126 * (w - 1) / 255, y)), 0);
    EXPECT_EQ(GetRValue(pixel(r.left + 130 * (w - 1) / 255 + 1, y)), 255);
    // Apart, the strip ramps between them.
    s->texture_thresh0 = 64, s->texture_thresh1 = 192;
    repaint();
    EXPECT_NEAR(GetRValue(pixel(r.left + 128 * (w - 1) / 255, y)), 128, 4);

    // The lower threshold pushed past the upper one moves both; the release runs the engine.
    engine_counter counter(mask_op_texture);
    const int h = r.bottom - r.top;
    press(r.left + 64 * (w - 1) / 255, r.top + h / 2);
    ASSERT_EQ(s->drag_handle, 0);
    drag(r.left + 220 * (w - 1) / 255, r.top + h / 2);
    EXPECT_NEAR(s->texture_thresh0, 220, 1);
    EXPECT_EQ(s->texture_thresh1, s->texture_thresh0);
    release(r.left + 220 * (w - 1) / 255, r.top + h / 2);
    EXPECT_EQ(engine_counter::runs, 1);
    // And the upper one dragged below the lower pulls it down.
    press(r.left + s->texture_thresh1 * (w - 1) / 255, r.bottom - 2);
    ASSERT_EQ(s->drag_handle, 1);
    drag(r.left, r.bottom - 2);
    EXPECT_EQ(s->texture_thresh1, 0);
    EXPECT_EQ(s->texture_thresh0, 0);
    release(r.left, r.bottom - 2);
}

TEST_F(mask_panel_pictures_test, an_empty_wheel_is_gray_outlines_and_a_red_cell_fills_red)
{
    open_over(40, 30, true, [](int x, int) { return x < 20 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
    choose(mask_op_hs_histogram);
    const RECT d = s->hs_disc_rect;
    ASSERT_GT(d.right - d.left, 100);
    // Red falls in the last cell of the outer ring (the other half of the cell at red).
    const int red_cell = get_hs_wheel_cell(4095, 4096);
    ASSERT_GT(s->hs_wheel_histogram.cells[red_cell], 0);
    repaint();
    double x = 0, y = 0;
    get_hs_cell_center(&d, red_cell, &x, &y);
    const COLORREF red = pixel(int(x), int(y));
    EXPECT_GT(GetRValue(red), 200);
    EXPECT_LT(GetGValue(red) + GetBValue(red), 40);

    std::memset(s->hs_wheel_histogram.cells, 0, sizeof(int32_t) * hs_wheel_cell_count);
    repaint();
    // Only the gray of the outlines and the background are left.
    EXPECT_EQ(count_pixels(window, d, [](COLORREF c) {
                  return GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c) || GetRValue(c) > 128 ||
                         GetRValue(c) < 100;
              }),
              0);
    EXPECT_GT(count_pixels(window, d, [](COLORREF c) { return GetRValue(c) < 120; }), 817);
}

TEST_F(mask_panel_pictures_test, a_lasso_selects_the_cells_with_pixels_inside_it)
{
    open_over(40, 30, true, [](int x, int) { return x < 10 ? RGB(255, 0, 0) : x < 20 ? RGB(0, 255, 0) : RGB(40, 40, 40); });
    choose(mask_op_hs_histogram);
    engine_counter counter(mask_op_hs_histogram);
    const RECT d = s->hs_disc_rect;
    auto selected = [&] {
        int n = 0;
        for (int i = 0; i < hs_wheel_cell_count; i++)
            n += test_bit(s->hs.selection, i) != 0;
        return n;
    };
    // Two points enclose nothing.
    press(d.left + 2, d.top + 2);
    drag(d.right - 3, d.bottom - 3);
    release(d.right - 3, d.bottom - 3);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(engine_counter::runs, 1);
    // Round the whole disc: every cell with pixels (red, green and the gray centre).
    press(d.left + 1, d.top + 1);
    drag(d.right - 2, d.top + 1);
    drag(d.right - 2, d.bottom - 2);
    drag(d.left + 1, d.bottom - 2);
    release(d.left + 1, d.bottom - 2);
    int with_pixels = 0;
    for (int i = 0; i < hs_wheel_cell_count; i++)
        with_pixels += s->hs_wheel_histogram.cells[i] != 0;
    EXPECT_EQ(with_pixels, 3);
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(s->hs_cell_weights[0], 255) << "the weights follow the selection";
    EXPECT_EQ(s->drag_mode, 0);
    EXPECT_EQ(s->point_list.count, 0);
    // Removing round the upper half (red is at the top) clears red only.
    s->hs.add_remove = 1;
    const int cy = (d.top + d.bottom) / 2;
    press(d.left + 1, d.top + 1);
    drag(d.right - 2, d.top + 1);
    drag(d.right - 2, cy - 10);
    drag(d.left + 1, cy - 10);
    release(d.left + 1, cy - 10);
    EXPECT_EQ(selected(), 2);
    EXPECT_FALSE(test_bit(s->hs.selection, get_hs_wheel_cell(4095, 4096)));
    // The disc menu's Invert and Clear.
    SendMessageW(window, WM_COMMAND, 469, 0);
    EXPECT_EQ(selected(), hs_wheel_cell_count - 2);
    SendMessageW(window, WM_COMMAND, 468, 0);
    EXPECT_EQ(selected(), 0);
}

TEST_F(mask_panel_pictures_test, separate_swatches_show_their_colours_and_a_click_highlights)
{
    open_over(40, 30, true, gray);
    choose(mask_op_separate);
    separate_settings &sep = s->separate;
    sep.off[0] = 0, sep.rgb[0][0] = 200, sep.rgb[0][1] = 30, sep.rgb[0][2] = 40;
    sep.off[3] = 1;
    sep.off[8] = 0, sep.rgb[8][0] = sep.rgb[8][1] = sep.rgb[8][2] = 255;
    sep.x[5] = sep.y[5] = -1;
    s->separate_current = 8;
    repaint();
    const RECT r = s->separate_rect;
    const int b = s->font.button_size, sp = s->font.spacing;
    auto centre = [&](int j) {
        return POINT{r.left + 2 * b * (j % 8) + b, r.top + b * (3 * (j / 8) + 1) + b};
    };
    EXPECT_EQ(pixel(centre(0).x, centre(0).y), RGB(200, 30, 40));
    EXPECT_EQ(pixel(centre(8).x, centre(8).y), RGB(255, 255, 255));
    // An unused swatch: gray with a black cross through its middle.
    EXPECT_EQ(pixel(centre(3).x - b / 3, centre(3).y - b / 4), RGB(128, 128, 128));
    EXPECT_EQ(count_dark_pixels(window, RECT{centre(3).x - 1, centre(3).y - 1, centre(3).x + 2, centre(3).y + 2}) > 0,
              true);
    // The current swatch's white frame, half a spacing outside it, and none round the others.
    const int frame_x = r.left + 2 * b * 0 + sp - sp / 2;
    EXPECT_EQ(pixel(frame_x, centre(8).y), RGB(255, 255, 255));
    EXPECT_EQ(pixel(frame_x, centre(0).y), RGB(0, 0, 0));

    // A click on a swatch without a picked position only highlights it.
    press(centre(5).x, centre(5).y);
    EXPECT_EQ(s->separate_current, 5);
    repaint();
    EXPECT_EQ(pixel(r.left + 2 * b * 5 + sp - sp / 2, centre(5).y), RGB(255, 255, 255));
    // The radio button of a swatch takes it in or out and runs the engine; the first of each
    // row stays in.
    engine_counter counter(mask_op_separate);
    SendMessageW(window, WM_COMMAND, 1405 + 3, 0);
    EXPECT_EQ(sep.off[3], 0);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, 1405 + 3), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(window, WM_COMMAND, 1405, 0);
    EXPECT_EQ(sep.off[0], 0);
    EXPECT_EQ(engine_counter::runs, 2);
    SendMessageW(window, WM_COMMAND, 1404, 0);
    EXPECT_EQ(sep.off[11], 0) << "swapped with slot 3";
    EXPECT_EQ(sep.off[3], 1);
    EXPECT_EQ(sep.rgb[0][0], 255);
    EXPECT_EQ(engine_counter::runs, 3);
}

TEST_F(mask_panel_pictures_test, hue_markers_drag_along_the_histogram_and_run_on_release)
{
    open_over(40, 30, true, [](int x, int) { return x < 20 ? RGB(255, 0, 0) : RGB(0, 200, 200); });
    choose(mask_op_hue_difference);
    const RECT r = s->hdiff_hue_rect;
    ASSERT_GT(r.right - r.left, 100);
    ASSERT_NE(GetDlgItem(window, 482), nullptr) << "the strength slider between the histograms";
    s->hdiff.hb = 0, s->hdiff.hw = 2048;
    repaint();
    const int band_y = r.bottom - s->font.text_height / 2, w = r.right - r.left;
    engine_counter counter(mask_op_hue_difference);
    press(r.left + w / 2, band_y);
    ASSERT_EQ(s->drag_mode, 2);
    drag(r.left + w / 4, band_y);
    EXPECT_EQ(s->hdiff.hw, 1024);
    EXPECT_EQ(engine_counter::runs, 0);
    release(r.left + w / 4, band_y);
    EXPECT_EQ(engine_counter::runs, 1);
    EXPECT_EQ(s->drag_mode, 0);
    repaint();
    // The white marker now stands under a quarter of the way.
    EXPECT_EQ(pixel(r.left + w / 4, r.bottom - 2), RGB(255, 255, 255));
    EXPECT_EQ(pixel(r.left + 1, r.bottom - 2), RGB(0, 0, 0));
}

TEST_F(mask_panel_pictures_test, the_brush_preview_is_the_tip_centred_on_black)
{
    open_over(40, 30, false, gray);
    choose(mask_op_paint);
    const RECT r = s->brush_rect;
    ASSERT_EQ(r.right - r.left, 8 * s->font.button_size);
    repaint();
    EXPECT_EQ(pixel(r.left + 1, r.top + 1), RGB(0, 0, 0));
    EXPECT_GT(GetRValue(pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2)), 200);
    // The "Apply to:" list sits below the preview.
    RECT list = rect_in_parent(GetDlgItem(window, mask_apply_to_id));
    EXPECT_GE(list.top, r.bottom);
}

TEST_F(mask_panel_pictures_test, each_tool_builds_its_panel_inside_the_window)
{
    const struct
    {
        int32_t kind;
        std::vector<int> ids;
    } panels[] = {
        {mask_op_freehand, {}},
        {mask_op_curve, {1101, 1102}},
        {mask_op_brightness_curve, {1151}},
        {mask_op_hue_saturation, {450}},
        {mask_op_polygon, {901, 902}},
        {mask_op_spline, {1001, 1002}},
        {mask_op_feather, {300, 301, 302, 303}},
        {mask_op_blur, {1200, 1201}},
        {mask_op_color_range, {401, 400}},
        {mask_op_hs_histogram, {470, 460, 461, 462, 463, 464, 465, 466, 467}},
        {mask_op_hue_difference, {481, 482, 480}},
        {mask_op_paint, {500, 501, 502, 503, 504, 505, 506, 507, 510, 511, 512}},
        {mask_op_flood_fill, {1300, 1301}},
        {mask_op_separate, {1401, 1402, 1405, 1412, 1413, 1420}},
        {mask_op_texture, {1500, 1501}},
        {mask_op_linear_gradient, {1600, 1602, 1603}},
        {mask_op_oval_gradient, {1600, 1605, 1606, 1607, 1608, 1609}},
        {mask_op_remove_pinholes, {1700, 1701, 1702, 1703, 1704}},
        {mask_op_median, {1800, 1801, 1802, 1803}},
        {mask_op_sample_match, {1900, 1901, 1902, 1903, 1904, 1905, 1908, 1909, 1910, 1911, 1912, 1913, 1914, 1915,
                                1916, 1917}},
    };
    open_over(40, 30, true, gray);
    for (const auto &p : panels)
    {
        SCOPED_TRACE(p.kind);
        choose(p.kind);
        for (int id : p.ids)
        {
            HWND control = GetDlgItem(window, id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_TRUE(IsWindowVisible(control)) << id;
            const RECT r = rect_in_parent(control);
            RECT client{};
            GetClientRect(window, &client);
            EXPECT_LE(r.bottom, client.bottom) << id << " lies inside the window";
        }
    }
    // A curve edit runs its engine once.
    choose(mask_op_curve);
    {
        engine_counter counter(mask_op_curve);
        SendMessageW(window, curve_changed_message, 1102, 0);
        EXPECT_EQ(engine_counter::runs, 1);
    }
    choose(mask_op_sample_match);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Finalize pending mask operation?"}) << "the curve was pending";
    boxes.clear();
    // The softness row shows only while the inner radius stays within the outer one.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 1906))) << "outer 0, inner 30";
    SendMessageW(window, slider_moved_message, 1903, 10008);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 1906)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 1907)));
    SendMessageW(window, slider_moved_message, 1903, 0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 1907)));
}

TEST_F(mask_panel_pictures_test, a_gray_base_hides_the_colour_only_controls)
{
    open_over(40, 30, false, gray);
    choose(mask_op_color_range);
    EXPECT_EQ(GetDlgItem(window, 400), nullptr);
    choose(mask_op_curve);
    EXPECT_EQ(GetDlgItem(window, 1101), nullptr) << "no channel to choose";
    EXPECT_NE(GetDlgItem(window, 1102), nullptr);
    choose(mask_op_hs_histogram);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 460)));
    choose(mask_op_sample_match);
    for (int id : {1904, 1910, 1911, 1912, 1913})
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, id))) << id;
    for (int id : {1908, 1914, 1916})
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, id))) << id;
}

namespace
{

const pixel_buffer *probed_base = nullptr;

bool whole_frame_is_pane(int32_t, int32_t, int32_t)
{
    return true;
}

// Every frame point shows the base's pixel (x, y) on the output pane.
bool locate_in_output(int32_t, int32_t x, int32_t y, probe_event *event)
{
    event->pixels = probed_base;
    event->in_input_pane = 0;
    event->image_x = x;
    event->image_y = y;
    return x < 0 || y < 0 || x >= probed_base->width || y >= probed_base->height;
}

COLORREF brown(int, int)
{
    return RGB(100, 40, 10);
}

} // namespace

TEST_F(mask_panel_pictures_test, curve_and_hue_saturation_panels_show_the_level_under_the_pointer)
{
    open_over(4, 4, true, brown);
    probed_base = s->base_pixels;
    const probe_hooks saved = probe_frame_hooks;
    probe_frame_hooks = {whole_frame_is_pane, locate_in_output, nullptr, nullptr, nullptr};

    // The curve mask reads luminance: (306 R + 601 G + 117 B) / 1024, not the HSV value 100.
    choose(mask_op_curve);
    HWND curve = GetDlgItem(window, 1102);
    ASSERT_TRUE(is_probe_owner(curve));
    EXPECT_TRUE(send_probe_down(0, 2, 2));
    EXPECT_EQ(get_curve_control_state(curve)->probe_level, 54);
    EXPECT_TRUE(send_probe_up(0, 2, 2));
    EXPECT_EQ(get_curve_control_state(curve)->probe_level, -1);

    // The brightness curve maps the mask: its level is the mask's own value there.
    choose(mask_op_brightness_curve);
    HWND brightness = GetDlgItem(window, 1151);
    ASSERT_TRUE(is_probe_owner(brightness));
    ASSERT_EQ(s->working_mask.type, pixel_type_gray8);
    s->working_mask.rows[1][3] = 77;
    EXPECT_TRUE(send_probe_down(0, 3, 1));
    EXPECT_EQ(get_curve_control_state(brightness)->probe_level, 77);
    EXPECT_TRUE(send_probe_up(0, 3, 1));

    choose(mask_op_hue_saturation);
    HWND huesat = GetDlgItem(window, 450);
    ASSERT_TRUE(is_probe_owner(huesat));
    EXPECT_TRUE(send_probe_down(0, 1, 1));
    EXPECT_EQ(get_huesat_control_state(huesat)->probe_level, 100) << "the brightest channel of the colour";
    EXPECT_TRUE(send_probe_up(0, 1, 1));
    EXPECT_EQ(get_huesat_control_state(huesat)->probe_level, -1);

    // Another tool takes the panes back from the controls.
    choose(mask_op_color_range);
    EXPECT_FALSE(is_probe_owner(huesat));
    reset_probe();
    probe_frame_hooks = saved;
}

// The panel's tallest control, the hue-saturation control or a curve tool's curve, takes the
// width and grows down to the bottom with the window; the wheel is laid out again.
TEST_F(mask_panel_pictures_test, the_tallest_panel_control_fills_the_panel_when_resized)
{
    open_over(40, 30, true, gray);
    const struct
    {
        int32_t kind;
        int id;
    } tools[] = {{mask_op_hue_saturation, 450}, {mask_op_curve, 1102}, {mask_op_brightness_curve, 1151}};
    for (const auto &tool : tools)
    {
        SCOPED_TRACE(tool.id);
        choose(tool.kind);
        HWND control = GetDlgItem(window, tool.id);
        ASSERT_NE(control, nullptr);
        const int sp = s->font.spacing;
        const bool huesat = tool.kind == mask_op_hue_saturation;
        const auto wheel_side = [&] {
            return get_huesat_control_state(control)->wheel_rect.right -
                   get_huesat_control_state(control)->wheel_rect.left;
        };
        const int top = rect_in_parent(control).top;
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(rect_in_parent(control).right - rect_in_parent(control).left, client.right - 2 * sp);
        EXPECT_EQ(rect_in_parent(control).bottom, client.bottom - sp) << "as the panel opens";
        const int before = huesat ? wheel_side() : 0;

        RECT outer{};
        GetWindowRect(window, &outer);
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 100, outer.bottom - outer.top + 100,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(window, &client);
        const RECT r = rect_in_parent(control);
        EXPECT_EQ(r.top, top) << "it keeps its place";
        EXPECT_EQ(r.left, sp);
        EXPECT_EQ(r.right, client.right - sp);
        EXPECT_EQ(r.bottom, client.bottom - sp);
        if (!huesat)
            continue;
        EXPECT_GE(wheel_side(), before + 50) << "the wheel grows with the room";
        // Its sliders take the new width too.
        const RECT slider = rect_in_parent(GetDlgItem(control, huesat_weight_slider_id));
        EXPECT_EQ(slider.right - slider.left, r.right - r.left - 2 * sp);
    }
}
