// The Print window on the headless backend: the printer dialog first, typed margins applied on
// Tab, tiles and page range, "Print File", and the one-shot window of File > Print.
#include "transformations/print_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/integer_field.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/one_shot_output.h"
#include "image/image_tree.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "platform/print/print_dialog.h"
#include "print/print_job.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/print/print_pdf.h"
#include "tests/support/transformation_entries.h"

namespace
{

struct print_window_answer
{
    std::u16string path;
    int asked = 0;
    int result = print_dialog_accepted;
};

int answer_print_window_dialog(print_dialog *dialog, void *context)
{
    auto *a = static_cast<print_window_answer *>(context);
    a->asked++;
    dialog->path = a->path;
    dialog->queue.clear();
    dialog->copies = 1;
    return a->result;
}

int cancel_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
{
    static_cast<std::vector<std::u16string> *>(context)->push_back(text);
    return IDCANCEL;
}

class print_window_test : public control_test
{
protected:
    image *photo = nullptr;
    print_window_answer answer;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        printer_setup = print_setup{};
        answer.path = utf8_to_utf16((settings.path + "/job.pdf").c_str());
        headless_set_print_dialog_hook(answer_print_window_dialog, &answer);
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 600, 400, 100));
        fill_pattern(&photo->output, 5);
    }
    void TearDown() override
    {
        destroy_image_root();
        headless_set_print_dialog_hook(nullptr, nullptr);
        if (printer_setup.dc)
            DeleteDC(printer_setup.dc);
        printer_setup = print_setup{};
        control_test::TearDown();
    }
    std::string pdf() const { return settings.path + "/job.pdf"; }

    // The effective and the printer resolution stand in fields that show but take no typing.
    static void expect_read_only_fields(image *made)
    {
        for (int id : {118, 119})
        {
            HWND field = GetDlgItem(made->window, id);
            char16_t kind[32] = u"";
            GetClassNameW(field, kind, 32);
            EXPECT_EQ(std::u16string(kind), u"Edit") << id;
            EXPECT_NE(GetWindowLongW(field, GWL_STYLE) & ES_READONLY, 0) << id;
            EXPECT_NE(text_of(made, id).find(u" dpi"), std::u16string::npos) << id;
        }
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
    static bool line_has(image *made, const std::u16string &part)
    {
        const std::u16string line = made->command_line ? made->command_line : u"";
        return (line + u" ").find(u" " + part + u" ") != std::u16string::npos;
    }
    static void type_and_tab(image *made, int id, const char16_t *text)
    {
        SetWindowTextW(GetDlgItem(made->window, id), text);
        SendMessageW(made->window, tab_next_field_message, WPARAM(id), 0);
    }
};

} // namespace

// The transformation window: a margin typed and Tabbed shows back at once, below the border it
// is the border; three tiles across reset the pages to 1..3; Print File makes the three sheets;
// OK stores the layout in the line.
TEST_F(print_window_test, margins_on_tab_tiles_pages_and_print_file)
{
    ASSERT_EQ(open_entry_of(u"print")(photo, 0, nullptr), 0);
    EXPECT_EQ(answer.asked, 1);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, photo);
    EXPECT_EQ(text_of(made, 119), u"300 dpi");
    expect_read_only_fields(made);

    type_and_tab(made, 100, u"1/2+0.5");
    EXPECT_EQ(text_of(made, 100), u"1");
    EXPECT_EQ(GetFocus(), GetDlgItem(made->window, 101));
    type_and_tab(made, 101, u"0.1");
    EXPECT_EQ(text_of(made, 101), u"0.25");
    type_and_tab(made, 102, u"30");
    EXPECT_EQ(text_of(made, 102), u"11") << "a margin beyond the sheet is the sheet";

    SendMessageW(made->window, popup_list_changed_message, 120, 2); // mm
    EXPECT_EQ(text_of(made, 100), u"25.4");
    type_and_tab(made, 102, u"12.7");
    EXPECT_EQ(text_of(made, 102), u"12.7");

    set_integer_control_value(GetDlgItem(made->window, 107), 3);
    SendMessageW(made->window, integer_changed_message, 107, 3);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(made->window, 110)), 1);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(made->window, 111)), 3);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(made->window, 104)));

    // Unturned, the landscape picture spans the three sheets (Auto would turn it onto the middle one).
    SendMessageW(made->window, popup_list_changed_message, 109, 0);
    SendMessageW(made->window, WM_COMMAND, MAKEWPARAM(125, BN_CLICKED), (LPARAM)GetDlgItem(made->window, 125));
    EXPECT_EQ(print_pdf_command_output("pdfinfo '" + pdf() + "' | grep Pages"), "Pages:           3\n");

    SendMessageW(made->window, WM_COMMAND, button_ok, (LPARAM)GetDlgItem(made->window, button_ok));
    pump();
    EXPECT_EQ(made->window, nullptr);
    EXPECT_TRUE(line_has(made, u"htile 3 vtile 1 orientation1 0"));
    EXPECT_TRUE(line_has(made, u"units 2"));
    EXPECT_TRUE(line_has(made, u"lmargin 1 rmargin 0.25 tmargin 0.5"));
    EXPECT_EQ(made->output.width, 600) << "the output is the input's copy";
}

// File > Print: Cancel in the printer dialog opens nothing; a too-big "one to one" asks, and
// Cancel keeps the window; OK then prints one page and the temporary image goes.
TEST_F(print_window_test, one_shot_cancel_too_big_question_and_print)
{
    answer.result = print_dialog_cancelled;
    print_from_file_menu(photo);
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(photo->child_count, 0);
    EXPECT_FALSE(one_shot_output_open);

    free_pixel_buffer(&photo->output);
    ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, 4000, 3000, 100));
    fill_pattern(&photo->output, 7);
    answer.result = print_dialog_accepted;
    print_from_file_menu(photo);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(made->window, button_apply)));
    expect_read_only_fields(made);
    // One to one: turned, 3000 printer pixels across the 2400 of the page.
    SendMessageW(made->window, popup_list_changed_message, 105, 2);

    std::vector<std::u16string> asked;
    headless_set_message_box_hook(cancel_box, &asked);
    SendMessageW(made->window, WM_COMMAND, button_ok, (LPARAM)GetDlgItem(made->window, button_ok));
    pump();
    headless_set_message_box_hook(record_box, this);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(u"Scale the image to fit"), std::u16string::npos);
    EXPECT_NE(made->window, nullptr) << "Cancel keeps the window";
    EXPECT_FALSE(std::filesystem::exists(pdf()));

    SendMessageW(made->window, popup_list_changed_message, 105, 1); // to fit page
    SendMessageW(made->window, WM_COMMAND, button_ok, (LPARAM)GetDlgItem(made->window, button_ok));
    pump();
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(photo->child_count, 0) << "the temporary print image is gone";
    EXPECT_EQ(print_pdf_command_output("pdfinfo '" + pdf() + "' | grep Pages"), "Pages:           1\n");
}

// The tree's own OK request (a move) closes the one-shot window without printing; the flag that
// guards its temporary image is up only while the window is open.
TEST_F(print_window_test, the_programs_own_ok_closes_the_one_shot_window_without_printing)
{
    print_from_file_menu(photo);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(one_shot_output_open);
    SendMessageW(made->window, WM_COMMAND, button_ok, program_ok_request);
    pump();
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(photo->child_count, 0);
    EXPECT_FALSE(std::filesystem::exists(pdf()));
    EXPECT_FALSE(one_shot_output_open);
}

// A new screen density makes every control again: what was typed and not yet applied, the page
// range and the layout survive, and the new controls answer.
TEST_F(print_window_test, a_dpi_change_rebuilds_the_controls_and_keeps_the_layout)
{
    ASSERT_EQ(open_entry_of(u"print")(photo, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    set_integer_control_value(GetDlgItem(window, 107), 3);
    SendMessageW(window, integer_changed_message, 107, 3);
    set_integer_control_value(GetDlgItem(window, 110), 2);
    SendMessageW(window, integer_changed_message, 110, 2);
    SendMessageW(window, popup_list_changed_message, 120, 1); // cm
    SendMessageW(window, popup_list_changed_message, 109, 0);
    HWND old_margin = GetDlgItem(window, 100);
    SetWindowTextW(old_margin, u"2.54"); // typed, its timer not yet run
    set_pedit_text(GetDlgItem(window, 106), u"Proof");

    RECT r;
    GetWindowRect(window, &r);
    RECT suggested{40, 40, 40 + 2 * (r.right - r.left), 40 + 2 * (r.bottom - r.top)};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), (LPARAM)&suggested);
    ASSERT_EQ(made->window, window);
    EXPECT_FALSE(IsWindow(old_margin));
    ASSERT_NE(GetDlgItem(window, 100), nullptr);
    EXPECT_EQ(text_of(made, 100), u"2.54");
    EXPECT_EQ(text_of(made, 119), u"300 dpi");
    EXPECT_EQ(get_integer_control_value(GetDlgItem(window, 107)), 3);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(window, 110)), 2);
    EXPECT_EQ(get_integer_control_value(GetDlgItem(window, 111)), 3);
    EXPECT_NE(GetDlgItem(window, 125), nullptr) << "Print File is made again";

    type_and_tab(made, 101, u"5.08");
    EXPECT_EQ(GetFocus(), GetDlgItem(window, 102));
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(125, BN_CLICKED), (LPARAM)GetDlgItem(window, 125));
    EXPECT_EQ(print_pdf_command_output("pdfinfo '" + pdf() + "' | grep Pages"), "Pages:           2\n")
        << "pages 2 to 3 of three";
    SendMessageW(window, WM_COMMAND, button_ok, (LPARAM)GetDlgItem(window, button_ok));
    pump();
    EXPECT_TRUE(line_has(made, u"units 1"));
    EXPECT_TRUE(line_has(made, u"lmargin 1 rmargin 2"));
    EXPECT_NE(std::u16string(made->command_line).find(u"caption \u2033Proof\u2033"), std::u16string::npos)
        << std::string(utf16_to_utf8(made->command_line));
}
