// Windows grown on the headless backend: which of the controls that should follow the client's
// width (and, for a curve that fills the rest, its height) did not.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/win/win.h"

// The window made dx wider and dy taller than it is now.
inline void grow_window_by(HWND window, int dx, int dy)
{
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A child's rectangle in its window's client coordinates.
inline RECT child_client_rect(HWND window, HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// The controls of ids that do not end one spacing inside the client's right edge, each as
// "id (right edge)"; "missing" for an id the window lacks.  Empty when all follow.
template <typename id_list = std::initializer_list<int>>
std::string controls_short_of_width(HWND window, const id_list &ids, int spacing)
{
    RECT client{};
    GetClientRect(window, &client);
    std::string off;
    for (int id : ids)
    {
        HWND control = GetDlgItem(window, id);
        if (!control)
            off += " " + std::to_string(id) + " (missing)";
        else if (const RECT r = child_client_rect(window, control); r.right != client.right - spacing)
            off += " " + std::to_string(id) + " (" + std::to_string(r.right) + ")";
    }
    return off.empty() ? off : "end short of " + std::to_string(client.right - spacing) + ":" + off;
}

// The gap between the control's bottom and the client's bottom (-1 without the control).
inline int gap_under_control(HWND window, int id)
{
    HWND control = GetDlgItem(window, id);
    if (!control)
        return -1;
    RECT client{};
    GetClientRect(window, &client);
    return int(client.bottom - child_client_rect(window, control).bottom);
}
