// The shell's small dialogs: About with its facts about the machine, the Font Size window, and
// "Move to:" choosing the side branch an image moved down heads.
#include <gtest/gtest.h>

#include "controls/interface_bitmaps.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "image/strip_runner.h"
#include "image/tree_move.h"
#include "shell/about_box.h"
#include "shell/font_size_window.h"
#include "shell/move_to_dialog.h"
#include "shell/tool_window_parts.h"
#include "foundation/strings.h"
#include "tests/shell/frame_command_fixture.h"
#include "tests/shell/shell_window_steps.h"
#include "tests/support/test_output.h"

namespace
{

// A test fills steps.steps and installs the hook before it issues the command, because the command
// stays in the dialog's modal loop until a step closes the dialog. The fixture owns steps since
// the idle hook holds a pointer to it.
class shell_dialogs_test : public frame_command_test
{
protected:
    modal_steps steps;
    void SetUp() override
    {
        frame_command_test::SetUp();
        init_popup_window_list();
        link_interface_bitmaps(settings);
    }
};

} // namespace

TEST_F(shell_dialogs_test, about_box_states_version_display_and_thread_count)
{
    // The second rectangle is 40 pixels shorter than the first, so the expected 3840 x 2160 shows
    // that the line reports the whole monitor and not its work area.
    const headless_monitor big{{0, 0, 3840, 2160}, {0, 0, 3840, 2120}, 96};
    headless_set_monitors(&big, 1);
    std::vector<std::u16string> lines;
    steps.steps = {[&](HWND d)
                   {
                       for (int i = 0; i < about_line_count; i++)
                           lines.push_back(item_text(d, about_first_line_id + i));
                       EXPECT_FALSE(headless_save_png(d, screenshot_path("about_box.png").c_str(), true));
                       SendMessageW(d, WM_CLOSE, 0, 0);
                   }};
    steps.install();
    command(1600);
    // An assertion, as the indexing below reads up to lines[12] and the vector stays empty when
    // the step never ran.
    ASSERT_EQ(lines.size(), size_t(about_line_count));
    EXPECT_EQ(lines[0], u"Lumora 8.0.582");
    EXPECT_EQ(lines[9], u"Display: 3840 x 2160 @ 24-bits/pixel");
    EXPECT_EQ(lines[10], u"Threads: " + utf8_to_utf16(std::to_string(get_processor_count())));
    EXPECT_EQ(lines[12].rfind(u"Memory Load: ", 0), 0u);
    EXPECT_EQ(lines[12].back(), u'%');
    EXPECT_EQ(get_popup_window_count(), 0);
}

TEST_F(shell_dialogs_test, about_box_rebuilds_its_lines_at_a_new_dpi)
{
    int height_before = 0, height_after = 0;
    // The dpi change and the reading after it are separate steps, so that the dialog can rebuild
    // between two idle turns. Both heights begin at 0, so the last comparison also fails if no
    // step ran.
    steps.steps = {[&](HWND d)
                   {
                       height_before = get_child_rect(GetDlgItem(d, about_first_line_id)).bottom;
                       headless_set_monitor_dpi(0, 192);
                   },
                   [&](HWND d)
                   {
                       height_after = get_child_rect(GetDlgItem(d, about_first_line_id)).bottom;
                       EXPECT_EQ(item_text(d, about_first_line_id), u"Lumora 8.0.582");
                       EndDialog(d, 0);
                   }};
    steps.install();
    open_about();
    EXPECT_GT(height_after, height_before);
}

TEST_F(shell_dialogs_test, font_size_window_edits_copies_and_stores_them_on_close)
{
    session.font_scale = 1.0;
    session.font_face_index = 5;
    EXPECT_FALSE(open_font_size());
    HWND window = font_size_window;
    ASSERT_NE(window, nullptr);
    // Opening again while the window is up keeps the one already there, so the popup count stays
    // at 1.
    EXPECT_FALSE(open_font_size());
    EXPECT_EQ(font_size_window, window);
    EXPECT_EQ(get_popup_window_count(), 1);
    EXPECT_EQ(item_text(window, font_size_text_id), u"100.0%");
    int value = 0;
    get_slider_values(GetDlgItem(window, font_size_slider_id), &value, nullptr);
    // The slider maps 0 to 10008 linearly onto 50% to 200%: 3336 is a third of the way, 50 + 150 /
    // 3 = 100%, and 5004 is half way, 50 + 75 = 125%.
    EXPECT_EQ(value, 3336);

    struct slider_case
    {
        int value;
        const char16_t *text;
    };
    for (const slider_case &c : {slider_case{0, u"50.0%"}, {5004, u"125.0%"}, {10008, u"200.0%"}})
    {
        SendMessageW(window, slider_moved_message, font_size_slider_id, pack_slider_values(c.value, -1));
        EXPECT_EQ(item_text(window, font_size_text_id), c.text);
    }
    // Back at the scale it opened with, so closing finds nothing changed and shows no box.
    SendMessageW(window, slider_moved_message, font_size_slider_id, pack_slider_values(3336, -1));
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(take_boxes().empty());
    EXPECT_EQ(font_size_window, nullptr);

    // The close cleared the pointer, so this makes a new window. Only the face changes now, from 5
    // to 6; the close stores its index and name in the session and shows the notice.
    open_font_size();
    choose_item(font_size_window, font_size_face_id, 6);
    SendMessageW(font_size_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(take_boxes(), std::vector<std::u16string>{u"Font changes will take effect on the next Lumora session"});
    EXPECT_EQ(session.font_face_index, 6);
    EXPECT_EQ(std::u16string(session.font_face_name), u"Verdana");
    EXPECT_EQ(get_popup_window_count(), 0);
}

TEST_F(shell_dialogs_test, move_to_lists_the_branches_and_moves_into_the_chosen_one)
{
    image *t = top();
    image *a = after(t);
    image *x = after(a);
    // The chain is now t, a, x, splitter, with two branches below the splitter. Moving x down has
    // to pick one of them, which is what the dialog asks.
    image *splitter = splitter_after(x);
    ASSERT_TRUE(splitter && splitter->child_count == 2);
    copy_text(u"Left", splitter->children[0]->caption, 10);
    copy_text(u"Right", splitter->children[1]->caption, 10);
    image *second_branch = splitter->children[1];

    // Cancel leaves the tree alone; OK after choosing the second branch moves the image there.
    std::vector<std::u16string> items;
    // One step for each of the two commands below: modal_steps keeps its position between dialogs,
    // so the first dialog is cancelled and the second is answered with OK.
    steps.steps = {[&](HWND d)
                   {
                       popup_list *list = get_popup_list(GetDlgItem(d, move_to_list_id));
                       ASSERT_NE(list, nullptr);
                       for (int i = 0; i < list->item_count; i++)
                       {
                           set_popup_list_selection(list->window, i);
                           char16_t text[100];
                           get_popup_list_text(list->window, text, 100);
                           items.push_back(text);
                       }
                       EXPECT_EQ(window_text(d), u"Select Branch");
                       click_button(d, IDCANCEL);
                   },
                   [&](HWND d)
                   {
                       choose_item(d, move_to_list_id, 1);
                       click_button(d, IDOK);
                   }};
    steps.install();
    current_image = x;
    command(1105);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Left", u"Right"}));
    EXPECT_EQ(x->parent, a);
    EXPECT_EQ(splitter->parent, x);

    command(1105);
    // The splitter takes x's old place under a, and x goes to the top of the chosen branch: a,
    // splitter, second_branch, x.
    EXPECT_EQ(splitter->parent, a);
    EXPECT_EQ(x->parent, second_branch);
    EXPECT_EQ(second_branch->children[0], x);
    EXPECT_EQ(get_popup_window_count(), 0);
}
