// The histogram options dialog: the five curve display options as popup lists, applied on OK.
#include <algorithm>

#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "foundation/frame_window.h"
#include "foundation/window_helpers.h"
#include "platform/win/win.h"

namespace
{

// The ids come back in wparam of popup_list_changed_message and decide which option a list
// changes.
constexpr int show_list_id = 102;
constexpr int expand_list_id = 103;
constexpr int smoothing_list_id = 104;
constexpr int grid_list_id = 105;
constexpr int probe_list_id = 106;

// Lives on the stack of open_histogram_options_dialog while the modal dialog runs. Changes gather
// in the working copy, so Cancel just drops it.
struct options_dialog
{
    curve_display_options working;
    ui_font font;
};

// The inverse of the divisions table in the dialog procedure: 1 or less is item 0, and a value
// outside the table shows as 10x10.
int grid_index(int divisions)
{
    return divisions <= 1 ? 0 : divisions == 4 ? 1 : divisions == 8 ? 2 : 3;
}

// Stacks the lists under the buttons, then sizes the dialog to what they turned out to need.
void make_option_controls(HWND dialog, options_dialog *d)
{
    const ui_font &f = d->font;
    const int S = f.spacing, bw = 4 * f.button_size, bh = f.control_height;
    HWND ok = CreateWindowExW(0, u"button", u"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, S, S, bw, bh, dialog,
                              (HMENU)(intptr_t)IDOK, nullptr, nullptr);
    HWND cancel = CreateWindowExW(0, u"button", u"Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 2 * S + bw, S, bw, bh,
                                  dialog, (HMENU)(intptr_t)IDCANCEL, nullptr, nullptr);
    for (HWND button : {ok, cancel})
        SendMessageW(button, WM_SETFONT, (WPARAM)f.font, FALSE);
    const curve_display_options &w = d->working;
    struct row
    {
        const char16_t *items;
        int index;
        int id;
    };
    // Each text is the list's title followed by its items, every one ended by a zero, with U+0001
    // after the last. Indexes count from the first item, not the title, so 0 is "Curve".
    static const char16_t show[] = u"Show:\0Curve\0Histograms\0\x01";
    static const char16_t expand[] = u"Expand Histograms:\0No\0Yes\0\x01";
    static const char16_t smoothing[] =
        u"Histogram Smoothing:\0No Smoothing\0Moderate Smoothing\0Heavy Smoothing\0\x01";
    static const char16_t grid[] = u"Grid Divisions:\0None\0"
                                   u"4x4\0"
                                   u"8x8\0"
                                   u"10x10\0\x01";
    static const char16_t probe[] = u"Probe Size:\0"
                                    u"1x1\0"
                                    u"3x3\0"
                                    u"5x5\0"
                                    u"7x7\0"
                                    u"9x9\0\x01";
    // Smoothing 3 shows as the first item, but the working copy keeps the 3 until the user picks
    // something in that list.
    const row rows[] = {{show, w.show, show_list_id},
                        {expand, w.expand, expand_list_id},
                        {smoothing, w.smoothing == 3 ? 0 : w.smoothing, smoothing_list_id},
                        {grid, grid_index(w.grid_divisions), grid_list_id},
                        {probe, w.probe_size, probe_list_id}};
    int y = 2 * S + bh, width = 3 * S + 2 * bw;
    for (const row &r : rows)
    {
        HWND list = create_popup_list(S, y, dialog, r.index, r.items, r.id);
        // The size of a list is known only once it exists, so the next position and the width are
        // measured from its window.
        RECT rect{};
        GetWindowRect(list, &rect);
        y += (rect.bottom - rect.top) + S;
        width = std::max<int>(width, 2 * S + (rect.right - rect.left));
    }
    const SIZE outer = window_size_for_client(dialog, width, y);
    // Centred over the frame when there is one.
    RECT over{0, 0, outer.cx, outer.cy};
    // Without a frame the rectangle is the dialog's own size at the origin, and the centring below
    // then gives 0, 0.
    if (frame_window)
        GetWindowRect(frame_window, &over);
    const int fw = int(outer.cx), fh = int(outer.cy);
    SetWindowPos(dialog, nullptr, (over.left + over.right - fw) / 2, (over.top + over.bottom - fh) / 2, fw, fh,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG stores the pointer, which is why messages that can come earlier
    // test it.
    options_dialog *d = (options_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        d = (options_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        // Must come before the controls are made, as they take both their sizes and their font
        // from it.
        init_ui_font(dialog, &d->font);
        make_option_controls(dialog, d);
        return TRUE;
    case popup_list_changed_message:
        if (d)
        {
            const int index = (int)lparam;
            static const int divisions[] = {1, 4, 8, 10};
            switch ((int)wparam)
            {
            case show_list_id: d->working.show = index; break;
            case expand_list_id: d->working.expand = index; break;
            case smoothing_list_id: d->working.smoothing = index; break;
            case grid_list_id: d->working.grid_divisions = divisions[std::clamp(index, 0, 3)]; break;
            case probe_list_id: d->working.probe_size = index; break;
            default: break;
            }
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK)
        {
            // The one place where the shared options change. Nothing is repainted here; the caller
            // learns of the change from the result.
            current_curve_display_options = d->working;
            EndDialog(dialog, IDOK);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The text background has to match the grey brush, or the labels would show as boxes.
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0x808080);
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_ERASEBKGND:
    {
        RECT r;
        GetClientRect(dialog, &r);
        FillRect((HDC)wparam, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        return TRUE;
    }
    case WM_DESTROY:
        // The font belongs to the dialog and is deleted here, whichever way the dialog was closed.
        if (d)
            delete_gdi_object(&d->font.font);
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Returns false when new options were applied, and true when the dialog was cancelled or could not
// be created.
bool open_histogram_options_dialog()
{
    options_dialog d{};
    d.working = current_curve_display_options;
    static const dialog_template options_template{
        2520, u"Histogram Options", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 160, 120, nullptr, 0};
    // The popup windows are off while the dialog is modal, so the enabling call below must follow
    // on every path.
    disable_popup_windows();
    const INT_PTR result =
        DialogBoxIndirectParamW(nullptr, &options_template, frame_window, options_dialog_proc, (LPARAM)&d);
    enable_popup_windows();
    return result != IDOK;
}
