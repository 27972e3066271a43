// The calibration dialog without a screen: typed densities give the curves on OK, a refused
// value keeps them, the settings are written as "Previous", and the Settings menu saves,
// resets to and clears the Default.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/curve_editor.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "print/gray_calibration.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct gray_dialog_run
{
    int turns = 0;
    curve_record correction{};
    int correction_count_after_refusal = -1;
    bool seen = false;
    char16_t after_reset[32] = {};
    bool had_default = false;
};

// Runs as the idle hook, because the test itself waits inside open_gray_calibration_dialog until
// the dialog ends. The first call that finds the window plays the whole script with SendMessageW,
// which returns after the dialog has handled the message, so a result can be read on the next
// line.
void drive_gray_dialog(void *context)
{
    gray_dialog_run *run = static_cast<gray_dialog_run *>(context);
    // A dialog that fails to appear or to close would keep the test waiting forever; after 2000
    // turns the posted quit ends the message loop.
    if (++run->turns > 2000)
    {
        PostQuitMessage(1);
        return;
    }
    HWND dialog = FindWindowW(nullptr, u"21-Step Gray Calibration");
    if (!dialog || run->seen)
        return;
    // Set before the first message goes out, so a further idle call does not start the script
    // again.
    run->seen = true;
    // Control 100 is the gamma; 101 to 121 are the densities from 100% down to 0% in steps of 5.
    SetWindowTextW(GetDlgItem(dialog, 100), u"1");
    SetWindowTextW(GetDlgItem(dialog, 101), u"2.0");
    SetWindowTextW(GetDlgItem(dialog, 121), u"0.1");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    get_curve_from_control(GetDlgItem(dialog, 201), &run->correction);
    // Settings menu: the stored values as Default, which Reset reads back over a typed text.
    SendMessageW(dialog, WM_COMMAND, 60, 0);
    // Asked here, since command 61 below clears the Default before the test gets to its own
    // checks.
    run->had_default = has_default_settings_file(u"Gray Calibration", u".gray calibration");
    SetWindowTextW(GetDlgItem(dialog, 101), u"3");
    SendMessageW(dialog, WM_COMMAND, 55, 0);
    // Reading 2.000 instead of 3 shows that the text came back from the stored number, written
    // with three decimals.
    GetWindowTextW(GetDlgItem(dialog, 101), run->after_reset, 32);
    SendMessageW(dialog, WM_COMMAND, 61, 0);
    // Control 111 is ten steps below 100%, so this is the 50% named in the expected message.
    SetWindowTextW(GetDlgItem(dialog, 111), u"11");
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    curve_record kept{};
    get_curve_from_control(GetDlgItem(dialog, 201), &kept);
    run->correction_count_after_refusal = kept.count;
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

} // namespace

TEST(gray_calibration_dialog, ok_computes_the_curves_and_keeps_them_on_a_refusal)
{
    headless_reset();
    temp_folder folder;
    const std::u16string saved = settings_folder;
    ASSERT_FALSE(set_settings_folder(folder.wide().c_str()));
    message_capture messages;
    gray_dialog_run run;
    headless_set_idle_hook(drive_gray_dialog, &run);
    open_gray_calibration_dialog();
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_TRUE(run.seen);
    ASSERT_EQ(run.correction.count, 2);
    EXPECT_EQ(run.correction.x[1], 255);
    EXPECT_EQ(run.correction.y[1], 255);
    EXPECT_EQ(run.correction_count_after_refusal, 2);
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Density value out of range: 50% - 11"});
    EXPECT_TRUE(has_previous_settings_file(u"Gray Calibration", u".gray calibration"));
    EXPECT_TRUE(run.had_default);
    EXPECT_EQ(std::u16string(run.after_reset), u"2.000");
    EXPECT_FALSE(has_default_settings_file(u"Gray Calibration", u".gray calibration")) << "Clear Default";
    set_settings_folder(saved.c_str());
    headless_reset();
}
