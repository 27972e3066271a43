// Helpers for the tests of the system controls: a parent window, clicks at client points of a
// control, and the notifications the parent saw.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/platform/window_fixture.h"
#include "tests/support/test_output.h"

// One WM_COMMAND taken apart: the sender's id, the notification code and the sender's window.
struct command_seen
{
    int id;
    int code;
    HWND control;
};

class controls_test : public window_test
{
protected:
    HWND parent = nullptr;

    void SetUp() override
    {
        window_test::SetUp();
        // A popup without caption or border, so its client area starts at its corner: a control at
        // 10,10 lies at 110,110 on the screen.
        parent = make_top(100, 100, 420, 320, WS_POPUP | WS_VISIBLE);
        pump();
    }

    HWND make_control(const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h, int id,
                      HWND owner = nullptr)
    {
        // A child window has no menu, so that parameter carries the control id.
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, owner ? owner : parent,
                               (HMENU)(intptr_t)id, nullptr, nullptr);
    }

    static POINT screen_of(HWND hwnd, int x, int y)
    {
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        return p;
    }

    void click_on(HWND hwnd, int x, int y)
    {
        POINT p = screen_of(hwnd, x, y);
        headless_click(p.x, p.y);
        pump();
    }

    void press_on(HWND hwnd, int x, int y)
    {
        POINT p = screen_of(hwnd, x, y);
        // The pointer is moved first so that the press lands on the control. The button stays down
        // until release() is called.
        headless_mouse_move(p.x, p.y);
        headless_mouse_button(0, true);
        pump();
    }

    void move_to(HWND hwnd, int x, int y)
    {
        POINT p = screen_of(hwnd, x, y);
        headless_mouse_move(p.x, p.y);
        pump();
    }

    void release()
    {
        headless_mouse_button(0, false);
        pump();
    }

    void key(int vk)
    {
        headless_key(vk, true);
        headless_key(vk, false);
        pump();
    }

    // Lists the commands in the order they were logged since the last clear, for the parent unless
    // another window is given.
    std::vector<command_seen> commands(HWND to = nullptr)
    {
        std::vector<command_seen> out;
        for (const logged_message &m : test_state().log)
        {
            if (m.message == WM_COMMAND && m.hwnd == (to ? to : parent))
                out.push_back({LOWORD(m.wparam), HIWORD(m.wparam), (HWND)m.lparam});
        }
        return out;
    }

    // Paints everything that waits and reads a pixel of a window's client area.
    COLORREF pixel(HWND hwnd, int x, int y)
    {
        // Messages still in the queue can change what is drawn, so they are handled before the
        // update. The update starts at the root window, because the point may show something
        // painted by a parent.
        pump();
        UpdateWindow(GetAncestor(hwnd, GA_ROOT));
        return headless_get_pixel(hwnd, x, y);
    }
};
