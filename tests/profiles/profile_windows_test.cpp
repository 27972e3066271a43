// Create Profile's window and the Monitor/Printer Curves window on the headless backend: Reset
// and a reloaded settings file build the profile again, the Settings menu saves a reference file
// of the measured target, and a new screen density lays both windows out again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "framework/settings_files.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/backend/file_chooser.h"
#include "color/color_settings.h"
#include "color/display_effects.h"
#include "profiles/monitor_curves_window.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/profile_fixture.h"
#include "tests/support/transformation_entries.h"
#include "transformations/transformation_window.h"

namespace
{

// The ids by which the tests reach the window from outside: 101 and 110 go to GetDlgItem, 209 is
// sent as a WM_COMMAND. They are written out by hand, so a change to the window's own numbering
// must be repeated here. In the curves window 101 belongs to another button.
constexpr int save_profile_button = 101;
constexpr int log_field = 110;
constexpr int save_reference_item = 209;

// Paths the file chooser is to answer with, in order. next counts those handed out and carries
// over from one dialog to the following one.
struct chooser_answers
{
    std::vector<std::u16string> paths;
    size_t next = 0;
};

// Plays the user at the file chooser. While paths are left, a call hands over one and returns
// false; after that it returns true and leaves dialog->chosen as it was. With two paths, the first
// two dialogs get an answer and a third gets true.
bool answer_chooser(file_chooser_dialog *dialog, void *context)
{
    auto *a = static_cast<chooser_answers *>(context);
    if (a->next >= a->paths.size())
        return true;
    dialog->chosen = {a->paths[a->next++]};
    return false;
}

// Gives a test an image tree with one target picture, a reference file in the temporary settings
// folder and scripted file chooser answers. Settings files are saved by the tests themselves,
// because the text they hold is what the tests vary.
class create_profile_window_test : public control_test
{
protected:
    image *target = nullptr;
    chooser_answers answers;

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        // The window refuses to open with this at 0, as the first test shows.
        color_settings.enabled = 1;
        // line() names this file, so it has to exist before a test builds a profile.
        write_bytes(settings.file("checker.txt"), make_profile_fixture_reference());
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&target, 0, 0, 0, 0, bypass_top_level, u"Target"));
        // The image is created with zero sizes; its output buffer gets the 618 by 408 picture
        // here, and the patches are measured from that.
        make_profile_fixture_image(&target->output, 618, 408);
        // The hook holds the address of answers, a member of this object, so TearDown must unhook
        // it before the object goes.
        headless_set_file_chooser_hook(answer_chooser, &answers);
    }
    void TearDown() override
    {
        headless_set_file_chooser_hook(nullptr, nullptr);
        color_settings.enabled = 0;
        destroy_image_root();
        control_test::TearDown();
    }

    // Makes one settings line that can build a profile: the ColorChecker target and the reference
    // file from SetUp. Values are enclosed in double primes, not ASCII quotes. The description
    // reappears in the window's log, which lets a test tell which settings file was read.
    std::u16string line(const char16_t *description) const
    {
        return u"create_profile 0 target_type 1 description ″" + std::u16string(description) +
               u"″ reference_file ″" + settings.wide_file("checker.txt") + u"″";
    }
    // Returns an image that has a window, or null when none has one. The tests use the null result
    // to show that a window did not open or has closed.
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
    // A client rectangle starts at 0, so its right edge is the width.
    static int client_width(HWND window)
    {
        RECT r{};
        GetClientRect(window, &r);
        return int(r.right);
    }
    // GetWindowTextLengthW leaves out the terminating null while GetWindowTextW writes it. For a
    // five-letter text the buffer holds six units and is then cut back to five, so that searches
    // and comparisons do not meet the null.
    static std::u16string text_of(HWND window, int id)
    {
        HWND c = GetDlgItem(window, id);
        const int n = GetWindowTextLengthW(c);
        std::u16string text(size_t(n) + 1, u'\0');
        GetWindowTextW(c, text.data(), n + 1);
        text.resize(size_t(n));
        return text;
    }
};

} // namespace

TEST_F(create_profile_window_test, colour_management_off_refuses_to_open)
{
    color_settings.enabled = 0;
    // A nonzero result is the refusal; the later tests expect 0 from the same call.
    EXPECT_NE(open_entry_of(u"create_profile")(target, 0, nullptr), 0);
    EXPECT_EQ(open_window_image(), nullptr);
    EXPECT_EQ(target->children[0], nullptr) << "no image was added";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Color management is disabled.\n\nPlease enable it via the File/Color Management command, close "
                        u"and re-open the target image, and try again.");
    boxes.clear();
}

// Opened without a build, the window is narrow; Reset builds from the Default file and Reload
// Last Settings from the Previous one, each widening the window with the Save buttons enabled.
TEST_F(create_profile_window_test, reset_and_reload_build_the_profile_again)
{
    // Saved before the window opens, so that Reset has a Default file to read.
    ASSERT_FALSE(save_settings_file(line(u"Default camera").c_str(), u"Default", u"Create Profile",
                                    u".create profile", nullptr));
    ASSERT_EQ(open_entry_of(u"create_profile")(target, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    // Taken before a build, this is the base for both later comparisons: wider once results show,
    // and equal again after a build that fails.
    const int narrow = client_width(window);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, save_profile_button)));

    SendMessageW(window, WM_COMMAND, menu_reset, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, save_profile_button))) << "Reset built the profile";
    EXPECT_GT(client_width(window), narrow);
    EXPECT_NE(text_of(window, log_field).find(u"Default camera"), std::u16string::npos);
    EXPECT_EQ(made->failed, 0);

    // The other description proves that the Previous file was read; a second build from Default
    // would log "Default camera".
    ASSERT_FALSE(save_settings_file(line(u"Previous camera").c_str(), u"Previous", u"Create Profile",
                                    u".create profile", nullptr));
    SendMessageW(window, WM_COMMAND, menu_reload_last, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, save_profile_button)));
    EXPECT_NE(text_of(window, log_field).find(u"Previous camera"), std::u16string::npos);

    // Reloaded settings that cannot build leave the results hidden and the output the input.
    ASSERT_FALSE(save_settings_file(u"create_profile 0 target_type 1 reference_file ″″", u"Previous",
                                    u"Create Profile", u".create profile", nullptr));
    SendMessageW(window, WM_COMMAND, menu_reload_last, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, save_profile_button)));
    EXPECT_EQ(client_width(window), narrow);
    // One message in total, so the two successful builds above raised none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"No reference file selected");
    boxes.clear();
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// The Settings menu lists the reference-file save; a wrong extension asks again, and the file
// written names the ColorChecker patches as the reader reads them.
TEST_F(create_profile_window_test, the_settings_menu_saves_a_reference_file_of_the_target)
{
    ASSERT_FALSE(save_settings_file(line(u"Reference camera").c_str(), u"Default", u"Create Profile",
                                    u".create profile", nullptr));
    ASSERT_EQ(open_entry_of(u"create_profile")(target, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    SendMessageW(window, WM_COMMAND, 100, 0); // Build Profile
    // Index 0 addresses the window's extra memory, where the window keeps the pointer to its
    // transformation_window.
    auto *w = reinterpret_cast<transformation_window *>(GetWindowLongPtrW(window, 0));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window_steps->extend_settings_menu, nullptr);
    HMENU menu = CreatePopupMenu();
    // The step is called directly on an empty popup menu, so its items can be read without showing
    // a menu.
    w->window_steps->extend_settings_menu(w, menu);
    char16_t item[64] = u"";
    // GetMenuStringW returns the number of characters copied, and 0 when the menu has no item with
    // that id.
    EXPECT_GT(GetMenuStringW(menu, save_reference_item, item, 64, MF_BYCOMMAND), 0);
    EXPECT_EQ(std::u16string(item), u"Save Reference File...");
    DestroyMenu(menu);

    const std::string saved = settings.file("measured.ref");
    // One command uses both answers: measured.txt is refused with a message, the chooser opens
    // again, and measured.ref is accepted.
    answers.paths = {settings.wide_file("measured.txt"), utf8_to_utf16(saved.c_str())};
    SendMessageW(window, WM_COMMAND, save_reference_item, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Reference files must have an extension of .ref");
    boxes.clear();
    ASSERT_TRUE(std::filesystem::exists(saved));
    std::ifstream in(saved, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // Looks for the names alone, not their values; reading a written file back is tested in
    // reference_files_test.cpp.
    for (const char *name : {"A1", "C6", "Dmin", "GS1", "Dmax"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    SendMessageW(window, WM_COMMAND, button_cancel, 1);
}

// A new screen density makes the controls again: the built results stay on show, wide, with
// the Save buttons enabled and the log filled.
TEST_F(create_profile_window_test, a_dpi_change_keeps_the_results)
{
    const std::u16string own = line(u"Density camera");
    ASSERT_FALSE(save_settings_file(own.c_str(), u"Default", u"Create Profile", u".create profile", nullptr));
    ASSERT_EQ(open_entry_of(u"create_profile")(target, 0, nullptr), 0);
    image *made = open_window_image();
    ASSERT_NE(made, nullptr);
    HWND window = made->window;
    // Build Profile pressed: the window takes the focus back, so Esc and Enter still reach it.
    SetFocus(GetDlgItem(window, 100));
    // The message a real click sends: the id in the low word, BN_CLICKED in the high word and the
    // button's handle as the last parameter.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(100, BN_CLICKED), (LPARAM)GetDlgItem(window, 100));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(window, save_profile_button)));
    EXPECT_EQ(GetFocus(), window);
    const int wide = client_width(window);
    // Kept to show later that this very button was destroyed. After a density change controls must
    // be looked up again by id.
    HWND old_save = GetDlgItem(window, save_profile_button);

    RECT r;
    GetWindowRect(window, &r);
    // WM_DPICHANGED carries the density in both words and a suggested window rectangle. 192 is
    // twice the usual 96, so the sizes double: a window 400 wide would get 30 to 830.
    RECT suggested{30, 30, 30 + 2 * (r.right - r.left), 30 + 2 * (r.bottom - r.top)};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), (LPARAM)&suggested);
    EXPECT_FALSE(IsWindow(old_save));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, save_profile_button)));
    EXPECT_GE(client_width(window), wide);
    EXPECT_NE(text_of(window, log_field).find(u"Density camera"), std::u16string::npos);
    // Character 27 is Esc. It goes to whatever holds the focus, so the test also covers the focus
    // after the controls were made again.
    SendMessageW(GetFocus(), WM_CHAR, 27, 0);
    pump();
    EXPECT_EQ(open_window_image(), nullptr) << "Esc closed the window";
}

// The curves window at a doubled density: new, larger controls, the points kept, and the new
// size the smallest the window may become.
TEST_F(create_profile_window_test, the_monitor_curves_window_is_laid_out_again_at_a_new_density)
{
    open_monitor_curves_window();
    HWND window = get_monitor_curves_window();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, popup_list_changed_message, 103, 5); // 10x10 Grid
    // A grid of 10 intervals has 11 ends, hence 11 points. It is asserted here because the check
    // after the density change relies on it.
    ASSERT_EQ(monitor_curves.point_count, 11);
    HWND old_load = GetDlgItem(window, 101);
    RECT old_button{}, r{};
    GetWindowRect(old_load, &old_button);
    GetWindowRect(window, &r);

    // The monitor's density is set before the message is sent, so that code asking the monitor and
    // code reading the message both get 192.
    headless_set_monitor_dpi(0, 192);
    RECT suggested{20, 20, 20 + 2 * (r.right - r.left), 20 + 2 * (r.bottom - r.top)};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), (LPARAM)&suggested);
    EXPECT_FALSE(IsWindow(old_load));
    HWND load = GetDlgItem(window, 101);
    ASSERT_NE(load, nullptr);
    RECT button{};
    GetWindowRect(load, &button);
    EXPECT_GT(button.right - button.left, old_button.right - old_button.left);
    EXPECT_EQ(monitor_curves.point_count, 11);
    MINMAXINFO info{};
    // ptMinTrackSize is the smallest size a user can drag the window to. It counts the whole
    // window with its frame, so it is compared with the window rectangle, not the client one.
    SendMessageW(window, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    GetWindowRect(window, &r);
    EXPECT_EQ(info.ptMinTrackSize.x, r.right - r.left);
    // Put back because the headless monitor's setting outlives this window.
    headless_set_monitor_dpi(0, 96);
    DestroyWindow(window);
    EXPECT_EQ(get_monitor_curves_window(), nullptr);
}
