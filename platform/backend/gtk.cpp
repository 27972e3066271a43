// The desktop backend: GTK 3 windows on X11 show the layer's surfaces; GDK events become
// queued input; the interface thread waits in GLib.
//
// GLib callbacks here only record what happened (input goes straight into the queue); the
// layer learns of moves, state changes, closes and focus in apply_screen_changes, which runs
// from the loop after GLib returned, so that no program code runs inside a GTK handler.
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "platform/backend/gtk_internal.h"
#include "platform/unicode.h"
#include "platform/win/win_cursor.h"
#include "platform/win/win_internal.h"

namespace
{
struct gtk_top
{
    HWND hwnd = nullptr;
    GtkWidget *widget = nullptr;
    bool popup = false;
    bool decorated = false;
    bool shown = false;
    bool mapped = false;
    bool focused = false;
    // Geometry: the content rectangle (screen) last asked of the screen, and the last one
    // the screen reported.
    RECT requested{};
    bool request_pending = false;
    uint64_t request_time = 0;
    RECT configured{};
    bool configure_pending = false;
    GdkWindowState state = (GdkWindowState)0;
    GdkWindowState new_state = (GdkWindowState)0;
    bool state_pending = false;
    uint64_t state_request_time = 0;
    // The state bits the layer last asked for, and their values.
    guint asked_mask = 0;
    guint asked_value = 0;
    // After the layer restored the window, its own rectangle holds against the window
    // manager's memory of the old one.
    uint64_t reassert_until = 0;
    bool fullscreen = false;
    RECT extents{};
    bool applying = false;
    bool close_pending = false;
    bool focus_pending = false;
    bool grab_wanted = false;
    bool grabbed = false;
    bool grab_broken_pending = false;
    uint64_t grab_since = 0;
    bool dirty = false;
    std::string title;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND owner = nullptr;
    // The content sizes last given to the window manager as the least and most a person may drag
    // the window to.
    SIZE hint_min{-1, -1};
    SIZE hint_max{-1, -1};
};

struct desktop_state
{
    bool active = false;
    GdkDisplay *display = nullptr;
    std::thread::id gtk_thread;
    std::unordered_map<HWND, gtk_top *> tops;
    std::mutex lock;
    std::condition_variable woken;
    bool worker_wake = false;
    std::atomic<bool> wake_pending{false};
    GtkIMContext *im = nullptr;
    bool in_filter = false;
    std::u16string committed;
    std::unordered_map<guint16, int> key_vk;
    bool monitors_dirty = false;
    bool has_wm = false;
    int scale = 1;
    UINT xft_dpi = 0;
    HWND last_active = nullptr;
    bool in_apply = false;
    bool ignore_grab_broken = false;
    std::vector<std::pair<HCURSOR, GdkCursor *>> cursors;
    GdkCursor *blank_cursor = nullptr;
    GdkCursor *current_cursor = nullptr;
    std::vector<HWND> last_order;
};

desktop_state &ds()
{
    static desktop_state *s = new desktop_state;
    return *s;
}

uint64_t clock_ms()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool on_gtk_thread()
{
    return ds().active && std::this_thread::get_id() == ds().gtk_thread;
}

gtk_top *find_top(HWND hwnd)
{
    auto it = ds().tops.find(hwnd);
    return it == ds().tops.end() ? nullptr : it->second;
}

bool style_decorated(DWORD style)
{
    return (style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME);
}

// The part of the window rectangle that the GTK window shows: a decorated window leaves its
// frame and caption to the window manager.
RECT shown_insets(const window_record *w)
{
    if (!style_decorated(w->style))
        return RECT{};
    return get_nc_insets(w->style, w->ex_style & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), FALSE, w->dpi);
}

RECT content_rect(const window_record *w)
{
    RECT in = shown_insets(w);
    RECT r{w->rect.left + in.left, w->rect.top + in.top, w->rect.right - in.right, w->rect.bottom - in.bottom};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

GdkWindow *gdk_of(gtk_top *t)
{
    return t && t->widget ? gtk_widget_get_window(t->widget) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Drawing

gboolean on_draw(GtkWidget *, cairo_t *cr, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    t->dirty = false;
    window_record *w = get_window(t->hwnd);
    if (!w || !w->surface || w->surface->width <= 0 || w->surface->height <= 0 ||
        w->surface->pixels.size() < (size_t)w->surface->width * w->surface->height)
        return TRUE;
    surface_record *s = w->surface;
    RECT in = shown_insets(w);
    cairo_surface_t *image = cairo_image_surface_create_for_data((unsigned char *)s->pixels.data(), CAIRO_FORMAT_RGB24,
                                                                 s->width, s->height, s->width * 4);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, -in.left, -in.top);
    cairo_paint(cr);
    cairo_surface_destroy(image);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Input

WPARAM mods_of_state(guint state)
{
    WPARAM f = 0;
    if (state & GDK_BUTTON1_MASK)
        f |= MK_LBUTTON;
    if (state & GDK_BUTTON3_MASK)
        f |= MK_RBUTTON;
    if (state & GDK_BUTTON2_MASK)
        f |= MK_MBUTTON;
    if (state & GDK_SHIFT_MASK)
        f |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK)
        f |= MK_CONTROL;
    if (state & GDK_MOD1_MASK)
        f |= INPUT_ALT_HELD;
    return f;
}

// Screen point of an event: the window's own coordinates on the layer's origin of it, so that
// a move the layer has not yet heard of cannot send a click elsewhere.
POINT event_point(gtk_top *t, GdkWindow *window, double x, double y, double x_root, double y_root)
{
    window_record *w = get_window(t->hwnd);
    if (!w || window != gdk_of(t))
        return POINT{(LONG)std::floor(x_root), (LONG)std::floor(y_root)};
    RECT c = content_rect(w);
    return POINT{c.left + (LONG)std::floor(x), c.top + (LONG)std::floor(y)};
}

void queue_input(input_event e, WPARAM mods)
{
    post_input(e);
    get_thread_queue()->input.back().mods = mods;
}

void report_pen(GdkEvent *event, POINT pt, bool down)
{
    GdkDevice *device = gdk_event_get_source_device(event);
    if (!device)
        return;
    GdkInputSource source = gdk_device_get_source(device);
    if (source != GDK_SOURCE_PEN && source != GDK_SOURCE_ERASER)
        return;
    double pressure = -1;
    if (!gdk_event_get_axis(event, GDK_AXIS_PRESSURE, &pressure))
        pressure = -1;
    pen_report_packet(pt, down, pressure);
}

gboolean on_button(GtkWidget *, GdkEventButton *e, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    // The layer finds double clicks itself.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)
        return TRUE;
    int button = e->button == 1 ? 0 : e->button == 3 ? 1 : e->button == 2 ? 2 : -1;
    if (button < 0)
        return TRUE;
    bool down = e->type == GDK_BUTTON_PRESS;
    static const int keys[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    set_async_key(keys[button], down);
    input_event in{};
    in.kind = input_mouse_button;
    in.pt = event_point(t, e->window, e->x, e->y, e->x_root, e->y_root);
    in.button = button;
    in.down = down;
    in.time = (DWORD)clock_ms();
    report_pen((GdkEvent *)e, in.pt, down);
    queue_input(in, mods_of_state(e->state));
    return TRUE;
}

gboolean on_motion(GtkWidget *, GdkEventMotion *e, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    input_event in{};
    in.kind = input_mouse_move;
    in.pt = event_point(t, e->window, e->x, e->y, e->x_root, e->y_root);
    in.time = (DWORD)clock_ms();
    report_pen((GdkEvent *)e, in.pt, (e->state & GDK_BUTTON1_MASK) != 0);
    queue_input(in, mods_of_state(e->state));
    return TRUE;
}

// The pointer went off the window to somewhere else (not by a grab): the window tracking the
// leave hears of it; a move into another of the program's windows says the same on its own.
gboolean on_leave(GtkWidget *, GdkEventCrossing *e, gpointer)
{
    if (e->mode != GDK_CROSSING_NORMAL || e->detail == GDK_NOTIFY_INFERIOR)
        return FALSE;
    input_event in{};
    in.kind = input_mouse_left;
    in.time = (DWORD)clock_ms();
    queue_input(in, mods_of_state(e->state));
    return FALSE;
}

gboolean on_scroll(GtkWidget *, GdkEventScroll *e, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    int delta = 0;
    if (e->direction == GDK_SCROLL_UP)
        delta = WHEEL_DELTA;
    else if (e->direction == GDK_SCROLL_DOWN)
        delta = -WHEEL_DELTA;
    else if (e->direction == GDK_SCROLL_SMOOTH)
        delta = (int)std::lround(-e->delta_y * WHEEL_DELTA);
    if (!delta)
        return TRUE;
    input_event in{};
    in.kind = input_wheel;
    in.pt = event_point(t, e->window, e->x, e->y, e->x_root, e->y_root);
    in.delta = delta;
    in.time = (DWORD)clock_ms();
    queue_input(in, mods_of_state(e->state));
    return TRUE;
}

gboolean on_proximity(GtkWidget *, GdkEventProximity *e, gpointer)
{
    pen_report_proximity(e->type == GDK_PROXIMITY_IN);
    return TRUE;
}

bool is_modifier_vk(int vk, WPARAM *bit)
{
    switch (vk)
    {
    case VK_LSHIFT:
    case VK_RSHIFT: *bit = MK_SHIFT; return true;
    case VK_LCONTROL:
    case VK_RCONTROL: *bit = MK_CONTROL; return true;
    case VK_LMENU:
    case VK_RMENU: *bit = INPUT_ALT_HELD; return true;
    }
    return false;
}

int virtual_key_of_event(GdkEventKey *e)
{
    if (e->keyval >= GDK_KEY_KP_Space && e->keyval <= GDK_KEY_KP_9)
    {
        int vk = virtual_key_of_keyval(e->keyval);
        if (vk)
            return vk;
    }
    // The unshifted key of the layout decides, as a keyboard's key does.
    GdkKeymap *keymap = gdk_keymap_get_for_display(ds().display);
    guint base = 0;
    for (int group : {(int)e->group, 0})
    {
        if (gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode, (GdkModifierType)0, group, &base, nullptr,
                                                nullptr, nullptr))
        {
            int vk = virtual_key_of_keyval(base);
            if (vk)
                return vk;
        }
    }
    return virtual_key_of_keyval(e->keyval);
}

void post_key(int vk, bool down, guint state, DWORD time)
{
    input_event in{};
    in.kind = input_key;
    in.button = vk;
    in.down = down;
    in.pt = globals().cursor_pos;
    in.time = time;
    WPARAM mods = mods_of_state(state);
    WPARAM bit;
    if (is_modifier_vk(vk, &bit))
        mods = down ? (mods | bit) : (mods & ~bit);
    queue_input(in, mods);
}

void post_text(const std::u16string &text)
{
    for (char16_t c : text)
    {
        input_event in{};
        in.kind = input_char;
        in.ch = c;
        in.pt = globals().cursor_pos;
        in.time = (DWORD)clock_ms();
        post_input(in);
    }
}

void on_commit(GtkIMContext *, const char *text, gpointer)
{
    std::u16string t = utf8_to_utf16(text ? text : "");
    if (ds().in_filter)
        ds().committed += t;
    else
        post_text(t);
}

gboolean on_key(GtkWidget *, GdkEventKey *e, gpointer)
{
    desktop_state &d = ds();
    bool down = e->type == GDK_KEY_PRESS;
    DWORD time = (DWORD)clock_ms();
    if (!down)
    {
        if (d.im)
            gtk_im_context_filter_keypress(d.im, e);
        // Matched to its press by the key, whatever the layout says now.
        auto it = d.key_vk.find(e->hardware_keycode);
        int vk = it != d.key_vk.end() ? it->second : virtual_key_of_event(e);
        if (it != d.key_vk.end())
            d.key_vk.erase(it);
        if (vk)
        {
            set_async_key(vk, false);
            post_key(vk, false, e->state, time);
        }
        return TRUE;
    }
    int vk = virtual_key_of_event(e);
    d.committed.clear();
    bool consumed = false;
    if (d.im && !(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
    {
        d.in_filter = true;
        consumed = gtk_im_context_filter_keypress(d.im, e);
        d.in_filter = false;
    }
    std::u16string text;
    text.swap(d.committed);
    if (consumed && text.empty())
    {
        // Part of a composed character: the character comes when it is complete.
        d.key_vk[e->hardware_keycode] = 0;
        return TRUE;
    }
    bool own_chars = false;
    if (!text.empty())
    {
        bool shift = (e->state & GDK_SHIFT_MASK) != 0, caps = (e->state & GDK_LOCK_MASK) != 0;
        // TranslateMessage types what a US keyboard would; anything else comes as characters.
        own_chars = !(text.size() == 1 && vk && char_of_key(vk, shift, caps) == text[0]);
        if (own_chars)
            vk = VK_PACKET;
    }
    if (!vk)
        return TRUE;
    d.key_vk[e->hardware_keycode] = vk;
    set_async_key(vk, true);
    post_key(vk, true, e->state, time);
    if (own_chars)
        post_text(text);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Window events: recorded here, applied by apply_screen_changes.

gboolean on_configure(GtkWidget *, GdkEventConfigure *e, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    t->configured = RECT{e->x, e->y, e->x + e->width, e->y + e->height};
    t->configure_pending = true;
    return FALSE;
}

gboolean on_window_state(GtkWidget *, GdkEventWindowState *e, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    t->new_state = e->new_window_state;
    t->state_pending = true;
    return FALSE;
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    ((gtk_top *)data)->close_pending = true;
    return TRUE;
}

void take_grab(gtk_top *t);

gboolean on_map(GtkWidget *, GdkEvent *, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    t->mapped = true;
    t->dirty = true;
    if (t->grab_wanted && !t->grabbed)
        take_grab(t);
    return FALSE;
}

gboolean on_unmap(GtkWidget *, GdkEvent *, gpointer data)
{
    ((gtk_top *)data)->mapped = false;
    return FALSE;
}

gboolean on_focus(GtkWidget *, GdkEventFocus *e, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    desktop_state &d = ds();
    t->focused = e->in != 0;
    if (t->focused)
    {
        t->focus_pending = true;
        if (d.im)
        {
            gtk_im_context_set_client_window(d.im, gdk_of(t));
            gtk_im_context_focus_in(d.im);
        }
    }
    else if (d.im)
        gtk_im_context_focus_out(d.im);
    return FALSE;
}

gboolean on_grab_broken(GtkWidget *, GdkEventGrabBroken *, gpointer data)
{
    gtk_top *t = (gtk_top *)data;
    if (ds().ignore_grab_broken || !t->grabbed)
        return FALSE;
    t->grabbed = false;
    t->grab_broken_pending = true;
    return FALSE;
}

bool read_frame_extents(gtk_top *t)
{
    GdkWindow *g = gdk_of(t);
    if (!g)
        return false;
    Display *x = GDK_DISPLAY_XDISPLAY(ds().display);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    Atom atom = gdk_x11_get_xatom_by_name_for_display(ds().display, "_NET_FRAME_EXTENTS");
    bool ok = false;
    if (XGetWindowProperty(x, GDK_WINDOW_XID(g), atom, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 4)
    {
        long *v = (long *)data;
        t->extents = RECT{(LONG)v[0], (LONG)v[2], (LONG)v[1], (LONG)v[3]};
        ok = true;
    }
    if (data)
        XFree(data);
    return ok;
}

gboolean on_property(GtkWidget *, GdkEventProperty *e, gpointer data)
{
    if (e->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
        read_frame_extents((gtk_top *)data);
    return FALSE;
}

// Asks the window manager what frame it will draw, before the window is shown, so that the
// first placement is right.  No answer (no window manager) leaves zero.
void request_frame_extents(gtk_top *t)
{
    desktop_state &d = ds();
    GdkWindow *g = gdk_of(t);
    if (!g || !d.has_wm ||
        !gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(d.display),
                                             gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
        return;
    Display *x = GDK_DISPLAY_XDISPLAY(d.display);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = GDK_WINDOW_XID(g);
    ev.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(d.display, "_NET_REQUEST_FRAME_EXTENTS");
    ev.xclient.format = 32;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    uint64_t end = clock_ms() + 300;
    while (clock_ms() < end)
    {
        XSync(x, False);
        if (read_frame_extents(t))
            return;
        g_usleep(3000);
    }
}

// ---------------------------------------------------------------------------------------------
// Windows

bool covers_monitor(const window_record *w)
{
    for (monitor_record *m : get_monitors())
    {
        if (EqualRect(&w->rect, &m->rect))
            return true;
    }
    return false;
}

gtk_top *ensure_top(window_record *w);

bool is_dialog_style(const window_record *w)
{
    return w->owner || (w->style & DS_MODALFRAME) || (w->ex_style & WS_EX_DLGMODALFRAME);
}

// The window manager offers minimize and maximize only where the style has their boxes, so a
// dialog shows neither.
void apply_frame_buttons(gtk_top *t, DWORD style)
{
    GdkWindow *g = gdk_of(t);
    if (!g || t->popup || !t->decorated)
        return;
    // Listed one by one: some window managers ignore the "all but" form of these hints.
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
    if (style & WS_THICKFRAME)
    {
        functions |= GDK_FUNC_RESIZE;
        decorations |= GDK_DECOR_RESIZEH;
    }
    if (style & WS_MINIMIZEBOX)
    {
        functions |= GDK_FUNC_MINIMIZE;
        decorations |= GDK_DECOR_MINIMIZE;
    }
    if (style & WS_MAXIMIZEBOX)
    {
        functions |= GDK_FUNC_MAXIMIZE;
        decorations |= GDK_DECOR_MAXIMIZE;
    }
    gdk_window_set_functions(g, (GdkWMFunction)functions);
    gdk_window_set_decorations(g, (GdkWMDecoration)decorations);
}

void connect(gtk_top *t, const char *signal, GCallback callback)
{
    g_signal_connect(t->widget, signal, callback, t);
}

gtk_top *create_top(window_record *w)
{
    desktop_state &d = ds();
    gtk_top *t = new gtk_top;
    t->hwnd = w;
    t->decorated = style_decorated(w->style);
    // A borderless window over a whole monitor is a full-screen view, not a menu.
    t->popup = (w->style & WS_POPUP) && !t->decorated && !covers_monitor(w) && !(w->ex_style & WS_EX_APPWINDOW);
    t->style = w->style;
    t->ex_style = w->ex_style;
    t->widget = gtk_window_new(t->popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    d.tops[w] = t;
    GtkWindow *gw = GTK_WINDOW(t->widget);
    gtk_widget_set_app_paintable(t->widget, TRUE);
    gtk_widget_add_events(t->widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_LEAVE_NOTIFY_MASK |
                                         GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                         GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK | GDK_FOCUS_CHANGE_MASK |
                                         GDK_PROXIMITY_IN_MASK | GDK_PROXIMITY_OUT_MASK);
    if (!t->popup)
    {
        gtk_window_set_decorated(gw, t->decorated);
        GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
        if (w->ex_style & WS_EX_TOOLWINDOW)
            hint = GDK_WINDOW_TYPE_HINT_UTILITY;
        else if (is_dialog_style(w))
            hint = GDK_WINDOW_TYPE_HINT_DIALOG;
        gtk_window_set_type_hint(gw, hint);
        if (w->ex_style & WS_EX_NOACTIVATE)
        {
            gtk_window_set_accept_focus(gw, FALSE);
            gtk_window_set_focus_on_map(gw, FALSE);
        }
    }
    else
        gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    connect(t, "draw", G_CALLBACK(on_draw));
    connect(t, "button-press-event", G_CALLBACK(on_button));
    connect(t, "button-release-event", G_CALLBACK(on_button));
    connect(t, "motion-notify-event", G_CALLBACK(on_motion));
    connect(t, "leave-notify-event", G_CALLBACK(on_leave));
    connect(t, "scroll-event", G_CALLBACK(on_scroll));
    connect(t, "key-press-event", G_CALLBACK(on_key));
    connect(t, "key-release-event", G_CALLBACK(on_key));
    connect(t, "configure-event", G_CALLBACK(on_configure));
    connect(t, "window-state-event", G_CALLBACK(on_window_state));
    connect(t, "delete-event", G_CALLBACK(on_delete));
    connect(t, "map-event", G_CALLBACK(on_map));
    connect(t, "unmap-event", G_CALLBACK(on_unmap));
    connect(t, "focus-in-event", G_CALLBACK(on_focus));
    connect(t, "focus-out-event", G_CALLBACK(on_focus));
    connect(t, "grab-broken-event", G_CALLBACK(on_grab_broken));
    connect(t, "property-notify-event", G_CALLBACK(on_property));
    connect(t, "proximity-in-event", G_CALLBACK(on_proximity));
    connect(t, "proximity-out-event", G_CALLBACK(on_proximity));
    gtk_widget_realize(t->widget);
    apply_frame_buttons(t, w->style);
    if (d.current_cursor)
        gdk_window_set_cursor(gdk_of(t), d.current_cursor);
    return t;
}

gtk_top *ensure_top(window_record *w)
{
    gtk_top *t = find_top(w);
    return t ? t : create_top(w);
}

void request_geometry(gtk_top *t, const RECT &c)
{
    GtkWindow *gw = GTK_WINDOW(t->widget);
    int x = c.left, y = c.top;
    if (!t->popup && t->decorated)
    {
        // The window manager places its frame at the point asked for.
        x -= t->extents.left;
        y -= t->extents.top;
    }
    gtk_window_move(gw, x, y);
    gtk_window_resize(gw, std::max(1, (int)(c.right - c.left)), std::max(1, (int)(c.bottom - c.top)));
    t->requested = c;
    // Asking for what the window already has brings no report.
    t->request_pending = !(t->mapped && EqualRect(&c, &t->configured));
    t->request_time = clock_ms();
}

// The least and most a person may drag the window to: its track sizes less the frame the layer
// counts in them; a window without a sizing border keeps the size the program gives it.  Given
// before any request of a new size, which the window manager holds to them.
void apply_size_hints(gtk_top *t, window_record *w)
{
    if (t->popup || !t->decorated || w->minimized || w->maximized)
        return;
    RECT in = shown_insets(w);
    const SIZE frame{in.left + in.right, in.top + in.bottom};
    SIZE min{}, max{};
    if (get_track_limits(w, &min, &max))
    {
        min = SIZE{std::max(1, (int)(min.cx - frame.cx)), std::max(1, (int)(min.cy - frame.cy))};
        max = SIZE{std::max((int)min.cx, (int)(max.cx - frame.cx)), std::max((int)min.cy, (int)(max.cy - frame.cy))};
    }
    else
    {
        if (!is_live_window(w))
            return;
        RECT c = content_rect(w);
        min = max = SIZE{std::max(1, (int)(c.right - c.left)), std::max(1, (int)(c.bottom - c.top))};
    }
    if (!is_live_window(w) || (min.cx == t->hint_min.cx && min.cy == t->hint_min.cy && max.cx == t->hint_max.cx &&
                               max.cy == t->hint_max.cy))
        return;
    t->hint_min = min;
    t->hint_max = max;
    GdkGeometry hints{};
    hints.min_width = min.cx;
    hints.min_height = min.cy;
    hints.max_width = max.cx;
    hints.max_height = max.cy;
    gtk_window_set_geometry_hints(GTK_WINDOW(t->widget), nullptr, &hints,
                                  (GdkWindowHints)(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void update_properties(gtk_top *t, window_record *w)
{
    GtkWindow *gw = GTK_WINDOW(t->widget);
    std::string title = utf16_to_utf8(w->text);
    if (title != t->title)
    {
        t->title = title;
        gtk_window_set_title(gw, title.c_str());
    }
    if (t->popup)
        return;
    bool decorated = style_decorated(w->style);
    if (decorated != t->decorated)
    {
        t->decorated = decorated;
        gtk_window_set_decorated(gw, decorated);
        if (!decorated)
            t->extents = RECT{};
        else
            apply_frame_buttons(t, w->style);
    }
    else if ((w->style ^ t->style) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME))
        apply_frame_buttons(t, w->style);
    if (((w->ex_style ^ t->ex_style) & WS_EX_TOPMOST) || !t->shown)
        gtk_window_set_keep_above(gw, (w->ex_style & WS_EX_TOPMOST) != 0);
    bool skip = (w->owner || (w->ex_style & WS_EX_TOOLWINDOW)) && !(w->ex_style & WS_EX_APPWINDOW);
    gtk_window_set_skip_taskbar_hint(gw, skip);
    gtk_window_set_skip_pager_hint(gw, skip);
    if (w->owner != t->owner || !t->shown)
    {
        t->owner = w->owner;
        gtk_top *o = w->owner ? ensure_top(w->owner) : nullptr;
        gtk_window_set_transient_for(gw, o ? GTK_WINDOW(o->widget) : nullptr);
    }
    t->style = w->style;
    t->ex_style = w->ex_style;
}

void gtk_window_changed(HWND top)
{
    window_record *w = get_window(top);
    if (!w || w->parent || w->remote)
        return;
    gtk_top *t = ensure_top(w);
    GtkWindow *gw = GTK_WINDOW(t->widget);
    update_properties(t, w);
    apply_size_hints(t, w);
    // Asking the window for its track sizes runs its own code, which may have closed it.
    if (!is_live_window(w) || find_top(w) != t)
        return;
    if (!(w->style & WS_VISIBLE))
    {
        if (t->shown)
        {
            gtk_widget_hide(t->widget);
            t->shown = false;
            t->mapped = false;
            t->request_pending = false;
        }
        return;
    }
    if (!t->applying)
    {
        uint64_t now = clock_ms();
        if (now - t->state_request_time >= 500)
            t->asked_mask = 0;
        if (w->minimized)
        {
            if (!(t->state & GDK_WINDOW_STATE_ICONIFIED))
            {
                gtk_window_iconify(gw);
                t->state_request_time = now;
                t->asked_mask |= GDK_WINDOW_STATE_ICONIFIED;
                t->asked_value =
                    (t->asked_value & ~(guint)GDK_WINDOW_STATE_ICONIFIED) | (guint)GDK_WINDOW_STATE_ICONIFIED;
            }
        }
        else
        {
            if (t->state & GDK_WINDOW_STATE_ICONIFIED)
            {
                gtk_window_deiconify(gw);
                t->state_request_time = now;
                t->asked_mask |= GDK_WINDOW_STATE_ICONIFIED;
                t->asked_value = (t->asked_value & ~(guint)GDK_WINDOW_STATE_ICONIFIED) | (guint)0;
            }
            if (w->maximized)
            {
                if (!(t->state & GDK_WINDOW_STATE_MAXIMIZED))
                {
                    gtk_window_maximize(gw);
                    t->state_request_time = now;
                    t->asked_mask |= GDK_WINDOW_STATE_MAXIMIZED;
                    t->asked_value =
                        (t->asked_value & ~(guint)GDK_WINDOW_STATE_MAXIMIZED) | (guint)GDK_WINDOW_STATE_MAXIMIZED;
                }
            }
            else
            {
                // A restore holds for a while; any other request ends that.
                bool restoring = (t->state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED)) != 0;
                if (restoring)
                    t->reassert_until = now + 600;
                if (t->state & GDK_WINDOW_STATE_MAXIMIZED)
                {
                    gtk_window_unmaximize(gw);
                    t->state_request_time = now;
                    t->asked_mask |= GDK_WINDOW_STATE_MAXIMIZED;
                    t->asked_value = (t->asked_value & ~(guint)GDK_WINDOW_STATE_MAXIMIZED) | (guint)0;
                }
                bool full = !t->popup && !t->decorated && covers_monitor(w);
                if (full != t->fullscreen)
                {
                    t->fullscreen = full;
                    if (full)
                        gtk_window_fullscreen(gw);
                    else
                        gtk_window_unfullscreen(gw);
                    t->state_request_time = now;
                }
                RECT c = content_rect(w);
                if (!t->shown || !EqualRect(&c, &t->requested))
                {
                    if (!restoring)
                        t->reassert_until = 0;
                    if (!t->shown && t->decorated && !t->popup)
                        request_frame_extents(t);
                    request_geometry(t, c);
                }
            }
        }
    }
    if (!t->shown)
    {
        if (w->minimized)
            gtk_window_iconify(gw);
        gtk_widget_show(t->widget);
        t->shown = true;
        t->dirty = true;
    }
}

void gtk_window_destroyed(HWND top)
{
    desktop_state &d = ds();
    gtk_top *t = find_top(top);
    if (!t)
        return;
    if (t->grabbed)
    {
        d.ignore_grab_broken = true;
        gdk_seat_ungrab(gdk_display_get_default_seat(d.display));
        d.ignore_grab_broken = false;
    }
    if (d.im && t->focused)
        gtk_im_context_set_client_window(d.im, nullptr);
    d.tops.erase(top);
    d.last_order.erase(std::remove(d.last_order.begin(), d.last_order.end(), top), d.last_order.end());
    if (d.last_active == top)
        d.last_active = nullptr;
    g_signal_handlers_disconnect_matched(t->widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, t);
    gtk_widget_destroy(t->widget);
    delete t;
}

void gtk_surface_changed(HWND top, const RECT *rect)
{
    gtk_top *t = find_top(top);
    window_record *w = get_window(top);
    if (!t || !w || !rect || !t->shown)
        return;
    RECT in = shown_insets(w);
    int x = rect->left - in.left, y = rect->top - in.top;
    gtk_widget_queue_draw_area(t->widget, x, y, rect->right - rect->left, rect->bottom - rect->top);
    t->dirty = true;
}

// ---------------------------------------------------------------------------------------------
// Grabs

void take_grab(gtk_top *t)
{
    desktop_state &d = ds();
    GdkWindow *g = gdk_of(t);
    if (!g)
        return;
    // A popup takes every press, so that one outside closes it; other windows keep the
    // events of the program's other windows as they are.
    GdkSeatCapabilities caps = t->popup ? GDK_SEAT_CAPABILITY_ALL : GDK_SEAT_CAPABILITY_ALL_POINTING;
    d.ignore_grab_broken = true;
    GdkGrabStatus status = gdk_seat_grab(gdk_display_get_default_seat(d.display), g, caps, t->popup ? FALSE : TRUE,
                                         nullptr, nullptr, nullptr, nullptr);
    d.ignore_grab_broken = false;
    t->grabbed = status == GDK_GRAB_SUCCESS;
    if (t->grabbed)
        t->grab_wanted = false;
}

void release_grabs()
{
    desktop_state &d = ds();
    bool any = false;
    for (auto &p : d.tops)
    {
        any |= p.second->grabbed;
        p.second->grabbed = false;
        p.second->grab_wanted = false;
    }
    if (any)
    {
        d.ignore_grab_broken = true;
        gdk_seat_ungrab(gdk_display_get_default_seat(d.display));
        d.ignore_grab_broken = false;
    }
}

void gtk_capture_changed(HWND capture)
{
    if (!on_gtk_thread())
        return;
    release_grabs();
    window_record *w = get_window(capture);
    if (!w || w->remote)
        return;
    // A window may take the capture while it is being made (a popup list in WM_CREATE):
    // its GTK window is made now and grabs when it maps.
    gtk_top *t = ensure_top(get_top_level(w));
    t->grab_wanted = true;
    t->grab_since = clock_ms();
    if (t->mapped)
        take_grab(t);
}

// ---------------------------------------------------------------------------------------------
// Monitors

} // namespace

// Twice the desktop's DPI on a dense monitor, as the desktop picks a scale for a monitor.
UINT monitor_dpi(UINT desktop_dpi, int width_px, int width_mm)
{
    if (width_mm <= 0 || width_px <= 0 || desktop_dpi >= 192)
        return desktop_dpi;
    double density = width_px * 25.4 / width_mm;
    return density >= 192 ? std::max<UINT>(desktop_dpi, 192) : desktop_dpi;
}

namespace
{
void read_monitors()
{
    desktop_state &d = ds();
    int n = gdk_display_get_n_monitors(d.display);
    if (n <= 0)
        return;
    GdkMonitor *primary = gdk_display_get_primary_monitor(d.display);
    std::vector<GdkMonitor *> order;
    if (primary)
        order.push_back(primary);
    for (int i = 0; i < n; i++)
    {
        GdkMonitor *m = gdk_display_get_monitor(d.display, i);
        if (m && m != primary)
            order.push_back(m);
    }
    // The desktop's own setting, read again each time: its scale, or the font DPI at scale 1.
    gint xft = 0;
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &xft, nullptr);
    d.xft_dpi = xft > 0 ? (UINT)std::lround(xft / 1024.0) : 0;
    UINT desktop_dpi = (UINT)(96 * std::max(1, d.scale));
    if (d.scale <= 1 && d.xft_dpi > 96)
        desktop_dpi = d.xft_dpi;
    set_monitor_count(order.size());
    std::vector<monitor_record *> &list = get_monitors();
    for (size_t i = 0; i < order.size() && i < list.size(); i++)
    {
        GdkRectangle g, wa;
        gdk_monitor_get_geometry(order[i], &g);
        gdk_monitor_get_workarea(order[i], &wa);
        UINT dpi = monitor_dpi(desktop_dpi, g.width, gdk_monitor_get_width_mm(order[i]));
        *list[i] = monitor_record{RECT{g.x, g.y, g.x + g.width, g.y + g.height},
                                  RECT{wa.x, wa.y, wa.x + wa.width, wa.y + wa.height}, dpi};
    }
}

void on_monitors_changed(GdkDisplay *, GdkMonitor *, gpointer)
{
    ds().monitors_dirty = true;
}

void on_screen_changed(gpointer, gpointer)
{
    ds().monitors_dirty = true;
}

GdkFilterReturn root_filter(GdkXEvent *xevent, GdkEvent *, gpointer)
{
    XEvent *e = (XEvent *)xevent;
    if (e->type == PropertyNotify &&
        (e->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(ds().display, "_NET_WORKAREA")))
        ds().monitors_dirty = true;
    return GDK_FILTER_CONTINUE;
}

// ---------------------------------------------------------------------------------------------
// Applying what the screen reported

void apply_state(gtk_top *t, window_record *w)
{
    GdkWindowState old = t->state, now = t->new_state;
    t->state = now;
    t->state_pending = false;
    t->fullscreen = (now & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // A state the layer just asked for is still on its way: what comes meanwhile is stale.
    if (!(w->style & WS_VISIBLE))
        return;
    if (clock_ms() - t->state_request_time < 500 && ((now ^ t->asked_value) & t->asked_mask))
        return;
    bool iconified = now & GDK_WINDOW_STATE_ICONIFIED, maximized = now & GDK_WINDOW_STATE_MAXIMIZED;
    // A window without a maximize box refuses the state, whatever the window manager offered.
    if (maximized && !(w->style & WS_MAXIMIZEBOX) && !w->maximized)
    {
        gtk_window_unmaximize(GTK_WINDOW(t->widget));
        t->state_request_time = clock_ms();
        t->asked_mask |= GDK_WINDOW_STATE_MAXIMIZED;
        t->asked_value &= ~(guint)GDK_WINDOW_STATE_MAXIMIZED;
        maximized = false;
    }
    t->applying = true;
    if (iconified && !w->minimized)
        ShowWindow(w, SW_MINIMIZE);
    else if (!iconified && (old & GDK_WINDOW_STATE_ICONIFIED) && w->minimized)
        ShowWindow(w, maximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
    else if (!iconified && maximized && !w->maximized)
        ShowWindow(w, SW_SHOWMAXIMIZED);
    else if (!iconified && !maximized && (old & GDK_WINDOW_STATE_MAXIMIZED) && w->maximized)
        ShowWindow(w, SW_RESTORE);
    if (find_top(w) == t)
        t->applying = false;
}

// Returns true while a report waits for the layer's own request to settle.
bool apply_configure(gtk_top *t, window_record *w)
{
    if (w->minimized || !(w->style & WS_VISIBLE))
    {
        t->configure_pending = false;
        return false;
    }
    RECT c = t->configured;
    if (t->request_pending)
    {
        if (EqualRect(&c, &t->requested))
            t->request_pending = false;
        else if (clock_ms() - t->request_time < 400)
            return true;
        else
            t->request_pending = false;
    }
    t->configure_pending = false;
    RECT current = content_rect(w);
    if (EqualRect(&c, &current))
        return false;
    if (clock_ms() < t->reassert_until && !w->maximized && !t->fullscreen)
    {
        request_geometry(t, current);
        return true;
    }
    RECT in = shown_insets(w);
    t->applying = true;
    t->requested = c;
    SetWindowPos(w, nullptr, c.left - in.left, c.top - in.top, (c.right - c.left) + in.left + in.right,
                 (c.bottom - c.top) + in.top + in.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    if (find_top(w) == t)
        t->applying = false;
    return false;
}

bool waiting_reports = false;

void apply_screen_changes()
{
    desktop_state &d = ds();
    if (d.in_apply)
        return;
    d.in_apply = true;
    waiting_reports = false;
    if (d.monitors_dirty)
    {
        d.monitors_dirty = false;
        read_monitors();
        std::vector<window_record *> tops = globals().top_levels;
        for (window_record *t : tops)
        {
            if (is_live_window(t))
                check_window_dpi(t);
        }
    }
    std::vector<HWND> handles;
    for (auto &p : d.tops)
        handles.push_back(p.first);
    for (HWND h : handles)
    {
        gtk_top *t = find_top(h);
        window_record *w = get_window(h);
        if (!t || !w)
            continue;
        if (t->request_pending && clock_ms() - t->request_time > 500)
            t->request_pending = false;
        if (t->state_pending)
            apply_state(t, w);
        if ((t = find_top(h)) == nullptr || !is_live_window(w))
            continue;
        if (t->configure_pending)
            waiting_reports |= apply_configure(t, w);
        if ((t = find_top(h)) == nullptr || !is_live_window(w))
            continue;
        if (t->grab_wanted && !t->grabbed && t->mapped)
        {
            take_grab(t);
            // A grab that cannot be had in a while ends the capture, as a lost one does. The
            // while is long: the window manager can hold the pointer as it handles a click, on a
            // busy machine for more than a second, and the menu just shown would close.
            if (!t->grabbed && clock_ms() - t->grab_since > 10000)
            {
                t->grab_wanted = false;
                t->grab_broken_pending = true;
            }
            else if (!t->grabbed)
                waiting_reports = true;
        }
        if (t->grab_broken_pending)
        {
            t->grab_broken_pending = false;
            HWND c = GetCapture();
            if (c && get_top_level(c) == w)
                ReleaseCapture();
        }
        if ((t = find_top(h)) == nullptr || !is_live_window(w))
            continue;
        if (t->focus_pending)
        {
            t->focus_pending = false;
            // Keys released while another program's window had the keyboard never came here.
            sync_modifier_key_state();
            if (t->focused && globals().active != w && is_effectively_visible(w) && is_effectively_enabled(w) &&
                !t->popup)
                activate_window(w, WA_ACTIVE);
            d.last_active = globals().active;
        }
        if ((t = find_top(h)) == nullptr || !is_live_window(w))
            continue;
        if (t->close_pending)
        {
            t->close_pending = false;
            // A window under a modal one takes no close. Posted, not sent: what the close
            // asks (a question before leaving) runs a loop of its own, which must not run
            // inside this pass, where the screen's reports wait until it ends.
            if (is_effectively_enabled(w))
                PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    }
    // The layer's active window gets the keyboard.
    HWND active = globals().active;
    if (active != d.last_active)
    {
        d.last_active = active;
        gtk_top *t = find_top(active);
        if (t && t->shown && !t->popup && !t->focused && is_live_window(active) && !active->minimized)
            gtk_window_present_with_time(GTK_WINDOW(t->widget), gtk_get_current_event_time());
    }
    // Without a window manager nothing keeps owned windows above their owners: restack.
    if (!d.has_wm)
    {
        std::vector<HWND> order(globals().top_levels.begin(), globals().top_levels.end());
        if (order != d.last_order)
        {
            d.last_order = order;
            for (auto it = order.rbegin(); it != order.rend(); ++it)
            {
                gtk_top *t = find_top(*it);
                if (t && t->shown && gdk_of(t))
                    gdk_window_raise(gdk_of(t));
            }
        }
    }
    d.in_apply = false;
}

// ---------------------------------------------------------------------------------------------
// The loop

uint64_t gtk_now_ms()
{
    return clock_ms();
}

void gtk_wake()
{
    desktop_state &d = ds();
    d.wake_pending = true;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        d.worker_wake = true;
    }
    d.woken.notify_all();
    g_main_context_wakeup(nullptr);
}

gboolean on_timeout(gpointer)
{
    return G_SOURCE_CONTINUE;
}

void gtk_wait(uint64_t timeout_ms)
{
    desktop_state &d = ds();
    if (!on_gtk_thread())
    {
        // A worker's own loop: it never touches GLib.
        std::unique_lock<std::mutex> hold(d.lock);
        if (timeout_ms == UINT64_MAX)
            d.woken.wait(hold, [&] { return d.worker_wake; });
        else
            d.woken.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return d.worker_wake; });
        d.worker_wake = false;
        return;
    }
    if (waiting_reports)
        timeout_ms = std::min<uint64_t>(timeout_ms, 50);
    if (d.wake_pending.exchange(false) || timeout_ms == 0)
    {
        while (g_main_context_iteration(nullptr, FALSE))
        {
        }
        apply_screen_changes();
        return;
    }
    GSource *timer = nullptr;
    if (timeout_ms != UINT64_MAX)
    {
        timer = g_timeout_source_new((guint)std::min<uint64_t>(timeout_ms, 0x7FFFFFFF));
        g_source_set_callback(timer, on_timeout, nullptr, nullptr);
        g_source_attach(timer, nullptr);
    }
    g_main_context_iteration(nullptr, TRUE);
    if (timer)
    {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    // Take whatever else is ready now, so that a burst of events is one pass.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); i++)
    {
    }
    d.wake_pending = false;
    apply_screen_changes();
}

void gtk_poll()
{
    if (!on_gtk_thread())
        return;
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); i++)
    {
    }
    apply_screen_changes();
}

// The system's own shape for a stock cursor, the drawn image for the program's own.
GdkCursor *make_cursor(HCURSOR cursor)
{
    GdkDisplay *display = ds().display;
    const char *name = get_cursor_desktop_name(cursor);
    GdkCursor *c = name ? gdk_cursor_new_from_name(display, name) : nullptr;
    cursor_image image;
    if (!c && !get_cursor_image(cursor, &image) && image.width > 0 && image.height > 0)
    {
        GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height);
        if (pixbuf)
        {
            guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
            int stride = gdk_pixbuf_get_rowstride(pixbuf);
            for (int y = 0; y < image.height; y++)
            {
                for (int x = 0; x < image.width; x++)
                {
                    uint32_t p = image.argb[(size_t)y * image.width + x];
                    guchar *o = pixels + (size_t)y * stride + x * 4;
                    o[0] = (guchar)(p >> 16);
                    o[1] = (guchar)(p >> 8);
                    o[2] = (guchar)p;
                    o[3] = (guchar)(p >> 24);
                }
            }
            c = gdk_cursor_new_from_pixbuf(display, pixbuf, image.hotspot_x, image.hotspot_y);
            g_object_unref(pixbuf);
        }
    }
    return c ? c : gdk_cursor_new_from_name(display, "default");
}

void gtk_set_cursor(HCURSOR cursor)
{
    desktop_state &d = ds();
    if (!on_gtk_thread())
        return;
    GdkCursor *c = nullptr;
    if (!cursor)
    {
        if (!d.blank_cursor)
            d.blank_cursor = gdk_cursor_new_for_display(d.display, GDK_BLANK_CURSOR);
        c = d.blank_cursor;
    }
    else
    {
        for (auto &p : d.cursors)
        {
            if (p.first == cursor)
                c = p.second;
        }
        if (!c)
        {
            c = make_cursor(cursor);
            d.cursors.emplace_back(cursor, c);
        }
    }
    if (c == d.current_cursor)
        return;
    d.current_cursor = c;
    for (auto &p : d.tops)
    {
        GdkWindow *g = gdk_of(p.second);
        if (g)
            gdk_window_set_cursor(g, c);
    }
}

void gtk_set_cursor_pos(int x, int y)
{
    desktop_state &d = ds();
    if (!on_gtk_thread())
        return;
    GdkDevice *pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d.display));
    if (pointer)
        gdk_device_warp(pointer, gdk_display_get_default_screen(d.display), x, y);
}

void gtk_beep(UINT)
{
    if (on_gtk_thread())
        gdk_display_beep(ds().display);
}

int gtk_message_box(HWND, const char16_t *, const char16_t *, UINT)
{
    return 0; // the layer draws its own box
}

const platform_backend gtk_backend = {
    "gtk",
    gtk_now_ms,
    gtk_wait,
    gtk_wake,
    gtk_window_changed,
    gtk_window_destroyed,
    gtk_surface_changed,
    gtk_set_cursor,
    gtk_beep,
    gtk_message_box,
    gtk_capture_changed,
    gtk_set_cursor_pos,
    gtk_poll,
};
} // namespace

namespace
{

// Whether a session bus can be reached: GSettings keeps the file chooser's state there, and
// without one it tries to start a bus and warns on standard error on every change.
bool has_session_bus()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

bool start_platform(int *argc, char ***argv)
{
    desktop_state &d = ds();
    if (d.active)
        return true;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    gdk_set_allowed_backends("x11");
    // Windows draw into memory surfaces and never use OpenGL, yet GDK would load a GL driver
    // to choose its visuals, which takes longer than the rest of the start together.  Only
    // for this start: programs started from here keep the environment as it was.
    const bool gl_chosen = std::getenv("GDK_GL") != nullptr;
    if (!gl_chosen)
        setenv("GDK_GL", "disable", 1);
    // Without a session bus the dialogs' remembered state lives for this run only, quietly.
    if (!std::getenv("GSETTINGS_BACKEND") && !has_session_bus())
        setenv("GSETTINGS_BACKEND", "memory", 1);
    const bool started = gtk_init_check(argc, argv);
    if (!gl_chosen)
        unsetenv("GDK_GL");
    if (!started)
        return false;
    d.display = gdk_display_get_default();
    if (!d.display || !GDK_IS_X11_DISPLAY(d.display))
        return false;
    // The real scale becomes the DPI; windows themselves draw one pixel per pixel.
    GdkMonitor *first = gdk_display_get_monitor(d.display, 0);
    d.scale = first ? gdk_monitor_get_scale_factor(first) : 1;
    gdk_x11_display_set_window_scale(d.display, 1);
    GdkScreen *screen = gdk_display_get_default_screen(d.display);
    d.has_wm = std::strcmp(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
    d.gtk_thread = std::this_thread::get_id();
    window_globals &g = globals();
    if (!g.ui_thread_set)
    {
        g.ui_thread = d.gtk_thread;
        g.ui_thread_set = true;
    }
    d.im = gtk_im_multicontext_new();
    g_signal_connect(d.im, "commit", G_CALLBACK(on_commit), nullptr);
    read_monitors();
    g_signal_connect(d.display, "monitor-added", G_CALLBACK(on_monitors_changed), nullptr);
    g_signal_connect(d.display, "monitor-removed", G_CALLBACK(on_monitors_changed), nullptr);
    // A monitor's mode or place changing, and the desktop's DPI setting.
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_screen_changed), nullptr);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK(on_screen_changed), nullptr);
    GdkWindow *root = gdk_screen_get_root_window(screen);
    gdk_window_set_events(root, (GdkEventMask)(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, root_filter, nullptr);
    start_async_key_watch(display);
    pen_start_watch(d.display);
    d.active = true;
    set_platform_backend(&gtk_backend);
    start_desktop_sharing();
    return true;
}

bool desktop_backend_active()
{
    return ds().active && get_platform_backend() == &gtk_backend;
}

void finish_platform()
{
    if (desktop_backend_active())
        store_desktop_clipboard();
}

GtkWidget *desktop_window_widget(HWND top)
{
    gtk_top *t = ds().active ? find_top(top) : nullptr;
    return t ? t->widget : nullptr;
}

HWND desktop_window_of_widget(GtkWidget *widget)
{
    for (auto &p : ds().tops)
    {
        if (p.second->widget == widget)
            return p.first;
    }
    return nullptr;
}

void desktop_iterate(bool may_block)
{
    if (on_gtk_thread())
        g_main_context_iteration(nullptr, may_block ? TRUE : FALSE);
}

namespace
{

// A shown window not yet mapped, drawn or placed as asked.
bool frames_pending()
{
    if (desktop_dialog_unmapped())
        return true;
    for (auto &p : ds().tops)
    {
        gtk_top *t = p.second;
        window_record *w = get_window(p.first);
        if (!t->shown || !w || w->minimized)
            continue;
        if (!t->mapped || t->dirty || t->request_pending || t->configure_pending)
            return true;
    }
    return false;
}

} // namespace

bool desktop_sync(int timeout_ms)
{
    desktop_state &d = ds();
    if (!on_gtk_thread())
        return false;
    Display *x = GDK_DISPLAY_XDISPLAY(d.display);
    uint64_t end = clock_ms() + (uint64_t)std::max(0, timeout_ms);
    while (true)
    {
        XSync(x, False);
        while (g_main_context_iteration(nullptr, FALSE))
        {
        }
        apply_screen_changes();
        if (!frames_pending())
        {
            XSync(x, False);
            while (g_main_context_iteration(nullptr, FALSE))
            {
            }
            return false;
        }
        if (clock_ms() >= end)
            return true;
        g_usleep(2000);
    }
}

namespace
{

gboolean on_idle_question(gpointer)
{
    note_idle_question();
    return G_SOURCE_CONTINUE;
}

bool (*program_idle_answer)(unsigned questions) = nullptr;

// Idle includes the screen: every shown window mapped and its pixels drawn.
bool answer_when_drawn(unsigned questions)
{
    if (frames_pending())
        return false;
    // A popup is ready for the pointer once its grab is taken.
    for (auto &p : ds().tops)
        if (p.second->grab_wanted && !p.second->grabbed && p.second->mapped)
            return false;
    // Drawn means on the screen: the server has carried out every request sent so far (a look
    // at the screen by another client could otherwise come first), and nothing it sent back,
    // an exposure say, is still to be handled, neither in Xlib's queue nor in GDK's (GDK reads
    // every waiting event at once and hands them on one by one: a click's press can wait there
    // behind the move that came before it).
    Display *x = GDK_DISPLAY_XDISPLAY(ds().display);
    XSync(x, False);
    if (XPending(x) > 0 || gdk_display_has_pending(ds().display))
        return false;
    return program_idle_answer(questions);
}

} // namespace

void listen_for_idle_questions(bool (*answer)(unsigned questions))
{
    if (!on_gtk_thread() || idle_answer || !answer)
        return;
    program_idle_answer = answer;
    idle_answer = answer_when_drawn;
    // Taken as a source of the main loop: the loop wakes for it, and no handler runs inside
    // another function.
    g_unix_signal_add(SIGUSR1, on_idle_question, nullptr);
}

RECT desktop_frame_extents(HWND top)
{
    gtk_top *t = find_top(top);
    return t && t->decorated && !t->popup ? t->extents : RECT{};
}

RECT desktop_shown_rect(HWND top)
{
    window_record *w = get_window(top);
    if (!w || !w->surface)
        return RECT{};
    RECT in = shown_insets(w);
    return RECT{in.left, in.top, w->surface->width - in.right, w->surface->height - in.bottom};
}
