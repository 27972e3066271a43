// Progress window of the strip runners, progress and status popups, and the rule that hides
// them during batches and scripts.
#include "controls/progress_windows.h"

#include <cstdlib>
#include <cstring>

#include "controls/dialog_placement.h"
#include "controls/image_bar.h"
#include "controls/interface_bitmaps.h"
#include "controls/ui_font.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/preferences.h"
#include "foundation/utilities.h"
#include "foundation/window_class.h"
#include "image/busy_indicator.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"

uint8_t working_flag = 0;
int script_replaying = 0;
int script_cancel_request = 0;
// Set and cleared by the popup's own window procedure. On WM_DESTROY it is cleared only if it
// still names the window being destroyed, so an older popup going away does not drop the handle of
// a newer one.
HWND progress_popup = nullptr;
HWND status_window = nullptr;

namespace
{

constexpr UINT_PTR progress_timer = 101;
constexpr UINT progress_tick_ms = 500;
// Used only to work out how much frame to add around a client area, so it must give the same
// borders and caption as the styles the progress windows are created with.
constexpr DWORD sized_style = 0x80C80000u;
// The same gray as GRAY_BRUSH, so the opaque background behind drawn text blends into the window.
constexpr COLORREF popup_gray = 0x808080;
const char16_t cancel_hint_text[] = u"To cancel, press and hold Ctrl and Alt";

HBRUSH gray_brush()
{
    return (HBRUSH)GetStockObject(GRAY_BRUSH);
}

// The rectangles both progress displays share.
struct bar_layout
{
    RECT bar_frame;
    RECT bar;
    RECT time_text;
    RECT hint;
    int32_t client_width;
    int32_t client_height;
};

// Derives all rectangles from the font's measures. With spacing 5, button size 20 and text height
// 16, the client is 400 wide, the bar runs from 7 to 393 and the time text from y 30 to 46. The
// hint takes y 56 to 76, and the client height is 81 with the hint or 51 without it, which leaves
// one spacing below the last line either way.
void layout_bar(const ui_font &font, bool hint, bar_layout *out)
{
    const int32_t s = font.spacing, b = font.button_size, t = font.text_height;
    const int32_t w = 20 * b;
    out->bar_frame = {s, s, w - s, s + b};
    out->bar = {s + 2, s + 2, w - s - 2, s + b - 2};
    out->time_text = {s, 2 * s + b, w - s, 2 * s + b + t};
    out->hint = {s, 4 * s + t + b, w - s, 4 * s + t + 2 * b};
    out->client_width = w;
    out->client_height = 3 * s + t + b + (hint ? b + 2 * s : 0);
}

// Sizes the window for a client area, keeping its position.
void size_for_client(HWND window, int32_t width, int32_t height)
{
    RECT r{0, 0, width, height};
    AdjustWindowRectExForDpi(&r, sized_style, FALSE, 0, GetDpiForWindow(window));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Without a frame window the primary screen stands in, so the placement code always has a
// rectangle to work from.
RECT frame_rect()
{
    RECT r{0, 0, 0, 0};
    if (frame_window)
        GetWindowRect(frame_window, &r);
    else
    {
        r.right = GetSystemMetrics(SM_CXSCREEN);
        r.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    return r;
}

void move_window(HWND window, int x, int y)
{
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int32_t progress_windows_window_height(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return r.bottom - r.top;
}

void draw_text_line(HDC dc, const ui_font &font, const char16_t *text, RECT *rect, UINT align)
{
    HGDIOBJ old = SelectObject(dc, font.font);
    SetTextColor(dc, 0);
    SetBkColor(dc, popup_gray);
    SetBkMode(dc, OPAQUE);
    DrawTextW(dc, text, -1, rect, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The earlier font goes back into the DC because a font that is still selected cannot be
    // deleted properly later.
    SelectObject(dc, old);
}

// The bar over its frame: white, outlined black, nine division lines, black up to done.
void paint_bar(HDC dc, const bar_layout &layout)
{
    FillRect(dc, &layout.bar_frame, (HBRUSH)GetStockObject(WHITE_BRUSH));
    FillRect(dc, &layout.bar, (HBRUSH)GetStockObject(WHITE_BRUSH));
    FrameRect(dc, &layout.bar, (HBRUSH)GetStockObject(BLACK_BRUSH));
    const int32_t width = layout.bar.right - layout.bar.left;
    for (int k = 1; k <= 9; k++)
    {
        const int x = layout.bar.left + k * width / 10;
        MoveToEx(dc, x, layout.bar.top, nullptr);
        LineTo(dc, x, layout.bar.bottom);
    }
}

// Paints only the part between two positions, so progress grows without redrawing the bar. For a
// bar from 7 to 393 and a range of 200, position 50 ends at 7 + 386 * 50 / 200 = 103. The next
// segment starts from the same formula, so rounding leaves no gap between them. The 64-bit
// products keep large ranges from overflowing, and an empty range or a backward step draws
// nothing.
void fill_bar_segment(HDC dc, const bar_layout &layout, int64_t from, int64_t to, int64_t range)
{
    if (range <= 0 || from >= to)
        return;
    const int64_t width = layout.bar.right - layout.bar.left;
    RECT r{(LONG)(layout.bar.left + width * from / range), layout.bar.top, (LONG)(layout.bar.left + width * to / range),
           layout.bar.bottom};
    FillRect(dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
}

void draw_time_left(HDC dc, const ui_font &font, const bar_layout &layout, const time_left &left, time_left *shown)
{
    // An unchanged estimate is not drawn again, which avoids flicker. Setting shown to -1 values
    // elsewhere is how a caller forces the next draw.
    if (left.hours == shown->hours && left.minutes == shown->minutes && left.seconds == shown->seconds)
        return;
    char16_t text[64];
    format_time_left(left, text, 64);
    RECT r = layout.time_text;
    // The new text may be narrower than the last one, so the whole line is cleared first.
    FillRect(dc, &r, gray_brush());
    draw_text_line(dc, font, text, &r, DT_LEFT);
    *shown = left;
}

// ---- the strip runners' window ----

struct transformation_progress
{
    progress_state *progress;
    uint8_t cancel_hint;
    int32_t total;
    uint32_t start;
    // Number of rows already painted black. A tick adds only what lies beyond it, while WM_PAINT
    // repaints everything from 0 up to it.
    int32_t drawn;
    time_left shown;
    bar_layout layout;
    ui_font font;
};

// Lives on the stack of open_transformation_progress. WM_CREATE runs inside CreateWindowExW, so
// the values are copied into the window's record before that function can return; the pointer must
// not be kept.
struct progress_create_data
{
    progress_state *progress;
    int32_t total;
    bool cancel_hint;
};

void draw_progress_bar_segment(transformation_progress *record, HDC dc, int32_t from, int32_t to)
{
    // A row count outside 0 to total would otherwise paint beyond the ends of the bar.
    auto clamp = [&](int32_t v) { return v < 0 ? 0 : v > record->total ? record->total : v; };
    fill_bar_segment(dc, record->layout, clamp(from), clamp(to), record->total);
}

void draw_hint(HDC dc, transformation_progress *record)
{
    if (!record->cancel_hint)
        return;
    RECT r = record->layout.hint;
    draw_text_line(dc, record->font, cancel_hint_text, &r, DT_CENTER);
}

void tick_transformation_progress(HWND window, transformation_progress *record)
{
    // Relaxed order is enough, because the count only drives the display and no other data is read
    // on the strength of it.
    const int32_t done = record->progress->rows_done.load(std::memory_order_relaxed);
    if (done == record->drawn)
        return;
    HDC dc = GetDC(window);
    draw_progress_bar_segment(record, dc, record->drawn, done);
    record->drawn = done;
    // Without a finished row there is no speed to extrapolate from, so the time text waits.
    if (done > 0)
    {
        // Both tick values are unsigned 32-bit numbers, so the difference stays right even if the
        // system tick counter wraps to 0 during the run.
        const double elapsed = (double)(GetTickCount() - record->start) / 1000.0;
        draw_time_left(dc, record->font, record->layout, estimate_time_left(record->total, done, elapsed),
                       &record->shown);
    }
    draw_hint(dc, record);
    ReleaseDC(window, dc);
}

LRESULT transformation_progress_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *record = get_window_state<transformation_progress>(window);
    switch (message)
    {
    case WM_CREATE:
    {
        const auto *data = (const progress_create_data *)((CREATESTRUCTW *)lparam)->lpCreateParams;
        // The record belongs to the window and is freed in WM_DESTROY. Zeroed memory starts drawn
        // at 0; returning -1 on failure makes CreateWindowExW give back null, which the opener
        // treats as running without a window.
        record = (transformation_progress *)calloc(1, sizeof(transformation_progress));
        if (!record)
            return -1;
        set_window_state(window, record);
        init_ui_font(window, &record->font);
        record->progress = data->progress;
        record->progress->window = window;
        record->progress->rows_done.store(0, std::memory_order_relaxed);
        record->total = data->total;
        record->cancel_hint = data->cancel_hint ? 1 : 0;
        record->start = GetTickCount();
        // No estimate for a row count within the total has these values, so the first one is sure
        // to be drawn.
        record->shown = {-1, -1, -1};
        layout_bar(record->font, record->cancel_hint, &record->layout);
        size_for_client(window, record->layout.client_width, record->layout.client_height);
        SetTimer(window, progress_timer, progress_tick_ms, nullptr);
        return 0;
    }
    case WM_DESTROY:
        KillTimer(window, progress_timer);
        if (record)
        {
            delete_gdi_object((HGDIOBJ *)&record->font.font);
            free(record);
            set_window_state(window, nullptr);
        }
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (record)
        {
            // The bar is painted white with its division lines first, and the black part then
            // covers the lines that progress has passed.
            paint_bar(dc, record->layout);
            draw_progress_bar_segment(record, dc, 0, record->drawn);
            draw_hint(dc, record);
            // The time text is drawn again at the next tick.
            record->shown = {-1, -1, -1};
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wparam == progress_timer && record)
        {
            // The next tick comes 500 ms after this one's work.
            KillTimer(window, progress_timer);
            tick_transformation_progress(window, record);
            SetTimer(window, progress_timer, progress_tick_ms, nullptr);
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, popup_gray);
        return (LRESULT)gray_brush();
    case WM_DPICHANGED:
        if (record)
        {
            move_to_suggested_rect(window, lparam, true);
            // The order matters: the layout is computed from the new font's measures, and the
            // client size from the layout. The old font is deleted first because init_ui_font
            // fills the same field.
            delete_gdi_object((HGDIOBJ *)&record->font.font);
            init_ui_font(window, &record->font);
            layout_bar(record->font, record->cancel_hint, &record->layout);
            size_for_client(window, record->layout.client_width, record->layout.client_height);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The class stays as first registered.
void register_class_once(const char16_t *name, WNDPROC proc, HBRUSH background)
{
    register_window_class({.name = name, .proc = proc, .style = CS_HREDRAW | CS_VREDRAW, .brush = background});
}

// ---- the progress popup ----

struct progress_popup_record
{
    int32_t minimum;
    int32_t maximum;
    int32_t position;
    time_left shown;
    uint8_t cancel_hint;
    bar_layout layout;
    uint32_t start;
    ui_font font;
};

// The range starts at minimum rather than 0, so minimum is subtracted throughout. From 10 to 60,
// position 35 is 25 of 50 and reaches the middle of the bar. Widening before the subtraction keeps
// a range that spans most of the 32-bit values from overflowing.
void draw_progress_popup_segment(progress_popup_record *record, HDC dc, int32_t from, int32_t to)
{
    auto clamp = [&](int32_t v) {
        return v < record->minimum ? record->minimum : v > record->maximum ? record->maximum : v;
    };
    fill_bar_segment(dc, record->layout, (int64_t)clamp(from) - record->minimum, (int64_t)clamp(to) - record->minimum,
                     (int64_t)record->maximum - record->minimum);
}

// This window has no timer: draw_progress paints it directly as the work advances, and the
// procedure only covers creation, repainting, colors and cleanup.
LRESULT progress_popup_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *record = get_window_state<progress_popup_record>(window);
    switch (message)
    {
    case WM_CREATE:
    {
        // Three integers in a fixed order: minimum, maximum and the cancel flag. begin_progress
        // fills the array in the same order.
        const int32_t *data = (const int32_t *)((CREATESTRUCTW *)lparam)->lpCreateParams;
        record = (progress_popup_record *)calloc(1, sizeof(progress_popup_record));
        if (!record)
            return -1;
        set_window_state(window, record);
        progress_popup = window;
        init_ui_font(window, &record->font);
        record->minimum = data[0];
        record->maximum = data[1];
        record->position = data[0];
        record->cancel_hint = data[2] ? 1 : 0;
        record->start = GetTickCount();
        record->shown = {-1, -1, -1};
        layout_bar(record->font, record->cancel_hint, &record->layout);
        size_for_client(window, record->layout.client_width, record->layout.client_height);
        return 0;
    }
    case WM_DESTROY:
        if (progress_popup == window)
            progress_popup = nullptr;
        if (record)
        {
            delete_gdi_object((HGDIOBJ *)&record->font.font);
            free(record);
            set_window_state(window, nullptr);
        }
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (record)
        {
            paint_bar(dc, record->layout);
            draw_progress_popup_segment(record, dc, record->minimum, record->position);
            if (record->cancel_hint)
            {
                RECT r = record->layout.hint;
                draw_text_line(dc, record->font, cancel_hint_text, &r, DT_CENTER);
            }
            // The repaint can wipe the time line, so the remembered value is dropped and the next
            // estimate is written even if it has not changed.
            record->shown = {-1, -1, -1};
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, popup_gray);
        return (LRESULT)gray_brush();
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// ---- the status popup ----

HBRUSH status_brush = nullptr;
HWND status_edit = nullptr;
ui_font status_font{};
// A COLORREF keeps red in the low byte, so this is red 255, green 255 and blue 128, a light
// yellow.
constexpr COLORREF status_yellow = 0x80FFFF;

LRESULT status_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        status_window = window;
        init_ui_font(window, &status_font);
        // Text and size are provisional; fit_status_window replaces both as soon as the popup
        // exists.
        status_edit = CreateWindowExW(0, u"edit", u"Status", 0x50000805u, 0, 0, 20, status_font.button_size, window,
                                      nullptr, nullptr, nullptr);
        SendMessageW(status_edit, WM_SETFONT, (WPARAM)status_font.font, 0);
        return 0;
    // An edit control asks for its colors with WM_CTLCOLORSTATIC instead when it is read-only or
    // disabled, so both messages give the same answer.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, status_yellow);
        return (LRESULT)status_brush;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&status_font.font);
        status_window = nullptr;
        status_edit = nullptr;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

// ---- suppression and the runner's hooks ----

bool is_progress_suppressed()
{
    switch (preferences.hide_progress_bars)
    {
    case 1: return batch_running != 0;
    case 2: return script_replaying != 0;
    case 3: return batch_running != 0 || script_replaying != 0;
    case 4: return true;
    default: return false;
    }
}

namespace
{

uint8_t read_batch_stop()
{
    return batch_stop_request ? 1 : 0;
}

void request_script_cancel()
{
    // Outside a replay the flag stays untouched, since there is no script to cancel.
    if (script_replaying)
        script_cancel_request = 1;
}

int32_t read_progress_threshold()
{
    return preferences.progress_threshold;
}

// Declared ahead of its definition because install_progress_hooks needs its address.
bool cancel_keys_down();

// Only the progress window's messages: no other window takes input during a run.
void dispatch_progress_messages(progress_state *progress)
{
    MSG msg;
    // The window's 500 ms timer messages also arrive through this loop, so the bar moves only as
    // often as the runner calls it. A null window, as when no title was given or progress is
    // hidden, makes the call do nothing.
    while (progress->window && PeekMessageW(&msg, progress->window, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Stop must be clickable while a run holds the thread; nothing else of the program is.
void serve_batch_window()
{
    // The handle may outlive its window, so IsWindow is tested before messages are fetched for it.
    if (!batch_running || !batch_window || !IsWindow(batch_window))
        return;
    MSG msg;
    while (PeekMessageW(&msg, batch_window, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The frame's Auto Recalc button, which shows "Busy" while any busy count is raised.
HWND busy_bar = nullptr;
int32_t busy_button_size = 0;
pixel_buffer busy_bitmap{};
pixel_buffer auto_recalc_bitmap{};

// Loads each bitmap on first use and keeps it for later switches; pixel_type_none marks one that
// is not loaded. Until a bar with a positive button size has been set, the call has no effect.
void show_busy_bitmap(bool busy)
{
    if (!busy_bar || !IsWindow(busy_bar) || busy_button_size <= 0)
        return;
    if (busy_bitmap.type == pixel_type_none)
        load_ui_bitmap(&busy_bitmap, u"Busy.bmp", busy_button_size, busy_button_size);
    if (auto_recalc_bitmap.type == pixel_type_none)
        load_ui_bitmap(&auto_recalc_bitmap, u"Auto Recalc.bmp", busy_button_size, busy_button_size);
    const pixel_buffer &shown = busy ? busy_bitmap : auto_recalc_bitmap;
    if (shown.type != pixel_type_none)
        set_image_bar_button_image(busy_bar, 0, &shown);
}

} // namespace

void set_busy_indicator_bar(HWND bar, int32_t button_size)
{
    // The cached bitmaps were loaded for the old button size. They are dropped before the new size
    // is stored, so the next use loads them to fit.
    if (button_size != busy_button_size)
        free_progress_status();
    busy_bar = bar;
    busy_button_size = button_size;
    update_busy_indicator();
}

void free_progress_status()
{
    free_pixel_buffer(&busy_bitmap);
    free_pixel_buffer(&auto_recalc_bitmap);
}

// Gives the strip runner its access to windows, preferences, batch and script state. Several of
// these functions are private to this code and can be reached from elsewhere only through the
// pointers.
void install_progress_hooks()
{
    strip_hooks.dispatch_progress = dispatch_progress_messages;
    strip_hooks.cancel_keys_held = cancel_keys_down;
    strip_hooks.open_progress = open_transformation_progress;
    strip_hooks.close_progress = close_transformation_progress;
    strip_hooks.progress_suppressed = is_progress_suppressed;
    strip_hooks.batch_stop_request = read_batch_stop;
    strip_hooks.script_cancel_request = request_script_cancel;
    strip_hooks.progress_threshold = read_progress_threshold;
    strip_hooks.dispatch_during_run = serve_batch_window;
}

// Resets the counters to zero, so it belongs before any begin, open or show call; run in between,
// it would let the matching end calls take the counts below zero.
void init_progress_status()
{
    free_progress_status();
    busy_count = 0;
    transformation_progress_count = 0;
    status_count = 0;
    show_busy_indicator = show_busy_bitmap;
}

// ---- the strip runners' window ----

void open_transformation_progress(progress_state *progress, int32_t total, const char16_t *title, bool cancel_hint)
{
    // Counted before any early return, because close_transformation_progress takes one off whether
    // or not a window was opened.
    transformation_progress_count++;
    progress->window = nullptr;
    if (!title)
        return;
    update_busy_indicator();
    if (is_progress_suppressed())
        return;
    progress->rows_done.store(0, std::memory_order_relaxed);
    register_class_once(u"TransformationProgress", transformation_progress_window_proc, gray_brush());

    // This font only supplies measures for the first position and size, and is deleted before the
    // window exists. The window makes its own in WM_CREATE.
    ui_font font{};
    init_ui_font(frame_window, &font);
    const int32_t b = font.button_size, s = font.spacing, t = font.text_height;
    RECT client{0, 0, GetSystemMetrics(SM_CXSCREEN), 0};
    if (frame_window)
        GetClientRect(frame_window, &client);
    // The window is 20 button sizes wide, so going back 10 from the middle centers it. This
    // position stays when the location preference is neither 0 nor 1.
    const int x = (client.right - client.left) / 2 - 10 * b, y = 3 * b + 3 * s + 24;
    const int height = cancel_hint ? t + 5 * s + 2 * b : t + 3 * s + b;
    delete_gdi_object((HGDIOBJ *)&font.font);

    progress_create_data data{progress, total, cancel_hint};
    HWND window =
        CreateWindowExW(0, u"TransformationProgress", title, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION, x, y,
                        20 * b, height, frame_window, nullptr, nullptr, &data);
    if (!window)
        return;
    if (preferences.progress_bar_location == 0)
        center_window_on_frame(window);
    else if (preferences.progress_bar_location == 1)
    {
        RECT f = frame_rect();
        move_window(window, f.left + s, f.bottom - s - progress_windows_window_height(window));
    }
    progress->window = window;
    // Paints at once, because the caller goes on to work and does not return to a message loop
    // first.
    UpdateWindow(window);
    working_flag = 1;
}

void close_transformation_progress(progress_state *progress)
{
    transformation_progress_count--;
    if (progress->window)
        update_busy_indicator();
    if (is_progress_suppressed())
        return;
    if (progress->window)
    {
        DestroyWindow(progress->window);
        progress->window = nullptr;
    }
    working_flag = 0;
}

// Extrapolates from the average speed so far. With 250 of 1000 rows done in 10 seconds, the whole
// takes 40, so 30 are left and the result is 0 hours, 0 minutes, 31 seconds; the added second
// keeps the display from reaching zero before the work ends. The early return avoids dividing by
// zero.
time_left estimate_time_left(int64_t total, int64_t done, double elapsed_seconds)
{
    if (done <= 0)
        return {0, 0, 0};
    const int32_t left = round_to_int((double)total * elapsed_seconds / (double)done - elapsed_seconds);
    const int32_t hours = left / 3600;
    return {hours, left / 60 - 60 * hours, left % 60 + 1};
}

void format_time_left(const time_left &left, char16_t *out, size_t size)
{
    format_text_c(out, size, u"Time left: %2zd:%2zd:%2zd", left.hours, left.minutes, left.seconds);
}

// ---- the progress popup ----

HWND begin_progress(int32_t minimum, int32_t maximum, const char16_t *title, bool cancellable)
{
    // Raised even when no popup follows, since end_progress lowers it without condition. Each
    // begin_progress therefore needs one end_progress, also after a null return.
    busy_count++;
    update_busy_indicator();
    if (is_progress_suppressed())
        return nullptr;
    register_class_once(u"progress", progress_popup_window_proc, gray_brush());
    ui_font font{};
    init_ui_font(frame_window, &font);
    const int32_t b = font.button_size, s = font.spacing, t = font.text_height;
    delete_gdi_object((HGDIOBJ *)&font.font);
    const int height = cancellable ? t + 5 * s + 2 * b : t + 3 * s + b;
    int32_t data[3] = {minimum, maximum, cancellable ? 1 : 0};
    HWND window = CreateWindowExW(0, u"progress", title, WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 20 * b, height,
                                  frame_window, nullptr, nullptr, data);
    if (!window)
        return nullptr;
    // The lower left corner of the frame is the default. Preference 0 then centers the popup, and
    // 1 moves it in by one more spacing and up by 6 button sizes.
    RECT f = frame_rect();
    move_window(window, f.left + s, f.bottom - s - progress_windows_window_height(window));
    if (preferences.progress_bar_location == 0)
        center_window_on_frame(window);
    else if (preferences.progress_bar_location == 1)
        move_window(window, f.left + 2 * s, f.bottom - 6 * b - s - progress_windows_window_height(window));
    UpdateWindow(window);
    return window;
}

namespace
{

bool cancel_keys_down()
{
    // GetAsyncKeyState sets the top bit while a key is down, which makes the value negative. It
    // reads the keyboard state directly, so it works although the running code handles no key
    // messages. VK_MENU is the Alt key.
    return GetAsyncKeyState(VK_CONTROL) < 0 && GetAsyncKeyState(VK_MENU) < 0;
}

} // namespace

// Returns nonzero while the cancel keys are held; stopping the work is up to the caller. The keys
// are read before the checks for a hidden or missing popup, so cancelling does not depend on a
// window.
int draw_progress(HWND popup, int32_t position)
{
    const bool held = cancel_keys_down();
    if (held && script_replaying)
        script_cancel_request = 1;
    if (is_progress_suppressed() || !popup)
        return held;
    auto *record = get_window_state<progress_popup_record>(popup);
    if (!record)
        return held;
    if (position == record->minimum)
    {
        InvalidateRect(popup, nullptr, TRUE);
        UpdateWindow(popup);
    }
    HDC dc = GetDC(popup);
    draw_progress_popup_segment(record, dc, record->position, position);
    record->position = position;
    if (position != record->minimum)
    {
        const double elapsed = (double)(GetTickCount() - record->start) / 1000.0;
        draw_time_left(dc, record->font, record->layout,
                       estimate_time_left((int64_t)record->maximum - record->minimum,
                                          (int64_t)position - record->minimum, elapsed),
                       &record->shown);
    }
    ReleaseDC(popup, dc);
    return held;
}

// The call for work loops that do not hold the popup handle: it adds the batch window's Stop
// button to the cancel test and then draws on the current popup. A nonzero result asks the loop to
// stop.
int update_progress(int32_t position)
{
    const bool held = cancel_keys_down();
    if (held && script_replaying)
        script_cancel_request = 1;
    if (batch_running)
    {
        // The batch window's Stop button is served at every step.
        serve_batch_window();
        if (batch_stop_request)
            return 1;
    }
    if (is_progress_suppressed())
        return held;
    return draw_progress(progress_popup, position);
}

void end_progress()
{
    busy_count--;
    update_busy_indicator();
    // Destroying the window also clears progress_popup through WM_DESTROY, so a second call finds
    // nothing to destroy.
    if (!is_progress_suppressed() && progress_popup)
        DestroyWindow(progress_popup);
}

// ---- the status popup ----

void show_status(const char16_t *text)
{
    // Nested calls are counted and share one window. While it exists a further call leaves its
    // text alone; fit_status_window is the way to change it.
    status_count++;
    update_busy_indicator();
    if (is_progress_suppressed())
        return;
    if (!status_brush)
        status_brush = CreateSolidBrush(status_yellow);
    register_class_once(u"status", status_window_proc, status_brush);
    if (status_window)
        return;
    CreateWindowExW(0, u"status", u"Status", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 100, 100, frame_window, nullptr,
                    nullptr, nullptr);
    if (status_window)
        fit_status_window(text);
}

// Measures the widest line, then sizes the edit control and the popup around it. Each line is
// copied out because the width is taken from a terminated string.
void fit_status_window(const char16_t *text)
{
    if (!status_window || !text)
        return;
    int32_t lines = 1;
    for (const char16_t *p = text; *p; p++)
        lines += *p == u'\n';
    const int32_t s = status_font.spacing, b = status_font.button_size, t = status_font.text_height;
    int32_t widest = 0;
    const char16_t *p = text;
    for (int32_t i = 0; i < lines; i++)
    {
        // A line ends at a carriage return; CR LF counts as one end.
        char16_t line[2001];
        int32_t n = 0;
        // Only the first 2000 characters of a line are measured, which leaves room for the
        // terminator in the buffer. The loop further down skips the rest, so the next pass starts
        // at a new line.
        while (p[n] && p[n] != u'\r' && n < 2000)
        {
            line[n] = p[n];
            n++;
        }
        line[n] = 0;
        const int32_t w = get_text_width(line, status_window, &status_font) + 2 * s;
        if (w > widest)
            widest = w;
        p += n;
        while (*p && *p != u'\r')
            p++;
        if (*p == u'\r')
            p += p[1] == u'\n' ? 2 : 1;
    }
    SetWindowTextW(status_edit, text);
    SetWindowPos(status_edit, nullptr, 0, 0, widest, lines * b, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The first line gets a full button height and each further line one text height: with 20 and
    // 16, three lines make 20 + 2 * 16 = 52.
    RECT r{0, 0, widest, b + (lines - 1) * t};
    AdjustWindowRectExForDpi(&r, 0x80800000u, FALSE, 0, GetDpiForWindow(status_window));
    SetWindowPos(status_window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Placement comes after sizing, because the distance from the frame's lower edge is computed
    // from the popup's final height.
    if (preferences.progress_bar_location == 0)
        center_window_on_frame_offset(status_window, 0, -150);
    else if (preferences.progress_bar_location == 1)
    {
        RECT f = frame_rect();
        move_window(status_window, f.left + 2 * s,
                    f.bottom - 6 * b - s - progress_windows_window_height(status_window));
    }
    UpdateWindow(status_window);
}

void hide_status()
{
    status_count--;
    update_busy_indicator();
    // Only the call that brings the count down to zero closes the popup, so an inner show and hide
    // pair leaves the outer one's status on screen.
    if (status_count > 0)
        return;
    if (status_window)
        DestroyWindow(status_window);
    if (status_brush)
        delete_gdi_object((HGDIOBJ *)&status_brush);
}
