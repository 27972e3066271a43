// The frame commands' windows and the dialogs they open, as a user meets them at 96 and 144 dpi:
// each popup choice taken, each slider at both ends and between, every visible label and button
// with room for its text, every control inside its window.  Dialogs are checked as their modal
// loop waits, then cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "controls/colorline_control.h"
#include "controls/curve_painting.h"
#include "controls/histogram_window.h"
#include "controls/interface_bitmaps.h"
#include "controls/measure_window.h"
#include "controls/palette_window.h"
#include "controls/popup_windows.h"
#include "controls/readout_window.h"
#include "controls/rename_dialog.h"
#include "controls/save_dialogs.h"
#include "controls/search_list_dialog.h"
#include "controls/text_control.h"
#include "display/magnifier.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/backend/headless.h"
#include "scripts/batch_control.h"
#include "shell/preferences.h"
#include "shell/preferences_window.h"
#include "tests/shell/frame_command_fixture.h"
#include "tests/support/drawn_bitmaps.h"
#include "tests/support/window_room.h"

namespace
{

// Runs the frame fixture at the dpi given as the test parameter, with the interface bitmaps and
// popup list the opened windows draw on.
class frame_room_test : public frame_command_test, public testing::WithParamInterface<UINT>
{
protected:
    void SetUp() override
    {
        frame_command_test::SetUp();
        init_popup_window_list();
        ASSERT_EQ(link_interface_bitmaps(settings), 0);
        headless_set_monitor_dpi(0, GetParam());
        // The base fixture made this font before the dpi was changed. It is released and made anew
        // after headless_set_monitor_dpi, or the texts would be measured with a font of the wrong
        // size at 144 dpi.
        DeleteObject(frame_font.font);
        init_ui_font(frame, &frame_font);
        // The update check asks this machine only.
        copy_text(u"file:///nonexistent-update-site/", preferences.update_site, 260);
    }
};

// Gives test names such as 144dpi. googletest takes only letters, digits and underscores here, so
// the number and unit are joined without a blank.
std::string frame_room_dpi_name(const testing::TestParamInfo<UINT> &info)
{
    return std::to_string(info.param) + "dpi";
}

} // namespace

TEST_P(frame_room_test, every_command_window_shows_its_texts_whole_and_its_controls_inside)
{
    std::vector<int> ids;
    for (int id = 200; id <= 209; id++)
        ids.push_back(id);
    for (int id = 1000; id <= 1141; id++)
        ids.push_back(id);
    for (int id = 1401; id <= 1412; id++)
        ids.push_back(id);
    for (int id : {1501, 1502, 1600, 1601, 1602, 1603, 1604, 1605, 1606, 1800, 1801, 1802, 1803, 11250, 11252})
        ids.push_back(id);
    for (int id = 1700; id <= 1772; id++)
        ids.push_back(id);
    // Faults from all commands are gathered and compared once at the end, so one bad window does
    // not hide those after it.
    std::vector<room_fault> faults;
    // A command that opens a modal dialog does not return until the dialog ends. The guard checks
    // and cancels it meanwhile; without it the loop would hang at the first one.
    modal_room_guard guard(&faults);
    guard.walked = frame;
    current_image = top();
    for (int id : ids)
    {
        // They close everything, take the mouse, end the program or wait for the user.
        if (id == 1012 || id == 1027 || id == 1028 || id == 1033 || id == 1008 || id == 1407 || id == 1111 ||
            id == 1120 || id == 1141)
            continue;
        SCOPED_TRACE("command " + std::to_string(id));
        // Windows are told apart by comparing with this list: whatever was not there before the
        // command is taken as its work.
        const std::vector<HWND> before = top_level_windows();
        // An earlier command may have left no current image, which would leave later ones nothing
        // to work on.
        if (!current_image)
            current_image = top();
        command(id);
        pump();
        for (HWND made : top_level_windows())
        {
            // Handling one new window can destroy another from the same list, so each handle is
            // tested again before use.
            if (std::find(before.begin(), before.end(), made) != before.end() || !IsWindow(made) ||
                !IsWindowVisible(made))
                continue;
            guard.opened.push_back(room_window_name(made));
            exercise_window(made, [&] { check_window_room(made, &faults); });
        }
        // The browser and the bars stand in the frame.
        check_window_room(frame, &faults);
        for (HWND made : top_level_windows())
            if (std::find(before.begin(), before.end(), made) == before.end() && IsWindow(made))
            {
                // WM_CLOSE comes first so that the window can run its own closing code. One that
                // stays open is destroyed, or it would count as already there for the next
                // command.
                SendMessageW(made, WM_CLOSE, 0, 0);
                pump();
                if (IsWindow(made))
                    DestroyWindow(made);
            }
        // Empties the recorded message boxes so that they do not pile up from command to command.
        take_boxes();
    }
    EXPECT_EQ(unexcused_faults(faults), "");
    std::string met;
    // The set drops repeated names and sorts the rest. The list goes into the test report as a
    // property, where it shows which windows were really met.
    for (const std::string &d : std::set<std::string>(guard.opened.begin(), guard.opened.end()))
        met += d + "; ";
    RecordProperty("windows", met);
}

// The dialogs that open from inside other windows, opened here by their entries: the guard
// checks each as its loop waits and cancels it.
TEST_P(frame_room_test, every_dialog_shows_its_texts_whole_and_its_controls_inside)
{
    std::vector<room_fault> faults;
    modal_room_guard guard(&faults);
    guard.walked = frame;
    current_image = top();
    // Gives the symbol chart a text field to work with. As a child of the frame it does not appear
    // among the top level windows compared below.
    HWND edit =
        CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, frame, nullptr, nullptr, nullptr);
    // The entries are lambdas without captures, since open is a plain function pointer. The edit
    // field therefore comes in as an argument, which only the symbol chart uses.
    const struct
    {
        const char *name;
        void (*open)(HWND edit);
    } dialogs[] = {
        {"histogram options", [](HWND) { open_histogram_options_dialog(); }},
        {"colour line editor", [](HWND) { open_color_line_dialog(); }},
        {"save options",
         [](HWND)
         {
             // Each call comes back once the guard has cancelled its dialog, so the five types are
             // checked one after another.
             for (int type = 0; type <= 4; type++)
                 show_save_options_dialog(type);
         }},
        {"save option tabs",
         [](HWND)
         {
             show_save_options_tabs(false, 0);
             show_save_options_tabs(true, 0);
         }},
        {"insert symbol", [](HWND e) { open_insert_symbol_chart(frame_window, e, u"DejaVu Sans"); }},
        {"search list", [](HWND) { edit_search_list(); }},
        {"preferences", [](HWND) { open_preferences(); }},
        {"rename",
         [](HWND)
         {
             // The folder does not exist, so the dialog has a name to show but no real file it
             // could rename.
             copy_text(u"/nonexistent-folder/photo.jpg", current_image->default_save_as_pathname, 260);
             char16_t path[path_buffer_size] = {};
             open_rename_dialog(current_image, -1, path);
         }},
        {"palette", [](HWND) { open_palette_window(); }},
        {"magnifier", [](HWND) { open_magnifier(); }},
        {"readout", [](HWND) { open_readout(); }},
        {"measure", [](HWND) { open_measure_tool(); }},
        {"batch progress", [](HWND) { open_batch_progress_window(); }},
        {"histogram window", [](HWND) { open_histogram_window(); }},
    };
    for (const auto &d : dialogs)
    {
        SCOPED_TRACE(d.name);
        // Modal dialogs are gone again when open returns, checked by the guard. The loop below
        // handles what is still standing, and hidden windows are destroyed without a check.
        const std::vector<HWND> before = top_level_windows();
        d.open(edit);
        pump();
        for (HWND made : top_level_windows())
            if (std::find(before.begin(), before.end(), made) == before.end() && IsWindow(made))
            {
                if (IsWindowVisible(made))
                {
                    guard.opened.push_back(room_window_name(made));
                    exercise_window(made, [&] { check_window_room(made, &faults); });
                }
                if (IsWindow(made))
                    DestroyWindow(made);
            }
        take_boxes();
    }
    EXPECT_EQ(unexcused_faults(faults), "");
    std::string met;
    for (const std::string &m : std::set<std::string>(guard.opened.begin(), guard.opened.end()))
        met += m + "; ";
    RecordProperty("windows", met);
}

// Every test above runs once per value. At 144 dpi everything is half as large again as at 96,
// which brings out labels and buttons whose room does not grow with their text.
INSTANTIATE_TEST_SUITE_P(dpi, frame_room_test, testing::Values(96u, 144u), frame_room_dpi_name);
