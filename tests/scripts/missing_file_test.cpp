// A listed file that no longer exists: the question, and what each answer does to the list.
#include <gtest/gtest.h>

#include "color/profile_reader.h"
#include "files/file_dialogs.h"
#include "files/open_image.h"
#include "files/png.h"
#include "files/wic_writers.h"
#include "foundation/args.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/batch/missing_file_dialog.h"
#include "tests/color/color_test_support.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Scripts one user at the missing file dialog. With its defaults it presses OK and touches nothing
// else, which accepts whatever the dialog opened with. caption is filled in by the hook.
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
    // Taken before any click or typing, so it shows the path the dialog was opened for.
    answer->caption = caption;
    if (answer->radio)
        SendMessageW(dialog, WM_COMMAND, WPARAM(answer->radio), (LPARAM)GetDlgItem(dialog, answer->radio));
    if (answer->field)
        SetDlgItemTextW(dialog, answer->field, answer->text.c_str());
    SendMessageW(dialog, WM_COMMAND, WPARAM(answer->button), (LPARAM)GetDlgItem(dialog, answer->button));
}

std::u16string replacement;

// Returns true for a cancelled dialog, which an empty replacement stands for. The limit is size -
// 1 to leave room for the closing zero.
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
    // All three files hold the same 5 by 4 image, so the width checked later proves that a file
    // was read, and the paths prove which one.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_EQ(write_jpeg_file(folder.wide_file(name).c_str(), &pixels, true, 90, jpeg_chroma_420), outcome::ok);
    free_pixel_buffer(&pixels);
    file_dialog_answer_hook = answer_open_dialog;
    replacement = folder.wide_file("c.jpg");

    const std::u16string missing = u"/nowhere/a.jpg";
    // Each row starts from a list of /nowhere/a.jpg and b.jpg. In the second row only a folder is
    // typed, and a.jpg from the missing path is added to it. In the third the path comes from the
    // file dialog, which answers c.jpg. A replaced entry keeps its place, so the count stays 2; a
    // dropped one leaves 1.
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
        // Emptied so that the width of 5 at the end can only come from the file read here.
        free_pixel_buffer(&img->output);
        file_list *list = new_file_list();
        file_open_window_state state = {list, nullptr, nullptr, img, &img->output};
        append_list_file(list, missing.c_str(), u"");
        append_list_file(list, folder.wide_file("b.jpg").c_str(), u"");
        // New for each row, so last starts at null and a dialog that happens to reuse an earlier
        // handle is still answered.
        missing_answer answer;
        answer.radio = c.radio;
        answer.field = c.field;
        answer.text = c.text;
        answer.button = c.button;
        headless_set_idle_hook(answer_missing, &answer);
        EXPECT_EQ(open_current_list_file(&state), outcome::ok) << reported_text();
        // The hook points at answer, which goes out of scope with this pass of the loop.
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

TEST_F(script_tree_test, a_replayed_file_open_step_reads_as_the_open_road_does_with_its_profile_policy)
{
    temp_folder folder;
    color_settings_guard guard;
    color_settings.enabled = 1;
    color_settings.onmismatch = 1;
    // A photo tagged sRGB, opened into an Adobe RGB working space that converts on a mismatch.
    pixel_buffer pixels = make_pattern_buffer(pixel_type_rgb24, 16, 8);
    const profile_bytes srgb = get_builtin_srgb_profile();
    set_pixel_buffer_profile(&pixels, srgb.bytes, srgb.size);
    const std::u16string path = folder.wide_file("tagged.png");
    ASSERT_FALSE(write_png_file(path.c_str(), &pixels, false, nullptr));
    free_pixel_buffer(&pixels);
    // Set after the file is written, so the sRGB tag in the file and the working space differ when
    // it is opened.
    set_slot(&color_settings.wcsprofile, get_builtin_adobe_rgb_profile());

    ASSERT_EQ(open_image_file(path.c_str(), nullptr, false), outcome::ok) << reported_text();
    ASSERT_TRUE(current_image);
    // Refers to the output itself, so it stays with this image even if current_image moves on when
    // the next one is made.
    const pixel_buffer &opened = current_image->output;

    image *replayed = top(u"File Open");
    free_pixel_buffer(&replayed->output);
    const std::u16string line =
        u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″″ file1 ″" + path + u"″ time1 ″″";
    arg_list args;
    split_args(&args, line.c_str());
    EXPECT_EQ(run_file_open(nullptr, replayed, args.count, args.tokens), 0) << reported_text();
    free_args(&args);
    char16_t description[256] = {};
    // A step that ignored the policy would leave the file's sRGB profile here.
    get_profile_description(replayed->output.profile, replayed->output.profile_size, description, 256);
    EXPECT_EQ(std::u16string(description), u"Adobe RGB (1998)");
    EXPECT_TRUE(same_pixels(replayed->output, opened));
    EXPECT_EQ(std::u16string(replayed->default_save_as_pathname), path);
    EXPECT_EQ(std::u16string(replayed->caption), u"File Open - tagged.png");
}

TEST_F(script_tree_test, the_missing_file_dialog_keeps_its_choice_in_the_session_and_swaps_volume_roots)
{
    temp_folder folder;
    const session_state_record saved = session;
    // The folder choice and its folder come from the session; the volume of /nowhere is "/".
    session.no_file_choice = 2;
    // A value that the dialog has to replace: 0 is expected after OK.
    session.no_file_number = -1;
    copy_text(folder.wide().c_str(), session.no_file_text, max_path_length);
    char16_t path[path_buffer_size] = u"/nowhere/a.jpg";
    {
        // Neither a radio button nor a field is touched, so OK takes the folder choice remembered
        // in the session, and the name a.jpg is put after its folder.
        missing_answer answer;
        headless_set_idle_hook(answer_missing, &answer);
        EXPECT_EQ(open_missing_file_dialog(path), missing_file_moved);
        headless_set_idle_hook(nullptr, nullptr);
    }
    EXPECT_EQ(std::u16string(path), folder.wide_file("a.jpg"));
    EXPECT_EQ(session.no_file_number, 0);
    // "Change drive letter to:" puts the path on the chosen volume at once; OK keeps it there.
    copy_text(u"/mnt/gone/DCIM/b.jpg", path, max_path_length);
    {
        missing_answer answer;
        answer.radio = 106;
        headless_set_idle_hook(answer_missing, &answer);
        EXPECT_EQ(open_missing_file_dialog(path), missing_file_moved);
        headless_set_idle_hook(nullptr, nullptr);
    }
    // The root /mnt/gone is taken off and the rest is put on the volume /, which keeps the
    // subfolder DCIM.
    EXPECT_EQ(std::u16string(path), u"/DCIM/b.jpg");
    EXPECT_EQ(session.no_file_choice, 3);
    // Remembered, the volume choice applies as the dialog opens, before any click; Cancel
    // leaves the path as the dialog wrote it.
    copy_text(u"/media/someone/OLD/c.jpg", path, max_path_length);
    {
        missing_answer answer;
        answer.button = IDCANCEL;
        headless_set_idle_hook(answer_missing, &answer);
        EXPECT_EQ(open_missing_file_dialog(path), missing_file_cancel);
        headless_set_idle_hook(nullptr, nullptr);
    }
    // Here the root is three names deep, /media/someone/OLD, so only c.jpg is left. A caller can't
    // count on the path being untouched after Cancel.
    EXPECT_EQ(std::u16string(path), u"/c.jpg");
    // session is global, so the choices stored above would otherwise reach the tests that run
    // after this one.
    session = saved;
}
