/*
 * Drives the window layer on the headless backend and checks what a program can observe: return
 * values, the order of messages, rectangles and pixels. Tests make windows with the fixture's
 * helpers, put a handler into the shared test state to answer or record a message, then read the
 * log or query the window. The log also collects messages from creation, so several tests clear it
 * just before the step they examine. Invalidated areas are painted when pump() dispatches the
 * waiting messages, so pixel checks on them follow a pump.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/message_box.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/test_output.h"

using windows = window_test;

TEST_F(windows, creation_hands_its_parameters_to_wm_create_and_can_be_refused)
{
    int marker = 5;
    const CREATESTRUCTW *seen = nullptr;
    void *param = nullptr;
    bool refuse = false;
    test_state().handler = [&](HWND, UINT m, WPARAM, LPARAM lp, LRESULT *r)
    {
        if (m != WM_CREATE)
            return false;
        // The structure is good only during the message, so the parameter is copied out for the
        // check after creation.
        seen = (const CREATESTRUCTW *)lp;
        param = seen->lpCreateParams;
        EXPECT_EQ(std::u16string(seen->lpszName), u"Title");
        *r = refuse ? -1 : 0;
        return true;
    };
    // Class names match without regard to case: the fixture registered this one in lower case.
    HWND w = CreateWindowExW(0, u"TEST WINDOW", u"Title", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr,
                             nullptr, &marker);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(param, &marker);
    // The size limits are asked for before WM_NCCREATE, so a window procedure must cope with a
    // message that arrives ahead of its creation data.
    EXPECT_EQ(messages_of(w), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    char16_t text[10];
    // The count leaves out the terminating null.
    EXPECT_EQ(GetWindowTextW(w, text, 10), 5);
    EXPECT_EQ(std::u16string(text), u"Title");
    EXPECT_FALSE(IsWindowVisible(w));
    refuse = true;
    test_state().log.clear();
    // The handler now answers WM_CREATE with -1, which makes the layer destroy the half-made
    // window and return null.
    HWND refused = CreateWindowExW(0, u"test window", u"Title", WS_CHILD, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
    EXPECT_EQ(refused, nullptr);
    ASSERT_FALSE(test_state().log.empty());
    // The caller never got this handle, so it is taken from the first message logged since the
    // clear.
    HWND attempt = test_state().log.front().hwnd;
    EXPECT_EQ(count_of(attempt, WM_DESTROY), 1);
    EXPECT_EQ(count_of(attempt, WM_NCDESTROY), 1);
    EXPECT_FALSE(IsWindow(attempt));
    // Unknown classes and children without parents fail.
    EXPECT_EQ(CreateWindowExW(0, u"no such class", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateWindowExW(0, u"test window", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(windows, destruction_reaches_owned_windows_first_then_the_window_before_its_children)
{
    HWND top = make_top();
    HWND child = make_child(top, 0, 0, 10, 10, 1);
    HWND grandchild = make_child(child, 0, 0, 5, 5, 2);
    HWND owned = CreateWindowExW(0, u"test window", u"", WS_POPUP, 0, 0, 10, 10, child, nullptr, nullptr, nullptr);
    // The child was passed as owner, but a child window cannot own others, so its top-level window
    // takes the role.
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    bool child_alive_in_parent_destroy = false;
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        // A parent can still find and read its controls while it handles WM_DESTROY.
        if (hwnd == top && m == WM_DESTROY)
            child_alive_in_parent_destroy = IsWindow(child) && GetDlgItem(top, 1) == child;
        return false;
    };
    // Drops the creation messages so that the log starts with the destruction.
    test_state().log.clear();
    DestroyWindow(top);
    std::vector<std::pair<HWND, UINT>> order;
    for (const logged_message &m : test_state().log)
    {
        if (m.message == WM_DESTROY || m.message == WM_NCDESTROY)
            order.push_back({m.hwnd, m.message});
    }
    // The owned window is finished completely before its owner hears anything. Within the tree
    // WM_DESTROY travels down from parent to child, and WM_NCDESTROY comes back up, so the
    // top-level window is the last to go.
    std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {top, WM_DESTROY},     {child, WM_DESTROY},
        {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(child_alive_in_parent_destroy);
    for (HWND h : {top, child, grandchild, owned})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(top));
}

// A program may hold a handle long after its object is gone. If the value were given out again, a
// late call would act on a stranger's object instead of failing.
TEST_F(windows, stale_handles_fail_even_after_many_new_objects_are_made)
{
    HWND gone = make_top();
    HDC gone_dc = CreateCompatibleDC(nullptr);
    HBRUSH gone_brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_TRUE(DestroyWindow(gone));
    ASSERT_TRUE(DeleteDC(gone_dc));
    ASSERT_TRUE(DeleteObject(gone_brush));
    // Each new object is freed at once, as a paint handler does with its brushes: its storage
    // would be the first to be handed out again.
    for (int i = 0; i < 2000; i++)
    {
        HWND w = make_top(0, 0, 10, 10, WS_OVERLAPPEDWINDOW);
        HDC dc = CreateCompatibleDC(nullptr);
        HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
        // Assertions end the test at the first repeated value instead of reporting it on round
        // after round.
        ASSERT_NE(w, gone);
        ASSERT_NE(dc, gone_dc);
        ASSERT_NE(brush, gone_brush);
        DestroyWindow(w);
        DeleteDC(dc);
        DeleteObject(brush);
    }
    // A live window of the same class must not make the old handle valid again.
    HWND fresh = make_top();
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_TRUE(IsWindow(fresh));
    EXPECT_EQ(GetParent(gone), nullptr);
    EXPECT_FALSE(SetWindowTextW(gone, u"stale"));
    EXPECT_FALSE(DeleteDC(gone_dc));
    EXPECT_FALSE(DeleteObject(gone_brush));
    COLORREF color = 0;
    EXPECT_EQ(GetObjectW(gone_brush, sizeof color, &color), 0);
}

TEST_F(windows, adjust_window_rect_follows_the_style_bits_and_round_trips_the_client_size)
{
    // The top inset is the frame plus the caption: 8 + 23 = 31 at 96 dpi, 12 + 35 = 47 at 144 dpi,
    // and 3 + 23 = 26 with the thin fixed frame. The tool window's caption is lower, 8 + 17 = 25.
    // A plain border does not scale and is one pixel at 192 dpi too.
    struct
    {
        DWORD style;
        DWORD ex_style;
        UINT dpi;
        RECT expected; // insets left, top, right, bottom
    } cases[] = {
        {WS_OVERLAPPEDWINDOW, 0, 96, {8, 31, 8, 8}},
        {WS_OVERLAPPEDWINDOW, 0, 144, {12, 47, 12, 12}},
        {WS_CAPTION | WS_SYSMENU, 0, 96, {3, 26, 3, 3}},
        {WS_POPUP | WS_BORDER, 0, 96, {1, 1, 1, 1}},
        {WS_POPUP | WS_BORDER, 0, 192, {1, 1, 1, 1}},
        {WS_POPUP, 0, 96, {0, 0, 0, 0}},
        {WS_CHILD, WS_EX_CLIENTEDGE, 96, {2, 2, 2, 2}},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW, 96, {8, 25, 8, 8}},
    };
    for (auto &c : cases)
    {
        // The rectangle grows outwards from the client area, so the differences below turn into
        // positive insets: a left edge of 92 gives 100 - 92 = 8.
        RECT r{100, 100, 500, 400};
        ASSERT_TRUE(AdjustWindowRectExForDpi(&r, c.style, FALSE, c.ex_style, c.dpi));
        EXPECT_EQ(100 - r.left, c.expected.left) << std::hex << c.style;
        EXPECT_EQ(100 - r.top, c.expected.top) << std::hex << c.style;
        EXPECT_EQ(r.right - 500, c.expected.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom - 400, c.expected.bottom) << std::hex << c.style;
    }
    RECT m{0, 0, 640, 480};
    AdjustWindowRect(&m, WS_OVERLAPPEDWINDOW, TRUE);
    // The menu flag adds one menu row of 20 pixels above the client area.
    EXPECT_EQ(-m.top, 31 + 20);
    // A window made from an adjusted rectangle has exactly the client size asked for.
    for (DWORD style : {(DWORD)WS_OVERLAPPEDWINDOW, (DWORD)(WS_POPUP | WS_BORDER), (DWORD)(WS_CAPTION | WS_SYSMENU)})
    {
        RECT r{0, 0, 640, 480};
        // The client area starts at 0,0, so left and top come out negative or zero, and right -
        // left is the full window width.
        AdjustWindowRectEx(&r, style, FALSE, 0);
        HWND w = CreateWindowExW(0, u"test window", u"", style, 50, 50, r.right - r.left, r.bottom - r.top, nullptr,
                                 nullptr, nullptr, nullptr);
        RECT client;
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, 640);
        EXPECT_EQ(client.bottom, 480);
        POINT p{0, 0};
        ClientToScreen(w, &p);
        // Subtracting the negative edge adds the frame: with the sizing border the client area
        // starts at 50 + 8 = 58 across and 50 + 31 = 81 down.
        EXPECT_EQ(p.x, 50 - r.left);
        EXPECT_EQ(p.y, 50 - r.top);
        DestroyWindow(w);
    }
}

TEST_F(windows, placement_round_trips_through_its_44_byte_record)
{
    // A bar on top makes workspace and screen coordinates differ.
    headless_monitor monitors[] = {{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}, 96},
                                   {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 96}};
    headless_set_monitors(monitors, 2);
    HWND w = make_top(200, 140, 800, 600);
    WINDOWPLACEMENT p{};
    ASSERT_TRUE(GetWindowPlacement(w, &p));
    // The record was zeroed, so the call itself filled in the length.
    EXPECT_EQ(p.length, 44u);
    EXPECT_EQ(p.showCmd, (UINT)SW_SHOWNORMAL);
    EXPECT_EQ(p.rcNormalPosition.left, 200);
    // The normal rectangle is in workspace coordinates, which start below the bar: screen top 140
    // less the work area's 40 gives 100.
    EXPECT_EQ(p.rcNormalPosition.top, 100);
    EXPECT_EQ(p.rcNormalPosition.right, 1000);
    // Maximized, the normal rectangle is kept and comes back on restore.
    ShowWindow(w, SW_SHOWMAXIMIZED);
    RECT max;
    GetWindowRect(w, &max);
    // A maximized window fills the work area and pushes its 8 pixel sizing frame beyond it on each
    // side, so the edges lie at 0 - 8 and 1920 + 8.
    EXPECT_EQ(max.left, -8);
    EXPECT_EQ(max.top, 40 - 8);
    EXPECT_EQ(max.right, 1928);
    EXPECT_EQ(max.bottom, 1088);
    WINDOWPLACEMENT saved{};
    GetWindowPlacement(w, &saved);
    EXPECT_EQ(saved.showCmd, (UINT)SW_SHOWMAXIMIZED);
    // The normal rectangle must not pick up the maximized size, or restoring would have nothing to
    // go back to.
    EXPECT_EQ(std::memcmp(&saved.rcNormalPosition, &p.rcNormalPosition, sizeof(RECT)), 0);
    // Stored as bytes and given to a new window, the placement is the same.
    unsigned char bytes[sizeof(WINDOWPLACEMENT)];
    std::memcpy(bytes, &saved, sizeof bytes);
    DestroyWindow(w);
    // Made hidden, small and elsewhere, so that the state checked below can come only from the
    // loaded record.
    HWND again = make_top(0, 0, 100, 100, WS_OVERLAPPEDWINDOW);
    WINDOWPLACEMENT loaded;
    std::memcpy(&loaded, bytes, sizeof loaded);
    ASSERT_TRUE(SetWindowPlacement(again, &loaded));
    EXPECT_TRUE(IsZoomed(again));
    EXPECT_TRUE(IsWindowVisible(again));
    WINDOWPLACEMENT check{};
    GetWindowPlacement(again, &check);
    // Compares the whole record, so flags and the minimized and maximized positions must match as
    // well.
    EXPECT_EQ(std::memcmp(&check, &saved, sizeof check), 0);
    ShowWindow(again, SW_RESTORE);
    RECT r;
    GetWindowRect(again, &r);
    EXPECT_EQ(r.left, 200);
    // Back in screen coordinates, the stored top of 100 becomes 100 + 40 = 140, and the height of
    // 600 puts the bottom at 740.
    EXPECT_EQ(r.top, 140);
    EXPECT_EQ(r.bottom, 740);
    // Minimized: iconic, the restore state kept.
    ShowWindow(again, SW_MAXIMIZE);
    ShowWindow(again, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(again));
    GetWindowPlacement(again, &check);
    EXPECT_EQ(check.showCmd, (UINT)SW_SHOWMINIMIZED);
    // Since the window was maximized when it was minimized, the flag records that the next restore
    // leads back to maximized, not to the normal rectangle.
    EXPECT_EQ(check.flags, (UINT)WPF_RESTORETOMAXIMIZED);
    ShowWindow(again, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(again));
    // A record of the wrong length is refused.
    loaded.length = 40;
    EXPECT_FALSE(SetWindowPlacement(again, &loaded));
}

TEST_F(windows, size_messages_follow_show_states_and_min_max_info_limits_sizing)
{
    HWND w = make_top(100, 100, 400, 300);
    // Installed after creation, so the window starts at 400 by 300 without this limit. The handler
    // overwrites just the minimum and leaves the other limits as the layer filled them in.
    test_state().handler = [&](HWND, UINT m, WPARAM, LPARAM lp, LRESULT *)
    {
        if (m != WM_GETMINMAXINFO)
            return false;
        MINMAXINFO *info = (MINMAXINFO *)lp;
        info->ptMinTrackSize = POINT{300, 200};
        return true;
    };
    // Asks for 100 by 100 and gets the minimum, 300 by 200.
    SetWindowPos(w, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    test_state().log.clear();
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    std::vector<WPARAM> kinds;
    for (const logged_message &m : test_state().log)
    {
        if (m.message == WM_SIZE)
            kinds.push_back(m.wparam);
    }
    // Each change of state sends exactly one WM_SIZE, with the new state in wparam.
    EXPECT_EQ(kinds, (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED}));
    EXPECT_FALSE(IsIconic(w));
    // Despite its name, CloseWindow minimizes the window and does not destroy it.
    CloseWindow(w);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_TRUE(IsWindow(w));
}

// Minimizing a window hides the windows it owns; restoring or maximizing it brings back each one
// it hid, and none that was hidden on purpose.
TEST_F(windows, windows_owned_by_a_minimized_window_come_back_with_it)
{
    HWND owner = make_top(100, 100, 400, 300);
    const auto owned = [&](DWORD style)
    { return CreateWindowExW(0, u"test window", u"owned", style, 150, 150, 100, 80, owner, nullptr, nullptr, nullptr); };
    // Three cases: one window hidden by the minimizing alone, one that was not visible to begin
    // with, and one that the program hides while its owner is minimized.
    HWND shown = owned(WS_OVERLAPPED | WS_VISIBLE), hidden = owned(WS_OVERLAPPED), later_hidden = owned(WS_OVERLAPPED | WS_VISIBLE);
    for (const int restore : {SW_RESTORE, SW_SHOWMAXIMIZED})
    {
        SCOPED_TRACE(restore);
        // The previous round left this window hidden, so it is shown again before the owner is
        // minimized.
        ShowWindow(later_hidden, SW_SHOW);
        CloseWindow(owner);
        EXPECT_FALSE(IsWindowVisible(shown));
        EXPECT_FALSE(IsWindowVisible(later_hidden));
        // The window is already out of sight, but this explicit hide must cancel its return with
        // the owner.
        ShowWindow(later_hidden, SW_HIDE);
        ShowWindow(owner, restore);
        EXPECT_TRUE(IsWindowVisible(shown));
        EXPECT_FALSE(IsWindowVisible(hidden));
        EXPECT_FALSE(IsWindowVisible(later_hidden));
        ShowWindow(owner, SW_RESTORE);
    }
}

TEST_F(windows, moving_to_a_monitor_of_another_dpi_sends_dpi_changed)
{
    headless_monitor monitors[] = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
                                   {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 144}};
    headless_set_monitors(monitors, 2);
    HWND w = make_top(100, 100, 400, 300);
    HWND child = make_child(w, 0, 0, 10, 10);
    EXPECT_EQ(GetDpiForWindow(w), 96u);
    RECT suggested{};
    WPARAM dpi_wparam = 0;
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp, LRESULT *)
    {
        if (m != WM_DPICHANGED)
            return false;
        EXPECT_EQ(hwnd, w);
        dpi_wparam = wp;
        // The suggested rectangle is copied, as the pointer is good only during the message.
        suggested = *(const RECT *)lp;
        return true;
    };
    // Moves the window onto the second monitor, whose scale is 144 / 96 = 1.5, so the suggested
    // size is 400 * 1.5 = 600 by 300 * 1.5 = 450.
    SetWindowPos(w, nullptr, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(LOWORD(dpi_wparam), 144);
    EXPECT_EQ(suggested.right - suggested.left, 600);
    EXPECT_EQ(suggested.bottom - suggested.top, 450);
    // The child got no message of its own, as the handler checks, yet it reports the dpi of its
    // top-level window.
    EXPECT_EQ(GetDpiForWindow(child), 144u);
    EXPECT_EQ(count_of(w, WM_DPICHANGED), 1);
    // A change of the monitor's own dpi notifies the windows on it too, without a move.
    headless_set_monitor_dpi(1, 192);
    EXPECT_EQ(count_of(w, WM_DPICHANGED), 2);
    EXPECT_EQ(GetDpiForWindow(w), 192u);
    // Monitors: nearest, primary flag, enumeration in the configured order.
    HMONITOR second = MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(second, &info));
    EXPECT_EQ(info.rcMonitor.left, 1920);
    // Zero means that the primary flag is not set.
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONULL), nullptr);
    // The primary monitor is a fallback for windows that touch no monitor; this window lies on the
    // second one.
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), second);
    std::vector<LONG> lefts;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM. Returning TRUE keeps the enumeration going.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, RECT *r, LPARAM lp) -> BOOL
        {
            ((std::vector<LONG> *)lp)->push_back(r->left);
            return TRUE;
        },
        (LPARAM)&lefts);
    EXPECT_EQ(lefts, (std::vector<LONG>{0, 1920}));
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3840);
    // Twice the 23 pixels that the caption has at 96 dpi.
    EXPECT_EQ(GetSystemMetricsForDpi(SM_CYCAPTION, 192), 46);
}

TEST_F(windows, coordinates_map_between_client_and_screen)
{
    HWND top = make_top(100, 50, 400, 300);
    HWND child = make_child(top, 20, 30, 100, 100);
    POINT p{1, 2};
    ClientToScreen(child, &p);
    // Window origin, frame inset, child offset and the point itself add up to 129 across and 113
    // down.
    EXPECT_EQ(p.x, 100 + 8 + 20 + 1);
    EXPECT_EQ(p.y, 50 + 31 + 30 + 2);
    ScreenToClient(child, &p);
    EXPECT_EQ(p.x, 1);
    POINT q{0, 0};
    // Maps the child's client origin into its parent's client area, so the frame plays no part.
    MapWindowPoints(child, top, &q, 1);
    EXPECT_EQ(q.x, 20);
    EXPECT_EQ(q.y, 30);
    RECT wr;
    GetWindowRect(child, &wr);
    EXPECT_EQ(wr.left, 128);
    // Hit tests take screen coordinates: the child starts at 128,111, so this point lies 2,4
    // inside it. ChildWindowFromPoint below takes client coordinates of the parent instead.
    EXPECT_EQ(WindowFromPoint(POINT{130, 115}), child);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{25, 35}), child);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetAncestor(child, GA_ROOT), top);
    EXPECT_EQ(GetDlgCtrlID(child), 10);
    // The class has 16 extra bytes, so offset 8 is the last place where an 8 byte value fits.
    SetWindowLongPtrW(child, 8, 12345);
    EXPECT_EQ(GetWindowLongPtrW(child, 8), 12345);
    EXPECT_EQ(GetWindowLongPtrW(child, 16), 0); // beyond the extra bytes
    EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & WS_CHILD, (LONG)WS_CHILD);
}

TEST_F(windows, children_paint_into_the_top_level_surface_clipped_to_themselves)
{
    // A popup without border or caption has no frame, so client coordinates are also the pixel
    // coordinates of the surface.
    HWND top = make_top(0, 0, 200, 150, WS_POPUP | WS_VISIBLE);
    HWND child = make_child(top, 20, 20, 50, 40);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    int child_paints = 0;
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // Much larger than either window, so without clipping the fills would run over each
        // other's area.
        RECT huge{-100, -100, 1000, 1000};
        FillRect(dc, &huge, hwnd == child ? red : blue);
        EndPaint(hwnd, &ps);
        child_paints += hwnd == child;
        return true;
    };
    pump();
    EXPECT_EQ(headless_get_pixel(top, 5, 5), RGB(0, 0, 255));
    EXPECT_EQ(headless_get_pixel(top, 25, 25), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 70, 25), RGB(0, 0, 255)); // right of the child
    EXPECT_EQ(headless_get_pixel(child, 0, 0), RGB(255, 0, 0));
    // The child is 50 pixels wide, so its columns end at 49 and column 50 has no pixel.
    EXPECT_EQ(headless_get_pixel(child, 50, 0), CLR_INVALID);
    // The parent painting again covers the child, so the child paints again after it.
    int before = child_paints;
    // The parent lacks WS_CLIPCHILDREN, so its blue fill goes over the child's area; the red pixel
    // checked below is there because the child painted once more.
    InvalidateRect(top, nullptr, FALSE);
    pump();
    EXPECT_EQ(child_paints, before + 1);
    EXPECT_EQ(headless_get_pixel(top, 25, 25), RGB(255, 0, 0));
    // A partial update paints only inside the update region.
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    // Replaces the first handler. The child is no longer handled here and falls to the default
    // procedure.
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        if (m != WM_PAINT || hwnd != top)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        EXPECT_EQ(ps.rcPaint.left, 100);
        RECT all{0, 0, 200, 150};
        // Fills the whole client area although just the 20 by 20 part is invalid; the two pixel
        // checks below show that the rest keeps its old blue.
        FillRect(dc, &all, green);
        EndPaint(hwnd, &ps);
        return true;
    };
    RECT part{100, 100, 120, 120};
    InvalidateRect(top, &part, FALSE);
    pump();
    EXPECT_EQ(headless_get_pixel(top, 110, 110), RGB(0, 255, 0));
    EXPECT_EQ(headless_get_pixel(top, 90, 110), RGB(0, 0, 255));
    // Hiding the child uncovers the parent, which paints the area again.
    test_state().handler = nullptr;
    ShowWindow(child, SW_HIDE);
    pump();
    // With no handler the default painting erases with the class brush, so the uncovered area has
    // the window colour, not blue.
    EXPECT_EQ(headless_get_pixel(top, 25, 25), GetSysColor(COLOR_WINDOW));
    const std::string path = screenshot_path("platform_paint.png");
    // A false result stands for success here; the file is then opened and read to confirm it.
    EXPECT_FALSE(headless_save_png(top, path.c_str()));
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // Bytes 1 to 3 of a PNG signature spell the format's name.
    EXPECT_EQ(sig[1], 'P');
    DeleteObject(red);
    DeleteObject(blue);
    DeleteObject(green);
}

TEST_F(windows, clip_children_keeps_the_parent_off_its_children)
{
    HWND top = make_top(0, 0, 200, 150, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND child = make_child(top, 20, 20, 50, 40);
    // Gets the first painting out of the way, so that later paint messages come from the
    // invalidation below.
    pump();
    test_state().log.clear();
    HDC dc = GetDC(top);
    RECT all{0, 0, 200, 150};
    // Draws straight through a window DC over the full client area, child included; the style cuts
    // the child's rectangle out of it.
    FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(child, 5, 5), GetSysColor(COLOR_WINDOW));
    InvalidateRect(top, nullptr, TRUE);
    pump();
    // The parent could not draw over the child, so the child has nothing to repair and gets no
    // paint message.
    EXPECT_EQ(count_of(child, WM_PAINT), 0);
}

namespace
{
// Records what the hook saw. The texts are copied into strings, so they can be checked after the
// box is gone, and owner_enabled starts as TRUE, so a later FALSE proves that the hook ran.
struct box_seen
{
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    BOOL owner_enabled = TRUE;
};

// Stands in for the user: it notes the request in the box_seen passed as context and returns the
// button pressed. It asks for the owner's state here because the owner is disabled just while the
// box is up.
int answer_no(HWND owner, const char16_t *text, const char16_t *caption, UINT type, void *context)
{
    box_seen *seen = (box_seen *)context;
    seen->text = text;
    seen->caption = caption;
    seen->type = type;
    seen->owner_enabled = IsWindowEnabled(owner);
    return IDNO;
}
} // namespace

TEST_F(windows, message_boxes_are_answered_by_the_test_hook_and_disable_their_owner)
{
    HWND top = make_top();
    box_seen seen;
    headless_set_message_box_hook(answer_no, &seen);
    EXPECT_EQ(show_message_box(top, u"Save current workspace before exiting?", u"Confirm", MB_YESNOCANCEL), IDNO);
    EXPECT_EQ(seen.text, u"Save current workspace before exiting?");
    EXPECT_EQ(seen.caption, u"Confirm");
    EXPECT_EQ(seen.type, (UINT)MB_YESNOCANCEL);
    // This is the state during the box; the next check shows that the owner is enabled again
    // afterwards.
    EXPECT_FALSE(seen.owner_enabled);
    EXPECT_TRUE(IsWindowEnabled(top));
    // The hook holds a pointer to a local of this test, and the next box must run without it.
    headless_set_message_box_hook(nullptr, nullptr);
    testing::internal::CaptureStderr();
    // With no hook the box writes its caption and text to stderr and answers with its default
    // button, which MB_DEFBUTTON2 makes the second of Yes and No.
    EXPECT_EQ(MessageBoxW(nullptr, u"Last session?", u"Alert", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Alert: Last session?\n");
}

TEST_F(windows, the_idle_hook_acts_inside_a_blocked_modal_loop)
{
    HWND w = make_top();
    // Empties the queue, so that the loop below finds nothing to do and would block.
    pump();
    int idle_calls = 0;
    headless_set_idle_hook(
        [](void *context)
        {
            int *calls = (int *)context;
            ++*calls;
            // Without the quit message the loop would wait forever, as no other input arrives.
            PostQuitMessage(9);
        },
        &idle_calls);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    // GetMessage returns 0 for the quit message, which ends the loop before a second idle call;
    // the exit code arrives in wParam.
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(windows, z_order_decides_hit_tests_and_owned_windows_stay_above_their_owner)
{
    // The newest top-level window goes on top. The point 160,160 lies in all three windows,
    // 120,120 in back and front but outside the owned one.
    HWND back = make_top(0, 0, 300, 300, WS_POPUP | WS_VISIBLE);
    HWND front = make_top(100, 100, 300, 300, WS_POPUP | WS_VISIBLE);
    HWND owned = CreateWindowExW(0, u"test window", u"", WS_POPUP | WS_VISIBLE, 150, 150, 50, 50, back, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{160, 160}), owned);
    EXPECT_EQ(WindowFromPoint(POINT{120, 120}), front);
    // Raising the owner raises what it owns above it.
    SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The owner has passed front, yet the owned window is still above the owner.
    EXPECT_EQ(WindowFromPoint(POINT{120, 120}), back);
    EXPECT_EQ(WindowFromPoint(POINT{160, 160}), owned);
    EXPECT_EQ(GetTopWindow(nullptr), owned);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), back);
    // The call did not pass SWP_NOACTIVATE, so raising the window also activated it.
    EXPECT_EQ(GetActiveWindow(), back);
    // Among children, the first created is on top.
    HWND first = make_child(back, 0, 0, 50, 50, 1);
    HWND second = make_child(back, 0, 0, 50, 50, 2);
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), first);
    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT{10, 10}), second);
    // GW_CHILD gives the topmost child, which is now the raised one and not the first created.
    EXPECT_EQ(GetWindow(back, GW_CHILD), second);
}
