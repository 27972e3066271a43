// The layout's Create Grid dialog: a cell size, four margins and the numbers of columns and
// rows, checked against the area to fill (the current panel, else the page), a small drawing of
// the grid, and one new panel per cell.
#include <algorithm>
#include <string>
#include <string_view>

#include "controls/ui_font.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"
#include "transformations/generated/layout_window.h"

namespace
{

// ---- what both dialogs share ----

// The first row of buttons from the left; returns the x right of the last one.
int layout_dialog_buttons(HWND dialog, const ui_font &font, const char16_t *const *texts, const int *ids, int count)
{
    const int sp = font.spacing;
    int x = sp;
    for (int b = 0; b < count; b++)
    {
        // A button is its text's width plus one spacing on either side, so the row adapts to the
        // font and the wording.
        const int width = get_text_width(texts[b], dialog, &font) + 2 * sp;
        HWND button = CreateWindowExW(0, u"BUTTON", texts[b], WS_CHILD | WS_VISIBLE, x, sp, width, font.button_size,
                                      dialog, (HMENU)(intptr_t)ids[b], nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, (WPARAM)font.font, 0);
        x += width + sp;
    }
    // The last step already added the gap after the final button, so both callers take this x as
    // the client width the row needs, without a further margin.
    return x;
}

// A right-aligned label and its right-aligned field at y; returns the field.
HWND layout_dialog_row(HWND dialog, const ui_font &font, int y, int label_width, int field_width,
                       const char16_t *label, const char16_t *text, int id, HWND *label_out)
{
    // The label starts one spacing in and the field one spacing after the label, so the field ends
    // at 2 * sp + label_width + field_width. The builders add a third spacing to reach the next
    // free x.
    const int sp = font.spacing;
    HWND l = CreateWindowExW(0, u"STATIC", label, WS_CHILD | WS_VISIBLE | SS_RIGHT, sp, y, label_width,
                             font.button_size, dialog, nullptr, nullptr, nullptr);
    HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_RIGHT,
                                 2 * sp + label_width, y, field_width, font.button_size, dialog, (HMENU)(intptr_t)id,
                                 nullptr, nullptr);
    SendMessageW(l, WM_SETFONT, (WPARAM)font.font, 0);
    SendMessageW(field, WM_SETFONT, (WPARAM)font.font, 0);
    if (label_out)
        *label_out = l;
    return field;
}

// first is the least width accepted. The grid dialog passes 0 and gets its widest label; the size
// dialog passes a padded "Width:" so that short labels still leave some room.
int layout_dialog_label_width(HWND dialog, const ui_font &font, const char16_t *const *labels, int count, int first)
{
    int width = first;
    for (int i = 0; i < count; i++)
        width = std::max(width, get_text_width(labels[i], dialog, &font));
    return width;
}

void size_layout_dialog(HWND dialog, int width, int height)
{
    size_window_to_client(dialog, width, height);
}

// A field's text in the layout's units.
void write_layout_length(HWND field, double inches, const layout_settings *s)
{
    char16_t text[64];
    format_text(text, s->units == 1 || s->units == 3 ? u"%4zf" : u"%3zf", inches_to_units(inches, s));
    SetWindowTextW(field, text);
}

std::u16string layout_dialog_text(HWND dialog, int id)
{
    // At most 80 characters are taken and a longer entry is cut. The array starts zeroed, so a
    // read that fails gives an empty string and not garbage.
    char16_t text[81] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 81);
    return text;
}

// Reads count fields from first_id on and passes their texts to check; true when it refused.
template <int count, typename check_fields>
bool read_layout_dialog_fields(HWND dialog, int first_id, check_fields check)
{
    // texts owns the characters and pointers only refers to them, so check must use the pointers
    // before it returns and must not keep them. Each pointer is taken after its string is
    // assigned, because the assignment may move the characters.
    std::u16string texts[count];
    const char16_t *pointers[count];
    for (int i = 0; i < count; i++)
        texts[i] = layout_dialog_text(dialog, first_id + i), pointers[i] = texts[i].c_str();
    return check(pointers);
}

// The colours of the controls, closing and the font, alike in both dialogs; true when the message
// was one of them, with the dialog's answer in *result.
bool layout_dialog_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, ui_font *font, INT_PTR *result)
{
    *result = TRUE;
    switch (message)
    {
    // Closing the window ends with 2, the same value as Cancel, so the functions that open the
    // dialogs need just one test for "not accepted".
    case WM_CLOSE: EndDialog(dialog, 2); return true;
    case WM_DESTROY:
        if (font)
            delete_gdi_object(&font->font);
        return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    {
        // The labels stand on the dialog's gray; the fields, enabled or not, on light gray.
        char16_t kind[16] = {};
        // Windows sends WM_CTLCOLORSTATIC for a disabled edit field too, so the message alone
        // cannot tell a label from a field. The class name decides, and a disabled Width field
        // keeps its field colour.
        GetClassNameW(HWND(lparam), kind, 16);
        const bool label = message == WM_CTLCOLORSTATIC && std::u16string_view(kind) == u"Static";
        SetTextColor(HDC(wparam), 0);
        // The text background must equal the brush returned below (GRAY_BRUSH is 0x808080,
        // LTGRAY_BRUSH 0xC0C0C0), or the letters would stand in boxes of another shade. Stock
        // brushes need no deleting.
        SetBkColor(HDC(wparam), label ? 0x808080 : 0xC0C0C0);
        *result = INT_PTR(GetStockObject(label ? GRAY_BRUSH : LTGRAY_BRUSH));
        return true;
    }
    default: return false;
    }
}

// draw may be null, which leaves a plain gray client area. It runs between BeginPaint and EndPaint
// because the DC is valid just there; EndPaint also ends the paint request that brought the
// message.
void paint_layout_dialog(HWND dialog, void (*draw)(HWND, void *, HDC), void *data)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    if (draw)
        draw(dialog, data, dc);
    EndPaint(dialog, &ps);
}

// ---- Create Grid ----

constexpr int grid_ok_id = 1, grid_cancel_id = 2, grid_preview_id = 100, grid_first_field_id = 101;

// Lives on the stack of open_create_grid_dialog for as long as the modal dialog runs, and the
// dialog reaches it through DWLP_USER. The font is made in build_grid_dialog and deleted on
// WM_DESTROY; box is in client pixels.
struct grid_dialog
{
    layout_state *state;
    ui_font font;
    RECT box; // the drawing of the grid
};

// The order is shared: label i belongs to the control grid_first_field_id + i and to texts[i] in
// read_create_grid_fields. Moving an entry means moving it in all three places.
const char16_t *const grid_labels[8] = {u"Panel Width:", u"Panel Height:", u"Left Margin:", u"Right Margin:",
                                        u"Top Margin:",  u"Bottom Margin:", u"Columns:",    u"Rows:"};

// True means that a field was refused, and grid may then be partly filled. Callers drop it and
// leave the dialog open.
bool read_grid(HWND dialog, grid_dialog *d, layout_grid *grid)
{
    return read_layout_dialog_fields<8>(dialog, grid_first_field_id, [&](const char16_t *const *texts)
                                        { return read_create_grid_fields(texts, d->state->s, grid); });
}

// The checks of OK, the margins after the counts; a cell size reduced by the too-wide or
// too-tall question is written into its field and drawn with no gap.
void draw_grid_preview(HWND dialog, void *data, HDC dc)
{
    grid_dialog *d = static_cast<grid_dialog *>(data);
    layout_grid g{};
    if (read_grid(dialog, d, &g))
        return;
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    layout_grid_area(d->state->s, &x0, &y0, &aw, &ah);
    if (check_grid_margins(&g, aw, ah))
        return;
    // A question reduces one cell size, so a grid that is both too wide and too tall needs two
    // rounds. An answer of 0 ends the loop early, and Cancel leaves the area empty.
    for (int question = 0; question < 2; question++)
    {
        const layout_grid before = g;
        const int fit = ask_grid_fits(&g, aw, ah);
        if (fit == 1)
            return;
        if (fit == 0)
            break;
        // Just the size that changed is written back, so the other field keeps what the user
        // typed, for instance an expression.
        if (g.width != before.width)
            write_layout_length(GetDlgItem(dialog, grid_first_field_id), g.width, d->state->s);
        if (g.height != before.height)
            write_layout_length(GetDlgItem(dialog, grid_first_field_id + 1), g.height, d->state->s);
    }
    const int bw = int(d->box.right - d->box.left), bh = int(d->box.bottom - d->box.top);
    // The area is fitted into the box with its proportions kept. For a box of 200 by 200 and an
    // area of 8 by 10 inches, dh comes to 250, which is too tall, so dh becomes 200 and dw 160.
    int dw = bw, dh = round_to_int(bw * ah / aw);
    if (dh > bh)
        dh = bh, dw = round_to_int(bh * aw / ah);
    // The drawing is centred in the box. Its bottom edge is the origin because page lengths grow
    // upward while window rows grow downward, hence the subtractions from bottom below.
    const int left = int(d->box.left) + (bw - dw) / 2, bottom = int(d->box.top) + (bh + dh) / 2;
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(GRAY_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, left, bottom - dh, left + dw, bottom);
    // Cells that fill the area to within the tolerance can give a slightly negative gap; zero
    // keeps them from overlapping in the drawing.
    const double gx = std::max(0.0, layout_grid_gap(g.columns, g.width, g.left + g.right, aw));
    const double gy = std::max(0.0, layout_grid_gap(g.rows, g.height, g.top + g.bottom, ah));
    const double scale = dw / aw;
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    for (int r = 0; r < g.rows; r++)
        for (int c = 0; c < g.columns; c++)
        {
            // Row 0 is the bottom row. With a left margin of 0, cells 3 wide and a gap of 2, the
            // columns start at 0, 5 and 10 inches, and scale turns these into window pixels.
            const double x = g.left + c * (g.width + gx), y = g.bottom + r * (g.height + gy);
            Rectangle(dc, left + round_to_int(x * scale), bottom - round_to_int((y + g.height) * scale),
                      left + round_to_int((x + g.width) * scale), bottom - round_to_int(y * scale));
        }
    // The DC gets back the pen and brush it came with before it is released. The ones used here
    // are stock objects and are not deleted.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    // This has to come last: writing a length into a field above makes the edit control send
    // EN_UPDATE, which enables the button again. The button stays enabled when the function
    // returned early.
    EnableWindow(GetDlgItem(dialog, grid_preview_id), FALSE);
}

void build_grid_dialog(HWND dialog, grid_dialog *d)
{
    // The font comes first because the spacing, the button height and the text widths below are
    // all measured with it.
    init_ui_font(dialog, &d->font);
    SetWindowTextW(dialog, u"Create Grid");
    const int sp = d->font.spacing, bs = d->font.button_size;
    static const char16_t *const buttons[3] = {u"OK", u"Cancel", u"Preview"};
    static const int ids[3] = {grid_ok_id, grid_cancel_id, grid_preview_id};
    const int x = layout_dialog_buttons(dialog, d->font, buttons, ids, 3);
    const int label_width = layout_dialog_label_width(dialog, d->font, grid_labels, 8, 0);
    const int field_width = get_text_width(u"999.9999", dialog, &d->font) + 2 * sp;
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    layout_grid_area(d->state->s, &x0, &y0, &aw, &ah);
    int y = 2 * sp + bs;
    const char16_t *initial[8] = {u"", u"", u"0", u"0", u"0", u"0", u"2", u"2"};
    for (int i = 0; i < 8; i++)
    {
        layout_dialog_row(dialog, d->font, y, label_width, field_width, grid_labels[i], initial[i],
                          grid_first_field_id + i, nullptr);
        y += bs + sp;
    }
    // Half the area matches the initial two columns and two rows with zero margins, so the
    // untouched dialog describes a grid that just fits. An area of 8 by 10 inches starts with
    // cells of 4 by 5.
    write_layout_length(GetDlgItem(dialog, grid_first_field_id), aw / 2, d->state->s);
    write_layout_length(GetDlgItem(dialog, grid_first_field_id + 1), ah / 2, d->state->s);
    const int box_left = 3 * sp + label_width + field_width, side = d->font.wide_field_width / 2;
    d->box = {box_left, 2 * sp + bs, box_left + side, 2 * sp + bs + side};
    // The client area must hold the button row, the column of fields and the drawing box. x and y
    // already end with a gap, while the box's edges need one added.
    size_layout_dialog(dialog, std::max<int>(x, int(d->box.right) + sp), std::max<int>(y, int(d->box.bottom) + sp));
}

void grid_ok(HWND dialog, grid_dialog *d)
{
    // Three attempts are enough for one reduction of the width, one of the height and a final pass
    // that creates the panels. After that the dialog stays open with the reduced sizes in its
    // fields.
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
        write_layout_length(GetDlgItem(dialog, grid_first_field_id), g.width, d->state->s);
        write_layout_length(GetDlgItem(dialog, grid_first_field_id + 1), g.height, d->state->s);
    }
}

INT_PTR create_grid_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    grid_dialog *d = reinterpret_cast<grid_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG)
    {
        d = reinterpret_cast<grid_dialog *>(lparam);
        // The pointer is stored before the controls are built, since creating and filling them
        // sends notifications back to this procedure. Messages that arrive before WM_INITDIALOG
        // find a null pointer and get the default handling.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        build_grid_dialog(dialog, d);
        return TRUE;
    }
    if (!d)
        return FALSE;
    // For the colour messages a dialog procedure returns the brush itself as its result, so the
    // shared handler's answer is passed on unchanged.
    if (INT_PTR result = 0; layout_dialog_message(dialog, message, wparam, lparam, &d->font, &result))
        return result;
    if (message == WM_PAINT)
    {
        paint_layout_dialog(dialog, draw_grid_preview, d);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wparam);
    // An edit in one of the eight fields (ids 101 to 108) makes the drawing out of date and
    // enables Preview. That button merely invalidates the window; WM_PAINT then reads the fields
    // and draws.
    if (id >= grid_first_field_id && id < grid_first_field_id + 8 && HIWORD(wparam) == EN_UPDATE)
        EnableWindow(GetDlgItem(dialog, grid_preview_id), TRUE);
    else if (id == grid_ok_id)
        grid_ok(dialog, d);
    else if (id == grid_cancel_id)
        EndDialog(dialog, 2);
    else if (id == grid_preview_id)
        InvalidateRect(dialog, nullptr, TRUE);
    return TRUE;
}

// ---- Set Panel Size and Location ----

constexpr int size_first_field_id = 100;

struct size_dialog
{
    layout_state *state;
    ui_font font;
};

// The same order as the values in build_size_dialog and the texts in apply_panel_size_fields:
// width, height, x, y.
const char16_t *const size_labels[4] = {u"Width:", u"Height:", u"Lower Left Corner X:", u"Lower Left Corner Y:"};

void build_size_dialog(HWND dialog, size_dialog *d)
{
    init_ui_font(dialog, &d->font);
    SetWindowTextW(dialog, u"Set Panel Size and Location");
    const int sp = d->font.spacing, bs = d->font.button_size;
    static const char16_t *const buttons[2] = {u"OK", u"Cancel"};
    static const int ids[2] = {1, 2};
    const int x = layout_dialog_buttons(dialog, d->font, buttons, ids, 2);
    const int label_width = layout_dialog_label_width(dialog, d->font, size_labels, 4,
                                                      get_text_width(size_labels[0], dialog, &d->font) + 2 * sp);
    const int field_width = get_text_width(u"999.999mm", dialog, &d->font) + 2 * sp;
    const layout_settings *s = d->state->s;
    const layout_panel *p = &s->panels[s->curobject];
    const double values[4] = {p->dx1 - p->dx0, p->dy1 - p->dy0, p->dx0, p->dy0};
    // Modes 2 and 3 size the panel by its image.
    const bool sized = layout_panel_resizable(d->state, s->curobject);
    int y = 2 * sp + bs;
    for (int i = 0; i < 4; i++)
    {
        HWND field = layout_dialog_row(dialog, d->font, y, label_width, field_width, size_labels[i], u"",
                                       size_first_field_id + i, nullptr);
        write_layout_length(field, values[i], s);
        // A disabled field still holds its text and is read on OK like the others, so the panel
        // gets back the size shown in it.
        if (i < 2 && !sized)
            EnableWindow(field, FALSE);
        y += bs + sp;
    }
    size_layout_dialog(dialog, std::max(x, 3 * sp + label_width + field_width), y);
}

INT_PTR panel_size_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    size_dialog *d = reinterpret_cast<size_dialog *>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG)
    {
        d = reinterpret_cast<size_dialog *>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        build_size_dialog(dialog, d);
        return TRUE;
    }
    if (!d)
        return FALSE;
    if (INT_PTR result = 0; layout_dialog_message(dialog, message, wparam, lparam, &d->font, &result))
        return result;
    if (message == WM_PAINT)
    {
        paint_layout_dialog(dialog, nullptr, nullptr);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    // OK closes the dialog only when all four fields were accepted; otherwise it stays open with
    // the entries as typed.
    if (LOWORD(wparam) == 1 &&
        !read_layout_dialog_fields<4>(dialog, size_first_field_id, [&](const char16_t *const *texts)
                                      { return apply_panel_size_fields(texts, d->state->s); }))
        EndDialog(dialog, 1);
    else if (LOWORD(wparam) == 2)
        EndDialog(dialog, 2);
    return TRUE;
}

} // namespace

bool apply_panel_size_fields(const char16_t *const texts[4], layout_settings *s)
{
    // Without a current panel there is nothing to change, and the call counts as refused.
    if (s->curobject < 0 || s->curobject >= s->nobjects)
        return true;
    // The page size in inches limits the entries: 2550 pixels at 300 dpi allow a width of up to
    // 8.5.
    const double pw = s->nx / s->dpi, ph = s->ny / s->dpi;
    const char16_t *names[4] = {u"Panel Width", u"Panel Height", u"Lower Left Corner X", u"Lower Left Corner Y"};
    const double limits[4] = {pw, ph, pw, ph};
    double v[4] = {};
    for (int i = 0; i < 4; i++)
        if (parse_length_field(texts[i], &v[i], names[i], 0, limits[i], s))
            return true;
    // The panel is touched only after all four values have parsed, so a refusal leaves it as it
    // was. The upper right corner follows from the size: x 1 and width 3 give dx1 = 4.
    layout_panel *p = &s->panels[s->curobject];
    p->dx0 = v[2], p->dy0 = v[3], p->dx1 = v[2] + v[0], p->dy1 = v[3] + v[1];
    return false;
}

int open_panel_size_dialog(HWND owner, layout_state *state)
{
    // This test also protects build_size_dialog, which indexes the panels with curobject
    // unchecked.
    if (state->s->curobject < 0 || state->s->curobject >= state->s->nobjects)
        return 2;
    size_dialog d{};
    d.state = state;
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(2700), owner, panel_size_dialog_proc,
                                           reinterpret_cast<LPARAM>(&d));
    // Whatever is not an accepted OK, including a dialog that could not be created, is reported as
    // 2.
    return result == 1 ? 1 : 2;
}

bool read_create_grid_fields(const char16_t *const texts[8], const layout_settings *s, layout_grid *g)
{
    // Widths and the side margins are limited by the area's width, heights and the other two
    // margins by its height. The values go straight into g, so a refusal at a later field leaves
    // the earlier ones set.
    double x0 = 0, y0 = 0, aw = 0, ah = 0;
    layout_grid_area(s, &x0, &y0, &aw, &ah);
    const char16_t *names[6] = {u"Panel Width", u"Panel Height", u"Left Margin", u"Right Margin", u"Top Margin",
                                u"Bottom Margin"};
    double *fields[6] = {&g->width, &g->height, &g->left, &g->right, &g->top, &g->bottom};
    const double limits[6] = {aw, ah, aw, aw, ah, ah};
    for (int i = 0; i < 6; i++)
        if (parse_length_field(texts[i], fields[i], names[i], 0, limits[i], s))
            return true;
    // The counts are plain integers without units, from 1 to 100; an expression that cannot be
    // evaluated gets the same message as a number out of range.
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
