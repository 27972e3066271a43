// Records behind the handles of the window layer; shared by its own files only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win/handle_arena.h"
#include "platform/win/win.h"

// A set of disjoint rectangles.
struct rect_region
{
    std::vector<RECT> rects;
};
void region_add_rect(rect_region &region, const RECT &rect);
void region_subtract_rect(rect_region &region, const RECT &rect);
void region_intersect_rect(rect_region &region, const RECT &rect);
void region_offset(rect_region &region, int dx, int dy);
RECT region_bounds(const rect_region &region);
bool region_is_empty(const rect_region &region);

// Pixels of a top-level window: 32-bit BGRA, top-down rows, stride = width.
struct surface_record
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct window_class_record
{
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int class_extra = 0;
    int window_extra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool system = false;
};

struct message_queue;

struct window_record
{
    uint64_t serial = 0;
    window_class_record *window_class = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    window_record *parent = nullptr;
    window_record *owner = nullptr;
    std::vector<window_record *> children; // front is the top of the z-order
    RECT rect{};                           // window rectangle in the parent's client (screen for top level)
    RECT normal_rect{};                    // top level: the restored rectangle in screen coordinates
    bool minimized = false;
    bool maximized = false;
    bool restore_to_maximized = false;
    // Hidden because its owner was minimized: shown again when the owner is restored.
    bool hidden_with_owner = false;
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR user_data = 0;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    std::vector<std::pair<std::u16string, HANDLE>> props;
    message_queue *queue = nullptr;
    rect_region invalid; // client coordinates
    bool erase_pending = false;
    bool frame_pending = false;
    bool destroying = false;
    bool created = false;
    bool accepts_files = false;
    UINT dpi = 96;
    surface_record *surface = nullptr; // top level only
    // A window of another process, found by FindWindowW.
    bool remote = false;
    int remote_pid = 0;
    uint64_t remote_serial = 0;
    // Handles are addresses in the arena, not given again for a long time.
    static void *operator new(size_t size) { return arena_allocate(window_arena(), size); }
    static void operator delete(void *p) { arena_free(window_arena(), p); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept
    {
        return arena_try_allocate(window_arena(), size);
    }
};

struct timer_record
{
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    uint64_t due;
    TIMERPROC proc;
    bool fired = false;   // once fired it is taken for a repeating one (a caret's blink)
    uint64_t created = 0; // when first set (setting it again keeps this)
};

// Set while a watcher asks whether the interface thread is idle (listen_for_idle_questions).
extern bool (*idle_answer)(unsigned questions);
// One more question, taken on the interface thread.
void note_idle_question();

// A call to run on the queue's thread while the caller waits (SendMessageW from another thread
// or from another process).
struct incoming_call
{
    std::function<LRESULT()> run;
    LRESULT result = 0;
    bool done = false;
    bool abandoned = false;
    bool detached = false; // nobody waits: freed once run
};

// Raw input waiting to be routed to a window when the pump takes it.
enum input_kind
{
    input_mouse_move,
    input_mouse_button,
    input_wheel,
    input_key,
    input_char,
    input_mouse_left, // the pointer left the program's windows
};

struct input_event
{
    input_kind kind;
    POINT pt;   // screen
    int button; // mouse button, or virtual key
    bool down;
    int delta;   // wheel
    char16_t ch; // typed character
    DWORD time;
    WPARAM mods = 0; // MK_* flags, and alt_held, at the time of the event
    bool routed = false;
    MSG routed_msg{};
};

// Alt held when the event happened (beside the MK_* flags of mods).
#define INPUT_ALT_HELD 0x10000

struct message_queue
{
    std::thread::id thread;
    DWORD thread_id = 0;
    std::mutex lock;
    std::condition_variable call_done;
    std::deque<MSG> posted;
    std::deque<incoming_call *> calls;
    // user-interface thread only
    std::deque<input_event> input;
    bool quit_posted = false;
    int quit_code = 0;
    std::vector<timer_record> timers;
    UINT_PTR next_timer_id = 0x7000;
    BYTE key_state[256] = {};
    DWORD message_time = 0;
    int window_count = 0;
};

// Device contexts: a window DC draws on its top-level surface at origin, inside clip (surface
// coordinates); a memory DC draws on a selected bitmap.
enum dc_kind
{
    dc_window,
    dc_paint,
    dc_memory,
    dc_printer, // pages are surfaces handed to the printer's output (win_print.h)
};

struct printer_record;

struct gdi_object_record
{
    int kind; // 1 brush, 2 pen, 3 font, 4 bitmap, 5 region
    bool stock = false;
    COLORREF color = 0;
    int style = 0;
    int width = 0;
    LOGFONTW logfont{}; // fonts
    // bitmap: its pixels (32-bit BGRA; a 1-bit bitmap holds only black and white)
    surface_record *bitmap = nullptr;
    int bits_per_pixel = 32;
    // region: logical coordinates
    rect_region region;
    // Handles are addresses in the arena, not given again for a long time.
    static void *operator new(size_t size) { return arena_allocate(gdi_object_arena(), size); }
    static void operator delete(void *p) { arena_free(gdi_object_arena(), p); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept
    {
        return arena_try_allocate(gdi_object_arena(), size);
    }
};

struct dc_record
{
    dc_kind kind = dc_window;
    HWND hwnd = nullptr;
    surface_record *surface = nullptr;
    POINT origin{};   // surface coordinates of logical (0, 0)
    rect_region clip; // surface coordinates
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    COLORREF text_color = 0;
    COLORREF background_color = 0xFFFFFF;
    int background_mode = 2;
    // memory DC: the selected bitmap
    HBITMAP bitmap = nullptr;
    int rop2 = 13; // R2_COPYPEN
    POINT position{};
    int poly_fill_mode = 1; // ALTERNATE
    int stretch_mode = 1;
    COLORREF dc_brush_color = 0xFFFFFF;
    COLORREF dc_pen_color = 0;
    // the clip before SelectClipRgn and friends narrowed it (surface coordinates)
    bool has_user_clip = false;
    rect_region visible;
    // printer DC: the document and the page being drawn
    printer_record *printer = nullptr;
    int icm_mode = 1; // ICM_OFF
    // Handles are addresses in the arena, not given again for a long time.
    static void *operator new(size_t size) { return arena_allocate(dc_arena(), size); }
    static void operator delete(void *p) { arena_free(dc_arena(), p); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept
    {
        return arena_try_allocate(dc_arena(), size);
    }
};

// Ends a printer DC's document (as aborted when one is open) and frees the DC.
void delete_printer_dc(dc_record *dc);
// A printer converts DIBs that embed an ICC profile into sRGB: a transform for the DIB (null
// when there is nothing to do), applied to decoded 0xAARRGGBB rows, then freed.
void *printer_dib_transform(dc_record *dc, const BITMAPINFO *info);
void printer_dib_row(void *transform, uint32_t *pixels, int count);
void printer_dib_done(void *transform);

// Shared by the drawing and text files: checked access to DCs and GDI objects.
dc_record *get_dc(HDC hdc);
bool is_gdi_object(HGDIOBJ o);
std::unordered_set<gdi_object_record *> &gdi_objects();
void register_dc(dc_record *dc);
void unregister_dc(dc_record *dc);
void register_gdi_object(gdi_object_record *object);
bool get_brush_color(HBRUSH brush, COLORREF *color);
// GetObjectW for a bitmap: fills a BITMAP; 0 when the object is no bitmap.
int get_bitmap_object(HGDIOBJ object, int size, void *out);
// The colour a DC can show: black or white on a monochrome bitmap.
COLORREF dc_device_color(const dc_record *dc, COLORREF color);

// Layer-wide state of the user-interface thread.
struct window_globals
{
    std::recursive_mutex lock; // guards live and the remote lists against other threads
    std::unordered_set<window_record *> live;
    std::vector<window_record *> top_levels; // front is the top of the z-order
    std::vector<window_class_record *> classes;
    ATOM next_atom = 0xC000;
    uint64_t next_serial = 1;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND active = nullptr;
    HCURSOR cursor = nullptr;
    POINT cursor_pos{};
    std::thread::id ui_thread;
    bool ui_thread_set = false;
    // double clicks
    HWND last_click_window = nullptr;
    int last_click_button = -1;
    DWORD last_click_time = 0;
    POINT last_click_point{};
    HWND last_mouse_window = nullptr;
    // The window that asked for WM_MOUSELEAVE (TrackMouseEvent), until it is sent.
    HWND leave_tracked = nullptr;
};

window_globals &globals();
message_queue *get_thread_queue();
message_queue *find_queue_of_thread(DWORD thread_id);
bool is_ui_thread();

// Checked access to a handle: null when the window is not (any more) alive.
window_record *get_window(HWND hwnd);
bool is_live_window(HWND hwnd);

// Tree and geometry.
window_record *get_top_level(window_record *w);
RECT get_nc_insets(DWORD style, DWORD ex_style, BOOL menu, UINT dpi);
RECT get_client_insets(const window_record *w);
POINT get_client_origin_screen(const window_record *w);
POINT get_window_origin_screen(const window_record *w);
POINT get_client_origin_surface(const window_record *w);
RECT get_client_rect_surface(const window_record *w);
RECT get_window_rect_surface(const window_record *w);
// Whether a person may size the top-level window by its frame; then the track sizes it answers
// to WM_GETMINMAXINFO (asked again on every call; the maximum never below the minimum).
bool get_track_limits(window_record *w, SIZE *min, SIZE *max);
bool is_effectively_visible(const window_record *w);
bool is_effectively_enabled(const window_record *w);
rect_region get_visible_region(window_record *w, bool client_only);

// Painting.
void invalidate_window(window_record *w, const RECT *client_rect, bool erase, bool children);
void resize_surface(window_record *top);
void notify_surface_changed(window_record *w, const RECT &surface_rect);
void draw_window_frame(window_record *w);

// Messages.
LRESULT send_message(window_record *w, UINT message, WPARAM wparam, LPARAM lparam);
void post_input(const input_event &event);
bool route_input(message_queue *q, input_event &event);
void update_key_state_from_message(message_queue *q, const MSG &msg);
uint64_t now_ms();
void remove_timers_of_window(HWND hwnd);
void drop_window_input(HWND hwnd);

// Key state.
UINT MapVirtualKeyScan(int vk);
void set_async_key(int vk, bool down);
bool get_async_key_down(int vk);
void reset_key_state();
// The queue's Shift, Ctrl and Alt made to agree with what the backend saw (mods as in input
// events; without them, the asynchronous state).
void sync_modifier_key_state(message_queue *q, WPARAM mods);
void sync_modifier_key_state();

// Monitors and DPI.
struct monitor_record
{
    RECT rect;
    RECT work;
    UINT dpi;
};
std::vector<monitor_record *> &get_monitors();
monitor_record *get_monitor_of_rect(const RECT &rect);
void reset_monitors();

// Mouse and focus state changes from routing.
void activate_window(window_record *top, int how);

// Cross-process windows.
void publish_top_level_windows();
HWND find_remote_window(const std::u16string &class_name);
LRESULT remote_call(window_record *w, int kind, UINT message, WPARAM wparam, LPARAM lparam, bool *failed);
enum remote_kind
{
    remote_send = 1,
    remote_post = 2,
    remote_show = 3,
    remote_is_iconic = 4,
    remote_foreground = 5,
    remote_alive = 6,
};
void reset_remote_state();
// The runtime folder under xdg, else the fallback, where private to the user; empty with the
// reason otherwise.
std::string runtime_folder_for(const char *xdg, const std::string &fallback, std::string *why);
// The fallback: "lumora" in the user's own cache folder ($XDG_CACHE_HOME, else ~/.cache), which
// no other user can create first.  Empty without a home.
std::string user_fallback_runtime_folder();
std::string get_runtime_folder();
// Removes what killed copies left in the runtime folder: the window lists and sockets of
// processes that no longer exist.  Done once, when this process starts to answer there.
void remove_stale_instance_files();
// How long the listener waits for a connected peer's request; how often accepting failed.
void set_remote_idle_timeout(DWORD ms);
uint64_t remote_accept_failures();

// Headless details used by the layer.
int headless_answer_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type);
void reset_window_state();

// System controls and window scroll bars.
// Registers the layer's own control class of that name (ASCII case ignored); true when it did.
bool register_system_control_class(LPCWSTR name);
// Draws the window's WS_HSCROLL / WS_VSCROLL bars into its non-client area.
void draw_window_scroll_bars(window_record *w);
// A press on a window scroll bar (WM_NCLBUTTONDOWN with HTHSCROLL or HTVSCROLL).
void window_scroll_bar_button_down(window_record *w, int hit, POINT screen);
// While a scroll bar is being tracked it takes the mouse input first; true when it took it.
bool scroll_track_input(const input_event &event);
void free_window_scroll_bars(window_record *w);

// The caret is lifted while a window that holds it paints (caret.cpp).
void caret_begin_paint(HWND hwnd);
void caret_end_paint(HWND hwnd);
void reset_caret();

// For the desktop backend: the US-keyboard character of a virtual key (0 for none), the
// size of the monitor list, and the WM_DPICHANGED check of a top-level window.
char16_t char_of_key(int vk, bool shift, bool caps);
void set_monitor_count(size_t count);
void check_window_dpi(window_record *w);
