/*
 * Stacks rows of child controls in a window and later resizes them, and the window, to match. The
 * row builders share a running y and width held by the caller: each creates its control at y,
 * moves y past it plus one spacing, and raises width if the control is wider. Order matters, since
 * a slider takes the width reached so far and a wider row added later does not stretch controls
 * already made. The remaining functions measure what was built, through screen rectangles
 * converted to client coordinates, and adjust sizes from that.
 */
#include "transformations/control_rows.h"

#include <algorithm>

#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

void paint_grooves(transformation_window *w, HDC dc, const int *ys, size_t count)
{
    RECT client{};
    GetClientRect(w->window, &client);
    const int sp = w->font.spacing;
    // Pens are created for each call, so both must be deleted below. The dark line is drawn at y
    // and the light one at y + 1, so a groove takes two pixel rows.
    HPEN dark = CreatePen(PS_SOLID, 1, 0x404040), light = CreatePen(PS_SOLID, 1, 0xC0C0C0);
    HGDIOBJ old = SelectObject(dc, dark);
    for (size_t i = 0; i < count; i++)
    {
        SelectObject(dc, dark);
        MoveToEx(dc, sp, ys[i], nullptr);
        LineTo(dc, client.right - sp, ys[i]);
        SelectObject(dc, light);
        MoveToEx(dc, sp, ys[i] + 1, nullptr);
        LineTo(dc, client.right - sp, ys[i] + 1);
    }
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(dark);
    DeleteObject(light);
}

int get_control_right(HWND window, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT corner{r.right, r.bottom};
    ScreenToClient(window, &corner);
    return int(corner.x);
}

int get_button_row_end(const transformation_window *w)
{
    // Starts at one spacing, which is also the result when none of the controls exists.
    int end = w->font.spacing;
    for (HWND control : {w->cancel, w->ok, w->apply, w->help, w->settings_button, w->auto_preview_bar, w->preview_bar,
                         w->display_bar, w->sync_bar})
        if (control)
        {
            // Takes the furthest right edge rather than the last control's, so the order of the
            // list has no effect. With edges at 90 and 170 and a spacing of 8 the result is 178.
            const int right = get_control_right(w->window, control) + w->font.spacing;
            if (right > end)
                end = right;
        }
    return end;
}

HWND add_popup_list_row(transformation_window *w, int x, int *y, int *width, int selected, const char16_t *items,
                        int id)
{
    HWND list = create_popup_list(x, *y, w->window, selected, items, id);
    RECT r{};
    // The list is given no size here, so its real one is read back after creation to advance y and
    // width.
    GetWindowRect(list, &r);
    if (r.right - r.left > *width)
        *width = r.right - r.left;
    *y += (r.bottom - r.top) + w->font.spacing;
    return list;
}

HWND add_label_row(transformation_window *w, int x, int *y, int *width, const char16_t *text,
                   const char16_t *const *texts, int id)
{
    int text_width = get_text_width(text, w->window, &w->font);
    // texts may be null, in which case only text itself sets the width.
    for (; texts && *texts; texts++)
    {
        const int each = get_text_width(*texts, w->window, &w->font);
        if (each > text_width)
            text_width = each;
    }
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE, x, *y, text_width, w->font.text_height,
                                 w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    if (text_width > *width)
        *width = text_width;
    *y += w->font.text_height + w->font.spacing;
    return label;
}

HWND add_slider_row(transformation_window *w, int x, int *y, int *width, int value, int id)
{
    // Wide enough for a useful drag even when nothing above it is wide.
    if (*width < 12 * w->font.line_height)
        *width = 12 * w->font.line_height;
    HWND control = create_slider(x, *y, *width, w->window, id);
    set_slider_values(control, value, -1);
    *y += w->font.line_height + w->font.spacing;
    return control;
}

HWND add_check_row(transformation_window *w, int x, int *y, int *width, const char16_t *text, bool checked, int id)
{
    // The text alone would leave no room for the box beside it, so two button sizes are added.
    const int box_width = get_text_width(text, w->window, &w->font) + 2 * w->font.button_size;
    HWND box = CreateWindowExW(0, u"button", text, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, x, *y, box_width,
                               w->font.text_height, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(box, WM_SETFONT, (WPARAM)w->font.font, 0);
    SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (box_width > *width)
        *width = box_width;
    *y += w->font.text_height + w->font.spacing;
    return box;
}

HWND add_amount_row(transformation_window *w, int x, int *y, int *width, const amount_settings *record, int id)
{
    // Stays all zero when the window has no amount control, so the width comparison below falls
    // back to *width.
    RECT r{};
    if (w->amount)
        GetWindowRect(w->amount, &r);
    const int control_width = r.right - r.left > *width ? int(r.right - r.left) : *width;
    HWND control = create_amount_control(x, *y, control_width, w->window, id, record);
    // r is reused: from here on it holds the new control's rectangle, whose height moves y.
    GetWindowRect(control, &r);
    if (control_width > *width)
        *width = control_width;
    *y += (r.bottom - r.top) + w->font.spacing;
    return control;
}

void extend_controls(transformation_window *w, const int32_t *ids, int right, int bottom)
{
    for (; ids && *ids; ids++)
    {
        HWND control = GetDlgItem(w->window, *ids);
        if (!control)
            continue;
        RECT r{};
        GetWindowRect(control, &r);
        // Passing 2 converts both corners of the rectangle in one call, from screen to client
        // coordinates.
        MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
        // With bottom at 260 and the control's top at 100 the height becomes 160; a bottom of 0
        // keeps the present height.
        const int height = bottom > 0 ? bottom - int(r.top) : int(r.bottom - r.top);
        // The size never falls below 1 by 1, even when right or bottom lies before the control's
        // own left or top edge.
        SetWindowPos(control, nullptr, 0, 0, std::max(1, right - int(r.left)), std::max(1, height),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void follow_with_tab_strip(transformation_window *w, RECT *tabs, const int32_t *above, int width, int height)
{
    // The height must be taken before tabs->bottom is overwritten. In a client area 300 high, with
    // a spacing of 8 and a strip 24 high, the strip runs from 268 to 292 and the controls above it
    // end at 260.
    const int sp = w->font.spacing, tab_height = int(tabs->bottom - tabs->top);
    tabs->right = std::max(int(tabs->left) + 1, width - sp);
    tabs->bottom = height - sp;
    tabs->top = tabs->bottom - tab_height;
    extend_controls(w, above, width - sp, int(tabs->top) - sp);
    InvalidateRect(w->window, nullptr, TRUE);
}

void change_window_height(transformation_window *w, int delta)
{
    if (delta == 0)
        return;
    // The new limit first: a fixed-height window is held to it while it is sized.
    w->min_height += delta;
    RECT r{};
    GetWindowRect(w->window, &r);
    // Changes the outer size by delta; the frame stays the same, so the client area changes by the
    // same amount.
    SetWindowPos(w->window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(w->window, nullptr, TRUE);
}

int get_shown_controls_bottom(HWND window)
{
    int bottom = 0;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        // The style, not IsWindowVisible: the window itself may not show yet.
        if (!(GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE))
            continue;
        RECT r{};
        GetWindowRect(c, &r);
        POINT corner{r.right, r.bottom};
        ScreenToClient(window, &corner);
        if (corner.y > bottom)
            bottom = int(corner.y);
    }
    return bottom;
}

int fit_window_height_to_controls(transformation_window *w)
{
    // Before the window has its first size its controls set it; a minimized window has no
    // client area to measure.
    if (w->min_height <= 0 || IsIconic(w->window))
        return 0;
    RECT client{};
    GetClientRect(w->window, &client);
    // If the lowest shown control ends at 300, the spacing is 8 and the client is 340 high, delta
    // is -32 and the window shrinks. Hide or show controls before calling, since only the current
    // styles count.
    const int delta = get_shown_controls_bottom(w->window) + w->font.spacing - (client.bottom - client.top);
    change_window_height(w, delta);
    return delta;
}
