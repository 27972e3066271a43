/*
 * Lets the user start a transformation by typing part of its title. start_quick_pick takes the
 * first character and starts the command directly if that settles the choice; otherwise it runs a
 * modal dialog whose buttons narrow with each change of the text. The dialog returns a command id,
 * and only after it has closed does send_to_frame pass the id to the frame. The state lives on the
 * stack of start_quick_pick and is reached through the quick_pick pointer while the dialog exists.
 * Button ids are table row numbers, so the table must be sorted before the buttons are made and
 * keep its order while they exist.
 */
#include "shell/quick_pick.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "foundation/theme.h"
#include "foundation/utilities.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"
#include "shell/command_availability.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"
#include "transformations/transformation_table.h"

namespace
{

// Belongs to one run of the dialog. text holds the last accepted text, and buttons and numbered
// always describe the matches for it, not for characters still being checked.
struct quick_pick_state
{
    ui_font font;
    char16_t text[quick_pick_max_text + 1];
    int button_width;
    std::vector<HWND> buttons; // one per table row, null where the row does not match
    int numbered[9];           // command ids of the buttons numbered 1 to 9
    int numbered_count;
    bool ignore_next_update; // the program itself set the edit text
};

// Set by WM_INITDIALOG and cleared by WM_DESTROY. It is null outside that span, so handlers that
// use the state test it first.
quick_pick_state *quick_pick = nullptr;

// Only ASCII letters fold, as the runtime's toupper does.
char16_t fold_quick_pick_char(char16_t c)
{
    // The test for 128 also protects the call: toupper is defined only for EOF and values that fit
    // in an unsigned char, and a char16_t can be larger.
    return c < 128 ? char16_t(std::toupper(c)) : c;
}

bool is_exact_title(const char16_t *text, const char16_t *title)
{
    for (;; text++, title++)
    {
        // This also handles different lengths: at the end of the shorter string the terminator
        // meets a character and the comparison fails, so neither string is read past its end.
        if (fold_quick_pick_char(*text) != fold_quick_pick_char(*title))
            return false;
        if (!*text)
            return true;
    }
}

// The rows in use end at the first null title or at transformation_count, whichever comes first.
// Every search here uses this count, so a row after a null title is not found.
int get_table_row_count()
{
    int n = 0;
    while (n < transformation_count && transformation_table[n].title)
        n++;
    return n;
}

// Starts the chosen transformation.  Until its window has opened the frame has the keyboard, so
// the keys typed on meanwhile were given to the frame, where a letter would start a second
// Quick Pick over the window: they go to the window, which has the keyboard now.
void send_to_frame(int id)
{
    if (!frame_window)
        return;
    // Sent, not posted: when the call returns the command has been handled, and a window that it
    // opened can be found as the active one below.
    SendMessageW(frame_window, WM_COMMAND, (WPARAM)id, 0);
    HWND opened = GetActiveWindow();
    // No other usable window became active, so the waiting keys stay with the frame.
    if (!opened || opened == frame_window || !IsWindow(opened) || !IsWindowEnabled(opened))
        return;
    HWND target = GetFocus();
    // The keys go to the focused control if it is the new window or lies inside it, and otherwise
    // to the window itself.
    if (!target || (target != opened && !IsChild(opened, target)))
        target = opened;
    MSG msg;
    // Taking the messages out in queue order and posting them in the same order keeps the typed
    // sequence intact.
    while (PeekMessageW(&msg, frame_window, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        PostMessageW(target, msg.message, msg.wParam, msg.lParam);
}

// Returns the number shown on the button, counted from 1; 0 means that the command has none.
int find_numbered_place(const quick_pick_state *q, int id)
{
    for (int k = 0; k < q->numbered_count; k++)
        if (q->numbered[k] == id)
            return k + 1;
    return 0;
}

void destroy_quick_pick_buttons(quick_pick_state *q)
{
    // The loop variable is a reference so that the null is stored in the vector; a second call
    // then finds nothing left to destroy.
    for (HWND &button : q->buttons)
    {
        if (button)
            DestroyWindow(button);
        button = nullptr;
    }
}

// One owner-drawn button per matching row, used rows first as the table is sorted; columns no
// taller than nine tenths of the frame's client area.
void create_quick_pick_buttons(HWND dialog, quick_pick_state *q, int *width, int *height)
{
    const ui_font &f = q->font;
    const int s = f.spacing, h = f.button_size, w = q->button_width;
    // Without a frame the height of 1000 stands, which gives a column limit of 900.
    RECT frame_client{0, 0, 0, 1000};
    if (frame_window)
        GetClientRect(frame_window, &frame_client);
    const int limit = (frame_client.bottom - frame_client.top) * 9 / 10;
    // The edit field covers s to s + h, so the first column starts 3 * s below it.
    int x = s, y = h + 4 * s;
    q->numbered_count = 0;
    bool after_used = false;
    int right = x + w, bottom = y;
    const int n = get_table_row_count();
    // Sized for the whole table so that a row number can serve directly as the index.
    q->buttons.assign(transformation_count, nullptr);
    for (int i = 0; i < n; i++)
    {
        const transformation_entry &row = transformation_table[i];
        if (!match_quick_pick(q->text, row.title))
            continue;
        if (row.usage_count > 0)
        {
            // Only rows that have been used get a number, and only the first nine, because a
            // choice is typed as a single digit.
            if (q->numbered_count < 9)
                q->numbered[q->numbered_count++] = row.menu_id;
            after_used = true;
        }
        else if (after_used)
        {
            // The first unused row after the used ones gets an extra gap. Clearing the flag keeps
            // the gap from being repeated for the unused rows that follow.
            y += 2 * s;
            after_used = false;
        }
        HWND button = CreateWindowExW(0, u"Button", row.title, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, x, y, w, h, dialog,
                                      (HMENU)(intptr_t)(quick_pick_first_button_id + i), nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, (WPARAM)f.font, FALSE);
        if (is_command_disabled(row.menu_id))
            EnableWindow(button, FALSE);
        q->buttons[i] = button;
        right = std::max(right, x + w);
        bottom = std::max(bottom, y + h);
        y += h + s;
        // Checked after a button is placed, so each column holds at least one. With h = 20, s = 4
        // and a limit of 100, buttons go to y = 36 and 60; the next would reach from 84 to 104, so
        // it moves to a new column at y = 28.
        if (y + h > limit)
        {
            y = h + 2 * s;
            x += w + s;
        }
    }
    *width = right + s;
    *height = bottom + s;
}

void lay_out_quick_pick(HWND dialog, quick_pick_state *q)
{
    int width = 0, height = 0;
    create_quick_pick_buttons(dialog, q, &width, &height);
    size_window_to_client(dialog, width, height);
    center_window_on_frame(dialog);
}

// Puts text back into the field without its change counting as typing.
void set_quick_pick_text(HWND dialog, quick_pick_state *q, const char16_t *text)
{
    // Must be set before SetWindowTextW, because the edit control sends EN_UPDATE during that call
    // and on_quick_pick_text would take it for typing.
    q->ignore_next_update = true;
    HWND edit = GetDlgItem(dialog, quick_pick_edit_id);
    SetWindowTextW(edit, text);
    const int end = (int)std::char_traits<char16_t>::length(text);
    // Setting the text moves the caret to the start; an empty selection at the end lets typing go
    // on there.
    SendMessageW(edit, EM_SETSEL, end, end);
}

// Tries the cases in a fixed order: the program's own change, a closing digit, no match, a single
// usable match, and last a new set of buttons. EndDialog only marks the dialog for closing, so
// each choice returns at once.
void on_quick_pick_text(HWND dialog, quick_pick_state *q)
{
    if (q->ignore_next_update)
    {
        q->ignore_next_update = false;
        return;
    }
    char16_t text[quick_pick_max_text + 1];
    GetDlgItemTextW(dialog, quick_pick_edit_id, text, quick_pick_max_text + 1);
    const int length = (int)std::char_traits<char16_t>::length(text);
    if (length > 0 && text[length - 1] >= '1' && text[length - 1] <= '9')
    {
        const int k = text[length - 1] - '0';
        // The digit refers to the buttons on screen, which still belong to q->text. With three
        // numbered buttons, "bl2" picks the second, while "bl7" beeps and the field goes back to
        // "bl".
        if (k <= q->numbered_count)
        {
            EndDialog(dialog, q->numbered[k - 1]);
            return;
        }
        beep();
        text[length - 1] = 0;
        set_quick_pick_text(dialog, q, text);
        return;
    }
    int32_t first = -1, usable = 0, unusable = 0;
    count_quick_pick_matches(text, &first, &usable, &unusable);
    // A character that leaves no match is taken out again. The buttons need no rebuilding, since
    // q->text has not changed.
    if (usable + unusable == 0)
    {
        if (length > 0)
            text[length - 1] = 0;
        set_quick_pick_text(dialog, q, text);
        return;
    }
    if (usable == 1)
    {
        EndDialog(dialog, first);
        return;
    }
    // The text is stored first because the layout matches rows against q->text. The old buttons
    // must go before the layout, which overwrites their handles.
    copy_text(text, q->text, quick_pick_max_text);
    destroy_quick_pick_buttons(q);
    lay_out_quick_pick(dialog, q);
}

void draw_quick_pick_button(quick_pick_state *q, const DRAWITEMSTRUCT *item)
{
    const int row_index = (int)item->CtlID - quick_pick_first_button_id;
    if (row_index < 0 || row_index >= get_table_row_count())
        return;
    const transformation_entry &row = transformation_table[row_index];
    const theme_record &t = theme;
    const theme_color *back = &t.quick_pick_button_background, *fore = &t.quick_pick_button_text;
    // Use is tested before availability, so a row never used keeps the unused colours even when
    // its command is disabled.
    if (row.usage_count < 1)
    {
        back = &t.quick_pick_unused_button_background;
        fore = &t.quick_pick_unused_button_text;
    }
    else if (is_command_disabled(row.menu_id))
    {
        back = &t.quick_pick_grayed_button_background;
        fore = &t.quick_pick_grayed_button_text;
    }
    const COLORREF back_color = RGB(back->r, back->g, back->b), fore_color = RGB(fore->r, fore->g, fore->b);
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    HBRUSH fill = CreateSolidBrush(back_color);
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    HBRUSH edge = CreateSolidBrush(fore_color);
    FrameRect(dc, &r, edge);
    DeleteObject(edge);
    char16_t text[300];
    const int place = find_numbered_place(q, row.menu_id);
    if (place)
        format_text(text, u"%d - %s", place, row.title);
    else
        copy_text(row.title, text, 299);
    HGDIOBJ old = SelectObject(dc, q->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fore_color);
    // DT_NOPREFIX shows an ampersand in a title as it is, and DT_VCENTER works only together with
    // DT_SINGLELINE.
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

void build_quick_pick_controls(HWND dialog, quick_pick_state *q)
{
    const ui_font &f = q->font;
    const int s = f.spacing;
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_CENTER | ES_AUTOHSCROLL, s, s,
                                10 * f.button_size, f.button_size, dialog, (HMENU)(intptr_t)quick_pick_edit_id, nullptr,
                                nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)f.font, FALSE);
    // The flag is raised only when text is really set. Raised without a change to consume it, it
    // would swallow the user's first keystroke.
    if (q->text[0])
    {
        q->ignore_next_update = true;
        SetWindowTextW(edit, q->text);
    }
    lay_out_quick_pick(dialog, q);
    RECT client;
    GetClientRect(dialog, &client);
    // The field gets its final width only now, because the width of the dialog depends on the
    // buttons just laid out.
    MoveWindow(edit, s, s, client.right - 2 * s, f.button_size, TRUE);
}

} // namespace

// The first character must begin some word of the title; the rest must occur in one piece anywhere
// after the title's first character, not necessarily in the same word. So "gblur" matches
// "Gaussian Blur": g begins a word and "blur" is found at index 9. Empty text matches every title
// that is not null.
bool match_quick_pick(const char16_t *text, const char16_t *title)
{
    if (!title)
        return false;
    const int n = (int)std::char_traits<char16_t>::length(text);
    const int m = (int)std::char_traits<char16_t>::length(title);
    if (n == 0)
        return true;
    if (m == 0)
        return false;
    const char16_t first = fold_quick_pick_char(text[0]);
    bool starts = fold_quick_pick_char(title[0]) == first;
    for (int i = 1; !starts && i <= m - 2; i++)
        starts = title[i] == ' ' && fold_quick_pick_char(title[i + 1]) == first;
    if (!starts)
        return false;
    if (n == 1)
        return true;
    // Text as long as the title is refused here; count_quick_pick_matches recognises a complete
    // title beforehand with is_exact_title.
    if (n >= m)
        return false;
    for (int start = 1; start <= m - n + 1; start++)
    {
        int k = 1;
        while (k < n && fold_quick_pick_char(title[start + k - 1]) == fold_quick_pick_char(text[k]))
            k++;
        if (k == n)
            return true;
    }
    return false;
}

// An exact title overrides everything counted so far: with "Blur" and "Blur More" in the table,
// "blur" yields one usable match, the first, although both begin that way. Otherwise *first_id is
// the first enabled match, or -1 if there is none.
void count_quick_pick_matches(const char16_t *text, int32_t *first_id, int32_t *usable, int32_t *unusable)
{
    *first_id = -1;
    *usable = *unusable = 0;
    const int n = get_table_row_count();
    for (int i = 0; i < n; i++)
    {
        const transformation_entry &row = transformation_table[i];
        if (is_exact_title(text, row.title))
        {
            *first_id = row.menu_id;
            *usable = 1;
            *unusable = 0;
            return;
        }
        if (!match_quick_pick(text, row.title))
            continue;
        if (is_command_disabled(row.menu_id))
            ++*unusable;
        else if (++*usable == 1)
            *first_id = row.menu_id;
    }
}

INT_PTR quick_pick_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    quick_pick_state *q = quick_pick;
    switch (message)
    {
    case WM_INITDIALOG:
    {
        q = (quick_pick_state *)lparam;
        quick_pick = q;
        // The buttons are hidden but stay in the dialog; Enter and Escape arrive as IDOK and
        // IDCANCEL, and both end it without a choice.
        for (int id : {IDOK, IDCANCEL})
            ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
        init_ui_font(dialog, &q->font);
        const int n = get_table_row_count();
        int widest = 0;
        for (int i = 0; i < n; i++)
            widest = std::max(widest, get_text_width(transformation_table[i].title, dialog, &q->font));
        // Room for the widest title plus a number prefix, so all buttons share one width whether
        // numbered or not.
        q->button_width = widest + get_text_width(u"9 - ", dialog, &q->font) + 4 * q->font.spacing;
        // Has to come before the controls are built, because each button id is fixed to a row
        // number.
        sort_transformations_by_use();
        build_quick_pick_controls(dialog, q);
        HWND edit = GetDlgItem(dialog, quick_pick_edit_id);
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 1, 1);
        // FALSE tells the dialog manager to leave the focus on the edit field, where it was just
        // set.
        return FALSE;
    }
    case WM_COMMAND:
    {
        if (!q)
            return TRUE;
        const int id = LOWORD(wparam);
        if (id == quick_pick_edit_id && HIWORD(wparam) == EN_UPDATE)
            on_quick_pick_text(dialog, q);
        else if (id >= quick_pick_first_button_id && id < quick_pick_first_button_id + transformation_count &&
                 HIWORD(wparam) == BN_CLICKED)
            EndDialog(dialog, transformation_table[id - quick_pick_first_button_id].menu_id);
        else if (id == IDOK || id == IDCANCEL)
            EndDialog(dialog, -1);
        return TRUE;
    }
    case WM_CLOSE: EndDialog(dialog, -1); return TRUE;
    case WM_DRAWITEM:
        if (q)
            draw_quick_pick_button(q, (const DRAWITEMSTRUCT *)lparam);
        return TRUE;
    case WM_ERASEBKGND: fill_with_mid_grey(dialog, (HDC)wparam); return TRUE;
    case WM_SIZE:
        if (q)
        {
            HWND edit = GetDlgItem(dialog, quick_pick_edit_id);
            const int s = q->font.spacing;
            MoveWindow(edit, s, s, LOWORD(lparam) - 2 * s, q->font.button_size, TRUE);
        }
        return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    // For these messages a dialog procedure returns the brush itself instead of TRUE.
    case WM_CTLCOLORBTN: return (INT_PTR)answer_tool_control_color(message, wparam);
    case WM_DPICHANGED:
        if (q)
        {
            if (const RECT *r = (const RECT *)lparam)
                SetWindowPos(dialog, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            // The controls go first, then the font they were using; only then is a font made for
            // the new resolution and everything built again from q->text.
            destroy_quick_pick_buttons(q);
            DestroyWindow(GetDlgItem(dialog, quick_pick_edit_id));
            delete_gdi_object((HGDIOBJ *)&q->font.font);
            init_ui_font(dialog, &q->font);
            build_quick_pick_controls(dialog, q);
        }
        return TRUE;
    case WM_DESTROY:
        if (q)
        {
            delete_gdi_object((HGDIOBJ *)&q->font.font);
            // Windows destroys the child buttons along with the dialog, so only the handles are
            // dropped here.
            q->buttons.clear();
        }
        quick_pick = nullptr;
        return TRUE;
    }
    return FALSE;
}

void start_quick_pick(char16_t c)
{
    quick_pick_state q{};
    // A space opens the dialog with empty text, which lists all transformations.
    if (c != ' ')
        q.text[0] = c;
    const int n = get_table_row_count();
    for (int i = 0; i < n; i++)
    {
        if (is_exact_title(q.text, transformation_table[i].title))
        {
            send_to_frame(transformation_table[i].menu_id);
            return;
        }
    }
    int32_t first = -1, usable = 0, unusable = 0;
    count_quick_pick_matches(q.text, &first, &usable, &unusable);
    if (usable + unusable == 0)
        return;
    if (usable == 1)
    {
        send_to_frame(first);
        return;
    }
    disable_popup_windows();
    const INT_PTR chosen = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(quick_pick_dialog_id), frame_window,
                                           quick_pick_dialog_proc, (LPARAM)&q);
    // The popups are enabled again before the command is sent, so it does not run while they are
    // still disabled.
    enable_popup_windows();
    // A cancelled dialog returns -1 and nothing is started.
    if (chosen >= 0)
        send_to_frame((int)chosen);
}
