#include "transformations/control_rows.h"

#include "controls/popup_list.h"
#include "controls/slider.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

HWND add_popup_list_row(transformation_window *w, int x, int *y, int *width, int selected, const char16_t *items,
                        int id)
{
    HWND list = create_popup_list(x, *y, w->window, selected, items, id);
    RECT r{};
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
