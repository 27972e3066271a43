// The colour line control: layout, painting, mouse editing, menus, files and the probe.
#include "controls/colorline_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "controls/color_select.h"
#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "image/bit_depth.h"
#include "image/buffer_drawing.h"
#include "image/color_models.h"
#include "platform/win/win.h"

namespace
{

// Runs a child window that edits a gradient: it paints stops, a colour strip and segment boxes,
// and turns mouse, menu, picker and probe messages into edits of one colorline_record. The window
// procedure keeps a heap state from WM_CREATE to WM_DESTROY and hands it to the helpers. User
// edits change the record and end in changed_line, which repaints and tells the parent, while the
// exported setters just invalidate. Entry s of transition and path belongs to the segment from
// stop s to s + 1. Open pickers are tied to stops by index, so inserting or removing a stop also
// shifts and renumbers their slots.
const char16_t colorline_class[] = u"Colorline";
constexpr UINT colorline_activate_message = WM_APP + 0x27;

// SendMessageW is synchronous, so the parent may read the line back before this returns. The
// record must therefore be complete before the call.
void notify_line(colorline_control *c)
{
    SendMessageW(c->parent, colorline_changed_message, (WPARAM)c->id, 0);
}

// UpdateWindow paints at once instead of waiting for the queue to drain, which keeps the strip in
// step with a drag. The erase flag is FALSE because paint_line fills the whole client area itself.
void repaint_line(colorline_control *c)
{
    InvalidateRect(c->window, nullptr, FALSE);
    UpdateWindow(c->window);
}

// Final step of an edit. Painting comes first, so the new strip is already on screen while the
// parent does its own work in the notification.
void changed_line(colorline_control *c)
{
    repaint_line(c);
    notify_line(c);
}

int colorline_client_height(const colorline_control *c)
{
    RECT r;
    GetClientRect(c->window, &r);
    return r.bottom;
}

// Position of stop i in strip pixels.
int line_stop_pixel(const colorline_control *c, int i)
{
    // Positions are fractions of the strip width: 0.25 on a 557 pixel strip gives 139.25, drawn at
    // pixel 139. The left margin is not included, so painting adds font.spacing and mouse code
    // subtracts it.
    return round_to_int(c->strip_width * c->line.position[i]);
}

// Renames the picker in slot j after it moved there. The id matters more than the title: the
// picker reports colour changes and closing by index, so a stale id would edit or clear another
// stop. Titles count from 1, so slot 2 reads "Color 3".
void retitle_line_picker(colorline_control *c, int j)
{
    if (!c->pickers[j])
        return;
    char16_t title[32];
    format_text(title, 32, u"Color %d", j + 1);
    SetWindowTextW(c->pickers[j], title);
    set_color_select_id(c->pickers[j], j);
}

// Goes through all 256 slots rather than line.count, so a picker is closed even when the line has
// become shorter than its index.
void close_line_pickers(colorline_control *c)
{
    for (int i = 0; i < 256; ++i)
        if (c->pickers[i])
        {
            // The slot is emptied before the window is destroyed, so code that runs during the
            // destruction no longer finds the dying handle here.
            HWND picker = c->pickers[i];
            c->pickers[i] = nullptr;
            DestroyWindow(picker);
        }
}

// Returns the index of the segment holding strip pixel x, or -1 when x lies left of the first stop
// or right of the last. Both ends are inclusive and the first match wins, so a pixel exactly on an
// interior stop belongs to the segment on its left.
int find_line_segment(const colorline_control *c, int x)
{
    for (int a = 0; a + 1 < c->line.count; ++a)
        if (c->strip_width * c->line.position[a] <= x && x <= c->strip_width * c->line.position[a + 1])
            return a;
    return -1;
}

// Inserts a stop at strip pixel x with the colour the gradient already has there. Returns false
// and changes nothing when the record is full, x is on or beyond a strip end, or no segment covers
// x; callers notify only on true.
bool add_line_stop(colorline_control *c, int x)
{
    colorline_record &l = c->line;
    if (l.count >= 256 || x <= 0 || x >= c->strip_width)
        return false;
    const int a = find_line_segment(c, x);
    if (a < 0)
        return false;
    int r, g, b;
    // The colour must be read before the arrays shift, because the interpolation uses segment a
    // and its two end stops as they stand.
    interpolate_colorline8(&l, c->strip_width, x, a, &r, &g, &b);
    // Runs from the top down so that no entry is overwritten before it is copied. With 3 stops and
    // a = 0, stop 2 moves to 3, then stop 1 to 2, leaving slot 1 free.
    for (int j = l.count; j > a + 1; --j)
    {
        l.position[j] = l.position[j - 1];
        std::memcpy(l.color[j], l.color[j - 1], sizeof l.color[j]);
        c->pickers[j] = c->pickers[j - 1];
        retitle_line_picker(c, j);
    }
    // There is one segment fewer than stops, so this loop starts one lower than the stop loop.
    // With 3 stops and a = 0, segment 1 moves to 2.
    for (int s = l.count - 1; s > a + 1; --s)
    {
        l.transition[s] = l.transition[s - 1];
        l.path[s] = l.path[s - 1];
    }
    l.position[a + 1] = double(x) / c->strip_width;
    l.color[a + 1][0] = r;
    l.color[a + 1][1] = g;
    l.color[a + 1][2] = b;
    // The old picker handle was copied one slot up, so it must be cleared here or two stops would
    // share one window.
    c->pickers[a + 1] = nullptr;
    // The left half of the split segment keeps its own settings in entry a. The new right half
    // starts with 3 and 5, which the segment menu lists as "Line" and "RGB".
    l.transition[a + 1] = 3;
    l.path[a + 1] = 5;
    l.count++;
    return true;
}

// Removes interior stop k; the end stops and a line of two stops are left alone. The segment to
// the left keeps its transition and path and now reaches to the next stop, while the settings of
// segment k are dropped.
void remove_line_stop(colorline_control *c, int k)
{
    colorline_record &l = c->line;
    if (l.count <= 2 || k <= 0 || k >= l.count - 1)
        return;
    // The picker goes before the shift. A closing message carrying index k would otherwise clear
    // the slot after the next stop's picker had moved into it.
    if (c->pickers[k])
    {
        HWND picker = c->pickers[k];
        c->pickers[k] = nullptr;
        DestroyWindow(picker);
    }
    for (int j = k; j < l.count - 1; ++j)
    {
        l.position[j] = l.position[j + 1];
        std::memcpy(l.color[j], l.color[j + 1], sizeof l.color[j]);
        c->pickers[j] = c->pickers[j + 1];
        retitle_line_picker(c, j);
    }
    // The last handle now also sits one slot lower, so the vacated slot is cleared to keep a
    // single owner.
    c->pickers[l.count - 1] = nullptr;
    // With 4 stops and k = 1, segment 2 moves to 1, which leaves the two segments that three stops
    // need.
    for (int s = k; s < l.count - 2; ++s)
    {
        l.transition[s] = l.transition[s + 1];
        l.path[s] = l.path[s + 1];
    }
    l.count--;
}

// Hit test for draggable and removable stops: the lowest index whose marker is within 4 pixels of
// x, or -1. The first and last stops are left out, so dragging and removal cannot touch them; 0 is
// never returned, which lets callers test for k > 0.
int first_interior_near(const colorline_control *c, int x)
{
    for (int i = 1; i < c->line.count - 1; ++i)
        if (std::abs(x - line_stop_pixel(c, i)) < 5)
            return i;
    return -1;
}

// Renders the gradient into c->strip as 24-bit pixels. Columns vary and rows do not, so one row is
// computed and then copied. When the width is not positive or the allocation reports failure, the
// buffer is released and paint_line skips the strip.
void build_line_strip(colorline_control *c)
{
    const int w = c->strip_width, h = std::max(1, c->strip_height);
    if (w <= 0 || alloc_pixel_buffer(&c->strip, pixel_type_rgb24, w, h, 96.0))
    {
        free_pixel_buffer(&c->strip);
        return;
    }
    const colorline_record &l = c->line;
    int a = 0;
    uint8_t *first = c->strip.rows[0];
    for (int x = 0; x < w; ++x)
    {
        // x only grows, so the segment index moves forward and never needs a new search. The a + 2
        // bound holds it at the last segment, and the loop steps over several stops that share a
        // position.
        while (a + 2 < l.count && x > w * l.position[a + 1])
            ++a;
        int r, g, b;
        interpolate_colorline8(&l, w, x, a, &r, &g, &b);
        // Bytes are stored blue, green, red, the order of Windows 24-bit bitmaps. The clamp keeps
        // an interpolated value outside 0..255 from wrapping in the cast.
        first[3 * x] = (uint8_t)std::clamp(b, 0, 255);
        first[3 * x + 1] = (uint8_t)std::clamp(g, 0, 255);
        first[3 * x + 2] = (uint8_t)std::clamp(r, 0, 255);
    }
    for (int y = 1; y < h; ++y)
        std::memcpy(c->strip.rows[y], first, (size_t)w * 3);
}

// Stacks the parts by quarters of the client height. At a height of 80, ruler ticks span 20 to 40,
// markers 30 to 40, the strip starts at 40 and the segment boxes fill 60 to 80. The mouse code
// uses the same 3 * h / 4 boundary, so the two must change together.
void paint_line(colorline_control *c)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c->window, &ps);
    RECT client;
    GetClientRect(c->window, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    const int h = client.bottom, x0 = c->font.spacing, w = c->strip_width;
    const colorline_record &l = c->line;
    if (c->ruler)
    {
        const RECT ruler = {x0, h / 4, x0 + w, h / 2};
        draw_colorline_ruler(dc, &ruler, 80, 80, 80, true);
    }
    build_line_strip(c);
    if (c->strip.rows)
        draw_rgb24_buffer(dc, &c->strip, x0, h / 2);
    // Segment boxes.
    const RECT band = {x0 + line_stop_pixel(c, 0), 3 * h / 4, x0 + line_stop_pixel(c, l.count - 1), h};
    fill_rect_color(dc, &band, 0xC0C0C0);
    for (int a = 0; a + 1 < l.count; ++a)
    {
        const int left = x0 + line_stop_pixel(c, a), right = x0 + line_stop_pixel(c, a + 1);
        // The border is inset by 2 pixels and is 5 narrower than the segment, so a segment of 5
        // pixels or less would leave no width and gets no box.
        if (right - left > 5)
            draw_3d_border(dc, left + 2, 3 * h / 4 + 2, right - left - 5, h / 4 - 5, 2, 192, false);
    }
    gdip_graphics *g = create_gdip_graphics(dc);
    if (g)
    {
        GpPen *pen = nullptr;
        GdipCreatePen1(0xFF000000, (REAL)std::max(1, c->font.line_width), UnitPixel, &pen);
        for (int i = 0; pen && i < l.count; ++i)
        {
            const REAL x = (REAL)(x0 + line_stop_pixel(c, i));
            GdipDrawLine(g->graphics, pen, x, (REAL)(3 * h / 8), x, (REAL)(h / 2));
        }
        if (pen)
            GdipDeletePen(pen);
        // A level of -1 means no probe reading. Otherwise 0..255 is spread over the strip: level
        // 51 on a 510 pixel strip puts the red line at pixel 102.
        if (c->probe_level >= 0)
        {
            GpPen *red = nullptr;
            GdipCreatePen1(0xFFFF0000, 1, UnitPixel, &red);
            const REAL x = (REAL)(x0 + c->probe_level * w / 255);
            if (red)
            {
                GdipDrawLine(g->graphics, red, x, (REAL)(h / 2), x, (REAL)(h / 2 + c->strip_height - 1));
                GdipDeletePen(red);
            }
        }
        // The GDI+ drawing on this device context is finished before plain GDI text goes onto it,
        // since the two should not be interleaved on one context.
        delete_gdip_graphics(g);
    }
    // Stop numbers just above their markers.
    HGDIOBJ old_font = SelectObject(dc, c->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    for (int i = 0; i < l.count; ++i)
    {
        char16_t number[8];
        const int n = format_text(number, 8, u"%d", i + 1);
        TextOutW(dc, x0 + line_stop_pixel(c, i) + 2, std::max(0, 3 * h / 8 - c->font.text_height), number, n);
    }
    // The control's font must not stay selected in the device context when painting ends; it
    // belongs to the state and is deleted in WM_DESTROY.
    SelectObject(dc, old_font);
    EndPaint(c->window, &ps);
}

// Makes this control the probe owner with its current probe size. Does nothing for a control
// created without the probe, so callers need not test for that themselves.
void take_line_probe(colorline_control *c)
{
    if (c->probe_enabled)
        set_probe_owner(c->window, c->probe_size, 2);
}

// Lets the user pick the transition and colour path of segment a. Ids 1..5 are transitions and
// 6..10 are paths; after subtracting 1 they become the stored values 0..4 and 5..9, so one number
// shows both which field to set and its value. "HSVCW" has id 7 and is stored as 6.
void show_segment_menu(colorline_control *c, int a)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    static const char16_t *const transitions[] = {u"Step Left", u"Step Center", u"Step Right", u"Line", u"Sine"};
    static const char16_t *const paths[] = {u"RGB", u"HSVCW", u"HSVCCW", u"HSLCW", u"HSLCCW"};
    // Ids are offset by one so that "Step Left" (0) differs from a dismissed menu.
    for (int i = 0; i < 5; ++i)
        AppendMenuW(menu, MF_STRING | (c->line.transition[a] == i ? MF_CHECKED : 0), 1 + i, transitions[i]);
    // Grey mode offers no colour path, since its choices concern how colours are blended.
    if (c->color_mode != 2)
    {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        for (int i = 0; i < 5; ++i)
            AppendMenuW(menu, MF_STRING | (c->line.path[a] == 5 + i ? MF_CHECKED : 0), 6 + i, paths[i]);
    }
    POINT p;
    GetCursorPos(&p);
    // With TPM_RETURNCMD the call returns the chosen id instead of posting WM_COMMAND, and 0 when
    // the menu is dismissed, which becomes -1 here.
    const int chosen = (int)TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, c->window, nullptr) - 1;
    DestroyMenu(menu);
    if (chosen < 0)
        return;
    if (chosen < 5)
        c->line.transition[a] = chosen;
    else
        c->line.path[a] = chosen;
    changed_line(c);
}

// The picker of the first stop near x: raised when open, else opened with the stop's colour.
void open_stop_picker(colorline_control *c, int x)
{
    // Unlike dragging, this loop includes the first and last stops, so their colours can be edited
    // even though they cannot be moved.
    for (int j = 0; j < c->line.count; ++j)
    {
        if (std::abs(x - line_stop_pixel(c, j)) >= 5)
            continue;
        if (c->pickers[j])
        {
            SetWindowPos(c->pickers[j], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            return;
        }
        char16_t title[32];
        format_text(title, 32, u"Color %d", j + 1);
        const int *rgb = c->line.color[j];
        // Index j is handed over as the picker's id and comes back as wparam in
        // color_changed_message.
        c->pickers[j] = open_color_select(title, c->window, j, rgb[0], rgb[1], rgb[2], c->color_mode, 0);
        if (c->pickers[j])
        {
            // Pickers are staggered diagonally by stop index so that several open at once do not
            // cover each other completely.
            const int step = j * (c->font.spacing + c->font.button_size);
            SetWindowPos(c->pickers[j], nullptr, step, step, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return;
    }
}

// Shift adds a stop, and otherwise Ctrl removes one, at any height in the control. A plain press
// above the segment boxes starts a drag on an interior stop, and one on the boxes opens that
// segment's menu. Shift wins when both keys are held.
void press_line(colorline_control *c, int mx, int my, bool shift, bool ctrl)
{
    take_line_probe(c);
    const int x = mx - c->font.spacing, h = colorline_client_height(c);
    colorline_record &l = c->line;
    if (shift)
    {
        if (add_line_stop(c, x))
            changed_line(c);
        return;
    }
    if (ctrl)
    {
        const int k = first_interior_near(c, x);
        if (k > 0 && l.count > 2)
        {
            remove_line_stop(c, k);
            changed_line(c);
        }
        return;
    }
    if (my < 3 * h / 4)
    {
        const int k = first_interior_near(c, x);
        if (k > 0)
        {
            // selected holds a stop index here but a segment index in the menu branch below;
            // drag_line reads it only while dragging is set. Capture keeps mouse messages coming
            // when the pointer leaves the control.
            c->selected = k;
            c->dragging = 1;
            SetCapture(c->window);
        }
        return;
    }
    const int a = find_line_segment(c, x);
    if (a >= 0)
    {
        c->selected = a;
        show_segment_menu(c, a);
    }
}

// Moves the selected stop but keeps it at least one pixel from both neighbours, so the order of
// stops cannot change. With neighbours at pixels 100 and 200 it can reach 101 to 199. The parent
// is not told until the drag ends.
void drag_line(colorline_control *c, int mx)
{
    const int k = c->selected;
    const colorline_record &l = c->line;
    // Tested again on each move because the line may have been replaced or shortened since the
    // press.
    if (k <= 0 || k >= l.count - 1)
        return;
    const int low = line_stop_pixel(c, k - 1) + 1, high = line_stop_pixel(c, k + 1) - 1;
    // Neighbours with no free pixel between them leave nowhere to go, and std::clamp requires low
    // not to exceed high.
    if (high < low)
        return;
    const int x = std::clamp(mx - c->font.spacing, low, high);
    if (x == line_stop_pixel(c, k))
        return;
    c->line.position[k] = double(x) / c->strip_width;
    repaint_line(c);
}

// Ends a drag with a single notification. ReleaseCapture sends WM_CAPTURECHANGED straight into the
// window procedure, which clears dragging and calls changed_line; the test below then returns. The
// last lines serve the case where capture was already gone.
void end_drag(colorline_control *c)
{
    if (GetCapture() == c->window)
        ReleaseCapture();
    if (!c->dragging)
        return;
    c->dragging = 0;
    changed_line(c);
}

// Orders the colours from dark to light and places each stop in proportion to its luminance. Lumas
// 50, 100 and 250 give positions 0, 0.25 and 1, and colours of equal luma share a position.
void sort_line_by_luminance(colorline_control *c)
{
    colorline_record &l = c->line;
    const int n = l.count;
    int luma[256];
    for (int i = 0; i < n; ++i)
        luma[i] = get_luma8(l.color[i][0], l.color[i][1], l.color[i][2]);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (luma[j] < luma[i])
            {
                // The luma travels with its colour, so both arrays stay parallel for the position
                // step below.
                std::swap(luma[i], luma[j]);
                for (int k = 0; k < 3; ++k)
                    std::swap(l.color[i][k], l.color[j][k]);
            }
    const int low = luma[0], high = luma[n - 1];
    // When all stops have the same luma the range is zero, so even spacing replaces the division.
    // The n - 1 divisor relies on a line having at least two stops.
    for (int i = 0; i < n; ++i)
        l.position[i] = low == high ? double(i) / (n - 1) : double(luma[i] - low) / (high - low);
    // The old segment settings described other colour pairs, so every segment goes back to the
    // values listed as "Line" and "RGB".
    for (int s = 0; s + 1 < n; ++s)
    {
        l.transition[s] = 3;
        l.path[s] = 5;
    }
}

// Mirrors the line: positions 0, 0.2, 1 become 0, 0.8, 1 with the colours in reverse order. It
// reads from a full copy because the second half of the loop needs entries the first half has
// overwritten.
void reverse_line_order(colorline_control *c)
{
    colorline_record &l = c->line;
    const int n = l.count;
    colorline_record old = l;
    for (int i = 0; i < n; ++i)
    {
        std::memcpy(l.color[i], old.color[n - 1 - i], sizeof l.color[i]);
        l.position[i] = 1 - old.position[n - 1 - i];
    }
    for (int s = 0; s + 1 < n; ++s)
    {
        // With n stops the last segment is n - 2, so segment s takes its settings from n - 2 - s.
        // For 4 stops, segments 0 and 2 trade places and 1 stays.
        l.transition[s] = old.transition[n - 2 - s];
        l.path[s] = old.path[n - 2 - s];
    }
}

void load_line(colorline_control *c)
{
    char16_t path[path_buffer_size] = {};
    begin_modal_box();
    // A missing dialog hook counts as a cancel, as does a nonzero result from it.
    const bool cancelled =
        !settings_dialogs.open_file_dialog ||
        settings_dialogs.open_file_dialog(path, path_buffer_size, u"Color Line Files", u"*.color line;*.cln",
                                          u"Color Lines", u"Load Color Line File");
    end_modal_box();
    if (cancelled)
        return;
    os_file file = no_file;
    if (open_file_for_reading(path, &file))
        report_error(u"Cannot open color line file: %s", path);
    else if (read_colorline_file(file, &c->line))
        report_error(u"Invalid color line file: %s", path);
    else
        changed_line(c);
    // Pickers are closed once a file was chosen, whatever the outcome, because their indexes and
    // colours refer to the stops from before the load.
    close_line_pickers(c);
}

} // namespace

void save_colorline_file(const colorline_record *line)
{
    char16_t path[path_buffer_size] = {};
    // Repeats until the path passes the extension check or the user cancels. After a wrong
    // extension the path is rewritten with ".color line" and given to the dialog again, so the
    // user confirms the corrected name before anything is written.
    for (;;)
    {
        begin_modal_box();
        const bool cancelled = !settings_dialogs.save_file_dialog ||
                               settings_dialogs.save_file_dialog(path, u"Color Line Files", u"*.color line",
                                                                 u"Color Lines", u"Save Color Line Settings", true);
        end_modal_box();
        if (cancelled)
            return;
        if (!check_extension(path, u".color line"))
            break;
        report_error(u"Color line files must have an extension of .color line");
        strip_extension(path);
        add_default_extension(path, u".color line");
    }
    if (write_colorline_file(path, line))
        report_error(u"Cannot create color line file: %s", path);
}

namespace
{

// Serves both menus and WM_COMMAND. Cases that change the line break out to changed_line at the
// end; those that do not, or that have notified already, return.
void run_line_command(colorline_control *c, int command)
{
    colorline_record &l = c->line;
    switch (command)
    {
    case colorline_reset_command:
        // Pickers are closed first because the stops they were opened for are about to be
        // replaced.
        close_line_pickers(c);
        init_default_colorline(&l);
        c->probe_size = 1;
        break;
    case colorline_help_command: show_help_topic(colorline_help_topic); return;
    case colorline_load_command: load_line(c); return;
    case colorline_save_command: save_colorline_file(&c->line); return;
    case colorline_invert_command:
        for (int i = 0; i < l.count; ++i)
            for (int k = 0; k < 3; ++k)
                l.color[i][k] = 255 - l.color[i][k];
        break;
    case colorline_reverse_command: reverse_line_order(c); break;
    case colorline_gray_command:
        for (int i = 0; i < l.count; ++i)
        {
            const int y = get_luma8(l.color[i][0], l.color[i][1], l.color[i][2]);
            l.color[i][0] = l.color[i][1] = l.color[i][2] = y;
        }
        break;
    case colorline_luminance_command: sort_line_by_luminance(c); break;
    case colorline_equal_spacing_command:
        // Five stops land at 0, 0.25, 0.5, 0.75 and 1. Order and colours stay as they are.
        for (int i = 0; i < l.count; ++i)
            l.position[i] = double(i) / (l.count - 1);
        break;
    case colorline_ruler_command:
        // The ruler is a matter of display and not part of the line, so it repaints without
        // notifying the parent.
        c->ruler = !c->ruler;
        repaint_line(c);
        return;
    case colorline_add_here_command:
        // A refused insertion changes nothing, so the parent is not notified.
        if (add_line_stop(c, c->right_click_x))
            break;
        return;
    case colorline_remove_here_command:
    {
        for (int i = 1; i < l.count - 1; ++i)
            if (std::abs(c->right_click_x - line_stop_pixel(c, i)) <= 4 && l.count > 2)
            {
                remove_line_stop(c, i);
                changed_line(c);
                return;
            }
        return;
    }
    default:
        // Five consecutive ids map to sizes 0..4, where size s is listed as a square of 2 * s + 1
        // pixels: command 21 gives size 2, the 5x5 probe. The stored size is passed on the next
        // time the control claims the probe.
        if (command >= colorline_probe_command && command < colorline_probe_command + 5)
            c->probe_size = command - colorline_probe_command;
        return;
    }
    changed_line(c);
}

// Shows the menu at the cursor and returns the chosen command, or 0 when dismissed. It takes
// ownership of the menu and destroys it, so callers must not use the handle afterwards.
int track_line_menu(colorline_control *c, HMENU menu)
{
    POINT p;
    GetCursorPos(&p);
    const int command = (int)TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, c->window, nullptr);
    DestroyMenu(menu);
    return command;
}

void show_line_settings(colorline_control *c)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, colorline_reset_command, u"Reset");
    AppendMenuW(menu, MF_STRING, colorline_help_command, u"Help");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, colorline_load_command, u"Load...");
    AppendMenuW(menu, MF_STRING, colorline_save_command, u"Save As...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, colorline_invert_command, u"Invert Colors");
    AppendMenuW(menu, MF_STRING, colorline_reverse_command, u"Reverse Order");
    AppendMenuW(menu, MF_STRING, colorline_gray_command, u"Make All Colors Gray");
    AppendMenuW(menu, MF_STRING, colorline_luminance_command, u"By Luminance");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, colorline_equal_spacing_command, u"Equal Spacing...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (c->ruler ? MF_CHECKED : 0), colorline_ruler_command, u"Ruler");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    static const char16_t *const probes[] = {u"1x1 Probe", u"3x3 Probe", u"5x5 Probe", u"7x7 Probe", u"9x9 Probe"};
    for (int i = 0; i < 5; ++i)
        AppendMenuW(menu, MF_STRING | (i == c->probe_size ? MF_CHECKED : 0), colorline_probe_command + i, probes[i]);
    const int command = track_line_menu(c, menu);
    if (command)
        run_line_command(c, command);
}

// Remembers the click in strip pixels before the menu opens, because the add and remove commands
// run after it closes, when the cursor is elsewhere. The remove entry appears only for a click
// above the segment boxes and near an interior stop.
void right_click_line(colorline_control *c, int mx, int my)
{
    const int x = mx - c->font.spacing;
    c->right_click_x = x;
    c->right_click_stop = -1;
    if (my < 3 * colorline_client_height(c) / 4)
        for (int i = 1; i < c->line.count - 1; ++i)
            if (std::abs(x - line_stop_pixel(c, i)) < 5)
                c->right_click_stop = i;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, colorline_add_here_command, u"Add new control point here");
    if (c->right_click_stop > 0)
        AppendMenuW(menu, MF_STRING, colorline_remove_here_command, u"Remove this control point");
    const int command = track_line_menu(c, menu);
    if (command)
        run_line_command(c, command);
}

// Turns a probe reading into a level. A callback, when given, decides alone; otherwise the 16-bit
// channels are reduced to 8 bits and combined into a luma. The clamps keep the values inside the
// lookup table.
int read_line_probe_level(const colorline_control *c, const probe_event *e)
{
    if (c->probe_callback)
        return c->probe_callback(c->user_data, e);
    return get_luma8(bit_depth_16_to_8[std::clamp(e->red, 0, 65535)], bit_depth_16_to_8[std::clamp(e->green, 0, 65535)],
                     bit_depth_16_to_8[std::clamp(e->blue, 0, 65535)]);
}

// Leaves a margin on both sides and room for the Settings button. A width of 600 with spacing 8
// and button size 20 gives 600 - 16 - 27 = 557. The minimum of 1 matters because other methods
// divide by strip_width.
void set_line_geometry(colorline_control *c, int width)
{
    c->strip_width = std::max(1, width - 2 * c->font.spacing - (c->font.button_size + 7));
}

// The state pointer is null before WM_CREATE has stored it and after WM_DESTROY has cleared it, so
// the cases that use it test it first.
LRESULT colorline_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    colorline_control *c = get_window_state<colorline_control>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        // Zeroed memory means no pickers, no drag and no ruler to start with. Returning -1 below
        // makes CreateWindowExW fail.
        c = (colorline_control *)std::calloc(1, sizeof(colorline_control));
        if (!c)
            return -1;
        const colorline_control *made = (const colorline_control *)cs->lpCreateParams;
        c->window = hwnd;
        c->parent = GetParent(hwnd);
        c->id = (int)(intptr_t)cs->hMenu;
        c->probe_enabled = made->probe_enabled;
        c->user_data = made->user_data;
        c->probe_callback = made->probe_callback;
        // Set explicitly because 0 is a real level and would draw the red line at the left end of
        // the strip.
        c->probe_level = -1;
        c->probe_size = 1;
        init_default_colorline(&c->line);
        init_ui_font(hwnd, &c->font);
        set_window_state(hwnd, c);
        RECT rc;
        GetClientRect(hwnd, &rc);
        set_line_geometry(c, rc.right);
        c->strip_height = std::max(1, rc.bottom / 4);
        const int b = c->font.button_size;
        static const char16_t *const settings[] = {u"Settings.bmp"}, *const settings_tip[] = {u"Settings"};
        c->settings_bar = create_image_bar(rc.right - (b + 7), rc.bottom - (b + 7), image_bar_plain, b, 1, 1, settings,
                                           settings_tip, hwnd, colorline_settings_bar_id);
        take_line_probe(c);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            // Releasing capture sends WM_CAPTURECHANGED back into this procedure, so it must
            // happen while the state is still allocated. The same holds for messages that pickers
            // send while closing.
            if (GetCapture() == hwnd)
                ReleaseCapture();
            clear_overlay();
            close_line_pickers(c);
            free_pixel_buffer(&c->strip);
            delete_gdi_object(&c->font.font);
            std::free(c);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (c)
        {
            set_line_geometry(c, LOWORD(lparam));
            const int b = c->font.button_size;
            SetWindowPos(c->settings_bar, nullptr, LOWORD(lparam) - (b + 7), HIWORD(lparam) - (b + 7), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_line(c);
            return 0;
        }
        break;
    // Claims the background is erased, which avoids a flash before paint_line fills the area.
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND:
        if (c)
            run_line_command(c, LOWORD(wparam));
        return 0;
    case WM_LBUTTONDOWN:
        if (c)
            press_line(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), (wparam & MK_SHIFT) != 0,
                       (wparam & MK_CONTROL) != 0);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (c)
        {
            end_drag(c);
            open_stop_picker(c, (int16_t)LOWORD(lparam) - c->font.spacing);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (c)
        {
            // The casts to int16_t keep the sign: while the mouse is captured, coordinates left of
            // or above the client area are negative.
            const int mx = (int16_t)LOWORD(lparam), my = (int16_t)HIWORD(lparam);
            if (c->dragging)
                drag_line(c, mx);
            else
                SetCursor(LoadCursorW(nullptr, my < 3 * colorline_client_height(c) / 4 &&
                                                       first_interior_near(c, mx - c->font.spacing) > 0
                                                   ? IDC_SIZEWE
                                                   : IDC_ARROW));
        }
        return 0;
    case WM_LBUTTONUP:
        if (c)
            end_drag(c);
        return 0;
    case WM_CAPTURECHANGED:
        // Covers capture taken by another window as well as the release in end_drag. The stop
        // stays where it was last dragged, and clearing dragging first prevents a second
        // notification.
        if (c && c->dragging && (HWND)lparam != hwnd)
        {
            c->dragging = 0;
            changed_line(c);
        }
        return 0;
    case WM_RBUTTONDOWN:
        if (c)
            right_click_line(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_NCLBUTTONDOWN:
        if (c)
            take_line_probe(c);
        break;
    case image_bar_click_message:
        if (c && wparam == colorline_settings_bar_id && (int)lparam >= 0)
            show_line_settings(c);
        return 0;
    case color_changed_message:
        // wparam is the picker's stop index. It is compared with 256 before the cast so that a
        // large value cannot be cut down to a valid index, then with the count because the line
        // may have shrunk.
        if (c && wparam < 256 && (int)wparam < c->line.count)
        {
            // The colour is packed with red in the low byte: 0x402010 gives red 16, green 32 and
            // blue 64.
            c->line.color[wparam][0] = (int)(lparam & 0xFF);
            c->line.color[wparam][1] = (int)(lparam >> 8 & 0xFF);
            c->line.color[wparam][2] = (int)(lparam >> 16 & 0xFF);
            changed_line(c);
        }
        return 0;
    case color_picker_closed_message:
        if (c && wparam < 256)
        {
            c->pickers[wparam] = nullptr;
            take_line_probe(c);
            c->probe_marker_shown = 0;
        }
        return 0;
    case colorline_activate_message:
        if (c && c->probe_enabled)
        {
            take_line_probe(c);
            set_probe_image((const pixel_buffer *)lparam);
        }
        return 0;
    case probe_down_message:
        if (c && c->probe_enabled && lparam)
        {
            const probe_event *e = (const probe_event *)lparam;
            // A callback may return any integer, so the result is limited to -1..255, where -1
            // stands for no level.
            c->probe_level = std::clamp(read_line_probe_level(c, e), -1, 255);
            if (!e->shift)
            {
                // The flag marks a press without Shift; probe_drag_message follows the pointer
                // only while it is set, so a Shift press adds one stop and leaves no moving
                // marker.
                c->probe_marker_shown = 1;
                repaint_line(c);
            }
            else if (c->line.count < 256 && c->probe_level >= 0)
            {
                // The level becomes a strip pixel: 128 on a 510 pixel strip gives 256. Levels 0
                // and 255 fall on the strip ends, where add_line_stop refuses them.
                const int x = c->strip_width * c->probe_level / 255;
                if (add_line_stop(c, x))
                    changed_line(c);
            }
        }
        return 0;
    case probe_drag_message:
        if (c && c->probe_enabled && c->probe_marker_shown && lparam)
        {
            c->probe_level = std::clamp(read_line_probe_level(c, (const probe_event *)lparam), -1, 255);
            repaint_line(c);
        }
        return 0;
    case probe_up_message:
        if (c)
        {
            c->probe_level = -1;
            c->probe_marker_shown = 0;
            repaint_line(c);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Registers the class, sizes the control from the parent's font and creates the window. Returns
// null when registration, the allocation or window creation fails.
HWND create_colorline_control_ex(int x, int y, int width, HWND parent, int id, int color_mode, bool probe,
                                 void *user_data, colorline_probe_callback callback)
{
    if (register_window_class({.name = colorline_class,
                               .proc = colorline_proc,
                               .style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                               .background = WHITE_BRUSH}))
        return nullptr;
    ui_font font;
    init_ui_font(parent, &font);
    // Markers, strip, segment boxes and the Settings button need two rows.
    const int height = font.double_row_height;
    // This font was made just to measure the height; the control makes its own in WM_CREATE.
    delete_gdi_object(&font.font);
    // Only the creation fields are read from this record.
    colorline_control *made = (colorline_control *)std::calloc(1, sizeof(colorline_control));
    if (!made)
        return nullptr;
    made->probe_enabled = probe;
    made->user_data = user_data;
    made->probe_callback = callback;
    HWND window = CreateWindowExW(0, colorline_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                                  (HMENU)(intptr_t)id, GetModuleHandleW(nullptr), made);
    // WM_CREATE runs inside CreateWindowExW and copies the three fields, so the record can be
    // freed as soon as the call returns.
    std::free(made);
    // The colour mode is not among the fields WM_CREATE copies, so it is stored once the control's
    // own state exists.
    if (colorline_control *c = get_colorline_control_state(window))
        c->color_mode = color_mode;
    return window;
}

HWND create_colorline_control(int x, int y, int width, HWND parent, int id, int color_mode)
{
    return create_colorline_control_ex(x, y, width, parent, id, color_mode, false, nullptr, nullptr);
}

// Passes the class name along with the handle, unlike the lookup in the window procedure. The
// exported functions go through here and test the result for null.
colorline_control *get_colorline_control_state(HWND control)
{
    return get_window_state<colorline_control>(control, colorline_class);
}

// Copies the whole record out, so later edits in the control do not reach the caller's copy. When
// there is no state the target is left untouched.
void get_colorline_from_control(HWND control, colorline_record *line)
{
    const colorline_control *c = get_colorline_control_state(control);
    if (c && line)
        *line = c->line;
}

// Replaces the line and passes the new colours to open pickers. A count outside 2..256 is refused,
// since the arrays hold 256 stops and the spacing code divides by count - 1. The parent is not
// notified, so it can call this from its own change handler without a loop.
void set_colorline_in_control(HWND control, const colorline_record *line)
{
    colorline_control *c = get_colorline_control_state(control);
    if (!c || !line || line->count < 2 || line->count > 256)
        return;
    c->line = *line;
    for (int i = 0; i < c->line.count; ++i)
        if (c->pickers[i])
            set_color_select_color_ex(c->pickers[i], c->line.color[i][0], c->line.color[i][1], c->line.color[i][2],
                                      false);
    InvalidateRect(control, nullptr, FALSE);
}

void close_colorline_pickers(HWND control)
{
    if (colorline_control *c = get_colorline_control_state(control))
        close_line_pickers(c);
}

void set_colorline_gray_mode(HWND control, int color_mode)
{
    colorline_control *c = get_colorline_control_state(control);
    if (!c)
        return;
    // Open pickers were created for the old colour mode, so they are closed rather than converted.
    close_line_pickers(c);
    c->color_mode = color_mode;
    if (color_mode == 2)
        for (int i = 0; i < c->line.count; ++i)
        {
            // A stop of 200, 50, 10 becomes 200, 200, 200. The original colour is not kept, so
            // leaving mode 2 later does not bring it back.
            const int m = get_max3(c->line.color[i][0], c->line.color[i][1], c->line.color[i][2]);
            c->line.color[i][0] = c->line.color[i][1] = c->line.color[i][2] = m;
        }
    InvalidateRect(control, nullptr, FALSE);
}

void set_colorline_probe_active(HWND control, bool on)
{
    colorline_control *c = get_colorline_control_state(control);
    if (!c)
        return;
    // Switching on has an effect only when the control was created with the probe; in the other
    // cases the overlay is cleared.
    if (on && c->probe_enabled)
        set_probe_owner(c->window, c->probe_size, 2);
    else
        clear_overlay();
}

void draw_colorline_ruler(HDC dc, const RECT *rect, int r, int g, int b, bool from_bottom)
{
    const int w = rect->right - rect->left, d = rect->bottom - rect->top;
    // Wider rulers get more divisions. The remainder tests below scale with n, so full-height
    // ticks fall at the quarters for all four counts: every 4th of 16, 8th of 32, 16th of 64 or
    // 32nd of 128.
    const int n = w < 128 ? 16 : w < 256 ? 32 : w < 512 ? 64 : 128;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(r, g, b));
    HGDIOBJ old = SelectObject(dc, pen);
    for (int i = 0; i <= n; ++i)
    {
        int length = d / 4;
        if (n == 16)
            length = i % 4 == 0 ? d : i % 4 == 2 ? 5 * d / 8 : d / 4;
        else if (n == 32)
        {
            const int k = i % 8;
            length = k == 0 ? d : (k == 2 || k == 6) ? d / 2 : k == 4 ? 3 * d / 4 : d / 4;
        }
        else if (n == 64)
        {
            const int k = i % 16;
            length = k == 0                ? d
                     : k % 4 == 2          ? 7 * d / 16
                     : (k == 4 || k == 12) ? 5 * d / 8
                     : k == 8              ? 13 * d / 16
                                           : d / 4;
        }
        else
        {
            // Ticks shorten with each halving of the interval: multiples of 32 get full depth, 16
            // gets 7/8, 8 and 24 get 3/4, odd multiples of 4 get 5/8, other even ticks half, and
            // odd ticks a quarter.
            const int k = i % 32;
            length = k == 0                                      ? d
                     : k % 4 == 2                                ? d / 2
                     : (k == 4 || k == 12 || k == 20 || k == 28) ? 5 * d / 8
                     : (k == 8 || k == 24)                       ? 3 * d / 4
                     : k == 16                                   ? 7 * d / 8
                                                                 : d / 4;
        }
        // Multiplying before dividing spreads the rounding over the width: with w = 400 and n =
        // 64, tick 16 falls exactly 100 pixels in. The last tick lies at rect->right.
        const int x = rect->left + i * w / n;
        if (from_bottom)
        {
            MoveToEx(dc, x, rect->bottom - 1, nullptr);
            // LineTo leaves out its end point, so exactly length pixels are drawn and a full tick
            // fills the rectangle's height.
            LineTo(dc, x, rect->bottom - 1 - length);
        }
        else
        {
            MoveToEx(dc, x, rect->top, nullptr);
            LineTo(dc, x, rect->top + length);
        }
    }
    // The pen has to be deselected before it is deleted, because GDI does not delete an object
    // still selected in a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
}

int colorline_stop_x(const colorline_control *c, int i)
{
    return c->font.spacing + line_stop_pixel(c, i);
}
