/*
 * Implements two child window classes that paint a label beside a standard edit box: a whole
 * number with up and down arrows and a range, and a plain text field. Each window allocates its
 * state in WM_CREATE, finds it again through get_window_state and frees it in WM_DESTROY. A typed
 * number waits for a timer, but an arrow click, Enter or reading the value commits it sooner; the
 * text field reports edits to its parent at once. Text set by the program raises a flag around the
 * call, so that the edit box's own notification is not mistaken for typing.
 */
#include "controls/integer_field.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/control_messages.h"
#include "controls/field_focus.h"
#include "controls/interface_bitmaps.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "foundation/window_helpers.h"
#include "image/buffer_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t integer_class[] = u"integer";
const char16_t pedit_class[] = u"pedit";

// Passed by pointer through CreateWindowExW and read during WM_CREATE. It sits on the creator's
// stack, so the window procedure copies what it needs, the label text included, and must not keep
// the pointer.
struct integer_create_data
{
    const char16_t *label;
    int edit_width;
    int value;
    int minimum;
    int maximum;
    int control_id;
};

struct pedit_create_data
{
    const char16_t *label;
    const char16_t *initial_text;
    int edit_width;
    int maximum_length;
    int control_id;
};

void register_field_class(const char16_t *name, WNDPROC proc)
{
    register_window_class({.name = name, .proc = proc, .style = CS_HREDRAW | CS_VREDRAW, .background = GRAY_BRUSH});
}

// The label's width plus the gap after it, or 0 for a null or empty label, which puts the edit box
// at the left edge. The creating function sizes the window with it and WM_CREATE places the edit
// box with it, so both must measure alike.
int measure_field_label(const char16_t *label, HWND window, const ui_font *font)
{
    return label && label[0] ? get_text_width(label, window, font) + font->spacing : 0;
}

// The id travels in the menu argument, as usual for child windows, and comes back in the low word
// of WM_COMMAND, where the procedures compare it.
HWND create_edit_child(HWND parent, int id, int x, int width, int height, const char16_t *text, HFONT font)
{
    HWND edit = CreateWindowExW(0, u"edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x, 0, width,
                                height, parent, (HMENU)(intptr_t)id, GetModuleHandleW(nullptr), nullptr);
    if (edit)
        SendMessageW(edit, WM_SETFONT, (WPARAM)font, FALSE);
    return edit;
}

// Shared by both WM_PAINT handlers; the text field passes a null bitmap because it has no arrows.
// The previous font goes back into the device context before painting ends, so the control's font
// is free to be deleted later.
void paint_label(HWND hwnd, const char16_t *label, int label_width, const ui_font *font, UINT extra_format,
                 const pixel_buffer *bitmap, int bitmap_x)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HGDIOBJ old_font = SelectObject(dc, font->font);
    SetTextColor(dc, 0x000000);
    SetBkColor(dc, 0x808080);
    SetBkMode(dc, TRANSPARENT);
    RECT rc = {0, 1, label_width, font->button_size - 1};
    if (label_width > 0)
        DrawTextW(dc, label, -1, &rc, DT_SINGLELINE | DT_VCENTER | extra_format);
    SelectObject(dc, old_font);

    // The arrow bitmap as it was read; a missing one is not drawn.
    if (bitmap && bitmap->type == pixel_type_gray8)
        draw_gray8_buffer(dc, bitmap, bitmap_x, 1);
    else if (bitmap && bitmap->type == pixel_type_rgb24)
        draw_rgb24_buffer(dc, bitmap, bitmap_x, 1);
    EndPaint(hwnd, &ps);
}

// Answers the WM_CTLCOLOR messages, whose wparam is the device context. The text background
// 0xC0C0C0 is the colour of the light gray stock brush that fills the rest of the box, so no seam
// shows around the letters; a stock brush needs no deleting.
LRESULT edit_colors(WPARAM wparam)
{
    HDC dc = (HDC)wparam;
    SetTextColor(dc, 0x000000);
    SetBkColor(dc, 0xC0C0C0);
    return (LRESULT)GetStockObject(LTGRAY_BRUSH);
}

// ---------------------------------------------------------------------------------------------
// Integer control

void set_edit_number(integer_control *c, int value)
{
    char16_t text[16];
    format_int(value, text);
    c->committing = 1;
    SetWindowTextW(c->edit, text);
    c->committing = 0;
}

// Cancels a waiting commit without reading the text. Timer and text_pending go together: the flag
// is set where the timer is started and cleared where it is stopped.
void integer_field_stop_pending(HWND hwnd, integer_control *c)
{
    if (c->text_pending)
    {
        KillTimer(hwnd, integer_text_timer);
        c->text_pending = 0;
    }
}

// Turns the typed text into the value. With a range of 1 to 100, typing 250 stores 100 and
// rewrites the box; if the value was already 100, the box is still corrected but the parent hears
// nothing.
void commit_text(integer_control *c)
{
    char16_t text[10] = {};
    GetWindowTextW(c->edit, text, 10);
    int number = 0;
    // A nonzero result from parse_int means failure here.
    if (parse_int(text, &number))
    {
        // Not a whole number: show the last valid value again.
        set_edit_number(c, c->value);
        return;
    }
    if (number < c->minimum || number > c->maximum)
    {
        number = number < c->minimum ? c->minimum : c->maximum;
        set_edit_number(c, number);
    }
    if (number != c->value)
    {
        // Stored before the messages go out, so a parent that reads the control from its handler
        // gets the new number.
        c->value = number;
        SendMessageW(c->parent, control_clicked_message, 0, 0);
        SendMessageW(c->parent, integer_changed_message, (WPARAM)c->control_id, (LPARAM)c->value);
    }
}

// Takes typed text now instead of waiting for the timer. The pending state is cleared before
// commit_text, so a parent that reads the value while handling the change does not commit a second
// time.
void commit_pending(HWND hwnd, integer_control *c)
{
    if (!c->text_pending)
        return;
    integer_field_stop_pending(hwnd, c);
    commit_text(c);
}

// Tells the parent about a click anywhere on the control, then steps the value if the point lies
// on the arrows.
void arrow_press(HWND hwnd, integer_control *c, int x, int y)
{
    SendMessageW(c->parent, control_clicked_message, 0, 0);
    const int size = c->font.button_size;
    if (x < c->arrows_x || x > c->arrows_x + size || y < 1 || y > size)
        return;
    // The step must start from what the box shows: with value 5 and 12 just typed, the up arrow
    // gives 13, not 6. The parent then receives two changes, 12 and 13.
    commit_pending(hwnd, c);
    // The lower half counts down: with size 20, y from 1 to 10 is up and 11 to 20 is down. The
    // braces below are needed, or the else would bind to the minimum test.
    if (y > size / 2)
    {
        if (c->value > c->minimum)
            c->value--;
    }
    else if (c->value < c->maximum)
        c->value++;
    set_edit_number(c, c->value);
    SendMessageW(c->parent, integer_changed_message, (WPARAM)c->control_id, (LPARAM)c->value);
}

// The state is null until WM_CREATE has stored it and again after WM_DESTROY, so the handlers test
// c before using it.
LRESULT integer_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    integer_control *c = get_window_state<integer_control>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const integer_create_data *data = (const integer_create_data *)((const CREATESTRUCTW *)lparam)->lpCreateParams;
        c = (integer_control *)std::calloc(1, sizeof(integer_control));
        // Returning -1 makes Windows abandon the creation, and CreateWindowExW then gives the
        // caller null.
        if (!c)
            return -1;
        init_ui_font(hwnd, &c->font);
        c->control_id = data->control_id;
        c->minimum = data->minimum;
        c->maximum = data->maximum;
        c->value = data->value;
        copy_text(data->label ? data->label : u"", c->label, 80);
        c->label_width = measure_field_label(c->label, hwnd, &c->font);
        c->edit_width = data->edit_width;
        c->parent = GetParent(hwnd);
        c->arrows_x = c->label_width + c->edit_width;
        // Stored before the edit box is created, so that notifications sent during its creation
        // find the state with committing set.
        set_window_state(hwnd, c);
        char16_t text[16];
        format_int(c->value, text);
        c->committing = 1;
        // The box is one pixel wider than edit_width and so ends at arrows_x + 1, exactly where
        // WM_PAINT draws the arrows.
        c->edit = create_edit_child(hwnd, integer_edit_id, c->label_width, c->edit_width + 1, c->font.button_size, text,
                                    c->font.font);
        c->committing = 0;
        // Two pixels less than the button size, since the bitmap is drawn one pixel down and
        // leaves one free below.
        load_ui_bitmap(&c->arrows, u"Up Down.bmp", c->font.button_size - 2, c->font.button_size - 2);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            // Typed text still waiting is dropped.
            integer_field_stop_pending(hwnd, c);
            free_pixel_buffer(&c->arrows);
            delete_gdi_object(&c->font.font);
            std::free(c);
            // Clears the window's pointer to the freed block, so messages that arrive later in the
            // destruction see no state.
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_label(hwnd, c->label, c->label_width, &c->font, 0, &c->arrows, c->arrows_x + 1);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (c && LOWORD(wparam) == integer_edit_id && HIWORD(wparam) == EN_UPDATE && !c->committing)
        {
            // Restarting the timer on every edit means the commit happens after a pause of
            // text_delay milliseconds, not in the middle of a number.
            KillTimer(hwnd, integer_text_timer);
            SetTimer(hwnd, integer_text_timer, (UINT)preferences.text_delay, nullptr);
            c->text_pending = 1;
        }
        return 0;
    case WM_TIMER:
        if (c && wparam == integer_text_timer)
        {
            // Windows timers repeat until killed, so this one is stopped before the single commit.
            KillTimer(hwnd, integer_text_timer);
            c->text_pending = 0;
            commit_text(c);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (c)
            arrow_press(hwnd, c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_SETFOCUS:
        if (c && c->edit)
            focus_and_select_all(c->edit);
        return 0;
    case WM_CHAR:
        // Enter takes the number typed before the window answers it.
        if (c && wparam == 13)
            commit_pending(hwnd, c);
        if (pass_enter_and_escape(hwnd, wparam, lparam))
            return 0;
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: return edit_colors(wparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// Pedit control

LRESULT pedit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    pedit_control *c = get_window_state<pedit_control>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const pedit_create_data *data = (const pedit_create_data *)((const CREATESTRUCTW *)lparam)->lpCreateParams;
        c = (pedit_control *)std::calloc(1, sizeof(pedit_control));
        if (!c)
            return -1;
        init_ui_font(hwnd, &c->font);
        c->control_id = data->control_id;
        c->maximum_length = data->maximum_length;
        copy_text(data->label ? data->label : u"", c->label, 255);
        copy_text(data->initial_text ? data->initial_text : u"", c->initial_text, 255);
        c->label_width = measure_field_label(c->label, hwnd, &c->font);
        c->edit_width = data->edit_width;
        c->parent = GetParent(hwnd);
        set_window_state(hwnd, c);
        // The creation text is the program's own, not a change to report.
        c->text_set_by_program = 1;
        c->edit = create_edit_child(hwnd, pedit_edit_id, c->label_width, c->edit_width, c->font.button_size,
                                    c->initial_text, c->font.font);
        c->text_set_by_program = 0;
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            delete_gdi_object(&c->font.font);
            std::free(c);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (c && c->edit)
        {
            RECT rc;
            GetClientRect(hwnd, &rc);
            // The label keeps its width and the edit box takes whatever remains of the resized
            // window.
            c->edit_width = rc.right - c->label_width;
            MoveWindow(c->edit, c->label_width, 0, c->edit_width, c->font.button_size, TRUE);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_label(hwnd, c->label, c->label_width, &c->font, DT_NOPREFIX, nullptr, 0);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (c && LOWORD(wparam) == pedit_edit_id && HIWORD(wparam) == EN_UPDATE)
        {
            // The first update after a program change uses up the flag; an update that finds it
            // clear is the user's typing. The changed message carries just the control id, so the
            // parent has to fetch the text itself.
            if (c->text_set_by_program)
                c->text_set_by_program = 0;
            else
            {
                SendMessageW(c->parent, control_clicked_message, 0, 0);
                SendMessageW(c->parent, pedit_changed_message, (WPARAM)c->control_id, 0);
            }
        }
        return 0;
    case WM_SETFOCUS:
        if (c && c->edit)
            focus_and_select_all(c->edit);
        return 0;
    case WM_CHAR:
        if (pass_enter_and_escape(hwnd, wparam, lparam))
            return 0;
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX: return edit_colors(wparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Measures with a temporary font made for the parent, because the control's window does not exist
// yet; WM_CREATE then makes its own.
HWND create_integer_control(int x, int y, int edit_width, HWND parent, const char16_t *label, int value, int minimum,
                            int maximum, int control_id)
{
    register_field_class(integer_class, integer_proc);
    ui_font font;
    init_ui_font(parent, &font);
    const int label_width = measure_field_label(label, parent, &font);
    // With a measured label of 40, spacing 6, edit width 50 and button size 20 the width is 112.
    // The arrows start at 40 + 50 + 1 = 91 and are 18 wide, ending at 109, so they fit.
    const int width = label_width + font.spacing + edit_width + font.button_size - 4;
    const int height = font.button_size;
    delete_gdi_object(&font.font);
    integer_create_data data{label, edit_width, value, minimum, maximum, control_id};
    return CreateWindowExW(0, integer_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
}

integer_control *get_integer_control_state(HWND control)
{
    return get_window_state<integer_control>(control, integer_class);
}

// Reading is not passive: typed text still waiting is committed first, which can send change
// messages to the parent before this returns. Without a control state the result is 0.
int get_integer_control_value(HWND control)
{
    integer_control *c = get_integer_control_state(control);
    if (!c)
        return 0;
    commit_pending(control, c);
    return c->value;
}

// Refreshes the caller's copy and tells whether it differed. If the copy is 5 and 8 is waiting in
// the box, the 8 is committed, stored in the copy and true returned; without a control state the
// copy is left alone.
bool fetch_integer_control_value(HWND control, int *value)
{
    integer_control *c = get_integer_control_state(control);
    if (!c)
        return false;
    commit_pending(control, c);
    const bool changed = *value != c->value;
    *value = c->value;
    return changed;
}

// Clamps to the control's range and updates the box without notifying the parent, so it can be
// called from the parent's own change handler without looping.
void set_integer_control_value(HWND control, int value)
{
    integer_control *c = get_integer_control_state(control);
    if (!c)
        return;
    // The value set replaces any typed text still waiting.
    integer_field_stop_pending(control, c);
    c->value = value < c->minimum ? c->minimum : value > c->maximum ? c->maximum : value;
    set_edit_number(c, c->value);
}

HWND create_pedit(int x, int y, int edit_width, HWND parent, const char16_t *label, const char16_t *initial_text,
                  int maximum_length, int control_id)
{
    register_field_class(pedit_class, pedit_proc);
    ui_font font;
    init_ui_font(parent, &font);
    // No arrows here, so the window is just the label and the edit box.
    const int width = measure_field_label(label, parent, &font) + edit_width;
    const int height = font.button_size;
    delete_gdi_object(&font.font);
    pedit_create_data data{label, initial_text, edit_width, maximum_length, control_id};
    return CreateWindowExW(0, pedit_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
}

pedit_control *get_pedit_state(HWND control)
{
    return get_window_state<pedit_control>(control, pedit_class);
}

// n counts the terminator, so at most n - 1 characters are returned. If there is no control state
// the buffer stays untouched, and the caller should have set it beforehand.
void get_pedit_text(HWND control, char16_t *buffer, int n)
{
    const pedit_control *c = get_pedit_state(control);
    if (!c || n <= 0)
        return;
    buffer[0] = 0;
    GetWindowTextW(c->edit, buffer, n);
}

// Replaces the text without a change message to the parent. The flag has to be up before
// SetWindowTextW, because the notification arrives inside that call.
void set_pedit_text(HWND control, const char16_t *text)
{
    pedit_control *c = get_pedit_state(control);
    if (!c)
        return;
    c->text_set_by_program = 1;
    SetWindowTextW(c->edit, text);
    // The edit child reports the change while the text is set; should it not (same text), the
    // flag must not swallow the user's next keystroke.
    c->text_set_by_program = 0;
}
