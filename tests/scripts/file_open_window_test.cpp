// The File Open window: marking by clicks, keys, sorting, appending and dropping, removing, the
// painted list, refusals during a batch, and a batch started from its Run button.
#include "scripts/batch/file_open_window.h"

#include <cstring>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/interface_bitmaps.h"
#include "files/bmp.h"
#include "files/clipboard_images.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "image/tree_messages.h"
#include "platform/backend/file_chooser.h"
#include "platform/backend/headless.h"
#include "scripts/batch/open_commands.h"
#include "scripts/batch/slide_show.h"
#include "platform/win/win_dragdrop.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

std::vector<std::u16string> chooser_answer;

bool answer_file_chooser(file_chooser_dialog *d, void *)
{
    if (chooser_answer.empty())
        return true;
    d->chosen = chooser_answer;
    return false;
}

void close_viewer(void *)
{
    if (HWND viewer = FindWindowW(u"slide show window", nullptr))
        PostMessageW(viewer, WM_KEYDOWN, VK_ESCAPE, 0);
}

const transformation_entry *find_window_row(const char16_t *command)
{
    static const transformation_entry rows[] = {
        {.command = u"slide_show", .run = run_slide_show},
        {.command = u"file_open"},
    };
    for (const transformation_entry &row : rows)
        if (std::u16string(command) == row.command)
            return &row;
    return nullptr;
}

} // namespace

class file_open_window_test : public image_tree_test
{
protected:
    temp_folder folder;
    image *img = nullptr;
    HWND window = nullptr;
    std::vector<std::u16string> paths;

    void SetUp() override
    {
        image_tree_test::SetUp();
        installed_transformation_finder = find_window_row;
        chooser_answer.clear();
        headless_set_file_chooser_hook(answer_file_chooser, nullptr);
        headless_set_idle_hook(close_viewer, nullptr);
        headless_use_virtual_clock(true);
    }

    void TearDown() override
    {
        batch_running = 0;
        if (window && IsWindow(window))
            DestroyWindow(window);
        image_tree_test::TearDown();
    }

    std::u16string write_file(const std::string &name, int width)
    {
        pixel_buffer b{};
        alloc_pixel_buffer(&b, pixel_type_gray8, width, 6, 72.0);
        const std::u16string path = folder.wide_file(name);
        EXPECT_FALSE(write_bmp_file(path.c_str(), &b, false, false));
        free_pixel_buffer(&b);
        return path;
    }

    // A File Open image over n files, all marked, and its window.
    void open_list(int n)
    {
        std::u16string line = u"file_open 0 n_files " + std::u16string(1, char16_t(u'0' + n)) +
                              u" current 0 from_default 0 multiple 0 prompt ″″";
        for (int i = 0; i < n; i++)
        {
            paths.push_back(write_file("f" + std::to_string(i) + ".bmp", 10 + i));
            const std::u16string k(1, char16_t(u'1' + i));
            char16_t time[32] = {};
            format_file_timestamp(paths.back().c_str(), time);
            line += u" file" + k + u" ″" + paths.back() + u"″ time" + k + u" ″" + time + u"″ selected" + k + u" 1";
        }
        img = top(u"File Open");
        replace_text(&img->command_line, line.c_str());
        arg_list args;
        split_args(&args, img->command_line);
        ASSERT_EQ(open_file_open(img, args.count, args.tokens), 0) << reported_text();
        window = img->window;
        ASSERT_TRUE(window && IsWindow(window));
    }

    file_list *list() { return get_file_open_state(window)->list; }

    int row_height()
    {
        RECT label{};
        GetWindowRect(GetDlgItem(window, list_label_id), &label);
        return label.bottom - label.top;
    }

    POINT name_cell(int row)
    {
        RECT r{};
        GetWindowRect(GetDlgItem(window, list_scroll_id), &r);
        MapWindowPoints(nullptr, window, (POINT *)&r, 2);
        return {r.left - 20, r.top + row * row_height() + row_height() / 2};
    }

    POINT marker(int row)
    {
        POINT p = name_cell(row);
        RECT label{};
        GetWindowRect(GetDlgItem(window, list_label_id), &label);
        MapWindowPoints(nullptr, window, (POINT *)&label, 2);
        return {label.left + row_height() / 2, p.y};
    }

    void click(POINT p, WPARAM keys = 0) { SendMessageW(window, WM_LBUTTONDOWN, keys, MAKELPARAM(p.x, p.y)); }

    std::vector<int> marks()
    {
        std::vector<int> m;
        for (int i = 0; i < list()->count; i++)
            m.push_back(list()->selected[i]);
        return m;
    }

    std::u16string label_text()
    {
        char16_t text[100] = {};
        GetWindowTextW(GetDlgItem(window, list_label_id), text, 100);
        return text;
    }
};

TEST_F(file_open_window_test, clicks_mark_entries_and_the_marker_column_picks_the_current_one)
{
    open_list(6);
    list()->current = 3;
    click(name_cell(4));
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(list()->current, 0);
    click(name_cell(0), MK_CONTROL);
    // The Ctrl click cleared the anchor, so Shift acts as a plain click.
    click(name_cell(1), MK_SHIFT);
    EXPECT_EQ(marks(), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    click(name_cell(4));
    click(name_cell(1), MK_CONTROL);
    EXPECT_EQ(marks(), (std::vector<int>{0, 1, 0, 0, 1, 0}));
    click(name_cell(4));
    list()->selected[0] = 1;
    click(name_cell(2), MK_SHIFT);
    EXPECT_EQ(marks(), (std::vector<int>{1, 0, 1, 1, 1, 0}));
    click(marker(5));
    EXPECT_EQ(list()->current, 5);
    EXPECT_EQ(img->output.width, 15);
    EXPECT_NE(std::u16string(img->command_line).find(u"current 5 "), std::u16string::npos);
}

TEST_F(file_open_window_test, keys_move_the_current_entry_and_ctrl_a_marks_all)
{
    open_list(3);
    click(name_cell(1));
    EXPECT_EQ(label_text(), u"File List: (3 files, 1 selected)");
    SendMessageW(window, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(list()->current, 2);
    EXPECT_EQ(img->output.width, 12);
    SendMessageW(window, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(list()->current, 0);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), 0);
    EXPECT_EQ(list()->current, 1);
    SendMessageW(window, WM_CHAR, 1, 0);
    EXPECT_EQ(label_text(), u"File List: (3 files, 3 selected)");
}

TEST_F(file_open_window_test, sorting_by_name_compares_whole_paths_with_upper_case_first)
{
    file_list *l = new_file_list();
    file_open_window_state s{};
    s.list = l;
    image *t = top();
    s.edited_image = t;
    for (const char16_t *p : {u"/p/c/0.jpg", u"/p/b/a.jpg", u"/p/B/z.jpg"})
        append_list_file(l, p, u"");
    l->selected[1] = 0;
    l->current = 2;
    sort_file_list(&s, 0, true);
    EXPECT_EQ(std::u16string(l->paths[0]), u"/p/B/z.jpg");
    EXPECT_EQ(std::u16string(l->paths[1]), u"/p/b/a.jpg");
    EXPECT_EQ(std::u16string(l->paths[2]), u"/p/c/0.jpg");
    EXPECT_EQ(l->selected[1], 0) << "marks stay at their rows";
    EXPECT_EQ(l->current, 0);
    sort_file_list(&s, 0, false);
    EXPECT_EQ(std::u16string(l->paths[0]), u"/p/c/0.jpg");
    delete_file_list(l);
}

TEST_F(file_open_window_test, append_refuses_a_listed_file_and_a_drop_adds_it_again)
{
    open_list(2);
    chooser_answer = {paths[1]};
    SendMessageW(window, image_bar_click_message, file_bar_id, file_bar_append);
    EXPECT_TRUE(reported(("File already in list: " + utf16_to_utf8(paths[1])).c_str()));
    EXPECT_EQ(list()->count, 2);
    const std::u16string extra = write_file("g.bmp", 30);
    chooser_answer = {paths[0], extra};
    SendMessageW(window, image_bar_click_message, file_bar_id, file_bar_append);
    EXPECT_EQ(list()->count, 3);
    SendMessageW(window, WM_DROPFILES, (WPARAM)make_drop({paths[1]}, POINT{5, 5}, true), 0);
    EXPECT_EQ(list()->count, 4);
    EXPECT_EQ(std::u16string(list()->paths[3]), paths[1]);
}

TEST_F(file_open_window_test, removing_every_entry_shows_the_checkerboard_and_the_plain_caption)
{
    open_list(3);
    SendMessageW(window, WM_CHAR, 1, 0);
    SendMessageW(window, image_bar_click_message, file_bar_id, file_bar_remove);
    EXPECT_EQ(list()->count, 0);
    EXPECT_EQ(std::u16string(img->caption), u"File Open");
    ASSERT_EQ(img->output.type, pixel_type_gray8);
    EXPECT_EQ(img->output.rows[0][0], 128);
    EXPECT_EQ(img->output.rows[0][25], 255);
    // The empty list is silver.
    UpdateWindow(window);
    EXPECT_EQ(headless_get_pixel(window, name_cell(0).x, name_cell(0).y), 0xC0C0C0u);
}

// Run Batch wears the active look while the list holds files, the idle one when it is empty.
TEST_F(file_open_window_test, the_run_button_looks_active_only_while_there_is_a_file_to_run)
{
    auto run_button_shows = [&](const char16_t *name)
    {
        const image_bar *bar = get_image_bar(GetDlgItem(window, file_bar_id));
        const pixel_buffer &shown = bar->bitmaps[file_bar_run];
        pixel_buffer expected{};
        load_ui_bitmap(&expected, name, bar->button_size, bar->button_size);
        bool same = shown.rows && expected.rows && shown.height == expected.height &&
                    shown.row_bytes == expected.row_bytes;
        for (int32_t y = 0; same && y < shown.height; y++)
            same = memcmp(shown.rows[y], expected.rows[y], size_t(shown.row_bytes)) == 0;
        free_pixel_buffer(&expected);
        return same;
    };
    open_list(2);
    EXPECT_TRUE(run_button_shows(u"Run Active.bmp"));
    SendMessageW(window, WM_CHAR, 1, 0);
    SendMessageW(window, image_bar_click_message, file_bar_id, file_bar_remove);
    ASSERT_EQ(list()->count, 0);
    EXPECT_TRUE(run_button_shows(u"Run.bmp"));
}

TEST_F(file_open_window_test, the_list_paints_marks_white_and_a_red_dot_on_the_current_entry)
{
    open_list(3);
    click(name_cell(1));
    UpdateWindow(window);
    EXPECT_EQ(headless_get_pixel(window, name_cell(1).x, name_cell(1).y), 0xFFFFFFu);
    EXPECT_EQ(headless_get_pixel(window, name_cell(2).x, name_cell(2).y), 0xC0C0C0u);
    EXPECT_EQ(headless_get_pixel(window, marker(0).x, marker(0).y), 0x0000FFu);
    EXPECT_NE(headless_get_pixel(window, marker(1).x, marker(1).y), 0x0000FFu);
}

TEST_F(file_open_window_test, a_batch_runs_from_the_run_button_and_the_window_will_not_close_during_one)
{
    open_list(3);
    image *s = after(img, u"Slide Show");
    replace_text(&s->command_line, u"slide_show 0 delay 0 window_size 1");
    list()->current = 2;
    SendMessageW(window, image_bar_click_message, file_bar_id, file_bar_run);
    EXPECT_TRUE(reported("Batch Completed"));
    EXPECT_EQ(list()->current, 0);

    batch_running = 1;
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(reported("Please terminate batch process before closing dialog box."));
    batch_running = 0;
    SendMessageW(window, WM_COMMAND, button_ok, 0);
    EXPECT_FALSE(IsWindow(window));
}

namespace
{

void confirm_rename(void *)
{
    if (HWND dialog = FindWindowW(nullptr, u"File Rename"))
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

} // namespace

TEST_F(file_open_window_test, rename_gives_the_current_file_a_new_name_that_the_list_and_image_follow)
{
    open_list(3);
    click(marker(1));
    headless_set_idle_hook(confirm_rename, nullptr);
    SendMessageW(window, image_bar_click_message, file_bar_id, file_bar_rename);
    const std::u16string renamed = folder.wide_file("f1 v1.bmp");
    EXPECT_TRUE(does_file_exist(renamed.c_str())) << reported_text();
    EXPECT_FALSE(does_file_exist(paths[1].c_str()));
    EXPECT_EQ(std::u16string(list()->paths[1]), renamed);
    EXPECT_EQ(std::u16string(img->default_save_as_pathname), renamed);
    EXPECT_EQ(std::u16string(img->caption), u"File Open - f1 v1.bmp");
    EXPECT_NE(std::u16string(img->command_line).find(renamed), std::u16string::npos);
    EXPECT_EQ(img->output.width, 11);
}

// A drop list from the clipboard's Paste: every name in order, duplicates too; none during a batch.
TEST_F(file_open_window_test, a_drop_list_appends_its_names_in_order)
{
    open_list(2);
    const std::u16string extra = write_file("g.bmp", 30);
    std::u16string drop = extra + u'\0' + paths[0] + u'\0' + u'\0';
    SendMessageW(window, drop_file_list_message, 0, (LPARAM)drop.c_str());
    ASSERT_EQ(list()->count, 4);
    EXPECT_EQ(std::u16string(list()->paths[2]), extra);
    EXPECT_EQ(std::u16string(list()->paths[3]), paths[0]);
    EXPECT_EQ(label_text(), u"File List: (4 files, 4 selected)");
    batch_running = 1;
    SendMessageW(window, drop_file_list_message, 0, (LPARAM)drop.c_str());
    batch_running = 0;
    EXPECT_EQ(list()->count, 4);
}

// Cancel puts back the settings the image had when the window opened, and the file they show;
// "Abandon changes to settings?" answered Cancel keeps the window and the changes.
TEST_F(file_open_window_test, cancel_restores_the_settings_at_opening_after_asking)
{
    open_list(3);
    click(marker(2));
    EXPECT_EQ(img->output.width, 12);
    tree_test().answers = {IDCANCEL};
    SendMessageW(window, WM_COMMAND, button_cancel, 0);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(reported("Abandon changes to settings?"));
    EXPECT_EQ(list()->current, 2);
    SendMessageW(window, WM_COMMAND, button_cancel, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_NE(std::u16string(img->command_line).find(u" current 0 "), std::u16string::npos);
    EXPECT_EQ(img->output.width, 10);
}

// Images below that depend on the picture's size are warned of before the window opens; Cancel
// there opens nothing.  Input changes above show the current file again.
TEST_F(file_open_window_test, size_dependents_are_warned_of_and_a_stale_image_shows_its_file_again)
{
    open_list(2);
    DestroyWindow(window);
    image *below = after(img, u"Retouch");
    below->size_specific = 1;
    tree_test().answers = {IDCANCEL};
    arg_list args;
    split_args(&args, img->command_line);
    EXPECT_EQ(open_file_open(img, args.count, args.tokens), 0);
    EXPECT_EQ(img->window, nullptr);
    EXPECT_TRUE(reported("One or more downstream images depend on the size of the current image."));

    ASSERT_EQ(open_file_open(img, args.count, args.tokens), 0);
    window = img->window;
    ASSERT_TRUE(window && IsWindow(window));
    free_pixel_buffer(&img->output);
    SendMessageW(window, input_replaced_message, 0, 0);
    EXPECT_EQ(img->output.width, 10);
    EXPECT_EQ(img->stale, 0);
}

TEST_F(file_open_window_test, a_new_monitor_density_rebuilds_the_controls_with_the_bigger_font)
{
    open_list(3);
    click(name_cell(2));
    const int rows_before = row_height();
    HWND old_label = GetDlgItem(window, list_label_id);
    RECT before{};
    GetWindowRect(window, &before);
    headless_set_monitor_dpi(0, 192);
    HWND label = GetDlgItem(window, list_label_id);
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label, old_label);
    EXPECT_FALSE(IsWindow(old_label));
    EXPECT_GT(row_height(), rows_before * 3 / 2) << "the rows follow the doubled font";
    EXPECT_EQ(label_text(), u"File List: (3 files, 1 selected)");
    // The list still answers clicks in its new rows, and the minimum is the new size.
    click(name_cell(1));
    EXPECT_EQ(marks(), (std::vector<int>{0, 1, 0}));
    RECT after{};
    GetWindowRect(window, &after);
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    EXPECT_GT(info.ptMinTrackSize.x, before.right - before.left);
    EXPECT_GE(after.right - after.left, info.ptMinTrackSize.x);
    headless_set_monitor_dpi(0, 96);
}
