/*
 * Shows the entries of filter_pack_table as a scrolling grid of named colour swatches that clicks
 * switch on and off, and sends the parent the combined colour of the chosen ones. Creation
 * allocates one selected byte per entry and measures the widest name; lay_out_filter_grid then
 * turns these sizes and the client area into columns, rows and a scroll range. Painting, hit
 * testing and scrolling rely on those figures, so the layout has to run first. Creation, a click
 * and clear_filter_pack each end in report_filter_color.
 */
#include "controls/filter_pack.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "controls/filter_table.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t filter_pack_class[] = u"filter pack";

// A cell is a square swatch one line high, a gap and the name. Painting and hit testing both use
// this pitch, so they stay in step.
int column_pitch(const filter_pack_state *s)
{
    return s->font.spacing + s->font.line_height + s->name_width;
}

int row_pitch(const filter_pack_state *s)
{
    return s->font.spacing + s->font.line_height;
}

// Sent synchronously. The first report goes out during WM_CREATE, before create_filter_pack has
// returned the window handle to its caller.
void report_filter_color(const filter_pack_state *s, HWND window)
{
    const uint32_t color = combine_filter_pack(s->selected, s->count, get_filter_pack_gamma());
    SendMessageW(s->parent ? s->parent : GetParent(window), filter_pack_changed_message, (WPARAM)s->id, (LPARAM)color);
}

// Columns, rows and the scroll bar for the client size; the view goes back to the top.
void lay_out_filter_grid(filter_pack_state *s, HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    const int sp = s->font.spacing, v = s->font.text_height, q = row_pitch(s);
    // Room for a gap and the scroll bar is kept free: a width of 400 with sp = 4, v = 12 and a
    // pitch of 120 gives 384 / 120 = 3 columns. The minimum of 1 guards the divisions by columns
    // here and in cell_rect.
    s->columns = std::max(1, (int(client.right) - sp - v) / column_pitch(s));
    s->visible_rows = std::max(0, (int(client.bottom) - sp) / q);
    // Rounds up so that a partly filled last row counts: 20 entries in 3 columns make 22 / 3 = 7
    // rows.
    s->total_rows = (s->count + s->columns - 1) / s->columns;
    s->first_row = 0;
    if (!s->scroll_bar)
        return;
    MoveWindow(s->scroll_bar, client.right - v - 4, 0, v, s->visible_rows * q, TRUE);
    SetScrollRange(s->scroll_bar, SB_CTL, 0, std::max(0, s->total_rows - s->visible_rows), FALSE);
    SetScrollPos(s->scroll_bar, SB_CTL, 0, TRUE);
    ShowWindow(s->scroll_bar, s->visible_rows < s->total_rows ? SW_SHOW : SW_HIDE);
}

// The cell in client coordinates, relative to the scrolled view. With 3 columns, first_row = 1 and
// pitches of 120 and 20, index 7 is column 1 of view row 2 - 1 = 1, so its corner is (120, 20).
RECT cell_rect(const filter_pack_state *s, int index)
{
    const int column = index % s->columns, row = index / s->columns - s->first_row;
    const int x = column * column_pitch(s), y = row * row_pitch(s);
    return RECT{x, y, x + column_pitch(s), y + row_pitch(s)};
}

void paint_filter_cell(const filter_pack_state *s, HDC dc, int index)
{
    const filter_pack_entry &f = filter_pack_table[index];
    const RECT cell = cell_rect(s, index);
    const int l = s->font.line_height, sp = s->font.spacing;
    const uint32_t color = get_filter_display_color(f.red, f.green, f.blue, get_filter_pack_gamma());
    const RECT swatch{cell.left + 2, cell.top + 2, cell.left + l - 2, cell.top + l - 2};
    draw_frame_rect(dc, &swatch, int32_t(color), RGB(0, 0, 0), 1);
    // Sunken when chosen, raised when not.
    draw_3d_border(dc, swatch.left, swatch.top, swatch.right - swatch.left - 1, swatch.bottom - swatch.top - 1, 2, 128,
                   s->selected[index] != 0);
    RECT name{cell.left + l + sp, cell.top, cell.left + l + sp + s->name_width, cell.top + l};
    HGDIOBJ old_font = SelectObject(dc, s->font.font);
    SetTextColor(dc, RGB(0, 0, 0));
    // Names are drawn opaque in the grey of the class background brush.
    SetBkColor(dc, RGB(128, 128, 128));
    SetBkMode(dc, OPAQUE);
    // DT_NOPREFIX shows an ampersand in a name as it is instead of underlining the next letter.
    DrawTextW(dc, f.name, -1, &name, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    SelectObject(dc, old_font);
}

void paint_filter_pack(const filter_pack_state *s, HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    for (int row = 0; row < s->visible_rows; row++)
        for (int column = 0; column < s->columns; column++)
        {
            const int index = column + s->columns * (s->first_row + row);
            // The last row may have fewer entries than columns.
            if (index < s->count)
                paint_filter_cell(s, dc, index);
        }
    EndPaint(window, &ps);
}

void click_filter(filter_pack_state *s, HWND window, int x, int y)
{
    // Negative positions must be refused before dividing, since -5 / 120 is 0 and would hit the
    // first column. The upper limits leave out the scroll bar and the spare space beside and below
    // the grid.
    if (x < 0 || y < 0 || x >= s->columns * column_pitch(s) || y >= s->visible_rows * row_pitch(s))
        return;
    // The inverse of cell_rect: with 3 columns, first_row = 1 and pitches of 120 and 20, a click
    // at (250, 30) gives 2 + 3 * (1 + 1) = 8.
    const int index = x / column_pitch(s) + s->columns * (s->first_row + y / row_pitch(s));
    if (index >= s->count)
        return;
    s->selected[index] = s->selected[index] ? 0 : 1;
    const RECT cell = cell_rect(s, index);
    InvalidateRect(window, &cell, TRUE);
    report_filter_color(s, window);
}

void scroll_filter_pack(filter_pack_state *s, HWND window, int code, int thumb)
{
    int row = s->first_row;
    switch (code)
    {
    case SB_LINEUP: row--; break;
    case SB_LINEDOWN: row++; break;
    // A page keeps one row of the old view: with 4 visible rows it moves by 3.
    case SB_PAGEUP: row -= s->visible_rows - 1; break;
    case SB_PAGEDOWN: row += s->visible_rows - 1; break;
    case SB_THUMBPOSITION: row = thumb; break;
    case SB_TOP: row = 0; break;
    case SB_BOTTOM: row = s->total_rows; break;
    // Thumb tracking ends here too, so the grid moves only once the thumb is dropped.
    default: return;
    }
    // The last position still fills the view: 7 rows with 4 visible stop at 3, which is also where
    // SB_BOTTOM ends up.
    row = std::clamp(row, 0, std::max(0, s->total_rows - s->visible_rows));
    if (row == s->first_row)
        return;
    s->first_row = row;
    SetScrollPos(s->scroll_bar, SB_CTL, row, TRUE);
    InvalidateRect(window, nullptr, TRUE);
}

LRESULT filter_pack_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = get_window_state<filter_pack_state>(window);
    switch (message)
    {
    case WM_CREATE:
    {
        const auto *cs = (const CREATESTRUCTW *)lparam;
        s = (filter_pack_state *)std::calloc(1, sizeof(filter_pack_state));
        if (!s)
            return -1;
        s->count = count_filter_pack_entries();
        // At least one byte is requested, because calloc may return null for a size of zero and
        // that would look like a failure.
        s->selected = (uint8_t *)std::calloc(size_t(std::max(1, s->count)), 1);
        if (!s->selected)
        {
            std::free(s);
            return -1;
        }
        set_window_state(window, s);
        // For a child window, hMenu carries the control id.
        s->id = (int32_t)(intptr_t)cs->hMenu;
        s->parent = cs->hwndParent;
        init_ui_font(window, &s->font);
        int widest = 0;
        // Measuring needs the font created above, and the layout below needs the resulting
        // name_width.
        for (int i = 0; i < s->count; i++)
            widest = std::max(widest, get_text_width(filter_pack_table[i].name, window, &s->font));
        s->name_width = widest + 2 * s->font.spacing;
        // Created hidden; lay_out_filter_grid shows it only when there are more rows than fit.
        s->scroll_bar = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, 0, 0, 1, 1, window,
                                        (HMENU)(intptr_t)filter_pack_scroll_id, GetModuleHandleW(nullptr), nullptr);
        lay_out_filter_grid(s, window);
        report_filter_color(s, window);
        return 0;
    }
    case WM_DESTROY:
        if (s)
        {
            delete_gdi_object((HGDIOBJ *)&s->font.font);
            std::free(s->selected);
            std::free(s);
            set_window_state(window, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (s)
        {
            lay_out_filter_grid(s, window);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT:
        // Without a state the message goes to DefWindowProcW, which validates the window;
        // otherwise WM_PAINT would keep coming.
        if (!s)
            break;
        paint_filter_pack(s, window);
        return 0;
    case WM_LBUTTONDOWN:
        if (s)
            click_filter(s, window, (short)LOWORD(lparam), (short)HIWORD(lparam));
        return 0;
    case WM_VSCROLL:
        if (s)
            scroll_filter_pack(s, window, LOWORD(wparam), (short)HIWORD(wparam));
        return 0;
    case WM_MOUSEWHEEL: return 0; // the wheel does not scroll the grid
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

HWND create_filter_pack(int x, int y, int width, int height, HWND parent, int id)
{
    if (register_window_class({.name = filter_pack_class,
                               .proc = filter_pack_proc,
                               .style = CS_HREDRAW | CS_VREDRAW,
                               .background = GRAY_BRUSH}))
        return nullptr;
    return CreateWindowExW(0, filter_pack_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)id, GetModuleHandleW(nullptr), nullptr);
}

// Switches every filter off and reports the resulting colour, even when none was chosen before.
void clear_filter_pack(HWND window)
{
    filter_pack_state *s = get_filter_pack_state(window);
    if (!s)
        return;
    std::fill(s->selected, s->selected + s->count, uint8_t(0));
    InvalidateRect(window, nullptr, TRUE);
    report_filter_color(s, window);
}

filter_pack_state *get_filter_pack_state(HWND window)
{
    return get_window_state<filter_pack_state>(window, filter_pack_class);
}
