// The brush tool window on the headless backend: strokes drawn through the pane overlay equal
// the run entry's replay of the line they wrote, Ctrl+Z and Ctrl+Y walk the history, One Shot
// stores one dab, the wheel's steps and limits, and the brush file's extension check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/control_layout.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/test_output.h"
#include "tests/support/widened_controls.h"
#include "tools/brush_tool_window.h"
#include "tools/lctool.h"
#include "transformations/tone/levels_and_color.h"
#include "transformations/transformation_table.h"
#include "transformations/transformation_window.h"

namespace
{

// The pane shows the image at 1:1 with the window point equal to the image point.
void map_brush_test_point(image *, int x, int y, double *ix, double *iy, bool)
{
    *ix = x, *iy = y;
}

const char16_t *brush_test_save_name = nullptr;

// The output pane covers the image; points right of it read an orange colour, as the palette
// strip does, so that presses there probe without a real input pane.
void brush_test_panes(int, RECT *rect)
{
    *rect = RECT{0, 0, 80, 60};
}
bool brush_test_probe_strip(int x, int, int *red, int *green, int *blue)
{
    if (x < 100)
        return false;
    *red = 200, *green = 100, *blue = 50;
    return true;
}

bool answer_brush_save(char16_t *buffer, const char16_t *, const char16_t *, const char16_t *, const char16_t *, bool)
{
    if (!brush_test_save_name)
        return true;
    std::u16string name(brush_test_save_name);
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    brush_test_save_name = nullptr;
    return false;
}

class brush_window_test : public control_test
{
protected:
    image *photo = nullptr;
    pane_frame_hooks saved_panes{};
    settings_file_hooks saved_dialogs{};
    probe_hooks saved_probe{};

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        saved_panes = pane_hooks;
        saved_dialogs = settings_dialogs;
        saved_probe = probe_frame_hooks;
        pane_hooks.map_window_to_image_auto = map_brush_test_point;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 80, 60, 72));
        // A horizontal ramp with a dark bar: something to smudge and blur.
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 80; x++)
                for (int c = 0; c < 3; c++)
                    photo->output.rows[y][3 * x + c] = uint8_t(x >= 38 && x < 42 ? 0 : 3 * x + 20 * c);
    }

    void TearDown() override
    {
        destroy_image_root();
        pane_hooks = saved_panes;
        settings_dialogs = saved_dialogs;
        probe_frame_hooks = saved_probe;
        control_test::TearDown();
    }

    image *open_tool(const char16_t *command)
    {
        const transformation_entry *row = find_transformation(command);
        EXPECT_NE(row, nullptr);
        EXPECT_NE(row->open, nullptr);
        EXPECT_EQ(row->open(photo, 0, nullptr), 0);
        image *made = nullptr;
        for (int i = 0; i < photo->child_count && !made; i++)
            if (photo->children[i]->window)
                made = photo->children[i];
        EXPECT_NE(made, nullptr);
        return made;
    }

    static brush_engine *engine(image *img)
    {
        return get_brush_window_engine(get_transformation_window(img->window));
    }

    static void stroke(int x0, int y0, int x1, int y1, int steps)
    {
        draw_overlay(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(x0, y0));
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        for (int i = 1; i <= steps; i++)
            draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON,
                         MAKELPARAM(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps));
        draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
    }

    // The row's run entry on the photo with the line the window wrote.
    bool replay_equals(image *made)
    {
        image *check = nullptr;
        EXPECT_FALSE(insert_image_after(&check, photo, 1, 0, 1, 1, bypass_active, u"Check"));
        arg_list args;
        split_args(&args, made->command_line);
        const uint8_t failed = find_transformation(args.tokens[0])->run(photo, check, args.count, args.tokens);
        free_args(&args);
        const bool same = !failed && same_pixels(&check->output, &made->output);

        delete_image(check, false);
        return same;
    }

    static bool same_pixels(const pixel_buffer *a, const pixel_buffer *b)
    {
        if (a->width != b->width || a->height != b->height || a->type != b->type)
            return false;
        for (int y = 0; y < a->height; y++)
            if (std::memcmp(a->rows[y], b->rows[y], size_t(a->width) * 3))
                return false;
        return true;
    }

};

} // namespace

TEST_F(brush_window_test, a_live_stroke_equals_the_replay_of_its_line_for_all_three_tools)
{
    for (const char16_t *command : {u"paint", u"smudge", u"blur_tool"})
    {
        image *made = open_tool(command);
        ASSERT_NE(made, nullptr);
        // Fractional positions would not survive a short line: two strokes, one diagonal.
        stroke(10, 30, 70, 30, 12);
        stroke(20, 5, 60, 55, 7);
        EXPECT_FALSE(same_pixels(&made->output, &photo->output)) << utf16_to_utf8(command) << " changed the image";
        EXPECT_TRUE(replay_equals(made)) << utf16_to_utf8(command);
        EXPECT_EQ(engine(made)->current, 2u);
        SendMessageW(made->window, WM_CLOSE, 0, 0);
    }
}

TEST_F(brush_window_test, ctrl_z_and_ctrl_y_walk_the_history_and_one_shot_stores_one_dab)
{
    image *made = open_tool(u"paint");
    ASSERT_NE(made, nullptr);
    stroke(10, 30, 70, 30, 6);
    const int beeps = headless_beep_count();
    draw_overlay(nullptr, WM_CHAR, 26, 0);
    EXPECT_TRUE(same_pixels(&made->output, &photo->output)) << "Ctrl+Z took the stroke back";
    draw_overlay(nullptr, WM_CHAR, 26, 0);
    EXPECT_EQ(headless_beep_count(), beeps + 1) << "nothing left to undo";
    draw_overlay(nullptr, WM_CHAR, 25, 0);
    EXPECT_FALSE(same_pixels(&made->output, &photo->output)) << "Ctrl+Y painted it again";
    EXPECT_TRUE(replay_equals(made));
    SendMessageW(made->window, WM_CHAR, 25, 0);
    EXPECT_EQ(headless_beep_count(), beeps + 2) << "nothing left to redo";

    // One Shot: the press paints one dab and ends the stroke; the moves paint nothing more.
    SendMessageW(made->window, popup_list_changed_message, 112, 1);
    stroke(40, 10, 70, 50, 5);
    brush_engine *e = engine(made);
    ASSERT_EQ(e->current, 2u);
    EXPECT_EQ(e->strokes[2].x.size(), 1u);
    EXPECT_TRUE(replay_equals(made));
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

TEST_F(brush_window_test, the_wheel_steps_radius_width_and_angle_within_their_limits)
{
    brush_settings b;
    EXPECT_EQ(turn_brush_wheel(&b, 120, false, false), 2);
    EXPECT_NEAR(b.radius, 10 * std::pow(1.03, 4), 1e-9);
    b.radius = 1000;
    turn_brush_wheel(&b, 120, false, false);
    EXPECT_EQ(b.radius, 1000);
    b.radius = 0.5;
    turn_brush_wheel(&b, -120, false, false);
    EXPECT_EQ(b.radius, 0.5);
    b.width = 0.05;
    EXPECT_EQ(turn_brush_wheel(&b, -120, false, true), 1);
    EXPECT_EQ(b.width, 0.05);
    EXPECT_EQ(turn_brush_wheel(&b, 120, true, false), 0);
    EXPECT_EQ(b.angle, 4);

    // Through the window: Ctrl+wheel moves the width label, not its slider.
    image *made = open_tool(u"paint");
    ASSERT_NE(made, nullptr);
    HWND width_slider = GetDlgItem(made->window, 115);
    int before = 0, after = 0, unused = 0;
    get_slider_values(width_slider, &before, &unused);
    draw_overlay(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, uint16_t(-120)), MAKELPARAM(20, 20));
    get_slider_values(width_slider, &after, &unused);
    EXPECT_EQ(after, before);
    EXPECT_DOUBLE_EQ(engine(made)->brush.width, 0.95);
    char16_t label[80];
    GetWindowTextW(GetDlgItem(made->window, 114), label, 80);
    EXPECT_EQ(std::u16string(label), u"Brush Width: 95%");
    draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(20, 20));
    EXPECT_NEAR(engine(made)->base_radius, 10 * std::pow(1.03, 4), 1e-9);
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

TEST_F(brush_window_test, save_brush_asks_for_the_brush_extension)
{
    image *made = open_tool(u"paint");
    ASSERT_NE(made, nullptr);
    settings_dialogs.save_file_dialog = answer_brush_save;
    const std::string path = settings.path + "/b.txt";
    const std::u16string wide = utf8_to_utf16(path);
    brush_test_save_name = wide.c_str();
    SendMessageW(made->window, WM_COMMAND, 122, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Brush files must have an extension of .brush");
    boxes.clear();
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// Each tool numbers its brush items in the Settings menu its own way: Save as Default Brush writes
// the tool's "Default.brush" and Clear Default Brush removes it.
TEST_F(brush_window_test, the_default_brush_items_answer_under_each_tools_numbers)
{
    const struct
    {
        const char16_t *command, *folder;
        int save_default, clear_default;
    } tools[] = {{u"paint", u"Paint", 123, 124},         {u"smudge", u"Smudge", 121, 122},
                 {u"blur_tool", u"Blur Tool", 121, 122}, {u"clone", u"Clone", 126, 127},
                 {u"detail", u"Detail", 123, 124},       {u"lctool", u"Levels and Color Tool", 125, 126}};
    for (const auto &t : tools)
    {
        SCOPED_TRACE(utf16_to_utf8(t.command));
        image *made = open_tool(t.command);
        ASSERT_NE(made, nullptr);
        char16_t path[path_buffer_size];
        ASSERT_FALSE(build_settings_path(path, t.folder, u"Default", u".brush"));
        SendMessageW(made->window, WM_COMMAND, WPARAM(t.save_default), 0);
        EXPECT_TRUE(does_file_exist(path));
        SendMessageW(made->window, WM_COMMAND, WPARAM(t.clear_default), 0);
        EXPECT_FALSE(does_file_exist(path));
        boxes.clear();
        SendMessageW(made->window, WM_CLOSE, 0, 0);
    }
}

// A brush file broken part-way (an unclosed quote) is named and changes nothing: neither what
// comes before the fault nor what comes after.
TEST_F(brush_window_test, a_brush_file_that_does_not_read_whole_is_named_and_changes_nothing)
{
    image *made = open_tool(u"paint");
    ASSERT_NE(made, nullptr);
    const brush_settings before = engine(made)->brush;
    const std::string path = settings.path + "/broken.brush";
    write_bytes(path, "\xEF\xBB\xBF"
                      "Brush 1.0\r\nradius 41.5\r\nfade \u2033 0.5\r\nsoftness 0.9\r\nend\r\n");
    static std::u16string answer;
    answer = utf8_to_utf16(path);
    settings_dialogs.open_file_dialog = [](char16_t *buffer, size_t, const char16_t *, const char16_t *,
                                           const char16_t *, const char16_t *)
    {
        std::memcpy(buffer, answer.c_str(), (answer.size() + 1) * sizeof(char16_t));
        return false;
    };
    SendMessageW(made->window, WM_COMMAND, 121, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Cannot read brush file: " + answer);
    EXPECT_EQ(engine(made)->brush.radius, before.radius);
    EXPECT_EQ(engine(made)->brush.softness, before.softness);
    boxes.clear();
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

TEST_F(brush_window_test, redeye_circles_come_with_shift_go_with_ctrl_and_the_wheel_scales_them)
{
    image *made = open_tool(u"redeye");
    ASSERT_NE(made, nullptr);
    const int shift = MK_LBUTTON | MK_SHIFT;
    draw_overlay(nullptr, WM_LBUTTONDOWN, shift, MAKELPARAM(20, 30));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(20, 30));
    draw_overlay(nullptr, WM_LBUTTONDOWN, shift, MAKELPARAM(60, 30));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(60, 30));
    std::u16string line(made->command_line);
    EXPECT_NE(line.find(u"nredeyes 2  redeye0 0.25316456 0.50847458 5 1 323232 cdcdcd"), std::u16string::npos)
        << std::string(line.begin(), line.end());

    // The wheel scales the selected circle by 3 % per 30 units, within 0.5..100.
    draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(60, 30));
    line = made->command_line;
    EXPECT_NE(line.find(u" redeye1 0.75949367 0.50847458 5.6275 "), std::u16string::npos)
        << std::string(line.begin(), line.end());
    for (int i = 0; i < 40; i++)
        draw_overlay(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 1200), MAKELPARAM(60, 30));
    line = made->command_line;
    EXPECT_NE(line.find(u" redeye1 0.75949367 0.50847458 100 "), std::u16string::npos);

    // Ctrl+click on the first circle takes it away.
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(20, 30));
    line = made->command_line;
    EXPECT_NE(line.find(u"nredeyes 1  redeye0 0.75949367"), std::u16string::npos)
        << std::string(line.begin(), line.end());
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// The click tools' shared pane handling: Shift adds a point, a press on it drags it, Ctrl
// takes it away.
TEST_F(brush_window_test, click_tool_points_are_added_dragged_and_removed)
{
    struct tool_row
    {
        const char16_t *command, *count_key, *entry_key;
    };
    const tool_row rows[] = {{u"speck", u"nspecks", u"speck_v40"}, {u"fill", u"n_fill_points", u"fill_point0"}};
    for (const tool_row &row : rows)
    {
        image *made = open_tool(row.command);
        ASSERT_NE(made, nullptr);
        const auto has = [&](const std::u16string &text) {
            const std::u16string line(made->command_line);
            return line.find(text) != std::u16string::npos;
        };
        const std::string name(row.command, row.command + std::char_traits<char16_t>::length(row.command));
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(20, 30));
        draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(20, 30));
        EXPECT_TRUE(has(std::u16string(row.count_key) + u" 1 ")) << name;
        EXPECT_TRUE(has(std::u16string(row.entry_key) + u" 0.25316456 0.50847458 ")) << name;
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 30));
        draw_overlay(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 30));
        draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(40, 30));
        EXPECT_TRUE(has(std::u16string(row.entry_key) + u" 0.50632911 0.50847458 ")) << name;
        draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(40, 30));
        draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(40, 30));
        EXPECT_TRUE(has(std::u16string(row.count_key) + u" 0 ")) << name;
        SendMessageW(made->window, WM_CLOSE, 0, 0);
    }
}

// Clone's source pick: another image takes a slot and turns the display side by side, the own
// input turns it back.
TEST_F(brush_window_test, a_clone_source_pick_turns_the_display_with_it)
{
    image *made = open_tool(u"clone");
    ASSERT_NE(made, nullptr);
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_rgb24, 80, 60, 72));
    transformation_window *w = get_transformation_window(made->window);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->run.display, 1);
    HWND select = GetDlgItem(made->window, 117);
    ASSERT_NE(select, nullptr);
    set_image_select_choice(select, -1, -1, -1, other);
    SendMessageW(made->window, image_select_changed_message, 117, 0);
    ASSERT_EQ(made->input_count, 2);
    EXPECT_EQ(made->inputs[1], other);
    EXPECT_EQ(w->run.display, 2);
    // The display mode button alone: the mode, no pick.
    select_image_bar_button(w->display_bar, 1);
    SendMessageW(made->window, image_bar_click_message, button_display_mode, 1);
    EXPECT_EQ(w->run.display, 1);
    EXPECT_EQ(made->input_count, 2);
    select_image_bar_button(w->display_bar, 2);
    SendMessageW(made->window, image_bar_click_message, button_display_mode, 2);
    EXPECT_EQ(w->run.display, 2);
    set_image_select_choice(select, -1, -1, -1, nullptr);
    SendMessageW(made->window, image_select_changed_message, 117, 0);
    EXPECT_EQ(w->run.display, 1);
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

// The Levels and Color Tool's bars and curve: the overlay bars replay the strokes, an adjustment
// drops a shown overlay, the curve replaces the sliders and replays the same, presses on the
// input feed the curve's probe instead of the colours, and the histogram toggle is kept.
TEST_F(brush_window_test, lctool_bars_curve_and_probes)
{
    pane_hooks.get_pane_rect = brush_test_panes;
    probe_frame_hooks.read_palette_strip = brush_test_probe_strip;
    image *made = open_tool(u"lctool");
    ASSERT_NE(made, nullptr);
    HWND win = made->window;
    brush_engine *e = engine(made);
    for (int id : {111, 127, 200, 201, 300, 301})
        EXPECT_NE(GetDlgItem(win, id), nullptr) << id;
    // The mode bar sets the brush mode.
    select_image_bar_button(GetDlgItem(win, 111), 2);
    SendMessageW(win, image_bar_click_message, 111, 2);
    EXPECT_EQ(e->brush.mode, 2);
    select_image_bar_button(GetDlgItem(win, 111), 0);
    SendMessageW(win, image_bar_click_message, 111, 0);
    EXPECT_EQ(e->brush.mode, 0);

    // A colour pick makes a visible correction under a painted stroke.
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 10));
    draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(120, 10));
    const levels_and_color_settings *a = get_lctool_adjustment(e);
    EXPECT_EQ(a->remove[0], 200);
    EXPECT_EQ(a->remove[2], 50);
    EXPECT_EQ(a->add[0], a->add[1]);
    stroke(10, 30, 70, 30, 8);
    ASSERT_EQ(e->current, 1u);
    lctool_display *shown = get_lctool_display(e);
    EXPECT_EQ(shown->overlay, 2);
    // Red over blue at the stroke's middle (the output may be made anew).
    const auto redness = [&] { return made->output.rows[30][3 * 40 + 2] - made->output.rows[30][3 * 40]; };
    const int half_red = redness();
    EXPECT_GT(half_red, 20) << "the 50 % red overlay shows the stroke";
    EXPECT_FALSE(replay_equals(made)) << "only the window draws the overlay";

    // The opaque overlay button, then a Midtones change that drops it.
    select_image_bar_button(GetDlgItem(win, 300), 4);
    SendMessageW(win, image_bar_click_message, 300, 4);
    EXPECT_EQ(shown->overlay, 4);
    EXPECT_GT(redness(), half_red + 20);
    SendMessageW(win, slider_released_message, 203, 5004 + 2502);
    EXPECT_EQ(shown->overlay, 0);
    EXPECT_EQ(get_image_bar_first_down(GetDlgItem(win, 300)), 0);
    EXPECT_TRUE(replay_equals(made));
    const std::vector<uint8_t> sliders_row(made->output.rows[30], made->output.rows[30] + 3 * 80);

    // The curve replaces the sliders.
    select_image_bar_button(GetDlgItem(win, 200), 1);
    SendMessageW(win, image_bar_click_message, 200, 1);
    EXPECT_EQ(a->use_curve, 1);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(win, 201)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(win, 203)));
    curve_record dark{};
    dark.count = 2, dark.style = 1;
    dark.x[0] = 0, dark.y[0] = 0, dark.x[1] = 255, dark.y[1] = 128;
    set_curve_in_control(GetDlgItem(win, 201), &dark);
    SendMessageW(win, curve_changed_message, 201, 0);
    EXPECT_EQ(a->curve.y[1], 128);
    EXPECT_NE(std::vector<uint8_t>(made->output.rows[30], made->output.rows[30] + 3 * 80), sliders_row);
    EXPECT_LT(made->output.rows[30][3 * 70 + 2], photo->output.rows[30][3 * 70 + 2]) << "the curve darkens";
    EXPECT_TRUE(replay_equals(made));
    EXPECT_NE(std::u16string(made->command_line).find(u"use_curve 1 curve_info 2 1 0 0 255 128"),
              std::u16string::npos);

    // With the curve, a press on the input moves its probe and leaves the colours.
    a = get_lctool_adjustment(e);
    const int32_t remove0 = a->remove[0];
    draw_overlay(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(130, 10));
    EXPECT_GE(get_curve_control_state(GetDlgItem(win, 201))->probe_level, 0);
    draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(130, 10));
    EXPECT_EQ(get_curve_control_state(GetDlgItem(win, 201))->probe_level, -1);
    EXPECT_EQ(a->remove[0], remove0);

    // The histogram toggle and the probe size menu.
    set_image_bar_button_down(GetDlgItem(win, 127), 0, true);
    SendMessageW(win, image_bar_click_message, 127, 0);
    EXPECT_EQ(shown->mask_histogram, 1);
    SendMessageW(win, WM_COMMAND, 504, 0);
    EXPECT_EQ(e->probe_size, 5);

    // OK with an overlay shown keeps the result, not the overlay.
    select_image_bar_button(GetDlgItem(win, 300), 3);
    SendMessageW(win, image_bar_click_message, 300, 3);
    EXPECT_FALSE(replay_equals(made));
    SendMessageW(win, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(replay_equals(made));
    EXPECT_NE(std::u16string(made->command_line).find(u"mask_transparency 0"), std::u16string::npos);
}

// Clone's window on an edited image: Cancel gives back the slot a pick took when nothing was
// painted from it; a removed source image and panes turned to another input move the source.
TEST_F(brush_window_test, clone_cancel_and_input_messages_move_the_source)
{
    image *made = open_tool(u"clone");
    ASSERT_NE(made, nullptr);
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    ASSERT_EQ(made->window, nullptr);
    image *other = nullptr;
    ASSERT_FALSE(create_top_level_image(&other, 0, 0, 0, 0, bypass_top_level, u"Other"));
    ASSERT_FALSE(alloc_pixel_buffer(&other->output, pixel_type_rgb24, 80, 60, 72));
    const auto edit = [&] {
        arg_list args;
        split_args(&args, made->command_line);
        EXPECT_EQ(find_transformation(u"clone")->open(made, args.count, args.tokens), 0);
        free_args(&args);
        return made->window;
    };
    const auto pick = [&](image *source)
    {
        set_image_select_choice(GetDlgItem(made->window, 117), -1, -1, -1, source);
        SendMessageW(made->window, image_select_changed_message, 117, 0);
    };
    const int slots = made->input_count;

    ASSERT_NE(edit(), nullptr);
    pick(other);
    ASSERT_EQ(made->input_count, slots + 1);
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(made->input_count, slots) << "the unpainted slot went back";

    ASSERT_NE(edit(), nullptr);
    transformation_window *w = get_transformation_window(made->window);
    brush_engine *e = engine(made);
    pick(other);
    ASSERT_EQ(e->source.index, slots);
    EXPECT_EQ(w->run.display, 2);
    // The source image is taken away: the own input paints again, the output alone shows.
    SendMessageW(made->window, input_removed_message, WPARAM(slots), 0);
    EXPECT_EQ(e->source.index, -1);
    EXPECT_EQ(w->run.display, 1);

    // The panes turned to the extra input: it becomes the source, from a new source point.
    pick(other);
    pick(nullptr);
    ASSERT_EQ(e->source.index, -1);
    current_image = made;
    shown_input = slots;
    SendMessageW(made->window, layout_changed_message, 0, 0);
    EXPECT_EQ(e->source.index, slots);
    EXPECT_EQ(e->source_x, -99999);
    shown_input = -1;
    SendMessageW(made->window, layout_changed_message, 0, 0);
    EXPECT_EQ(e->source.index, -1);
    SendMessageW(made->window, WM_CLOSE, 0, 0);
}

namespace
{

// A black field with one white pixel at (10, 10); frame points right of x 100 read it shifted
// back by 100, so that the same spot lies off the painting pane too.
pixel_buffer probe_field{};

bool locate_in_probe_field(int32_t, int32_t x, int32_t y, probe_event *event)
{
    event->pixels = &probe_field;
    event->image_x = x >= 100 ? x - 100 : x;
    event->image_y = y;
    return false;
}

} // namespace

// The "NxN" probe sizes read N x N pixels: the white pixel's share of the average tells how many.
// Paint's Shift+click, the Levels and Color Tool's colour pick off the painting pane and its
// Shift+click reference colour on it.
TEST_F(brush_window_test, colour_picks_read_the_probe_size_of_the_menu)
{
    ASSERT_FALSE(alloc_pixel_buffer(&probe_field, pixel_type_rgb24, 40, 40, 72));
    for (int y = 0; y < 40; y++)
        std::memset(probe_field.rows[y], 0, 3 * 40);
    probe_field.rows[10][30] = probe_field.rows[10][31] = probe_field.rows[10][32] = 255;
    pane_hooks.get_pane_rect = brush_test_panes;
    probe_frame_hooks.locate_point = locate_in_probe_field;
    struct tool
    {
        const char16_t *command;
        int x;
        WPARAM keys;
        int32_t (*read)(brush_engine *);
    };
    const tool tools[] = {
        {u"paint", 10, MK_LBUTTON | MK_SHIFT, [](brush_engine *e) { return e->brush.color[0]; }},
        {u"lctool", 110, MK_LBUTTON, [](brush_engine *e) { return get_lctool_adjustment(e)->remove[0]; }},
        {u"lctool", 10, MK_LBUTTON | MK_SHIFT, [](brush_engine *e) { return get_lctool_reference(e)[0]; }},
    };
    for (const tool &t : tools)
    {
        image *made = open_tool(t.command);
        ASSERT_NE(made, nullptr);
        brush_engine *e = engine(made);
        for (int size = 1; size <= 5; size++)
        {
            SCOPED_TRACE(utf16_to_utf8(t.command) + " x " + std::to_string(t.x) + " size " + std::to_string(size));
            SendMessageW(made->window, WM_COMMAND, 500 + size - 1, 0);
            ASSERT_EQ(e->probe_size, size);
            draw_overlay(nullptr, WM_LBUTTONDOWN, t.keys, MAKELPARAM(t.x, 10));
            draw_overlay(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(t.x, 10));
            const int n = 2 * size - 1;
            EXPECT_NEAR(t.read(e), 255.0 / (n * n), 1.0);
        }
        EXPECT_EQ(e->current, 0u) << "no pick paints a stroke";
        SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    }
    free_pixel_buffer(&probe_field);
}

// The Levels and Color Tool's band: overlay, colour and Undo bars in one row under the amount,
// the brightness and histogram bars beside the button row; below it two columns that share any
// width equally, the curve reaching the bottom; the height stays.
TEST_F(brush_window_test, lctool_band_and_equal_columns)
{
    image *made = open_tool(u"lctool");
    ASSERT_NE(made, nullptr);
    HWND win = made->window;
    const int sp = get_transformation_window(win)->font.spacing;
    const auto at = [&](int id) { return rect_in_parent(GetDlgItem(win, id)); };
    EXPECT_EQ(at(300).top, at(122).top) << "Undo stands in the band";
    EXPECT_EQ(at(301).top, at(300).top);
    EXPECT_EQ(at(200).top, sp) << "beside the button row";
    EXPECT_LT(at(300).bottom, at(101).top);
    EXPECT_LT(at(300).bottom, at(208).top);
    EXPECT_EQ(at(101).top, at(208).top) << "both columns start under the band";

    RECT outer{};
    GetWindowRect(win, &outer);
    for (int grow : {0, 240})
    {
        SCOPED_TRACE(grow);
        SetWindowPos(win, nullptr, 0, 0, outer.right - outer.left + grow, outer.bottom - outer.top + 100,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        GetClientRect(win, &client);
        RECT now{};
        GetWindowRect(win, &now);
        EXPECT_EQ(now.bottom - now.top, outer.bottom - outer.top) << "the height stays";
        const int half = client.right / 2, column = half - 2 * sp;
        for (int id : {101, 102, 115})
            EXPECT_EQ(at(id).right - at(id).left, column) << id;
        for (int id : {203, 205, 207, 210, 201})
        {
            EXPECT_EQ(at(id).left, half + sp) << id;
            EXPECT_EQ(at(id).right - at(id).left, column) << id;
        }
        EXPECT_EQ(at(208).left, half + sp);
        EXPECT_GT(at(212).left, at(211).right) << "Remove right of Add";
        EXPECT_EQ(at(201).bottom, client.bottom - sp) << "the curve reaches down";
    }
    // Curve mode, then a look at the band.
    select_image_bar_button(GetDlgItem(win, 200), 1);
    SendMessageW(win, image_bar_click_message, 200, 1);
    UpdateWindow(win);
    pump();
    EXPECT_FALSE(headless_save_png(win, screenshot_path("brush_lctool_band.png").c_str(), true));
    SendMessageW(win, WM_COMMAND, button_cancel, 1);
}

// The bars of a row (the brush shape, Undo and Redo, the custom shape's image) and the bar beside
// Speck Removal's button row stand inside the window, clear of every other control, at both
// densities.
TEST_F(brush_window_test, bars_beside_other_controls_stand_inside_the_window_and_clear_of_them)
{
    const struct
    {
        const char16_t *command;
        int shapes;
        std::vector<int> ids; // the shape bar, Undo and Redo, the custom shape's image
    } windows[] = {{u"paint", 113, {113, 120, 125}},  {u"clone", 118, {118, 123, 128}},
                   {u"smudge", 112, {112, 118, 123}}, {u"blur_tool", 112, {112, 118, 123}},
                   {u"detail", 115, {115, 120, 126}}, {u"speck", 0, {111}}};
    for (const UINT dpi : {96u, 144u})
    {
        headless_set_monitor_dpi(0, dpi);
        for (const auto &win : windows)
        {
            SCOPED_TRACE(utf16_to_utf8(win.command) + " at " + std::to_string(dpi));
            image *made = open_tool(win.command);
            ASSERT_NE(made, nullptr);
            HWND window = made->window;
            // The custom shape shows its image select.
            if (HWND shapes = win.shapes ? GetDlgItem(window, win.shapes) : nullptr)
            {
                select_image_bar_button(shapes, 3);
                SendMessageW(window, image_bar_click_message, WPARAM(win.shapes), 3);
            }
            for (int id : win.ids)
                EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, id))) << id;
            // The button row's bars rest a pixel on the amount control at 96 DPI, in every window.
            for (const std::string &fault : find_control_layout_faults(window, win.ids, 1))
                ADD_FAILURE() << fault;
            SendMessageW(window, WM_COMMAND, button_cancel, 1);
            pump();
        }
    }
    headless_set_monitor_dpi(0, 96);
}

// The tools of one column grown by 160 x 80 px: their label and slider rows end one spacing inside
// the new client width.
TEST_F(brush_window_test, tool_rows_follow_the_window_width)
{
    const struct
    {
        const char16_t *command;
        std::initializer_list<int> wide;
    } tools[] = {
        {u"paint", {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 114, 115}},
        {u"clone", {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 119, 120}},
        {u"smudge", {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 113, 114}},
        {u"blur_tool", {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 113, 114}},
        {u"detail", {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 116, 117, 113, 114}},
        {u"fill", {101, 102}},
        {u"scratch", {101, 102, 103, 104, 105, 106}},
        {u"speck", {101, 102, 103, 104, 105, 106, 107, 108}},
    };
    for (const auto &tool : tools)
    {
        SCOPED_TRACE(utf16_to_utf8(tool.command));
        image *made = open_tool(tool.command);
        ASSERT_NE(made, nullptr);
        HWND win = made->window;
        grow_window_by(win, 160, 80);
        pump();
        EXPECT_EQ(controls_short_of_width(win, tool.wide, get_transformation_window(win)->font.spacing), "");
        SendMessageW(win, WM_COMMAND, button_cancel, 1);
        pump();
    }
}
