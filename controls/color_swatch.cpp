/*
 * Holds one colour per control window and stands between the colour picker and the parent. The
 * state is allocated in WM_CREATE, hangs on the window and is freed in WM_DESTROY; the window
 * procedure and the public setters both reach it through the handle. A click opens a picker with
 * the swatch as its owner, the picker's colour messages come back to the window procedure, and
 * from there they go on to the parent under the control's own id. The stored picker handle decides
 * whether a click opens or raises, so it must be cleared when that picker goes away.
 */
#include "controls/color_swatch.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t color_swatch_class[] = u"color";

// The pointers need to hold only until CreateWindowExW returns: WM_CREATE runs inside that call
// and copies both texts.
struct swatch_create_params
{
    const char16_t *label;
    const char16_t *picker_title;
    uint32_t color;
    int32_t color_mode;
    int32_t picker_zoomed;
    int32_t control_id;
};

// Copies at most limit characters and then the terminator, so the target needs limit + 1 places; a
// null source gives an empty text.
void copy_swatch_text(char16_t *to, const char16_t *from, size_t limit)
{
    size_t n = 0;
    for (; from && from[n] && n < limit; n++)
        to[n] = from[n];
    to[n] = 0;
}

// The casts keep the low byte and do not clamp: 256 becomes 0 and -1 becomes 255.
uint32_t pack_swatch_rgb(int r, int g, int b)
{
    return uint32_t(uint8_t(r)) | uint32_t(uint8_t(g)) << 8 | uint32_t(uint8_t(b)) << 16;
}

void set_swatch_box(color_swatch *s)
{
    const int l = s->font.line_height;
    s->box = RECT{s->label_width, 0, s->label_width + l, l};
}

void paint_color_swatch(color_swatch *s, HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    const int l = s->font.line_height;
    if (s->label[0])
    {
        RECT text{0, 1, s->label_width, l - 1};
        HGDIOBJ old_font = SelectObject(dc, s->font.font);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(128, 128, 128));
        SetBkMode(dc, OPAQUE);
        DrawTextW(dc, s->label, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old_font);
    }
    const RECT inner{s->box.left + 2, s->box.top + 2, s->box.right - 2, s->box.bottom - 2};
    fill_rect_color(dc, &inner, s->color);
    draw_3d_border(dc, inner.left, inner.top, inner.right - inner.left - 1, inner.bottom - inner.top - 1, 2, 128,
                   false);
    EndPaint(window, &ps);
}

void repaint_box(color_swatch *s, HWND window)
{
    InvalidateRect(window, &s->box, FALSE);
}

// A left click: the picker opened, or the open one raised.
void activate_swatch(color_swatch *s, HWND window)
{
    SendMessageW(s->parent, control_clicked_message, 0, 0);
    if (s->picker)
    {
        SetWindowPos(s->picker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SendMessageW(s->picker, activate_control_message, 0, 0);
        return;
    }
    // The swatch itself is the owner, so the picker reports here and not to the parent; the
    // handlers ignore the id 1. A null result leaves the next click free to try again.
    s->picker = open_color_select(s->picker_title, window, 1, s->color & 0xFF, (s->color >> 8) & 0xFF,
                                  (s->color >> 16) & 0xFF, s->color_mode, s->picker_zoomed);
    if (s->picker)
        SendMessageW(s->picker, activate_control_message, 0, 0);
}

LRESULT color_swatch_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = get_window_state<color_swatch>(window);
    switch (message)
    {
    case WM_CREATE:
    {
        const auto *cs = (const CREATESTRUCTW *)lparam;
        const auto *p = (const swatch_create_params *)cs->lpCreateParams;
        s = (color_swatch *)std::calloc(1, sizeof(color_swatch));
        // -1 makes CreateWindowExW destroy the window and return null.
        if (!s)
            return -1;
        set_window_state(window, s);
        copy_swatch_text(s->label, p->label, 80);
        copy_swatch_text(s->picker_title, p->picker_title, 80);
        s->color = p->color;
        s->color_mode = p->color_mode;
        s->picker_zoomed = p->picker_zoomed;
        s->control_id = p->control_id;
        s->parent = cs->hwndParent;
        init_ui_font(window, &s->font);
        s->label_width = s->label[0] ? get_text_width(s->label, window, &s->font) + s->font.spacing : 0;
        set_swatch_box(s);
        return 0;
    }
    case WM_DESTROY:
        if (s)
        {
            delete_gdi_object((HGDIOBJ *)&s->font.font);
            // The handle is cleared before the picker is destroyed and the state freed only
            // afterwards, so a message reaching the swatch in between still finds valid state and
            // no picker.
            HWND picker = s->picker;
            s->picker = nullptr;
            if (picker)
                DestroyWindow(picker);
            std::free(s);
            set_window_state(window, nullptr);
        }
        return 0;
    case WM_PAINT:
        // DefWindowProcW validates the region, which stops WM_PAINT from repeating.
        if (!s)
            break;
        paint_color_swatch(s, window);
        return 0;
    case WM_LBUTTONDOWN:
    case activate_control_message:
        if (s)
            activate_swatch(s, window);
        return 0;
    case WM_RBUTTONDOWN:
        if (s)
        {
            SendMessageW(s->parent, control_clicked_message, 0, 0);
            SendMessageW(s->parent, color_swatch_right_click_message, (WPARAM)s->control_id, 0);
        }
        return 0;
    case color_changed_message:
        if (s)
        {
            SendMessageW(s->parent, control_clicked_message, 0, 0);
            // Stored before the parent is told, so a parent that reads the swatch inside this
            // message finds the new colour.
            s->color = uint32_t(lparam) & 0xFFFFFF;
            SendMessageW(s->parent, color_changed_message, (WPARAM)s->control_id, (LPARAM)s->color);
            repaint_box(s, window);
        }
        return 0;
    case color_picker_closed_message:
        // Without this the next click would try to raise a window that is gone.
        if (s)
            s->picker = nullptr;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

HWND create_color_swatch(int x, int y, HWND parent, const char16_t *label, const char16_t *picker_title, int r, int g,
                         int b, int control_id, int color_mode, int picker_zoomed)
{
    if (register_window_class({.name = color_swatch_class,
                               .proc = color_swatch_proc,
                               .style = CS_HREDRAW | CS_VREDRAW,
                               .background = GRAY_BRUSH}))
        return nullptr;
    // The width is needed before the window exists, so a temporary font made for the parent
    // measures the label; WM_CREATE sets up the control's own.
    ui_font font;
    init_ui_font(parent, &font);
    const int l = font.line_height, sp = font.spacing;
    const int label_width = label && label[0] ? get_text_width(label, parent, &font) + sp : 0;
    delete_gdi_object((HGDIOBJ *)&font.font);
    swatch_create_params params{
        label ? label : u"", picker_title ? picker_title : u"", pack_swatch_rgb(r, g, b), color_mode, picker_zoomed,
        control_id};
    // With a text width of 50, spacing 4 and line height 20 the label takes 54 and the control 78:
    // the box lies at 54..74 and 4 stay free.
    return CreateWindowExW(0, color_swatch_class, u"", WS_CHILD | WS_VISIBLE, x, y, sp + l + label_width, l, parent,
                           (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &params);
}

void set_color_swatch_rgb_ex(HWND swatch, int r, int g, int b, bool notify)
{
    color_swatch *s = get_color_swatch(swatch);
    if (!s)
        return;
    s->color = pack_swatch_rgb(r, g, b);
    // The notify flag matters only here; without a picker the parent hears nothing either way.
    if (s->picker)
        set_color_select_color_ex(s->picker, s->color & 0xFF, (s->color >> 8) & 0xFF, (s->color >> 16) & 0xFF, notify);
    repaint_box(s, swatch);
}

void set_color_swatch_rgb(HWND swatch, int r, int g, int b)
{
    set_color_swatch_rgb_ex(swatch, r, g, b, true);
}

void set_color_swatch_mode(HWND swatch, int mode)
{
    color_swatch *s = get_color_swatch(swatch);
    if (!s)
        return;
    // The mode is handed over when a picker opens, so one left open would go on with the old mode.
    close_color_swatch_picker(swatch);
    s->color_mode = mode;
    if (mode == 2)
    {
        // For example 0x00102030 has the channels 48, 32 and 16 and becomes 0x00303030. The parent
        // is not told.
        const int grey = std::max({int(s->color & 0xFF), int((s->color >> 8) & 0xFF), int((s->color >> 16) & 0xFF)});
        s->color = pack_swatch_rgb(grey, grey, grey);
        repaint_box(s, swatch);
    }
}

void set_color_swatch_label(HWND swatch, const char16_t *label, int label_width, const char16_t *picker_title)
{
    color_swatch *s = get_color_swatch(swatch);
    if (!s)
        return;
    copy_swatch_text(s->label, label, 255);
    s->label_width = label_width;
    set_swatch_box(s);
    const int l = s->font.line_height;
    SetWindowPos(swatch, nullptr, 0, 0, label_width + l, l, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The box may have moved, so the whole control is erased, unlike after a mere colour change.
    InvalidateRect(swatch, nullptr, TRUE);
    copy_swatch_text(s->picker_title, picker_title, 255);
    if (s->picker)
        SetWindowTextW(s->picker, s->picker_title);
}

void close_color_swatch_picker(HWND swatch)
{
    color_swatch *s = get_color_swatch(swatch);
    if (!s || !s->picker)
        return;
    HWND picker = s->picker;
    s->picker = nullptr;
    DestroyWindow(picker);
}

color_swatch *get_color_swatch(HWND swatch)
{
    return get_window_state<color_swatch>(swatch, color_swatch_class);
}
