/*
 * Runs the dialog that edits the file list of a File Open step and keeps the step's image in line
 * with it. open_file_open_window builds the record, the list and, for a new step, the image; the
 * window takes the record over and frees it in WM_DESTROY. file_open_window_proc hands messages to
 * helpers that change the shared list and then bring the command line, picture and controls after
 * it. While batch_running is set, list editing by mouse, keyboard and buttons is ignored, and OK,
 * Cancel and close are refused. Confirming saves the settings and recomputes dependents;
 * cancelling deletes a new image or restores an existing one from its snapshot.
 */
#include "scripts/batch/file_open_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/button_row.h"
#include "controls/canceled_dialog.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_windows.h"
#include "controls/rename_dialog.h"
#include "controls/ui_font.h"
#include "files/clipboard_images.h"
#include "files/default_folder.h"
#include "files/exiftool.h"
#include "files/file_dialogs.h"
#include "files/image_file_types.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/current_folder.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "framework/progress_popup.h"
#include "framework/recompute.h"
#include "framework/settings_files.h"
#include "framework/settings_snapshot.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "scripts/batch/batch_run.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/batch/open_commands.h"
#include "scripts/batch/show_list_file.h"
#include "transformations/transformation_window.h"

namespace
{
namespace file_open_window_parts
{

// Window creation and the AdjustWindowRectExForDpi call both use this style; they must agree, or
// the computed outer size would not fit the real frame.
constexpr DWORD file_open_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
constexpr COLORREF list_silver = 0xC0C0C0;
constexpr COLORREF list_white = 0xFFFFFF;
// A COLORREF keeps red in its low byte and blue in the third one, so 0x0000FF is pure red.
constexpr COLORREF list_red = 0x0000FF;
constexpr const char16_t *file_open_busy_text = u"Please terminate batch process before closing dialog box.";

// What one dialog keeps between messages. open_file_open_window allocates it, WM_CREATE attaches
// it to the window and WM_DESTROY deletes it, so nothing may use it after a call that can destroy
// the window.
struct file_open_window
{
    file_open_window_state state; // first: the window's state pointer is also this
    ui_font font{};
    HWND cancel_button = nullptr, ok = nullptr, apply = nullptr, help = nullptr, settings = nullptr;
    HWND file_bar = nullptr, batch_bar = nullptr, caption = nullptr, label = nullptr, scroll = nullptr;
    RECT list_area{};
    // Row where a Shift+click range ends; -1 means there is none, and Shift+click then acts as a
    // plain click.
    int anchor = -1;
    // Index of the entry drawn in the top row. It is 0 whenever the whole list fits.
    int first_row = 0;
    // Count of whole rows that fit; layout_list keeps it at 1 or more.
    int visible_rows = 6;
    // Entry under the last right click, kept because the choice from the menu arrives later as a
    // separate WM_COMMAND.
    int context_row = 0;
    // True when the window edits an existing image, false when the image was created for it. It
    // decides whether Cancel restores the image or deletes it.
    bool editing = false;
    bool run_active = false; // the Run Batch button shows its active look
    // Images below may have computed from the present output, so a Cancel has to recompute them or
    // pass the fact on to the removal.
    bool applied = false;
    // False from WM_CREATE until the first Apply, so the first confirmation does recompute
    // downstream.
    bool unchanged = false;
    bool closing = false;
    // The bypass and failure states are saved before the window exists, because WM_CREATE clears
    // both on the image.
    bool bypassed_at_open = false;
    bool failed_at_open = false;
    // The image's settings as WM_CREATE found them; Cancel restores from it and OK or Apply
    // compares with it.
    settings_snapshot snapshot{};
    // Smallest outer size of the window for the present font; zero until the controls have been
    // made.
    SIZE min_size{};
};

// Gives null until WM_CREATE has attached the record and again once WM_DESTROY has detached it.
file_open_window *file_open_record(HWND window)
{
    return get_window_state<file_open_window>(window, u"file_open");
}

// Counts flags that are not zero rather than adding their values, so a flag counts once whatever
// its value.
int count_marked_entries(const file_list *list)
{
    int n = 0;
    for (int i = 0; i < list->count; i++)
        n += list->selected[i] != 0;
    return n;
}

void update_file_list_label(file_open_window *w)
{
    // The fixed text takes 30 characters and two ints at most 11 each, so 53 with the NUL fit in
    // 80.
    char16_t text[80];
    format_text(text, u"File List: (%d files, %d selected)", w->state.list->count, count_marked_entries(w->state.list));
    SetWindowTextW(w->label, text);
}

// Also repairs first_row: when the list fits, the bar is hidden and the view goes back to the top,
// or the first entries would stay out of reach.
void update_list_scroll_bar(file_open_window *w)
{
    const file_list *list = w->state.list;
    if (w->visible_rows < list->count)
    {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
        info.nMin = 0;
        // With a page of 1 the thumb can reach nMax itself. For 20 files and 6 rows that is 14,
        // which shows entries 14 to 19.
        info.nMax = list->count - w->visible_rows;
        info.nPage = 1;
        info.nPos = w->first_row;
        SetScrollInfo(w->scroll, SB_CTL, &info, TRUE);
        ShowWindow(w->scroll, SW_SHOW);
    }
    else
    {
        ShowWindow(w->scroll, SW_HIDE);
        w->first_row = 0;
    }
}

// Brings label, bars, scroll bar and list drawing in line with the list. It reads no file, so it
// is the call to make when the picture need not change.
void update_file_open_controls(HWND window, file_open_window *w)
{
    update_file_list_label(w);
    select_image_bar_button(w->batch_bar, w->state.list->multiple ? 1 : 0);
    update_list_scroll_bar(w);
    const bool empty = w->state.list->count == 0;
    // Relies on the ids from run to sort being consecutive. Select and append lie outside the
    // range and stay usable, since they are how an empty list gets filled.
    for (int i = file_bar_run; i <= file_bar_sort; i++)
        set_image_bar_button_disabled(w->file_bar, i, empty);
    // "Run.bmp" is the idle look of a run button; a list to run gets the active one.
    if (w->run_active == empty)
    {
        // Reached when the look is out of date: run_active false with files present, or true with
        // an empty list. Otherwise the bitmap is not loaded again.
        w->run_active = !empty;
        set_image_bar_button_bitmap(w->file_bar, file_bar_run, empty ? u"Run.bmp" : u"Run Active.bmp");
    }
    // The single and multiple choice is offered from two file lists on; with one list both buttons
    // are disabled.
    const bool several = count_file_lists() >= 2;
    set_image_bar_button_disabled(w->batch_bar, 0, !several);
    set_image_bar_button_disabled(w->batch_bar, 1, !several);
    InvalidateRect(window, &w->list_area, FALSE);
}

// Common ending of the list commands: first the current file goes into the image, then the
// controls are updated.
void show_list_current(HWND window, file_open_window *w)
{
    show_current_list_file(&w->state);
    update_file_open_controls(window, w);
}

// The current entry moved: keep it in view and show it.
void follow_current(HWND window, file_open_window *w, int current)
{
    file_list *list = w->state.list;
    if (list->count == 0)
        return;
    // Callers may pass an index outside the list, such as -1 from the Up key on the first row; it
    // is clamped to 0 to count - 1 here. The test for an empty list above is what makes count - 1
    // a usable index.
    list->current = current < 0 ? 0 : current >= list->count ? list->count - 1 : current;
    // Scrolls by the least amount that shows the entry. With first_row 0 and 6 rows, current 7
    // gives 7 - 6 + 1 = 2, so it lands on the bottom row.
    if (list->current < w->first_row)
        w->first_row = list->current;
    else if (list->current >= w->first_row + w->visible_rows)
        w->first_row = list->current - w->visible_rows + 1;
    update_list_scroll_bar(w);
    show_list_current(window, w);
    // Focus goes back to the dialog itself, so that further arrow keys arrive as its WM_KEYDOWN
    // and not at a child control.
    SetFocus(window);
}

// Stretches the list and the caption field to a client size. Left and top of the list stay as
// create_file_open_controls set them; the scroll bar and the caption field must exist already.
void layout_list(HWND window, file_open_window *w, int width, int height)
{
    const int m = w->font.spacing, L = w->font.line_height, sw = w->font.vertical_scroll_width;
    w->list_area.right = width - sw - m;
    w->list_area.bottom = height - m;
    // A floor of two line heights in width and one row in height keeps the rectangle from turning
    // inside out and visible_rows from reaching 0.
    if (w->list_area.right < w->list_area.left + 2 * L)
        w->list_area.right = w->list_area.left + 2 * L;
    if (w->list_area.bottom < w->list_area.top + L)
        w->list_area.bottom = w->list_area.top + L;
    // The division drops a partly visible row: 100 pixels at a line height of 16 make 6 rows, and
    // the last 4 pixels stay grey.
    w->visible_rows = (w->list_area.bottom - w->list_area.top) / L;
    MoveWindow(w->scroll, w->list_area.right, w->list_area.top, sw, w->list_area.bottom - w->list_area.top, TRUE);
    RECT field{};
    GetWindowRect(w->caption, &field);
    // GetWindowRect answers in screen coordinates while MoveWindow places a child in client ones.
    // The RECT is mapped as its two corner points.
    MapWindowPoints(nullptr, window, (POINT *)&field, 2);
    // The width reduces to width - m - field.left, so the right edge ends one margin before the
    // client edge. With width 400, m 4 and left 60 it is 336, ending at 396.
    MoveWindow(w->caption, field.left, field.top, width - 2 * m - (field.left - m), field.bottom - field.top, TRUE);
    update_list_scroll_bar(w);
    InvalidateRect(window, nullptr, FALSE);
}

// Makes the font and the controls from top to bottom, then sizes the window around them. It runs
// at creation and again after a density change; the caption text comes from the list's prompt, so
// it survives the rebuild.
void create_file_open_controls(HWND window, file_open_window *w)
{
    init_ui_font(window, &w->font);
    const int m = w->font.spacing, L = w->font.line_height, b = w->font.button_size;
    const int X = get_text_width(u"X", window, &w->font);
    int x = create_button_row(m, m, window, &w->cancel_button, &w->ok, &w->apply, &w->help, &w->settings, nullptr, -1,
                              nullptr, -1, false, nullptr, nullptr, -1, &w->font);
    // The position in these two tables is the button index that file_bar_click receives, so names,
    // tips and the file_bar ids must keep the same order.
    static const char16_t *const file_names[] = {u"Folder.bmp", u"Folder Plus.bmp", u"Run.bmp",
                                                 u"Rename.bmp", u"Trash.bmp",       u"Sort.bmp"};
    static const char16_t *const file_tips[] = {u"Select files",
                                                u"Append selected files to the file list",
                                                u"Run Batch in Automatic Mode",
                                                u"Rename the current file",
                                                u"Remove all selected files from the file list",
                                                u"Sort the file list"};
    w->file_bar = create_image_bar(x, m, image_bar_plain, b, 6, 1, file_names, file_tips, window, file_bar_id);
    // A bar is wider than its buttons' size: each cell has its frame.
    RECT bar{};
    GetWindowRect(w->file_bar, &bar);
    x += (bar.right - bar.left) + m;
    // Index 1 stands for multiple, as update_file_open_controls and the click handler assume.
    static const char16_t *const batch_names[] = {u"Single Batch.bmp", u"Multiple Batch.bmp"};
    static const char16_t *const batch_tips[] = {u"Single Batch", u"Multiple Batch"};
    w->batch_bar = create_image_bar(x, m, image_bar_radio, b, 2, 1, batch_names, batch_tips, window, batch_bar_id);
    GetWindowRect(w->batch_bar, &bar);
    const int bar_right = x + (bar.right - bar.left);
    int y = 2 * m + (bar.bottom - bar.top);
    w->caption = create_pedit(m, y, 80 * X, window, u"Caption:", w->state.list->prompt, 255, caption_field_id);
    RECT field{};
    GetWindowRect(w->caption, &field);
    y += (field.bottom - field.top) + m;
    w->label = CreateWindowExW(0, u"static", u"File List:", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, m, y, 50 * X, L,
                               window, (HMENU)(intptr_t)list_label_id, nullptr, nullptr);
    SendMessageW(w->label, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += L + m;
    // The starting size is 80 widths of an X by 6 rows, and it also defines the minimum size of
    // the window.
    w->list_area = {m, y, m + 80 * X, y + 6 * L};
    w->scroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, w->list_area.right, y,
                                w->font.vertical_scroll_width, 6 * L, window, (HMENU)(intptr_t)list_scroll_id, nullptr,
                                nullptr);
    const int list_right = w->list_area.right + w->font.vertical_scroll_width;
    // The wider of the button bars and the list with its scroll bar sets the client width.
    const int width = (bar_right > list_right ? bar_right : list_right) + m;
    RECT r{0, 0, width, w->list_area.bottom + m};
    AdjustWindowRectExForDpi(&r, file_open_style, FALSE, WS_EX_APPWINDOW, GetDpiForWindow(window));
    // Stored before the resize, because SetWindowPos makes the window ask for WM_GETMINMAXINFO,
    // which reads it. After a move to a lower density the old, larger minimum would otherwise hold
    // the window too big.
    w->min_size = {r.right - r.left, r.bottom - r.top};
    SetWindowPos(window, nullptr, 0, 0, w->min_size.cx, w->min_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returning TRUE lets the enumeration go on to the next child; FALSE would stop it after the
// first.
BOOL destroy_file_open_child(HWND child, LPARAM)
{
    DestroyWindow(child);
    return TRUE;
}

// A new monitor density: the font and every control made again, the list laid out in the size
// the system suggests (never below the new minimum), the window kept on its monitor.
void rebuild_file_open_for_dpi(HWND window, file_open_window *w, const RECT *suggested)
{
    EnumChildWindows(window, destroy_file_open_child, 0);
    // The handles now name destroyed windows, so they are cleared before new ones are stored.
    w->cancel_button = w->ok = w->apply = w->help = w->settings = nullptr;
    w->file_bar = w->batch_bar = w->caption = w->label = w->scroll = nullptr;
    // The old font is released here because create_file_open_controls sets up a new one in the
    // same field. The controls using it are already gone.
    delete_gdi_object((HGDIOBJ *)&w->font.font);
    create_file_open_controls(window, w);
    // min_size has just been computed for the new density and serves as the floor for the
    // suggested size.
    int width = w->min_size.cx, height = w->min_size.cy, x = 0, y = 0;
    if (suggested)
    {
        width = std::max<int>(width, suggested->right - suggested->left);
        height = std::max<int>(height, suggested->bottom - suggested->top);
        x = suggested->left;
        y = suggested->top;
    }
    else
    {
        RECT r{};
        GetWindowRect(window, &r);
        x = r.left;
        y = r.top;
    }
    if (window_hooks.fit_popup_on_monitor)
        window_hooks.fit_popup_on_monitor(window, width, height, &x, &y);
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    // Called directly, since SetWindowPos sends no WM_SIZE when the size stays the same, and the
    // new controls would then keep their starting layout.
    layout_list(window, w, client.right, client.bottom);
    // The current entry stays in view with the new row height.
    const int current = w->state.list->current;
    if (current >= w->first_row + w->visible_rows)
        w->first_row = std::max(0, current - w->visible_rows + 1);
    update_file_open_controls(window, w);
    InvalidateRect(window, nullptr, TRUE);
}

void fill_list_rect(HDC dc, const RECT &r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Draws the visible rows: a first column one line height wide for the dot of the current entry,
// then the path on white if marked and on silver if not. An empty list is a plain silver area.
void paint_file_list(HDC dc, HWND window, file_open_window *w)
{
    const file_list *list = w->state.list;
    const RECT &a = w->list_area;
    if (list->count == 0)
    {
        fill_list_rect(dc, a, list_silver);
        return;
    }
    // Rows beyond the last entry are not drawn in the loop, so this grey is what shows below a
    // short list.
    FillRect(dc, &a, (HBRUSH)GetStockObject(GRAY_BRUSH));
    const int L = w->font.line_height, m = w->font.spacing;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    for (int row = 0; row < w->visible_rows; row++)
    {
        const int i = w->first_row + row;
        const int top = a.top + row * L;
        if (top + L > a.bottom)
            break;
        if (i >= list->count)
            continue;
        if (i == list->current)
        {
            HBRUSH brush = CreateSolidBrush(list_red);
            HGDIOBJ old_brush = SelectObject(dc, brush);
            HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, a.left + 2, top + 2, a.left + L - 3, top + L - 3);
            // The brush has to leave the device context before DeleteObject, since a selected GDI
            // object cannot be deleted.
            SelectObject(dc, old_pen);
            SelectObject(dc, old_brush);
            DeleteObject(brush);
        }
        RECT cell{a.left + L, top, a.right, top + L};
        fill_list_rect(dc, cell, list->selected[i] ? list_white : list_silver);
        const char16_t *path = list->paths[i] ? list->paths[i] : u"";
        const int length = int(get_text_length(path));
        char16_t shown[262];
        // Leaves room for the NUL in 262 characters. A longer path is cut here first and shortened
        // properly by the loop below if that is still too wide.
        copy_text_limited(shown, path, 261);
        SIZE size{};
        GetTextExtentPoint32W(dc, shown, int(get_text_length(shown)), &size);
        // Takes out one more character per turn until the text fits, with m pixels to spare, or 10
        // characters are reached. A path of 300 characters starts at limit 299, but 261 caps what
        // goes into the buffer. Text still too wide at the end is clipped by DrawTextW.
        for (int limit = length - 1; size.cx > cell.right - cell.left - m && limit >= 10; limit--)
        {
            shorten_text_middle(path, shown, size_t(limit < 261 ? limit : 261));
            GetTextExtentPoint32W(dc, shown, int(get_text_length(shown)), &size);
        }
        DrawTextW(dc, shown, -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(dc, old_font);
    (void)window;
}

// When nothing was marked the list comes back as it was, after an error message; the anchor is
// reset in that case too.
void remove_marked(HWND window, file_open_window *w)
{
    remove_selected_list_entries(&w->state);
    const file_list *list = w->state.list;
    w->anchor = 0;
    if (list->count == 0)
    {
        // The caption may still name a file that is no longer in the list, so an empty list gets
        // the plain one.
        copy_text_limited(w->state.edited_image->caption, u"File Open", max_caption_copy);
        w->anchor = -1;
    }
    show_list_current(window, w);
}

// The menu is tracked without asking for a return value, so the choice arrives as a WM_COMMAND
// that take_file_open_command passes to sort_command.
void show_sort_menu(HWND window, file_open_window *w)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, sort_name_up, u"By name - ascending");
    AppendMenuW(menu, MF_STRING, sort_name_down, u"By name - descending");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, sort_file_date_up, u"By file date - ascending");
    AppendMenuW(menu, MF_STRING, sort_file_date_down, u"By file_date - descending");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, sort_taken_up, u"By taken date - ascending");
    AppendMenuW(menu, MF_STRING, sort_taken_down, u"By taken date - descending");
    POINT p{};
    GetCursorPos(&p);
    TrackPopupMenu(menu, 0, p.x, p.y, 0, window, nullptr);
    DestroyMenu(menu);
    (void)w;
}

void show_list_menu(HWND window, file_open_window *w, int y)
{
    const file_list *list = w->state.list;
    int row = (y - w->list_area.top) / w->font.line_height + w->first_row;
    // A click below the last entry counts as the last one. With an empty list the row is 0, and
    // the two path commands test count before they use it.
    w->context_row = list->count ? (row < 0 ? 0 : row >= list->count ? list->count - 1 : row) : 0;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, list_select_all, u"Select all files");
    AppendMenuW(menu, MF_STRING, list_deselect_all, u"Deselect all files");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, list_show_in_folder, u"Launch Windows Explorer for file");
    AppendMenuW(menu, MF_STRING, list_copy_path, u"Copy pathname to clipboard");
    POINT p{};
    GetCursorPos(&p);
    TrackPopupMenu(menu, 0, p.x, p.y, 0, window, nullptr);
    DestroyMenu(menu);
}

void copy_path_to_clipboard(HWND window, const char16_t *path)
{
    char16_t full[path_buffer_size];
    // A nonzero result means failure, and the path is then copied as it is in the list.
    if (make_absolute_path(path, full))
        copy_text_limited(full, path, max_path_length);
    // Clipboard text must carry its NUL, hence the one extra character.
    const size_t bytes = (get_text_length(full) + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return;
    memcpy(GlobalLock(block), full, bytes);
    GlobalUnlock(block);
    if (!OpenClipboard(window))
    {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    // After a successful SetClipboardData the system owns the block. It is freed here after a
    // failure, and above when the clipboard could not be opened.
    if (!SetClipboardData(CF_UNICODETEXT, block))
        GlobalFree(block);
    CloseClipboard();
}

void mark_all_entries(HWND window, file_open_window *w, bool on)
{
    file_list *list = w->state.list;
    for (int i = 0; i < list->count; i++)
        list->selected[i] = on;
    // Deselecting also returns to the first entry, so the picture may change and the longer
    // refresh is needed. Selecting leaves current alone, and updating the controls is enough.
    if (!on)
        list->current = 0;
    format_file_open_command(&w->state);
    if (on)
        update_file_open_controls(window, w);
    else
        show_list_current(window, w);
}

// A click in the dot column changes the current entry. Elsewhere it marks: Ctrl toggles a row,
// Shift marks up to the anchor, and a plain click leaves just that row marked.
void click_file_list(HWND window, file_open_window *w, WPARAM keys, int x, int y)
{
    file_list *list = w->state.list;
    if (list->count == 0)
        return;
    int row = (y - w->list_area.top) / w->font.line_height + w->first_row;
    // The area may be taller than its entries, so a click on the grey below them is taken as the
    // last one.
    row = row < 0 ? 0 : row >= list->count ? list->count - 1 : row;
    if (x < w->list_area.left + w->font.line_height)
    {
        if (row != list->current)
        {
            list->current = row;
            show_list_current(window, w);
        }
        return;
    }
    if (keys & MK_CONTROL)
    {
        list->selected[row] = !list->selected[row];
        // Dropping the anchor makes the next Shift+click a plain click, which sets a new one.
        w->anchor = -1;
    }
    else if ((keys & MK_SHIFT) && w->anchor >= 0)
    {
        // Walks from the clicked row towards the anchor and stops before it. With anchor 2 and a
        // click on row 5 it marks 5, 4 and 3; row 2 was marked by the plain click that made it the
        // anchor. Clicking the anchor itself marks nothing further.
        const int step = row < w->anchor ? 1 : -1;
        for (int i = row; i != w->anchor; i += step)
            list->selected[i] = 1;
    }
    else
    {
        for (int i = 0; i < list->count; i++)
            list->selected[i] = 0;
        list->selected[row] = 1;
        w->anchor = row;
        list->current = 0;
        show_list_current(window, w);
        return;
    }
    format_file_open_command(&w->state);
    update_file_open_controls(window, w);
}

void append_dropped(HWND window, file_open_window *w, const char16_t *const *paths, int count)
{
    file_list *list = w->state.list;
    for (int i = 0; i < count; i++)
    {
        // A full command line must read back whole: the list stops where the line does.
        if (list->count >= max_command_line_files)
        {
            report_error(u"Too many files");
            break;
        }
        char16_t time[32] = {};
        // The timestamp is stored with the entry so that sorting by file date need not go back to
        // the disk.
        format_file_timestamp(paths[i], time);
        append_list_file(list, paths[i], time);
    }
    format_file_open_command(&w->state);
    show_list_current(window, w);
}

// The current entry's file gets a new name in its folder; the list and the image follow it.
void rename_current_file(HWND window, file_open_window *w)
{
    file_list *list = w->state.list;
    image *img = w->state.edited_image;
    if (list->count == 0 || !img)
        return;
    char16_t renamed[path_buffer_size] = {};
    // A nonzero result or an empty name ends the command before the list or the image is touched.
    if (open_rename_dialog(img, list->current, renamed) || !renamed[0])
        return;
    // The save path, the list entry and the caption all carry the name, so they change together
    // before the command line is formatted from the list.
    copy_text_limited(img->default_save_as_pathname, renamed, max_path_length);
    replace_text(&list->paths[list->current], renamed);
    char16_t name[path_buffer_size] = {};
    get_file_name(renamed, name);
    format_text(img->caption, image_caption_size, u"File Open - %s", name);
    format_file_open_command(&w->state);
    show_list_current(window, w);
}

// The names of a drop list (each ended by a NUL, the list by a second one), in order.
void append_drop_list(HWND window, file_open_window *w, const char16_t *drop_list)
{
    const int count = drop_list ? count_drop_list(drop_list) : 0;
    std::vector<const char16_t *> paths;
    // These pointers lead into the sender's block and are good while the message is being handled;
    // append_dropped is done with them before this returns.
    for (int i = 0; i < count; i++)
        paths.push_back(get_drop_list_item(drop_list, i));
    append_dropped(window, w, paths.data(), count);
}

void sort_command(HWND window, file_open_window *w, int id)
{
    // Relies on the six ids being consecutive in menu order, ascending before descending.
    // sort_file_date_down is 3 after the first: 3 / 2 gives key 1, file date, and the odd
    // remainder means descending.
    const int key = (id - sort_name_up) / 2;
    sort_file_list(&w->state, key, (id - sort_name_up) % 2 == 0);
    show_list_current(window, w);
}

// OK and Apply share this road. The command line is formatted before the settings are saved, so
// the "Previous" file holds what was confirmed.
void confirm_file_open(HWND window, file_open_window *w, bool close)
{
    image *img = w->state.edited_image;
    set_image_bypass(img, false);
    notify_image_changed(img, true);
    format_file_open_command(&w->state);
    select_image(img);
    // A recompute is also due when the image was bypassed or failed at opening, because the images
    // below could not have used the output it has now.
    if (!w->unchanged || w->bypassed_at_open || w->failed_at_open)
        recompute_downstream(img);
    // Dependents are marked unsaved just when the settings differ from those at opening, so an OK
    // without changes leaves them alone.
    if (!is_settings_snapshot_unchanged(&w->snapshot, img))
        mark_dependents_unsaved();
    save_image_settings_file(img, u"Previous", u"File Open", u".file open", nullptr);
    call_autosave_workspace();
    if (close)
        DestroyWindow(window);
    else
        w->applied = w->unchanged = true;
}

// A new image is removed together with its window. An existing one gets its settings back and its
// file read again, unless without_restore asks for the window to close and nothing more.
void cancel_file_open(HWND window, file_open_window *w, bool without_restore)
{
    image *img = w->state.edited_image;
    w->closing = true;
    if (!w->editing)
    {
        if (!without_restore)
        {
            // Both links are cut before the image is deleted. Otherwise WM_DESTROY would write to
            // edited_image->window in an image that is gone.
            img->window = nullptr;
            w->state.edited_image = nullptr;
            if (window_hooks.remove_image_and_reselect)
                window_hooks.remove_image_and_reselect(img, w->applied);
            else
                delete_image(img, w->applied);
        }
        DestroyWindow(window);
        return;
    }
    if (without_restore)
    {
        DestroyWindow(window);
        return;
    }
    set_display_mode(img, 1);
    // The settings the image had when the window opened come back, with their file.
    const snapshot_restore restored = restore_settings_snapshot(&w->snapshot, img);
    // This result leaves the dialog open; the other ones go on to close it.
    if (restored == snapshot_restore::kept)
        return;
    if (restored == snapshot_restore::restored)
    {
        // The list is rebuilt from the restored command line, since the list itself is not taken
        // from the snapshot here.
        arg_list args;
        split_args(&args, img->command_line ? img->command_line : u"");
        load_file_open_settings(&w->state, args.count, args.tokens);
        update_file_open_controls(window, w);
        // The pixels belong to the list as edited, so they are released before the restored
        // current file is read into the same output.
        free_pixel_buffer(&img->output);
        open_current_list_file(&w->state);
        show_current_list_file(&w->state);
        notify_image_changed(img, false);
        // Without an Apply, or an image inserted below, nothing downstream has used the edited
        // output and nothing needs recomputing.
        if (w->applied)
            recompute_downstream(img);
        if (frame_window)
            InvalidateRect(frame_window, nullptr, FALSE);
    }
    // Posted rather than sent, so the frame handles it from its message loop after this window has
    // been destroyed.
    if (is_image_bypassed(img) != w->bypassed_at_open && frame_window)
        PostMessageW(frame_window, bypass_changed_message, 0, is_image_bypassed(img) ? 1 : 0);
    DestroyWindow(window);
}

// Returns true when a batch is running and the caller must give up its command.
bool refuse_in_batch()
{
    if (!batch_running)
        return false;
    // The box must show although the batch keeps the others silent.
    const int saved = batch_running;
    batch_running = 0;
    show_message_box(nullptr, file_open_busy_text, u"Warning", MB_OK);
    batch_running = saved;
    return true;
}

void list_key_down(HWND window, file_open_window *w, WPARAM key)
{
    const file_list *list = w->state.list;
    // A page is half the visible rows but at least 1; with a single row 1 / 2 would be 0 and the
    // key would do nothing.
    const int half = w->visible_rows / 2 > 0 ? w->visible_rows / 2 : 1;
    int current = list->current;
    switch (key)
    {
    case VK_UP: current--; break;
    case VK_DOWN: current++; break;
    case VK_PRIOR: current -= half; break;
    case VK_NEXT: current += half; break;
    case VK_HOME: current = 0; break;
    // Gives -1 for an empty list, which is harmless because follow_current returns before using
    // it.
    case VK_END: current = list->count - 1; break;
    default: return;
    }
    follow_current(window, w, current);
}

// Moves the view and not the current entry, unlike the keys and the wheel.
void scroll_list(HWND window, file_open_window *w, int code, int position)
{
    const int half = w->visible_rows / 2 > 0 ? w->visible_rows / 2 : 1;
    const int last = w->state.list->count - w->visible_rows;
    switch (code)
    {
    case SB_LINEUP: w->first_row--; break;
    case SB_LINEDOWN: w->first_row++; break;
    case SB_PAGEUP: w->first_row -= half; break;
    case SB_PAGEDOWN: w->first_row += half; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: w->first_row = position; break;
    case SB_TOP: w->first_row = 0; break;
    case SB_BOTTOM: w->first_row = last; break;
    default: return;
    }
    // The order of the two limits matters. With 3 files and 6 rows last is -3, so first_row drops
    // to -3 here and is then raised to 0; the other way round it would stay negative.
    if (w->first_row > last)
        w->first_row = last;
    if (w->first_row < 0)
        w->first_row = 0;
    update_list_scroll_bar(w);
    show_list_current(window, w);
}

void file_bar_click(HWND window, file_open_window *w, int button)
{
    file_list *list = w->state.list;
    switch (button)
    {
    case file_bar_select:
        // Marks and current are reset before the dialog opens, so they stay reset even if it is
        // cancelled, while the entries themselves remain.
        for (int i = 0; i < list->count; i++)
            list->selected[i] = 0;
        list->current = 0;
        choose_list_files(window, &w->state, true);
        show_list_current(window, w);
        break;
    case file_bar_append:
        choose_list_files(window, &w->state, false);
        show_list_current(window, w);
        break;
    case file_bar_run:
        start_file_list_batch(&w->state);
        // The run can end with the dialog closed and its record deleted, so w is used again only
        // if the window still exists.
        if (IsWindow(window))
            update_file_open_controls(window, w);
        break;
    case file_bar_rename: rename_current_file(window, w); break;
    case file_bar_remove: remove_marked(window, w); break;
    case file_bar_sort: show_sort_menu(window, w); break;
    default: break;
    }
}

// The menu opens at the lower left corner of the Settings button. Whether default and previous
// settings exist is looked up anew each time.
void settings_menu(HWND window, file_open_window *w)
{
    HMENU menu = create_settings_menu(has_default_settings_file(u"File Open", u".file open"),
                                      has_previous_settings_file(u"File Open", u".file open"), u"file_open");
    RECT r{};
    GetWindowRect(w->settings, &r);
    TrackPopupMenu(menu, 0, r.left, r.bottom, 0, window, nullptr);
    DestroyMenu(menu);
}

// Callers give either a file name or a dialog title. On failure or cancel the list stays as it
// was.
void read_settings_line(HWND window, file_open_window *w, const char16_t *name, const char16_t *dialog_title)
{
    arg_list args;
    if (load_settings_file(&args, u"file_open", name, u"File Open", u".file open", dialog_title) != outcome::ok)
        return;
    load_file_open_settings(&w->state, args.count, args.tokens);
    // update_file_open_controls does not touch the caption field, so a newly loaded prompt has to
    // be put there separately.
    set_pedit_text(w->caption, w->state.list->prompt);
    show_list_current(window, w);
}

// Returns true when the id was one of its own, so the caller knows whether to try it as a list
// command.
bool settings_command(HWND window, file_open_window *w, int id)
{
    switch (id)
    {
    case menu_reset:
    {
        arg_list args;
        // The saved default is used if it exists and can be read; otherwise loading with no
        // arguments gives the built-in state.
        if (has_default_settings_file(u"File Open", u".file open") &&
            load_settings_file(&args, u"file_open", u"Default", u"File Open", u".file open", nullptr) == outcome::ok)
            load_file_open_settings(&w->state, args.count, args.tokens);
        else
            load_file_open_settings(&w->state, 0, nullptr);
        set_pedit_text(w->caption, w->state.list->prompt);
        show_list_current(window, w);
        return true;
    }
    case menu_reload_last: read_settings_line(window, w, u"Previous", nullptr); return true;
    case menu_load: read_settings_line(window, w, nullptr, u"Load File Open Settings"); return true;
    case menu_save_as:
    case menu_save_default:
        // The settings file is written from the image, so the command line must first catch up
        // with the list.
        format_file_open_command(&w->state);
        save_image_settings_file(w->state.edited_image, id == menu_save_default ? u"Default" : nullptr,
                                 u"File Open", u".file open", u"Save File Open Settings");
        return true;
    case menu_clear_default: clear_default_settings(u"File Open", u".file open"); return true;
    default: return false;
    }
}

// The buttons come first because they answer differently during a batch: OK and Cancel show the
// warning, Apply and Settings do nothing, and Help still works. Commands after the switch are
// dropped while a batch runs.
void take_file_open_command(HWND window, file_open_window *w, int id, LPARAM lparam)
{
    file_list *list = w->state.list;
    switch (id)
    {
    case button_ok:
    case button_apply:
        if (batch_running)
        {
            if (id == button_ok)
                refuse_in_batch();
            return;
        }
        confirm_file_open(window, w, id == button_ok);
        return;
    case button_cancel:
        if (!refuse_in_batch())
            cancel_file_open(window, w, false);
        return;
    case button_help: show_help_topic(270); return;
    case button_settings:
        if (!batch_running)
            settings_menu(window, w);
        return;
    default: break;
    }
    if (batch_running)
        return;
    if (settings_command(window, w, id))
        return;
    if (id >= sort_name_up && id <= sort_taken_down)
        sort_command(window, w, id);
    else if (id == list_select_all || id == list_deselect_all)
        mark_all_entries(window, w, id == list_select_all);
    else if (id == list_show_in_folder && list->count)
        show_in_folder(list->paths[w->context_row]);
    else if (id == list_copy_path && list->count)
        copy_path_to_clipboard(window, list->paths[w->context_row]);
    (void)lparam;
}

} // namespace file_open_window_parts
} // namespace

using namespace file_open_window_parts;

file_open_window_state *get_file_open_state(HWND window)
{
    file_open_window *w = file_open_record(window);
    return w ? &w->state : nullptr;
}

// Sorts by key 0 path, 1 file time or 2 taken date, then makes the first entry current. Fewer than
// two entries return at once, with the current entry and command line untouched.
void sort_file_list(file_open_window_state *state, int key, bool ascending)
{
    file_list *list = state->list;
    if (list->count < 2)
        return;
    if (key == 2)
    {
        // Reading the taken date opens every file in the list, which can be slow, hence the status
        // popup and the reading just for this key.
        popup_show_status(u"Sorting files by taken date");
        for (int i = 0; i < list->count; i++)
        {
            char16_t date[256] = {};
            read_date_taken(list->paths[i], date, 256);
            replace_text(&list->dates_taken[i], date);
        }
        popup_hide_status();
    }
    // keys is one of the list's own arrays, so the swaps below move the keys along with the
    // entries and the comparison keeps seeing the present order.
    char16_t **keys = key == 0 ? list->paths : key == 1 ? list->times : list->dates_taken;
    // Compares UTF-16 units as unsigned numbers, with null read as empty text. Case therefore
    // counts: "B" (66) comes before "a" (97).
    auto compare = [](const char16_t *a, const char16_t *b)
    {
        a = a ? a : u"";
        b = b ? b : u"";
        while (*a && *a == *b)
            a++, b++;
        return int(uint16_t(*a)) - int(uint16_t(*b));
    };
    for (int i = 0; i + 1 < list->count; i++)
        for (int j = i + 1; j < list->count; j++)
        {
            const int order = compare(keys[i], keys[j]);
            // Equal keys give 0 and are not swapped in either direction.
            if (ascending ? order > 0 : order < 0)
            {
                std::swap(list->paths[i], list->paths[j]);
                std::swap(list->times[i], list->times[j]);
                std::swap(list->dates_taken[i], list->dates_taken[j]);
            }
        }
    for (int i = 0; i < list->count; i++)
    {
        // The taken dates serve this sort alone. Clearing the pointers keeps a later cleanup from
        // freeing them twice.
        free(list->dates_taken[i]);
        list->dates_taken[i] = nullptr;
    }
    list->current = 0;
    format_file_open_command(state);
}

// Returns 0 when the choice was taken, 1 when it was cancelled or was a single file already
// listed, and 2 when the list filled up before the end of the choice.
int choose_list_files(HWND window, file_open_window_state *state, bool replace)
{
    file_list *list = state->list;
    char16_t folder[path_buffer_size] = {};
    if (list->from_default)
        get_default_folder(folder, path_buffer_size, true);
    else
    {
        image_file_type type{};
        // The starting folder is that of the image's source file, or the last one used if there is
        // no source path. The path is copied to a temporary because get_folder_of writes to the
        // buffer it would be reading.
        if (state->edited_image && get_source_file_path(state->edited_image, folder, &type) && folder[0])
            get_folder_of(std::u16string(folder).c_str(), folder);
        else
            copy_text_limited(folder, last_open_folder, max_path_length);
    }
    // Zeroed on allocation, so the test of the first character holds even if the dialog writes
    // nothing.
    std::unique_ptr<char16_t[]> chosen(new char16_t[file_chooser_size]());
    if (open_image_files_dialog(chosen.get(), file_chooser_size, folder,
                                list->prompt[0] ? list->prompt : u"Open Image Files", false, true, false) ||
        !chosen[0])
        return 1;
    int chosen_count = 0;
    // The paths follow one another, each ended by a NUL, with an empty one closing the list.
    for (const char16_t *path = chosen.get(); *path; path += get_text_length(path) + 1)
        chosen_count++;
    // A lone duplicate gets a message, since the command would otherwise seem to do nothing. Among
    // several files, duplicates are passed over silently further down.
    if (chosen_count == 1 && !replace && is_file_in_list(chosen.get(), state))
    {
        report_error(u"File already in list: %s", chosen.get());
        return 1;
    }
    // The old entries go only after the dialog has returned files, so a cancel keeps the list.
    if (replace)
        free_file_list_entries(state);
    int result = 0;
    for (const char16_t *path = chosen.get(); *path; path += get_text_length(path) + 1)
    {
        if (!replace && is_file_in_list(path, state))
            continue;
        if (list->count >= max_command_line_files)
        {
            report_error(u"Too many files");
            result = 2;
            break;
        }
        char16_t time[32] = {};
        format_file_timestamp(path, time);
        append_list_file(list, path, time);
    }
    // Reads the first chosen path, so the next dialog can start in its folder.
    get_folder_of(chosen.get(), last_open_folder);
    format_file_open_command(state);
    (void)window;
    return result;
}

// Closes the gaps in place: kept entries slide down to index kept, which never passes i. With 5
// entries, current 2 and entries 1 and 2 marked, old entry 3 moves to index 1 and becomes current.
void remove_selected_list_entries(file_open_window_state *state)
{
    file_list *list = state->list;
    if (list->count == 0)
    {
        report_error(u"No files in list");
        return;
    }
    if (count_marked_entries(list) == 0)
    {
        report_error(u"No files selected");
        return;
    }
    int kept = 0, current = -1;
    for (int i = 0; i < list->count; i++)
    {
        if (list->selected[i])
        {
            free(list->paths[i]);
            free(list->times[i]);
            free(list->dates_taken[i]);
            list->dates_taken[i] = nullptr;
            if (i == list->current)
                current = -2; // the next kept entry takes it
            continue;
        }
        if (i == list->current || current == -2)
            current = kept;
        list->paths[kept] = list->paths[i];
        list->times[kept] = list->times[i];
        list->selected[kept] = 0;
        kept++;
    }
    for (int i = kept; i < list->count; i++)
    {
        // The moved strings are now also reachable from their old slots; clearing the tail leaves
        // one owner for each and avoids a double free.
        list->paths[i] = list->times[i] = nullptr;
        list->selected[i] = 0;
    }
    list->count = kept;
    // A current still negative means that no kept entry followed the removed one. The last kept
    // entry is then taken, or 0 for an empty list.
    list->current = current >= 0 ? current : (kept ? kept - 1 : 0);
    format_file_open_command(state);
}

// With argv the window edits img; without it a new image is created first. Returns nonzero on
// failure, and 0 also when confirm_size_dependents stops the opening, which does not count as one.
int open_file_open_window(image *img, int argc, char16_t **argv, bool from_default)
{
    register_window_class(
        {.name = u"file_open", .proc = file_open_window_proc, .background = GRAY_BRUSH, .extra_bytes = 8});
    auto *w = new (std::nothrow) file_open_window{};
    file_list *list = new_file_list();
    if (!w || !list)
    {
        delete w;
        delete_file_list(list);
        return 1;
    }
    w->editing = argv != nullptr;
    if (!w->editing && create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"File Open"))
    {
        delete w;
        delete_file_list(list);
        return 1;
    }
    w->bypassed_at_open = is_image_bypassed(img);
    w->failed_at_open = img->failed != 0;
    // Images below may depend on the size of the picture this one shows.
    if (confirm_size_dependents(img))
    {
        // Only an image made by this call is deleted; one under edit belongs to the tree and
        // stays.
        if (!w->editing)
            delete_image(img, false);
        delete w;
        delete_file_list(list);
        return 0;
    }
    w->state.list = list;
    w->state.edited_image = img;
    w->state.output = &img->output;
    arg_list defaults;
    if (argv)
        load_file_open_settings(&w->state, argc, argv);
    else if (has_default_settings_file(u"File Open", u".file open") &&
             load_settings_file(&defaults, u"file_open", u"Default", u"File Open", u".file open", nullptr) ==
                 outcome::ok)
        load_file_open_settings(&w->state, defaults.count, defaults.tokens);
    else
    {
        load_file_open_settings(&w->state, 0, nullptr);
        // Lets the first file dialog start in the default folder, as choose_list_files checks.
        list->from_default = from_default;
    }
    // WM_CREATE runs inside this call and uses state, so the list, image and output must be set by
    // now. From there on the window owns the record and the list.
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, u"file_open", u"File Open", file_open_style, 0, 0, 100, 100,
                                  frame_window, nullptr, nullptr, w);
    if (!window)
        return 1;
    img->window = window;
    add_popup_window(window);
    return 0;
}

// During WM_CREATE the record comes from the creation parameters; for later messages it comes from
// the window.
LRESULT file_open_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    file_open_window *w = file_open_record(window);
    if (message == WM_CREATE)
    {
        w = static_cast<file_open_window *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        // Attached before the controls are made, because sizing the window in there sends messages
        // that come back to this procedure and need the record.
        set_window_state(window, w);
        image *img = w->state.edited_image;
        offer_deselect_missing_files(w->state.list);
        create_file_open_controls(window, w);
        w->anchor = -1;
        w->visible_rows = 6;
        // Puts the current entry on the last of the 6 rows: current 8 gives first_row 3, showing 3
        // to 8.
        w->first_row = w->state.list->current > 5 ? w->state.list->current - 5 : 0;
        img->failed = 0;
        img->error_text[0] = 0;
        if (window_hooks.place_tool_window)
            window_hooks.place_tool_window(window, u"file_open");
        set_image_bypass(img, false);
        // An existing image opened outside a batch keeps its stale flag as it is. A new image, or
        // one opened during a batch, is marked stale.
        if (!(w->editing && !batch_running))
            img->stale = 1;
        select_image(img);
        update_file_open_controls(window, w);
        // Taken before the command line is formatted again, so that Cancel can return to the
        // settings the image came with.
        take_settings_snapshot(&w->snapshot, img);
        w->closing = w->applied = false;
        format_file_open_command(&w->state);
        show_list_current(window, w);
        set_display_mode(img, 1);
        w->unchanged = false;
        call_refresh_current_display();
        DragAcceptFiles(window, TRUE);
        return 0;
    }
    // Some messages, WM_GETMINMAXINFO among them, arrive before WM_CREATE, when there is no record
    // yet.
    if (!w)
        return DefWindowProcW(window, message, wparam, lparam);
    const bool locked = batch_running != 0;
    switch (message)
    {
    case WM_COMMAND: take_file_open_command(window, w, LOWORD(wparam), lparam); return 0;
    case WM_CLOSE:
        if (!refuse_in_batch())
            cancel_file_open(window, w, false);
        return 0;
    case close_without_restore_message:
        if (!refuse_in_batch())
            cancel_file_open(window, w, true);
        return 0;
    case image_bar_click_message:
        // Help and Settings are bars of the button row, and answer as their commands.
        if (int(wparam) == button_help || int(wparam) == button_settings)
        {
            take_file_open_command(window, w, int(wparam), 0);
            return 0;
        }
        if (locked)
            return 0;
        if (int(wparam) == file_bar_id)
            file_bar_click(window, w, int(lparam));
        else if (int(wparam) == batch_bar_id)
        {
            // The second button of the bar, index 1, means multiple.
            w->state.list->multiple = int(lparam) == 1;
            format_file_open_command(&w->state);
        }
        return 0;
    case pedit_changed_message:
        if (!locked && int(wparam) == caption_field_id)
        {
            get_pedit_text(w->caption, w->state.list->prompt, list_prompt_size);
            format_file_open_command(&w->state);
        }
        return 0;
    case file_list_changed_message:
        update_file_open_controls(window, w);
        return 0;
    case drop_file_list_message:
        if (!locked)
            append_drop_list(window, w, reinterpret_cast<const char16_t *>(lparam));
        return 0;
    case input_replaced_message:
    case input_changed_message:
        // A replaced input makes the output stale without further question; a changed one leads to
        // a new reading only if the image is stale already.
        if (message == input_replaced_message)
            w->state.edited_image->stale = 1;
        if (w->state.edited_image->stale)
            show_current_list_file(&w->state);
        if (locked)
            call_refresh_current_display();
        call_invalidate_image_panes();
        return 0;
    case image_inserted_after_message:
        // The new image computes from this output: a Cancel must recompute below.
        if (has_pixels(&w->state.edited_image->output))
            w->applied = true;
        return 0;
    case control_clicked_message:
    case WM_NCLBUTTONDOWN:
        release_probe();
        set_display_mode(w->state.edited_image, 1);
        if (message == control_clicked_message)
            return 0;
        // The click on the frame still goes to DefWindowProcW, which does the moving, sizing and
        // closing.
        break;
    case image_deselected_message:
        if (w->closing && !w->editing)
            SendMessageW(window, WM_COMMAND, button_ok, 0);
        return 0;
    case WM_KEYDOWN:
        if (!locked)
            list_key_down(window, w, wparam);
        return 0;
    case WM_CHAR:
        if (wparam == VK_RETURN)
            take_file_open_command(window, w, button_ok, 0);
        else if (wparam == VK_ESCAPE)
            take_file_open_command(window, w, button_cancel, 0);
        else if (wparam == 1 && !locked)
            mark_all_entries(window, w, true);
        return 0;
    case WM_MOUSEWHEEL:
        // The wheel moves the current entry, one per message; a negative delta is a turn towards
        // the user and goes down the list.
        if (!locked)
            follow_current(window, w, w->state.list->current + (int16_t(HIWORD(wparam)) < 0 ? 1 : -1));
        return 0;
    case WM_VSCROLL:
        if (!locked)
            scroll_list(window, w, LOWORD(wparam), int16_t(HIWORD(wparam)));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    {
        // Mouse coordinates are signed 16-bit values, so they are widened with their sign.
        const POINT p{int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam))};
        if (locked || !PtInRect(&w->list_area, p))
            return 0;
        release_probe();
        set_display_mode(w->state.edited_image, 1);
        if (message == WM_LBUTTONDOWN)
            click_file_list(window, w, wparam, p.x, p.y);
        else
            show_list_menu(window, w, p.y);
        return 0;
    }
    case WM_DROPFILES:
    {
        HDROP drop = (HDROP)wparam;
        if (!locked)
        {
            // The index 0xFFFFFFFF asks for the number of files instead of a name.
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            std::vector<std::u16string> names;
            for (UINT i = 0; i < count; i++)
            {
                char16_t name[1001] = {};
                DragQueryFileW(drop, i, name, 1000);
                names.push_back(name);
            }
            // Pointers are collected after names has stopped growing, since growth moves the
            // strings and short ones keep their text inside the object.
            std::vector<const char16_t *> paths;
            for (const std::u16string &name : names)
                paths.push_back(name.c_str());
            append_dropped(window, w, paths.data(), int(paths.size()));
        }
        // Done during a batch too, because the drop's memory has to be released whether or not the
        // files are used.
        DragFinish(drop);
        return 0;
    }
    case WM_SIZE:
        // A minimized window reports a client size of zero, which would squeeze the layout to its
        // floor.
        if (wparam != SIZE_MINIMIZED)
            layout_list(window, w, LOWORD(lparam), HIWORD(lparam));
        return 0;
    case WM_DPICHANGED: rebuild_file_open_for_dpi(window, w, reinterpret_cast<const RECT *>(lparam)); return 0;
    case WM_GETMINMAXINFO:
        // Until the controls have been made there is no minimum to report.
        if (w->min_size.cx)
            reinterpret_cast<MINMAXINFO *>(lparam)->ptMinTrackSize = {w->min_size.cx, w->min_size.cy};
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
        paint_file_list(dc, window, w);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        // 0x808080 is the colour of GRAY_BRUSH, so the text background blends in with the brush
        // returned for the rest of the control.
        SetBkColor((HDC)wparam, 0x808080);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_DESTROY:
        DragAcceptFiles(window, FALSE);
        delete_gdi_object((HGDIOBJ *)&w->font.font);
        remove_popup_window(window);
        // Cancelling a new image has already cleared edited_image, because that image no longer
        // exists.
        if (w->state.edited_image)
            w->state.edited_image->window = nullptr;
        // Detached before the record is deleted, so messages that still follow, such as
        // WM_NCDESTROY, find null and go to DefWindowProcW.
        set_window_state(window, nullptr);
        free_settings_snapshot(&w->snapshot);
        delete_file_list(w->state.list);
        delete w;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
