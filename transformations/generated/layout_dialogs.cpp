// The layout's Create Grid dialog: a cell size, four margins and the numbers of columns and
// rows, checked against the area to fill (the current panel, else the page), a small drawing of
// the grid, and one new panel per cell.
#include <algorithm>
#include <string>

#include "controls/ui_font.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "platform/win/win.h"
#include "transformations/generated/layout_window.h"

namespace
{

constexpr int grid_ok_id = 1, grid_cancel_id = 2, grid_preview_id = 100, grid_first_field_id = 101;

struct grid_dialog
{
    layout_state *state;
    ui_font font;
    RECT box; // the drawing of the grid
    HWND labels[8];
};

const char16_t *const grid_labels[8] = {u"Panel Width:", u"Panel Height:", u"Left Margin:", u"Right Margin:",
                                        u"Top Margin:",  u"Bottom Margin:", u"Columns:",    u"Rows:"};

std::u16string grid_field_text(HWND dialog, int i)
{
    char16_t text[81] = {};
    GetWindowTextW(GetDlgItem(dialog, grid_first_field_id + i), text, 81);
    return text;
}

void write_grid_length(HWND dialog, int i, double inches, const layout_settings *s)
{
    char16_t text[64];
    const double v = inches_to_units(inches, s);
    format_text(text, s->units == 1 || s->units == 3 ? u"%4zf" : u"%3zf", v);
    SetWindowTextW(GetDlgItem(dialog, grid_first_field_id + i), text);
}

bool read_grid(HWND dialog, grid_dialog *d, layout_grid *grid)
{
    std::u16string texts[8];
    const char16_t *pointers[8];
    for (int i = 0; i < 8; i++)
        texts[i] = grid_field_text(dialog, i), pointers[i] = texts[i].c_str();
    return read_create_grid_fields(pointers, d->state->s, grid);
}

void draw_grid_preview(HWND dialog, grid_dialog *d, HDC dc)
{
    layout_grid g{};
    if (read_grid(dialog, d, &g))
        return;
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    layout_grid_area(d->state->s, &x0, &y0, &aw, &ah);
    if (g.left + g.right >= aw || g.top + g.bottom >= ah)
        return;
    const int bw = int(d->box.right - d->box.left), bh = int(d->box.bottom - d->box.top);
    int dw = bw, dh = round_to_int(bw * ah / aw);
    if (dh > bh)
        dh = bh, dw = round_to_int(bh * aw / ah);
    const int left = int(d->box.left) + (bw - dw) / 2, bottom = int(d->box.top) + (bh + dh) / 2;
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(GRAY_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, left, bottom - dh, left + dw, bottom);
    const double gx = g.columns > 1 ? std::max(0.0, (aw - (g.columns * g.width + g.left + g.right)) / (g.columns - 1)) : 0;
    const double gy = g.rows > 1 ? std::max(0.0, (ah - (g.rows * g.height + g.top + g.bottom)) / (g.rows - 1)) : 0;
    const double scale = dw / aw;
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    for (int r = 0; r < g.rows; r++)
        for (int c = 0; c < g.columns; c++)
        {
            const double x = g.left + c * (g.width + gx), y = g.bottom + r * (g.height + gy);
            Rectangle(dc, left + round_to_int(x * scale), bottom - round_to_int((y + g.height) * scale),
                      left + round_to_int((x + g.width) * scale), bottom - round_to_int(y * scale));
        }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

void build_grid_dialog(HWND dialog, grid_dialog *d)
{
    init_ui_font(dialog, &d->font);
    SetWindowTextW(dialog, u"Create Grid");
    const int sp = d->font.spacing, bs = d->font.button_size;
    int x = sp;
    const char16_t *buttons[3] = {u"OK", u"Cancel", u"Preview"};
    const int ids[3] = {grid_ok_id, grid_cancel_id, grid_preview_id};
    for (int b = 0; b < 3; b++)
    {
        const int width = get_text_width(buttons[b], dialog, &d->font) + 2 * sp;
        HWND button = CreateWindowExW(0, u"BUTTON", buttons[b], WS_CHILD | WS_VISIBLE, x, sp, width, bs, dialog,
                                      (HMENU)(intptr_t)ids[b], nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, (WPARAM)d->font.font, 0);
        x += width + sp;
    }
    int label_width = 0;
    for (const char16_t *label : grid_labels)
        label_width = std::max(label_width, get_text_width(label, dialog, &d->font));
    const int field_width = get_text_width(u"999.9999", dialog, &d->font) + 2 * sp;
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    layout_grid_area(d->state->s, &x0, &y0, &aw, &ah);
    int y = 2 * sp + bs;
    const char16_t *initial[8] = {nullptr, nullptr, u"0", u"0", u"0", u"0", u"2", u"2"};
    for (int i = 0; i < 8; i++)
    {
        d->labels[i] = CreateWindowExW(0, u"STATIC", grid_labels[i], WS_CHILD | WS_VISIBLE | SS_RIGHT, sp, y,
                                       label_width, bs, dialog, nullptr, nullptr, nullptr);
        HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", initial[i] ? initial[i] : u"",
                                     WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_RIGHT, 2 * sp + label_width, y,
                                     field_width, bs, dialog, (HMENU)(intptr_t)(grid_first_field_id + i), nullptr,
                                     nullptr);
        SendMessageW(d->labels[i], WM_SETFONT, (WPARAM)d->font.font, 0);
        SendMessageW(field, WM_SETFONT, (WPARAM)d->font.font, 0);
        y += bs + sp;
    }
    write_grid_length(dialog, 0, aw / 2, d->state->s);
    write_grid_length(dialog, 1, ah / 2, d->state->s);
    const int box_left = 3 * sp + label_width + field_width, side = d->font.wide_field_width / 2;
    d->box = {box_left, 2 * sp + bs, box_left + side, 2 * sp + bs + side};
    RECT frame{0, 0, std::max<LONG>(x, d->box.right + sp), std::max<LONG>(y, d->box.bottom + sp)};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongW(dialog, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongW(dialog, GWL_EXSTYLE));
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void grid_ok(HWND dialog, grid_dialog *d)
{
    for (int attempt = 0; attempt < 3; attempt++)
    {
        layout_grid g{};
        if (read_grid(dialog, d, &g))
            return;
        const int result = create_grid_panels(d->state, &g);
        if (result == 0)
        {
            EndDialog(dialog, 1);
            return;
        }
        if (result == 1)
            return;
        // A cell size was reduced to fit: show it and read the fields again.
        write_grid_length(dialog, 0, g.width, d->state->s);
        write_grid_length(dialog, 1, g.height, d->state->s);
    }
}

INT_PTR create_grid_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    grid_dialog *d = reinterpret_cast<grid_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        d = reinterpret_cast<grid_dialog *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        build_grid_dialog(dialog, d);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        if (LOWORD(wparam) == grid_ok_id)
            grid_ok(dialog, d);
        else if (LOWORD(wparam) == grid_cancel_id)
            EndDialog(dialog, 2);
        else if (LOWORD(wparam) == grid_preview_id)
            InvalidateRect(dialog, nullptr, TRUE);
        return TRUE;
    case WM_PAINT:
    {
        if (!d)
            return FALSE;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        RECT client;
        GetClientRect(dialog, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
        draw_grid_preview(dialog, d, dc);
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, 2);
        return TRUE;
    case WM_DESTROY:
        if (d)
            delete_gdi_object(&d->font.font);
        return TRUE;
    default: return FALSE;
    }
}

// ---- Set Panel Size and Location ----

constexpr int size_first_field_id = 100;

struct size_dialog
{
    layout_state *state;
    ui_font font;
};

const char16_t *const size_labels[4] = {u"Width:", u"Height:", u"Lower Left Corner X:", u"Lower Left Corner Y:"};

void build_size_dialog(HWND dialog, size_dialog *d)
{
    init_ui_font(dialog, &d->font);
    SetWindowTextW(dialog, u"Set Panel Size and Location");
    const int sp = d->font.spacing, bs = d->font.button_size;
    int x = sp;
    const char16_t *buttons[2] = {u"OK", u"Cancel"};
    for (int b = 0; b < 2; b++)
    {
        const int width = get_text_width(buttons[b], dialog, &d->font) + 2 * sp;
        HWND button = CreateWindowExW(0, u"BUTTON", buttons[b], WS_CHILD | WS_VISIBLE, x, sp, width, bs, dialog,
                                      (HMENU)(intptr_t)(b + 1), nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, (WPARAM)d->font.font, 0);
        x += width + sp;
    }
    int label_width = get_text_width(size_labels[0], dialog, &d->font) + 2 * sp;
    for (const char16_t *label : size_labels)
        label_width = std::max(label_width, get_text_width(label, dialog, &d->font));
    const int field_width = get_text_width(u"999.999mm", dialog, &d->font) + 2 * sp;
    const layout_settings *s = d->state->s;
    const layout_panel *p = &s->panels[s->curobject];
    const double values[4] = {p->dx1 - p->dx0, p->dy1 - p->dy0, p->dx0, p->dy0};
    // Modes 2 and 3 size the panel by its image.
    const bool sized = layout_panel_resizable(d->state, s->curobject);
    int y = 2 * sp + bs;
    for (int i = 0; i < 4; i++)
    {
        HWND label = CreateWindowExW(0, u"STATIC", size_labels[i], WS_CHILD | WS_VISIBLE | SS_RIGHT, sp, y,
                                     label_width, bs, dialog, nullptr, nullptr, nullptr);
        char16_t text[64];
        format_text(text, s->units == 1 || s->units == 3 ? u"%4zf" : u"%3zf", inches_to_units(values[i], s));
        HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_RIGHT,
                                     2 * sp + label_width, y, field_width, bs, dialog,
                                     (HMENU)(intptr_t)(size_first_field_id + i), nullptr, nullptr);
        SendMessageW(label, WM_SETFONT, (WPARAM)d->font.font, 0);
        SendMessageW(field, WM_SETFONT, (WPARAM)d->font.font, 0);
        if (i < 2 && !sized)
            EnableWindow(field, FALSE);
        y += bs + sp;
    }
    RECT frame{0, 0, std::max(x, 3 * sp + label_width + field_width), y};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongW(dialog, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongW(dialog, GWL_EXSTYLE));
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR panel_size_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    size_dialog *d = reinterpret_cast<size_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message)
    {
    case WM_INITDIALOG:
        d = reinterpret_cast<size_dialog *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        build_size_dialog(dialog, d);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        if (LOWORD(wparam) == 1)
        {
            std::u16string texts[4];
            const char16_t *pointers[4];
            for (int i = 0; i < 4; i++)
            {
                char16_t text[81] = {};
                GetWindowTextW(GetDlgItem(dialog, size_first_field_id + i), text, 81);
                texts[i] = text, pointers[i] = texts[i].c_str();
            }
            if (!apply_panel_size_fields(pointers, d->state->s))
                EndDialog(dialog, 1);
        }
        else if (LOWORD(wparam) == 2)
            EndDialog(dialog, 2);
        return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        RECT client;
        GetClientRect(dialog, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, 2);
        return TRUE;
    case WM_DESTROY:
        if (d)
            delete_gdi_object(&d->font.font);
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

bool apply_panel_size_fields(const char16_t *const texts[4], layout_settings *s)
{
    if (s->curobject < 0 || s->curobject >= s->nobjects)
        return true;
    const double pw = s->nx / s->dpi, ph = s->ny / s->dpi;
    const char16_t *names[4] = {u"Panel Width", u"Panel Height", u"Lower Left Corner X", u"Lower Left Corner Y"};
    const double limits[4] = {pw, ph, pw, ph};
    double v[4] = {};
    for (int i = 0; i < 4; i++)
        if (parse_length_field(texts[i], &v[i], names[i], 0, limits[i], s))
            return true;
    layout_panel *p = &s->panels[s->curobject];
    p->dx0 = v[2], p->dy0 = v[3], p->dx1 = v[2] + v[0], p->dy1 = v[3] + v[1];
    return false;
}

int open_panel_size_dialog(HWND owner, layout_state *state)
{
    if (state->s->curobject < 0 || state->s->curobject >= state->s->nobjects)
        return 2;
    size_dialog d{};
    d.state = state;
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(2700), owner, panel_size_dialog_proc,
                                           reinterpret_cast<LPARAM>(&d));
    return result == 1 ? 1 : 2;
}

bool read_create_grid_fields(const char16_t *const texts[8], const layout_settings *s, layout_grid *g)
{
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    layout_grid_area(s, &x0, &y0, &aw, &ah);
    const char16_t *names[6] = {u"Panel Width", u"Panel Height", u"Left Margin", u"Right Margin", u"Top Margin",
                                u"Bottom Margin"};
    double *fields[6] = {&g->width, &g->height, &g->left, &g->right, &g->top, &g->bottom};
    const double limits[6] = {aw, ah, aw, aw, ah, ah};
    for (int i = 0; i < 6; i++)
        if (parse_length_field(texts[i], fields[i], names[i], 0, limits[i], s))
            return true;
    if (eval_expression_int(texts[6], &g->columns) || g->columns < 1 || g->columns > 100)
    {
        report_error(u"Illegal Number of Columns: %s", texts[6]);
        return true;
    }
    if (eval_expression_int(texts[7], &g->rows) || g->rows < 1 || g->rows > 100)
    {
        report_error(u"Illegal Number of Rows: %s", texts[7]);
        return true;
    }
    return false;
}

int open_create_grid_dialog(HWND owner, layout_state *state)
{
    grid_dialog d{};
    d.state = state;
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(2600), owner, create_grid_dialog_proc,
                                           reinterpret_cast<LPARAM>(&d));
    return result == 1 ? 1 : 2;
}
