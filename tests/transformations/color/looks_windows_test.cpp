// The windows of the colour looks on the headless backend, each opened through its menu command
// over a photo and kept as a screenshot: Posterize's colour count and palette buttons, Tint's
// exposure and strength rows by blending mode, and the rest opening and closing with their
// lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/color_settings.h"
#include "controls/button_row.h"
#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/integer_field.h"
#include "foundation/batch_state.h"
#include "display/pane_hooks.h"
#include "foundation/frame_window.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/matrix_profiles.h"
#include "tests/support/test_output.h"
#include "transformations/color/multi_color_balance.h"
#include "transformations/color/selective_color_pane.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

class looks_windows_test : public control_test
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
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 64, 48, 72.0));
        fill_pattern(&photo->output, 5);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // The window of the transformation behind a menu command.
    HWND open_by_menu(int32_t menu_id)
    {
        const transformation_entry *row = find_transformation_by_menu_id(menu_id);
        EXPECT_NE(row, nullptr);
        if (!row)
            return nullptr;
        EXPECT_EQ(row->open(photo, 0, nullptr), 0);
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

    void screenshot(HWND window, const char *name)
    {
        UpdateWindow(window);
        pump();
        EXPECT_FALSE(headless_save_png(window, screenshot_path(name).c_str(), true));
    }

    static bool shown(HWND window, int id)
    {
        HWND control = GetDlgItem(window, id);
        return control && IsWindowVisible(control);
    }
};

} // namespace

TEST_F(looks_windows_test, each_window_opens_from_its_menu_command)
{
    struct
    {
        int32_t menu_id;
        const char16_t *command;
        const char *shot;
    } windows[] = {
        {1224, u"posterize", "looks_posterize.png"},  {1291, u"conditional_curve", "looks_conditional_curve.png"},
        {1237, u"filter", "looks_filter.png"},        {1231, u"monochrome", "looks_monochrome.png"},
        {1227, u"tint", "looks_tint.png"},            {1249, u"defringe", "looks_defringe.png"},
    };
    for (const auto &w : windows)
    {
        HWND window = open_by_menu(w.menu_id);
        ASSERT_NE(window, nullptr) << w.shot;
        const image *img = get_transformation_window(window)->run.img;
        ASSERT_NE(img->command_line, nullptr);
        EXPECT_EQ(std::u16string(img->command_line).rfind(w.command, 0), 0u) << w.shot;
        screenshot(window, w.shot);
        SendMessageW(window, WM_COMMAND, button_cancel, 1);
        pump();
    }
}

TEST_F(looks_windows_test, posterize_holds_its_colour_count_and_finds_a_palette)
{
    HWND window = open_by_menu(1224);
    ASSERT_NE(window, nullptr);
    HWND count = GetDlgItem(window, 102);
    ASSERT_NE(count, nullptr);
    set_integer_control_value(count, 65);
    EXPECT_EQ(get_integer_control_value(count), 64) << "65 colours are refused";
    set_integer_control_value(count, 5);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), LPARAM(GetDlgItem(window, 103)));
    pump();
    const image *img = get_transformation_window(window)->run.img;
    const std::u16string line = img->command_line;
    EXPECT_NE(line.find(u"ncolors 5"), std::u16string::npos) << "Auto Palette keeps the count typed";
    EXPECT_NE(line.find(u" color5 "), std::u16string::npos);
    screenshot(window, "looks_posterize_auto.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(looks_windows_test, tint_shows_the_row_of_its_blending_mode)
{
    HWND window = open_by_menu(1227);
    ASSERT_NE(window, nullptr);
    struct
    {
        int32_t mode;
        bool exposure, strength;
    } cases[] = {{1, false, false}, {4, true, false}, {5, true, false}, {12, false, true}, {15, false, true},
                 {16, false, false}};
    for (const auto &c : cases)
    {
        SendMessageW(window, popup_list_changed_message, 104, c.mode);
        pump();
        EXPECT_EQ(shown(window, 106), c.exposure) << c.mode;
        EXPECT_EQ(shown(window, 108), c.strength) << c.mode;
        if (c.mode == 12)
            screenshot(window, "looks_tint_strength.png");
    }
    // The lists, then the colour line, then the exposure or strength row in one place.
    const auto top_of = [&](int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(window, id), &r);
        return r.top;
    };
    EXPECT_LT(top_of(104), top_of(102));
    EXPECT_LT(top_of(102), top_of(108));
    EXPECT_EQ(top_of(106), top_of(108));
    // The line's probe marks the brightness by the chosen channel: pure red's luminance.
    colorline_control *line = get_colorline_control_state(GetDlgItem(window, 102));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->probe_callback, nullptr);
    probe_event red{};
    red.red = 65535;
    EXPECT_EQ(line->probe_callback(line->user_data, &red), 76);
    SendMessageW(window, popup_list_changed_message, 103, 1);
    pump();
    EXPECT_EQ(line->probe_callback(line->user_data, &red), 255) << "HSV V";
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(looks_windows_test, a_tint_reference_image_rebuilds_the_line_with_17_stops)
{
    image *reference = nullptr;
    ASSERT_FALSE(create_top_level_image(&reference, 0, 0, 0, 0, bypass_top_level, u"Reference"));
    ASSERT_FALSE(alloc_pixel_buffer(&reference->output, pixel_type_rgb24, 16, 16, 72.0));
    fill_pattern(&reference->output, 8);
    HWND window = open_by_menu(1227);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    ASSERT_GE(img->input_count, 1);
    set_image_select_choice(GetDlgItem(window, 109), -1, 0, 0, reference);
    SendMessageW(window, image_select_changed_message, 109, 0);
    pump();
    const std::u16string line = img->command_line;
    EXPECT_EQ(line.find(u"tint 0 colorline 17 "), 0u) << "17 stops";
    HWND line_control = GetDlgItem(window, 102);
    ASSERT_NE(line_control, nullptr);
    colorline_record shown_line{};
    get_colorline_from_control(line_control, &shown_line);
    EXPECT_EQ(shown_line.count, 17) << "the line control shows the rebuilt line";
    screenshot(window, "looks_tint_reference.png");
    // A line edited by hand replaces the reference.
    init_default_colorline(&shown_line);
    shown_line.color[1][0] = 200, shown_line.color[1][1] = 100, shown_line.color[1][2] = 0;
    set_colorline_in_control(line_control, &shown_line);
    SendMessageW(window, colorline_changed_message, 102, 0);
    pump();
    EXPECT_EQ(img->inputs[0], nullptr);
    EXPECT_EQ(std::u16string(img->command_line).find(u"tint 0 colorline 2 "), 0u);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

TEST_F(looks_windows_test, monochrome_channel_buttons_wrap_and_the_mixer_keeps_its_sum)
{
    HWND window = open_by_menu(1231);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    SendMessageW(window, image_bar_click_message, 125, 0);
    pump();
    EXPECT_NE(std::u16string(img->command_line).find(u" channel 9 "), std::u16string::npos)
        << utf16_to_utf8(img->command_line);
    SendMessageW(window, image_bar_click_message, 125, 1);
    pump();
    EXPECT_NE(std::u16string(img->command_line).find(u" channel 0 "), std::u16string::npos) << "Next on White";
    SendMessageW(window, popup_list_changed_message, 101, 2);
    pump();
    // The mixer's three sliders, each under its own label.
    const struct
    {
        int label, slider;
        const char16_t *text;
    } mixer[] = {{105, 106, u"Red: 30.00%"}, {107, 108, u"Green: 60.00%"}, {109, 111, u"Blue: 10.00%"}};
    for (const auto &row : mixer)
    {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(shown(window, row.label) && shown(window, row.slider));
        char16_t text[64] = {};
        GetWindowTextW(GetDlgItem(window, row.label), (LPWSTR)text, 64);
        EXPECT_EQ(std::u16string(text), row.text);
        RECT label{}, slider{};
        GetWindowRect(GetDlgItem(window, row.label), &label);
        GetWindowRect(GetDlgItem(window, row.slider), &slider);
        EXPECT_LE(label.bottom, slider.top);
        EXPECT_GT(label.bottom, slider.top - 2 * get_transformation_window(window)->font.spacing);
    }
    EXPECT_EQ(GetDlgItem(window, 110), nullptr);
    // Red at -200 % would make the weights sum to -1.3: it stops where they sum to 0.01.
    SendMessageW(window, slider_moved_message, 106, 0);
    SendMessageW(window, slider_released_message, 106, 0);
    pump();
    EXPECT_NE(std::u16string(img->command_line).find(u" ramt -0.6900 "), std::u16string::npos);
    screenshot(window, "looks_monochrome_mixer.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// Four tabs along the bottom: a click picks tab x * 4 / width and shows only its controls; the
// brightness curve's histogram and probe give the levels of the conversion.
TEST_F(looks_windows_test, monochrome_tabs_show_their_controls_and_the_curve_sees_the_levels)
{
    HWND window = open_by_menu(1231);
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    image *img = w->run.img;
    RECT client{};
    GetClientRect(window, &client);
    const int tab_y = client.bottom - w->font.spacing - 3;
    const auto click_tab = [&](int k)
    {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right * (2 * k + 1) / 8, tab_y));
        pump();
    };
    EXPECT_TRUE(shown(window, 101));
    EXPECT_TRUE(shown(window, 124) && shown(window, 125)) << "Luminance has its channel list and buttons";
    EXPECT_FALSE(shown(window, 118));
    const struct
    {
        int tab;
        int shows;
        int hides;
    } tabs[] = {{1, 118, 101}, {2, 119, 118}, {3, 117, 119}, {0, 101, 117}};
    for (const auto &t : tabs)
    {
        click_tab(t.tab);
        EXPECT_TRUE(shown(window, t.shows)) << t.tab;
        EXPECT_FALSE(shown(window, t.hides)) << t.tab;
        EXPECT_NE(std::u16string(img->command_line).find(u" current_tab " + std::u16string(1, char16_t('0' + t.tab))),
                  std::u16string::npos)
            << utf16_to_utf8(img->command_line);
        if (t.tab == 1)
            screenshot(window, "looks_monochrome_curve_tab.png");
        if (t.tab == 3)
            screenshot(window, "looks_monochrome_tint_tab.png");
    }
    HWND curve = GetDlgItem(window, 118);
    curve_control *c = get_curve_control_state(curve);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->inputs[0], nullptr);
    int64_t total = 0;
    for (int j = 1; j <= 256; j++)
        total += c->inputs[0]->bins[j];
    EXPECT_EQ(total, 64 * 48) << "every pixel once";
    // Pure red on Luminance: (306 * 255) >> 10.
    probe_event red{};
    red.red = 65535;
    ASSERT_NE(c->probe_callback, nullptr);
    EXPECT_EQ(c->probe_callback(c->user_data, &red), 76);
    // The toggle without an amount mask leaves the histogram as it was.
    const histogram_bins before = *c->inputs[0];
    SendMessageW(GetDlgItem(window, 126), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(GetDlgItem(window, 126), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    pump();
    EXPECT_EQ(std::memcmp(before.bins, c->inputs[0]->bins, sizeof before.bins), 0);
    // A black filter colour weighs nothing: every sample falls into bin 0, the probe reads 0.
    SendMessageW(window, popup_list_changed_message, 101, 1);
    pump();
    EXPECT_TRUE(shown(window, 103)) << "the filter select shows for Filter";
    EXPECT_FALSE(shown(window, 124));
    set_image_select_choice(GetDlgItem(window, 103), 0, 0, 0, nullptr);
    SendMessageW(window, image_select_changed_message, 103, 0);
    pump();
    EXPECT_NE(std::u16string(img->command_line).find(u" filter_color 0 "), std::u16string::npos)
        << utf16_to_utf8(img->command_line);
    EXPECT_EQ(c->inputs[0]->bins[1], 64 * 48);
    EXPECT_EQ(c->probe_callback(c->user_data, &red), 0);
    screenshot(window, "looks_monochrome_filter.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// Growing the window grows the curve, wheel and colour-line editors; the tabs stay at the bottom.
TEST_F(looks_windows_test, monochrome_editors_grow_with_the_window)
{
    HWND window = open_by_menu(1231);
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    const int sp = w->font.spacing;
    const auto rect = [&](int id)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(window, id), &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
        return r;
    };
    const RECT curve_before = rect(118), huesat_before = rect(127);
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 160, outer.bottom - outer.top + 120,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump();
    RECT client{};
    GetClientRect(window, &client);
    const struct
    {
        int id;
        int grows_by; // in height
    } editors[] = {{118, 120}, {114, 120}, {127, 120}, {117, 0}};
    for (const auto &e : editors)
    {
        const RECT r = rect(e.id);
        EXPECT_EQ(r.left, sp) << e.id;
        EXPECT_EQ(r.right, client.right - sp) << e.id << " spans the window";
    }
    EXPECT_EQ(rect(118).bottom - rect(118).top, curve_before.bottom - curve_before.top + 120);
    EXPECT_EQ(rect(127).bottom - rect(127).top, huesat_before.bottom - huesat_before.top + 120);
    EXPECT_EQ(rect(125).right, client.right - sp) << "Prev and Next stay at the list's right end";
    // The tabs moved down with the bottom edge: a click there still picks a tab.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right * 3 / 8, client.bottom - sp - 3));
    pump();
    EXPECT_TRUE(shown(window, 118));
    EXPECT_LE(rect(118).bottom, client.bottom - sp) << "the curve ends above the tabs";
    screenshot(window, "looks_monochrome_grown.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// A 16-bit input has no 8/16 choice: the bar hides and the output stays 16-bit.
TEST_F(looks_windows_test, monochrome_hides_the_depth_bar_for_a_16_bit_input)
{
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb48, 64, 48, 72.0));
    fill_pattern(&photo->output, 5);
    HWND window = open_by_menu(1231);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    EXPECT_FALSE(shown(window, 202));
    EXPECT_TRUE(shown(window, 126)) << "the histogram toggle stays";
    EXPECT_EQ(img->output.type, pixel_type_gray16);
    EXPECT_NE(std::u16string(img->command_line).find(u" make16 1 "), std::u16string::npos);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// The hue strip starts at green; dragging the outer start past the inner one pushes it along, and
// the line (and the preview) follow the release only.
TEST_F(looks_windows_test, purple_fringe_handles_push_each_other_and_preview_on_release)
{
    HWND window = open_by_menu(1249);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    UpdateWindow(window);
    pump();
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    // The strip's first column is the first pure green from the top left.
    int left = -1, top = -1;
    for (int y = 0; y < client.bottom && left < 0; y++)
        for (int x = 0; x < client.right; x++)
            if ((GetPixel(dc, x, y) & 0xFFFFFF) == RGB(0, 255, 0))
            {
                left = x, top = y;
                break;
            }
    ASSERT_GE(left, 0) << "no green start of the hue strip";
    int right = left;
    while (right + 1 < client.right && (GetPixel(dc, right + 1, top) & 0xFFFFFF) != 0x808080)
        right++;
    int bottom = top;
    while (bottom + 1 < client.bottom && (GetPixel(dc, left, bottom + 1) & 0xFFFFFF) != 0x808080)
        bottom++;
    EXPECT_EQ(GetPixel(dc, left + (right - left) / 2, top) & 0xFFFFFF, RGB(255, 0, 255)) << "purple in the middle";
    EXPECT_EQ(GetPixel(dc, left, bottom) & 0xFFFFFF, 0u) << "green has no weight";
    ReleaseDC(window, dc);
    screenshot(window, "looks_defringe_strip.png");
    const int width = right - left + 1;
    const auto x_of = [&](int hue) { return left + (width - 1) * hue / 4096; };
    const std::u16string before = img->command_line;
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x_of(1200), bottom + 3));
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x_of(1700), bottom + 3));
    pump();
    EXPECT_EQ(std::u16string(img->command_line), before) << "no preview while dragging";
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x_of(1700), bottom + 3));
    pump();
    const std::string line = utf16_to_utf8(img->command_line);
    int hue1 = 0, hue2 = 0, hue3 = 0;
    const size_t at = line.find(" hue1 ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, " hue1 %d hue2 %d hue3 %d", &hue1, &hue2, &hue3), 3) << line;
    EXPECT_NEAR(hue1, 1700, 2 * 4096 / width + 1) << "the handle follows the mouse";
    EXPECT_EQ(hue2, hue1) << "the inner start is pushed along";
    EXPECT_EQ(hue3, 2235);
    screenshot(window, "looks_defringe_dragged.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// The pair list follows the pairs: a Shift-probe adds one (never a tenth), a swatch opens its
// picker and a picked source brings its neutral grey as destination, Trash removes the
// current pair and a hand-edited black pair stops following the image.
TEST_F(looks_windows_test, multi_color_balance_pairs_follow_probe_picker_and_trash)
{
    HWND window = open_by_menu(1284);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    const auto line = [&] { return utf16_to_utf8(img->command_line); };
    const auto has = [&](const std::string &text) { return line().find(text) != std::string::npos; };
    ASSERT_TRUE(has(" npts 2 white 2 black 2 ")) << line();
    EXPECT_TRUE(shown(window, 200) && shown(window, 201));
    EXPECT_FALSE(shown(window, 202));
    char16_t status[16] = {};
    GetWindowTextW(GetDlgItem(window, 218), status, 16);
    EXPECT_EQ(std::u16string(status), u"auto");
    probe_event red{};
    red.shift = 1;
    red.red = 65535;
    SendMessageW(window, 0x8028, WPARAM(&red), 0);
    pump();
    // Pure red's neutral grey (76) sorts it between the black and the white pair.
    EXPECT_TRUE(has(" npts 3 ")) << line();
    EXPECT_TRUE(has(" src2 ff dst2 4c4c4c")) << line();
    EXPECT_TRUE(shown(window, 202));
    screenshot(window, "looks_balance_pairs.png");
    // The red source swatch opens "Remove color 2"; green picked there takes grey 150.
    HDC dc = GetDC(window);
    RECT client{};
    GetClientRect(window, &client);
    POINT swatch{-1, -1};
    for (int y = 0; y < client.bottom && swatch.x < 0; y++)
        for (int x = 0; x < client.right; x++)
            if ((GetPixel(dc, x, y) & 0xFFFFFF) == RGB(255, 0, 0))
            {
                swatch = {x, y};
                break;
            }
    ReleaseDC(window, dc);
    ASSERT_GE(swatch.x, 0) << "no red swatch";
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(swatch.x + 1, swatch.y + 1));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(swatch.x + 1, swatch.y + 1));
    pump();
    EXPECT_NE(FindWindowW(nullptr, u"Remove color 2"), nullptr);
    SendMessageW(window, color_changed_message, 301, RGB(0, 255, 0));
    pump();
    EXPECT_TRUE(has(" src2 ff00 dst2 959595")) << line();
    // The destination's picker too; closing one leaves the other known to the window.
    // The grey destination swatch: right of the source swatch, past the background between them.
    POINT add = swatch;
    UpdateWindow(window);
    pump();
    dc = GetDC(window);
    int x = swatch.x;
    while (x < client.right && (GetPixel(dc, x, swatch.y) & 0xFFFFFF) != 0x808080)
        x++;
    while (x < client.right && (GetPixel(dc, x, swatch.y) & 0xFFFFFF) != RGB(149, 149, 149))
        x++;
    ReleaseDC(window, dc);
    add.x = x;
    ASSERT_LT(add.x, client.right) << "the grey destination swatch";
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(add.x + 1, add.y + 1));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(add.x + 1, add.y + 1));
    pump();
    HWND remove_picker = FindWindowW(nullptr, u"Remove color 2");
    ASSERT_NE(remove_picker, nullptr);
    ASSERT_NE(FindWindowW(nullptr, u"Add color 2"), nullptr);
    SendMessageW(remove_picker, WM_CLOSE, 0, 0);
    pump();
    EXPECT_EQ(FindWindowW(nullptr, u"Remove color 2"), nullptr);
    // Pairs up to nine; a tenth Shift-probe does nothing.
    for (int k = 0; k < 7; k++)
        SendMessageW(window, 0x8028, WPARAM(&red), 0);
    pump();
    EXPECT_TRUE(has(" npts 9 ")) << line();
    // Trash drops the current pair; a plain probe on the black pair ends its automatic black.
    SendMessageW(window, image_bar_click_message, 101, 0);
    pump();
    EXPECT_TRUE(has(" npts 8 ")) << line();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
    probe_event dark{};
    dark.red = dark.green = dark.blue = 2570;
    SendMessageW(window, 0x8028, WPARAM(&dark), 0);
    pump();
    EXPECT_TRUE(has(" white 2 black 0 ")) << line();
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
    pump();
    EXPECT_EQ(FindWindowW(nullptr, u"Add color 2"), nullptr) << "the pickers close with the window";
}

// The divider moves between the pair list and the right edge less a wide field; the amount
// control ends at it and the curve square takes the room beside it.
TEST_F(looks_windows_test, multi_color_balance_divider_moves_and_the_curves_follow)
{
    HWND window = open_by_menu(1284);
    ASSERT_NE(window, nullptr);
    transformation_window *w = get_transformation_window(window);
    const int sp = w->font.spacing;
    int divider = 0;
    RECT square{};
    ASSERT_TRUE(get_balance_layout(window, &divider, &square));
    const int start = divider, side = square.right - square.left;
    const auto amount_right = [&]
    {
        RECT r{};
        GetWindowRect(w->amount, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
        return int(r.right);
    };
    EXPECT_EQ(amount_right(), divider - sp);
    const auto drag_divider = [&](int to)
    {
        RECT client{};
        GetClientRect(window, &client);
        const int y = client.bottom / 2;
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(divider, y));
        SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to, y));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(to, y));
        get_balance_layout(window, &divider, &square);
    };
    drag_divider(start - 50);
    EXPECT_EQ(divider, start) << "never over the pair list";

    // Wider and taller: the square grows, then the divider takes room from it.
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 400, outer.bottom - outer.top + 200,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    get_balance_layout(window, &divider, &square);
    EXPECT_GT(square.right - square.left, side + 150);
    drag_divider(start + 100);
    EXPECT_EQ(divider, start + 100);
    EXPECT_EQ(square.left, start + 100 + 2 * sp);
    EXPECT_LE(square.right, client.right - sp);
    EXPECT_EQ(amount_right(), divider - sp) << "the amount control ends at the divider";
    drag_divider(client.right);
    EXPECT_EQ(divider, client.right - w->font.wide_field_width - 2 * sp) << "a wide field stays right of it";
    EXPECT_GE(square.right - square.left, 16);
    UpdateWindow(window);
    pump();
    screenshot(window, "looks_balance_divider.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

namespace
{

// The input pane as the identity: window pixels are reference pixels.
view_state pane_view{};
display_state pane_display{};

void reference_pane_view(image *img, int index, image **shown, view_state **v, display_state **d, pixel_buffer **)
{
    *shown = index >= 0 && index < img->input_count ? img->inputs[index] : img->parent;
    *v = &pane_view, *d = &pane_display;
}

double line_value(const image *img, const char *key)
{
    const std::string line = utf16_to_utf8(img->command_line);
    const size_t at = line.find(std::string(" ") + key + " ");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + std::strlen(key) + 2);
}

} // namespace

// The quadrilateral over the reference: a corner, an edge and the whole follow the mouse, the
// analysis and preview come with the release, and nothing is grabbed while the input pane shows
// anything but the reference.
TEST_F(looks_windows_test, match_reference_quadrilateral_follows_corner_edge_and_body_drags)
{
    const pane_frame_hooks saved = pane_hooks;
    pane_hooks.get_pane_rect = [](int, RECT *r) { *r = RECT{0, 0, 4000, 4000}; };
    pane_hooks.is_side_by_side = [] { return true; };
    pane_hooks.get_input_view = reference_pane_view;
    pane_hooks.map_image_to_window = [](const image *, const view_state *, const display_state *, const RECT *,
                                        double x, double y, int *wx, int *wy) { *wx = int(x), *wy = int(y); };
    pane_hooks.map_window_to_image = [](const image *, const view_state *, const display_state *, const RECT *, int wx,
                                        int wy, double *x, double *y, bool) { *x = wx, *y = wy; };
    image *reference = nullptr;
    ASSERT_FALSE(create_top_level_image(&reference, 0, 0, 0, 0, bypass_top_level, u"Target"));
    ASSERT_FALSE(alloc_pixel_buffer(&reference->output, pixel_type_rgb24, 64, 48, 72.0));
    fill_pattern(&reference->output, 9);
    HWND window = open_by_menu(1247);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    set_image_select_choice(GetDlgItem(window, 101), 255, 255, 255, reference);
    SendMessageW(window, image_select_changed_message, 101, 0);
    pump();
    ASSERT_EQ(img->inputs[0], reference);
    const auto mouse = [](UINT message, int x, int y)
    { return draw_overlay(nullptr, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y)); };
    // The input toggle decides which image the input pane shows, and so whether there is an outline.
    SendMessageW(window, image_bar_click_message, 66, 0);
    ASSERT_EQ(current_image, img);
    ASSERT_EQ(shown_input, -1);
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 63, 47)) << "the input pane shows the input, not the reference";
    mouse(WM_LBUTTONUP, 63, 47);
    SendMessageW(window, image_bar_click_message, 66, 1);
    ASSERT_EQ(shown_input, 0);
    // Corner 2 stands at the reference's top-right pixel (63, 47).
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 63, 47));
    mouse(WM_MOUSEMOVE, 53, 37);
    EXPECT_DOUBLE_EQ(line_value(img, "cx2"), 1) << "the line waits for the release";
    mouse(WM_LBUTTONUP, 53, 37);
    EXPECT_NEAR(line_value(img, "cx2"), 53.0 / 63, 1e-3);
    EXPECT_NEAR(line_value(img, "cy2"), 37.0 / 47, 1e-3);
    // The left edge (corners 0 and 1) moves right as a whole.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 0, 20));
    mouse(WM_MOUSEMOVE, 6, 20);
    mouse(WM_LBUTTONUP, 6, 20);
    EXPECT_NEAR(line_value(img, "cx0"), 6.0 / 63, 1e-3);
    EXPECT_NEAR(line_value(img, "cx1"), 6.0 / 63, 1e-3);
    EXPECT_NEAR(line_value(img, "cx3"), 1, 1e-9);
    // Inside: all four corners move together.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 30, 20));
    mouse(WM_MOUSEMOVE, 30, 25);
    mouse(WM_LBUTTONUP, 30, 25);
    EXPECT_NEAR(line_value(img, "cy0"), 5.0 / 47, 1e-3);
    EXPECT_NEAR(line_value(img, "cy3"), 5.0 / 47, 1e-3);
    EXPECT_NEAR(line_value(img, "cy2"), 42.0 / 47, 1e-3);
    // Painted in XOR: the outline's bottom edge lies on row 5 between the corners.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 80, 60);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 80, 60};
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    draw_overlay(nullptr, WM_PAINT, (WPARAM)dc, 0);
    EXPECT_EQ(GetPixel(dc, 30, 5) & 0xFFFFFF, 0x808080u);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
    pump();
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 30, 20)) << "the overlay leaves with the window";
    shown_input = -1;
    current_image = nullptr;
    pane_hooks = saved;
}

// A filter image in another profile warns once, when it is chosen; OK does not warn again.
TEST_F(looks_windows_test, filter_warns_of_a_filter_image_in_another_profile)
{
    image *wide = nullptr;
    ASSERT_FALSE(create_top_level_image(&wide, 0, 0, 0, 0, bypass_top_level, u"Wide"));
    const std::vector<uint8_t> profile = make_wide_gamut_profile();
    ASSERT_FALSE(alloc_pixel_buffer_with_profile(&wide->output, pixel_type_rgb24, 64, 48, 72, profile.data(),
                                                 int32_t(profile.size()), nullptr));
    fill_pattern(&wide->output, 3);
    std::vector<std::u16string> boxes;
    headless_set_message_box_hook(
        [](HWND, const char16_t *text, const char16_t *, UINT, void *context)
        {
            static_cast<std::vector<std::u16string> *>(context)->push_back(text);
            return IDOK;
        },
        &boxes);
    const int32_t policy = color_settings.ontransformationmismatch;
    for (int32_t setting : {1, 0})
    {
        color_settings.ontransformationmismatch = setting;
        HWND window = open_by_menu(1237);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(boxes.empty()) << "no filter image yet";
        set_image_select_choice(GetDlgItem(window, 101), 0, 0, 0, wide);
        SendMessageW(window, image_select_changed_message, 101, 0);
        pump();
        if (setting == 1)
            EXPECT_TRUE(boxes.empty()) << "the setting says no warning";
        else
            EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Input and filter image profile mismatch.\nThe output "
                                                          u"image will be in the working color space"}));
        boxes.clear();
        SendMessageW(window, WM_COMMAND, button_ok, 1);
        pump();
        EXPECT_TRUE(boxes.empty());
    }
    color_settings.ontransformationmismatch = policy;
    headless_set_message_box_hook(nullptr, nullptr);
}

// The curve shows the X-Axis channel's histogram with its detail rows, anew when the axis or the
// colour space changes.
TEST_F(looks_windows_test, conditional_curve_shows_the_histogram_of_its_x_axis)
{
    HWND window = open_by_menu(1291);
    ASSERT_NE(window, nullptr);
    const curve_control *curve = get_curve_control_state(GetDlgItem(window, 103));
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->inputs[0], nullptr);
    EXPECT_NE(curve->input_detail_source, nullptr);
    auto total = [&]
    {
        int64_t n = 0;
        for (int32_t v : curve->inputs[0]->bins)
            n += v;
        return n;
    };
    EXPECT_EQ(curve->kind, 13) << "HSV brightness";
    EXPECT_GT(total(), 0);
    const histogram_bins brightness = *curve->inputs[0];
    SendMessageW(window, popup_list_changed_message, 104, 0);
    pump();
    EXPECT_EQ(curve->kind, 6) << "HSV hue";
    EXPECT_GT(total(), 0);
    EXPECT_NE(std::vector<int32_t>(std::begin(brightness.bins), std::end(brightness.bins)),
              std::vector<int32_t>(std::begin(curve->inputs[0]->bins), std::end(curve->inputs[0]->bins)));
    SendMessageW(window, popup_list_changed_message, 102, 1);
    pump();
    EXPECT_EQ(curve->kind, 7) << "HSL hue";
    EXPECT_TRUE(shown(window, 107)) << "the masked-area histogram toggle";
    screenshot(window, "looks_conditional_curve_histogram.png");
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// With "Base Histogram on Masked Area Only" down, a mask given to the amount weighs the histogram
// at once, and taking it away brings the whole image's levels back.
TEST_F(looks_windows_test, conditional_curve_histograms_follow_the_amount_mask)
{
    HWND window = open_by_menu(1291);
    ASSERT_NE(window, nullptr);
    image *img = get_transformation_window(window)->run.img;
    const curve_control *curve = get_curve_control_state(GetDlgItem(window, 103));
    ASSERT_TRUE(curve && curve->inputs[0]);
    const auto bins = [&] { return std::vector<int32_t>(std::begin(curve->inputs[0]->bins), std::end(curve->inputs[0]->bins)); };
    const auto total = [&]
    {
        int64_t n = 0;
        for (int32_t v : bins())
            n += v;
        return n;
    };
    set_image_bar_button_down(GetDlgItem(window, 107), 0, true);
    SendMessageW(window, image_bar_click_message, 107, 0);
    pump();
    const std::vector<int32_t> whole = bins();
    const int64_t whole_total = total();
    ASSERT_GT(whole_total, 0) << "no mask yet: every pixel counts";

    pixel_buffer &mask = img->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, 64, 48, 72.0));
    for (int32_t y = 0; y < 48; y++)
        std::memset(mask.rows[y], y < 12 ? 255 : 0, 64);
    SendMessageW(window, mask_changed_message, WPARAM(img), 0);
    pump();
    EXPECT_GT(total(), 0);
    EXPECT_LT(total(), whole_total / 2) << "a quarter of the image is in the mask";
    EXPECT_NE(bins(), whole);

    free_pixel_buffer(&mask);
    SendMessageW(window, mask_changed_message, WPARAM(img), 0);
    pump();
    EXPECT_EQ(bins(), whole) << "without the mask the whole image counts again";
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// The swatch grid: a pair per colour up to the count, the remapped half only with remap on; a
// colour edited with remap off carries its remapped colour; "Remove Color" on colour 3 moves
// colours 4 and 5 down and hides the last pair; a probed colour is added after the last; Reset
// All Colors brings back the two defaults.
TEST_F(looks_windows_test, posterize_swatches_follow_the_palette)
{
    HWND window = open_by_menu(1224);
    ASSERT_NE(window, nullptr);
    const image *img = get_transformation_window(window)->run.img;
    set_integer_control_value(GetDlgItem(window, 102), 5);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), LPARAM(GetDlgItem(window, 103)));
    pump();
    for (int k = 1; k <= 6; k++)
    {
        EXPECT_EQ(shown(window, 199 + k), k <= 5) << k;
        EXPECT_FALSE(shown(window, 263 + k)) << k;
    }
    SendMessageW(window, color_changed_message, 201, 0x0000FF);
    pump();
    std::u16string line = img->command_line;
    EXPECT_NE(line.find(u" color2 ff "), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" rcolor2 ff "), std::u16string::npos) << "the remapped colour follows";
    auto key = [&](const char16_t *name)
    {
        const size_t at = line.find(name);
        return at == std::u16string::npos ? std::u16string() : line.substr(at + std::u16string(name).size(), 7);
    };
    const std::u16string fourth = key(u" color4 "), fifth = key(u" color5 ");
    ASSERT_FALSE(fourth.empty());
    // The menu's first item, "Remove Color", is chosen by the keys waiting for it.
    for (int vk : {VK_DOWN, VK_RETURN})
        headless_key(vk, true), headless_key(vk, false);
    SendMessageW(window, color_swatch_right_click_message, 202, 0);
    pump();
    line = img->command_line;
    EXPECT_NE(line.find(u"ncolors 4"), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_EQ(key(u" color3 "), fourth);
    EXPECT_EQ(key(u" color4 "), fifth);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(window, 102)), 4);
    EXPECT_TRUE(shown(window, 203));
    EXPECT_FALSE(shown(window, 204)) << "the last pair is hidden";
    // A probed colour (16-bit values) joins as the next colour.
    probe_event probed{};
    probed.red = 65535, probed.green = 0, probed.blue = 32896;
    SendMessageW(window, probe_down_message, WPARAM(&probed), 0);
    pump();
    line = img->command_line;
    EXPECT_NE(line.find(u"ncolors 5"), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_EQ(key(u" color5 "), u"8000ff ");
    EXPECT_TRUE(shown(window, 204));
    screenshot(window, "looks_posterize_swatches.png");
    // Reset All Colors: the default two colours.
    SendMessageW(window, WM_COMMAND, 106, 0);
    pump();
    line = img->command_line;
    EXPECT_NE(line.find(u"ncolors 2"), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_EQ(key(u" color2 "), u"ffffff ");
    EXPECT_FALSE(shown(window, 202));
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// Selective Color: the wheel's controls follow the amount without an empty band, and the point's
// check boxes stand under the pane, shown only with a selected point.
TEST_F(looks_windows_test, selective_color_keeps_no_empty_band_above_its_pane)
{
    HWND window = open_by_menu(1206);
    ASSERT_NE(window, nullptr);
    HWND amount = GetDlgItem(window, 100), pane = GetDlgItem(window, 120), modified = GetDlgItem(window, 101);
    ASSERT_TRUE(amount && pane && modified);
    RECT a{}, p{}, m{};
    GetWindowRect(amount, &a);
    GetWindowRect(pane, &p);
    GetWindowRect(modified, &m);
    EXPECT_LE(m.top - a.bottom, 12) << "the wheel's controls follow the amount";
    EXPECT_GE(p.top, m.bottom);
    for (int id : {102, 109})
    {
        RECT box{};
        GetWindowRect(GetDlgItem(window, id), &box);
        EXPECT_GE(box.top, p.bottom) << id;
        EXPECT_FALSE(shown(window, id)) << id;
    }
    const POINT red = get_selective_point_position(pane, 1, 0);
    SendMessageW(pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(red.x, red.y));
    SendMessageW(pane, WM_LBUTTONUP, 0, MAKELPARAM(red.x, red.y));
    pump();
    EXPECT_TRUE(shown(window, 102) && shown(window, 109)) << "a selected point shows them";
    screenshot(window, "looks_selective_color_selected.png");
    // "Preserve Black" from the window's menu reaches the pane's record: removing a point, which
    // copies the pane's record back, keeps it.
    SendMessageW(window, WM_COMMAND, 201, 0);
    const POINT yellow = get_selective_point_position(pane, 2, 0);
    SendMessageW(pane, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(yellow.x, yellow.y));
    SendMessageW(pane, WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(yellow.x, yellow.y));
    pump();
    const std::u16string line = get_transformation_window(window)->run.img->command_line;
    EXPECT_NE(line.find(u" npts 6 "), std::u16string::npos) << utf16_to_utf8(line);
    EXPECT_NE(line.find(u" nonlinear 0 "), std::u16string::npos) << utf16_to_utf8(line);
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}
