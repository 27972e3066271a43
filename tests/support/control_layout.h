// What a user cannot reach in a window: a shown control that reaches past the client area, or
// that covers another shown control.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win.h"
#include "tests/support/pixel_checks.h"

// One line per fault among the shown children of window ("id 113 and id 120 overlap by 10 x 31",
// "id 111 reaches past the client: 409..469 x 6..37 in 409 x 316"); only faults that involve a
// child of the ids given, or any child when none are given.  Overlaps no deeper than slack pixels
// across or down are let pass.
inline std::vector<std::string> find_control_layout_faults(HWND window, const std::vector<int> &ids = {}, int slack = 0)
{
    std::vector<HWND> shown;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c))
            shown.push_back(c);
    const auto checked = [&](HWND c)
    {
        if (ids.empty())
            return true;
        for (int id : ids)
            if (GetDlgCtrlID(c) == id)
                return true;
        return false;
    };
    RECT client{};
    GetClientRect(window, &client);
    std::vector<std::string> faults;
    for (size_t i = 0; i < shown.size(); i++)
    {
        const RECT r = rect_in_parent(shown[i]);
        const std::string name = "id " + std::to_string(GetDlgCtrlID(shown[i]));
        if (checked(shown[i]) &&
            (r.left < client.left || r.top < client.top || r.right > client.right || r.bottom > client.bottom))
            faults.push_back(name + " reaches past the client: " + std::to_string(r.left) + ".." +
                             std::to_string(r.right) + " x " + std::to_string(r.top) + ".." + std::to_string(r.bottom) +
                             " in " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
        for (size_t k = i + 1; k < shown.size(); k++)
        {
            if (!checked(shown[i]) && !checked(shown[k]))
                continue;
            const RECT o = rect_in_parent(shown[k]);
            RECT both{};
            if (IntersectRect(&both, &r, &o) && both.right - both.left > slack && both.bottom - both.top > slack)
                faults.push_back(name + " and id " + std::to_string(GetDlgCtrlID(shown[k])) + " overlap by " +
                                 std::to_string(both.right - both.left) + " x " +
                                 std::to_string(both.bottom - both.top));
        }
    }
    return faults;
}
