/*
 * Shows how a batch is getting on in a popup window with the current file, a status line and a
 * thumbnail. The window's handle is in batch_window and its controls and picture in progress;
 * WM_CREATE fills both and WM_DESTROY clears them. The show functions change the texts and the
 * picture from outside, and do nothing while no window is open. The two buttons do not act on the
 * batch themselves: they set batch_stop_request and breakpoints_disabled for other code to read.
 */
#include "scripts/batch_control.h"

#include "controls/dialog_placement.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

namespace
{
namespace batch_window_parts
{

constexpr int first_line_id = 105;
constexpr int second_line_id = 106;
constexpr COLORREF progress_silver = 0xC0C0C0;
constexpr COLORREF progress_gray = 0x808080;
// Used both to create the window and to work out its outer size; the two must agree or the client
// area comes out wrong.
constexpr DWORD progress_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

struct batch_progress_state
{
    ui_font font{};
    HWND terminate = nullptr, breakpoints = nullptr, first_line = nullptr, second_line = nullptr;
    // Outer window size from the last control layout, which is also the smallest size the user can
    // drag to.
    SIZE first_size{};
    RECT thumbnail_area{};
    // Borrowed, not owned. Resizing and DPI changes build the thumbnail from it again, so the
    // pixels must stay valid until show_batch_image replaces them or the window is destroyed.
    const pixel_buffer *source = nullptr;
    pixel_buffer thumbnail{};
    HBRUSH silver_brush = nullptr;
};

batch_progress_state progress;

HWND add_progress_control(HWND window, const char16_t *cls, const char16_t *text, DWORD style, int id, int x, int y, int w,
                 int h)
{
    // For a child window the menu argument carries the control id, by which WM_COMMAND tells the
    // buttons apart.
    HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window,
                                   (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(control, WM_SETFONT, (WPARAM)progress.font.font, 0);
    return control;
}

// The old thumbnail is freed even when no new one can be made, so a null source takes the picture
// off the window.
void rebuild_thumbnail()
{
    free_pixel_buffer(&progress.thumbnail);
    const int w = progress.thumbnail_area.right - progress.thumbnail_area.left;
    const int h = progress.thumbnail_area.bottom - progress.thumbnail_area.top;
    if (progress.source && progress.source->rows && w > 0 && h > 0)
        make_thumbnail(progress.source, &progress.thumbnail, w, h);
}

// Lays everything out in units of the font. With spacing 8, button size 24, line height 16 and an
// X 8 wide, the text lines start at 40 and 64 and the thumbnail spans 88 to 248, in a client area
// of 496 by 256.
void create_batch_progress_controls(HWND window)
{
    init_ui_font(window, &progress.font);
    const int m = progress.font.spacing, L = progress.font.line_height, b = progress.font.button_size;
    const int X = get_text_width(u"X", window, &progress.font);
    const int terminate_w = get_text_width(u"Terminate Batch Process", window, &progress.font) + 2 * m;
    progress.terminate =
        add_progress_control(window, u"button", u"Terminate Batch Process", BS_PUSHBUTTON, batch_terminate_id, m, m, terminate_w, b);
    progress.breakpoints = add_progress_control(window, u"button", u"Disable Breakpoints", BS_AUTOCHECKBOX, batch_breakpoints_id,
                                       m + terminate_w + 3 * m, m,
                                       get_text_width(u"Disable Breakpoints", window, &progress.font) + 2 * b, b);
    CheckDlgButton(window, batch_breakpoints_id, breakpoints_disabled ? BST_CHECKED : BST_UNCHECKED);
    int y = 2 * m + b;
    progress.first_line = add_progress_control(window, u"static", u"Current file: ", SS_NOPREFIX, first_line_id, m, y, 60 * X, L);
    y += L + m;
    progress.second_line = add_progress_control(window, u"static", u"", SS_NOPREFIX, second_line_id, m, y, 60 * X, L);
    y += L + m;
    progress.thumbnail_area = {m, y, m + 60 * X - 2 * m, y + 10 * L};
    RECT r{0, 0, 60 * X + 2 * m, progress.thumbnail_area.bottom + m};
    AdjustWindowRectExForDpi(&r, progress_style, FALSE, WS_EX_APPWINDOW, GetDpiForWindow(window));
    progress.first_size = {r.right - r.left, r.bottom - r.top};
    int x = 0, top = 0;
    if (window_hooks.fit_popup_on_monitor)
        window_hooks.fit_popup_on_monitor(window, progress.first_size.cx, progress.first_size.cy, &x, &top);
    // A change of size sends WM_SIZE from inside this call, so the controls and thumbnail_area
    // have to be set up before it.
    SetWindowPos(window, nullptr, x, top, progress.first_size.cx, progress.first_size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void drop_progress_controls()
{
    for (HWND *control : {&progress.terminate, &progress.breakpoints, &progress.first_line, &progress.second_line})
    {
        if (*control && IsWindow(*control))
            DestroyWindow(*control);
        *control = nullptr;
    }
    // The font goes last, once the controls that draw with it are gone.
    delete_gdi_object((HGDIOBJ *)&progress.font.font);
}

// Only raises the flag and grays the button; the window stays open while the batch comes to its
// stop.
void request_batch_stop(HWND window)
{
    batch_stop_request = 1;
    EnableWindow(GetDlgItem(window, batch_terminate_id), FALSE);
}

LRESULT batch_progress_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        // Stored here, before CreateWindowExW returns, so open_batch_progress_window can ignore
        // the returned handle.
        batch_window = window;
        batch_stop_request = 0;
        progress.silver_brush = CreateSolidBrush(progress_silver);
        create_batch_progress_controls(window);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == batch_terminate_id)
            request_batch_stop(window);
        else if (LOWORD(wparam) == batch_breakpoints_id)
        {
            breakpoints_disabled = !breakpoints_disabled;
            // Sets the box from the variable, so the two agree whatever the automatic checkbox did
            // on the click.
            CheckDlgButton(window, batch_breakpoints_id, breakpoints_disabled ? BST_CHECKED : BST_UNCHECKED);
            if (frame_window && IsWindow(frame_window))
                InvalidateRect(frame_window, nullptr, FALSE);
        }
        return 0;
    // Returning without DefWindowProcW keeps the window from being destroyed; closing it only asks
    // the batch to stop.
    case WM_CLOSE: request_batch_stop(window); return 0;
    case WM_GETMINMAXINFO:
        // This message first arrives before WM_CREATE, when first_size can still be zero.
        if (progress.first_size.cx)
        {
            MINMAXINFO *info = (MINMAXINFO *)lparam;
            info->ptMinTrackSize = {progress.first_size.cx, progress.first_size.cy};
        }
        return 0;
    case WM_SIZE:
    {
        const int m = progress.font.spacing, w = LOWORD(lparam), h = HIWORD(lparam);
        // Skips sizes too narrow for the margins, such as the zero size of a minimized window.
        if (!progress.first_line || w <= 2 * m)
            return 0;
        RECT line{};
        GetWindowRect(progress.first_line, &line);
        MapWindowPoints(nullptr, window, (POINT *)&line, 2);
        MoveWindow(progress.first_line, m, line.top, w - 2 * m, line.bottom - line.top, TRUE);
        progress.thumbnail_area.right = w - m;
        // The bottom moves only while it stays below the top, so the area never turns upside down.
        if (h - m > progress.thumbnail_area.top)
            progress.thumbnail_area.bottom = h - m;
        rebuild_thumbnail();
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
        const RECT &a = progress.thumbnail_area;
        const pixel_buffer &t = progress.thumbnail;
        // Centres the thumbnail: in an area from 8 to 472, one 200 wide starts at (480 - 200) / 2
        // = 140, with 132 free on both sides.
        const int x = (a.left + a.right - t.width) / 2, y = (a.top + a.bottom - t.height) / 2;
        if (t.type == pixel_type_gray8)
            draw_gray8_buffer(dc, &t, x, y);
        else if (t.type == pixel_type_rgb24)
            draw_rgb24_buffer(dc, &t, x, y);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, progress_silver);
        // The system paints with this brush after the return, so it must last as long as the
        // window; WM_DESTROY deletes it.
        return (LRESULT)progress.silver_brush;
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, progress_gray);
        // The same gray that WM_PAINT fills the window with, so the text lines show no box. A
        // stock brush is not deleted.
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
    {
        // Every control is destroyed and made again with a font for the new DPI, so the file name
        // is carried over by hand.
        char16_t first[400] = {};
        GetWindowTextW(progress.first_line, first, 400);
        drop_progress_controls();
        create_batch_progress_controls(window);
        SetWindowTextW(progress.first_line, first);
        // The layout sends WM_SIZE only if the window size changed, so the thumbnail is rebuilt
        // here in either case.
        rebuild_thumbnail();
        return 0;
    }
    case WM_DESTROY:
        drop_progress_controls();
        free_pixel_buffer(&progress.thumbnail);
        progress.source = nullptr;
        delete_gdi_object((HGDIOBJ *)&progress.silver_brush);
        batch_window = nullptr;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace batch_window_parts
} // namespace

using namespace batch_window_parts;

void open_batch_progress_window()
{
    register_window_class({.name = u"batch progress",
                           .proc = batch_progress_window_proc,
                           .background = GRAY_BRUSH,
                           .extra_bytes = 8});
    // The 500 by 100 size is provisional; WM_CREATE replaces it with the measured one. As the
    // owner, frame_window keeps this popup above itself.
    CreateWindowExW(WS_EX_APPWINDOW, u"batch progress", u"Batch Progress", progress_style, 0, 0, 500, 100,
                    frame_window, nullptr, nullptr, nullptr);
}

void close_batch_progress_window()
{
    if (batch_window && IsWindow(batch_window))
        DestroyWindow(batch_window);
    batch_window = nullptr;
}

void show_batch_file_name(const char16_t *path)
{
    if (!batch_window || !IsWindow(batch_window))
        return;
    // 80 characters of path and 14 of label need 95 with the terminator, within the 120 of line.
    char16_t shortened[81], line[120];
    shorten_text_middle(path ? path : u"", shortened, 80);
    format_text(line, u"Current file: %s", shortened);
    SetWindowTextW(progress.first_line, line);
    SetWindowTextW(progress.second_line, u"Reading file");
    UpdateWindow(batch_window);
}

void show_batch_image(const char16_t *text, const pixel_buffer *pixels)
{
    if (!batch_window || !IsWindow(batch_window))
        return;
    SetWindowTextW(progress.second_line, text ? text : u"");
    progress.source = pixels;
    rebuild_thumbnail();
    // No erase is needed, as WM_PAINT fills the background itself. UpdateWindow then paints at
    // once, without waiting for the message loop.
    InvalidateRect(batch_window, &progress.thumbnail_area, FALSE);
    UpdateWindow(batch_window);
}

void show_batch_window()
{
    if (batch_window && IsWindow(batch_window))
    {
        // Also restores the window when it is minimized; the next call raises it without moving or
        // resizing it.
        ShowWindow(batch_window, SW_SHOWNORMAL);
        SetWindowPos(batch_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}
