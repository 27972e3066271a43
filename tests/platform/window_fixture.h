// A window class for the layer's tests: it logs the messages it gets and lets each test
// handle the ones it cares about.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/backend/headless.h"
#include "platform/win/win.h"

struct logged_message
{
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

struct window_test_state
{
    std::vector<logged_message> log;
    // Returns true when it handled the message (result in *result).
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)> handler;
};

// A window procedure has no context argument, so it and the tests meet in this one object. The
// static inside an inline function is the same object in each source file that includes this
// header.
inline window_test_state &test_state()
{
    static window_test_state s;
    return s;
}

// Logs before asking the handler, so the log also holds messages the handler swallows. A handler
// that returns true without writing its result answers 0.
inline LRESULT test_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    window_test_state &s = test_state();
    s.log.push_back({hwnd, message, wparam, lparam});
    LRESULT result = 0;
    if (s.handler && s.handler(hwnd, message, wparam, lparam, &result))
        return result;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class window_test : public testing::Test
{
protected:
    void SetUp() override
    {
        headless_reset();
        test_state().log.clear();
        test_state().handler = nullptr;
        WNDCLASSW wc{};
        wc.lpfnWndProc = test_window_proc;
        wc.lpszClassName = u"test window";
        // A class brush may be a system colour index plus one.
        wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
        // Room for two pointer-sized values, at offsets 0 and 8.
        wc.cbWndExtra = 16;
        ASSERT_NE(RegisterClassW(&wc), 0);
        // The rest of wc carries over, so both classes share the procedure, brush and extra bytes.
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = u"test dblclk window";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }

    void TearDown() override
    {
        // Handlers capture the test's locals by reference, and those are gone by now, so the
        // handler goes before the reset.
        test_state().handler = nullptr;
        headless_reset();
    }

    HWND make_top(int x = 100, int y = 100, int w = 400, int h = 300, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE)
    {
        return CreateWindowExW(0, u"test window", u"top", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
    }

    // For a child window the menu argument carries the control id that GetDlgItem looks up.
    HWND make_child(HWND parent, int x, int y, int w, int h, int id = 10, const char16_t *cls = u"test window",
                    DWORD style = WS_CHILD | WS_VISIBLE)
    {
        return CreateWindowExW(0, cls, u"", style, x, y, w, h, parent, (HMENU)(intptr_t)id, nullptr, nullptr);
    }

    // Takes and dispatches everything that is waiting (paint included).
    int pump()
    {
        MSG msg;
        int n = 0;
        // A handler that takes WM_PAINT must validate the window, as BeginPaint does, or paint
        // messages keep coming and this loop does not end.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            n++;
        }
        return n;
    }

    // Both bounds are inclusive, and the result keeps the order of arrival.
    std::vector<UINT> messages_of(HWND hwnd, UINT first = 0, UINT last = 0xFFFFFFFF)
    {
        std::vector<UINT> out;
        for (const logged_message &m : test_state().log)
        {
            if (m.hwnd == hwnd && m.message >= first && m.message <= last)
                out.push_back(m.message);
        }
        return out;
    }

    int count_of(HWND hwnd, UINT message)
    {
        int n = 0;
        for (const logged_message &m : test_state().log)
            n += m.hwnd == hwnd && m.message == message;
        return n;
    }
};
