// The Geotag Folder and Card to Folder dialogs on the headless backend: their Settings menus
// keep a default that Reset brings back, and a copy shows its progress and stops on Ctrl+Alt.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "controls/button_row.h"
#include "controls/card_to_folder_dialog.h"
#include "controls/geotag_dialog.h"
#include "files/card_to_folder.h"
#include "files/geotag.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/temp_folder.h"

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
