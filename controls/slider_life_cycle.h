// The life cycle the slider controls share: a zeroed record with the interface font and the
// control id in window word 0 from WM_CREATE, freed at WM_DESTROY; WM_SIZE places the handles
// and WM_PAINT paints, each through the control's own routine.
#pragma once

#include <cstdlib>

#include "controls/ui_font.h"
#include "platform/win/win.h"

// What a slider's creator passes as the creation parameter.
struct slider_create_data
{
    int control_id;
};

// WM_CREATE's common part for a record with `font` and `control_id`: null when out of memory
// (WM_CREATE then answers -1).
template<typename record>
record *create_slider_record(HWND hwnd, LPARAM lparam)
{
    record *s = static_cast<record *>(std::calloc(1, sizeof(record)));
    if (!s)
        return nullptr;
    init_ui_font(hwnd, &s->font);
    const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lparam);
    s->control_id = static_cast<const slider_create_data *>(cs->lpCreateParams)->control_id;
    SetWindowLongPtrW(hwnd, 0, LONG_PTR(s));
    return s;
}

// Answers WM_DESTROY, WM_SIZE (when the control has a layout routine) and WM_PAINT; false for
// any other message, which the control's procedure then handles.
template<typename record>
bool handle_slider_life_cycle(HWND hwnd, UINT message, record *s, void (*layout)(HWND, record *),
                              void (*paint)(HWND, record *), LRESULT *result)
{
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        if (s)
        {
            delete_gdi_object(&s->font.font);
            std::free(s);
            SetWindowLongPtrW(hwnd, 0, 0);
        }
        return true;
    case WM_SIZE:
        if (!layout)
            return false;
        if (s)
        {
            layout(hwnd, s);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return true;
    case WM_PAINT:
        if (!s)
            return false;
        paint(hwnd, s);
        return true;
    }
    return false;
}
