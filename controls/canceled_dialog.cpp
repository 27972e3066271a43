// The dialog that asks what to do with an image whose slow run was cancelled, and the warning
// before an image that others depend on by size is replaced.
#include "controls/canceled_dialog.h"

#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/utilities.h"
#include "framework/recompute.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/size_dependency.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

namespace
{

// Lets the user decide what becomes of an image whose run gave a failure result, and warns before
// an image that others depend on by size is replaced. The end of a run stores its result, opens
// the modal dialog only for a failure and, on bypass, passes the input through before it clears
// the failed flag. The dialog makes its controls in code, with a font and a child list shared by
// the whole file, so only one such dialog can be open at a time. The size warning marks the
// dependencies first and then counts the marked images.
constexpr int canceled_dialog_id = 3100;
constexpr int flag_as_error_id = 101;
constexpr int help_button_id = 102;
constexpr int bypass_and_continue_id = 103;
constexpr int canceled_help_topic = 2010;
constexpr COLORREF dialog_gray = 0x808080;

ui_font dialog_font{};
// The controls made by the current layout, kept so that a DPI change can destroy them and build
// new ones. On closing, the system destroys them with the dialog.
std::vector<HWND> dialog_children;

HWND make_push_button(HWND dialog, const char16_t *text, int id, int *x)
{
    const int s = dialog_font.spacing;
    const int width = get_text_width(text, dialog, &dialog_font) + 2 * s;
    HWND button = CreateWindowExW(0, u"button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, *x, s, width,
                                  dialog_font.button_size, dialog, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, (WPARAM)dialog_font.font, 0);
    dialog_children.push_back(button);
    *x += width + s;
    return button;
}

void layout_canceled_dialog(HWND dialog)
{
    const int s = dialog_font.spacing, b = dialog_font.button_size;
    int x = s;
    make_push_button(dialog, u"Flag as Error", flag_as_error_id, &x);
    make_push_button(dialog, u"Bypass and Continue", bypass_and_continue_id, &x);
    const char16_t *names[] = {u"Help.bmp"};
    const char16_t *tips[] = {u"Help"};
    HWND help = create_image_bar(x, s, image_bar_plain, b, 1, 1, names, tips, dialog, help_button_id);
    if (help)
        dialog_children.push_back(help);
    x += b;
    // At least 18 button sizes wide: with b = 24 that is 432, and only buttons reaching further
    // make the dialog wider.
    const int width = 18 * b > x + s ? 18 * b : x + s;
    RECT r{0, 0, width, 2 * s + b + 7};
    // Turns the client size into a window size. The adjusted left and top are no longer 0, so the
    // size is taken as differences.
    AdjustWindowRectExForDpi(&r, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR canceled_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_INITDIALOG:
    {
        // lparam is the title that show_canceled_dialog passed to DialogBoxParamW; it has to stay
        // valid only for this message.
        char16_t caption[300];
        format_text_c(caption, 300, u"%s transformation was canceled", (const char16_t *)lparam);
        SetWindowTextW(dialog, caption);
        dialog_children.clear();
        // The font comes before the layout, which measures text with it, and centering comes last
        // because it needs the final size.
        init_ui_font(dialog, &dialog_font);
        layout_canceled_dialog(dialog);
        center_window_on_frame(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == flag_as_error_id)
            EndDialog(dialog, 1);
        else if (LOWORD(wparam) == bypass_and_continue_id)
            EndDialog(dialog, 0);
        return TRUE;
    // Closing the window gives the same answer as "Flag as Error", so an image is never bypassed
    // without an explicit choice.
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case image_bar_click_message:
        if (wparam == help_button_id)
            show_help_topic(canceled_help_topic);
        return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        if (!IsIconic(dialog))
        {
            RECT r;
            GetClientRect(dialog, &r);
            FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        }
        // Runs for a minimized dialog too, since BeginPaint needs its EndPaint.
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, dialog_gray);
        // For these messages a dialog procedure returns the brush itself instead of TRUE. A stock
        // brush is not to be deleted.
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
    {
        rebuild_for_dpi(
            dialog, lparam, &dialog_font,
            []
            {
                for (HWND child : dialog_children)
                    DestroyWindow(child);
                dialog_children.clear();
            },
            [&] { layout_canceled_dialog(dialog); });
        return TRUE;
    }
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&dialog_font.font);
        dialog_children.clear();
        return TRUE;
    }
    return FALSE;
}

bool count_visitor(image *img, void *context)
{
    if (img->dependency_mark == 2 && has_size_dependency(img))
        ++*(int32_t *)context;
    return false;
}

} // namespace

int show_canceled_dialog(const char16_t *title)
{
    // The popup windows are disabled only while the modal dialog runs, so the enabling call must
    // follow on every path.
    disable_popup_windows();
    const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(canceled_dialog_id), frame_window,
                                           canceled_dialog_proc, (LPARAM)(title ? title : u""));
    enable_popup_windows();
    // A dialog that could not be shown counts as closed.
    return result == 0 ? 0 : 1;
}

uint8_t finish_cancelable_run(image *img, const pixel_buffer *working_input, uint8_t result, const char16_t *title)
{
    // The result is stored before the dialog opens; a result of 0 ends here without a question.
    img->failed = result;
    if (!result || show_canceled_dialog(title) != 0)
        return result;
    // A nonzero result means that the copy failed. The image then stays failed and is not
    // bypassed, because its output does not hold the input.
    if (copy_pixel_buffer(working_input, &img->output))
        return result;
    img->failed = 0;
    img->bypass_state = 1;
    return 0;
}

int32_t count_size_dependent_downstream(image *img)
{
    // Must come before the walk: count_visitor reads the marks this call sets.
    mark_dependencies(img);
    int32_t count = 0;
    for_each_image(count_visitor, &count);
    return count;
}

int confirm_size_dependents(image *img)
{
    if (!img || count_size_dependent_downstream(img) == 0)
        return 0;
    beep();
    const int answer = show_message_box(
        frame_window,
        u"One or more downstream images depend on the size of the current image.\n\nAfter replacing the current "
        u"image with a new image, check for any downstream transformations such as retouching tools or masks that "
        u"may not work as intended with the new image.",
        u"Alert", MB_OKCANCEL);
    // Only Cancel stops the replacement; any other answer lets it go on.
    return answer == IDCANCEL ? 1 : 0;
}
