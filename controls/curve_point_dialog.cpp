// The curve editor's control point dialog: the current point's x and y typed or probed, each
// change applied at once, Cancel putting the point back.
#include <algorithm>

#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "foundation/format_text.h"
#include "foundation/window_helpers.h"
#include "framework/probe.h"
#include "platform/win/win.h"

void open_curve_point_dialog(curve_control *c);

namespace
{

constexpr int point_x_id = 100;
constexpr int point_y_id = 101;
constexpr int point_x_probe_id = 102;
constexpr int point_y_probe_id = 103;

// Lives on the stack of open_curve_point_dialog for as long as the modal dialog runs. The curve is
// edited in place, so the kept coordinates are all that Cancel has to go back to.
struct point_dialog
{
    curve_control *curve;
    int32_t index;
    int32_t kept_x;
    int32_t kept_y;
    // Lowest and highest x the point may take without reaching a neighbour. They are worked out
    // once, as the dialog never moves another point's x.
    int32_t low;
    int32_t high;
    HWND x_field;
    HWND y_field;
    HWND x_probe;
    HWND y_probe;
    ui_font font;
};

void apply_dialog_point(point_dialog *d, int x, int y)
{
    curve_control *c = d->curve;
    c->curve.x[d->index] = x;
    c->curve.y[d->index] = y;
    // On a cyclic curve the first and last points are the same place, so their outputs must agree:
    // with 5 points, editing index 0 also writes y[4].
    if (c->cyclic)
    {
        if (d->index == 0)
            c->curve.y[c->curve.count - 1] = y;
        else if (d->index == c->curve.count - 1)
            c->curve.y[0] = y;
    }
    // The control recomputes, repaints and tells its parent.
    curve_record copy = c->curve;
    // A copy is passed because the source would otherwise be the control's own record, which this
    // call sets.
    set_curve_in_control(c->window, &copy);
    // Setting the curve does not notify, so the message is sent here. SendMessageW returns only
    // after the parent has handled it.
    SendMessageW(c->parent, curve_changed_message, (WPARAM)c->control_id, 0);
}

// A cyclic curve stores a shift with 128 as its zero, so stored 0, 128 and 255 are shown as -128,
// 0 and 127.
int shown_dialog_y(const point_dialog *d, int y)
{
    return d->curve->cyclic ? y - 128 : y;
}

void set_dialog_x(point_dialog *d, int x, bool typed)
{
    if (x < d->low || x > d->high)
    {
        if (typed)
            report_error(u"X coordinate out of range (%d .. %d): %d", d->low, d->high, x);
        else
            report_error(u"X Coordinate out of range");
        // Puts the stored x back in the field, so a refused value does not stay on show.
        set_integer_control_value(d->x_field, d->curve->curve.x[d->index]);
        return;
    }
    apply_dialog_point(d, x, d->curve->curve.y[d->index]);
    set_integer_control_value(d->x_field, x);
}

// Takes y on the stored 0 to 255 scale, never the shown one. Unlike x it is clamped and not
// refused, since y has no neighbours to respect.
void set_dialog_y(point_dialog *d, int y)
{
    y = std::clamp(y, 0, 255);
    apply_dialog_point(d, d->curve->curve.x[d->index], y);
    set_integer_control_value(d->y_field, shown_dialog_y(d, y));
}

void probe_dialog_point(point_dialog *d, const probe_event *e)
{
    curve_control *c = d->curve;
    int level = curve_probe_level(c, e);
    if (level < 0)
        return;
    level = std::min(level, 255);
    if (is_image_bar_button_down(d->x_probe, 0))
        set_dialog_x(d, level, false);
    else
    {
        int y = level;
        if (c->cyclic)
        {
            // The shift is taken the short way round the cycle. For a point at x 250 and a probed
            // level of 5, the difference -245 becomes 10 and y 138, shown as 10. The result lies
            // in -128 to 127, so adding 128 stays within 0 to 255.
            int delta = level - c->curve.x[d->index];
            if (delta < -128)
                delta += 255;
            else if (delta >= 128)
                delta -= 255;
            y = delta + 128;
        }
        set_dialog_y(d, y);
    }
}

void layout_point_dialog(HWND dialog, point_dialog *d)
{
    const ui_font &f = d->font;
    const int sp = f.spacing, bh = f.control_height, bw = 4 * f.button_size;
    CreateWindowExW(0, u"button", u"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, sp, sp, bw, bh, dialog,
                    (HMENU)(intptr_t)IDOK, nullptr, nullptr);
    CreateWindowExW(0, u"button", u"Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 2 * sp + bw, sp, bw, bh, dialog,
                    (HMENU)(intptr_t)IDCANCEL, nullptr, nullptr);
    const curve_record &k = d->curve->curve;
    const int edit = 4 * f.button_size;
    int y = 2 * sp + bh;
    static const char16_t *const probe[] = {u"Probe.bmp"};
    static const char16_t *const x_tip[] = {u"X Coordinate Probe"}, *const y_tip[] = {u"Y Coordinate Probe"};
    d->x_field = create_integer_control(sp, y, edit, dialog, u"x:", k.x[d->index], 0, 255, point_x_id);
    // The field's full width, label included, is known only once it exists, so it is measured
    // before the probe bar is placed beside it.
    RECT r{};
    GetWindowRect(d->x_field, &r);
    const int field_width = r.right - r.left;
    d->x_probe = create_image_bar(2 * sp + field_width, y, image_bar_toggle, f.button_size, 1, 1, probe, x_tip, dialog,
                                  point_x_probe_id);
    // The dialog opens with x as the probe target. The y toggle stays up, as exactly one of the
    // two must be down.
    set_image_bar_button_down(d->x_probe, 0, true);
    // The probe bar, with its button frames, is larger than a button: rows and width take its size.
    RECT bar{};
    GetWindowRect(d->x_probe, &bar);
    const int bar_width = bar.right - bar.left;
    const int field_height = std::max<int>(r.bottom - r.top, bar.bottom - bar.top);
    y += field_height + sp;
    const bool cyclic = d->curve->cyclic;
    d->y_field = create_integer_control(sp, y, edit, dialog, u"y:", shown_dialog_y(d, k.y[d->index]), cyclic ? -128 : 0,
                                        cyclic ? 127 : 255, point_y_id);
    d->y_probe = create_image_bar(2 * sp + field_width, y, image_bar_toggle, f.button_size, 1, 1, probe, y_tip, dialog,
                                  point_y_probe_id);
    y += field_height + sp;
    // The wider of the button row and the field row decides the width.
    const int width = std::max(3 * sp + 2 * bw, 3 * sp + field_width + bar_width);
    const SIZE outer = window_size_for_client(dialog, width, y);
    RECT near_control{};
    GetWindowRect(d->curve->window, &near_control);
    SetWindowPos(dialog, nullptr, near_control.left, near_control.top, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void restore_dialog_point(point_dialog *d)
{
    const curve_record &k = d->curve->curve;
    // An untouched point sends the parent no change message. Going through apply_dialog_point also
    // gives the kept y to the other end of a cyclic curve.
    if (k.x[d->index] != d->kept_x || k.y[d->index] != d->kept_y)
        apply_dialog_point(d, d->kept_x, d->kept_y);
}

INT_PTR point_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored it; Windows sends some messages before that, hence the
    // tests of d below.
    point_dialog *d = (point_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
    {
        d = (point_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        char16_t caption[64];
        format_text(caption, 64, u"Control Point %d of %d", d->index + 1, d->curve->curve.count);
        SetWindowTextW(dialog, caption);
        init_ui_font(dialog, &d->font);
        // The state must be saved before the dialog takes the probe over, or WM_DESTROY would
        // restore the dialog's own settings.
        save_probe_state();
        set_probe_owner(dialog, 3, 0);
        layout_point_dialog(dialog, d);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK)
            EndDialog(dialog, IDOK);
        else if (LOWORD(wparam) == IDCANCEL)
        {
            restore_dialog_point(d);
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case WM_CLOSE:
        restore_dialog_point(d);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case integer_changed_message:
        if (d && wparam == point_x_id)
            set_dialog_x(d, (int)lparam, true);
        else if (d && wparam == point_y_id)
            set_dialog_y(d, d->curve->cyclic ? (int)lparam + 128 : (int)lparam);
        return TRUE;
    case image_bar_click_message:
        if (d && (wparam == point_x_probe_id || wparam == point_y_probe_id) && (int)lparam >= 0)
        {
            // Either toggle flips both: one probe target at a time.
            const bool x_down = wparam == point_x_probe_id ? is_image_bar_button_down(d->x_probe, 0)
                                                           : !is_image_bar_button_down(d->y_probe, 0);
            set_image_bar_button_down(d->x_probe, 0, x_down);
            set_image_bar_button_down(d->y_probe, 0, !x_down);
        }
        return TRUE;
    case probe_down_message:
        if (d && lparam)
            probe_dialog_point(d, (const probe_event *)lparam);
        return TRUE;
    // Reached whichever way the dialog ends, so the probe state and the font are given back here
    // and not beside each EndDialog.
    case WM_DESTROY:
        if (d)
        {
            clear_overlay();
            restore_probe_state();
            delete_gdi_object(&d->font.font);
        }
        return TRUE;
    }
    return FALSE;
}

} // namespace

void open_curve_point_dialog(curve_control *c)
{
    const curve_record &k = c->curve;
    if (c->current < 0 || c->current >= k.count)
        return;
    point_dialog d{};
    d.curve = c;
    d.index = c->current;
    d.kept_x = k.x[d.index];
    d.kept_y = k.y[d.index];
    // Keeps x values distinct and ascending: between neighbours at 40 and 90 the point may move
    // from 41 to 89. The end points are bounded by 0 and 255 on their open side.
    d.low = d.index == 0 ? 0 : k.x[d.index - 1] + 1;
    d.high = d.index == k.count - 1 ? 255 : k.x[d.index + 1] - 1;
    static const dialog_template point_template{
        0, u"Control Point", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 120, 60, nullptr, 0};
    // Returns only when the dialog has closed, which is what lets it use the local d.
    DialogBoxIndirectParamW(nullptr, &point_template, c->window, point_dialog_proc, (LPARAM)&d);
}
