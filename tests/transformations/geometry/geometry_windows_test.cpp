// The Resize, Rotate-Mirror and Copy windows on the headless backend: typed sizes with their
// checks and limits, Tab among the fields, the lists' mappings and the sharpening slider; the
// eight thumbnails, the buttons and the squares; the copied input and its placeholder.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "files/file_dialogs.h"
#include "files/export_file.h"
#include "files/text_macros.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/one_shot_output.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/preferences.h"
#include "framework/settings_files.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/transformation_entries.h"
#include "transformations/geometry/export.h"
#include "transformations/transformation_window.h"

namespace
{

class geometry_windows_test : public control_test
{
protected:
    image *photo = nullptr;
    std::deque<int> answers; // to the Yes/No boxes, in order; then No

    static int answer_box(HWND, const char16_t *text, const char16_t *, UINT type, void *context)
    {
        auto *self = static_cast<geometry_windows_test *>(context);
        self->boxes.push_back(text);
        if (type != MB_YESNO)
            return IDOK;
        if (self->answers.empty())
            return IDNO;
        const int answer = self->answers.front();
        self->answers.pop_front();
        return answer;
    }

    void SetUp() override
    {
        control_test::SetUp();
        headless_set_message_box_hook(answer_box, this);
        frame_window = nullptr;
        batch_running = 0;
        preferences.image_size_warning = 3000;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    void make_photo(uint32_t type, int32_t width, int32_t height, double dpi = 300)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, type, width, height, dpi));
        fill_pattern(&photo->output, 5);
    }

    static image *open_window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

    static std::u16string text_of(image *made, int id)
    {
        char16_t text[200] = u"";
        GetWindowTextW(GetDlgItem(made->window, id), text, 200);
        return text;
    }

    static bool visible(image *made, int id) { return IsWindowVisible(GetDlgItem(made->window, id)); }

    static void type_into(image *made, int id, const char16_t *text)
    {
        SetWindowTextW(GetDlgItem(made->window, id), text);
        // The typing delay runs out.
        SendMessageW(made->window, WM_TIMER, 200, 0);
    }

    static void choose(image *made, int id, int index)
    {
        SendMessageW(made->window, popup_list_changed_message, id, index);
    }

    static std::u16string line_of(image *made) { return made->command_line ? made->command_line : u""; }

    static bool line_has(image *made, const std::u16string &key_and_value)
    {
        return (line_of(made) + u" ").find(u" " + key_and_value + u" ") != std::u16string::npos;
    }

    std::string take_boxes()
    {
        std::string text;
        for (const std::u16string &b : boxes)
            text += utf16_to_utf8(b) + "\n";
        boxes.clear();
        return text;
    }
};

} // namespace

// ---- Resize ----------------------------------------------------------------------------------

TEST_F(geometry_windows_test, resize_reads_typed_values_with_their_checks_and_limits)
{
    make_photo(pixel_type_rgb24, 300, 200);
    ASSERT_EQ(open_entry_of(u"resize")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(text_of(made, 102), u"300");
    EXPECT_EQ(text_of(made, 103), u"300") << "the resolution row";
    EXPECT_EQ(text_of(made, 120), u"300");
    EXPECT_EQ(text_of(made, 122), u"0.06");
    EXPECT_EQ(text_of(made, 123), u"1") << "inches";
    EXPECT_EQ(text_of(made, 126), u"0.18 MB");
    EXPECT_EQ(text_of(made, 127), u"1.5 : 1");

    // An expression is read as its value, and the field shows it.
    type_into(made, 102, u"1024*2");
    EXPECT_EQ(text_of(made, 102), u"2048");
    EXPECT_TRUE(line_has(made, u"pixel_w 2048"));
    EXPECT_EQ(text_of(made, 130), u"2048");
    EXPECT_EQ(text_of(made, 131), u"1365");
    EXPECT_EQ(made->output.width, 2048) << "previewed";
    EXPECT_EQ(take_boxes(), "");

    // Values that fail their test are reported and the field restored.
    for (const char16_t *bad : {u"1", u"abc"})
    {
        type_into(made, 102, bad);
        EXPECT_EQ(take_boxes(), "Illegal first input value: " + utf16_to_utf8(bad) + "\n");
        EXPECT_EQ(text_of(made, 102), u"2048");
        EXPECT_TRUE(line_has(made, u"pixel_w 2048"));
    }
    type_into(made, 103, u"-3");
    EXPECT_EQ(take_boxes(), "Illegal second input value: -3\n");
    EXPECT_EQ(text_of(made, 103), u"300");

    // Past the size limit: No refuses the value ...
    type_into(made, 102, u"4000");
    EXPECT_EQ(take_boxes(), "Image width exceeds 3000\nContinue anyway?\nIllegal first input value: 4000\n");
    EXPECT_TRUE(line_has(made, u"pixel_w 2048"));
    // ... Yes takes it, and the preview asks about the new size; No there brings back the
    // defaults.
    answers = {IDYES, IDNO};
    type_into(made, 102, u"4000");
    EXPECT_EQ(take_boxes(), "Image width exceeds 3000\nContinue anyway?\n"
                            "Output image dimensions are very large (4000 x 2667).\n\n Continue anyway?\n");
    EXPECT_TRUE(line_has(made, u"pixel_w 300"));
    EXPECT_EQ(text_of(made, 102), u"300");
    EXPECT_EQ(made->output.width, 300);
    answers = {IDYES, IDYES};
    type_into(made, 102, u"3100");
    EXPECT_EQ(take_boxes(), "Image width exceeds 3000\nContinue anyway?\n"
                            "Output image dimensions are very large (3100 x 2067).\n\n Continue anyway?\n");
    EXPECT_EQ(made->output.width, 3100);

    // Physical width at a new resolution, typed in centimetres.
    choose(made, 101, 3);
    choose(made, 105, 1);
    EXPECT_EQ(text_of(made, 113), u"Width");
    type_into(made, 103, u"100");
    type_into(made, 102, u"2.54");
    EXPECT_EQ(made->output.width, 100);
    EXPECT_EQ(made->output.resolution, 100);
    EXPECT_EQ(take_boxes(), "");

    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(made->output.width, 100);
}

TEST_F(geometry_windows_test, resize_tab_lists_and_sharpening)
{
    make_photo(pixel_type_gray8, 60, 40, 72);
    ASSERT_EQ(open_entry_of(u"resize")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);

    // Tab walks the visible fields in order and wraps; Shift+Tab goes back.
    struct tab_case
    {
        int set;
        int from;
        bool back;
        int to;
    } tabs[] = {
        {2, 102, false, 103}, {2, 103, false, 104}, {2, 104, false, 102}, {2, 102, true, 104},
        {0, 102, false, 103}, {0, 103, false, 102}, {7, 102, false, 102}, {7, 102, true, 102},
    };
    for (const tab_case &t : tabs)
    {
        choose(made, 101, t.set);
        SetFocus(GetDlgItem(made->window, t.from));
        SendMessageW(made->window, t.back ? tab_previous_field_message : tab_next_field_message, t.from, 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(made->window, t.to)) << t.set << " from " << t.from;
    }
    choose(made, 101, 2);
    EXPECT_TRUE(visible(made, 104));
    choose(made, 101, 7);
    EXPECT_EQ(text_of(made, 113), u"Memory (MB)");
    EXPECT_FALSE(visible(made, 103));

    // Without resampling, what is not offered there maps to its counterpart, and back.
    choose(made, 101, 16);
    choose(made, 100, 1);
    EXPECT_TRUE(line_has(made, u"set 3"));
    EXPECT_FALSE(visible(made, 110)) << "no method without resampling";
    EXPECT_FALSE(visible(made, 112));
    choose(made, 101, 15);
    choose(made, 100, 0);
    EXPECT_TRUE(line_has(made, u"set 14"));
    EXPECT_EQ(text_of(made, 102), u"100");
    EXPECT_EQ(take_boxes(), "");

    // The sharpening slider belongs to Bicubic.
    EXPECT_TRUE(visible(made, 112));
    choose(made, 110, 4);
    EXPECT_FALSE(visible(made, 112));
    choose(made, 110, 2);
    EXPECT_TRUE(visible(made, 112));
    EXPECT_EQ(text_of(made, 111), u"Sharpening: 16.7%");
    set_slider_values(GetDlgItem(made->window, 112), 5004, -1);
    SendMessageW(made->window, slider_moved_message, 112, 5004);
    EXPECT_EQ(text_of(made, 111), u"Sharpening: 50.0%");
    SendMessageW(made->window, slider_released_message, 112, 5004);
    EXPECT_TRUE(line_has(made, u"sharpen -1.25"));
    EXPECT_EQ(take_boxes(), "");

    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(headless_save_png(made->window, test_output_path("screenshots/resize_window.png").c_str(), true));
    SendMessageW(made->window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(open_window_image(), nullptr);
}

// ---- Rotate-Mirror ---------------------------------------------------------------------------

TEST_F(geometry_windows_test, rotate_mirror_buttons_squares_and_thumbnails)
{
    make_photo(pixel_type_rgb24, 90, 60);
    ASSERT_EQ(open_entry_of(u"rotref")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(line_of(made), u"rotref 0 orientation 0 batch_reset 0 mode 0 display 1");
    EXPECT_TRUE(same_rows(made->output, photo->output));

    // Clockwise after a mirror is the transverse.
    SendMessageW(made->window, image_bar_click_message, 100, 2);
    SendMessageW(made->window, image_bar_click_message, 100, 0);
    EXPECT_TRUE(line_has(made, u"orientation 7"));
    EXPECT_EQ(made->output.width, 60);
    EXPECT_EQ(made->output.height, 90);

    // The squares: two rows of four below the button row; a press on the one of code 2.
    const transformation_window *w = get_transformation_window(made->window);
    const int sp = w->font.spacing, size = 6 * w->font.button_size;
    const int top = 2 * sp + w->font.button_size;
    SendMessageW(made->window, WM_LBUTTONDOWN, 0, MAKELPARAM(sp + 2 * (size + sp) + size, top + size / 2));
    EXPECT_TRUE(line_has(made, u"orientation 2"));
    test_buffer turned;
    ASSERT_FALSE(rotate_pixel_buffer_180(&photo->output, turned.get()));
    EXPECT_TRUE(same_rows(made->output, turned.b));
    SendMessageW(made->window, WM_LBUTTONDOWN, 0, MAKELPARAM(sp + 3 * (size + sp) + size / 2, top + size + sp));
    EXPECT_TRUE(line_has(made, u"orientation 7"));

    UpdateWindow(made->window);
    pump();
    EXPECT_FALSE(
        headless_save_png(made->window, test_output_path("screenshots/rotate_mirror_window.png").c_str(), true));
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(made->output.width, 60);
}

// ---- Copy ------------------------------------------------------------------------------------

TEST_F(geometry_windows_test, copy_follows_its_chosen_input)
{
    make_photo(pixel_type_gray16, 30, 20);
    ASSERT_EQ(open_entry_of(u"copy")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent, image_root) << "a top-level image";
    EXPECT_EQ(made->input_count, 4);
    EXPECT_EQ(made->output.width, 320) << "the placeholder";
    EXPECT_EQ(line_of(made), u"copy 0 selection 0 display 1 sync_scroll 1");

    // A choice in the third selector fills that slot and makes it the copied one.
    HWND third = GetDlgItem(made->window, 103);
    set_image_select_choice(third, -1, 0, 0, photo);
    SendMessageW(made->window, image_select_changed_message, 103, 0);
    EXPECT_EQ(made->inputs[2], photo);
    EXPECT_EQ(std::u16string(made->input_captions[2]), u"Input 3");
    EXPECT_TRUE(line_has(made, u"selection 2"));
    EXPECT_TRUE(is_image_bar_button_down(GetDlgItem(made->window, 100), 2));
    EXPECT_TRUE(same_rows(made->output, photo->output));
    EXPECT_EQ(made->output.type, pixel_type_gray16);

    // The first button: its slot is empty, so the placeholder, though slot 3 holds an image.
    SendMessageW(made->window, image_bar_click_message, 100, 0);
    EXPECT_TRUE(line_has(made, u"selection 0"));
    EXPECT_EQ(made->output.width, 320);

    // The copied input deleted: its slot stays selected and the placeholder shows.
    SendMessageW(made->window, image_bar_click_message, 100, 2);
    EXPECT_EQ(made->output.width, 30);
    made->inputs[2] = nullptr;
    SendMessageW(made->window, input_removed_message, 2, 0);
    EXPECT_TRUE(line_has(made, u"selection 2"));
    EXPECT_EQ(made->output.width, 320);

    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(take_boxes(), "");
}

TEST_F(geometry_windows_test, copy_offers_synchronized_scrolling_and_a_file_of_its_selection_keeps_the_display)
{
    make_photo(pixel_type_rgb24, 30, 20);
    image *made = nullptr;
    ASSERT_FALSE(create_top_level_image(&made, 0, 0, 0, 4, bypass_top_level, u"Copy"));
    replace_text(&made->command_line, u"copy 0 selection 1 display 2 sync_scroll 0");
    arg_list args;
    split_args(&args, made->command_line);
    ASSERT_EQ(open_entry_of(u"copy")(made, args.count, args.tokens), 0);
    free_args(&args);
    HWND window = made->window;
    ASSERT_NE(window, nullptr);
    // The toggle is there, shown in Before and After, and up for sync_scroll 0.
    HWND sync = GetDlgItem(window, 63);
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(IsWindowVisible(sync));
    EXPECT_FALSE(is_image_bar_button_down(sync, 0));
    set_image_bar_button_down(sync, 0, true);
    SendMessageW(window, image_bar_click_message, 63, 0);
    EXPECT_TRUE(line_has(made, u"sync_scroll 1"));
    set_image_bar_button_down(sync, 0, false);
    SendMessageW(window, image_bar_click_message, 63, 0);
    EXPECT_TRUE(line_has(made, u"sync_scroll 0"));

    // A settings file holding only the selection.
    ASSERT_FALSE(save_settings_file(u"copy 0 selection 3", u"Previous", u"Copy", u".copy", nullptr));
    SendMessageW(window, WM_COMMAND, 57, 0);
    EXPECT_TRUE(line_has(made, u"selection 3")) << utf16_to_utf8(line_of(made));
    EXPECT_TRUE(line_has(made, u"display 2")) << utf16_to_utf8(line_of(made));
    EXPECT_TRUE(line_has(made, u"sync_scroll 0")) << utf16_to_utf8(line_of(made));
    // The loaded selection is a change of settings, which Cancel asks about.
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
    EXPECT_EQ(take_boxes(), "Abandon changes to settings?\n");
}

// ---- Export ----------------------------------------------------------------------------------

TEST_F(geometry_windows_test, export_size_fields_read_expressions_in_their_units_within_limits)
{
    make_photo(pixel_type_rgb24, 400, 200, 100);
    ASSERT_EQ(open_entry_of(u"export")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    // Long side 1000 pixels at 100 dpi: the length field, its resolution, no box fields.
    EXPECT_TRUE(visible(made, 109));
    EXPECT_FALSE(visible(made, 110));
    EXPECT_FALSE(visible(made, 112));
    EXPECT_EQ(text_of(made, 109), u"1000");
    EXPECT_EQ(text_of(made, 114), u"100");
    auto type_size = [made](int id, const char16_t *text)
    {
        SetWindowTextW(GetDlgItem(made->window, id), text);
        SendMessageW(made->window, WM_TIMER, 250, 0);
    };
    type_size(109, u"100*3");
    EXPECT_TRUE(line_has(made, u"length 300"));
    EXPECT_EQ(made->output.width, 300) << "previewed";
    // Inches: the typed value times the resolution; the field shows inches again.
    choose(made, 113, 1);
    EXPECT_EQ(text_of(made, 109), u"3");
    type_size(109, u"2.5");
    EXPECT_TRUE(line_has(made, u"length 250"));
    // A new resolution keeps the pixels and shows the new physical size.
    type_size(114, u"50");
    EXPECT_TRUE(line_has(made, u"length 250"));
    EXPECT_EQ(text_of(made, 109), u"5");
    // Limits: 0 or less gives 2 pixels, more than 100,000 gives 100,000 (without resampling,
    // so that the preview stays small).
    SendMessageW(GetDlgItem(made->window, 107), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(made->window, WM_COMMAND, 107, (LPARAM)GetDlgItem(made->window, 107));
    ASSERT_TRUE(line_has(made, u"resample 0"));
    for (const auto &c : {std::pair{u"-5", u"length 2"}, std::pair{u"5000", u"length 100000"}})
    {
        type_size(109, c.first);
        EXPECT_TRUE(line_has(made, c.second)) << utf16_to_utf8(line_of(made));
    }
    type_size(109, u"abc");
    EXPECT_EQ(take_boxes(), "Illegal number: abc\n");
    EXPECT_TRUE(line_has(made, u"length 100000"));
    // Megapixels and a box show their own fields.
    choose(made, 108, 6);
    EXPECT_TRUE(visible(made, 112));
    EXPECT_FALSE(visible(made, 109));
    type_size(112, u"2.5");
    EXPECT_TRUE(line_has(made, u"area 2.5"));
    choose(made, 108, 4);
    EXPECT_TRUE(visible(made, 110));
    EXPECT_TRUE(visible(made, 111));
    // The folder row shows its folder only away from "Original"; the name only for Sequence.
    EXPECT_FALSE(visible(made, 126));
    choose(made, 118, 1);
    EXPECT_TRUE(visible(made, 126));
    EXPECT_EQ(text_of(made, 126), u"Click Folder Button to Select");
    EXPECT_FALSE(visible(made, 128));
    choose(made, 103, 2);
    EXPECT_TRUE(visible(made, 128));
    EXPECT_EQ(text_of(made, 127), u"First Filename:");
    SetWindowTextW(GetDlgItem(made->window, 128), u"Trip");
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_TRUE(line_has(made, u"first_file_name \u2033Trip\u2033"));
    EXPECT_EQ(take_boxes(), "");
}

// The size row: "Resize " and "Resample " stand in static texts left of their boxes, which carry
// no text, "To:" before the length, and the units and dimension lists have no label; all on one
// line in that order, and each control still changes its setting.
TEST_F(geometry_windows_test, export_size_row_names_its_boxes_beside_them_and_its_lists_by_nothing)
{
    make_photo(pixel_type_rgb24, 400, 200, 100);
    ASSERT_EQ(open_entry_of(u"export")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    auto rect = [](HWND c)
    {
        RECT r{};
        GetWindowRect(c, &r);
        return r;
    };
    auto class_of = [](HWND c)
    {
        char16_t name[32] = u"";
        GetClassNameW(c, name, 32);
        return std::u16string(name);
    };
    struct found_static
    {
        const char16_t *text;
        HWND found;
    };
    auto static_with = [&](const char16_t *text)
    {
        found_static f{text, nullptr};
        EnumChildWindows(
            window,
            [](HWND c, LPARAM p)
            {
                auto *f = reinterpret_cast<found_static *>(p);
                char16_t name[32] = u"", t[64] = u"";
                GetClassNameW(c, name, 32);
                GetWindowTextW(c, t, 64);
                if (is_same_text_nocase(name, u"static") && std::u16string(t) == f->text)
                    f->found = c;
                return f->found ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.found;
    };
    for (const auto &c : {std::pair{u"Resize ", 106}, std::pair{u"Resample ", 107}, std::pair{u"To:", 109}})
    {
        SCOPED_TRACE(utf16_to_utf8(c.first));
        HWND label = static_with(c.first);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(IsWindowVisible(label));
        const RECT l = rect(label), control = rect(GetDlgItem(window, c.second));
        EXPECT_LE(l.right, control.left);
        EXPECT_LT(l.top, control.bottom);
        EXPECT_GT(l.bottom, control.top);
    }
    for (int id : {106, 107})
    {
        HWND box = GetDlgItem(window, id);
        EXPECT_TRUE(is_same_text_nocase(class_of(box).c_str(), u"button")) << id;
        EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & 0xF, BS_AUTOCHECKBOX) << id;
        EXPECT_EQ(text_of(made, id), u"") << id;
    }
    for (int id : {113, 108})
    {
        const popup_list *list = get_popup_list(GetDlgItem(window, id));
        ASSERT_NE(list, nullptr) << id;
        EXPECT_EQ(list->items[0], 0) << id << ": a label";
        EXPECT_EQ(list->label_width, 0) << id;
    }
    int last_left = -1;
    const LONG line_top = rect(GetDlgItem(window, 106)).top;
    for (int id : {106, 107, 109, 113, 108, 114})
    {
        const RECT r = rect(GetDlgItem(window, id));
        EXPECT_GT(int(r.left), last_left) << id;
        EXPECT_EQ(r.top, line_top) << id;
        last_left = int(r.left);
    }

    auto click = [window](int id, bool checked)
    {
        SendMessageW(GetDlgItem(window, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(window, WM_COMMAND, WPARAM(id), (LPARAM)GetDlgItem(window, id));
    };
    click(106, false);
    EXPECT_TRUE(line_has(made, u"resize 0")) << utf16_to_utf8(line_of(made));
    for (int id : {107, 108, 109, 113, 114})
        EXPECT_FALSE(visible(made, id)) << id;
    EXPECT_FALSE(IsWindowVisible(static_with(u"Resample ")));
    EXPECT_TRUE(IsWindowVisible(static_with(u"Resize ")));
    click(106, true);
    EXPECT_TRUE(line_has(made, u"resize 1"));
    EXPECT_TRUE(visible(made, 108));
    // Pixels always resample; in millimetres the box may be cleared.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, 107)));
    choose(made, 113, 3);
    EXPECT_TRUE(line_has(made, u"units 3"));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 107)));
    click(107, false);
    EXPECT_TRUE(line_has(made, u"resample 0"));
    EXPECT_FALSE(visible(made, 114));
    choose(made, 113, 0);
    EXPECT_TRUE(line_has(made, u"resample 1")) << "pixels resample";
    EXPECT_EQ(SendMessageW(GetDlgItem(window, 107), BM_GETCHECK, 0, 0), BST_CHECKED);
    choose(made, 108, 1);
    EXPECT_TRUE(line_has(made, u"dimension 1"));
    EXPECT_EQ(made->output.height, 1000) << "tall";
    EXPECT_EQ(take_boxes(), "");
}

// File > Export...: the short button row; OK writes once (the batch counter starts again) and
// the temporary Export image goes with the window; "Output Image Only" keeps it in the tree; the
// tree's own OK closes the window without writing.
TEST_F(geometry_windows_test, one_shot_export_writes_once_and_goes_with_its_window)
{
    make_photo(pixel_type_rgb24, 400, 200, 100);
    temp_folder out;
    static std::u16string chosen_folder;
    chosen_folder = utf8_to_utf16(out.path);
    file_dialog_answer_hook = [](const char16_t *, char16_t *path, size_t size)
    {
        copy_text(chosen_folder.c_str(), path, size - 1);
        return false;
    };
    auto files = [&out]
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(out.path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto open_one_shot = [this]
    {
        EXPECT_EQ(export_from_file_menu(photo), 0);
        image *made = open_window_image();
        EXPECT_NE(made, nullptr);
        EXPECT_TRUE(one_shot_output_open);
        return made;
    };

    image *made = open_one_shot();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(visible(made, 121)) << "no Write File button";
    EXPECT_FALSE(visible(made, button_apply));
    choose(made, 118, 1); // Custom folder
    SendMessageW(made->window, image_bar_click_message, 120, 0);
    EXPECT_EQ(text_of(made, 126), chosen_folder);
    choose(made, 103, 2); // Sequence
    SetWindowTextW(GetDlgItem(made->window, 128), u"Trip");
    export_file_counter = 4;
    SendMessageW(made->window, WM_COMMAND, button_ok, (LPARAM)GetDlgItem(made->window, button_ok));
    pump();
    EXPECT_EQ(files(), std::vector<std::string>{"Trip 1.jpg"});
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(photo->child_count, 0) << "the Export image went with the window";
    EXPECT_FALSE(one_shot_output_open);
    EXPECT_TRUE(has_previous_settings_file(u"Export", u".export"));

    // The program's own OK (a move in the tree) writes nothing.
    made = open_one_shot();
    ASSERT_NE(made, nullptr);
    SendMessageW(made->window, WM_COMMAND, button_ok, program_ok_request);
    pump();
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(photo->child_count, 0);
    EXPECT_EQ(files().size(), 1u);
    EXPECT_FALSE(one_shot_output_open);

    // "Output Image Only" turns it into an ordinary Export image that stays.
    made = open_one_shot();
    ASSERT_NE(made, nullptr);
    choose(made, 100, 2);
    SendMessageW(made->window, WM_COMMAND, button_ok, (LPARAM)GetDlgItem(made->window, button_ok));
    pump();
    EXPECT_EQ(open_window_image(), nullptr);
    ASSERT_EQ(photo->child_count, 1);
    EXPECT_EQ(std::u16string(photo->children[0]->caption), u"Export");
    EXPECT_EQ(photo->children[0]->output.width, 1000);
    EXPECT_FALSE(one_shot_output_open);
    EXPECT_EQ(files().size(), 1u);
    file_dialog_answer_hook = nullptr;
}

// The Fill Color swatch stands beside the box only for "fill bounding box" and pads the
// preview; Macro... (Template only) puts the chosen name's token in place of the selection; the
// Settings menu says when files are written.
TEST_F(geometry_windows_test, export_fill_color_pads_macro_inserts_a_token_and_settings_choose_when_to_write)
{
    make_photo(pixel_type_rgb24, 400, 200, 100);
    ASSERT_EQ(open_entry_of(u"export")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(visible(made, 124));
    choose(made, 108, 5); // fill bounding box, 1000 x 800 by default
    ASSERT_TRUE(visible(made, 124));
    SendMessageW(made->window, color_changed_message, 124, 50 << 16 | 100 << 8 | 200);
    EXPECT_TRUE(line_has(made, u"pad_color 3264c8")) << utf16_to_utf8(line_of(made));
    ASSERT_EQ(made->output.width, 1000);
    ASSERT_EQ(made->output.height, 800);
    const uint8_t *corner = px8(made->output, 0, 0);
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}), (std::vector<int>{50, 100, 200}));

    EXPECT_FALSE(visible(made, 125));
    choose(made, 103, 2); // Sequence: a first name, no macros
    EXPECT_FALSE(visible(made, 125));
    choose(made, 103, 3); // Template
    ASSERT_TRUE(visible(made, 125));
    EXPECT_EQ(text_of(made, 127), u"Template:");
    HWND name = GetDlgItem(made->window, 128);
    SetWindowTextW(name, u"Trip NAME");
    SendMessageW(name, EM_SETSEL, 5, 9);
    headless_key(VK_DOWN, true);
    headless_key(VK_DOWN, false);
    headless_key(VK_RETURN, true);
    headless_key(VK_RETURN, false);
    SendMessageW(made->window, WM_COMMAND, 125, (LPARAM)GetDlgItem(made->window, 125));
    EXPECT_EQ(text_of(made, 128), u"Trip \u27ea" + std::u16string(text_macro_names[0]) + u"\u27eb");
    // The Settings menu's last two items: export during scripts too, or in batches only.
    for (const auto &c : {std::pair{201, u"execute 1"}, std::pair{200, u"execute 0"}})
    {
        SendMessageW(made->window, WM_COMMAND, WPARAM(c.first), 0);
        EXPECT_TRUE(line_has(made, c.second)) << utf16_to_utf8(line_of(made));
    }
    SendMessageW(made->window, WM_COMMAND, button_ok, 1);
    EXPECT_TRUE(line_has(made, u"file_name 3")) << utf16_to_utf8(line_of(made));
    EXPECT_NE(line_of(made).find(u"first_file_name \u2033Trip \u27ea"), std::u16string::npos);
    EXPECT_EQ(take_boxes(), "");
}
