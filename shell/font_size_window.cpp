/*
 * Runs a popup in which a font face and scale are chosen and previewed, and writes the choice to
 * the session when it closes. Creation copies the session's values into one static record; the
 * list and slider messages change only that record and repaint the sample, and WM_CLOSE compares
 * it with the session before storing it. The controls are built from the record too, so a DPI
 * change can destroy and rebuild them without losing a pending choice. There is one record, so
 * there can be only one window: opening again raises the one that exists.
 */
#include "shell/font_size_window.h"

#include <algorithm>
#include <cmath>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "foundation/window_helpers.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"

// Null while no window is open. It is set after creation returns, so it is still null during
// WM_CREATE, and WM_DESTROY clears it so that the next open builds a new window.
HWND font_size_window = nullptr;

namespace
{

constexpr DWORD font_size_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

// The pending choice, kept apart from the session until the window closes, together with the font
// and sample rectangle of the present layout.
struct font_size_state
{
    ui_font font;
    double scale;
    int32_t face_index;
    char16_t face_name[session_name_length + 1];
    // In client coordinates. create_font_size_controls sets it, and its right edge also decides
    // the window's width.
    RECT sample;
};

font_size_state font_size;

void show_font_scale_text(HWND window)
{
    char16_t text[32];
    format_text(text, u"%1f%%", font_size.scale * 100.0);
    SetDlgItemTextW(window, font_size_text_id, text);
}

// Draws the sample in the pending face and scale, which may differ from the font of the window's
// own controls.
void paint_font_sample(HWND window, HDC dc)
{
    // WM_ERASEBKGND is answered without painting anything, so the background has to be drawn here
    // on each paint.
    fill_with_mid_grey(window, dc);
    const RECT &r = font_size.sample;
    FillRect(dc, &r, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    LOGFONTW logfont{};
    // A UI font height of 20 at a scale of 1.5 gives a sample height of 30.
    logfont.lfHeight = (LONG)std::lround(get_ui_font_height(window) * font_size.scale);
    logfont.lfWeight = FW_NORMAL;
    logfont.lfCharSet = DEFAULT_CHARSET;
    copy_text(font_size.face_name, logfont.lfFaceName, LF_FACESIZE - 1);
    HFONT sample_font = CreateFontIndirectW(&logfont);
    HGDIOBJ old = SelectObject(dc, sample_font);
    SetTextColor(dc, 0);
    SetBkColor(dc, 0xC0C0C0);
    RECT text_rect = r;
    DrawTextW(dc, u"ABCD abcd 1234", -1, &text_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // GDI does not delete a font that is still selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(sample_font);
}

// Destroying the first child makes the next one first, so the loop ends when GetWindow finds none
// left.
void destroy_font_size_controls(HWND window)
{
    while (HWND child = GetWindow(window, GW_CHILD))
        DestroyWindow(child);
}

// The order matters: the controls are measured with the font, and the width is read from the
// sample rectangle that creating the controls sets.
void build_font_size_window(HWND window)
{
    init_ui_font(window, &font_size.font);
    const int height = create_font_size_controls(window);
    const int width = font_size.sample.right + font_size.font.spacing;
    size_window_to_client(window, width, height);
}

void close_font_size_window(HWND window)
{
    // The scale passes through the slider's rounding only when the slider moves, so a positive
    // stored scale that was left alone compares exactly equal.
    if (font_size.scale != session.font_scale || font_size.face_index != session.font_face_index)
    {
        show_message_box(frame_window, u"Font changes will take effect on the next Lumora session", u"Alert", MB_OK);
        session.font_scale = font_size.scale;
        session.font_face_index = font_size.face_index;
        copy_text(font_size.face_name, session.font_face_name, session_name_length);
    }
    refresh_all_images();
    DestroyWindow(window);
}

} // namespace

// Maps 0.5..2.0 linearly onto 0..slider_scale. A scale of 1.0 lies a third of the way along: 0.5 /
// 1.5 * 10008 = 3336.
int get_font_scale_slider_value(double scale)
{
    return (int)std::lround((scale - 0.5) / 1.5 * slider_scale);
}

// The inverse mapping: position 5004 is half way, giving 0.5 * 1.5 + 0.5 = 1.25. Nothing is
// clamped here, so the slider's own range sets the limits.
double get_font_scale_from_slider(int value)
{
    return value / double(slider_scale) * 1.5 + 0.5;
}

int create_font_size_controls(HWND window)
{
    const ui_font &f = font_size.font;
    const int s = f.spacing, b = f.button_size;
    // The entry number the list reports is later handed to get_ui_font_face_name, so the names
    // must stay in the order of its indices.
    HWND faces = create_popup_list(s, s, window, font_size.face_index,
                                   u"Font:\0Arial\0Times New Roman\0Calibri\0Cambria\0Segoe UI\0Tahoma\0Verdana\0\x01",
                                   font_size_face_id);
    const RECT list = get_child_rect(faces);
    make_help_bar(window, list.right + s, s, font_size_help_id, &f);
    int y = std::max<int>(list.bottom, s + b) + s;
    const int label_width = get_text_width(u"Font Scale Factor:", window, &f) + s;
    make_tool_text(window, u"Font Scale Factor:", -1, SS_LEFT, s, y, label_width, b, &f);
    // The scale ends at 2.0, so this is the widest text the field has to hold.
    const int field_width = get_text_width(u"200.0%", window, &f) + 2 * s;
    HWND field =
        CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_CENTER, s + label_width,
                        y, field_width, b, window, (HMENU)(intptr_t)font_size_text_id, nullptr, nullptr);
    SendMessageW(field, WM_SETFONT, (WPARAM)f.font, FALSE);
    show_font_scale_text(window);
    y += b + s;
    // The widest of the rows above, so that the slider and the sample below it span them all.
    const int slider_width = std::max<int>({f.wide_field_width, list.right - s, label_width + field_width});
    HWND scale_slider = create_slider(s, y, slider_width, window, font_size_slider_id);
    set_slider_values(scale_slider, get_font_scale_slider_value(font_size.scale), -1);
    y = get_child_rect(scale_slider).bottom + s;
    font_size.sample = RECT{s, y, s + slider_width, y + 2 * f.line_height};
    return font_size.sample.bottom + s;
}

LRESULT font_size_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        // A stored scale of zero or less counts as unset and becomes 1.0; an empty stored name is
        // replaced by the name belonging to the stored index. Both must be settled before the
        // controls are built from them.
        font_size.scale = session.font_scale > 0.0 ? session.font_scale : 1.0;
        font_size.face_index = session.font_face_index;
        copy_text(session.font_face_name[0] ? session.font_face_name : get_ui_font_face_name(session.font_face_index),
                  font_size.face_name, session_name_length);
        build_font_size_window(window);
        center_window_on_frame(window);
        keep_popup_inside_parent(window);
        return 0;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&font_size.font.font);
        remove_popup_window(window);
        font_size_window = nullptr;
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        paint_font_sample(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE: close_font_size_window(window); return 0;
    case popup_list_changed_message:
        if ((int)wparam == font_size_face_id)
        {
            font_size.face_index = (int)lparam;
            copy_text(get_ui_font_face_name(font_size.face_index), font_size.face_name, session_name_length);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case slider_moved_message:
        if ((int)wparam == font_size_slider_id)
        {
            font_size.scale = get_font_scale_from_slider((short)LOWORD(lparam));
            show_font_scale_text(window);
            InvalidateRect(window, &font_size.sample, FALSE);
        }
        return 0;
    case image_bar_click_message:
        if ((int)wparam == font_size_help_id)
            show_help_topic(240);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: return answer_tool_control_color(message, wparam);
    case WM_DPICHANGED:
        if (const RECT *r = (const RECT *)lparam)
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        // The controls go before the font they were given, and the old font goes before
        // init_ui_font fills the same record again.
        destroy_font_size_controls(window);
        delete_gdi_object((HGDIOBJ *)&font_size.font.font);
        build_font_size_window(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool open_font_size()
{
    if (font_size_window)
    {
        SetWindowPos(font_size_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return false;
    }
    HWND window =
        create_frame_popup({.name = u"font size", .proc = font_size_window_proc, .style = CS_DBLCLKS, .extra_bytes = 0},
                           {.title = u"Font Size", .style = font_size_style});
    if (!window)
        return false;
    font_size_window = window;
    keep_window_on_monitor(window);
    return false;
}
