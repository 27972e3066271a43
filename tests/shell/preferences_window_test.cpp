// The Preferences and Theme windows: what each control shows and stores, OK with its question,
// Cancel restoring the values the window opened with, Reset, and the windows it opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/color_swatch.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/save_dialogs.h"
#include "files/file_dialogs.h"
#include "shell/font_size_window.h"
#include "shell/preferences_window.h"
#include "shell/theme_window.h"
#include "tests/shell/frame_command_fixture.h"
#include "tests/shell/shell_window_steps.h"
#include "tests/support/test_output.h"

namespace
{

// Opens the Preferences window through the frame's menu command and reads its popup lists by
// control id. Lookups go through the global preferences_window instead of a kept handle, so they
// still work after a test closes the window and opens it again.
class preferences_window_test : public frame_command_test
{
protected:
    modal_steps steps;
    void SetUp() override
    {
        frame_command_test::SetUp();
        init_popup_window_list();
        link_interface_bitmaps(settings);
    }
    void TearDown() override
    {
        // The hook is a global. Clearing it here, not in the test that sets it, also covers a test
        // that an ASSERT ended early, since gtest still runs TearDown then.
        file_dialog_answer_hook = nullptr;
        frame_command_test::TearDown();
    }

    HWND open()
    {
        command(1022);
        // ASSERT cannot be used in a function that returns a value, so a failure is only recorded
        // here. A caller can test HasFailure() and leave before it uses a null window.
        EXPECT_NE(preferences_window, nullptr);
        return preferences_window;
    }
    int selected(int id)
    {
        popup_list *list = get_popup_list(GetDlgItem(preferences_window, id));
        return list ? list->selected : -100;
    }
    std::u16string selected_text(int id)
    {
        char16_t text[100];
        get_popup_list_text(GetDlgItem(preferences_window, id), text, 100);
        return text;
    }
    bool saved_file_exists() { return std::filesystem::exists(settings.file("Preferences/Settings.Preferences")); }
};

const char16_t *answer_theme_path = nullptr;
bool answer_theme_dialog(const char16_t *, char16_t *path, size_t)
{
    // True means that no file was chosen and path is left alone; false means that path now holds
    // the answer.
    if (!answer_theme_path)
        return true;
    copy_text(answer_theme_path, path, max_path_length);
    return false;
}

} // namespace

TEST_F(preferences_window_test, ok_without_a_change_asks_nothing_and_writes_no_preferences)
{
    HWND window = open();
    // A second command with the window open must find the same window: the handle stays and the
    // count stays at one.
    command(1022);
    EXPECT_EQ(preferences_window, window);
    EXPECT_EQ(get_popup_window_count(), 1);
    EXPECT_TRUE(std::filesystem::exists(settings.file("Preferences/Settings.Temp")));
    click_button(window, IDOK);
    EXPECT_EQ(preferences_window, nullptr);
    EXPECT_TRUE(take_boxes().empty());
    EXPECT_FALSE(saved_file_exists());
    EXPECT_EQ(get_popup_window_count(), 0);
}

TEST_F(preferences_window_test, popups_show_and_store_their_fields_by_formula)
{
    // The field is set before opening because the lists take their selection from the preferences
    // as the window is built. Delays go in steps of 500 from item 0, so 2000 is item 2000 / 500 -
    // 1 = 3.
    preferences.text_delay = 2000;
    HWND window = open();
    if (HasFailure())
        return;
    EXPECT_EQ(selected(preferences_text_delay_id), 3);
    EXPECT_EQ(selected_text(preferences_text_delay_id), u"2 sec");
    EXPECT_EQ(selected(preferences_highlight_id), 1);
    EXPECT_EQ(selected_text(preferences_highlight_id), u"255");
    EXPECT_EQ(selected(preferences_shadow_id), 1);
    EXPECT_EQ(selected(preferences_recent_count_id), 9);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(window, preferences_progress_threshold_id)), 10);

    struct popup_case
    {
        int id;
        int index;
        int32_t *field;
        int stored;
    };
    // Item i stores (i + 1) * 500 for the delay, 256 - i for the highlights, i - 1 for the shadows
    // and i + 1 for the recent count, so highlight item 32 gives 224 and shadow item 0 gives -1.
    // The last three rows store the index itself.
    const popup_case cases[] = {
        {preferences_text_delay_id, 0, &preferences.text_delay, 500},
        {preferences_text_delay_id, 9, &preferences.text_delay, 5000},
        {preferences_highlight_id, 0, &preferences.highlight_threshold, 256},
        {preferences_highlight_id, 32, &preferences.highlight_threshold, 224},
        {preferences_shadow_id, 0, &preferences.shadow_threshold, -1},
        {preferences_shadow_id, 1, &preferences.shadow_threshold, 0},
        {preferences_recent_count_id, 0, &preferences.recent_files_count, 1},
        {preferences_units_id, 2, &preferences.default_units, 2},
        {preferences_script_images_id, 8, &preferences.script_images, 8},
        {preferences_on_startup_id, 1, &preferences.restore_workspace, 1},
    };
    for (const popup_case &c : cases)
    {
        choose_item(window, c.id, c.index);
        EXPECT_EQ(*c.field, c.stored) << "control " << c.id << " item " << c.index;
    }
    // The threshold lists label every item with the value it stores.
    set_popup_list_selection(GetDlgItem(window, preferences_highlight_id), 32);
    EXPECT_EQ(selected_text(preferences_highlight_id), u"224");
    set_popup_list_selection(GetDlgItem(window, preferences_shadow_id), 33);
    EXPECT_EQ(selected_text(preferences_shadow_id), u"32");

    // The field counts in millions while the preference holds the full number, so 25 becomes
    // 25000000.
    SendMessageW(window, integer_changed_message, preferences_progress_threshold_id, 25);
    EXPECT_EQ(preferences.progress_threshold, 25000000);
    EXPECT_TRUE(preferences_modified);

    // A value no item stands for shows a real item.
    DestroyWindow(window);
    // By the 500 step formula this would be item 198, far past item 9, which stands for 5000. The
    // selection is held at 9.
    preferences.text_delay = 99999;
    open();
    EXPECT_EQ(selected(preferences_text_delay_id), 9);
}

TEST_F(preferences_window_test, typed_border_width_counts_at_ok_and_yes_saves_it)
{
    HWND window = open();
    if (HasFailure())
        return;
    HWND field = GetDlgItem(window, preferences_border_width_id);
    integer_control *state = get_integer_control_state(field);
    ASSERT_NE(state, nullptr);
    SetWindowTextW(state->edit, u"42");
    // The edit control's notification is sent by hand to its parent field. It marks the text as
    // pending; the number has to reach preferences.border_width when OK is pressed, without the
    // field losing the focus first.
    SendMessageW(field, WM_COMMAND, MAKEWPARAM(integer_edit_id, EN_UPDATE), (LPARAM)state->edit);
    ASSERT_TRUE(state->text_pending);
    answers = {IDYES};
    click_button(window, IDOK);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Save modified preferences for next session?"});
    EXPECT_EQ(preferences.border_width, 42);
    ASSERT_TRUE(saved_file_exists());
    // The width is stored on the border_color line, straight after the keyword. The trailing space
    // keeps a number such as 420 from passing.
    EXPECT_NE(read_bytes(settings.file("Preferences/Settings.Preferences")).find("border_color 42 "),
              std::string::npos);
    EXPECT_EQ(preferences_window, nullptr);
}

TEST_F(preferences_window_test, cancel_keeps_the_window_on_a_cancelled_question_and_restores_on_cancel)
{
    // The saved file holds another border colour than the one in force.
    preferences.border_color[0] = 10;
    // Three different values tell the outcomes apart: 10 in the saved file, 20 in force when the
    // window opens and 1 after the edit. A Cancel that reloaded the file would end at 10 instead
    // of 20.
    save_preferences(false);
    preferences.border_color[0] = 20;
    HWND window = open();
    if (HasFailure())
        return;
    // Windows packs a colour as 0x00BBGGRR, so the low byte 1 is red and goes to element 0, and 3
    // is blue and goes to element 2.
    SendMessageW(window, color_changed_message, preferences_border_color_id, 0x00030201);
    EXPECT_EQ(preferences.border_color[0], 1);
    EXPECT_EQ(preferences.border_color[2], 3);
    answers = {IDCANCEL};
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(preferences_window, window);
    EXPECT_EQ(take_boxes().size(), 1u);

    // Character 27 is Escape. It acts as the window's Cancel: no question, the red of 20 comes
    // back and Settings.Temp is removed.
    SendMessageW(window, WM_CHAR, 27, 0);
    EXPECT_EQ(preferences_window, nullptr);
    EXPECT_TRUE(take_boxes().empty());
    EXPECT_EQ(preferences.border_color[0], 20);
    EXPECT_FALSE(std::filesystem::exists(settings.file("Preferences/Settings.Temp")));
}

TEST_F(preferences_window_test, reset_shows_the_saved_values_in_both_columns)
{
    preferences.silent = 1;
    preferences.version_separator = 1;
    preferences.image_size_warning = 500;
    save_preferences(false);
    HWND window = open();
    if (HasFailure())
        return;
    choose_item(window, preferences_silent_id, 0);
    choose_item(window, preferences_version_numbers_id, 0);
    SendMessageW(window, integer_changed_message, preferences_size_warning_id, 777);
    // The messages above changed the preferences; these calls change what the controls show. With
    // both away from the saved values, the checks below pass only if Reset reloads the fields and
    // also updates the controls.
    set_popup_list_selection(GetDlgItem(window, preferences_silent_id), 0);
    set_popup_list_selection(GetDlgItem(window, preferences_version_numbers_id), 0);
    set_integer_control_value(GetDlgItem(window, preferences_size_warning_id), 777);

    answers = {IDCANCEL};
    click_button(window, preferences_reset_id);
    EXPECT_EQ(preferences.silent, 0);
    answers = {IDOK};
    click_button(window, preferences_reset_id);
    EXPECT_EQ(take_boxes(), (std::vector<std::u16string>{u"Reset preferences to last saved settings?",
                                                         u"Reset preferences to last saved settings?"}));
    EXPECT_FALSE(preferences_modified);
    EXPECT_EQ(preferences.silent, 1);
    EXPECT_EQ(selected(preferences_silent_id), 1);
    EXPECT_EQ(selected(preferences_version_numbers_id), 1);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(window, preferences_size_warning_id)), 500);
    // Reset cleared the modified flag, so OK has nothing to ask about.
    click_button(window, IDOK);
    EXPECT_TRUE(take_boxes().empty());
}

TEST_F(preferences_window_test, default_file_save_options_open_from_the_window)
{
    HWND window = open();
    if (HasFailure())
        return;
    std::u16string caption;
    // The options dialog is modal, so the click that opens it returns only once it is closed. The
    // step runs while it is open and must end by pressing a button; the caption is copied out
    // because the window is gone afterwards.
    steps.steps = {[&](HWND d)
                   {
                       caption = window_text(d);
                       choose_item(d, tiff_compression_id, 2);
                       click_button(d, IDOK);
                   }};
    steps.install();
    const int32_t before = preferences.tiff_options.compression;
    click_button(window, preferences_save_options_id);
    EXPECT_EQ(caption, u"Default File Save Options");
    EXPECT_TRUE(preferences_modified);
    EXPECT_NE(preferences.tiff_options.compression, before);

    steps.steps = {[&](HWND d) { click_button(d, IDCANCEL); }};
    // The first run has moved past its single step, so the position goes back to the start for the
    // new list.
    steps.next = 0;
    preferences_modified = false;
    click_button(window, preferences_save_options_id);
    EXPECT_FALSE(preferences_modified);
}

TEST_F(preferences_window_test, screenshot_of_the_window)
{
    HWND window = open();
    if (HasFailure())
        return;
    RECT client;
    GetClientRect(window, &client);
    // Both columns fit inside the client area.
    for (int id : {preferences_recent_place_id, preferences_tablet_id, preferences_curve_options_id})
    {
        const RECT r = get_child_rect(GetDlgItem(window, id));
        EXPECT_LE(r.right, client.right) << id;
        EXPECT_LE(r.bottom, client.bottom) << id;
    }
    pump();
    EXPECT_FALSE(headless_save_png(window, screenshot_path("preferences_window.png").c_str(), true));
}

TEST_F(preferences_window_test, theme_and_font_windows_open_once_and_close_with_it)
{
    HWND window = open();
    if (HasFailure())
        return;
    click_button(window, preferences_theme_id);
    HWND theme_first = theme_window;
    ASSERT_NE(theme_first, nullptr);
    click_button(window, preferences_theme_id);
    EXPECT_EQ(theme_window, theme_first);
    click_button(window, preferences_font_id);
    ASSERT_NE(font_size_window, nullptr);
    EXPECT_EQ(get_popup_window_count(), 3);

    // An unsaved theme change is undone when the Preferences window closes.
    SendMessageW(theme_window, color_changed_message, 204, 0x000A0B0C);
    EXPECT_EQ(theme.workspace_background.r, 0x0C);
    EXPECT_TRUE(theme_modified);
    // OK in Preferences does not keep the edit made in the Theme window: red goes from 12 back to
    // 64.
    click_button(window, IDOK);
    EXPECT_EQ(theme_window, nullptr);
    EXPECT_EQ(font_size_window, nullptr);
    EXPECT_EQ(theme.workspace_background.r, 64);
    EXPECT_EQ(get_popup_window_count(), 0);
}

TEST_F(preferences_window_test, theme_window_edits_loads_and_keeps_on_ok)
{
    open_theme();
    ASSERT_NE(theme_window, nullptr);
    HWND window = theme_window;
    click_button(window, theme_border_follows_id);
    EXPECT_EQ(theme.thumbnail_border_same_as_image, 1);
    EXPECT_EQ(IsDlgButtonChecked(window, theme_border_follows_id), (UINT)BST_CHECKED);

    // The file names one colour only. The border flag set above must still fall back to 0, so a
    // load does not simply lay the file's lines over the current theme.
    write_bytes(settings.file("mine.theme"), "Theme 1.0\r\nmenu_text 1 2 3\r\nend\r\n");
    // Kept in a named string because answer_theme_path stores just its address.
    const std::u16string path = settings.wide_file("mine.theme");
    answer_theme_path = path.c_str();
    file_dialog_answer_hook = answer_theme_dialog;
    click_button(window, theme_load_id);
    EXPECT_FALSE(theme_modified);
    EXPECT_EQ(theme.menu_text.g, 2);
    EXPECT_EQ(theme.thumbnail_border_same_as_image, 0);
    color_swatch *swatch = get_color_swatch(GetDlgItem(window, 251));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->color, 0x00030201u);
    EXPECT_EQ(IsDlgButtonChecked(window, theme_border_follows_id), (UINT)BST_UNCHECKED);

    SendMessageW(window, color_changed_message, 300, 0x00112233);
    // No skips saving but keeps the theme in force: both the swatch edit and the colour from the
    // loaded file are still there after the window closes.
    answers = {IDNO};
    click_button(window, theme_ok_id);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Save Changes?"});
    EXPECT_EQ(theme_window, nullptr);
    EXPECT_EQ(theme.quick_pick_background.r, 0x33);
    EXPECT_EQ(theme.menu_text.b, 3);
}
