// The desktop backend under a real X server with a window manager: windows on the screen,
// input from xdotool, screenshots from ImageMagick.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/gtk.h"
#include "platform/backend/gtk_internal.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "tests/support/desktop_program.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_output.h"

extern char **environ;

namespace
{
struct logged
{
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

std::vector<logged> &message_log()
{
    static std::vector<logged> log;
    return log;
}

COLORREF &fill_of(HWND hwnd)
{
    static std::unordered_map<HWND, COLORREF> fills;
    return fills[hwnd];
}

LRESULT logging_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    message_log().push_back({hwnd, message, wparam, lparam});
    if (message == WM_PAINT)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH b = CreateSolidBrush(fill_of(hwnd));
        FillRect(dc, &r, b);
        DeleteObject(b);
        // A pattern that shows any offset or channel swap.
        for (int i = 0; i < 8; i++)
            SetPixel(dc, 3 + i, 2 + i * 2, RGB(255 - i * 30, i * 30, (i * 70) & 255));
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 6, 20, u"Lumora", 6);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::string num(long v)
{
    return std::to_string(v);
}

// Whether the thread is blocked in poll, as the message loop's wait is.
bool asleep_in_poll(long thread)
{
    std::ifstream f("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    if (!(f >> call))
        return false; // "running"
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

class desktop_test : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        ASSERT_TRUE(desktop_backend_active());
        message_log().clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = logging_proc;
        wc.lpszClassName = u"desktop test";
        wc.style = CS_DBLCLKS;
        ASSERT_NE(RegisterClassW(&wc), 0);
    }

    void TearDown() override
    {
        reset_window_state();
        // What the destroyed windows left (their unmapping, the focus moving on) is taken here.
        EXPECT_TRUE(pump_until_idle());
        message_log().clear();
    }

    HWND make_top(DWORD style, DWORD ex_style, int x, int y, int w, int h, HWND owner = nullptr,
                  COLORREF fill = RGB(40, 90, 160))
    {
        HWND hwnd = CreateWindowExW(ex_style, u"desktop test", u"Lumora test", style, x, y, w, h, owner, nullptr,
                                    nullptr, nullptr);
        if (hwnd)
            fill_of(hwnd) = fill;
        return hwnd;
    }

    HWND make_child(HWND parent, int x, int y, int w, int h, COLORREF fill)
    {
        HWND hwnd = CreateWindowExW(0, u"desktop test", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr,
                                    nullptr, nullptr);
        fill_of(hwnd) = fill;
        return hwnd;
    }

    void dispatch_pending()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    void settle()
    {
        dispatch_pending();
        UpdateWindowsAll();
        EXPECT_FALSE(desktop_sync(desktop_wait_seconds * 1000));
        dispatch_pending();
    }

    void UpdateWindowsAll()
    {
        for (window_record *t : globals().top_levels)
            RedrawWindow(t, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    bool logged_message(HWND hwnd, UINT message, logged *out = nullptr)
    {
        for (const logged &m : message_log())
        {
            if (m.hwnd == hwnd && m.message == message)
            {
                if (out)
                    *out = m;
                return true;
            }
        }
        return false;
    }

    std::vector<logged> messages_of(HWND hwnd, UINT first, UINT last)
    {
        std::vector<logged> out;
        for (const logged &m : message_log())
        {
            if (m.hwnd == hwnd && m.message >= first && m.message <= last)
                out.push_back(m);
        }
        return out;
    }

    // The screen rectangle of a GTK window's content, from the X server.
    RECT screen_rect_of(HWND top)
    {
        GtkWidget *widget = desktop_window_widget(top);
        GdkWindow *g = widget ? gtk_widget_get_window(widget) : nullptr;
        if (!g)
            return RECT{};
        int x, y;
        gdk_window_get_origin(g, &x, &y);
        return RECT{x, y, x + gdk_window_get_width(g), y + gdk_window_get_height(g)};
    }

    RECT layer_content_rect(HWND top)
    {
        RECT shown = desktop_shown_rect(top);
        RECT wr;
        GetWindowRect(top, &wr);
        OffsetRect(&shown, wr.left, wr.top);
        return shown;
    }

    Window xid_of(HWND top) { return GDK_WINDOW_XID(gtk_widget_get_window(desktop_window_widget(top))); }

    // What the window manager sends for the close box.
    void press_close_box(HWND top)
    {
        Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = xid_of(top);
        ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, xid_of(top), False, NoEventMask, &ev);
        XFlush(x);
    }

    void click(POINT screen, int button = 1, int repeat = 1)
    {
        ASSERT_EQ(run_tool({"xdotool", "mousemove", num(screen.x), num(screen.y), "sleep", "0.05", "click", "--repeat",
                       num(repeat), "--delay", "60", num(button)}),
                  0);
    }
};

TEST_F(desktop_test, frame_with_children_shows_its_surface_pixel_for_pixel)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 120, 90, 420, 300);
    ASSERT_NE(frame, nullptr);
    make_child(frame, 10, 10, 150, 100, RGB(200, 40, 40));
    make_child(frame, 180, 10, 150, 100, RGB(40, 180, 60));
    make_child(frame, 10, 130, 320, 80, RGB(250, 250, 250));
    settle();
    ASSERT_TRUE(pump_until([&] { return IsWindowVisible(frame) && desktop_sync(0) == false; }));

    // The window manager draws a frame; the content sits where the layer says the client is.
    RECT extents = desktop_frame_extents(frame);
    EXPECT_GT(extents.top, 0);
    RECT on_screen = screen_rect_of(frame);
    RECT layer = layer_content_rect(frame);
    EXPECT_TRUE(EqualRect(&on_screen, &layer))
        << on_screen.left << "," << on_screen.top << " vs " << layer.left << "," << layer.top;

    std::string png = screenshot_path("desktop.png");
    std::string raw = screenshot_path("desktop_crop.rgb");
    ASSERT_EQ(run_tool({"import", "-window", "root", png}), 0);
    int w = layer.right - layer.left, h = layer.bottom - layer.top;
    ASSERT_EQ(run_tool({"convert", png, "-crop", num(w) + "x" + num(h) + "+" + num(layer.left) + "+" + num(layer.top),
                   "-depth", "8", "rgb:" + raw}),
              0);
    std::ifstream f(raw, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), (size_t)w * h * 3);
    RECT shown = desktop_shown_rect(frame);
    const surface_record *s = frame->surface;
    int mismatches = 0;
    for (int y = 0; y < h; y++)
    {
        for (int x = 0; x < w; x++)
        {
            uint32_t px = s->pixels[(size_t)(shown.top + y) * s->width + shown.left + x];
            const unsigned char *p = &bytes[((size_t)y * w + x) * 3];
            if (p[0] != ((px >> 16) & 0xFF) || p[1] != ((px >> 8) & 0xFF) || p[2] != (px & 0xFF))
                mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0);
    std::filesystem::remove(raw);
}

TEST_F(desktop_test, clicks_wheel_and_typing_reach_the_window_procedures)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 200, 150, 400, 300);
    HWND child = make_child(frame, 20, 30, 200, 120, RGB(90, 90, 200));
    settle();
    POINT p{50, 40};
    ClientToScreen(child, &p);

    click(p);
    ASSERT_TRUE(pump_until([&] { return logged_message(child, WM_LBUTTONUP); }));
    logged down;
    ASSERT_TRUE(logged_message(child, WM_LBUTTONDOWN, &down));
    EXPECT_EQ(GET_X_LPARAM(down.lparam), 50);
    EXPECT_EQ(GET_Y_LPARAM(down.lparam), 40);
    EXPECT_EQ(GetActiveWindow(), frame);

    // Double click: the layer's own detection, in Win32 order, once the first click is too old
    // to pair with the next press.
    ASSERT_TRUE(pump_until([] { return GetTickCount() - globals().last_click_time > GetDoubleClickTime(); }));
    message_log().clear();
    click(p, 1, 2);
    ASSERT_TRUE(pump_until([&] { return messages_of(child, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK).size() >= 4; }));
    std::vector<logged> buttons = messages_of(child, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].message, (UINT)WM_LBUTTONDOWN);
    EXPECT_EQ(buttons[1].message, (UINT)WM_LBUTTONUP);
    EXPECT_EQ(buttons[2].message, (UINT)WM_LBUTTONDBLCLK);
    EXPECT_EQ(buttons[3].message, (UINT)WM_LBUTTONUP);

    message_log().clear();
    click(p, 3);
    ASSERT_TRUE(pump_until([&] { return logged_message(child, WM_RBUTTONUP); }));
    click(p, 5);
    logged wheel;
    ASSERT_TRUE(pump_until([&] { return logged_message(child, WM_MOUSEWHEEL, &wheel); }));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.wparam), -WHEEL_DELTA);

    // Keys to the focus window: virtual keys, then the characters TranslateMessage makes,
    // and characters a US keyboard cannot type.
    SetFocus(child);
    message_log().clear();
    ASSERT_EQ(run_tool({"xdotool", "type", "--delay", "30", "aB1"}), 0);
    ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(pump_until(
        [&] { return logged_message(child, WM_KEYUP) && messages_of(child, WM_CHAR, WM_CHAR).size() >= 4; }));
    std::u16string typed;
    for (const logged &m : messages_of(child, WM_CHAR, WM_CHAR))
        typed += (char16_t)m.wparam;
    EXPECT_EQ(typed, u"aB1\r");
    std::vector<logged> keys = messages_of(child, WM_KEYDOWN, WM_KEYDOWN);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].wparam, (WPARAM)'A');
    bool shift_seen = false;
    for (const logged &k : keys)
        shift_seen |= k.wparam == VK_SHIFT;
    EXPECT_TRUE(shift_seen);

    // A key of a layout that types é: the character comes through the input method.
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int min_code, max_code;
    XDisplayKeycodes(x, &min_code, &max_code);
    KeySym eacute = XStringToKeysym("eacute");
    XChangeKeyboardMapping(x, max_code, 1, &eacute, 1);
    XSync(x, False);
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    ASSERT_TRUE(pump_until(
        [&]
        {
            GdkKeymapKey *found = nullptr;
            gint n = 0;
            bool mapped = false;
            if (gdk_keymap_get_entries_for_keyval(keymap, GDK_KEY_eacute, &found, &n))
                for (gint i = 0; i < n; i++)
                    mapped |= found[i].keycode == (guint)max_code;
            g_free(found);
            return mapped;
        }))
        << "the new key reached the toolkit's keymap";
    message_log().clear();
    ASSERT_EQ(run_tool({"xdotool", "key", "eacute"}), 0);
    ASSERT_TRUE(pump_until([&] { return !messages_of(child, WM_CHAR, WM_CHAR).empty(); }));
    EXPECT_EQ(messages_of(child, WM_CHAR, WM_CHAR)[0].wparam, (WPARAM)0xE9);
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(x, max_code, 1, &none, 1);
    XSync(x, False);
}

TEST_F(desktop_test, popup_with_capture_closes_on_an_outside_click)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 100, 100, 500, 400);
    settle();
    HWND popup = make_top(WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW, 300, 250, 160, 120, frame, RGB(255, 255, 220));
    ShowWindow(popup, SW_SHOWNA);
    SetCapture(popup);
    settle();
    RECT on_screen = screen_rect_of(popup);
    EXPECT_EQ(on_screen.left, 300);
    EXPECT_EQ(on_screen.top, 250);

    // Inside: the popup gets it at its client point.
    click(POINT{340, 290});
    logged in_click;
    ASSERT_TRUE(pump_until([&] { return logged_message(popup, WM_LBUTTONDOWN, &in_click); }));
    POINT client{340, 290};
    ScreenToClient(popup, &client);
    EXPECT_EQ(GET_X_LPARAM(in_click.lparam), client.x);
    EXPECT_EQ(GET_Y_LPARAM(in_click.lparam), client.y);

    // Outside, even over no window of ours: the capture still gets it, and the menu-style
    // loop closes the popup.
    message_log().clear();
    click(POINT{1200, 800});
    bool closed = pump_until(
        [&]
        {
            logged m;
            if (IsWindow(popup) && logged_message(popup, WM_LBUTTONDOWN, &m))
            {
                POINT pt{GET_X_LPARAM(m.lparam), GET_Y_LPARAM(m.lparam)};
                RECT r;
                GetClientRect(popup, &r);
                if (!PtInRect(&r, pt))
                {
                    ReleaseCapture();
                    DestroyWindow(popup);
                }
            }
            return !IsWindow(popup);
        });
    EXPECT_TRUE(closed);
    EXPECT_EQ(desktop_window_widget(popup), nullptr);
}

TEST_F(desktop_test, minimize_maximize_restore_and_set_window_pos)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 150, 120, 380, 260);
    settle();
    RECT before;
    GetWindowRect(frame, &before);

    ShowWindow(frame, SW_MINIMIZE);
    settle();
    GdkWindow *g = gtk_widget_get_window(desktop_window_widget(frame));
    ASSERT_TRUE(pump_until([&] { return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
    EXPECT_TRUE(IsIconic(frame));

    ShowWindow(frame, SW_RESTORE);
    settle();
    ASSERT_TRUE(pump_until([&] { return !(gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED); }));
    RECT after;
    GetWindowRect(frame, &after);
    EXPECT_TRUE(EqualRect(&before, &after));

    ShowWindow(frame, SW_MAXIMIZE);
    settle();
    ASSERT_TRUE(pump_until([&] { return (gdk_window_get_state(g) & GDK_WINDOW_STATE_MAXIMIZED) != 0; }));
    settle();
    EXPECT_TRUE(IsZoomed(frame));
    // The window manager decides the maximized size; the layer follows it. The state and the new
    // size come in separate events: wait for the size to change, not for the state alone.
    RECT maximized{};
    ASSERT_TRUE(pump_until(
        [&]
        {
            RECT s = screen_rect_of(frame), l = layer_content_rect(frame);
            maximized = s;
            return EqualRect(&s, &l) != 0 && s.right - s.left > before.right - before.left;
        }));
    RECT client;
    GetClientRect(frame, &client);
    EXPECT_GT(client.right, 1000);

    ShowWindow(frame, SW_RESTORE);
    settle();
    ASSERT_TRUE(pump_until([&] { return !(gdk_window_get_state(g) & GDK_WINDOW_STATE_MAXIMIZED); }));
    // The layer's last state request (the restore) went out before this.
    const auto restored = std::chrono::steady_clock::now();
    settle();
    // The window manager may first place the restored window a little off; the layer holds the
    // restore for a while and puts it back.
    EXPECT_TRUE(pump_until(
        [&]
        {
            RECT s = screen_rect_of(frame), l = layer_content_rect(frame);
            GetWindowRect(frame, &after);
            return EqualRect(&s, &l) != 0 && s.right - s.left < maximized.right - maximized.left &&
                   EqualRect(&before, &after) != 0;
        }));
    GetWindowRect(frame, &after);
    EXPECT_TRUE(EqualRect(&before, &after))
        << after.left << "," << after.top << "," << after.right << "," << after.bottom << " vs " << before.left << ","
        << before.top << "," << before.right << "," << before.bottom;

    // Absolute positions and sizes from the program.
    SetWindowPos(frame, nullptr, 260, 210, 500, 330, SWP_NOZORDER);
    settle();
    ASSERT_TRUE(pump_until(
        [&]
        {
            RECT s = screen_rect_of(frame), l = layer_content_rect(frame);
            return EqualRect(&s, &l) != 0;
        }));
    GetWindowRect(frame, &after);
    EXPECT_EQ(after.left, 260);
    EXPECT_EQ(after.top, 210);
    EXPECT_EQ(after.right - after.left, 500);

    // Moves and minimizing by the window manager reach the layer.
    message_log().clear();
    ASSERT_EQ(run_tool({"xdotool", "windowmove", num((long)xid_of(frame)), "400", "300"}), 0);
    ASSERT_TRUE(pump_until(
        [&]
        {
            RECT s = screen_rect_of(frame), l = layer_content_rect(frame);
            return EqualRect(&s, &l) != 0 && s.left != 260 + desktop_shown_rect(frame).left;
        }));
    EXPECT_TRUE(logged_message(frame, WM_MOVE));
    // State reports within half a second of the layer's own request count as stale: the
    // minimize comes once the restore is older.
    ASSERT_TRUE(pump_until([&] { return std::chrono::steady_clock::now() - restored > std::chrono::milliseconds(500); }));
    ASSERT_EQ(run_tool({"xdotool", "windowminimize", num((long)xid_of(frame))}), 0);
    ASSERT_TRUE(pump_until([&] { return IsIconic(frame) != 0; }));
}

// A window minimized by the program (as a handed-over line minimizes the frame) takes the windows
// it owns off the screen, and restored by the program brings each of them back on it.
TEST_F(desktop_test, windows_owned_by_a_minimized_window_come_back_on_the_screen_with_it)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 150, 120, 380, 260);
    HWND owned = make_top(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 200, 160, 200, 120, frame);
    settle();
    GdkWindow *g = gtk_widget_get_window(desktop_window_widget(owned));
    ASSERT_TRUE(pump_until([&] { return gdk_window_is_viewable(g) != 0; }));
    CloseWindow(frame);
    ASSERT_TRUE(pump_until([&] { return IsIconic(frame) && !gdk_window_is_viewable(g); }));
    ShowWindow(frame, SW_RESTORE);
    EXPECT_TRUE(pump_until(
        [&]
        {
            GdkWindow *now = gtk_widget_get_window(desktop_window_widget(owned));
            return now && gdk_window_is_viewable(now) && !(gdk_window_get_state(now) & GDK_WINDOW_STATE_ICONIFIED);
        }));
    EXPECT_TRUE(IsWindowVisible(owned));
}

// A window property of 32-bit items (atoms or cardinals).
std::vector<unsigned long> window_property(Window xid, const char *name)
{
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(x, xid, XInternAtom(x, name, False), 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &rest, &data) == Success &&
        data && format == 32)
        items.assign((unsigned long *)data, (unsigned long *)data + count);
    if (data)
        XFree(data);
    return items;
}

TEST_F(desktop_test, a_dialog_asks_for_neither_minimize_nor_maximize)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 100, 100, 300, 200);
    HWND dialog = make_top(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, WS_EX_DLGMODALFRAME, 160,
                           160, 240, 140);
    settle();
    // The window manager hints: flags, functions, decorations (functions 8 minimize, 16 maximize;
    // 1 would mean "all but the others").
    std::vector<unsigned long> frame_hints = window_property(xid_of(frame), "_MOTIF_WM_HINTS");
    std::vector<unsigned long> dialog_hints = window_property(xid_of(dialog), "_MOTIF_WM_HINTS");
    ASSERT_GE(frame_hints.size(), 3u);
    ASSERT_GE(dialog_hints.size(), 3u);
    EXPECT_EQ(frame_hints[1] & 25, 24u);
    EXPECT_EQ(dialog_hints[1] & 25, 0u);
    EXPECT_EQ(dialog_hints[2] & (1 | 32 | 64), 0u);
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::vector<unsigned long> type = window_property(xid_of(dialog), "_NET_WM_WINDOW_TYPE");
    ASSERT_FALSE(type.empty());
    EXPECT_EQ(type[0], XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False));
}

TEST(monitor_dpi, a_dense_monitor_gets_twice_the_desktop_dpi)
{
    struct dpi_case
    {
        UINT desktop;
        int width_px, width_mm;
        UINT expected;
    } cases[] = {
        {96, 1920, 527, 96},  // 24 inch, 1080 rows
        {96, 3840, 597, 96},  // 27 inch 4K: 163 pixels per inch
        {96, 3840, 344, 192}, // 15.6 inch 4K: 283 pixels per inch
        {120, 2560, 290, 192}, {144, 3840, 344, 192}, {192, 3840, 344, 192}, {96, 1920, 0, 96}, // size unknown
    };
    for (const dpi_case &c : cases)
        EXPECT_EQ(monitor_dpi(c.desktop, c.width_px, c.width_mm), c.expected) << c.width_px << " px " << c.width_mm;
}

TEST_F(desktop_test, close_box_sends_close_and_worker_posts_wake_the_loop)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 100, 100, 300, 200);
    settle();
    press_close_box(frame);
    ASSERT_TRUE(pump_until([&] { return !IsWindow(frame); }));
    EXPECT_TRUE(logged_message(frame, WM_CLOSE));

    // A post from a worker ends a wait that has no timer.
    HWND other = make_top(WS_OVERLAPPEDWINDOW, 0, 100, 100, 300, 200);
    const long loop_thread = syscall(SYS_gettid);
    std::thread worker(
        [other, loop_thread]
        {
            // Once the loop below is asleep in its wait: the wake is what is tested.
            EXPECT_TRUE(wait_until([&] { return asleep_in_poll(loop_thread); }));
            PostMessageW(other, WM_APP + 5, 7, 0);
        });
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_APP + 5)
        DispatchMessageW(&msg);
    worker.join();
    EXPECT_EQ(msg.message, (UINT)(WM_APP + 5));
    EXPECT_EQ(msg.wParam, 7u);
}

// Asked to close, it first asks a question in a window of its own and waits for the screen to
// show it, as a question box's loop does.
bool question_shown_whole = false;

LRESULT asking_before_close_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_CLOSE)
        return logging_proc(hwnd, message, wparam, lparam);
    HWND question = CreateWindowExW(0, u"desktop test", u"Question", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 160, 160, 220,
                                    120, hwnd, nullptr, nullptr, nullptr);
    question_shown_whole = question && !desktop_sync(test_wait_seconds * 1000);
    DestroyWindow(question);
    DestroyWindow(hwnd);
    return 0;
}

TEST_F(desktop_test, a_question_asked_on_the_close_box_sees_the_screen_settle)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = asking_before_close_proc;
    wc.lpszClassName = u"desktop test asking";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND frame = CreateWindowExW(0, u"desktop test asking", u"Lumora test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    settle();
    question_shown_whole = false;
    press_close_box(frame);
    ASSERT_TRUE(pump_until([&] { return !IsWindow(frame); }));
    EXPECT_TRUE(question_shown_whole) << "the question's window mapped and placed while its loop waits";
}

TEST_F(desktop_test, async_key_state_follows_the_keyboard_while_the_loop_is_busy)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 100, 100, 300, 200);
    settle();
    ASSERT_EQ(run_tool({"xdotool", "keydown", "ctrl"}), 0);
    // No pumping: the state comes from the watcher's own connection.
    auto wait_for = [](bool down) { return wait_until([&] { return ((GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0) == down; }); };
    EXPECT_TRUE(wait_for(true));
    ASSERT_EQ(run_tool({"xdotool", "keyup", "ctrl"}), 0);
    EXPECT_TRUE(wait_for(false));
    EXPECT_TRUE(pump_until_idle()); // the keys' queued messages go no further
    (void)frame;
}
TEST_F(desktop_test, a_borderless_window_over_the_screen_is_full_screen_and_takes_keys)
{
    make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 100, 100, 300, 200);
    settle();
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &g);
    EXPECT_EQ(w, g.width);
    EXPECT_EQ(h, g.height);
    HWND full = make_top(WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, 0, 0, w, h, nullptr, RGB(64, 64, 64));
    settle();
    GdkWindow *gw = gtk_widget_get_window(desktop_window_widget(full));
    ASSERT_TRUE(pump_until([&] { return (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }));
    RECT s = screen_rect_of(full);
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right - s.left, w);
    EXPECT_EQ(GetFocus(), full);
    message_log().clear();
    ASSERT_EQ(run_tool({"xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(pump_until([&] { return logged_message(full, WM_KEYUP); }));
    logged down;
    ASSERT_TRUE(logged_message(full, WM_KEYDOWN, &down));
    EXPECT_EQ(down.wparam, (WPARAM)VK_ESCAPE);
}
} // namespace

TEST_F(desktop_test, system_controls_and_a_popup_menu_answer_the_mouse_and_keys)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 160, 140, 460, 320);
    HWND button = CreateWindowExW(0, u"BUTTON", u"Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 100, 28, frame,
                                  (HMENU)(intptr_t)41, nullptr, nullptr);
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 20, 70, 200, 24,
                                frame, (HMENU)(intptr_t)42, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(edit, nullptr);
    settle();

    POINT p{50, 14};
    ClientToScreen(button, &p);
    click(p);
    ASSERT_TRUE(pump_until(
        [&]
        {
            for (const logged &m : messages_of(frame, WM_COMMAND, WM_COMMAND))
            {
                if (LOWORD(m.wparam) == 41 && HIWORD(m.wparam) == BN_CLICKED && (HWND)m.lparam == button)
                    return true;
            }
            return false;
        }));

    POINT e{40, 12};
    ClientToScreen(edit, &e);
    click(e);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == edit; }));
    ASSERT_EQ(run_tool({"xdotool", "type", "--delay", "30", "Lum"}), 0);
    char16_t text[32] = {};
    EXPECT_TRUE(pump_until(
        [&]
        {
            GetWindowTextW(edit, text, 32);
            return std::u16string(text) == u"Lum";
        }));

    // The menu's modal loop owns this thread, so another thread drives the pointer; it only
    // runs xdotool and never calls the window layer.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 51, u"First");
    AppendMenuW(menu, MF_STRING, 52, u"Second");
    POINT at{300, 110};
    ClientToScreen(frame, &at);
    // A timer of the frame, served by the menu's loop, tells when the menu holds the pointer:
    // a click before that would reach the window under it instead.
    static std::atomic<bool> menu_holds_pointer;
    SetTimer(frame, 61, 10,
             [](HWND, UINT, UINT_PTR, DWORD)
             {
                 GdkDisplay *display = gdk_display_get_default();
                 menu_holds_pointer =
                     gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
             });
    auto click_later = [](int x, int y)
    {
        menu_holds_pointer = false;
        return std::thread(
            [x, y]
            {
                wait_until([] { return menu_holds_pointer.load(); });
                run_tool({"xdotool", "mousemove", num(x), num(y), "click", "1"});
            });
    };
    std::thread chooser = click_later(at.x + 30, at.y + 14);
    BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, frame, nullptr);
    chooser.join();
    EXPECT_EQ(chosen, 51);

    std::thread outside = click_later(at.x - 200, at.y + 150);
    chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, frame, nullptr);
    outside.join();
    EXPECT_EQ(chosen, 0);
    KillTimer(frame, 61);
    DestroyMenu(menu);
}

TEST_F(desktop_test, ctrl_released_inside_another_window_of_the_screen_is_not_held_afterwards)
{
    HWND frame = make_top(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 180, 160, 360, 240);
    settle();
    POINT p{60, 60};
    ClientToScreen(frame, &p);
    click(p);
    ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == frame && logged_message(frame, WM_LBUTTONUP); }));
    SetFocus(frame);
    message_log().clear();
    ASSERT_EQ(run_tool({"xdotool", "keydown", "ctrl"}), 0);
    ASSERT_TRUE(pump_until([&] { return GetKeyState(VK_CONTROL) < 0; }));

    // A native window (as a file chooser is) takes the keyboard; Ctrl comes up there.
    GtkWidget *native = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(native), "Native dialog");
    gtk_window_move(GTK_WINDOW(native), 260, 220);
    gtk_widget_show(native);
    gtk_window_present(GTK_WINDOW(native));
    ASSERT_TRUE(pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(native)); }));
    static bool ctrl_up_in_native;
    ctrl_up_in_native = false;
    g_signal_connect(native, "key-release-event",
                     G_CALLBACK(+[](GtkWidget *, GdkEventKey *e, gpointer)
                                {
                                    ctrl_up_in_native |= e->keyval == GDK_KEY_Control_L || e->keyval == GDK_KEY_Control_R;
                                    return FALSE;
                                }),
                     nullptr);
    ASSERT_EQ(run_tool({"xdotool", "keyup", "ctrl"}), 0);
    ASSERT_TRUE(pump_until([] { return ctrl_up_in_native; }));
    gtk_widget_destroy(native);
    click(p);
    ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == frame; }));
    SetFocus(frame);
    ASSERT_TRUE(pump_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(desktop_window_widget(frame))); }));

    message_log().clear();
    ASSERT_EQ(run_tool({"xdotool", "key", "b"}), 0);
    ASSERT_TRUE(pump_until([&] { return !messages_of(frame, WM_CHAR, WM_CHAR).empty(); }));
    EXPECT_EQ(messages_of(frame, WM_CHAR, WM_CHAR)[0].wparam, (WPARAM)'b') << "not Ctrl+B";
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(run_tool({"import", "-window", "root", screenshot_path("desktop_ctrl_after_native_window.png")}), 0);
}
