/*
 * Holds the handles of the tool windows and the shared helpers that refresh, size and place them.
 * Code elsewhere reaches the frame through optional hooks, which are tested before each call. The
 * placement helpers keep the z-order and do not activate the window, so the keyboard focus stays
 * where it was.
 */
#include "display/tool_windows.h"

#include <initializer_list>

#include "display/pane_hooks.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"

HWND readout_window = nullptr;
HWND magnifier_window = nullptr;
HWND histogram_window = nullptr;
HWND measure_window = nullptr;
HWND preview_window = nullptr;
image *preview_image = nullptr;
HWND image_info_window = nullptr;
HWND palette_window = nullptr;
tool_window_hooks tool_frame_hooks = {};
HWND show_dependencies_window = nullptr;

namespace
{
constexpr UINT tool_control_clicked_message = WM_APP + 0x31;
}

// SendMessageW returns only after the window has handled the refresh, so the order holds. IsWindow
// skips handles left over from destroyed windows.
void notify_tool_windows()
{
    // In this order: Histogram, Magnifier, Readout, Measure, Show Dependencies, then Image Info.
    for (HWND window : {histogram_window, magnifier_window, readout_window, measure_window, show_dependencies_window,
                        image_info_window})
        if (window && IsWindow(window))
            SendMessageW(window, tool_refresh_message, 0, 0);
}

void tell_tool_closed()
{
    if (tool_frame_hooks.tool_closed)
        tool_frame_hooks.tool_closed();
}

void set_tool_client_size(HWND window, int width, int height)
{
    RECT r{0, 0, width, height};
    const DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    // Grows the client size by the frame for the window's own DPI, assuming no menu and no
    // extended style; r.left and r.top may turn negative, hence the differences below.
    AdjustWindowRectExForDpi(&r, style, FALSE, 0, GetDpiForWindow(window));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void fit_tool_window_on_monitor(HWND window)
{
    if (!tool_frame_hooks.fit_popup_on_monitor)
        return;
    RECT r{};
    GetWindowRect(window, &r);
    // The hook takes the current position and may change it through x and y; the size stays.
    int x = r.left, y = r.top;
    tool_frame_hooks.fit_popup_on_monitor(window, r.right - r.left, r.bottom - r.top, &x, &y);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void move_tool_to_input_pane(HWND window)
{
    const RECT pane = get_input_side_pane();
    POINT p{pane.left, pane.top};
    // Pane rectangles are in the frame's client coordinates, while a top-level window is placed in
    // screen coordinates.
    if (frame_window)
        ClientToScreen(frame_window, &p);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void center_tool_on_frame(HWND window, int width, int height)
{
    RECT frame{0, 0, 0, 0};
    if (frame_window)
        GetWindowRect(frame_window, &frame);
    // A frame from 100 to 1100 and a width of 300 give x = (1200 - 300) / 2 = 450.
    SetWindowPos(window, nullptr, (frame.left + frame.right - width) / 2, (frame.top + frame.bottom - height) / 2,
                 width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void tell_current_transformation_window()
{
    if (current_image && current_image->window && IsWindow(current_image->window))
        SendMessageW(current_image->window, tool_control_clicked_message, 0, 0);
}
