// The headless backend: everything in memory, driven by tests.
#include "platform/backend/headless.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/unicode.h"
#include "platform/win/win_dragdrop.h"
#include "platform/win/win_internal.h"

// Runs the layer without a screen: clock, waiting, cursor, beeps and message boxes work on one
// shared headless_state, which the headless_ functions set up, change and read. Made-up input is
// stamped with the current backend's clock and goes through post_input. The code also keeps the
// choice of the current backend and holds MessageBoxW, which asks that backend first and falls
// back to the layer's own box or the standard error stream.
void check_window_dpi(window_record *w);
void set_monitor_count(size_t count);
bool get_window_pixels(HWND hwnd, bool whole_window, const surface_record **surface, RECT *area);
int layer_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type);

namespace
{
// The lock and the condition variable serve wake_pending alone. The clock fields and the beep
// count are atomic and are used without the lock.
struct headless_state
{
    std::mutex lock;
    std::condition_variable woken;
    bool wake_pending = false;
    std::atomic<bool> virtual_clock{false};
    std::atomic<uint64_t> virtual_now{0};
    headless_message_box_hook box_hook = nullptr;
    void *box_context = nullptr;
    headless_idle_hook idle_hook = nullptr;
    void *idle_context = nullptr;
    bool layer_boxes = false;
    std::atomic<int> beeps{0};
    HCURSOR cursor = nullptr;
    POINT mouse{};
};

headless_state &state()
{
    // Never deleted, so the state stays valid while static objects are destroyed at exit.
    static headless_state *s = new headless_state;
    return *s;
}

uint64_t real_now_ms()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t headless_now_ms()
{
    headless_state &s = state();
    if (s.virtual_clock.load())
        return s.virtual_now.load();
    return real_now_ms();
}

void headless_wake()
{
    headless_state &s = state();
    {
        // The flag changes under the lock; otherwise a waiter that has just tested it but is not
        // yet asleep could miss the notification.
        std::lock_guard<std::mutex> hold(s.lock);
        s.wake_pending = true;
    }
    s.woken.notify_all();
}

// Waits for a wake or the timeout, where UINT64_MAX means no timeout. On the virtual clock a
// finite wait does not sleep: at 1000 with a timeout of 50 the clock moves to 1050 and the call
// returns.
void headless_wait(uint64_t timeout_ms)
{
    headless_state &s = state();
    // An idle hook replaces the wait altogether. On the real clock the call then returns as soon
    // as the hook does, without sleeping out the timeout.
    if (s.idle_hook)
    {
        s.idle_hook(s.idle_context);
        if (s.virtual_clock.load() && timeout_ms != UINT64_MAX)
            s.virtual_now += timeout_ms;
        return;
    }
    if (s.virtual_clock.load() && timeout_ms != UINT64_MAX)
    {
        // Nothing else to do: time jumps to the next timer.
        s.virtual_now += timeout_ms;
        return;
    }
    std::unique_lock<std::mutex> hold(s.lock);
    if (timeout_ms == UINT64_MAX || s.virtual_clock.load())
        s.woken.wait(hold, [&] { return s.wake_pending; });
    else
        s.woken.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return s.wake_pending; });
    // Cleared while the lock is still held. A wake sent before the wait began has left the flag
    // set, so that wait ends at once.
    s.wake_pending = false;
}

void headless_set_cursor(HCURSOR cursor)
{
    state().cursor = cursor;
}

void headless_beep(UINT)
{
    state().beeps++;
}

int default_button(UINT type)
{
    // Bits 8 to 11 hold the default button counted from 0. MB_YESNO with MB_DEFBUTTON2 is 0x104,
    // so def is 1 and the answer IDNO. A position that the box does not have falls back to its
    // first button.
    UINT def = (type >> 8) & 0xF;
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL: return def == 1 ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return def == 1 ? IDRETRY : def == 2 ? IDIGNORE : IDABORT;
    case MB_YESNOCANCEL: return def == 1 ? IDNO : def == 2 ? IDCANCEL : IDYES;
    case MB_YESNO: return def == 1 ? IDNO : IDYES;
    case MB_RETRYCANCEL: return def == 1 ? IDCANCEL : IDRETRY;
    }
    return IDOK;
}

// The hook comes first, even when the layer's boxes are on. An answer of 0 means not answered and
// lets MessageBoxW go on to its next choice.
int headless_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type)
{
    headless_state &s = state();
    if (s.box_hook)
        return s.box_hook(owner, text, caption, type, s.box_context);
    if (s.layer_boxes)
        return 0; // the layer shows its own box
    // Without a screen the text goes to the standard error stream.
    std::fprintf(stderr, "%s: %s\n", utf16_to_utf8(caption).c_str(), utf16_to_utf8(text).c_str());
    return default_button(type);
}

// The entries go by position and must keep the order of the fields in platform_backend; a null
// entry is an operation this backend does not supply.
const platform_backend headless_backend = {
    "headless",          headless_now_ms, headless_wait,        headless_wake, nullptr, nullptr, nullptr,
    headless_set_cursor, headless_beep,   headless_message_box, nullptr,       nullptr, nullptr,
};

std::atomic<const platform_backend *> current_backend{nullptr};
} // namespace

const platform_backend *get_headless_backend()
{
    return &headless_backend;
}

const platform_backend *get_platform_backend()
{
    // Until a backend is set, or after null is set, the headless one is used.
    const platform_backend *b = current_backend.load();
    return b ? b : &headless_backend;
}

void set_platform_backend(const platform_backend *backend)
{
    current_backend.store(backend);
}

// Clears the queue of the calling thread only, so call it on the thread that runs the windows. The
// backend chosen by set_platform_backend stays.
void headless_reset()
{
    reset_window_state();
    reset_remote_state();
    reset_clipboard();
    reset_caret();
    message_queue *q = get_thread_queue();
    {
        std::lock_guard<std::mutex> hold(q->lock);
        q->posted.clear();
    }
    q->input.clear();
    q->quit_posted = false;
    q->timers.clear();
    reset_key_state();
    reset_monitors();
    headless_state &s = state();
    s.virtual_clock = false;
    s.box_hook = nullptr;
    s.box_context = nullptr;
    s.idle_hook = nullptr;
    s.idle_context = nullptr;
    headless_set_file_chooser_hook(nullptr, nullptr);
    headless_set_print_dialog_hook(nullptr, nullptr);
    s.layer_boxes = false;
    s.beeps = 0;
    s.cursor = nullptr;
    s.mouse = POINT{};
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.wake_pending = false;
    }
}

void headless_set_monitors(const headless_monitor *monitors, int count)
{
    if (!monitors || count <= 0)
        return;
    std::vector<monitor_record *> &l = get_monitors();
    // The count is set before the loop, which writes entries 0 to count - 1.
    set_monitor_count((size_t)count);
    for (int i = 0; i < count; i++)
        *l[i] = monitor_record{monitors[i].rect, monitors[i].work, monitors[i].dpi ? monitors[i].dpi : 96};
    // Walks a copy and tests each window again, so that the loop holds even if a DPI check changes
    // the list of top-level windows.
    std::vector<window_record *> tops = globals().top_levels;
    for (window_record *t : tops)
    {
        if (is_live_window(t))
            check_window_dpi(t);
    }
}

void headless_set_monitor_dpi(int index, UINT dpi)
{
    std::vector<monitor_record *> &l = get_monitors();
    // A DPI of 0 is ignored here, while headless_set_monitors takes it as 96.
    if (index < 0 || index >= (int)l.size() || dpi == 0)
        return;
    l[index]->dpi = dpi;
    std::vector<window_record *> tops = globals().top_levels;
    for (window_record *t : tops)
    {
        if (is_live_window(t))
            check_window_dpi(t);
    }
}

void headless_use_virtual_clock(bool on)
{
    headless_state &s = state();
    // The virtual clock starts from the real time, so time does not jump back when it is turned
    // on. Turning it on twice keeps the time reached.
    if (on && !s.virtual_clock.load())
        s.virtual_now = real_now_ms();
    s.virtual_clock = on;
}

// Does not wake a thread that is waiting. While the virtual clock is off this has no effect, as
// turning it on sets the time anew.
void headless_advance_clock(uint32_t ms)
{
    state().virtual_now += ms;
}

namespace
{

DWORD input_time()
{
    // Cut to 32 bits, so the time wraps round after about 49.7 days.
    return (DWORD)get_platform_backend()->now_ms();
}

} // namespace

void headless_mouse_move(int x, int y)
{
    headless_state &s = state();
    // The position is remembered, since later button, key and character events take theirs from
    // it.
    s.mouse = POINT{x, y};
    input_event e{};
    e.kind = input_mouse_move;
    e.pt = s.mouse;
    e.time = input_time();
    post_input(e);
}

void headless_mouse_button(int button, bool down)
{
    static const int keys[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (button < 0 || button > 2)
        return;
    // The key state changes when the event is posted, not when it is handled: after a click both
    // changes are already made before the first message is read.
    set_async_key(keys[button], down);
    input_event e{};
    e.kind = input_mouse_button;
    e.pt = state().mouse;
    e.button = button;
    e.down = down;
    e.time = input_time();
    post_input(e);
}

void headless_click(int x, int y, int button)
{
    headless_mouse_move(x, y);
    headless_mouse_button(button, true);
    headless_mouse_button(button, false);
}

void headless_wheel(int x, int y, int delta)
{
    headless_state &s = state();
    s.mouse = POINT{x, y};
    input_event e{};
    e.kind = input_wheel;
    e.pt = s.mouse;
    e.delta = delta;
    e.time = input_time();
    post_input(e);
}

void headless_key(int virtual_key, bool down)
{
    // The highest code accepted is 254; others are dropped without an event.
    if (virtual_key <= 0 || virtual_key > 254)
        return;
    set_async_key(virtual_key, down);
    input_event e{};
    e.kind = input_key;
    e.button = virtual_key;
    e.down = down;
    e.pt = state().mouse;
    e.time = input_time();
    post_input(e);
}

// Posts one event for each UTF-16 unit, so a character outside the basic plane arrives as two. No
// key goes down or up, and the asynchronous state stays as it was.
void headless_type_text(const char16_t *text)
{
    for (; text && *text; text++)
    {
        input_event e{};
        e.kind = input_char;
        e.ch = *text;
        e.pt = state().mouse;
        e.time = input_time();
        post_input(e);
    }
}

void headless_drop_files(HWND hwnd, POINT client_point, const char16_t *const *paths, int count)
{
    if (!IsWindow(hwnd) || !paths || count <= 0)
        return;
    POINT screen = client_point;
    ClientToScreen(hwnd, &screen);
    std::vector<std::u16string> files;
    // A null path becomes an empty name, so the number of files still equals count.
    for (int i = 0; i < count; i++)
        files.push_back(paths[i] ? paths[i] : u"");
    post_dropped_files(hwnd, screen, files);
}

void headless_set_message_box_hook(headless_message_box_hook hook, void *context)
{
    state().box_hook = hook;
    state().box_context = context;
}

void headless_use_layer_message_box(bool on)
{
    state().layer_boxes = on;
}

void headless_set_idle_hook(headless_idle_hook hook, void *context)
{
    state().idle_hook = hook;
    state().idle_context = context;
}

COLORREF headless_get_pixel(HWND hwnd, int x, int y)
{
    const surface_record *s;
    RECT area;
    if (!get_window_pixels(hwnd, false, &s, &area))
        return CLR_INVALID;
    // The surface covers more than the client area, so client coordinates are moved by the client
    // origin before the test and the lookup.
    POINT o = get_client_origin_surface(hwnd);
    POINT p{o.x + x, o.y + y};
    if (!PtInRect(&area, p))
        return CLR_INVALID;
    uint32_t px = s->pixels[(size_t)p.y * s->width + p.x];
    // A pixel holds red in bits 16 to 23, while a COLORREF has red lowest: 0x112233 becomes
    // RGB(0x11, 0x22, 0x33).
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// Returns true on failure and false on success. An empty area counts as a failure and leaves no
// file.
bool headless_save_png(HWND hwnd, const char *path, bool whole_window)
{
    const surface_record *s;
    RECT area;
    if (!path || !get_window_pixels(hwnd, whole_window, &s, &area) || IsRectEmpty(&area))
        return true;
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return true;
    // Closes the file on every return from here on.
    std::unique_ptr<FILE, int (*)(FILE *)> file(f, std::fclose);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        return true;
    }
    int width = area.right - area.left, height = area.bottom - area.top;
    std::vector<png_byte> row((size_t)width * 3);
    // libpng reports errors by jumping back here. The row buffer and the file owner are built
    // before this point, so the jump passes over no destructor.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return true;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = area.top; y < area.bottom; y++)
    {
        // Rows are found with the width of the whole surface, not of the saved area; the top byte
        // of each pixel is dropped.
        const uint32_t *src = s->pixels.data() + (size_t)y * s->width + area.left;
        for (int x = 0; x < width; x++)
        {
            row[x * 3] = (png_byte)(src[x] >> 16);
            row[x * 3 + 1] = (png_byte)(src[x] >> 8);
            row[x * 3 + 2] = (png_byte)src[x];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::ferror(f) != 0;
}

int headless_beep_count()
{
    return state().beeps.load();
}

HCURSOR headless_current_cursor()
{
    return state().cursor;
}

// Message boxes: modal for their owner while the backend answers.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // An unattended run is answered here, before any window is disabled or a backend asked.
    if (is_unattended())
        return answer_unattended_box(text, caption, type);
    window_record *o = get_window(owner);
    bool disabled = false;
    if (o && !o->remote)
    {
        o = get_top_level(o);
        // EnableWindow returns nonzero when the window was already disabled. Only a window
        // disabled by this call is enabled again below.
        disabled = !EnableWindow(o, FALSE);
    }
    int answer = get_platform_backend()->message_box
                     ? get_platform_backend()->message_box(o, text ? text : u"", caption ? caption : u"Error", type)
                     : 0;
    // The layer's own box is tried only on the interface thread; elsewhere an unanswered box gets
    // its default button.
    if (!answer && is_ui_thread())
        answer = layer_message_box(o, text, caption, type);
    if (!answer)
    {
        std::fprintf(stderr, "%s: %s\n", utf16_to_utf8(caption ? caption : u"Error").c_str(),
                     utf16_to_utf8(text ? text : u"").c_str());
        answer = default_button(type);
    }
    // The owner may have been destroyed while the box was up, so it is tested again.
    if (disabled && is_live_window(o))
    {
        EnableWindow(o, TRUE);
        // Takes activation back only when no window has it, so a window activated meanwhile keeps
        // it.
        if (!GetActiveWindow() && IsWindowVisible(o))
            SetActiveWindow(o);
    }
    return answer;
}
