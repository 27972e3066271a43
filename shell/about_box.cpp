/*
 * Shows the modal About dialog with version, credits and facts about the machine. open_about runs
 * the dialog; its procedure creates the font, then fill_about_text creates one static control per
 * line and sizes the window to fit them. A DPI change removes those controls and builds them
 * again. The font lives in the shared about state from WM_INITDIALOG to WM_DESTROY, and
 * fill_about_text needs it ready, since all its measures come from there.
 */
#include "shell/about_box.h"

#include <algorithm>

#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "platform/win/win_pen.h"
#include "platform/win/win_print.h"
#include "shell/version.h"
#include "shell/window_position.h"

namespace
{

// Kept outside the dialog procedure because the font must outlast single messages: the static
// controls use it without owning it.
struct about_state
{
    ui_font font;
};

about_state about;

constexpr DWORD about_line_style = WS_CHILD | WS_VISIBLE | SS_CENTER;

// The monitor that holds the dialog, and the bits per pixel of the frame's screen (the program
// never shows more than 24).
void get_display_facts(HWND dialog, int *width, int *height, int *bits)
{
    *width = *height = 0;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set beforehand; on failure width and height remain
    // 0.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &info))
    {
        *width = info.rcMonitor.right - info.rcMonitor.left;
        *height = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    // The device context must be released with the same window it was taken from, hence the
    // variable. A 32-bit screen is shown as 24.
    HWND screen_owner = frame_window ? frame_window : dialog;
    HDC dc = GetDC(screen_owner);
    *bits = std::min(GetDeviceCaps(dc, BITSPIXEL), 24);
    ReleaseDC(screen_owner, dc);
}

INT_PTR about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Gets each message first; what it handles does not reach the switch.
    if (INT_PTR gray = 0; gray_dialog_message(dialog, message, wparam, &gray))
        return gray;
    switch (message)
    {
    case WM_INITDIALOG:
        // The font comes first, as the text layout reads its spacing and heights.
        init_ui_font(dialog, &about.font);
        fill_about_text(dialog);
        return TRUE;
    // TRUE reports the background as erased, so the default erasing is skipped.
    case WM_ERASEBKGND: return TRUE;
    case WM_COMMAND:
        // Esc arrives as IDCANCEL from the dialog manager, so it closes the dialog too.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_DPICHANGED:
    {
        rebuild_for_dpi(
            dialog, lparam, &about.font,
            [&]
            {
                // The old lines must go before fill_about_text runs again, or a second set with
                // the same ids would lie over them.
                for (int i = 0; i < about_line_count; i++)
                    if (HWND line = GetDlgItem(dialog, about_first_line_id + i))
                        DestroyWindow(line);
            },
            [&] { fill_about_text(dialog); });
        return TRUE;
    }
    case WM_DESTROY: delete_gdi_object((HGDIOBJ *)&about.font.font); return TRUE;
    }
    return FALSE;
}

} // namespace

void fill_about_text(HWND dialog)
{
    const ui_font &f = about.font;
    const int s = f.spacing, h = f.text_height, L = f.button_size;
    // Room for 80 letters X in the current font, so the width grows with the font and not with the
    // texts.
    const int width = s + 80 * get_text_width(u"X", dialog, &f);

    char16_t title[64], display[80], threads[40], tablet[300], memory[40];
    format_text(title, u"Lumora %d.%d.%d", lumora_version_major, lumora_version_minor, lumora_version_build);
    int w = 0, ht = 0, bits = 0;
    get_display_facts(dialog, &w, &ht, &bits);
    format_text(display, u"Display: %d x %d @ %d-bits/pixel", w, ht, bits);
    format_text(threads, u"Threads: %d", get_processor_count());
    std::u16string pen_name;
    if (pen_device_present(&pen_name))
        format_text(tablet, u"Tablet Detected - %s", pen_name.c_str());
    else
        format_text(tablet, u"No Tablet Detected");
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // Shows 0% when the memory status cannot be read.
    format_text(memory, u"Memory Load: %d%%", GlobalMemoryStatusEx(&status) ? int(status.dwMemoryLoad) : 0);

    struct about_line
    {
        const char16_t *text;
        int step;
    };
    // Must have exactly about_line_count entries: a missing one would leave a null text, and the
    // count also decides which ids are destroyed on a DPI change.
    const about_line lines[about_line_count] = {
        {title, 0},
        {u"Copyright \u00A9 the Lumora developers.", 2 * s + 2 * h},
        {u"All rights reserved.", s + h},
        {u"Colour management by Little CMS 2.20.0", 2 * s + 2 * h},
        {u"Metadata by ExifTool 13.65, by Phil Harvey", 2 * s + 2 * h},
        {u"https://exiftool.org", s + h},
        {u"Camera raw decoding by LibRaw 0.22.2", s + 2 * h},
        {u"https://www.libraw.org", s + h},
        {u"Lens corrections from the Lensfun 0.3.3 database", s + 2 * h},
        {display, s + 2 * h},
        {threads, s + h},
        {tablet, s + h},
        {memory, 2 * s + h},
    };
    int y = s;
    for (int i = 0; i < about_line_count; i++)
    {
        y += lines[i].step;
        HWND line = CreateWindowExW(0, u"Static", lines[i].text, about_line_style, s, y, width, L, dialog,
                                    (HMENU)(intptr_t)(about_first_line_id + i), nullptr, nullptr);
        SendMessageW(line, WM_SETFONT, (WPARAM)f.font, FALSE);
    }
    const DWORD style = (DWORD)GetWindowLongW(dialog, GWL_STYLE);
    // The client area ends 2 * s + h below the top of the last line; the call after it adds the
    // window frame for the dialog's style and DPI.
    RECT r{0, 0, 2 * s + width, y + 2 * s + h};
    adjust_window_rect_dpi(&r, style, dialog);
    const int ww = r.right - r.left, wh = r.bottom - r.top;
    int x = 0, top = 0;
    center_window_on_frame(dialog);
    SetWindowPos(dialog, nullptr, 0, 0, ww, wh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Centred again because the size has just changed around a fixed top left corner; the fit
    // below then yields the final position.
    center_window_on_frame(dialog);
    fit_popup_on_monitor(dialog, ww, wh, &x, &top);
    SetWindowPos(dialog, nullptr, x, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void open_about()
{
    disable_popup_windows();
    // Returns only once EndDialog has been called or the dialog could not be created, so the popup
    // windows are enabled again either way.
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(about_dialog_id), frame_window, about_dialog_proc, 0);
    enable_popup_windows();
}
