/*
 * Works out where tool windows, popups and dialogs go and keeps them on the screen. The placing
 * functions choose a spot from the user's position preference or from the current transformation
 * window, move the window there, then let keep_window_on_monitor correct what sticks out.
 * Positions 0, 1 and 6 refer to the frame and the others to a second monitor, with the frame
 * standing in when there is just one. Rectangles are in screen coordinates, and a window is
 * measured again after a move where another monitor's DPI may have changed its size.
 */
#include "shell/window_position.h"

#include <algorithm>

#include "foundation/pixel_math.h"
#include "image/current_image.h"
#include "shell/frame_state.h"
#include "shell/preferences.h"
#include "transformations/transformation_table.h"

namespace
{

int width_of(const RECT &r)
{
    return r.right - r.left;
}

int height_of(const RECT &r)
{
    return r.bottom - r.top;
}

// Moves without resizing, activating or changing the stacking order; SWP_NOSIZE makes the two
// zeros count for nothing.
void move_window_to(HWND window, int x, int y)
{
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool has_several_monitors()
{
    return GetSystemMetrics(SM_CMONITORS) > 1;
}

// The second monitor's work area, or the frame's rectangle when none is found.
RECT get_second_monitor_area()
{
    // The frame's rectangle is filled in first because the callback overwrites it only on success.
    RECT area{};
    GetWindowRect(frame_window, &area);
    EnumDisplayMonitors(nullptr, nullptr, find_second_monitor, reinterpret_cast<LPARAM>(&area));
    return area;
}

// The rectangle around the transformation window's top-left: the frame when it lies inside
// the frame (edges included), else the second monitor.
RECT get_area_of_window(const RECT &window_rect, const RECT &frame)
{
    if (window_rect.left >= frame.left && window_rect.left <= frame.right && window_rect.top >= frame.top &&
        window_rect.top <= frame.bottom)
        return frame;
    return has_several_monitors() ? get_second_monitor_area() : frame;
}

// Null unless the current image has a window that still exists; IsWindow catches a stored handle
// whose window has been destroyed.
HWND get_current_transformation_window()
{
    if (!current_image || !current_image->window || !IsWindow(current_image->window))
        return nullptr;
    return current_image->window;
}

} // namespace

void adjust_window_rect_dpi(RECT *rect, DWORD style, HWND window)
{
    if (window)
        AdjustWindowRectExForDpi(rect, style, FALSE, 0, GetDpiForWindow(window));
    else
        AdjustWindowRect(rect, style, FALSE);
}

// Grows the wanted client size by the borders and caption of the style, then sets the outer size.
// The adjusted rectangle starts at negative coordinates, so its width and height are what count:
// (-8, -31, 208, 108) means 216 by 139.
void set_client_size(HWND window, DWORD style, int width, int height)
{
    RECT r{0, 0, width, height};
    adjust_window_rect_dpi(&r, style, window);
    SetWindowPos(window, nullptr, 0, 0, width_of(r), height_of(r), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_window_rect(HWND window, const RECT *rect)
{
    if (!window || !rect)
        return;
    SetWindowPos(window, nullptr, rect->left, rect->top, width_of(*rect), height_of(*rect),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void get_new_window_position(int *x, int *y)
{
    *x = *y = 0;
    if (!frame_window)
        return;
    RECT frame;
    GetWindowRect(frame_window, &frame);
    *x = (frame.left + frame.right) / 2;
    *y = (frame.top + frame.bottom) / 2;
    const int p = preferences.initial_dialog_position;
    // Follows the same split as place_tool_window: 0, 1 and 6 stay with the frame, other values
    // take the middle of the second monitor.
    if (has_several_monitors() && p != 0 && p != 1 && p != 6)
    {
        RECT second = get_second_monitor_area();
        *x = (second.left + second.right) / 2;
        *y = (second.top + second.bottom) / 2;
    }
}

// Enumeration callback; lparam points to the RECT to fill. The primary monitor has its corner at
// 0, 0 and is skipped by returning TRUE. The first other monitor ends the search, whether or not
// its work area could be read.
BOOL find_second_monitor(HMONITOR monitor, HDC, RECT *monitor_rect, LPARAM lparam)
{
    if (monitor_rect->left == 0 && monitor_rect->top == 0)
        return TRUE;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        *reinterpret_cast<RECT *>(lparam) = info.rcWork;
    return FALSE;
}

// Pushes a window back into the work area, one spacing from the edge it crossed. A maximized frame
// is left alone, as its borders normally reach past the work area.
void keep_window_on_monitor(HWND window)
{
    // A minimized window's rectangle is its parking place, not a place on the screen.
    if ((window == frame_window && IsZoomed(window)) || IsIconic(window))
        return;
    RECT work, r;
    get_monitor_work_area(window, &work);
    GetWindowRect(window, &r);
    const int s = frame_font.spacing, w = width_of(r), h = height_of(r);
    int x = r.left, y = r.top;
    if (y + h > work.bottom)
        y = work.bottom - s - h;
    // Tested after the bottom edge so that the top wins for a window that is too tall. With a work
    // area of 0 to 1040, a height of 1100 and a spacing of 8, y first becomes -68 and then 8,
    // which keeps the caption in reach.
    if (y < work.top)
        y = work.top + s;
    if (x + w > work.right)
        x = work.right - s - w;
    if (x < work.left)
        x = work.left + s;
    if (x != r.left || y != r.top)
    {
        move_window_to(window, x, y);
        InvalidateRect(window, nullptr, TRUE);
    }
}

// Only calculates: the window isn't moved, and the size comes from the arguments, so a caller can
// ask about a size the window doesn't have yet. As above, the top and left edges are tested last
// and win.
void fit_popup_on_monitor(HWND window, int width, int height, int *x, int *y)
{
    RECT work, r;
    get_monitor_work_area(window, &work);
    GetWindowRect(window, &r);
    *x = r.left;
    *y = r.top;
    if (*y + height > work.bottom)
        *y = work.bottom - height - 4;
    if (*y < work.top)
        *y = work.top + 4;
    if (*x + width > work.right)
        *x = work.right - width - 4;
    if (*x < work.left)
        *x = work.left + 4;
}

void size_window_to_monitor_fraction(HWND window, double fraction)
{
    RECT work, r;
    get_monitor_work_area(window, &work);
    GetWindowRect(window, &r);
    const int cw = round_to_int(width_of(work) * fraction), ch = round_to_int(height_of(work) * fraction);
    int left = r.left, top = r.top;
    if (left < work.left || left >= work.right)
        left = work.left + 5;
    if (top < work.top || top >= work.bottom)
        top = work.top + 5;
    // Shifts the window left if the new width doesn't fit. In a work area of 0 to 1920 with a
    // fraction of 0.5, a window at 1200 would end at 2160, so it goes to 1920 - 960 - 5 = 955.
    const int x = left + cw > work.right ? work.right - cw - 5 : left;
    const int y = top + ch > work.bottom ? work.bottom - ch - 5 : top;
    SetWindowPos(window, nullptr, x, y, cw, ch, SWP_NOZORDER | SWP_NOACTIVATE);
    keep_window_on_monitor(window);
}

// Puts the window at the preferred position, then lets a placement saved for the command override
// it. Pass null to skip the saved one.
void place_tool_window(HWND window, const char16_t *command)
{
    if (!frame_window)
        return;
    RECT frame, r;
    GetWindowRect(frame_window, &frame);
    GetWindowRect(window, &r);
    const bool several = has_several_monitors();
    const RECT second = several ? get_second_monitor_area() : frame;
    int p = preferences.initial_dialog_position;
    // With one monitor, the right-hand places of the second monitor turn into the frame's bottom
    // left and the left-hand ones into its bottom right. Position 7 needs no change, as second
    // then equals the frame.
    if (!several && (p == 2 || p == 4))
        p = 0;
    else if (!several && (p == 3 || p == 5))
        p = 1;
    // After this p lies in 0 to 7, so the default case below is reached by 7 alone.
    if (IsIconic(window) || p < 0 || p > 7)
        p = 0;
    const int s = frame_font.spacing, w = width_of(r), h = height_of(r);
    int x = 0, y = 0;
    switch (p)
    {
    case 0: x = frame.left + s, y = frame.bottom - s - h; break;
    case 1: x = frame.right - s - w, y = frame.bottom - s - h; break;
    case 2: x = second.right - s - w, y = second.bottom - s - h; break;
    case 3: x = second.left + s, y = second.bottom - s - h; break;
    case 4: x = second.right - s - w, y = second.top + s; break;
    case 5: x = second.left + s, y = second.top + s; break;
    case 6: x = (frame.left + frame.right) / 2 - (w - s) / 2, y = frame.bottom - s - h; break;
    default:
        x = (second.left + second.right) / 2 - (w - s) / 2;
        y = (second.top + second.bottom) / 2 - (h - s) / 2;
        break;
    }
    move_window_to(window, x, y);
    keep_window_on_monitor(window);

    WINDOWPLACEMENT saved{};
    // The length check accepts only a structure that was really filled in. If nothing usable is
    // saved, the position set above stands.
    if (command && !get_initial_window_placement(command, &saved) && saved.length == sizeof(WINDOWPLACEMENT))
    {
        SetWindowPlacement(window, &saved);
        // Sets the saved size once more without moving, in case the move to a monitor with another
        // DPI changed it.
        SetWindowPos(window, nullptr, 0, 0, width_of(saved.rcNormalPosition), height_of(saved.rcNormalPosition),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        keep_window_on_monitor(window);
    }
}

void place_tool_window_default(HWND window)
{
    place_tool_window(window, nullptr);
}

// With a current transformation window, lines up with its left edge at whichever end of the area
// has more room. Otherwise it uses the preferred position, but at the opposite vertical end from
// place_tool_window: 2 means bottom right there and top right here.
void place_near_current_window(HWND window)
{
    if (!frame_window)
        return;
    RECT frame, r;
    GetWindowRect(frame_window, &frame);
    GetWindowRect(window, &r);
    const int s = frame_font.spacing, w = width_of(r), h = height_of(r);
    if (HWND transformation = get_current_transformation_window())
    {
        RECT t;
        GetWindowRect(transformation, &t);
        const RECT area = get_area_of_window(t, frame);
        // Compares the gap above with the gap below. In an area of 0 to 1000, a window from 100 to
        // 400 leaves 100 above and 600 below, so the bottom is chosen.
        const bool at_bottom = t.top - area.top < area.bottom - t.bottom;
        move_window_to(window, t.left, at_bottom ? area.bottom - s - h : area.top + s);
        RECT moved;
        GetWindowRect(window, &moved);
        // Another monitor's DPI may have resized it on the way.
        if (at_bottom && height_of(moved) != h)
            move_window_to(window, t.left, area.bottom - s - height_of(moved));
        keep_window_on_monitor(window);
        return;
    }
    const bool several = has_several_monitors();
    const RECT second = several ? get_second_monitor_area() : frame;
    int p = preferences.initial_dialog_position;
    if (!several && (p == 2 || p == 4 || p == 7))
        p = 0;
    else if (!several && (p == 3 || p == 5))
        p = 1;
    const int b = frame_font.button_size;
    int x, y;
    switch (p)
    {
    case 1: x = frame.right - w, y = frame.top + 2 * b; break;
    case 2:
    case 7: x = second.right - s - w, y = second.top + s; break;
    case 3: x = second.left + s, y = second.top + s; break;
    case 4: x = second.right - s - w, y = second.bottom - s - h; break;
    case 5: x = second.left + s, y = second.bottom - s - h; break;
    // Takes positions 0 and 6 and any value outside the known range.
    default: x = frame.left + s, y = frame.top + 2 * b; break;
    }
    move_window_to(window, x, y);
    keep_window_on_monitor(window);
}

// Prefers the place just above the transformation window and goes below it when there isn't room.
// Does nothing without a frame or a transformation window.
void place_near_transformation_window(HWND window)
{
    HWND transformation = get_current_transformation_window();
    if (!frame_window || !transformation)
        return;
    RECT frame, t, r;
    GetWindowRect(frame_window, &frame);
    GetWindowRect(transformation, &t);
    GetWindowRect(window, &r);
    const RECT area = get_area_of_window(t, frame);
    const int s = frame_font.spacing, h = height_of(r);
    int y = t.top - s - h;
    // Kept for the second move, so a changed height can't switch sides. With a top of 50, a
    // spacing of 8 and a height of 100, y is -58; in an area starting at 0 the window goes below.
    const bool below = y < area.top;
    if (below)
        y = t.bottom + s;
    move_window_to(window, t.left, y);
    RECT moved;
    GetWindowRect(window, &moved);
    if (height_of(moved) != h)
        move_window_to(window, t.left, below ? t.bottom + s : t.top - s - height_of(moved));
    keep_window_on_monitor(window);
}

void keep_popup_inside_parent(HWND popup)
{
    HWND parent = popup ? GetParent(popup) : nullptr;
    // GetParent gives no owner for a top-level window without the WS_POPUP style, so the owner is
    // asked for separately.
    if (!parent && popup)
        parent = GetWindow(popup, GW_OWNER);
    if (!parent)
        return;
    const int margin = 8 * frame_font.spacing;
    // A child moves in its parent's client coordinates; a popup on the screen, never above or
    // left of its parent's client area.
    const bool child = (GetWindowLongW(popup, GWL_STYLE) & WS_CHILD) != 0;
    auto move = [&](int x, int y)
    {
        POINT p{x, y};
        ScreenToClient(parent, &p);
        // Clamping happens in client coordinates, where 0 is the parent's inner edge. A child
        // keeps these coordinates for SetWindowPos, while a top-level window needs them turned
        // back into screen ones.
        p.x = std::max<int>(0, p.x);
        p.y = std::max<int>(0, p.y);
        if (!child)
            ClientToScreen(parent, &p);
        SetWindowPos(popup, nullptr, p.x, p.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        InvalidateRect(popup, nullptr, TRUE);
    };
    RECT r{}, outer{};
    GetWindowRect(popup, &r);
    GetWindowRect(parent, &outer);
    if (r.bottom > outer.bottom)
    {
        move(r.left, outer.bottom - margin - (r.bottom - r.top));
        // Read again because the next move passes r.top; the old value would undo the vertical
        // correction.
        GetWindowRect(popup, &r);
    }
    if (r.right > outer.right)
        move(outer.right - margin - (r.right - r.left), r.top);
}
