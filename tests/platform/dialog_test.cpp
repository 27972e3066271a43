// Dialogs and message boxes: the modal loop, the dialog keys, the item helpers, and the
// layer's own message box answered with injected input.
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/test_output.h"

namespace
{
// Works modal dialogs and message boxes from inside their own loops. A test stores an action and
// makes a call that blocks; whenever the loop waits, the idle hook passes the action a turn
// number, and the action looks at the windows, injects input or ends the dialog. The fixture
// clears the shared action, counter and log and installs the hook, while the counter is also
// restarted for each dialog or layer-drawn box that depends on it. Message boxes are tested both
// with a hook that answers at once and with the layer's own window.
std::function<void(int)> &idle_action()
{
    static std::function<void(int)> f;
    return f;
}

// Turn number handed to the action. Many actions act on turn 0 and ignore the rest, so a stale
// count would leave a dialog without input.
int idle_calls = 0;

// Runs the test's action each time the modal loop waits; gives up on a dialog that a test left
// open after many idle turns by posting WM_QUIT, so a fault fails the test instead of hanging.
void on_idle(void *)
{
    int n = idle_calls++;
    // The action may be unset while the hook is installed, and calling an empty std::function
    // throws.
    if (idle_action())
        idle_action()(n);
    // Tests for equality, so one dialog gets a single WM_QUIT and not another on each later turn.
    if (n == 50)
        PostQuitMessage(0);
}

void press(int vk)
{
    headless_key(vk, true);
    headless_key(vk, false);
}

// The dialog procedure of the tests: records what it saw, ends on OK/Cancel/any command id
// below 1000 with that id.
struct dialog_log
{
    // Filled in by WM_INITDIALOG; it is how idle actions find a dialog whose creating call has not
    // returned yet.
    HWND dialog = nullptr;
    LPARAM init_param = 0;
    std::vector<int> commands;
    // 0 leaves the default button as it is.
    int default_id = 0;
    HBRUSH background = nullptr;
    // Runs within WM_INITDIALOG, before the dialog is shown, to add children or to end the dialog
    // early.
    std::function<void(HWND)> on_init;
};

dialog_log &dlog()
{
    static dialog_log d;
    return d;
}

INT_PTR test_dialog_proc(HWND dlg, UINT message, WPARAM wparam, LPARAM lparam)
{
    dialog_log &d = dlog();
    switch (message)
    {
    case WM_INITDIALOG:
        d.dialog = dlg;
        d.init_param = lparam;
        if (d.default_id)
            SendMessageW(dlg, DM_SETDEFID, (WPARAM)d.default_id, 0);
        if (d.on_init)
            d.on_init(dlg);
        // TRUE asks the dialog manager to focus the first tab stop, which the Tab test expects as
        // its starting point.
        return TRUE;
    case WM_COMMAND:
        d.commands.push_back(LOWORD(wparam));
        if (LOWORD(wparam) < 1000)
            EndDialog(dlg, LOWORD(wparam));
        return TRUE;
    // The return value of a dialog procedure just says that a message was handled; the answer for
    // the sender goes through DWLP_MSGRESULT.
    case WM_APP: SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 99); return TRUE;
    // An exception to that rule: the brush itself is the return value, and null, like FALSE,
    // leaves the background to the default.
    case WM_CTLCOLORDLG: return (INT_PTR)d.background;
    }
    return FALSE;
}

const dialog_template plain_template = {
    0, u"Plain", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 160, 80, nullptr, 0,
};

class dialogs : public window_test
{
protected:
    HWND owner = nullptr;

    void SetUp() override
    {
        window_test::SetUp();
        idle_calls = 0;
        idle_action() = nullptr;
        dlog() = dialog_log{};
        // Installed after the shared state is cleared, so an early turn cannot run an action from
        // a previous test.
        headless_set_idle_hook(on_idle, nullptr);
        owner = make_top(100, 100, 600, 400);
        pump();
    }

    void TearDown() override
    {
        // Actions and on_init capture locals of the test body by reference. That body has
        // returned, so they are dropped before the base class cleans up its windows.
        idle_action() = nullptr;
        dlog() = dialog_log{};
        window_test::TearDown();
    }

    INT_PTR run_plain(LPARAM param = 0)
    {
        // Lets one test open several dialogs, each starting at turn 0.
        idle_calls = 0;
        return DialogBoxIndirectParamW(nullptr, &plain_template, owner, test_dialog_proc, param);
    }
};

TEST_F(dialogs, modal_dialog_returns_the_end_value_with_its_owner_disabled_meanwhile)
{
    bool owner_enabled_inside = true;
    HWND seen = nullptr;
    RECT seen_rect{};
    char16_t caption[32] = {};
    idle_action() = [&](int)
    {
        seen = dlog().dialog;
        GetWindowTextW(seen, caption, 32);
        // Noted from inside the loop, because the owner is enabled again by the time the call
        // returns.
        owner_enabled_inside = IsWindowEnabled(owner) != 0;
        GetWindowRect(seen, &seen_rect);
        EXPECT_TRUE(IsWindowVisible(seen));
        EXPECT_EQ(GetWindow(seen, GW_OWNER), owner);
        EndDialog(seen, 42);
    };
    // A template of the program's table: "Select Branch".
    INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(3050), owner, test_dialog_proc, 1234);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(dlog().init_param, 1234);
    EXPECT_FALSE(owner_enabled_inside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The handle was kept for this check: returning from a modal dialog also destroys its window.
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(std::u16string(caption), u"Select Branch");
    // Centred on the owner.
    RECT owner_rect;
    GetWindowRect(owner, &owner_rect);
    // Halving the sums rounds to whole pixels, so the two centres may differ by one.
    EXPECT_NEAR((seen_rect.left + seen_rect.right) / 2, (owner_rect.left + owner_rect.right) / 2, 1);
    EXPECT_NEAR((seen_rect.top + seen_rect.bottom) / 2, (owner_rect.top + owner_rect.bottom) / 2, 1);

    // Ending inside WM_INITDIALOG never shows the dialog.
    dlog().on_init = [](HWND dlg) { EndDialog(dlg, 7); };
    // This action is a tripwire: a dialog ended during WM_INITDIALOG must return before its loop
    // waits even once.
    idle_action() = [](int) { ADD_FAILURE() << "the loop waited"; };
    EXPECT_EQ(run_plain(), 7);

    // Unknown template, WM_QUIT inside the loop (posted again for the outer loop).
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9999), owner, test_dialog_proc, 0), -1);
    // A dialog that could not be created must not leave its owner disabled.
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Left in place, the earlier on_init would end the dialog with 7 before WM_QUIT could arrive.
    dlog().on_init = nullptr;
    idle_action() = [](int n)
    {
        if (n == 0)
            PostQuitMessage(5);
    };
    EXPECT_EQ(run_plain(), -1);
    MSG msg;
    // The modal loop has used up the WM_QUIT, so it must post it again with the same exit code, 5.
    // Removing it here also keeps it from anything that reads the queue later.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(dialogs, enter_escape_and_the_close_box_end_the_dialog)
{
    enum how
    {
        key_enter,
        key_escape,
        close_box,
        // Enter must follow DM_SETDEFID and send command 77, although this dialog has no control
        // with that id.
        enter_with_default,
    };
    struct end_case
    {
        how what;
        INT_PTR expected;
    } cases[] = {
        {key_enter, IDOK},
        {key_escape, IDCANCEL},
        {close_box, IDCANCEL},
        {enter_with_default, 77},
    };
    for (const end_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "expecting " << c.expected);
        // A fresh log keeps the default id and the commands of one case out of the next.
        dlog() = dialog_log{};
        if (c.what == enter_with_default)
            dlog().default_id = 77;
        idle_action() = [&](int n)
        {
            // Input is sent once; if it does not end the dialog, later turns do nothing until
            // on_idle gives up.
            if (n > 0)
                return;
            HWND dlg = dlog().dialog;
            if (c.what == close_box)
            {
                // Find the close box along the caption, from the right.
                RECT wr;
                GetWindowRect(dlg, &wr);
                int y = wr.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2;
                for (int x = wr.right - 2; x > wr.left; x--)
                {
                    // WM_NCHITTEST takes screen coordinates, which is what GetWindowRect supplies.
                    if (SendMessageW(dlg, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE)
                    {
                        // Coming from the right, the first hit is the right edge of the close box,
                        // so the click goes 4 pixels further in.
                        headless_click(x - 4, y);
                        return;
                    }
                }
                ADD_FAILURE() << "no close box";
            }
            else
                press(c.what == key_escape ? VK_ESCAPE : VK_RETURN);
        };
        EXPECT_EQ(run_plain(), c.expected);
    }
}

TEST_F(dialogs, tab_moves_focus_among_enabled_visible_tab_stops)
{
    // Two groups: (a, skipped) and (b, disabled, c).
    HWND a = nullptr, b = nullptr, c = nullptr, skipped = nullptr;
    // The order of creation sets both the tab order and the groups: WS_GROUP on a opens the first
    // group, and on b the second.
    dlog().on_init = [&](HWND dlg)
    {
        const DWORD child = WS_CHILD | WS_VISIBLE;
        a = make_child(dlg, 10, 10, 50, 20, 101, u"test window", child | WS_TABSTOP | WS_GROUP);
        skipped = make_child(dlg, 10, 40, 50, 20, 102, u"test window", child);
        b = make_child(dlg, 10, 70, 50, 20, 103, u"test window", child | WS_TABSTOP | WS_GROUP);
        // A tab stop that is disabled: its handle is not kept, because focus must pass it by, both
        // with Tab and with the arrows.
        make_child(dlg, 10, 100, 50, 20, 104, u"test window", child | WS_TABSTOP | WS_DISABLED);
        c = make_child(dlg, 10, 130, 50, 20, 105, u"test window", child | WS_TABSTOP);
    };
    std::vector<HWND> focus;
    // A negative entry means the key is pressed with Shift held. From a, three Tabs give b, c, a;
    // two Shift+Tabs give c, b; Down and Up give c, b; Shift+Tab returns to a; two Downs give
    // skipped and then a again. Arrows thus reach a control that is no tab stop.
    const int keys[] = {VK_TAB, VK_TAB, VK_TAB, -VK_TAB, -VK_TAB, VK_DOWN, VK_UP, -VK_TAB, VK_DOWN, VK_DOWN};
    idle_action() = [&](int n)
    {
        // Read before the next key is sent, so each entry shows the effect of the previous one: 10
        // keys give 11 entries, the first being the initial focus.
        focus.push_back(GetFocus());
        if (n >= (int)std::size(keys))
        {
            EndDialog(dlog().dialog, 1);
            return;
        }
        if (keys[n] < 0)
            headless_key(VK_SHIFT, true);
        press(std::abs(keys[n]));
        if (keys[n] < 0)
            headless_key(VK_SHIFT, false);
    };
    EXPECT_EQ(run_plain(), 1);
    // Returning TRUE from WM_INITDIALOG focuses the first tab stop; Tab skips controls without
    // WS_TABSTOP and disabled ones and wraps round; arrows stay inside a group.
    EXPECT_EQ(focus, (std::vector<HWND>{a, b, c, a, c, b, c, b, a, skipped, a}));
}

TEST_F(dialogs, modeless_dialog_runs_in_the_programs_own_loop)
{
    // Returns at once with a handle, unlike the modal calls, so the test has to pump the messages
    // itself.
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(3200), owner, test_dialog_proc, 8);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlog().init_param, 8);
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(IsWindowEnabled(owner)); // only modal dialogs disable their owner
    press(VK_ESCAPE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        // This call turns Esc into an IDCANCEL command. A message it has handled must not be
        // dispatched a second time.
        if (!IsDialogMessageW(dlg, &msg))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EXPECT_EQ(dlog().commands, std::vector<int>{IDCANCEL});
    EXPECT_FALSE(IsWindowVisible(dlg)); // EndDialog hides a modeless dialog
    // EndDialog has merely hidden the window, so destroying it is left to the caller.
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_FALSE(EndDialog(dlg, 1));
}

TEST_F(dialogs, procedure_results_and_background_brush)
{
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    // The procedure returns this brush for WM_CTLCOLORDLG, so it has to be set before the dialog
    // opens and must outlive it.
    dlog().background = green;
    LRESULT app_result = 0;
    COLORREF pixel = 0;
    idle_action() = [&](int)
    {
        HWND dlg = dlog().dialog;
        app_result = SendMessageW(dlg, WM_APP, 0, 0);
        // The template has no controls, so this point shows plain background.
        pixel = headless_get_pixel(dlg, 5, 5);
        EXPECT_FALSE(headless_save_png(dlg, screenshot_path("dialog_plain.png").c_str(), true));
        EndDialog(dlg, 3);
    };
    EXPECT_EQ(run_plain(), 3);
    EXPECT_EQ(app_result, 99); // from DWLP_MSGRESULT
    EXPECT_EQ(pixel, RGB(0, 200, 0));
    DeleteObject(green);
}

TEST_F(dialogs, item_helpers_read_and_write_numbers_and_text)
{
    // A failed conversion gives 0 with translated FALSE, so the flag is what tells it from a real
    // zero. Signed values come back as the same bits in a UINT: -7 is 4294967289. Outer spaces are
    // accepted, trailing letters are not, and a minus sign fails when is_signed is FALSE.
    struct int_case
    {
        const char16_t *text;
        BOOL is_signed;
        UINT value;
        BOOL translated;
    } cases[] = {
        {u"42", FALSE, 42, TRUE},         {u"  -7 ", TRUE, (UINT)-7, TRUE},
        {u"-7", FALSE, 0, FALSE},         {u"+12", TRUE, 12, TRUE},
        {u"12ab", TRUE, 0, FALSE},        {u"", TRUE, 0, FALSE},
        {u"-", TRUE, 0, FALSE},           {u"4294967295", FALSE, 4294967295u, TRUE},
        {u"4294967296", FALSE, 0, FALSE}, {u"2147483647", TRUE, 2147483647u, TRUE},
        {u"2147483648", TRUE, 0, FALSE},  {u"-2147483648", TRUE, 0x80000000u, TRUE},
    };
    // An ordinary window will do here, since the item helpers need a parent and a child id, not a
    // real dialog.
    HWND dlg = make_top(0, 0, 200, 100);
    HWND field = make_child(dlg, 0, 0, 50, 20, 100);
    for (const int_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        ASSERT_TRUE(SetDlgItemTextW(dlg, 100, c.text));
        // Starts as neither TRUE nor FALSE, so the check below also proves that the helper wrote
        // the flag.
        BOOL ok = -1;
        EXPECT_EQ(GetDlgItemInt(dlg, 100, &ok, c.is_signed), c.value);
        EXPECT_EQ(ok, c.translated);
    }
    EXPECT_TRUE(SetDlgItemInt(dlg, 100, (UINT)-15, TRUE));
    char16_t text[16];
    // The count leaves out the terminating null: "-15" is 3.
    EXPECT_EQ(GetDlgItemTextW(dlg, 100, text, 16), 3u);
    EXPECT_EQ(std::u16string(text), u"-15");
    // Above 2147483647, so this number survives the round trip only when written and read as
    // unsigned.
    EXPECT_TRUE(SetDlgItemInt(dlg, 100, 4000000000u, FALSE));
    EXPECT_EQ(GetDlgItemInt(dlg, 100, nullptr, FALSE), 4000000000u);
    // A missing item: nothing happens, an empty answer.
    EXPECT_FALSE(SetDlgItemTextW(dlg, 555, u"x"));
    EXPECT_EQ(GetDlgItemTextW(dlg, 555, text, 16), 0u);
    // The buffer held "-15" before, so an empty string here shows that the failed call cleared it.
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(SendDlgItemMessageW(dlg, 555, WM_GETTEXTLENGTH, 0, 0), 0);
    // Still the ten digits of 4000000000: the calls for the missing item changed nothing in this
    // one.
    EXPECT_EQ(SendDlgItemMessageW(dlg, 100, WM_GETTEXTLENGTH, 0, 0), 10);
    (void)field;
}

// Message boxes -------------------------------------------------------------------------------

int hook_answer = 0;
UINT hook_type = 0;
// Returns whatever the test last put into hook_answer and keeps the type, so the test can see what
// MessageBoxW passed on.
int answer_by_hook(HWND, const char16_t *, const char16_t *, UINT type, void *)
{
    hook_type = type;
    return hook_answer;
}

TEST_F(dialogs, message_box_answers_through_the_test_hook)
{
    headless_set_message_box_hook(answer_by_hook, nullptr);
    // IDOK is not a button of a Yes/No/Cancel box; it is included to show that the hook's answer
    // is returned unchanged.
    for (int answer : {IDOK, IDCANCEL, IDYES, IDNO})
    {
        hook_answer = answer;
        EXPECT_EQ(MessageBoxW(owner, u"Question?", u"Confirm", MB_YESNOCANCEL), answer);
        EXPECT_EQ(hook_type, MB_YESNOCANCEL);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(dialogs, the_layers_own_message_box_answers_keys_and_clicks)
{
    headless_use_layer_message_box(true);
    enum input
    {
        enter,
        escape,
        tab_enter,
        shift_tab_enter,
        close,
        click_no,
        escape_close_then_enter, // Esc and the close box first, Enter once the loop waits again
        letter_n,                // the underlined letter of No
        alt_n,
        letter_x, // underlines nothing: no answer yet, Enter answers
    };
    struct box_case
    {
        UINT type;
        input how;
        int expected;
    } cases[] = {
        {MB_OK, enter, IDOK},
        {MB_OK, escape, IDOK},
        {MB_OKCANCEL, enter, IDOK},
        {MB_OKCANCEL, escape, IDCANCEL},
        {MB_OKCANCEL, tab_enter, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON2, enter, IDCANCEL},
        {MB_OKCANCEL, close, IDCANCEL},
        {MB_YESNO, enter, IDYES},
        {MB_YESNO, tab_enter, IDNO},
        // Esc and the close box do not answer No to a Yes/No question.
        {MB_YESNO, escape_close_then_enter, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, escape_close_then_enter, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, close, IDCANCEL},
        {MB_YESNO, click_no, IDNO},
        {MB_YESNOCANCEL, escape, IDCANCEL},
        {MB_YESNOCANCEL, shift_tab_enter, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, enter, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, enter, IDCANCEL},
        {MB_YESNOCANCEL, letter_n, IDNO},
        {MB_YESNO, alt_n, IDNO},
        {MB_YESNOCANCEL, letter_x, IDYES},
    };
    for (const box_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " input " << c.how);
        bool owner_enabled_inside = true;
        bool box_alive_after_escape = false;
        HWND box = nullptr;
        idle_action() = [&](int n)
        {
            // A second turn means the loop is waiting again, so the first input gave no answer.
            // Enter then presses the default button: Yes, or No with MB_DEFBUTTON2.
            if (n == 1 && (c.how == escape_close_then_enter || c.how == letter_x))
            {
                // Recorded before Enter closes the box, and checked after MessageBoxW has
                // returned.
                box_alive_after_escape = IsWindow(box) && GetActiveWindow() == box;
                press(VK_RETURN);
            }
            if (n > 0)
                return;
            // MessageBoxW gives no handle while it runs, so the box is found as the active window.
            box = GetActiveWindow();
            owner_enabled_inside = IsWindowEnabled(owner) != 0;
            switch (c.how)
            {
            case enter: press(VK_RETURN); break;
            case escape: press(VK_ESCAPE); break;
            case tab_enter:
                press(VK_TAB);
                press(VK_RETURN);
                break;
            case shift_tab_enter:
                // Going back from the first button wraps round to the last, which is why a
                // Yes/No/Cancel box answers Cancel.
                headless_key(VK_SHIFT, true);
                press(VK_TAB);
                headless_key(VK_SHIFT, false);
                press(VK_RETURN);
                break;
            // Posted rather than sent, so that the box's own loop takes it from the queue.
            case close: PostMessageW(box, WM_CLOSE, 0, 0); break;
            case escape_close_then_enter:
                press(VK_ESCAPE);
                // Both refusals are tried in the same turn; a box that took either as an answer
                // would be gone before turn 1.
                PostMessageW(box, WM_CLOSE, 0, 0);
                break;
            case letter_n: press('N'); break;
            case alt_n:
                headless_key(VK_MENU, true);
                press('N');
                headless_key(VK_MENU, false);
                break;
            case letter_x: press('X'); break;
            case click_no:
            {
                RECT r;
                // The buttons carry their answers as control ids, so No is found by IDNO. The
                // rectangle is in screen coordinates, as the click needs.
                GetWindowRect(GetDlgItem(box, IDNO), &r);
                headless_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                break;
            }
            }
        };
        // Without the restart, the next box would begin at a later turn and get no input.
        idle_calls = 0;
        EXPECT_EQ(MessageBoxW(owner, u"Save changes to the image before closing?", u"Confirm", c.type), c.expected);
        EXPECT_NE(box, owner);
        // Reads as an implication: the two inputs that give no answer at first must have left the
        // box open, while for the others the flag does not matter.
        EXPECT_TRUE(box_alive_after_escape || (c.how != escape_close_then_enter && c.how != letter_x));
        EXPECT_FALSE(owner_enabled_inside);
        EXPECT_FALSE(IsWindow(box));
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(dialogs, the_layers_own_message_box_draws_its_icon_beside_the_text)
{
    headless_use_layer_message_box(true);
    struct icon_case
    {
        UINT icon;
        POINT ground; // inside the shape, off its mark (icon pixels from its top left)
        COLORREF ground_color;
        // A point on the symbol drawn over the shape. The entry without an icon expects white at
        // both points, as nothing is drawn there.
        POINT mark;
        COLORREF mark_color;
    } cases[] = {
        {MB_ICONERROR, {16, 4}, RGB(0xD8, 0x3B, 0x2E), {16, 16}, RGB(0xFF, 0xFF, 0xFF)},
        {MB_ICONWARNING, {10, 26}, RGB(0xF4, 0xC1, 0x0F), {16, 15}, RGB(0x20, 0x20, 0x20)},
        {MB_ICONQUESTION, {6, 16}, RGB(0x1F, 0x6F, 0xC5), {16, 24}, RGB(0xFF, 0xFF, 0xFF)},
        {MB_ICONINFORMATION, {6, 16}, RGB(0x1F, 0x6F, 0xC5), {16, 18}, RGB(0xFF, 0xFF, 0xFF)},
        {0, {16, 16}, RGB(0xFF, 0xFF, 0xFF), {6, 16}, RGB(0xFF, 0xFF, 0xFF)},
    };
    // Each channel may differ by up to 8: an expected red of 0xD8, or 216, accepts 208 to 224.
    auto near = [](COLORREF a, COLORREF b)
    {
        return std::abs(GetRValue(a) - GetRValue(b)) <= 8 && std::abs(GetGValue(a) - GetGValue(b)) <= 8 &&
               std::abs(GetBValue(a) - GetBValue(b)) <= 8;
    };
    for (const icon_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "icon " << c.icon);
        COLORREF ground = 0, mark = 0;
        idle_action() = [&](int n)
        {
            if (n > 0)
                return;
            HWND box = GetActiveWindow();
            // Paints anything still pending, since the pixels are read straight afterwards.
            UpdateWindow(box);
            HDC dc = GetDC(box);
            // Moves icon pixels into the client area: the error icon's ground point (16, 4) is
            // read at (36, 24).
            const int margin = 20; // at 96 dpi
            ground = GetPixel(dc, margin + c.ground.x, margin + c.ground.y);
            mark = GetPixel(dc, margin + c.mark.x, margin + c.mark.y);
            ReleaseDC(box, dc);
            // Enter picks the default button, Yes, so the expected answer also shows that the icon
            // flags leave the buttons alone.
            press(VK_RETURN);
        };
        idle_calls = 0;
        EXPECT_EQ(MessageBoxW(owner, u"Leave image on clipboard?", u"Confirm", MB_YESNO | c.icon), IDYES);
        EXPECT_PRED2(near, ground, c.ground_color);
        EXPECT_PRED2(near, mark, c.mark_color);
    }
}

TEST_F(dialogs, the_layers_own_message_box_wraps_long_text)
{
    headless_use_layer_message_box(true);
    RECT box_rect{};
    idle_action() = [&](int n)
    {
        if (n > 0)
            return;
        HWND box = GetActiveWindow();
        // Measured while the box is open; the window no longer exists when the limits are checked.
        GetWindowRect(box, &box_rect);
        EXPECT_FALSE(headless_save_png(box, screenshot_path("message_box.png").c_str(), true));
        press(VK_RETURN);
    };
    std::u16string text;
    // Thirty copies of 40 characters make 1200, far too many for one line within the width limit
    // below.
    for (int i = 0; i < 30; i++)
        text += u"A rather long message that has to wrap. ";
    EXPECT_EQ(MessageBoxW(owner, text.c_str(), u"Warning", MB_OKCANCEL), IDOK);
    // The two limits belong together: a bounded width alone could mean text cut off, and the
    // height shows that it went onto further lines.
    EXPECT_LT(box_rect.right - box_rect.left, 700);
    EXPECT_GT(box_rect.bottom - box_rect.top, 120); // several lines
}
} // namespace
