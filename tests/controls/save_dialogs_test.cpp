// The save road's dialogs, answered step by step while their modal loops wait: options edited in
// the working record and kept or dropped, the tab strip, the JPEG summary, and the two clash
// dialogs with their proposed names and the rename of an open file.
#include "controls/save_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/slider.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "files/save_options.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "tests/controls/control_window_fixture.h"

namespace
{

// One step per idle turn of the dialog's loop, so that injected input lands between steps.
struct dialog_steps
{
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;
    std::u16string caption;

    // Receives the dialog_steps that answer_with registered and runs at most one step per call.
    // With no active window, or once the steps are used up, it does nothing, so a script must end
    // by closing its dialog.
    static void run(void *context)
    {
        auto *s = static_cast<dialog_steps *>(context);
        HWND dialog = GetActiveWindow();
        if (!dialog || s->next >= s->steps.size())
            return;
        // The title is read once, before any step runs, since the very first step may close the
        // dialog.
        if (s->caption.empty())
        {
            char16_t text[200];
            GetWindowTextW(dialog, text, 200);
            s->caption = text;
        }
        // The index moves on before the step is called, so a step that starts a message loop of
        // its own is not entered a second time, and a dialog that stays open after a refused OK
        // gets the next step.
        s->steps[s->next++](dialog);
    }
};

// Sends the dialog the command a click would produce, with a zero high word, which is BN_CLICKED.
// The button itself gets no input, so a check box changes only through the dialog's own handling.
void press_button(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, (WPARAM)id, (LPARAM)GetDlgItem(dialog, id));
}

void choose(HWND dialog, int id, int index)
{
    SendMessageW(dialog, popup_list_changed_message, (WPARAM)id, (LPARAM)index);
}

std::u16string item_text(HWND dialog, int id)
{
    char16_t text[400];
    GetDlgItemTextW(dialog, id, text, 400);
    return text;
}

// A missing control counts as not shown. IsWindowVisible also looks at the parents, so a control
// in a hidden parent reads as hidden too.
bool shown(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && IsWindowVisible(control);
}

class save_dialogs_test : public control_test
{
protected:
    dialog_steps script;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = parent;
        ASSERT_FALSE(create_image_root());
        // Copied before install_save_dialogs, so that TearDown puts back the hooks as they stood
        // before this fixture.
        saved_hooks = file_hooks;
        install_save_dialogs();
    }
    void TearDown() override
    {
        // The hook goes first because it points into this fixture's script.
        headless_set_idle_hook(nullptr, nullptr);
        file_hooks = saved_hooks;
        destroy_image_root();
        frame_window = nullptr;
        control_test::TearDown();
    }
    // Must be called before each dialog is opened: it replaces the whole script, so the step
    // counter returns to 0 and the caption is empty again. Steps may capture a test's locals by
    // reference, because the dialog call returns before those leave scope.
    void answer_with(std::vector<std::function<void(HWND)>> steps)
    {
        script = dialog_steps{std::move(steps), 0, {}};
        headless_set_idle_hook(dialog_steps::run, &script);
    }

private:
    file_road_hooks saved_hooks{};
};

// Both passes start from the defaults and make the same edits, so they differ only in whether the
// edits reach the caller's record. The call returns true when the dialog ends without OK.
TEST_F(save_dialogs_test, jpeg_options_edit_a_copy_that_ok_keeps_and_cancel_drops)
{
    for (const bool ok : {true, false})
    {
        jpeg_save_options options = default_jpeg_save_options;
        int start = -1;
        std::u16string quality_text;
        // Starts as the opposite of the expected answer, so a step that never ran cannot pass.
        bool has_ask_box = true;
        answer_with({[&](HWND d)
                     {
                         has_ask_box = GetDlgItem(d, jpeg_ask_id) != nullptr;
                         get_slider_values(GetDlgItem(d, jpeg_quality_slider_id), &start, nullptr);
                         // The message goes straight to the dialog as if the slider had sent it,
                         // with -1 for the absent second thumb. 5054 of 10008 is 50.4996 percent,
                         // which the label rounds to 50.5.
                         SendMessageW(d, slider_moved_message, jpeg_quality_slider_id, pack_slider_values(5054, -1));
                         quality_text = item_text(d, jpeg_quality_text_id);
                         choose(d, jpeg_chroma_id, 2);
                         choose(d, jpeg_metadata_id, 1);
                         press_button(d, jpeg_summary_check_id);
                         EXPECT_EQ(IsDlgButtonChecked(d, jpeg_summary_check_id), (UINT)BST_CHECKED);
                         if (ok)
                             press_button(d, IDOK);
                         else
                             SendMessageW(d, WM_CLOSE, 0, 0);
                     }});
        EXPECT_EQ(ask_jpeg_options(&options), !ok);
        EXPECT_EQ(script.caption, u"JPEG Options");
        EXPECT_FALSE(has_ask_box) << "the per-save dialog has no Ask box";
        // The default quality of 95.0 on a scale of 10008 is 9507.6, rounded to 9508.
        EXPECT_EQ(start, 9508);
        EXPECT_EQ(quality_text, u"JPEG Quality: 50.5%");
        if (ok)
        {
            EXPECT_DOUBLE_EQ(options.quality, 5054 * 100.0 / 10008);
            EXPECT_EQ(options.chroma, 2);
            EXPECT_EQ(options.metadata, 1);
            EXPECT_EQ(options.show_summary, 1);
        }
        else
        {
            EXPECT_DOUBLE_EQ(options.quality, 95.0);
            EXPECT_EQ(options.chroma, 0);
            EXPECT_EQ(options.show_summary, 0);
        }
    }
}

// Opens each dialog by its type number and checks that the chosen index lands in the matching
// field of the shared working_save_options.
TEST_F(save_dialogs_test, each_format_dialog_has_its_caption_and_stores_its_lists)
{
    const struct
    {
        int type;
        const char16_t *caption;
        int list_id;
        int index;
    } cases[] = {
        {save_type_tiff, u"TIFF Options", tiff_compression_id, 2},
        {save_type_bmp, u"BMP Options", bmp_version_id, 1},
        {save_type_png, u"PNG Options", png_script_id, 3},
        {save_type_gif, u"GIF Options", gif_script_id, 4},
    };
    for (const auto &c : cases)
    {
        working_save_options = {default_tiff_save_options, default_jpeg_save_options, default_png_save_options,
                                default_bmp_save_options, default_gif_save_options};
        answer_with({[&](HWND d)
                     {
                         choose(d, c.list_id, c.index);
                         press_button(d, IDOK);
                     }});
        EXPECT_FALSE(show_save_options_dialog(c.type)) << c.type;
        EXPECT_EQ(script.caption, c.caption);
        const int stored = c.type == save_type_tiff  ? working_save_options.tiff.compression
                           : c.type == save_type_bmp ? working_save_options.bmp.bmp_version
                           : c.type == save_type_png ? working_save_options.png.script
                                                     : working_save_options.gif.script;
        EXPECT_EQ(stored, c.index) << c.type;
    }
}

// The click on the strip is input that the dialog's own loop has to deliver, so its effect is
// checked in a second step, on a later idle turn.
TEST_F(save_dialogs_test, default_options_tabs_switch_by_a_click_in_the_strip_and_ok_stores)
{
    for (const bool ok : {true, false})
    {
        tiff_save_options tiff = default_tiff_save_options;
        jpeg_save_options jpeg = default_jpeg_save_options;
        bmp_save_options bmp = default_bmp_save_options;
        png_save_options png = default_png_save_options;
        gif_save_options gif = default_gif_save_options;
        bool jpeg_in_front = false, png_hidden_first = false, png_after_click = false, jpeg_after_click = true;
        answer_with({[&](HWND d)
                     {
                         jpeg_in_front = shown(d, jpeg_metadata_id) && shown(d, jpeg_quality_slider_id);
                         png_hidden_first = !shown(d, png_metadata_id);
                         EXPECT_EQ(IsDlgButtonChecked(d, jpeg_ask_id), (UINT)BST_CHECKED);
                         press_button(d, jpeg_ask_id);
                         EXPECT_EQ(IsDlgButtonChecked(d, jpeg_ask_id), (UINT)BST_UNCHECKED);
                         RECT client{};
                         GetClientRect(d, &client);
                         // The tabs share the width in fifths along the bottom edge. Three fifths
                         // plus 4 pixels falls just inside the fourth tab, PNG: in a client 500
                         // wide, x is 304 in a tab running from 300 to 399.
                         POINT p{client.right * 3 / 5 + 4, client.bottom - 3};
                         ClientToScreen(d, &p);
                         headless_click(p.x, p.y);
                     },
                     [&](HWND d)
                     {
                         png_after_click = shown(d, png_metadata_id) && shown(d, png_ask_id);
                         jpeg_after_click = shown(d, jpeg_metadata_id);
                         choose(d, png_metadata_id, 3);
                         press_button(d, ok ? IDOK : IDCANCEL);
                     }});
        // The last argument picks the page in front, 1 being JPEG, and the flag before it picks
        // the caption. The call returns true on cancel.
        EXPECT_EQ(edit_save_options(&tiff, &jpeg, &bmp, &png, &gif, false, 1), !ok);
        EXPECT_EQ(script.caption, u"Default File Save Options");
        EXPECT_TRUE(jpeg_in_front);
        EXPECT_TRUE(png_hidden_first);
        EXPECT_TRUE(png_after_click);
        EXPECT_FALSE(jpeg_after_click);
        // The box and the field run opposite ways: the default ask of 0 shows as checked, and
        // clearing the box stores 1.
        EXPECT_EQ(jpeg.ask, ok ? 1 : 0);
        EXPECT_EQ(png.metadata, ok ? 3 : 0);
    }
    answer_with({[](HWND d) { press_button(d, IDCANCEL); }});
    tiff_save_options tiff = default_tiff_save_options;
    jpeg_save_options jpeg = default_jpeg_save_options;
    bmp_save_options bmp = default_bmp_save_options;
    png_save_options png = default_png_save_options;
    gif_save_options gif = default_gif_save_options;
    EXPECT_TRUE(edit_save_options(&tiff, &jpeg, &bmp, &png, &gif, true, 4));
    EXPECT_EQ(script.caption, u"File Export Options");
}

// Closing the window counts as OK here: both give 0, and only the save-again button gives 1.
TEST_F(save_dialogs_test, jpeg_summary_answers_ok_or_save_again)
{
    const struct
    {
        int command; // 0 closes the window
        int result;
    } cases[] = {{IDOK, 0}, {save_again_id, 1}, {0, 0}};
    for (const auto &c : cases)
    {
        answer_with({[&](HWND d)
                     {
                         if (c.command)
                             press_button(d, c.command);
                         else
                             SendMessageW(d, WM_CLOSE, 0, 0);
                     }});
        EXPECT_EQ(call_jpeg_summary_dialog(12.0, 3.0), c.result);
        EXPECT_EQ(script.caption, u"JPEG Summary");
    }
}

// Works with real files, since the proposed names depend on what exists already. photo.jpg is
// there from the start, while photo v1.jpg is only a name until a test creates it.
class clash_dialogs_test : public save_dialogs_test
{
protected:
    temp_folder files;
    std::u16string photo, photo_v1;

    void SetUp() override
    {
        save_dialogs_test::SetUp();
        photo = utf8_to_utf16(files.file("photo.jpg"));
        photo_v1 = utf8_to_utf16(files.file("photo v1.jpg"));
        std::ofstream(files.file("photo.jpg")) << "old";
        // With separator 0 the proposed names have a space before the version, as in "photo
        // v1.jpg", and the tests compare whole pathnames.
        preferences.version_separator = 0;
    }
    image *open_photo()
    {
        image *open = nullptr;
        EXPECT_FALSE(create_top_level_image(&open, 0, 0, 0, 0, bypass_top_level, u"File Open - photo.jpg"));
        copy_text(photo.c_str(), open->default_save_as_pathname, max_path_length);
        return open;
    }
};

// The name with v1 is taken, so the proposal goes on to v2. Choice 0 puts the proposed name into
// the path and returns 1, choice 2 disables the field and returns 2, and closing the window
// returns 3.
TEST_F(clash_dialogs_test, pathname_conflict_proposes_a_free_version_and_answers_by_choice)
{
    std::ofstream(files.file("photo v1.jpg")) << "taken";
    const std::u16string photo_v2 = utf8_to_utf16(files.file("photo v2.jpg"));
    image *open = open_photo();
    const struct
    {
        int choice; // -1 closes the window
        int result;
        bool field_enabled;
    } cases[] = {{0, 1, true}, {2, 2, false}, {-1, 3, true}};
    for (const auto &c : cases)
    {
        char16_t path[path_buffer_size];
        copy_text(photo.c_str(), path, max_path_length);
        std::u16string proposed;
        bool enabled = false;
        answer_with({[&](HWND d)
                     {
                         proposed = item_text(d, conflict_name_id);
                         if (c.choice >= 0)
                             choose(d, conflict_choice_id, c.choice);
                         // Read before the dialog is answered, since the controls are gone
                         // afterwards.
                         enabled = IsWindowEnabled(GetDlgItem(d, conflict_name_id));
                         if (c.choice >= 0)
                             press_button(d, IDOK);
                         else
                             SendMessageW(d, WM_CLOSE, 0, 0);
                     }});
        EXPECT_EQ(call_pathname_conflict_dialog(path, nullptr, open), c.result) << c.choice;
        EXPECT_EQ(script.caption, u"Pathname Conflict");
        EXPECT_EQ(proposed, photo_v2);
        EXPECT_EQ(enabled, c.field_enabled) << c.choice;
        EXPECT_EQ(std::u16string(path), c.result == 1 ? photo_v2 : photo);
    }
}

// Choice 1 moves the old file out of the way, so the save can keep the name it asked for and the
// call returns 0. The disk, the image's pathname and its caption must all follow the rename.
TEST_F(clash_dialogs_test, renaming_the_open_file_moves_it_and_refuses_a_taken_name)
{
    image *open = open_photo();
    char16_t path[path_buffer_size];
    copy_text(photo.c_str(), path, max_path_length);
    // A name already taken is refused and the dialog stays; the proposed one then works.
    std::ofstream(files.file("taken.jpg")) << "x";
    answer_with({[&](HWND d)
                 {
                     choose(d, conflict_choice_id, 1);
                     SetDlgItemTextW(d, conflict_name_id, utf8_to_utf16(files.file("taken.jpg")).c_str());
                     // The refusal shows a message box and leaves the dialog open, which is why
                     // the script needs a second step.
                     press_button(d, IDOK);
                 },
                 [&](HWND d)
                 {
                     SetDlgItemTextW(d, conflict_name_id, photo_v1.c_str());
                     press_button(d, IDOK);
                 }});
    EXPECT_EQ(call_pathname_conflict_dialog(path, nullptr, open), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Cannot rename - a file of that name already exists");
    boxes.clear();
    EXPECT_FALSE(std::filesystem::exists(files.file("photo.jpg")));
    EXPECT_TRUE(std::filesystem::exists(files.file("photo v1.jpg")));
    EXPECT_EQ(std::u16string(open->default_save_as_pathname), photo_v1);
    EXPECT_EQ(std::u16string(open->caption), u"File Open - photo v1.jpg");
    EXPECT_EQ(std::u16string(path), photo) << "the save goes on under the freed name";
}

// photo v1.jpg is free here, so saving elsewhere returns 1 with the path changed to it.
// Overwriting returns 0, and cancelling or closing returns 2, with the path untouched in these
// cases.
TEST_F(clash_dialogs_test, overwrite_warning_overwrites_renames_or_cancels)
{
    const struct
    {
        int command; // 0 closes the window
        int result;
    } cases[] = {{overwrite_id, 0}, {save_elsewhere_id, 1}, {IDCANCEL, 2}, {0, 2}};
    for (const auto &c : cases)
    {
        char16_t path[path_buffer_size];
        copy_text(photo.c_str(), path, max_path_length);
        std::u16string shown_path;
        answer_with({[&](HWND d)
                     {
                         shown_path = item_text(d, 90);
                         if (c.command)
                             press_button(d, c.command);
                         else
                             SendMessageW(d, WM_CLOSE, 0, 0);
                     }});
        EXPECT_EQ(call_overwrite_warning_dialog(path), c.result);
        EXPECT_EQ(script.caption, u"Overwrite Warning");
        EXPECT_EQ(shown_path, photo);
        EXPECT_EQ(std::u16string(path), c.result == 1 ? photo_v1 : photo);
    }
}

} // namespace
