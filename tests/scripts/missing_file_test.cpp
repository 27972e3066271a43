// A listed file that no longer exists: the question, and what each answer does to the list.
#include <gtest/gtest.h>

#include "files/file_dialogs.h"
#include "files/wic_writers.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/batch/missing_file_dialog.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct missing_answer
{
    int radio = 0;       // radio button to click first, 0 none
    int field = 0;       // field to type into, 0 none
    std::u16string text; // what is typed
    int button = IDOK;
    std::u16string caption;
    HWND last = nullptr;
};

void answer_missing(void *context)
{
    auto *answer = (missing_answer *)context;
    HWND dialog = GetActiveWindow();
    if (!dialog || dialog == answer->last)
        return;
    answer->last = dialog;
    char16_t caption[400];
    GetWindowTextW(dialog, caption, 400);
    answer->caption = caption;
    if (answer->radio)
        SendMessageW(dialog, WM_COMMAND, WPARAM(answer->radio), (LPARAM)GetDlgItem(dialog, answer->radio));
    if (answer->field)
        SetDlgItemTextW(dialog, answer->field, answer->text.c_str());
    SendMessageW(dialog, WM_COMMAND, WPARAM(answer->button), (LPARAM)GetDlgItem(dialog, answer->button));
}

std::u16string replacement;

bool answer_open_dialog(const char16_t *, char16_t *path, size_t size)
{
    copy_text_limited(path, replacement.c_str(), int(size) - 1);
    return replacement.empty();
}

} // namespace

TEST_F(script_tree_test, a_missing_listed_file_is_edited_moved_replaced_or_dropped)
{
    temp_folder folder;
    pixel_buffer pixels{};
    ASSERT_FALSE(alloc_pixel_buffer(&pixels, pixel_type_rgb24, 5, 4, 72.0));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_EQ(write_jpeg_file(folder.wide_file(name).c_str(), &pixels, true, 90, jpeg_chroma_420), outcome::ok);
    free_pixel_buffer(&pixels);
    file_dialog_answer_hook = answer_open_dialog;
    replacement = folder.wide_file("c.jpg");

    const std::u16string missing = u"/nowhere/a.jpg";
    const struct
    {
        int radio, field;
        std::u16string text;
        int button;
        std::u16string read; // the entry read in the end
        int count;
    } cases[] = {
        // Typing into the path field picks "Edit pathname".
        {0, 102, folder.wide_file("a.jpg"), IDOK, folder.wide_file("a.jpg"), 2},
        {103, 104, folder.wide(), IDOK, folder.wide_file("a.jpg"), 2},
        {100, 0, u"", IDOK, folder.wide_file("c.jpg"), 2},
        // Cancel drops the entry: the next one is read.
        {0, 0, u"", IDCANCEL, folder.wide_file("b.jpg"), 1},
    };
    for (const auto &c : cases)
    {
        image *img = top(u"File Open");
        free_pixel_buffer(&img->output);
        file_list *list = new_file_list();
        file_open_window_state state = {list, nullptr, nullptr, img, &img->output};
        append_list_file(list, missing.c_str(), u"");
        append_list_file(list, folder.wide_file("b.jpg").c_str(), u"");
        missing_answer answer;
        answer.radio = c.radio;
        answer.field = c.field;
        answer.text = c.text;
        answer.button = c.button;
        headless_set_idle_hook(answer_missing, &answer);
        EXPECT_EQ(open_current_list_file(&state), 0) << reported_text();
        headless_set_idle_hook(nullptr, nullptr);
        EXPECT_EQ(answer.caption, u"File does not exist: " + missing);
        EXPECT_EQ(list->count, c.count);
        EXPECT_EQ(std::u16string(list->paths[list->current]), c.read);
        EXPECT_EQ(std::u16string(img->default_save_as_pathname), c.read);
        EXPECT_EQ(img->output.width, 5);
        EXPECT_NE(std::u16string(img->command_line).find(c.read), std::u16string::npos);
        delete_file_list(list);
    }
    file_dialog_answer_hook = nullptr;
}
