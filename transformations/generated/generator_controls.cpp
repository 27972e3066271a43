/*
 * Builds the number fields of transformation windows, carries typed values into the settings, and
 * supports overlays drawn and dragged over the input pane. Integer rows are driven by tables that
 * give each control id an offset into the settings. The resolution field and the typed field
 * groups wait for a pause in typing: an edit marks the text pending and restarts a timer, and the
 * timer or a confirmation then takes it. Both use the same timer id. The resolution field keeps
 * its state in w->own from creation until WM_DESTROY, and each successful begin_overlay_pen needs
 * an end_overlay_pen.
 */
#include "transformations/generated/generator_controls.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/integer_field.h"
#include "display/pane_hooks.h"
#include "foundation/format_text.h"
#include "foundation/preferences.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_fields.h"
#include "transformations/transformation_window.h"

namespace
{

// The offset counts bytes from the start of the settings block and must be that of an int32_t
// member, since the result is read and written as one.
int32_t *integer_field_of(transformation_window *w, const integer_field_row &row)
{
    return reinterpret_cast<int32_t *>(static_cast<char *>(w->run.settings) + row.offset);
}

// Gives the right edge in client coordinates of the parent, the system in which the controls are
// placed, because GetWindowRect answers in screen coordinates.
int generator_controls_control_right(HWND parent, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT p{r.right, r.top};
    ScreenToClient(parent, &p);
    return p.x;
}

// Setting a timer again with the same id and window replaces the running one, so every further
// edit starts the delay anew.
constexpr UINT_PTR generator_field_timer = 200;

} // namespace

// As the integer control measures its label.
int integer_label_width(transformation_window *w, const char16_t *label)
{
    // A null or empty label takes no room at all, not even the spacing.
    return label && label[0] ? get_text_width(label, w->window, &w->font) + w->font.spacing : 0;
}

// Gives 0 when there are no rows or no row has a label. A caller can take the largest column of
// several groups and pass it to create_integer_field_rows to align them all.
int integer_label_column(transformation_window *w, const integer_field_row *rows, size_t row_count)
{
    int column = 0;
    for (size_t k = 0; k < row_count; k++)
        column = std::max(column, integer_label_width(w, rows[k].label));
    return column;
}

// Returns the height used by all rows. The width is only ever raised, so the caller must set it
// first and can pass the same variable through several calls.
int create_integer_field_rows(transformation_window *w, int x, int y, int *width, const integer_field_row *rows,
                              size_t row_count, const char16_t *widest, int label_column)
{
    const int edit_width = get_text_width(widest, w->window, &w->font) + 2 * w->font.spacing;
    if (label_column <= 0)
        label_column = integer_label_column(w, rows, row_count);
    int yy = y;
    for (size_t k = 0; k < row_count; k++)
    {
        // A shorter label starts further right so that its edit stands under the others.
        const int shift = std::max(0, label_column - integer_label_width(w, rows[k].label));
        // With a column of 80, a label 50 wide is shifted by 30 and its edit starts at x + 80. A
        // label wider than a column passed in gets no shift, so its edit stands further right.
        HWND field =
            create_integer_control(x + shift, yy, edit_width, w->window, rows[k].label, *integer_field_of(w, rows[k]),
                                   rows[k].minimum, rows[k].maximum, rows[k].id);
        *width = std::max(*width, generator_controls_control_right(w->window, field) - x);
        RECT r{};
        GetWindowRect(field, &r);
        // The rectangle starts as zeros, so a control that can't be measured still takes one
        // control height and later rows don't land on top of it.
        yy += std::max(int(r.bottom - r.top), w->font.control_height);
    }
    return yy - y;
}

void show_integer_field_rows(transformation_window *w, const integer_field_row *rows, size_t row_count)
{
    for (size_t k = 0; k < row_count; k++)
        set_integer_control_value(GetDlgItem(w->window, rows[k].id), *integer_field_of(w, rows[k]));
}

// True means that a setting really changed. A message for one of these rows that brings the value
// already held gives false, just like a message that belongs to no row.
bool take_integer_field_change(transformation_window *w, const integer_field_row *rows, size_t row_count,
                               UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != integer_changed_message)
        return false;
    for (size_t k = 0; k < row_count; k++)
        if (int(wparam) == rows[k].id)
        {
            int32_t *field = integer_field_of(w, rows[k]);
            const bool changed = *field != int32_t(lparam);
            *field = int32_t(lparam);
            return changed;
        }
    return false;
}

// Picks up values still standing in the controls that take_integer_field_change has not stored. A
// difference also marks the output as pending, so w->run.img must be set by then.
void fetch_integer_field_rows(transformation_window *w, const integer_field_row *rows, size_t row_count)
{
    for (size_t k = 0; k < row_count; k++)
    {
        int32_t *field = integer_field_of(w, rows[k]);
        int value = *field;
        if (fetch_integer_control_value(GetDlgItem(w->window, rows[k].id), &value) && value != *field)
        {
            *field = value;
            w->run.img->output_pending = 1;
        }
    }
}

namespace
{

// Allocated zeroed in w->own, so nothing is pending at the start.
struct resolution_field
{
    int32_t id;
    uint8_t pending; // typed text waits for the timer
};

// Null before create_own_resolution_field and after WM_DESTROY; callers test for it.
resolution_field *own_resolution_field(transformation_window *w)
{
    return static_cast<resolution_field *>(w->own);
}

void show_resolution_text(transformation_window *w, int id, double dpi)
{
    char16_t text[64];
    format_text_c(text, 64, u"%3zf", dpi);
    set_pedit_text(GetDlgItem(w->window, id), text);
}

// True when the text was refused.
bool read_resolution_field(transformation_window *w, resolution_field *field, double *dpi, bool *changed)
{
    // The wait ends before the text is checked, so refused text is not tried again until the next
    // edit. On refusal neither dpi nor changed is written.
    KillTimer(w->window, generator_field_timer);
    field->pending = 0;
    char16_t text[256];
    get_pedit_text(GetDlgItem(w->window, field->id), text, 256);
    double v = *dpi;
    if (check_resolution_text(text, &v))
        return true;
    *changed = v != *dpi;
    *dpi = v;
    return false;
}

} // namespace

int create_own_resolution_field(transformation_window *w, int id, int x, int y, int *width, double dpi)
{
    // An existing w->own is taken to be a resolution_field, so the window must not keep anything
    // else there. There is room for one id, hence one such field per window. If the allocation
    // fails, no control is made and the height is 0.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(resolution_field));
        if (!w->own)
            return 0;
    }
    own_resolution_field(w)->id = id;
    const int edit_width = get_text_width(u"9999999", w->window, &w->font) + 2 * w->font.spacing;
    HWND edit = create_pedit(x, y, edit_width, w->window, u"Resolution (dpi): ", u"", 40, id);
    show_resolution_text(w, id, dpi);
    *width = std::max(*width, generator_controls_control_right(w->window, edit) - x);
    RECT r{};
    GetWindowRect(edit, &r);
    return std::max(int(r.bottom - r.top), w->font.control_height);
}

void show_own_resolution_field(transformation_window *w, double dpi)
{
    if (resolution_field *field = own_resolution_field(w))
        show_resolution_text(w, field->id, dpi);
}

// Returns true when the message is used up here. Once the field exists, the result is set to 0
// even for messages that are passed on.
bool take_own_resolution_message(transformation_window *w, double *dpi, UINT message, WPARAM wparam,
                                 LRESULT *result)
{
    resolution_field *field = own_resolution_field(w);
    if (!field)
        return false;
    *result = 0;
    if (message == pedit_changed_message && int(wparam) == field->id)
    {
        field->pending = 1;
        // The lower bound of 1 matters because a negative delay would turn into a huge unsigned
        // one.
        SetTimer(w->window, generator_field_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        return true;
    }
    // Refused or unchanged text starts no preview, but the timer message still counts as taken.
    if (message == WM_TIMER && wparam == generator_field_timer)
    {
        bool changed = false;
        if (!read_resolution_field(w, field, dpi, &changed) && changed)
            preview_transformation(w);
        return true;
    }
    // Clearing w->own turns later calls for this field into no-ops. The function goes on to return
    // false, so the caller can do its own work for WM_DESTROY.
    if (message == WM_DESTROY)
    {
        KillTimer(w->window, generator_field_timer);
        std::free(field);
        w->own = nullptr;
    }
    return false;
}

// Takes over typed values without waiting for the timer. True means the resolution text was
// refused; the integer rows are then left unfetched, so the caller should stop there.
bool confirm_generator_fields(transformation_window *w, double *dpi, const integer_field_row *rows, size_t row_count)
{
    resolution_field *field = own_resolution_field(w);
    if (field && field->pending)
    {
        bool changed = false;
        if (read_resolution_field(w, field, dpi, &changed))
            return true;
        if (changed)
            w->run.img->output_pending = 1;
    }
    fetch_integer_field_rows(w, rows, row_count);
    return false;
}

// The index k must lie within g->fields, because take_typed_message recognizes an edit by its
// handle in that array. A label width of 0 or less means the label is measured.
HWND add_typed_field(transformation_window *w, typed_field_group *g, int k, int x, int y, const char16_t *label,
                     int label_width, int field_width, int id)
{
    const int lw = label_width > 0 ? label_width : get_text_width(label, w->window, &w->font) + w->font.spacing / 2;
    // The label stands 2 lower than the edit, half of the 4 by which the edit is taller than the
    // text, so that the two texts line up.
    HWND text = CreateWindowExW(0, u"static", label, WS_CHILD | WS_VISIBLE | SS_LEFT, x, y + 2, lw,
                                w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(text, WM_SETFONT, (WPARAM)w->font.font, 0);
    HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x + lw, y,
                                field_width, w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr,
                                nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)w->font.font, 0);
    g->fields[k] = edit;
    return edit;
}

// The edit control sends EN_CHANGE before SetWindowTextW returns. The flag is up during that time,
// so take_typed_message can tell this write from typing.
void set_typed_text(typed_field_group *g, int k, const char16_t *text)
{
    g->writing = 1;
    SetWindowTextW(g->fields[k], text);
    g->writing = 0;
}

// Sorts a message into an event and leaves reading the text to the caller. After edited the caller
// can wait, and after timer the typing has paused and the text is due.
typed_event take_typed_message(transformation_window *w, typed_field_group *g, UINT message, WPARAM wparam,
                               LPARAM lparam)
{
    if (message == WM_TIMER && wparam == generator_field_timer)
    {
        KillTimer(w->window, generator_field_timer);
        g->pending = 0;
        return typed_event::timer;
    }
    if (message == WM_DESTROY)
    {
        KillTimer(w->window, generator_field_timer);
        return typed_event::none;
    }
    // The test of lparam keeps a command without a control from matching a slot that is still
    // null.
    if (message != WM_COMMAND || HIWORD(wparam) != EN_CHANGE || !lparam ||
        std::find(std::begin(g->fields), std::end(g->fields), reinterpret_cast<HWND>(lparam)) == std::end(g->fields))
        return typed_event::none;
    // Text set by the program neither becomes pending nor restarts the delay.
    if (g->writing)
        return typed_event::own;
    g->pending = 1;
    SetTimer(w->window, generator_field_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
    return typed_event::edited;
}

// For a caller that can't wait for the timer. It gives true once per pending edit and stops the
// timer, so the same text is not reported a second time; the caller then reads the fields.
bool take_pending_typed(transformation_window *w, typed_field_group *g)
{
    if (!g->pending)
        return false;
    KillTimer(w->window, generator_field_timer);
    g->pending = 0;
    return true;
}

// With no reference set it returns early and leaves the selector as it is.
void forget_generator_reference(transformation_window *w, HWND selector)
{
    image *img = w->run.img;
    if (!img || img->input_count < 1 || !img->inputs[0])
        return;
    img->inputs[0] = nullptr;
    set_image_select_choice(selector, -1, 0, 0, nullptr);
}

// Only the chosen image is used, and the color values are dropped. The input is stored first
// because the later calls are handed the image and not the choice. False means the image has no
// input to set.
bool take_generator_reference(transformation_window *w, HWND selector)
{
    image *img = w->run.img;
    if (!img || img->input_count < 1)
        return false;
    int r, g, b;
    image *chosen = nullptr;
    get_image_select_choice(selector, &r, &g, &b, &chosen);
    img->inputs[0] = chosen;
    set_input_caption(img, 0, u"Reference Image");
    apply_input_change(w->window, img, 0, true);
    return true;
}

namespace
{

// Carried through the LPARAM of EnumChildWindows. The start line is in client coordinates of the
// parent, and a negative delta moves controls up.
struct band_move
{
    HWND parent, band;
    int from, delta;
};

BOOL move_below_band(HWND child, LPARAM lparam)
{
    const band_move *m = reinterpret_cast<const band_move *>(lparam);
    // EnumChildWindows also visits children of children. These move along with their own parent,
    // so moving them here would shift them twice. Returning TRUE keeps the enumeration going.
    if (child == m->band || GetParent(child) != m->parent)
        return TRUE;
    RECT r{};
    GetWindowRect(child, &r);
    POINT p{r.left, r.top};
    ScreenToClient(m->parent, &p);
    // A control level with the top of the band moves too. This is what lets a control that went up
    // to that line when the band was hidden come down again later.
    if (p.y >= m->from)
        SetWindowPos(child, nullptr, p.x, p.y + m->delta, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

} // namespace

// Hides or shows the band and closes or opens the gap below it. For a band 40 high with spacing 6,
// hiding moves the controls below up by 46 and takes 46 off both the minimum height and the
// window. Showing it adds the same 46 back, since the band itself never moves.
void show_control_band(transformation_window *w, HWND band, uint8_t *band_shown, bool shown)
{
    if (!band)
        return;
    ShowWindow(band, shown ? SW_SHOW : SW_HIDE);
    // The caller's flag records whether the layout has room for the band. Without this test a
    // repeated call would shift the controls again.
    if ((*band_shown != 0) == shown)
        return;
    *band_shown = shown ? 1 : 0;
    RECT r{};
    GetWindowRect(band, &r);
    POINT top{r.left, r.top};
    ScreenToClient(w->window, &top);
    const int height = int(r.bottom - r.top) + w->font.spacing;
    band_move m{w->window, band, top.y, shown ? height : -height};
    EnumChildWindows(w->window, move_below_band, reinterpret_cast<LPARAM>(&m));
    // The new height is the window's fixed height before the window is sized to it.
    w->min_height += m.delta;
    GetWindowRect(w->window, &r);
    SetWindowPos(w->window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + m.delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(w->window, nullptr, TRUE);
}

// The view can be used only after true: the pane is filled in last, and a failure may leave the
// other members partly set. The image must be current and its working input must have pixels, and
// the input must be on screen, either side by side or because the image is bypassed.
bool find_input_pane_view(transformation_window *w, input_pane_view *v)
{
    image *img = w->run.img;
    if (!img || img != current_image || !has_pixels(w->run.working_input) ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    get_pane_input_view(img, -1, &v->shown, &v->view, &v->display, nullptr);
    if (!v->shown || !v->view || !v->display)
        return false;
    v->pane = get_input_side_pane();
    return true;
}

// Needs a view for which find_input_pane_view gave true. input_pane_image_point goes the other
// way.
POINT input_pane_window_point(const input_pane_view &v, double x, double y)
{
    int wx = 0, wy = 0;
    map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, x, y, &wx, &wy);
    return POINT{wx, wy};
}

void input_pane_image_point(const input_pane_view &v, int window_x, int window_y, double *x, double *y, bool clamp)
{
    map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, window_x, window_y, x, y, clamp);
}

// Prepares a device context for outlines clipped to the pane. A given paint_dc stays the caller's,
// while one fetched from the frame is marked as own and released at the end. When both are null,
// the struct stays reset and end_overlay_pen does nothing.
bool begin_overlay_pen(overlay_pen *o, HWND frame, HDC paint_dc, const RECT &pane, COLORREF color)
{
    *o = overlay_pen{};
    if (!frame && !paint_dc)
        return false;
    o->frame = frame;
    o->own_dc = !paint_dc;
    o->dc = paint_dc ? paint_dc : GetDC(frame);
    o->clip = CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom);
    SelectClipRgn(o->dc, o->clip);
    o->pen = CreatePen(PS_SOLID, std::max(get_frame_line_width(), 1), color);
    o->old_pen = SelectObject(o->dc, o->pen);
    o->old_brush = SelectObject(o->dc, GetStockObject(NULL_BRUSH));
    // With XOR, drawing the same shape a second time brings back the pixels beneath it, so an
    // outline can be erased without a repaint.
    o->old_mode = SetROP2(o->dc, R2_XORPEN);
    return true;
}

// The old objects go back in before the pen is deleted, because GDI can't delete a pen that is
// still selected. The final reset makes a second call harmless.
void end_overlay_pen(overlay_pen *o)
{
    if (!o->dc)
        return;
    SetROP2(o->dc, o->old_mode);
    SelectObject(o->dc, o->old_brush);
    SelectObject(o->dc, o->old_pen);
    SelectClipRgn(o->dc, nullptr);
    DeleteObject(o->clip);
    DeleteObject(o->pen);
    if (o->own_dc)
        ReleaseDC(o->frame, o->dc);
    *o = overlay_pen{};
}

// Returns hit unchanged, so the caller can pass it on. Capture keeps mouse messages coming to the
// frame when a drag leaves it; on a miss it is released only if this frame holds it.
bool follow_handle_press(HWND frame, LPCWSTR cursor, bool hit, bool capture)
{
    SetCursor(LoadCursorW(nullptr, cursor));
    if (hit && capture && frame)
        SetCapture(frame);
    else if (!hit && frame && GetCapture() == frame)
        ReleaseCapture();
    return hit;
}

bool end_handle_drag(transformation_window *w, HWND frame, int32_t *handle)
{
    // A negative handle means no drag is under way. It is set to -1 before the capture is released
    // and the preview starts, so code run by either already sees the drag as over.
    if (*handle < 0)
        return false;
    *handle = -1;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (frame && GetCapture() == frame)
        ReleaseCapture();
    preview_transformation(w);
    return true;
}

// A click on a control makes this window's overlay current again after another one has taken its
// place. The panes are redrawn only in that case, and false means nothing was changed.
bool take_back_overlay(transformation_window *w, overlay_callback overlay, UINT message)
{
    if (message != control_clicked_message || is_current_overlay(overlay))
        return false;
    set_overlay(overlay, w, 0);
    call_invalidate_image_panes();
    return true;
}

// The overlay was registered with the window as its data, so it must not outlive it. The second
// test leaves an overlay set by someone else in place.
void drop_overlay_at_close(overlay_callback overlay, UINT message)
{
    if (message == WM_DESTROY && is_current_overlay(overlay))
        set_overlay(nullptr, nullptr, 0);
}
