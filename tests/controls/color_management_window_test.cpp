// The Color Management Settings window: keeping, reverting and saving changed settings, the
// monitor source without a system profile, settings files, and the printed summary.
#include "controls/color_management_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_management.h"
#include "color/color_management_file.h"
#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "controls/popup_list.h"
#include "controls/profile_choice.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "platform/backend/headless.h"
#include "platform/print/print_dialog.h"
#include "platform/win/win_print.h"
#include "tests/color/color_test_support.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/support/test_output.h"

namespace
{

std::vector<int> answers; // message box answers, in order; then OK
// Path handed back by the replaced file dialog; that lambda captures nothing, so the path has to
// reach it through a variable at this scope.
std::u16string chosen_path;

// Message box hook: appends the text to the vector passed as context, then takes the next queued
// answer. The text is recorded before an answer is chosen, so a box counts in boxes even when no
// answer is queued for it.
int answer_box(HWND, const char16_t *text, const char16_t *, UINT, void *context)
{
    ((std::vector<std::u16string> *)context)->push_back(text);
    if (answers.empty())
        return IDOK;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
}

// get_profile_description returns true on failure, so a slot without bytes and one whose
// description cannot be read both come back as "None". The buffer holds one element more than the
// 500 passed and starts zeroed.
std::u16string description_of(const profile_slot &slot)
{
    char16_t text[501] = {};
    if (!slot.bytes || get_profile_description(slot.bytes, slot.size, text, 500))
        return u"None";
    return text;
}

class color_management_window_test : public control_test
{
protected:
    temp_color_folders folders{"cm-window"};
    color_settings_guard guard;

    void SetUp() override
    {
        control_test::SetUp();
        headless_set_message_box_hook(answer_box, &boxes);
        // The queue is global, so an answer left unused by an earlier test would otherwise go to
        // the first box of this one.
        answers.clear();
        color_settings.enabled = 1;
        init_color_management();
        color_settings.monitor_source = 1;
        color_management_calls = {};
    }
    void TearDown() override
    {
        // Takes down a window that a test left up or that outlived a failed assertion.
        // DestroyWindow sends no WM_CLOSE, and it runs while the colour management behind the
        // window has not yet been freed.
        if (color_management_window)
            DestroyWindow(color_management_window);
        settings_dialogs = {};
        free_color_management();
        boxes.clear();
        control_test::TearDown();
    }
    // A failed ASSERT returns from open() alone; the calling test carries on.
    void open()
    {
        open_color_management_window();
        ASSERT_NE(color_management_window, nullptr);
        pump();
    }
    static HWND item(int id) { return GetDlgItem(color_management_window, id); }
    // Picks another working RGB profile in the popup, as the user would.
    static std::u16string pick_other_working_profile()
    {
        HWND popup = item(cm_working_rgb_id);
        const std::u16string now = description_of(color_settings.wcsprofile);
        // The list: an empty label, "None", then the installed descriptions.
        const char16_t *d = working_rgb_profile_list;
        // The list is a run of zero-terminated strings ended by a character of value 1; an empty
        // string cannot mark the end because the first entry is empty. Each step skips the text
        // and its terminator: 1 element for the empty label, 5 for "None", which puts index 2 on
        // the first installed profile.
        for (int i = 0; *d != 1; d += std::char_traits<char16_t>::length(d) + 1, i++)
            if (i >= 2 && now != d)
            {
                const std::u16string picked = d;
                set_profile_choice(popup, d);
                SendMessageW(color_management_window, popup_list_changed_message, cm_working_rgb_id,
                             get_popup_list(popup)->selected);
                return picked;
            }
        // No installed profile differs from the current one; callers that depend on a change see
        // an empty name.
        return u"";
    }
    std::filesystem::path default_file() const
    {
        return std::filesystem::path(settings.path) / "Color Management" / "Settings.Color Management";
    }
};

} // namespace

TEST_F(color_management_window_test, ok_without_a_change_asks_nothing_and_writes_nothing)
{
    open();
    EXPECT_FALSE(is_color_management_modified());
    UpdateWindow(color_management_window);
    pump();
    EXPECT_FALSE(
        headless_save_png(color_management_window, screenshot_path("color_management_window.png").c_str(), true));
    // The profile popups of the column line up, gray lists beside longer RGB lists.
    RECT first{};
    GetWindowRect(item(cm_working_rgb_id), &first);
    for (int id : {cm_working_gray_id, cm_assumed_rgb_id, cm_assumed_gray_id, cm_camera_rgb_id, cm_camera_gray_id,
                   cm_monitor_profile_id, cm_proofing_profile_id})
    {
        RECT r{};
        GetWindowRect(item(id), &r);
        EXPECT_EQ(r.right - r.left, first.right - first.left) << id;
        EXPECT_EQ(r.left, first.left) << id;
    }
    SendMessageW(color_management_window, WM_COMMAND, cm_ok_id, 0);
    pump();
    EXPECT_EQ(color_management_window, nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(default_file()));
}

TEST_F(color_management_window_test, a_changed_working_profile_kept_by_cancel_is_in_force_but_not_saved)
{
    open();
    const std::u16string picked = pick_other_working_profile();
    ASSERT_FALSE(picked.empty());
    EXPECT_TRUE(is_color_management_modified());
    EXPECT_EQ(description_of(color_settings.wcsprofile), picked) << "applied at once";
    answers = {IDNO}; // "Abandon modified settings?" No: keep them
    SendMessageW(color_management_window, WM_COMMAND, cm_cancel_id, 0);
    pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"Abandon modified settings?"), std::u16string::npos);
    EXPECT_EQ(color_management_window, nullptr);
    EXPECT_EQ(description_of(color_settings.wcsprofile), picked);
    EXPECT_FALSE(std::filesystem::exists(default_file()));
}

// Three rounds on the same settings, each building on the last: the first restores the starting
// profile, the second saves another one, and the third changes that one but cannot write it.
TEST_F(color_management_window_test, cancel_yes_reverts_and_ok_yes_saves_or_reports_why_it_cannot)
{
    const std::u16string before = description_of(color_settings.wcsprofile);
    open();
    pick_other_working_profile();
    answers = {IDYES};
    SendMessageW(color_management_window, WM_COMMAND, cm_cancel_id, 0);
    pump();
    EXPECT_EQ(description_of(color_settings.wcsprofile), before);

    open();
    const std::u16string picked = pick_other_working_profile();
    answers = {IDYES};
    SendMessageW(color_management_window, WM_COMMAND, cm_ok_id, 0);
    pump();
    EXPECT_TRUE(std::filesystem::exists(default_file()));
    EXPECT_EQ(description_of(color_settings.wcsprofile), picked);

    // A default file that cannot be written is reported, and the settings stay in force.
    std::filesystem::remove_all(default_file().parent_path());
    write_bytes(default_file().parent_path().string(), "a file where the folder goes");
    // Drops the questions of the first two rounds, so the count below covers the third alone.
    boxes.clear();
    open();
    pick_other_working_profile();
    answers = {IDYES};
    SendMessageW(color_management_window, WM_COMMAND, cm_ok_id, 0);
    pump();
    // Two boxes: the question, answered by the queued IDYES, then the failure report, which gets
    // the IDOK fallback because the queue is empty by then. The window closes all the same.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(color_management_window, nullptr);
}

TEST_F(color_management_window_test, the_system_monitor_source_without_a_system_profile_falls_back)
{
    open();
    // Index 0 asks for the system profile. With none defined, the window reports it and falls back
    // to source 1, where the monitor profile popup is enabled.
    SendMessageW(color_management_window, popup_list_changed_message, cm_monitor_source_id, 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), u"No system monitor profile defined");
    EXPECT_EQ(color_settings.monitor_source, 1);
    EXPECT_EQ(get_popup_list(item(cm_monitor_source_id))->selected, 1);
    EXPECT_TRUE(IsWindowEnabled(item(cm_monitor_profile_id)));
    boxes.clear();
    answers = {IDNO};
    SendMessageW(color_management_window, WM_CLOSE, 0, 0);
    pump();
}

TEST_F(color_management_window_test, a_settings_file_of_another_kind_changes_neither_settings_nor_controls)
{
    open();
    const std::u16string before = description_of(color_settings.wcsprofile);
    const int intent = color_settings.monitor_intent;
    const std::string bad = settings.file("bad.color management");
    // The first line names another kind of file; the second carries a monitor_intent that must not
    // be applied once that header is refused.
    write_bytes(bad, "Something 1.0\r\nmonitor_intent 3\r\nend\r\n");
    chosen_path = utf8_to_utf16(bad);
    settings_dialogs.open_file_dialog =
        [](char16_t *buffer, size_t size, const char16_t *, const char16_t *, const char16_t *, const char16_t *)
    {
        std::char_traits<char16_t>::copy(buffer, chosen_path.c_str(), std::min(size, chosen_path.size() + 1));
        // False means a file was chosen, so the load goes on to read it.
        return false;
    };
    SendMessageW(color_management_window, WM_COMMAND, cm_load_id, 0);
    EXPECT_FALSE(boxes.empty()) << "the reader says what is wrong";
    EXPECT_EQ(color_settings.monitor_intent, intent);
    EXPECT_EQ(description_of(color_settings.wcsprofile), before);
    EXPECT_FALSE(is_color_management_modified());
    boxes.clear();
}

// Takes the command through three outcomes of the print dialog: without a hook it counts as
// cancelled and stays silent, a failure gives one message, and acceptance prints to the path left
// in d->path.
TEST_F(color_management_window_test, print_profile_list_writes_where_the_print_dialog_says)
{
    open();
    SendMessageW(color_management_window, WM_COMMAND, cm_print_id, 0);
    EXPECT_TRUE(boxes.empty()) << "cancelled: nothing to say";

    headless_set_print_dialog_hook([](print_dialog *, void *) { return int(print_dialog_failed); }, nullptr);
    SendMessageW(color_management_window, WM_COMMAND, cm_print_id, 0);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Error setting up printer"}));
    boxes.clear();

    temp_folder out;
    std::u16string path = out.wide_file("profiles.pdf");
    // The lambda captures nothing, so the target path travels through the context pointer. The
    // suggested file name is checked before it is replaced.
    headless_set_print_dialog_hook(
        [](print_dialog *d, void *context)
        {
            EXPECT_EQ(d->path, u"ICC Profiles.pdf");
            d->path = *(const std::u16string *)context;
            return int(print_dialog_accepted);
        },
        &path);
    SendMessageW(color_management_window, WM_COMMAND, cm_print_id, 0);
    EXPECT_TRUE(boxes.empty());
    // A PDF file opens with "%PDF-", so the first 5 bytes show that a PDF was written and not just
    // some file.
    EXPECT_EQ(read_bytes(out.file("profiles.pdf")).compare(0, 5, "%PDF-"), 0);
}

TEST(color_management_summary, the_date_pads_minutes_and_the_pages_carry_the_profiles)
{
    char16_t text[64];
    // The last two arguments are the hour and the minute. Minutes get two digits, 5 becoming 05,
    // while the day and the hour stay unpadded, as 1-Jan and 0:00 show below.
    format_summary_date(text, 64, 14, u"Dec", 2026, 10, 5);
    EXPECT_EQ(std::u16string(text), u"14-Dec-2026 10:05");
    format_summary_date(text, 64, 1, u"Jan", 2027, 0, 0);
    EXPECT_EQ(std::u16string(text), u"1-Jan-2027 0:00");

    temp_color_folders folders("summary");
    folders.write("Bruce RGB.icc", standard_profile(u"Bruce RGB.icm"));
    struct pages_seen
    {
        int count = 0;
        int dark = 0;
    } seen;
    printer_device device{100, 100, 850, 1100, 25, 25, 800, 1050};
    printer_output output{&seen, nullptr,
                          [](void *context, const uint32_t *pixels, int width, int height)
                          {
                              pages_seen *s = (pages_seen *)context;
                              s->count++;
                              // A pixel whose low byte is below 100 counts as dark, so white paper
                              // adds nothing and the total measures what was drawn.
                              for (int i = 0; i < width * height; i++)
                                  s->dark += (pixels[i] & 0xFF) < 100;
                              return 0;
                          },
                          nullptr};
    HDC dc = create_printer_dc(&device, &output);
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"ICC Profiles";
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_FALSE(print_profile_summary(dc));
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
    EXPECT_EQ(seen.count, 1);
    EXPECT_GT(seen.dark, 100) << "text was drawn";
}
