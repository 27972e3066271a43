/*
 * Checks how injected mouse, wheel, keyboard and drop input turns into window messages. A test
 * builds windows through the fixture, injects input with the headless_* calls, has the queue
 * processed by pump() or its own PeekMessageW loop, then compares what test_state().log recorded
 * with what it expects. Creating windows and moving the focus write to the same log, so it is
 * cleared just before the input being measured. Some tests install test_state().handler to capture
 * the mouse, ask for a leave or read a drop while the message is being handled.
 */
#include "platform/win/win_internal.h"
#include "tests/platform/window_fixture.h"

using input = window_test;

namespace
{
// Coordinates are as unpacked from lparam: client coordinates of hwnd for moves and buttons,
// screen coordinates for the wheel.
struct mouse_event_seen
{
    HWND hwnd;
    UINT message;
    int x;
    int y;
};

// Keeps the order of the log, so callers can index the result by the sequence of inputs.
std::vector<mouse_event_seen> mouse_events()
{
    std::vector<mouse_event_seen> out;
    for (const logged_message &m : test_state().log)
    {
        // The range runs over the client-area move and button messages; the wheel lies just
        // outside it and is tested separately. Non-client messages such as WM_NCLBUTTONDOWN are
        // left out. The GET_*_LPARAM macros keep the sign, so positions left of or above the
        // window stay negative.
        if ((m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) || m.message == WM_MOUSEWHEEL)
            out.push_back({m.hwnd, m.message, GET_X_LPARAM(m.lparam), GET_Y_LPARAM(m.lparam)});
    }
    return out;
}
} // namespace

TEST_F(input, clicks_reach_the_child_under_the_mouse_in_client_coordinates)
{
    HWND top = make_top(100, 100, 400, 300);
    HWND child = make_child(top, 20, 30, 100, 50);
    pump();
    // The top-level window has a caption and frame, so the child's screen position is not simply
    // 100+20, 100+30. Mapping its client origin avoids relying on frame sizes.
    POINT origin{0, 0};
    ClientToScreen(child, &origin);
    test_state().log.clear();
    headless_click(origin.x + 5, origin.y + 7);
    pump();
    auto seen = mouse_events();
    // One click gives three messages: the move to the spot, the press and the release.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ(seen[1].hwnd, child);
    EXPECT_EQ(seen[1].message, (UINT)WM_LBUTTONDOWN);
    EXPECT_EQ(seen[1].x, 5);
    EXPECT_EQ(seen[1].y, 7);
    EXPECT_EQ(seen[2].message, (UINT)WM_LBUTTONUP);
    // Over the caption the top-level window gets a non-client message.
    RECT wr;
    GetWindowRect(top, &wr);
    test_state().log.clear();
    // 10 pixels below the top edge of the window rectangle is still in the caption, above the
    // client area.
    headless_click(wr.left + 40, wr.top + 10);
    pump();
    EXPECT_EQ(count_of(top, WM_NCLBUTTONDOWN), 1);
    EXPECT_EQ(count_of(top, WM_LBUTTONDOWN), 0);
}

TEST_F(input, capture_routes_mouse_messages_while_held)
{
    // A popup at 0,0 without a frame makes client and screen coordinates equal, so child a covers
    // x 0 to 99 and b covers x 200 to 299.
    HWND top = make_top(0, 0, 400, 300, WS_POPUP | WS_VISIBLE);
    HWND a = make_child(top, 0, 0, 100, 100, 1);
    HWND b = make_child(top, 200, 0, 100, 100, 2);
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        if (hwnd == a && m == WM_LBUTTONDOWN)
            SetCapture(a);
        if (hwnd == a && m == WM_LBUTTONUP)
            ReleaseCapture();
        return false;
    };
    pump();
    test_state().log.clear();
    // All five inputs are queued before the single pump. Capture is taken and released by the
    // handler during that pump, so the target window has to be chosen as each message is taken
    // out, not when it was injected.
    headless_mouse_move(50, 50);
    headless_mouse_button(0, true);
    headless_mouse_move(250, 60); // over b, but a holds the mouse
    headless_mouse_button(0, false);
    headless_mouse_move(260, 60); // released: b again
    pump();
    auto seen = mouse_events();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2].hwnd, a);
    EXPECT_EQ(seen[2].message, (UINT)WM_MOUSEMOVE);
    // Client x of a, which starts at 0; the position lies beyond a's 100-pixel width because
    // capture does not clip it.
    EXPECT_EQ(seen[2].x, 250);
    EXPECT_EQ(seen[3].hwnd, a);
    EXPECT_EQ(seen[3].message, (UINT)WM_LBUTTONUP);
    EXPECT_EQ(seen[4].hwnd, b);
    // 260 on the screen less b's left edge at 200.
    EXPECT_EQ(seen[4].x, 60);
    EXPECT_EQ(count_of(a, WM_CAPTURECHANGED), 1);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(input, disabled_windows_get_no_input)
{
    HWND top = make_top(0, 0, 400, 300, WS_POPUP | WS_VISIBLE);
    HWND child = make_child(top, 10, 10, 100, 100);
    pump();
    EnableWindow(child, FALSE);
    test_state().log.clear();
    // Inside the child, which covers 10 to 109 both ways.
    headless_click(20, 20);
    pump();
    // The click over a disabled child goes to its parent.
    EXPECT_EQ(count_of(child, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(count_of(top, WM_LBUTTONDOWN), 1);
    // A disabled top-level window takes neither mouse nor keys.
    SetFocus(top);
    EnableWindow(top, FALSE);
    // Disabling the window that has the focus takes the focus away, so the keys below have no
    // focus window.
    EXPECT_EQ(GetFocus(), nullptr);
    test_state().log.clear();
    // Outside the child, so the top-level window itself would be the target.
    headless_click(200, 200);
    headless_key('A', true);
    headless_key('A', false);
    headless_type_text(u"x");
    pump();
    EXPECT_EQ(count_of(top, WM_LBUTTONDOWN), 0);
    // WM_SYSKEYDOWN is counted too, because Windows sends keys as system keys to the active window
    // when nothing has the focus.
    EXPECT_EQ(count_of(top, WM_KEYDOWN) + count_of(top, WM_SYSKEYDOWN) + count_of(top, WM_CHAR), 0);
    EnableWindow(top, TRUE);
    headless_click(200, 200);
    pump();
    // The log was not cleared after the refused click, so a count of 1 belongs to the click made
    // once the window was enabled again.
    EXPECT_EQ(count_of(top, WM_LBUTTONDOWN), 1);
}

TEST_F(input, double_clicks_need_the_class_style_and_a_quick_near_second_press)
{
    // With the virtual clock the gap between presses is set by the test and does not depend on how
    // fast it runs.
    headless_use_virtual_clock(true);
    HWND plain = make_top(0, 0, 200, 200, WS_POPUP | WS_VISIBLE);
    HWND dbl = CreateWindowExW(0, u"test dblclk window", u"", WS_POPUP | WS_VISIBLE, 300, 0, 200, 200, nullptr, nullptr,
                               nullptr, nullptr);
    pump();
    // second_dx shifts the second click sideways and gap_ms is the time between the clicks. One
    // pixel at 100 ms still makes a double click; 600 ms is too late and 10 pixels too far. The
    // last case is quick and near, but its window class does not ask for double clicks.
    struct
    {
        HWND hwnd;
        int x;
        int second_dx;
        uint32_t gap_ms;
        std::vector<UINT> expected;
    } cases[] = {
        {dbl, 350, 0, 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {dbl, 350, 1, 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {dbl, 350, 0, 600, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {dbl, 350, 10, 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {plain, 50, 0, 100, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (auto &c : cases)
    {
        // Separates the cases. Without it the last press of one case could pair with the first
        // press of the next, since four of them click the same window at the same place.
        headless_advance_clock(5000);
        test_state().log.clear();
        headless_click(c.x, 50);
        pump();
        headless_advance_clock(c.gap_ms);
        headless_click(c.x + c.second_dx, 50);
        pump();
        // The range starts just after WM_MOUSEMOVE, so the moves that come with the clicks do not
        // disturb the comparison.
        EXPECT_EQ(messages_of(c.hwnd, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK), c.expected) << c.gap_ms << " " << c.second_dx;
    }
    // A third quick press starts a new click.
    headless_advance_clock(5000);
    test_state().log.clear();
    // The clock is not advanced between these presses. The second completes a double click and
    // uses up the pair, so the third counts as a first press.
    for (int i = 0; i < 3; i++)
        headless_click(350, 50);
    pump();
    EXPECT_EQ(messages_of(dbl, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                 WM_LBUTTONUP}));
}

TEST_F(input, wheel_notches_carry_120_and_reach_the_parent_through_the_default)
{
    HWND top = make_top(0, 0, 400, 300, WS_POPUP | WS_VISIBLE);
    HWND child = make_child(top, 10, 10, 100, 100);
    pump();
    test_state().log.clear();
    headless_wheel(20, 30, -WHEEL_DELTA);
    pump();
    ASSERT_EQ(count_of(child, WM_MOUSEWHEEL), 1);
    // The wheel goes to the child under the pointer, whose default handling passes it on to the
    // parent; one notch is therefore logged once for each window.
    ASSERT_EQ(count_of(top, WM_MOUSEWHEEL), 1);
    for (const logged_message &m : test_state().log)
    {
        if (m.message != WM_MOUSEWHEEL)
            continue;
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m.wparam), -120);
        // Both copies must carry the same values. Client coordinates of the child would have been
        // 10, 20.
        EXPECT_EQ(GET_X_LPARAM(m.lparam), 20); // screen coordinates
        EXPECT_EQ(GET_Y_LPARAM(m.lparam), 30);
    }
}

TEST_F(input, keys_translate_to_characters_by_shift_and_control)
{
    HWND top = make_top();
    // Key messages go to the focus window, so without this the top-level window would log none.
    SetFocus(top);
    pump();
    // The modifiers are held around the key. Control turns a letter into its control code, as C,
    // the third letter, gives 3. An empty expected string means that no WM_CHAR may arrive, as for
    // an arrow key or Ctrl+5.
    struct
    {
        std::vector<int> modifiers;
        int key;
        std::u16string expected;
    } cases[] = {
        {{}, 'A', u"a"},        {{VK_SHIFT}, 'A', u"A"},  {{VK_CONTROL}, 'C', u"\x03"}, {{VK_SHIFT}, '1', u"!"},
        {{}, VK_RETURN, u"\r"}, {{}, VK_ESCAPE, u"\x1b"}, {{}, VK_TAB, u"\t"},          {{VK_SHIFT}, VK_OEM_2, u"?"},
        {{}, VK_LEFT, u""},     {{VK_CONTROL}, '5', u""},
    };
    for (auto &c : cases)
    {
        test_state().log.clear();
        for (int m : c.modifiers)
            headless_key(m, true);
        headless_key(c.key, true);
        headless_key(c.key, false);
        // Releasing the modifiers keeps them from leaking into the next case.
        for (int m : c.modifiers)
            headless_key(m, false);
        pump();
        std::u16string typed;
        for (const logged_message &m : test_state().log)
        {
            if (m.message == WM_CHAR)
                typed += (char16_t)m.wparam;
        }
        EXPECT_EQ(typed, c.expected) << c.key;
    }
    // Alt makes system keys; typed text arrives as characters.
    test_state().log.clear();
    headless_key(VK_MENU, true);
    headless_key('X', true);
    headless_key('X', false);
    headless_key(VK_MENU, false);
    headless_type_text(u"\u00e9!");
    pump();
    // Alt itself and X, pressed while Alt is down, are one system key press each.
    EXPECT_EQ(count_of(top, WM_SYSKEYDOWN), 2);
    std::u16string typed;
    for (const logged_message &m : test_state().log)
    {
        if (m.message == WM_CHAR)
            typed += (char16_t)m.wparam;
    }
    // Alt+X adds nothing here, because a system key translates to WM_SYSCHAR and not to WM_CHAR.
    EXPECT_EQ(typed, u"\u00e9!");
}

TEST_F(input, accelerators_turn_keys_into_commands)
{
    HWND top = make_top();
    SetFocus(top);
    pump();
    ACCEL table[] = {
        {FVIRTKEY | FCONTROL, 'O', 1001}, {FVIRTKEY, VK_F5, 1002}, {FVIRTKEY | FCONTROL | FSHIFT, 'S', 1003}};
    // The number registered here is the one LoadAcceleratorsW looks up through MAKEINTRESOURCEW.
    register_accelerator_resource(1, table, 3);
    HACCEL accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(1));
    ASSERT_NE(accel, nullptr);
    test_state().log.clear();
    headless_key(VK_CONTROL, true);
    headless_key('O', true);
    headless_key('O', false);
    headless_key(VK_CONTROL, false);
    headless_key(VK_F5, true);
    headless_key(VK_F5, false);
    headless_key(VK_CONTROL, true);
    headless_key('S', true); // without Shift: no command
    headless_key('S', false);
    headless_key(VK_CONTROL, false);
    MSG msg;
    int translated = 0;
    // The accelerator table has to see a message before TranslateMessage does. A message it takes
    // must not go on, or Ctrl+O would give both a command and a character.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (TranslateAcceleratorW(top, accel, &msg))
        {
            translated++;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(translated, 2);
    std::vector<WPARAM> commands;
    for (const logged_message &m : test_state().log)
    {
        if (m.message == WM_COMMAND)
            commands.push_back(m.wparam);
    }
    // The high word 1 marks a command that came from an accelerator; a menu choice has 0 there.
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(1001, 1), MAKEWPARAM(1002, 1)}));
    // Ctrl+S went through as a character.
    EXPECT_EQ(count_of(top, WM_CHAR), 1);
}

TEST_F(input, focus_changes_send_kill_and_set_focus)
{
    HWND top = make_top();
    HWND a = make_child(top, 0, 0, 10, 10, 1);
    HWND b = make_child(top, 20, 0, 10, 10, 2);
    SetFocus(a);
    test_state().log.clear();
    // SetFocus returns the window that had the focus before. It sends both focus messages
    // directly, so the log can be read without a pump.
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    ASSERT_EQ(test_state().log.size(), 2u);
    EXPECT_EQ(test_state().log[0].hwnd, a);
    EXPECT_EQ(test_state().log[0].message, (UINT)WM_KILLFOCUS);
    EXPECT_EQ(test_state().log[1].hwnd, b);
    EXPECT_EQ(test_state().log[1].message, (UINT)WM_SETFOCUS);
    // Hiding the focused window moves the focus to its parent.
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(GetFocus(), top);
    DestroyWindow(top);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(input, dropped_files_reach_the_window_that_accepts_them)
{
    HWND top = make_top();
    HWND child = make_child(top, 10, 10, 100, 100);
    // The child does not accept files, so a drop over it has to be passed up to its parent.
    DragAcceptFiles(top, TRUE);
    std::vector<std::u16string> names;
    POINT where{};
    BOOL inside = FALSE;
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM, LRESULT *)
    {
        if (m != WM_DROPFILES)
            return false;
        EXPECT_EQ(hwnd, top);
        HDROP drop = (HDROP)wp;
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; i++)
        {
            char16_t name[1000];
            DragQueryFileW(drop, i, name, 1000);
            names.push_back(name);
        }
        inside = DragQueryPoint(drop, &where);
        // DragFinish frees the drop data, so the names and the point have to be read first.
        DragFinish(drop);
        return true;
    };
    const char16_t *files[] = {u"/tmp/a.jpg", u"/tmp/b c.workspace"};
    headless_drop_files(child, POINT{5, 6}, files, 2);
    pump();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"/tmp/a.jpg", u"/tmp/b c.workspace"}));
    EXPECT_TRUE(inside);
    // The drop was at 5, 6 in the child, which sits at 10, 10 in the window that receives it: 15,
    // 16 in that window's client coordinates.
    EXPECT_EQ(where.x, 15);
    EXPECT_EQ(where.y, 16);
}

TEST_F(input, a_modifier_released_while_another_program_had_the_keyboard_is_up_at_the_next_key)
{
    HWND top = make_top();
    SetFocus(top);
    pump();
    ACCEL table[] = {{FVIRTKEY | FCONTROL, 'B', 1001}};
    register_accelerator_resource(2, table, 1);
    HACCEL accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(2));
    ASSERT_NE(accel, nullptr);
    // Ctrl goes down here and comes up while a native dialog holds the keyboard: only the
    // screen's own state sees it.
    headless_key(VK_CONTROL, true);
    // Ctrl has to be taken from the queue first, so that the key state GetKeyState reports has it
    // down.
    pump();
    // Changes the screen's state without queueing a key-up message, which leaves the two states
    // disagreeing until the next key.
    set_async_key(VK_CONTROL, false);
    test_state().log.clear();
    headless_key('B', true);
    headless_key('B', false);
    MSG msg;
    int translated = 0;
    bool ctrl_seen = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_KEYDOWN)
            ctrl_seen = GetKeyState(VK_CONTROL) < 0;
        if (TranslateAcceleratorW(top, accel, &msg))
        {
            translated++;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EXPECT_FALSE(ctrl_seen);
    EXPECT_EQ(translated, 0);
    // With Ctrl seen as up, B misses the Ctrl+B accelerator and arrives as an ordinary character.
    EXPECT_EQ(count_of(top, WM_CHAR), 1);

    // A focus change takes the screen's state as it is.
    headless_key(VK_SHIFT, true);
    pump();
    set_async_key(VK_SHIFT, false);
    // Here no further key is injected, so this call alone has to bring Shift up.
    sync_modifier_key_state();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(input, a_tracked_leave_arrives_once_each_time_the_pointer_goes)
{
    HWND top = make_top(0, 0, 400, 300, WS_POPUP | WS_VISIBLE);
    HWND a = make_child(top, 0, 0, 100, 100, 1);
    HWND b = make_child(top, 200, 0, 100, 100, 2);
    bool track = true;
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        // A leave uses up its request, so a asks again on every move over it.
        if (hwnd == a && m == WM_MOUSEMOVE && track)
        {
            TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, a, 0};
            EXPECT_TRUE(TrackMouseEvent(&t));
        }
        return false;
    };
    pump();
    test_state().log.clear();
    // Moves inside a ask again each time; going to b, to a's parent or off every window is one
    // leave each.
    for (POINT p : {POINT{50, 50}, POINT{60, 60}, POINT{70, 60}, POINT{250, 60}, POINT{260, 60}, POINT{50, 50},
                    POINT{150, 150}, POINT{50, 50}, POINT{900, 900}, POINT{950, 900}})
    {
        headless_mouse_move(p.x, p.y);
        // Pumping after each move lets the handler place its request before the pointer goes on.
        pump();
    }
    // The leaves come at 250,60 over b, at 150,150 over the parent and at 900,900 off every
    // window. The moves to 260,60 and 950,900 add none, as no request is pending by then.
    EXPECT_EQ(count_of(a, WM_MOUSELEAVE), 3);
    EXPECT_EQ(count_of(b, WM_MOUSELEAVE), 0);

    // A window that holds the mouse is not left; asked for while the pointer is elsewhere, the
    // leave comes at once; a cancelled request sends none.
    test_state().log.clear();
    // This handler asks on the press and no longer on moves, so each request from here on can be
    // counted by itself.
    test_state().handler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT *)
    {
        if (hwnd == a && m == WM_LBUTTONDOWN)
        {
            SetCapture(a);
            TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, a, 0};
            TrackMouseEvent(&t);
        }
        if (hwnd == a && m == WM_LBUTTONUP)
            ReleaseCapture();
        return false;
    };
    headless_mouse_move(50, 50);
    headless_mouse_button(0, true);
    headless_mouse_move(950, 900);
    pump();
    EXPECT_EQ(count_of(a, WM_MOUSELEAVE), 0);
    headless_mouse_button(0, false);
    headless_mouse_move(250, 60);
    pump();
    // The request made during capture is still pending; it is answered once the button is up and
    // the pointer is over b.
    EXPECT_EQ(count_of(a, WM_MOUSELEAVE), 1);
    TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, a, 0};
    EXPECT_TRUE(TrackMouseEvent(&t));
    pump();
    EXPECT_EQ(count_of(a, WM_MOUSELEAVE), 2) << "the pointer is over b";
    // Back over a, the request below stays pending until it is cancelled, and the move to b then
    // leaves the count at 2.
    headless_mouse_move(50, 50);
    pump();
    EXPECT_TRUE(TrackMouseEvent(&t));
    t.dwFlags = TME_LEAVE | TME_CANCEL;
    EXPECT_TRUE(TrackMouseEvent(&t));
    headless_mouse_move(250, 60);
    pump();
    EXPECT_EQ(count_of(a, WM_MOUSELEAVE), 2);
    // A structure size that does not match makes the call fail.
    t.cbSize = 0;
    EXPECT_FALSE(TrackMouseEvent(&t));
}
