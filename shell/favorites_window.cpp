/*
 * Shows the favorites as a grid of hand-drawn buttons in a popup and sends the chosen one's
 * command to the frame window. layout_favorites measures the titles and stores the button width
 * and grid top; get_favorite_button_rect turns these into rectangles, which painting and hit
 * testing share. Layout therefore has to run again whenever the list, the column length or the
 * font changes. Clicks and digit keys both end in choose_favorite, while menu choices arrive as
 * WM_COMMAND in on_favorites_command. There is one window at a time, so its state is a single
 * static record, and its options and placement live in the session.
 */
#include "shell/favorites_window.h"

#include <algorithm>
#include <utility>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"
#include "shell/command_availability.h"
#include "shell/favorites.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"

// Null while the window is closed. It is set only after creation has returned, so code that runs
// during WM_CREATE must use the handle it is given.
HWND favorites_window = nullptr;

namespace
{

constexpr DWORD favorites_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

// button_width and grid_top are results of layout_favorites, in pixels. highlighted is a slot
// number, or -1 for none.
struct favorites_window_state
{
    ui_font font;
    int button_width;
    int grid_top;
    int highlighted;
};

favorites_window_state favorites_state{};

// Callers divide by this count, so it must never be zero; a value below 1 falls back to 10, the
// same as the default.
int get_per_column()
{
    return session.buttons_per_column >= 1 ? session.buttons_per_column : 10;
}

void format_favorite_text(int i, char16_t *text, size_t size)
{
    // The remainder keeps the number to one digit, matching the "1 - " for which layout_favorites
    // reserves width. Slot 0 gives "1 - Clone" with the default list, and slots from 10 on show
    // the bare title.
    if (i < 10)
        format_text(text, size, u"%d - %s", (i + 1) % 10, favorites[i].title);
    else
        copy_text(favorites[i].title, text, (int)size - 1);
}

void make_favorites_bars(HWND window)
{
    const ui_font &f = favorites_state.font;
    const int s = f.spacing;
    make_help_bar(window, s, s, favorites_help_id, &f);
    static const char16_t *const names[] = {u"Settings.bmp"};
    static const char16_t *const tips[] = {u"Settings Menu"};
    create_image_bar(2 * s + f.button_size, s, image_bar_plain, f.button_size, 1, 1, names, tips, window,
                     favorites_settings_id);
}

void paint_favorites(HWND window, HDC dc)
{
    fill_with_mid_grey(window, dc);
    HGDIOBJ old = SelectObject(dc, favorites_state.font.font);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < n_favorites; i++)
    {
        RECT r = get_favorite_button_rect(i);
        const int id = favorites[i].command_id;
        COLORREF fill = RGB(255, 255, 255), edge = 0, text_color = 0;
        // A disabled command is grey whatever else applies. Otherwise the highlight sets all three
        // colours, and the last used favorite then turns its text red, even on the black
        // highlight.
        if (is_command_disabled(id))
        {
            fill = RGB(64, 64, 64);
            edge = text_color = RGB(192, 192, 192);
        }
        else
        {
            if (i == favorites_state.highlighted)
            {
                fill = 0;
                edge = text_color = RGB(255, 255, 255);
            }
            if (id == session.last_favorite)
                text_color = RGB(255, 0, 0);
        }
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &r, brush);
        // The brush is never selected into the DC, so it can be deleted as soon as the fill is
        // done.
        DeleteObject(brush);
        HBRUSH outline = CreateSolidBrush(edge);
        FrameRect(dc, &r, outline);
        DeleteObject(outline);
        // A title has at most 255 characters and the prefix adds 4, so 300 is enough.
        char16_t text[300];
        format_favorite_text(i, text, 300);
        SetTextColor(dc, text_color);
        // DT_NOPREFIX draws an ampersand in a title as it is instead of underlining the next
        // letter.
        DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The font has to leave the DC before it can be deleted, so the old one goes back in.
    SelectObject(dc, old);
}

void set_highlight(HWND window, int i)
{
    // Mouse moves arrive in quick succession; without this test each one would repaint the window.
    if (favorites_state.highlighted == i)
        return;
    favorites_state.highlighted = i;
    InvalidateRect(window, nullptr, FALSE);
}

void choose_favorite(HWND window, int i)
{
    // A click between the buttons arrives here as -1.
    if (i < 0 || i >= n_favorites)
        return;
    set_highlight(window, i);
    const int id = favorites[i].command_id;
    if (is_command_disabled(id))
        return;
    // Recorded before the command is sent, because SendMessageW returns only after the frame has
    // handled it.
    session.last_favorite = id;
    InvalidateRect(window, nullptr, FALSE);
    if (id != -1 && frame_window)
        SendMessageW(frame_window, WM_COMMAND, (WPARAM)id, 0);
    // Posted and not sent, so the window is destroyed only after the current message has been
    // dealt with.
    if (session.close_favorites_after_choice)
        PostMessageW(window, WM_CLOSE, 0, 0);
}

// Takes ownership of the menu and destroys it. The choice reaches the window as WM_COMMAND, which
// needs only the item's id and not the menu.
void show_menu_at_cursor(HWND window, HMENU menu)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
    DestroyMenu(menu);
}

void show_favorites_settings_menu(HWND window)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, favorites_load_id, u"Load...");
    AppendMenuW(menu, MF_STRING, favorites_save_as_id, u"Save As...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The item is worded the opposite way to the setting, so it is checked when closing after a
    // choice is off.
    AppendMenuW(menu, MF_STRING | (session.close_favorites_after_choice ? 0 : MF_CHECKED), favorites_leave_open_id,
                u"Leave window open");
    AppendMenuW(menu, MF_STRING | (session.sort_favorites ? MF_CHECKED : 0), favorites_sort_id,
                u"Sort Menu Alphabetically");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *counts[] = {u"5 buttons per column", u"10 buttons per column", u"15 buttons per column",
                                u"20 buttons per column"};
    // The four ids are consecutive, and item k stands for 5 * (k + 1) buttons: k = 2 is 15. A
    // count read from a file, such as 7, leaves all four unchecked.
    for (int k = 0; k < 4; k++)
        AppendMenuW(menu, MF_STRING | (get_per_column() == 5 * (k + 1) ? MF_CHECKED : 0),
                    favorites_five_per_column_id + k, counts[k]);
    show_menu_at_cursor(window, menu);
}

void load_favorites_file(HWND window)
{
    char16_t path[path_buffer_size];
    path[0] = 0;
    if (open_file_dialog(path, path_buffer_size, u"Favorites Files", u"*.favorites", u"Favorites", u"Load Fovorites"))
        return;
    // Even on failure the list has changed, since it is back to the defaults, so the layout and
    // repaint below run in both cases.
    if (set_default_favorites(path))
        report_error(u"Error reading favorites file: %s", path);
    layout_favorites(window);
    InvalidateRect(window, nullptr, TRUE);
}

void save_favorites_file()
{
    char16_t path[path_buffer_size];
    path[0] = 0;
    for (;;)
    {
        if (save_file_dialog(path, u"Favorites Files", u"*.favorites", u"Favorites", u"Save Favorites File", true))
            return;
        // check_extension returns false when the extension matches, which ends the loop. Otherwise
        // the extension is replaced and the dialog comes up again, so the user confirms the
        // changed name before anything is written.
        if (!check_extension(path, u".favorites"))
            break;
        report_error(u"Favorites files must have an extension of .favorites");
        strip_extension(path);
        add_default_extension(path, u".favorites");
    }
    // own_file stays false because the user named this file.
    if (write_favorites_file(path))
        report_error(u"Error saving favorites file: %s", path);
}

void on_favorites_command(HWND window, int id)
{
    switch (id)
    {
    case favorites_remove_id:
        // The right click that opened the menu has highlighted its button, so the highlighted slot
        // is the one to remove.
        if (!remove_favorite(favorites_state.highlighted))
        {
            // The later favorites have moved down one slot, so the old number would now mark a
            // different favorite.
            favorites_state.highlighted = -1;
            layout_favorites(window);
            InvalidateRect(window, nullptr, TRUE);
        }
        return;
    case favorites_leave_open_id: session.close_favorites_after_choice = !session.close_favorites_after_choice; return;
    case favorites_sort_id:
        session.sort_favorites = !session.sort_favorites;
        // Returns at once when sorting has just been switched off, which leaves the present order
        // as the user's own. The button width depends on the widest title and not on the order, so
        // no new layout is needed.
        sort_favorites();
        InvalidateRect(window, nullptr, TRUE);
        return;
    case favorites_load_id: load_favorites_file(window); return;
    case favorites_save_as_id: save_favorites_file(); return;
    default:
        if (id >= favorites_five_per_column_id && id < favorites_five_per_column_id + 4)
        {
            // The inverse of the menu's numbering: the first id gives 5 and the fourth gives 20.
            session.buttons_per_column = 5 * (id - favorites_five_per_column_id + 1);
            layout_favorites(window);
            InvalidateRect(window, nullptr, TRUE);
        }
        return;
    }
}

// Up and Down move the highlighted favorite while the list keeps the user's order.
void move_highlighted_favorite(HWND window, int step)
{
    const int i = favorites_state.highlighted, j = i + step;
    // Nothing wraps round: Up on the first favorite and Down on the last do nothing.
    if (session.sort_favorites || i < 0 || i >= n_favorites || j < 0 || j >= n_favorites)
        return;
    std::swap(favorites[i], favorites[j]);
    // The highlight goes with the favorite, so pressing the key again moves the same one further.
    favorites_state.highlighted = j;
    InvalidateRect(window, nullptr, FALSE);
}

void on_favorites_create(HWND window)
{
    // The order matters: the bars and the layout use the font, and the layout measures the
    // settings bar, which must exist by then.
    init_ui_font(window, &favorites_state.font);
    make_favorites_bars(window);
    favorites_state.highlighted = -1;
    sort_favorites();
    layout_favorites(window);
    // The length is filled in when a window is destroyed, so a match means that a placement has
    // been saved.
    if (session.favorites_window_placement.length == sizeof(WINDOWPLACEMENT))
    {
        WINDOWPLACEMENT placement = session.favorites_window_placement;
        placement.showCmd = SW_SHOWNORMAL;
        RECT outer;
        GetWindowRect(window, &outer);
        // Only the saved position is used; the size comes from the layout just done, as the list
        // or font may differ now. Saved edges of 100 and 400 with a window now 250 wide give a
        // right edge of 350.
        placement.rcNormalPosition.right = placement.rcNormalPosition.left + (outer.right - outer.left);
        placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + (outer.bottom - outer.top);
        SetWindowPlacement(window, &placement);
        keep_window_on_monitor(window);
    }
    else
        center_window_on_frame(window);
}

} // namespace

// Fills each column downwards before starting the next. With 10 per column, slot 13 is in column
// 1, row 3; with spacing 4, width 100, height 24 and grid top 40, its corner is at x = 4 + 104 =
// 108, y = 40 + 3 * 28 = 124.
RECT get_favorite_button_rect(int i)
{
    const ui_font &f = favorites_state.font;
    const int s = f.spacing, h = f.button_size, per_column = get_per_column();
    const int x = s + (i / per_column) * (favorites_state.button_width + s);
    const int y = favorites_state.grid_top + (i % per_column) * (h + s);
    return RECT{x, y, x + favorites_state.button_width, y + h};
}

int hit_test_favorites(POINT point)
{
    for (int i = 0; i < n_favorites; i++)
    {
        const RECT r = get_favorite_button_rect(i);
        // The right and bottom edges are outside, as in FillRect, and the gaps between buttons
        // belong to none.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return i;
    }
    return -1;
}

// Sizes the window to the grid and moves it if it no longer fits the monitor. It does not repaint,
// so callers that change a visible list invalidate the window themselves.
void layout_favorites(HWND window)
{
    const ui_font &f = favorites_state.font;
    const int s = f.spacing, h = f.button_size, per_column = get_per_column();
    int widest = 0;
    for (int i = 0; i < n_favorites; i++)
        widest = std::max(widest, get_text_width(favorites[i].title, window, &f));
    // Every button gets room for the number prefix, even those without one, so that all columns
    // are equally wide.
    favorites_state.button_width = widest + get_text_width(u"1 - ", window, &f) + 2 * s;
    favorites_state.grid_top = 2 * s + f.tall_button_height;
    // Rounds up: 16 favorites at 10 per column make (16 + 9) / 10 = 2 columns and a height of 10
    // full rows. Seven favorites make one column of 7 rows, and an empty list has neither.
    const int columns = (n_favorites + per_column - 1) / per_column;
    const int rows = columns == 1 ? n_favorites : columns > 1 ? per_column : 0;
    // The two small buttons stay inside even without favorites: the settings bar, right of the
    // help bar, with its border.
    RECT bar{};
    GetWindowRect(GetDlgItem(window, favorites_settings_id), &bar);
    const int bars_width = 3 * s + h + std::max(h, int(bar.right - bar.left));
    const int width = std::max(s + columns * (favorites_state.button_width + s), bars_width);
    const int height = favorites_state.grid_top + rows * (h + s);
    size_window_to_client(window, width, height);
    RECT outer;
    GetWindowRect(window, &outer);
    int x = outer.left, y = outer.top;
    fit_popup_on_monitor(window, outer.right - outer.left, outer.bottom - outer.top, &x, &y);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Does nothing while the window is closed, since opening it lays out the current list anyway.
void refresh_favorites_window()
{
    if (!favorites_window)
        return;
    layout_favorites(favorites_window);
    InvalidateRect(favorites_window, nullptr, TRUE);
}

LRESULT favorites_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE: on_favorites_create(window); return 0;
    case WM_DESTROY:
        // GetWindowPlacement requires the length to be set beforehand; on_favorites_create later
        // takes the same value as the sign of a saved placement.
        session.favorites_window_placement.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(window, &session.favorites_window_placement);
        delete_gdi_object((HGDIOBJ *)&favorites_state.font.font);
        remove_popup_window(window);
        favorites_window = nullptr;
        return 0;
    // Painting starts by filling the background, so erasing it here as well would only add
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paint_favorites(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
        set_highlight(window, hit_test_favorites(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
        return 0;
    case WM_LBUTTONDOWN:
        choose_favorite(window, hit_test_favorites(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
        return 0;
    case WM_RBUTTONDOWN:
    {
        const int i = hit_test_favorites(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (i < 0)
            return 0;
        set_highlight(window, i);
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, favorites_remove_id, u"Remove Favorite");
        show_menu_at_cursor(window, menu);
        return 0;
    }
    case WM_CHAR:
        // 27 is Escape. The digits count from 1, so '3' chooses slot 2, and a digit beyond the end
        // of the list is ignored.
        if (wparam == 27)
            PostMessageW(window, WM_CLOSE, 0, 0);
        else if (wparam >= '1' && wparam <= '9' && int(wparam - '1') < n_favorites)
            choose_favorite(window, int(wparam - '1'));
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_UP || wparam == VK_DOWN)
            move_highlighted_favorite(window, wparam == VK_UP ? -1 : 1);
        return 0;
    case WM_COMMAND: on_favorites_command(window, LOWORD(wparam)); return 0;
    case image_bar_click_message:
        if ((int)wparam == favorites_help_id)
            show_help_topic(1800);
        else if ((int)wparam == favorites_settings_id)
            show_favorites_settings_menu(window);
        return 0;
    case WM_DPICHANGED:
    {
        rebuild_for_dpi(
            window, lparam, &favorites_state.font,
            [&]
            {
                // Each pass destroys the first child left, until GetWindow finds none. The bars
                // are made anew because their size and position come from the font record.
                while (HWND child = GetWindow(window, GW_CHILD))
                    DestroyWindow(child);
            },
            [&]
            {
                make_favorites_bars(window);
                layout_favorites(window);
            });
        return 0;
    }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void show_favorites(bool repeat)
{
    // A repeat runs the last favorite again without opening the window. If there is none yet, or
    // its command is disabled now, the window is shown instead.
    if (repeat && session.last_favorite != -1 && !is_command_disabled(session.last_favorite))
    {
        if (frame_window)
            SendMessageW(frame_window, WM_COMMAND, (WPARAM)session.last_favorite, 0);
        return;
    }
    if (favorites_window)
    {
        SetWindowPos(favorites_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    HWND window =
        create_frame_popup({.name = u"Favorites", .proc = favorites_window_proc, .style = CS_DBLCLKS, .extra_bytes = 0},
                           {.title = u"Favorites", .style = favorites_style});
    if (!window)
        return;
    favorites_window = window;
    keep_window_on_monitor(window);
}

void close_favorites_for_shutdown()
{
    if (!favorites_window)
        return;
    // Set only here, so closing the window by hand does not set it. DestroyWindow handles
    // WM_DESTROY before it returns, so the placement is in the session by then too.
    session.favorites_window_open = 1;
    DestroyWindow(favorites_window);
}
