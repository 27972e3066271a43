/*
 * Passes an image through unchanged and, while a batch runs, holds it at a small window that asks
 * what to do with the current file. run_process_or_skip copies the pixels, opens the window and
 * pumps messages until it is gone. The window procedure turns a button, a key or the close box
 * into a number left in process_or_skip_answer, then destroys the window, which ends the wait. The
 * font, brush and button handles are shared file-level state, so the code supports one such window
 * at a time.
 */
#include "scripts/batch/process_or_skip.h"

#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "foundation/window_class.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "framework/recompute.h"
#include "platform/win/win.h"
#include "platform/win/win_modal.h"

HWND process_or_skip_window = nullptr;

namespace
{
namespace process_or_skip_parts
{

constexpr COLORREF skip_silver = 0xC0C0C0;
// Used both to create the window and to work out its outer size from the client size, so the two
// must keep the same style.
constexpr DWORD skip_style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

ui_font skip_font{};
HBRUSH skip_brush = nullptr;
// Same order as the labels, positions and ids below; entries 2 and 3 are the two skip buttons that
// can be greyed.
HWND skip_buttons[4] = {};

// Lays the buttons out as two rows of two, all as wide as the longest label, and then fits the
// window round them. It relies on drop_buttons having released an earlier set, because it
// overwrites the handles and the font.
void create_process_or_skip_buttons(HWND window)
{
    init_ui_font(window, &skip_font);
    const int m = skip_font.spacing, h = skip_font.button_size;
    const char16_t *labels[4] = {u"Process current (Enter)", u"Process remaining", u"Skip to previous",
                                 u"Skip to next (Esc)"};
    int w = 0;
    for (const char16_t *label : labels)
    {
        const int tw = get_text_width(label, window, &skip_font);
        w = tw > w ? tw : w;
    }
    // With a margin of 10, a longest label of 130 and a button height of 24, w becomes 150. The
    // columns start at 10 and 170, the rows at 10 and 44, and the client area comes to 330 by 78.
    w += 2 * m;
    const int xs[4] = {m, 2 * m + w, m, 2 * m + w};
    const int ys[4] = {m, m, 2 * m + h, 2 * m + h};
    const int ids[4] = {process_current_id, process_remaining_id, skip_previous_id, skip_next_id};
    for (int i = 0; i < 4; i++)
    {
        skip_buttons[i] = CreateWindowExW(0, u"button", labels[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, xs[i], ys[i],
                                          w, h, window, (HMENU)(intptr_t)ids[i], nullptr, nullptr);
        SendMessageW(skip_buttons[i], WM_SETFONT, (WPARAM)skip_font.font, 0);
    }
    // Bit 1 of batch_position greys the way back and bit 2 the way forward, so a value of 3 greys
    // both and 0 leaves both usable.
    EnableWindow(skip_buttons[2], (batch_position & 1) == 0);
    EnableWindow(skip_buttons[3], (batch_position & 2) == 0);
    RECT r{0, 0, 3 * m + 2 * w, 3 * m + 2 * h};
    AdjustWindowRectExForDpi(&r, skip_style, FALSE, WS_EX_APPWINDOW, GetDpiForWindow(window));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Also runs from WM_DESTROY, when the buttons may still exist, hence the IsWindow test. Clearing
// each handle makes a second call harmless. The font goes last, after the buttons that draw with
// it.
void drop_buttons()
{
    for (HWND &button : skip_buttons)
    {
        if (button && IsWindow(button))
            DestroyWindow(button);
        button = nullptr;
    }
    delete_gdi_object((HGDIOBJ *)&skip_font.font);
}

void answer_skip(HWND window, int choice)
{
    // The answer must be stored before the window goes, since its destruction is what lets
    // run_process_or_skip return.
    process_or_skip_answer = choice;
    DestroyWindow(window);
}

} // namespace process_or_skip_parts
} // namespace

using namespace process_or_skip_parts;

LRESULT process_or_skip_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        process_or_skip_window = window;
        skip_brush = CreateSolidBrush(skip_silver);
        create_process_or_skip_buttons(window);
        // Centred after the buttons are made, because the window is created at 100 by 100 and gets
        // its real size there.
        center_window_on_frame(window);
        // The window itself takes the focus, so that Enter and Esc arrive here as WM_CHAR and not
        // at a button.
        SetFocus(window);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case process_current_id: answer_skip(window, 0); return 0;
        case process_remaining_id: answer_skip(window, 4); return 0;
        case skip_previous_id: answer_skip(window, 2); return 0;
        case skip_next_id: answer_skip(window, 1); return 0;
        default: break;
        }
        return 0;
    case WM_CHAR:
        // Esc skips to the next file also when that button is greyed: the batch loop then
        // processes the same file again.
        if (wparam == VK_RETURN)
            answer_skip(window, 0);
        else if (wparam == VK_ESCAPE)
            answer_skip(window, 1);
        return 0;
    case WM_CLOSE: answer_skip(window, 1); return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, skip_silver);
        // The system paints with this brush but does not own it, so it has to live until
        // WM_DESTROY.
        return (LRESULT)skip_brush;
    case WM_DPICHANGED:
        // The old font and buttons are released first; the new ones are measured and sized for the
        // new DPI.
        drop_buttons();
        create_process_or_skip_buttons(window);
        return 0;
    case WM_DESTROY:
        drop_buttons();
        delete_gdi_object((HGDIOBJ *)&skip_brush);
        process_or_skip_window = nullptr;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

static void wait_for_skip_answer(HWND window)
{
    // Waits for messages instead of polling: the thread sleeps until the user acts, and a
    // Terminate click is a message too.
    person_wait waiting;
    MSG msg;
    while (IsWindow(window))
    {
        // Checked before each wait, as the message just dispatched may have set it. The window
        // then closes without an answer, which leaves the 0 set before it opened.
        if (batch_stop_request)
        {
            DestroyWindow(window);
            break;
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
        {
            // GetMessageW has taken the WM_QUIT off the queue, so it is posted again for the outer
            // message loop to end on. A result of -1 is an error and just closes the window.
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            DestroyWindow(window);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

uint8_t run_process_or_skip(image *input, image *output, int, char16_t **)
{
    const uint8_t result = input ? (copy_pixel_buffer(&input->output, &output->output) ? 1 : 0) : 1;
    // Answer 4, process remaining, stays in place after its window closes, so later runs return
    // here without asking.
    if (!batch_running || process_or_skip_answer == 4)
        return result;
    // Preset to 0, process current, which holds if the window cannot be created or closes without
    // an answer.
    process_or_skip_answer = 0;
    disable_popup_windows();
    select_image(output);
    register_window_class({.name = u"skip",
                           .proc = process_or_skip_window_proc,
                           .background = GRAY_BRUSH,
                           .extra_bytes = 8});
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, u"skip", u"Process or Skip", skip_style, 0, 0, 100, 100,
                                  frame_window, nullptr, nullptr, nullptr);
    if (window)
        wait_for_skip_answer(window);
    enable_popup_windows();
    return result;
}

// Inserts the step after the given image with a copy of the effective image's pixels, so that it
// has a picture before anything downstream is recomputed. Returns 1 when the insertion fails; a
// null image is simply ignored.
uint8_t open_process_or_skip(image *img, int, char16_t **)
{
    if (!img)
        return 0;
    image *step = nullptr;
    if (insert_image_after(&step, img, 0, 0, 0, 0, bypass_active, u"Process or Skip"))
        return 1;
    copy_pixel_buffer(&get_effective_image(img)->output, &step->output);
    notify_image_changed(step, true);
    replace_text(&step->command_line, u"process_or_skip");
    select_image(step);
    set_display_mode(step, 1);
    recompute_downstream(step);
    return 0;
}
