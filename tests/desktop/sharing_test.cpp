// The clipboard, dropped files and the file chooser with other X clients: xclip reads and
// writes the clipboard, an XDND source on its own X connection drops a file, xdotool types a
// name into the file chooser.  Every helper process has a time limit and is stopped by its id.
#include <gtest/gtest.h>

#include "tests/support/desktop_program.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/clipboard_images.h"
#include "files/file_dialogs.h"
#include "foundation/strings.h"
#include "image/pixel_buffer.h"
#include "platform/backend/clipboard_codecs.h"
#include "platform/backend/gtk.h"
#include "platform/backend/gtk_share.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "shell/frame_state.h"
#include "shell/session_state.h"
#include "tests/support/pump_until.h"
#include "tests/support/temp_folder.h"

extern char **environ;

namespace
{

std::vector<std::u16string> dropped;
HWND dropped_on = nullptr;
int clipboard_updates = 0;

LRESULT share_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DROPFILES)
    {
        HDROP drop = (HDROP)wparam;
        UINT n = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < n; i++)
        {
            char16_t name[1000];
            DragQueryFileW(drop, i, name, 1000);
            dropped.push_back(name);
        }
        dropped_on = hwnd;
        DragFinish(drop);
        return 0;
    }
    if (message == WM_CLIPBOARDUPDATE)
        clipboard_updates++;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A helper process under "timeout"; stdin and stdout may come from and go to files.
pid_t spawn(std::vector<std::string> args, const std::string &in = "", const std::string &out = "")
{
    args.insert(args.begin(), {"timeout", std::to_string(test_wait_seconds)});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

class sharing : public testing::Test
{
protected:
    temp_folder folder;

    static void SetUpTestSuite() { ASSERT_TRUE(start_platform(nullptr, nullptr)) << "no display"; }

    void SetUp() override
    {
        ASSERT_TRUE(desktop_backend_active());
        dropped.clear();
        dropped_on = nullptr;
        clipboard_updates = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = share_proc;
        wc.lpszClassName = u"sharing test";
        RegisterClassW(&wc);
    }

    void TearDown() override
    {
        reset_window_state();
        // What the destroyed windows left (their unmapping, the clipboard's hand-over) is taken here.
        EXPECT_TRUE(pump_until_idle());
    }

    HWND make_window(int x, int y, int w, int h, HWND parent = nullptr)
    {
        DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        return CreateWindowExW(0, u"sharing test", u"Sharing test", style, x, y, w, h, parent, nullptr, nullptr,
                               nullptr);
    }

    // Waits for a helper while this process goes on serving the clipboard; its exit status.
    int wait_serving(pid_t pid)
    {
        int status = -1;
        bool ended = pump_until(
            [&]
            {
                int s = 0;
                if (waitpid(pid, &s, WNOHANG) != pid)
                    return false;
                status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
                return true;
            });
        if (!ended)
            stop(pid);
        return status;
    }

    void put_on_clipboard(HWND owner, UINT format, const void *data, size_t size)
    {
        ASSERT_TRUE(OpenClipboard(owner));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        memcpy(GlobalLock(block), data, size);
        GlobalUnlock(block);
        SetClipboardData(format, block);
        CloseClipboard();
    }
};

// Whether the window carries the property (on this process's connection).
bool has_property(Window xid, const char *name)
{
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(x, xid, XInternAtom(x, name, False), 0, 1, False, AnyPropertyType, &type,
                                          &format, &count, &rest, &data) == Success &&
                       type != None;
    if (data)
        XFree(data);
    return found;
}

// An XDND source on a connection of its own: offers one URI list at a root point of the
// target window and serves the data when the target asks.  True when the target finished.
bool drop_uri_list(Window target, int x_root, int y_root, const std::string &uris, std::atomic<bool> *accepted)
{
    Display *x = XOpenDisplay(nullptr);
    if (!x)
        return false;
    auto atom = [&](const char *name) { return XInternAtom(x, name, False); };
    Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
         drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
         copy = atom("XdndActionCopy"), uri_type = atom("text/uri-list"), leave = atom("XdndLeave");
    Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x, selection, source, CurrentTime);
    auto send = [&](Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = x;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(x, target, False, NoEventMask, &e);
        XFlush(x);
    };
    send(enter, 5L << 24, long(uri_type), 0, 0);
    send(position, 0, long(x_root) << 16 | y_root, CurrentTime, long(copy));
    bool done = false, dropped_sent = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(desktop_wait_seconds);
    while (!done && std::chrono::steady_clock::now() < end)
    {
        if (!XPending(x))
        {
            // Asleep until the program's answer reaches the connection.
            pollfd fd{ConnectionNumber(x), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            poll(&fd, 1, int(std::max<long long>(left.count(), 0)));
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped_sent)
        {
            if (!(e.xclient.data.l[1] & 1))
            {
                send(leave, 0, 0, 0, 0);
                break;
            }
            *accepted = true;
            dropped_sent = true;
            send(drop, 0, CurrentTime, 0, 0);
        }
        else if (e.type == SelectionRequest)
        {
            XSelectionRequestEvent &r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            if (r.target == uri_type)
            {
                Atom property = r.property != None ? r.property : r.target;
                XChangeProperty(x, r.requestor, property, uri_type, 8, PropModeReplace,
                                (const unsigned char *)uris.data(), int(uris.size()));
                reply.xselection.property = property;
            }
            XSendEvent(x, r.requestor, False, NoEventMask, &reply);
            XFlush(x);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == finished)
            done = true;
    }
    XDestroyWindow(x, source);
    XCloseDisplay(x);
    return done;
}

} // namespace

TEST_F(sharing, text_travels_to_and_from_other_programs)
{
    HWND top = make_window(100, 100, 300, 200);
    AddClipboardFormatListener(top);
    std::u16string text = u"Gr\u00fc\u00dfe from Lumora \u2713";
    put_on_clipboard(top, CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    pid_t reader = spawn({"xclip", "-selection", "clipboard", "-o"}, "", folder.file("out.txt"));
    ASSERT_GT(reader, 0);
    EXPECT_EQ(wait_serving(reader), 0);
    EXPECT_EQ(read_bytes(folder.file("out.txt")), utf16_to_utf8(text));

    // Another program takes the clipboard: listeners hear of it and its text is read.
    write_bytes(folder.file("in.txt"), "from xclip \xe2\x9c\x93");
    clipboard_updates = 0;
    pid_t writer = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, folder.file("in.txt"));
    ASSERT_GT(writer, 0);
    EXPECT_TRUE(pump_until([] { return clipboard_updates > 0; }));
    ASSERT_TRUE(OpenClipboard(top));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    HGLOBAL block = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(GlobalLock(block))), u"from xclip \u2713");
    GlobalUnlock(block);
    CloseClipboard();
    stop(writer);
}

TEST_F(sharing, an_image_copied_here_pastes_elsewhere_as_png)
{
    HWND top = make_window(100, 100, 300, 200);
    // 2 x 2, 24 bits, bottom-up: bottom row blue, red; top row green, white.
    std::vector<uint8_t> dib(40 + 8 * 2, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(dib.data(), &h, 40);
    const uint8_t rows[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
    memcpy(dib.data() + 40, rows, sizeof rows);
    put_on_clipboard(top, CF_DIB, dib.data(), dib.size());

    pid_t targets = spawn({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, "", folder.file("targets"));
    EXPECT_EQ(wait_serving(targets), 0);
    EXPECT_NE(read_bytes(folder.file("targets")).find("image/png"), std::string::npos);

    pid_t reader = spawn({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, "", folder.file("out.png"));
    EXPECT_EQ(wait_serving(reader), 0);
    std::string png = read_bytes(folder.file("out.png"));
    std::vector<uint8_t> back;
    ASSERT_FALSE(png_to_dib((const uint8_t *)png.data(), png.size(), false, &back));
    uint32_t pixels[4];
    memcpy(pixels, back.data() + 40, 16);
    EXPECT_EQ(pixels[0], 0xFF0000FFu); // bottom left, BGRA in memory: blue
    EXPECT_EQ(pixels[1], 0xFFFF0000u); // red
    EXPECT_EQ(pixels[2], 0xFF00FF00u); // green
    EXPECT_EQ(pixels[3], 0xFFFFFFFFu);

    // Hand the clipboard to a program that answers and then ends, so that programs started
    // later by other tests do not wait on this one while it no longer serves requests.
    write_bytes(folder.file("empty.txt"), "");
    Display *x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
    const Window ours = XGetSelectionOwner(x, clipboard);
    pid_t taker = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, folder.file("empty.txt"));
    ASSERT_GT(taker, 0);
    EXPECT_TRUE(pump_until([&] { return XGetSelectionOwner(x, clipboard) != ours; })) << "the other program took it";
    stop(taker);
}

// A PNG another program puts on the clipboard pastes with its pixels, through the V5 bitmap and
// the plain one alike.
TEST_F(sharing, a_png_copied_elsewhere_pastes_here_with_its_pixels)
{
    HWND top = make_window(100, 100, 300, 200);
    AddClipboardFormatListener(top);
    // 3 x 2 RGBA, top row first: red, green, blue; white, half-transparent gray, black.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                            255, 255, 255, 255, 128, 128, 128, 100, 0, 0, 0, 255};
    write_bytes(folder.file("in.rgba"), std::string(reinterpret_cast<const char *>(rgba), sizeof rgba));
    pid_t convert = spawn({"convert", "-size", "3x2", "-depth", "8", "rgba:" + folder.file("in.rgba"),
                           "png32:" + folder.file("in.png")});
    ASSERT_EQ(wait_serving(convert), 0);
    clipboard_updates = 0;
    pid_t writer = spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", folder.file("in.png")});
    ASSERT_GT(writer, 0);
    EXPECT_TRUE(pump_until([] { return clipboard_updates > 0 && IsClipboardFormatAvailable(CF_DIBV5); }));
    for (UINT format : {UINT(CF_DIBV5), UINT(CF_DIB)})
    {
        SCOPED_TRACE(format);
        ASSERT_TRUE(OpenClipboard(top));
        pixel_buffer b{};
        HGLOBAL block = GetClipboardData(format);
        const bool failed = format == CF_DIBV5 ? read_clipboard_dibv5(block, &b) : read_clipboard_dib(block, &b);
        CloseClipboard();
        ASSERT_FALSE(failed);
        ASSERT_EQ(b.type, uint32_t(pixel_type_rgb24));
        ASSERT_EQ(b.width, 3);
        ASSERT_EQ(b.height, 2);
        // Rows bottom first, samples blue, green, red; the alpha is dropped.
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
            {
                const uint8_t *want = rgba + 4 * (3 * y + x);
                const uint8_t *got = b.rows[1 - y] + 3 * x;
                EXPECT_EQ(got[2], want[0]) << x << "," << y;
                EXPECT_EQ(got[1], want[1]) << x << "," << y;
                EXPECT_EQ(got[0], want[2]) << x << "," << y;
            }
        free_pixel_buffer(&b);
    }
    stop(writer);
}

// An owner that takes the clipboard and never answers costs one short wait: its formats read
// as none and its data as absent until the clipboard changes hands again.
TEST_F(sharing, an_owner_that_never_answers_reads_as_an_empty_clipboard)
{
    HWND top = make_window(100, 100, 300, 200);
    AddClipboardFormatListener(top);
    struct silent_owner
    {
        Display *x = XOpenDisplay(nullptr);
        ~silent_owner()
        {
            if (x)
                XCloseDisplay(x);
        }
    } owner;
    ASSERT_NE(owner.x, nullptr);
    Window window = XCreateSimpleWindow(owner.x, DefaultRootWindow(owner.x), 0, 0, 1, 1, 0, 0, 0);
    clipboard_updates = 0;
    XSetSelectionOwner(owner.x, XInternAtom(owner.x, "CLIPBOARD", False), window, CurrentTime);
    XFlush(owner.x);
    ASSERT_TRUE(pump_until([] { return clipboard_updates > 0; }));

    for (int i = 0; i < 5; i++)
    {
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIBV5));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    }
    ASSERT_TRUE(OpenClipboard(top));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
    CloseClipboard();
    // One unanswered question, not one per format and call: the owner was asked once.  Its
    // round trip to the server brings every question the server passed on before it.
    XSync(owner.x, False);
    int questions = 0;
    while (XPending(owner.x) > 0)
    {
        XEvent event;
        XNextEvent(owner.x, &event);
        questions += event.type == SelectionRequest;
    }
    EXPECT_EQ(questions, 1);

    // A new owner is asked again.
    write_bytes(folder.file("in.txt"), "answered");
    clipboard_updates = 0;
    pid_t writer = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i"}, folder.file("in.txt"));
    ASSERT_GT(writer, 0);
    EXPECT_TRUE(pump_until([] { return clipboard_updates > 0; }));
    EXPECT_TRUE(pump_until([] { return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; }));
    ASSERT_TRUE(OpenClipboard(top));
    HGLOBAL block = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(GlobalLock(block))), u"answered");
    GlobalUnlock(block);
    CloseClipboard();
    stop(writer);
}

TEST_F(sharing, a_file_dropped_by_another_client_arrives_as_dropped_files)
{
    HWND top = make_window(150, 150, 400, 300);
    HWND child = make_window(20, 20, 200, 150, top);
    DragAcceptFiles(child, TRUE);
    ASSERT_TRUE(pump_until([&] { return !desktop_sync(100) && IsWindowVisible(top); }));
    GdkWindow *shown = gtk_widget_get_window(desktop_window_widget(top));
    Window xid = gdk_x11_window_get_xid(shown);
    // The drop goes to root coordinates: the window takes drops and stands where the layer has it.
    ASSERT_TRUE(pump_until(
        [&]
        {
            int x, y;
            gdk_window_get_origin(shown, &x, &y);
            RECT content = desktop_shown_rect(top), wr;
            GetWindowRect(top, &wr);
            return has_property(xid, "XdndAware") && x == wr.left + content.left && y == wr.top + content.top;
        }));
    POINT over_child{50, 60};
    ClientToScreen(child, &over_child);
    std::string path = folder.file("dropped photo \xc3\xa9.jpg");
    write_bytes(path, "x");
    std::vector<std::u16string> paths = {utf8_to_utf16(path)};
    std::atomic<bool> accepted{false}, finished{false};
    std::thread source(
        [&] { finished = drop_uri_list(xid, over_child.x, over_child.y, paths_to_uri_list(paths), &accepted); });
    bool arrived = pump_until([] { return !dropped.empty(); });
    source.join();
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(finished);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(dropped, paths);
    EXPECT_EQ(dropped_on, child);
}

TEST_F(sharing, the_file_chooser_takes_a_typed_name)
{
    HWND top = make_window(100, 100, 500, 400);
    frame_window = top;
    ASSERT_TRUE(pump_until([&] { return !desktop_sync(100); }));
    copy_text(folder.wide().c_str(), session.last_file_save_folder, max_path_length);
    copy_text(folder.wide().c_str(), session.default_folder, max_path_length);
    // The activation is asked again until it takes: xdotool drops the rest of its line when the
    // window manager is slower than its own wait.
    pid_t typist = spawn({"bash", "-c",
                          "w=$(xdotool search --sync --onlyvisible --name '^Save Typed File$' | head -n 1) && "
                          "until xdotool windowactivate --sync \"$w\"; do sleep 0.1; done && "
                          "exec xdotool sleep 0.5 type --delay 20 'typed name'"},
                         "", folder.file("xdotool.txt"));
    ASSERT_GT(typist, 0);
    // Should the typing go astray, Esc ends the chooser so that the test cannot hang.
    static pid_t escape = 0;
    UINT_PTR guard = SetTimer(nullptr, 0, test_wait_seconds * 1000,
                              [](HWND, UINT, UINT_PTR id, DWORD)
                              {
                                  KillTimer(nullptr, id);
                                  escape = spawn({"xdotool", "key", "Escape"});
                              });
    // The name box offers "*.txt" with the "*" selected: the typed name takes its place, and
    // Return goes once the typing is done.
    static pid_t typing = 0, enter = 0;
    typing = typist;
    enter = 0;
    UINT_PTR press = SetTimer(nullptr, 0, 100,
                              [](HWND, UINT, UINT_PTR id, DWORD)
                              {
                                  int s = 0;
                                  if (enter == 0 && waitpid(typing, &s, WNOHANG) == typing)
                                  {
                                      KillTimer(nullptr, id);
                                      typing = 0;
                                      enter = spawn({"xdotool", "sleep", "0.3", "key", "Return"});
                                  }
                              });
    char16_t path[path_buffer_size] = {};
    bool cancelled = save_file_dialog(path, u"Text Files", u"*.txt", nullptr, u"Save Typed File", false);
    if (typing)
        stop(typist);
    KillTimer(nullptr, press);
    KillTimer(nullptr, guard);
    stop(enter);
    if (escape > 0)
        stop(escape);
    EXPECT_FALSE(cancelled) << read_bytes(folder.file("xdotool.txt"));
    EXPECT_EQ(std::u16string(path), folder.wide() + u"/typed name.txt");
    EXPECT_TRUE(IsWindowEnabled(top));
    frame_window = nullptr;
}
