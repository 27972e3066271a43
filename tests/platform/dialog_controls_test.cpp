// A dialog holding one of each system control: the dialog helpers work on the real controls,
// the dialog keys reach them, and the whole dialog is kept as a screenshot.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/test_output.h"

namespace
{
// Fills a modal dialog with controls in WM_INITDIALOG and then works it from the idle hook, one
// step for each time the modal loop waits. The first step takes the picture and tries Tab and
// Shift+Tab; the second types a number and presses Enter, which comes back to the procedure as
// WM_COMMAND, where the text is read and the dialog ended. The procedure, the hook and the test
// share one static record, which the test clears before the run and checks after it.
enum control_id
{
    id_check = 101,
    id_radio1 = 102,
    id_radio2 = 103,
    id_label = 104,
    id_edit = 105,
    id_notes = 106,
    id_scroll = 107,
    id_combo = 108,
};

struct controls_run
{
    // Number of idle turns so far; it selects the step to run.
    int idle = 0;
    std::vector<int> commands;
    UINT checked_after_init = 0;
    UINT radio2_after_init = 0;
    std::u16string edit_text;
    HWND focus_after_tab = nullptr;
    HWND edit = nullptr;
    HWND combo = nullptr;
};

controls_run &run_state()
{
    static controls_run r;
    return r;
}

HWND make_control(HWND dlg, const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h, int id)
{
    // For a child window the menu argument carries the control id, which the dialog helpers look
    // up later.
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dlg, (HMENU)(intptr_t)id, nullptr,
                             nullptr);
    EXPECT_NE(c, nullptr) << "class " << (int)id;
    return c;
}

INT_PTR controls_proc(HWND dlg, UINT message, WPARAM wparam, LPARAM)
{
    controls_run &r = run_state();
    switch (message)
    {
    case WM_INITDIALOG:
    {
        // Creation order is tab order: OK comes first and the combo box last, which the Tab step
        // in controls_idle relies on.
        make_control(dlg, u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 10, 10, 80, 26, IDOK);
        make_control(dlg, u"Button", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 100, 10, 80, 26, IDCANCEL);
        make_control(dlg, u"Button", u"Show grid", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 10, 48, 170, 22, id_check);
        // WS_GROUP opens the radio group here and again on the label below, which closes it, so
        // the two buttons exclude each other and nothing else.
        make_control(dlg, u"Button", u"Inches", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 10, 76, 80, 22, id_radio1);
        make_control(dlg, u"Button", u"Centimetres", BS_AUTORADIOBUTTON, 100, 76, 110, 22, id_radio2);
        make_control(dlg, u"Static", u"Width:", SS_LEFT | WS_GROUP, 10, 110, 60, 22, id_label);
        r.edit =
            make_control(dlg, u"Edit", u"1024", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 75, 106, 105, 24, id_edit);
        // ES_WANTRETURN keeps Enter inside this box as a new line, unlike the single-line field
        // above.
        make_control(dlg, u"Edit", u"A multi-line box\r\nwith a second line\r\nand a third one.",
                     WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 10, 140, 200,
                     70, id_notes);
        HWND scroll = make_control(dlg, u"ScrollBar", u"", SBS_HORZ | WS_TABSTOP, 10, 220, 200, 18, id_scroll);
        SetScrollRange(scroll, SB_CTL, 0, 100, FALSE);
        SetScrollPos(scroll, SB_CTL, 40, TRUE);
        r.combo = make_control(dlg, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 10, 248, 200, 200,
                               id_combo);
        for (const char16_t *item : {u"Nearest", u"Bilinear", u"Bicubic"})
            SendDlgItemMessageW(dlg, id_combo, CB_ADDSTRING, 0, (LPARAM)item);
        // The index counts from 0, so 2 selects "Bicubic".
        SendDlgItemMessageW(dlg, id_combo, CB_SETCURSEL, 2, 0);
        CheckDlgButton(dlg, id_check, BST_CHECKED);
        // Checks the last id and clears the others from the first to the second, so the radio ids
        // have to stay consecutive.
        CheckRadioButton(dlg, id_radio1, id_radio2, id_radio2);
        r.checked_after_init = IsDlgButtonChecked(dlg, id_check);
        r.radio2_after_init = IsDlgButtonChecked(dlg, id_radio2);
        // The client fits the controls.
        RECT wr{0, 0, 220, 285};
        // Turns the wanted client size into a window size. The left and top edges may become
        // negative, hence the subtractions in the next call.
        AdjustWindowRectEx(&wr, (DWORD)GetWindowLongW(dlg, GWL_STYLE), FALSE, (DWORD)GetWindowLongW(dlg, GWL_EXSTYLE));
        SetWindowPos(dlg, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER);
        return TRUE;
    }
    case WM_COMMAND:
        // Controls send their notifications here too, so the list can hold more than the final
        // button; the test just searches it for IDOK.
        r.commands.push_back(LOWORD(wparam));
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
        {
            char16_t text[32];
            // The field is read while it still exists, because the test sees the record after the
            // dialog has gone.
            GetDlgItemTextW(dlg, id_edit, text, 32);
            r.edit_text = text;
            EndDialog(dlg, LOWORD(wparam));
        }
        return TRUE;
    }
    // FALSE leaves a message to the default handling, which the face colour check depends on.
    return FALSE;
}

void press(int vk)
{
    headless_key(vk, true);
    headless_key(vk, false);
}

void controls_idle(void *)
{
    controls_run &r = run_state();
    int n = r.idle++;
    HWND dlg = GetActiveWindow();
    if (n == 0)
    {
        // Taken before any input, so the picture shows the initial state; the call returns false
        // on success.
        EXPECT_FALSE(headless_save_png(dlg, screenshot_path("dialog.png").c_str(), true));
        // A procedure that leaves WM_CTLCOLORDLG alone gets the default face colour.
        EXPECT_EQ(headless_get_pixel(dlg, 2, 2), GetSysColor(COLOR_BTNFACE));
        // Focus the edit field with Tab from the combo box: the tab order wraps round.
        SetFocus(r.combo);
        press(VK_TAB); // OK
        headless_key(VK_SHIFT, true);
        press(VK_TAB); // back to the combo box
        headless_key(VK_SHIFT, false);
        // Leaves the hook so that the loop can handle the keys; the resulting focus is read on the
        // next turn.
        return;
    }
    if (n == 1)
    {
        r.focus_after_tab = GetFocus();
        SetFocus(r.edit);
        // Selects the whole text, so typing replaces "1024" instead of adding to it.
        SendMessageW(r.edit, EM_SETSEL, 0, -1);
        headless_type_text(u"2048");
        press(VK_RETURN); // a single-line field leaves Enter to the default button
        return;
    }
    // If Enter has not ended the dialog by turn 11, WM_QUIT breaks the loop and the IDOK check
    // fails instead of the test hanging.
    if (n > 10)
        PostQuitMessage(0);
}

TEST_F(window_test, dialog_with_each_control_answers_the_helpers_and_the_keys)
{
    // The record is static, so a repeated run would otherwise start with an old step number and
    // old results.
    run_state() = controls_run{};
    HWND owner = make_top(100, 100, 600, 450);
    pump();
    headless_set_idle_hook(controls_idle, nullptr);
    // The size given here does not last: WM_INITDIALOG resizes the dialog to fit its controls.
    const dialog_template tmpl = {
        0, u"Image Options", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 150, 180, nullptr, 0};
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &tmpl, owner, controls_proc, 0), IDOK);
    controls_run &r = run_state();
    EXPECT_EQ(r.checked_after_init, (UINT)BST_CHECKED);
    EXPECT_EQ(r.radio2_after_init, (UINT)BST_CHECKED);
    EXPECT_EQ(r.focus_after_tab, r.combo);
    EXPECT_EQ(r.edit_text, u"2048");
    EXPECT_NE(std::find(r.commands.begin(), r.commands.end(), IDOK), r.commands.end());
}
} // namespace
