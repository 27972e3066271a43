// The Geotag Folder and Card to Folder dialogs on the headless backend: OK and Copy Files... are
// their default buttons, their Settings menus keep a default that Reset brings back, a copy
// shows its progress and stops on Ctrl+Alt, and Card to Folder widens but keeps its height; Edit
// Search List shows the Drive list or the folder field by the rule's kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/card_to_folder_dialog.h"
#include "controls/control_messages.h"
#include "controls/geotag_dialog.h"
#include "controls/popup_list.h"
#include "controls/search_list_dialog.h"
#include "files/card_to_folder.h"
#include "files/geotag.h"
#include "files/missing_file.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace fs = std::filesystem;

namespace
{

// Runs each step once on the dialog that is up, then closes it with Cancel.
struct dialog_script
{
    std::vector<std::function<void(HWND)>> steps;
    HWND other = nullptr; // the fixture's own window, never the dialog
    bool done = false;

    static void idle(void *context)
    {
        auto *s = static_cast<dialog_script *>(context);
        HWND active = GetActiveWindow();
        if (s->done || !active || active == s->other)
            return;
        s->done = true;
        for (auto &step : s->steps)
            step(active);
        SendMessageW(active, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(active, IDCANCEL));
    }
};

std::u16string field_text(HWND dialog, int id)
{
    char16_t text[300] = {};
    GetDlgItemTextW(dialog, id, text, 300);
    return text;
}

// The dialog's OK button carries the text and is its one default push button: Enter presses it.
void expect_default_button(HWND dialog, const char16_t *text)
{
    EXPECT_EQ(field_text(dialog, IDOK), text);
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDOK), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog, IDCANCEL), GWL_STYLE) & 0xF, BS_PUSHBUTTON);
}

struct file_chore_dialogs_test : control_test
{
    void run(dialog_script *script, bool (*open)())
    {
        script->other = parent;
        headless_set_idle_hook(dialog_script::idle, script);
        open();
        headless_set_idle_hook(nullptr, nullptr);
        EXPECT_TRUE(script->done);
    }
};

} // namespace

TEST_F(file_chore_dialogs_test, geotag_settings_saved_as_default_come_back_with_reset)
{
    dialog_script script;
    script.steps = {[](HWND d)
                    {
                        expect_default_button(d, u"OK");
                        SetDlgItemTextW(d, 105, u"/trips/track.gpx");
                        SendMessageW(d, WM_COMMAND, menu_save_default, 0);
                        SetDlgItemTextW(d, 105, u"");
                        SendMessageW(d, WM_COMMAND, menu_reset, 0);
                        EXPECT_EQ(field_text(d, 105), u"/trips/track.gpx");
                        // Cleared, Reset gives the built-in empty path.
                        SendMessageW(d, WM_COMMAND, menu_clear_default, 0);
                        SendMessageW(d, WM_COMMAND, menu_reset, 0);
                        EXPECT_EQ(field_text(d, 105), u"");
                    }};
    run(&script, open_geotag_dialog);
}

TEST_F(file_chore_dialogs_test, card_to_folder_defaults_keep_dst_and_a_copy_stops_on_ctrl_alt)
{
    temp_folder card, target;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
    {
        fs::create_directories(card.file("DCIM/100CAM"));
        write_bytes(card.file(std::string("DCIM/100CAM/") + name), name);
    }
    dialog_script script;
    script.steps = {[&](HWND d)
                    {
                        expect_default_button(d, u"Copy Files...");
                        // DST and the date format through the menu, saved as the default.
                        SendMessageW(d, WM_COMMAND, 125, 0);
                        SendMessageW(d, WM_COMMAND, 115, 0);
                        SendMessageW(d, WM_COMMAND, menu_save_default, 0);
                        SendMessageW(d, WM_COMMAND, 125, 0);
                        SendMessageW(d, WM_COMMAND, menu_reset, 0);
                        EXPECT_EQ(card_settings.dst, 1);
                        EXPECT_EQ(card_settings.date_format, 1);
                        EXPECT_EQ(IsDlgButtonChecked(d, 125), BST_CHECKED);
                        // Held Ctrl and Alt cancel after the first file.
                        copy_text(card.wide().c_str(), card_settings.card_root, 260);
                        SetDlgItemTextW(d, 108, target.wide().c_str());
                        headless_key(VK_CONTROL, true);
                        headless_key(VK_MENU, true);
                        SendMessageW(d, WM_COMMAND, IDOK, (LPARAM)GetDlgItem(d, IDOK));
                        headless_key(VK_MENU, false);
                        headless_key(VK_CONTROL, false);
                        EXPECT_EQ(field_text(d, 130), u"");
                    }};
    run(&script, open_card_to_folder_dialog);
    int copies = 0;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        copies += fs::exists(target.file(name)) ? 1 : 0;
    EXPECT_EQ(copies, 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), u"Canceled");
    boxes.clear();
}

// Card to Folder only widens: the two long fields stretch with their buttons kept at the right
// edge, the status lines and the progress bar widen, the height stays the rows', and the width
// a person gave it stays when the geotag rows come and go.
TEST_F(file_chore_dialogs_test, card_to_folder_widens_its_long_fields_and_keeps_its_height)
{
    dialog_script script;
    script.steps = {[&](HWND d)
                    {
                        EXPECT_TRUE(GetWindowLongW(d, GWL_STYLE) & WS_THICKFRAME);
                        auto box = [d](int id)
                        {
                            RECT r{};
                            GetWindowRect(GetDlgItem(d, id), &r);
                            MapWindowPoints(nullptr, d, reinterpret_cast<POINT *>(&r), 2);
                            return r;
                        };
                        RECT first{};
                        GetWindowRect(d, &first);
                        const int ids[] = {108, 109, 120, 121, 130, 131, 132};
                        std::vector<RECT> before;
                        for (int id : ids)
                            before.push_back(box(id));
                        SetWindowPos(d, nullptr, 0, 0, first.right - first.left + 160, first.bottom - first.top + 80,
                                     SWP_NOMOVE | SWP_NOZORDER);
                        RECT wide{};
                        GetWindowRect(d, &wide);
                        EXPECT_EQ(wide.right - wide.left, first.right - first.left + 160);
                        EXPECT_EQ(wide.bottom - wide.top, first.bottom - first.top) << "the height is the rows'";
                        EXPECT_FALSE(headless_save_png(
                            d, test_output_path("screenshots/card_to_folder_widened.png").c_str(), true));
                        for (size_t i = 0; i < std::size(ids); i++)
                        {
                            const RECT after = box(ids[i]);
                            const bool button = ids[i] == 109 || ids[i] == 121;
                            EXPECT_EQ(after.left, before[i].left + (button ? 160 : 0)) << ids[i];
                            EXPECT_EQ(after.right, before[i].right + 160) << ids[i];
                        }
                        SetWindowPos(d, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
                        RECT narrow{};
                        GetWindowRect(d, &narrow);
                        EXPECT_EQ(narrow.right - narrow.left, first.right - first.left) << "never narrower than built";
                        // The geotag rows change the height, not the width given.
                        SetWindowPos(d, nullptr, 0, 0, first.right - first.left + 100, 0, SWP_NOMOVE | SWP_NOZORDER);
                        SendMessageW(d, WM_COMMAND, 119, 0);
                        RECT other{};
                        GetWindowRect(d, &other);
                        EXPECT_EQ(other.right - other.left, first.right - first.left + 100);
                        EXPECT_NE(other.bottom - other.top, first.bottom - first.top);
                        SendMessageW(d, WM_COMMAND, 119, 0);
                        GetWindowRect(d, &other);
                        EXPECT_EQ(other.bottom - other.top, first.bottom - first.top);
                    }};
    run(&script, open_card_to_folder_dialog);
}

TEST_F(file_chore_dialogs_test, edit_search_list_offers_the_mounted_volumes_for_a_drive_rule_and_the_folder_field_for_a_folder)
{
    std::vector<std::u16string> volumes;
    for (const mounted_volume &v : list_mounted_volumes())
        volumes.push_back(v.root);
    if (volumes.empty())
        volumes.push_back(u"/");
    clear_search_rules();
    search_rules[0].kind = search_rule_drive;
    copy_text(u"/media/someone/GONE", search_rules[0].text, 259);
    dialog_script script;
    script.steps = {[&](HWND d)
                    {
                        auto shown = [d](int id) { return IsWindowVisible(GetDlgItem(d, id)) != 0; };
                        auto drive_text = [d]
                        {
                            char16_t text[300] = u"";
                            get_popup_list_text(GetDlgItem(d, 107), text, 300);
                            return std::u16string(text);
                        };
                        // A volume not mounted now stays offered and chosen.
                        ASSERT_TRUE(shown(107));
                        EXPECT_FALSE(shown(105) || shown(106));
                        EXPECT_EQ(drive_text(), u"/media/someone/GONE");
                        SendMessageW(d, popup_list_changed_message, 107, 0);
                        EXPECT_EQ(std::u16string(search_rules[0].text), volumes[0]);
                        // A new rule shows nothing until it has a kind; as a drive rule it takes the
                        // first volume.
                        SendMessageW(d, image_bar_click_message, 108, 2);
                        EXPECT_FALSE(shown(105) || shown(106) || shown(107));
                        SendMessageW(d, popup_list_changed_message, 104, search_rule_drive);
                        ASSERT_TRUE(shown(107));
                        EXPECT_EQ(drive_text(), volumes[0]);
                        EXPECT_EQ(std::u16string(search_rules[0].text), volumes[0]);
                        SendMessageW(d, popup_list_changed_message, 104, search_rule_folder);
                        EXPECT_TRUE(shown(105) && shown(106));
                        EXPECT_FALSE(shown(107));
                    }};
    run(&script, edit_search_list);
    clear_search_rules();
}
