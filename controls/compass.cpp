/*
 * Runs the dial window: compass_proc keeps a heap-allocated state from WM_CREATE to WM_DESTROY,
 * and the needle angle in it is what picture, text and messages are derived from. A drag sets the
 * angle from the mouse, rewrites the edit field and reports to the parent; typed text goes the
 * other way, waiting for a timer or Enter before apply_text evaluates it. Two flags keep these
 * paths apart, one for edit changes made by the code itself and one for typed text not yet
 * applied.
 */
#include "controls/compass.h"

#include <cmath>
#include <numbers>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "controls/field_focus.h"
#include "controls/marker_drawing.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/window_class.h"
#include "platform/win/win.h"

namespace
{

const char16_t compass_class[] = u"compass";
constexpr double units_per_radian = compass_full_turn / (2 * std::numbers::pi);

// The needle angle grows clockwise because screen y points down, hence the sign change to
// counter-clockwise degrees. The loops bring the result into -180..180: a needle pointing up at 3
// pi / 2 gives -270 and then 90.
void set_compass_text(compass *c)
{
    double degrees = -c->angle * 180 / std::numbers::pi;
    while (degrees > 180)
        degrees -= 360;
    while (degrees < -180)
        degrees += 360;
    char16_t text[64];
    format_text(text, u"%2zf", degrees);
    // The edit reports EN_UPDATE to compass_proc from inside SetWindowTextW, so the flag has to be
    // up before the call. Otherwise the rewrite would count as typing and start the delay timer.
    c->text_set_by_program = 1;
    SetWindowTextW(c->edit, text);
    // An edit that sends no change for an equal text must not leave the flag standing.
    c->text_set_by_program = 0;
}

// Timer and flag are dropped together. Callers do this before apply_text so that the same text is
// not applied twice.
void stop_pending(HWND hwnd, compass *c)
{
    if (c->text_pending)
    {
        KillTimer(hwnd, compass_text_timer);
        c->text_pending = 0;
    }
}

// True when the text is refused (with the message shown).
bool apply_text(HWND hwnd, compass *c)
{
    char16_t text[255] = {};
    GetWindowTextW(c->edit, text, 255);
    double value = 0;
    // eval_expression returns true for text it cannot evaluate. The field then goes back to the
    // angle still held, and the parent hears nothing.
    if (eval_expression(text, &value))
    {
        report_error(u"Illegal angle: %s", text);
        set_compass_text(c);
        return true;
    }
    c->angle = -value * std::numbers::pi / 180;
    const int u = compass_units_of_angle(c->angle);
    // The remainder keeps its sign: typing 90 gives an angle of -pi / 2, which is -5004 units, and
    // the parent receives that.
    SendMessageW(GetParent(hwnd), compass_changed_message, (WPARAM)c->control_id, (LPARAM)(u % compass_full_turn));
    InvalidateRect(hwnd, nullptr, FALSE);
    return false;
}

// Turns a mouse position into a needle angle in 0..2 pi, then updates text, parent and picture in
// that order. A press exactly on the centre gives 0, pointing right.
void drag_compass_to(HWND hwnd, compass *c, int x, int y, bool snap)
{
    const int dx = x - c->center_x, dy = y - c->center_y;
    double angle = dx == 0 && dy == 0 ? 0 : std::atan2((double)dy, (double)dx);
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    if (snap)
    {
        double snapped = 0;
        // Snaps to the multiple of 15 degrees within 7.5 degrees. Angles close to 0 or to a full
        // turn match no i and leave snapped at 0: 100 degrees becomes 105, 355 becomes 0.
        for (int i = 1; i <= 23; i++)
        {
            if (std::fabs(angle - i * std::numbers::pi / 12) <= std::numbers::pi / 24)
            {
                snapped = i * std::numbers::pi / 12;
                break;
            }
        }
        angle = snapped;
    }
    c->angle = angle;
    int u = compass_units_of_angle(angle) % compass_full_turn;
    // Angles below a quarter turn lie before the zero at the bottom and come out negative;
    // pointing right is -2502 and is sent as 7506.
    if (u < 0)
        u += compass_full_turn;
    set_compass_text(c);
    SendMessageW(GetParent(hwnd), compass_dragged_message, (WPARAM)c->control_id, (LPARAM)u);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void paint_compass(HWND hwnd, compass *c)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int r = std::max(1, round_to_int(c->radius));
    const int cx = c->center_x, cy = c->center_y;

    HPEN black = CreatePen(PS_SOLID, 1, 0x000000);
    HBRUSH grey = CreateSolidBrush(0x808080);
    HBRUSH light = CreateSolidBrush(0xC0C0C0);
    HGDIOBJ old_pen = SelectObject(dc, black);
    HGDIOBJ old_brush = SelectObject(dc, grey);
    Rectangle(dc, 0, 0, rc.right, rc.bottom);

    SelectObject(dc, light);
    // 0.707 is the cosine of 45 degrees, so b is the offset at which the diagonal rays meet the
    // circle.
    const int b = round_to_int(0.707 * c->radius);
    draw_line(dc, cx - r, cy, 0, cy);
    draw_line(dc, cx + r, cy, rc.right, cy);
    draw_line(dc, cx, cy - r, cx, 0);
    draw_line(dc, cx, cy + r, cx, rc.bottom);
    draw_line(dc, cx - b, cy - b, 0, 0);
    draw_line(dc, cx + b, cy - b, rc.right, 0);
    draw_line(dc, cx - b, cy + b, 0, rc.bottom);
    draw_line(dc, cx + b, cy + b, rc.right, rc.bottom);
    // Ellipse leaves out its right and bottom edges, so the extra pixel keeps the circle centred
    // on cx, cy.
    Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);

    // The control-point marker at the centre.
    const int m = std::max(2, c->font.text_height / 4);
    Ellipse(dc, cx - m, cy - m, cx + m + 1, cy + m + 1);

    HPEN needle = CreatePen(PS_SOLID, 3, 0x000000);
    SelectObject(dc, needle);
    const int tx = cx + round_to_int(std::cos(c->angle) * c->radius);
    const int ty = cy + round_to_int(std::sin(c->angle) * c->radius);
    draw_line(dc, cx, cy, tx, ty);
    // The arrow head is a triangle whose two sides run back from the tip, 25 degrees either side
    // of the needle.
    const double head = 2.5 * m, spread = 25 * std::numbers::pi / 180;
    const int ax = tx - round_to_int(std::cos(c->angle + spread) * head);
    const int ay = ty - round_to_int(std::sin(c->angle + spread) * head);
    const int bx = tx - round_to_int(std::cos(c->angle - spread) * head);
    const int by = ty - round_to_int(std::sin(c->angle - spread) * head);
    draw_line(dc, tx, ty, ax, ay);
    draw_line(dc, tx, ty, bx, by);
    draw_line(dc, ax, ay, bx, by);

    // The old pen and brush go back first, since GDI objects must not be deleted while selected in
    // a device context.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(needle);
    DeleteObject(black);
    DeleteObject(grey);
    DeleteObject(light);
    EndPaint(hwnd, &ps);
}

LRESULT compass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    compass *c = get_window_state<compass>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        c = (compass *)std::calloc(1, sizeof(compass));
        if (!c)
            return -1;
        init_ui_font(hwnd, &c->font);
        // For a child window the hMenu slot carries the control id.
        c->control_id = (int)(intptr_t)cs->hMenu;
        RECT rc;
        GetClientRect(hwnd, &rc);
        c->center_x = rc.right / 2;
        c->center_y = rc.bottom / 2;
        c->radius = 0.4 * std::min(rc.right, rc.bottom);
        set_window_state(hwnd, c);
        const int w = get_text_width(u"-999.9999", hwnd, &c->font);
        const int h = c->font.line_height;
        // Raised before the edit exists, so an update reported during its creation is not taken
        // for typing.
        c->text_set_by_program = 1;
        c->edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_CENTER, c->center_x - w / 2,
                                  c->center_y - h / 2, w, h, hwnd, (HMENU)(intptr_t)compass_edit_id,
                                  GetModuleHandleW(nullptr), nullptr);
        if (c->edit)
            SendMessageW(c->edit, WM_SETFONT, (WPARAM)c->font.font, FALSE);
        set_compass_text(c);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            // Typed text still waiting is dropped.
            stop_pending(hwnd, c);
            // ReleaseCapture sends WM_CAPTURECHANGED back here at once, so the state has to be
            // alive still and is freed only afterwards.
            if (c->dragging)
                ReleaseCapture();
            delete_gdi_object(&c->font.font);
            std::free(c);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_compass(hwnd, c);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (c && LOWORD(wparam) == compass_edit_id && HIWORD(wparam) == EN_UPDATE)
        {
            if (c->text_set_by_program)
                c->text_set_by_program = 0;
            else
            {
                // A further keystroke restarts the delay, so the text is applied once typing has
                // paused for preferences.text_delay milliseconds.
                KillTimer(hwnd, compass_text_timer);
                SetTimer(hwnd, compass_text_timer, (UINT)preferences.text_delay, nullptr);
                c->text_pending = 1;
            }
        }
        return 0;
    case WM_TIMER:
        if (c && wparam == compass_text_timer)
        {
            stop_pending(hwnd, c);
            apply_text(hwnd, c);
        }
        return 0;
    case WM_CHAR:
        // Enter takes the angle typed first; a refused one keeps the window open to mend it.
        if (c && wparam == 13 && c->text_pending)
        {
            stop_pending(hwnd, c);
            if (apply_text(hwnd, c))
                return 0;
        }
        if (pass_enter_and_escape(hwnd, wparam, lparam))
            return 0;
        break;
    case WM_LBUTTONDOWN:
        if (c)
        {
            c->dragging = 1;
            SetCapture(hwnd);
            drag_compass_to(hwnd, c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam),
                            (wparam & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0);
        }
        return 0;
    case WM_MOUSEMOVE:
        // The int16_t casts keep positions left of or above the window negative, which a captured
        // mouse can report.
        if (c && c->dragging)
            drag_compass_to(hwnd, c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam),
                            (wparam & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0);
        return 0;
    case WM_LBUTTONUP:
        if (c && c->dragging)
        {
            // Cleared before ReleaseCapture so that the WM_CAPTURECHANGED it sends finds no drag
            // to end.
            c->dragging = 0;
            ReleaseCapture();
            // Unlike the drag message this one keeps the sign: pointing right is reported as
            // -2502.
            const int u = compass_units_of_angle(c->angle);
            SendMessageW(GetParent(hwnd), compass_changed_message, (WPARAM)c->control_id,
                         (LPARAM)(u % compass_full_turn));
        }
        return 0;
    case WM_CAPTURECHANGED:
        // A capture taken away ends the drag without a release report.
        if (c && c->dragging && (HWND)lparam != hwnd)
            c->dragging = 0;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

int compass_units_of_angle(double angle)
{
    return round_to_int((angle - std::numbers::pi / 2) * units_per_radian);
}

HWND create_compass_control(int x, int y, int width, int height, HWND parent, int control_id)
{
    register_window_class(
        {.name = compass_class, .proc = compass_proc, .style = CS_HREDRAW | CS_VREDRAW, .background = WHITE_BRUSH});
    return CreateWindowExW(0, compass_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), nullptr);
}

compass *get_compass_state(HWND control)
{
    return get_window_state<compass>(control, compass_class);
}

void set_compass_angle(HWND control, int units)
{
    compass *c = get_compass_state(control);
    if (!c)
        return;
    // Inverse of compass_units_of_angle: 0 gives pi / 2 (down), 2502 gives pi (left). The angle
    // may pass a full turn, which the loops in set_compass_text take up.
    c->angle = units * 2 * std::numbers::pi / compass_full_turn + std::numbers::pi / 2;
    set_compass_text(c);
    InvalidateRect(control, nullptr, TRUE);
}
