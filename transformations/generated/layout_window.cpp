// The Layout window: the panel bar, the current panel's text with the symbol chart, and the
// page preview with its rulers, tabs and the current panel's outline, on which panels are
// chosen, moved and sized with the mouse.  Run computes the full page.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color/color_draw.h"
#include "controls/canceled_dialog.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/popup_windows.h"
#include "controls/text_control.h"
#include "controls/ui_font.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/recompute.h"
#include "image/buffer_drawing.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_color.h"
#include "platform/win/win.h"
#include "transformations/generated/layout_window.h"

namespace
{

constexpr int layout_panel_bar_id = 110;
constexpr int layout_size_text_id = 105;
constexpr int layout_run_id = 119;
constexpr int layout_text_id = 207;
constexpr int layout_symbol_id = 221;
constexpr int layout_size_button_id = 115;

struct layout_window
{
    layout_state ls;
    bool made; // a new image, deleted by Cancel
    std::u16string original_line; // a re-edited image's line, put back by Cancel
    bool output_changed;          // Run replaced a re-edited image's output
    ui_font font;
    HWND window, panel_bar, run_bar, size_text, size_button, text_field, symbol_button;
    int column_width;  // the controls' column, the preview right of it
    int tabs_top;      // the tab strip under the controls
    RECT area;         // the black preview area
    layout_preview_rect preview_rect;
    pixel_buffer preview;
    bool out_of_date;
    bool ignore_text; // the next text change is the window's own
    int drag_handle;  // -1 none
    int press_x, press_y;
    double press_corners[4];
};

layout_window *layout_window_of(HWND window)
{
    return reinterpret_cast<layout_window *>(GetWindowLongPtrW(window, 0));
}

void layout_show_size_text(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    char16_t text[160];
    if (s->curobject < 0)
        format_text(text, u"Page Size: %3zf x %3zfin", s->nx / s->dpi, s->ny / s->dpi);
    else
    {
        const layout_panel *p = &s->panels[s->curobject];
        format_text(text, u"Panel Size: %3zf x %3zfin", p->dx1 - p->dx0, p->dy1 - p->dy0);
    }
    SetWindowTextW(w->size_text, text);
}

void layout_show_panel(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    const bool current = s->curobject >= 0 && s->curobject < s->nobjects;
    w->ignore_text = true;
    SetWindowTextW(w->text_field, current && s->panels[s->curobject].text ? s->panels[s->curobject].text : u"");
    w->ignore_text = false;
    EnableWindow(w->text_field, current);
    EnableWindow(w->symbol_button, current);
    const bool two = s->nobjects >= 2 && current;
    for (int b : {1, 5, 6, 7})
        set_image_bar_button_disabled(w->panel_bar, b, !current);
    set_image_bar_button_disabled(w->size_button, 0, !current);
    for (int b : {2, 3, 4})
        set_image_bar_button_disabled(w->panel_bar, b, !two);
    layout_show_size_text(w);
}

// The preview image inside the area, leaving room for the rulers.
void layout_place_preview(layout_window *w)
{
    const layout_settings *s = w->ls.s;
    const int label = get_text_width(u"000", w->window, &w->font);
    const int aw = int(w->area.right - w->area.left) - w->font.spacing - label - 8;
    const int ah = int(w->area.bottom - w->area.top) - w->font.spacing - w->font.line_height - 8;
    const int f = int(int64_t(s->ny) * aw / s->nx);
    int pw = aw, ph = f;
    if (ah < f)
        pw = int(int64_t(s->nx) * ah / s->ny), ph = ah;
    pw = std::max(pw, 2), ph = std::max(ph, 2);
    w->preview_rect = {int(w->area.left) + label + (aw - pw) / 2 + 8,
                       int(w->area.top) + w->font.line_height + (ah - ph) / 2 + 8, pw, ph};
}

void layout_update_preview(layout_window *w, bool out_of_date)
{
    if (out_of_date)
    {
        w->out_of_date = true;
        set_run_button_state(w->run_bar, false);
    }
    format_layout_settings(&w->ls);
    layout_place_preview(w);
    if (render_layout_preview(&w->preview, w->preview_rect.width, w->preview_rect.height, 100, &w->ls))
        report_error(u"Error processing layout");
    w->ls.img->stale = 0;
    InvalidateRect(w->window, nullptr, FALSE);
}

void layout_compute_output(layout_window *w)
{
    format_layout_settings(&w->ls);
    const layout_settings *s = w->ls.s;
    w->ls.img->failed = process_layout(&w->ls.img->output, s->nx, s->ny, s->dpi, &w->ls) ? 1 : 0;
    notify_image_changed(w->ls.img, true);
    w->out_of_date = false;
    w->output_changed = true;
    set_run_button_state(w->run_bar, true);
}

void layout_select(layout_window *w, int panel)
{
    w->ls.s->curobject = panel;
    layout_show_panel(w);
    layout_update_preview(w, false);
}

void layout_panel_command(layout_window *w, int button)
{
    layout_settings *s = w->ls.s;
    switch (button)
    {
    case 0: add_panel_like_current(&w->ls); break;
    case 1: remove_current_panel(&w->ls); break;
    case 2: send_panel_back(s); break;
    case 3: bring_panel_forward(s); break;
    case 4: cycle_layout_panel(s); break;
    case 5: center_panel(s, true); break;
    case 6: center_panel(s, false); break;
    case 7: shrink_panel_to_image(&w->ls); break;
    default:
        disable_popup_windows();
        open_create_grid_dialog(w->window, &w->ls);
        enable_popup_windows();
        break;
    }
    layout_show_panel(w);
    layout_update_preview(w, true);
}

// ---- painting ----

void layout_draw_outline(layout_window *w, HDC dc)
{
    const layout_settings *s = w->ls.s;
    if (s->curobject < 0 || s->curobject >= s->nobjects)
        return;
    const layout_panel *p = &s->panels[s->curobject];
    int x0 = 0, yb = 0, x1 = 0, yt = 0;
    page_to_preview_point(s, &w->preview_rect, p->dx0, p->dy0, &x0, &yb);
    page_to_preview_point(s, &w->preview_rect, p->dx1, p->dy1, &x1, &yt);
    HPEN pen = CreatePen(PS_SOLID, w->font.line_width, 0x808080);
    HGDIOBJ old = SelectObject(dc, pen);
    SetROP2(dc, R2_XORPEN);
    MoveToEx(dc, x0, yb, nullptr);
    LineTo(dc, x1, yb);
    LineTo(dc, x1, yt);
    LineTo(dc, x0, yt);
    LineTo(dc, x0, yb);
    for (auto [x, y] : {std::pair{x0, yb}, std::pair{x1, yb}, std::pair{x1, yt}, std::pair{x0, yt}})
        draw_marker(dc, x, y, 1, &w->font);
    draw_marker(dc, (x0 + x1) / 2, (yb + yt) / 2, 2, &w->font);
    SetROP2(dc, R2_COPYPEN);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void layout_draw_rulers(layout_window *w, HDC dc)
{
    const layout_settings *s = w->ls.s;
    const layout_preview_rect &r = w->preview_rect;
    const int units = s->units == 0 ? preferences.default_units + 1 : s->units;
    const double d = units == 1 ? 0.25 : 0.5 / 2.54;
    const int label_step = units == 1 ? 1 : units == 2 ? 2 : 20;
    HPEN pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, OPAQUE);
    const double page_w = s->nx / s->dpi, page_h = s->ny / s->dpi;
    for (int u = 0; u * d <= page_w + 1e-9; u++)
    {
        const int x = r.left + round_to_int((r.width - 1) * d * u / page_w);
        const int tick = u % 4 == 0 ? 8 : 4;
        MoveToEx(dc, x, r.top - tick, nullptr);
        LineTo(dc, x, r.top);
        if (u % 4 == 0)
        {
            char16_t text[16];
            format_text(text, u"%d", u / 4 * label_step);
            const int tw = get_text_width(text, w->window, &w->font);
            TextOutW(dc, x - tw / 2, r.top - w->font.line_height - 8, text, int(std::char_traits<char16_t>::length(text)));
        }
    }
    for (int u = 0; u * d <= page_h + 1e-9; u++)
    {
        const int y = r.top + r.height - 1 - round_to_int((r.height - 1) * d * u / page_h);
        const int tick = u % 4 == 0 ? 8 : 4;
        MoveToEx(dc, r.left - tick, y, nullptr);
        LineTo(dc, r.left, y);
        if (u % 4 == 0)
        {
            char16_t text[16];
            format_text(text, u"%d", u / 4 * label_step);
            const int tw = get_text_width(text, w->window, &w->font);
            TextOutW(dc, r.left - 8 - tw, y - w->font.line_height / 2, text, int(std::char_traits<char16_t>::length(text)));
        }
    }
    SelectObject(dc, old_font);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

void layout_draw_tabs(layout_window *w, HDC dc, const RECT &client)
{
    const layout_settings *s = w->ls.s;
    if (s->curobject < 0)
        return;
    const int left = w->font.spacing, right = w->column_width, top = w->tabs_top,
              bottom = top + w->font.line_height + w->font.spacing;
    (void)client;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    SetTextColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    const char16_t *names[3] = {u"Background", u"Text", u"Border"};
    const int width = right - left, sp = w->font.spacing;
    for (int t = 0; t < 3; t++)
    {
        const int a = left + width * t / 3, b = left + width * (t + 1) / 3;
        MoveToEx(dc, a, top, nullptr);
        LineTo(dc, a + sp, bottom - 1);
        LineTo(dc, b - sp, bottom - 1);
        LineTo(dc, b, top);
        if (t != s->current_tab)
            LineTo(dc, a, top);
        const int tw = get_text_width(names[t], w->window, &w->font);
        TextOutW(dc, (a + b - tw) / 2, top + sp / 2, names[t], int(std::char_traits<char16_t>::length(names[t])));
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
    DeleteObject(pen);
}

void layout_paint(layout_window *w)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->window, &ps);
    RECT client;
    GetClientRect(w->window, &client);
    RECT column{0, 0, w->column_width + w->font.spacing, client.bottom};
    FillRect(dc, &column, (HBRUSH)GetStockObject(GRAY_BRUSH));
    layout_draw_tabs(w, dc, client);
    FillRect(dc, &w->area, (HBRUSH)GetStockObject(BLACK_BRUSH));
    layout_draw_rulers(w, dc);
    const pixel_buffer &p = w->preview;
    if (p.type == pixel_type_gray8)
        draw_gray8_buffer(dc, &p, w->preview_rect.left, w->preview_rect.top);
    else if (p.type == pixel_type_rgb24)
    {
        const profile_view profile = get_working_profile(true);
        draw_image_color_managed(dc, &p, w->preview_rect.left, w->preview_rect.top, profile.bytes, profile.size);
    }
    layout_draw_outline(w, dc);
    EndPaint(w->window, &ps);
}

// ---- mouse ----

void layout_button_down(layout_window *w, int x, int y)
{
    layout_settings *s = w->ls.s;
    if (y >= w->tabs_top && y < w->tabs_top + w->font.line_height + w->font.spacing && x < w->column_width &&
        s->curobject >= 0)
    {
        s->current_tab = std::clamp((x - w->font.spacing) * 3 / std::max(w->column_width - w->font.spacing, 1), 0, 2);
        InvalidateRect(w->window, nullptr, FALSE);
        return;
    }
    const int radius = w->font.text_height * 3 / 4;
    int handle = layout_panel_handle_at(&w->ls, &w->preview_rect, s->curobject, x, y, radius);
    if (handle < 0)
    {
        const int hit = find_layout_panel_at(s, &w->preview_rect, x, y);
        if (hit != s->curobject)
            layout_select(w, hit);
        if (hit < 0)
            return;
        handle = layout_panel_handle_at(&w->ls, &w->preview_rect, hit, x, y, radius);
        if (handle < 0)
            return;
    }
    const layout_panel *p = &s->panels[s->curobject];
    w->drag_handle = handle;
    w->press_x = x, w->press_y = y;
    w->press_corners[0] = p->dx0, w->press_corners[1] = p->dy0, w->press_corners[2] = p->dx1,
    w->press_corners[3] = p->dy1;
    SetCapture(w->window);
}

void layout_mouse_move(layout_window *w, int x, int y)
{
    if (w->drag_handle < 0)
        return;
    drag_layout_panel(&w->ls, &w->preview_rect, w->ls.s->curobject, w->drag_handle, w->press_corners, w->press_x,
                      w->press_y, x, y);
    layout_show_size_text(w);
    InvalidateRect(w->window, nullptr, FALSE);
}

void layout_button_up(layout_window *w)
{
    if (w->drag_handle >= 0)
    {
        w->drag_handle = -1;
        layout_update_preview(w, true);
    }
    ReleaseCapture();
}

// ---- life ----

void layout_create_controls(layout_window *w)
{
    HWND window = w->window;
    init_ui_font(window, &w->font);
    const int sp = w->font.spacing, bs = w->font.button_size;
    int x = sp, y = sp;
    const int button_width = get_text_width(u"Cancel", window, &w->font) + 2 * sp;
    HWND cancel = CreateWindowExW(0, u"BUTTON", u"Cancel", WS_CHILD | WS_VISIBLE, x, y, button_width, bs, window,
                                  (HMENU)(intptr_t)IDCANCEL, nullptr, nullptr);
    HWND ok = CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE, x + button_width + sp, y, button_width, bs,
                              window, (HMENU)(intptr_t)IDOK, nullptr, nullptr);
    SendMessageW(cancel, WM_SETFONT, (WPARAM)w->font.font, 0);
    SendMessageW(ok, WM_SETFONT, (WPARAM)w->font.font, 0);
    x += 2 * (button_width + sp);
    static const char16_t *const names[] = {u"Plus.bmp",  u"Minus.bmp", u"Move to Back.bmp", u"Move to Front.bmp",
                                            u"Collapse.bmp", u"Reflect Horizontal.bmp", u"Reflect Vertical.bmp",
                                            u"Fit.bmp",  u"Grid.bmp"};
    static const char16_t *const tips[] = {u"Add new panel",          u"Remove current panel",
                                           u"Send panel back one level", u"Bring panel forward one level",
                                           u"Cycle through panels",   u"Center panel horizontally",
                                           u"Center panel vertically", u"Shrink panel to match image",
                                           u"Create grid layout"};
    w->panel_bar = create_image_bar(x, y, image_bar_plain, bs, 9, 1, names, tips, window, layout_panel_bar_id);
    w->column_width = x + 9 * bs;
    y += bs + sp;
    w->size_text = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, sp, y, w->column_width - 2 * sp - bs,
                                   w->font.line_height, window, (HMENU)(intptr_t)layout_size_text_id, nullptr, nullptr);
    SendMessageW(w->size_text, WM_SETFONT, (WPARAM)w->font.font, 0);
    static const char16_t *const size_names[] = {u"Edit.bmp"};
    static const char16_t *const size_tips[] = {u"Enter Panel Size and Location"};
    w->size_button = create_image_bar(w->column_width - bs, y, image_bar_plain, bs, 1, 1, size_names, size_tips,
                                      window, layout_size_button_id);
    y += std::max(w->font.line_height, bs) + sp;
    const int symbol_width = get_text_width(u"Unicode...", window, &w->font) + 2 * sp;
    w->symbol_button = CreateWindowExW(0, u"BUTTON", u"Unicode...", WS_CHILD | WS_VISIBLE, w->column_width - symbol_width,
                                       y, symbol_width, bs, window, (HMENU)(intptr_t)layout_symbol_id, nullptr, nullptr);
    SendMessageW(w->symbol_button, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += bs + sp / 2;
    w->text_field = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"",
                                    WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, sp, y,
                                    w->column_width - sp, 5 * w->font.line_height, window,
                                    (HMENU)(intptr_t)layout_text_id, nullptr, nullptr);
    SendMessageW(w->text_field, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += 5 * w->font.line_height + sp;
    w->tabs_top = y;
    const int height = y + w->font.line_height + 2 * sp;
    const int split = w->column_width + 2 * sp;
    static const char16_t *const run_names[] = {u"Run.bmp"};
    static const char16_t *const run_tips[] = {u"Compute entire output image"};
    w->run_bar = create_image_bar(split + sp, sp, image_bar_plain, bs, 1, 1, run_names, run_tips, window, layout_run_id);
    const int client_width = split + 2 * sp + w->font.wide_field_width;
    RECT frame{0, 0, client_width, std::max(height, w->font.wide_field_width)};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongW(window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongW(window, GWL_EXSTYLE));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void layout_lay_out(layout_window *w)
{
    RECT client;
    GetClientRect(w->window, &client);
    const int sp = w->font.spacing, split = w->column_width + 2 * sp;
    w->area = {split + sp, sp + w->font.button_size + sp, std::max<LONG>(client.right - sp, split + 2 * sp + 2),
               std::max<LONG>(client.bottom - sp, 2 * sp + w->font.button_size + 2)};
}

void layout_close(layout_window *w, bool keep)
{
    image *img = w->ls.img;
    if (keep)
    {
        if (w->out_of_date || !has_pixels(&img->output))
            layout_compute_output(w);
        format_layout_settings(&w->ls);
        select_image(img);
        recompute_downstream(img);
    }
    const bool made = w->made, restore = !keep && !made && w->output_changed;
    const std::u16string original = w->original_line;
    if (!keep && !made)
        replace_text(&img->command_line, original.c_str());
    DestroyWindow(w->window);
    if (!keep && made)
        delete_image_subtree(img);
    else if (restore)
    {
        // The output computed by Run goes back to the one of the restored line.
        arg_list args;
        split_args(&args, original.c_str());
        img->failed = run_layout(nullptr, img, args.count, args.tokens);
        free_args(&args);
        notify_image_changed(img, true);
    }
}

LRESULT layout_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    layout_window *w = layout_window_of(window);
    switch (message)
    {
    case WM_CREATE:
    {
        w = reinterpret_cast<layout_window *>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(w));
        w->window = window;
        w->drag_handle = -1;
        layout_create_controls(w);
        fit_all_panels(&w->ls);
        layout_lay_out(w);
        layout_show_panel(w);
        layout_update_preview(w, false);
        if (w->made || !has_pixels(&w->ls.img->output))
            layout_compute_output(w);
        w->output_changed = false;
        w->out_of_date = false;
        set_run_button_state(w->run_bar, true);
        notify_image_changed(w->ls.img, true);
        select_image(w->ls.img);
        return 0;
    }
    case WM_SIZE:
        if (w)
        {
            layout_lay_out(w);
            layout_update_preview(w, false);
        }
        return 0;
    case WM_PAINT:
        if (w)
        {
            layout_paint(w);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        layout_button_down(w, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        if (message == WM_RBUTTONDOWN)
        {
            w->drag_handle = -1;
            ReleaseCapture();
        }
        return 0;
    case WM_MOUSEMOVE:
        layout_mouse_move(w, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        layout_button_up(w);
        return 0;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (id == IDOK)
            layout_close(w, true);
        else if (id == IDCANCEL)
            layout_close(w, false);
        else if (id == layout_symbol_id && w->ls.s->curobject >= 0)
        {
            disable_popup_windows();
            open_insert_symbol_chart(window, w->text_field, w->ls.s->panels[w->ls.s->curobject].font_name);
            enable_popup_windows();
        }
        else if (id == layout_text_id && HIWORD(wparam) == EN_CHANGE && !w->ignore_text && w->ls.s->curobject >= 0)
        {
            layout_panel *p = &w->ls.s->panels[w->ls.s->curobject];
            const int length = GetWindowTextLengthW(w->text_field);
            std::u16string text(size_t(length) + 1, u'\0');
            GetWindowTextW(w->text_field, text.data(), length + 1);
            replace_text(&p->text, text.c_str());
            free_pixel_buffer(&p->text_cache);
            layout_update_preview(w, true);
        }
        return 0;
    }
    case WM_CLOSE:
        layout_close(w, false);
        return 0;
    case WM_DESTROY:
        if (w)
        {
            remove_popup_window(window);
            if (w->ls.img && w->ls.img->window == window)
                w->ls.img->window = nullptr;
            delete_gdi_object(&w->font.font);
            free_pixel_buffer(&w->preview);
            free_layout_panels(w->ls.s);
            std::free(w->ls.s);
            delete w;
            SetWindowLongPtrW(window, 0, 0);
        }
        return 0;
    default:
        if (message == image_bar_click_message && w)
        {
            if (int(wparam) == layout_panel_bar_id)
                layout_panel_command(w, int(lparam));
            else if (int(wparam) == layout_size_button_id)
            {
                disable_popup_windows();
                const int result = open_panel_size_dialog(window, &w->ls);
                enable_popup_windows();
                if (result == 1)
                {
                    fit_crop_to_panel(&w->ls, w->ls.s->curobject, 5);
                    layout_show_size_text(w);
                    layout_update_preview(w, true);
                }
            }
            else if (int(wparam) == layout_run_id)
            {
                layout_compute_output(w);
                set_display_mode(w->ls.img, 1);
            }
            return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

uint8_t open_layout(image *img, int count, char16_t **args)
{
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = layout_window_proc;
    wc.cbWndExtra = 8;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = u"layout";
    RegisterClassW(&wc);

    layout_window *w = new layout_window{};
    w->ls.s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
    if (!w->ls.s)
    {
        delete w;
        return 1;
    }
    if (count > 0 && img)
    {
        w->ls.img = img;
        img->editing = 1;
        w->original_line = img->command_line ? img->command_line : u"";
    }
    else
    {
        if (create_top_level_image(&w->ls.img, 0, 0, layout_max_panels, layout_input_count, bypass_top_level,
                                   u"Layout"))
        {
            std::free(w->ls.s);
            delete w;
            return 1;
        }
        w->made = true;
        w->ls.img->editing = 0;
    }
    if (confirm_size_dependents(w->ls.img))
    {
        if (w->made)
            delete_image_subtree(w->ls.img);
        std::free(w->ls.s);
        delete w;
        return 0;
    }
    w->ls.output = &w->ls.img->output;
    set_fresh_layout_panels(&w->ls);
    load_layout_settings(&w->ls, count, args);
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, u"layout", u"Layout", WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                  100, 100, 100, 100, frame_window, nullptr, nullptr, w);
    if (!window)
    {
        // Without WM_CREATE the window never took the record.
        if (!w->window)
        {
            if (w->made)
                delete_image_subtree(w->ls.img);
            free_layout_panels(w->ls.s);
            std::free(w->ls.s);
            delete w;
        }
        return 1;
    }
    w->ls.img->window = window;
    add_popup_window(window);
    return 0;
}

bool get_layout_preview_rect(HWND window, layout_preview_rect *rect)
{
    const layout_window *w = layout_window_of(window);
    if (!w || w->window != window)
        return false;
    *rect = w->preview_rect;
    return true;
}
