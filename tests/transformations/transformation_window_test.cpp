// The window life every transformation shares, through a small test transformation that adds
// its strength to every sample: new and edited images, OK, Apply, Cancel, Auto Preview, the
// button row and the Settings menus.
#include "transformations/transformation_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "controls/amount_control.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/progress_windows.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "framework/settings_files.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "image/tree_walk.h"
#include "platform/unicode.h"
#include "shell/frame_state.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// ---- the test transformation: its whole file would be this much ----

struct add_level_settings
{
    amount_settings amount;
    int32_t strength;
};

int process_count = 0;

void add_level_defaults(void *settings)
{
    ((add_level_settings *)settings)->strength = 20;
}

bool parse_add_level_keys(void *settings, int count, const char16_t *const *tokens)
{
    int value = 20;
    if (!get_int_arg(count, tokens, u"strength", &value) && (value < 0 || value > 100))
        return true;
    ((add_level_settings *)settings)->strength = value;
    return false;
}

int write_add_level_keys(const void *settings, char16_t *out, size_t size)
{
    return format_text_c(out, size, u" strength %d", ((const add_level_settings *)settings)->strength);
}

uint8_t add_level_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const int add = *(const int32_t *)data;
    for (int32_t y = first; y <= last; y++)
    {
        for (int32_t x = 0; x < input->width; x++)
        {
            const int v = input->rows[y][x] + add;
            output->rows[y][x] = (uint8_t)(v > 255 ? 255 : v);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t process_add_level(transformation_run *run)
{
    process_count++;
    return process_strips_with_amount(run, pixel_type_bit(pixel_type_gray8), add_level_rows,
                                      &((add_level_settings *)run->settings)->strength);
}

const transformation_steps add_level_steps = {
    .command = u"add_level",
    .title = u"Add Level",
    .amount_enabled = 1,
    .settings_size = sizeof(add_level_settings),
    .set_defaults = add_level_defaults,
    .parse_keys = parse_add_level_keys,
    .process = process_add_level,
};

constexpr int strength_slider_id = 200;

int create_add_level_controls(transformation_window *w, int x, int y, int *width)
{
    *width = 200;
    HWND slider = create_slider(x, y, 200, w->window, strength_slider_id);
    set_slider_values(slider, ((add_level_settings *)w->run.settings)->strength * 10008 / 100, -1);
    return w->font.line_height;
}

void refresh_add_level_controls(transformation_window *w)
{
    set_slider_values(GetDlgItem(w->window, strength_slider_id),
                      ((add_level_settings *)w->run.settings)->strength * 10008 / 100, -1);
}

bool add_level_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != slider_released_message || wparam != strength_slider_id)
        return false;
    auto *settings = (add_level_settings *)w->run.settings;
    const int value = ((int16_t)(lparam & 0xFFFF) * 100 + 5004) / 10008;
    if (value == settings->strength)
        return false;
    settings->strength = value;
    return true;
}

const transformation_window_steps add_level_window = {
    .steps = &add_level_steps,
    .class_name = u"add level",
    .help_topic = 1,
    .write_keys = write_add_level_keys,
    .create_controls = create_add_level_controls,
    .refresh_controls = refresh_add_level_controls,
    .control_message = add_level_control_message,
};

// ---- the tests ----

class transformation_window_test : public control_test
{
protected:
    image *top = nullptr;
    image *below = nullptr; // bypassed: a recompute copies its input's pixels

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        process_count = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&top, 0, 0, 0, 0, bypass_top_level, u"Top"));
        ASSERT_FALSE(alloc_pixel_buffer(&top->output, pixel_type_gray8, 4, 3, 72.0));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++)
                top->output.rows[y][x] = 10;
        ASSERT_FALSE(insert_image_after(&below, top, 1, 0, 0, 0, bypass_active, u"Below"));
        replace_text(&below->command_line, u"count_test 1.0");
        below->bypass_state = 1;
        ASSERT_FALSE(copy_pixel_buffer(&top->output, &below->output));
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // A new image after parent (top by default); returns it.
    image *open_new(image *parent = nullptr)
    {
        EXPECT_EQ(open_transformation_window(&add_level_window, parent ? parent : top, 0, nullptr), 0);
        image *made = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &made);
        EXPECT_NE(made, nullptr);
        return made;
    }

    void open_for_editing(image *img)
    {
        arg_list args;
        split_args(&args, img->command_line);
        EXPECT_EQ(open_transformation_window(&add_level_window, img, args.count, args.tokens), 0);
        ASSERT_NE(img->window, nullptr);
    }

    static void press_button(HWND window, int id) { SendMessageW(window, WM_COMMAND, id, 1); }

    static void move_strength(HWND window, int percent)
    {
        SendMessageW(window, slider_released_message, strength_slider_id,
                     pack_slider_values(percent * 10008 / 100, -1));
    }

    static std::u16string line_of(const image *img) { return img->command_line ? img->command_line : u""; }

    static bool has_previous() { return has_previous_settings_file(u"Add Level", u".add level"); }
};

TEST_F(transformation_window_test, ok_on_a_new_image_writes_previous_and_recomputes_below)
{
    image *made = open_new();
    EXPECT_EQ(process_count, 1); // the first preview
    EXPECT_EQ(made->output.rows[0][0], 30);
    EXPECT_EQ(below->output.rows[0][0], 10); // not yet seen below
    EXPECT_FALSE(has_previous());

    press_button(made->window, button_ok);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(process_count, 1); // nothing pending: OK does not process again
    EXPECT_TRUE(has_previous());
    EXPECT_EQ(below->output.rows[0][0], 30);
    EXPECT_EQ(line_of(made).find(u"add_level 0 amount "), 0u) << utf16_to_utf8(line_of(made));
    EXPECT_NE(line_of(made).find(u" strength 20 display 1 sync_scroll 1 auto_preview 1"), std::u16string::npos);
}

TEST_F(transformation_window_test, ok_on_an_unchanged_edited_image_processes_nothing_but_writes_previous)
{
    image *made = open_new();
    press_button(made->window, button_ok);
    std::filesystem::remove_all(settings.path + "/Add Level");
    ASSERT_FALSE(has_previous());
    process_count = 0;

    open_for_editing(made);
    EXPECT_EQ(process_count, 0);
    EXPECT_EQ(made->editing, 1);
    below->output.rows[0][0] = 99; // a recompute would overwrite it
    press_button(made->window, button_ok);
    EXPECT_EQ(process_count, 0);
    EXPECT_TRUE(has_previous());
    EXPECT_EQ(below->output.rows[0][0], 99);
}

TEST_F(transformation_window_test, without_auto_preview_a_change_waits_and_ok_processes_once)
{
    image *made = open_new();
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    set_image_bar_button_down(w->auto_preview_bar, 0, false);
    SendMessageW(window, image_bar_click_message, button_auto_preview, 0);
    process_count = 0;

    move_strength(window, 50);
    EXPECT_NE(line_of(made).find(u" strength 50 "), std::u16string::npos);
    EXPECT_NE(line_of(made).find(u"auto_preview 0"), std::u16string::npos);
    EXPECT_EQ(made->output.rows[0][0], 30);
    EXPECT_EQ(made->output_pending, 1);
    EXPECT_EQ(process_count, 0);

    press_button(window, button_ok);
    EXPECT_EQ(process_count, 1);
    EXPECT_EQ(made->output.rows[0][0], 60);
    EXPECT_EQ(below->output.rows[0][0], 60);
}

TEST_F(transformation_window_test, apply_then_cancel_on_a_new_image_removes_it_and_recomputes_below)
{
    image *made = open_new();
    press_button(made->window, button_apply);
    EXPECT_NE(made->window, nullptr);
    EXPECT_EQ(below->output.rows[0][0], 30);

    press_button(made->window, button_cancel);
    EXPECT_EQ(below->parent, top);
    EXPECT_EQ(count_children(top), 1);
    EXPECT_EQ(below->output.rows[0][0], 10);
}

TEST_F(transformation_window_test, cancel_after_a_change_to_an_edited_image_asks_and_restores)
{
    image *made = open_new();
    press_button(made->window, button_ok);
    open_for_editing(made);
    const std::u16string before = line_of(made);
    move_strength(made->window, 70);
    EXPECT_EQ(made->output.rows[0][0], 80);

    press_button(made->window, button_cancel); // the box hook answers OK
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Abandon changes to settings?");
    boxes.clear();
    EXPECT_EQ(made->window, nullptr);
    EXPECT_EQ(line_of(made), before);
    EXPECT_EQ(made->output.rows[0][0], 30);
}

TEST_F(transformation_window_test, enter_confirms_and_escape_cancels)
{
    image *made = open_new();
    SendMessageW(made->window, WM_CHAR, 13, 0);
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(has_previous());

    image *second = open_new(made);
    EXPECT_EQ(below->parent, second);
    SendMessageW(second->window, WM_CHAR, 27, 0);
    EXPECT_EQ(below->parent, made);
}

TEST_F(transformation_window_test, previous_settings_reload_into_a_new_window)
{
    image *made = open_new();
    move_strength(made->window, 40);
    press_button(made->window, button_ok);

    image *second = open_new(made);
    EXPECT_NE(line_of(second).find(u" strength 20 "), std::u16string::npos);
    SendMessageW(second->window, WM_COMMAND, menu_reload_last, 0);
    EXPECT_NE(line_of(second).find(u" strength 40 "), std::u16string::npos);
    EXPECT_EQ(second->output.rows[0][0], 10 + 40 + 40);
    press_button(second->window, button_ok);
}

TEST_F(transformation_window_test, settings_menus_grey_what_is_missing)
{
    struct item
    {
        const char16_t *text;
        bool greyed;
    };
    auto items_of = [](HMENU menu)
    {
        std::vector<std::pair<std::u16string, bool>> out;
        for (int i = 0; i < GetMenuItemCount(menu); i++)
        {
            char16_t text[100] = u"";
            GetMenuStringW(menu, i, text, 100, MF_BYPOSITION);
            out.push_back({text, (GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED) != 0});
        }
        return out;
    };
    HMENU menu = create_settings_menu(false, false, nullptr);
    const std::vector<std::pair<std::u16string, bool>> plain = {
        {u"Reset", false},
        {u"Reload Last Settings   Ctrl-R", true},
        {u"", false},
        {u"Save Settings As...", false},
        {u"Load Settings...", false},
        {u"", false},
        {u"Save As Default Settings", false},
        {u"Clear Default Settings", true},
    };
    EXPECT_EQ(items_of(menu), plain);
    DestroyMenu(menu);

    menu = create_settings_menu_with_masks(true, true, u"gamma_adjust");
    auto masks = items_of(menu);
    ASSERT_EQ(masks.size(), 12u);
    EXPECT_EQ(masks[0].first, u"Reset All");
    EXPECT_EQ(masks[1].first, u"Reset All But Masks");
    EXPECT_FALSE(masks[2].second);
    EXPECT_FALSE(masks[9].second);
    EXPECT_EQ(masks[10].first, u"Set Initial Window Placement");
    EXPECT_EQ(masks[11].first, u"Reset Initial Window Placement");
    EXPECT_TRUE(masks[11].second); // no placement saved
    DestroyMenu(menu);
}

TEST_F(transformation_window_test, button_row_leaves_out_apply_during_a_batch)
{
    ui_font font{};
    init_ui_font(parent, &font);
    HWND cancel, ok, apply, help, settings_bar, display, sync, auto_bar, preview;
    const int with_apply = create_button_row(0, 0, parent, &cancel, &ok, &apply, &help, &settings_bar, &display, 1,
                                             &sync, 1, true, &auto_bar, &preview, 1, &font);
    RECT apply_rect;
    GetWindowRect(apply, &apply_rect);
    batch_running = 1;
    const int without_apply = create_button_row(0, 0, parent, &cancel, &ok, &apply, &help, &settings_bar, &display, 1,
                                                &sync, 1, true, &auto_bar, &preview, 1, &font);
    batch_running = 0;
    EXPECT_EQ(apply, nullptr);
    EXPECT_EQ(with_apply - without_apply, apply_rect.right - apply_rect.left + font.spacing);
    EXPECT_TRUE(get_image_bar(preview)->button_disabled[0]);
    delete_gdi_object((HGDIOBJ *)&font.font);
}

TEST_F(transformation_window_test, screenshot_of_a_window_with_its_row_amount_control_and_progress)
{
    image *made = open_new();
    HWND window = made->window;
    transformation_window *w = get_transformation_window(window);
    UpdateWindow(window);
    pump();
    progress_state progress{};
    open_transformation_progress(&progress, 100, u"Add Level", true);
    progress.rows_done = 60;
    headless_use_virtual_clock(true);
    headless_advance_clock(500);
    pump();

    const char *out = std::getenv("LUMORA_TEST_OUTPUT");
    const std::string folder = std::string(out && *out ? out : "/tmp") + "/screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(headless_save_png(window, (folder + "/transformation_window.png").c_str(), true));
    EXPECT_FALSE(headless_save_png(progress.window, (folder + "/transformation_window_progress.png").c_str(), true));

    // The amount swatch is white at 100%; the window's background is gray; the progress bar
    // is black where rows are done.
    RECT r;
    GetWindowRect(w->amount, &r);
    POINT swatch{r.right - 8, r.top + 8};
    ScreenToClient(window, &swatch);
    EXPECT_EQ(headless_get_pixel(window, swatch.x, swatch.y), 0xFFFFFFu);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(headless_get_pixel(window, client.right - 2, client.bottom - 2), 0x808080u);
    GetWindowRect(w->ok, &r);
    POINT ok_centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(window, &ok_centre);
    EXPECT_NE(headless_get_pixel(window, ok_centre.x - 8, ok_centre.y), 0x808080u);
    ui_font font{};
    init_ui_font(nullptr, &font);
    EXPECT_EQ(headless_get_pixel(progress.window, font.spacing + 4, font.spacing + font.button_size / 2), 0u);
    delete_gdi_object((HGDIOBJ *)&font.font);
    close_transformation_progress(&progress);
    press_button(window, button_ok);
}

} // namespace
